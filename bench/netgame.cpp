// The network game's traffic and frame time: four players on loopback, each a
// process of its own with its own object world, play 60 simulated seconds
// through the network frame (16 ms frames, the default update time 80 and
// saturation 3).
//
// The first game is the demo arena: each player is the whole game started
// headless with "-kg -N" (SDL's dummy video and audio, nothing drawn: the
// frame's drawing and present hooks are emptied once the game runs), its
// session made through the game's own session dialogs played by a script
// (the host creates it on UDP with capture the flag and two teams, the others
// find it at the host's address and join), the arena loaded by the game's
// network start, and each player's craft the game's own, flown by a fixed
// key script: thrust held, a loop in front of the red end turning right for
// 25 frames of every 60, the gun fired every 25 frames. Its figures are
// counted from the frame the player sees every player in the session; it
// also gives its records by type (an update batch's contents counted by
// their own types).
//
// The other games measure the transport alone, on a stand-in world: each
// player's craft flies a circuit and fires a shot every 40 frames that flies
// for 80 frames; the host also shares six standing objects. The game with
// shots is played twice: at the default update time and at 100, the longest
// gap between one peer's updates that the copies' dead reckoning (108
// frame-step units at these frames) still bridges.
//
// Prints, per player, the bytes it sent per simulated second twice: the
// game's records (before the wrapper's queue heads and the transport's
// framing) and what its transport put on the wire (ENet's datagrams with
// their own headers, packed, without the UDP and IP headers; joiners talk to
// each other directly, and when told "relay" everything goes through the
// host, whose datagrams then carry what it passes on between the others: its
// own share is estimated from the share of the frames it relayed), its
// datagrams per second, and the network frame's mean and worst time per
// frame. Every player goes on being serviced until all have played their
// time, so that none loses the session to another's early end.
//
//   bench_netgame [players, default 4] [simulated seconds, default 60] [relay]
#include <SDL.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../tests/support/headless_game.h"
#include "../tests/support/net_session_script.h"
#include "../tests/support/push_key.h"
#include "bench/game_folder.h"
#include "Code/net/netframe.h"
#include "Code/net/netgame.h"
#include "Code/net/netmsg.h"
#include "Code/net/netobj.h"
#include "Code/net/netopts.h"
#include "Code/net/netrep.h"
#include "Code/objects/collvol.h"
#include "Code/objects/gamectrl.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/kbase.h"
#include "Code/objects/kmobile.h"
#include "Code/objects/light.h"
#include "Code/objects/objsound.h"
#include "Code/shell/dispatch.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/levelframe.h"
#include "core/list.h"
#include "core/pool.h"
#include "core/random.h"
#include "core/symbol.h"
#include "framework/app.h"
#include "framework/app_loop.h"
#include "framework/netdialog.h"
#include "framework/netplay.h"
#include "Graph/gmath.h"
#include "platform/dialog.h"
#include "platform/settings.h"
#include "platform/window.h"
#include "World/base.h"
#include "World/mobile.h"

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
    // The arena game's records per simulated second by record type (an
    // update batch's records by their own types, its head under 20): bytes,
    // bytes times the players each went to (a message to all goes to every
    // other player) and records.
    std::array<double, NETMSG_TEAM + 1> type_bytes_per_second, type_peer_bytes_per_second, type_records_per_second;
};

// What a player's process does: plays its part of the game (the host writes
// its port to port_out first), writes its Result to result_out and goes on
// serving the session until done_in is closed.
struct Player_args {
    int index, players, seconds;
    std::uint16_t port;  // the host's, for the joiners
    int port_out, result_out, done_in;
};
using Player_process = std::function<void(const Player_args&)>;

bool write_result(int fd, const Result& r) { return ::write(fd, &r, sizeof r) == sizeof r; }
// Whether the parent has closed the pipe: every player is done.
bool all_done(int done_in)
{
    pollfd done{done_in, POLLIN, 0};
    return ::poll(&done, 1, 0) != 0;
}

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
    bind_light_links();
    define_gamectrl_class();
    define_objsound_class();
    bind_objsound_links();
    define_k_world_class();
    define_collvol_class();
    define_k_mobile_class();
    define_netobj_class();
    bind_netobj_links();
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

