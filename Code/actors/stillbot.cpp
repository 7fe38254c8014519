// Stationary robots (see stillbot.h).

#include "Code/actors/stillbot.h"

#include "Code/actors/brain.h"
#include "Code/actors/robot_modes.h"
#include "Code/objects/classdef.h"
#include "Code/objects/objlists.h"
#include "Code/objects/utils.h"
#include "Code/objects/visual.h"
#include "Code/objects/wall.h"
#include "core/list.h"
#include "core/stop.h"
#include "framework/app_loop.h"
#include "Graph/gedit.h"
#include "Graph/gview.h"
#include "World/shape.h"

// Builds a robot class that stays in place and four copies of it. While a robot is read from the
// level, stillbot_fd_read may move it to a copy that draws polygon by polygon. After that the mode
// table runs robot_state_still for modes 0 to 4, which switches the robot between active and
// dormant, and robot_state_still_dying for mode 5, which passes straight on to dead. The copies
// are taken once the base class is filled in, so they start with its methods, values and mode
// table.
sClass* stillbot_class = nullptr;
sClass* stillbotp_class = nullptr;
sClass* stillstat_class = nullptr;
sClass* stillpstat_class = nullptr;
sClass* stilldyn_class = nullptr;

namespace {

const Robot_mode_entry still_mode_table[ROBOT_MODE_COUNT] = {
    {0, robot_state_still}, {1, robot_state_still}, {2, robot_state_still},       {3, robot_state_still},
    {4, robot_state_still}, {5, robot_state_still_dying}, {6, robot_state_dead}, {7, robot_state_rest},
};

std::int32_t first_level_polygons(const sShape* shape)
{
    // The -1 keeps "no mesh" apart from a mesh with 0 polygons: without a mesh the class stays as
    // it is and the robot counts as solid.
    return shape && shape->mesh ? shape->mesh->polygon_count : -1;
}

const char* object_name(const sRobot* r)
{
    return r->name && r->name->name ? r->name->name : "nil";
}

Msg stillbot_fd_read(Object_id id, Msg block)
{
    // Robot's reading goes first because the checks below look at the animations and shape the
    // robot has afterwards.
    resend_msg_to_class1(robot_class, id, block);
    sRobot* r = robot_of(id);
    if (!r)
        return id;
    // An animation would be freed with the robot while its shape is kept
    // for the next world switch: refuse it while the level loads.
    if (r->anims)
        stop("Stillbot %s (%d) has animations: stillbots were not expected to have animations", object_name(r), id);
    const std::int32_t n = first_level_polygons(r->shape);
    if (n >= 0 && n <= STILLBOT_SIMPLE_POLYGONS) {
        // Only an exact Stillbot or StillbotP is changed. Six polygons still change the class;
        // seven do not.
        sClass* cls = object_class(id);
        if (cls == stillbot_class)
            set_object_class(stillstat_class, id);
        else if (cls == stillbotp_class)
            set_object_class(stillpstat_class, id);
    }
    return id;
}

Msg stillbot_treat_as_solid(Object_id id, Msg)
{
    const sRobot* r = robot_of(id);
    return r && first_level_polygons(r->shape) > STILLBOT_SIMPLE_POLYGONS ? 0 : 1;
}

Msg stillbot_add_accel(Object_id id, Msg)
{
    if (sRobot* r = robot_of(id))
        r->accel_applied = 1;
    return id;
}

Msg stillbot_destroy(Object_id id)
{
    sRobot* r = robot_of(id);
    if (r && r->anims)
        stop("Stillbot %s (%d) has animations: stillbots were not expected to have animations", object_name(r), id);
    // The shape's name is read before the resend, since Robot's destroy may leave nothing to read.
    if (r && r->shape)
        defer_shape_release(r->shape->name);
    return resend_msg_to_class0(robot_class, id);
}

Msg stillstat_draw(Object_id id)
{
    sRobot* r = robot_of(id);
    if (!r || !r->shape)
        return 0;
    if (r->dormant) {
        if (r->render_node)
            remove_element(r->render_node);
        // The pointer is cleared along with the element, so later frames do not use a removed one.
        r->render_node = nullptr;
        return 0;
    }
    // Kept only for comparison and not read through: a different record after drawing means the
    // element was built anew, and only then are its parts' point normals computed.
    const void* before = r->render_node ? r->render_node->record : nullptr;
    world_draw_per_poly(id);
    GElement* e = r->render_node;
    if (e && (r->render_flags & EF_POINT_NORMALS) && e->record != before && e->state == E_SPLIT && e->shape() &&
        e->shape()->parts)
        for (sList_node* p = e->shape()->parts->next; p != e->shape()->parts; p = p->next)
            compute_point_normals(reinterpret_cast<GElement*>(p->data));
    return 0;
}

// Never fired: proj_type 8 stands only as the Robot default does.
const Robot_class_values still_values{0, 0, 0, 0, {0, 0, 0}, 8, {0, 0, 0}, 0, {50, 50, 0}, {2, 2, 3}, 999, 0, 0};

sRobot_class* robot_record(sClass* c)
{
    return static_cast<sRobot_class*>(c);
}

}  // namespace

