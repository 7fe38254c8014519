// The Troop family (see troop.h).

#include "Code/actors/troop.h"
#include "Code/objects/slots.h"

#include "Code/actors/reaper.h"
#include "Code/actors/robot_modes.h"
#include "Code/objects/classdef.h"
#include "Code/objects/kmobile.h"
#include "Code/objects/objlists.h"
#include "World/base.h"

#include <string_view>

// Registers a family of robot classes from one table and looks after the Dragon that waits outside
// the world. define_troop_class makes Troop from Robot, then copies each further class from one
// made earlier and writes its row over the copy. A copy takes its source as it is at that moment,
// so the order of rows and of later changes decides what each class ends up with. A Dragon read
// from a file is taken out of the world and its id kept; release_kept_dragon brings it back and
// fades it in.
sClass* troop_class = nullptr;
// Holds one id, or 0 for none. A Dragon held later replaces the earlier id.
Object_id kept_dragon = 0;

namespace {

// Set at the end of define_troop_class; release_kept_dragon sends it, so the classes must be
// defined before a release.
sSymbol* sel_activate = nullptr;

Msg troop_reset(Object_id id)
{
    // Robot's reset runs first, so that it cannot overwrite the field set after it.
    resend_msg_to_class0(robot_class, id);
    if (sRobot* r = robot_of(id))
        r->sight_360 = 1;
    return id;
}

Msg delta_reset(Object_id id)
{
    // Goes straight to Robot's reset and passes Troop's by, so sight_360 is left as Robot's reset
    // leaves it.
    resend_msg_to_class0(robot_class, id);
    if (sRobot* r = robot_of(id))
        r->patrol_box = {40960, 0, 40960};
    return id;
}

// A Dragon from a world file keeps alive out of the world, hidden and off the
// role lists (no blast, bracket or lock finds it there). Only a Dragon held
// out of the world is the kept one: another Dragon's reset leaves it alone.
Msg dragon_fd_read(Object_id id, Msg block)
{
    resend_msg_to_class1(robot_class, id, block);
    // Tested after the base class has read the block, so an id that is no robot is neither held
    // nor remembered.
    if (!robot_of(id))
        return id;
    robot_leave_world(id);
    kept_dragon = id;
    return id;
}

// A saved kept Dragon comes back hidden (its render flags are saved) but
// attached: it goes out of the world again and is the kept one.
Msg dragon_load_state(Object_id id, Msg file)
{
    const Msg loaded = resend_msg_to_class1(robot_class, id, file);
    sRobot* r = robot_of(id);
    // The flag tells a held Dragon from one already released: release_kept_dragon clears it, so a
    // released Dragon loads as an ordinary object in the world.
    if (loaded && r && (r->render_flags & 0x04)) {
        robot_leave_world(id);
        kept_dragon = id;
    }
    return loaded;
}

Msg dragon_destroy(Object_id id)
{
    // Forgets the id before the object goes, so a later release finds nothing instead of a
    // destroyed object. Another Dragon's end leaves the kept one alone.
    if (kept_dragon == id)
        kept_dragon = 0;
    return resend_msg_to_class0(robot_class, id);
}

// `made_from` must name a class from an earlier row, since the copy is made while the table is
// walked. It is null for Troop alone, which is made from Robot.
struct Troop_row {
    const char* name;
    const char* made_from;  // the member copied
    std::int32_t min_speed;
    Robot_tuning tuning;
    std::int32_t proj_del, patrol_range, attack_radius, max_damage;
    const char* sounds;
    const Robot_mode_entry* modes;  // null: Robot's
};

// The five tables here list eight states by position, and all end with dying, dead and pursue, so
// a state must keep its place when a table is edited. The rows below hold pointers into these
// tables and do not copy them.
const Family_mode_table flyer_modes = mode_table_of({robot_state_sleep, robot_state_approach, robot_state_approach,
                                                     robot_state_approach, robot_state_wander, robot_state_dying,
                                                     robot_state_dead, robot_state_pursue});
const Family_mode_table delta_modes = mode_table_of({robot_state_patrol_here, robot_state_wake, robot_state_combat,
                                                     robot_state_patrol, robot_state_recoil, robot_state_dying,
                                                     robot_state_dead, robot_state_pursue});
const Family_mode_table space_delta_modes =
    mode_table_of({robot_state_patrol_here, robot_state_wake, robot_state_approach, robot_state_wander,
                   robot_state_recoil_roll, robot_state_dying, robot_state_dead, robot_state_pursue});
const Family_mode_table shark_modes = mode_table_of({robot_state_patrol_here, robot_state_wake,
                                                     robot_state_approach, robot_state_wander, robot_state_recoil,
                                                     robot_state_dying, robot_state_dead, robot_state_pursue});
const Family_mode_table dragon_modes = mode_table_of({robot_state_sleep, robot_state_wake, robot_state_approach,
                                                      robot_state_patrol, robot_state_recoil, robot_state_dying,
                                                      robot_state_dead, robot_state_pursue});

constexpr GVector TROOP_GUN{1843, 1024, 4096};
constexpr GVector TROOP_STRAFE{40, 10, 0}, TROOP_ACCEL{4, 2, 4};

// Fills the tuning shared by the foot troops; only the reload time, the projectile kind and the
// gun position vary. The values are matched to Robot_tuning by position, so a field moved there
// would silently shift the numbers here.
Robot_tuning trooper(std::int32_t reload, std::int32_t kind, GVector gun = TROOP_GUN)
{
    return {100, 40, -30, 30720, 10240, 3, reload, gun, 36, 81, kind, 50, TROOP_STRAFE, TROOP_ACCEL};
}

// Named because several rows use the same tuning. Changing DELTA alters Delta, Delta1 and Delta3
// to Delta6, but not Delta2, which has its own numbers.
constexpr Robot_tuning REPAIR{100, 50, -50, 40960, 5120, 4, 800, TROOP_GUN, 36, 81, 8, 50, {30, 20, 30}, {2, 3, 2}};
constexpr Robot_tuning DELTA{150, 70, -50, 40960, 20480, 2, 800, {0, 0, 4096}, 54, 109, 8, 200, {30, 30, 10}, {3, 2, 1}};
constexpr Robot_tuning SPACE_DELTA{1050,        750, -50, 122880, 51200, 2, 200, {0, 0, 4096}, 163, 63, 16, 200,
                                   {140, 140, 10}, {15, 15, 5}};
constexpr Robot_tuning SHARK{150, 70, 0, 40960, 30720, 2, 800, {0, -2048, -2048}, 54, 109, 8, 200, {30, 30, 10}, {3, 2, 1}};

// In the order of making; Troop2 is written twice (see define_troop_class).
const Troop_row troop_rows[] = {
    {"Troop", nullptr, 0, trooper(800, 8), 1, 51200, 20480, 5000, "trp", nullptr},
    {"Troop2", "Troop", 0, trooper(600, 10), 1, 51200, 20480, 5000, "trp", nullptr},
    {"Troop3", "Troop2", 0, trooper(600, 10), 1, 51200, 20480, 5000, "trp", nullptr},
    {"Ntroop", "Troop", 0, trooper(800, 8, {1024, -1228, -307}), 1, 51200, 20480, 5000, "trp", nullptr},
    {"Repair", "Troop", 0, REPAIR, 1, 51200, 20480, 5000, "trp", nullptr},
    {"Repair2", "Repair", 0, REPAIR, 1, 51200, 20480, 5000, "trp", nullptr},
    {"Flyer", "Troop", 80, {200, 100, 0, 40960, 15360, 2, 800, TROOP_GUN, 54, 109, 8, 50, TROOP_STRAFE, TROOP_ACCEL},
     1, 81920, 20480, 5000, "trp", flyer_modes.entries},
    {"Delta", "Flyer", 50, DELTA, 1, 81920, 20480, 1500, "del", delta_modes.entries},
    {"Delta1", "Delta", 50, DELTA, 1, 81920, 20480, 1500, "del", delta_modes.entries},
    {"Delta2", "Delta", 300,
     {800, 400, -50, 81920, 40960, 2, 200, {0, 0, 4096}, 36, 81, 8, 200, {60, 50, 10}, {15, 2, 1}}, 1, 512000, 30720,
     1500, "del", delta_modes.entries},
    {"Delta3", "Delta", 50, DELTA, 1, 81920, 20480, 1500, "del", delta_modes.entries},
    {"Delta4", "Delta", 50, DELTA, 1, 81920, 20480, 1500, "del", delta_modes.entries},
    {"Delta5", "Delta", 50, DELTA, 1, 81920, 20480, 1500, "del", delta_modes.entries},
    {"Delta6", "Delta", 50, DELTA, 1, 81920, 20480, 1500, "del", delta_modes.entries},
    {"SpaceDelta", "Delta", 600, SPACE_DELTA, 1, 512000, 71680, 1500, "del", space_delta_modes.entries},
    {"SpaceDelta2", "SpaceDelta", 600, SPACE_DELTA, 1, 512000, 71680, 1500, "del", space_delta_modes.entries},
    {"SpaceDelta3", "SpaceDelta", 600, SPACE_DELTA, 1, 512000, 71680, 1500, "del", space_delta_modes.entries},
    {"Shark", "Delta", 50, SHARK, 1, 81920, 20480, 1500, "shk", shark_modes.entries},
    {"DeepOne", "Shark", 50, SHARK, 1, 81920, 20480, 1500, "dpo", shark_modes.entries},
    {"Streaker", "Troop", 0,
     {150, 50, -50, 20480, 5120, 3, 800, {0, 0, 3413}, 36, 81, 1, 50, TROOP_STRAFE, TROOP_ACCEL}, 1, 51200, 20480,
     5000, "skr", nullptr},
    {"Dragon", "Troop", 400,
     {1500, 500, -400, 204800, 71680, 5, 2400, {0, 0, 10240}, 163, 163, 12, 50, TROOP_STRAFE, TROOP_ACCEL}, 1, 51200,
     20480, 5000, "trp", dragon_modes.entries},
};

void write_row(sRobot_class* c, const Troop_row& row)
{
    // A copied class already holds its source's values. What this function does not write is
    // inherited, so a field set for only some names passes on to classes copied from them.
    c->min_speed = row.min_speed;
    write_robot_tuning(c, row.tuning);
    c->proj_del = row.proj_del;
    c->patrol_range = row.patrol_range;
    c->attack_radius = row.attack_radius;
    c->max_damage = row.max_damage;
    c->polygon_shatter = 2;
    // A null entry means Robot's table, not that of the class copied from: a row made from Flyer
    // would lose Flyer's modes unless it named them.
    c->mode_table = row.modes ? row.modes : robot_mode_table;
    // The prefix test takes in SpaceDelta, SpaceDelta2 and SpaceDelta3, while Delta1 and Dragon
    // below are matched by their whole names.
    set_robot_sounds(c, row.sounds, std::string_view(row.name).starts_with("SpaceDelta") ? "pu_act.wav" : nullptr);
    if (std::string_view(row.name) == "Delta1")
        c->class_mass = 1;
    // The cases by name come after the tuning and the common fields, so they have the last word on
    // what they set.
    if (std::string_view(row.name).starts_with("SpaceDelta")) {
        c->fire_inacc = 273;
        c->internal = 0;
        c->sound_near = 10240;
        c->sound_far = 81920;
    }
    if (std::string_view(row.name) == "Dragon") {
        c->tgt_sight_range = 153600;
        c->fire_angle = 12740;
    }
}

sRobot_class* robot_class_named(const char* name)
{
    // The cast is unchecked and the caller uses the result at once, so the name must belong to a
    // robot class already registered.
    return static_cast<sRobot_class*>(find_class(name));
}

}  // namespace

