// The fight as a player meets it, in the whole game started through WinMain:
// for one robot of each family a demo level holds, the craft is put in front
// of it, the robot is woken, and the craft shoots it until it dies, with one
// gun a case: the starting gun of row 0 (F), or another gun chosen by its
// number key for row 1 (Space). Each fight starts
// from a load (F10) of the game saved at the level's start, so that no fight
// meets a robot an earlier one woke or hurt, and the robots standing near the
// target are killed first, as a player would. Before the starting gun's fight
// the craft holds its fire until the robot's own gun has damaged it (robots
// that carry no gun excepted), and after each kill it looks for the wreck the
// robot leaves where it died. A guided missile is flown onto the robot with
// the turn keys. Every step waits on what the game shows, not on a count of
// frames; the counts are only the limits of a step that never ends.
//
// Also a save made while a gun of the first mount row is being changed: the
// load brings up the gun the player chose, and it fires. And a sleeping robot
// of level 1 shot once with the rocket gun from in front of it (it sees the
// craft, but has not left its sleep when the rocket strikes): it dies, never
// recoiling, leaves its wreck and gives its pickups.

#include <gtest/gtest.h>
#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Code/actors/bodyship.h"
#include "Code/actors/gun.h"
#include "Code/actors/homing.h"
#include "Code/actors/pickup.h"
#include "Code/actors/project.h"
#include "Code/actors/robot.h"
#include "Code/actors/weapon_state.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/gameslots.h"
#include "Code/objects/playstate.h"
#include "Code/objects/registry.h"
#include "Code/net/shellhooks.h"
#include "Code/objects/room.h"
#include "Code/objects/volume.h"
#include "Graph/gmath.h"
#include "Graph/gray.h"
#include "Code/shell/dispatch.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/levelframe.h"
#include "Sstage/fake_mixer.h"
#include "Sstage/sstage.h"
#include "World/class.h"
#include "pilot.h"
#include "whole_game.h"

Msg bodyship_hit(Object_id id, Msg attacker, Msg damage);  // the craft's own `hit`

