// The save/load slot dialog through the scripted runner, with "savs.dat".

#include "Code/shell/savedlg.h"

#include <gtest/gtest.h>

#include "Code/shell/dispatch.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/levelframe.h"
#include "Code/shell/winshell.h"
#include "platform/dialog.h"
#include "platform/strings.h"
#include "World/engine_fixture.h"

namespace {

// Each name becomes one line with the quoted name, its slot number from 1 as the episode, and 10
// more than that as the level: {"a", "b"} gives "a" <1> <11> and "b" <2> <12>. The differing
// numbers tell from the shown episode which slot it came from.
std::string slot_lines(std::initializer_list<const char*> names)
{
    std::string s;
    int i = 0;
    for (const char* n : names) {
        ++i;
        s += std::string("\"") + n + "\" <" + std::to_string(i) + "> <" + std::to_string(10 + i) + ">\n";
    }
    return s;
}

class Savedlg : public Engine {
protected:
    // SetUp hands over this member's address once, so a test starts a new script by assigning to
    // it in place.
    Dlg_script script;

    void SetUp() override
    {
        Engine::SetUp();
        plat_strings_set_folder(KORV_SOURCE_DIR "/data/strings");
        save_spath = path;
        savedlg_reset_state();
        pending_request = 0;
        chosen_save_slot = 0;
        player_dead = 0;
        // Slot 0 is the game being played; save mode shows these numbers and writes them into the
        // chosen slot as <2><3>.
        get_game_info(0)->episode = 2;
        get_game_info(0)->level = 3;
        plat_dialog_set_script(&script);
    }
    void TearDown() override
    {
        // Taken back before the fixture goes, since the script is a member of it and the pointer
        // would be left dangling.
        plat_dialog_set_script(nullptr);
        plat_strings_set_folder(nullptr);
        save_spath = nullptr;
        savedlg_reset_state();
        pending_request = chosen_save_slot = 0;
        Engine::TearDown();
    }
    // Cuts each line at a carriage return, if it has one, so the expected lines are the same for
    // either line ending.
    std::vector<std::string> file_lines()
    {
        std::vector<std::string> out;
        std::istringstream in(read("savs.dat"));
        for (std::string l; std::getline(in, l);)
            out.push_back(l.substr(0, l.find('\r')));
        return out;
    }
    // What the dialog shows when it opens.
    struct Shown {
        std::vector<std::string> entries;
        // No test expects -2, so a look that never ran cannot pass for a real selection.
        std::int32_t selection = -2;
        std::string name, episode, level, title;
    };
    // Runs inside the dialog when the script reaches it, so it has to come first to see the
    // opening state. It keeps the pointer until then, so the Shown must outlive the run, and it
    // appends entries, so each run needs a fresh one.
    Dlg_action look(Shown* s)
    {
        return dlg_call([s](Plat_dialog* d) {
            for (std::int32_t i = 0; i < plat_dialog_count(d, SAVELOAD_LIST); ++i)
                s->entries.push_back(plat_dialog_entry(d, SAVELOAD_LIST, i));
            s->selection = plat_dialog_selection(d, SAVELOAD_LIST);
            char buf[80];
            plat_dialog_get_text(d, SAVELOAD_NAME, buf, sizeof buf);
            s->name = buf;
            plat_dialog_get_text(d, SAVELOAD_EPISODE, buf, sizeof buf);
            s->episode = buf;
            plat_dialog_get_text(d, SAVELOAD_LEVEL, buf, sizeof buf);
            s->level = buf;
            s->title = plat_dialog_title(d);
        });
    }
};

// A plain TEST, since the fixture's SetUp resets the slots and would hide the names the program
// starts with.
TEST(SaveSlots, StartWithTheirDefaultNames)
{
    // As the program starts (each test runs in a process of its own under ctest).
    for (std::int32_t i = 0; i < SAVE_SLOTS; ++i)
        EXPECT_EQ("save" + std::to_string(i + 1), save_slots[i].name);
}

TEST_F(Savedlg, SlotsFileRoundTrips)
{
    std::snprintf(save_slots[2].name, sizeof save_slots[2].name, "%s", "with \"quotes\" and \\");
    save_slots[2].episode = 4;
    save_slots[2].level = 12;
    ASSERT_EQ(1, write_save_slots());
    const auto lines = file_lines();
    ASSERT_EQ(8u, lines.size());
    EXPECT_EQ("\"save1\"<0><0>", lines[0]);
    // Puts the default names back, so that the values checked below can only come from the file.
    savedlg_reset_state();
    load_save_slots(nullptr);
    EXPECT_STREQ("with \"quotes\" and \\", save_slots[2].name);
    EXPECT_EQ(4, save_slots[2].episode);
    EXPECT_EQ(12, save_slots[2].level);
    EXPECT_STREQ("save8", save_slots[7].name);
}

TEST_F(Savedlg, ShortOrBadFilesKeepTheOtherSlots)
{
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> listed;
        const char* fourth;
    } cases[] = {
        {"three lines list three slots", slot_lines({"a", "b", "c"}), {"a", "b", "c"}, "save4"},
        {"a missing file lists the current names", "",
         {"save1", "save2", "save3", "save4", "save5", "save6", "save7", "save8"}, "save4"},
        {"garbage reads nothing", "\x01\x02<<<>>> \"unterminated", {}, "save4"},
        {"an overlong name is not taken", "\"" + std::string(200, 'n') + "\" <1> <1>\n", {}, "save4"},
        {"numbers without a name keep the name", "<7> <8>\n\"b\" <1> <2>\n", {"b"}, "save4"},
    };
    for (const Case& c : cases) {
        // The reset and the removal keep one case's slots out of the next; a case with an empty
        // text then runs with no file.
        savedlg_reset_state();
        std::filesystem::remove(dir + "savs.dat");
        if (!c.file.empty())
            write("savs.dat", c.file);
        script = Dlg_script{};
        Shown shown;
        save_load_mode = 1;
        script.actions = {look(&shown), dlg_press(DLG_CANCEL)};
        EXPECT_EQ(0, run_save_load_dialog()) << c.what;
        EXPECT_EQ(c.listed, shown.entries) << c.what;
        EXPECT_STREQ(c.fourth, save_slots[3].name) << c.what;
    }
    // Reads what the last case left in memory, so the nameless line has to stay last in the table.
    // Its <7> <8> went into the first slot, whose name was kept, while only "b" was listed.
    EXPECT_EQ(7, save_slots[0].episode) << "the numbers of a nameless line are taken";
}

