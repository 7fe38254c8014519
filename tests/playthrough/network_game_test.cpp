// Two whole games find each other: a host and a joiner, each the whole game
// started with "-kg -N" in a process of its own (headless, nothing drawn),
// their session dialogs played by a script (the host turns on teams and
// capture the flag, the joiner keeps its team craft), the demo arena loaded
// by the game's network start. Neither player touches a key. Each must come
// to hold a copy of the other's craft, play team play and fly for a team: the
// joiner's from the host. The joiner comes while the host already plays
// (choosing its craft at once, or as a player does, looking at it a while),
// or while the host's options dialog is still open.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <thread>

#include "../support/headless_game.h"
#include "../support/net_session_script.h"
#include "Code/actors/ship.h"
#include "Code/net/netframe.h"
#include "Code/net/netobj.h"
#include "Code/net/netrep.h"
#include "Code/objects/gamevars.h"
#include "Code/shell/dispatch.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/levelframe.h"
#include "core/symbol.h"
#include "framework/app.h"
#include "framework/app_loop.h"
#include "platform/settings.h"
#include "platform/window.h"
#include "whole_game.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int FRAME_MS = 16;
constexpr int TOGETHER_FRAMES = 400;  // network frames played with both in the session, at least

struct Report {
    int together = 0;  // network frames played with both players in the session
    int copies = 0;    // copies of the other player's craft held
    int team_game = 0;
    int team = 0;  // the own craft's
};

struct Player {
    int index = 0;
    bool join_in_options = false;  // the host tells its port from its options dialog
    int choosing_ms = 0;           // the joiner's time in its team craft dialog
    int port_out = -1, report_out = -1, done_in = -1;
    Net_session_script dialogs;
    std::uint32_t ticks = 100000;
    int net_frames = 0, together = 0;
    bool port_told = false, reported = false;
    Clock::time_point deadline;
    std::int32_t (*real_net_frame)() = nullptr;
};
Player me;

int session_players()
{
    if (!netplay_state()->session_open)
        return 0;
    int n = 0;
    plat_net_enum_players(
        netplay_state()->dp, 0,
        [](std::uint32_t, const char*, const char*, std::uint32_t, void* count) {
            ++*static_cast<int*>(count);
            return true;
        },
        &n, 0);
    return n;
}

void tell_port() { korv_test::tell_session_port(me.port_out, &me.port_told); }

// A dialog held open while the session is served, as the dialogs serve it,
// until `until` or `done` answers true.
void hold_dialog(Clock::time_point until, bool (*done)())
{
    while (Clock::now() < until && !done()) {
        plat_net_service_all();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void wait_for_joiner()
{
    tell_port();
    hold_dialog(Clock::now() + std::chrono::seconds(20), [] { return session_players() >= 2; });
}

void look_at_craft()
{
    hold_dialog(Clock::now() + std::chrono::milliseconds(me.choosing_ms), [] { return false; });
}

Report now()
{
    Report r;
    r.together = me.together;
    for (std::int32_t e = 1; e < net_player_entries(); ++e)
        r.copies += netobj_of(net_player_at(e)->craft) ? 1 : 0;
    r.team_game = team_game;
    r.team = player_id ? std::int32_t(send_msg0(player_id, getsym("get_team"))) : -1;
    return r;
}

void report()
{
    const Report r = now();
    me.reported = true;
    if (::write(me.report_out, &r, sizeof r) != sizeof r)
        _exit(2);
}

// Whether this game holds the other's craft, plays team play and flies for
// a team: a slow machine (a sanitizer's build) can take longer than the
// frames counted, so the report waits for it until the deadline.
bool settled()
{
    const Report r = now();
    return r.copies == 1 && r.team_game == 1 && r.team >= 1;
}

std::int32_t counted_net_frame()
{
    ++me.net_frames;
    if (me.index == 0 && !me.join_in_options)
        tell_port();  // the host plays when the joiner comes
    const std::int32_t next = me.real_net_frame ? me.real_net_frame() : ENTER_NETWORK;
    if (!me.reported && session_players() >= 2 && ++me.together >= TOGETHER_FRAMES && settled())
        report();
    return next;
}

std::uint32_t ticks() { return me.net_frames == 0 ? (me.ticks += 100) : me.ticks; }

bool all_done()
{
    pollfd done{me.done_in, POLLIN, 0};
    return ::poll(&done, 1, 0) != 0;
}

void frame_hook()
{
    static bool started = false;
    if (!started) {
        started = true;
        korv_test::start_whole_game_frames(std::uint32_t(1 + me.index));
    }
    headless_net_frames(counted_net_frame, &me.real_net_frame);
    game_frame();
    me.ticks += FRAME_MS;
    if (!me.reported && Clock::now() > me.deadline)
        report();
    if (me.reported && all_done())
        app_quit = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
}

// One player's process: its own settings and saves under `root`, the game
// from the source folder.
[[noreturn]] void play(const std::filesystem::path& root, std::uint16_t host_port)
{
    me.deadline = Clock::now() + std::chrono::seconds(60);
    me.dialogs.make(me.index, host_port, me.join_in_options ? wait_for_joiner : [] {}, look_at_craft);
    korv_test::play_network_player(root, me.index, &me.dialogs.script, ticks, "Korvastel network game test", frame_hook);
    if (!me.reported)
        report();
    plat_video_quit();
    std::_Exit(0);
}

struct Join_case {
    const char* name;
    bool join_in_options;
    int choosing_ms;
};
void PrintTo(const Join_case& c, std::ostream* out) { *out << c.name; }

class NetworkGame : public testing::TestWithParam<Join_case>, public korv_test::Game_folders {};

TEST_P(NetworkGame, TwoGamesFindEachOtherWithoutAKeyPressed)
{
    int done_pipe[2];
    ASSERT_EQ(0, ::pipe(done_pipe));
    pid_t pids[2];
    int report_in[2];
    const std::uint16_t port =
        korv_test::fork_network_players(2, pids, report_in, [&](int i, int port_out, int report_out, std::uint16_t p) {
            ::close(done_pipe[1]);
            me.index = i;
            me.join_in_options = GetParam().join_in_options;
            me.choosing_ms = GetParam().choosing_ms;
            me.port_out = port_out;
            me.report_out = report_out;
            me.done_in = done_pipe[0];
            play(root, p);
        });
    ASSERT_NE(0, port) << "the host made no session";
    Report r[2];
    bool got[2];
    for (int i = 0; i < 2; ++i) {
        got[i] = ::read(report_in[i], &r[i], sizeof r[i]) == sizeof r[i];
        ::close(report_in[i]);
    }
    ::close(done_pipe[1]);
    ::close(done_pipe[0]);
    for (pid_t pid : pids) {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    const char* who[2] = {"host", "joiner"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(who[i]);
        ASSERT_TRUE(got[i]);
        EXPECT_GE(r[i].together, TOGETHER_FRAMES);
        EXPECT_EQ(1, r[i].copies) << "no copy of the other player's craft";
        EXPECT_EQ(1, r[i].team_game);
        EXPECT_GE(r[i].team, 1);
    }
    EXPECT_EQ(1, r[0].team);
}

INSTANTIATE_TEST_SUITE_P(Joiners, NetworkGame,
                         testing::Values(Join_case{"WhileTheHostPlays", false, 0},
                                         Join_case{"WhileTheHostPlaysTakingItsTimeOverItsCraft", false, 1500},
                                         Join_case{"WhileTheHostsOptionsDialogIsOpen", true, 0}),
                         [](const testing::TestParamInfo<Join_case>& i) { return std::string(i.param.name); });

}  // namespace
