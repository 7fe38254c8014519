// Save games: slot names, the save and load round trip of a world of several
// classes, the quick slot, the notice of a missing or empty slot, a crash
// before the rename, and the kill walk over the volumes at a load.

#include "Code/shell/savegame.h"

#include <algorithm>
#include <map>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "Code/objects/gamedef.h"
#include "Code/objects/notices.h"
#include "Code/objects/objlists.h"
#include "Code/shell/dispatch.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/levelframe.h"
#include "Code/shell/settings.h"
#include "core/list.h"
#include "framework/app.h"
#include "game/app_fixture.h"
#include "game/world_objects_fixture.h"
#include "platform/strings.h"
#include "World/objfile.h"

namespace {

std::string shown_text;
// Stays -1 until a load announces its total.
std::int32_t progress_total = -1;

class Savegames : public World_objects {
protected:
    void SetUp() override
    {
        World_objects::SetUp();
        std::filesystem::create_directories(folders.user / "saves");
        save_spath = new_spath((folders.user / "saves").c_str(), nullptr);
        ASSERT_NE(save_spath, nullptr);
        plat_strings_set_folder(KORV_SOURCE_DIR "/data/strings");
        // The rules know episode 1 with two levels and a network episode 2.
        std::filesystem::create_directories(dir + "rules");
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before read_game_def opens it. The tests of refused levels rest on these rules: 1 1 and
        // 1 2 can be played, 1 3 does not exist, and 2 1 belongs to a network episode.
        std::ofstream(dir + "rules/GAME.DEF")
            << "Episode \"Demo\" 2\n\"Demo\"\n  Level \"One\" \"demo1.dat\"\n  Level \"Two\" \"demo2.dat\"\n"
            << "Episode \"Arena\" 1 Network\n\"Arena\"\n  Level \"Arena One\" \"arena1.dat\" \"arena1n.dat\"\n";
        data_spath = new_spath((dir + "rules/").c_str(), nullptr);
        read_game_def("GAME.DEF");
        notices_reset_state();
        shown_text = "<none>";
        // The box and the progress bar are process-wide, so the old ones are kept for TearDown to
        // put back.
        old_box = savegame_message_box;
        savegame_message_box = [](const char*, const char* text) { shown_text = text; };
        old_progress = savegame_progress;
        progress_total = -1;
        savegame_progress = {[](std::int32_t total) { progress_total = total; }, [] {}};
        dispatch_reset_state();
        shell_hooks.world_kill_all = world_kill_all;
        shell_hooks.destroy_dynamic_objects = destroy_dynamic_objects;
        gui_controller = sim_controller = controller;
        // The state of a game in play. A save or a refused load answers with the current world,
        // hence the WORLD_SIM that the tests expect from them.
        current_world = WORLD_SIM;
        in_game = 1;
        sGameinfo* g = get_game_info(0);
        g->used = 1;
        std::snprintf(g->name, sizeof g->name, "pilot");
        // Level 2 of episode 1 exists in the rules above, so a save of this game passes the check
        // at its load. The score 1234 tells the saved record from one changed later.
        g->episode = 1;
        g->level = 2;
        g->score = 1234;

        // Fields set by hand give the round trips some state to lose, beyond the bare existence of
        // the objects.
        Object_id mobile = new_object(k_mobile_class);
        read_block(mobile, ":accel 1 2 3 :vflags 9 :damping 0.25 ");
        Object_id real = new_object(realobj_class);
        read_block(real, ":active 2 :kill_type 3 :side 1 :damage 40 :mass 77 :strength 90 ");
        // Every world object of a level is on the world list (a load attaches them all).
        send0(new_object(reporter_class), "attach");
        plain = new_object(k_base_class);
    }
    void TearDown() override
    {
        savegame_message_box = old_box;
        savegame_progress = old_progress;
        plat_strings_set_folder(nullptr);
        free_game_def();
        data_spath = nullptr;
        notices_reset_state();
        dispatch_reset_state();
        World_objects::TearDown();
        save_spath = nullptr;
    }
    // Every live object's state lines, in id order.
    std::string world_state()
    {
        std::string out;
        // Ids without an object are skipped and the id leads each entry, so two states are equal
        // only when the same ids hold objects with the same state lines.
        for (Object_id id = 1; id <= object_highest_id(); ++id)
            if (object_handle(id))
                out += std::to_string(id) + " " + save(id);
        return out;
    }
    // The objects the world holds: the loading bar counts those of the file.
    std::int32_t object_count()
    {
        std::int32_t n = 0;
        // Counts live handles rather than taking the highest id, because ids may have gaps.
        for (Object_id id = 1; id <= object_highest_id(); ++id)
            n += object_handle(id) != nullptr;
        return n;
    }
    std::string save_file(const char* name) { return korv_test::Game_folders::read(folders.user / "saves" / name); }
    // A save that fails also returns the current world, so the result alone does not prove a save:
    // look at the file, the notices or last_save_slot as well.
    std::int32_t save_in(std::int32_t slot)
    {
        chosen_save_slot = slot;
        return run_save_game(0);
    }
    // Wraps the load in stop_message, so each test that uses it also checks that the load did not
    // stop the game. The -99 stands if run_load_game gives no result.
    std::int32_t load_from(std::int32_t slot)
    {
        chosen_save_slot = slot;
        std::int32_t r = -99;
        const std::string m = stop_message([&] { r = run_load_game(); });
        EXPECT_EQ(m, "<no stop>");
        return r;
    }

