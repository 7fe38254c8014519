// The whole game run headless by a test or a benchmark that drives its frames.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <string>

#include "Code/net/netframe.h"
#include "Code/shell/dispatch.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/levelframe.h"
#include "framework/app.h"

// The game's set-up with `hook` as the frame hook, its window named by
// `name` and the process id (so that instances running at once are apart).
inline void headless_game_setup(const char* name, void (*hook)())
{
    game_setup();
    static std::string title;
    title = std::string(name) + ' ' + std::to_string(getpid());
    app.name = title.c_str();
    app.frame_hook = hook;
}

// Nothing is drawn or presented: the frame is the simulation and the
// network. The network frame runs through `wrapper`, which calls `*real`.
// With `scene`, each frame still makes its scene as a drawn frame does (the
// objects and rooms in view are drawn ones, and only they take part: a shot
// dies outside the drawn rooms, a collision box acts for a drawn owner);
// only nothing is rendered.
inline void headless_net_frames(std::int32_t (*wrapper)(), std::int32_t (**real)(), bool scene = false)
{
    if (!scene)
        frame_hooks.world_draw = nullptr;
    frame_hooks.render_view = nullptr;
    frame_hooks.draw_2d_hud = nullptr;
    frame_hooks.present = nullptr;
    net_frame_links.draw_net_hud = nullptr;
    shell_hooks.draw_text_centred = nullptr;
    if (shell_hooks.net_frame != wrapper) {
        *real = shell_hooks.net_frame;
        shell_hooks.net_frame = wrapper;
    }
}
