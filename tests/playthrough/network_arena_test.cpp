// The Arena's network game played as players play it: whole games, each
// started with "-kg -N" in a process of its own (headless: each frame makes
// its scene, nothing is rendered), their session dialogs played by a script
// (the host turns on teams and capture the flag, the joiners keep their team
// craft), the demo arena loaded by the game's network start, real keys put
// into each game's event queue. The host flies for the red team; the first
// joiner is given blue.
//
// - A third player comes into the running game of two and leaves again: the
//   others see its craft come and go, its score row without a craft (drawn
//   "<inactive>") until the table is read again, and then no row; then the
//   host quits and the joiner shows the
//   session-lost picture and leaves for the front end (a quick start has
//   none, so the game ends there).
// - The host of a game of three quits: each joiner does the same.
// - The blue joiner flies to the red base, takes the red flag, carries it
//   home while its own flag is there: a capture, seen by both.
// - The joiner taunts (Alt and a digit) and changes its team (Shift, Alt and
//   a digit); the host hears the taunts and sees the joiner's craft change
//   team.
// - One player (the joiner, or the host) flies to the bombs on the blocks,
//   then chooses each gun it has by its key and fires it at the other, which
//   feels each one; then it fires its photon gun until the other's craft is
//   killed, seen by both.
// - Three or four players, the host's game of as many teams without capture
//   the flag (red, blue, green, gold), each fire at the next player's craft:
//   each feels the hits and every score table shows each player's frag.
// - The host's window loses the focus and is hidden for a while: the joiner
//   keeps getting the host's game states and its shots at the host's craft
//   still land; then the host's window comes back.
// Every craft is seen in the world only at its team's end, from its first
// frame on.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Code/actors/bodyship.h"
#include "Code/actors/weapon_state.h"
#include "Code/net/ctf.h"
#include "Code/net/netgame.h"
#include "Code/net/netrep.h"
#include "Code/objects/gamevars.h"
#include "core/symbol.h"
#include "platform/netplay.h"
#include "Sstage/sstage.h"
#include "net_play.h"

