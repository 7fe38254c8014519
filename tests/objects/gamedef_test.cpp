/*
 * Checks how the rules file becomes tables of episodes, levels, missions, messages and kill texts,
 * and how the language letter and a level's FORCE list steer which files are used. A test passes
 * its text to parse, which writes it as GAME.DEF in the fixture's folder and has read_game_def
 * load it; the look-up functions then answer from the loaded data. A fatal error arrives as a
 * thrown Stopped, whose text the tests compare. The data, search paths, language and notices are
 * global, so fixtures and loops reset them between uses.
 */
#include "Code/objects/gamedef.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Code/objects/notices.h"
#include "Code/shell/gameinfo.h"
#include "core/fileio.h"
#include "game/app_fixture.h"
#include "Graph/gscreen.h"
#include "Graph/image.h"
#include "Graph/memory_driver.h"
#include "Graph/texfile.h"

namespace {

using korv_test::Stopped;

// Rules and language files in a folder of their own.
struct Rules : testing::Test, korv_test::Game_folders {
    void SetUp() override
    {
        fileio_setup();
        std::filesystem::create_directories(root / "rules");
        // One spath serves as both search paths, so TearDown has to null both pointers or the next
        // test would start with this test's folder.
        data_spath = working_spath = new_spath((root / "rules").c_str(), nullptr);
    }
    void TearDown() override
    {
        free_game_def();
        fileio_tidyup();
        data_spath = working_spath = nullptr;
    }
    // The stop message of reading the text as the rules file; empty when it reads.
    std::string parse(const std::string& text)
    {
        // Each call replaces the file and reads it afresh, so one test can parse several texts in
        // a row.
        write(root / "rules" / "GAME.DEF", text);
        try {
            read_game_def("GAME.DEF");
        } catch (const Stopped& s) {
            return s.what();
        }
        return "";
    }
};

// The block title picks an episode declared earlier, and the block has as many Level lines as that
// declaration counts: 3 for Demo, 2 for Arena. Keywords come in mixed case and with leading blanks
// or tabs. Arena Two has no world file, which is accepted because Arena is a network episode and
// the line names a network file. MISSION 1 2 means episode 1, level 2; SECRETS 1 3 2 gives level 3
// of episode 1 two secrets.
const std::string GOOD =
    "Episode \"Demo\" 3\n"
    "\"Demo\"\n"
    "  Level \"Training Hall\" \"demo1.dat\"\n"
    "\tlevel \"Reactor\" \"demo2.dat\"\n"
    "  LEVEL \"Core\" \"demo3.dat\"\n"
    "\n"
    "   episode \"Arena\" 2 network\n"
    "\"Arena\"\n"
    "  Level \"Arena One\" \"arena1.dat\" \"arena1n.dat\"\n"
    "  Level \"Arena Two\" \"\" \"arena2n.dat\"\n"
    "MISSION 1 2 \"load.sur\" \"Find the core.\" \"Mind the turrets.\"\n"
    "SECRETS 1 3 2\n"
    "Kill \" destroyed \"\n"
    "Kill \" blew apart \"\n"
    "Kill \" outflew \"\n"
    "Suicide \" self-destructed\"\n"
    "Message 4200 \"Game over\"\n"
    "Message 4203 \"Leave?\" \"Y - leave\" \"N - stay\"\n"
    "Message 4200 \"Game over!\" \"second\"\n";

TEST_F(Rules, AGoodFileAnswersEveryLookUp)
{
    ASSERT_EQ("", parse(GOOD));
    EXPECT_EQ(2, episode_count());
    EXPECT_STREQ("Demo", episode_name(1));
    EXPECT_EQ(3, episode_level_count(1));
    EXPECT_EQ(0, episode_is_network(1));
    EXPECT_EQ(1, episode_is_network(2)) << "Network is compared without case";
    EXPECT_STREQ("Reactor", level_title(1, 2));
    EXPECT_STREQ("demo3.dat", level_file(1, 3));
    EXPECT_EQ(nullptr, level_net_file(1, 1));
    EXPECT_STREQ("arena2n.dat", level_net_file(2, 2));
    EXPECT_STREQ("", level_file(2, 2));
    EXPECT_EQ(2, level_secret_count(1, 3));
    EXPECT_EQ(0, level_secret_count(1, 1));
    EXPECT_STREQ("load.sur", mission_picture(1, 2));
    EXPECT_EQ(2, mission_line_count(1, 2));
    // Mission lines count from 0, so index 1 is the second text, while message strings count from
    // 1 and 3 is the last of three.
    EXPECT_STREQ("Mind the turrets.", mission_line(1, 2, 1));
    EXPECT_EQ(0, mission_line_count(1, 1));
    EXPECT_EQ(3, get_message_count(4203));
    EXPECT_STREQ("N - stay", get_message_string(4203, 3));
    EXPECT_EQ(2, get_message_count(4200)) << "a redefinition with more strings grows the entry";
    EXPECT_STREQ("Game over!", get_message_string(4200, 1));
    EXPECT_STREQ("second", get_message_string(4200, 2));
}

TEST_F(Rules, LookUpsOutsideTheDataAnswerNothing)
{
    ASSERT_EQ("", parse(GOOD));
    // Levels and episodes count from 1, and Demo has 3 levels, so 0 and 4 lie just outside.
    EXPECT_EQ(nullptr, level_title(1, 0));
    EXPECT_EQ(nullptr, level_title(1, 4));
    EXPECT_EQ(nullptr, level_file(3, 1));
    EXPECT_EQ(nullptr, episode_name(0));
    EXPECT_EQ(nullptr, episode_name(-1));
    EXPECT_EQ(0, episode_level_count(3));
    EXPECT_EQ(0, level_secret_count(1, 21));
    EXPECT_EQ(nullptr, mission_picture(1, 9));
    EXPECT_EQ(nullptr, mission_line(1, 2, 2));
    EXPECT_EQ(nullptr, mission_line(1, 2, -1));
    EXPECT_EQ(0, get_message_count(1));
    // Asking for an absent message string is fatal, unlike the look-ups above that answer null or
    // 0, so the stop is caught and its text handed back.
    auto message_stop = [](std::int32_t m, std::int32_t s) -> std::string {
        try {
            get_message_string(m, s);
        } catch (const Stopped& e) {
            return e.what();
        }
        return "";
    };
    // The leading A marks an unknown message number and B a string number outside the message's
    // own range, which is 1 to 3 for 4203.
    EXPECT_EQ(" A failed get_message_string mnum 1 snum 1\n(GAME.DEF has no Message 1)", message_stop(1, 1));
    EXPECT_EQ("B failed get_message_string mnum 4203 snum 4\n(Message 4203 of GAME.DEF has 3 strings)",
              message_stop(4203, 4));
    EXPECT_EQ("B failed get_message_string mnum 4203 snum 0\n(Message 4203 of GAME.DEF has 3 strings)",
              message_stop(4203, 0));
    EXPECT_EQ(nullptr, ship_shape_name(17));
    EXPECT_EQ(nullptr, ship_shape_name(-1));
    EXPECT_STREQ("skull.fsd", ship_shape_name(16));
    set_ship_shape_name(3, "sixteen_chars.fs");
    EXPECT_STREQ("sixteen_chars.fs", ship_shape_name(3)) << "a 16-character name keeps its terminator";
    set_ship_shape_name(3, "");
    EXPECT_STREQ("sixteen_chars.fs", ship_shape_name(3));
}

TEST_F(Rules, KillTextsComeInTurn)
{
    ASSERT_EQ("", parse(GOOD));
    // Nothing is current until the first call of kill_text_next, which steps forward and then
    // returns. With three texts the fourth call wraps to the first, and kill_text_current repeats
    // that one without stepping.
    EXPECT_EQ(nullptr, kill_text_current());
    EXPECT_STREQ(" destroyed ", kill_text_next());
    EXPECT_STREQ(" blew apart ", kill_text_next());
    EXPECT_STREQ(" outflew ", kill_text_next());
    EXPECT_STREQ(" destroyed ", kill_text_next());
    EXPECT_STREQ(" destroyed ", kill_text_current());
    EXPECT_STREQ(" self-destructed", suicide_text_next());
    EXPECT_STREQ(" self-destructed", suicide_text_next());
    ASSERT_EQ("", parse("Episode \"A\" 1\n\"A\"\nLevel \"a\" \"a.dat\"\n"));
    EXPECT_EQ(nullptr, kill_text_next()) << "an empty list";
}

TEST_F(Rules, EachLineErrorStopsWithItsLine)
{
    const std::string demo = "Episode \"Demo\" 2\n";
    const std::string block = "\"Demo\"\nLevel \"One\" \"one.dat\"\nLevel \"Two\" \"two.dat\"\n";
    const std::string name50(50, 'n');
    struct Case {
        const char* what;
        std::string text;
        int line;
    };
    const Case cases[] = {
        {"count 0", "Episode \"Demo\" 0\n", 1},
        {"count 21", "Episode \"Demo\" 21\n", 1},
        {"a 50-character name", "Episode \"" + name50 + "\" 1\n", 1},
        {"an empty name", "Episode \"\" 1\n", 1},
        {"a missing quote", "Episode \"Demo 1\n", 1},
        {"a block for an unknown episode", demo + "\"Other\"\n", 2},
        {"a block differing only in case", demo + "\"demo\"\n", 2},
        {"a block that is not Level lines", demo + "\"Demo\"\nLevel \"One\" \"one.dat\"\nKill \"x\"\n", 4},
        {"a block at the end of the file", demo + "\"Demo\"\nLevel \"One\" \"one.dat\"\n", 3},
        {"a level without a world file", demo + "\"Demo\"\nLevel \"One\" \"\"\n", 3},
        {"a 32-character title", demo + "\"Demo\"\nLevel \"" + std::string(32, 't') + "\" \"a.dat\"\n", 3},
        {"a 16-character world file", demo + "\"Demo\"\nLevel \"One\" \"sixteen_chars.da\"\n", 3},
        {"a network level without its network file", "Episode \"N\" 1 Network\n\"N\"\nLevel \"a\" \"a.dat\"\n", 3},
        {"MISSION beyond the episode's levels", demo + block + "MISSION 1 3 \"p.sur\" \"line\"\n", 5},
        {"MISSION without lines", demo + block + "MISSION 1 1 \"p.sur\"\n", 5},
        {"MISSION with five lines", demo + block + "MISSION 1 1 \"p\" \"1\" \"2\" \"3\" \"4\" \"5\"\n", 5},
        {"SECRETS of an unknown episode", demo + block + "SECRETS 2 1 1\n", 5},
        {"SECRETS beyond the episode's levels", demo + block + "SECRETS 1 21 1\n", 5},
        {"SECRETS at level 0", demo + block + "SECRETS 1 0 1\n", 5},
        {"a message without strings", "Message 4200\n", 1},
        {"a message with eleven strings", "Message 1 \"1\" \"2\" \"3\" \"4\" \"5\" \"6\" \"7\" \"8\" \"9\" \"10\" \"11\"\n", 1},
        {"a negative message number", "Message -1 \"x\"\n", 1},
        {"a 32-character message string", "Message 1 \"" + std::string(32, 'm') + "\"\n", 1},
        {"a 30-character kill text", "Kill \"" + std::string(30, 'k') + "\"\n", 1},
        {"a 40-character suicide text", "Suicide \"" + std::string(40, 's') + "\"\n", 1},
        {"an unknown keyword", "Episode \"A\" 1\n\"A\"\nLevel \"a\" \"a.dat\"\nBonus 1\n", 4},
        {"a '#' line", "# a comment\n", 1},
        {"a line over 1024 characters", "Kill \"x\"" + std::string(1100, ' ') + "\n", 1},
    };
    // The cases share one fixture and many declare Demo again, so a read must not be disturbed by
    // what an earlier one had stored when it stopped.
    for (const Case& c : cases) {
        const std::string message = parse(c.text);
        EXPECT_EQ(0u, message.find("gamedef.cpp, ")) << c.what << ": " << message;
        EXPECT_NE(std::string::npos, message.find(": line " + std::to_string(c.line) + ", Error while reading Game DATA\n"))
            << c.what << ": " << message;
    }
}

TEST_F(Rules, StructuralFaultsStopWithTheirOwnMessages)
{
    const std::string block = "\"Demo\"\nLevel \"One\" \"one.dat\"\n";
    EXPECT_NE(std::string::npos, parse("Episode \"Demo\" 1\n" + block + block)
                                     .find("Line 4, already read levels for episode Demo"));
    EXPECT_NE(std::string::npos,
              parse("Episode \"Demo\" 2\n" + block + "\n").find("Line 4, not enough levels for episode \"Demo\""));
    EXPECT_EQ("Illegal episode number 2 level 1 in mission string.  (In rpl bit) ",
              parse("Episode \"Demo\" 1\n" + block + "MISSION 2 1 \"p.sur\" \"line\"\n"));
    std::filesystem::remove(root / "rules" / "GAME.DEF");
    try {
        read_game_def("GAMEX.DEF");
        FAIL();
    } catch (const Stopped& s) {
        EXPECT_NE(std::string::npos, std::string(s.what()).find("Could not open GAMEX.DEF file!\n"));
    }
}

TEST_F(Rules, TheLanguageLetterNamesTheLanguageFiles)
{
    struct Case {
        const char* file;  // null: no LANG.DAT
        char override_letter;
        char letter;
        const char *rules, *library, *gui, *credits;
    };
    // E keeps the plain names, and another letter goes in front of the extension or at the end of
    // the folder name: D gives GAMED.DEF and guiD. Lower case is raised, so f gives F, and a final
    // line break is not needed.
    const Case cases[] = {
        {"E\n", 0, 'E', "GAME.DEF", "STRING.DLL", "gui", "G_OVER.TXT"},
        {"D\n", 0, 'D', "GAMED.DEF", "STRINGD.DLL", "guiD", "G_OVERD.TXT"},
        {"f", 0, 'F', "GAMEF.DEF", "STRINGF.DLL", "guiF", "G_OVERF.TXT"},
        {"", 0, 'E', "GAME.DEF", "STRING.DLL", "gui", "G_OVER.TXT"},     // empty: English, not a NUL
        {"7\n", 0, 'E', "GAME.DEF", "STRING.DLL", "gui", "G_OVER.TXT"},  // not a letter
        {"D\n", 'F', 'F', "GAMEF.DEF", "STRINGF.DLL", "guiF", "G_OVERF.TXT"},  // -LF wins
    };
    for (const Case& c : cases) {
        gamedef_reset_state();
        // Only the first pass finds no file here. Later passes read the one left by the case
        // before, so the empty file has to turn F back into E rather than merely leave the letter
        // alone.
        read_language("LANG.DAT");  // with no file nothing changes
        if (c.file)
            write(root / "rules" / "LANG.DAT", c.file);
        language_override = c.override_letter != 0;
        language_override_letter = c.override_letter;
        read_language("LANG.DAT");
        EXPECT_EQ(c.letter, language_letter) << c.file;
        EXPECT_STREQ(c.rules, rules_file_name()) << c.file;
        EXPECT_STREQ(c.library, string_library_name()) << c.file;
        EXPECT_STREQ(c.gui, frontend_shape_folder()) << c.file;
        EXPECT_STREQ(c.credits, credits_file_name()) << c.file;
    }
}

TEST_F(Rules, AMissingOrEmptyLanguageFileIsNamedOnScreen)
{
    struct Case {
        const char* file;  // null: no LANG.DAT
        const char* notice;  // "" for none
    } cases[] = {
        {nullptr, "The language file LANG.DAT is missing: the game is in English."},
        {"", "The language file LANG.DAT is empty: the game is in English."},
        {"D\n", ""},
    };
    for (const Case& c : cases) {
        gamedef_reset_state();
        notices_reset_state();
        language_override = 0;
        std::filesystem::remove(root / "rules" / "LANG.DAT");
        if (c.file)
            write(root / "rules" / "LANG.DAT", c.file);
        read_language("LANG.DAT");
        EXPECT_STREQ(notice_text(0), c.notice) << (c.file ? c.file : "<none>");
        EXPECT_EQ(notice_count(), *c.notice ? 1 : 0);
    }
    notices_reset_state();
}

TEST_F(Rules, MessagesMissingFromAnEmptyRulesFileNameTheFile)
{
    // An empty rules file reads without a stop; the lack shows only when a message is asked for,
    // and the text must then name the file that was read.
    EXPECT_EQ(parse(""), "");
    try {
        get_message_string(4300, 1);
        ADD_FAILURE() << "no stop";
    } catch (const Stopped& e) {
        EXPECT_NE(std::string(e.what()).find("GAME.DEF has no Message 4300"), std::string::npos) << e.what();
    }
}

TEST_F(Rules, TheDemoRulesFilesReadInEveryLanguage)
{
    // Only data_spath moves to the source tree; working_spath keeps the test's own folder, into
    // which this test writes no rules file.
    data_spath = new_spath(KORV_SOURCE_DIR "/data", nullptr);
    for (const char* name : {"GAME.DEF", "GAMED.DEF", "GAMEF.DEF"}) {
        ASSERT_EQ(1, read_game_def(name)) << name;
        EXPECT_EQ(3, episode_level_count(1)) << name;
        EXPECT_EQ(1, episode_is_network(2)) << name;
        for (std::int32_t m : {4105, 4106, 4107, 4108, 4109, 4110, 4111, 4112, 4113, 4114, 4115, 4116, 4200, 4201,
                               4202, 4204, 4300, 4301, 4302, 4303, 4304, 4306, 4307, 4308, 4309, 4310})
            EXPECT_EQ(1, get_message_count(m)) << name << " " << m;
        EXPECT_EQ(3, get_message_count(4203)) << name;
        for (std::int32_t m = 4000; m <= 4008; ++m)
            EXPECT_EQ(1, get_message_count(m)) << name << " " << m;
        for (std::int32_t m = 4050; m <= 4065; ++m)
            EXPECT_EQ(1, get_message_count(m)) << name << " " << m;
    }
}

// A level's FORCE list (its world file's name with "sat" for the extension)
// puts the textures it names into the driver; the demo's indicator marks
// stand in for a level's textures.
struct Forced_textures : Rules {
    static std::vector<std::string>& loaded()
    {
        // A static list, because the recorder put in the driver slot captures nothing and cannot
        // reach the fixture's members.
        static std::vector<std::string> names;
        return names;
    }
    void SetUp() override
    {
        Rules::SetUp();
        bind_memory_driver(false);
        alloc_colour_buffers();
        set_texture_detail(0);
        set_min_texture_width(1);
        set_texture_class(-1);
        gscreen.depth = 16;
        // The slot is replaced after bind_memory_driver, so the recorder is what stays in it. It
        // notes the texture's name and mip level, such as "cam132.sur 0", and loads nothing.
        gfx_driver_slots.drv_load_texture = [](sSurface* t, std::int32_t mip) -> std::int32_t {
            loaded().push_back(static_cast<const Texture_record*>(t->loader_record)->name + " " +
                               std::to_string(mip));
            return 1;
        };
        shapes = new_spath((std::string(KORV_SOURCE_DIR) + "/data/shapes").c_str(), nullptr);
        for (const char* name : {"cam132.sur", "cam232.sur", "rpl132.sur"})
            ASSERT_NE(nullptr, load_texture_file(shapes, name, 0)) << name;
        ASSERT_EQ("", parse(GOOD));
        place(1, 1);
    }
    void TearDown() override
    {
        free_all_surfaces();
        reset_driver_slots();
        gamedef_reset_state();
        Rules::TearDown();
    }
    static void place(std::uint32_t episode, std::uint32_t level)
    {
        get_game_info(0)->episode = episode;
        get_game_info(0)->level = level;
    }
    // The textures loaded for the list text (none written when empty).
    std::vector<std::string> force(const std::string& list)
    {
        // An empty list text means no list file at all, so one left by an earlier call has to go.
        // The name demo1.sat follows from demo1.dat, the world file of episode 1, level 1.
        std::filesystem::remove(root / "rules" / "demo1.sat");
        if (!list.empty())
            write(root / "rules" / "demo1.sat", list);
        loaded().clear();
        force_texture_loading();
        // Sorted, so the tests do not depend on the order of loading.
        std::sort(loaded().begin(), loaded().end());
        return loaded();
    }
    std::string stop_of(const std::string& list)
    {
        try {
            force(list);
        } catch (const Stopped& s) {
            return s.what();
        }
        return "";
    }
    spath* shapes = nullptr;
};

TEST_F(Forced_textures, TheListNamesTexturesWithoutCaseAndItsEntriesStayForTheNextLevel)
{
    using Names = std::vector<std::string>;
    EXPECT_EQ(Names{}, force("")) << "no list: nothing loaded";
    EXPECT_EQ((Names{"cam232.sur 0", "rpl132.sur 0"}),
              force("# FORCE cam132.sur\nFORCE rpl132.sur\nFORCE CAM232.SUR\nmore words\n"));
    // This list fills only the first entry, replacing rpl132.sur; the second still holds
    // CAM232.SUR, so two textures load.
    EXPECT_EQ((Names{"cam132.sur 0", "cam232.sur 0"}), force("FORCE \"cam132.sur\"\n"))
        << "the second entry is still the earlier level's";
    // Twenty entries whose names match no loaded texture overwrite all the earlier ones, and the
    // 21st, rpl132.sur, finds no room.
    std::string long_list;
    for (int i = 1; i <= 20; ++i)
        long_list += "FORCE other" + std::to_string(i) + ".sur\n";
    EXPECT_EQ(Names{}, force(long_list + "FORCE rpl132.sur\n")) << "only the first 20 count";
}

TEST_F(Forced_textures, AFaultyListOrLevelStops)
{
    EXPECT_EQ("mess up on fill_force_buffer entry <2>", stop_of("FORCE a.sur\nFORCE\n"));
    place(2, 2);  // a level without a world file name
    EXPECT_EQ("failed to find fullstop in <> make_level_extension_name", stop_of(""));
    // Demo has 3 levels, so level 9 has no name; the stop comes even with no list file present.
    place(1, 9);
    EXPECT_NE(std::string::npos, stop_of("").find("Could not get level_name"));
}

}  // namespace
