// Robot generator (see droidgen.h).

#include "Code/actors/droidgen.h"

#include "Code/actors/robot.h"
#include "Code/objects/classdef.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/objlists.h"
#include "Code/objects/utils.h"
#include "Code/objects/visual.h"
#include "Code/objects/wall.h"
#include "core/list.h"
#include "framework/app_loop.h"
#include "Graph/gmatrix.h"
#include "Graph/gview.h"
#include "World/param.h"
#include "World/replay.h"
#include "World/shape.h"
#include "World/shape_hooks.h"

#include <algorithm>
#include <cstdlib>

// Keeps a queue of waiting robot ids and lets them into the world one by one in timed bursts,
// together with the turning stand a generator may own. droidgen_fd_read sets the timing and makes
// the stand, and droidgen_update is the state machine that runs the timers and calls release_one,
// which moves an id from gen_list to released_list. The lists and the links between generator and
// stand hold object ids, not pointers, so an id can outlast its object and is looked up again
// before the object is touched. define_droidgen_class has to run first, because droidgen_of and
// rotstand_of find nothing until the class pointers are set.
sClass* droidgen_class = nullptr;
sClass* rotstand_class = nullptr;

namespace {

constexpr std::int32_t RELEASE_HEIGHT = 10240;  // 10 world units along the generator's y axis
// Tested per axis, so the blocked space is a box: an offset of 5119 on all three axes still
// blocks, 5120 on one of them does not.
constexpr std::int32_t RELEASE_CLEARANCE = 5119;
constexpr std::int32_t CRAFT_IN_THE_WAY_DAMAGE = 100000;
constexpr std::int32_t FADE_IN_TIME = 400;
// Bit of render_flags that hold_now sets and release_one clears.
constexpr std::int32_t HIDDEN = 0x04;

struct Selectors {
    sSymbol *activate, *hit, *deceased, *kill;
} sel{};

// The answer points into the object or at the matrix it refers to, so it must not be kept beyond
// the object's life.
GMatrix* matrix_of(sWorld* w)
{
    return w->matrix ? w->matrix : &w->orientation;
}

// The point `along` position units up the object's own y axis.
GVector up_from(sWorld* w, std::int32_t along)
{
    GVector off;
    rotate_vector({0, along, 0}, off, matrix_of(w));
    return {w->pos.x + off.x, w->pos.y + off.y, w->pos.z + off.z};
}

// Works in double and clamps before the cast, since converting an out-of-range value to an integer
// is undefined. 2.5 gives 2000.
std::int32_t seconds(float f)
{
    return std::int32_t(std::clamp(double(f) * 800, double{INT32_MIN}, double{INT32_MAX}));
}

// Out of the world at once, as a held robot waits: no render node, hidden,
// on no role list, detached.
void hold_now(Object_id robot)
{
    sRobot* r = robot_of(robot);
    if (!r)
        return;
    // The element is taken out while the pointer is still known; clearing the pointer afterwards
    // keeps a second call from removing it again.
    if (r->render_node)
        remove_element(r->render_node);
    r->render_node = nullptr;
    r->render_flags |= HIDDEN;
    set_list_membership(robot, 0);
    if (r->status & BASE_ATTACHED)
        send_msg0(robot, engine_sel.detach);
}

// The stored id may name a stand that is gone, or an object of another class by now; both give 0,
// as does a stand with owner 0.
Object_id live_stand(const sDroidGen* g)
{
    const sRotStand* s = g->stand ? rotstand_of(g->stand) : nullptr;
    return s && s->owner ? g->stand : 0;
}

// The stand: a copy of the generator's matrix, turned about its own y axis
// by the share of the interval between releases gone by.
void place_stand(sDroidGen* g, bool turning)
{
    const Object_id sid = live_stand(g);
    if (!sid)
        return;
    sRotStand* s = rotstand_of(sid);
    // Copied afresh on each call, so the turn below starts from the generator's facing and does
    // not add up from frame to frame.
    s->orientation = *matrix_of(g);
    s->matrix = &s->orientation;
    if (turning && g->time_between_enemies != 0) {
        // 65536 is a whole turn. With an interval of 4000 and 1000 left on the timer, 3000 * 65536
        // / 4000 = 49152, three quarters round. The product needs 64 bits: an interval of 48000
        // would already overflow 32.
        const std::int64_t turn =
            (std::int64_t{g->time_between_enemies} - g->enemy_timer) * 65536 / g->time_between_enemies;
        // The timer can end a frame below zero, which would carry the stand past its full turn;
        // the cap stops it there.
        matrix_rotate_y(&s->orientation, GAngle(std::min<std::int64_t>(turn, 65536)));
    }
}

// Counts the released robots still alive, dropping the ids of the others.
std::int32_t count_alive(sDroidGen* g)
{
    std::int32_t alive = 0;
    // The list is a ring whose head holds no id, so reaching the head ends the walk. After an
    // unlink the loop still steps to next, from the node list_unlink answers.
    for (sList_node* n = g->released_list->next; n != g->released_list; n = n->next) {
        if (robot_of(Object_id(n->data)))
            ++alive;
        else
            n = list_unlink(n);
    }
    return alive;
}

// May leave the timer below zero by part of a frame, so its users test for <= 0 and not for 0.
void count_down(std::int32_t& timer)
{
    if (timer > 0)
        timer -= frame_step;
}

// Joins at the tail while release_one takes from the head, so robots come out in the order they
// were added. Answers 0 when either id is not of the right class.
Msg droidgen_add_to_gen_list(Object_id id, Msg robot)
{
    sDroidGen* g = droidgen_of(id);
    if (!g || !robot_of(Object_id(robot)))
        return 0;
    list_push_tail(std::uintptr_t(robot), g->gen_list);
    return id;
}

Msg droidgen_update(Object_id id)
{
    sDroidGen* g = droidgen_of(id);
    if (!g)
        return 0;
    // While its environment is not active, nothing below runs: timers, state and stand stay as
    // they are.
    if (!update_env_active(id, g->env_mask))
        return id;
    // The pause between bursts is exempt, so it goes on counting while the generator is off. A
    // burst interrupted while waiting keeps its timer and count and goes on from there when
    // activated again.
    if (g->active <= 0 && g->gen_state != GEN_BETWEEN_BURSTS)
        g->gen_state = GEN_IDLE;
    switch (g->gen_state) {
    case GEN_IDLE:
        place_stand(g, false);
        if (g->active > 0)
            g->gen_state = GEN_WAITING;
        break;
    case GEN_WAITING:
        // Runs during the burst too, so the burst uses up part of the pause: with 48000 between
        // bursts and three robots 4000 apart, about 36000 is left after the third.
        count_down(g->burst_timer);
        if (g->enemy_timer > 0)
            g->enemy_timer -= frame_step;
        // Only the state changes here; the release itself is tried on the next update.
        if (g->enemy_timer <= 0)
            g->gen_state = GEN_RELEASING;
        place_stand(g, true);
        break;
    case GEN_RELEASING:
        count_down(g->burst_timer);
        place_stand(g, false);
        // On 0 the state stays GEN_RELEASING, so the release is tried again each update until the
        // point is clear. An empty gen_list answers 1, so bursts are still counted off with no
        // robots left.
        if (release_one(id)) {
            ++g->released_in_burst;
            g->enemy_timer = g->time_between_enemies;
            if (g->released_in_burst == g->enemies_per_burst) {
                g->gen_state = GEN_BETWEEN_BURSTS;
                ++g->bursts_done;
                // bursts_done is raised before the comparison and so starts at 1, which is why a
                // max_bursts of 0 or less never matches.
                if (g->bursts_done == g->max_bursts)
                    g->gen_state = GEN_FINISHED;
            } else {
                g->gen_state = GEN_WAITING;
            }
        }
        break;
    case GEN_BETWEEN_BURSTS:
        place_stand(g, false);
        count_down(g->burst_timer);
        if (g->burst_timer > 0)
            break;
        // Asked again on each update once the pause is over, so the next burst begins soon after
        // enough released robots have died.
        if (count_alive(g) < g->desired_number_robots) {
            g->burst_timer = g->time_between_bursts;
            g->gen_state = GEN_WAITING;
            g->enemy_timer = g->time_between_enemies;
            g->released_in_burst = 0;
        }
        break;
    default:  // finished
        break;
    }
    return id;
}

Msg droidgen_fd_read(Object_id id, Msg block_msg)
{
    resend_msg_to_class1(reporter_class, id, block_msg);
    sDroidGen* g = droidgen_of(id);
    auto* block = from_msg<sParam_block>(block_msg);
    // Tested after the base class has read its share, so no stand is made for an object already on
    // its way out.
    if (!g || !block || queued_for_kill(id))
        return id;
    float f = 0;
    // A key that is absent leaves the value droidgen_create gave.
    if (param_find_key(block, ":enemies_per_burst"))
        param_read_int(block, &g->enemies_per_burst);
    if (param_find_key(block, ":time_between_bursts") && param_read_float(block, &f))
        g->time_between_bursts = seconds(f);
    if (param_find_key(block, ":time_between_enemies") && param_read_float(block, &f))
        g->time_between_enemies = seconds(f);
    if (param_find_key(block, ":max_bursts"))
        param_read_int(block, &g->max_bursts);
    if (param_find_key(block, ":desired_number_robots"))
        param_read_int(block, &g->desired_number_robots);
    // Set again because :time_between_bursts may have replaced the default that droidgen_create
    // started the timer with.
    g->burst_timer = g->time_between_bursts;
    if (param_find_key(block, ":first_release") && param_read_float(block, &f))
        g->enemy_timer = seconds(f);
    g->gen_state = GEN_IDLE;
    g->bursts_done = 0;
    g->released_in_burst = 0;
    g->per_poly = 1;
    std::int32_t offset = 0;
    // Read ahead of :rotating_stand, because the stand is placed as soon as it is made.
    if (param_find_key(block, ":stand_offset") && param_read_float(block, &f))
        offset = whole_file_units(f);
    if (param_find_key(block, ":rotating_stand")) {
        char name[PARAM_TOKEN_MAX + 1] = "";
        param_next_token(block, name, sizeof name);
        // May be 0 when no stand could be made; place_stand and droidgen_kill both cope with that.
        g->stand = make_rotating_stand(id, name, offset);
    }
    return id;
}

Msg droidgen_create(Object_id id)
{
    resend_msg_to_class0(reporter_class, id);
    sDroidGen* g = droidgen_of(id);
    if (!g)
        return 0;
    // Both lists exist from here until droidgen_destroy, so the other methods walk them without a
    // null test.
    g->gen_list = list_new();
    g->released_list = list_new();
    g->enemies_per_burst = 1;
    // At 800 units a second this is a minute, and the 4000 below is five seconds.
    g->time_between_bursts = g->burst_timer = 48000;
    g->time_between_enemies = 4000;
    g->max_bursts = 1;
    g->desired_number_robots = 5;
    return id;
}

Msg droidgen_kill(Object_id id)
{
    sDroidGen* g = droidgen_of(id);
    if (!g)
        return 0;
    // A second kill in the same frame would otherwise credit the player again for the same held
    // robots.
    if (g->status & BASE_QUEUED)  // killed already this frame
        return id;
    if (g->stand)
        send_msg0(g->stand, sel.kill);
    // Robots already released are not on gen_list and so are not credited here; ids that no longer
    // name a robot are passed over.
    for (sList_node* n = g->gen_list->next; n != g->gen_list; n = n->next)
        if (const sRobot* r = robot_of(Object_id(n->data)))
            send_msg2(player_id, sel.deceased, id, r->kill_type);
    return resend_msg_to_class0(reporter_class, id);
}

std::int32_t write_list(sfile* f, sList_node* list)
{
    // Capped at the limit read_list accepts, as a longer list would make the whole state
    // unreadable. The count is written first, then n serves as the countdown of the loop.
    std::int32_t n = std::int32_t(std::min(list_count(list), ID_LIST_MAX));
    write_state_ints(f, &n, 1);
    for (sList_node* l = list->next; l != list && n-- > 0; l = l->next) {
        const std::int32_t v = std::int32_t(l->data);
        write_state_ints(f, &v, 1);
    }
    return 1;
}

// On failure the ids read so far stay in the list. Zero and negative ids are refused, and pushing
// at the tail keeps the saved order.
bool read_list(sfile* f, sList_node* list)
{
    std::int32_t n = 0;
    if (!read_state_ints(f, &n, 1) || n < 0 || n > ID_LIST_MAX)
        return false;
    for (std::int32_t i = 0; i < n; ++i) {
        std::int32_t v = 0;
        if (!read_state_ints(f, &v, 1) || v <= 0)
            return false;
        list_push_tail(std::uintptr_t(v), list);
    }
    return true;
}

// This order is the order in the state file, shared by save and load; moving an entry changes what
// older files mean. i must be below GEN_FIELDS.
std::int32_t* gen_field(sDroidGen* g, int i)
{
    std::int32_t* fields[] = {&g->enemies_per_burst, &g->time_between_bursts, &g->time_between_enemies,
                              &g->max_bursts,        &g->desired_number_robots, &g->gen_state,
                              &g->bursts_done,       &g->released_in_burst,   &g->burst_timer,
                              &g->enemy_timer};
    return fields[i];
}
// Must equal the number of entries in gen_field's table, which does no range check.
constexpr int GEN_FIELDS = 10;

// Writes the base part, the ten fields, gen_list, released_list and the stand; droidgen_load_state
// reads in the same order.
Msg droidgen_save_state(Object_id id, Msg file)
{
    sDroidGen* g = droidgen_of(id);
    sfile* f = from_msg<sfile>(file);
    if (!g || !f || !resend_msg_to_class1(reporter_class, id, file))
        return 0;
    for (int i = 0; i < GEN_FIELDS; ++i)
        write_state_ints(f, gen_field(g, i), 1);
    write_list(f, g->gen_list);
    write_list(f, g->released_list);
    write_state_ints(f, &g->stand, 1);
    return 1;
}

Msg droidgen_load_state(Object_id id, Msg file)
{
    sDroidGen* g = droidgen_of(id);
    sfile* f = from_msg<sfile>(file);
    if (!g || !f || !resend_msg_to_class1(reporter_class, id, file))
        return 0;
    for (int i = 0; i < GEN_FIELDS; ++i)
        if (!read_state_ints(f, gen_field(g, i), 1))
            return 0;
    // An unknown state would fall into the default case of droidgen_update and leave the generator
    // standing still.
    if (g->gen_state < GEN_IDLE || g->gen_state > GEN_FINISHED)
        return 0;
    // Emptied first, because read_list adds to what is there.
    list_clear(g->gen_list);
    list_clear(g->released_list);
    if (!read_list(f, g->gen_list) || !read_list(f, g->released_list) || !read_state_ints(f, &g->stand, 1) ||
        g->stand < 0)
        return 0;
    return 1;
}

Msg droidgen_destroy(Object_id id)
{
    sDroidGen* g = droidgen_of(id);
    // The shape's name is read from the object, so this comes before the base class destroys it.
    if (g && g->shape)
        defer_shape_release(g->shape->name);
    if (g) {
        list_free(g->gen_list);
        list_free(g->released_list);
        // put_out_held_robots tests gen_list for null before walking it.
        g->gen_list = g->released_list = nullptr;
    }
    return resend_msg_to_class0(reporter_class, id);
}

// --- RotStand ---

Msg rotstand_kill(Object_id id)
{
    sRotStand* s = rotstand_of(id);
    if (!s)
        return 0;
    // Keeps a second kill in the same frame from making a second explosion.
    if (s->status & BASE_QUEUED)
        return id;
    if (robot_links.new_explosion)
        robot_links.new_explosion(s->pos, s->velocity, 4, 1);
    return resend_msg_to_class0(k_mobile_class, id);
}

Msg rotstand_save_state(Object_id id, Msg file)
{
    sRotStand* s = rotstand_of(id);
    sfile* f = from_msg<sfile>(file);
    if (!s || !f || !resend_msg_to_class1(k_mobile_class, id, file))
        return 0;
    write_state_ints(f, &s->owner, 1);
    return 1;
}

Msg rotstand_load_state(Object_id id, Msg file)
{
    sRotStand* s = rotstand_of(id);
    sfile* f = from_msg<sfile>(file);
    if (!s || !f || !resend_msg_to_class1(k_mobile_class, id, file))
        return 0;
    return read_state_ints(f, &s->owner, 1) && s->owner >= 0 ? 1 : 0;
}

// The stand keeps no damage of its own: source and amount go on to the generator.
Msg rotstand_hit(Object_id id, Msg source, Msg damage)
{
    const sRotStand* s = rotstand_of(id);
    return s ? send_msg2(s->owner, sel.hit, source, damage) : 0;
}

// Does not call the base class's update; the turning is done from the generator by place_stand.
Msg rotstand_update(Object_id id)
{
    sRotStand* s = rotstand_of(id);
    if (!s)
        return 0;
    const std::int32_t active = update_env_active(id, s->env_mask);
    // The list is refreshed on one frame in 16, staggered by id to spread the work: id 5 takes its
    // turn on frames 5, 21, 37 and so on.
    if (((id ^ frame_count) & 15) == 0)
        set_list_membership(id, s->render_node && active ? LIST_TARGET : 0);
    return id;
}

Msg rotstand_destroy(Object_id id)
{
    if (sRotStand* s = rotstand_of(id); s && s->shape)
        defer_shape_release(s->shape->name);
    return resend_msg_to_class0(k_mobile_class, id);
}

// Accepts classes derived from cls as well, and checks the class before the cast, so an id of
// another kind gives null.
template <class T>
T* instance_in(Object_id id, sClass* cls)
{
    sClass* c = object_class(id);
    return c && cls && is_ancestor(c, cls) ? instance_of<T>(id) : nullptr;
}

}  // namespace

