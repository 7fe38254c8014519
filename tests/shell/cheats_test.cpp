#include "Code/shell/cheats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Code/objects/gamedef.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/gamesetup.h"
#include "core/fileio.h"
#include "game/app_fixture.h"
#include "platform/dialog.h"

namespace {

// A stand-in craft that records what the words do to it.
struct Craft {
    Object_id id = 7;
    std::int32_t exists = 1, vulnerable = 1, munitions = 0, passage = 0;
    std::vector<std::string> log;
};
// Lambdas without captures fill the hook table and cannot see the fixture, so they reach the craft
// through this pointer. It is null outside a test.
Craft* craft = nullptr;

void note(const std::string& what) { craft->log.push_back(what); }

// Filled by position, so the order here must match the fields of Cheat_hooks. The three toggles
// flip their flag and return the new value, which picks the message: munitions going from 0 to 1
// gives 5003, and back to 0 gives 5004.
const Cheat_hooks recording_hooks = {
    [] { return craft->id; },
    [] { return craft->exists; },
    [](Object_id to, const char* selector, std::int32_t message) {
        note(std::string(selector) + " " + std::to_string(to) + " " + std::to_string(message));
    },
    [] { note("frame rate"); },
    [] { note("every level"); },
    [] { return craft->vulnerable = !craft->vulnerable; },
    [] { return craft->munitions = !craft->munitions; },
    [] { note("repair"); },
    [] { note("refill"); },
    [] { note("fill all"); },
    [] { return craft->passage = !craft->passage; },
    [] { note("dragon"); },
    [] { note("fill mode"); },
};

struct Cheats : testing::Test, korv_test::Game_folders {
    Craft stand_in;
    void SetUp() override
    {
        fileio_setup();
        std::filesystem::create_directories(root / "rules");
        data_spath = working_spath = new_spath((root / "rules").c_str(), nullptr);
        craft = &stand_in;
        cheat_hooks = recording_hooks;
        cheat_mark = 0;
        language('E');
        sGameinfo* g = get_game_info(0);
        // Non-zero start values let counters_cleared tell a wiped slot from an untouched one.
        g->kills = g->score = g->secrets = g->level_start = 5;
        g->total_kills = g->total_score = g->total_secrets = 9;
    }
    void TearDown() override
    {
        cheat_hooks = {};
        craft = nullptr;
        gamedef_reset_state();
        fileio_tidyup();
        data_spath = working_spath = nullptr;
    }
    static void language(char letter)
    {
        gamedef_reset_state();
        // The override is on only around the read, so the letter passed in decides the language
        // and later reads are not affected.
        language_override = 1;
        language_override_letter = letter;
        read_language("LANG.DAT");
        language_override = 0;
    }
    static bool counters_cleared()
    {
        const sGameinfo* g = get_game_info(0);
        return g->kills == 0 && g->score == 0 && g->secrets == 0 && g->level_start == 0 && g->total_kills == 0 &&
               g->total_score == 0 && g->total_secrets == 0;
    }
};

TEST_F(Cheats, EachWordOfBothColumnsInAnyCase)
{
    using L = std::vector<std::string>;
    // The first word is tried under E and F, the second under D. The log lists the hook calls in
    // order, and marks says whether cheat_mark must be raised.
    struct Case {
        const char *first, *second;
        L log;
        bool marks;
    } cases[] = {
        {"VemLorTab", "TONAK", L{"frame rate"}, false},
        {"FRAMIP", "wolut", L{"every level"}, false},
        {"quintoph", "vurst", L{"display_message 7 5000"}, true},
        {"Drom", "pnori", L{"torpa_vesk 7 0", "display_message 7 5002"}, true},
        {"SIVET", "IKKE", L{"display_message 7 5003"}, true},
        {"merodax", "LURF", L{"repair", "display_message 7 5005"}, true},
        {"pult", "wabrusk", L{"refill", "display_message 7 5007"}, true},
        {"Fen_Glodas", "traxe", L{"fill all", "display_message 7 5007"}, true},
        {"vork_lumesta", "DOLVE", L{"torpa_vesk 7 0", "display_message 7 5006"}, true},
        {"kimet", "Zunk", L{"display_message 7 5008"}, true},
        {"GLOM", "brasu", L{"dragon"}, false},
        {"nack", "NACK", L{"fill mode"}, true},
    };
    for (const char letter : {'E', 'F', 'D'}) {
        language(letter);
        for (const Case& c : cases) {
            const char* word = letter == 'D' ? c.second : c.first;
            SCOPED_TRACE(std::string(1, letter) + " " + word);
            // Without a fresh craft the flags would carry over: SIVET under E turns munitions to
            // 1, so under F it would turn them back to 0 and log 5004 instead of 5003.
            stand_in = Craft{};
            cheat_mark = 0;
            EXPECT_EQ(handle_cheat_word(word), 1);
            EXPECT_EQ(stand_in.log, c.log);
            EXPECT_EQ(cheat_mark, c.marks ? 1 : 0);
        }
    }
}

TEST_F(Cheats, OneLanguagesWordsDoNothingInTheOther)
{
    language('D');
    // The result is 1 although the word is foreign here, so it does not tell whether a word
    // matched; the empty string below gives 0.
    EXPECT_EQ(handle_cheat_word("quintoph"), 1);
    language('E');
    EXPECT_EQ(handle_cheat_word("Vurst"), 1);
    EXPECT_TRUE(stand_in.log.empty());
    EXPECT_EQ(cheat_mark, 0);
    EXPECT_FALSE(counters_cleared());
    EXPECT_EQ(handle_cheat_word(""), 0);
}

TEST_F(Cheats, TheMarkClearsSlotZerosCountersAgainOnAnyWord)
{
    handle_cheat_word("vemlortab");
    EXPECT_FALSE(counters_cleared());  // no mark
    handle_cheat_word("sivet");
    EXPECT_TRUE(counters_cleared());
    // The mark is still up, so even an unknown word wipes this new score. It leaves munitions at
    // 1, and the next SIVET takes them back to 0, hence 5004.
    get_game_info(0)->score = 300;
    handle_cheat_word("nonsense");
    EXPECT_TRUE(counters_cleared());
    EXPECT_EQ(stand_in.munitions, 1);
    handle_cheat_word("SIVET");
    EXPECT_EQ(stand_in.log.back(), "display_message 7 5004");
}

TEST_F(Cheats, WithoutACraftNothingIsToldOrSent)
{
    stand_in.id = 0;
    for (const char* word : {"quintoph", "drom", "merodax", "pult", "vork_lumesta", "kimet"})
        handle_cheat_word(word);
    EXPECT_TRUE(stand_in.log.empty());
    EXPECT_EQ(stand_in.vulnerable, 0);  // the flag itself still turned
    EXPECT_EQ(cheat_mark, 1);
    stand_in.id = 7;
    stand_in.exists = 0;
    handle_cheat_word("merodax");  // told, but no repair of a gone craft
    EXPECT_EQ(stand_in.log, std::vector<std::string>{"display_message 7 5005"});
}

TEST_F(Cheats, TheBoxHandsTheTypedWordOver)
{
    Dlg_script script;
    script.actions = {dlg_set_text(1022, "DROM"), dlg_press(DLG_OK)};
    plat_dialog_set_script(&script);
    open_cheat_box();
    Dlg_script empty;
    empty.actions = {dlg_press(DLG_OK)};
    plat_dialog_set_script(&empty);
    open_cheat_box();
    // Both scripts are locals, so the dialog layer must drop its pointer before they go.
    plat_dialog_set_script(nullptr);
    EXPECT_TRUE(script.error.empty()) << script.error;
    EXPECT_TRUE(empty.error.empty()) << empty.error;
    EXPECT_EQ(stand_in.log, (std::vector<std::string>{"torpa_vesk 7 0", "display_message 7 5002"}));
}

}  // namespace
