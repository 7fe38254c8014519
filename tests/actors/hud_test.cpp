/*
 * Checks the craft's head-up display at three levels: the functions that pick the crosshair's look
 * and the homing ring's size, the messages that change panel and text state on the craft, and the
 * pixels that reach the screen. The message tests send a request and read the craft's fields back.
 * The picture tests set up the state, clear the screen, send draw_2d_hud, show the frame and then
 * read the last frame shown. Inputs such as net_game, replay_playing, current_selection and
 * game_clock are globals, so the tests put them back for those that follow.
 */
#include "game/craft_fixture.h"

#include "Code/shell/settings.h"
#include "Graph/Drivers/dxdriver.h"
#include "Graph/Drivers/dxsurface.h"
#include "Graph/Drivers/gdevice.h"
#include "Graph/gdriver.h"
#include "Graph/ufn.h"
#include "platform/display.h"
#include "support/raster_png.h"

#include <filesystem>

namespace {

TEST(Crosshair, DriftColourAndEndBars)
{
    // Stillness is judged on each axis, since 9 and 9 still count as still although they add up to
    // 18. Beyond that the colour follows the sum of both sizes, held at 250. The rows fit a
    // straight blend from (235, 220, 20) at 0 to (45, 2, 1) at 250: at 125 the red is 235 - 95 =
    // 140.
    struct Case {
        std::int32_t sideways, vertical;
        std::uint8_t red, green, blue;
        bool bars;
    };
    const Case cases[] = {
        {9, 9, 0, 255, 0, true},         // still: green with end bars
        {-9, 9, 0, 255, 0, true},
        {10, 0, 227, 211, 19, false},    // yellow turning dark red: a = 10
        {0, -125, 140, 111, 10, false},  // halfway
        {125, 125, 45, 2, 1, false},     // 250: full dark red
        {100000, 100000, 45, 2, 1, false},
    };
    for (const Case& c : cases) {
        const Crosshair_look l = crosshair_look(c.sideways, c.vertical);
        EXPECT_EQ(l.end_bars, c.bars) << c.sideways << "," << c.vertical;
        EXPECT_EQ(l.red, c.red) << c.sideways << "," << c.vertical;
        EXPECT_EQ(l.green, c.green);
        EXPECT_EQ(l.blue, c.blue);
    }
}

TEST(Crosshair, HomingRingShrinksAndGoesAtTheLock)
{
    // The rows fit a ring that shrinks evenly from 40 towards 10 over 240 units of lock time and
    // then vanishes at once. At 160 two thirds of the 30 are gone, leaving 20. The narrower view
    // starts at half the size.
    struct Case {
        std::int32_t lock_time, view_width, radius;
    };
    const Case cases[] = {{0, 640, 40}, {0, 400, 20}, {160, 640, 20}, {239, 640, 10}, {240, 640, 0}, {1000, 640, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(homing_ring_radius(c.lock_time, c.view_width), c.radius) << c.lock_time << " " << c.view_width;
}

class Hud_messages : public Craft_objects {};

TEST_F(Hud_messages, PanelsMessagesAndZonesThatSpeakOnce)
{
    const Object_id id = player_at({0, 0, 0});
    sGameinfo record{};
    record.kills = 3;
    EXPECT_EQ(send_msg2(id, getsym("display_level"), to_msg(&record), 28), id);
    EXPECT_EQ(craft(id)->level_panel_timer, 600);
    EXPECT_EQ(craft(id)->level_record.kills, 3u);
    net_game = 1;
    EXPECT_EQ(send_msg2(id, getsym("display_level"), to_msg(&record), 12), 0) << "not in a network game";
    // The refused request must leave the earlier 28 in place rather than store its own 12.
    EXPECT_EQ(craft(id)->level_panel_value, 28);
    net_game = 0;

    // A message zone is deactivated when it speaks through display_message.
    const Object_id zone = new_object(volume_class);
    // Starting from 2 tells the two messages apart: one leaves the zone as it is, the other sets
    // it to 1.
    volume_of(zone)->on = 2;
    send_msg2(id, getsym("every_display_message"), zone, 3001);
    EXPECT_EQ(volume_of(zone)->on, 2);
    send_msg2(id, getsym("display_message"), zone, 3002);
    EXPECT_EQ(volume_of(zone)->on, 1);
    EXPECT_EQ(craft(id)->message_number, 3002);
    EXPECT_EQ(craft(id)->message_timer, 600);

    // The kill count is a running total, so it is read first; the reply to deceased is the count
    // after this kill.
    const std::uint32_t before = get_game_info(0)->kills;
    EXPECT_EQ(send_msg2(id, getsym("deceased"), 0, 250), static_cast<Msg>(before + 1));
    get_game_info(0)->score = 0;
    send_msg1(id, getsym("secret"), 0);
    EXPECT_EQ(craft(id)->message_number, 4305);
}

TEST_F(Hud_messages, PlayerCompletedOnlyForThePlayer)
{
    // Made before the player, so it is a craft of the same kind that is not the current player.
    const Object_id other = new_player_ship({0, 0, 0});
    const Object_id id = player_at({0, 0, 0});
    EXPECT_EQ(send_msg1(other, getsym("player_completed"), 0), 0);
    EXPECT_EQ(level_complete, 0);
    EXPECT_EQ(send_msg1(id, getsym("player_completed"), 0), id);
    EXPECT_EQ(level_complete, 1);
    level_complete = 0;
}

TEST_F(Hud_messages, HudRequestsOfTheFrontEndAndOfReplays)
{
    const Object_id id = player_at({0, 0, 0});
    // Mode 2 is the HUD turned off and 1 the HUD turned on; the queued requests below use the same
    // numbers.
    craft(id)->hud_mode = 2;
    player_hud_on();
    EXPECT_EQ(craft(id)->hud_mode, 1);
    EXPECT_NE(craft(id)->render_flags & 4, 0) << "the body is not drawn under the cockpit HUD";
    player_hud_on();  // already on: nothing
    EXPECT_EQ(craft(id)->hud_mode, 1);
    replay_playing = 1;
    player_hud_off();
    EXPECT_EQ(craft(id)->hud_mode, 1) << "a replay only queues the change";
    EXPECT_EQ(replay_hud_request, 2);
    replay_playing = 0;
    current_selection = ENTER_GUI;
    player_hud_off();
    EXPECT_EQ(hud_request_pending, 1);
    EXPECT_EQ(pending_hud_mode, 2);
    // This must come while the front end is still selected, so that it replaces the pending 2
    // instead of acting at once. The next craft then starts with 1.
    player_hud_on();
    current_selection = 0;
    // The next craft takes the request.
    const Object_id next = new_player_ship({0, 0, 0});
    EXPECT_EQ(craft(next)->hud_mode, 1);
    EXPECT_EQ(hud_request_pending, 0);
}

// The HUD drawn by the DirectX driver's software device at 640 x 480: the
// crosshair of a drifting craft in space with the homing ring, and the level
// panel with its statistics.
class Hud_picture : public Craft_objects {
protected:
    // Replaces the graphics set up by the base fixture with the DirectX driver, so the old
    // graphics and drivers are cleared before the new one is registered.
    void SetUp() override
    {
        Craft_objects::SetUp();
        remove_all_elements();
        tidyup_graphics();
        reset_screen_drivers();
        plat::disp_set_options(plat::Disp_options{});
        dx_register_driver();
        dx_desktop.width = 1024;
        dx_desktop.height = 768;
        dx_desktop.bpp = 16;
        set_choice_desktop({1024, 768, 16});
        GConfig g;
        g.width = 640;
        g.height = 480;
        // The depth has to stay at 16 bits because shown() decodes the pixels as 565.
        g.depth = 16;
        g.flags = 0x10 | 0x2;
        ASSERT_EQ(setup_graphics(g), 1) << dx_last_message();
        // copy_file throws when the destination exists, so each test needs a folder without these
        // fonts. The fonts are reloaded only after the copies are in place.
        for (const char* font : {"srf30.ufn", "8x8.ufn", "san8.ufn"})
            std::filesystem::copy_file(std::string(KORV_SOURCE_DIR "/data/") + font, dir + font);
        ufn_tidyup();
        ufn_setup(path);
    }
    // Undoes SetUp before handing over to the base fixture, whose own TearDown runs last. The
    // settings are reset here because a test may have changed them.
    void TearDown() override
    {
        ufn_tidyup();
        tidyup_graphics();
        reset_screen_drivers();
        dx_forget_surfaces();
        set_choice_desktop({0, 0, 0});
        plat::disp_set_options(plat::Disp_options{});
        settings = Game_settings{};
        Craft_objects::TearDown();
    }
    // Returns the last frame shown, so a test must call show_frame() first. The pitch is passed
    // separately from the width to step from row to row.
    static korv_test::RgbImage shown()
    {
        const plat::Disp_shown s = plat::disp_last_shown();
        return korv_test::rgb_from_565(s.pixels, s.width, s.height, s.pitch);
    }
};

TEST_F(Hud_picture, CrosshairRingAndLevelPanelMatchTheReference)
{
    settings.crosshair = 1;
    const Object_id id = player_at({0, 0, 0});
    sBodyship* b = craft(id);
    b->visuals.environment = ENV_SPACE;
    b->velocity = {60, 0, 500};  // drifting right: the crosshair turns towards red
    b->homing_target_id = id;
    // By the ring sizes tested above, 80 of 240 on a 640-pixel view gives a radius of 30.
    b->homing_lock_time = 80;
    sGameinfo record{};
    record.episode = 1;
    record.level = 1;
    record.kills = 7;
    record.secrets = 1;
    record.score = 1200;
    record.total_score = 300;
    record.level_start = 0;
    // The clock counts hundredths of a second: 12500 less a level start of 0 is 125 seconds.
    game_clock = 6000 * 2 + 100 * 5;  // 2:05 into the level
    send_msg2(id, getsym("display_level"), to_msg(&record), 4 | 8);
    const sColour black{0, 0, 0, 0};
    clear_screen(&black);
    send_msg0(id, getsym("draw_2d_hud"));
    show_frame();
    EXPECT_EQ(korv_test::compare_with_reference(shown(), "app/hud_panel.png"), "");
    game_clock = 0;
}

// The sound-channel display: eight channel lines in green from the top left
// (20, 10) down, one each 16 rows, only while the display is on.
TEST_F(Hud_picture, TheSoundChannelLinesShowWhileTheDisplayIsOn)
{
    const Object_id id = player_at({0, 0, 0});
    // Draws a fresh frame at each call and counts the green pixels in each of the eight bands,
    // which together span rows 10 to 137.
    auto green_in_lines = [id] {
        const sColour black{0, 0, 0, 0};
        clear_screen(&black);
        send_msg0(id, getsym("draw_2d_hud"));
        show_frame();
        const korv_test::RgbImage image = shown();
        std::vector<int> rows(8, 0);  // green pixels in each line's band
        for (int line = 0; line < 8; ++line)
            for (int y = 10 + 16 * line; y < 10 + 16 * line + 16; ++y)
                for (int x = 20; x < 300; ++x) {
                    // Three bytes a pixel, so row 10, column 20 of a 640-wide image starts at
                    // (6400 + 20) * 3 = 19260.
                    const std::size_t at = (std::size_t(y) * image.width + std::size_t(x)) * 3;
                    rows[std::size_t(line)] += image.rgb[at] < 64 && image.rgb[at + 1] > 192 && image.rgb[at + 2] < 64;
                }
        return rows;
    };
    // The run with the display off also shows that nothing else on the HUD is green in these
    // bands, so the later counts belong to the channel lines.
    sound_debug_display = 0;
    for (int n : green_in_lines())
        EXPECT_EQ(n, 0) << "nothing while the display is off";
    sound_debug_display = 1;
    const std::vector<int> on = green_in_lines();
    for (std::size_t line = 0; line < on.size(); ++line)
        EXPECT_GT(on[line], 0) << "channel " << line;
    sound_debug_display = 0;
}

}  // namespace