TEST_F(Savedlg, SavingIntoSlotFiveRewritesOnlyItsLine)
{
    for (std::int32_t i = 0; i < SAVE_SLOTS; ++i)
        save_slots[i].name[0] = char('a' + i), save_slots[i].name[1] = '\0', save_slots[i].level = i;
    ASSERT_EQ(1, write_save_slots());
    const auto before = file_lines();
    chosen_save_slot = 5;
    save_load_mode = 2;
    Shown shown;
    script.actions = {look(&shown), dlg_set_text(SAVELOAD_NAME, "mine"), dlg_press(DLG_OK)};
    EXPECT_EQ(1, run_save_load_dialog());
    EXPECT_TRUE(script.error.empty()) << script.error;
    // Slots count from 1 and list rows from 0: slot 5 is row 4, named "e".
    EXPECT_EQ(4, shown.selection);
    EXPECT_EQ("e", shown.name);
    EXPECT_EQ("Episode:2", shown.episode) << "the current game's, in save mode";
    EXPECT_EQ("Level:3", shown.level);
    EXPECT_EQ("Load or save a game", shown.title);
    const auto after = file_lines();
    ASSERT_EQ(8u, after.size());
    for (std::size_t i = 0; i < 8; ++i)
        if (i != 4) {
            EXPECT_EQ(before[i], after[i]) << i;
        }
    EXPECT_EQ("\"mine\"<2><3>", after[4]);
    EXPECT_EQ(SAVE, pending_request);
    EXPECT_EQ(5, chosen_save_slot);
}

