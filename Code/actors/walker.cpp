// Walking robots (see walker.h).

#include "Code/actors/walker.h"

#include "Code/actors/gunarm.h"
#include "Code/actors/reaper.h"
#include "Code/actors/robot_modes.h"
#include "Code/objects/classdef.h"
#include "Code/objects/gameutil.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/objlists.h"
#include "Code/objects/utils.h"
#include "core/stop.h"
#include "framework/app_loop.h"
#include "Graph/gmatrix.h"
#include "Graph/gray.h"

#include <algorithm>
#include <cstdio>
#include <vector>

// Keeps walking robots on the ground and gives the Ed family its two aimed arms. A keep_to_surface
// message probes straight down, and the result sets the walker's height, its lean, the damage to
// what lies below and its fall. fall_time carries a fall from one probe to the next and is saved
// with the robot. The Ed classes add two arm states, moved by gun-node messages and saved after
// the walker's part. define_walker_class must run before define_ed_class, which uses its class as
// parent; it also fetches the selectors the probe sends.
sClass* walker_class = nullptr;
sClass* ed_class = nullptr;

namespace {

constexpr std::int32_t PROBE_RANGE = 153600;
constexpr std::int32_t LANDING_GAP = 1024;
// A unit vector is 4096 long, so 4085 lets a walker stand about 4 degrees off the vertical before
// it is corrected.
constexpr std::int32_t LEVEL_Y = 4085;      // local up of a walker standing level
// 1024 of 4096 is a slope of about 75 degrees; on steeper ground the walker straightens up instead
// of leaning along.
constexpr std::int32_t STEEPEST_Y = 1024;   // normals flatter than this are leaned to
// With 65536 to a full turn, 109 is about 0.6 degrees, or 60 degrees a second.
constexpr std::int32_t LEAN_RATE = 109;     // per hundredth of a second
constexpr std::int32_t FATAL_FALL = 1000;   // hundredths of a second
// Leaves room to add frame times to a loaded count without overflowing 32 bits.
constexpr std::int32_t MAX_SAVED_FALL = 1 << 30;

sSymbol* sel_hit = nullptr;
sSymbol* sel_kill = nullptr;

// The ancestor test is what makes the cast valid. Before Walker is defined the answer is null for
// any id.
sWalker_class* walker_class_of(Object_id id)
{
    sClass* cls = object_class(id);
    return cls && walker_class && is_ancestor(cls, walker_class) ? static_cast<sWalker_class*>(cls) : nullptr;
}

// The nearest element straight below, passing over the walker's own
// elements (its render node and any part carrying its id).
GElement* ground_below(Object_id id, const GVector& from, GVector& point, GVector& normal)
{
    std::vector<GElement*> skipped;
    GElement* e = nullptr;
    for (;;) {
        e = ray_cast(from, {0, -4096, 0}, PROBE_RANGE, point, &normal);
        // Ends at a miss, at an element of something else, or after 64 of the walker's own. In the
        // last case the hit is still its own, and the function answers null.
        if (!e || e->user != id || skipped.size() >= 64)
            break;
        // Marked elements let the next ray pass, so each round reaches the next thing further
        // down.
        e->flags |= EF_NOT_HIT;
        skipped.push_back(e);
    }
    // The marks must come off again, or later rays from anyone would miss the walker.
    for (GElement* s : skipped)
        s->flags &= ~EF_NOT_HIT;
    return e && e->user == id ? nullptr : e;
}

// Turns the wanted up direction into the walker's own frame, where a level walker sees it as pure
// y. What shows up in x and z gives the two angles to turn by.
void lean(sWalker* w, const GVector& up)
{
    GMatrix* m = w->matrix ? w->matrix : &w->orientation;
    GVector local;
    unrotate_vector(up, local, m);
    if (local.y >= LEVEL_Y)
        return;
    // Caps the turn per frame so that the walker tips over gradually: with frame_time 4 the limit
    // is 436, about 2.4 degrees.
    const std::int32_t limit = LEAN_RATE * frame_time;
    const std::int32_t a = std::clamp(signed_angle(atan2_angle(local.x, local.y)), -limit, limit);
    const std::int32_t b = std::clamp(signed_angle(atan2_angle(-local.z, local.y)), -limit, limit);
    matrix_rotate_x(m, b);
    matrix_rotate_z(m, a);
}

Msg walker_keep_to_surface_method(Object_id id)
{
    return walker_keep_to_surface(id);
}

Msg walker_fd_read(Object_id id, Msg block)
{
    resend_msg_to_class1(robot_class, id, block);
    if (sRobot* r = robot_of(id)) {
        // Set after Robot's read, so these two values win over whatever that read leaves in them.
        r->keep_to_surface = 1;
        r->upright = 0;
    }
    return id;
}

// A walker landing on something stops sinking; nothing is hurt or turned.
Msg walker_special_bounce(Object_id id, Msg)
{
    // Upward speed is kept; only sinking is stopped.
    if (sWalker* w = walker_of(id); w && w->velocity.y < 0)
        w->velocity.y = 0;
    return 1;
}

Msg walker_save_state(Object_id id, Msg file)
{
    sWalker* w = walker_of(id);
    sfile* f = robot_state_file(file);
    if (!w || !f || !resend_msg_to_class1(robot_class, id, file))
        return 0;
    // Follows Robot's part in the file; walker_load_state reads in the same order.
    write_state_ints(f, &w->fall_time, 1);
    return 1;
}

Msg walker_load_state(Object_id id, Msg file)
{
    sWalker* w = walker_of(id);
    sfile* f = robot_state_file(file);
    if (!w || !f || !resend_msg_to_class1(robot_class, id, file))
        return 0;
    // A fall time never goes below 0; a huge one would overflow the count.
    return read_state_ints(f, &w->fall_time, 1) && w->fall_time >= 0 && w->fall_time <= MAX_SAVED_FALL ? 1 : 0;
}

sEd_class* ed_class_of(Object_id id)
{
    sClass* cls = object_class(id);
    return cls && ed_class && is_ancestor(cls, ed_class) ? static_cast<sEd_class*>(cls) : nullptr;
}

// The arms need a live target; unlike the Reaper's they do not wait for sight.
bool arms_ready(sEd* e, Msg frame_record)
{
    // Asking for the target's class tests that the object still exists, not just that an id is
    // stored.
    return e && frame_record && e->target && object_class(e->target);
}

Msg ed_gun_node(Object_id id, Msg frame_record)
{
    sEd* e = ed_of(id);
    // ed_class_of needs no null test here: arms_ready has passed a non-null e, which ed_of gives
    // only after the same class test. The class holds the arm's settings, the robot its current
    // state.
    if (arms_ready(e, frame_record))
        aim_arm_at_node(id, &ed_class_of(id)->arm, &e->arm_state, frame_record, 0);
    return 0;
}

Msg ed_mini_gun_node(Object_id id, Msg frame_record)
{
    sEd* e = ed_of(id);
    if (arms_ready(e, frame_record))
        aim_arm_at_node(id, &ed_class_of(id)->mini, &e->mini_state, frame_record, ARM_Y_SWEEP | ARM_WEAPON_OP);
    return 0;
}

Msg ed_reset(Object_id id)
{
    resend_msg_to_class0(walker_class, id);
    if (sEd* e = ed_of(id)) {
        clear_gun_state(&e->arm_state);
        clear_gun_state(&e->mini_state);
    }
    return id;
}

// The junior keeps its arm states through a reset.
Msg edjr_reset(Object_id id)
{
    // Goes to Walker's reset and not to Ed's, which would clear both arm states.
    resend_msg_to_class0(walker_class, id);
    if (sRobot* r = robot_of(id))
        r->patrol_box = {51200, 0, 51200};
    return id;
}

Msg ed_save_state(Object_id id, Msg file)
{
    sEd* e = ed_of(id);
    sfile* f = robot_state_file(file);
    if (!e || !f || !resend_msg_to_class1(walker_class, id, file))
        return 0;
    // Main arm first, then mini gun, after the walker's part; ed_load_state depends on this order.
    write_gun_state(f, &e->arm_state);
    write_gun_state(f, &e->mini_state);
    return 1;
}

Msg ed_load_state(Object_id id, Msg file)
{
    sEd* e = ed_of(id);
    sfile* f = robot_state_file(file);
    if (!e || !f || !resend_msg_to_class1(walker_class, id, file))
        return 0;
    return read_gun_state(f, &e->arm_state) && read_gun_state(f, &e->mini_state) ? 1 : 0;
}

// Robot's table with the waking handler exchanged. The copy is taken during static initialisation,
// so robot_mode_table must already be filled by then.
const Family_mode_table walker_modes = [] {
    Family_mode_table t{};
    std::copy(robot_mode_table, robot_mode_table + ROBOT_MODE_COUNT, t.entries);
    t.entries[ROBOT_WAKING].handler = robot_state_wake_keep_speed;
    return t;
}();
const Family_mode_table edjr_modes = mode_table_of({robot_state_patrol_here, robot_state_wake, robot_state_combat,
                                                    robot_state_patrol, robot_state_recoil, robot_state_dying,
                                                    robot_state_dead, robot_state_pursue});

struct Walker_row {
    std::int32_t max_speed, attack_speed, retreat_speed, accel;
    std::int32_t ride_height;
    const char* sounds;  // null: Robot's (none)
};

void write_row(sWalker_class* c, const Walker_row& row)
{
    c->max_speed = row.max_speed;
    c->attack_speed = row.attack_speed;
    c->retreat_speed = row.retreat_speed;
    c->accel = row.accel;
    c->reload_time = 800;
    c->max_c_range = 51200;
    c->min_c_range = 10240;
    c->max_rot.x = 0;
    c->max_rot.y = 81;
    c->pursuit_level = 0;
    c->stomp_damage = 500;
    c->ride_height = row.ride_height;
    // A null name leaves the class's sounds as they are. Otherwise the stamp sound's name is built
    // from it: "edb" gives "edb_stmp.wav".
    if (row.sounds) {
        char stamp[SOUND_NAME_SIZE];
        std::snprintf(stamp, sizeof stamp, "%s_stmp.wav", row.sounds);
        set_robot_sounds(c, row.sounds, stamp);
    }
}

// The Ed family's own columns: no main gun, its strafing, its arms.
void write_ed_row(sEd_class* c, const Walker_row& row, const Gun_arm& main_arm)
{
    write_row(c, row);
    c->proj_type = 0;
    c->max_strafe = {0, 0, 10};
    c->accel_strafe = {7, 5, 2};
    c->arm = main_arm;
    c->mini = make_arm({1024, 0, 1536}, 80, 2, 500, 54, 27, 8190, -8190, 2730, -2730, 0, 0, 1, 0);
}

const Walker_row ed_row{150, 100, -50, 3, 3891, "edb"};
const Walker_row edjr_row{50, 30, -10, 2, 4096, "edj"};
const Gun_arm ed_arm = make_arm({-1024, 0, 1536}, 266, 8, 500, 54, 27, 8190, -8190, 2730, -2730, 0, 0, 1, 0);
const Gun_arm edjr_arm = make_arm({0, 1, 2048}, 160, 8, 300, 27, 109, 2730, -2730, 10920, -10920, 0, 910, 1, 0);

// Every class of the family gets instances of sEd size, which ed_of relies on when it casts.
sEd_class* make_ed(const char* name, sClass* parent)
{
    return static_cast<sEd_class*>(new_class(sizeof(sEd_class), name, sizeof(sEd), parent));
}

}  // namespace

