// The Turret family (see turret.h).

#include "Code/actors/turret.h"

#include "Code/actors/robot_modes.h"
#include "Code/objects/classdef.h"
#include "Code/objects/collvol.h"

// Builds a family of classes for stationary robots on top of the reaper class, mostly from a table
// of rows. define_turret_class makes the parent class first and fills it, then makes the children
// from it; write_row copies a row's numbers, gun arm, mode table and sounds into a class. A few
// message handlers replace inherited ones, to drop pushes or to attach collision boxes once an
// object has been read. turret_class must be set before make_child runs, since that is the parent
// it uses.
sClass* turret_class = nullptr;

namespace {

// The pushed vector goes unread: setting the flag is the whole effect, so the push adds no speed
// here.
Msg turret_add_accel(Object_id id, Msg)
{
    if (sRobot* r = robot_of(id))
        r->accel_applied = 1;
    return id;
}

struct Box {
    GVector lower, upper;
};

// Two boxes in the robot's frame that stop movers and shots.
void attach_boxes(Object_id id, const Box (&boxes)[2])
{
    // The array reference in the parameter fixes the count at two; a table with another number of
    // boxes does not compile.
    for (const Box& b : boxes)
        collvol_attach(id, nullptr, 1, &b.lower, &b.upper, 2);
}

const Box gunner_boxes[2] = {{{-7168, -10240, -7168}, {7168, 0, 7168}}, {{-5120, -1024, 6144}, {5120, 7168, 33792}}};
const Box qreaper_boxes[2] = {{{-3072, -10240, -10240}, {9216, 0, 20480}},
                              {{-3072, 0, 16384}, {9216, 30720, 23552}}};

Msg gunner_fd_read(Object_id id, Msg block)
{
    // The Reaper's own read has to be called by hand because this handler replaces it. The boxes
    // are attached after it, when the object has been read.
    resend_msg_to_class1(reaper_class, id, block);
    attach_boxes(id, gunner_boxes);
    return id;
}

Msg qreaper_fd_read(Object_id id, Msg block)
{
    // Set ahead of the Reaper's read, so that handler already runs with the flag on.
    if (sRobot* r = robot_of(id))
        r->sight_360 = 1;
    resend_msg_to_class1(reaper_class, id, block);
    attach_boxes(id, qreaper_boxes);
    return id;
}

// The position in the list picks the mode. The fourth place, a patrol handler in other robots'
// tables, repeats the sleep handler here, and the last, where EdJr has pursuit, is rest.
const Family_mode_table turret_modes = mode_table_of({robot_state_sleep, robot_state_wake, robot_state_combat,
                                                      robot_state_sleep, robot_state_recoil_turn,
                                                      robot_state_dying, robot_state_dead, robot_state_rest});
const Family_mode_table space_turret_modes =
    mode_table_of({robot_state_alert, robot_state_wake, robot_state_combat, robot_state_alert,
                   robot_state_recoil_turn, robot_state_dying, robot_state_dead, robot_state_rest});
// Differs from turret_modes in the fifth place alone: recoil resumes instead of turning.
const Family_mode_table gunner_modes = mode_table_of({robot_state_sleep, robot_state_wake, robot_state_combat,
                                                      robot_state_sleep, robot_state_recoil_resume,
                                                      robot_state_dying, robot_state_dead, robot_state_rest});

struct Turret_row {
    const char* name;
    std::int32_t reload_time;
    GVector gun_offset;
    std::int32_t rot_x, rot_y, proj_type, tgt_sight_range, polygon_shatter, fire_angle, internal, sound_near;
    Gun_arm arm;
    const char* sounds;
    const Family_mode_table* modes;
};

constexpr GVector TURRET_GUN{1024, 0, -1024};
constexpr GVector TURRET_MUZZLE{0, 512, 3072};

// Two reload times are involved: the class's own is fixed at 1600, while the argument goes to the
// gun arm. Turret1 thus has 1600 for the class and 800 for its arm.
Turret_row plain(const char* name, std::int32_t reload, std::int32_t kind)
{
    return {name, 1600, TURRET_GUN, 0, 63, 0, 122880, 1, 364, 1, 102400,
            make_arm(TURRET_MUZZLE, reload, kind, 300, 18, 9, 5460, -5460, 910, -910, 0, 0, 1, 0), "trt",
            &turret_modes};
}

// define_turret_class picks rows by number (0 to 7), so a row put in the middle shifts the values
// of the classes after it.
const Turret_row turret_rows[] = {
    plain("Turret", 1600, 10),
    plain("Turret1", 800, 8),
    plain("Turret2", 1360, 9),
    plain("Turret3", 1200, 10),
    {"NTurret", 1600, TURRET_GUN, 0, 63, 0, 122880, 1, 364, 1, 102400,
     make_arm(TURRET_MUZZLE, 80, 10, 300, 18, 9, 16380, -5460, 910, -910, 0, 0, 2, 800), "trt", &turret_modes},
    {"SpaceTurret", 1600, TURRET_GUN, 0, 145, 0, 1536000, 1, 364, 0, 102400,
     make_arm(TURRET_MUZZLE, 800, 13, 1000, 54, 54, 8190, -5460, 910, -910, 910, 910, 1, 0), "trt",
     &space_turret_modes},
    {"Gunner", 200, {0, -3072, 33792}, 163, 163, 16, 307200, 1, 364, 1, 204800,
     make_arm(TURRET_MUZZLE, 1600, 10, 300, 18, 9, 5460, -5460, 910, -910, 0, 0, 1, 0), "bos", &gunner_modes},
    {"QReaper", 400, {15360, 5120, 40960}, 0, 63, 16, 204800, 0, 21840, 1, 204800,
     make_arm({0, 0, 2048}, 1600, 12, 500, 9, 163, 20020, -8190, 10920, -10920, 0, 0, 1, 0), "dpo",
     &gunner_modes},
};

void write_row(sRobot_arm_class* c, const Turret_row& row)
{
    // Zero speeds, ranges and acceleration for each row are what keep the family in place.
    c->max_speed = c->attack_speed = c->retreat_speed = 0;
    c->max_c_range = c->min_c_range = c->accel = 0;
    c->pursuit_level = 0;
    c->max_damage = 5000;
    c->class_mass = 500;
    c->reload_time = row.reload_time;
    c->gun_offset = row.gun_offset;
    c->max_rot.x = row.rot_x;
    c->max_rot.y = row.rot_y;
    c->proj_type = row.proj_type;
    c->tgt_sight_range = row.tgt_sight_range;
    c->polygon_shatter = row.polygon_shatter;
    c->fire_angle = row.fire_angle;
    c->internal = row.internal;
    c->sound_near = row.sound_near;
    c->arm = row.arm;
    // The class keeps a pointer to the entries, not a copy, so a mode table has to live as long as
    // the classes do.
    c->mode_table = row.modes->entries;
    set_robot_sounds(c, row.sounds);
}

sRobot_arm_class* make_child(const char* name)
{
    return static_cast<sRobot_arm_class*>(new_class(sizeof(sRobot_arm_class), name, sizeof(sReaper), turret_class));
}

}  // namespace

