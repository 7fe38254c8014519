// The end of the game as a player meets it, twice in one run: the game
// started normally (the logo films, the front end), the demo episode begun
// with Return at the front end's normal game and each of its three levels
// left through its exit zone (the craft put into it once the level's start
// camera has flown); the end film, then the credits, which Esc
// (a real key, through the window system's queue, with the level's keys
// still about) leaves for the closing screen; its Esc offers the final score
// to the high-score table, whose window takes the typed name, and the front
// end follows. A second game, level 3 from the Levels menu, finished in the
// same run shows its credits again and enters its own score.

#include <gtest/gtest.h>
#include <SDL.h>

#include <fstream>
#include <string>
#include <vector>

#include "Code/actors/bodyship.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/playstate.h"
#include "Code/shell/dispatch.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/hiscore.h"
#include "Code/shell/screens.h"
#include "platform/dialog.h"
#include "Sstage/fake_mixer.h"
#include "Sstage/sstage.h"
#include "whole_game.h"

namespace {

constexpr std::int32_t FRAME_LIMIT = 3000;
constexpr std::uint32_t SEED = 20261217;
constexpr std::int32_t GAMES = 2;
constexpr std::int32_t CREDITS_LOOKED_AT = 30;  // frames of the credits before Esc
// What each game's kills brought: places 7 and then 6 of the table (between
// its built-in entries of 555555 and 444444, then 666666 and 555555).
constexpr std::int32_t SCORES[] = {500000, 600000};

struct Game_end {
    std::int32_t started = 0;        // the frame the game was asked for
    std::string levels = "-";        // the levels whose exit zone the craft was put into, in turn
    std::int32_t credits_frames = 0;
    std::string selections;          // each selection in turn from the credits on
    std::int32_t final_frames = 0;
    std::int32_t score = -1;         // the game's final score as the closing screen had it
    bool back_in_front_end = false;
};

struct End_run {
    std::int32_t frame = 0;
    std::int32_t game = 0;  // of GAMES, 0-based
    Game_end games[GAMES];
    SDL_Scancode key_up = SDL_SCANCODE_UNKNOWN;  // the pushed key, up again
    std::int32_t key_up_at = 0;                  // on this frame
};

End_run* run = nullptr;
Dlg_script names;
std::uint32_t fake_ticks = 100000;

// The level-end wait, the films and the closing screens go on by the clock:
// it moves on by itself at every look there.
std::uint32_t ticks()
{
    return level_complete || film_in_play() || current_selection == GAME_COMPLETE ||
                   current_selection == FINAL_SCREEN
               ? (fake_ticks += 20)
               : fake_ticks;
}

// A key down now and up on the next frame, through the window system's queue.
void press(SDL_Scancode key)
{
    korv_test::push_key(key, true);
    run->key_up = key;
    run->key_up_at = run->frame + 1;
}

// The middle of each demo level's exit zone, in world units.
const GVector exits[] = {{34 * 1024, 0, 326 * 1024}, {140 * 1024, 0, 330 * 1024}, {0, 5 * 1024, 284 * 1024}};

void frame()
{
    ++run->frame;
    if (run->frame == 1)
        korv_test::start_whole_game_frames(SEED);
    if (run->key_up_at == run->frame)
        korv_test::push_key(run->key_up, false);
    Game_end& g = run->games[run->game];
    sGameinfo* slot = get_game_info(0);
    if (!g.started && current_world == WORLD_GUI && current_selection == ENTER_GUI && run->frame > 5) {
        if (run->game == 0) {
            press(SDL_SCANCODE_RETURN);  // the front end's normal game, ahead of its craft
        } else {
            slot->ship_type = DIFFICULTY_NORMAL;
            start_new_game(1, 3);  // the Levels menu's item
        }
        g.started = run->frame;
    }
    const std::int32_t level = std::int32_t(slot->level);
    if (g.started && current_world == WORLD_SIM && current_selection == ENTER_SIM && level >= 1 && level <= 3 &&
        g.levels.find(char('0' + level)) == std::string::npos && player_id && bodyship_of(player_id) &&
        !level_loaded && !controls_frozen) {  // the level's start camera has flown
        if (level == 3)
            slot->score = SCORES[run->game];  // what the game's kills brought
        sBodyship* b = bodyship_of(player_id);
        b->pos = exits[level - 1];
        b->velocity = {0, 0, 0};
        g.levels += char('0' + level);
    }
    game_frame();
    fake_ticks += 50;
    if (current_selection == GAME_COMPLETE || !g.selections.empty()) {
        const std::string now = std::to_string(current_selection);
        if (g.selections.empty() || g.selections.substr(g.selections.rfind(',') + 1) != now)
            g.selections += (g.selections.empty() ? "," : ",") + now;
    }
    if (current_selection == GAME_COMPLETE && ++g.credits_frames == CREDITS_LOOKED_AT) {
        press(SDL_SCANCODE_ESCAPE);
    }
    if (current_selection == FINAL_SCREEN && ++g.final_frames == 2) {
        g.score = std::int32_t(final_score);
        press(SDL_SCANCODE_ESCAPE);
    }
    if (g.credits_frames && current_world == WORLD_GUI && current_selection == ENTER_GUI) {
        g.back_in_front_end = true;
        if (++run->game == GAMES)
            app_quit = 1;
    }
    if (run->frame >= FRAME_LIMIT)
        app_quit = 1;
}

struct GameEnd : korv_test::Whole_game_test {};

TEST_F(GameEnd, CreditsClosingScreenAndHighScoreEntryTwiceInOneRun)
{
    End_run r;
    run_game(
        "Korvastel game end", frame, ticks, "",
        [&r] {
            sstage_set_mixer(&fake_mixer_ops());
            run = &r;
            // The name typed into each high-score entry.
            names.actions = {dlg_set_text(8002, "ace"), dlg_press(HISCORE_OK_ID), dlg_set_text(8002, "bee"),
                             dlg_press(HISCORE_OK_ID)};
            plat_dialog_set_script(&names);
        },
        [&r, this](int rc) {
            std::ofstream out(result_file());
            out << rc << ' ' << names.shown.size() << ' ' << names.next << ' ' << names.error.empty() << '\n';
            for (const Game_end& g : r.games)
                out << g.started << ' ' << g.levels << ' ' << g.credits_frames << ' ' << g.selections << ' '
                    << g.final_frames << ' ' << g.score << ' ' << g.back_in_front_end << '\n';
        });
    int rc = -1;
    std::size_t shown = 0, played = 0;
    bool no_error = false;
    std::ifstream in(result_file());
    in >> rc >> shown >> played >> no_error;
    EXPECT_EQ(rc, 0);
    for (int i = 0; i < GAMES; ++i) {
        Game_end g;
        in >> g.started >> g.levels >> g.credits_frames >> g.selections >> g.final_frames >> g.score >>
            g.back_in_front_end;
        SCOPED_TRACE("game " + std::to_string(i + 1));
        // The first game the whole episode from the front end's new game, the
        // second level 3 from the Levels menu.
        EXPECT_EQ(g.levels, i == 0 ? "-123" : "-3");
        EXPECT_GE(g.credits_frames, CREDITS_LOOKED_AT) << "no credits";
        // The credits, the closing screen, the front end: nothing in between.
        EXPECT_EQ(g.selections, ",14,15,6");
        EXPECT_GE(g.final_frames, 2) << "no closing screen";
        EXPECT_TRUE(g.back_in_front_end);
        EXPECT_EQ(g.score, SCORES[i]) << "the closing screen's final score is not this game's";
    }
    EXPECT_EQ(shown, 2u) << "the high-score window did not come up for each game";
    EXPECT_EQ(played, 4u) << "the names were not typed into it";
    EXPECT_TRUE(no_error);
    // The table as written: each game's typed name at its place.
    std::ifstream table(user / "saves" / "hiscore.inf");
    std::vector<std::string> lines;
    for (std::string line; std::getline(table, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[5].substr(0, 13), "\"BEE\"<600000>") << lines[5];
    EXPECT_EQ(lines[7].substr(0, 13), "\"ACE\"<500000>") << lines[7];
}

}  // namespace
