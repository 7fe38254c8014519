// Input in a level reaches only what it is meant for, put into the window
// system's event queue as a player's mouse and keys are, headless, in a window:
// a click on the menu bar opens its menu and fires no gun, Esc then closes the
// menu and the level goes on, and keys pressed with Alt reach the game's
// bindings (Alt and keypad 4 makes a navigation beacon); a joystick steers
// as its channels say.

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>

#include "Code/actors/robnav.h"
#include "Code/actors/steering.h"
#include "Code/objects/playstate.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/gameslots.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/levelframe.h"
#include "framework/app.h"
#include "framework/app_window.h"
#include "game/app_fixture.h"
#include "platform/menu.h"
#include "platform/winmsg.h"
#include "platform/window.h"
#include "support/menu_watch.h"
#include "support/push_key.h"
#include "World/object.h"
#include "core/symbol.h"

namespace {

using korv_test::push_click;
using korv_test::push_key;

std::string instance_name;
int frame_number = 0;
korv_test::Level_frames level;
void (*game_hook)(std::uint32_t, std::uintptr_t, std::intptr_t) = nullptr;

korv_test::Menu_watch menu;

struct Seen {
    int clicks_to_game = 0;  // left presses that reached the input modules
    bool level_after_menu = false;  // still in the level well after the menu shut
    int frames_after_menu = 0;
    Object_id cursor_before = 0, cursor_after = 0;
    std::string beacon;  // the name of the beacon Alt+Pad4 made
} seen;

// Every message of the main window, after the input modules had it.
void watch(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam)
{
    if (message == WM_LBUTTONDOWN)
        ++seen.clicks_to_game;
    menu.see(message, wparam);
    if (game_hook)
        game_hook(message, wparam, lparam);
}

// The run's script, told each frame n of the level from the handing over of
// its controls on: before the game's frame, and after it (true ends the run).
std::function<void(int)> before_frame;
std::function<bool(int)> after_frame;

std::int32_t setup()
{
    game_setup();
    instance_name = "Korvastel input routing " + std::to_string(getpid());
    app.name = instance_name.c_str();
    game_hook = app.window_message_hook;
    app.window_message_hook = watch;
    app.frame_hook = [] {
        const int f = ++frame_number;
        if (f == 1)
            korv_test::pass_level_briefings_by();
        const int n = level.at(f);
        if (n >= 0)
            before_frame(n);
        game_frame();
        if ((n >= 0 && after_frame(n)) || f > 600)
            app_quit = 1;
    };
    return 1;
}

void routing_script()
{
    before_frame = [](int n) {
        if (n == 3)  // on "Game", the bar's first popup
            push_click(16, plat_menu_bar_height() / 2);
        if (menu.closed && !seen.level_after_menu && n > 0) {
            if (++seen.frames_after_menu == 20)
                seen.level_after_menu = current_world == WORLD_SIM && in_game;
        }
        if (n == 40) {
            seen.cursor_before = robnav_cursor();
            push_key(SDL_SCANCODE_LALT, true, KMOD_LALT | KMOD_NUM);
            push_key(SDL_SCANCODE_KP_4, true, KMOD_LALT | KMOD_NUM);
            push_key(SDL_SCANCODE_KP_4, false, KMOD_LALT | KMOD_NUM);
            push_key(SDL_SCANCODE_LALT, false, KMOD_NUM);
        }
    };
    after_frame = [](int n) {
        if (n != 45)
            return false;
        seen.cursor_after = robnav_cursor();
        if (const sRobnav* r = seen.cursor_after ? robnav_of(seen.cursor_after) : nullptr; r && r->name)
            seen.beacon = r->name->name;
        return true;
    };
}

// A joystick's stick, hat, throttle and rudder, read in a level.
struct Joystick_run {
    SDL_Joystick* stick = nullptr;
    struct Reading {
        std::int32_t yaw, pitch, throttle, rudder, hat;
    };
    Reading right{}, forward{}, rest{};
} joy;

void set_stick(Sint16 x, Sint16 y, Uint8 hat, Sint16 throttle, Sint16 rudder)
{
    SDL_JoystickSetVirtualAxis(joy.stick, 0, x);
    SDL_JoystickSetVirtualAxis(joy.stick, 1, y);
    SDL_JoystickSetVirtualAxis(joy.stick, 2, throttle);
    SDL_JoystickSetVirtualAxis(joy.stick, 3, rudder);
    SDL_JoystickSetVirtualHat(joy.stick, 0, hat);
}

Joystick_run::Reading reading() { return {yaw_input, pitch_input, control_t, control_r, hat_angle}; }

void joystick_script()
{
    before_frame = [](int n) {
        if (n == 0)  // stick right, hat right, throttle forward, rudder left
            set_stick(32767, 0, SDL_HAT_RIGHT, -32768, -32768);
        if (n == 5)  // stick forward, the rest let go
            set_stick(0, -32768, SDL_HAT_CENTERED, 0, 0);
        if (n == 10)
            set_stick(0, 0, SDL_HAT_CENTERED, 0, 0);
    };
    after_frame = [](int n) {
        if (n == 4)
            joy.right = reading();
        if (n == 9)
            joy.forward = reading();
        if (n == 14)
            joy.rest = reading();
        return n == 14;
    };
}

struct InputRouting : testing::Test, korv_test::Game_folders {
    void SetUp() override
    {
        ASSERT_TRUE(run_from_source_folder(false));
        ASSERT_TRUE(give_windowed_graphics_config());
        app = sApplication{};
        frame_number = 0;
        level = {};
        seen = {};
        menu = {};
    }
    void TearDown() override { plat_video_quit(); }
};

TEST_F(InputRouting, MenuBarClicksEscInAMenuAndAltKeysReachOnlyTheirOwners)
{
    routing_script();
    ASSERT_EQ(0, WinMain(setup, nullptr, "-kg", PLAT_SW_SHOWNORMAL));
    ASSERT_NE(level.from, 0) << "the level's controls were never handed over";
    EXPECT_EQ(menu.opened, 1) << "the click on the bar opens its menu";
    EXPECT_EQ(seen.clicks_to_game, 0) << "the click on the bar reaches the game (its gun)";
    EXPECT_TRUE(menu.esc_pushed);
    EXPECT_FALSE(menu.esc_to_program) << "Esc in the open menu reaches the game";
    EXPECT_EQ(menu.closed, 1) << "the menu closes";
    EXPECT_TRUE(seen.level_after_menu) << "Esc in the menu left the level";
    EXPECT_NE(seen.cursor_after, seen.cursor_before) << "Alt+Pad4 made no beacon";
    EXPECT_EQ(seen.beacon.rfind("rng", 0), 0u) << seen.beacon;
}

// A virtual joystick, attached before the game starts: the stick's left-right
// axis steers sideways and its forward-back axis up and down; the hat, the
// throttle and the rudder reach their channels. The shipped base map the game
// loads calibrates the stick's two axes, as a player's own map may: the lines
// are read and change nothing.
TEST_F(InputRouting, JoystickAxesSteerAsTheirChannelsSay)
{
    const std::string base_map = read(KORV_SOURCE_DIR "/data/base.iom");
    ASSERT_NE(base_map.find("\nCALIBR  ControlZ JOYAXIS JoyAxis0 "), std::string::npos);
    ASSERT_NE(base_map.find("\nCALIBR  ControlX JOYAXIS JoyAxis1 "), std::string::npos);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 4, 4, 1);
    ASSERT_GE(index, 0) << SDL_GetError();
    joy = {};
    joy.stick = SDL_JoystickOpen(index);
    ASSERT_NE(joy.stick, nullptr);
    joystick_script();
    const int status = WinMain(setup, nullptr, "-kg", PLAT_SW_SHOWNORMAL);
    SDL_JoystickClose(joy.stick);
    SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    ASSERT_EQ(status, 0);
    ASSERT_NE(level.from, 0) << "the level's controls were never handed over";
    EXPECT_GT(joy.right.yaw, 0) << "stick right turns the craft";
    EXPECT_EQ(joy.right.pitch, 0) << "stick right pitches the craft";
    EXPECT_EQ(joy.forward.yaw, 0) << "stick forward turns the craft";
    EXPECT_NE(joy.forward.pitch, 0) << "stick forward does not pitch the craft";
    EXPECT_EQ(joy.right.hat, 16380) << "the hat pushed right";
    EXPECT_EQ(joy.forward.hat, -1) << "the hat let go";
    EXPECT_EQ(joy.right.throttle, -32768);
    EXPECT_EQ(joy.right.rudder, -32768);
    EXPECT_EQ(joy.rest.yaw, 0);
    EXPECT_EQ(joy.rest.pitch, 0);
    EXPECT_EQ(joy.rest.throttle, 0);
    EXPECT_EQ(joy.rest.rudder, 0);
}

}  // namespace
