// The shell's slots that the player's craft serves: its re-creation and
// cockpit set-up for the dispatcher, the control integration, the viewpoint,
// the alerts, the 2D HUD and the break-up for the level frame, and the
// craft's insides for the command handlers.

#include "Code/actors/bodyship.h"
#include "Code/actors/debris.h"
#include "Code/actors/explode.h"
#include "Code/actors/guiship.h"
#include "Code/actors/hud.h"
#include "Code/actors/partline.h"
#include "Code/actors/robnav.h"
#include "Code/actors/roco.h"
#include "Code/actors/stardust.h"
#include "Code/actors/steering.h"
#include "Code/actors/waypoint.h"
#include "Code/actors/weapons.h"
#include "Code/objects/camera.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/inertial.h"
#include "Code/objects/objlists.h"
#include "Code/objects/slots.h"
#include "Code/shell/controls.h"
#include "Code/shell/dispatch.h"
#include "Code/shell/levelframe.h"
#include "Graph/gscreen.h"
#include "Graph/gview.h"
#include "World/base.h"

namespace {

sBodyship* player_craft() { return bodyship_of(player_id); }

// The viewpoint object places the viewer itself (update_viewpos) or the
// viewer is put at its position and orientation.
void craft_update_viewpoint()
{
    // The zoom of the view goes into the projection when it changed.
    static float applied_zoom = 1.0f;
    if (camera_zoom != applied_zoom) {
        applied_zoom = camera_zoom;
        set_zoom(double(base_projection_scale) * camera_zoom);
    }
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
    BIND_SLOT(h.recreate_player = recreate_player);
    BIND_SLOT(h.setup_cockpit = [] { setup_cockpit(player_id); });
    BIND_SLOT(h.player_hud_mode = [] {
        const sBodyship* b = player_craft();
        return b ? b->hud_mode : 0;
    });
    BIND_SLOT(h.set_player_hud_mode = [](std::int32_t mode) {
        if (mode == 1)
            player_hud_on();
        else if (mode == 2)
            player_hud_off();
    });
    Frame_hooks& f = frame_hooks;
    BIND_SLOT(f.update_viewpoint = craft_update_viewpoint);
    BIND_SLOT(f.setup_alerts = [] { send_msg0(player_id, getsym("setup_alerts")); });
    BIND_SLOT(f.draw_2d_hud = [] { send_msg0(viewer_object(), getsym("draw_2d_hud")); });
    BIND_SLOT(f.break_up = [] { free_cockpit(player_craft()); });
    Control_links& c = control_links;
    BIND_SLOT(c.menu_object = selected_menu_item);
    // The weapons panel (1) and the life panel (2) of the cockpit.
    BIND_SLOT(c.hud_panel = [](std::int32_t index) {
        const sBodyship* b = player_craft();
        return b && index >= 1 && index <= 2 ? b->hud_parts[index] : Object_id{0};
    });
    BIND_SLOT(c.toggle_version = [] { version_display = !version_display; });
    BIND_SLOT(c.flip_autolevel = [] {
        sBodyship* b = player_craft();
        if (!b)
            return std::int32_t{0};
        b->ignore_gravity = !b->ignore_gravity;
        return b->ignore_gravity;
    });
    BIND_SLOT(c.craft_view = [](std::int32_t fixed_cams) {
        sBodyship* b = player_craft();
        if (!b)
            return;
        if (fixed_cams) {
            b->fixed_cams_on = 1;
            if (b->fixed_camera)
                set_viewer_object(b->fixed_camera);
        } else if (b->fixed_cams_on) {
            set_viewer_object(player_id);
            b->fixed_cams_on = 0;
        }
    });
    // The effects and the navigation graph the craft uses.
    BIND_SLOT(new_particle_line_hook = [](Object_id owner, const GVector& from, const GVector& to, const sColour& start,
                                const sColour& end, std::int32_t growth_delay, std::int32_t life,
                                std::int32_t spread_growth, std::int32_t spread) {
        static const std::int32_t still[3] = {0, 0, 0};
        new_particle_line(owner, &from, &to, nullptr, still, growth_delay, life, &start, &end, spread_growth,
                          spread);
    });
    BIND_SLOT(shatter_shape_nodes_hook = [](GElement* node, std::int32_t speed, std::int32_t spin, std::int32_t life,
                                  Object_id owner) { shatter_shape_nodes(node, speed, spin, life, owner); });
    BIND_SLOT(waypoint_explosion_hook = [](const GVector& at, std::int32_t size, std::int32_t kind) {
        const GVector still{0, 0, 0};
        new_explosion(&at, &still, size, kind, 1, 0);
    });
    // Outside a network game only (the commands test the frozen controls).
    BIND_SLOT(c.read_params = [] {
        if (net_game)
            return;
        read_robot_coefficients("roco.dat");
        read_bodyship_variables();
        load_cockpit_coefficients();
    });
}
