/*
 * Checks the window layer from its message queue out to the pixels on screen and to other
 * processes. The fixture opens a window whose procedure records what it gets in a shared list;
 * tests post messages or push SDL events, drain the queue and compare the list. Drawing tests
 * present frames and read SDL's window surface back, in a window and in full screen. The process
 * tests start disabled tests of this same program as children, wait for a line of output as the
 * sign that they are ready, and judge them by how they exit.
 */
#include "platform/window.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/menu.h"
#include "support/helper_process.h"

namespace {

struct Seen {
    std::uint32_t message;
    std::uintptr_t wparam;
    std::intptr_t lparam;
};
// Global because a window procedure is a plain function and has nowhere else to record. SetUp
// clears it for each fixture test.
std::vector<Seen> seen;

std::intptr_t recording_proc(Plat_window* w, std::uint32_t m, std::uintptr_t wp, std::intptr_t lp)
{
    seen.push_back({m, wp, lp});
    // Passing the message on keeps the default behaviour, so recording alone does not change what
    // a message leads to.
    return plat_default_proc(w, m, wp, lp);
}

// Empties the queue, handing every message to its window.
void drain()
{
    Plat_msg msg;
    // Messages posted by a handler during the loop are taken too, and so is the paint of an
    // invalidated window, which comes when nothing else waits.
    while (plat_peek_message(&msg, true))
        plat_dispatch_message(msg);
}

struct Window_fixture : testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(plat_video_init());
        window = plat_window_create("Window test", "Window test", PLAT_CENTRED, PLAT_CENTRED, 320, 240,
                                    PLAT_WS_OVERLAPPED, recording_proc);
        ASSERT_NE(window, nullptr);
        // Creating the window may bring messages of its own. They are taken and forgotten here, so
        // a test can count exactly what it caused.
        drain();
        seen.clear();
    }
    void TearDown() override { plat_video_quit(); }
    // Gives the window a menu bar of one popup, File.
    Plat_menu give_menu_bar()
    {
        Plat_menu bar = plat_menu_create();
        Plat_menu file = plat_menu_create();
        // The bar owns its popup once appended: destroying the bar makes the File handle invalid
        // as well.
        plat_menu_append_item(file, 100, "E&xit");
        plat_menu_append_popup(bar, file, "&File");
        plat_window_set_menu(window, bar);
        return bar;
    }
    Plat_window* window = nullptr;
};

TEST_F(Window_fixture, PostedMessagesComeOutInOrderAndQuitCarriesItsCode)
{
    plat_post_message(window, WM_USER + 1, 10, 20);
    plat_post_message(window, WM_USER + 2, 30, -40);
    plat_post_quit(7);
    Plat_msg msg;
    // With false the message stays in the queue, so the get that follows returns this same one.
    ASSERT_TRUE(plat_peek_message(&msg, false));
    EXPECT_EQ(msg.message, WM_USER + 1);
    EXPECT_EQ(plat_get_message(&msg), 1);
    plat_dispatch_message(msg);
    EXPECT_EQ(plat_get_message(&msg), 1);
    plat_dispatch_message(msg);
    // A result of 0 marks WM_QUIT, which ends the usual get-and-dispatch loop. The code given to
    // the quit travels in wparam.
    EXPECT_EQ(plat_get_message(&msg), 0);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wparam, 7u);
    // The quit message is never dispatched, so the procedure has seen the two posted ones only.
    // The negative lparam shows that the sign survives the queue.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].message, WM_USER + 2);
    EXPECT_EQ(seen[1].lparam, -40);
    EXPECT_FALSE(plat_peek_message(&msg, true));
    EXPECT_FALSE(plat_wait_message_timeout(0));
}

TEST_F(Window_fixture, TerminationSignalsAndTheSystemsQuitBecomeWmQuitWithCodeZero)
{
    struct Case {
        const char* what;
        void (*request)();
    };
    const Case cases[] = {
        {"SIGTERM", [] { raise(SIGTERM); }},
        {"SIGINT", [] { raise(SIGINT); }},
        {"SDL_QUIT", [] {
             SDL_Event e{};
             e.type = SDL_QUIT;
             SDL_PushEvent(&e);
         }},
    };
    for (const Case& c : cases) {
        plat_post_message(window, WM_USER + 1, 0, 0);
        // raise() returns after the handler has run, so the request is already pending when the
        // queue is next read.
        c.request();
        Plat_msg msg;
        ASSERT_EQ(plat_get_message(&msg), 1) << c.what;
        EXPECT_EQ(msg.message, WM_USER + 1) << c.what << ": the posted message first";
        ASSERT_EQ(plat_get_message(&msg), 0) << c.what;
        EXPECT_EQ(msg.wparam, 0u) << c.what;
        // The empty queue matters for the next case as well: a termination signal that arrives
        // while an earlier one is untaken ends the process.
        EXPECT_FALSE(plat_peek_message(&msg, true)) << c.what << ": one quit for one request";
    }
}