sWalker* walker_of(Object_id id)
{
    return walker_class_of(id) ? instance_of<sWalker>(id) : nullptr;
}

sEd* ed_of(Object_id id)
{
    return ed_class_of(id) ? instance_of<sEd>(id) : nullptr;
}

// Works in a fixed order: find the ground, hit the object there, settle the height, lean, then
// fall. It answers 0 both when standing and when no ground is in reach.
std::int32_t walker_keep_to_surface(Object_id id)
{
    sWalker* w = walker_of(id);
    sWalker_class* c = walker_class_of(id);
    if (!w)
        return 0;
    GVector ground{}, normal{};
    GElement* e = ground_below(id, w->pos, ground, normal);
    if (!e)
        return 0;
    const Object_id under = Object_id(e->user);
    if (under) {
        if (under == id)
            stop("Help! walker standing on itself!");
        send_msg2(under, sel_hit, id, c->stomp_damage);
    }
    // How far the walker is above its riding height. For Ed (3891) over ground at 10000, a y of
    // 14500 gives 609 and it is set down at 13891; a y of 15000 gives 1109 and it falls. A
    // negative gap lifts it. The sums are 64-bit, so extreme positions cannot overflow.
    const std::int64_t gap = std::int64_t{w->pos.y} - ground.y - c->ride_height;
    const bool falling = gap >= LANDING_GAP;
    if (!falling) {
        w->pos.y = narrow32(std::int64_t{ground.y} + c->ride_height);
        // Only a landing clears the vertical speed; a walker already standing keeps what it has.
        if (w->fall_time) {
            w->fall_time = 0;
            w->velocity.y = 0;
        }
    }
    // The slope is followed on bare ground alone. On top of an object, whatever its surface, the
    // walker straightens up.
    lean(w, !under && normal.y >= STEEPEST_Y ? normal : GVector{0, 4096, 0});
    if (!falling)
        return 0;
    // A bounce starts the count again, so the fatal time is measured from the last one.
    if (w->bounced)
        w->fall_time = 0;
    w->fall_time += frame_time;
    // The loss of speed grows with the time fallen: at frame_time 4, successive probes take off 2,
    // 4 and 6.
    w->velocity.y -= w->fall_time / 2;
    if (w->fall_time > FATAL_FALL)
        send_msg0(id, sel_kill);
    return 1;
}

