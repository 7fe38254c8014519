// Whole-game runs for the play-through tests: the game started through
// WinMain as its command line starts it, each run in a process of its own (as
// the game always starts), on a clock the test moves, with a frame hook that
// drives the run.
#pragma once

#include <gtest/gtest.h>
#include <SDL.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>

#include "../support/headless_game.h"
#include "Code/objects/light.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/levelframe.h"
#include "core/random.h"
#include "core/vbutton.h"
#include "framework/app.h"
#include "framework/netplay.h"
#include "game/app_fixture.h"
#include "platform/dialog.h"
#include "platform/display.h"
#include "platform/netplay.h"
#include "platform/settings.h"

namespace korv_test {

// The game's set-up with the test's frame hook; the window's name holds the
// process id, so that runs of other test programs at the same time are other
// instances.
inline void (*whole_game_frame)() = nullptr;
inline std::string whole_game_name;

inline std::int32_t whole_game_setup()
{
    game_setup();
    whole_game_name += ' ' + std::to_string(getpid());
    app.name = whole_game_name.c_str();
    app.frame_hook = whole_game_frame;
    return 1;
}

// What a run's first frame sets: the clock moves on by itself inside frames,
// so nothing need sleep; the briefings (they wait for a key or for time to
// pass) are no part of play; the random numbers are seeded alike in every
// run; no key is held from an earlier run in this process.
inline void start_whole_game_frames(std::uint32_t seed)
{
    frame_hooks.wait_ms = [](std::uint32_t) {};
    shell_hooks.wait_ms = [](std::uint32_t) {};
    shell_hooks.show_briefing = [](std::int32_t, std::int32_t) {};
    random_seed(seed);
    seed_game_rand15(seed);
    std::srand(seed);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    for (std::int32_t code = 0; code < VBUTTON_CODES; ++code)
        vbutton_event(code, 0);
}

// A network player's process, before its game starts: headless, with its own
// settings and saves under `own` (its first start's graphics configuration
// given), the game from the source folder, from the state a program start
// has, its network port free. Ends the process when the folders cannot be made.
inline void enter_network_player_process(const std::filesystem::path& own)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("ALSOFT_DRIVERS", "null", 1);
    setenv("XDG_DATA_HOME", (own / "share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (own / "config").c_str(), 1);
    std::error_code failed;
    std::filesystem::create_directories(own / "config" / "korvastel", failed);
    std::filesystem::copy_file(KORV_TEST_DATA_DIR "/app/Korvstel.cfg", own / "config" / "korvastel" / "Korvstel.cfg",
                               failed);
    plat_settings_set_folder(nullptr);
    if (failed || chdir(KORV_SOURCE_DIR) != 0)
        _exit(5);
    game_reset_state();
    app = sApplication{};
    plat_net_set_port(0);
}

// The host's game tells the test its session's port, once.
inline void tell_session_port(int port_out, bool* told)
{
    if (*told)
        return;
    *told = true;
    const std::uint16_t port = plat_net_session_port(netplay_state()->dp);
    if (::write(port_out, &port, sizeof port) != sizeof port)
        _exit(3);
}

// Player `index`'s whole game in its own process, started with "-kg -N" and
// run headless under the window name `name` with the frame hook `hook`, its
// session dialogs played by `dialogs`, on the clock `ticks`; returns when the
// game has ended.
inline void play_network_player(const std::filesystem::path& root, int index, Dlg_script* dialogs,
                                std::uint32_t (*ticks)(), const char* name, void (*hook)())
{
    static const char* game_name;
    static void (*frame_hook)();
    game_name = name;
    frame_hook = hook;
    enter_network_player_process(root / ("p" + std::to_string(index)));
    plat_dialog_set_script(dialogs);
    plat_set_tick_source(ticks);
    WinMain(
        []() -> std::int32_t {
            headless_game_setup(game_name, frame_hook);
            return 1;
        },
        nullptr, "-kg -N", PLAT_SW_SHOWNORMAL);
}

// The players of a whole network game, each a process of its own: player 0,
// the host, first, which writes its session's port (two bytes) to the pipe
// end it is given; then the others, which are given that port.
// `child(index, port_out, report_out, port)` runs in each child and does not
// return. Answers the host's port, 0 when none came; report_in[i] is the end
// to read player i's report from.
template <class Child>
std::uint16_t fork_network_players(int count, pid_t* pids, int* report_in, Child child)
{
    int port_pipe[2];
    if (::pipe(port_pipe) != 0)
        return 0;
    std::uint16_t port = 0;
    for (int i = 0; i < count; ++i) {
        int report[2];
        if (::pipe(report) != 0)
            return 0;
        std::fflush(nullptr);
        pids[i] = ::fork();
        if (pids[i] < 0)
            return 0;
        if (pids[i] == 0) {
            ::close(report[0]);
            child(i, port_pipe[1], report[1], port);
        }
        ::close(report[1]);
        report_in[i] = report[0];
        if (i == 0) {
            ::close(port_pipe[1]);
            if (::read(port_pipe[0], &port, sizeof port) != sizeof port)
                port = 0;
            ::close(port_pipe[0]);
            if (port == 0)
                return 0;
        }
    }
    return port;
}

// Reads each player's report (got[i] false when none came) and waits for the
// players' processes to end. A player whose game is stuck where its own
// deadline cannot end it (its loop waiting for window messages) has not
// reported within `wait_s` seconds of the start: it is ended.
template <class Report>
void read_network_reports(int count, const int* report_in, const pid_t* pids, Report* reports, bool* got,
                          int wait_s = 280)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(wait_s);
    for (int i = 0; i < count; ++i) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd in{report_in[i], POLLIN, 0};
        got[i] = ::poll(&in, 1, int(std::max<std::int64_t>(left.count(), 0))) > 0 &&
                 ::read(report_in[i], &reports[i], sizeof reports[i]) == sizeof reports[i];
        if (!got[i])
            ::kill(pids[i], SIGKILL);
        ::close(report_in[i]);
    }
    for (int i = 0; i < count; ++i) {
        int status = 0;
        ::waitpid(pids[i], &status, 0);
    }
}

struct Whole_game_test : testing::Test, Game_folders {
    void SetUp() override
    {
        ASSERT_EQ(0, chdir(KORV_SOURCE_DIR));
        unsetenv("KORV_TEST_CLOCK");
        unsetenv("KORV_TEST_FRAMES");
        stop_set_sink(nullptr);  // a stop inside WinMain ends the run's process, with its message
    }
    void TearDown() override
    {
        plat_set_tick_source(nullptr);
        plat_video_quit();
    }
    // Runs the game once with `command_line`, from the state a program start
    // has, in a child process. `child` is called in it before the game starts;
    // `report` after, with WinMain's answer, to write what the run saw into
    // `result` for the test to read back.
    void run_game(const char* name, void (*frame)(), std::uint32_t (*ticks)(), const char* command_line,
                  const std::function<void()>& child, const std::function<void(int)>& report)
    {
        give_graphics_config();
        game_reset_state();
        app = sApplication{};
        plat_set_tick_source(ticks);
        // Every run starts at the same time of day: what the program draws at
        // its start, before the first frame seeds the generators, is drawn alike.
        plat_set_time_source([] { return std::uint32_t{1765000000}; });
        whole_game_name = name;
        whole_game_frame = frame;
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            child();
            report(WinMain(whole_game_setup, nullptr, command_line, PLAT_SW_SHOWNORMAL));
            std::_Exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run's process ended with " << status;
    }
    std::filesystem::path result_file() const { return root / "run.txt"; }
};

}  // namespace korv_test
