#include "Code/shell/registry_list.h"

#include "Code/actors/bodyship.h"
#include "Code/actors/brain.h"
#include "Code/actors/deadobj.h"
#include "Code/actors/debris.h"
#include "Code/actors/droidgen.h"
#include "Code/actors/explode.h"
#include "Code/actors/guiship.h"
#include "Code/actors/gun.h"
#include "Code/actors/homing.h"
#include "Code/actors/hudobj.h"
#include "Code/actors/keybot.h"
#include "Code/actors/particle.h"
#include "Code/actors/partline.h"
#include "Code/actors/pickup.h"
#include "Code/actors/project.h"
#include "Code/actors/reaper.h"
#include "Code/actors/robnav.h"
#include "Code/actors/robot.h"
#include "Code/actors/ship.h"
#include "Code/actors/shipguns.h"
#include "Code/actors/sled.h"
#include "Code/actors/stardust.h"
#include "Code/actors/stillbot.h"
#include "Code/actors/telebomb.h"
#include "Code/actors/tracker.h"
#include "Code/actors/troop.h"
#include "Code/actors/turret.h"
#include "Code/actors/walker.h"
#include "Code/actors/waypoint.h"
#include "Code/actors/weapons.h"
#include "Code/net/ctf.h"
#include "Code/net/netobj.h"
#include "Code/objects/camera.h"
#include "Code/objects/collvol.h"
#include "Code/objects/door.h"
#include "Code/objects/fdoor.h"
#include "Code/objects/gamectrl.h"
#include "Code/objects/gravity.h"
#include "Code/objects/guimenu.h"
#include "Code/objects/kbase.h"
#include "Code/objects/kmobile.h"
#include "Code/objects/light.h"
#include "Code/objects/message.h"
#include "Code/objects/movlight.h"
#include "Code/objects/movwall.h"
#include "Code/objects/navaid.h"
#include "Code/objects/objsound.h"
#include "Code/objects/realobj.h"
#include "Code/objects/reporter.h"
#include "Code/objects/room.h"
#include "Code/objects/surface.h"
#include "Code/objects/switch.h"
#include "Code/objects/transit.h"
#include "Code/objects/visual.h"
#include "Code/objects/volume.h"
#include "Code/objects/wall.h"
#include "Code/objects/wind.h"
#include "core/symbol.h"
#include "World/class.h"