TEST_F(Savedlg, DialogChoicesAsATable)
{
    // mode, chosen and episode are set before the dialog opens; request and slot are what it must
    // leave behind. episode_shown and selection are the opening state, so picking row 6 in the
    // second case gives slot 7 but still expects Episode:3 and row 2.
    struct Case {
        const char* what;
        std::int32_t mode, chosen, episode;
        std::vector<Dlg_action> actions;
        std::int32_t request, slot;
        const char* episode_shown;
        std::int32_t selection;
    } cases[] = {
        {"load the chosen slot", 1, 3, 2, {dlg_press(DLG_OK)}, LOAD, 3, "Episode:3", 2},
        {"load another slot", 1, 3, 2, {dlg_pick(SAVELOAD_LIST, 6), dlg_press(DLG_OK)}, LOAD, 7, "Episode:3", 2},
        {"the quick slot opens on the first", 2, GAMEINFO_QUICK_SAVE, 2, {dlg_press(DLG_OK)}, SAVE, 1, "Episode:2", 0},
        {"episode 9 shows as 0", 2, 1, 9, {dlg_press(DLG_OK)}, SAVE, 1, "Episode:0", 0},
        {"an empty name chooses nothing", 1, 2, 2, {dlg_set_text(SAVELOAD_NAME, ""), dlg_press(DLG_OK)}, 0, 2,
         "Episode:2", 1},
        {"cancel", 2, 4, 2, {dlg_press(DLG_CANCEL)}, 0, 4, "Episode:2", 3},
    };
    for (const Case& c : cases) {
        // Written anew for each case because a confirmed save rewrites the file. Slot n carries
        // episode n, which load mode shows.
        write("savs.dat", slot_lines({"a", "b", "c", "d", "e", "f", "g", "h"}));
        script = Dlg_script{};
        pending_request = 0;
        chosen_save_slot = c.chosen;
        save_load_mode = c.mode;
        get_game_info(0)->episode = std::uint32_t(c.episode);
        Shown shown;
        script.actions = {look(&shown)};
        script.actions.insert(script.actions.end(), c.actions.begin(), c.actions.end());
        run_save_load_dialog();
        EXPECT_TRUE(script.error.empty()) << c.what << ": " << script.error;
        EXPECT_EQ(c.request, pending_request) << c.what;
        EXPECT_EQ(c.slot, chosen_save_slot) << c.what;
        EXPECT_EQ(c.episode_shown, shown.episode) << c.what;
        EXPECT_EQ(c.selection, shown.selection) << c.what;
    }
    // Without a mode there is no dialog.
    script = Dlg_script{};
    save_load_mode = 0;
    EXPECT_EQ(0, run_save_load_dialog());
    // Cancelling also returns 0, so only the empty record of shown dialogs proves that none was
    // opened.
    EXPECT_TRUE(script.shown.empty());
}

TEST_F(Savedlg, MenuItemsOpenItInTheirModes)
{
    // Item 4062 loads and 4063 saves. A dead player can still load but not save, so the third case
    // expects no request. OK alone is enough, as the slots have their non-empty default names.
    struct Case {
        std::uint32_t item;
        std::int32_t dead;
        std::int32_t request;
    } cases[] = {{4062, 0, LOAD}, {4063, 0, SAVE}, {4063, 1, 0}, {4062, 1, LOAD}};
    for (const Case& c : cases) {
        script = Dlg_script{};
        script.actions = {dlg_press(DLG_OK)};
        pending_request = 0;
        chosen_save_slot = 1;
        player_dead = c.dead;
        menu_command(c.item);
        EXPECT_EQ(c.request, pending_request) << c.item << " " << c.dead;
        EXPECT_EQ(0, save_load_mode);
    }
}

}  // namespace