namespace {

using korv_test::in_the_world;
using korv_test::type_space;
constexpr int SETTLE_FRAMES = 100;  // network frames each stage is held, for the others to see it

enum class Play { comes_and_goes, host_leaves_two, capture, taunts_and_teams, every_gun, melee, host_window_away };

struct Report {
    int ended_itself = 0;  // the game ended by itself, not at the test's deadline
    int lost_picture = 0;  // "sesslost.pcx" shown, and it loads
    int own_level = 0;     // a level of a game of its own started after the session
    int team = 0;          // the own craft's, at the end of play
    int placed = 0;        // the own craft was seen in the world
    std::int32_t first_x = 0, first_z = 0;  // where, the first time (1024 a unit)
    int first_team = 0;    // of which team then
    // The third player's coming and going.
    int third_seen = 0;      // its craft seen, under its name
    int third_inactive = 0;  // and after, its row without its craft or name (drawn "<inactive>")
    int third_row_gone = 0;  // and after that, no row
    int third_gone_at_once = 0;  // its row gone in the frame its craft went
    int third_cleared = 0;   // its craft gone and none of its objects' copies left
    // Capture the flag.
    int flag_carried = 0;       // the red flag seen carried by an enemy
    int capture_line = 0;       // the capture's line shown
    std::int16_t blue_score = 0;  // team 2's score, at the end
    int joiner_frags = 0;
    // Taunts and teams.
    int taunts_heard = 0;         // host: bit n for "taunt<n>.wav" heard
    int joiner_teams_seen = 0;    // host: bit t for the joiner's craft seen on team t
    // The guns.
    int guns_got = 0;   // shooter: bit g for the gun of slot g on its craft
    int guns_felt = 0;  // target: bit i for the shooter's gun i hurting or moving its craft
    int killed = 0;     // target: its craft killed under the shooter's last fire
    std::int32_t shooter_frags = 0;  // both: the shooter's frags, as this player's table counts them
    // The melee of three or four teams.
    int hurt = 0;    // the own craft took damage (or was killed)
    int all_fragged = 0;  // the score table showed a frag for every player
    std::int32_t frags_seen[4] = {};  // then: the frags of P0..P3 in this player's table
    // The host's window away.
    int went_inactive = 0;     // host: its window took the focus' loss as inactive
    int frames_inactive = 0;   // host: its network frames while inactive
    int hurt_inactive = 0;     // host: its craft hurt while its window was inactive
    int active_again = 0;      // host: its window active again afterwards
    int states_while_away = 0;  // joiner: the host's game states received while the host's window was away
};

struct Player : korv_test::Net_play {
    Play play = Play::comes_and_goes;
    int shooter = 1;  // every_gun: the player who fires; the other stands
    int inbox_in = -1;  // a byte from another player tells this one its next stage
    int inbox_out[4] = {-1, -1, -1, -1};  // the other players' inboxes
    int stage = 0, stage_frames = 0;
    Report r;
};
Player me;

void signal_to(int player, char what = 1)
{
    if (::write(me.inbox_out[player], &what, 1) != 1)
        _exit(4);
}

// The next byte of the inbox, 0 when none came.
char received()
{
    pollfd in{me.inbox_in, POLLIN, 0};
    char b = 0;
    if (::poll(&in, 1, 0) <= 0 || ::read(me.inbox_in, &b, 1) != 1)
        return 0;
    return b;
}

bool signalled() { return received() != 0; }

std::int32_t team_of(Object_id craft)
{
    return craft && object_class(craft) ? std::int32_t(send_msg0(craft, getsym("get_team"))) : -1;
}

// The entry of the player of that name, -1 when the table has none.
std::int32_t entry_named(const char* name)
{
    for (std::int32_t e = 1; e < net_player_entries(); ++e) {
        const char* n = net_player_name(net_player_at(e)->player);
        if (n && std::strcmp(n, name) == 0)
            return e;
    }
    return -1;
}

const sWorld* craft_of(std::int32_t entry)
{
    const Net_player* p = entry >= 0 ? net_player_at(entry) : nullptr;
    return p && p->craft && object_class(p->craft) ? instance_of<sWorld>(p->craft) : nullptr;
}

// Whether the own craft flies: in the world, alive, its controls free.
bool flying()
{
    const sBodyship* b = bodyship_of(player_id);
    return b && in_the_world(b->pos) && !net_player_dead && !controls_frozen;
}

bool line_shown(const char* text)
{
    for (std::int32_t i = 0; i < net.line_count; ++i)
        if (std::strstr(net.lines[i].text, text))
            return true;
    return false;
}

// A key pressed and let go with modifier keys held, as a keyboard sends it.
void press_with(SDL_Scancode key, std::initializer_list<SDL_Scancode> held)
{
    Uint16 mods = 0;
    for (const SDL_Scancode m : held) {
        mods |= m == SDL_SCANCODE_LALT ? KMOD_LALT : m == SDL_SCANCODE_LSHIFT ? KMOD_LSHIFT : KMOD_NONE;
        korv_test::push_key(m, true, mods);
    }
    korv_test::push_key(key, true, mods);
    korv_test::push_key(key, false, mods);
    for (auto m = std::rbegin(held); m != std::rend(held); ++m) {
        mods &= static_cast<Uint16>(~(*m == SDL_SCANCODE_LALT ? KMOD_LALT : KMOD_LSHIFT));
        korv_test::push_key(*m, false, mods);
    }
}

// The next stage, once this one has been held `frames` network frames.
bool held_for(int frames)
{
    if (++me.stage_frames < frames)
        return false;
    me.stage_frames = 0;
    ++me.stage;
    return true;
}

void next_stage()
{
    me.stage_frames = 0;
    ++me.stage;
}

// Where the own craft is first seen in the world, and for which team.
void note_placement()
{
    const sBodyship* b = bodyship_of(player_id);
    if (me.r.placed || !b || !in_the_world(b->pos))
        return;
    me.r.placed = 1;
    me.r.first_x = b->pos.x;
    me.r.first_z = b->pos.z;
    me.r.first_team = team_of(player_id);
}

// The third player's coming and going, as the host and the first joiner
// see it: its craft under its name in the score table; once it left, its row
// still there without its craft or its name (the table draws it
// "<inactive>") and none of its objects' copies left here; then its row gone
// once the table is read again.
std::uint32_t third_player = 0;

std::int32_t entry_of(std::uint32_t player)
{
    for (std::int32_t e = 1; player && e < net_player_entries(); ++e)
        if (net_player_at(e)->player == player)
            return e;
    return -1;
}

void watch_third()
{
    if (const std::int32_t named = entry_named("P2"); craft_of(named)) {
        me.r.third_seen = 1;
        third_player = net_player_at(named)->player;
        return;
    }
    if (!me.r.third_seen)
        return;
    const std::int32_t e = entry_of(third_player);
    const Net_player* p = e >= 0 ? net_player_at(e) : nullptr;
    if (p && (!craft_of(e) || !net_player_name(p->player)))
        me.r.third_inactive = 1;
    if (!craft_of(e) && (!p || p->copies == 0))
        me.r.third_cleared = 1;
    if (!p) {
        // Read again in the very frame its craft went (the table is read every 256
        // frames), the row goes without a frame drawn "<inactive>".
        if (!me.r.third_inactive)
            me.r.third_gone_at_once = 1;
        me.r.third_row_gone = 1;
    }
}

bool third_watched() { return me.r.third_cleared && me.r.third_row_gone; }

void comes_and_goes()
{
    switch (me.index) {
    case 0:  // the host waits for the third player to go and the joiner to see it, then quits
        watch_third();
        if (signalled())
            next_stage();
        if (me.stage == 1 && third_watched())
            app_quit = 1;
        break;
    case 1:  // the joiner lets the third player come once it plays with the host
        watch_third();
        if (me.stage == 0 && craft_of(entry_named("P0")) && flying()) {
            signal_to(2);
            next_stage();
        } else if (me.stage == 1 && third_watched()) {
            signal_to(0);
            next_stage();
        }
        break;
    case 2:  // the third player leaves a while after it sees both others' crafts
        if (craft_of(entry_named("P0")) && craft_of(entry_named("P1")) && flying() && held_for(SETTLE_FRAMES))
            app_quit = 1;
        break;
    }
}

// The host of three quits once each joiner played a while with both others.
void host_leaves_two()
{
    if (me.index == 0) {
        if (received())
            ++me.stage;
        if (me.stage == 2)
            app_quit = 1;
        return;
    }
    // The first joiner lets the third come once it plays with the host.
    if (me.index == 1 && me.stage == 0 && craft_of(entry_named("P0")) && flying()) {
        signal_to(2);
        next_stage();
    }
    const int together = me.index == 1 ? 1 : 0;
    if (me.stage == together && craft_of(entry_named("P0")) && craft_of(entry_named(me.index == 1 ? "P2" : "P1")) &&
        flying() && held_for(SETTLE_FRAMES))
        signal_to(0);
}

// The blue joiner's way to the red flag and back to its own base: through
// the middle of the arena's openings, over the crafts at the red start.
const GVector flag_run[] = {
    korv_test::file_units(380, 5, 215),   korv_test::file_units(380, 12, -95),
    korv_test::file_units(380, 12, -160), korv_test::file_units(380, -6, -165),  // the red flag
    korv_test::file_units(380, 12, -160), korv_test::file_units(380, 12, -95),
    korv_test::file_units(380, 5, 215),   korv_test::file_units(380, 2, 272),  // the blue base
};
constexpr int FLAG_RUN_STEPS = sizeof flag_run / sizeof flag_run[0];

void note_flags()
{
    // The host keeps the flags; the others know them from its game state.
    std::uint8_t states[NET_TEAMS];
    std::uint32_t carriers[NET_TEAMS];
    ctf_flag_states(states, carriers);
    if ((me.index == 0 ? states[1] : net_vars.flag_states[1]) == CTF_ENEMY_CARRIER)
        me.r.flag_carried = 1;
    if (line_shown(game_text(TEXT_FLAG_CAPTURED)))
        me.r.capture_line = 1;
    me.r.blue_score = net.team_scores[2];
}

void capture()
{
    note_flags();
    if (me.index == 0) {  // the host stays at its start; once it has seen the capture a while, it quits
        me.pilot.set_key(SDL_SCANCODE_S, true);
        if (me.r.capture_line && held_for(SETTLE_FRAMES)) {
            const std::int32_t e = entry_named("P1");
            me.r.joiner_frags = e >= 0 ? net_player_at(e)->frags : -1;
            app_quit = 1;
        }
        return;
    }
    if (!flying() || team_of(player_id) != 2 || !craft_of(entry_named("P0"))) {
        me.pilot.release_all();
        return;
    }
    if (me.stage < FLAG_RUN_STEPS && me.pilot.fly_to(flag_run[me.stage], 2))
        next_stage();
    if (me.stage >= FLAG_RUN_STEPS)
        me.pilot.release_all({SDL_SCANCODE_S});
}

// The taunts and teams the joiner presses, in turn, each once the host's
// answer to the last could be seen.
struct Press {
    SDL_Scancode key;
    bool shift;
};
constexpr Press joiner_presses[] = {
    {SDL_SCANCODE_1, false},  // Alt+1: the first taunt
    {SDL_SCANCODE_1, true},   // Shift+Alt+1: team 1
    {SDL_SCANCODE_9, false},  // Alt+9: the last taunt
    {SDL_SCANCODE_2, true},   // Shift+Alt+2: team 2 again
};
constexpr int JOINER_PRESSES = sizeof joiner_presses / sizeof joiner_presses[0];
constexpr int TAUNT_GAP_FRAMES = 400;  // a taunt waits 4000 step-clock units after the last

void listen_for_taunts()
{
    char name[40];
    std::uint32_t id = 0;
    std::int32_t priority = 0, effective = 0, volume = 0;
    auto heard = [](const char* n) {
        int t = 0;
        if (std::sscanf(n, "taunt%d.wav", &t) == 1 && t >= 1 && t <= 9)
            me.r.taunts_heard |= 1 << t;
    };
    for (std::int32_t c = 0; c < 8; ++c)
        if (sstage_channel_info(c, &id, name, &priority, &effective, &volume) && id)
            heard(name);
    for (int n = 0; n < sstage_inst_count(); ++n)
        if (sstage_inst_info(n, &id, name, &priority, &effective))
            heard(name);
}

void taunts_and_teams()
{
    if (me.index == 0) {
        listen_for_taunts();
        if (const sWorld* c = craft_of(entry_named("P1")); c && in_the_world(c->pos))
            if (const std::int32_t t = team_of(net_player_at(entry_named("P1"))->craft); t >= 0 && t < 9)
                me.r.joiner_teams_seen |= 1 << t;
        me.pilot.set_key(SDL_SCANCODE_S, true);
        if (signalled())
            app_quit = 1;
        return;
    }
    me.pilot.set_key(SDL_SCANCODE_S, flying());
    if (!flying() || !craft_of(entry_named("P0")))
        return;
    if (me.stage < JOINER_PRESSES) {
        if (held_for(me.stage == 0 ? SETTLE_FRAMES : TAUNT_GAP_FRAMES)) {
            const Press& p = joiner_presses[me.stage - 1];
            if (p.shift)
                press_with(p.key, {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_LALT});
            else
                press_with(p.key, {SDL_SCANCODE_LALT});
        }
    } else if (me.stage == JOINER_PRESSES && held_for(TAUNT_GAP_FRAMES)) {
        signal_to(0);  // the host quits once the last press had time to reach it
        next_stage();
    }
}

// Every gun of the Arena: the one each craft starts with and the bombs on
// the blocks, each chosen by its key and fired at the other player, in turn;
// then the start gun again, until the other's craft is killed.
struct Gun_choice {
    std::int32_t slot;
    SDL_Scancode key;
    bool shift;
    GVector pickup;  // where it lies; the start gun lies nowhere
    bool lies;
};
const Gun_choice arena_guns[] = {
    {1, SDL_SCANCODE_1, false, {}, false},                                   // the photon gun
    {16, SDL_SCANCODE_6, false, korv_test::file_units(320, 12, 60), true},  // the black-hole bomb
    {17, SDL_SCANCODE_6, true, korv_test::file_units(440, 12, 60), true},   // the teleport bomb
};
constexpr int ARENA_GUNS = sizeof arena_guns / sizeof arena_guns[0];
constexpr int KILL_ROUND = ARENA_GUNS;  // after every gun: the photon gun until the target dies
constexpr double SHOOTING_RANGE = 15;  // world units: nearer than this the shooter stops and fires
constexpr std::int32_t MOVED_FAR = 20 * 1024;  // the target's craft carried off further than hits push it
constexpr int DEAD_FRAMES = 60;  // network frames a killed target waits before it types Space

constexpr char FIRE = 'F', FELT = 'H', KILLED = 'K';  // the target's words to the shooter
constexpr char DONE = char(KILL_ROUND + 2);           // the shooter's last word: the target quits

struct Gun_test {
    int current = -1;  // target: the round fired at it now; shooter: the round it fires
    int next = -1;     // target: the round chosen next, once the last one's shots are gone
    bool firing = false;  // shooter: the target is ready for the round's shots
    std::int32_t damage = 0;
    GVector place{};
    int dead_frames = 0;
    bool was_dead = false;  // target: dead the frame before
    GVector home{};  // target: where it stood for the first gun
    bool home_known = false;
    bool done = false;  // target: the shooter's last word came
} guns;

int target_index() { return 1 - me.shooter; }
const char* player_name(int index) { return index == 0 ? "P0" : "P1"; }

bool shots_of_shooter_held()
{
    const std::int32_t e = entry_named(player_name(me.shooter));
    if (e >= 0)
        for (const Object_id copy : net_player_at(e)->remote)
            if (const sNetobj* n = netobj_of(copy); n && (n->kind & NET_KIND_PROJECTILE))
                return true;
    return false;
}

void felt()
{
    if (guns.current == KILL_ROUND) {
        me.r.killed = 1;
        signal_to(me.shooter, KILLED);
    } else {
        me.r.guns_felt |= 1 << guns.current;
        signal_to(me.shooter, FELT);
    }
    guns.current = -1;
}

// The shooter's frags as this player's table counts them.
void note_shooter_frags()
{
    const std::int32_t e = me.index == me.shooter ? 0 : entry_named(player_name(me.shooter));
    if (e >= 0)
        me.r.shooter_frags = std::max(me.r.shooter_frags, net_player_at(e)->frags);
}

// The target stands; told which gun the shooter chose, it waits for the
// last gun's shots to be gone, lets the shooter fire, and tells it back once
// that gun has hurt its craft (or carried it off); in the last round, once
// its craft is killed. Killed, it waits a while and types Space to fly again.
void stand_under_fire()
{
    const sBodyship* craft = bodyship_of(player_id);
    if (const char got = received()) {
        if (got == DONE)
            guns.done = true;
        else
            guns.next = got - 1;
    }
    // The shooter is done: the player quits once its table counts the
    // shooter's frag (a joiner's comes with the host's game state).
    if (guns.done) {
        me.pilot.release_all();
        if (me.r.shooter_frags >= 1)
            app_quit = 1;
        return;
    }
    // A death in the last round counts once its shots were let fly, not one
    // still lying over from an earlier gun.
    const bool died = net_player_dead && !guns.was_dead;
    guns.was_dead = net_player_dead != 0;
    // The teleport bomb, or the hits, may carry the craft into a start's safe
    // volume, where no gun fires: in the last round it keeps flying back to
    // where it stood first.
    const bool last_round = guns.next == KILL_ROUND || guns.current == KILL_ROUND;
    const bool away = last_round && guns.home_known && craft && in_the_world(craft->pos) && !net_player_dead &&
                      korv_test::Pilot::towards(guns.home).distance > 3;
    if (away) {
        me.pilot.set_key(SDL_SCANCODE_S, false);
        me.pilot.fly_to(guns.home, 3);
        return;
    }
    if (guns.next >= 0 && craft && in_the_world(craft->pos) && !net_player_dead && !shots_of_shooter_held()) {
        if (!guns.home_known) {
            guns.home = craft->pos;
            guns.home_known = true;
        }
        guns.current = guns.next;
        guns.next = -1;
        guns.damage = craft->damage;
        guns.place = craft->pos;
        signal_to(me.shooter, FIRE);
    }
    if (net_player_dead) {
        if (guns.current >= 0 && (guns.current != KILL_ROUND || died))
            felt();
        if (++guns.dead_frames == DEAD_FRAMES)
            type_space();
        return;
    }
    guns.dead_frames = 0;
    me.pilot.set_key(SDL_SCANCODE_SPACE, false);
    me.pilot.release_all({SDL_SCANCODE_S});
    me.pilot.set_key(SDL_SCANCODE_S, true);
    if (!craft || !in_the_world(craft->pos) || guns.current < 0 || guns.current == KILL_ROUND)
        return;
    const double dx = double(craft->pos.x) - guns.place.x, dy = double(craft->pos.y) - guns.place.y,
                 dz = double(craft->pos.z) - guns.place.z;
    const bool moved = dx * dx + dy * dy + dz * dz > double(MOVED_FAR) * MOVED_FAR;
    if (craft->damage > guns.damage || moved)
        felt();
}

// The shooter gathers the bombs from the blocks, then fires each gun in turn
// at the target until the target felt it, then the photon gun until the
// target's craft is killed. A hosting shooter quits once the target has left.
void fire_every_gun()
{
    const sBodyship* b = bodyship_of(player_id);
    if (b && b->weapons)
        for (const Gun_choice& g : arena_guns)
            if (b->weapons->guns[g.slot])
                me.r.guns_got |= 1 << g.slot;
    if (me.stage > KILL_ROUND + 1) {
        me.pilot.release_all();
        if (me.index == 0 && !craft_of(entry_named(player_name(target_index()))))
            app_quit = 1;
        return;
    }
    const sWorld* target = craft_of(entry_named(player_name(target_index())));
    if (!flying() || !target) {
        me.pilot.release_all();
        return;
    }
    // First to each gun that lies about, over the block it lies on.
    for (const Gun_choice& g : arena_guns)
        if (g.lies && !(me.r.guns_got & 1 << g.slot)) {
            me.pilot.set_key(SDL_SCANCODE_SPACE, false);
            if (me.pilot.fly_to(g.pickup, 1))
                me.pilot.set_key(SDL_SCANCODE_S, true);
            return;
        }
    if (const char word = received(); word == FIRE)
        guns.firing = true;
    else if (word == FELT || word == KILLED)
        guns.current = -1;
    if (guns.current < 0) {
        me.pilot.release_all();
        if (me.stage > KILL_ROUND) {
            // The kill's frag reaches the shooter's own table first.
            if (me.r.shooter_frags < 1)
                return;
            signal_to(target_index(), DONE);
            next_stage();
            return;
        }
        const Gun_choice& g = arena_guns[me.stage < ARENA_GUNS ? me.stage : 0];
        if (g.shift)
            press_with(g.key, {SDL_SCANCODE_LSHIFT});
        else
            korv_test::push_key(g.key, true), korv_test::push_key(g.key, false);
        guns.current = me.stage++;
        guns.firing = false;
        signal_to(target_index(), char(guns.current + 1));
        return;
    }
    if (!in_the_world(target->pos) || !guns.firing) {
        me.pilot.release_all();
        return;
    }
    korv_test::close_in_and_fire(target->pos, SHOOTING_RANGE);
}

void every_gun()
{
    note_shooter_frags();
    if (me.index == me.shooter)
        fire_every_gun();
    else
        stand_under_fire();
}

// The melee: one player of each team, each flying from its end to its own
// place around the middle of the arena, under the bridge's side, and firing
// at the next player's craft (the last at the host's) until the score table
// shows a frag for every player. Killed, a player waits, types Space and flies
// back from its end. Each joiner tells the host once its table shows every
// frag; the host, once it heard them all and its own table shows them, tells
// the joiners to quit and quits once their crafts have gone.
constexpr char MELEE_DONE = 'D', MELEE_QUIT = 'Q';

// Each team's way from its end to its place, and the place (the last).
struct Melee_route {
    GVector steps[3];
    int count;
};
const Melee_route melee_routes[] = {
    {{korv_test::file_units(380, 12, -90), korv_test::file_units(380, 12, 3)}, 2},  // red, from the south
    {{korv_test::file_units(380, 12, 210), korv_test::file_units(380, 12, 17)}, 2},  // blue, from the north
    {{korv_test::file_units(262, 12, 60), korv_test::file_units(270, 12, 20), korv_test::file_units(373, 12, 10)},
     3},  // green, from the west, south of the blocks
    {{korv_test::file_units(498, 12, 60), korv_test::file_units(490, 12, 20), korv_test::file_units(387, 12, 10)},
     3},  // gold, from the east
};

struct Melee {
    int players = 4;
    int step = 0;  // along the own team's route
    int dead_frames = 0;
    int done_heard = 0;  // host: joiners that told it
    bool quitting = false;  // host: the joiners were told to quit
} melee;

std::string name_of(int index) { return "P" + std::to_string(index); }

// The frags of player `index` in this player's table, -1 when it has no row.
std::int32_t frags_of(int index)
{
    const std::int32_t e = index == me.index ? 0 : entry_named(name_of(index).c_str());
    return e >= 0 ? net_player_at(e)->frags : -1;
}

void note_melee_frags()
{
    if (me.r.all_fragged)
        return;
    for (int i = 0; i < melee.players; ++i)
        if (frags_of(i) < 1)
            return;
    me.r.all_fragged = 1;
    for (int i = 0; i < melee.players; ++i)
        me.r.frags_seen[i] = frags_of(i);
    if (me.index != 0)
        signal_to(0, MELEE_DONE);
}

void melee_end()
{
    const char word = received();
    if (me.index != 0) {
        if (word == MELEE_QUIT)
            app_quit = 1;
        return;
    }
    melee.done_heard += word == MELEE_DONE;
    if (!melee.quitting && me.r.all_fragged && melee.done_heard == melee.players - 1) {
        melee.quitting = true;
        for (int i = 1; i < melee.players; ++i)
            signal_to(i, MELEE_QUIT);
    }
    if (melee.quitting) {
        bool crafts_left = false;
        for (int i = 1; i < melee.players; ++i)
            crafts_left = crafts_left || craft_of(entry_named(name_of(i).c_str()));
        if (!crafts_left)
            app_quit = 1;
    }
}

void melee_fight()
{
    const sBodyship* b = bodyship_of(player_id);
    if (b && (b->damage > 0 || net_player_dead))
        me.r.hurt = 1;
    if (net_player_dead) {
        melee.step = 0;  // revived, it flies its way again from its end
        if (++melee.dead_frames == DEAD_FRAMES)
            type_space();
        return;
    }
    melee.dead_frames = 0;
    me.pilot.set_key(SDL_SCANCODE_SPACE, false);
    const std::int32_t team = team_of(player_id);
    if (!flying() || team < 1 || team > 4) {
        me.pilot.release_all();
        return;
    }
    const Melee_route& route = melee_routes[team - 1];
    if (melee.step < route.count - 1) {
        if (me.pilot.fly_to(route.steps[melee.step], 3))
            ++melee.step;
        return;
    }
    const GVector& place = route.steps[route.count - 1];
    // The own frag ends the firing; the hits push the craft off its place.
    const sWorld* target = craft_of(entry_named(name_of((me.index + 1) % melee.players).c_str()));
    if (korv_test::Pilot::towards(place).distance > 3) {
        me.pilot.set_key(SDL_SCANCODE_SPACE, false);
        me.pilot.set_key(SDL_SCANCODE_S, false);
        me.pilot.fly_to(place, 2);
    } else if (frags_of(me.index) < 1 && target && in_the_world(target->pos)) {
        me.pilot.shoot_at(target->pos);
    } else {
        me.pilot.release_all();
        me.pilot.set_key(SDL_SCANCODE_S, true);
    }
}

void melee_play()
{
    // Each joiner lets the next come once its craft flies for its team, so
    // that the host gives each the team with the fewest crafts.
    if (me.index > 0 && me.index + 1 < melee.players && me.stage == 0 && flying() && team_of(player_id) >= 1) {
        signal_to(me.index + 1);
        next_stage();
    }
    note_melee_frags();
    melee_fight();
    melee_end();
}

// The host flies out of its end to its place of the melee; there its
// window loses the focus and is hidden once both crafts fly; the joiner fires at the host's craft until the host tells it that it was
// hurt, then waits for a few more of the host's game states, and tells the
// host, which shows its window again and lets both quit.
constexpr char AWAY = 'A', HURT = 'H', STATES = 'S', AWAY_QUIT = 'Q';
constexpr int STATES_AWAY = 5;  // the host sends one every 64 of its frames

struct Away {
    bool away = false;   // joiner: the host's window is away
    bool hurt = false;   // joiner: the host told it was hurt
    bool told = false;   // joiner: it told the host of the states
    int step = 0;        // host: along its way to its place
    std::int32_t damage = 0;  // host: its craft's, when its window went
    void (*real_receive_game_state)(std::uint32_t, const Net_game_state&) = nullptr;
} away;

void count_game_state(std::uint32_t sender, const Net_game_state& m)
{
    if (away.away)
        ++me.r.states_while_away;
    away.real_receive_game_state(sender, m);
}

void push_window_event(SDL_WindowEventID what)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = static_cast<Uint8>(what);
    e.window.windowID = plat_window_sdl_id(plat_main_window());
    SDL_PushEvent(&e);
}