// The traffic since the counts given, per simulated second, with the copies
// of the other players' craft held now and the wrapper's last result.
Result traffic_since(const Net_traffic& before, const Net_wire_traffic& wire_before, int seconds)
{
    Result r{};
    const Net_wire_traffic wire = plat_net_wire_traffic(netplay_state()->dp);
    const double wire_bytes = static_cast<double>(wire.bytes_sent - wire_before.bytes_sent);
    const double frame_bytes = static_cast<double>(wire.frame_bytes - wire_before.frame_bytes);
    const double relayed = static_cast<double>(wire.relayed_bytes - wire_before.relayed_bytes);
    r.bytes_per_second = static_cast<double>(net_traffic().bytes_sent - before.bytes_sent) / seconds;
    r.wire_bytes_per_second = wire_bytes / seconds;
    r.datagrams_per_second = static_cast<double>(wire.datagrams_sent - wire_before.datagrams_sent) / seconds;
    r.own_wire_per_second = (frame_bytes > 0 ? wire_bytes * (1 - relayed / frame_bytes) : wire_bytes) / seconds;
    for (std::int32_t e = 1; e < net_player_entries(); ++e)
        r.copies += netobj_of(net_player_at(e)->craft) ? 1 : 0;
    r.lost_at = -1;
    r.last_result = netplay_state()->last_result;
    return r;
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
    Result r = traffic_since(before, wire_before, seconds);
    r.mean_us = total_us / frames;
    r.worst_us = worst_us;
    r.lost_at = lost_at;
    return r;
}

// One game of the given players, each a process of its own; answers whether
// every player reported.
bool game(const char* title, int players, int seconds, const Player_process& player, bool by_type = false)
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
            ::close(done_pipe[1]);
            player({i, players, seconds, port, port_pipe[1], fd[1], done_pipe[0]});
            _exit(0);
        }
        ::close(fd[1]);
        outs.push_back(fd[0]);
        pids.push_back(pid);
        if (i == 0) {
            // A host that ends or gives up without a session leaves port 0,
            // which the joiners find no session at: they report a lost game.
            ::close(port_pipe[1]);
            if (::read(port_pipe[0], &port, sizeof port) != sizeof port)
                port = 0;
            ::close(port_pipe[0]);
        }
    }
    std::printf("\n%s\n", title);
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
        if (r.lost_at >= 0) {
            std::printf("  session lost at frame %d (%s)", r.lost_at, netplay_error_text(r.last_result));
            all = false;
        }
        std::printf("\n");
    }
    if (by_type) {
        std::printf("records by type, per player: B/s sent, B/s to the players they went to (records/s)\n  type");
        for (int i = 0; i < players; ++i)
            std::printf("  %20d", i);
        std::printf("\n");
        for (std::size_t t = 0; t < results.front().type_bytes_per_second.size(); ++t) {
            bool any = false;
            for (int i = 0; i < players; ++i)
                any = any || (got[std::size_t(i)] && results[std::size_t(i)].type_bytes_per_second[t] > 0);
            if (!any)
                continue;
            std::printf("  %4zu", t);
            for (int i = 0; i < players; ++i) {
                const Result& r = results[std::size_t(i)];
                const bool g = got[std::size_t(i)];
                std::printf("  %5.0f %6.0f (%5.1f)", g ? r.type_bytes_per_second[t] : 0.0,
                            g ? r.type_peer_bytes_per_second[t] : 0.0, g ? r.type_records_per_second[t] : 0.0);
            }
            std::printf("\n");
        }
    }
    return all;
}