    korv_test::Game_folders folders;
    Savegame_message_box old_box = nullptr;
    Object_id plain = 0;  // a K_base: its kill destroys it without leaving any list
    Savegame_progress old_progress{};
};

TEST(SaveNames, SlotsOneToEightAndTheQuickSlot)
{
    struct Case {
        std::int32_t slot;
        std::int32_t made;
        const char* name;
    } cases[] = {{1, 1, "save1.sav"}, {3, 1, "save3.sav"}, {8, 1, "save8.sav"}, {100, 1, "temp.sav"},
                 {0, 0, ""},          {9, 0, ""},          {-1, 0, ""},          {99, 0, ""}};
    for (const Case& c : cases) {
        // Starts as "x" so that the refused slots show that the buffer is emptied, not left alone.
        // Slot 100 gets a name while its neighbour 99 does not.
        char name[SAVE_NAME_SIZE] = "x";
        EXPECT_EQ(save_name(c.slot, name), c.made) << c.slot;
        EXPECT_STREQ(name, c.name) << c.slot;
    }
}

TEST_F(Savegames, SlotThreeRoundTripGivesTheSameStateLines)
{
    const std::string before = world_state();
    const std::int32_t objects = object_count();
    EXPECT_EQ(save_in(3), WORLD_SIM);
    EXPECT_EQ(last_save_slot, 3);
    EXPECT_EQ(saved_flag, 1);
    EXPECT_FALSE(save_file("save3.sav").empty());
    std::int32_t last = 0;
    EXPECT_TRUE(read_registry_number("Options", "Last_save", &last));
    EXPECT_EQ(last, 3);
    EXPECT_EQ(settings.last_save, 3) << "the quick save and load keys take the slot from now on";

    // Play on: the world changes, slot 0 moves on.
    new_object(k_mobile_class);
    get_game_info(0)->score = 9999;
    debug_overlay_mode = 2;
    // Guards the test itself: had nothing changed, the comparison after the load would hold even
    // if the load did nothing.
    ASSERT_NE(world_state(), before);

    EXPECT_EQ(load_from(3), ENTER_SIM);
    EXPECT_EQ(debug_overlay_mode, 0) << "a load resets the debug overlay";
    EXPECT_EQ(world_state(), before);
    EXPECT_EQ(progress_total, objects) << "the bar counts the objects, not the file's capacity";
    EXPECT_EQ(get_game_info(0)->score, 1234u);
    EXPECT_EQ(current_world, WORLD_SIM);
    // The load sets this itself; the game was in WORLD_SIM when it began.
    EXPECT_EQ(previous_world, WORLD_GUI);
    EXPECT_EQ(shown_text, "<none>");
}

TEST_F(Savegames, QuickSlotLoadsWithinTheRun)
{
    const std::string before = world_state();
    EXPECT_EQ(save_in(GAMEINFO_QUICK_SAVE), WORLD_SIM);
    EXPECT_FALSE(save_file("temp.sav").empty());
    // One more object makes the world differ from the save, so the comparison below needs temp.sav
    // to be really read.
    new_object(realobj_class);
    EXPECT_EQ(load_from(GAMEINFO_QUICK_SAVE), ENTER_SIM);
    EXPECT_EQ(world_state(), before);
}

TEST_F(Savegames, MissingOrEmptySlotShowsTheNoticeAndStays)
{
    ASSERT_EQ(save_in(5), WORLD_SIM);
    get_game_info(5)->used = 0;  // save5.sav stays, its record empties
    ASSERT_EQ(write_game_info("game.inf"), 1);
    const std::string before = world_state();
    const std::string notice = "That saved game does not exist, or its slot is empty.";
    // Slot 5 has a state file but an empty record; slot 2 and the quick slot were not saved in
    // this test. All three give the same notice and leave the world alone.
    for (std::int32_t slot : {5, 2, GAMEINFO_QUICK_SAVE}) {
        shown_text = "<none>";
        EXPECT_EQ(load_from(slot), WORLD_SIM) << slot;
        EXPECT_EQ(shown_text, notice) << slot;
        EXPECT_EQ(world_state(), before) << slot;
    }
    // Slot 0 names no save file, and the answer is the front end rather than the current world.
    EXPECT_EQ(load_from(0), ENTER_GUI);
}

TEST_F(Savegames, CrashBeforeTheRenameKeepsTheOldSave)
{
    ASSERT_EQ(save_in(3), WORLD_SIM);
    const std::string old_file = save_file("save3.sav");
    const std::string before = world_state();
    new_object(k_mobile_class);

    // A save that dies between its write and its rename.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sfile* f = sfopen(save_spath, "save3.sav", "w");
        // Half a record is flushed to disk and the stream is never closed, so the step that would
        // put it under its real name does not run.
        if (f)
            std::fputs("7\n(1 Gamectrl", f->stream), std::fflush(f->stream);
        // _exit skips the exit handlers and the stdio flushing of the copied test process. Code 1
        // reports that the file could not be opened; without it the parent could pass having
        // tested nothing.
        _exit(f ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(save_file("save3.sav"), old_file);
    EXPECT_EQ(load_from(3), ENTER_SIM);
    EXPECT_EQ(world_state(), before);
}

TEST_F(Savegames, DamagedSlotIsRefusedAndTheGameBeingPlayedGoesOn)
{
    ASSERT_EQ(save_in(3), WORLD_SIM);
    const std::string good_state = save_file("save3.sav"), good_table = save_file("game.inf");
    // Some cases below replace the count alone and keep the records after it as they were saved.
    const std::string count_line = good_state.substr(0, good_state.find('\n'));
    // Play on: the world and slot 0 move on; a refused load keeps both.
    new_object(k_mobile_class);
    get_game_info(0)->score = 9999;
    const std::string playing = world_state();
    // Takes the text by value, so a case damages its own copy.
    const auto with = [](std::string text, std::size_t at, char c) { return text.replace(at, 1, 1, c); };
    // state and table are the texts written to save3.sav and game.inf, and why is a part of the
    // reason the box must give. In the flipped case 0x29 ^ 0x01 is 0x28, which turns ')' into '(',
    // so the last record never closes. In the case without a controller a count of 3 covers ids 1
    // and 2, as the count is one more than the highest id.
    struct Case {
        const char* what;
        std::string state, table;
        std::uint32_t episode, level;  // written into slot 3's record; 0 0 keeps it
        const char* why;
    } cases[] = {
        {"empty state file", "", good_table, 0, 0, "object count"},
        {"truncated state file", good_state.substr(0, good_state.size() / 2), good_table, 0, 0, "ends"},
        {"garbage state file", "\x7f\x01garbage ((( no count", good_table, 0, 0, "object count"},
        {"huge object count", "99999999999" + good_state.substr(count_line.size()), good_table, 0, 0, "object count"},
        {"count past the records", "5000" + good_state.substr(count_line.size()), good_table, 0, 0,
         "ends before object"},
        {"last record's ')' flipped", with(good_state, good_state.rfind(')'), ')' ^ 0x01), good_table, 0, 0,
         "ends inside object"},
        {"every '(' flipped", [&] {
             // 0x28 ^ 0x20 is 0x08, a control character, so the count can still be read but no
             // record opens.
             std::string t = good_state;
             for (char& c : t)
                 if (c == '(')
                     c ^= 0x20;
             return t;
         }(),
         good_table, 0, 0, "ends before object 1"},
        {"no controller", "3\n(1 NIL )\n(2 NIL )\n", good_table, 0, 0, "no game controller"},
        {"damaged game.inf", good_state, "0:\t1\n\t\"pilot", 0, 0, "game.inf"},
        {"no such episode", good_state, good_table, 99, 99, "episode 99 level 99"},
        {"no such level", good_state, good_table, 1, 9, "episode 1 level 9"},
        {"network episode", good_state, good_table, 2, 1, "episode 2 level 1"},
    };
    for (const Case& c : cases) {
        std::ofstream(folders.user / "saves" / "save3.sav", std::ios::binary | std::ios::trunc) << c.state;
        std::ofstream(folders.user / "saves" / "game.inf", std::ios::binary | std::ios::trunc) << c.table;
        // The good table is read, slot 3 is given the numbers and the table goes back to disk. Its
        // format stays valid that way, and the refusal is for the level and not for a damaged
        // table.
        if (c.episode) {
            ASSERT_EQ(read_game_info("game.inf"), 1);
            get_game_info(3)->episode = c.episode;
            get_game_info(3)->level = c.level;
            ASSERT_EQ(write_game_info("game.inf"), 1);
            // Reading the table also put the saved slot 0 into memory, so the score of the game
            // being played is set again for the check below.
            get_game_info(0)->score = 9999;
        }
        shown_text = "<none>";
        EXPECT_EQ(load_from(3), WORLD_SIM) << c.what;
        EXPECT_NE(shown_text.find("save3.sav cannot be loaded"), std::string::npos) << c.what << ": " << shown_text;
        EXPECT_NE(shown_text.find(c.why), std::string::npos) << c.what << ": " << shown_text;
        EXPECT_EQ(world_state(), playing) << c.what;
        EXPECT_EQ(get_game_info(0)->score, 9999u) << c.what;
        EXPECT_EQ(current_world, WORLD_SIM) << c.what;
    }
    // The good slot still loads.
    std::ofstream(folders.user / "saves" / "save3.sav", std::ios::binary | std::ios::trunc) << good_state;
    std::ofstream(folders.user / "saves" / "game.inf", std::ios::binary | std::ios::trunc) << good_table;
    // Loading the same good pair shows that no refusal left anything behind that blocks a later
    // load.
    EXPECT_EQ(load_from(3), ENTER_SIM);
    EXPECT_EQ(get_game_info(0)->score, 1234u);
}

TEST_F(Savegames, AStateFileDamagedWithinAnObjectEndsInAFreshFrontEndWithoutAStop)
{
    ASSERT_EQ(save_in(3), WORLD_SIM);
    // The dry check sees a closed record for every id, but a name that
    // swallows its record's ")" makes the reader run past the end of the file.
    std::ofstream(folders.user / "saves" / "save3.sav", std::ios::binary | std::ios::trunc)
        << "4\n(1 Gamectrl nil\n0 0 0\n0\n)\n(2 K_mobile crate)\n(3 NIL )\n";
    // With all three at 0 the normal start is the front end, not a network game or a quick start.
    app_network = net_start_requested = developer_quick_start = 0;
    shown_text = "<none>";
    // The damage shows only while the objects are being read, when the old world is already gone.
    // There is no game to go back to, hence the front end and in_game at 0.
    load_from(3);
    EXPECT_EQ(shown_text, "The saved game save3.sav could not be loaded: its state file is damaged.");
    EXPECT_EQ(in_game, 0);
}

// A saved state naming a shape that is not there (a save from another data
// set, or damaged) loads that object without a shape: the game is not stopped.
TEST_F(Savegames, AStateNamingAMissingShapeLoadsWithoutItAndWithoutAStop)
{
    ASSERT_EQ(save_in(3), WORLD_SIM);
    const std::string saved = world_state();
    std::string state = save_file("save3.sav");
    // Searches from the class name on, so that the empty name replaced is not one of an object
    // earlier in the file.
    const std::size_t shape = state.find("\"\"", state.find("K_mobile"));  // the world part's shape name
    ASSERT_NE(shape, std::string::npos);
    state.replace(shape, 2, "\"nosuch.fsd\"");
    std::ofstream(folders.user / "saves" / "save3.sav", std::ios::binary | std::ios::trunc) << state;
    setup_shape(folders.user.c_str());  // a shape folder without that shape: finding it would stop
    new_object(k_mobile_class);  // play on, so that the load has something to put back
    EXPECT_EQ(load_from(3), ENTER_SIM);
    // The saved lines hold an empty shape name, so equal lines mean that the missing shape's name
    // was dropped rather than kept.
    EXPECT_EQ(world_state(), saved) << "the rest of the object's state and the other objects load";
    shape_tidyup();
    // Clears the shape operations after the shapes are gone, so that later tests do not call into
    // them.
    world_shape_ops = {};
}

TEST_F(Savegames, SaveSaysOnScreenWhetherItWasMade)
{
    EXPECT_EQ(save_in(3), WORLD_SIM);
    // Notices pile up through this test: each save adds one, and the newest has the highest index.
    ASSERT_EQ(notice_count(), 1);
    EXPECT_STREQ(notice_text(0), "Game saved in slot 3.");
    const std::string old_state = save_file("save3.sav");

    // A state file that cannot be written, then a table that cannot.
    std::filesystem::create_directories(folders.user / "saves" / "save4.sav" / "in_the_way");
    EXPECT_EQ(save_in(4), WORLD_SIM);
    ASSERT_EQ(notice_count(), 2);
    EXPECT_NE(std::string(notice_text(1)).find("NOT saved: save4.sav could not be written"), std::string::npos)
        << notice_text(1);
    // create_directories cannot make a folder where a regular file stands, so the table of the
    // first save has to go first.
    std::filesystem::remove(folders.user / "saves" / "game.inf");
    std::filesystem::create_directories(folders.user / "saves" / "game.inf" / "in_the_way");
    EXPECT_EQ(save_in(5), WORLD_SIM);
    ASSERT_EQ(notice_count(), 3);
    EXPECT_NE(std::string(notice_text(2)).find("NOT saved: game.inf could not be written"), std::string::npos)
        << notice_text(2);
    EXPECT_EQ(save_file("save3.sav"), old_state);
    // A failure at either file leaves slot 3 as the last one saved.
    EXPECT_EQ(last_save_slot, 3);
}

TEST_F(Savegames, ASaveKilledBetweenItsFilesLeavesTheOldSlotOrTheNewOneWhole)
{
    const auto saves = folders.user / "saves";
    const auto names = [&] {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(saves))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    };
    ASSERT_EQ(save_in(3), WORLD_SIM);
    EXPECT_EQ(names(), (std::vector<std::string>{"game.inf", "save3.sav"})) << "a save leaves only its slot";
    const std::string old_world = world_state(), old_state = save_file("save3.sav"), old_table = save_file("game.inf");
    // The new pair as a save writes it beside the old one: one object more.
    const Object_id added = new_object(k_mobile_class);
    get_game_info(0)->score = 5555;
    // Builds by hand what a save has on disk just before it swaps the files: the old pair under
    // the real names, the new pair with .new added.
    ASSERT_EQ(save_state_file("save3.sav.new"), 1);
    *get_game_info(3) = *get_game_info(0);
    ASSERT_EQ(write_game_info("game.inf.new"), 1);
    const std::string new_state = save_file("save3.sav.new"), new_table = save_file("game.inf.new");
    // A null text means that the file is absent. The marker decides: without it the .new pair is
    // discarded and the old slot loads; with it the remaining renames are finished and the new
    // slot loads. In the last case save3.sav is already new and game.inf still old, so loading the
    // files as they stand would pair a new state with an old record.
    struct Case {
        const char* killed;
        const std::string *state, *table, *state_new, *table_new;
        bool marker;
        bool new_slot;
    } cases[] = {
        {"before the marker", &old_state, &old_table, &new_state, &new_table, false, false},
        {"after the marker", &old_state, &old_table, &new_state, &new_table, true, true},
        {"between the renames", &new_state, &old_table, nullptr, &new_table, true, true},
    };
    for (const Case& c : cases) {
        for (const auto& e : std::filesystem::directory_iterator(saves))
            std::filesystem::remove(e.path());
        const auto put = [&](const char* name, const std::string* text) {
            if (text)
                std::ofstream(saves / name, std::ios::binary) << *text;
        };
        put("save3.sav", c.state);
        put("game.inf", c.table);
        put("save3.sav.new", c.state_new);
        put("game.inf.new", c.table_new);
        // The marker lists the two files that belong together, one to a line.
        if (c.marker)
            std::ofstream(saves / "save3.sav.commit", std::ios::binary) << "save3.sav\r\ngame.inf\r\n";
        // A score from neither table, so that 5555 or 1234 afterwards must have been loaded.
        get_game_info(0)->score = 1;
        EXPECT_EQ(load_from(3), ENTER_SIM) << c.killed;
        if (!c.new_slot) {
            EXPECT_EQ(world_state(), old_world) << c.killed;
        }
        EXPECT_EQ(object_handle(added) != nullptr, c.new_slot) << c.killed;
        EXPECT_EQ(get_game_info(0)->score, c.new_slot ? 5555u : 1234u) << c.killed;
        // The load clears away the marker and the .new files, whichever slot it settled on.
        EXPECT_EQ(names(), (std::vector<std::string>{"game.inf", "save3.sav"})) << c.killed;
    }
}

TEST_F(Savegames, NoSaveInTheNetworkLevelOrDuringAReplay)
{
    current_world = WORLD_NET;
    // A refused save hands back the current world, here the network one.
    EXPECT_EQ(save_in(3), WORLD_NET);
    current_world = WORLD_SIM;
    // Both saving and loading are refused while this hook answers 1; it is taken out again for the
    // last check.
    shell_hooks.replay_active = [] { return std::int32_t{1}; };
    EXPECT_EQ(save_in(3), WORLD_SIM);
    EXPECT_EQ(load_from(3), WORLD_SIM);
    EXPECT_TRUE(save_file("save3.sav").empty());
    chosen_save_slot = 3;
    shell_hooks.replay_active = nullptr;
    // The argument 1 changes the answer to ENTER_SIM; with 0, as save_in passes it, the answer is
    // the current world.
    EXPECT_EQ(run_save_game(1), ENTER_SIM);
}

TEST_F(Savegames, LoadEndsEvenWhenAVolumeHeadCannotBeKilled)
{
    ASSERT_EQ(save_in(3), WORLD_SIM);
    const std::string before = world_state();
    // The load kills the volumes on this list. The first entry has no object to kill and the
    // second dies without leaving the list, so a walk that waited for the list to empty would
    // never end.
    volumes_list = list_new();
    list_push_tail(4000, volumes_list);  // no object at that id
    list_push_tail(static_cast<std::uintptr_t>(plain), volumes_list);  // killed, yet left on the list
    // Calls the state reader directly, without going through the slot's record.
    EXPECT_EQ(load_state_file("save3.sav", 0), 1);
    EXPECT_EQ(world_state(), before);
}

}  // namespace