TEST_F(Window_fixture, PaintComesOnceAfterTheOtherMessages)
{
    // Invalidated first, yet painted last: the request is only noted, and the paint message is
    // made once the posted ones are gone.
    plat_invalidate(window);
    plat_post_message(window, WM_USER, 0, 0);
    drain();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].message, WM_USER);
    EXPECT_EQ(seen[1].message, WM_PAINT);
    seen.clear();
    plat_invalidate(window);
    // The first update delivers the pending paint at once. The second finds nothing pending, and
    // neither does the drain, so one paint is seen in all.
    plat_update_window(window);
    plat_update_window(window);
    drain();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, WM_PAINT);
}

TEST_F(Window_fixture, DestroySendsDestroyAndDropsTheWindowsMessages)
{
    plat_post_message(window, WM_USER, 0, 0);
    plat_window_destroy(window);
    // The destroy message reaches the procedure directly, without a drain. The posted WM_USER is
    // gone with the window, as the empty queue below confirms.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, WM_DESTROY);
    EXPECT_EQ(plat_main_window(), nullptr);
    Plat_msg msg;
    EXPECT_FALSE(plat_peek_message(&msg, true));
    plat_window_destroy(window);  // a dead window is ignored
    EXPECT_EQ(seen.size(), 1u);
}

std::vector<std::uint32_t> adopted_seen;
std::intptr_t adopting_proc(Plat_window* w, std::uint32_t m, std::uintptr_t wp, std::intptr_t lp);
Plat_wndproc old_proc = nullptr;
std::intptr_t adopting_proc(Plat_window* w, std::uint32_t m, std::uintptr_t wp, std::intptr_t lp)
{
    adopted_seen.push_back(m);
    // The replaced procedure is called through the platform layer with the same arguments, and its
    // result is returned as this one's. old_proc has to be set before a message arrives, which
    // holds here because setting the procedure returns the old one before anything is sent.
    return plat_call_proc(old_proc, w, m, wp, lp);
}

TEST_F(Window_fixture, ReplacedProcedureHandsOnToTheOldOne)
{
    old_proc = plat_window_set_proc(window, adopting_proc);
    EXPECT_EQ(old_proc, &recording_proc);
    // Sending calls the procedure before it returns, so both lists can be checked without draining
    // the queue.
    plat_send_message(window, WM_USER + 5, 1, 2);
    ASSERT_EQ(adopted_seen.size(), 1u);
    EXPECT_EQ(adopted_seen[0], WM_USER + 5);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, WM_USER + 5);
}