namespace {

constexpr std::uint32_t SEED = 20261217;
constexpr std::int32_t FIGHT_FRAMES = 400;   // a fight not over by then has failed
constexpr std::int32_t ENDURE_FRAMES = 300;  // the robot's time to hit the craft
constexpr std::int32_t MOUNT_FRAMES = 60;
constexpr std::int32_t WRECK_FRAMES = 20;
constexpr std::int32_t WORN = 300;     // the robot's strength left: two hits of the weakest gun
constexpr std::int32_t NEIGHBOUR = 40 * 1024;  // a robot this near the target is cleared first
constexpr std::int32_t FOLLOW_BEYOND = 20 * 1024;  // a target this far from the craft is followed
constexpr std::int32_t RUN_FRAMES = 20000;  // a run not over by then has stuck

// The guns after the starting one: the number key of the weapon group and
// the gun slot it holds.
struct Gun_choice {
    const char* name;
    SDL_Scancode key;
    std::int32_t slot;
};
const Gun_choice other_guns[] = {
    {"photon", SDL_SCANCODE_1, 1}, {"bomb", SDL_SCANCODE_2, 4}, {"rocket", SDL_SCANCODE_3, 7},
    {"pellet", SDL_SCANCODE_4, 10}, {"ball", SDL_SCANCODE_5, 13}, {"guided", SDL_SCANCODE_7, 19},
};

enum class Step { START, ARM, SAVE, NEXT, LOAD, MOUNT, PLACE, ENDURE, FIGHT, WRECK, DONE };

struct Fight_run {
    std::int32_t level = 0, difficulty = DIFFICULTY_HARD;
    std::int32_t frame = 0, step_frame = 0, level_frames = 0;
    Step step = Step::START;
    std::vector<std::string> robots;  // the name of one robot of each family
    std::int32_t gun = -1;            // the run's gun: -1 the starting gun, else an index of other_guns
    std::size_t target = 0;
    std::string family;  // the target's class
    bool craft_hit_by_target = false;
    GVector hold_at{};  // where the craft hovers for the fight
    GVector last_seen{};  // where the target was last
    Object_id steered = 0;  // the guided missile steered last, and its aim's errors then (right, up)
    std::pair<double, double> steer_last{};
    // What the run saw: "family gun" for each robot killed, "family" for each
    // family whose gun damaged the craft and for each that left its wreck
    // where it died; the failures.
    std::set<std::string> killed, hurt_craft, wrecked, families;
    std::vector<std::string> failures;
};

// The families that carry no gun of their own (and, crates and pylons, leave
// no wreck).
const std::set<std::string> unarmed = {"Stillbot", "StillbotP", "Stillstat", "StillPstat", "Stilldyn"};

Fight_run* run = nullptr;
std::uint32_t fake_ticks = 100000;
std::uint32_t ticks() { return fake_ticks; }

Object_id named(const std::string& name)
{
    const sSymbol* s = getsym(name.c_str());
    return s->value.tag == CELL_OBJECT && robot_of(cell_object_id(s->value)) ? cell_object_id(s->value) : 0;
}

std::string gun_name() { return run->gun < 0 ? "flare" : other_guns[run->gun].name; }

Object_id current_target() { return run->target < run->robots.size() ? named(run->robots[run->target]) : 0; }

// The craft's hits, told apart by the robot whose shot (or the blast of it) made them.
Msg observed_hit(Object_id craft, Msg attacker, Msg damage)
{
    const Object_id target = current_target();
    const sProject* p = project_of(static_cast<Object_id>(attacker));
    const bool blast = p && object_class(static_cast<Object_id>(attacker)) == find_class("Blast");
    if (damage > 0 && target &&
        (static_cast<Object_id>(attacker) == target || (p && (p->firer == target || blast))))
        run->craft_hit_by_target = true;
    if (std::getenv("FIGHT_TRACE"))
        std::fprintf(stderr, "craft hit by %ld (%s) for %ld, damage %d\n", long(attacker),
                     object_class(static_cast<Object_id>(attacker)) ? object_class(static_cast<Object_id>(attacker))->name : "?",
                     long(damage), bodyship_of(craft)->damage);
    return bodyship_hit(craft, attacker, damage);
}

void press(SDL_Scancode key, bool down, SDL_Scancode modifier = SDL_SCANCODE_UNKNOWN)
{
    if (modifier != SDL_SCANCODE_UNKNOWN && down)
        korv_test::push_key(modifier, true);
    korv_test::push_key(key, down);
    if (modifier != SDL_SCANCODE_UNKNOWN && !down)
        korv_test::push_key(modifier, false);
}

korv_test::Pilot pilot;

void go(Step s)
{
    if (std::getenv("FIGHT_TRACE"))
        std::fprintf(stderr, "frame %d: step %d gun %d target %zu %s\n", run->frame, int(s), run->gun, run->target,
                     run->target < run->robots.size() ? run->robots[run->target].c_str() : "");
    run->step = s;
    run->step_frame = run->frame;
}

// The first robot of each family of the level that stands in the world and
// is drawn inside (not those a generator holds back or those of open space).
void list_robots()
{
    for (Object_id id = 1; id <= object_highest_id(); ++id) {
        const sRobot* r = robot_of(id);
        if (r && r->name && r->name != nil && (r->status & BASE_ATTACHED) && (r->env_mask & 1) &&
            !(r->status & BASE_QUEUED) && run->families.insert(object_class(id)->name).second)
            run->robots.push_back(r->name->name);
    }
}

// The craft held still where it was placed, with its nose on the robot, its guns (a unit below
// the nose) on the robot's centre.
void hold_on(Object_id robot)
{
    const sRobot* r = robot_of(robot);
    sBodyship* b = bodyship_of(player_id);
    b->pos = b->prev = run->hold_at;
    const GVector d{r->pos.x - b->pos.x, r->pos.y + 1024 - b->pos.y, r->pos.z - b->pos.z};
    // The pitch against the level distance, the heading as the engine counts it.
    const std::int32_t level = static_cast<std::int32_t>(std::hypot(double(d.x), double(d.z)));
    GMatrix facing = identity_matrix;
    init_angle_matrix(GAngles{atan2_angle(d.y, level), atan2_angle(-d.x, d.z), 0}, &facing);
    *b->matrix = facing;
    b->velocity = b->momentum = {0, 0, 0};
    b->spin = {0, 0, 0};
}

// Whether a wreck lies within a few units of p.
bool wreck_near(const GVector& p)
{
    const sClass* deadobj = find_class("Deadobj");
    for (Object_id id = 1; id <= object_highest_id(); ++id) {
        const sWorld* w = object_class(id) == deadobj ? world_part_of(id) : nullptr;
        if (w && w->shape && (w->status & BASE_ATTACHED) && std::abs(w->pos.x - p.x) < 8192 &&
            std::abs(w->pos.y - p.y) < 8192 && std::abs(w->pos.z - p.z) < 8192)
            return true;
    }
    return false;
}

// The zones that act on the craft when it enters them: the level's message
// zones (its exit among them), teleports and transits.
const std::vector<std::string> entered_zones = {"Message", "Teleport", "Transit"};
// The zones that push the craft while it stands in them. A pushed craft,
// though stopped each frame, moves within the frame before its guns fire,
// and every shot takes on the craft's speed: a gravity zone's pull sends the
// shots low, under the robot.
const std::vector<std::string> pushing_zones = {"Gravity", "Pgravity", "Wind", "Booster"};

// Whether the craft at p would stand in one of the zones.
bool in_zone(const GVector& p, std::int32_t radius, const std::vector<std::string>& zones)
{
    for (Object_id id = 1; id <= object_highest_id(); ++id) {
        const sClass* c = object_class(id);
        const sVolume* v = c ? volume_of(id) : nullptr;
        if (!v || std::find(zones.begin(), zones.end(), c->name) == zones.end())
            continue;
        const GVector centre{v->pos.x + v->offset.x, v->pos.y + v->offset.y, v->pos.z + v->offset.z};
        if (std::abs(p.x - centre.x) <= v->radii.x + radius && std::abs(p.y - centre.y) <= v->radii.y + radius &&
            std::abs(p.z - centre.z) <= v->radii.z + radius)
            return true;
    }
    return false;
}

// Whether the robot is in plain view from p: no wall or floor between.
bool in_view(const GVector& p, const sRobot* r)
{
    GVector d{r->pos.x - p.x, r->pos.y - p.y, r->pos.z - p.z};
    const std::int32_t length = approx_length(d);
    normalise_vector(d);
    GVector hit{};
    const GElement* e = ray_cast_polygons(p, d, length, hit, nullptr);
    const GVector left{hit.x - r->pos.x, hit.y - r->pos.y, hit.z - r->pos.z};
    return !e || approx_length(left) <= r->radius;
}

// The craft seven units in front of the robot, or farther when the two would
// nearly touch (or beside, above or behind it, where in front is outside the
// rooms, in a zone or behind a wall), facing it, stopped and unhurt. Out of
// the zones that push it where there is such a place, as a player fights a
// robot from outside a pull; in one where the robot has none near it.
bool place_craft(Object_id robot)
{
    const sRobot* r = robot_of(robot);
    sBodyship* b = bodyship_of(player_id);
    const GMatrix& m = *r->matrix;
    const GVector axes[] = {{m.m[6], m.m[7], m.m[8]},    {m.m[0], m.m[1], m.m[2]},    {-m.m[0], -m.m[1], -m.m[2]},
                            {m.m[3], m.m[4], m.m[5]},    {-m.m[6], -m.m[7], -m.m[8]}};
    // Clear of the robot by a few units: a craft that touches it is turned
    // off its aim by the contact.
    const std::int32_t clear = (r->radius + b->radius) / 1024 + 1;
    for (bool pushed : {false, true}) {
        for (std::int32_t distance : {std::max(7, clear + 3), std::max(5, clear + 1), std::max(10, clear + 6)}) {
            for (const GVector& a : axes) {
                const GVector at{r->pos.x + a.x * distance / 4, r->pos.y + a.y * distance / 4,
                                 r->pos.z + a.z * distance / 4};
                if (!find_room_containing(at) || in_zone(at, b->radius, entered_zones) ||
                    (!pushed && in_zone(at, b->radius, pushing_zones)) || !in_view(at, r))
                    continue;
                run->hold_at = at;
                hold_on(robot);
                return true;
            }
        }
    }
    return false;
}

// The robots standing near the target killed first, as a player would:
// a neighbour that wakes shooting at the craft can kill the target with its
// stray shots before the target's own gun has had its go.
void clear_neighbours(Object_id target)
{
    const sRobot* t = robot_of(target);
    for (Object_id id = 1; id <= object_highest_id(); ++id) {
        const sRobot* r = id == target ? nullptr : robot_of(id);
        if (r && (r->status & BASE_ATTACHED) && !(r->status & BASE_QUEUED) && r->mode != ROBOT_DEAD &&
            r->mode != ROBOT_DYING && std::abs(r->pos.x - t->pos.x) < NEIGHBOUR &&
            std::abs(r->pos.y - t->pos.y) < NEIGHBOUR && std::abs(r->pos.z - t->pos.z) < NEIGHBOUR)
            send_msg2(id, getsym("hit"), player_id, robot_class_of(id)->max_damage + 1);
    }
}

// Worn down to a strength of at most WORN, so that a weak gun against a
// strong robot takes no long fight. Only once the fight starts: a robot worn
// while it endures could die to a stray shot before its own gun has had its
// go at the craft.
void wear_down(Object_id r)
{
    sRobot* robot = robot_of(r);
    const std::int32_t max_damage = robot_class_of(r)->max_damage;
    robot->damage = std::max(robot->damage, max_damage - WORN);
    robot->strength = max_damage - robot->damage;
}

// A guided missile in flight steered onto the robot with the craft's turn
// keys, as its player would: towards the side the robot lies on (the
// nearer way round when it is behind), the key let go early while the
// missile's own turn carries its nose on (its spin runs on a while after a
// key is let go).
void steer_guided(Object_id missile, const sGuided& g, const GVector& robot)
{
    const GVector d{robot.x - g.pos.x, robot.y - g.pos.y, robot.z - g.pos.z};
    GVector local{};
    unrotate_vector(d, local, g.matrix);
    const double n =
        std::max(1.0, std::sqrt(double(local.x) * local.x + double(local.y) * local.y + double(local.z) * local.z));
    const double right = local.x / n, up = local.y / n;
    if (missile != run->steered) {
        run->steered = missile;
        run->steer_last = {right, up};
    }
    const double ahead_right = right + 6 * (right - run->steer_last.first);
    const double ahead_up = up + 6 * (up - run->steer_last.second);
    run->steer_last = {right, up};
    const bool behind = local.z < 0;
    constexpr double tolerance = 0.02;
    pilot.set_key(SDL_SCANCODE_RIGHT, ahead_right > tolerance || (behind && right >= 0));
    pilot.set_key(SDL_SCANCODE_LEFT, ahead_right < -tolerance || (behind && right < 0));
    pilot.set_key(SDL_SCANCODE_DOWN, ahead_up > tolerance);  // climb
    pilot.set_key(SDL_SCANCODE_UP, ahead_up < -tolerance);   // dive
}

void next_target()
{
    pilot.release_all();
    pilot.set_key(SDL_SCANCODE_F, false);
    ++run->target;
    go(Step::NEXT);
}

void frame()
{
    ++run->frame;
    if (run->frame == 1) {
        korv_test::start_whole_game_frames(SEED);
        // The level's end screen waits on the clock, which only this hook
        // moves: its waits move it, so that a level ended by a placed craft
        // comes back as a failure, not a hang.
        frame_hooks.wait_ms = [](std::uint32_t ms) {
            if (level_complete || game_over)
                fake_ticks += ms;
        };
        // A player who has saved before: the quick save and load keys use the
        // last slot saved (at a fresh start they open the save dialog).
        settings.last_save = 1;
        shell_hooks.hiscore_place = [](std::uint32_t) {  // the craft died after all: no table window
            run->failures.push_back("the craft died fighting " + run->family);
            run->step = Step::DONE;
            return 0;
        };
    }
    if (run->frame == 3) {
        get_game_info(0)->ship_type = run->difficulty;  // the front end's new-game item of that difficulty
        start_new_game(1, run->level);
    }
    const bool in_level = run->frame > 3 && current_world == WORLD_SIM && current_selection == ENTER_SIM &&
                          std::int32_t(get_game_info(0)->level) == run->level && player_id && bodyship_of(player_id);
    const std::int32_t t = run->frame - run->step_frame;
    sBodyship* b = in_level ? bodyship_of(player_id) : nullptr;
    // The craft put beside a robot may stand in the level's exit: the level
    // ends, and the run with it.
    if (run->step != Step::START && run->step != Step::DONE && current_world == WORLD_SIM &&
        std::int32_t(get_game_info(0)->level) != run->level) {
        run->failures.push_back("the level ended by the " + gun_name() + "'s fight with " + run->family);
        go(Step::DONE);
    }
    switch (run->step) {
    case Step::START:
        if (b && ++run->level_frames > 40) {
            add_method(object_class(player_id), "hit", 3, observed_hit);
            // The craft lasts out every fight with all its guns (the
            // constants file's VULNERABLE 0).
            bodyship_constants.vulnerable = 0;
            list_robots();
            // Every gun, its munitions, and the first mount row they go on
            // (the starting gun keeps its own row, fired by F).
            for (const Gun_choice& g : other_guns)
                collect_gun(b->weapons, g.slot);
            enable_gun_row(b->weapons, 1, 1);
            for (std::int32_t i = 0; i < CONSUMABLES; ++i)
                add_consumable(b->weapons, i, 10000);
            go(Step::ARM);
        }
        break;
    case Step::ARM:  // saved once the first mount row's gun is up
        if (b) {
            const sGun* g = gun_of(b->weapons->guns[b->weapons->row_slot[1]]);
            if (b->weapons->row_slot[1] && g && g->mount_state == GUN_MOUNTED) {
                press(SDL_SCANCODE_F9, true);  // the save
                go(Step::SAVE);
            } else if (t > MOUNT_FRAMES) {
                run->failures.push_back("the first mount row's gun never came up");
                go(Step::DONE);
            }
        }
        break;
    case Step::SAVE:
        if (t == 2)
            press(SDL_SCANCODE_F9, false);
        if (t == 4)
            go(Step::NEXT);
        break;
    case Step::NEXT:  // each fight starts from the game saved at the level's start
        if (run->target >= run->robots.size()) {
            go(Step::DONE);
            break;
        }
        press(SDL_SCANCODE_F10, true);  // the load
        go(Step::LOAD);
        break;
    case Step::LOAD:
        if (t == 2)
            press(SDL_SCANCODE_F10, false);
        if (t == 5) {
            if (run->gun < 0) {
                go(Step::PLACE);
            } else {
                press(other_guns[run->gun].key, true);
                go(Step::MOUNT);
            }
        }
        break;
    case Step::MOUNT:
        if (t == 2)
            press(other_guns[run->gun].key, false);
        if (b && t > 2) {
            const Weapon_state* s = b->weapons;
            const sGun* g = gun_of(s->guns[s->row_slot[1]]);
            if (s->row_slot[1] == other_guns[run->gun].slot && g && g->mount_state == GUN_MOUNTED)
                go(Step::PLACE);
            else if (t > MOUNT_FRAMES) {
                std::ostringstream out;
                out << gun_name() << " never came up: rows";
                for (const std::int32_t slot : s->row_slot)
                    out << ' ' << slot;
                out << ", slots";
                for (std::int32_t i = 0; i < GUN_SLOTS; ++i)
                    if (s->guns[i])
                        out << ' ' << i;
                run->failures.push_back(out.str());
                go(Step::DONE);
            }
        }
        break;
    case Step::PLACE:
        if (const Object_id r = current_target(); !r) {
            run->failures.push_back(run->robots[run->target] + " gone before its fight with the " + gun_name());
            next_target();
        } else if (!place_craft(r)) {
            run->failures.push_back(run->robots[run->target] + ": no room in front of it");
            next_target();
        } else {
            run->family = object_class(r)->name;
            clear_neighbours(r);
            send_msg0(r, getsym("activate"));
            run->craft_hit_by_target = false;
            if (run->gun < 0 && !unarmed.count(run->family)) {
                go(Step::ENDURE);
            } else {
                wear_down(r);
                go(Step::FIGHT);
            }
        }
        break;
    case Step::ENDURE:
        if (const Object_id r = current_target(); r && b) {
            hold_on(r);
            if (run->craft_hit_by_target)
                run->hurt_craft.insert(run->family);
            if (run->craft_hit_by_target || t > ENDURE_FRAMES) {
                wear_down(r);
                go(Step::FIGHT);
            }
        } else {
            go(Step::FIGHT);
        }
        break;
    case Step::FIGHT:
        if (const Object_id r = current_target(); r && b) {
            const sRobot* robot = robot_of(r);
            run->last_seen = robot->pos;
            if (robot->mode == ROBOT_DEAD || robot->mode == ROBOT_DYING || (robot->status & BASE_QUEUED)) {
                run->killed.insert(run->family + " " + gun_name());
                // The craft stops shooting: a gun held on would break the wreck.
                pilot.release_all();
                pilot.set_key(SDL_SCANCODE_F, false);
                go(Step::WRECK);
            } else if (t > FIGHT_FRAMES) {
                std::ostringstream out;
                const sBodyship* c = bodyship_of(player_id);
                out << run->robots[run->target] << " (" << object_class(r)->name << ") outlived the " << gun_name()
                    << ": strength " << robot->strength << ", mode " << robot->mode << ", radius " << robot->radius
                    << ", craft off " << (c->pos.x - robot->pos.x) / 1024 << ' ' << (c->pos.y - robot->pos.y) / 1024
                    << ' ' << (c->pos.z - robot->pos.z) / 1024 << " aim " << korv_test::Pilot::towards(robot->pos).forward;
                run->failures.push_back(out.str());
                next_target();
            } else {
                // A robot that got away (a flyer drifting off, one that backs
                // off from the craft) is followed, as its player would: the
                // craft is placed before it again.
                const GVector& at = run->hold_at;
                const std::int64_t dx = robot->pos.x - at.x, dy = robot->pos.y - at.y, dz = robot->pos.z - at.z;
                if (dx * dx + dy * dy + dz * dz > std::int64_t{FOLLOW_BEYOND} * FOLLOW_BEYOND)
                    place_craft(r);
                hold_on(r);
                const SDL_Scancode fire = run->gun < 0 ? SDL_SCANCODE_F : SDL_SCANCODE_SPACE;
                if (const sGuided* g = guided_of(b->guided_missile)) {
                    steer_guided(b->guided_missile, *g, robot->pos);
                    pilot.set_key(fire, false);
                } else {
                    pilot.release_all({fire});
                    pilot.set_key(fire, !pilot.held[fire]);  // fire in taps
                }
            }
        } else {
            run->killed.insert(run->family + " " + gun_name());  // killed and gone within one frame
            go(Step::WRECK);
        }
        break;
    case Step::WRECK:  // the wreck the robot leaves where it died
        if (wreck_near(run->last_seen))
            run->wrecked.insert(run->family);
        if (run->wrecked.count(run->family) || t > WRECK_FRAMES)
            next_target();
        break;
    case Step::DONE:
        app_quit = 1;
        break;
    }
    game_frame();
    fake_ticks += 50;
    if (run->frame > RUN_FRAMES && run->step != Step::DONE) {
        run->failures.push_back("the run stuck at step " + std::to_string(int(run->step)) + " with the " +
                                gun_name() + " and " + run->family);
        run->step = Step::DONE;
    }
}

struct Fight : korv_test::Whole_game_test {
    // The fights run on the game's smallest 4:3 screen, as a player may
    // choose it: most of a fight's time is drawing and showing its frames, and
    // this screen draws them the fastest.
    // Runs in the run's process: a configuration without the screen it
    // replaces ends that process, which the test reports.
    void give_small_screen() const
    {
        std::string cfg = read(settings_folder / "Korvstel.cfg");
        const std::size_t at = cfg.find("vidmode=\"640 480 16\"");
        if (at == std::string::npos)
            std::_Exit(7);
        cfg.replace(at, 20, "vidmode=\"320 240 16\"");
        write(settings_folder / "Korvstel.cfg", cfg);
    }
    Fight_run play(std::int32_t level, std::int32_t difficulty, std::int32_t gun)
    {
        Fight_run r;
        r.level = level;
        r.difficulty = difficulty;
        r.gun = gun;
        run_game(
            "Korvastel fight", frame, ticks, "-kg",
            [&r, this] {
                sstage_set_mixer(&fake_mixer_ops());
                give_small_screen();
                run = &r;
            },
            [&r, this](int rc) {
                std::ofstream out(result_file());
                out << rc << '\n';
                for (const auto* set : {&r.families, &r.killed, &r.hurt_craft, &r.wrecked}) {
                    for (const std::string& s : *set)
                        out << s << '\t';
                    out << '\n';
                }
                for (const std::string& s : r.failures)
                    out << s << '\t';
                out << '\n';
            });
        std::ifstream in(result_file());
        int rc = -1;
        in >> rc;
        in.ignore(1);
        EXPECT_EQ(rc, 0) << "WinMain's answer";
        auto read_set = [&in](auto add) {
            std::string line, item;
            std::getline(in, line);
            std::istringstream items(line);
            while (std::getline(items, item, '\t'))
                if (!item.empty())
                    add(item);
        };
        read_set([&r](const std::string& s) { r.families.insert(s); });
        read_set([&r](const std::string& s) { r.killed.insert(s); });
        read_set([&r](const std::string& s) { r.hurt_craft.insert(s); });
        read_set([&r](const std::string& s) { r.wrecked.insert(s); });
        read_set([&r](const std::string& s) { r.failures.push_back(s); });
        return r;
    }
};


// Every family of the level killed by the run's gun; with the starting gun
// each armed family's gun damaged the craft first, and each left its wreck
// where it died (looked for after the starting gun's kills only: the other
// guns' shots still in flight at a kill, and the bomb's and the ball's
// blasts, may break the wreck).
void expect_every_fight_won(const Fight_run& r)
{
    EXPECT_FALSE(r.families.empty()) << "the level never started";
    for (const std::string& f : r.failures)
        ADD_FAILURE() << f;
    const std::string gun = r.gun < 0 ? "flare" : other_guns[r.gun].name;
    for (const std::string& family : r.families) {
        EXPECT_TRUE(r.killed.count(family + " " + gun)) << family << " outlived the " << gun;
        if (r.gun >= 0 || unarmed.count(family))
            continue;
        EXPECT_TRUE(r.hurt_craft.count(family)) << family << "'s gun never damaged the craft";
        EXPECT_TRUE(r.wrecked.count(family)) << family << " left no wreck";
    }
}

// A level start of a difficulty and the gun its fights are fought with (-1
// the starting gun): each level at hard (its most families), and levels 1
// and 2 at easy, where other families stand in for some of them. A case a
// gun, so that each takes a few minutes at most under the sanitizers.
struct Fight_case {
    std::int32_t level, difficulty, gun;
};

// Each gun at each level start.
std::vector<Fight_case> fight_cases(std::initializer_list<std::pair<std::int32_t, std::int32_t>> starts)
{
    std::vector<Fight_case> cases;
    for (const auto& start : starts)
        for (std::int32_t gun = -1; gun < std::int32_t(std::size(other_guns)); ++gun)
            cases.push_back({start.first, start.second, gun});
    return cases;
}

std::string fight_case_name(const testing::TestParamInfo<Fight_case>& i)
{
    std::string gun = i.param.gun < 0 ? "flare" : other_guns[i.param.gun].name;
    gun[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(gun[0])));
    return "Level" + std::to_string(i.param.level) + (i.param.difficulty == DIFFICULTY_EASY ? "Easy" : "Hard") +
           "_" + gun;
}

