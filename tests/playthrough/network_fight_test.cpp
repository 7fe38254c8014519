// A network game played as players play it: two whole games, each started
// with "-kg -N" in a process of its own (headless: each frame makes its scene,
// nothing is rendered), their session dialogs played by a script (the host
// turns on teams and capture the flag, the joiner keeps its team craft), the
// demo arena loaded by the game's network start. The joiner flies from its
// end at the host's craft with the real keys and fires at it until it
// dies: its shots reach the host as shared projectiles, moved by their
// positions alone, and its hits as hit records. The host's craft waits out of
// the world, the joiner credited with the frag and both told who destroyed
// whom; the host types Space and flies again. A while later it quits, and the
// joiner shows the session-lost picture and leaves for the front end (its
// quick start has none, so the game ends there), never into a level of a game
// of its own.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Code/actors/bodyship.h"
#include "Code/net/netgame.h"
#include "Code/net/netrep.h"
#include "Code/objects/gamevars.h"
#include "net_play.h"

namespace {

using korv_test::in_the_world;
constexpr int DEAD_FRAMES = 60;       // network frames the killed host waits before it types Space
constexpr int REVIVED_FRAMES = 60;    // network frames the host flies again before it quits
constexpr double SHOOTING_RANGE = 15;  // world units: nearer than this the joiner stops and fires

struct Report {
    int shots = 0;         // joiner: Space presses at the other craft
    int shots_held = 0;    // host: it held copies of the joiner's shots
    int dead_frames = 0;   // host: frames its craft was dead
    int out_frames = 0;    // host: of them, frames its craft waited out of the world
    int revived = 0;       // host: its craft flew again, in the world, after Space
    int joiner_frags = 0;  // host: the joiner's frags, once killed
    int host_gone = 0;     // joiner: the host's craft left the world after being shot at
    int host_back = 0;     // joiner: and came back to it
    char kill_line[64] = {};  // the last kill line shown
    int lost_picture = 0;  // joiner: "sesslost.pcx" shown, and it loads
    int own_level = 0;     // joiner: a level of a game of its own started after the session
    int ended_itself = 0;  // the game ended by itself, not at the test's deadline
};

struct Player : korv_test::Net_play {
    int revived_frames = 0;
    GVector place{};  // host: where its craft stands
    bool held_place = false;
    Report r;
};
Player me;

const sWorld* other_craft()
{
    const Net_player* p = net_player_entries() > 1 ? net_player_at(1) : nullptr;
    const Object_id craft = p ? p->craft : 0;
    return object_class(craft) ? instance_of<sWorld>(craft) : nullptr;
}

// The joiner hunts the host's craft: flies at it, then stops and fires.
void hunt()
{
    const sWorld* target = other_craft();
    const bool target_flies = target && in_the_world(target->pos);
    if (me.r.shots && !target_flies)
        me.r.host_gone = 1;
    else if (me.r.host_gone && target_flies)
        me.r.host_back = 1;
    if (!target_flies || !bodyship_of(player_id) || net_player_dead || controls_frozen) {
        me.pilot.release_all();
        return;
    }
    korv_test::close_in_and_fire(target->pos, SHOOTING_RANGE);
}

// The host's craft stands at its start (the joiner's hits push it about).
// Once killed it waits out of the world a while, then its player types
// Space; a while after its craft flies again, the player quits.
void stand()
{
    const Net_player* joiner = net_player_entries() > 1 ? net_player_at(1) : nullptr;
    if (joiner)
        for (const Object_id copy : joiner->remote)
            if (const sNetobj* n = netobj_of(copy); n && (n->kind & NET_KIND_PROJECTILE))
                me.r.shots_held = 1;
    const sBodyship* craft = bodyship_of(player_id);
    if (net_player_dead) {
        ++me.r.dead_frames;
        me.r.out_frames += craft && !in_the_world(craft->pos);
        if (me.r.dead_frames == DEAD_FRAMES) {
            me.r.joiner_frags = joiner ? joiner->frags : -1;
            korv_test::type_space();
        }
        return;
    }
    me.pilot.set_key(SDL_SCANCODE_SPACE, false);
    if (me.r.dead_frames && craft && in_the_world(craft->pos) && ++me.revived_frames == REVIVED_FRAMES) {
        me.r.revived = 1;
        app_quit = 1;
    }
    // The hits push the craft; its player keeps it where it stood when the
    // shots came, away from the walls.
    if (craft && in_the_world(craft->pos) && me.r.shots_held) {
        if (!me.held_place)
            me.place = craft->pos;
        me.held_place = true;
        if (me.pilot.fly_to(me.place, 2))
            me.pilot.release_all();
    }
}

void play_frame()
{
    if (me.index == 0)
        stand();
    else
        hunt();
    if (const std::string line = net_last_kill_line(); !line.empty())
        std::snprintf(me.r.kill_line, sizeof me.r.kill_line, "%s", line.c_str());
}

struct NetworkFight : testing::Test, korv_test::Game_folders {};

TEST_F(NetworkFight, TheJoinersShotsKillTheHostWhoRevivesThenItsLeavingSendsTheJoinerToTheFrontEnd)
{
    pid_t pids[2];
    int report_in[2];
    const std::uint16_t port =
        korv_test::fork_network_players(2, pids, report_in, [&](int i, int port_out, int report_out, std::uint16_t p) {
            me.index = i;
            me.port_out = port_out;
            me.report_out = report_out;
            me.first_frame = [] {
                me.pilot.noted = [](SDL_Scancode key, bool down) {
                    if (key == SDL_SCANCODE_SPACE && down)
                        ++me.r.shots;
                };
            };
            me.play_frame = play_frame;
            korv_test::net_play = &me;
            korv_test::play_net_game(root, p, "Korvastel network fight test", me.r);
        });
    ASSERT_NE(0, port) << "the host made no session";
    Report r[2];
    bool got[2];
    korv_test::read_network_reports(2, report_in, pids, r, got);
    ASSERT_TRUE(got[0]) << "the host ended without its report (a crash?)";
    ASSERT_TRUE(got[1]) << "the joiner ended without its report (a crash?)";
    const Report& host = r[0];
    const Report& joiner = r[1];
    EXPECT_GT(joiner.shots, 0) << "the joiner never came near enough to fire";
    EXPECT_EQ(1, host.shots_held) << "no shot of the joiner reached the host";
    EXPECT_GE(host.dead_frames, DEAD_FRAMES) << "the joiner's shots never killed the host's craft";
    EXPECT_EQ(host.dead_frames, host.out_frames) << "the dead craft did not wait out of the world";
    EXPECT_EQ(1, host.revived) << "the host's craft did not fly again after Space";
    EXPECT_EQ(1, host.joiner_frags) << "the joiner's frag was not counted once";
    for (const Report* seen : {&host, &joiner}) {
        const std::string line = seen->kill_line;
        EXPECT_TRUE(line.size() > 4 && line.starts_with("P1") && line.ends_with("P0"))
            << (seen == &host ? "host" : "joiner") << " shows \"" << line << "\", not P1 destroying P0";
    }
    EXPECT_EQ(1, joiner.host_gone) << "the joiner saw the host's craft stay in the world";
    EXPECT_EQ(1, joiner.host_back) << "the joiner never saw the host's craft come back";
    EXPECT_EQ(1, host.ended_itself) << "the host never quit";
    EXPECT_EQ(1, joiner.lost_picture) << "the joiner showed no session-lost picture";
    EXPECT_EQ(0, joiner.own_level) << "the joiner went into a level of a game of its own";
    EXPECT_EQ(1, joiner.ended_itself) << "the joiner did not leave for the front end";
}

}  // namespace
