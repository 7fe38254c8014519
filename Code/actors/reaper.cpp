// The Reaper family (see reaper.h).

#include "Code/actors/reaper.h"

#include "Code/actors/gunarm.h"
#include "Code/actors/robot_modes.h"
#include "Code/objects/classdef.h"
#include "Code/objects/objlists.h"
#include "World/anim.h"

#include <cstdio>

// Registers the parent class and its variants from a table of rows, and gives them handlers that
// add one gun arm to a robot. define_reaper_class needs robot_class to exist, and it must run
// before any arm is aimed because it fetches the selector that aim_arm_at_node sends. In play, the
// animation's frame record goes through reaper_gun_node to aim_arm_at_node, which joins the
// class's arm description with the instance's arm state and writes the turned matrix back.
sClass* reaper_class = nullptr;

namespace {

sSymbol* sel_aim_gun_arm = nullptr;

// The Robot part goes first and the arm state after it; reaper_load_state reads in the same order,
// so the two must change together. Answers 0 when the file is not open or the Robot part fails,
// and then no arm state is written.
Msg reaper_save_state(Object_id id, Msg file)
{
    sReaper* r = reaper_of(id);
    sfile* f = robot_state_file(file);
    if (!r || !f || !resend_msg_to_class1(robot_class, id, file))
        return 0;
    write_gun_state(f, &r->arm_state);
    return 1;
}

Msg reaper_load_state(Object_id id, Msg file)
{
    sReaper* r = reaper_of(id);
    sfile* f = robot_state_file(file);
    if (!r || !f || !resend_msg_to_class1(robot_class, id, file))
        return 0;
    return read_gun_state(f, &r->arm_state);
}

// The Robot's reset runs first, then the arm state is cleared, so a reused instance does not start
// with the angles or timing of its last use.
Msg reaper_reset(Object_id id)
{
    resend_msg_to_class0(robot_class, id);
    if (sReaper* r = reaper_of(id))
        clear_gun_state(&r->arm_state);
    return id;
}

// One class's data as write_row applies it. The first row, for example, gives max_speed 100,
// attack_speed 50, retreat_speed -10 and a c_range of 10240 to 20480, while its arm has its own
// reload of 800 beside the robot's reload_time of 1600.
struct Reaper_row {
    const char* name;
    Robot_tuning tuning;
    Gun_arm arm;
    const char* sounds;
};

// In registration order; the second Wasp follows the first.
const Reaper_row reaper_rows[] = {
    {"Reaper", {100, 50, -10, 20480, 10240, 2, 1600, {1024, 0, -1024}, 54, 109, 8, 50, {30, 30, 0}, {2, 2, 2}},
     make_arm({0, -716, 1024}, 800, 8, 100, 54, 9, 5460, 0, 5460, -2730, 0, 0, 1, 0), "rpr"},
    {"Nreaper", {100, 50, -10, 20480, 10240, 2, 1600, {1024, 0, -1024}, 54, 109, 8, 50, {30, 30, 0}, {2, 2, 2}},
     make_arm({0, -1024, 0}, 800, 8, 100, 54, 9, 16380, 0, 5460, -5460, 0, 0, 1, 0), "rpr"},
    {"Killer", {200, 100, -50, 20480, 0, 2, 400, {512, 2048, -512}, 54, 54, 8, 50, {30, 30, 0}, {2, 2, 2}},
     make_arm({-512, 1024, -1024}, 800, 10, 300, 27, 27, 5460, -5460, 5460, -5460, 0, 0, 1, 0), "kil"},
    {"Wasp", {100, 50, -50, 40960, 5120, 4, 240, {1024, 0, -1024}, 118, 54, 9, 50, {30, 20, 30}, {2, 3, 3}},
     make_arm({0, 0, 716}, 800, 8, 300, 18, 54, 1820, -1820, 5460, -5460, 0, 0, 1, 0), "wsp"},
    {"Assasin", {80, 40, -10, 20480, 10240, 2, 1600, {1024, 0, -1024}, 9, 27, 0, 200, {30, 30, 0}, {2, 2, 2}},
     make_arm({0, 0, 10240}, 800, 9, 200, 9, 63, 3640, -3640, 65520, -65520, 0, 0, 1, 0), "asn"},
    {"AssaJr", {50, 30, -10, 20480, 10240, 2, 1600, {1024, 0, -1024}, 54, 109, 8, 50, {30, 30, 0}, {2, 2, 2}},
     make_arm({0, 0, 3072}, 1200, 8, 100, 54, 9, 5460, 0, 5460, -2730, 0, 0, 1, 0), "rpr"},
    {"Zarn", {40, 20, -10, 20480, 10240, 2, 1600, {1024, 0, -1024}, 0, 27, 0, 50, {30, 30, 0}, {2, 2, 2}},
     make_arm({0, 1024, 3072}, 800, 10, 200, 54, 36, 2730, -5460, 5460, -2730, 0, 0, 1, 0), "zarn"},
};

// Handlers stand in mode order, because mode_table_of numbers them by position. The class keeps a
// pointer to these entries, so the table must live as long as the class does.
const Family_mode_table zarn_modes = mode_table_of({robot_state_sleep, robot_state_wake_keep_speed,
                                                    robot_state_combat, robot_state_patrol,
                                                    robot_state_recoil_resume, robot_state_dying,
                                                    robot_state_dead, robot_state_pursue});

// The class record must have been made with the size of sRobot_arm_class, since arm lies beyond
// the plain robot fields.
void write_row(sRobot_arm_class* c, const Reaper_row& row)
{
    write_robot_tuning(c, row.tuning);
    c->arm = row.arm;
    set_robot_sounds(c, row.sounds);
}

sRobot_arm_class* make_variant(const Reaper_row& row, sClass* parent)
{
    auto* c = static_cast<sRobot_arm_class*>(
        new_class(sizeof(sRobot_arm_class), row.name, sizeof(sReaper), parent));
    write_row(c, row);
    return c;
}

}  // namespace