void host_window_away()
{
    const sBodyship* b = bodyship_of(player_id);
    if (me.index == 0) {
        const Melee_route& route = melee_routes[0];
        if (me.stage == 0 && away.step < route.count) {
            if (flying() && me.pilot.fly_to(route.steps[away.step], 3))
                ++away.step;
            return;
        }
        me.pilot.release_all({SDL_SCANCODE_S});
        me.pilot.set_key(SDL_SCANCODE_S, true);
        switch (me.stage) {
        case 0:  // at its place, both fly: the window loses the focus and is hidden
            if (flying() && craft_of(entry_named("P1")) && held_for(SETTLE_FRAMES)) {
                away.damage = b->damage;
                push_window_event(SDL_WINDOWEVENT_FOCUS_LOST);
                push_window_event(SDL_WINDOWEVENT_HIDDEN);
                signal_to(1, AWAY);
            }
            break;
        case 1:  // away: it plays on, hit by the joiner's shots
            if (!app_active)
                me.r.went_inactive = 1;
            else
                break;
            ++me.r.frames_inactive;
            if (!me.r.hurt_inactive && (net_player_dead || (b && b->damage > away.damage))) {
                me.r.hurt_inactive = 1;
                signal_to(1, HURT);
            }
            if (received() == STATES) {
                push_window_event(SDL_WINDOWEVENT_SHOWN);
                push_window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
                next_stage();
            }
            break;
        case 2:  // back: the joiner quits, then the host once its craft has gone
            if (app_active && !me.r.active_again) {
                me.r.active_again = 1;
                signal_to(1, AWAY_QUIT);
            }
            if (me.r.active_again && !craft_of(entry_named("P1")))
                app_quit = 1;
            break;
        }
        return;
    }
    if (!away.real_receive_game_state) {
        away.real_receive_game_state = net_game_links.receive_game_state;
        net_game_links.receive_game_state = count_game_state;
    }
    switch (const char word = received()) {
    case AWAY: away.away = true; break;
    case HURT: away.hurt = true; break;
    case AWAY_QUIT: app_quit = 1; return;
    default: (void)word;
    }
    if (away.hurt && !away.told && me.r.states_while_away >= STATES_AWAY) {
        away.told = true;
        signal_to(0, STATES);
    }
    const sWorld* host = craft_of(entry_named("P0"));
    if (!away.away || away.hurt || !flying() || !host || !in_the_world(host->pos)) {
        me.pilot.release_all({SDL_SCANCODE_S});
        me.pilot.set_key(SDL_SCANCODE_S, true);
        return;
    }
    korv_test::close_in_and_fire(host->pos, SHOOTING_RANGE);
}

