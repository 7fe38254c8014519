// The Robot class: registration, world-file keys, the update cycle, hits,
// death and state lines (see robot.h).

#include "Code/actors/robot.h"
#include "Code/objects/slots.h"

#include "Code/actors/bodyship.h"
#include "Code/actors/debris.h"
#include "Code/actors/explode.h"
#include "Code/actors/gunarm.h"
#include "Code/actors/partline.h"
#include "Code/actors/pickup.h"
#include "Code/actors/project.h"
#include "Code/actors/robnav.h"
#include "Code/actors/robot_modes.h"
#include "Code/actors/robot_overlay.h"
#include "Code/actors/roco.h"
#include "Code/actors/weapon_state.h"
#include "Code/actors/weapons.h"
#include "Code/objects/classdef.h"
#include "Code/objects/collvol.h"
#include "Code/objects/gameutil.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/k_anim.h"
#include "Code/objects/messages.h"
#include "Code/objects/motion.h"
#include "Code/objects/objlists.h"
#include "Code/objects/room.h"
#include "Code/objects/utils.h"
#include "Code/objects/visual.h"
#include "Code/objects/volume.h"
#include "core/random.h"
#include "core/stop.h"
#include "framework/app_loop.h"
#include "Graph/gview.h"
#include "World/param.h"
#include "World/replay.h"
#include "World/shape.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Carries a robot from its world-file block through waking, fighting, dying and saved games, all
// by way of messages to one object class. Each update tests whether the robot is active, commits a
// mode change that is due, runs the handler of the current mode and moves the body when that
// handler answers non-zero. Hits, mission checks and the world file ask for a mode through
// next_mode and mode_change_due, and apply_robot_mode makes it current. Saving and loading share
// the same field lists, so their order is the file format. define_robot_class must run first,
// since robot_of answers null until robot_class is set.
sClass* robot_class = nullptr;
Robot_links robot_links{};
std::int32_t sight_checks_this_frame = 0;
std::int32_t offscreen_pursuits_this_frame = 0;
Event_message_handler* robot_messages = nullptr;
Robot_handler robot_still_handler = nullptr;

const char* const robot_mode_names[ROBOT_MODE_COUNT] = {"SLEEPING", "WAKING", "COMBAT", "PATROL",
                                                        "RECOIL",   "DYING",  "DEAD",   "PURSUIT"};

const Robot_mode_entry robot_mode_table[ROBOT_MODE_COUNT] = {
    {0, robot_state_sleep},  {1, robot_state_wake},  {2, robot_state_combat}, {3, robot_state_patrol},
    {4, robot_state_recoil}, {5, robot_state_dying}, {6, robot_state_dead},   {7, robot_state_pursue},
};

