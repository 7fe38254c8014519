/*
 * Checks the path of mouse messages through the input module. Buttons always go on to the virtual
 * button layer, while the event callback hears of messages only when the window is active and the
 * cursor is not captured. The capture tests follow the cursor through plat_cursor_record, which
 * tells the confining rectangle, the last position and how often the cursor was placed.
 * Activation, position and size of the window are set by sending the window's own messages first.
 */
#include "core/mouse.h"

#include "core/vbutton.h"
#include "input_fixture.h"
#include "platform/cursor.h"
#include "platform/winmsg.h"

#include <vector>

namespace {

using input_test::calls;
using input_test::record;
using Calls = std::vector<std::pair<std::int32_t, std::int32_t>>;

std::vector<Mouse_event> events;
// Copies the event, since the pointer need not stay valid after the call. The answer 5 is a marker
// that lets a test see the callback's result come back from post_mouse_event.
std::int32_t keep_event(Mouse_event* e)
{
    events.push_back(*e);
    return 5;
}

class MouseTest : public input_test::InputTest {
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        // A test that wants an active window must therefore send WM_ACTIVATE with 1 itself.
        send(WM_ACTIVATE, 0, 0, 0);  // the window state outlives set-up
        events.clear();
    }
    // The word parameter comes last, so activation messages have to give two zeros for x and y
    // before it.
    void send(std::uint32_t message, std::int32_t x = 0, std::int32_t y = 0, std::uint32_t w = 0)
    {
        app_input_message(message, w, plat_pack_xy(x, y));
    }
};

TEST_F(MouseTest, DoubleClickReportsTwoPressesAndTwoReleases)
{
    struct Case {
        std::uint32_t down, up, dblclk;
        std::int32_t code;
    };
    // The second press of a double click arrives as its own message in place of a normal press,
    // and must still count as a press.
    const Case cases[] = {
        {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, 1},
        {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK, 2},
        {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK, 4},
    };
    for (const Case& c : cases) {
        calls.clear();
        const std::int32_t h = vbutton_register(2, c.code, 0, 0, record, c.code);
        // The window is not active: buttons still reach the virtual layer.
        send(c.down);
        send(c.up);
        send(c.dblclk);
        send(c.up);
        EXPECT_EQ(calls, (Calls{{c.code, 1}, {c.code, 0}, {c.code, 1}, {c.code, 0}})) << c.code;
        vbutton_unregister(h);
    }
}

TEST_F(MouseTest, EventsReachTheCallbackOnlyWhileActiveAndFree)
{
    EXPECT_EQ(post_mouse_event(WM_MOUSEMOVE, 1, 2), 0);  // no callback
    set_mouse_event_callback(keep_event);
    send(WM_MOUSEMOVE, 10, 20);
    send(WM_LBUTTONDOWN, 10, 20);
    EXPECT_TRUE(events.empty());
    // Lets the button go, so that the press sent after activation is a new one.
    send(WM_LBUTTONUP, 10, 20);

    send(WM_ACTIVATE, 0, 0, 1);
    // Shift is set through the virtual buttons and turns up in the event's bits, although the
    // message's own word parameter is 0.
    vbutton_event(16, 1);
    send(WM_LBUTTONDOWN, -4, 300);  // a drag out of the window goes negative
    send(WM_MOUSEMOVE, -6, 301);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].message, static_cast<std::int32_t>(WM_LBUTTONDOWN));
    EXPECT_EQ(events[0].x, -4);
    EXPECT_EQ(events[0].y, 300);
    EXPECT_EQ(events[0].bits, MOUSE_SHIFT | MOUSE_LEFT);
    EXPECT_EQ(events[1].x, -6);
    // A direct post reaches the callback and becomes the third event, which is why the count below
    // is 3.
    EXPECT_EQ(post_mouse_event(WM_MOUSEMOVE, 0, 0), 5);

    send(WM_ACTIVATEAPP, 0, 0, 0);
    send(WM_MOUSEMOVE, 1, 1);
    EXPECT_EQ(events.size(), 3u);  // only the direct post above
}

TEST_F(MouseTest, CapturedCursorIsConfinedAndCentredEveryPoll)
{
    set_mouse_event_callback(keep_event);
    send(WM_ACTIVATE, 0, 0, 1);
    send(WM_MOVE, 100, 50);
    send(WM_SIZE, 640, 480);
    // The answer is the previous state: 0 for the first call, 1 for the second.
    EXPECT_EQ(mouse_set_captured(1), 0);
    EXPECT_EQ(mouse_set_captured(1), 1);
    Plat_cursor_record r = plat_cursor_record();
    EXPECT_TRUE(r.clipped);
    EXPECT_EQ(r.rect.left, 100);
    EXPECT_EQ(r.rect.top, 50);
    // The edges are inclusive: 100 + 640 - 1 = 739 and 50 + 480 - 1 = 529.
    EXPECT_EQ(r.rect.right, 739);
    EXPECT_EQ(r.rect.bottom, 529);

    const std::int32_t before = plat_cursor_record().placements;
    app_input_poll();
    app_input_poll();
    r = plat_cursor_record();
    EXPECT_EQ(r.placements, before + 2);
    // Integer division rounds down, so the centre is 419, 289.
    EXPECT_EQ(r.x, (100 + 739) / 2);
    EXPECT_EQ(r.y, (50 + 529) / 2);

    // Moving the window keeps its size.
    send(WM_MOVE, 0, 0);
    // No poll comes between the move and this look, so the move itself must confine and centre the
    // cursor again.
    r = plat_cursor_record();
    EXPECT_EQ(r.rect.right, 639);
    EXPECT_EQ(r.rect.bottom, 479);
    EXPECT_EQ(r.x, 319);
    EXPECT_EQ(r.y, 239);

    // Captured moves are not passed on; deactivation frees the confinement.
    send(WM_MOUSEMOVE, 5, 5);
    EXPECT_TRUE(events.empty());
    send(WM_ACTIVATE, 0, 0, 0);
    EXPECT_FALSE(plat_cursor_record().clipped);
    // Capture outlives deactivation: the cursor is confined again without another call to
    // mouse_set_captured, and the release below still answers 1.
    send(WM_ACTIVATE, 0, 0, 1);
    EXPECT_TRUE(plat_cursor_record().clipped);

    EXPECT_EQ(mouse_set_captured(0), 1);
    EXPECT_FALSE(plat_cursor_record().clipped);
    EXPECT_TRUE(mouse_state().free);
}

TEST_F(MouseTest, TidyupReleasesACapturedCursor)
{
    send(WM_ACTIVATE, 0, 0, 1);
    mouse_set_captured(1);
    ASSERT_TRUE(plat_cursor_record().clipped);
    // The capture is not released by hand, so the tidy-up alone has to lift the confinement.
    app_modules_tidyup();
    EXPECT_FALSE(plat_cursor_record().clipped);
    EXPECT_TRUE(mouse_state().free);
}

}  // namespace