void play_frame()
{
    if (!net_game)
        return;
    note_placement();
    me.r.team = team_of(player_id);
    switch (me.play) {
    case Play::comes_and_goes: comes_and_goes(); break;
    case Play::host_leaves_two: host_leaves_two(); break;
    case Play::capture: capture(); break;
    case Play::taunts_and_teams: taunts_and_teams(); break;
    case Play::every_gun: every_gun(); break;
    case Play::melee: melee_play(); break;
    case Play::host_window_away: host_window_away(); break;
    }
}

struct NetworkArena : testing::Test, korv_test::Game_folders {
    static constexpr int MAX_PLAYERS = 4;
    Report r[MAX_PLAYERS];
    bool got[MAX_PLAYERS] = {};

    // The players' games, each in a process of its own, each with an inbox
    // the others signal it through. Answers whether every player reported.
    bool play_game(Play how, int count, int shooter = 1)
    {
        int pipes[MAX_PLAYERS][2];
        for (int i = 0; i < count; ++i)
            if (::pipe(pipes[i]) != 0)
                return false;
        pid_t pids[MAX_PLAYERS];
        int report_in[MAX_PLAYERS];
        const std::uint16_t port = korv_test::fork_network_players(
            count, pids, report_in, [&](int i, int port_out, int report_out, std::uint16_t p) {
                me.play = how;
                me.index = i;
                me.shooter = shooter;
                me.port_out = port_out;
                me.report_out = report_out;
                for (int w = 0; w < count; ++w) {
                    me.inbox_out[w] = pipes[w][1];
                    if (w == i)
                        me.inbox_in = pipes[w][0];
                    else
                        ::close(pipes[w][0]);
                }
                // The third player (in the melee each after the first
                // joiner) comes into a game already running.
                if (((how == Play::comes_and_goes || how == Play::host_leaves_two) && i == 2) ||
                    (how == Play::melee && i >= 2)) {
                    char b = 0;
                    if (::read(me.inbox_in, &b, 1) != 1)
                        _exit(6);
                }
                if (how == Play::melee) {
                    melee.players = count;
                    me.dialogs.ctf = false;
                    me.dialogs.teams = count;
                }
                me.play_frame = play_frame;
                korv_test::net_play = &me;
                korv_test::play_net_game(root, p, "Korvastel network arena test", me.r,
                                         how == Play::melee ? 240 : 150);
            });
        for (int i = 0; i < count; ++i) {
            ::close(pipes[i][0]);
            ::close(pipes[i][1]);
        }
        if (port == 0) {
            ADD_FAILURE() << "the host made no session";
            return false;
        }
        korv_test::read_network_reports(count, report_in, pids, r, got);
        bool all = true;
        for (int i = 0; i < count; ++i) {
            EXPECT_TRUE(got[i]) << "player " << i << " ended without its report (a crash?)";
            all = all && got[i];
        }
        return all;
    }
    // A craft is first seen in the world at its team's end.
    void expect_placed_at_its_end(int i)
    {
        SCOPED_TRACE("player " + std::to_string(i));
        EXPECT_EQ(1, r[i].placed) << "the craft never came into the world";
        EXPECT_EQ(r[i].team, r[i].first_team) << "the craft was in the world before its team was given";
        // The ends' rooms lie beyond the arena's sides (1024 a unit).
        const std::int32_t x = r[i].first_x, z = r[i].first_z;
        switch (r[i].first_team) {
        case 1: EXPECT_LT(z, -100 * 1024) << "red's craft first seen outside the red end"; break;
        case 2: EXPECT_GT(z, 220 * 1024) << "blue's craft first seen outside the blue end"; break;
        case 3: EXPECT_LT(x, 250 * 1024) << "green's craft first seen outside the green end"; break;
        case 4: EXPECT_GT(x, 510 * 1024) << "gold's craft first seen outside the gold end"; break;
        default: ADD_FAILURE() << "first seen for team " << r[i].first_team;
        }
    }
};