struct FightOnLevel : Fight, testing::WithParamInterface<Fight_case> {};

TEST_P(FightOnLevel, OneRobotOfEachFamilyDiesToTheGun)
{
    expect_every_fight_won(play(GetParam().level, GetParam().difficulty, GetParam().gun));
}

INSTANTIATE_TEST_SUITE_P(DemoLevels, FightOnLevel,
                         testing::ValuesIn(fight_cases({{1, DIFFICULTY_HARD},
                                                        {1, DIFFICULTY_EASY},
                                                        {2, DIFFICULTY_HARD},
                                                        {3, DIFFICULTY_HARD},
                                                        {2, DIFFICULTY_EASY}})),
                         fight_case_name);

// A game saved while the craft changes the gun of its first mount row, the
// bomb going down or the photon gun coming up in its place: after the load
// the photon gun comes up in that row and fires, as the player asked for it.
enum class Mount_phase { GOING_DOWN, COMING_UP };

// A run of steps in level 1 of a new game, each step a case of the run's
// frame, the last its end.
struct Level_one_steps {
    std::int32_t frame = 0, step = 0, step_frame = 0, level_frames = 0;
    std::int32_t last_step = 0;
    std::string failure;
    explicit Level_one_steps(std::int32_t last) : last_step(last) {}
    void next(std::int32_t s)
    {
        step = s;
        step_frame = frame;
    }
    void fail(const std::string& why)
    {
        failure = why;
        next(last_step);
    }
    std::int32_t in_step() const { return frame - step_frame; }
    // The frame's start: the game started on the first frames; the craft
    // once the level is under way, else null.
    sBodyship* begin_frame()
    {
        ++frame;
        if (frame == 1) {
            korv_test::start_whole_game_frames(SEED);
            settings.last_save = 1;  // the quick keys use slot 1
        }
        if (frame == 3)
            start_new_game(1, 1);
        const bool in_level = frame > 3 && current_world == WORLD_SIM && current_selection == ENTER_SIM &&
                              player_id && bodyship_of(player_id);
        return in_level ? bodyship_of(player_id) : nullptr;
    }
    // The frame's end: the game's frame, the clock, and a run that sticks ended.
    void end_frame()
    {
        game_frame();
        fake_ticks += 50;
        if (frame > 2000 && step != last_step)
            fail("the run stuck at step " + std::to_string(step));
    }
};