namespace {

// Method symbols looked up once at registration, so the messages sent in every update need no
// search by name. They are null until define_robot_class fills them, and that fill goes by
// position, so a new member needs its getsym call at the same place in the list.
struct Selectors {
    sSymbol *first_time, *check_mission, *damping, *keep_to_surface, *scale_robot, *getcuranim, *setanim, *activate,
        *special_bounce, *spotted_explosion, *add_to_gen_list, *deceased, *homing_target;
} sel{};

constexpr int QUOTED_MAX = 33;  // a quoted state name: 32 characters and the terminator

// Answers null for a missing file and for one without an open stream, so save and load need a
// single test before they answer 0.
sfile* file_arg(Msg file)
{
    sfile* f = from_msg<sfile>(file);
    return f && f->stream ? f : nullptr;
}

// The robot's matrix pointer wins over its own orientation when it is set. The result is writable:
// the turn after a bounce in motion changes whichever of the two is in use.
GMatrix* matrix_of(sRobot* r)
{
    return r->matrix ? r->matrix : &r->orientation;
}

// Sound id 0 means the robot has no such sound, and an unbound shell link keeps everything silent,
// so callers need no test of their own. Volume and hearing distances come from the class, not from
// the single robot.
void play_sound(Object_id id, const sRobot* r, Robot_sound which)
{
    const sRobot_class* c = robot_class_of(id);
    if (c && r->sound_ids[which] && shell_links.add_object_sound)
        shell_links.add_object_sound(id, r->sound_ids[which], c->sound_volume, 4, 0, c->sound_near, c->sound_far);
}

// Turns the names into the ids that play_sound uses; an empty name gives 0. The ids are a cache,
// so this must run again whenever sound_names changes, as reset, the world-file read and the state
// load do.
void look_up_sounds(sRobot* r)
{
    for (int i = 0; i < ROBOT_SOUNDS; ++i)
        r->sound_ids[i] = r->sound_names[i][0] && shell_links.find_or_add_sound
                              ? shell_links.find_or_add_sound(r->sound_names[i])
                              : 0;
}

// A world-file word cut to the field (the block's token may be longer).
void read_cut(sParam_block* block, char* out, std::size_t size)
{
    // The word is first read into a buffer that holds a token of full length and then cut to size
    // - 1 characters and a terminator. With a size of 16, a word of 20 letters keeps its first 15.
    char word[PARAM_TOKEN_MAX + 1] = "";
    param_next_token(block, word, sizeof word);
    std::snprintf(out, size, "%.*s", int(size - 1), word);
}

// A count of 0 is followed by the name of a pickup table, whose records are copied into the robot.
// Any other count is followed by that many records of five words each: name, shape, message and
// two values.
void read_pickups(sRobot* r, sParam_block* block)
{
    std::int32_t n = 0;
    param_read_int(block, &n);
    r->pickup_count = 0;
    if (n == 0) {
        char name[PICKUP_TABLE_NAME_SIZE];
        read_cut(block, name, sizeof name);
        const Robot_pickup_table* t = find_pickup_table(name);
        r->pickup_count = t->count;
        std::copy(t->records, t->records + t->count, r->pickups);
        return;
    }
    // The clamp keeps the loop inside the pickups array: a negative count gives no pickups, and a
    // count above ROBOT_PICKUPS_MAX reads the first ROBOT_PICKUPS_MAX records.
    r->pickup_count = std::clamp(n, 0, ROBOT_PICKUPS_MAX);
    for (std::int32_t i = 0; i < r->pickup_count; ++i) {
        Robot_pickup& p = r->pickups[i];
        char word[PARAM_TOKEN_MAX + 1] = "";
        param_next_token(block, word, sizeof word);
        p.name = getsym(word);
        read_cut(block, p.shape, sizeof p.shape);
        param_next_token(block, word, sizeof word);
        p.message = getsym(word);
        param_read_int(block, &p.value1);
        param_read_int(block, &p.value2);
    }
}

// Answers the symbol for the next word, or null when there is none. The symbol need not be bound
// to an object yet; for volumes and patrol objects robot_first_time looks at the binding later.
sSymbol* read_symbol(sParam_block* block)
{
    char word[PARAM_TOKEN_MAX + 1] = "";
    param_next_token(block, word, sizeof word);
    return word[0] ? getsym(word) : nullptr;
}

// The reporter class reads the block first, because the rest builds on its results: pos becomes
// the default patrol centre, strength is turned into damage, and shape serves the collision volume
// and the morph. Keys are looked up by name, and a key that is absent leaves its field as it was,
// which keeps the values that reset took from the class.
Msg robot_fd_read(Object_id id, Msg block_msg)
{
    sRobot* r = robot_of(id);
    sRobot_class* c = robot_class_of(id);
    auto* block = from_msg<sParam_block>(block_msg);
    if (r) {
        r->first_time_due = 1;
        r->restrict_volume_name = nullptr;
    }
    resend_msg_to_class1(reporter_class, id, block_msg);
    if (!r || !block)
        return id;
    const std::int32_t strength_read = r->strength;
    if (param_find_key(block, ":vol"))
        r->restrict_volume_name = read_symbol(block);
    if (param_find_key(block, ":patrol_id"))
        r->patrol_object_name = read_symbol(block);
    // A robot given no centre patrols round the place it was put.
    r->patrol_centre = r->pos;
    if (param_find_key(block, ":patrol_around")) {
        std::int32_t v[3] = {};
        for (std::int32_t& x : v)
            param_read_int(block, &x);
        r->patrol_centre = {scale_file_units(v[0]), scale_file_units(v[1]), scale_file_units(v[2])};
    }
    r->upright = c->spiral_rate == 0 ? 1 : 0;
    // The same membership that activity gives a robot on becoming active; it is swapped for 0x48
    // when the robot goes inactive.
    set_list_membership(id, 0x4b);
    if (c->attack_speed)
        r->vflags |= 0x10043;
    r->pickup_count = 0;
    if (param_find_key(block, ":pickups"))
        read_pickups(r, block);
    float f = 0;
    const char* axes[3] = {":patrol_rand_x", ":patrol_rand_y", ":patrol_rand_z"};
    std::int32_t* box[3] = {&r->patrol_box.x, &r->patrol_box.y, &r->patrol_box.z};
    for (int i = 0; i < 3; ++i)
        if (param_find_key(block, axes[i]) && param_read_float(block, &f))
            *box[i] = whole_file_units(f);
    // Read after the single-axis keys, so its numbers override theirs, in the order x, y, z. An
    // axis whose number cannot be read keeps the value it had. Fractions are dropped: 2.7 is
    // stored as 2048, the same as 2.
    if (param_find_key(block, ":patrol_rand"))
        for (std::int32_t* b : box)
            if (param_read_float(block, &f))
                *b = whole_file_units(f);
    // Patrol is asked for, not set: the first update whose gate and animation allow it makes the
    // change through apply_robot_mode. The centre goes back to the robot's own place here,
    // whatever :patrol_around gave.
    if (param_find_key(block, ":patrols")) {
        r->patrol_centre = r->pos;
        r->next_mode = ROBOT_PATROL;
        r->next_submode = 0;
        r->mode_change_due = 1;
    }
    if (param_find_key(block, ":damage"))
        param_read_int(block, &r->damage);
    // Death is decided by damage, not by strength, so a strength in the file is stored as damage
    // already taken. With max_damage 5000, a strength of 3000 gives damage 2000. Coming after
    // :damage, it wins when both keys are present.
    if (param_find_key(block, ":strength"))
        r->damage = c->max_damage - strength_read;
    std::int32_t n = 0;
    // A number outside 0 to 3 is ignored and the earlier sporad_mode stays.
    if (param_find_key(block, ":sporad_mode") && param_read_int(block, &n) && n >= 0 && n <= 3)
        r->sporad_mode = n;
    if (param_find_key(block, ":activates_on_sight"))
        param_read_int(block, &r->activates_on_sight);
    if (param_find_key(block, ":activates_near_explosion") && param_read_float(block, &f))
        r->activates_near_explosion = whole_file_units(f);
    if (param_find_key(block, ":activate_sight_360"))
        param_read_int(block, &r->sight_360);
    const char* sound_keys[ROBOT_SOUNDS] = {":af_sound_name", ":wakeup_sound_name", ":hit_sound_name",
                                            ":kill_sound_name", ":motion_sound_name"};
    for (int i = 0; i < ROBOT_SOUNDS; ++i)
        if (param_find_key(block, sound_keys[i]))
            read_cut(block, r->sound_names[i], sizeof r->sound_names[i]);
    // The ids found by reset belong to the class's names, so they are looked up again once every
    // name in the block has been read.
    look_up_sounds(r);
    if (param_find_key(block, ":collideable")) {
        r->collvol = collvol_attach(id, r->shape, 1, nullptr, nullptr, 3);
        if (sCollVol* box = r->collvol ? instance_of<sCollVol>(r->collvol) : nullptr)
            box->thin_axis = 7;
    }
    // Unlike :vol and :patrol_id, this name is resolved at once, so the generator must already be
    // bound to its symbol when the robot is read. If it is not, the robot simply stays in the
    // world.
    if (param_find_key(block, ":generated_by")) {
        sSymbol* gen = read_symbol(block);
        // Only a generator that took the robot holds it out of the world.
        if (gen && gen->value.tag == CELL_OBJECT && send_msg1(cell_object_id(gen->value), sel.add_to_gen_list, id))
            robot_leave_world(id);
    }
    // An existing morph is reused and a new one is made when there is none. A shape name that is
    // not found leaves the robot without this morph target and is no error.
    if (param_find_key(block, ":awake_shape")) {
        char name[SOUND_NAME_SIZE];
        read_cut(block, name, sizeof name);
        if (sShape* to = shape_find(name)) {
            auto* m = static_cast<Object_morph*>(r->morph ? r->morph : (r->morph = new_morph(id)));
            add_morph_target(m, r->shape, to, 200, 0);
        }
    }
    if (param_find_key(block, ":shatter_shape")) {
        char name[SOUND_NAME_SIZE];
        read_cut(block, name, sizeof name);
        r->shatter_shape = shape_find(name);
    }
    r->velocity = r->local_velocity = r->desired_velocity = {0, 0, 0};
    r->strafe_direction = rand_percent_of(8);
    r->spare2 = 0;
    r->sporad_timer = 0;
    r->dead_life = 4000;
    if (param_find_key(block, ":can_pursue"))
        param_read_int(block, &r->pursuit_level);
    return id;
}

// Turns the names kept by the world-file read into object ids. It waits until the first active
// update, or a save before that, so the block may name objects that come later in the world file.
// A name bound to no object gives 0, which motion takes as no restricting volume.
Msg robot_first_time(Object_id id)
{
    sRobot* r = robot_of(id);
    if (!r)
        return 0;
    auto bound = [](sSymbol* s) { return s && s->value.tag == CELL_OBJECT ? cell_object_id(s->value) : 0; };
    r->restrict_volume = bound(r->restrict_volume_name);
    r->patrol_object = bound(r->patrol_object_name);
    send_msg0(id, getsym("update_room"));
    return id;
}

// Wakes a sleeping robot that has been switched on, and makes the player its target. A death
// already asked for is left alone; without that test a robot killed in its sleep would have DYING
// replaced by WAKING.
Msg robot_check_mission(Object_id id)
{
    sRobot* r = robot_of(id);
    if (r && r->active > 0 && r->mode == ROBOT_SLEEPING && r->next_mode != ROBOT_DYING) {
        r->target = player_id;
        r->next_mode = ROBOT_WAKING;
        r->mode_change_due = 1;
    }
    return id;
}

Msg robot_activate(Object_id id)
{
    sRobot* r = robot_of(id);
    if (!r)
        return 0;
    // robot_update lets a mode change through when mode_gate is less than step_clock, so one less
    // than the clock opens the gate at once. At clock 5000 the gate becomes 4999, which also ends
    // the 400 steps of waiting that combat sets.
    r->mode_gate = step_clock - 1;
    // Taken before the reporter class handles the message, since that is what can raise active.
    // Comparing before and after plays the wake sound on the change from off to on, and not for a
    // robot that was on already.
    const bool was_on = r->active > 0;
    resend_msg_to_class0(reporter_class, id);
    if (!was_on && r->active > 0)
        play_sound(id, r, RS_WAKE);
    return id;
}

// Adds the damage and asks for the mode that follows, leaving the change itself to a later update.
// Even a hit of 0 damage opens the gate and makes the player the target, but it neither sounds nor
// wakes the robot. A dying or dead robot takes no further damage. The answer is the strength left.
Msg robot_hit(Object_id id, Msg, Msg damage_msg)
{
    sRobot* r = robot_of(id);
    sRobot_class* c = robot_class_of(id);
    if (!r)
        return 0;
    const std::int32_t damage = narrow32(damage_msg);
    r->mode_gate = step_clock - 1;
    r->target = player_id;
    if (damage && r->mode != ROBOT_DYING && r->mode != ROBOT_DEAD) {
        play_sound(id, r, RS_HIT);
        r->damage += damage;
        r->last_damage = damage;
        r->strength = c->max_damage - r->damage;
        // The robot dies when damage passes max_damage, not when it reaches it. With a maximum of
        // 5000 and damage at 4900, a hit of 100 leaves strength 0 and a living robot; one point
        // more asks for DYING.
        if (r->damage > c->max_damage) {
            r->next_mode = ROBOT_DYING;
        } else if (r->active > 0 && r->mode != ROBOT_SLEEPING && damage > c->recoil_threshold) {
            r->next_mode = ROBOT_RECOIL;
            // The recoil animation is requested at once, ahead of the mode change. When the next
            // update finds that slot already running, it can commit the mode without asking for
            // the animation again.
            send_msg3(id, sel.setanim, c->mode_table[ROBOT_RECOIL].anim_slot, 1, 1);
        }
        if (r->active <= 0)
            send_msg0(id, sel.activate);
        r->mode_change_due = 1;
        // Makes the next active update send check_mission straight away instead of waiting for the
        // robot's turn in 16 frames, so a sleeper that was hit wakes promptly.
        r->mission_check_due = 1;
    }
    if (r->sporad_mode == 0)
        r->sporad_timer = 0;
    return r->strength;
}

// The slot of the running animation for the level of detail the robot
// shows, when it holds one.
sAnim_node** split_animation(sRobot* r, Object_id id)
{
    auto* a = static_cast<Object_anim*>(r->anims);
    if (!a || a->current < 0 || a->current >= ANIM_SLOTS)
        return nullptr;
    const std::int32_t level = shape_level_index(id);
    if (level < 0 || level >= ANIM_LEVELS || !a->states[a->current][level])
        return nullptr;
    // The address of the slot is answered, not the animation in it, so that robot_kill can empty
    // the slot when the pieces take the animation over.
    return &a->states[a->current][level];
}

}  // namespace

