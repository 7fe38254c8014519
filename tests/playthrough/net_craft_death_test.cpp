// A whole network game's craft dying by its own hand: the game started with
// "-kg -N" in a process of its own (headless, nothing drawn), its session
// dialogs played by a script that creates the session, the demo arena loaded
// by the game's network start. Once the craft flies it is hit with no other
// player's object as the hitter, as a wall or its own bomb hits it: the
// player's frags go down by one, once, and the kill line names the player as
// having done it alone.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "../support/headless_game.h"
#include "../support/net_session_script.h"
#include "Code/actors/bodyship.h"
#include "Code/net/netframe.h"
#include "Code/net/netgame.h"
#include "Code/net/netrep.h"
#include "Code/objects/gamevars.h"
#include "Code/shell/levelframe.h"
#include "core/symbol.h"
#include "framework/app.h"
#include "platform/netplay.h"
#include "platform/settings.h"
#include "platform/window.h"
#include "whole_game.h"

namespace {

constexpr int FLYING_FRAMES = 60;  // network frames the craft flies before the hit
constexpr int AFTER_FRAMES = 40;   // network frames after it

struct Report {
    int hit = 0;           // the hit was made
    int frags_before = 0;  // the player's frags
    int frags_after = 0;
    int kill_known = 0;  // a kill line is shown
    char victim[32] = {}, killer[32] = {};
    int dead = 0;  // the craft waits for its restart
};

struct Run {
    int report_out = -1;
    int net_frames = 0, flying = 0, after = 0;
    std::uint32_t ticks = 100000;
    bool reported = false;
    Net_session_script dialogs;
    std::int32_t (*real_net_frame)() = nullptr;
    Report r;
    std::chrono::steady_clock::time_point deadline;
} run;

void report()
{
    run.reported = true;
    if (::write(run.report_out, &run.r, sizeof run.r) != sizeof run.r)
        _exit(2);
}

std::int32_t own_frags()
{
    const Net_player* p = net_player_at(0);
    return p ? p->frags : -999;
}

std::int32_t counted_net_frame()
{
    ++run.net_frames;
    const std::int32_t next = run.real_net_frame ? run.real_net_frame() : ENTER_NETWORK;
    if (run.r.hit) {
        if (++run.after == AFTER_FRAMES) {
            run.r.frags_after = own_frags();
            run.r.kill_known = net.kill_known;
            std::memcpy(run.r.victim, net.victim, sizeof run.r.victim);
            std::memcpy(run.r.killer, net.killer, sizeof run.r.killer);
            run.r.dead = net_player_dead;
            report();
        }
    } else if (bodyship_of(player_id) && !controls_frozen && ++run.flying == FLYING_FRAMES) {
        run.r.frags_before = own_frags();
        const sBodyship* b = bodyship_of(player_id);
        run.r.hit = 1;
        send_msg2(player_id, getsym("hit"), 0, b->strength - b->damage + 1000);
    }
    return next;
}

void frame_hook()
{
    static bool started = false;
    if (!started) {
        started = true;
        korv_test::start_whole_game_frames(1);
    }
    headless_net_frames(counted_net_frame, &run.real_net_frame);
    game_frame();
    run.ticks += 16;
    if (!run.reported && std::chrono::steady_clock::now() > run.deadline)
        report();
    if (run.reported)
        app_quit = 1;
}

std::int32_t setup()
{
    headless_game_setup("Korvastel network craft death test", frame_hook);
    return 1;
}

[[noreturn]] void play(const std::filesystem::path& root)
{
    korv_test::enter_network_player_process(root);
    run.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    run.dialogs.make(0, 0, [] {});
    plat_dialog_set_script(&run.dialogs.script);
    plat_set_tick_source([] { return run.net_frames == 0 ? (run.ticks += 100) : run.ticks; });
    WinMain(setup, nullptr, "-kg -N", PLAT_SW_SHOWNORMAL);
    if (!run.reported)
        report();
    plat_video_quit();
    std::_Exit(0);
}

struct NetCraftDeath : testing::Test, korv_test::Game_folders {};

TEST_F(NetCraftDeath, AHitWithNoPlayerAsHitterLowersTheFragsOnceAndShowsTheSuicide)
{
    int out[2];
    ASSERT_EQ(0, ::pipe(out));
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(out[0]);
        run.report_out = out[1];
        play(root / "host");
    }
    ::close(out[1]);
    Report r;
    const bool got = ::read(out[0], &r, sizeof r) == sizeof r;
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(got) << "the game reported nothing";
    ASSERT_EQ(1, r.hit) << "the craft never flew in the network level";
    EXPECT_EQ(1, r.dead) << "the craft waits for its restart";
    EXPECT_EQ(r.frags_before - 1, r.frags_after) << "a suicide lowers the frags by one, once";
    EXPECT_EQ(1, r.kill_known) << "no kill line";
    EXPECT_STREQ("P0", r.victim);
    EXPECT_STREQ("", r.killer);
}

}  // namespace
