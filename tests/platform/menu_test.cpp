/*
 * Checks menus as a tree of handles and as a source of window messages. Popups hang under a bar,
 * and items are found by their id from the bar down, however deep they lie. Destroying the bar
 * takes its popups with it, after which their handles are refused. Choosing an item does not call
 * anything directly but queues messages for the window that has the menu.
 */
#include "platform/menu.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/window.h"

namespace {

TEST(Menu, EnableAndCheckFindItemsInNestedPopups)
{
    Plat_menu bar = plat_menu_create();
    Plat_menu file = plat_menu_create();
    Plat_menu sub = plat_menu_create();
    ASSERT_TRUE(plat_menu_append_item(file, 10, "&Open"));
    ASSERT_TRUE(plat_menu_append_separator(file));
    ASSERT_TRUE(plat_menu_append_popup(file, sub, "&More"));
    ASSERT_TRUE(plat_menu_append_item(sub, 20, "Deep\tCtrl+D"));
    // The popup joins the bar after it was filled, while the inner one got its item only after it
    // was attached: both orders must work.
    ASSERT_TRUE(plat_menu_append_popup(bar, file, "&File"));
    EXPECT_EQ(plat_menu_popup_at(bar, 0), file);
    // The bar has one entry, so position 1 is past its end and gives 0, the value for no menu.
    EXPECT_EQ(plat_menu_popup_at(bar, 1), 0);
    // The separator takes position 1, which puts the inner popup at 2 and makes the count 3; items
    // inside that popup are not counted.
    EXPECT_EQ(plat_menu_popup_at(file, 2), sub);
    EXPECT_EQ(plat_menu_count(file), 3);

    struct Case {
        std::uint32_t id;
        bool enable, check;
        std::int32_t was_enabled, was_checked;
    };
    // The rows run in order on the same menus, and each call returns the state before it. The
    // first row leaves item 20 disabled and checked, so the second must report 0 and 1.
    const Case cases[] = {
        {20, false, true, 1, 0},
        {20, true, false, 0, 1},
        {10, false, false, 1, 0},
        {99, true, true, -1, -1},  // no such item
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat_menu_enable(bar, c.id, c.enable), c.was_enabled) << c.id;
        EXPECT_EQ(plat_menu_check(bar, c.id, c.check), c.was_checked) << c.id;
        if (c.was_enabled >= 0) {
            EXPECT_EQ(plat_menu_enabled(bar, c.id), c.enable ? 1 : 0);
            EXPECT_EQ(plat_menu_checked(bar, c.id), c.check ? 1 : 0);
        }
    }
    plat_menu_destroy(bar);
    EXPECT_FALSE(plat_menu_valid(file));
    EXPECT_FALSE(plat_menu_valid(sub));
    plat_menu_destroy(file);  // already gone with the bar: ignored
    EXPECT_FALSE(plat_menu_append_item(file, 1, "x"));
    // A destroyed menu answers -1, just as an unknown item does.
    EXPECT_EQ(plat_menu_enable(bar, 10, true), -1);
}

TEST(Menu, ChoosingAnItemPostsTheMenuLoopAroundTheCommand)
{
    ASSERT_TRUE(plat_video_init());
    Plat_window* w = plat_window_create("Menu test", "Menu test", 0, 0, 100, 100, PLAT_WS_OVERLAPPED, nullptr);
    ASSERT_NE(w, nullptr);
    Plat_menu bar = plat_menu_create();
    Plat_menu file = plat_menu_create();
    Plat_menu view = plat_menu_create();
    plat_menu_append_item(file, 1, "One");
    plat_menu_append_item(view, 2, "Two");
    plat_menu_append_item(view, 3, "Three");
    plat_menu_append_popup(bar, file, "File");
    plat_menu_append_popup(bar, view, "View");
    plat_window_set_menu(w, bar);
    plat_menu_enable(bar, 3, false);
    // The refused choice must also queue nothing: its messages would show up in the exact count
    // below.
    EXPECT_FALSE(plat_menu_choose(w, 3));  // greyed items cannot be chosen
    ASSERT_TRUE(plat_menu_choose(w, 2));
    struct Expect {
        std::uint32_t message;
        std::uintptr_t wparam;
        std::intptr_t lparam;
    };
    // For the popup message, wparam is the popup's handle and lparam its position on the bar: View
    // comes after File, so 1.
    const Expect expected[] = {
        {WM_ENTERMENULOOP, 0, 0},
        {WM_INITMENUPOPUP, static_cast<std::uintptr_t>(view), 1},
        {WM_EXITMENULOOP, 0, 0},
        {WM_COMMAND, 2, 0},
    };
    std::vector<Plat_msg> got;
    Plat_msg msg;
    // Registered messages are broadcast by other programs on the machine
    // (other tests running beside this one): not the menu's.
    while (plat_peek_message(&msg, true))
        if (msg.message != WM_PAINT && msg.message < WM_REGISTERED_FIRST)
            got.push_back(msg);
    // Checked first, because the loop reads the expected list at the same index.
    ASSERT_EQ(got.size(), std::size(expected));
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].message, expected[i].message) << i;
        EXPECT_EQ(got[i].wparam, expected[i].wparam) << i;
        EXPECT_EQ(got[i].lparam, expected[i].lparam) << i;
        EXPECT_EQ(got[i].window, w);
    }
    plat_menu_destroy(bar);
    plat_video_quit();
}

}  // namespace