// Draws one line from the robot's centre along each half axis, in the order of ends, 10240 long,
// which is 10 file units. Six is the most there can be; a count of 3 gives +x, -x and +y, and a
// count of 0 or less gives none.
void spray_robot_debris_lines(Object_id robot, std::int32_t count, std::int32_t lifetime, std::int32_t spread_growth,
                              std::int32_t spread)
{
    sRobot* r = robot_of(robot);
    if (!r)
        return;
    static constexpr std::int32_t reach = 10240;
    static constexpr GVector ends[] = {{reach, 0, 0}, {-reach, 0, 0}, {0, reach, 0},
                                       {0, -reach, 0}, {0, 0, reach}, {0, 0, -reach}};
    static constexpr std::int32_t still[3] = {0, 0, 0};
    const sColour orange{0, 220, 255, 255}, red{0, 0, 255, 255};  // blue, green, red, alpha
    for (std::int32_t i = 0; i < std::min<std::int32_t>(count, 6); ++i) {
        const GVector to{r->pos.x + ends[i].x, r->pos.y + ends[i].y, r->pos.z + ends[i].z};
        new_particle_line(robot, &r->pos, &to, matrix_of(r), still, 0, lifetime, &orange, &red, spread_growth,
                          spread);
    }
}

namespace {

Msg robot_kill(Object_id id)
{
    sRobot* r = robot_of(id);
    sRobot_class* c = robot_class_of(id);
    if (!r)
        return 0;
    if (r->status & BASE_QUEUED)  // killed already this frame
        return id;
    // While a replay plays, the player is not told of the death, and there is no kill sound,
    // explosion, debris line or pickup. The change to the shatter shape, the breaking up and the
    // removal below still happen.
    if (!replay_playing) {
        send_msg2(player_id, sel.deceased, id, r->kill_type);
        play_sound(id, r, RS_KILL);
    }
    // The old element is taken out before its pointer is overwritten; otherwise it would stay in
    // the view with nothing left to remove it by. The new one is what the shatter link breaks up
    // below.
    if (r->shatter_shape) {
        r->shape = r->shatter_shape;
        if (r->render_node)
            remove_element(r->render_node);
        r->render_node = add_shape_element(r->shape->mesh, r->pos, matrix_of(r), id, 0);
    }
    if (c->polygon_shatter) {
        // An animated robot breaks along its animation's parts at the level of
        // detail it shows; the pieces own that animation from now on.
        sAnim_node** split = split_animation(r, id);
        if (split && c->polygon_shatter == 1) {
            const bool turret = std::strncmp(object_class(id)->name, "Turret", 6) == 0;
            const GVector offset{0, turret ? -2095 : 0, 0};
            // The slot is emptied when the pieces have accepted the animation, so the robot no
            // longer points at something they own. On an answer of 0 the robot keeps its
            // animation. The plain shatter link serves the other case: no running animation, or a
            // polygon_shatter other than 1.
            if (shatter_anim_parts(*split, 60, 11, 200, 400, id, &offset))
                *split = nullptr;
        } else if (r->render_node && robot_links.shatter) {
            robot_links.shatter(id);
        }
        // Removed after the shattering and not before, because the bound shatter service builds
        // the pieces from this node.
        if (r->render_node)
            remove_element(r->render_node);
        r->render_node = nullptr;
    }
    if (!replay_playing) {
        if (robot_links.new_explosion)
            robot_links.new_explosion(r->pos, r->velocity, 4, 1);
        spray_robot_debris_lines(id, 6, 255, 20, 50);
        for (std::int32_t i = 0; i < r->pickup_count && i < ROBOT_PICKUPS_MAX; ++i)
            if (robot_links.drop_pickup) {
                const Robot_pickup& p = r->pickups[i];
                robot_links.drop_pickup(p.message, p.value1, p.value2, id, *matrix_of(r), p.shape, p.name,
                                        r->env_mask);
            }
    }
    // The homing target and the robot picked for the info display are held by id outside the
    // robot, so both are cleared here when they name it; otherwise they would go on naming a robot
    // that is gone.
    if (robot_links.homing_target_id && *robot_links.homing_target_id == id)
        *robot_links.homing_target_id = 0;
    if (robot_info_choice == id)
        robot_info_choice = 0;
    // The reporter class's own kill comes last because everything above still reads the robot's
    // shape, place and pickups.
    return resend_msg_to_class0(reporter_class, id);
}

// The reporter class resets first, so that the robot's own values are written over its results.
// Damage starts at 0 and strength at the class maximum, the pair that robot_hit keeps in step.
Msg robot_reset(Object_id id)
{
    resend_msg_to_class0(reporter_class, id);
    sRobot* r = robot_of(id);
    sRobot_class* c = robot_class_of(id);
    if (!r)
        return 0;
    r->patrol_box = {51200, 0, 51200};
    r->activates_on_sight = 1;
    r->activates_near_explosion = 20480;
    r->sight_360 = 1;
    r->damage = r->last_damage = 0;
    r->strength = c->max_damage;
    r->burst_count = 0;
    std::memcpy(r->sound_names, c->sound_names, sizeof r->sound_names);
    look_up_sounds(r);
    r->pursuit_level = c->pursuit_level;
    r->pursuit_node = r->pursuit_node_radius = r->has_leg = 0;
    r->pursuit_count = 10;
    r->offscreen_time = 0;
    r->velocity = r->local_velocity = r->desired_velocity = {0, 0, 0};
    // The mask names the environments in which the robot runs: internal 1, the class default,
    // means inside, 2 means everywhere, and any other value means space.
    r->env_mask = c->internal == 1 ? ENV_INSIDE : c->internal == 2 ? ENV_ALL : ENV_SPACE;
    r->mode_gate = r->next_sight_check = 0;
    // Starting as active makes the first update test the environment at once; an inactive robot
    // would wait for its turn in 16 frames.
    r->is_active = 1;
    r->can_shoot = 0;
    return id;
}

// Switches the robot on when an explosion lies inside a box round it, each axis tested by itself.
// At the reset distance of 20480, an explosion 20479 away on x is near enough and one at 20480 is
// not. A distance of 0 turns this off.
Msg robot_spotted_explosion(Object_id id, Msg explosion)
{
    sRobot* r = robot_of(id);
    sWorld* e = world_part_of(Object_id(explosion));
    if (!r || !e || !r->activates_near_explosion)
        return id;
    const std::int64_t d = r->activates_near_explosion;
    // The difference is taken in 64 bits, since two 32-bit coordinates can lie further apart than
    // 32 bits can hold.
    auto within = [d](std::int32_t a, std::int32_t b) { return std::llabs(std::int64_t{a} - b) < d; };
    if (within(r->pos.x, e->pos.x) && within(r->pos.y, e->pos.y) && within(r->pos.z, e->pos.z))
        send_msg0(id, sel.activate);
    return id;
}

Msg robot_orientate_method(Object_id id, Msg aligned, Msg distance)
{
    return robot_orientate(id, from_msg<std::int32_t>(aligned), from_msg<std::int32_t>(distance));
}

Msg robot_fly_to_pos_method(Object_id id, Msg speed, Msg aligned)
{
    return robot_fly_to_pos(id, narrow32(speed), from_msg<std::int32_t>(aligned));
}

Msg robot_special_bounce_method(Object_id id, Msg struck)
{
    return robot_special_bounce(id, Object_id(struck));
}

Msg robot_aim_gun_arm_method(Object_id id, Msg arm, Msg state, Msg node, Msg flags)
{
    aim_gun_arm(id, from_msg<const Gun_arm>(arm), from_msg<Gun_arm_state>(state), from_msg<Gun_node>(node),
                narrow32(flags));
    return id;
}

Msg robot_draw_overlay_method(Object_id id)
{
    robot_draw_overlay(id);
    return id;
}

Msg robot_draw_debug_overlay_method(Object_id id)
{
    robot_draw_debug_overlay(id);
    return id;
}

Msg robot_pre_load(Object_id id)
{
    shell_set_directories(4);
    return id;
}

// --- The update cycle ---

void stop_motion_sound(sRobot* r)
{
    if (r->motion_sound > 0 && robot_links.stop_sound)
        robot_links.stop_sound(r->motion_sound);
    r->motion_sound = 0;
}

// Step 1: the activity test; answers false when the robot runs nothing more.
bool activity(Object_id id, sRobot* r, const sRobot_class* c)
{
    // A class whose first mode uses this handler skips the whole activity test and always runs its
    // update.
    if (robot_still_handler && c->mode_table && c->mode_table[0].handler == robot_still_handler)
        return true;
    const bool was_active = r->is_active != 0;
    // An active robot is tested in every update, so it notices at once when the player changes
    // environment. saved_position therefore holds the last place where it was active.
    if (r->is_active) {
        r->is_active = robot_links.env_active ? robot_links.env_active(id, r->env_mask)
                                              : (r->env_mask & current_environment) != 0;
        r->saved_position = r->pos;
    } else {
        // A dying robot gets no updates while inactive and could never finish its death, so it is
        // killed outright here.
        if (r->mode == ROBOT_DYING || r->mode == ROBOT_DEAD || r->next_mode == ROBOT_DYING ||
            r->next_mode == ROBOT_DEAD) {
            send_msg0(id, engine_sel.kill);
            return false;
        }
        // An inactive robot is tested in one frame of 16, spread by id so that the robots do not
        // all test together: id 5 has its turn in frames 5, 21 and 37. A pursuing robot is tested
        // every time.
        if (((id ^ frame_count) & 15) == 0 || r->mode == ROBOT_PURSUIT)
            r->is_active = robot_links.env_active ? robot_links.env_active(id, r->env_mask)
                                                  : (r->env_mask & current_environment) != 0;
    }
    // Without a render node there is nothing to move or draw. This also holds back a robot that
    // robot_leave_world has taken out.
    if (!r->render_node)
        r->is_active = 0;
    if (was_active && !r->is_active) {
        set_list_membership(id, 0x48);
        stop_motion_sound(r);
        // A robot that was fighting goes on in pursuit if its level, its nav entry and a current
        // leg allow it, and otherwise falls asleep. A death already asked for is not overwritten;
        // the next inactive update then kills the robot.
        if ((r->mode == ROBOT_COMBAT || r->mode == ROBOT_RECOIL) && r->can_shoot && r->next_mode != ROBOT_DYING) {
            r->next_mode = ROBOT_SLEEPING;
            if (r->pursuit_level && navprev(id) && r->has_leg)
                r->next_mode = ROBOT_PURSUIT;
            // apply_robot_mode clears pursuit_node on each change, so the node is saved and put
            // back; without that the pursuit would start with no node to head for.
            const Object_id keep = r->pursuit_node;
            apply_robot_mode(id);
            r->pursuit_node = keep;
        }
    } else if (!was_active && r->is_active) {
        set_list_membership(id, 0x4b);
    }
    if (r->is_active)
        return true;
    r->accel = {0, 0, 0};
    // A stationary class (no attack speed) does not slide along legs unseen.
    if (r->mode == ROBOT_PURSUIT && r->has_leg && c->attack_speed) {
        ++offscreen_pursuits_this_frame;
        // When the unseen pursuit cannot go on, the robot sleeps. Either way the answer below is
        // false, so the animation, the mode handler and the motion are skipped.
        if (!offscreen_pursuit(id)) {
            r->next_mode = ROBOT_SLEEPING;
            apply_robot_mode(id);
        }
    }
    return false;
}

// Steps v towards the goal without passing it: from 0 with goal 10 and step 4 it goes 4, 8, 10 and
// then stays.
void move_towards(std::int32_t& v, std::int32_t goal, std::int32_t step)
{
    if (v < goal)
        v = std::min(goal, v + step);
    else if (v > goal)
        v = std::max(goal, v - step);
}

// Step 8.9: held back by an overlapping body for up to three updates.
void separation(Object_id id, sRobot* r)
{
    // The list is a ring that starts and ends at its head node, so the walk stops on meeting the
    // head again. The first overlapping body settles the matter for this update.
    if (bodies_list)
        for (sList_node* n = bodies_list->next; n != bodies_list; n = n->next) {
            const Object_id b = Object_id(n->data);
            sWorld* w = b == id ? nullptr : world_part_of(b);
            if (!w)
                continue;
            // Bodies count as overlapping when they are nearer than five sixths of their radii
            // together on all three axes. Radii of 1000 and 1400 give a limit of 2000. The sums
            // are in 64 bits so that far coordinates cannot overflow.
            const std::int64_t l = (std::int64_t{w->radius} + r->radius) * 5 / 6;
            if (std::llabs(std::int64_t{w->pos.x} - r->pos.x) < l && std::llabs(std::int64_t{w->pos.y} - r->pos.y) < l &&
                std::llabs(std::int64_t{w->pos.z} - r->pos.z) < l) {
                // For the first three updates in a row blocking_body is 0, so the robot is put
                // back where motion began. The third raises blocked_count to 3 and records the
                // body, and from the fourth on the robot may move while still overlapping. That
                // lets two bodies stuck in each other get apart. An update without overlap clears
                // both fields.
                if (!r->blocking_body)
                    r->pos = r->prev;
                r->bounced = 1;
                ++r->blocked_count;
                r->blocking_body = r->blocked_count > 2 ? b : 0;
                return;
            }
        }
    r->blocked_count = 0;
    r->blocking_body = 0;
}

// Speeds are steered in the robot's own axes and then turned back to world axes for the move. prev
// must be taken before anything moves, because both the restricting volume and separation undo a
// move by going back to it.
void motion(Object_id id, sRobot* r, const sRobot_class* c)
{
    GMatrix* m = matrix_of(r);
    r->prev = r->pos;
    send_msg1(id, sel.damping, to_msg(&r->velocity));
    unrotate_vector(r->velocity, r->local_velocity, m);
    // The step is acceleration times frame_step, divided by 8 and rounded down: an acceleration of
    // 2 with a frame_step of 20 changes the speed by 5. A product below 8 changes nothing in that
    // update.
    move_towards(r->local_velocity.x, r->desired_velocity.x, (c->accel_strafe.x * frame_step) >> 3);
    move_towards(r->local_velocity.y, r->desired_velocity.y, (c->accel_strafe.y * frame_step) >> 3);
    move_towards(r->local_velocity.z, r->desired_velocity.z, (c->accel_strafe.z * frame_step) >> 3);
    // The speed limits hold inside. Elsewhere the speed is bounded just by the desired velocity it
    // moves towards.
    if (current_environment == ENV_INSIDE) {
        r->local_velocity.x = std::clamp(r->local_velocity.x, -c->limit_strafe.x, c->limit_strafe.x);
        r->local_velocity.y = std::clamp(r->local_velocity.y, -c->limit_strafe.y, c->limit_strafe.y);
        r->local_velocity.z = std::clamp(r->local_velocity.z, -c->limit_strafe.z, c->limit_strafe.z);
    }
    rotate_vector(r->local_velocity, r->velocity, m);
    r->bounced = 0;
    // An outside push is in world axes, so it is added after the turn back from the robot's axes.
    // It works for one update and is then cleared: an accel of 2048 with a frame_step of 16 adds
    // 32 to the speed. A class with attack_speed 0 is not pushed.
    if (r->accel_applied && c->attack_speed) {
        r->velocity.x += narrow32(std::int64_t{r->accel.x} * frame_step / 1024);
        r->velocity.y += narrow32(std::int64_t{r->accel.y} * frame_step / 1024);
        r->velocity.z += narrow32(std::int64_t{r->accel.z} * frame_step / 1024);
        r->accel_applied = 0;
        r->accel = {0, 0, 0};
    }
    if (c->attack_speed && move_with_collision(id, c->bounce_radius, 170)) {
        // The class may deal with the bounce itself. When it answers 0, the robot is pitched away
        // in the direction it is already spinning, so that it does not run straight into the same
        // wall again.
        if (!send_msg1(id, sel.special_bounce, collision_scratch.last_collision_object))
            matrix_rotate_x(m, r->spin.x < 0 ? -1820 : 1820);
        r->bounced = 1;
    }
    if (r->keep_to_surface)
        send_msg0(id, sel.keep_to_surface);
    // Checked after the collision move, so a bounce cannot carry the robot out of its volume
    // either.
    if (r->restrict_volume && !object_in_volume(id, r->restrict_volume, 0))
        r->pos = r->prev;
    if (r->mode != ROBOT_SLEEPING)
        separation(id, r);
    // The drawn element is moved after every correction of pos; moved earlier, it would show the
    // robot where it was not allowed to go.
    if (r->render_node)
        move_element(r->render_node, r->pos, m);
    send_msg0(id, sel.scale_robot);
}

// The order matters: activity decides whether anything runs, first_time resolves the ids that
// motion uses, a mode change due is committed before the handler is chosen, and the handler sets
// the desired velocity before motion applies it.
Msg robot_update(Object_id id)
{
    sRobot* r = robot_of(id);
    sRobot_class* c = robot_class_of(id);
    if (!r || !c)
        return 0;
    if (!activity(id, r, c))
        return id;
    if (r->first_time_due) {
        send_msg0(id, sel.first_time);
        r->first_time_due = 0;
    }
    if (r->anims)
        step_object_anim(static_cast<Object_anim*>(r->anims), id);
    if (r->alpha_on && r->fade_time)
        step_cloak_fade(r);
    // check_mission runs in one frame of 16, staggered by id as in the activity test, or at once
    // when a hit has asked for it.
    if (r->mission_check_due || ((id ^ frame_count) & 15) == 0) {
        r->mission_check_due = 0;
        send_msg0(id, sel.check_mission);
    }
    if (r->mode_change_due && r->mode_gate < step_clock) {
        // next_mode indexes the class's table, which may have fewer modes than ROBOT_MODE_COUNT,
        // so it is clamped first. With eight modes, a request for 9 looks up the slot of mode 7.
        const std::int32_t next = std::clamp(r->next_mode, 0, c->mode_count - 1);
        const std::int32_t slot = c->mode_table[next].anim_slot;
        // The mode changes together with its animation. If the wanted slot is already running, or
        // setanim answers 0, the request is done; any other answer leaves it due and the next
        // update tries again.
        if (send_msg0(id, sel.getcuranim) == slot)
            r->mode_change_due = 0;
        else if (send_msg3(id, sel.setanim, slot, 0, 0) == 0)
            r->mode_change_due = 0;
        if (!r->mode_change_due)
            apply_robot_mode(id);
    }
    // The mode is about to index the table of handlers, so a value outside it stops the program
    // here with the robot's id and class name.
    if (r->mode < 0 || r->mode >= c->mode_count)
        stop("Dangerous mode (%d) set in robot %d type %s\n", r->mode, id, c->name);
    // A lethal hit's DYING stays asked for whatever the mode's handler wants
    // next (waking, combat, pursuit): the robot dies in any mode.
    const bool dying_due = r->next_mode == ROBOT_DYING && r->mode != ROBOT_DYING && r->mode != ROBOT_DEAD;
    const Robot_handler h = c->mode_table[r->mode].handler;
    const bool moves = h && h(id);
    // The mode is tested again because the handler may itself have made the robot dying or dead,
    // and a second request would then be wrong.
    if (dying_due && r->mode != ROBOT_DYING && r->mode != ROBOT_DEAD) {
        r->next_mode = ROBOT_DYING;
        r->mode_change_due = 1;
    }
    if (moves)
        motion(id, r, c);
    r->mode_time += frame_step;
    // Without a sound_alive service, a positive handle is taken to be still playing. Otherwise the
    // answer tells when the sound has run out, and a robot that is moving then starts it again
    // below.
    const bool sounding =
        r->motion_sound > 0 && (!robot_links.sound_alive || robot_links.sound_alive(r->motion_sound));
    // A robot at rest has its motion sound stopped and its handle cleared, so the sound begins
    // anew when it next moves.
    if (!r->velocity.x && !r->velocity.y && !r->velocity.z) {
        if (sounding)
            stop_motion_sound(r);
        r->motion_sound = 0;
    } else if (r->sound_ids[RS_MOTION] && !sounding && shell_links.add_object_sound) {
        r->motion_sound = shell_links.add_object_sound(id, r->sound_ids[RS_MOTION], c->sound_volume, 4, 0,
                                                       c->sound_near, c->sound_far);
    }
    return id;
}

// --- State lines ---

void write_name(sfile* f, const char* name)
{
    // An empty or missing name is written as "none" so that every name has its line in the file.
    // read_name turns that word back into an empty string, so a thing really called "none" would
    // come back without a name.
    write_quoted_string(name && *name ? name : "none", f);
}

bool read_name(sfile* f, char* out, std::size_t size)
{
    char buf[QUOTED_MAX] = "";
    if (read_quoted_string(buf, QUOTED_MAX - 1, f) < 0)
        return false;  // unquoted, unterminated or longer than 32 characters
    std::snprintf(out, size, "%.*s", int(size - 1), std::strcmp(buf, "none") == 0 ? "" : buf);
    return true;
}

void write_symbol(sfile* f, const sSymbol* s)
{
    write_name(f, s && s->name ? s->name : "nil");
}

// Both "nil", which write_symbol uses for no symbol, and "none" give null. Any other name is
// interned, so the symbol is the same one the rest of the program uses.
bool read_symbol_line(sfile* f, sSymbol** out)
{
    char name[QUOTED_MAX];
    if (!read_name(f, name, sizeof name))
        return false;
    *out = name[0] && std::strcmp(name, "nil") ? getsym(name) : nullptr;
    return true;
}

// The state lines' groups of single values, in file order.
template <std::size_t N>
using Fields = std::array<std::int32_t*, N>;

// Saving and loading both go through these lists of addresses, so the two cannot drift apart. The
// order is the layout of the state file: moving, adding or dropping an entry makes states saved
// before unreadable or wrong.
Fields<16> head_fields(sRobot* r)
{
    return {&r->mode,          &r->submode,       &r->mode_time,         &r->next_mode,
            &r->next_submode,  &r->spare1,        &r->mode_change_due,   &r->blocked_count,
            &r->mission_check_due, &r->leg_time,  &r->next_fire_time,    &r->upright,
            &r->keep_to_surface,   &r->bounced,   &r->target,            &r->can_see};
}
Fields<5> patrol_fields(sRobot* r)
{
    return {&r->patrol_wait, &r->activates_on_sight, &r->activates_near_explosion, &r->sight_360, &r->blocking_body};
}
Fields<6> strafe_fields(sRobot* r)
{
    return {&r->strafe_direction, &r->spare2, &r->sporad_mode, &r->sporad_timer, &r->last_damage, &r->burst_count};
}
Fields<3> pursuit_fields(sRobot* r)
{
    return {&r->pursuit_level, &r->pursuit_node, &r->pursuit_node_radius};
}
Fields<5> leg_fields(sRobot* r)
{
    return {&r->pursuit_distance, &r->leg_length, &r->has_leg, &r->pursuit_count, &r->offscreen_time};
}
Fields<4> tail_fields(sRobot* r)
{
    return {&r->mode_gate, &r->next_sight_check, &r->is_active, &r->can_shoot};
}

template <std::size_t N>
void write_fields(sfile* f, const Fields<N>& fields)
{
    std::int32_t v[N];
    for (std::size_t i = 0; i < N; ++i)
        v[i] = *fields[i];
    write_state_ints(f, v, N);
}

// All N values are read before the first is stored, so a bad line leaves the fields of its group
// unchanged.
template <std::size_t N>
bool read_fields(sfile* f, const Fields<N>& fields)
{
    std::int32_t v[N];
    if (!read_state_ints(f, v, N))
        return false;
    for (std::size_t i = 0; i < N; ++i)
        *fields[i] = v[i];
    return true;
}

void write_pickup(sfile* f, const Robot_pickup& p)
{
    write_symbol(f, p.name);
    write_name(f, p.shape);
    write_symbol(f, p.message);
    write_state_ints(f, &p.value1, 1);
    write_state_ints(f, &p.value2, 1);
}

bool read_pickup(sfile* f, Robot_pickup& p)
{
    return read_symbol_line(f, &p.name) && read_name(f, p.shape, sizeof p.shape) && read_symbol_line(f, &p.message) &&
           read_state_ints(f, &p.value1, 1) && read_state_ints(f, &p.value2, 1);
}

Msg robot_save_state(Object_id id, Msg file)
{
    sRobot* r = robot_of(id);
    sfile* f = file_arg(file);
    if (!r || !f)
        return 0;
    // A robot that has not been active yet still holds just the names of its volume and patrol
    // object. They are resolved now, because the ids written below decide whether a name line
    // follows. The flag is then saved as 0, so the loaded robot does not run first_time again.
    if (r->first_time_due) {
        send_msg0(id, sel.first_time);
        r->first_time_due = 0;
    }
    if (!resend_msg_to_class1(reporter_class, id, file))
        return 0;
    write_fields(f, head_fields(r));
    write_state_vector(f, r->patrol_centre);
    // A name line follows when the id is not 0. The load makes the same test on the id it has just
    // read, so both must keep this rule; the restricting volume works in the same way.
    write_state_ints(f, &r->patrol_object, 1);
    if (r->patrol_object)
        write_symbol(f, r->patrol_object_name);
    write_state_vector(f, r->steer_point);
    write_state_ints(f, &r->restrict_volume, 1);
    if (r->restrict_volume)
        write_symbol(f, r->restrict_volume_name);
    write_state_ints(f, &r->first_time_due, 1);
    write_state_ints(f, &r->pickup_count, 1);
    for (std::int32_t i = 0; i < r->pickup_count; ++i)
        write_pickup(f, r->pickups[i]);
    write_state_vector(f, r->patrol_box);
    write_fields(f, patrol_fields(r));
    for (const auto& s : r->sound_names)
        write_name(f, s);
    write_state_vector(f, r->local_velocity);
    write_state_vector(f, r->desired_velocity);
    write_fields(f, strafe_fields(r));
    write_name(f, r->shatter_shape ? r->shatter_shape->name : nullptr);
    write_fields(f, pursuit_fields(r));
    write_state_vector(f, r->leg_direction);
    write_fields(f, leg_fields(r));
    write_fields(f, tail_fields(r));
    return 1;
}

// Refuses (answers 0) a mode outside the class's table, more than four
// pickups, a strafe direction outside 0..7 and over-long names.
Msg robot_load_state(Object_id id, Msg file)
{
    // Reads the lines in the exact order of robot_save_state, starting with the reporter class's
    // part. Values are stored as they come, so an answer of 0 can leave the robot partly loaded.
    sRobot* r = robot_of(id);
    sRobot_class* c = robot_class_of(id);
    sfile* f = file_arg(file);
    if (!r || !f || !resend_msg_to_class1(reporter_class, id, file))
        return 0;
    if (!read_fields(f, head_fields(r)) || r->mode < 0 || r->mode >= c->mode_count || r->next_mode < 0 ||
        r->next_mode >= c->mode_count)
        return 0;
    if (!read_state_vector(f, &r->patrol_centre) || !read_state_ints(f, &r->patrol_object, 1))
        return 0;
    if (r->patrol_object && !read_symbol_line(f, &r->patrol_object_name))
        return 0;
    if (!read_state_vector(f, &r->steer_point) || !read_state_ints(f, &r->restrict_volume, 1))
        return 0;
    if (r->restrict_volume && !read_symbol_line(f, &r->restrict_volume_name))
        return 0;
    // The count is read into a local and checked before it reaches the robot, since it bounds the
    // writes into the fixed pickups array.
    std::int32_t count = 0;
    if (!read_state_ints(f, &r->first_time_due, 1) || !read_state_ints(f, &count, 1) || count < 0 ||
        count > ROBOT_PICKUPS_MAX)
        return 0;
    r->pickup_count = count;
    for (std::int32_t i = 0; i < r->pickup_count; ++i)
        if (!read_pickup(f, r->pickups[i]))
            return 0;
    if (!read_state_vector(f, &r->patrol_box) || !read_fields(f, patrol_fields(r)))
        return 0;
    for (auto& s : r->sound_names)
        if (!read_name(f, s, sizeof s))
            return 0;
    // The file holds sound names and no ids, so the ids are found again for this run.
    look_up_sounds(r);
    if (!read_state_vector(f, &r->local_velocity) || !read_state_vector(f, &r->desired_velocity) ||
        !read_fields(f, strafe_fields(r)) || r->strafe_direction < 0 || r->strafe_direction > 7)
        return 0;
    char shatter[QUOTED_MAX];
    if (!read_name(f, shatter, sizeof shatter))
        return 0;
    // A shape that cannot be found is not refused: the robot loads and later breaks up in its
    // ordinary shape.
    r->shatter_shape = shatter[0] ? shape_find(shatter) : nullptr;
    if (!read_fields(f, pursuit_fields(r)) || !read_state_vector(f, &r->leg_direction) ||
        !read_fields(f, leg_fields(r)) || !read_fields(f, tail_fields(r)))
        return 0;
    // The handle of a playing sound means nothing after a load and is not in the file. With 0, the
    // next update of a moving robot starts the sound anew.
    r->motion_sound = 0;
    return 1;
}

// Distances count 1024 to the file unit, so a max_c_range of 30720 is 30 units and a
// tgt_sight_range of 81920 is 80. mode_count and mode_table belong together: every index into the
// table is checked against the count, so a class that changes one must change the other.
void set_class_defaults(sRobot_class* c)
{
    c->default_kill_type = 10;
    c->mode_count = ROBOT_MODE_COUNT;
    c->mode_table = robot_mode_table;
    c->min_speed = 0;
    c->max_speed = 100;
    c->attack_speed = 40;
    c->retreat_speed = -30;
    c->max_c_range = 30720;
    c->min_c_range = 10240;
    c->accel = 3;
    c->reload_time = 800;
    c->gun_offset = {0, 0, 0};
    c->max_rot = {36, 81, 0};
    c->proj_type = 8;
    c->proj_del = 1;
    c->patrol_range = 51200;
    c->bounce_wait_time = 50;
    c->tgt_sight_range = 81920;
    c->attack_radius = 20480;
    c->inaccurate_fire = 0;
    std::memset(c->sound_names, 0, sizeof c->sound_names);
    c->max_strafe = {50, 50, 0};
    c->accel_strafe = {2, 2, 3};
    c->limit_strafe = {200, 200, 200};
    c->spiral_rate = 0;
    c->sporad[0] = 4000;
    c->sporad[1] = 12000;
    c->polygon_shatter = 1;
    c->bounce_radius = 2867;
    c->fire_inacc = 0;
    c->max_damage = 5000;
    c->min_r_turn = c->max_r_turn = {1820, 3640, 910};
    c->min_r_dam = 50;
    c->max_r_dam = 100;
    c->proj_shape = nullptr;
    c->fire_angle = 364;
    c->fire_time_noise = 0;
    c->burst_size = 3;
    c->burst_time = 0;
    c->pursuit_level = 1;
    c->internal = 1;
    c->flee_value = 0;
    c->recoil_threshold = 0;
    c->visi_check_lag = 50;
    c->sound_near = 102400;
    c->sound_far = 307200;
    c->sound_volume = 0.8f;
}

}  // namespace

