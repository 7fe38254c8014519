// The game state dispatcher driven with stub worlds: every service it calls
// is a recorder, the frames answer what the case asks.

#include "Code/shell/dispatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "Code/objects/gamedef.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/levelframe.h"
#include "core/fileio.h"
#include "framework/app.h"
#include "game/app_fixture.h"
#include "game/shell_stubs.h"

namespace {

using korv_test::Stopped;

// The stubs append to this in call order, and run() empties it before each dispatch. Several tests
// compare the whole vector, so a stub that records one more entry makes them fail even when the
// dispatcher behaves the same.
std::vector<std::string> calls;
// The stubs read these answers when they are called, not when they are installed, so a test can
// change one between two dispatches without calling install_stubs() again.
std::int32_t gui_answer = ENTER_GUI, sim_answer = ENTER_SIM, load_answer = ENTER_SIM;
std::int32_t world_objects = 1, replay_on = 0, controller_ok = 1;
// A reference, so that a test's "keys = {...}" fills the fixture's own queue and not a copy of it.
std::deque<std::int32_t>& keys = korv_test::typed_keys;
// Simulated time: it moves only when the wait_ms stub or a test adds to it, so the timed screens
// run without real delay.
std::uint32_t clock_ms = 1000;
std::uint32_t waited_ms = 0;
Object_id next_controller = 100;
std::int32_t high_score_place = 0;

// Compares whole entries. A stub that records its argument must be asked for with it: "reset 101"
// matches, "reset" alone does not.
bool called(const std::string& name)
{
    for (const std::string& c : calls)
        if (c == name)
            return true;
    return false;
}

// Makes a stub from the hook's own name. It takes no arguments and returns nothing, so hooks that
// have parameters or must answer something are written out below.
#define REC(name) [] { calls.emplace_back(#name); }

void install_stubs()
{
    Shell_hooks& h = shell_hooks;
    h.world_reset = REC(world_reset);
    h.clear_screens = REC(clear_screens);
    h.world_kill_all = REC(world_kill_all);
    h.destroy_dynamic_objects = REC(destroy_dynamic_objects);
    h.mark_static_objects = REC(mark_static_objects);
    h.world_has_objects = [] { return world_objects; };
    h.switching_worlds = REC(switching_worlds);
    h.new_controller = [] { return next_controller++; };
    // The operation's number indexes the table, so the names must stay in the order of
    // Controller_op: operation 3 sent to controller 101 records "reset 101". Every operation
    // returns controller_ok, so a zero there fails them all at once.
    h.controller_send = [](Object_id id, Controller_op op) {
        static const char* const names[] = {"get_vars", "set_vars", "init_lists", "reset", "get_reset_base"};
        calls.push_back(std::string(names[op]) + " " + std::to_string(id));
        return controller_ok;
    };
    h.sim_start = REC(sim_start);
    h.sim_frame = [] {
        calls.emplace_back("sim_frame");
        return sim_answer;
    };
    h.play_frame = [] {
        calls.emplace_back("play_frame");
        return gui_answer;
    };
    h.setup_gui_controls = REC(setup_gui_controls);
    h.setup_sim_controls = REC(setup_sim_controls);
    h.recreate_player = [](std::int32_t create, std::int32_t) {
        calls.push_back("recreate_player " + std::to_string(create));
    };
    h.setup_cockpit = REC(setup_cockpit);
    // Both replay questions are answered from one flag, so in these tests a replay is either
    // active and playing or neither.
    h.replay_active = [] { return replay_on; };
    h.replay_playing = [] { return replay_on; };
    h.end_recording = REC(end_recording);
    h.load_game = [] {
        calls.emplace_back("load_game");
        return load_answer;
    };
    // Ids from 200 up cannot be confused with those new_controller hands out from 100, which lets
    // a test tell which of the two sources an id came from.
    h.listed_controller = [](std::int32_t i) { return Object_id{200 + i}; };
    h.load_level_file = [](const char* name) {
        calls.push_back(std::string("load_level_file ") + name);
        return 1;
    };
    h.show_picture = [](const char* name) { calls.push_back(std::string("show_picture ") + name); };
    h.load_picture = [](const char* name) -> void* {
        calls.push_back(std::string("load_picture ") + name);
        return nullptr;  // every picture missing: skipped, never drawn
    };
    h.draw_picture_fullscreen = [](void*) { calls.emplace_back("draw_picture"); };
    h.present = REC(present);
    h.typed_char = korv_test::next_typed_key;
    h.flush_typed = REC(flush_typed);
    // The height matters to the credits test: 40 rows of 8 pixels plus these 480 lines make its
    // 800 scroll steps.
    h.screen_size = [](std::int32_t* w, std::int32_t* hh) {
        *w = 320;
        *hh = 480;
    };
    // Fills more rows than it reports: with a table of 50 it writes 50 and returns 40. The caller
    // has to go by the returned count, not by which rows hold text.
    h.read_credits = [](char rows[][CREDITS_ROW_CHARS], std::int32_t max_rows) {
        std::int32_t n = 0;
        for (; n < 60 && n < max_rows; ++n)  // a file longer than the table stops at the table
            rows[n][0] = 'x';
        return n < 40 ? n : 40;
    };
    h.ticks = [] { return clock_ms; };
    // Advances the clock by the time asked for, so that a caller reading ticks afterwards sees the
    // wait as over. The total counts only these waits, not the milliseconds a test adds to the
    // clock itself.
    h.wait_ms = [](std::uint32_t ms) {
        waited_ms += ms;
        clock_ms += ms;
    };
    h.random = [] { return 7; };
    h.hiscore_place = [](std::uint32_t) { return high_score_place; };
    h.show_hiscore_table = [](std::int32_t place) { calls.push_back("hiscore " + std::to_string(place)); };
}

struct Dispatcher : testing::Test, korv_test::Game_folders {
    // The definition file has to be written and the search path set before read_game_def. The
    // recorder state and app flags are globals that outlive the fixture object, so what an earlier
    // test left in them is reset here.
    void SetUp() override
    {
        fileio_setup();
        // The tests rely on this numbering: episode 1 has the two levels demo1.dat and demo2.dat,
        // and episode 2 is the network one, whose level names a second file.
        write(root / "rules" / "GAME.DEF",
              "Episode \"Demo\" 2\n\"Demo\"\n  Level \"One\" \"demo1.dat\"\n  Level \"Two\" \"demo2.dat\"\n"
              "Episode \"Arena\" 1 Network\n\"Arena\"\n  Level \"Arena One\" \"arena1.dat\" \"arena1n.dat\"\n"
              "Message 4200 \"Game over\"\nMessage 4201 \"Esc\"\nMessage 4202 \"Well done\"\n"
              "Message 4204 \"Space\"\n");
        data_spath = working_spath = new_spath((root / "rules").c_str(), nullptr);
        read_game_def("GAME.DEF");
        calls.clear();
        keys.clear();
        gui_answer = ENTER_GUI;
        sim_answer = load_answer = ENTER_SIM;
        world_objects = controller_ok = 1;
        replay_on = 0;
        clock_ms = 1000;
        waited_ms = 0;
        next_controller = 100;
        high_score_place = 0;
        app_quit = 0;
        app_network = 0;
        // Runs for every test, so a test may replace one of these hooks for itself and the next
        // one starts with the usual stub again.
        install_stubs();
        get_game_info(0)->episode = get_game_info(0)->level = 1;  // as the front end's choice leaves it
    }
    // Undoes SetUp in reverse: the definitions go first, then the file layer, then the two path
    // pointers, which share one path.
    void TearDown() override
    {
        free_game_def();
        fileio_tidyup();
        data_spath = working_spath = nullptr;
        app_quit = 0;
    }
    // One dispatch, so whatever is checked in calls afterwards belongs to this dispatch alone.
    void run()
    {
        calls.clear();
        dispatch_selection();
    }
    // Into the front end through the first selection.
    void start()
    {
        run();
        ASSERT_EQ(ENTER_GUI, current_selection);
        run();
    }
};

TEST_F(Dispatcher, TheFirstSelectionStartsTheGameIntoTheFrontEnd)
{
    EXPECT_EQ(START_GAME, current_selection);
    run();
    EXPECT_EQ(ENTER_GUI, current_selection);
    EXPECT_EQ(WORLD_GUI, current_world);
    EXPECT_EQ(100, gui_controller);
    EXPECT_EQ(101, sim_controller);
    // The order is checked as well as the set, so a service call added, dropped or moved in the
    // start-up fails here.
    const std::vector<std::string> expected = {"init_lists 100", "world_reset", "world_kill_all", "sim_start",
                                               "mark_static_objects", "get_reset_base 100", "get_vars 100",
                                               "setup_gui_controls", "switching_worlds"};
    EXPECT_EQ(expected, calls);
    EXPECT_EQ(1, get_game_info(0)->used);
    run();
    EXPECT_EQ(std::vector<std::string>{"play_frame"}, calls) << "already in the front end: only its frame";
}

TEST_F(Dispatcher, TheDeveloperQuickStartGoesStraightIntoLevelOne)
{
    developer_quick_start = 1;
    run();
    EXPECT_EQ(ENTER_SIM, current_selection);
    EXPECT_EQ(WORLD_SIM, current_world);
    EXPECT_TRUE(called("load_level_file demo1.dat"));
    EXPECT_TRUE(called("recreate_player 1"));
    EXPECT_EQ(1, level_loaded);
    EXPECT_EQ(4, level_start_counter);
    EXPECT_EQ(1u, get_game_info(0)->episode);
    EXPECT_EQ(2, get_game_info(0)->ship_type);
    // A second dispatch must run only the level's frame: loading belongs to entering the level and
    // is not repeated.
    run();
    EXPECT_EQ(std::vector<std::string>{"sim_frame"}, calls);
    current_selection = ENTER_GUI;  // Esc in the level ends a quick-start run
    run();
    EXPECT_EQ(1, app_quit);
}

TEST_F(Dispatcher, RequestsReplaceTheSelectionAndAreClearedEveryRun)
{
    // With "taken" true the request replaces the waiting GAME_OVER selection, and with false the
    // dispatch carries on with GAME_OVER.
    struct Case {
        std::int32_t quick, request;
        bool taken;
    };
    const Case cases[] = {
        {0, NEW_GAME, true}, {0, EXIT, true},          {0, ENTER_SIM, true},     {0, SAVE_THEN_SIM, true},
        {1, NEW_GAME, true}, {1, NEW_NET_GAME, true},  {1, REPLAY_LOAD, true},   {1, LOAD, true},
        {1, SAVE, true},     {1, START_GAME, false},   {1, REPLAY_END, false},   {1, ENTER_GUI, true},
        {1, ENTER_SIM, false}, {1, ENTER_NETWORK, false}, {1, SAVE_THEN_SIM, false}, {1, EXIT, false},
    };
    // The probe of this test: the game-over screen draws text, so a recorded draw_text means that
    // the request was ignored.
    shell_hooks.draw_text = [](std::int32_t, std::int32_t, const char*) { calls.emplace_back("draw_text"); };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.quick) + " request " + std::to_string(c.request));
        developer_quick_start = c.quick;
        current_selection = GAME_OVER;  // a selection that stays while no key is typed
        pending_request = c.request;
        // These handlers answer GAME_OVER, yet draw_text must stay unrecorded for them: their
        // answer is the selection for the next dispatch and is not acted on in this one.
        shell_hooks.net_game_start = [] { return 0; };
        shell_hooks.save_game = [](std::int32_t) { return std::int32_t{GAME_OVER}; };
        shell_hooks.replay_load = [] { return std::int32_t{GAME_OVER}; };
        load_answer = GAME_OVER;
        run();
        EXPECT_EQ(0, pending_request);
        EXPECT_EQ(!c.taken, called("draw_text")) << "the game-over screen ran";
        // The EXIT row sets the quit flag, which must not carry over into the rows after it.
        app_quit = 0;
    }
}