sClass* define_walker_class()
{
    walker_class = new_class(sizeof(sWalker_class), "Walker", sizeof(sWalker), robot_class);
    add_methods(walker_class, {
                                  method("keep_to_surface", walker_keep_to_surface_method),
                                  pointer_method("fd_read", walker_fd_read),
                                  method("special_bounce", walker_special_bounce),
                                  pointer_method("save_state", walker_save_state),
                                  pointer_method("load_state", walker_load_state),
                              });
    auto* c = static_cast<sWalker_class*>(walker_class);
    write_row(c, {150, 100, -50, 3, 6144, nullptr});
    c->mode_table = walker_modes.entries;
    sel_hit = getsym("hit");
    sel_kill = getsym("kill");
    return walker_class;
}

sClass* define_ed_class()
{
    sEd_class* ed = make_ed("Ed", walker_class);
    ed_class = ed;
    add_methods(ed_class, {
                              pointer_method("gun_node", ed_gun_node),
                              method("reset", ed_reset),
                              pointer_method("save_state", ed_save_state),
                              pointer_method("load_state", ed_load_state),
                              pointer_method("mini_gun_node", ed_mini_gun_node),
                          });
    write_ed_row(ed, ed_row, ed_arm);
    intern_selectors({"aim_gun_arm", "orientate", "activate"});
    sEd_class* edjr = make_ed("EdJr", ed_class);
    edjr->mode_table = edjr_modes.entries;
    add_methods(edjr, {
                          method("reset", edjr_reset),
                          pointer_method("gun_node", ed_gun_node),
                      });
    write_ed_row(edjr, edjr_row, edjr_arm);
    // These two get no row of their own, so they are made last, when their parents' values have
    // been written.
    make_ed("Ed2", ed_class);
    make_ed("Edjr2", edjr);
    return ed_class;
}