// The fraction is dropped before scaling, so 2.7 gives 2048 and -2.7 gives -2048. The clamp is
// done in double because converting a value out of range to an integer is undefined; NaN would
// pass through the clamp, so it is turned into 0 first.
std::int32_t whole_file_units(float v)
{
    if (std::isnan(v))
        return 0;
    const double d = std::trunc(double(v)) * 1024;
    return std::int32_t(std::clamp(d, double{INT32_MIN}, double{INT32_MAX}));
}

// Answers null for an id without a class, for an object that does not descend from Robot and for
// anything asked before registration. Handlers rely on this test instead of checking the id
// themselves.
sRobot* robot_of(Object_id id)
{
    sClass* cls = object_class(id);
    if (!cls || !robot_class || !is_ancestor(cls, robot_class))
        return nullptr;
    return instance_of<sRobot>(id);
}

// Makes the same class test as robot_of, so wherever that finds a robot this finds its class. That
// is why many handlers test the robot alone and then use the class freely.
sRobot_class* robot_class_of(Object_id id)
{
    sClass* cls = object_class(id);
    if (!cls || !robot_class || !is_ancestor(cls, robot_class))
        return nullptr;
    return static_cast<sRobot_class*>(cls);
}

// The counters are shared by all robots, so they are cleared once for the frame and not in a
// robot's own update, which would wipe what the others had counted.
void robot_frame_reset()
{
    sight_checks_this_frame = 0;
    offscreen_pursuits_this_frame = 0;
}