struct Mount_save_run : Level_one_steps {
    Mount_save_run() : Level_one_steps(7) {}
    Mount_phase phase = Mount_phase::GOING_DOWN;
    bool saved_in_phase = false, mounted_after_load = false, fired_after_load = false;
};

Mount_save_run* mount_run = nullptr;

constexpr std::int32_t OLD_SLOT = 4, NEW_SLOT = 1;  // the bomb, the photon gun

const sGun* slot_gun_of(const Weapon_state* s, std::int32_t slot) { return gun_of(s->guns[slot]); }

bool row_one_shows(const Weapon_state* s, std::int32_t slot)
{
    const sGun* g = slot_gun_of(s, slot);
    return s->row_slot[1] == slot && g && g->mount_state == GUN_MOUNTED;
}

bool craft_shot_in_flight()
{
    for (Object_id id = 1; id <= object_highest_id(); ++id)
        if (const sProject* p = project_of(id); p && p->firer == player_id && (p->status & BASE_ATTACHED))
            return true;
    return false;
}

void mount_save_frame()
{
    Mount_save_run& m = *mount_run;
    sBodyship* b = m.begin_frame();
    const Weapon_state* s = b ? b->weapons : nullptr;
    const std::int32_t t = m.in_step();
    // The change of gun is in the phase the case saves in.
    const auto in_phase = [&m](const auto* state) {
        const sGun* down = slot_gun_of(state, OLD_SLOT);
        const sGun* up = slot_gun_of(state, NEW_SLOT);
        return m.phase == Mount_phase::GOING_DOWN ? down && down->mount_state == GUN_UNMOUNTING
                                                  : up && up->mount_state == GUN_MOUNTING;
    };
    switch (m.step) {
    case 0:  // the photon gun and the bomb, the bomb up in row 1
        if (b && ++m.level_frames > 40) {
            collect_gun(b->weapons, NEW_SLOT);
            collect_gun(b->weapons, OLD_SLOT);
            enable_gun_row(b->weapons, 1, 1);
            for (std::int32_t i = 0; i < CONSUMABLES; ++i)
                add_consumable(b->weapons, i, 1000);
            m.next(1);
        }
        break;
    case 1:
        if (s && row_one_shows(s, OLD_SLOT)) {
            press(SDL_SCANCODE_1, true);  // the photon gun's group
            m.next(2);
        } else if (t > MOUNT_FRAMES) {
            m.fail("the bomb never came up in row 1, which holds slot " + std::to_string(s ? s->row_slot[1] : -1));
        }
        break;
    case 2:  // the save, in the phase of the change asked for
        if (t == 2)
            press(SDL_SCANCODE_1, false);
        if (s) {
            if (in_phase(s)) {
                press(SDL_SCANCODE_F9, true);
                m.next(3);
            } else if (t > MOUNT_FRAMES) {
                m.fail("the change of gun never reached the phase of the save");
            }
        }
        break;
    case 3:  // the change goes on to its end, then the bomb is taken again
        if (t == 1 && s)  // the save is made in this frame: the change is still in its phase
            m.saved_in_phase = in_phase(s);
        if (t == 2)
            press(SDL_SCANCODE_F9, false);
        if (t > 2 && s && row_one_shows(s, NEW_SLOT)) {
            press(SDL_SCANCODE_2, true);
            m.next(4);
        } else if (t > 2 * MOUNT_FRAMES) {
            m.fail("the photon gun never came up before the load");
        }
        break;
    case 4:
        if (t == 2)
            press(SDL_SCANCODE_2, false);
        if (t > 2 && s && row_one_shows(s, OLD_SLOT)) {
            press(SDL_SCANCODE_F10, true);
            m.next(5);
        } else if (t > 2 * MOUNT_FRAMES) {
            m.fail("the bomb never came up again");
        }
        break;
    case 5:  // after the load the photon gun comes up in row 1
        if (t == 2)
            press(SDL_SCANCODE_F10, false);
        if (t > 3 && s && row_one_shows(s, NEW_SLOT)) {
            m.mounted_after_load = true;
            m.next(6);
        } else if (t > 2 * MOUNT_FRAMES && s) {
            std::ostringstream out;
            out << "after the load row 1 holds slot " << s->row_slot[1] << " (photon gun "
                << (slot_gun_of(s, NEW_SLOT) ? slot_gun_of(s, NEW_SLOT)->mount_state : -1) << ", bomb "
                << (slot_gun_of(s, OLD_SLOT) ? slot_gun_of(s, OLD_SLOT)->mount_state : -1) << ")";
            m.fail(out.str());
        }
        break;
    case 6:  // and fires
        if (b && craft_shot_in_flight()) {
            m.fired_after_load = true;
            m.next(7);
        } else if (t > MOUNT_FRAMES) {
            m.fail("the photon gun in row 1 never fired after the load");
        } else {
            pilot.set_key(SDL_SCANCODE_SPACE, !pilot.held[SDL_SCANCODE_SPACE]);
        }
        break;
    default:
        app_quit = 1;
        break;
    }
    m.end_frame();
}