// Pushes SDL events one at a time and compares the messages each gives. The order of the table is
// part of the test, because the window remembers things between events: a middle release counts
// once after its press, and a restore counts only after a minimise.
TEST_F(Window_fixture, SdlEventsBecomeWindowMessages)
{
    struct Case {
        SDL_Event event;
        std::vector<Seen> expected;
    };
    // Events name their window by SDL's id, which is how each reaches the window under test.
    const Uint32 id = plat_window_sdl_id(window);
    // Only the scancode is filled in; the key symbol stays 0, so the code in the message has to
    // come from the scancode.
    auto key = [&](SDL_Scancode sc, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = id;
        e.key.keysym.scancode = sc;
        return e;
    };
    auto text = [&](const char* t) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = id;
        // The event starts zeroed and one byte is held back from the copy, so the text stays
        // terminated even if it is cut.
        std::strncpy(e.text.text, t, sizeof e.text.text - 1);
        return e;
    };
    auto button = [&](Uint8 b, bool down, Uint8 clicks, int x, int y) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = id;
        e.button.button = b;
        e.button.clicks = clicks;
        e.button.x = x;
        e.button.y = y;
        return e;
    };
    auto window_event = [&](SDL_WindowEventID what) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = id;
        e.window.event = what;
        return e;
    };
    // Escape and Backspace give a character together with the key press, since SDL sends no text
    // event for them; the letter A gives its character through the text event instead. Text is
    // decoded from UTF-8: C3 A9 is 3 * 64 + 41 = 0xE9, which fits one byte, while E2 82 AC is
    // 0x20AC and does not. A click count of 2 turns the press into a double click.
    const Case cases[] = {
        {key(SDL_SCANCODE_A, true), {{WM_KEYDOWN, 'A', 0}}},
        {key(SDL_SCANCODE_A, false), {{WM_KEYUP, 'A', 0}}},
        {key(SDL_SCANCODE_ESCAPE, true), {{WM_KEYDOWN, 27, 0}, {WM_CHAR, 27, 0}}},
        {key(SDL_SCANCODE_BACKSPACE, true), {{WM_KEYDOWN, 8, 0}, {WM_CHAR, 8, 0}}},
        {text("a\xC3\xA9\xE2\x82\xAC"), {{WM_CHAR, 'a', 0}, {WM_CHAR, 0xE9, 0}}},  // the euro sign is dropped
        {button(SDL_BUTTON_LEFT, true, 1, 12, 34), {{WM_LBUTTONDOWN, 0, plat_pack_xy(12, 34)}}},
        {button(SDL_BUTTON_RIGHT, true, 2, 1, 2), {{WM_RBUTTONDBLCLK, 0, plat_pack_xy(1, 2)}}},
        {button(SDL_BUTTON_MIDDLE, true, 1, 5, 6), {{WM_MBUTTONDOWN, 0, plat_pack_xy(5, 6)}}},
        {button(SDL_BUTTON_MIDDLE, false, 1, 5, 6), {{WM_MBUTTONUP, 0, plat_pack_xy(5, 6)}}},
        // A release goes where its press went: this one's press was not the program's.
        {button(SDL_BUTTON_MIDDLE, false, 1, 5, 6), {}},
        {window_event(SDL_WINDOWEVENT_CLOSE), {{WM_CLOSE, 0, 0}}},
        {window_event(SDL_WINDOWEVENT_FOCUS_GAINED), {{WM_ACTIVATE, 1, 0}, {WM_ACTIVATEAPP, 1, 0}}},
        {window_event(SDL_WINDOWEVENT_FOCUS_LOST), {{WM_ACTIVATE, 0, 0}, {WM_ACTIVATEAPP, 0, 0}}},
        // A minimised window is inactive until it is restored; a restore
        // without a minimise before it says nothing.
        {window_event(SDL_WINDOWEVENT_RESTORED), {}},
        {window_event(SDL_WINDOWEVENT_MINIMIZED), {{WM_ACTIVATE, 0, 0}}},
        {window_event(SDL_WINDOWEVENT_RESTORED), {{WM_ACTIVATE, 1, 0}}},
    };
    for (const Case& c : cases) {
        // Close would destroy the window through the default handling: record only.
        plat_window_set_proc(window, [](Plat_window*, std::uint32_t m, std::uintptr_t wp, std::intptr_t lp) {
            seen.push_back({m, wp, lp});
            return std::intptr_t{0};
        });
        // SDL takes a pointer to a modifiable event, so the constant table entry is copied. A
        // result of 1 means the event was queued; 0 would mean a filter dropped it.
        SDL_Event e = c.event;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        drain();
        // Paint and cursor messages can come along with any of these events and are not what the
        // table describes.
        std::erase_if(seen, [](const Seen& s) { return s.message == WM_PAINT || s.message == WM_SETCURSOR; });
        ASSERT_EQ(seen.size(), c.expected.size()) << "event " << c.event.type;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].message, c.expected[i].message) << "event " << c.event.type << " #" << i;
            // Only the low half is compared. In the Win32 form of WM_ACTIVATE the high half tells
            // whether the window is minimised, so it may differ from the table.
            EXPECT_EQ(seen[i].wparam & 0xFFFF, c.expected[i].wparam) << "event " << c.event.type << " #" << i;
            // An expected lparam of 0 means that it is not compared.
            if (c.expected[i].lparam) {
                EXPECT_EQ(seen[i].lparam, c.expected[i].lparam);
            }
        }
        seen.clear();
    }
}

TEST_F(Window_fixture, PresentChecksItsFrameAndKeepsCounting)
{
    const std::uint16_t pixels16[4 * 3] = {0xF800, 0x07E0, 0x001F};
    const std::uint8_t pixels8[4 * 3] = {1, 2, 3};
    std::uint32_t palette[256] = {0, 0xFF0000, 0x00FF00, 0x0000FF};
    struct Case {
        const void* pixels;
        std::int32_t w, h, pitch;
        Plat_pixels format;
        const std::uint32_t* palette;
        bool ok;
    };
    // The pitch is in bytes: four 16-bit pixels need 8, so 6 is refused, while four indexed pixels
    // need 4. An indexed frame also needs a palette, and a frame without pixels or width is
    // refused.
    const Case cases[] = {
        {pixels16, 4, 3, 8, Plat_pixels::rgb565, nullptr, true},
        {pixels16, 4, 3, 8, Plat_pixels::rgb555, nullptr, true},
        {pixels8, 4, 3, 4, Plat_pixels::indexed8, palette, true},
        {pixels8, 4, 3, 4, Plat_pixels::indexed8, nullptr, false},  // no palette
        {pixels16, 4, 3, 6, Plat_pixels::rgb565, nullptr, false},    // pitch shorter than a row
        {nullptr, 4, 3, 8, Plat_pixels::rgb565, nullptr, false},
        {pixels16, 0, 3, 8, Plat_pixels::rgb565, nullptr, false},
    };
    EXPECT_TRUE(plat_imgui_ready());
    for (const Case& c : cases) {
        // The counter runs on from one present to the next, so each case looks at the difference:
        // a frame shown adds one, and a refused frame adds nothing.
        std::uint32_t before = plat_window_presented();
        EXPECT_EQ(plat_window_present(c.pixels, c.w, c.h, c.pitch, c.format, c.palette), c.ok);
        EXPECT_EQ(plat_window_presented(), before + (c.ok ? 1 : 0));
    }
}

