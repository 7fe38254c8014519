// Tracking guns (see tracker.h).

#include "Code/actors/tracker.h"

#include "Code/actors/bodyship.h"
#include "Code/actors/robot.h"
#include "Code/objects/classdef.h"
#include "Code/objects/gameutil.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/objlists.h"
#include "Code/objects/realobj.h"
#include "Code/objects/utils.h"
#include "Code/objects/visual.h"
#include "core/random.h"
#include "core/stop.h"
#include "framework/app_loop.h"
#include "Graph/gmatrix.h"
#include "World/param.h"
#include "World/shape.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Reads, aims, fires and destroys guns that stand still. Reading a block sets defaults and then
// the keys present; each update refreshes the sight result now and then, and runs the fire
// countdown only while the target is seen. When the countdown ends, tracker_aim turns a copy of
// the gun's matrix, and the launch speed along that copy's z axis becomes the projectile's
// velocity. Saving and loading share one fixed order of values. The class must be defined first,
// because every method finds its gun through tracker_class.
sClass* tracker_class = nullptr;

namespace {

constexpr std::int32_t SHAPES_ROBOTS = 4;  // the robots' shape folder
constexpr std::int32_t REMOTE_SHAPE_IN_LEVEL = 0x200000;
constexpr int QUOTED_MAX = 33;  // a quoted state name: 32 characters and the terminator

// Filled by position in define_tracker_class, so the order here must match the order of the getsym
// calls there.
struct Selectors {
    sSymbol *update_room, *post_load;
} sel{};

sTracker_class* tracker_record(Object_id id)
{
    // The cast to sTracker_class relies on the ancestor test: only Tracker and classes derived
    // from it carry the sight interval. Before registration the answer is null.
    sClass* c = object_class(id);
    return c && tracker_class && is_ancestor(c, tracker_class) ? static_cast<sTracker_class*>(c) : nullptr;
}

GMatrix* matrix_of(sTracker* t)
{
    return t->matrix ? t->matrix : &t->orientation;
}

std::int32_t clamp32(double v)
{
    // The limits are applied while the value is still a double, because converting an out-of-range
    // double to an integer is undefined.
    return std::int32_t(std::clamp(v, double{INT32_MIN}, double{INT32_MAX}));
}

// A key's number scaled (seconds to frame_step units, world units to
// position units).
void read_scaled(sParam_block* block, const char* key, double scale, std::int32_t* out)
{
    // A missing or unreadable key leaves the target as it was, which is how the defaults set
    // beforehand survive. A ":fire_delay" of 0.5 becomes 0.5 * 800 = 400.
    float f = 0;
    if (param_find_key(block, key) && param_read_float(block, &f))
        *out = clamp32(double(f) * scale);
}

// Turns M about y and then about x so that its z axis points along D.
void point_along(GMatrix* m, const GVector& d)
{
    GVector l;
    unrotate_vector(d, l, m);
    matrix_rotate_y(m, atan2_angle(-(l.x >> 8), l.z >> 8));
    // The first turn changed M, so D must be brought into its frame again before the second angle
    // is taken. Shifting both parts by 8 keeps their ratio, and so the angle, while making the
    // numbers smaller.
    unrotate_vector(d, l, m);
    matrix_rotate_x(m, atan2_angle(l.y >> 8, l.z >> 8));
}

std::int32_t error_of(std::int32_t r)
{
    // For r = 5000 the remainder is 1360 and the error -460, about 2.5 degrees. A non-negative r
    // gives -1820 to 1819.
    return r % 3640 - 1820;  // about 10 degrees either way
}

Msg tracker_fd_read(Object_id id, Msg block_msg)
{
    resend_msg_to_class1(k_mobile_class, id, block_msg);
    sTracker* t = tracker_of(id);
    auto* block = from_msg<sParam_block>(block_msg);
    if (!t || !block || queued_for_kill(id))
        return id;
    // Defaults go in before any key is read, since each read changes its field only when the key
    // is there.
    t->proj_type = 13;
    t->fire_delay = 800;
    t->fire_countdown = 0;
    t->on = 1;
    t->range = 153600;
    t->launch_speed = 1000;
    t->fire_mode = TRACK_STANDARD;
    t->fire_360 = 0;
    if (param_find_key(block, ":proj_type"))
        param_read_int(block, &t->proj_type);
    read_scaled(block, ":fire_delay", 800, &t->fire_delay);
    if (param_find_key(block, ":on"))
        param_read_int(block, &t->on);
    read_scaled(block, ":range", 1024, &t->range);
    read_scaled(block, ":launch_speed", 10, &t->launch_speed);
    // The predictive aim divides by it.
    if (t->launch_speed == 0)
        stop("Tracker %s: launch speed 0", t->name && t->name->name ? t->name->name : "nil");
    const struct {
        const char *key, *short_key;
        std::int32_t mode;
    } modes[] = {{":standard_fire", ":standard", TRACK_STANDARD},
                 {":fire_straight", ":straight", TRACK_STRAIGHT},
                 {":predictive_tracking", ":pred", TRACK_PREDICTIVE},
                 {":fire_random", ":rand", TRACK_RANDOM},
                 {":fire_inaccurate", ":inac", TRACK_INACCURATE}};
    // There is no break, so with several modes in one block the one latest in this table wins,
    // whatever their order in the block: ":rand" beats ":standard".
    for (const auto& m : modes)
        if (param_find_key(block, m.key) || param_find_key(block, m.short_key))
            t->fire_mode = m.mode;
    if (param_find_key(block, ":fire_360") || param_find_key(block, ":360"))
        t->fire_360 = 1;
    t->dead_shape[0] = 0;
    t->dead_strength = 0;
    t->dead_life = 0;
    // The key is followed by a shape name and then a strength, so the token must be read before
    // the number. A name longer than 31 characters is cut to fit.
    if (param_find_key(block, ":dead")) {
        char word[PARAM_TOKEN_MAX + 1] = "";
        param_next_token(block, word, sizeof word);
        std::snprintf(t->dead_shape, sizeof t->dead_shape, "%.*s", int(sizeof t->dead_shape - 1), word);
        param_read_int(block, &t->dead_strength);
    }
    read_scaled(block, ":dead_life", 8, &t->dead_life);
    set_list_membership(id, LIST_TARGET);
    t->can_see = 0;
    // Zero makes the sight check due at once instead of after a full interval.
    t->next_sight_check = 0;
    t->list_flags |= REMOTE_SHAPE_IN_LEVEL;
    return id;
}

Msg tracker_update(Object_id id)
{
    sTracker* t = tracker_of(id);
    const sTracker_class* c = tracker_record(id);
    if (!t || !c)
        return 0;
    // Done once in the object's life, on its first update, whether or not the gun is switched on.
    if (!t->room_done) {
        t->room_done = 1;
        send_msg0(id, sel.update_room);
    }
    const std::int32_t active = update_env_room_active(id, t->env_mask);
    // Runs on one frame in 16, and the id spreads the guns over different frames: id 5 is handled
    // on frames 5, 21, 37. A gun that is not drawn or whose room is inactive leaves the target
    // list until a later pass finds it active.
    if (((id ^ frame_count) & 15) == 0)
        set_list_membership(id, t->render_node && active ? LIST_TARGET : 0);
    // Returning here also stops the countdown, so a gun switched on again goes on from where its
    // timer stood.
    if (!t->render_node || t->on <= 0)
        return id;
    // In a network game the nearest other player within range, else the local craft.
    Object_id target_id = net_game ? call_hook(craft_net_links.nearest_player_ship, id, t->range, player_id) : 0;
    if (!target_id)
        target_id = player_id;
    sK_mobile* target = k_mobile_of(target_id);
    if (!target)
        return id;
    // The number of sight checks in a frame is shared by everything that uses this counter. When
    // it is spent, the old can_see stands and the due time is unchanged, so the gun tries again
    // next frame.
    if (t->next_sight_check < game_clock && sight_checks_this_frame < SIGHT_CHECKS_PER_FRAME) {
        ++sight_checks_this_frame;
        // Without fire_360 the target must also lie ahead of the gun to count as seen.
        t->can_see = t->fire_360 ? line_of_sight(id, target_id, t->range, 0)
                                 : line_of_sight_ahead(id, target_id, t->range, 0);
        t->next_sight_check = game_clock + c->sight_check_interval;
    }
    if (!t->can_see)
        return id;
    // Time out of sight does not count. A gun whose countdown has already run out fires on the
    // first update that sees the target.
    t->fire_countdown -= frame_step;
    if (t->fire_countdown > 0)
        return id;
    // Set to the full delay, not added to what is left, so the overshoot is dropped and a long
    // frame still yields one shot. With 20 left and a frame_step of 30, the next countdown is 800,
    // not 790.
    t->fire_countdown = t->fire_delay;
    const GMatrix m = tracker_aim(t, target->pos, target->velocity);
    GVector v;
    rotate_vector({0, 0, t->launch_speed}, v, &m);
    if (robot_links.new_projectile)
        robot_links.new_projectile(id, t->proj_type, m, v, t->pos, 1, nullptr);
    return id;
}

Msg tracker_activate(Object_id id)
{
    // Counts up only while the gun is off, so an `on` of -2 takes three activations to reach 1,
    // and activating a running gun changes nothing. Deactivating sets 0, which one activation
    // undoes.
    if (sTracker* t = tracker_of(id); t && t->on <= 0)
        ++t->on;
    return id;
}

Msg tracker_deactivate(Object_id id)
{
    if (sTracker* t = tracker_of(id))
        t->on = 0;
    return id;
}

Msg tracker_kill(Object_id id)
{
    sTracker* t = tracker_of(id);
    if (!t)
        return 0;
    // Without this a second kill in the same frame would make another explosion and another wreck.
    if (t->status & BASE_QUEUED)  // killed already this frame
        return id;
    if (robot_links.new_explosion)
        robot_links.new_explosion(t->pos, t->velocity, 3, 1);
    // The wreck's shape is looked for among the level's shapes, so the directory must be chosen
    // before the hook runs.
    shell_set_directories(SHAPES_LEVEL);
    const Object_id wreck = t->dead_shape[0] && new_deadobj_hook
                                ? new_deadobj_hook(id, t->velocity, *matrix_of(t), t->dead_strength, t->dead_life,
                                                   t->dead_shape)
                                : 0;
    send_msg0(id, sel.post_load);
    // The wreck takes over the gun's room mask, read here before the base class's kill.
    if (sK_mobile* w = k_mobile_of(wreck))
        w->env_mask = t->env_mask;
    return resend_msg_to_class0(k_mobile_class, id);
}

Msg tracker_pre_load(Object_id id)
{
    shell_set_directories(SHAPES_ROBOTS);
    return id;
}

Msg tracker_destroy(Object_id id)
{
    // Handled before the base class's destroy, while the object still leads to its shape and the
    // name can be read.
    if (sTracker* t = tracker_of(id); t && t->shape)
        defer_shape_release(t->shape->name);
    return resend_msg_to_class0(k_mobile_class, id);
}

Msg tracker_save_state(Object_id id, Msg file)
{
    sTracker* t = tracker_of(id);
    sfile* f = from_msg<sfile>(file);
    if (!t || !f || !resend_msg_to_class1(k_mobile_class, id, file))
        return 0;
    // `range` stands before `on`, unlike in the struct. The order is that of the state file, and
    // the `fields` array in tracker_load_state must match it entry by entry.
    const std::int32_t v[] = {t->proj_type, t->fire_delay, t->fire_countdown, t->range,
                              t->on,        t->launch_speed, t->fire_mode,    t->fire_360};
    write_state_ints(f, v, 8);
    // An empty name is written as "none", which loading turns back into an empty one.
    write_quoted_string(t->dead_shape[0] ? t->dead_shape : "none", f);
    const std::int32_t tail[] = {t->dead_strength, t->can_see, t->next_sight_check};
    write_state_ints(f, tail, 3);
    return 1;
}

Msg tracker_load_state(Object_id id, Msg file)
{
    sTracker* t = tracker_of(id);
    sfile* f = from_msg<sfile>(file);
    if (!t || !f || !resend_msg_to_class1(k_mobile_class, id, file))
        return 0;
    // Read into a local array first, so a short file leaves these eight fields untouched.
    std::int32_t v[8];
    if (!read_state_ints(f, v, 8))
        return 0;
    std::int32_t* fields[] = {&t->proj_type, &t->fire_delay,   &t->fire_countdown, &t->range,
                              &t->on,        &t->launch_speed, &t->fire_mode,      &t->fire_360};
    for (int i = 0; i < 8; ++i)
        *fields[i] = v[i];
    // Loading refuses what aiming cannot use: a launch speed of 0 would be divided by in the
    // predictive mode. The fields are already written by then, so the caller must heed the 0.
    if (t->launch_speed == 0 || t->fire_mode < TRACK_STANDARD || t->fire_mode > TRACK_INACCURATE)
        return 0;
    char name[QUOTED_MAX] = "";
    if (read_quoted_string(name, QUOTED_MAX - 1, f) < 0)
        return 0;
    std::snprintf(t->dead_shape, sizeof t->dead_shape, "%.*s", int(sizeof t->dead_shape - 1),
                  std::strcmp(name, "none") == 0 ? "" : name);
    // The state file does not hold this value, so a wreck left by a loaded gun gets a life of 0.
    t->dead_life = 0;
    std::int32_t tail[3];
    if (!read_state_ints(f, tail, 3))
        return 0;
    t->dead_strength = tail[0];
    t->can_see = tail[1];
    t->next_sight_check = tail[2];
    return 1;
}

}  // namespace