std::int32_t robot_random()
{
    return random_next();
}

void apply_robot_mode(Object_id id)
{
    sRobot* r = robot_of(id);
    sRobot_class* c = robot_class_of(id);
    if (!r)
        return;
    // Dying leads to death whatever next_mode asks for, so no late request can bring a dying robot
    // back.
    if (r->mode == ROBOT_DYING)
        r->next_mode = ROBOT_DEAD;
    r->mode = r->next_mode;
    r->submode = r->next_submode;
    r->mode_time = 0;
    // Every change forgets the pursuit node and the unseen time. A caller that wants to keep the
    // node must save it first, as activity does.
    r->pursuit_node = 0;
    r->offscreen_time = 0;
    if (r->mode == ROBOT_COMBAT) {
        // Combat holds for 400 steps: entered at clock 1000, it lets the next change through at
        // 1401. A hit or an activation opens the gate sooner.
        r->mode_gate = step_clock + 400;
        r->steer_point = r->pos;
        // Submode 2 replaces the one asked for when the strength left is below flee_value. With
        // the default of 0, a robot with strength 0 or more never gets it this way.
        if (c->flee_value > r->strength)
            r->submode = 2;
    }
}

// Takes the robot out of the view and the object lists and queues its detachment, but does not
// kill it, so a generator can hold it for later. The node is cleared after removal because other
// code takes null to mean not drawn.
void robot_leave_world(Object_id id)
{
    sRobot* r = robot_of(id);
    if (!r)
        return;
    if (r->render_node)
        remove_element(r->render_node);
    r->render_node = nullptr;
    r->render_flags |= 0x04;
    set_list_membership(id, 0);
    queue_detach_object(id);
}

