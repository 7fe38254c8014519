// What the world objects read of the game shell (see gamevars.h).

#include "Code/objects/gamevars.h"

#include "Code/objects/playstate.h"

// At 8, damp_velocity applies its factor unscaled.
std::int32_t frame_step = 8;
std::int32_t step_clock = 0;
std::int32_t current_environment = ENV_INSIDE;
std::int32_t view_border = 0;
Object_id player_id = 0;
std::int32_t view_angles[3] = {};
std::int32_t shell_spare[3] = {};
std::int32_t net_game = 0;
std::int32_t net_start_requested = 0;
// A second name for volume_room_check, not a copy: writing either changes both, and
// reset_game_vars leaves it alone.
std::int32_t& rooms_in_use = volume_room_check;
std::int32_t net_player_count = 0;
std::int32_t absolute_maximum_velocity = 200;
std::int32_t robot_elasticity = 130;
Render_hook view_render_hook = nullptr;
// Starts without links; each wrapper below tests its own link before calling, so the objects can
// run without a shell.
Game_shell_links shell_links{};

std::int32_t current_difficulty()
{
    return shell_links.difficulty ? shell_links.difficulty() : DIFFICULTY_NORMAL;
}

void shell_progress_step()
{
    if (shell_links.progress_step)
        shell_links.progress_step();
}

void shell_set_directories(std::int32_t kind)
{
    if (shell_links.set_directories)
        shell_links.set_directories(kind);
}

void shell_send_object_remove(Object_id id)
{
    if (shell_links.send_object_remove)
        shell_links.send_object_remove(id);
}

std::int32_t shell_play_net_sound(std::int32_t sound, Object_id owner, float volume)
{
    // Differs from the local variant only in the first argument, 0 here and -1 there; both answer
    // 0 without a link.
    return shell_links.play_net_sound ? shell_links.play_net_sound(0, sound, owner, volume, 0, 0) : 0;
}

std::int32_t shell_play_local_sound(std::int32_t sound, Object_id owner, float volume)
{
    return shell_links.play_net_sound ? shell_links.play_net_sound(-1, sound, owner, volume, 0, 0) : 0;
}

// Repeats the initial values given above, so a changed default must be changed in both places.
void reset_game_vars()
{
    frame_step = 8;
    step_clock = 0;
    current_environment = ENV_INSIDE;
    view_border = 0;
    player_id = 0;
    for (int i = 0; i < 3; ++i)
        view_angles[i] = shell_spare[i] = 0;
    net_game = 0;
    net_start_requested = 0;
    net_player_count = 0;
    absolute_maximum_velocity = 200;
    robot_elasticity = 130;
    view_render_hook = nullptr;
    // Drops every link: until they are set again the wrappers do nothing and the difficulty reads
    // as normal.
    shell_links = {};
}