std::int32_t robot_state_still(Object_id id)
{
    sRobot* r = robot_of(id);
    if (!r)
        return 0;
    const bool was_active = r->is_active != 0;
    if (was_active) {
        r->is_active = update_env_room_active(id, r->env_mask);
    } else {
        // A dormant robot that is dying or dead is killed at once, without going through the death
        // modes. The id as answer tells the caller so, where other paths answer 0.
        if (r->mode == ROBOT_DYING || r->mode == ROBOT_DEAD || r->next_mode == ROBOT_DYING ||
            r->next_mode == ROBOT_DEAD) {
            send_msg0(id, engine_sel.kill);
            return id;
        }
        // Dormant robots test their surroundings in one frame out of 16, spread by id: id 5 does
        // so when the low four bits of frame_count are 5, as in frame 21.
        if (((id ^ frame_count) & 15) == 0)
            r->is_active = update_env_room_active(id, r->env_mask);
    }
    // Without a view element the robot cannot stay active or wake up.
    if (!r->render_node)
        r->is_active = 0;
    // The lists are touched only when the state changes, not in each frame.
    if (was_active && !r->is_active) {
        r->dormant = 1;
        set_list_membership(id, 0x48);
    } else if (!was_active && r->is_active) {
        set_list_membership(id, 0x4b);
        r->dormant = 0;
    }
    return 0;
}

std::int32_t robot_state_still_dying(Object_id id)
{
    sRobot* r = robot_of(id);
    if (!r)
        return 0;
    // There is no dying animation to wait for, so the change to dead is requested at once.
    r->next_mode = ROBOT_DEAD;
    r->mode_change_due = 1;
    return 0;
}

sClass* define_stillbot_class()
{
    sClass* c = new_class(sizeof(sRobot_class), "Stillbot", sizeof(sRobot), robot_class);
    add_methods(c, {
                       pointer_method("fd_read", stillbot_fd_read),
                       method("treat_as_solid", stillbot_treat_as_solid),
                       method("pre_load", level_pre_load),
                       pointer_method("add_accel", stillbot_add_accel),
                   });
    add_method(c, "add_velocity", 2, Method1{nullptr}, Arg_kinds::pointers);  // pushes do not move it
    add_methods(c, {method("destroy", stillbot_destroy)});
    robot_record(c)->mode_table = still_mode_table;
    set_class_values(robot_record(c), still_values);
    stillbot_class = c;
    robot_still_handler = robot_state_still;

    stillbotp_class = copy_class(c, "StillbotP");
    robot_record(stillbotp_class)->polygon_shatter = 1;
    stillstat_class = copy_class(c, "Stillstat");
    add_methods(stillstat_class, {method("draw", stillstat_draw)});
    stillpstat_class = copy_class(c, "StillPstat");
    // This copy comes from the base class and not from StillbotP or Stillstat, so it needs both
    // the draw method and the shatter flag set again.
    add_methods(stillpstat_class, {method("draw", stillstat_draw)});
    robot_record(stillpstat_class)->polygon_shatter = 1;
    // An unchanged copy, but a class of its own, so the class tests in stillbot_fd_read pass it
    // by.
    stilldyn_class = copy_class(c, "Stilldyn");
    return c;
}
