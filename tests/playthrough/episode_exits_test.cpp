// The exits of demo levels 2 and 3 in the whole game: each level is started
// as its item of the Levels menu starts it, and the craft is put into the
// level's exit zone the way a transit moves it, or flown there by a pilot on
// the real keys; the zone must end the level. Level 2's exit lies in its open
// yard and takes the player on to level 3; level 3's exit ends the episode:
// the end film plays, the credits roll, the closing screen follows, and the
// final score is offered to the high-score table. Level 3 is also flown out
// through the gate over its platform into open space, where the craft's
// space gun fires, and home again through the gate at the far end; level
// 2 is flown down onto its yard's lava, whose heat burns the craft, and into
// its reactor hall, where a trooper shot to within an inch of its life flees
// from the craft. An impossible game counts level 1 as flown at once.

#include <gtest/gtest.h>
#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Code/actors/bodyship.h"
#include "Code/actors/project.h"
#include "Code/actors/robot.h"
#include "Code/objects/door.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/switch.h"
#include "Code/shell/dispatch.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/levelframe.h"
#include "Code/shell/screens.h"
#include "core/random.h"
#include "core/vbutton.h"
#include "framework/app.h"
#include "game/app_fixture.h"
#include "Graph/gscreen.h"
#include "pilot.h"
#include "platform/display.h"
#include "Sstage/fake_mixer.h"
#include "Sstage/sstage.h"
#include "whole_game.h"

