/*
 * Runs one front-end frame in a fixed order, from the entry steps when frontend_reentry is set
 * through drawing, world update and sound to presentation, and answers frontend_result as the next
 * selection.
 */
#include "Code/shell/frontend.h"

#include "Code/shell/dispatch.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/levelframe.h"
#include "framework/app_loop.h"

std::int32_t frontend_reentry = 1;

#define F FRAME_HOOK
#define S SHELL_HOOK

std::int32_t play_frame()
{
    loading_flag = 0;
    if (frontend_reentry) {
        S(show_menu_bar, 1);
        frontend_reentry = 0;
        // Forgets the choice that ended the last visit, which would otherwise end this one after a
        // single frame.
        frontend_result = ENTER_GUI;
        if (!graphics_change_pending)
            F(show_maximized);
    }
    if (briefing_request) {
        briefing_request = 0;
        const sGameinfo* g = get_game_info(0);
        S(show_briefing, static_cast<std::int32_t>(g->episode), static_cast<std::int32_t>(g->level));
    }
    frame_setup_steps();
    if (!frame_clear)
        frame_clear = 3;  // the front end always clears the whole screen
    frame_draw_steps();
    F(update_control);
    F(world_update);
    F(update_volumes);
    F(liquid_particles_step);
    F(flush_queues);
    F(frontend_viewpoint);
    F(update_listener);
    F(sound_update);
    F(draw_2d_hud);
    F(screenshot);
    frame_present_and_pace();
    // Leaving the front end makes its next frame run the entry steps again.
    if (frontend_result != ENTER_GUI)
        frontend_reentry = 1;
    return frontend_result;
}

void frontend_reset_state()
{
    frontend_result = ENTER_GUI;
    frontend_reentry = 1;
}
