// The level and front-end frames with a recording stand-in world: the order
// of their steps, the clamps and pacing, the death thresholds, the border and
// projection table, the replay and level ends.

#include "Code/shell/levelframe.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "Code/objects/gamevars.h"
#include "Code/objects/objlists.h"
#include "Code/shell/debugoverlay.h"
#include "Code/shell/frontend.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/gamesetup.h"
#include "core/list.h"
#include "framework/app_loop.h"
#include "game/app_fixture.h"
#include "game/shell_stubs.h"

namespace {

// Every recording hook appends to this one list, so the order of entries is the order in which the
// frame called its hooks. Hooks with arguments put them after the name, as in "wait 12", and a
// test can then check the step and its values with one string.
std::vector<std::string> calls;
// What the query hooks answer. The hooks read these when called, so a test can change an answer
// between two frames without installing anything again.
std::int32_t playing = 0, replay_number = 1, queue_left = 0, next_level_answer = 0;
// A reference, not a copy: keys put in here are the ones korv_test::next_typed_key hands out
// through shell_hooks.typed_char.
std::deque<std::int32_t>& keys = korv_test::typed_keys;
// The only clock the frame sees. It stands still unless a test moves it or the wait hook does,
// which makes the pacing results exact.
std::uint32_t clock_ms = 1000;

// The hook's own spelling becomes the recorded text, so renaming a hook also changes the strings
// the tests must expect. The lambda takes nothing and returns nothing; hooks with arguments or an
// answer are therefore written out by hand below.
#define REC(name) frame_hooks.name = [] { calls.emplace_back(#name); }

// The order of the lines here has no meaning; the recorded order comes from the frame code alone.
// Hooks that only answer a question, such as ticks or replay_frame, leave no entry, so the
// expected lists hold just the steps that act.
void install_recorders()
{
    REC(texture_options);
    REC(poll_maximized);
    REC(world_draw);
    REC(cdaudio_update);
    REC(animate_surfaces);
    REC(apply_visuals);
    // The answer 1 reaches render_view as its argument, hence the "render_view 1" in the expected
    // order of a live frame.
    frame_hooks.view_has_stars = [] { return 1; };
    frame_hooks.render_view = [](std::int32_t stars) { calls.push_back("render_view " + std::to_string(stars)); };
    REC(camera_indicator);
    REC(update_control);
    REC(world_update);
    REC(setup_alerts);
    REC(update_volumes);
    REC(liquid_particles_step);
    REC(room_exclusions);
    REC(flush_queues);
    REC(start_camera);
    REC(update_viewpoint);
    REC(frontend_viewpoint);
    REC(update_listener);
    REC(sound_update);
    REC(target_overlays);
    REC(robot_info);
    frame_hooks.event_messages = [](std::int32_t x, std::int32_t y) {
        calls.push_back("event_messages " + std::to_string(x) + " " + std::to_string(y));
    };
    REC(robnav_overlays);
    REC(robnav_info);
    frame_hooks.player_data = [](std::int32_t x, std::int32_t y) {
        calls.push_back("player_data " + std::to_string(x) + " " + std::to_string(y));
    };
    REC(frame_rate_overlay);
    frame_hooks.texture_stats = [](std::int32_t x, std::int32_t y) {
        calls.push_back("texture_stats " + std::to_string(x) + " " + std::to_string(y));
    };
    REC(object_overlays);
    REC(volume_overlay);
    REC(draw_2d_hud);
    REC(record_frame_end);
    REC(screenshot);
    REC(present);
    frame_hooks.ticks = [] { return clock_ms; };
    // Waiting must move the clock as well as be recorded: the wait at a level end runs until
    // enough ticks have passed, and with a clock that stood still it would never finish without a
    // Space.
    frame_hooks.wait_ms = [](std::uint32_t ms) {
        calls.push_back("wait " + std::to_string(ms));
        clock_ms += ms;
    };
    frame_hooks.replay_frame = [] { return replay_number; };
    frame_hooks.replay_queue_left = [] { return queue_left; };
    REC(replay_sound_frame);
    REC(death_begin);
    REC(break_up);
    REC(break_up_voice);
    REC(end_sounds);
    REC(game_over_screen);
    REC(level_end_screen);
    frame_hooks.next_level = [] { return next_level_answer; };
    REC(play_outro);
    shell_hooks.replay_playing = [] { return playing; };
    shell_hooks.end_recording = [] { calls.emplace_back("end_recording"); };
    shell_hooks.show_menu_bar = [](std::int32_t on) { calls.push_back("menu_bar " + std::to_string(on)); };
    shell_hooks.typed_char = korv_test::next_typed_key;
}

// The frame code keeps its state in globals, so SetUp puts the common ones back before each test.
// Those it doesn't touch, such as debug_overlay_mode, keep their value, and several tests
// therefore clear what they set at their end.
struct LevelFrame : testing::Test, korv_test::Game_folders {
    void SetUp() override
    {
        calls.clear();
        keys.clear();
        playing = queue_left = next_level_answer = 0;
        replay_number = 1;
        // Going back to 1000 also keeps pacing quiet in a test's first frame. The clock here never
        // runs below 1000, so a tick kept from an earlier frame of these tests is equal or later,
        // and both cases give a wait of 0.
        clock_ms = 1000;
        frame_count = 0;
        frame_time = 5;
        frame_ms = 50;
        install_recorders();
    }
    // Clears the list first, so the checks after it see the calls of this one frame and not those
    // of the frames before it.
    std::int32_t frame()
    {
        calls.clear();
        return sim_frame();
    }
};

TEST_F(LevelFrame, ALiveFrameRunsItsStepsInOrder)
{
    EXPECT_EQ(ENTER_SIM, frame());
    // Compared as a whole list, so an added step fails the test just as a missing or moved one
    // does. Note that render_view comes before update_control and world_update, and that present
    // closes the frame.
    const std::vector<std::string> expected = {
        "texture_options", "world_draw",    "cdaudio_update",  "animate_surfaces",      "apply_visuals",
        "render_view 1",   "camera_indicator", "update_control", "world_update",       "setup_alerts",
        "update_volumes",  "liquid_particles_step", "room_exclusions", "flush_queues",   "update_viewpoint",
        "update_listener", "sound_update",  "draw_2d_hud",     "record_frame_end",      "screenshot",
        "present"};
    EXPECT_EQ(expected, calls);
    EXPECT_EQ(1, in_game);
}

TEST_F(LevelFrame, TheFirstFramesAfterALoadStartTheCameraAndTheLevelClock)
{
    level_loaded = 1;
    level_start_counter = 4;
    // All three start at 1 so that the zero sum below proves the load frame cleared them.
    player_dead = game_over = death_timer = 1;
    debug_overlay_mode = 2;
    frame_count = 37;
    game_clock = 1234;
    frame();
    EXPECT_EQ(0, player_dead + game_over + death_timer);
    EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "start_camera"));
    EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "poll_maximized"));
    EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "frame_rate_overlay"));
    EXPECT_EQ(calls.end(), std::find(calls.begin(), calls.end(), "update_control")) << "no control while loading";
    // Each such frame takes one off the counter, here 4 to 3, and the level's start is taken from
    // game_clock, 1234.
    EXPECT_EQ(3, level_start_counter);
    EXPECT_EQ(1234u, get_game_info(0)->level_start);
}