// A 16-bit frame shows as SDL's own conversion shows it, at its size and
// stretched over the window, with a pitch wider than its rows: the window's
// pixels against SDL blitting the same frame straight into a surface.
TEST_F(Window_fixture, SixteenBitFramesShowAsSdlConvertsThem)
{
    SDL_Window* sdl = SDL_GetWindowFromID(plat_window_sdl_id(window));
    int ww = 0, wh = 0;
    SDL_GetWindowSize(sdl, &ww, &wh);
    struct Case {
        Plat_pixels format;
        Uint32 sdl_format;
        int w, h;
    };
    const Case cases[] = {
        {Plat_pixels::rgb565, SDL_PIXELFORMAT_RGB565, ww, wh},
        {Plat_pixels::rgb565, SDL_PIXELFORMAT_RGB565, 200, 150},
        {Plat_pixels::rgb565, SDL_PIXELFORMAT_RGB565, ww / 2, wh / 2},  // each pixel twice across
        {Plat_pixels::rgb555, SDL_PIXELFORMAT_RGB555, ww, wh},
        {Plat_pixels::rgb555, SDL_PIXELFORMAT_RGB555, 200, 150},
    };
    // Each case twice: a frame, then the frame with a few rows changed, of which
    // only those rows are drawn again.
    for (const Case& c : cases)
        for (const bool rows_changed : {false, true}) {
        // The three extra pixels in each row hold noise as well, so code that took the width for
        // the pitch would show a skewed picture. At a width of 200 the pitch is 203 pixels, or 406
        // bytes.
        const int pitch = c.w + 3;  // in pixels
        std::vector<std::uint16_t> frame(std::size_t(pitch) * c.h);
        // The fixed seed gives the same noise on both passes, so the second frame differs from the
        // first only in the rows changed below. The unsigned arithmetic wraps by definition.
        std::uint32_t v = 12345;
        for (std::uint16_t& p : frame)
            p = static_cast<std::uint16_t>((v = v * 1103515245u + 12345u) >> 16);
        // Covers the first row, the last row and two neighbours in between: for a height of 150,
        // rows 0, 50, 51 and 149. The exclusive or cannot leave a value as it was, so each row
        // touched really differs.
        if (rows_changed)
            for (const int y : {0, c.h / 3, c.h / 3 + 1, c.h - 1})
                for (int x = 0; x < c.w; x += 3)
                    frame[std::size_t(y) * pitch + x] ^= 0x5A5A;
        ASSERT_TRUE(plat_window_present(frame.data(), c.w, c.h, pitch * 2, c.format));

        // This surface uses the frame's memory and does not copy it, so the frame has to live
        // until the surface is freed.
        SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(frame.data(), c.w, c.h, 16, pitch * 2, c.sdl_format);
        SDL_Surface* want = SDL_CreateRGBSurfaceWithFormat(0, ww, wh, 32, SDL_PIXELFORMAT_RGB888);
        ASSERT_TRUE(src && want);
        // Without blending the blit is a plain conversion and scaling, which is what the window is
        // meant to show.
        SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
        ASSERT_EQ(SDL_BlitScaled(src, nullptr, want, nullptr), 0);
        // SDL owns the window's surface, so unlike the other two it is not freed here. It is
        // fetched after the present so that it is the one just drawn.
        const SDL_Surface* shown = SDL_GetWindowSurface(sdl);
        ASSERT_NE(shown, nullptr);
        int differ = 0;
        for (int y = 0; y < wh; ++y)
            for (int x = 0; x < ww; ++x) {
                // The pitch is in bytes, so the row is found through a byte pointer before it is
                // indexed in 32-bit pixels. The mask drops the top byte, which holds no colour.
                const auto at = [x, y](const SDL_Surface* s) {
                    return reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(s->pixels) +
                                                                  y * s->pitch)[x] & 0xFFFFFF;
                };
                // Differences are counted, not reported one by one, so a wrong frame gives one
                // message and not thousands.
                differ += at(shown) != at(want);
            }
        EXPECT_EQ(differ, 0) << SDL_GetPixelFormatName(c.sdl_format) << " " << c.w << "x" << c.h
                             << (rows_changed ? ", rows changed" : "");
        SDL_FreeSurface(src);
        SDL_FreeSurface(want);
    }
    // Letterboxed in full screen, the bars are black again after a frame
    // that covered the whole window.
    ASSERT_TRUE(plat_window_set_full_screen(window, true));
    SDL_GetWindowSize(sdl, &ww, &wh);
    const std::vector<std::uint16_t> white(std::size_t(ww) * wh, 0xFFFF);
    // The first frame whitens the whole window, so the bars around the second have something to
    // clear. At 320 by 240, the 160 by 50 frame is doubled to 320 by 100 and fills rows 70 to 169;
    // the top row is then bar and the middle row frame.
    ASSERT_TRUE(plat_window_present(white.data(), ww, wh, ww * 2, Plat_pixels::rgb565));
    ASSERT_TRUE(plat_window_present(white.data(), 160, 50, 320, Plat_pixels::rgb565));
    const SDL_Surface* shown = SDL_GetWindowSurface(sdl);
    ASSERT_NE(shown, nullptr);
    const auto* top_row = static_cast<const std::uint32_t*>(shown->pixels);
    const auto* middle_row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(shown->pixels) +
                                                                    wh / 2 * shown->pitch);
    EXPECT_EQ(top_row[ww / 2] & 0xFFFFFF, 0u);
    EXPECT_EQ(middle_row[ww / 2] & 0xFFFFFF, 0xFFFFFFu);
    ASSERT_TRUE(plat_window_set_full_screen(window, false));
}