sTracker* tracker_of(Object_id id)
{
    return tracker_record(id) ? instance_of<sTracker>(id) : nullptr;
}

GMatrix tracker_aim(const sTracker* t, const GVector& target_pos, const GVector& target_velocity)
{
    // All turning is done on a copy, so the gun itself keeps its direction whatever it fires at.
    GMatrix m = t->matrix ? *t->matrix : t->orientation;
    GVector d;
    switch (t->fire_mode) {
    case TRACK_STANDARD:
        point_distance(t->pos, target_pos, d);
        point_along(&m, d);
        break;
    case TRACK_PREDICTIVE: {
        const std::int64_t dist = point_distance(t->pos, target_pos, d);
        // The time a shot needs, less the first 2048 units; nearer than that there is no lead. At
        // distance 22048 and speed 1000 it is 20, so a target moving 50 along x is aimed at 1000
        // further on. launch_speed must not be 0.
        const std::int64_t time = std::max<std::int64_t>(dist - 2048, 0) / t->launch_speed;
        auto lead = [time](std::int32_t a, std::int32_t v) {
            return narrow32(std::clamp<std::int64_t>(a + v * time, INT32_MIN, INT32_MAX));
        };
        d = {lead(d.x, target_velocity.x), lead(d.y, target_velocity.y), lead(d.z, target_velocity.z)};
        point_along(&m, d);
        break;
    }
    case TRACK_RANDOM: {
        const std::int32_t r1 = random_next(), r2 = random_next();
        // The target plays no part here. Without fire_360 both angles run from -8190 to 8193,
        // about 45 degrees either way. With it the pitch spans -16384 to 16383 and the yaw 0 to
        // 32767.
        const std::int32_t pitch = t->fire_360 ? (r1 & 32767) - 16384 : (r1 & 16383) - 8190;
        const std::int32_t yaw = t->fire_360 ? r2 & 32767 : (r2 & 16383) - 8190;
        matrix_rotate_y(&m, yaw);
        matrix_rotate_x(&m, pitch);
        break;
    }
    case TRACK_INACCURATE: {
        point_distance(t->pos, target_pos, d);
        // One random value serves both the sideways and the up-down error, so the two are equal
        // unless fire_360 draws again below.
        const std::int32_t r = random_next();
        GVector l;
        unrotate_vector({d.x >> 8, d.y, d.z >> 8}, l, &m);
        matrix_rotate_y(&m, atan2_angle(-l.x, l.z) + error_of(r));
        unrotate_vector(d, l, &m);
        // Made signed so that the test for a pitch of 0 or more works; an angle in unsigned form
        // would look positive on both sides.
        const std::int32_t p = signed_angle(atan2_angle(l.y >> 8, l.z >> 8));
        std::int32_t pitch = p + error_of(r);
        // A pitch that comes out at 0 or above is levelled to 0, and a negative one gets a fresh
        // error. That second draw moves the random sequence on by one more step.
        if (t->fire_360)
            pitch = pitch >= 0 ? 0 : p + error_of(random_next());
        matrix_rotate_x(&m, pitch);
        break;
    }
    default:  // straight: along the tracker's own z axis
        break;
    }
    return m;
}

sClass* define_tracker_class()
{
    sClass* cls = new_class(sizeof(sTracker_class), "Tracker", sizeof(sTracker), k_mobile_class);
    add_methods(cls, {
                         method("update", tracker_update),
                         pointer_method("fd_read", tracker_fd_read),
                         pointer_method("save_state", tracker_save_state),
                         pointer_method("load_state", tracker_load_state),
                         method("activate", tracker_activate),
                         method("deactivate", tracker_deactivate),
                         method("kill", tracker_kill),
                         method("pre_load", tracker_pre_load),
                         method("destroy", tracker_destroy),
                     });
    // The class was made with the size of sTracker_class, which is what gives this field its room.
    // A value of 50 means a sight check at most every half second.
    static_cast<sTracker_class*>(cls)->sight_check_interval = 50;
    intern_selectors({"pre_load", "post_load", "update_room"});
    sel = {getsym("update_room"), getsym("post_load")};
    tracker_class = cls;
    return cls;
}