// Each overlay mode draws its own parts, between the sound frame and the HUD;
// 0, 4 and any other number draw nothing there.
TEST_F(LevelFrame, EachDebugOverlayModeDrawsItsParts)
{
    struct Case {
        std::int32_t mode;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {0, {}},
        {1,
         {"target_overlays", "robot_info", "event_messages 200 50", "robnav_overlays", "robnav_info",
          "player_data 100 20"}},
        {2, {"frame_rate_overlay", "texture_stats 100 200", "object_overlays"}},
        {3, {"volume_overlay"}},
        {4, {}},
        {-1, {}},
        {99, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        debug_overlay_mode = c.mode;
        frame();
        const auto from = std::find(calls.begin(), calls.end(), "sound_update");
        const auto to = std::find(calls.begin(), calls.end(), "draw_2d_hud");
        // Guards the range below: were sound_update missing, or after draw_2d_hud, from + 1 to to
        // would not be a valid range. ASSERT leaves the test where EXPECT would go on into it.
        ASSERT_LT(from, to);
        EXPECT_EQ(c.want, std::vector<std::string>(from + 1, to));
    }
    debug_overlay_mode = 0;
}

// The craft data overlay shows an orientation of 65536 to the turn in whole
// degrees, folded into a half turn either way whatever the higher bits hold.
TEST(DebugOverlay, AnglesAreShownInDegreesWithinAHalfTurn)
{
    // Degrees are angle * 360 / 65536, rounded and not cut off: 182 gives 0.9998 and shows as 1,
    // and 32767 gives 179.99 and shows as 180. One step further, 32768 is the half turn on the
    // negative side, -180. 65536 + 16384 has the same low 16 bits as 16384, so both show 90.
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {0, 0},         {182, 1},          {16384, 90},  {32767, 180}, {32768, -180},
        {49152, -90},   {65536 + 16384, 90}, {-16384, -90}, {-1, 0},
    };
    for (const auto& [angle, degrees] : cases)
        EXPECT_EQ(degrees, overlay_degrees(angle)) << angle;
}