// A run of level-one steps in a game of its own: `child` sets the run up in
// the game's process, `report` writes what it saw after WinMain's answer.
struct Level_one_game : korv_test::Whole_game_test {
    void play_steps(const char* name, void (*frame)(), const std::function<void()>& child,
                    const std::function<void(std::ostream&)>& report)
    {
        run_game(
            name, frame, ticks, "-kg",
            [&child] {
                sstage_set_mixer(&fake_mixer_ops());
                child();
            },
            [&report, this](int rc) {
                std::ofstream out(result_file());
                out << rc << ' ';
                report(out);
            });
    }
};

struct GunMountSave : Level_one_game, testing::WithParamInterface<Mount_phase> {};

TEST_P(GunMountSave, TheGunComingUpAtTheSaveComesUpAndFiresAfterTheLoad)
{
    Mount_save_run r;
    r.phase = GetParam();
    play_steps(
        "Korvastel mount save", mount_save_frame, [&r] { mount_run = &r; },
        [&r](std::ostream& out) {
            out << r.saved_in_phase << ' ' << r.mounted_after_load << ' ' << r.fired_after_load << '\n'
                << r.failure << '\n';
        });
    std::ifstream in(result_file());
    int rc = -1;
    bool saved_in_phase = false, mounted = false, fired = false;
    in >> rc >> saved_in_phase >> mounted >> fired;
    in.ignore(1);
    std::string failure;
    std::getline(in, failure);
    EXPECT_EQ(rc, 0) << "WinMain's answer";
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(saved_in_phase) << "the save was made outside the phase";
    EXPECT_TRUE(mounted) << "the photon gun never came up after the load";
    EXPECT_TRUE(fired) << "the photon gun never fired after the load";
}

