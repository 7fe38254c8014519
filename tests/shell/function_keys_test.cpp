// The function keys of a level, pressed through the window system's event
// queue as a real key is, headless: in a window (not full screen) F12 hides
// the menu bar and shows it again, and with a last save slot known F9 saves
// into it, saying so on the craft's message lines, and F10 loads it back.

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "Code/actors/bodyship.h"
#include "Code/objects/gamedef.h"
#include "Code/objects/gamevars.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/levelframe.h"
#include "Code/shell/settings.h"
#include "framework/app.h"
#include "framework/app_window.h"
#include "game/app_fixture.h"
#include "platform/display.h"
#include "platform/menu.h"
#include "platform/window.h"
#include "World/object.h"

namespace {

using korv_test::push_key;

constexpr std::int32_t SLOT = 3;

std::string instance_name;
int frame_number = 0;
korv_test::Level_frames level;
bool menu_bar_at[3] = {};  // before F12, after it, after it again
GVector saved_at{}, moved_to{}, loaded_at{};
std::string message_after_save;  // what the craft's message lines show after F9

void press(int n, int at, SDL_Scancode key)
{
    if (n == at)
        push_key(key, true);
    else if (n == at + 2)
        push_key(key, false);
}

bool menu_bar() { return app_main_window && plat_window_menu_bar_shown(app_main_window); }

std::int32_t setup()
{
    game_setup();
    instance_name = "Korvastel function keys " + std::to_string(getpid());
    app.name = instance_name.c_str();
    app.frame_hook = [] {
        const int f = ++frame_number;
        if (f == 1)
            korv_test::pass_level_briefings_by();
        const int n = level.at(f);  // the keys go in once the level's controls are handed over
        if (n == 0) {
            menu_bar_at[0] = menu_bar();
            settings.last_save = SLOT;
        }
        press(n, 1, SDL_SCANCODE_F12);
        if (n == 6)
            menu_bar_at[1] = menu_bar();
        press(n, 7, SDL_SCANCODE_F12);
        if (n == 12)
            menu_bar_at[2] = menu_bar();
        if (n == 13)
            saved_at = bodyship_of(player_id)->pos;
        press(n, 13, SDL_SCANCODE_F9);
        if (n == 17) {
            const sBodyship* b = bodyship_of(player_id);
            if (b->message_timer && get_message_count(b->message_number) == 1)
                message_after_save = get_message_string(b->message_number, 1);
        }
        if (n == 20) {  // away from where it was saved
            sBodyship* b = bodyship_of(player_id);
            b->pos.x += 20 * 1024;
            moved_to = b->pos;
        }
        press(n, 21, SDL_SCANCODE_F10);
        game_frame();
        if (n == 30) {
            loaded_at = bodyship_of(player_id)->pos;
            app_quit = 1;
        }
        if (f > 400)
            app_quit = 1;
    };
    return 1;
}

struct FunctionKeys : testing::Test, korv_test::Game_folders {
    void SetUp() override
    {
        ASSERT_TRUE(run_from_source_folder(false));
        ASSERT_TRUE(give_windowed_graphics_config());
        app = sApplication{};
        frame_number = 0;
        level = {};
    }
    void TearDown() override { plat_video_quit(); }
};

TEST_F(FunctionKeys, F12TogglesTheMenuBarAndF9AndF10SaveAndLoadTheLastSlot)
{
    ASSERT_EQ(0, WinMain(setup, nullptr, "-kg", PLAT_SW_SHOWNORMAL));
    ASSERT_NE(level.from, 0) << "the level's controls were never handed over";
    EXPECT_TRUE(menu_bar_at[0]) << "a level in a window shows its menu bar";
    EXPECT_FALSE(menu_bar_at[1]) << "F12 hides it";
    EXPECT_TRUE(menu_bar_at[2]) << "F12 again shows it";
    EXPECT_TRUE(std::filesystem::exists(user / "saves" / "save3.sav")) << "F9 saves into the last slot";
    EXPECT_EQ(message_after_save, "Game saved") << "the save says so on the screen";
    EXPECT_NE(moved_to.x, saved_at.x);
    EXPECT_EQ(loaded_at.x, saved_at.x) << "F10 loads the last slot: the craft is back where it was saved";
    EXPECT_EQ(loaded_at.z, saved_at.z);
}

}  // namespace