TEST_F(LevelFrame, TheClampsOfFrameTimeAndStep)
{
    struct Case {
        std::int32_t time;
        std::uint32_t ms;
        std::int32_t want_time, want_step;
    };
    // Frame time is held between 2 and 18. The step is four fifths of the milliseconds, cut to a
    // whole number and held between 8 and 144: 12 ms gives 9.6, so 9, while 5 ms gives 4 and is
    // raised to 8. The largest unsigned count must end at 144; read as signed it would be -1 and
    // fall to the low limit.
    const Case cases[] = {
        {30, 300, 18, 144}, {0, 5, 2, 8},     {10, 100, 10, 80}, {18, 180, 18, 144},
        {19, 190, 18, 144}, {1, 11, 2, 8},    {1, 12, 2, 9},     {5, 0xFFFFFFFFu, 5, 144},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        const Frame_clamp got = clamp_frame(c.time, c.ms);
        EXPECT_EQ(c.want_time, got.frame_time);
        EXPECT_EQ(c.want_step, got.frame_step);
    }
    // apply_frame_clamps works on the globals: it writes the clamped time back, stores the step
    // and adds that clamped step to step_clock, 100 + 144 = 244.
    step_clock = 100;
    frame_time = 30;
    frame_ms = 300;
    apply_frame_clamps();
    EXPECT_EQ(18, frame_time);
    EXPECT_EQ(144, frame_step);
    EXPECT_EQ(244, step_clock);
}

TEST_F(LevelFrame, PacingWaitsOutSixteenMilliseconds)
{
    // The arguments are the tick now and the tick of the last frame: 10 of the 16 ms have passed,
    // so 6 remain. From 16 ms on nothing is left to wait.
    EXPECT_EQ(6u, pacing_wait_ms(100, 90));
    EXPECT_EQ(0u, pacing_wait_ms(106, 90));
    EXPECT_EQ(0u, pacing_wait_ms(90, 90));
    EXPECT_EQ(0u, pacing_wait_ms(80, 90)) << "the tick count wrapped";
    EXPECT_EQ(0u, pacing_wait_ms(10, 5)) << "the first ticks of the clock";
    frame();
    // With 4 ms gone since the last frame 12 remain. The wait is the last entry of all, so it
    // comes after present.
    clock_ms += 4;
    frame();
    EXPECT_EQ("wait 12", calls.back());
}

TEST_F(LevelFrame, TheBorderAndProjectionTable)
{
    struct Case {
        std::int32_t w, h, border, bx, by, vw, vh;
        double scale;
    };
    // Each border step takes a sixteenth of the size from every side: 640x480 at 2 gives 2 * 640 /
    // 16 = 80 and 60, leaving 480x360. Steps above 7 count as 7, so 9 gives the same row. With a
    // border the scale is the view width over 320, 480 / 320 = 1.5. Without one it need not be:
    // 800x600 has 2.4, not 2.5.
    const Case cases[] = {
        {640, 480, 2, 80, 60, 480, 360, 1.5},      {640, 480, 0, 0, 0, 640, 480, 2.0},
        {800, 600, 0, 0, 0, 800, 600, 2.4},        {1024, 768, 0, 0, 0, 1024, 768, 3.4},
        {640, 400, 0, 0, 0, 640, 400, 1.6666666},  {320, 200, 0, 0, 0, 320, 200, 0.8333333},
        {800, 600, 7, 350, 259, 100, 82, 0.3125},  {800, 600, 9, 350, 259, 100, 82, 0.3125},
        {1600, 1200, 1, 100, 75, 1400, 1050, 4.375},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " border " + std::to_string(c.border));
        const View_geometry g = view_geometry(c.w, c.h, c.border);
        EXPECT_EQ(c.bx, g.border_x);
        EXPECT_EQ(c.by, g.border_y);
        EXPECT_EQ(c.vw, g.view_width);
        EXPECT_EQ(c.vh, g.view_height);
        // Allows only a few units in the last place, so the scale must be the short constant
        // 1.6666666 itself; an exact 5 / 3 would fail.
        EXPECT_DOUBLE_EQ(c.scale, g.scale);
    }
}