// In full screen, whatever the menus and overlays drew over the black bars
// beside the frame is gone once they go: the menu bar drawn over the top (as
// F12 shows it and hides it again), and a window an overlay drew in a corner.
TEST_F(Window_fixture, FullScreenBarsAreBlackAgainOnceWhatCoveredThemGoes)
{
    give_menu_bar();
    ASSERT_TRUE(plat_window_set_full_screen(window, true));
    SDL_Window* sdl = SDL_GetWindowFromID(plat_window_sdl_id(window));
    int ww = 0, wh = 0;
    SDL_GetWindowSize(sdl, &ww, &wh);
    // A wide frame: bars above and below it, each more than a menu bar high.
    const int fw = 160, fh = 40;
    // Keeps what the menu bar covers inside the black bar. If it reached into the frame's rows,
    // drawing the frame alone would wipe part of it. At 320 by 240 the frame shows 80 rows high,
    // with 80 rows of bar on either side.
    ASSERT_GT((wh - fh * ww / fw) / 2, plat_menu_bar_height());
    const std::vector<std::uint16_t> frame(std::size_t(fw) * fh, 0x07E0);
    // The window's pixels outside the frame's rows that are not black.
    const auto lit_in_bars = [&] {
        const SDL_Surface* shown = SDL_GetWindowSurface(sdl);
        const int top = (wh - fh * ww / fw) / 2;
        int lit = 0;
        for (int y = 0; y < wh; ++y)
            for (int x = 0; y < top || y >= wh - top ? x < ww : false; ++x)
                lit += (reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(shown->pixels) +
                                                               y * shown->pitch)[x] & 0xFFFFFF) != 0;
        return lit;
    };
    struct Case {
        const char* what;
        bool menu_bar;
    };
    for (const Case c : {Case{"the menu bar", true}, Case{"an overlay's window", false}}) {
        std::int32_t id = 0;
        if (c.menu_bar)
            plat_window_menu_over_full_screen(window, true);
        else
            id = plat_add_overlay(
                [](void*) {
                    // The position puts the window in the top left corner, over the bar. Without
                    // saved settings, ImGui neither restores another place for it nor stores this
                    // one.
                    ImGui::SetNextWindowPos(ImVec2(4, 4));
                    ImGui::Begin("Over the bar", nullptr, ImGuiWindowFlags_NoSavedSettings);
                    ImGui::TextUnformatted("Covers the top left corner");
                    ImGui::End();
                },
                nullptr, false);
        // Two frames: a new window is sized on its first, and shown from its second.
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(plat_window_present(frame.data(), fw, fh, fw * 2, Plat_pixels::rgb565));
        EXPECT_GT(lit_in_bars(), 0) << c.what << " is drawn over the bar above the frame";
        if (c.menu_bar)
            plat_window_menu_over_full_screen(window, false);
        else
            plat_remove_overlay(id);
        // The frame's pixels are the same throughout, so the bars have to be cleared because the
        // cover went, not because the picture changed. The second round checks that the cover does
        // not come back.
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(plat_window_present(frame.data(), fw, fh, fw * 2, Plat_pixels::rgb565));
            EXPECT_EQ(lit_in_bars(), 0) << c.what << " gone, frame " << i + 1;
        }
    }
    ASSERT_TRUE(plat_window_set_full_screen(window, false));
}

// Counted through the user pointer, since the overlay callback is a plain function and cannot
// capture anything.
int overlay_calls = 0;