// Sends spotted_explosion to each body except the explosion itself. Distance is left to the
// receiver: robots compare it with their own range in robot_spotted_explosion.
void tell_bodies_of_explosion(Object_id explosion)
{
    if (!bodies_list)
        return;
    // Looked up here: the explosions may come before the robots' registration.
    sSymbol* spotted = getsym("spotted_explosion");
    for (sList_node* n = bodies_list->next; n != bodies_list; n = n->next)
        if (Object_id(n->data) != explosion)
            send_msg1(Object_id(n->data), spotted, explosion);
}

void write_gun_state(sfile* f, const Gun_arm_state* s)
{
    const std::int32_t v[6] = {s->next_fire_time, s->x_angle,     s->y_angle,
                               s->y_sweep_dir,    s->x_sweep_dir, s->burst_count};
    write_state_ints(f, v, 6);
}

// The six values go back by position, so their order here, in write_gun_state and in the
// declaration of Gun_arm_state must stay the same. The state is written after the whole line has
// been read, so a failed read changes nothing.
std::int32_t read_gun_state(sfile* f, Gun_arm_state* s)
{
    std::int32_t v[6];
    if (!read_state_ints(f, v, 6))
        return 0;
    *s = {v[0], v[1], v[2], v[3], v[4], v[5]};
    return 1;
}

