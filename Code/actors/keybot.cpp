// Keybot (see keybot.h).

#include "Code/actors/keybot.h"

#include "Code/objects/classdef.h"
#include "Code/objects/gameutil.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/motion.h"
#include "Code/objects/objlists.h"
#include "Code/objects/utils.h"
#include "Code/objects/visual.h"
#include "core/random.h"
#include "core/stop.h"
#include "framework/app_loop.h"
#include "Graph/gmatrix.h"
#include "Graph/gray.h"
#include "Graph/gview.h"
#include "World/param.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Runs a pickup that flees from the player's craft. Each update measures the way to the craft,
// lets notices decide whether it is seen, advances the mode with step_mode and then acts on the
// new mode in the same pass: turning, choosing a direction or thrusting. Movement comes last, and
// a collision feeds back through bumped and the mode timer, which the next step_mode reads. Being
// picked up sends the configured action to the taker and then removes the keybot. The state file
// depends on one field order shared by saving and loading.
sClass* keybot_class = nullptr;

namespace {

constexpr int QUOTED_MAX = 33;  // a quoted state name: 32 characters and the terminator
constexpr int MAX_RAND_DIRS = 10;

// Filled by define_keybot_class, which has to run before a keybot is updated or picked up.
struct Selectors {
    sSymbol *kill, *damping;
} sel{};

// Falls back to the keybot's own orientation while no matrix is set, so callers need no null test.
GMatrix* matrix_of(sKeybot* k)
{
    return k->matrix ? k->matrix : &k->orientation;
}

// Tests whether two directions lie in the same octant, with zero counted as positive. It is a
// cheap way to ask whether the keybot is heading roughly towards the craft.
bool same_signs(const GVector& a, const GVector& b)
{
    auto pos = [](std::int32_t v) { return v >= 0; };
    return pos(a.x) == pos(b.x) && pos(a.y) == pos(b.y) && pos(a.z) == pos(b.z);
}

GVector plus(const GVector& a, const GVector& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

GVector minus(const GVector& v)
{
    return {-v.x, -v.y, -v.z};
}

using Ray = GElement* (*)(const GVector&, const GVector&, std::int32_t, GVector&, GVector*);

// A ray from the keybot that does not meet the keybot's own shape.
GElement* probe(sKeybot* k, Ray ray, const GVector& direction, std::int32_t range, GVector& hit, GVector* normal)
{
    // The ray starts at the keybot's own position, so its node is marked as not to be hit during
    // the cast. The full flag word is put back afterwards, which keeps the mark if it was already
    // set.
    GElement* own = k->render_node;
    const std::uint32_t flags = own ? own->flags : 0;
    if (own)
        own->flags |= EF_NOT_HIT;
    GElement* e = ray(k->pos, direction, range, hit, normal);
    if (own)
        own->flags = flags;
    return e;
}

// Blocked: something met within R of the keybot on all three axes.
bool blocked(sKeybot* k, Ray ray, const GVector& direction, std::int32_t range, GElement** element = nullptr,
             GVector* normal = nullptr)
{
    GVector hit{};
    GElement* e = probe(k, ray, direction, range, hit, normal);
    // Handed out even when the hit is too far away to block, so a caller can get an element
    // although the answer is false.
    if (element)
        *element = e;
    // Differences are taken in 64 bits so that far-apart coordinates cannot overflow. A range of 0
    // never blocks, because the comparison is strict.
    auto within = [range](std::int32_t a, std::int32_t b) { return std::llabs(std::int64_t{a} - b) < range; };
    return e && within(hit.x, k->pos.x) && within(hit.y, k->pos.y) && within(hit.z, k->pos.z);
}

// Mode 2: the direction to flee along, P pointing from the keybot to the craft.
void choose_direction(sKeybot* k, const GVector& p, bool just_acquired)
{
    const std::int32_t range = keybot_probe_range(k);
    GElement* first = nullptr;
    GVector normal{};
    // Keeps the current direction if it is clear and does not point into the craft's octant,
    // unless the keybot has only just finished acquiring. The probe stands first because it must
    // always run: the wall search below needs its element and normal.
    if (!blocked(k, ray_cast, k->dir, range, &first, &normal) && !just_acquired && !same_signs(k->dir, p))
        return;
    k->no_way_out = 0;
    GVector tried[MAX_RAND_DIRS];
    // Clamped again here because n is the bound on the fixed array of tried directions.
    const int n = std::clamp(k->num_rand_dirs, 1, MAX_RAND_DIRS);
    for (int i = 0; i < n; ++i) {
        // Starts from the direction straight away from the craft and adds a random offset on each
        // axis, so repeated tries fan out around it. All candidates are kept for the wall search.
        GVector c{keybot_random_offset() - p.x, 0, 0};
        c.y = keybot_random_offset() - p.y;
        c.z = keybot_random_offset() - p.z;
        normalise_vector(c);
        tried[i] = c;
        if (!blocked(k, ray_cast_bounds, c, range)) {
            k->dir = c;
            return;
        }
    }
    // Along the wall that stopped the current direction.
    if (first && first->user == 0)
        for (int i = 0; i < n; ++i) {
            GVector s;
            cross_product(tried[i], normal, s);
            normalise_vector(s);
            for (const GVector& along : {s, minus(s)})
                if (!blocked(k, ray_cast_bounds, along, range)) {
                    k->dir = along;
                    return;
                }
        }
    // Everything is blocked, so it heads straight away from the craft regardless. The flag makes
    // the next collision count as being cornered instead of prompting another choice.
    k->dir = minus(p);
    k->no_way_out = 1;
}

// Step 3: whether the keybot notices the craft (near and in sight).
bool notices(Object_id id, sKeybot* k, Object_id craft, const GVector& craft_pos, std::int32_t d, const GVector& p)
{
    // Once alerted, the keybot keeps noticing up to eight times the activation distance without
    // needing sight. With the default 51200 it wakes within 51200 but gives up only at 409600, so
    // it does not flicker at the boundary.
    if (k->keybot_mode != KEYBOT_IDLE && std::int64_t{d} < std::int64_t{k->activation_dist} * 8)
        return true;
    if (d >= k->activation_dist)
        return false;
    GVector hit{};
    GElement* e = probe(k, ray_cast_bounds, p, k->activation_dist, hit, nullptr);
    if (!e) {
        // The ray met nothing, so plain distance decides, in units of 1024 to keep the squares
        // small. For 51200 that is 50 units, a squared limit of 2500.
        const std::int64_t units = k->activation_dist / 1024;
        return object_dist_sq(id, craft) < units * units;
    }
    if (Object_id(e->user) == craft)
        return true;
    // Something other than the craft was met. Both offsets are measured from the keybot, and
    // vector_beyond compares them to decide whether the craft still counts as seen.
    const GVector to_craft{craft_pos.x - k->pos.x, craft_pos.y - k->pos.y, craft_pos.z - k->pos.z};
    const GVector to_hit{hit.x - k->pos.x, hit.y - k->pos.y, hit.z - k->pos.z};
    return vector_beyond(to_craft, to_hit) != 0;
}

// Does not return, which is why the switches that end in it need no value or exit for an unknown
// mode.
[[noreturn]] void bad_mode(int line, Object_id id, const char* what)
{
    stop("%s, %d: Unrecognised mode for keybot %s%d\n", "Keybot", line, what, id);
}

// Step 4: the mode machine; answers whether the keybot just finished acquiring.
bool step_mode(Object_id id, sKeybot* k)
{
    switch (k->keybot_mode) {
    case KEYBOT_IDLE:
        k->mode_timer = k->acquire_time;
        k->keybot_mode = KEYBOT_ACQUIRING;
        return false;
    case KEYBOT_ACQUIRING:
        k->mode_timer -= frame_time;
        // Both flags are cleared for as long as it is acquiring, so a new chase does not inherit
        // the end of the last one.
        k->no_way_out = 0;
        k->bumped = 0;
        if (k->mode_timer <= 0) {
            k->keybot_mode = KEYBOT_CHOOSING;
            // The only case that answers true. It makes choose_direction pick a fresh direction
            // even when the old one is clear.
            return true;
        }
        return false;
    case KEYBOT_CHOOSING:
        // Choosing lasts a single update, in which the direction was picked. The next one lands
        // here and starts fleeing for recheck_time.
        k->keybot_mode = KEYBOT_FLEEING;
        k->mode_timer = k->recheck_time;
        return false;
    case KEYBOT_FLEEING:
        // Set by a collision with no way out. The keybot then stops thrusting and faces the craft
        // until cornered_time has run down.
        if (k->bumped) {
            k->mode_timer = k->cornered_time;
            k->keybot_mode = KEYBOT_CORNERED;
        } else {
            k->mode_timer -= frame_time;
            if (k->mode_timer < 0)
                k->keybot_mode = KEYBOT_CHOOSING;
        }
        return false;
    case KEYBOT_CORNERED:
        k->mode_timer -= frame_time;
        // Back to idle, so the craft has to be within the activation distance and noticed afresh
        // before the cycle restarts.
        if (k->mode_timer <= 0)
            k->keybot_mode = KEYBOT_IDLE;
        return false;
    default:
        bad_mode(__LINE__, id, "");
    }
}

void thrust(sKeybot* k)
{
    GVector t;
    // Thrust acts along the keybot's own z axis, turned into world axes. With z_accel 5 and
    // frame_step 8 the push is 40 >> 3 = 5.
    rotate_vector({0, 0, (k->z_accel * frame_step) >> 3}, t, matrix_of(k));
    auto push = [](std::int32_t& v, std::int32_t d, std::int32_t t) {
        // An axis gets thrust only when the nose and the chosen direction agree in sign there, so
        // a keybot still turning round is not driven towards the craft. The share follows the
        // direction's component: 2048 with a thrust of 4 adds 2048 * 4 / 4096 = 2.
        if ((t >= 0) == (d >= 0))
            v += narrow32(std::int64_t{std::abs(d)} * t / 4096);
    };
    push(k->velocity.x, k->dir.x, t.x);
    push(k->velocity.y, k->dir.y, t.y);
    push(k->velocity.z, k->dir.z, t.z);
}

Msg keybot_update(Object_id id)
{
    sKeybot* k = keybot_of(id);
    const sWorld* craft = world_part_of(player_id);
    if (!k || !craft)
        return 0;
    // A keybot without a render node, or outside the active environment, is left frozen: neither
    // its timers nor its velocity change.
    if (!k->render_node || !update_env_active(id, k->env_mask))
        return id;
    GVector p;
    const std::int32_t d = point_distance(k->pos, craft->pos, p);
    normalise_vector(p);
    bool just_acquired = false;
    // Losing the craft drops straight to idle from whatever mode it was in, with no countdown.
    if (notices(id, k, player_id, craft->pos, d, p))
        just_acquired = step_mode(id, k);
    else
        k->keybot_mode = KEYBOT_IDLE;
    // Acts on the mode just set, so a direction is chosen in the same update that enters the
    // choosing mode.
    switch (k->keybot_mode) {
    case KEYBOT_IDLE:
        break;
    case KEYBOT_ACQUIRING:
    case KEYBOT_CORNERED:
        turn_towards(id, craft->pos, k->rot_speed, 1);
        break;
    case KEYBOT_CHOOSING:
        choose_direction(k, p, just_acquired);
        break;
    case KEYBOT_FLEEING:
        if (k->z_accel) {
            // The target is a point one direction vector ahead of the keybot, so it turns to face
            // its escape route.
            turn_towards(id, plus(k->pos, k->dir), k->rot_speed, 1);
            thrust(k);
        }
        break;
    default:
        bad_mode(__LINE__, id, "droid ");
    }
    // At rest there is nothing to damp or move, so collision is not tested either.
    if (!k->velocity.x && !k->velocity.y && !k->velocity.z)
        return id;
    send_msg1(id, sel.damping, to_msg(&k->velocity));
    damp_velocity(id, 0.006f);
    k->speed = approx_length(k->velocity);
    // On the first collision the else branch forces fleeing with an expired timer, so the next
    // step_mode goes straight to choosing. If there was no way out, bumped is set and the next
    // step_mode leads to the cornered mode.
    if (move_with_collision(id, 1024, 16)) {
        if (k->no_way_out || k->bumped) {
            k->bumped = 1;
        } else {
            k->keybot_mode = KEYBOT_FLEEING;
            k->mode_timer = -1;
            k->bumped = 0;
        }
    }
    if (k->render_node)
        move_element(k->render_node, k->pos, matrix_of(k));
    return id;
}

Msg keybot_fd_read(Object_id id, Msg block_msg)
{
    if (!resend_msg_to_class1(reporter_class, id, block_msg))
        return 0;
    sKeybot* k = keybot_of(id);
    auto* block = from_msg<sParam_block>(block_msg);
    if (!k || !block || queued_for_kill(id))
        return id;
    set_list_membership(id, LIST_PICKUP | LIST_VOLUME_TESTED | LIST_BODY);
    k->vflags |= 0x41;
    // Defaults are written before the keys are looked up, so a key left out of the block keeps its
    // default.
    k->activation_dist = 51200;
    k->dir = {0, 0, 0};
    k->keybot_mode = KEYBOT_IDLE;
    k->action = nullptr;
    k->action_value1 = k->action_value2 = 0;
    k->mode_timer = 0;
    k->acquire_time = 66;
    k->cornered_time = 150;
    k->recheck_time = 75;
    k->no_way_out = k->bumped = 0;
    k->reserved = {0, 0, 0};
    k->z_accel = 5;
    k->rot_speed = {6370, 6370, 6370};
    k->num_rand_dirs = 3;
    if (param_find_key(block, ":activation_dist"))
        param_read_int(block, &k->activation_dist);
    if (param_find_key(block, ":dir"))
        for (std::int32_t* v : {&k->dir.x, &k->dir.y, &k->dir.z})
            param_read_int(block, v);
    if (param_find_key(block, ":action")) {
        char word[PARAM_TOKEN_MAX + 1] = "";
        param_next_token(block, word, sizeof word);
        // An empty word or nil means no action, and pickup then only removes the keybot.
        k->action = word[0] && std::strcmp(word, "nil") ? getsym(word) : nullptr;
        param_read_int(block, &k->action_value1);
        param_read_int(block, &k->action_value2);
    }
    const struct {
        const char* key;
        std::int32_t* field;
    } times[] = {{":acquire_time", &k->acquire_time},
                 {":cornered_time", &k->cornered_time},
                 {":recheck_time", &k->recheck_time},
                 {":z_accel", &k->z_accel},
                 {":num_rand_dirs", &k->num_rand_dirs}};
    for (const auto& t : times)
        if (param_find_key(block, t.key))
            param_read_int(block, t.field);
    if (param_find_key(block, ":rot_speed"))
        for (GAngle* a : {&k->rot_speed.pitch, &k->rot_speed.heading, &k->rot_speed.roll})
            param_read_int(block, a);
    // A value outside 1 to MAX_RAND_DIRS goes back to the default of 3 instead of being clamped to
    // the nearest limit.
    if (k->num_rand_dirs < 1 || k->num_rand_dirs > MAX_RAND_DIRS)
        k->num_rand_dirs = 3;
    return id;
}

Msg keybot_pickup(Object_id id, Msg taker)
{
    sKeybot* k = keybot_of(id);
    if (!k)
        return 0;
    // A selector whose methods take pointers would read the numbers as addresses.
    if (k->action && !refuse_pointer_selector(k->action, id, "keybot action"))
        send_msg2(Object_id(taker), k->action, k->action_value1, k->action_value2);
    // Sent after the action because the action and its two values are read from this keybot. It is
    // sent even when the action is missing or refused.
    send_msg0(id, sel.kill);
    return id;
}

Msg keybot_hit(Object_id id, Msg source, Msg damage)
{
    sKeybot* k = keybot_of(id);
    if (!k)
        return 0;
    if (object_class(Object_id(source)) && damage != 0) {
        // A hit only slows the keybot to half speed; the damage amount is just tested for zero.
        // The shift rounds downwards, so 5 becomes 2 and -5 becomes -3.
        k->velocity.x >>= 1;
        k->velocity.y >>= 1;
        k->velocity.z >>= 1;
    }
    return 1;
}

Msg keybot_reset(Object_id id)
{
    resend_msg_to_class0(reporter_class, id);
    sKeybot* k = keybot_of(id);
    if (!k)
        return 0;
    // Marks alpha as dirty along with setting it to full, so that the change is noticed.
    k->alpha = 255;
    k->alpha_on = 1;
    k->alpha_dirty = 1;
    return id;
}

// This order is the layout of the saved file, used by both save_state and load_state. Moving an
// entry would make existing saves load into the wrong fields. The index must stay below
// HEAD_FIELDS, as it is not checked.
std::int32_t* head_field(sKeybot* k, int i)
{
    std::int32_t* fields[] = {&k->activation_dist, &k->keybot_mode, &k->mode_timer, &k->acquire_time, &k->cornered_time,
                              &k->recheck_time,    &k->no_way_out,  &k->bumped,     &k->z_accel};
    return fields[i];
}
constexpr int HEAD_FIELDS = 9;

Msg keybot_save_state(Object_id id, Msg file)
{
    sKeybot* k = keybot_of(id);
    sfile* f = from_msg<sfile>(file);
    if (!k || !f || !resend_msg_to_class1(reporter_class, id, file))
        return 0;
    for (int i = 0; i < HEAD_FIELDS; ++i)
        write_state_ints(f, head_field(k, i), 1);
    write_state_vector(f, {k->rot_speed.pitch, k->rot_speed.heading, k->rot_speed.roll});
    write_state_vector(f, k->dir);
    // Saved by name, with nil for none, because a symbol's address does not carry over to another
    // run.
    write_quoted_string(k->action && k->action->name ? k->action->name : "nil", f);
    write_state_ints(f, &k->action_value1, 1);
    write_state_ints(f, &k->action_value2, 1);
    write_state_vector(f, k->reserved);
    write_state_ints(f, &k->num_rand_dirs, 1);
    return 1;
}

// Refuses (answers 0) a mode outside 0..4 and an over-long action name.
Msg keybot_load_state(Object_id id, Msg file)
{
    sKeybot* k = keybot_of(id);
    sfile* f = from_msg<sfile>(file);
    if (!k || !f || !resend_msg_to_class1(reporter_class, id, file))
        return 0;
    // Values go straight into the keybot as they are read, so after an answer of 0 it may hold a
    // mix of old and loaded fields and should not be used.
    for (int i = 0; i < HEAD_FIELDS; ++i)
        if (!read_state_ints(f, head_field(k, i), 1))
            return 0;
    if (k->keybot_mode < KEYBOT_IDLE || k->keybot_mode > KEYBOT_CORNERED)
        return 0;
    GVector rot;
    char name[QUOTED_MAX] = "";
    if (!read_state_vector(f, &rot) || !read_state_vector(f, &k->dir) || read_quoted_string(name, QUOTED_MAX - 1, f) < 0)
        return 0;
    k->rot_speed = {rot.x, rot.y, rot.z};
    // The name is looked up again as a symbol, with nil or an empty name giving no action, as in
    // fd_read.
    k->action = name[0] && std::strcmp(name, "nil") ? getsym(name) : nullptr;
    if (!read_state_ints(f, &k->action_value1, 1) || !read_state_ints(f, &k->action_value2, 1) ||
        !read_state_vector(f, &k->reserved) || !read_state_ints(f, &k->num_rand_dirs, 1))
        return 0;
    // The same limits as in fd_read, so a saved count cannot bring in a value that the parameters
    // would refuse.
    if (k->num_rand_dirs < 1 || k->num_rand_dirs > MAX_RAND_DIRS)
        k->num_rand_dirs = 3;
    return 1;
}

}  // namespace

sKeybot* keybot_of(Object_id id)
{
    sClass* c = object_class(id);
    return c && keybot_class && is_ancestor(c, keybot_class) ? instance_of<sKeybot>(id) : nullptr;
}

std::int32_t keybot_probe_range(const sKeybot* k)
{
    // Looks farther ahead the harder the keybot accelerates and the longer it flees between
    // choices. The defaults give 5 * 75 * 75 = 28125. A negative product becomes 0, and a large
    // one stops at INT32_MAX.
    const std::int64_t r = std::int64_t{k->z_accel} * k->recheck_time * k->recheck_time;
    return std::int32_t(std::clamp<std::int64_t>(r, 0, INT32_MAX));
}

std::int32_t keybot_random_offset()
{
    // Takes two numbers from the shared random sequence on each call, r1 before r2. With r2 at
    // 20000 the offset is 452 or 453 depending on r1, and with r2 at 16383 it is 0.
    const std::int32_t r1 = random_next(), r2 = random_next();
    return r1 >= 16383 ? (r2 - 16383) >> 3 : -((16383 - r2) >> 3);
}

sClass* define_keybot_class()
{
    // Takes its record size and parent from reporter_class, so that class has to be defined first.
    sClass* c = new_class(reporter_class->record_size, "Keybot", sizeof(sKeybot), reporter_class);
    add_methods(c, {
                       pointer_method("fd_read", keybot_fd_read),
                       method("update", keybot_update),
                       method("pickup", keybot_pickup),
                       method("hit", keybot_hit),
                       method("reset", keybot_reset),
                       pointer_method("save_state", keybot_save_state),
                       pointer_method("load_state", keybot_load_state),
                   });
    // The damping selector belongs to no method in the list above, so its name is interned before
    // getsym asks for it.
    intern_selectors({"damping"});
    sel = {getsym("kill"), getsym("damping")};
    keybot_class = c;
    return c;
}