// A frame the same as the one the window shows is not drawn again (a still
// picture costs no pass over the window), but it is once anything may have
// changed the window since: a changed frame, a repaint request, an overlay
// drawn over it and removed again. A mark written into the window's pixels
// tells whether the frame was drawn over it.
TEST_F(Window_fixture, AStillFrameIsDrawnAgainOnlyWhenTheWindowMayHaveChanged)
{
    SDL_Window* sdl = SDL_GetWindowFromID(plat_window_sdl_id(window));
    int ww = 0, wh = 0;
    SDL_GetWindowSize(sdl, &ww, &wh);
    std::vector<std::uint16_t> frame(std::size_t(ww) * wh, 0x07E0);  // green
    // Returns a reference into the window's own pixels, fetched anew at each call, so it can be
    // both marked and read.
    const auto corner = [sdl]() -> std::uint32_t& { return *static_cast<std::uint32_t*>(SDL_GetWindowSurface(sdl)->pixels); };
    const std::uint32_t mark = 0x123456;
    // The height is captured by reference because the test reads the window's size again after
    // going full screen.
    const auto last = [sdl, &wh]() -> std::uint32_t& {
        const SDL_Surface* s = SDL_GetWindowSurface(sdl);
        return *reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(s->pixels) + std::ptrdiff_t(wh - 1) * s->pitch);
    };
    // Presents the frame over a window marked in its first pixel (and, with
    // `last_row`, in the first of its last row): whether it was drawn there.
    const auto drawn = [&](bool last_row = false) {
        std::uint32_t& at = last_row ? last() : corner();
        at = mark;
        EXPECT_TRUE(plat_window_present(frame.data(), ww, wh, ww * 2, Plat_pixels::rgb565));
        return (at & 0xFFFFFF) != mark;
    };
    EXPECT_TRUE(drawn()) << "the first frame";
    EXPECT_FALSE(drawn()) << "the same frame again";
    // Only the last pixel of the last row changes, while the mark sits in the first pixel of that
    // row. Losing the mark shows that rows are redrawn whole; the corner's mark, in another row,
    // has to survive.
    frame[std::size_t(ww) * wh - 1] = 0xF800;
    corner() = mark;
    EXPECT_TRUE(drawn(true)) << "a frame changed in its last pixel: its last row";
    EXPECT_EQ(corner() & 0xFFFFFF, mark) << "and no other";
    EXPECT_FALSE(drawn());
    plat_invalidate(window);
    EXPECT_TRUE(drawn()) << "after a repaint request";
    // The overlay draws nothing, yet its presence makes the frame be drawn again, and so does its
    // removal, once. The present after that finds nothing changed.
    const std::int32_t id = plat_add_overlay([](void*) {}, nullptr, false);
    EXPECT_TRUE(drawn()) << "with an overlay";
    plat_remove_overlay(id);
    EXPECT_TRUE(drawn()) << "after the overlay went";
    EXPECT_FALSE(drawn());
    ASSERT_TRUE(plat_window_set_full_screen(window, true));
    SDL_GetWindowSize(sdl, &ww, &wh);
    EXPECT_TRUE(drawn()) << "in a window of another size";
    ASSERT_TRUE(plat_window_set_full_screen(window, false));
}

TEST_F(Window_fixture, OverlaysDrawOnEveryPresentUntilRemoved)
{
    const std::uint16_t pixel = 0;
    std::int32_t id = plat_add_overlay([](void* user) { ++*static_cast<int*>(user); }, &overlay_calls, false);
    ASSERT_NE(id, 0);
    plat_window_present(&pixel, 1, 1, 2, Plat_pixels::rgb565);
    // A redraw needs no new frame but still runs the overlays, so together with the present it
    // makes two calls. After the removal a further redraw leaves the count at two.
    plat_window_redraw();
    EXPECT_EQ(overlay_calls, 2);
    plat_remove_overlay(id);
    plat_window_redraw();
    EXPECT_EQ(overlay_calls, 2);
}

TEST_F(Window_fixture, MenuBarTakesTheTopOfTheClientArea)
{
    Plat_rect plain = plat_window_client_rect(window);
    Plat_menu bar = plat_menu_create();
    Plat_menu file = plat_menu_create();
    plat_menu_append_item(file, 100, "E&xit\tEsc");
    plat_menu_append_popup(bar, file, "&File");
    plat_window_set_menu(window, bar);
    // The bar takes its height from the top of the client area, and hiding it gives the space back
    // while the menu stays attached.
    Plat_rect with_bar = plat_window_client_rect(window);
    EXPECT_EQ(with_bar.top, plain.top + plat_menu_bar_height());
    const std::uint16_t pixel = 0;
    EXPECT_TRUE(plat_window_present(&pixel, 1, 1, 2, Plat_pixels::rgb565));  // draws the bar
    plat_window_show_menu_bar(window, false);
    EXPECT_EQ(plat_window_client_rect(window).top, plain.top);
    // The popup was appended to the bar and goes with it, so its handle is no longer valid.
    plat_menu_destroy(bar);
    EXPECT_FALSE(plat_menu_valid(file));
}

TEST(Window, TickSourceCanBeReplaced)
{
    plat_set_tick_source([] { return std::uint32_t{123456}; });
    EXPECT_EQ(plat_tick_count(), 123456u);
    // Null brings back the real clock, so later tests do not run on a stopped one.
    plat_set_tick_source(nullptr);
    std::uint32_t a = plat_tick_count();
    SDL_Delay(5);
    // Asks for 4 after a delay of 5, which leaves a millisecond for rounding. The unsigned
    // difference stays right even if the counter wraps in between.
    EXPECT_GE(plat_tick_count() - a, 4u);
}

