// One player of a played network game, in a process of its own: the game
// started with "-kg -N", its session dialogs played by a script, its network
// frames run headless (each makes its scene, nothing is rendered), on a clock
// that moves 16 ms a frame. A test keeps its player in a struct derived from
// Net_play, points `net_play` at it in the player's process and gives the
// player its part of each network frame; `play_net_game` plays the game to
// its end and writes the test's report to the test.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "../support/headless_game.h"
#include "../support/net_session_script.h"
#include "Code/net/netframe.h"
#include "Code/net/netobj.h"
#include "Code/objects/playstate.h"
#include "Code/shell/screens.h"
#include "framework/app.h"
#include "framework/app_loop.h"
#include "platform/window.h"
#include "pilot.h"
#include "whole_game.h"

namespace korv_test {

struct Net_play {
    int index = 0;  // 0 the host
    int port_out = -1, report_out = -1;
    Net_session_script dialogs;
    std::uint32_t ticks = 100000;
    int net_frames = 0;
    bool session_seen = false, port_told = false, at_deadline = false;
    std::chrono::steady_clock::time_point deadline;
    std::int32_t (*real_net_frame)() = nullptr;
    void (*real_show_picture)(const char*) = nullptr;
    Pilot pilot;
    int lost_picture = 0;  // "sesslost.pcx" shown, and it loads
    int own_level = 0;     // a level of a game of its own started after the session
    void (*first_frame)() = nullptr;  // the test's, once before the game's first frame
    void (*play_frame)() = nullptr;   // the test's part of each network frame, after the game's
};
inline Net_play* net_play = nullptr;

inline bool in_the_world(const GVector& at) { return std::abs(at.x) < NET_OUT_OF_THE_WORLD / 2; }

// Space typed as a keyboard types it: the key, and its text.
inline void type_space()
{
    net_play->pilot.set_key(SDL_SCANCODE_SPACE, true);
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = plat_window_sdl_id(plat_main_window());
    std::strcpy(e.text.text, " ");
    SDL_PushEvent(&e);
}

// Flies at the target until it is nearer than `range` world units, then
// stops and fires at it.
inline void close_in_and_fire(const GVector& target, double range)
{
    Pilot& pilot = net_play->pilot;
    if (Pilot::towards(target).distance > range) {
        pilot.set_key(SDL_SCANCODE_SPACE, false);
        pilot.set_key(SDL_SCANCODE_S, false);
        pilot.fly_to(target, range);
    } else {
        pilot.shoot_at(target);
    }
}

inline std::int32_t net_play_frame()
{
    Net_play& me = *net_play;
    ++me.net_frames;
    if (me.index == 0)
        tell_session_port(me.port_out, &me.port_told);
    const std::int32_t next = me.real_net_frame ? me.real_net_frame() : ENTER_NETWORK;
    me.session_seen = true;
    if (me.play_frame)
        me.play_frame();
    return next;
}

inline void net_play_picture(const char* name)
{
    Net_play& me = *net_play;
    if (name && std::strcmp(name, "sesslost.pcx") == 0) {
        sSurface* picture = load_screen_picture(name);
        me.lost_picture = picture != nullptr;
        free_screen_picture(picture);
    }
    if (me.real_show_picture)
        me.real_show_picture(name);
}

inline void net_play_hook()
{
    Net_play& me = *net_play;
    static bool started = false;
    if (!started) {
        started = true;
        start_whole_game_frames(std::uint32_t(1 + me.index));
        if (me.first_frame)
            me.first_frame();
    }
    if (shell_hooks.show_picture_once != net_play_picture) {
        me.real_show_picture = shell_hooks.show_picture_once;
        shell_hooks.show_picture_once = net_play_picture;
    }
    headless_net_frames(net_play_frame, &me.real_net_frame, true);
    if (me.session_seen && current_world == WORLD_SIM)
        me.own_level = 1;
    game_frame();
    me.ticks += 16;
    if (std::chrono::steady_clock::now() > me.deadline) {
        me.at_deadline = true;
        app_quit = 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Plays the player's game to its end (or to the deadline), then writes
// `report` with how it ended (its `ended_itself`, `lost_picture` and
// `own_level`) to the test and ends the process.
template <class Report>
[[noreturn]] void play_net_game(const std::filesystem::path& root, std::uint16_t host_port, const char* title,
                                Report& report, int deadline_s = 150)
{
    Net_play& me = *net_play;
    me.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(deadline_s);
    me.dialogs.make(me.index, host_port, [] {});
    play_network_player(
        root, me.index, &me.dialogs.script,
        [] { return net_play->net_frames == 0 ? (net_play->ticks += 100) : net_play->ticks; }, title, net_play_hook);
    report.ended_itself = !me.at_deadline;
    report.lost_picture = me.lost_picture;
    report.own_level = me.own_level;
    if (::write(me.report_out, &report, sizeof report) != sizeof report)
        _exit(2);
    plat_video_quit();
    std::_Exit(0);
}

}  // namespace korv_test
