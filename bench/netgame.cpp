// The network game's traffic and frame time: four players on loopback, each a
// process of its own with its own object world, play 60 simulated seconds
// through the network frame (16 ms frames, the default update time 80 and
// saturation 3). The world is a stand-in arena: each player's craft flies a
// circuit and fires a shot every 40 frames that flies for 80 frames; the host
// also shares six standing objects. The game with shots is played twice: at
// the default update time and at 100, the longest gap between one peer's
// updates that the copies' dead reckoning (108 frame-step units at these
// frames) still bridges. Prints, per player, the bytes it sent per simulated
// second twice: the game's records (before the wrapper's queue heads and the
// transport's framing) and what its transport put on the wire (ENet's
// datagrams with their own headers, packed, without the UDP and IP headers;
// joiners talk to each other directly, and when told "relay" everything goes
// through the host, whose datagrams then carry what it passes on between the
// others: its own share is estimated from the share of the frames it
// relayed), its datagrams per second, and the network frame's mean and worst
// time per frame. Every player goes on being serviced until all have played
// their time, so that none loses the session to another's early end.
//
//   bench_netgame [players, default 4] [simulated seconds, default 60] [relay]
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Code/app/collvol.h"
#include "Code/app/gamectrl.h"
#include "Code/app/gamevars.h"
#include "Code/app/kbase.h"
#include "Code/app/kmobile.h"
#include "Code/app/levelframe.h"
#include "Code/app/light.h"
#include "Code/app/netframe.h"
#include "Code/app/netobj.h"
#include "Code/app/netrep.h"
#include "Code/app/objsound.h"
#include "Graph/gmath.h"
#include "World/base.h"
#include "World/mobile.h"
#include "core/list.h"
#include "core/pool.h"
#include "core/symbol.h"
#include "framework/app_loop.h"
#include "framework/netplay.h"