namespace {

// Replays start from a saved state, so they use the save fixture's world, rules and hooks.
// TearDown also clears the recorder and queue globals, which would otherwise carry over into the
// next test.
class Replays : public Savegames {
protected:
    void TearDown() override
    {
        recording_on = 0;
        last_record_sav[0] = '\0';
        replay_queue_count = 0;
        chosen_replay = replay_round_robin = play_last_recording = replay_entry_flag = 0;
        Savegames::TearDown();
    }
    // The three names are the state, the frame stream and the sound journal; Replay.gin and
    // Replay.hwm are written beside them under the same base name.
    std::int32_t record() { return start_video_record("Replay.sav", "Replay.rpl", "Replay.dat"); }
};

TEST(ReplayNames, CompanionsReplaceTheLastThreeCharacters)
{
    char out[REPLAY_FILE_NAME_MAX + 1];
    EXPECT_EQ(replay_companion("Replay.sav", "gin", out), 1);
    EXPECT_STREQ(out, "Replay.gin");
    EXPECT_EQ(replay_companion("a.sav", "hwm", out), 1);
    EXPECT_STREQ(out, "a.hwm");
    // a.sav with five characters is accepted above, and a.sv with four is not.
    EXPECT_EQ(replay_companion("a.sv", "gin", out), 0);
    EXPECT_EQ(replay_companion(std::string(124, 'x').c_str(), "gin", out), 0);
}

TEST_F(Replays, RecordWritesTheGinAndStopWritesTheMark)
{
    ASSERT_NE(record(), 0);
    EXPECT_EQ(recording_on, 1);
    // Episode 1 and level 2, as SetUp put them into slot 0.
    EXPECT_EQ(read_text("Replay.gin"), "\t1 2\n");
    EXPECT_FALSE(read("Replay.sav").empty());
    do_stop();
    EXPECT_EQ(recording_on, 0);
    // set_reserved_id_base(0) serves here to read the id counter, which is the mark that the stop
    // writes.
    EXPECT_EQ(read_text("Replay.hwm"), std::to_string(set_reserved_id_base(0)));
    EXPECT_EQ(start_video_record("Replay.sav", "R.rp", "Replay.dat"), 0) << "a frame-stream name under 5 characters";
}

TEST_F(Replays, StopGoesOnWhenTheMarkCannotBeWritten)
{
    ASSERT_NE(record(), 0);
    // A folder with an entry in it keeps the mark from being written under this name; the stop
    // must still end the recording.
    std::filesystem::create_directories(dir + "Replay.hwm/in_the_way");
    EXPECT_EQ(stop_message([] { do_stop(); }), "<no stop>");
    EXPECT_EQ(recording_on, 0);
}

TEST_F(Replays, PlaybackStartsFromTheRecordedState)
{
    const std::string before = world_state();
    const std::int32_t objects = object_count();
    ASSERT_NE(record(), 0);
    do_stop();
    video_close();
    new_object(k_mobile_class);
    EXPECT_EQ(start_video_replay("Replay.sav", "Replay.rpl", "Replay.dat"), 1);
    EXPECT_EQ(world_state(), before);
    EXPECT_EQ(progress_total, objects);
    EXPECT_EQ(replay_episode, 1);
    // The id base must lie above the loaded objects, or an object made during playback could take
    // the id of a live one.
    EXPECT_GT(set_reserved_id_base(0), object_highest_id());
}

TEST_F(Replays, BadEpisodeOrLevelRefusesTheReplay)
{
    ASSERT_NE(record(), 0);
    do_stop();
    video_close();
    new_object(k_mobile_class);
    const std::string before = world_state();
    // Episode 0 and level 0 do not exist, 2 1 is the network episode and 1 3 lies past the two
    // levels. "1" and "x y" do not give two numbers, and 4294967295 is 2^32 - 1, which would
    // become -1 in a signed 32-bit number.
    for (const char* gin : {"0 1", "2 1", "1 0", "1 3", "1", "x y", "4294967295 1"}) {
        std::ofstream(dir + "Replay.gin", std::ios::trunc) << gin;
        EXPECT_EQ(start_video_replay("Replay.sav", "Replay.rpl", "Replay.dat"), 0) << gin;
        EXPECT_EQ(world_state(), before) << gin;
    }
    std::filesystem::remove(dir + "Replay.gin");
    EXPECT_EQ(start_video_replay("Replay.sav", "Replay.rpl", "Replay.dat"), 0);
}

TEST_F(Replays, DamagedReplaySetIsRefusedWithItsReasonOnScreen)
{
    ASSERT_NE(record(), 0);
    do_stop();
    video_close();
    std::ofstream(dir + "Replay.dat") << "";  // no sound stage runs here, so no journal was written
    // The five files of one recording. Their whole contents are kept in good, from which each case
    // starts.
    const std::vector<std::string> names = {"Replay.rpl", "Replay.sav", "Replay.dat", "Replay.gin", "Replay.hwm"};
    std::map<std::string, std::string> good;
    for (const std::string& n : names)
        good[n] = read(n);
    new_object(k_mobile_class);
    const std::string playing = world_state();
    // why is the part of the notice that names the damage. The object count is one more than the
    // highest id, so a file that begins with 12 is reported as ending before object 2 of 11.
    struct Case {
        const char* file;
        const char* text;  // null: the file is removed
        const char* why;
        bool folder = false;  // a folder stands in its place
    } cases[] = {
        {"Replay.hwm", nullptr, "Replay.hwm is missing"},
        {"Replay.hwm", "no mark", "Replay.hwm holds no id mark"},
        {"Replay.gin", nullptr, "Replay.gin is missing"},
        {"Replay.gin", "x y", "Replay.gin holds no episode and level"},
        {"Replay.gin", "2 1", "episode 2 level 1"},
        {"Replay.gin", "1 3", "episode 1 level 3"},
        {"Replay.gin", "99999999999 1", "episode 99999999999 level 1"},
        {"Replay.rpl", "", "Replay.rpl is empty"},
        {"Replay.rpl", nullptr, "Replay.rpl is missing"},
        {"Replay.dat", nullptr, "Replay.dat is missing"},
        {"Replay.sav", nullptr, "Replay.sav is missing"},
        {"Replay.sav", "", "Replay.sav holds no object count"},
        {"Replay.sav", "12\n(1 Gamectrl", "Replay.sav ends before object 2 of 11"},
        {"Replay.sav", "3\n(1 Gamectrl\n(2 NIL )\n", "Replay.sav ends inside object 1 of 2"},
        {"Replay.sav", "3\n(1 NIL )\n(2 NIL )\n", "Replay.sav holds no game controller"},
        {"Replay.dat", "( sstage_update_replay 1 2 2 ) \n( sstage_bogus 1 2 5 ) \n",
         "its sound journal Replay.dat is damaged after frame 1"},
        {"Replay.dat", "\x01\xff(\x7f ) ) ( 0 \x1a", "its sound journal Replay.dat is damaged after frame 0"},
        {"Replay.dat", nullptr, "Replay.dat is missing or cannot be read", true},
        {"Replay.rpl", nullptr, "Replay.rpl is missing or cannot be read", true},
    };
    // Restores all five files before damaging one, so that each refusal has a single cause.
    for (const Case& c : cases) {
        for (const std::string& n : names)
            std::ofstream(dir + n, std::ios::binary | std::ios::trunc) << good[n];
        if (c.text)
            std::ofstream(dir + c.file, std::ios::binary | std::ios::trunc) << c.text;
        else
            std::filesystem::remove(dir + c.file);
        // The null text has already had the file removed above, which leaves the name free for the
        // folder.
        if (c.folder)
            std::filesystem::create_directories(dir + c.file + "/in_the_way");
        notices_reset_state();
        current_world = WORLD_SIM;
        // With no resume flag and a game in play, a refusal keeps the world instead of asking for
        // the quick save.
        replay_resume_flag = 0;
        EXPECT_EQ(stop_message([&] { run_replay_load(); }), "<no stop>") << c.file << " " << c.why;
        EXPECT_EQ(replay_playing, 0) << c.why;
        EXPECT_EQ(world_state(), playing) << c.why << ": the world is kept";
        ASSERT_EQ(notice_count(), 1) << c.why;
        // rfind with position 0 can match only at the start of the text, so this checks the
        // prefix.
        EXPECT_EQ(std::string(notice_text(0)).rfind("Replay Replay.rpl refused: ", 0), 0u) << notice_text(0);
        EXPECT_NE(std::string(notice_text(0)).find(c.why), std::string::npos) << notice_text(0);
        if (std::string(c.file) != "Replay.dat") {  // without its journal a replay plays silent
            EXPECT_EQ(start_video_replay("Replay.sav", "Replay.rpl", "Replay.dat"), 0) << c.why;
            EXPECT_EQ(world_state(), playing) << c.why;
        }
        // Otherwise the next case could not write its good copy under this name.
        if (c.folder)
            std::filesystem::remove_all(dir + c.file);
    }
}

// A frame stream damaged partway ends the replay as its end does, and a
// notice says where; a whole one, or one whose last frame the end of the file
// cuts off (as a recording stopped inside a frame leaves it), ends without a
// word.
TEST_F(Replays, AFrameStreamDamagedPartwayEndsTheReplayWithItsReasonOnScreen)
{
    ASSERT_NE(record(), 0);
    do_stop();
    video_close();
    std::ofstream(dir + "Replay.dat") << "";
    // played counts the whole frames before the damage. Where frame 2 opens properly but holds an
    // entry that cannot be used, it does not count, so one frame is expected and the notice says
    // "after frame 1".
    struct Case {
        const char* frames;
        std::int32_t played;
        const char* why;  // "" none
    } cases[] = {
        {"(1\n)\n(2\n)\n", 2, ""},
        {"(1\n)\n(2\n", 1, ""},  // a recording stopped inside a frame
        {"(1\n)\n(2\n)\n(3 junk\n", 2, "Replay Replay.rpl stopped: its frames are damaged after frame 2."},
        {"(1\n)\n(2\n)\n#garbage", 2, "Replay Replay.rpl stopped: its frames are damaged after frame 2."},
        {"(1\n)\n(2\n(99999999)\n)\n", 1, "Replay Replay.rpl stopped: its frames are damaged after frame 1."},
        {"x", 0, "Replay Replay.rpl stopped: its frames are damaged after frame 0."},
        {"(1\n)\n(2\n(70000 Nosuchclass \"x\" )\n)\n", 1,
         "Replay Replay.rpl stopped: after frame 1 it makes object 70000 of class Nosuchclass, which the game "
         "does not have."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        std::ofstream(dir + "Replay.rpl", std::ios::binary | std::ios::trunc) << c.frames;
        notices_reset_state();
        current_world = WORLD_GUI;
        replay_resume_flag = 0;
        // The start succeeds even for the damaged streams: their frames are judged only as they
        // are played, so the damage shows up in the loop below.
        ASSERT_EQ(run_replay_load(), ENTER_SIM);
        std::int32_t played = 0;
        EXPECT_EQ(stop_message([&] {
                      // A positive result means that a frame was played; 0 or less ends the loop.
                      while (play_replay_frame() > 0)
                          ++played;
                  }),
                  "<no stop>");
        EXPECT_EQ(played, c.played);
        // Nothing else is called after the last frame, so play_replay_frame must have cleared this
        // itself.
        EXPECT_EQ(replay_playing, 0) << "the replay ended";
        if (*c.why) {
            ASSERT_EQ(notice_count(), 1);
            EXPECT_STREQ(notice_text(0), c.why);
        } else {
            EXPECT_EQ(notice_count(), 0) << notice_text(0);
        }
    }
}

// The dry check sees a closed record for every id, but a class word that
// swallows its record's ")" makes the reader run past the end of the file.
constexpr const char* state_damaged_within_an_object = "4\n(1 Gamectrl nil\n0 0 0\n0\n)\n(2 K_mobile crate)\n(3 NIL )\n";

TEST_F(Replays, AStateFileDamagedWithinAnObjectEndsTheReplayWithoutAStop)
{
    ASSERT_NE(record(), 0);
    do_stop();
    video_close();
    std::ofstream(dir + "Replay.dat") << "";
    std::ofstream(dir + "Replay.sav", std::ios::trunc) << state_damaged_within_an_object;
    app_network = net_start_requested = developer_quick_start = 0;
    // playing goes into in_game. When the damage is found the old world is already gone, so the
    // answer depends on whether there was a game to return to.
    struct Case {
        std::int32_t playing, want;
    } cases[] = {{1, LOAD},        // the quick save made before the replay is loaded again
                 {0, ENTER_GUI}};  // else a front end made afresh
    for (const Case& c : cases) {
        in_game = c.playing;
        current_world = WORLD_SIM;
        replay_resume_flag = 0;
        chosen_save_slot = 0;
        std::int32_t got = -1;
        EXPECT_EQ(stop_message([&] { got = run_replay_load(); }), "<no stop>") << c.playing;
        EXPECT_EQ(got, c.want) << c.playing;
        EXPECT_EQ(replay_playing, 0) << c.playing;
    }
}

TEST_F(Replays, MarkIsKeptAboveTheLiveIdsAndWithinTheTable)
{
    const std::int32_t live = object_highest_id(), counter = set_reserved_id_base(0);
    // A mark of 0 gives the id counter plus REPLAY_HWM_ROOM. Other marks below the live ids are
    // raised to one above the highest: with live at 10, both -5 and 1 give 11, while live + 50
    // stays 60. The largest signed 32-bit value is cut to the table's capacity.
    struct Case {
        std::int32_t mark, expected;
    } cases[] = {{0, counter + REPLAY_HWM_ROOM}, {-5, live + 1}, {1, live + 1}, {live + 50, live + 50},
                 {0x7FFFFFFF, OBJECTS_FILE_MAX_CAPACITY}};
    for (const Case& c : cases)
        EXPECT_EQ(replay_id_mark(c.mark), c.expected) << c.mark;
}

}  // namespace

namespace {

TEST_F(Replays, QueueRunsRoundTheEntriesUnlessOneIsChosen)
{
    for (int i = 0; i < 3; ++i) {
        const std::string base = "q" + std::to_string(i + 1);
        // The last field is the entry's own flag, set for q2 alone; it turns up in
        // replay_entry_flag when that entry is taken.
        replay_queue[i] = {base + ".rpl", base + ".sav", base + ".dat", i == 1};
    }
    replay_queue_count = 3;
    std::string order;
    // Four calls on three entries show the wrap back to q1.
    for (int i = 0; i < 4; ++i)
        order += next_replay_names().sav + " ";
    EXPECT_EQ(order, "q1.sav q2.sav q3.sav q1.sav ");
    // Counts from 1, so 2 means q2. The choice stays in force: the second call below gives q2
    // again rather than moving on.
    chosen_replay = 2;
    EXPECT_EQ(next_replay_names().rpl, "q2.rpl");
    EXPECT_EQ(replay_entry_flag, 1);
    EXPECT_EQ(next_replay_names().rpl, "q2.rpl");

    // With no entries the default names come back, though chosen_replay is still 2.
    replay_queue_count = 0;
    EXPECT_EQ(next_replay_names().dat, "Replay.dat");
    // Starting a recording notes its names, and play_last_recording then asks for them instead of
    // the defaults.
    ASSERT_NE(start_video_record("Last.sav", "Last.rpl", "Last.dat"), 0);
    do_stop();
    video_close();
    play_last_recording = 1;
    EXPECT_EQ(next_replay_names().rpl, "Last.rpl");
}

TEST_F(Replays, ReplayLoadPlaysTheRecordingAndFreezesTheControls)
{
    const std::string before = world_state();
    ASSERT_NE(record(), 0);
    do_stop();
    video_close();
    std::ofstream(dir + "Replay.dat") << "";  // no sound stage runs here, so no journal was written
    // Cleared first, so that the 1s checked below must come from starting the replay.
    controls_frozen = steering_frozen = 0;
    current_world = WORLD_GUI;
    EXPECT_EQ(run_replay_load(), ENTER_SIM);
    EXPECT_EQ(world_state(), before);
    EXPECT_EQ(current_world, WORLD_SIM);
    EXPECT_EQ(previous_world, WORLD_GUI);
    EXPECT_EQ(controls_frozen, 1);
    EXPECT_EQ(steering_frozen, 1);
    video_close();

    std::filesystem::remove(dir + "Replay.rpl");
    // The first replay moved the game to WORLD_SIM, so that is the world a refusal hands back.
    EXPECT_EQ(run_replay_load(), WORLD_SIM) << "a missing file keeps the world";
}

TEST_F(Replays, ARefusedReplayGoesBackToTheQuickSaveOrEndsWithoutAResumeFlag)
{
    ASSERT_NE(record(), 0);
    do_stop();
    video_close();
    std::ofstream(dir + "Replay.dat") << "";
    std::ofstream(dir + "Replay.gin", std::ios::trunc) << "0 1";  // refused: no such episode
    // A refused replay leaves a game in play as it was: nothing was reset.
    // Without one the normal start follows (no network game, no quick start).
    app_network = net_start_requested = developer_quick_start = 0;
    // With the resume flag set the answer is LOAD with the quick slot chosen. Without it a game in
    // play keeps its world, and with neither the front end starts. slot is what chosen_save_slot
    // must hold afterwards; 0 means it was left alone.
    struct Case {
        std::int32_t resume, playing, want, slot;
    } cases[] = {{1, 0, LOAD, GAMEINFO_QUICK_SAVE},
                 {0, 0, ENTER_GUI, 0},           // else a front end made afresh
                 {0, 1, WORLD_SIM, 0}};          // a game in play goes on untouched
    for (const Case& c : cases) {
        replay_resume_flag = c.resume;
        in_game = c.playing;
        current_world = WORLD_SIM;
        chosen_save_slot = 0;
        pending_request = 0;
        EXPECT_EQ(run_replay_load(), c.want) << c.resume;
        EXPECT_EQ(replay_resume_flag, 0) << "a later replay's end must not load a quick save never made";
        EXPECT_EQ(chosen_save_slot, c.slot);
        EXPECT_EQ(pending_request, 0) << "no new game left pending";
    }
}

}  // namespace
