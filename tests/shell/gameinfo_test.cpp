/*
 * Checks the saved-game table: how its slots are written to game.inf and read back, and how the
 * game in slot 0 moves from level to level. The fixture sets the save and data folders and loads
 * GAME.DEF, whose episodes and levels decide the expected results. Tests fill slots through the
 * pointers from get_game_info, or put a hand-written file in the save folder, then run the code
 * and look at the same table. That table is global, so a test that writes and reads back calls
 * gameinfo_reset_state in between; otherwise values still in memory could pass for values read.
 */
#include "Code/shell/gameinfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Code/objects/gamedef.h"
#include "Code/shell/cheats.h"
#include "Code/shell/settings.h"
#include "core/fileio.h"
#include "game/app_fixture.h"

namespace {

struct Slots : testing::Test, korv_test::Game_folders {
    void SetUp() override
    {
        fileio_setup();
        std::filesystem::create_directories(user / "saves");
        save_spath = new_spath((user / "saves").c_str(), nullptr);
        data_spath = new_spath(KORV_SOURCE_DIR "/data", nullptr);
        read_game_def("GAME.DEF");  // Demo: 3 levels; Arena: 1, Network
        next_level_loader = nullptr;  // the slots alone: no level is loaded
    }
    void TearDown() override
    {
        free_game_def();
        fileio_tidyup();
        // The file layer's tidy-up frees the folders, so both pointers would dangle if they were
        // kept.
        save_spath = data_spath = nullptr;
    }
    std::string file() { return read(user / "saves" / "game.inf"); }
    void put(const std::string& text) { write(user / "saves" / "game.inf", text); }
};

// Gives nearly every counter its own offset from the seed, so two fields swapped in the file show
// up as a mismatch. The ship type stays within 0 to 16, because reading clamps it and a larger one
// would not come back unchanged.
void fill(sGameinfo* s, std::uint32_t seed)
{
    s->used = 1;
    std::snprintf(s->name, sizeof s->name, "Pilot %u", seed);
    s->kills = seed + 1;
    s->score = seed + 2;
    s->secrets = seed + 3;
    s->level_start = seed + 4;
    s->total_kills = seed + 5;
    s->total_score = 4000000000u;  // above INT32_MAX: stored unsigned
    s->total_secrets = seed + 7;
    s->game_start = seed + 8;
    s->ship_type = std::int32_t(seed % 17);
    std::snprintf(s->second_name, sizeof s->second_name, "second %u", seed);
    s->episode = 1;
    s->level = 2;
    s->extra = 0xFFFFFFFFu;
}

TEST_F(Slots, TheTableRoundTripsThroughTheFile)
{
    // The first, a middle and the last slot are used, with empty ones between them, so both forms
    // of a slot's record are written.
    for (std::uint32_t n : {0u, 2u, 8u})
        fill(get_game_info(std::int32_t(n)), n);
    ASSERT_EQ(1, write_game_info("game.inf"));
    const std::string written = file();
    sGameinfo before[GAMEINFO_SLOTS];
    for (int n = 0; n < GAMEINFO_SLOTS; ++n)
        before[n] = *get_game_info(n);
    gameinfo_reset_state();
    ASSERT_EQ(1, read_game_info("game.inf"));
    for (int n = 0; n < GAMEINFO_SLOTS; ++n) {
        const sGameinfo& a = before[n];
        const sGameinfo& b = *get_game_info(n);
        ASSERT_EQ(a.used, b.used) << n;
        // An empty slot is stored as its number and a 0 alone, so its other fields have nothing to
        // be compared with.
        if (!a.used)
            continue;
        EXPECT_STREQ(a.name, b.name);
        EXPECT_STREQ(a.second_name, b.second_name);
        // Compares in one go the fields that lie from kills up to second_name, and so depends on
        // their order in the struct.
        EXPECT_EQ(0, std::memcmp(&a.kills, &b.kills, offsetof(sGameinfo, second_name) - offsetof(sGameinfo, kills)));
        EXPECT_EQ(a.episode, b.episode);
        EXPECT_EQ(a.level, b.level);
        EXPECT_EQ(a.extra, b.extra);
    }
    ASSERT_EQ(1, write_game_info("game.inf"));
    EXPECT_EQ(written, file()) << "written again, the same bytes";
    // With seed 0 the counter line shows the file's order, which is not the order in fill: kills
    // 1, level_start 4, total_kills 5, game_start 8, score 2, secrets 3, total_score,
    // total_secrets 7.
    EXPECT_EQ(0u, written.find("0:\t1\r\n\t\"Pilot 0\"\r\n\t1 4 5 8 2 3 4000000000 7\r\n\t0 \"second 0\"\r\n\t1 2\r\n\t4294967295\r\n1:\t0\r\n"));
}

// Quotes delimit a name in the file, so one inside it would end the name early and put the reader
// out of step. Slot 2 shows that reading stays aligned.
TEST_F(Slots, ANameWithAQuoteLosesItAndLaterSlotsSurvive)
{
    fill(get_game_info(1), 1);
    std::snprintf(get_game_info(1)->name, sizeof get_game_info(1)->name, "Ace \"the\" Pilot");
    fill(get_game_info(2), 2);
    ASSERT_EQ(1, write_game_info("game.inf"));
    gameinfo_reset_state();
    ASSERT_EQ(1, read_game_info("game.inf"));
    EXPECT_STREQ("Ace the Pilot", get_game_info(1)->name);
    EXPECT_STREQ("Pilot 2", get_game_info(2)->name);
}

TEST_F(Slots, BadFilesAnswerZeroAndNeverHang)
{
    // Lines end in a bare newline here, while the writer ends them with carriage return and
    // newline; the reader takes both.
    const std::string slot0 = "0:\t1\n\t\"Pilot\"\n\t1 2 3 4 5 6 7 8\n\t2 \"x\"\n\t1 1\n\t0\n";
    struct Case {
        const char* what;
        std::string text;
        std::int32_t result;
        bool slot0_used;
    };
    // A failed read keeps the slots completed before the fault, while the slot being read stays
    // unused: slot 0 survives a bad slot 9, but not a fault in its own record. The counter
    // 4294967296 is one more than 32 bits hold.
    const Case cases[] = {
        {"a partial file: fewer slots", slot0 + "1:\t0\n", 1, true},
        {"slot 3 with used 0 reads on", slot0 + "3:\t0\n4:\t0\n", 1, true},
        {"slot number 9", slot0 + "9:\t0\n", 0, true},
        {"a negative slot number", "-1:\t0\n", 0, false},
        {"a slot cut short", slot0 + "1:\t1\n\t\"B\"\n\t1 2 3\n", 0, true},
        {"a word where a number stands", "0:\t1\n\t\"Pilot\"\n\tmany 2 3 4 5 6 7 8\n", 0, false},
        {"a counter above 32 bits", "0:\t1\n\t\"P\"\n\t1 2 3 4 5 6 7 4294967296\n\t2 \"x\"\n\t1 1\n\t0\n", 0, false},
        {"a negative counter", "0:\t1\n\t\"P\"\n\t-1 2 3 4 5 6 7 8\n\t2 \"x\"\n\t1 1\n\t0\n", 0, false},
        {"an unquoted name", "0:\t1\n\tPilot\n", 0, false},
        {"a 32-character name", "0:\t1\n\t\"" + std::string(32, 'n') + "\"\n", 0, false},
        {"no colon", "0 1\n", 0, false},
    };
    for (const Case& c : cases) {
        put(c.text);
        gameinfo_reset_state();
        // No case's text mentions slot 5, so only the read itself can clear this mark, even when
        // it fails.
        get_game_info(5)->used = 1;
        EXPECT_EQ(c.result, read_game_info("game.inf")) << c.what;
        EXPECT_EQ(c.slot0_used, get_game_info(0)->used != 0) << c.what;
        EXPECT_EQ(0, get_game_info(5)->used) << c.what << ": every slot starts empty";
    }
    std::filesystem::remove(user / "saves" / "game.inf");
    EXPECT_EQ(0, read_game_info("game.inf"));
}

TEST_F(Slots, ShipTypesAndUnknownLevelsAreChecked)
{
    // Ship types 40 and -5 are clamped to 16 and 0 while reading. Levels are judged only by the
    // later check_game_info_levels call: 1/3 is the last Demo level, 7/1 does not exist, and 0/0
    // is what next_level leaves after the game ends.
    put("0:\t1\n\t\"P\"\n\t1 2 3 4 5 6 7 8\n\t40 \"x\"\n\t1 3\n\t0\n"
        "1:\t1\n\t\"Q\"\n\t1 2 3 4 5 6 7 8\n\t-5 \"x\"\n\t7 1\n\t0\n"
        "2:\t1\n\t\"R\"\n\t1 2 3 4 5 6 7 8\n\t3 \"x\"\n\t0 0\n\t0\n");
    ASSERT_EQ(1, read_game_info("game.inf"));
    EXPECT_EQ(16, get_game_info(0)->ship_type);
    EXPECT_EQ(0, get_game_info(1)->ship_type);
    check_game_info_levels();
    EXPECT_EQ(1, get_game_info(0)->used);
    EXPECT_EQ(0, get_game_info(1)->used) << "episode 7 does not exist";
    EXPECT_EQ(1, get_game_info(2)->used) << "a finished game keeps its slot";
}

TEST_F(Slots, SlotNumbersOutsideTheTableHaveNoRecord)
{
    EXPECT_EQ(nullptr, get_game_info(9));
    EXPECT_EQ(nullptr, get_game_info(-1));
    EXPECT_EQ(nullptr, get_game_info(99));
    // Number 100 is a record of its own outside the table, although 9 and 99 have none.
    EXPECT_NE(nullptr, get_game_info(100));
    EXPECT_NE(get_game_info(0), get_game_info(100));
}

TEST_F(Slots, NextLevelLoadsALevelThatHasAFileAndUpdatesTheMenus)
{
    // Static, because a lambda without captures can't reach ordinary locals; they are zeroed by
    // hand since they keep their values if the test is repeated.
    static int loads, menus;
    loads = menus = 0;
    next_level_loader = [] { ++loads; };
    next_level_menus = [] { ++menus; };
    sGameinfo& g = *get_game_info(0);
    g.episode = 1;
    g.level = 1;
    EXPECT_EQ(2, next_level());
    EXPECT_EQ(1, loads);
    EXPECT_EQ(1, menus);
    g.level = 3;
    EXPECT_EQ(0, next_level()) << "the last level: the game is complete";
    EXPECT_EQ(1, loads);
    next_level_loader = nullptr;
    // SetUp resets only the loader, so the menu hook must be replaced here or it would go on
    // counting in later tests.
    next_level_menus = [] {};
}

TEST_F(Slots, NextLevelWalksTheEpisodesAndEndsBeforeTheNetworkEpisode)
{
    struct Step {
        std::uint32_t episode, level;
        std::int32_t result;
        std::uint32_t then_episode, then_level;
    };
    // The result is the number of the level to play next, or 0 when the game ends, which also sets
    // episode and level to 0.
    const Step steps[] = {
        {1, 1, 2, 1, 2},
        {1, 2, 3, 1, 3},
        {1, 3, 0, 0, 0},  // the next episode is a network episode: the game ends
        {2, 1, 0, 0, 0},  // after the last episode
    };
    for (const Step& s : steps) {
        sGameinfo& g = *get_game_info(0);
        g.episode = s.episode;
        g.level = s.level;
        g.kills = 3;
        g.score = 100;
        g.secrets = 1;
        // Set again for each step, so every pass expects 10 + 3 = 13.
        g.total_kills = 10;
        EXPECT_EQ(s.result, next_level()) << s.episode << "/" << s.level;
        EXPECT_EQ(s.then_episode, g.episode);
        EXPECT_EQ(s.then_level, g.level);
        EXPECT_EQ(13u, g.total_kills) << "the level's counters go to the totals in every case";
        EXPECT_EQ(0u, g.kills);
    }
    // The two steps that ended the game left the stored progress at 1/3, neither clearing it nor
    // moving it to episode 2.
    std::int32_t v = 0;
    ASSERT_EQ(1, read_registry_number("Options", "Episode", &v));
    EXPECT_EQ(1, v);
    ASSERT_EQ(1, read_registry_number("Options", "Level", &v));
    EXPECT_EQ(3, v) << "the furthest level reached";
    // The result is 0 as at the end of a game, so the untouched episode number is what tells the
    // two apart.
    get_game_info(0)->episode = 5;
    EXPECT_EQ(0, next_level()) << "an episode without levels changes nothing";
    EXPECT_EQ(5u, get_game_info(0)->episode);
}

TEST_F(Slots, ANewGameStartsFromZeroWithACraftChosen)
{
    sGameinfo& g = *get_game_info(0);
    g.total_kills = 9;
    g.kills = 2;
    // Type 0 counts as no craft chosen and becomes 2, while the 5 set further down is kept.
    g.ship_type = 0;
    in_game = 1;
    EXPECT_EQ(0, start_new_game(1, 2));
    EXPECT_EQ(1u, g.episode);
    EXPECT_EQ(2u, g.level);
    EXPECT_EQ(0u, g.total_kills);
    EXPECT_EQ(0u, g.kills);
    EXPECT_EQ(2, g.ship_type);
    EXPECT_EQ(REQUEST_NEW_GAME, pending_request);
    EXPECT_EQ(0, in_game);
    g.ship_type = 5;
    cheat_mark = 1;
    start_first_game();
    EXPECT_EQ(5, g.ship_type);
    EXPECT_EQ(1u, g.level);
    EXPECT_EQ(0, cheat_mark);
}

}  // namespace
