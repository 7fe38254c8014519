/*
 * Exercises the high-score table from ranking a score through typing a name to the saved text
 * file, the window and its bitmap. The code under test works on globals, so the fixture resets
 * hiscore_table, hiscore_edit_place and hiscore_write_flag before each test and points the search
 * paths at folders of its own. Score files are planted and read back directly on disk. Windows run
 * from a Dlg_script, which has to be installed before the window opens and afterwards holds any
 * error or message box.
 */
#include "Code/shell/hiscore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Code/shell/gamesetup.h"
#include "Code/shell/screens.h"
#include "core/fileio.h"
#include "game/app_fixture.h"
#include "platform/dialog.h"

namespace {

struct Hiscores : testing::Test, korv_test::Game_folders {
    void SetUp() override
    {
        fileio_setup();
        std::filesystem::create_directories(user / "saves");
        std::filesystem::create_directories(root / "work");
        // hiscore_write puts its file in the save folder; the working folder serves as the
        // fallback for reading.
        save_spath = new_spath((user / "saves").c_str(), nullptr);
        working_spath = new_spath((root / "work").c_str(), nullptr);
        hiscore_reset_defaults();
        hiscore_edit_place = 0;
        hiscore_write_flag = 0;
    }
    void TearDown() override
    {
        plat_dialog_set_script(nullptr);
        fileio_tidyup();
        save_spath = working_spath = nullptr;
    }
    std::string file() { return read(user / "saves" / "hiscore.inf"); }
    std::vector<std::string> scores()
    {
        std::vector<std::string> out;
        for (const Hiscore_entry& e : hiscore_table)
            out.emplace_back(e.score);
        return out;
    }
};

TEST_F(Hiscores, PlacesAndInsertionOnTheDefaultTable)
{
    using V = std::vector<std::string>;
    // A place counts from 1 and sits at index place - 1. Place 0 means the score earned nothing,
    // and inserting at 0 must leave the table as it was.
    struct Case {
        const char* what;
        std::int32_t score, place;
        V after;
    } cases[] = {
        {"above all takes place 1; 2222222 moves to 10", 2500000, 1,
         V{"2500000", "1000000", "999999", "888888", "777777", "666666", "555555", "444444", "333333", "2222222"}},
        {"500000 takes place 7", 500000, 7,
         V{"1000000", "999999", "888888", "777777", "666666", "555555", "500000", "444444", "333333", "2222222"}},
        {"an equal score takes the place and pushes the old down", 888888, 3,
         V{"1000000", "999999", "888888", "888888", "777777", "666666", "555555", "444444", "333333", "2222222"}},
        {"place 10 replaces the last entry only", 1, 10,
         V{"1000000", "999999", "888888", "777777", "666666", "555555", "444444", "333333", "2222222", "1"}},
        {"score 0 earns nothing", 0, 0,
         V{"1000000", "999999", "888888", "777777", "666666", "555555", "444444", "333333", "2222222", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hiscore_reset_defaults();
        // The expected place is the first one from the top whose score is not above the new one.
        // For 500000 six entries down to 555555 are higher, so it takes place 7; the larger
        // 2222222 further down does not count.
        const std::int32_t place = hiscore_place(c.score);
        EXPECT_EQ(place, c.place);
        hiscore_insert(place, c.score);
        EXPECT_EQ(scores(), c.after);
        // The default last score is already "1", so inserting 1 at place 10 gives the same list of
        // scores. The blank name, left for the player to fill in, is what marks the new entry.
        if (place) {
            EXPECT_STREQ(hiscore_table[place - 1].name, "");
        }
    }
    hiscore_reset_defaults();
    hiscore_insert(10, 5);
    EXPECT_STREQ(hiscore_table[8].name, "INGA");  // nothing above place 10 moved
    EXPECT_STREQ(hiscore_table[9].score, "5");
}

TEST_F(Hiscores, KeysTypeCapitalsUpToEightAndBackspaceStopsAtEmpty)
{
    // The place is given directly instead of asked of hiscore_place, which would rank 900000
    // third. The test only needs the blank name that the insertion leaves at index 1.
    hiscore_insert(2, 900000);
    hiscore_edit_place = 2;
    // Points into the table itself, so each check below sees what the last key did.
    const char* name = hiscore_table[1].name;
    EXPECT_EQ(hiscore_key(8), 0);  // empty: nothing
    EXPECT_STREQ(name, "");
    // Nine keys for eight characters: the space and the digit count too, so F fills the name and G
    // is dropped.
    for (int key : {'A', 'B', ' ', '7', 'C', 'D', 'E', 'F', 'G'})
        hiscore_key(key);
    EXPECT_STREQ(name, "AB 7CDEF");  // the ninth is ignored
    hiscore_key(8);
    hiscore_key(0xBA);  // not a name key
    EXPECT_STREQ(name, "AB 7CDE");
    // A result of 1 means the key ends the editing. Enter and Esc both do so, but only while
    // hiscore_edit_place is not 0.
    EXPECT_EQ(hiscore_key(13), 1);
    EXPECT_EQ(hiscore_key(27), 1);
    hiscore_edit_place = 0;
    EXPECT_EQ(hiscore_key('Q'), 0);
    EXPECT_EQ(hiscore_key(13), 0);  // view only: Enter does nothing
}

TEST_F(Hiscores, FileRoundTripWithCrLfLinesAndCutFields)
{
    hiscore_insert(1, 1234567);
    std::snprintf(hiscore_table[0].name, sizeof hiscore_table[0].name, "ACE");
    ASSERT_EQ(hiscore_write(), 1);
    const std::string text = file();
    // A line is the quoted name, the score in angle brackets and CR LF. The reader also accepts a
    // space between the two fields, as the planted files below have.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "\"ACE\"<1234567>\r\n");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10);

    // Back to the defaults, so that ACE can only come from the file. Likewise 2222222 is ninth by
    // default and stands tenth only in the written table.
    hiscore_reset_defaults();
    hiscore_read();
    EXPECT_STREQ(hiscore_table[0].name, "ACE");
    EXPECT_STREQ(hiscore_table[9].score, "2222222");

    // Three lines replace places 1 to 3 only; long fields are cut.
    write(user / "saves" / "hiscore.inf",
          "\"LONGERTHANEIGHT\" <12345678901234567890>\r\n\"B\" <20>\r\n\"C\" <10>\r\n");
    // The defaults have to be in place first, because the short file leaves places 4 to 10
    // untouched: index 3 still holds 777777. The name is cut to 8 characters and the score to 15.
    hiscore_reset_defaults();
    hiscore_read();
    EXPECT_STREQ(hiscore_table[0].name, "LONGERTH");
    EXPECT_STREQ(hiscore_table[0].score, "123456789012345");
    EXPECT_STREQ(hiscore_table[2].name, "C");
    EXPECT_STREQ(hiscore_table[3].score, "777777");
}

TEST_F(Hiscores, WorkingFolderIsReadWhenTheSaveFolderHasNone)
{
    write(root / "work" / "hiscore.inf", "\"WORK\" <42>\r\n");
    // hiscore_place loads the file before it ranks, so no hiscore_read is needed here: 43 beats
    // the 42 just read.
    EXPECT_EQ(hiscore_place(43), 1);
    EXPECT_STREQ(hiscore_table[0].name, "WORK");
}

TEST_F(Hiscores, WindowTakesTheTypedNameAndWritesOnOk)
{
    Dlg_script script;
    // Typed text passes the same kind of filter as keys: small letters become capitals and the
    // exclamation mark is dropped, giving "ACE 9X".
    script.actions = {dlg_set_text(8002, "ace 9!x"), dlg_press(HISCORE_OK_ID)};
    plat_dialog_set_script(&script);
    // With this flag set, OK writes the file, and the flag is cleared again.
    hiscore_write_flag = 1;
    show_hiscore_table(hiscore_place(2500000), 2500000);
    EXPECT_TRUE(script.error.empty()) << script.error;
    EXPECT_FALSE(script.ran_out);
    EXPECT_EQ(hiscore_write_flag, 0);
    // 19 characters are the whole first line: 8 for the quoted name, 9 for the bracketed score and
    // 2 for CR LF.
    EXPECT_EQ(file().substr(0, 19), "\"ACE 9X\"<2500000>\r\n");
}

TEST_F(Hiscores, ViewOnlyWindowHasNoNameFieldAndNeverWrites)
{
    Dlg_script script;
    script.actions = {dlg_set_text(8002, "X")};
    plat_dialog_set_script(&script);
    show_hiscore_table(0, 0);
    EXPECT_FALSE(script.error.empty());  // no name field to type into

    // The first script stopped on its error, so a second one shows that the view-only window
    // closes cleanly through OK.
    Dlg_script ok;
    ok.actions = {dlg_press(HISCORE_OK_ID)};
    plat_dialog_set_script(&ok);
    show_hiscore_table(0, 0);
    EXPECT_TRUE(ok.error.empty()) << ok.error;
    EXPECT_FALSE(ok.ran_out);
    EXPECT_FALSE(std::filesystem::exists(user / "saves" / "hiscore.inf"));
}

TEST_F(Hiscores, WindowPictureIsABitmapOfTheCurrentFolder)
{
    const std::string bmp = read(KORV_SOURCE_DIR "/data/Hi_score.bmp");
    // A BMP file header and info header take 14 + 40 = 54 bytes, so a longer file has picture data
    // and a cut at 30 bytes ends inside the headers.
    ASSERT_GT(bmp.size(), 54u);
    write(root / "work" / "Hi_score.bmp", bmp);
    write(root / "work" / "cut.bmp", bmp.substr(0, 30));  // inside the headers
    // A PNG named .bmp, then a bitmap named .png: both must be refused, so neither the name nor
    // the content is enough alone.
    write(root / "work" / "picture.bmp", read(KORV_SOURCE_DIR "/data/src/video/korv.png"));
    write(root / "work" / "Hi_score.png", bmp);
    spath* const old_current = current_dir_path;
    current_dir_path = working_spath;
    struct Case {
        const char* name;
        std::int32_t loaded;
    } cases[] = {{"Hi_score.bmp", 1}, {"HI_SCORE.BMP", 1}, {"cut.bmp", 0}, {"picture.bmp", 0},
                 {"Hi_score.png", 0}, {"none.bmp", 0}};
    for (const Case& c : cases) {
        Dlg_script script;
        plat_dialog_set_script(&script);
        static const Dlg_template tmpl = {1, 0, 160, 100, nullptr, 0, nullptr};
        // Neither result of the loader, so a script step that never ran fails the check.
        std::int32_t loaded = -1;
        script.actions = {dlg_call([&](Plat_dialog* d) { loaded = load_window_bitmap(d, c.name); })};
        plat_dialog_run(&tmpl, nullptr, [](Plat_dialog*, std::uint32_t, std::uintptr_t, std::intptr_t) -> std::intptr_t {
            return 0;
        }, 0);
        EXPECT_EQ(loaded, c.loaded) << c.name;
        // Each refusal shows one message box and a success shows none. The count is asserted
        // because boxes[0] is read next.
        ASSERT_EQ(script.boxes.size(), c.loaded ? 0u : 1u) << c.name;
        if (!c.loaded) {
            EXPECT_EQ(script.boxes[0].caption, "Bitmap Loader");
            EXPECT_EQ(script.boxes[0].text, "Cannot Load Bitmap");
        }
    }
    current_dir_path = old_current;
}

}  // namespace