void release_kept_dragon()
{
    // The id is taken and cleared first, so a second call has nothing to release and the Dragon is
    // not attached twice.
    const Object_id id = kept_dragon;
    kept_dragon = 0;
    sRobot* r = robot_of(id);
    if (!r)
        return;
    // Undoes the hiding before the object is attached. The list membership follows, because the
    // Dragon was off those lists while held, and it is activated only once it is back in the
    // world.
    r->render_flags &= ~0x04;
    attach_object(id);
    set_list_membership(id, 0x4b);
    send_msg0(id, sel_activate);
    // Starts the fade from alpha 0 with no time elapsed. The dirty mark goes with the direct
    // change of alpha.
    r->alpha_on = 1;
    r->alpha = 0;
    r->alpha_dirty = 1;
    r->fade_time = 600;
    r->fade_elapsed = 0;
}

sClass* define_troop_class()
{
    troop_class = new_class(sizeof(sRobot_class), "Troop", sizeof(sRobot), robot_class);
    add_methods(troop_class, {method("reset", troop_reset)});
    // Troop's row must be written before the loop, because the copies made there start from its
    // values.
    write_row(static_cast<sRobot_class*>(troop_class), troop_rows[0]);
    for (const Troop_row& row : troop_rows) {
        if (!row.made_from)
            continue;
        // The source is looked up by name at each step, so it must already exist. Delta, for
        // example, is copied from Flyer, and SpaceDelta later from Delta.
        write_row(static_cast<sRobot_class*>(copy_class(find_class(row.made_from), row.name)), row);
        // Troop3 is copied from Troop2 while Troop2 fires kind 10 every 600;
        // Troop2 then takes kind 8 every 800, launched at level 3.
        if (std::string_view(row.name) == "Troop3") {
            // Changed only after Troop3 is copied, so Troop3 keeps kind 10 and a reload of 600.
            // Moving this ahead of the copy would still leave Troop3's row in force for the values
            // it writes.
            sRobot_class* t2 = robot_class_named("Troop2");
            t2->proj_type = 8;
            t2->proj_del = 3;
            t2->reload_time = 800;
        }
    }
    // Registered once every copy is made: the copies of Delta and Shark keep
    // Troop's reset.
    add_methods(find_class("Delta"), {method("reset", delta_reset)});
    // DeepOne was copied from Shark in the loop, so it is not touched by this and keeps the reset
    // it was copied with.
    add_methods(find_class("Shark"), {method("reset", delta_reset)});
    // These three work together: reading and loading may set kept_dragon, and destroying clears
    // it.
    add_methods(find_class("Dragon"), {
                                          pointer_method("fd_read", dragon_fd_read),
                                          method("destroy", dragon_destroy),
                                          pointer_method("load_state", dragon_load_state),
                                      });
    sel_activate = getsym("activate");
    // A new definition of the classes starts with no Dragon held, so an id from before cannot be
    // released.
    kept_dragon = 0;
    return troop_class;
}
