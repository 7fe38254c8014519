// The shell's slots that the player's craft serves: its re-creation and
// cockpit set-up for the dispatcher, the control integration, the viewpoint,
// the alerts, the 2D HUD and the break-up for the level frame, and the
// craft's insides for the command handlers.

#include "Code/app/bodyship.h"
#include "Code/app/controls.h"
#include "Code/app/dispatch.h"
#include "Code/app/gamevars.h"
#include "Code/app/hud.h"
#include "Code/app/levelframe.h"
#include "Code/app/objlists.h"
#include "Code/app/stardust.h"
#include "Graph/gview.h"
#include "World/base.h"

namespace {

sBodyship* player_craft() { return bodyship_of(player_id); }

// The viewpoint object places the viewer itself (update_viewpos) or the
// viewer is put at its position and orientation.
void craft_update_viewpoint()
{
    Object_id viewer = viewer_object();
    if (!viewer)
        viewer = player_id;
    if (send_msg0(viewer, getsym("update_viewpos")))
        return;
    sClass* cls = object_class(viewer);
    sWorld* w = cls && is_ancestor(cls, world_class) ? instance_of<sWorld>(viewer) : nullptr;
    if (w && w->matrix)
        move_viewer(w->pos, w->matrix);
}

}  // namespace

void bind_craft_hooks()
{
    Shell_hooks& h = shell_hooks;
    h.recreate_player = recreate_player;
    h.setup_cockpit = [] { setup_cockpit(player_id); };
    // The liquid streaks are the particle module's.
    h.kill_particles = stardust_kill_all;
    h.player_hud_mode = [] {
        const sBodyship* b = player_craft();
        return b ? b->hud_mode : 0;
    };
    h.set_player_hud_mode = [](std::int32_t mode) {
        if (mode == 1)
            player_hud_on();
        else if (mode == 2)
            player_hud_off();
    };
    Frame_hooks& f = frame_hooks;
    f.update_viewpoint = craft_update_viewpoint;
    f.setup_alerts = [] { send_msg0(player_id, getsym("setup_alerts")); };
    f.draw_2d_hud = [] { send_msg0(viewer_object(), getsym("draw_2d_hud")); };
    f.break_up = [] { free_cockpit(player_craft()); };
    Control_links& c = control_links;
    c.guided_projectile = [] {
        const sBodyship* b = player_craft();
        return b ? b->guided_missile : Object_id{0};
    };
    c.detonatable_projectile = [] {
        const sBodyship* b = player_craft();
        return b ? b->detonatable : Object_id{0};
    };
    c.flip_autolevel = [] {
        sBodyship* b = player_craft();
        if (!b)
            return std::int32_t{0};
        b->ignore_gravity = !b->ignore_gravity;
        return b->ignore_gravity;
    };
    // Outside a network game only (the commands test the frozen controls).
    c.read_params = [] {
        if (!net_game)
            read_bodyship_variables();
    };
}