TEST_F(NetworkArena, AThirdPlayerComesAndGoesThenTheHostsLeavingSendsBothJoinersToTheFrontEnd)
{
    // The first joiner tells the third player to come, then the host that
    // it saw the third player go.
    ASSERT_TRUE(play_game(Play::comes_and_goes, 3));
    const Report& host = r[0];
    const Report& joiner = r[1];
    const Report& third = r[2];
    for (const Report* seen : {&host, &joiner}) {
        SCOPED_TRACE(seen == &host ? "host" : "joiner");
        EXPECT_EQ(1, seen->third_seen) << "the third player's craft never came";
        EXPECT_EQ(1, seen->third_inactive + seen->third_gone_at_once)
            << "the third player's row never showed it without a craft";
        EXPECT_EQ(1, seen->third_cleared) << "the third player's craft or copies of its objects stayed";
        EXPECT_EQ(1, seen->third_row_gone) << "the third player's row stayed in the score table";
    }
    EXPECT_EQ(1, third.ended_itself) << "the third player did not leave";
    EXPECT_EQ(1, host.ended_itself) << "the host never quit";
    EXPECT_EQ(1, host.team);
    EXPECT_EQ(2, joiner.team);
    EXPECT_EQ(1, third.team);
    expect_placed_at_its_end(1);
    expect_placed_at_its_end(2);
    EXPECT_EQ(1, joiner.lost_picture) << "the joiner showed no session-lost picture";
    EXPECT_EQ(0, joiner.own_level) << "the joiner went into a level of a game of its own";
    EXPECT_EQ(1, joiner.ended_itself) << "the joiner did not leave for the front end";
}