Msg robot_bounce_harmlessly(Object_id, Msg)
{
    return 1;
}

sfile* robot_state_file(Msg file)
{
    sfile* f = from_msg<sfile>(file);
    return f && f->stream ? f : nullptr;
}

// The ancestor test guards the cast to sReaper: a robot of another family has no arm_state. Null
// also before the family is registered.
sReaper* reaper_of(Object_id id)
{
    sClass* cls = object_class(id);
    if (!cls || !reaper_class || !is_ancestor(cls, reaper_class))
        return nullptr;
    return instance_of<sReaper>(id);
}

// Only x and y of max_rot are written; z keeps what the class record already held.
void write_robot_tuning(sRobot_class* c, const Robot_tuning& t)
{
    c->max_speed = t.max_speed;
    c->attack_speed = t.attack_speed;
    c->retreat_speed = t.retreat_speed;
    c->max_c_range = t.max_c_range;
    c->min_c_range = t.min_c_range;
    c->accel = t.accel;
    c->reload_time = t.reload_time;
    c->gun_offset = t.gun_offset;
    c->max_rot.x = t.rot_x;
    c->max_rot.y = t.rot_y;
    c->proj_type = t.proj_type;
    c->bounce_wait_time = t.bounce_wait_time;
    c->max_strafe = t.max_strafe;
    c->accel_strafe = t.accel_strafe;
}

// The prefix "rpr" gives "rpr_af.wav", "rpr_wu.wav", "rpr_hit.wav" and "rpr_kill.wav". A null
// motion is stored as an empty name.
void set_robot_sounds(sRobot_class* c, const char* prefix, const char* motion)
{
    const char* kinds[ROBOT_SOUNDS - 1] = {"af", "wu", "hit", "kill"};
    for (int i = 0; i < ROBOT_SOUNDS - 1; ++i)
        std::snprintf(c->sound_names[i], sizeof c->sound_names[i], "%s_%s.wav", prefix, kinds[i]);
    std::snprintf(c->sound_names[RS_MOTION], sizeof c->sound_names[RS_MOTION], "%s", motion ? motion : "");
}

Family_mode_table mode_table_of(const Robot_handler (&handlers)[ROBOT_MODE_COUNT])
{
    Family_mode_table t{};
    for (std::int32_t i = 0; i < ROBOT_MODE_COUNT; ++i)
        t.entries[i] = {i, handlers[i]};
    return t;
}

void aim_arm_at_node(Object_id robot, const Gun_arm* arm, Gun_arm_state* state, Msg frame_record,
                     std::int32_t flags)
{
    auto* record = from_msg<sAnim_callback>(frame_record);
    if (!record)
        return;
    // The node is a local copy passed by address, so the handler must finish with it before the
    // send returns. Only the matrix is copied back; a changed position would be lost.
    Gun_node node{record->position, record->matrix};
    send_msg4(robot, sel_aim_gun_arm, to_msg(arm), to_msg(state), to_msg(&node), flags);
    record->matrix = node.matrix;
}

Msg reaper_gun_node(Object_id id, Msg frame_record)
{
    sReaper* r = reaper_of(id);
    // The target is kept as an id and may have gone since it was chosen, so its class is looked up
    // before the arm is aimed.
    if (!r || !frame_record || !r->target || !object_class(r->target) || !r->can_see)
        return 0;
    auto* c = static_cast<sRobot_arm_class*>(robot_class_of(id));
    aim_arm_at_node(id, &c->arm, &r->arm_state, frame_record, 0);
    return 0;
}

sClass* define_reaper_class()
{
    reaper_class = new_class(sizeof(sRobot_arm_class), "Reaper", sizeof(sReaper), robot_class);
    add_methods(reaper_class, {
                                  pointer_method("gun_node", reaper_gun_node),
                                  pointer_method("save_state", reaper_save_state),
                                  pointer_method("load_state", reaper_load_state),
                                  method("reset", reaper_reset),
                              });
    write_row(static_cast<sRobot_arm_class*>(reaper_class), reaper_rows[0]);
    sel_aim_gun_arm = getsym("aim_gun_arm");
    // Rows are picked by index, so a row inserted in the middle of the table shifts every later
    // class.
    make_variant(reaper_rows[1], reaper_class);
    make_variant(reaper_rows[2], reaper_class);
    sClass* first_wasp = make_variant(reaper_rows[3], reaper_class);
    // No row is written for this class: its tuning is whatever new_class hands down from the first
    // Wasp.
    new_class(sizeof(sRobot_arm_class), "Wasp", sizeof(sReaper), first_wasp);
    sClass* assasin = make_variant(reaper_rows[4], reaper_class);
    add_methods(assasin, {method("special_bounce", robot_bounce_harmlessly)});
    make_variant(reaper_rows[5], reaper_class);
    make_variant(reaper_rows[6], reaper_class)->mode_table = zarn_modes.entries;
    return reaper_class;
}