void clear_gun_state(Gun_arm_state* s)
{
    *s = {};
}

// Makes the class with its methods, interns the symbols and sets the defaults before robot_class
// is published, because robot_of and robot_class_of start to answer from that moment.
sClass* define_robot_class()
{
    sClass* c = new_class(sizeof(sRobot_class), "Robot", sizeof(sRobot), reporter_class);
    add_methods(c, {
                       pointer_method("fd_read", robot_fd_read),
                       method("first_time", robot_first_time),
                       method("update", robot_update),
                       method("check_mission", robot_check_mission),
                       method("hit", robot_hit),
                       method("kill", robot_kill),
                       method("video_kill", robot_kill),
                       method("reset", robot_reset),
                       pointer_method("aim_gun_arm", robot_aim_gun_arm_method),
                       pointer_method("orientate", robot_orientate_method),
                       method("special_bounce", robot_special_bounce_method),
                       pointer_method("save_state", robot_save_state),
                       pointer_method("load_state", robot_load_state),
                       method("spotted_explosion", robot_spotted_explosion),
                       pointer_method("fly_to_pos", robot_fly_to_pos_method),
                       method("activate", robot_activate),
                       method("draw_overlay", robot_draw_overlay_method),
                       method("draw_debug_overlay", robot_draw_debug_overlay_method),
                       method("pre_load", robot_pre_load),
                   });
    intern_selectors({"check_mission", "activate", "special_bounce", "keep_to_surface", "scale_robot", "getcuranim",
                      "setanim", "spotted_explosion", "add_to_gen_list", "deceased", "homing_target", "first_time",
                      "damping", "in_drawn_room", "update_room", "add_accel"});
    sel = {getsym("first_time"),     getsym("check_mission"),     getsym("damping"),         getsym("keep_to_surface"),
           getsym("scale_robot"),    getsym("getcuranim"),        getsym("setanim"),         getsym("activate"),
           getsym("special_bounce"), getsym("spotted_explosion"), getsym("add_to_gen_list"), getsym("deceased"),
           getsym("homing_target")};
    set_class_defaults(static_cast<sRobot_class*>(c));
    robot_class = c;
    // The game sets its data folder before registering; without one (a bare
    // object system) there is no pickups file to read.
    if (data_spath)
        read_robot_pickups();
    // A second registration replaces the message handler, so the earlier one is freed first.
    if (robot_messages)
        event_message_handler_free(robot_messages);
    robot_messages = event_message_handler_new(20, nullptr);
    return c;
}