TEST_F(Dispatcher, NoSelectionRecoversIntoTheCurrentWorldOrTheFrontEnd)
{
    start();
    current_selection = 99;  // any number outside the table
    replay_on = 1;
    run();
    EXPECT_TRUE(called("end_recording"));
    // Recovery takes the current world's number as the selection, which is why a world constant is
    // compared with a selection here.
    EXPECT_EQ(WORLD_GUI, current_selection);
    replay_on = 0;
    // With no objects in the world there is nothing to return to: the world becomes WORLD_NONE and
    // the front end is selected, to be entered afresh.
    world_objects = 0;
    current_selection = NO_SELECTION;
    run();
    EXPECT_EQ(ENTER_GUI, current_selection);
    EXPECT_EQ(WORLD_NONE, current_world);
    EXPECT_TRUE(called("set_vars 100"));
}

TEST_F(Dispatcher, NoSelectionWithNowhereToGoStops)
{
    current_world = previous_world = WORLD_NONE;
    current_selection = NO_SELECTION;
    // A world with objects rules out the empty-world way back to the front end, so that only the
    // missing world numbers are left to cause the stop.
    world_objects = 1;
    EXPECT_THROW(run(), Stopped);
}

TEST_F(Dispatcher, SwitchSimBeforeAGameStaysInTheFrontEnd)
{
    start();
    current_selection = SWITCH_SIM;
    run();
    EXPECT_EQ(std::vector<std::string>{"play_frame"}, calls);
    EXPECT_EQ(ENTER_GUI, current_selection);
}