namespace {

constexpr std::int32_t FRAME_LIMIT = 1500;
constexpr std::uint32_t SEED = 20261216;

// A step of a flight: answers true when done.
using Step = bool (*)(korv_test::Pilot& p);

struct Exit_case {
    std::int32_t level;
    GVector exit;               // the middle of the level's exit zone
    const Step* flight = nullptr;  // null: the craft is put into the zone
    int steps = 0;
    bool quit_after_flight = false;  // the run ends with the flight's last step
    std::int32_t difficulty = DIFFICULTY_NORMAL;
    // The level's robots are taken out as the flight starts: a flight along
    // the route, not a fight (their shots meet the craft, knock it about and
    // twist its aim).
    bool without_robots = false;
};

struct Exit_run {
    Exit_case c{};
    std::int32_t frame = 0;
    std::int32_t placed = 0;            // the frame the craft was put into the zone or took off
    std::int32_t next_level = 0;        // the level in play after the exit
    bool credits = false, final_screen = false;
    std::int32_t credits_frames = 0, final_frames = 0;  // drawn of each
    std::int32_t credits_green = 0, final_green = 0;    // text pixels in the green asked for, on a frame of each
    std::int32_t credits_grey = 0;                      // the far star layer's points on that frame of the credits
    std::int32_t offered = -1;          // the high-score place asked for; -1 never asked
    std::int32_t film_frames = 0;       // presented while the end film played
    std::int32_t film_lit = 0;          // pixels not black on the film's most lit early frame
    bool film_after_credits = false;    // the film was seen once the credits had begun
    std::int32_t step = 0;              // of the flight
    std::int32_t space_frames = 0;      // in open space
    std::int32_t space_shots = 0;       // frames with a space gun's shot or a homing missile in flight
    bool back_inside = false;           // inside again after open space
    std::int32_t burnt = 0;             // the most damage the craft took in a frame over level 2's lava
    // Level 2's reactor trooper while it flees (in combat, fleeing): the
    // frames it fled, its strength then, and the robnav node it first made for.
    std::int32_t flee_frames = 0, flee_strength = -1, flee_node = 0;
    // Level 3's vault door: its state as the craft came up to it in the
    // passage (-1 never), and whether it swung shut with the craft in the vault.
    std::int32_t vault_door_reached = -1;
    bool vault_door_shut_behind = false;
};

Exit_run* run = nullptr;
std::uint32_t fake_ticks = 100000;
korv_test::Pilot pilot;

// The closing screens' texts are green, and the credits' far stars grey
// (192 in each channel), in the 16-bit frame.
constexpr std::uint16_t TEXT_GREEN_565 = 0x07E0, STAR_GREY_565 = 0xC618;
constexpr std::int32_t CREDITS_LOOKED_AT = 40;  // frames: the first rows have scrolled up into view
constexpr std::int32_t FILM_LOOKED_AT = 10;     // frames of the end film: its first pictures are up

// The pixels of the last frame shown that hold the value (or, with `other`,
// that do not).
std::int32_t shown_pixels(std::uint16_t value, bool other = false)
{
    const plat::Disp_shown s = plat::disp_last_shown();
    std::int32_t n = 0;
    if (s.pixels && s.bpp == 16)
        for (std::int32_t y = 0; y < s.height; ++y) {
            const auto* row = reinterpret_cast<const std::uint16_t*>(static_cast<const std::uint8_t*>(s.pixels) +
                                                                     std::ptrdiff_t(y) * s.pitch);
            const auto held = std::int32_t(std::count(row, row + s.width, value));
            n += other ? s.width - held : held;
        }
    return n;
}

// What the end film showed, seen from its loop (the test's frames stop
// while it plays): the frames presented, and the most lit of its first ones
// (while it starts, every other frame shown may still be the black one of
// the other buffer).
void note_film()
{
    static std::uint32_t first_frame = 0;
    if (!run->film_frames)
        first_frame = gscreen.frame_counter;
    run->film_frames = std::max<std::int32_t>(1, std::int32_t(gscreen.frame_counter - first_frame));
    run->film_after_credits |= run->credits_frames > 0;
    if (run->film_frames <= FILM_LOOKED_AT)
        run->film_lit = std::max(run->film_lit, shown_pixels(0, true));
}

// The clock: every frame is 50 ms long. After an exit (the level-end wait,
// the end film and the closing screens) it moves on by itself at every look,
// so that the film runs to its end as it does for a player who watches it.
std::uint32_t ticks()
{
    if (run && film_in_play())
        note_film();
    return level_complete || film_in_play() || current_selection == GAME_COMPLETE ||
                   current_selection == FINAL_SCREEN
               ? (fake_ticks += 20)
               : fake_ticks;
}

std::int32_t (*real_typed_char)() = nullptr;
std::int32_t (*real_hiscore_place)(std::uint32_t) = nullptr;

// Within the heat zone over level 2's lava: 4 units round its middle, from
// under its surface to 3.5 units over it.
bool craft_over_lava(const GVector& pos)
{
    const GVector lo = korv_test::file_units(106, -15, 296), hi = korv_test::file_units(114, -11.5, 304);
    return pos.x >= lo.x && pos.x <= hi.x && pos.y >= lo.y && pos.y <= hi.y && pos.z >= lo.z && pos.z <= hi.z;
}

constexpr std::int32_t FLEEING = 2;  // the combat submode of a fleeing robot

// Level 2's reactor trooper; 0 once it is gone.
Object_id trooper_id()
{
    const sSymbol* s = getsym("reactor_trooper");
    const Object_id id = s->value.tag == CELL_OBJECT ? cell_object_id(s->value) : 0;
    return id && object_class(id) ? id : 0;
}
const sRobot* trooper() { return robot_of(trooper_id()); }

void note_trooper()
{
    const sRobot* r = trooper();
    if (!r || r->mode != ROBOT_COMBAT || r->submode != FLEEING)
        return;
    if (!run->flee_frames++)
        run->flee_strength = r->strength;
    if (!run->flee_node)
        run->flee_node = std::int32_t(r->pursuit_node);
}

void note_vault_door(const GVector& craft)
{
    const sSymbol* s = getsym("vault_door");
    const sMorpDoor* d = s->value.tag == CELL_OBJECT ? morpdoor_of(cell_object_id(s->value)) : nullptr;
    if (!d)
        return;
    if (run->vault_door_reached < 0 && craft.z >= 232 * 1024 && craft.z < 237 * 1024)
        run->vault_door_reached = d->state;
    if (craft.z > 241 * 1024 && (d->state == DOOR_CLOSING || d->state == DOOR_CLOSED))
        run->vault_door_shut_behind = true;
}

void frame()
{
    ++run->frame;
    if (run->frame == 1) {
        // The robots' choices alike in every run.
        korv_test::start_whole_game_frames(SEED);
        // The closing screens go on at a key: Esc leaves the credits once
        // their first rows have come up, and then the closing screen once shown.
        real_typed_char = shell_hooks.typed_char;
        shell_hooks.typed_char = [] {
            return (current_selection == GAME_COMPLETE && run->credits_frames >= CREDITS_LOOKED_AT) ||
                           (current_selection == FINAL_SCREEN && run->final_frames >= 2)
                       ? std::int32_t{KEY_ESC}
                       : call_hook(real_typed_char);
        };
        real_hiscore_place = shell_hooks.hiscore_place;
        shell_hooks.hiscore_place = [](std::uint32_t score) {
            run->offered = call_hook(real_hiscore_place, score);
            return 0;  // no table window in a test
        };
    }
    const sGameinfo* g = get_game_info(0);
    if (run->frame == 3) {
        get_game_info(0)->ship_type = run->c.difficulty;  // the front end's new-game item of that difficulty
        start_new_game(1, run->c.level);                  // the Levels menu's item
    }
    const bool in_level = run->frame > 3 && current_world == WORLD_SIM && current_selection == ENTER_SIM &&
                          std::int32_t(g->level) == run->c.level && player_id && bodyship_of(player_id);
    if (in_level && run->c.flight) {
        if (!run->placed)
            run->placed = run->frame;
        if (run->c.without_robots && run->frame == run->placed)
            for (Object_id id = 1; id <= object_highest_id(); ++id)
                if (robot_of(id))
                    send_msg0(id, engine_sel.kill);
        if (run->step < run->c.steps && run->c.flight[run->step](pilot))
            ++run->step;
    } else if (in_level && !run->placed) {
        sBodyship* b = bodyship_of(player_id);
        b->pos = run->c.exit;
        b->velocity = {0, 0, 0};
        run->placed = run->frame;
    }
    const sBodyship* before = in_level ? bodyship_of(player_id) : nullptr;
    const std::int32_t damage = before ? before->damage : 0;
    game_frame();
    fake_ticks += 50;
    const sBodyship* after = in_level ? bodyship_of(player_id) : nullptr;
    if (run->c.level == 2 && before && after && after->damage > damage && craft_over_lava(after->pos))
        run->burnt = std::max(run->burnt, after->damage - damage);
    if (run->c.level == 2 && after)
        note_trooper();
    if (run->c.level == 3 && after)
        note_vault_door(after->pos);
    if (in_level && current_environment == ENV_SPACE)
        ++run->space_frames;
    if (in_level && run->space_frames && current_environment == ENV_INSIDE)
        run->back_inside = true;
    for (Object_id id = 1; in_level && id <= object_highest_id(); ++id)
        if (const sProject* shot = object_class(id) ? project_of(id) : nullptr; shot && (shot->kind == 15 || shot->kind == 17)) {
            ++run->space_shots;
            break;
        }
    if (run->placed && std::int32_t(g->level) != run->c.level && g->level && !run->next_level)
        run->next_level = std::int32_t(g->level);
    run->credits |= current_selection == GAME_COMPLETE;
    run->final_screen |= current_selection == FINAL_SCREEN;
    if (current_selection == GAME_COMPLETE && ++run->credits_frames == CREDITS_LOOKED_AT) {
        run->credits_green = shown_pixels(TEXT_GREEN_565);
        run->credits_grey = shown_pixels(STAR_GREY_565);
    }
    if (current_selection == FINAL_SCREEN && ++run->final_frames == 2)
        run->final_green = shown_pixels(TEXT_GREEN_565);
    if (run->next_level || run->frame >= FRAME_LIMIT || (run->c.quit_after_flight && run->step >= run->c.steps))
        app_quit = 1;
}

struct Episode_exits : korv_test::Whole_game_test {
    // One whole run in a process of its own, from a fresh user folder.
    Exit_run play(const Exit_case& c)
    {
        Exit_run r;
        r.c = c;
        run_game(
            "Korvastel episode exits", frame, ticks, "-kg",
            [&r] {
                // Sounds end by the recording mixer's rule, not the device's clock.
                sstage_set_mixer(&fake_mixer_ops());
                run = &r;
            },
            [&r, this](int rc) {
                std::ofstream(result_file()) << rc << ' ' << r.placed << ' ' << r.next_level << ' ' << r.credits
                                             << ' ' << r.final_screen << ' ' << r.offered << ' ' << r.step << ' '
                                             << r.credits_green << ' ' << r.final_green << ' ' << r.credits_grey << ' '
                                             << r.film_frames << ' ' << r.film_lit << ' ' << r.film_after_credits
                                             << ' ' << r.space_frames << ' ' << r.space_shots << ' ' << r.back_inside
                                             << ' ' << r.burnt << ' ' << r.flee_frames << ' ' << r.flee_strength
                                             << ' ' << r.flee_node << ' ' << r.vault_door_reached << ' '
                                             << r.vault_door_shut_behind << '\n';
            });
        int rc = -1;
        std::ifstream(result_file()) >> rc >> r.placed >> r.next_level >> r.credits >> r.final_screen >> r.offered >>
            r.step >> r.credits_green >> r.final_green >> r.credits_grey >> r.film_frames >> r.film_lit >>
            r.film_after_credits >> r.space_frames >> r.space_shots >> r.back_inside >> r.burnt >> r.flee_frames >>
            r.flee_strength >> r.flee_node >> r.vault_door_reached >> r.vault_door_shut_behind;
        EXPECT_EQ(rc, 0) << "WinMain's answer";
        return r;
    }
    // A flight in the level that ends the run with its last step, flown to its end.
    Exit_run fly(std::int32_t level, const Step* flight, int steps)
    {
        Exit_case c{level, GVector{}, flight, steps};
        c.quit_after_flight = true;
        const Exit_run r = play(c);
        EXPECT_NE(r.placed, 0) << "level " << level << " never started";
        EXPECT_EQ(r.step, steps) << "the pilot got to step " << r.step << " of " << steps;
        return r;
    }
};

using korv_test::file_units;

GVector at(std::int32_t x, std::int32_t y, std::int32_t z) { return {x * 1024, y * 1024, z * 1024}; }

GVector position_of(const char* name)
{
    const sSymbol* s = getsym(name);
    return s->value.tag == CELL_OBJECT ? instance_of<sBase>(cell_object_id(s->value))->pos : GVector{};
}

// Shoots the switch until it shows itself on and stays on for a second (a
// second shot still in flight turns it off again).
bool switch_turned_on(korv_test::Pilot& p, const char* name)
{
    static std::int32_t on_for = 0;
    const sSymbol* s = getsym(name);
    const sSwitch* sw = switch_of(cell_object_id(s->value));
    if (sw->shape == sw->active_shape) {
        p.release_all();
        return ++on_for >= 20;
    }
    on_for = 0;
    p.shoot_at(sw->pos);
    return false;
}

// Level 2 as a player flies it: through the gallery's door and force screen
// into the reactor hall, the yard switch shot from beside the core, out
// through the opened gate and across the yard to the exit.
const Step level_two[] = {
    [](korv_test::Pilot& p) { return p.fly_to(file_units(0, 0, 200)); },
    [](korv_test::Pilot& p) { return p.fly_to(file_units(0, 0, 240)); },
    [](korv_test::Pilot& p) {
        const sSymbol* guard = getsym("reactor_guard2");
        if (guard->value.tag != CELL_OBJECT || !object_class(cell_object_id(guard->value))) {
            p.release_all();
            return true;
        }
        p.shoot_at(position_of("reactor_guard2"));
        return false;
    },
    [](korv_test::Pilot& p) { return p.fly_to(file_units(24, -8, 254), 3); },
    [](korv_test::Pilot& p) { return switch_turned_on(p, "yard_switch"); },
    [](korv_test::Pilot& p) { return p.fly_to(file_units(30, -10, 265), 2); },
    [](korv_test::Pilot& p) { return p.fly_to(file_units(45, -10, 265), 2); },
    [](korv_test::Pilot& p) { return p.fly_to(file_units(140, 0, 330), 0); },
};

// Done once the craft stands in the given box (file units), as a transit
// leaves it.
bool craft_within(double x0, double y0, double z0, double x1, double y1, double z1)
{
    const GVector& pos = bodyship_of(player_id)->pos;
    const GVector lo = file_units(x0, y0, z0), hi = file_units(x1, y1, z1);
    return pos.x >= lo.x && pos.x <= hi.x && pos.y >= lo.y && pos.y <= hi.y && pos.z >= lo.z && pos.z <= hi.z;
}

// Level 3 as a player flies it: up the shaft on its updraught to the upper
// hall and out onto the platform, the vault switch shot from close by until its gate lifts,
// the teleport back down to the dock, then through the passage's gate and
// the vault's open door (it shuts behind the craft) to the exit at the vault's back,
// kept clear of the core's pull along the vault's side.
const Step level_three[] = {
    [](korv_test::Pilot& p) { return p.fly_to(file_units(0, 5, 185), 2); },
    [](korv_test::Pilot& p) { return p.fly_to(file_units(0, 62, 185), 4); },
    [](korv_test::Pilot& p) { return p.fly_to(file_units(0, 65, 195), 3); },
    [](korv_test::Pilot& p) { return p.fly_to(file_units(0, 65, 240), 3); },
    [](korv_test::Pilot& p) { return p.fly_to(file_units(0, 63, 318), 2); },
    // The vault's gate stays up once its switch has been on: done when it
    // lifts, whatever stray shots of the platform's robots do to the switch.
    [](korv_test::Pilot& p) {
        const sDoor* gate = door_of(cell_object_id(getsym("vault_gate")->value));
        if (gate && gate->state != DOOR_CLOSED) {
            p.release_all();
            return true;
        }
        p.shoot_at(position_of("vault_switch"));
        return false;
    },
    [](korv_test::Pilot& p) {
        if (craft_within(-20, -5, 130, 20, 15, 200)) {
            p.release_all();
            return true;
        }
        p.fly_to(position_of("platform_teleport"), 0);
        return false;
    },
    [](korv_test::Pilot& p) { return p.fly_to(file_units(0, 0, 196), 2); },
    [](korv_test::Pilot& p) { return p.fly_to(file_units(0, 0, 228), 2); },
    [](korv_test::Pilot& p) {
        if (craft_within(-25, -5, 241, 25, 20, 290)) {
            p.release_all();
            return true;
        }
        p.fly_to(file_units(0, 0, 250), 2);
        return false;
    },
    [](korv_test::Pilot& p) { return p.fly_to(file_units(-18, 0, 248), 2); },
    [](korv_test::Pilot& p) { return p.fly_to(file_units(-18, 0, 286), 2); },
    [](korv_test::Pilot& p) { return p.fly_to(file_units(0, 5, 284), 0); },
};

// Level 3 flown to its platform as above, up through the gate over it into
// open space, the space gun fired at the nearest delta there (with the
// second row's fire key too), and home through the gate at the far end.
const Step open_space[] = {
    level_three[0],
    level_three[1],
    level_three[2],
    level_three[3],
    [](korv_test::Pilot& p) {
        if (craft_within(-200, 200, 100, 200, 400, 500)) {
            p.release_all();
            return true;
        }
        p.fly_to(position_of("orbit_gate"), 0);
        return false;
    },
    [](korv_test::Pilot&) { return current_environment == ENV_SPACE; },
    [](korv_test::Pilot& p) {
        if (run->space_shots) {
            p.release_all();
            p.set_key(SDL_SCANCODE_M, false);
            return true;
        }
        p.shoot_at(position_of("orbit_delta1"));
        p.set_key(SDL_SCANCODE_M, p.held[SDL_SCANCODE_SPACE]);
        return false;
    },
    [](korv_test::Pilot& p) {
        if (craft_within(-80, 55, 230, 80, 120, 340)) {
            p.release_all();
            return true;
        }
        p.fly_to(position_of("orbit_return"), 0);
        return false;
    },
};

TEST_F(Episode_exits, LevelThreeFlownOutIntoOpenSpaceFiresItsSpaceGunAndComesBack)
{
    const Exit_run r = fly(3, open_space, int(std::size(open_space)));
    EXPECT_GT(r.space_frames, 0) << "never in open space";
    EXPECT_GT(r.space_shots, 0) << "no space gun's shot";
    EXPECT_TRUE(r.back_inside) << "not inside again after open space";
}

// Level 2 flown into its yard as above, then down onto the lava, where the
// heat over it scorches the craft on its way in (400) and burns it on while
// it stays (15 a frame); scraping the surface alone hurts far less.
const Step lava[] = {
    level_two[0], level_two[1], level_two[2], level_two[3], level_two[4], level_two[5], level_two[6],
    [](korv_test::Pilot& p) {
        if (run->burnt > 0) {
            p.release_all();
            return true;
        }
        p.fly_to(file_units(110, -13, 300), 0);
        return false;
    },
};

TEST_F(Episode_exits, LevelTwosLavaBurnsTheCraftFlownDownOntoIt)
{
    const Exit_run r = fly(2, lava, int(std::size(lava)));
    EXPECT_GE(r.burnt, 400) << "the lava's heat never scorched the craft";
}

// A shot of the craft's still in flight.
bool craft_shot_in_flight()
{
    for (Object_id id = 1; id <= object_highest_id(); ++id)
        if (const sProject* shot = object_class(id) ? project_of(id) : nullptr; shot && shot->firer == player_id)
            return true;
    return false;
}

// Level 2 flown into its reactor hall as above (its near guard shot down),
// to within 22 units of the trooper by the core, which is shot at one shot
// at a time, each let land before the next, until it is weaker than its
// family flees at; for ten seconds the craft then keeps out of the trooper's
// close range (where it would turn to fight) while the trooper breaks off
// and makes for one of the hall's way points.
const Step trooper_flees[] = {
    level_two[0], level_two[1], level_two[2],
    [](korv_test::Pilot& p) {
        const sRobot* r = trooper();
        return r && p.fly_to(r->pos, 22);
    },
    [](korv_test::Pilot& p) {
        const sRobot* r = trooper();
        if (!r || r->strength <= 0)
            return false;  // shot dead: the run ends at its frame limit
        if (r->strength < robot_class_of(trooper_id())->flee_value) {
            p.release_all();
            return true;
        }
        if (craft_shot_in_flight()) {
            p.set_key(SDL_SCANCODE_SPACE, false);
            p.aim(r->pos);
            return false;
        }
        p.shoot_at(r->pos);
        return false;
    },
    [](korv_test::Pilot& p) {
        static std::int32_t held = 0;
        // Kept out of the trooper's close range, where it would turn to fight.
        const sRobot* r = trooper();
        const bool close = r && p.towards(r->pos).distance < 16;
        if (r)
            p.aim(r->pos);
        p.set_key(SDL_SCANCODE_Z, close);
        p.set_key(SDL_SCANCODE_S, !close);
        return ++held >= 200;
    },
};

TEST_F(Episode_exits, LevelTwosTrooperShotNearlyDeadFleesFromTheCraft)
{
    const Exit_run r = fly(2, trooper_flees, int(std::size(trooper_flees)));
    ASSERT_GT(r.flee_frames, 0) << "the trooper never fled";
    EXPECT_GT(r.flee_strength, 0);
    EXPECT_LT(r.flee_strength, 150) << "it fled while still strong";
    EXPECT_NE(r.flee_node, 0) << "it fled towards no robnav node";
}

// An impossible game needs no training: level 1 counts as flown as soon as
// it starts, with the craft left at its start, and the game goes on to level 2.
TEST_F(Episode_exits, AnImpossibleGameCountsLevelOneAsFlownAtOnce)
{
    Exit_case c{1, at(0, 0, 160)};
    c.difficulty = DIFFICULTY_IMPOSSIBLE;
    const Exit_run r = play(c);
    ASSERT_NE(r.placed, 0) << "level 1 never started";
    EXPECT_EQ(r.next_level, 2) << "level 1 did not end by itself";
}

TEST_F(Episode_exits, LevelTwosYardExitLeadsOnToLevelThree)
{
    const Exit_run r = play({2, at(140, 0, 330)});
    ASSERT_NE(r.placed, 0) << "level 2 never started";
    EXPECT_EQ(r.next_level, 3) << "the yard's exit zone did not end the level";
}

TEST_F(Episode_exits, LevelTwoFlownFromItsStartReachesTheYardExit)
{
    const Exit_run r = play({2, at(140, 0, 330), level_two, int(std::size(level_two))});
    ASSERT_NE(r.placed, 0) << "level 2 never started";
    EXPECT_EQ(r.next_level, 3) << "the pilot got to step " << r.step << " of " << std::size(level_two);
}

TEST_F(Episode_exits, LevelThreeFlownFromTheDockEndsTheEpisode)
{
    const Exit_run r = play({3, at(0, 5, 284), level_three, int(std::size(level_three)), false, DIFFICULTY_NORMAL, true});
    ASSERT_NE(r.placed, 0) << "level 3 never started";
    EXPECT_TRUE(r.credits) << "the pilot got to step " << r.step << " of " << std::size(level_three);
    EXPECT_GE(r.film_frames, FILM_LOOKED_AT) << "the end film did not play";
    EXPECT_EQ(r.vault_door_reached, DOOR_OPEN) << "the vault's door was not open as the craft came";
    EXPECT_TRUE(r.vault_door_shut_behind) << "the vault's door did not shut behind the craft";
}

TEST_F(Episode_exits, LevelThreesExitEndsTheEpisodeWithCreditsAndTheHighScores)
{
    const Exit_run r = play({3, at(0, 5, 284)});
    ASSERT_NE(r.placed, 0) << "level 3 never started";
    // The end film first, its pictures on the screen, then the credits.
    EXPECT_GE(r.film_frames, FILM_LOOKED_AT) << "the end film did not play";
    EXPECT_GT(r.film_lit, 1000) << "the end film's frames were black";
    EXPECT_FALSE(r.film_after_credits) << "the end film played after the credits had begun";
    EXPECT_TRUE(r.credits) << "no credits";
    EXPECT_TRUE(r.final_screen) << "no closing screen";
    EXPECT_GE(r.offered, 0) << "the final score was never offered to the high-score table";
    // Each screen's text drawn in the green asked for (a glyph row or more).
    EXPECT_GT(r.credits_green, 100) << "the credits' text is not green";
    EXPECT_GT(r.final_green, 100) << "the closing screen's text is not green";
    EXPECT_GT(r.credits_grey, 32) << "the credits' far stars are not drawn grey";
}

}  // namespace