TEST_F(LevelFrame, AGraphicsChangeSetsTheViewUpAndAFailureStops)
{
    // Static because the lambda below captures nothing, and because the hook stays installed after
    // this test has returned.
    static View_geometry applied;
    frame_hooks.apply_graphics_change = [](std::int32_t* w, std::int32_t* h) {
        *w = 640;
        *h = 480;
        return 1;
    };
    frame_hooks.apply_view_geometry = [](const View_geometry& g, std::int32_t, std::int32_t) { applied = g; };
    view_border = 2;
    graphics_change_pending = 1;
    frame();
    EXPECT_EQ(0, graphics_change_pending);
    // The size the hook wrote back is the one used: 640 less a border of 80 on both sides.
    EXPECT_EQ(480, applied.view_width);
    // An answer of 0 means the change failed. The frame then doesn't return a selection but leaves
    // by the Stopped exception.
    frame_hooks.apply_graphics_change = [](std::int32_t*, std::int32_t*) { return 0; };
    graphics_change_pending = 1;
    EXPECT_THROW(frame(), korv_test::Stopped);
}

TEST_F(LevelFrame, DeathBreaksTheCraftUpAt150AndEndsTheGameAt800)
{
    player_dead = 1;
    frame_time = 7;
    std::int32_t break_up_at = 0, game_over_frame = 0, frames = 0, last_timer = 0;
    // The limit of 500 frames ends the loop if the game over never comes. last_timer is read
    // before the frame, so it holds the value from which the final step crossed 800.
    while (!game_over && frames < 500) {
        last_timer = death_timer;
        frame();
        ++frames;
        EXPECT_EQ(1, controls_frozen);
        if (!break_up_at && break_up_done)
            break_up_at = death_timer;
        if (game_over)
            game_over_frame = frames;
    }
    EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "game_over_screen"));
    EXPECT_GE(break_up_at, 150);
    EXPECT_LT(break_up_at - 7, 150) << "on the first frame at which the timer reaches 150";
    EXPECT_LT(last_timer, 800);
    EXPECT_GE(last_timer + 7, 800);
    // The first frame brings the timer to 1 and each later one adds 7. From 1 to 800 takes 799 / 7
    // rounded up, 115 frames, so the game ends on frame 116 with 1 + 115 * 7 = 806. The break-up
    // comes in the same way at 155, as 148 is still short of 150.
    EXPECT_EQ(1 + (800 - 1 + 6) / 7, game_over_frame);
}

// A replay breaks the craft up as recorded, but only live play speaks.
TEST_F(LevelFrame, TheBreakUpVoiceIsHeardInLivePlayOnly)
{
    for (const std::int32_t replay : {0, 1}) {
        SCOPED_TRACE(replay);
        playing = replay;
        player_dead = 1;
        // Already past 150, so a single frame is enough to reach the break-up. break_up_done is
        // what keeps the second frame from doing it again, and it must be cleared for each pass.
        death_timer = 151;
        break_up_done = 0;
        frame();
        EXPECT_EQ(1, break_up_done);
        EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "break_up"));
        EXPECT_EQ(replay ? 0 : 1, std::count(calls.begin(), calls.end(), "break_up_voice"));
        frame();
        EXPECT_EQ(0, std::count(calls.begin(), calls.end(), "break_up_voice")) << "once";
    }
    player_dead = death_timer = break_up_done = 0;
}