INSTANTIATE_TEST_SUITE_P(DemoLevels, GunMountSave, testing::Values(Mount_phase::GOING_DOWN, Mount_phase::COMING_UP),
                         [](const testing::TestParamInfo<Mount_phase>& i) {
                             return std::string(i.param == Mount_phase::GOING_DOWN ? "TheOldGunGoingDown"
                                                                                   : "TheNewGunComingUp");
                         });

// A sleeping robot of level 1 and the pickups it gives when it dies.
struct Rocket_target {
    const char* robot;
    const char* cls;
    const char* pickup;  // the message of the pickup it gives, null for none
};

struct Rocket_fight_run : Level_one_steps {
    Rocket_fight_run() : Level_one_steps(5) {}
    Rocket_target target{};
    std::set<Object_id> rockets;      // the craft's rockets seen in flight
    std::vector<std::int32_t> modes;  // the robot's modes from the shot on, in turn
    std::int32_t damage_placed = 0;   // its damage when the craft was placed
    // Its activation count in the frame before the rocket struck and in that
    // frame, and whether it still slept then.
    std::int32_t active_before = -1, active_struck = -1;
    bool asleep_struck = false;
    bool killed = false, wrecked = false;
    std::vector<std::string> pickups;  // the messages of the pickups dropped
};