TEST_F(NetworkArena, TheHostsLeavingAGameOfThreeSendsEachJoinerToTheFrontEnd)
{
    ASSERT_TRUE(play_game(Play::host_leaves_two, 3));
    EXPECT_EQ(1, r[0].ended_itself) << "the host never quit";
    for (int i = 1; i < 3; ++i) {
        SCOPED_TRACE("joiner " + std::to_string(i));
        EXPECT_EQ(1, r[i].lost_picture) << "no session-lost picture";
        EXPECT_EQ(0, r[i].own_level) << "went into a level of a game of its own";
        EXPECT_EQ(1, r[i].ended_itself) << "did not leave for the front end";
        expect_placed_at_its_end(i);
    }
}

TEST_F(NetworkArena, TheBlueJoinerCarriesTheRedFlagHomeForACaptureSeenByBoth)
{
    ASSERT_TRUE(play_game(Play::capture, 2));
    const Report& host = r[0];
    const Report& joiner = r[1];
    EXPECT_EQ(2, joiner.team);
    for (const Report* seen : {&host, &joiner}) {
        SCOPED_TRACE(seen == &host ? "host" : "joiner");
        EXPECT_EQ(1, seen->flag_carried) << "the red flag was never seen carried by the enemy";
        EXPECT_EQ(1, seen->capture_line) << "no capture line shown";
        EXPECT_EQ(10, seen->blue_score) << "blue's score is not the capture's";
    }
    EXPECT_EQ(1, host.joiner_frags) << "the capture did not count for its carrier";
    EXPECT_EQ(1, host.ended_itself) << "the host never quit";
    expect_placed_at_its_end(1);
}