TEST_F(Dispatcher, SwitchSimGoesBackToThePreviousWorldButAReplayKeepsItsOwn)
{
    start();
    current_selection = NEW_GAME;
    run();
    EXPECT_EQ(WORLD_SIM, current_world);
    EXPECT_EQ(WORLD_GUI, previous_world);
    EXPECT_EQ(1, in_game);
    // The switch only chooses the next selection. current_world is still WORLD_SIM after this
    // dispatch, which is why the replay case below, falling back to the current world, expects
    // WORLD_SIM and not WORLD_GUI.
    current_selection = SWITCH_SIM;
    run();
    EXPECT_TRUE(called("get_vars 101"));
    EXPECT_EQ(WORLD_GUI, current_selection);
    replay_on = 1;
    current_selection = SWITCH_SIM;
    run();
    EXPECT_EQ(WORLD_SIM, current_selection) << "a replay falls back to the current world";
    EXPECT_FALSE(called("get_vars 101"));
}

TEST_F(Dispatcher, NewGameZeroesTheCountersAndEntersTheLevel)
{
    start();
    sGameinfo* g = get_game_info(0);
    g->episode = 1;
    // Level 2 and not the fixture's level 1, so that loading demo2.dat proves the chosen level is
    // the one entered.
    g->level = 2;
    g->score = g->total_score = 500;
    player_dead = game_over = level_complete = 1;
    current_selection = NEW_GAME;
    run();
    EXPECT_EQ(ENTER_SIM, current_selection);
    EXPECT_EQ(0u, g->score);
    EXPECT_EQ(0u, g->total_score);
    EXPECT_EQ(0, player_dead + game_over + level_complete);
    EXPECT_TRUE(called("load_level_file demo2.dat"));
    EXPECT_TRUE(called("show_picture load.sur")) << "no mission picture: the loading picture";
    EXPECT_TRUE(called("reset 101"));
    run();
    EXPECT_EQ(std::vector<std::string>{"sim_frame"}, calls);
}