// A stand-in player: plays, reports, then serves the session until all are done.
Player_process standin(bool shooting, std::int32_t update_time)
{
    return [=](const Player_args& a) {
        std::uint16_t port = a.port;
        const Result r = play(a.index, a.players, &port, a.port_out, a.seconds, shooting, update_time);
        if (!write_result(a.result_out, r))
            _exit(2);
        while (!all_done(a.done_in)) {
            netplay_receive();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        netplay_shutdown();
    };
}

// ---- the demo arena, played by the whole game

namespace arena {

// One player's game, as its frame hook sees it.
struct Run {
    Player_args args{};
    Net_session_script dialogs;
    std::uint32_t ticks = 100000;
    int net_frames = 0;   // network frames run
    int measured = -1;    // network frames timed, -1 until every player is in
    bool reported = false;
    Clock::time_point deadline;
    Net_traffic before{};
    Net_wire_traffic wire_before{};
    double total_us = 0, worst_us = 0;
    int lost_at = -1;
    std::int32_t (*real_net_frame)() = nullptr;
    std::array<std::uint64_t, NETMSG_TEAM + 1> type_bytes{}, type_peer_bytes{}, type_records{};
    bool counting = false;
    bool port_written = false;  // the host's
};
Run run;

void write_port(std::uint16_t port)
{
    if (run.args.index != 0 || run.port_written)
        return;
    run.port_written = true;
    if (::write(run.args.port_out, &port, sizeof port) != sizeof port)
        _exit(3);
}

int session_players()
{
    int n = 0;
    for (sNet_player* p = netplay_next_player(nullptr); p; p = netplay_next_player(p))
        ++n;
    return n;
}

// Counts a record sent by its type, an update batch by the types it holds.
void count_record(std::uint32_t destination, std::int32_t type, const void* message, std::uint32_t length)
{
    if (!run.counting || type < 0 || type > NETMSG_TEAM)
        return;
    const std::uint64_t to = destination ? 1 : std::uint64_t(std::max(session_players() - 1, 0));
    const auto add = [to](std::int32_t t, std::uint32_t size) {
        run.type_bytes[std::size_t(t)] += size;
        run.type_peer_bytes[std::size_t(t)] += size * to;
        ++run.type_records[std::size_t(t)];
    };
    Net_batch_walk w{};
    if (type == NETMSG_UPDATE_BATCH && net_batch_begin(static_cast<const std::uint8_t*>(message), length, &w)) {
        std::uint32_t inside = 0;
        std::int32_t t = 0;
        const std::uint8_t* record = nullptr;
        std::uint32_t size = 0;
        while (net_batch_next(&w, &t, &record, &size))
            if (t >= 0 && t <= NETMSG_TEAM) {
                add(t, size);
                inside += size;
            }
        add(NETMSG_UPDATE_BATCH, length - std::min(length, inside));
        return;
    }
    add(type, length);
}

void report()
{
    Result r{};
    if (run.measured > 0) {
        r = traffic_since(run.before, run.wire_before, run.args.seconds);
        r.mean_us = run.total_us / run.measured;
        r.worst_us = run.worst_us;
        for (std::size_t t = 0; t < r.type_bytes_per_second.size(); ++t) {
            const double s = run.args.seconds;
            r.type_bytes_per_second[t] = static_cast<double>(run.type_bytes[t]) / s;
            r.type_peer_bytes_per_second[t] = static_cast<double>(run.type_peer_bytes[t]) / s;
            r.type_records_per_second[t] = static_cast<double>(run.type_records[t]) / s;
        }
    }
    r.lost_at = run.lost_at;
    if (run.measured < run.args.seconds * 1000 / FRAME_MS && r.lost_at < 0)
        r.lost_at = std::max(run.measured, 0);
    r.last_result = netplay_state()->last_result;
    write_port(0);  // a host that made no session
    run.counting = false;
    run.reported = true;
    if (!write_result(run.args.result_out, r))
        _exit(2);
}

// The network frame, timed from the frame every player is in the session.
std::int32_t timed_net_frame()
{
    ++run.net_frames;
    if (run.measured < 0 && !run.reported && session_players() >= run.args.players) {
        run.measured = 0;
        run.before = net_traffic();
        run.wire_before = plat_net_wire_traffic(netplay_state()->dp);
        run.counting = true;
    }
    const auto t0 = Clock::now();
    const std::int32_t next = run.real_net_frame ? run.real_net_frame() : ENTER_NETWORK;
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    if (run.measured >= 0 && !run.reported) {
        run.total_us += us;
        run.worst_us = std::max(run.worst_us, us);
        if (run.lost_at < 0 && (!netplay_state()->session_open || next != ENTER_NETWORK))
            run.lost_at = run.measured;
        if (++run.measured == run.args.seconds * 1000 / FRAME_MS)
            report();
    }
    return next;
}

// The pilot, by network frame: thrust held from the start, out of the red end
// into the arena (about 0.34 file units a frame), then a right turn for 25
// frames of every 60, a loop of about 30 units' radius in front of the red
// end; the gun fired every 25 frames (which also respawns a dead craft).
void pilot(int f)
{
    using korv_test::push_key;
    if (f == 5)
        push_key(SDL_SCANCODE_A, true);
    if (f >= 250 && f % 60 == 10)
        push_key(SDL_SCANCODE_RIGHT, true);
    if (f >= 250 && f % 60 == 35)
        push_key(SDL_SCANCODE_RIGHT, false);
    if (f >= 5 && f % 25 == 0)
        push_key(SDL_SCANCODE_SPACE, true);
    if (f >= 5 && f % 25 == 3)
        push_key(SDL_SCANCODE_SPACE, false);
}

std::uint32_t ticks() { return run.net_frames == 0 ? (run.ticks += 100) : run.ticks; }

void frame_hook()
{
    static bool started = false;
    if (!started) {
        started = true;
        random_seed(std::uint32_t(1 + run.args.index));
        std::srand(unsigned(1 + run.args.index));
        frame_hooks.wait_ms = [](std::uint32_t) {};
        shell_hooks.wait_ms = [](std::uint32_t) {};
        shell_hooks.show_briefing = [](std::int32_t, std::int32_t) {};
    }
    headless_net_frames(timed_net_frame, &run.real_net_frame);
    pilot(run.net_frames);
    game_frame();
    run.ticks += FRAME_MS;
    if (!run.reported && Clock::now() > run.deadline)
        report();
    if (run.reported && all_done(run.args.done_in))
        app_quit = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::int32_t setup()
{
    headless_game_setup("Korvastel network bench", frame_hook);
    return 1;
}

}  // namespace arena

// A player of the arena game: the whole game in this process, its settings
// and saves in a temporary folder of its own.
void arena_player(const Player_args& a)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("ALSOFT_DRIVERS", "null", 1);
    const std::filesystem::path root = bench_game_folder("korv_bench_netgame");
    if (root.empty())
        _exit(3);
    arena::run.args = a;
    arena::run.deadline = Clock::now() + std::chrono::seconds(30 + 2 * a.seconds);
    arena::run.dialogs.make(a.index, a.port, [] { arena::write_port(plat_net_session_port(netplay_state()->dp)); });
    plat_dialog_set_script(&arena::run.dialogs.script);
    plat_set_tick_source(arena::ticks);
    WinMain(arena::setup, nullptr, "-kg -N", PLAT_SW_SHOWNORMAL);
    plat_video_quit();
    if (!arena::run.reported) {
        if (!arena::run.dialogs.script.error.empty())
            std::fprintf(stderr, "player %d: dialog script: %s\n", a.index, arena::run.dialogs.script.error.c_str());
        arena::report();
    }
    while (!all_done(a.done_in))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

}  // namespace

// Every message the wrapper sends, counted by type for the arena game.
extern "C" {
bool __real__Z12netplay_sendjiPvjj(std::uint32_t, std::int32_t, void*, std::uint32_t, std::uint32_t);
bool __wrap__Z12netplay_sendjiPvjj(std::uint32_t destination, std::int32_t type, void* message, std::uint32_t length,
                                   std::uint32_t flags)
{
    const bool sent = __real__Z12netplay_sendjiPvjj(destination, type, message, length, flags);
    if (sent)
        arena::count_record(destination, type, message, length);
    return sent;
}
}

namespace {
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
    const bool arena = game("the demo arena, capture the flag: the game's own craft, flown and firing",
                            players, seconds, arena_player, true);
    const auto titled = [](const char* what, std::int32_t update_time) {
        return std::string(what) + ", update time " + std::to_string(update_time);
    };
    const bool a = game(titled("stand-in: craft only", NET_DEFAULT_UPDATE_TIME).c_str(), players, seconds,
                        standin(false, NET_DEFAULT_UPDATE_TIME));
    const bool b = game(titled("stand-in: craft, shots and the host's six objects", NET_DEFAULT_UPDATE_TIME).c_str(),
                        players, seconds, standin(true, NET_DEFAULT_UPDATE_TIME));
    const bool c = game(titled("stand-in: craft, shots and the host's six objects", 100).c_str(), players, seconds,
                        standin(true, 100));
    return arena && a && b && c ? 0 : 1;
}