sDroidGen* droidgen_of(Object_id id)
{
    return instance_in<sDroidGen>(id, droidgen_class);
}

sRotStand* rotstand_of(Object_id id)
{
    return instance_in<sRotStand>(id, rotstand_class);
}

Object_id make_rotating_stand(Object_id generator, const char* shape_name, std::int32_t offset)
{
    sDroidGen* g = droidgen_of(generator);
    const Object_id id = g ? new_object(rotstand_class) : 0;
    sRotStand* s = rotstand_of(id);
    if (!s)
        return 0;
    s->owner = generator;
    s->pos = up_from(g, offset);
    s->shape = world_shape_find(shape_name);
    s->render_flags = g->render_flags;
    s->orientation = *matrix_of(g);
    s->matrix = &s->orientation;
    s->env_mask = g->env_mask;
    set_list_membership(id, LIST_TARGET);
    video_record_create(id);
    // Attached last, once position, shape and matrix are set.
    attach_object(id);
    return id;
}

std::int32_t release_one(Object_id generator)
{
    sDroidGen* g = droidgen_of(generator);
    if (!g)
        return 0;
    const GVector at = up_from(g, RELEASE_HEIGHT);
    bool blocked = false;
    if (targets_list)
        for (sList_node* n = targets_list->next; n != targets_list; n = n->next) {
            const Object_id other = Object_id(n->data);
            // The generator and its own stand are left out, or they could block their own release
            // point.
            const sWorld* w = other == generator || other == g->stand ? nullptr : world_part_of(other);
            if (!w)
                continue;
            // Subtracts in 64 bits, since coordinates far apart could overflow 32.
            auto near = [](std::int32_t a, std::int32_t b) { return std::llabs(std::int64_t{a} - b) <= RELEASE_CLEARANCE; };
            if (near(w->pos.x, at.x) && near(w->pos.y, at.y) && near(w->pos.z, at.z)) {
                blocked = true;
                // The walk goes on after the first obstacle, so the player is hit even when
                // another object was found first, and again on each retry while still there.
                if (other == player_id)
                    send_msg2(other, sel.hit, generator, CRAFT_IN_THE_WAY_DAMAGE);
            }
        }
    if (blocked)
        return 0;
    // Ids that name no robot any more (killed while held) are passed over.
    Object_id robot = 0;
    while (!robot && g->gen_list->next != g->gen_list) {
        robot = Object_id(list_pop_head(g->gen_list));
        if (!robot_of(robot))
            robot = 0;
    }
    if (!robot)
        return 1;
    list_push_head(std::uintptr_t(robot), g->released_list);
    sRobot* r = robot_of(robot);
    // prev is set too, so the jump from the holding place does not count as movement.
    r->pos = r->prev = at;
    r->render_flags &= ~HIDDEN;
    attach_object(robot);
    set_list_membership(robot, 0x4b);
    send_msg0(robot, sel.activate);
    r->alpha_on = 1;
    // Starts fully transparent and fades in from there, as HIDDEN is already cleared.
    r->alpha = 0;
    r->alpha_dirty = 1;
    r->fade_time = FADE_IN_TIME;
    r->fade_elapsed = 0;
    return 1;
}