TEST(Window, RegisteredNamesGiveStableIds)
{
    // Names are matched without regard to case, so both spellings give one id, while a different
    // name gets another.
    std::uint32_t a = plat_register_message("WM_ZOBEX_START_DEBUG");
    EXPECT_GE(a, WM_REGISTERED_FIRST);
    EXPECT_EQ(plat_register_message("wm_zobex_start_debug"), a);
    EXPECT_NE(plat_register_message("ZRQ_VIEWLOAD"), a);
    EXPECT_EQ(plat_register_message(""), 0u);
    EXPECT_EQ(plat_register_message(nullptr), 0u);
}

// ---- between processes: a helper test run in a child process

std::string unique_name(const char* what) { return std::string(what) + "-" + std::to_string(getpid()); }

using korv_test::spawn_helper;
using korv_test::wait_for_line;

// Gives the child's exit code, -1 if a signal ended it, or -2 if it had to be killed after 100
// rounds of 50 ms, about five seconds. The child is collected on each of these paths, so no dead
// process is left behind.
int wait_exit(pid_t pid)
{
    int status = 0;
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        SDL_Delay(50);
    }
    // SIGKILL cannot be caught, so the blocking wait after it comes to an end.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -2;
}

// The DISABLED_ prefix keeps this out of an ordinary run; the broadcast test starts it by name in
// a child process. It exits with 0 if the message came with its values intact, 3 if they differ
// and 4 if nothing came in about five seconds.
TEST(WindowHelper, DISABLED_ReceiveBroadcast)
{
    const char* name = std::getenv("KORV_HELPER_NAME");
    ASSERT_NE(name, nullptr);
    std::uint32_t id = plat_register_message(name);
    Plat_window* w = plat_window_create("helper", "helper", 0, 0, 64, 64, PLAT_WS_OVERLAPPED, nullptr);
    ASSERT_NE(w, nullptr);
    // Said only once the name is registered and the window exists, so the parent does not send too
    // early. The flush is needed because output to a pipe is held back, and _Exit would discard
    // it.
    std::printf("ready\n");
    std::fflush(stdout);
    Plat_msg msg;
    for (int i = 0; i < 100; ++i) {
        plat_wait_message_timeout(50);
        while (plat_peek_message(&msg, true))
            if (msg.message == id)
                std::_Exit(msg.wparam == 4242 && msg.lparam == -7 ? 0 : 3);
    }
    std::_Exit(4);
}

TEST(WindowHelper, DISABLED_HoldInstanceLock)
{
    const char* name = std::getenv("KORV_HELPER_NAME");
    ASSERT_NE(name, nullptr);
    if (!plat_instance_claim(name))
        std::_Exit(5);
    std::printf("ready\n");
    std::fflush(stdout);
    char c;
    // Blocks until the end of its input, so the lock stays held while the parent tries to claim
    // it. The parent does not wait for a normal end but kills the process.
    while (read(0, &c, 1) == 1) {
    }
    SDL_Delay(1000);
    std::_Exit(0);
}

// A second termination signal while the first is still untaken (a program
// that no longer reads its queue) ends the process by that signal.
TEST(WindowHelper, DISABLED_TwoSignalsUntaken)
{
    // Has to come before the first signal: without a handler in place, SIGTERM's default action
    // would end the process there.
    ASSERT_TRUE(plat_video_init());
    raise(SIGTERM);
    std::printf("survived the first\n");
    // The second signal ends the process without flushing, so the line has to go out first. Exit
    // code 6 is reached only if that signal failed to end it.
    std::fflush(stdout);
    raise(SIGTERM);
    std::_Exit(6);
}

TEST(Window, SecondTerminationSignalWhileTheFirstIsUntakenEndsTheProcess)
{
    int out = -1;
    pid_t pid = spawn_helper("WindowHelper.DISABLED_TwoSignalsUntaken", "unused", &out);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(wait_for_line(out, "survived the first"));
    int status = 0;
    // This wait has no time limit, because the child either dies by the signal or exits right
    // after it. Which of the two it was has to be asked before the signal number is read.
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    close(out);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(SIGTERM, WTERMSIG(status));
}

TEST(Window, BroadcastReachesAnotherProgramOfThisUser)
{
    // The process id in the name keeps test runs going on at the same time from receiving each
    // other's broadcast.
    const std::string name = unique_name("KORV_TEST_BROADCAST");
    int out = -1;
    pid_t pid = spawn_helper("WindowHelper.DISABLED_ReceiveBroadcast", name, &out);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_for_line(out, "ready"));
    std::uint32_t id = plat_register_message(name.c_str());
    // The child may still be between binding its socket and waiting: send a few times.
    int code = -2;
    // Up to 20 sends, 100 ms apart. The value -2 means that the child is still running; it cannot
    // be mistaken for an exit code or for the -1 of a signal.
    for (int i = 0; i < 20 && code == -2; ++i) {
        plat_broadcast_message(id, 4242, -7);
        int status = 0;
        SDL_Delay(100);
        if (waitpid(pid, &status, WNOHANG) == pid)
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Waits further only if the loop has not collected the child already, since a process can be
    // collected only once.
    if (code == -2)
        code = wait_exit(pid);
    close(out);
    EXPECT_EQ(code, 0);
}

