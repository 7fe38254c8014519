/*
 * Runs the actors' link-binding step: one function opens a Binding_step named "actors", then calls
 * the bind function of one actor module after another, so the slots they serve are filled in a
 * single pass.
 */
#include "Code/actors/actors_links.h"

#include "Code/actors/bodyship.h"
#include "Code/actors/deadobj.h"
#include "Code/actors/debris.h"
#include "Code/actors/explode.h"
#include "Code/actors/project.h"
#include "Code/actors/robnav.h"
#include "Code/actors/robot.h"
#include "Code/actors/ship.h"
#include "Code/actors/shipguns.h"
#include "Code/actors/stardust.h"
#include "Code/actors/telebomb.h"
#include "Code/actors/weapons.h"
#include "Code/objects/slots.h"

void bind_actors_links()
{
    // A named local, so the step lasts until the last bind call has returned.
    const Binding_step step("actors");
    bind_ship_links();
    bind_bodyship_links();
    bind_shipguns_links();
    bind_deadobj_links();
    bind_project_links();
    bind_explode_links();
    bind_debris_links();
    bind_stardust_links();
    bind_weapons_links();
    bind_telebomb_links();
    bind_robnav_links();
    bind_robot_links();
}