namespace {

// The window shell's selectors, interned at their place in the order.
void intern_shell_selectors()
{
    getsym("guiaction");
    getsym("leave_net_game");
}

// In this order: K_base, Light, Gamectrl, ObjSound, K_world, Wall (with
// BigShip, ThruWall, GuiWall, GuiThruWall, CompLev), Room (with GuiRoom),
// CollVol, Navaid, TportObj, Volume (with Excvol), K_mobile (with
// K_transient), Netobj, Deadobj, Realobj, Ship, Bodyship, Guiship, GuiMenu,
// Project (with Blast), Homing, Guided, Pickup, Explode, BigExplode, Muzzle,
// Surface, Door, MorpDoor, Stardust; the weapon files (read_weapon_files);
// Gun, Particle, Partline, Gravity (with Robgravity), Pgravity, Blkhole,
// Visual, Transit, Teleport, Telebomb, Message, Wind, Damping, HudObj,
// Booster, Waypoint, Guivol, Netcntl, Fixedcam, Trailcam, Fallcam, Startcam,
// CtfBase, Reporter, Keybot, Robot, Reaper (with its variants), Troop (with
// its variants), Turret, Walker, Ed (with its variants), Stillbot, Brain,
// Sled, DroidGen (with RotStand), Robnav, F_door, Fan (with F_doorFan),
// Tracker, Switch, Ctfflag, MovLight; the window shell's selectors; VarLight,
// MovWall (with MovWallD). The robot coefficients are read after the list.
//
// A class enters the list at its place when it is built.
const Class_registration registrations[] = {
    {"K_base", define_k_base_class, nullptr},
    {"Light", define_light_class, nullptr},
    {"Gamectrl", define_gamectrl_class, nullptr},
    {"ObjSound", define_objsound_class, nullptr},
    {"K_world", define_k_world_class, nullptr},
    {"Wall", define_wall_class, nullptr},
    {"Room", define_room_class, nullptr},
    {"CollVol", define_collvol_class, nullptr},
    {"Navaid", define_navaid_class, nullptr},
    {"TportObj", define_tportobj_class, nullptr},
    {"Volume", define_volume_class, nullptr},
    {"K_mobile", define_k_mobile_class, nullptr},
    {"Netobj", define_netobj_class, nullptr},
    {"Deadobj", define_deadobj_class, nullptr},
    {"Realobj", define_realobj_class, nullptr},
    {"Ship", define_ship_class, nullptr},
    {"Bodyship", define_bodyship_class, add_bodyship_weapon_methods},
    {"Guiship", define_guiship_class, nullptr},
    {"GuiMenu", define_guimenu_class, nullptr},
    {"Project", define_project_class, nullptr},
    {"Homing", define_homing_class, nullptr},
    {"Guided", define_guided_class, nullptr},
    {"Pickup", define_pickup_class, nullptr},
    {"Explode", define_explode_class, nullptr},
    {"BigExplode", define_bigexplode_class, nullptr},
    {"Muzzle", define_muzzle_class, nullptr},
    {"Surface", define_surface_class, nullptr},
    {"Door", define_door_classes, nullptr},  // with MorpDoor
    {"Stardust", define_stardust_class, nullptr},
    {nullptr, nullptr, read_weapon_files},
    {"Gun", define_gun_class, nullptr},
    {"Particle", define_particle_class, nullptr},
    {"Partline", define_partline_class, nullptr},
    {"Gravity", define_gravity_class, nullptr},
    {"Pgravity", define_pgravity_class, nullptr},
    {"Blkhole", define_blkhole_class, nullptr},
    {"Visual", define_visual_class, nullptr},
    {"Transit", define_transit_class, nullptr},
    {"Teleport", define_teleport_class, nullptr},
    {"Telebomb", define_telebomb_class, nullptr},
    {"Message", define_message_class, nullptr},
    {"Wind", define_wind_class, nullptr},
    {"Damping", define_damping_class, nullptr},
    {"HudObj", define_hudobj_class, nullptr},
    {"Booster", define_booster_class, nullptr},
    {"Waypoint", define_waypoint_class, nullptr},
    {"Guivol", define_guivol_class, nullptr},
    {"Netcntl", define_netcntl_class, nullptr},
    {"Fixedcam", define_camera_classes, nullptr},
    {"CtfBase", define_ctfbase_class, nullptr},
    {"Reporter", define_reporter_class, nullptr},
    {"Keybot", define_keybot_class, nullptr},
    {"Robot", define_robot_class, nullptr},
    {"Reaper", define_reaper_class, nullptr},  // with its variants
    {"Troop", define_troop_class, nullptr},    // with its variants
    {"Turret", define_turret_class, nullptr},  // with its variants
    {"Walker", define_walker_class, nullptr},
    {"Ed", define_ed_class, nullptr},  // with EdJr, Ed2, Edjr2
    {"Stillbot", define_stillbot_class, nullptr},  // with StillbotP, Stillstat, StillPstat, Stilldyn
    {"Brain", define_brain_class, nullptr},
    {"Sled", define_sled_class, nullptr},
    {"DroidGen", define_droidgen_class, nullptr},  // with RotStand
    {"Robnav", define_robnav_class, nullptr},
    {"F_door", define_f_door_class, nullptr},
    {"Fan", define_fan_classes, nullptr},  // with F_doorFan
    {"Tracker", define_tracker_class, nullptr},
    {"Switch", define_switch_class, nullptr},
    {"Ctfflag", define_ctfflag_class, nullptr},
    {"MovLight", define_movlight_class, nullptr},
    {nullptr, nullptr, intern_shell_selectors},
    {"VarLight", define_varlight_class, nullptr},
    {"MovWall", define_movwall_classes, nullptr},  // with MovWallD
};

}  // namespace

const Class_registration* class_registrations(std::int32_t* count)
{
    *count = std::int32_t(sizeof registrations / sizeof registrations[0]);
    return registrations;
}

void register_game_classes()
{
    for (const Class_registration& r : registrations) {
        if (r.define)
            r.define();
        if (r.step)
            r.step();
    }
}
