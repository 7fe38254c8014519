// Capture the flag between two and four game instances, each a child process
// with its own world, playing through the network frame on UDP over
// 127.0.0.1: the first joiner's craft takes the host's flag of the other team
// to its own team's base, the host scores the capture, and every instance
// ends with the same score (the joiners' from the host's game state) and
// knows that it plays capture the flag. The further joiners only watch, far
// from both bases.

#include "Code/actors/bodyship.h"
#include "Code/actors/ship.h"
#include "Code/net/ctf.h"
#include "Code/net/netgame.h"
#include "Code/objects/classdef.h"
#include "Code/shell/levelframe.h"
#include "framework/app_loop.h"
#include "game/net_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

namespace {

using namespace net_test;

constexpr std::int32_t BLUE_X = 100000;  // the blue base; the red one stands at 0
constexpr int START_FRAME = 150;         // the joiner waits beside the blue flag
constexpr int LAST_FRAME = 520;

// The runner flies for the red team: its craft answers get_team.
Msg red_team(Object_id) { return 1; }
sClass* runner_class = nullptr;

class CtfProcesses : public World_objects {
protected:
    void SetUp() override
    {
        World_objects::SetUp();
        define_netobj_class();
        bind_netobj_links();
        define_ctfbase_class();
        define_ctfflag_class();
        runner_class = new_class(sizeof(sK_mobile_class), "Runner", sizeof(sK_mobile), k_mobile_class);
        add_methods(runner_class, {method("get_team", red_team)});
        if (!ctfflags_list)
            ctfflags_list = list_new();
        plat_net_set_port(0);
        frame_hooks = {};
        shell_hooks = {};
        netgame_reset_state();
        bind_net_links();
    }
    void TearDown() override
    {
        plat_net_set_addresses(nullptr);
        plat_net_set_port(NET_DEFAULT_PORT);
        frame_hooks = {};
        net_game_links = {};
        net_frame_links = {};
        net_player_links = {};
        craft_net_links = {};
        netgame_reset_state();
        team_game = max_team = 0;
        World_objects::TearDown();
    }

    // One instance of a game of `players`; answers its report ("joined 0"
    // when the session failed).
    static std::string instance(int index, int players, std::uint16_t port, int port_out)
    {
        Peer me;
        if (index == 0) {
            const std::uint16_t p = me.host("Host");
            if (!p || ::write(port_out, &p, sizeof p) != sizeof p)
                _exit(4);
        } else if (!me.join(index == 1 ? "Runner" : "Watcher", port)) {
            _exit(4);
        }
        frame_hooks.world_update = [] { world_update(frame_time); };
        frame_hooks.flush_queues = world_flush_queues;
        frame_hooks.update_volumes = update_volumes;
        const Object_id craft = new_object(index == 1 ? runner_class : k_mobile_class);
        sMobile* m = instance_of<sMobile>(craft);
        m->pos = index == 0 ? GVector{0, 900000, 0}
                 : index == 1 ? GVector{BLUE_X + 1000, 0, 0}
                              : GVector{-400000 * index, -900000, 0};
        attach_object(craft);
        player_id = craft;
        net_replication_start();
        net_first_frame = 1;
        if (index == 0) {
            net.created = net.host = net_vars.is_host = net.ctf = 1;
            team_game = 1;
            max_team = net_vars.teams = 2;
            const Object_id red = new_object(ctfbase_class), blue = new_object(ctfbase_class);
            instance_of<sBase>(blue)->pos = {BLUE_X, 0, 0};
            read_block(red, "( :radii 15 12 15 :team 1 :flag_shape flag.fsd )");
            read_block(blue, "( :radii 15 12 15 :team 2 :flag_shape flag.fsd )");
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        for (int n = 0; n < players;) {
            n = 0;
            for (sNet_player* p = netplay_next_player(nullptr); p; p = netplay_next_player(p))
                ++n;
            if (n < players && (!netplay_receive() || std::chrono::steady_clock::now() > deadline))
                return "joined 0\n";
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::int32_t ctf = 0;  // held: a joiner's game ends when the host leaves first
        for (int f = 0; f < LAST_FRAME; ++f) {
            netplay_receive();
            frame_ms = 16;
            frame_time = 2;
            ++frame_count;
            net_sim_frame();
            ctf |= net.ctf;
            if (index == 1 && f >= START_FRAME)
                m->pos.x -= 600;  // toward the red base and through it
            std::this_thread::sleep_for(std::chrono::microseconds(1500));
        }
        std::ostringstream out;
        out << "red " << net.team_scores[1] << "\nblue " << net.team_scores[2] << "\nctf " << ctf << "\n";
        net_replication_stop();
        me.leave();
        return out.str();
    }
};

std::map<std::string, std::int64_t> parse(const std::string& text)
{
    std::map<std::string, std::int64_t> r;
    std::istringstream in(text);
    std::string key;
    std::int64_t v;
    while (in >> key >> v)
        r[key] = v;
    return r;
}

TEST_F(CtfProcesses, AFlagTakenToItsCaptorsBaseScoresTheSameEverywhere)
{
    for (const int players : {2, 4}) {
        SCOPED_TRACE(std::to_string(players) + " instances");
        std::vector<std::map<std::string, std::int64_t>> reports;
        for (const std::string& text : run_instance_processes(
                 players, [&](int i, std::uint16_t port, int port_out) { return instance(i, players, port, port_out); }))
            reports.push_back(parse(text));
        ASSERT_EQ(std::size_t(players), reports.size());
        for (int i = 0; i < players; ++i) {
            SCOPED_TRACE("instance " + std::to_string(i));
            EXPECT_EQ(10, reports[i]["red"]) << "the runner's copy was put on the red team and captured blue's flag";
            EXPECT_EQ(0, reports[i]["blue"]);
            EXPECT_EQ(1, reports[i]["ctf"]) << "the joiners learn of capture the flag from the host's flags, "
                                               "so that their score tables show the flag states";
        }
    }
}

}  // namespace