namespace {

using Clock = std::chrono::steady_clock;

const Net_guid bench_guid = {{0x62, 0x65, 0x6e, 0x63, 0x68, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
constexpr int FRAME_MS = 16;

struct Result {
    double bytes_per_second;       // the game's records
    double wire_bytes_per_second;  // the transport's datagrams
    double datagrams_per_second;
    double own_wire_per_second;  // less the share of the frames the host relayed
    double mean_us, worst_us;
    int copies;
    int lost_at;  // the frame the session was lost, -1 never
    std::int32_t last_result;
};

bool select_udp()
{
    if (!netplay_init())
        return false;
    for (sNet_provider* p = netplay_next_provider(nullptr); p; p = netplay_next_provider(p))
        if (p->guid == NET_PROVIDER_UDP)
            return netplay_select_provider(p);
    return false;
}

void make_world()
{
    mem_init();
    list_init_pools();
    sym_setup();
    sym_make_constants();
    init_trig_tables();
    reset_object_table();
    object_system_init();
    define_k_base_class();
    define_light_class();
    define_gamectrl_class();
    define_objsound_class();
    define_k_world_class();
    define_collvol_class();
    define_k_mobile_class();
    define_netobj_class();
    send_msg0(new_object(gamectrl_class), getsym("set_vars"));
    frame_hooks.world_update = [] { world_update(frame_time); };
    frame_hooks.flush_queues = world_flush_queues;
}

bool join(int index, std::uint16_t port)
{
    plat_net_set_addresses(("127.0.0.1:" + std::to_string(port)).c_str());
    if (!select_udp() || !netplay_enum_sessions(&bench_guid, NET_ENUM_AVAILABLE, 3000))
        return false;
    sNet_session* s = netplay_next_session(nullptr);
    const std::string name = "P" + std::to_string(index);
    return s && netplay_join_session(s, name.c_str(), name.c_str());
}

Object_id shared_object(GVector at, GVector velocity)
{
    const Object_id id = new_object(k_mobile_class);
    sMobile* m = instance_of<sMobile>(id);
    m->pos = at;
    m->velocity = velocity;
    m->strength = 1000;
    attach_object(id);
    shell_links.send_object_create(id);
    return id;
}

Result play(int index, int players, std::uint16_t* port, int port_out, int seconds, bool shooting,
            std::int32_t update_time)
{
    make_world();
    if (index == 0) {
        if (!select_udp())
            std::exit(3);
        Net_session_desc desc;
        netplay_make_session_desc(&desc, &bench_guid, "Bench", 16, nullptr, 0, 0, 0, 0);
        if (!netplay_create_session(&desc, "P0", "P0"))
            std::exit(3);
        const std::uint16_t p = plat_net_session_port(netplay_state()->dp);
        if (::write(port_out, &p, sizeof p) != sizeof p)
            std::exit(3);
    } else if (!join(index, *port)) {
        std::exit(4);
    }
    const Object_id craft = new_object(k_mobile_class);
    sMobile* c = instance_of<sMobile>(craft);
    c->pos = {index * 300000, 0, 0};
    c->strength = 1000;
    attach_object(craft);
    player_id = craft;
    net_replication_start();
    net_first_frame = 1;
    net_vars.update_time = update_time;
    for (const auto until = Clock::now() + std::chrono::seconds(15); Clock::now() < until;) {
        int n = 0;
        for (sNet_player* p = netplay_next_player(nullptr); p; p = netplay_next_player(p))
            ++n;
        if (n >= players)
            break;
        netplay_receive();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (index == 0)
        for (int i = 0; i < 6; ++i)
            shared_object({i * 50000, 20000, 0}, {});

    const int frames = seconds * 1000 / FRAME_MS;
    std::vector<std::pair<Object_id, int>> shots;  // id, frames left
    double total_us = 0, worst_us = 0;
    const Net_traffic before = net_traffic();
    const Net_wire_traffic wire_before = plat_net_wire_traffic(netplay_state()->dp);
    int lost_at = -1;
    for (int f = 0; f < frames; ++f) {
        if (!netplay_receive() && lost_at < 0)
            lost_at = f;
        frame_ms = FRAME_MS;
        frame_time = 2;
        ++frame_count;
        // A circuit: the velocity turns a little every frame.
        const GAngle a = static_cast<GAngle>(f * 64);
        c->velocity = {(120 * gcos(a)) >> 12, 0, (120 * gsin(a)) >> 12};
        c->pos.x += (c->velocity.x * frame_step) >> 3;
        c->pos.z += (c->velocity.z * frame_step) >> 3;
        if (shooting && f % 40 == index * 7)
            shots.push_back({shared_object(c->pos, {c->velocity.x * 4, 0, c->velocity.z * 4}), 80});
        for (auto& [id, left] : shots) {
            sMobile* s = instance_of<sMobile>(id);
            s->pos.x += (s->velocity.x * frame_step) >> 3;
            s->pos.z += (s->velocity.z * frame_step) >> 3;
            if (--left == 0)
                send_msg0(id, getsym("kill"));
        }
        std::erase_if(shots, [](const auto& s) { return s.second <= 0; });
        const auto t0 = Clock::now();
        net_sim_frame();
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        total_us += us;
        worst_us = std::max(worst_us, us);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int copies = 0;
    for (std::int32_t e = 1; e < net_player_entries(); ++e)
        copies += netobj_of(net_player_at(e)->craft) ? 1 : 0;
    const double bytes = static_cast<double>(net_traffic().bytes_sent - before.bytes_sent);
    const Net_wire_traffic wire = plat_net_wire_traffic(netplay_state()->dp);
    const double wire_bytes = static_cast<double>(wire.bytes_sent - wire_before.bytes_sent);
    const double datagrams = static_cast<double>(wire.datagrams_sent - wire_before.datagrams_sent);
    const double frame_bytes = static_cast<double>(wire.frame_bytes - wire_before.frame_bytes);
    const double relayed = static_cast<double>(wire.relayed_bytes - wire_before.relayed_bytes);
    const double own_wire = frame_bytes > 0 ? wire_bytes * (1 - relayed / frame_bytes) : wire_bytes;
    return {bytes / seconds, wire_bytes / seconds, datagrams / seconds, own_wire / seconds,
            total_us / frames, worst_us, copies, lost_at, netplay_state()->last_result};
}

// One game of the given players; answers whether every player reported.
bool game(int players, int seconds, bool shooting, std::int32_t update_time)
{
    int port_pipe[2], done_pipe[2];
    if (::pipe(port_pipe) != 0 || ::pipe(done_pipe) != 0)
        return false;
    std::uint16_t port = 0;
    std::vector<pid_t> pids;
    std::vector<int> outs;
    for (int i = 0; i < players; ++i) {
        int fd[2];
        if (::pipe(fd) != 0)
            return false;
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fd[0]);
            const Result r = play(i, players, &port, port_pipe[1], seconds, shooting, update_time);
            if (::write(fd[1], &r, sizeof r) != sizeof r)
                _exit(2);
            // Until every player is done (the parent closes the pipe).
            ::close(done_pipe[1]);
            pollfd done{done_pipe[0], POLLIN, 0};
            while (::poll(&done, 1, 2) == 0)
                netplay_receive();
            netplay_shutdown();
            _exit(0);
        }
        ::close(fd[1]);
        outs.push_back(fd[0]);
        pids.push_back(pid);
        if (i == 0 && ::read(port_pipe[0], &port, sizeof port) != sizeof port)
            return false;
    }
    std::printf("\n%s, update time %d\n", shooting ? "craft, shots and the host's six objects" : "craft only",
                update_time);
    std::printf("player  records B/s  wire B/s  own wire B/s  datagrams/s  frame mean us  frame worst us  craft copies\n");
    std::vector<Result> results(static_cast<std::size_t>(players));
    std::vector<bool> got(static_cast<std::size_t>(players));
    for (int i = 0; i < players; ++i) {
        const auto k = static_cast<std::size_t>(i);
        got[k] = ::read(outs[k], &results[k], sizeof(Result)) == sizeof(Result);
        ::close(outs[k]);
    }
    ::close(done_pipe[1]);
    ::close(done_pipe[0]);
    bool all = true;
    for (int i = 0; i < players; ++i) {
        const Result& r = results[static_cast<std::size_t>(i)];
        int status = 0;
        ::waitpid(pids[static_cast<std::size_t>(i)], &status, 0);
        if (!got[static_cast<std::size_t>(i)]) {
            std::printf("%6d  (no result, status %d)\n", i, status);
            all = false;
            continue;
        }
        std::printf("%6d  %11.0f  %8.0f  %12.0f  %11.1f  %13.1f  %14.1f  %12d", i, r.bytes_per_second,
                    r.wire_bytes_per_second, r.own_wire_per_second, r.datagrams_per_second, r.mean_us, r.worst_us,
                    r.copies);
        if (r.lost_at >= 0)
            std::printf("  session lost at frame %d (%s)", r.lost_at, netplay_error_text(r.last_result));
        std::printf("\n");
    }
    ::close(port_pipe[0]);
    ::close(port_pipe[1]);
    return all;
}

}  // namespace

int main(int argc, char** argv)
{
    const int players = argc > 1 ? std::clamp(std::atoi(argv[1]), 2, 16) : 4;
    const int seconds = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 600) : 60;
    const bool relay = argc > 3 && std::strcmp(argv[3], "relay") == 0;
    plat_net_set_port(0);
    plat_net_set_direct(!relay);
    std::printf("%d players, %d simulated seconds, 16 ms frames, %s (goal: under 3600 bytes per second each)\n",
                players, seconds, relay ? "everything through the host" : "joiners linked directly");
    const bool a = game(players, seconds, false, NET_DEFAULT_UPDATE_TIME);
    const bool b = game(players, seconds, true, NET_DEFAULT_UPDATE_TIME);
    const bool c = game(players, seconds, true, 100);
    return a && b && c ? 0 : 1;
}