Rocket_fight_run* rocket_run = nullptr;
Fight_run rocket_hold;  // where place_craft holds the craft

constexpr std::int32_t ROCKET_SLOT = 7;
constexpr std::int32_t ROCKET_KIND = 3;

void rocket_fight_frame()
{
    Rocket_fight_run& m = *rocket_run;
    sBodyship* b = m.begin_frame();
    const Weapon_state* s = b ? b->weapons : nullptr;
    const std::int32_t t = m.in_step();
    const Object_id robot = named(m.target.robot);
    for (Object_id id = 1; id <= object_highest_id(); ++id)
        if (const sProject* p = project_of(id);
            p && p->firer == player_id && p->kind == ROCKET_KIND && (p->status & BASE_ATTACHED))
            m.rockets.insert(id);
    switch (m.step) {
    case 0:  // the rocket gun up in row 1
        if (b && ++m.level_frames > 40) {
            bodyship_constants.vulnerable = 0;
            collect_gun(b->weapons, ROCKET_SLOT);
            enable_gun_row(b->weapons, 1, 1);
            for (std::int32_t i = 0; i < CONSUMABLES; ++i)
                add_consumable(b->weapons, i, 1000);
            press(SDL_SCANCODE_3, true);
            m.next(1);
        }
        break;
    case 1:
        if (t == 2)
            press(SDL_SCANCODE_3, false);
        if (t > 2 && s && row_one_shows(s, ROCKET_SLOT))
            m.next(2);
        else if (t > MOUNT_FRAMES)
            m.fail("the rocket gun never came up in row 1");
        break;
    case 2:  // the craft in front of the robot, which sleeps and has not been woken
        if (const sRobot* r = robot_of(robot); !r || std::strcmp(object_class(robot)->name, m.target.cls) != 0) {
            m.fail(std::string(m.target.robot) + " is not in the level as a " + m.target.cls);
        } else if (r->mode != ROBOT_SLEEPING || r->active > 0) {
            m.fail(std::string(m.target.robot) + " woke before the shot");
        } else if (!place_craft(robot)) {
            m.fail(std::string(m.target.robot) + ": no room in front of it");
        } else {
            m.modes.push_back(r->mode);
            m.damage_placed = r->damage;
            m.next(3);
        }
        break;
    case 3:  // one tap of the fire key
        if (const sRobot* r = robot_of(robot); r && !(r->status & BASE_QUEUED)) {
            hold_on(robot);
            rocket_hold.last_seen = r->pos;
            if (r->mode != m.modes.back())
                m.modes.push_back(r->mode);
            if (r->damage == m.damage_placed) {
                m.active_before = r->active;
            } else if (m.active_struck < 0) {
                m.active_struck = r->active;
                m.asleep_struck = r->mode == ROBOT_SLEEPING;
            }
            pilot.set_key(SDL_SCANCODE_SPACE, t >= 1 && t < 3);
            if (t > FIGHT_FRAMES)
                m.fail(std::string(m.target.robot) + " outlived the rocket: strength " + std::to_string(r->strength));
        } else {
            pilot.release_all();
            m.killed = true;
            m.next(4);
        }
        break;
    case 4:  // its wreck where it died, and the pickups it gave
        if (wreck_near(rocket_hold.last_seen))
            m.wrecked = true;
        if (m.wrecked || t > WRECK_FRAMES) {
            for (Object_id id = 1; id <= object_highest_id(); ++id)
                if (const sPickup* p = pickup_of(id); p && p->p_type == 1 && (p->status & BASE_ATTACHED))
                    m.pickups.push_back(p->message ? p->message->name : "");
            m.next(5);
        }
        break;
    default:
        app_quit = 1;
        break;
    }
    m.end_frame();
}