// Fills this module's slots of the link tables (called by the actors binding step).
void bind_robot_links()
{
    // The services of the classes registered before the robots.
    BIND_SLOT(robot_links.env_active = update_robot_env_active);
    BIND_SLOT(robot_links.find_room_containing = find_room_containing);
    BIND_SLOT(robot_links.in_drawn_room = [](Object_id id) { return std::int32_t(send_msg0(id, getsym("in_drawn_room"))); });
    BIND_SLOT(robot_links.drop_pickup = [](sSymbol* message, std::int32_t v1, std::int32_t v2, Object_id from,
                                 const GMatrix& matrix, const char* shape, sSymbol* name, std::int32_t env_mask) {
        drop_pickup(message, v1, v2, from, &matrix, shape, name, env_mask, 1);
    });
    // A kind and level without a weapon record give speed 0, so the caller must be ready for that
    // value.
    BIND_SLOT(robot_links.weapon_speed = [](std::int32_t kind, std::int32_t level) {
        const Weapon_record* w = weapon_record(kind, level);
        return w ? w->speed : 0;
    });
    // Kind 4, the instant ray, is cast, not fired as a projectile.
    BIND_SLOT(robot_links.robot_fire = [](Object_id robot, const GVector& muzzle, const GMatrix& direction, std::int32_t kind,
                                std::int32_t level) {
        if (kind == 4) {
            robot_ray_fire(robot, level, &direction, {0, 0, 0}, muzzle);
            return;
        }
        const sRobot_class* c = robot_class_of(robot);
        robot_fire(robot, muzzle, &direction, kind, level, c ? c->proj_shape : nullptr);
    });
    BIND_SLOT(robot_links.new_projectile = [](Object_id owner, std::int32_t kind, const GMatrix& matrix, const GVector& velocity,
                                    const GVector& muzzle, std::int32_t level, sShape* shape) {
        new_projectile(owner, kind, &matrix, velocity, muzzle, level, shape);
    });
    BIND_SLOT(robot_links.new_explosion = [](const GVector& pos, const GVector& velocity, std::int32_t size, std::int32_t kind) {
        new_explosion(&pos, &velocity, size, kind, 1, 0);
    });
    // The node is tested because an id may belong to no robot or to one that is not drawn; in both
    // cases nothing breaks up.
    BIND_SLOT(robot_links.shatter = [](Object_id id) {
        if (sRobot* r = robot_of(id); r && r->render_node)
            shatter_shape_nodes(r->render_node, 80, 20, 200, id);
    });
    BIND_SLOT(robot_links.pursuit_list = [](Object_id craft) {
        sBodyship* b = bodyship_of(craft);
        return b ? b->pursuit_list : nullptr;
    });
    // Read through a function at each call, so robots see the present value and not the one at
    // binding time.
    BIND_SLOT(robot_links.weapon_range = [] { return weapon_range; });
    BIND_SLOT(robot_links.homing_lock = [] { return homing_lock; });
    // The address is bound, not the value, because robot_kill must be able to clear the target
    // when the robot it names dies.
    BIND_SLOT(robot_links.homing_target_id = &homing_target_id);
    // Answers 0 when the player has no craft or the craft carries no weapons.
    BIND_SLOT(robot_links.has_homing = [] {
        sBodyship* b = bodyship_of(player_id);
        return b && b->weapons ? b->weapons->has_homing : 0;
    });
    // A placed Pickup takes a table's first record; an empty table gives it no message.
    BIND_SLOT(shell_links.find_pickup_table = [](const char* name, sSymbol** message, std::int32_t* v1, std::int32_t* v2) {
        const Robot_pickup_table* t = find_pickup_table(name);
        if (t->count == 0)
            return;
        *message = t->records[0].message;
        *v1 = t->records[0].value1;
        *v2 = t->records[0].value2;
    });
}