TEST_F(NetworkArena, TheJoinersTauntsAndTeamChoicesReachTheHost)
{
    ASSERT_TRUE(play_game(Play::taunts_and_teams, 2));
    const Report& host = r[0];
    const Report& joiner = r[1];
    EXPECT_EQ(1 << 1 | 1 << 9, host.taunts_heard) << "bit n: the host heard taunt n";
    EXPECT_EQ(1 << 1 | 1 << 2, host.joiner_teams_seen) << "bit t: the host saw the joiner's craft on team t";
    EXPECT_EQ(2, joiner.team) << "the joiner's last team choice was not taken";
    EXPECT_EQ(1, host.ended_itself) << "the host never quit";
}

// Each player fires every gun it can get at the other, then its photon gun
// until the other's craft is killed.
struct Gun_fight {
    const char* name;
    int shooter;
};
const Gun_fight gun_fights[] = {
    {"TheJoinerAtTheHost", 1},
    {"TheHostAtTheJoiner", 0},
};

struct NetworkArenaGuns : NetworkArena, testing::WithParamInterface<Gun_fight> {};

TEST_P(NetworkArenaGuns, EveryGunOfTheArenaHurtsTheOtherPlayerUntilItsCraftIsKilled)
{
    const int shooter = GetParam().shooter;
    ASSERT_TRUE(play_game(Play::every_gun, 2, shooter));
    const Report& fired = r[shooter];
    const Report& target = r[1 - shooter];
    for (int i = 0; i < ARENA_GUNS; ++i) {
        SCOPED_TRACE("the gun of slot " + std::to_string(arena_guns[i].slot));
        EXPECT_TRUE(fired.guns_got & 1 << arena_guns[i].slot) << "the shooter never had it";
        EXPECT_TRUE(target.guns_felt & 1 << i) << "the target never felt it";
    }
    EXPECT_EQ(1, target.killed) << "the target's craft was not killed by the last fire";
    EXPECT_GE(fired.shooter_frags, 1) << "the shooter's game counted no frag for the kill";
    EXPECT_GE(target.shooter_frags, 1) << "the target's game counted no frag for its killer";
    EXPECT_EQ(1, target.ended_itself) << "the target never quit";
    if (shooter == 0) {
        EXPECT_EQ(1, fired.ended_itself) << "the host never quit";
    }
}