void put_out_held_robots()
{
    // Goes through all ids in use, picking out the generators by class.
    for (Object_id id = 1; id <= object_highest_id(); ++id)
        if (const sDroidGen* g = droidgen_of(id); g && g->gen_list)
            for (sList_node* n = g->gen_list->next; n != g->gen_list; n = n->next)
                hold_now(Object_id(n->data));
}

sClass* define_droidgen_class()
{
    sClass* c = new_class(reporter_class->record_size, "DroidGen", sizeof(sDroidGen), reporter_class);
    // Handlers whose argument is a pointer, such as a file or a parameter block, are entered with
    // pointer_method.
    add_methods(c, {
                       method("add_to_gen_list", droidgen_add_to_gen_list),
                       method("update", droidgen_update),
                       pointer_method("fd_read", droidgen_fd_read),
                       method("create", droidgen_create),
                       method("kill", droidgen_kill),
                       pointer_method("save_state", droidgen_save_state),
                       pointer_method("load_state", droidgen_load_state),
                       method("pre_load", level_pre_load),
                       method("destroy", droidgen_destroy),
                   });
    intern_selectors({"activate", "hit", "deceased"});
    sel = {getsym("activate"), getsym("hit"), getsym("deceased"), getsym("kill")};
    droidgen_class = c;
    sClass* s = new_class(k_mobile_class->record_size, "RotStand", sizeof(sRotStand), k_mobile_class);
    add_methods(s, {
                       method("kill", rotstand_kill),
                       pointer_method("save_state", rotstand_save_state),
                       pointer_method("load_state", rotstand_load_state),
                       method("hit", rotstand_hit),
                       method("update", rotstand_update),
                       method("pre_load", level_pre_load),
                       method("destroy", rotstand_destroy),
                   });
    rotstand_class = s;
    return c;
}