// The switch is only requested here: combat is stored as the next mode, from submode 0, and marked
// due. An id that is not a robot answers 0.
std::int32_t robot_state_alert(Object_id id)
{
    sRobot* r = robot_of(id);
    if (!r)
        return 0;
    r->next_mode = ROBOT_COMBAT;
    r->next_submode = 0;
    r->mode_change_due = 1;
    return 1;
}

sClass* define_turret_class()
{
    turret_class = new_class(sizeof(sRobot_arm_class), "Turret", sizeof(sReaper), reaper_class);
    add_methods(turret_class, {
                                  method("special_bounce", robot_bounce_harmlessly),
                                  pointer_method("add_accel", turret_add_accel),
                              });
    // A null method takes the place of the inherited add_velocity, so such a message changes
    // nothing.
    add_method(turret_class, "add_velocity", 2, Method1{nullptr}, Arg_kinds::pointers);
    // Filled before the first child is made, because children that get no row of their own keep
    // these values.
    write_row(static_cast<sRobot_arm_class*>(turret_class), turret_rows[0]);
    for (int i = 1; i <= 3; ++i)
        write_row(make_child(turret_rows[i].name), turret_rows[i]);
    // The three numbered NTurrets are made before NTurret is given its values
    // and keep Turret's.
    sRobot_arm_class* nturret = make_child("NTurret");
    for (const char* name : {"NTurret1", "NTurret2", "NTurret3"})
        make_child(name);
    write_row(nturret, turret_rows[4]);
    write_row(make_child("SpaceTurret"), turret_rows[5]);
    sRobot_arm_class* gunner = make_child("Gunner");
    add_methods(gunner, {pointer_method("fd_read", gunner_fd_read)});
    write_row(gunner, turret_rows[6]);
    sRobot_arm_class* qreaper = make_child("QReaper");
    add_methods(qreaper, {pointer_method("fd_read", qreaper_fd_read)});
    write_row(qreaper, turret_rows[7]);
    return turret_class;
}