// An inactive window of a network game keeps playing: the others are not
// held up by it.
TEST_F(NetworkArena, TheHostsWindowAwayKeepsSendingItsGameStatesAndTakingTheJoinersShots)
{
    ASSERT_TRUE(play_game(Play::host_window_away, 2));
    const Report& host = r[0];
    const Report& joiner = r[1];
    EXPECT_EQ(1, host.went_inactive) << "the host's window never took the focus' loss";
    EXPECT_GT(host.frames_inactive, 0) << "the host made no frame while its window was inactive";
    EXPECT_EQ(1, host.hurt_inactive) << "the joiner's shots did not land while the host's window was away";
    EXPECT_GE(joiner.states_while_away, STATES_AWAY) << "the joiner got too few of the host's game states";
    EXPECT_EQ(1, host.active_again) << "the host's window never became active again";
    EXPECT_EQ(1, joiner.ended_itself) << "the joiner did not quit";
    EXPECT_EQ(1, host.ended_itself) << "the host never quit";
}

INSTANTIATE_TEST_SUITE_P(NetworkArena, NetworkArenaGuns, testing::ValuesIn(gun_fights),
                         [](const testing::TestParamInfo<Gun_fight>& info) { return std::string(info.param.name); });

// Three or four players, one of each team, each firing at the next.
struct NetworkArenaMelee : NetworkArena, testing::WithParamInterface<int> {};

TEST_P(NetworkArenaMelee, EachTeamsPlayerHurtsTheNextUntilEveryScoreTableShowsAFragForEach)
{
    const int players = GetParam();
    ASSERT_TRUE(play_game(Play::melee, players));
    for (int i = 0; i < players; ++i) {
        SCOPED_TRACE("player " + std::to_string(i));
        EXPECT_EQ(i + 1, r[i].team) << "each player flies for a team of its own, given in turn";
        expect_placed_at_its_end(i);
        EXPECT_EQ(1, r[i].hurt) << "the craft never took damage";
        EXPECT_EQ(1, r[i].all_fragged) << "the score table never showed a frag for every player";
        for (int j = 0; j < players; ++j)
            EXPECT_GE(r[i].frags_seen[j], 1) << "P" << j << "'s frags";
        EXPECT_EQ(1, r[i].ended_itself) << "the game did not end by itself";
    }
}

INSTANTIATE_TEST_SUITE_P(NetworkArena, NetworkArenaMelee, testing::Values(3, 4),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Players";
                         });

}  // namespace