TEST_F(LevelFrame, GameOverAndLevelCompleteDecideTheNextSelection)
{
    sGameinfo* g = get_game_info(0);
    g->score = 40;
    g->total_score = 60;
    game_over = 1;
    in_game = 1;
    EXPECT_EQ(GAME_OVER, frame());
    EXPECT_EQ(0, in_game);
    // The level's score is added to the total at the game over: 60 + 40.
    EXPECT_EQ(100u, g->total_score);
    game_over = 0;
    level_complete = 1;
    next_level_answer = 2;
    keys = {'x', ' '};  // any key but Space goes on waiting
    EXPECT_EQ(ENTER_SIM, frame());
    // Both keys are gone, so the wait read past the x and ended at the Space. The answer 2 from
    // next_level then leads on into play; the 0 used below means that no level follows.
    EXPECT_TRUE(keys.empty());
    next_level_answer = 0;
    level_complete = 1;
    // The key queue is empty now, so only the clock can end the wait, moved on by the wait hook.
    const std::uint32_t before = clock_ms;
    EXPECT_EQ(GAME_COMPLETE, frame());
    EXPECT_GE(clock_ms - before, LEVEL_END_WAIT_MS) << "no Space: the full ten seconds";
    EXPECT_EQ(0, level_complete);
    EXPECT_EQ("play_outro", calls.back());
}

// At a game over the final score goes into the high-score table when it
// earns a place and no cheat was used; the cheat mark is cleared either way.
TEST_F(LevelFrame, AGameOverOffersTheHighScoreTableUnlessACheatWasUsed)
{
    // Static so that the lambdas can reach them without a capture.
    static std::int32_t place, cheat, shown_at;
    static std::uint32_t scored;
    shell_hooks.hiscore_place = [](std::uint32_t score) {
        scored = score;
        return place;
    };
    shell_hooks.cheat_used = [] { return cheat; };
    shell_hooks.clear_cheat = [] { cheat = 0; };
    shell_hooks.show_hiscore_table = [](std::int32_t at) { shown_at = at; };
    struct Case {
        // A place of 3 without a cheat shows the table at 3. The same place with a cheat shows
        // nothing, and neither does a place of 0, which means the score earned none.
        std::int32_t place, cheat, shown_at;
    } cases[] = {{3, 0, 3}, {3, 1, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        place = c.place;
        cheat = c.cheat;
        shown_at = 0;
        sGameinfo* g = get_game_info(0);
        g->score = 40;
        g->total_score = 60;
        game_over = 1;
        EXPECT_EQ(GAME_OVER, frame());
        EXPECT_EQ(100u, scored) << "the total with the level's score";
        EXPECT_EQ(c.shown_at, shown_at) << c.place << " " << c.cheat;
        EXPECT_EQ(0, cheat);
    }
    game_over = 0;
    // install_recorders doesn't set these four, so they are taken out here and don't carry over
    // into the tests that follow.
    shell_hooks.hiscore_place = nullptr;
    shell_hooks.cheat_used = nullptr;
    shell_hooks.clear_cheat = nullptr;
    shell_hooks.show_hiscore_table = nullptr;
}

TEST_F(LevelFrame, TheEndsOfAReplay)
{
    playing = 1;
    struct Case {
        std::int32_t key, number, queue, resume, menu_mark, want;
    };
    // A key of -1 stands for no key, and a replay number of 0 for a replay that has run out. Where
    // several ends could apply, the resume flag leads to LOAD, and the menu's mark wins over a
    // replay still in the queue.
    const Case cases[] = {
        {KEY_ESC, 5, 0, 1, 0, LOAD},        // back to the quick save made before it
        {KEY_ESC, 5, 0, 0, 0, REPLAY_END},  // to the front end, no resume flag left
        {-1, 0, 1, 0, 0, REPLAY_LOAD},      // the next queued replay follows
        {-1, 0, 0, 0, 0, REPLAY_END},
        {-1, 0, 0, 1, 0, LOAD},             // its last frame, back to the game quick-saved before it
        {-1, 0, 1, 0, 1, REPLAY_END},       // the menu's replay ends the run
        {-1, 5, 0, 0, 0, ENTER_SIM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        keys = {c.key};
        replay_number = c.number;
        queue_left = c.queue;
        replay_resume_flag = c.resume;
        menu_replay_mark = c.menu_mark;
        // Cleared for each row, or the request and slot left by a LOAD row would show up in the
        // next one.
        pending_request = 0;
        chosen_save_slot = 0;
        EXPECT_EQ(c.want, frame());
        EXPECT_EQ(0, replay_resume_flag);
        EXPECT_EQ(c.want == LOAD ? LOAD : 0, pending_request) << "no stale new-game request";
        EXPECT_EQ(c.want == LOAD ? GAMEINFO_QUICK_SAVE : 0, chosen_save_slot);
    }
    // Playback notes the craft's view for the options sheet.
    for (const std::int32_t body : {1, 0}) {
        static std::int32_t shows;
        shows = body;
        frame_hooks.craft_shows_body = [] { return shows; };
        keys = {-1};
        replay_number = 5;
        EXPECT_EQ(ENTER_SIM, frame());
        EXPECT_EQ(body ? 1 : 2, replay_view_mode);
    }
    // A pause is checked while the replay still has frames to run: the number is still 5, yet the
    // frame asks for REPLAY_LOAD.
    replay_pause = 1;
    EXPECT_EQ(REPLAY_LOAD, frame());
    EXPECT_EQ(calls.end(), std::find(calls.begin(), calls.end(), "present")) << "paused: nothing presented";
}

// play_frame remembers between calls whether the entry steps have run. They run on the first call,
// are skipped while the front end stays up, and are due again once another selection has been
// returned.
TEST_F(LevelFrame, TheFrontEndRunsItsEntryStepsOnEveryReturn)
{
    calls.clear();
    EXPECT_EQ(ENTER_GUI, play_frame());
    EXPECT_EQ("menu_bar 1", calls.front());
    EXPECT_EQ(3, frame_clear);
    EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "frontend_viewpoint"));
    EXPECT_EQ(calls.end(), std::find(calls.begin(), calls.end(), "update_viewpoint"));
    calls.clear();
    play_frame();
    EXPECT_EQ(calls.end(), std::find(calls.begin(), calls.end(), "menu_bar 1"));
    frontend_result = NEW_GAME;  // the craft chose in this frame
    EXPECT_EQ(NEW_GAME, play_frame());
    calls.clear();
    // Without the reset the NEW_GAME chosen earlier would be returned again at once, and the front
    // end could not be used a second time.
    EXPECT_EQ(ENTER_GUI, play_frame()) << "back in the front end, the result is reset";
    EXPECT_EQ("menu_bar 1", calls.front());
}