void PrintTo(const Rocket_target& t, std::ostream* out)
{
    *out << t.robot;
}

struct RocketFight : Level_one_game, testing::WithParamInterface<Rocket_target> {};

TEST_P(RocketFight, OneRocketKillsTheSleepingRobotThatLeavesItsWreckAndGivesItsPickups)
{
    Rocket_fight_run r;
    r.target = GetParam();
    play_steps(
        "Korvastel rocket fight", rocket_fight_frame,
        [&r] {
            rocket_run = &r;
            run = &rocket_hold;
        },
        [&r](std::ostream& out) {
            out << r.killed << ' ' << r.wrecked << ' ' << r.rockets.size() << ' ' << r.active_before
                << ' ' << r.active_struck << ' ' << r.asleep_struck << '\n';
            for (const std::int32_t mode : r.modes)
                out << mode << ' ';
            out << '\n';
            for (const std::string& p : r.pickups)
                out << p << ' ';
            out << '\n' << r.failure << '\n';
        });
    std::ifstream in(result_file());
    int rc = -1;
    bool killed = false, wrecked = false;
    std::size_t rockets = 0;
    std::int32_t active_before = -1, active_struck = -1;
    bool asleep_struck = false;
    in >> rc >> killed >> wrecked >> rockets >> active_before >> active_struck >> asleep_struck;
    in.ignore(1);
    const auto words = [&in](auto add) {
        std::string line, word;
        std::getline(in, line);
        std::istringstream items(line);
        while (items >> word)
            add(word);
    };
    std::vector<std::int32_t> modes;
    words([&modes](const std::string& w) { modes.push_back(std::stoi(w)); });
    std::vector<std::string> pickups;
    words([&pickups](const std::string& w) { pickups.push_back(w); });
    std::string failure;
    std::getline(in, failure);
    EXPECT_EQ(rc, 0) << "WinMain's answer";
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(killed);
    EXPECT_EQ(rockets, 1u) << "one tap, one rocket";
    // Woken by the sight of the craft before the shot but still asleep when
    // the rocket struck, and woken again in that frame by its explosion;
    // dying, and never recoiling, after.
    EXPECT_GT(active_before, 0);
    EXPECT_GT(active_struck, active_before);
    EXPECT_TRUE(asleep_struck);
    ASSERT_FALSE(modes.empty());
    EXPECT_EQ(modes.front(), ROBOT_SLEEPING);
    EXPECT_NE(std::find(modes.begin(), modes.end(), ROBOT_DYING), modes.end()) << testing::PrintToString(modes);
    EXPECT_EQ(std::find(modes.begin(), modes.end(), ROBOT_RECOIL), modes.end()) << testing::PrintToString(modes);
    EXPECT_TRUE(wrecked) << "no wreck where it died";
    const std::vector<std::string> given = GetParam().pickup ? std::vector<std::string>{GetParam().pickup}
                                                             : std::vector<std::string>{};
    EXPECT_EQ(pickups, given);
}

INSTANTIATE_TEST_SUITE_P(LevelOne, RocketFight,
                         testing::Values(Rocket_target{"hall_sentry", "Robot", nullptr},
                                         Rocket_target{"hall_guard", "Robot", "strength_pickup"}),
                         [](const testing::TestParamInfo<Rocket_target>& i) { return std::string(i.param.robot); });

}  // namespace