TEST(Window, SecondInstanceFindsTheLockHeld)
{
    const std::string name = unique_name("Korv instance test");
    int out = -1;
    pid_t pid = spawn_helper("WindowHelper.DISABLED_HoldInstanceLock", name, &out);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_for_line(out, "ready"));
    // The child printed its line after taking the lock, so this claim is certain to meet a held
    // one.
    EXPECT_FALSE(plat_instance_claim(name.c_str()));
    // A killed child runs no clean-up, so the claim below succeeds only if the system itself
    // releases the lock. Waiting first makes sure the process is gone.
    kill(pid, SIGKILL);
    wait_exit(pid);
    close(out);
    EXPECT_TRUE(plat_instance_claim(name.c_str()));  // the lock died with its holder
}

}  // namespace

// Full screen covers the desktop: the frame is letterboxed with its shape kept
// and mouse positions come in frame pixels; leaving gives the window back.
TEST_F(Window_fixture, FullScreenLetterboxesTheFrameAndMapsTheMouse)
{
    Plat_menu bar = give_menu_bar();
    SDL_Window* sdl = SDL_GetWindowFromID(plat_window_sdl_id(window));
    int w0 = 0, h0 = 0;
    SDL_GetWindowSize(sdl, &w0, &h0);

    ASSERT_TRUE(plat_window_set_full_screen(window, true));
    EXPECT_TRUE(plat_window_full_screen(window));
    EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP);
    // SDL's dummy driver keeps the window's size in full screen; a real one
    // gives it the desktop's.
    int sw = 0, sh = 0;
    SDL_GetWindowSize(sdl, &sw, &sh);
    // A wide frame, smaller than the screen: scaled up, bars above and below.
    const int fw = 160, fh = 50;
    std::vector<std::uint16_t> frame(fw * fh, 0x07E0);
    ASSERT_TRUE(plat_window_present(frame.data(), fw, fh, fw * 2, Plat_pixels::rgb565));
    // In full screen the client area is measured in frame pixels, whatever the size of the window,
    // to match the mouse positions.
    const Plat_rect client = plat_window_client_rect(window);
    EXPECT_EQ(client.left, 0);
    EXPECT_EQ(client.top, 0);  // no menu bar
    EXPECT_EQ(client.right, fw);
    EXPECT_EQ(client.bottom, fh);
    // The frame is scaled to the full width and centred. At 320 by 240 it shows 50 * 320 / 160 =
    // 100 rows, with bars of 70.
    const int shown_h = fh * sw / fw, bar_top = (sh - shown_h) / 2;
    ASSERT_GT(bar_top, 0);
    struct Case {
        int wx, wy, fx, fy;
    };
    // At 320 by 240 the middle (160,120) maps to frame pixel (80,25). The last shown pixel
    // (319,169) maps to (159,49), the last of the frame and not one past it.
    const Case cases[] = {
        {0, bar_top, 0, 0},
        {sw / 2, bar_top + shown_h / 2, fw / 2, fh / 2},
        {sw - 1, bar_top + shown_h - 1, fw - 1, fh - 1},
    };
    for (const Case& c : cases) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = plat_window_sdl_id(window);
        e.motion.x = c.wx;
        e.motion.y = c.wy;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        drain();
        std::erase_if(seen, [](const Seen& s) { return s.message != WM_MOUSEMOVE; });
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].lparam, plat_pack_xy(c.fx, c.fy)) << c.wx << "," << c.wy;
        seen.clear();
        // Cursor placement goes the other way and lands on the same frame pixel.
        std::int32_t x = c.fx, y = c.fy;
        // Changes both values in place from frame to window pixels. When the frame is scaled up,
        // several window pixels belong to one frame pixel, so the test asks only that the way back
        // ends on the same frame pixel.
        plat_window_frame_to_window(plat_window_sdl_id(window), &x, &y);
        e.motion.x = x;
        e.motion.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        drain();
        std::erase_if(seen, [](const Seen& s) { return s.message != WM_MOUSEMOVE; });
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].lparam, plat_pack_xy(c.fx, c.fy));
        seen.clear();
    }
    // Placement while full screen waits for the window to come back.
    plat_window_place(window, 5, 5, 100, 100);
    int pw = 0, ph = 0;
    SDL_GetWindowSize(sdl, &pw, &ph);
    EXPECT_EQ(pw, sw);

    ASSERT_TRUE(plat_window_set_full_screen(window, false));
    EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP);
    int w1 = 0, h1 = 0;
    SDL_GetWindowSize(sdl, &w1, &h1);
    EXPECT_EQ(w1, w0);
    EXPECT_EQ(h1, h0);
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(sdl, &wx, &wy);
    // The client area is given in screen coordinates here, so its top is the window's own top plus
    // the height of the menu bar.
    EXPECT_EQ(plat_window_client_rect(window).top, wy + plat_menu_bar_height());  // the bar is back
    plat_menu_destroy(bar);
}