TEST_F(LevelFrame, DeferredShapesAreRememberedOnce)
{
    defer_shape_release(nullptr);
    defer_shape_release("box.fsd");
    defer_shape_release("a.fsd");
    defer_shape_release("a.fsd");
    defer_shape_release("b.fsd");
    // Five calls leave two entries, a.fsd and b.fsd: the null pointer, the repeat and box.fsd add
    // none.
    EXPECT_EQ(2, deferred_shape_count());
    release_deferred_shapes();
    EXPECT_EQ(0, deferred_shape_count());
}

TEST_F(LevelFrame, SimStartSetsUpWhatEachStartNeeds)
{
    // The list part at the end of this test makes nodes, so the pools have to be ready first.
    list_init_pools();
    REC(play_intro);
    REC(open_sound);
    REC(load_frontend);
    shell_hooks.setup_base_controls = [] { calls.emplace_back("setup_base_controls"); };
    struct Case {
        std::int32_t quick, replays;
        std::vector<std::string> want;
    };
    // Queued replays outweigh the quick start: with any in the queue only the sound is opened,
    // whatever the other flag says. A quick start alone leaves out the films and the front end but
    // still sets up the controls.
    const Case cases[] = {
        {0, 0, {"open_sound", "play_intro", "load_frontend", "setup_base_controls"}},  // the films play on its device
        {1, 0, {"open_sound", "setup_base_controls"}},
        {0, 1, {"open_sound"}},
        {1, 2, {"open_sound"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.quick) + " " + std::to_string(c.replays));
        developer_quick_start = c.quick;
        replay_queue_count = c.replays;
        calls.clear();
        sim_start();
        EXPECT_EQ(c.want, calls);
    }
    replay_queue_count = 0;
    list_push_head(5, targets_list);
    // Taken after the push, so the comparison below is with the pointer of a list that holds an
    // entry. The null transits_list covers the other branch, where a new empty list has to be
    // made.
    sList_node* kept = targets_list;
    transits_list = nullptr;
    sim_reset_lists();
    EXPECT_EQ(kept, targets_list) << "an existing list is emptied, not made again";
    EXPECT_EQ(0, list_count(targets_list));
    ASSERT_NE(nullptr, transits_list);
    EXPECT_EQ(0, list_count(transits_list));
}

}  // namespace