TEST_F(Dispatcher, EnteringTheLevelFailsBackToTheFrontEnd)
{
    start();
    current_selection = ENTER_SIM;
    controller_ok = 0;
    run();
    EXPECT_EQ(ENTER_GUI, current_selection);
    EXPECT_FALSE(called("sim_frame"));
    // Restored so that the second entry can fail for one reason only, the empty world list.
    controller_ok = 1;
    world_objects = 0;
    current_selection = ENTER_SIM;
    run();
    EXPECT_EQ(ENTER_GUI, current_selection) << "an empty world list returns to the front end";
    EXPECT_FALSE(called("sim_frame"));
}

TEST_F(Dispatcher, TheGameOverKeys)
{
    struct Case {
        std::int32_t key, last_save, selection;
        bool restarted;
    };
    // Any key but Esc and space loads the last save if there is one: 'x' with slot 3 selects LOAD
    // and makes 3 the chosen slot, while 'x' with slot 0 restarts the level as space does. The row
    // with -1 stands for no key typed.
    const Case cases[] = {
        {KEY_ESC, 3, ENTER_GUI, false}, {' ', 3, ENTER_SIM, true}, {'x', 3, LOAD, false},
        {'x', 0, ENTER_SIM, true},      {-1, 3, GAME_OVER, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Set again for each row, since a row that restarts or leaves the level changes the state
        // the next one would start from.
        current_world = WORLD_SIM;
        current_selection = GAME_OVER;
        last_save_slot = c.last_save;
        chosen_save_slot = 0;
        keys = {c.key};
        run();
        EXPECT_EQ(c.selection, current_selection);
        EXPECT_FALSE(called("draw_picture")) << "a missing picture is skipped";
        if (c.key == -1) {
            run();
            EXPECT_FALSE(called("load_picture gameover.sur")) << "a missing picture is sought once";
        }
        EXPECT_EQ(c.restarted, called("load_level_file demo1.dat"));
        EXPECT_EQ(c.selection == LOAD ? 3 : 0, chosen_save_slot);
    }
}

TEST_F(Dispatcher, TheCreditsScrollFor800StepsOf100Ms)
{
    get_game_info(0)->score = 5;
    get_game_info(0)->total_score = 10;
    current_selection = GAME_COMPLETE;
    int frames = 0;
    // The bound ends the loop if the credits never finish, so a fault shows as a failed check and
    // not as a hang.
    while (current_selection == GAME_COMPLETE && frames < 2000) {
        run();
        clock_ms += 1;  // a fast frame: the wait makes up the rest
        ++frames;
    }
    EXPECT_EQ(FINAL_SCREEN, current_selection);
    EXPECT_EQ(40, credits_row_count);
    EXPECT_EQ(800, credits_scroll) << "40 rows of 8 pixels and a 480-line screen";
    EXPECT_EQ(801, frames);
    // Each step lasts 100 ms, of which the test supplies 1, so the waits must add up to at least
    // 800 times 99, or 79200 ms.
    EXPECT_GE(waited_ms, 800u * 99);
    EXPECT_EQ(15u, final_score) << "the level score added once, not once a frame";
}

TEST_F(Dispatcher, EscEndsTheCreditsAndTheFinalScreenOffersTheHighScore)
{
    current_selection = GAME_COMPLETE;
    run();
    keys = {KEY_ESC};
    run();
    EXPECT_EQ(FINAL_SCREEN, current_selection);
    high_score_place = 3;
    // One key is used up per dispatch: 'a' in the first, which changes nothing, and Esc in the
    // second, which leaves the screen.
    keys = {'a', KEY_ESC};
    run();
    EXPECT_EQ(FINAL_SCREEN, current_selection) << "other keys do nothing";
    run();
    EXPECT_EQ(ENTER_GUI, current_selection);
    EXPECT_TRUE(called("hiscore 3"));
    current_selection = FINAL_SCREEN;
    keys = {'q'};
    run();
    EXPECT_EQ(1, app_quit);
}

TEST_F(Dispatcher, ALoadTakesTheControllerIdsAgainFromTheList)
{
    // Leaves the controllers with ids 100 and 101, so the 200 and 201 expected below can only come
    // from listed_controller, asked for entries 0 and 1.
    start();
    current_selection = LOAD;
    run();
    EXPECT_EQ(ENTER_SIM, current_selection);
    EXPECT_EQ(200, gui_controller);
    EXPECT_EQ(201, sim_controller);
}

TEST_F(Dispatcher, ReplayEndGoesToTheFrontEndOnceTheReplayHasStopped)
{
    start();
    current_selection = NEW_GAME;
    run();
    replay_on = 1;
    current_selection = REPLAY_END;
    run();
    EXPECT_EQ(REPLAY_END, current_selection) << "still playing: nothing happens";
    replay_on = 0;
    run();
    EXPECT_EQ(ENTER_GUI, current_selection);
    EXPECT_EQ(0, in_game);
}

TEST_F(Dispatcher, QueuedReplaysStartBeforeAnyWorld)
{
    // No start() here: the very first dispatch must set up the simulation itself before it can
    // load the queued replay.
    replay_queue_count = 1;
    shell_hooks.replay_load = [] {
        calls.emplace_back("replay_load");
        return std::int32_t{ENTER_SIM};
    };
    run();
    EXPECT_EQ(WORLD_SIM, current_world);
    EXPECT_TRUE(called("sim_start"));
    EXPECT_TRUE(called("replay_load"));
    EXPECT_EQ(ENTER_SIM, current_selection);
}

TEST_F(Dispatcher, ANetworkGameStartsOnlyOnANetworkEpisode)
{
    // Static, so that the lambda can read it without a capture while the test changes the answer
    // between dispatches.
    static std::int32_t net_answer = 0;
    shell_hooks.net_game_start = [] { return net_answer; };
    shell_hooks.load_network_level = [](const char* file, const char* net_file) {
        calls.push_back(std::string("load_network_level ") + file + " " + net_file);
        return 1;
    };
    start();
    current_selection = NEW_NET_GAME;
    EXPECT_THROW(run(), Stopped) << "episode 1 is not a network episode";
    get_game_info(0)->episode = 2;
    current_selection = NEW_NET_GAME;
    run();
    EXPECT_EQ(ENTER_GUI, current_selection) << "refused or cancelled";
    EXPECT_EQ(0, in_game);
    net_answer = 1;
    current_selection = NEW_NET_GAME;
    run();
    EXPECT_EQ(ENTER_NETWORK, current_selection);
    EXPECT_EQ(WORLD_NET, current_world);
    EXPECT_EQ(1, in_game);
    EXPECT_TRUE(called("load_network_level arena1.dat arena1n.dat"));
    // The same refusal has another outcome in a quick-start run: NEW_GAME is selected in place of
    // the front end.
    net_answer = 0;
    developer_quick_start = 1;
    get_game_info(0)->episode = 1;
    current_selection = NEW_NET_GAME;
    run();
    EXPECT_EQ(NEW_GAME, current_selection) << "a refused quick-start network game plays level 1";
    EXPECT_EQ(1u, get_game_info(0)->episode);
}

TEST_F(Dispatcher, TheHudModeChosenInTheFrontEndIsCarriedIntoTheLevel)
{
    static std::int32_t mode_set = 0;
    shell_hooks.player_exists = [] { return 1; };
    shell_hooks.set_player_hud_mode = [](std::int32_t m) { mode_set = m; };
    start();
    // The request is held until the level is entered, applied to the player there, and its pending
    // flag cleared so that it is applied once.
    hud_mode_request = 2;
    hud_mode_request_pending = 1;
    current_selection = ENTER_SIM;
    run();
    EXPECT_EQ(2, mode_set);
    EXPECT_EQ(0, hud_mode_request_pending);
    EXPECT_EQ(WORLD_SIM, current_world);
    EXPECT_EQ(WORLD_GUI, previous_world);
}

TEST_F(Dispatcher, ExitEndsTheNetworkGameAndTheProgram)
{
    // Recorded even though SetUp left app_network at 0: the stop is called on every exit, not only
    // from a network game.
    shell_hooks.net_game_stop = REC(net_game_stop);
    current_selection = EXIT;
    run();
    EXPECT_TRUE(called("net_game_stop"));
    EXPECT_EQ(1, app_quit);
}

TEST_F(Dispatcher, TheCreditsFileFillsAtMostFiftyRows)
{
    // 62 lines in all: the comment is skipped, and of the 61 left the first 50 fill the table.
    // Each row keeps only the first word of its line, so "Row0 and the rest of the line" becomes
    // "Row0".
    std::string text = "  # a comment line\n";
    for (int i = 0; i < 60; ++i)
        text += "Row" + std::to_string(i) + " and the rest of the line\r\n";
    text += std::string(45, 'L') + "\n";
    write(root / "rules" / "G_OVER.TXT", text);
    static char rows[CREDITS_ROWS][CREDITS_ROW_CHARS];
    EXPECT_EQ(50, read_credits_file(data_spath, "G_OVER.TXT", rows, CREDITS_ROWS));
    EXPECT_STREQ("Row0", rows[0]);
    EXPECT_STREQ("Row49", rows[49]);
    // A quoted text counts as one token, spaces included, so these two lines give two rows. The 45
    // letters are cut to 39, which leaves room for the terminator.
    write(root / "rules" / "G_OVER.TXT", "\"Thanks for playing\"\n" + std::string(45, 'L') + "\n");
    EXPECT_EQ(2, read_credits_file(data_spath, "G_OVER.TXT", rows, CREDITS_ROWS));
    EXPECT_EQ(39u, std::strlen(rows[1])) << "a long token keeps 39 characters";
    // A missing file gives zero rows and is not an error that stops the program.
    EXPECT_EQ(0, read_credits_file(data_spath, "MISSING.TXT", rows, CREDITS_ROWS));
}

}  // namespace
