// Motion with collision (see motion.h).

#include "Code/objects/motion.h"

#include "Code/objects/collvol.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/kmobile.h"
#include "Graph/gray.h"
#include "Graph/gview.h"

#include <algorithm>
#include <cstdlib>

Collision_scratch collision_scratch{};

namespace {

struct Selectors {
    sSymbol *do_hit, *treat_as_solid, *add_accel;
} sel{};

// The surfaces the latest world test touched (the first of them when many).
struct Touch {
    GVector normal;
    std::int32_t distance;
};
constexpr int MAX_TOUCHES = 32;
Touch touches[MAX_TOUCHES];
int touch_count = 0;

std::int32_t toward_zero(std::int64_t num, std::int64_t den)
{
    return static_cast<std::int32_t>(num / den);  // C++ division rounds toward zero
}

void contact(std::int32_t distance, const GVector& normal)
{
    Collision_scratch& s = collision_scratch;
    const std::int32_t d = std::abs(distance);
    if (d >= s.test_radius)
        return;
    s.deepest_penetration = std::max(s.deepest_penetration, s.test_radius - d);
    s.normal_sum = {s.normal_sum.x + normal.x, s.normal_sum.y + normal.y, s.normal_sum.z + normal.z};
    ++s.contact_count;
    if (touch_count < MAX_TOUCHES)
        touches[touch_count++] = {normal, d};
}

std::int32_t polygon_offered(void*, std::int32_t distance, const GVector& normal)
{
    contact(distance, normal);
    return 0;
}

std::int32_t element_offered(void* hit, std::int32_t distance, const GVector& normal)
{
    auto* e = static_cast<GElement*>(hit);
    if (e->state == E_SHAPE) {
        const auto owner = static_cast<Object_id>(e->user);
        collision_scratch.last_collision_object = owner;
        if (send_msg1(owner, sel.treat_as_solid, collision_scratch.mover))
            sphere_query_shape(e, collision_scratch.centre, collision_scratch.test_radius, polygon_offered);
        return 0;
    }
    if (e->state == E_POLYGON)
        contact(distance, normal);
    return 0;
}

bool world_test(Object_id mover, const GElement* own, const GVector& centre, std::int32_t radius)
{
    Collision_scratch& s = collision_scratch;
    s.contact_count = 0;
    s.deepest_penetration = 0;
    s.normal_sum = {0, 0, 0};
    s.centre = centre;
    s.test_radius = radius;
    s.mover = mover;
    touch_count = 0;
    sphere_query(own, centre, radius, SPHERE_POLYGON_CONTACT | SPHERE_BOUNDS, element_offered);
    return s.contact_count > 0;
}

void apply_elasticity(GVector& v, std::int32_t elasticity)
{
    if (elasticity <= 0)
        v = {0, 0, 0};
    else if (elasticity < 256)
        v = {toward_zero(std::int64_t{v.x} * elasticity, 256), toward_zero(std::int64_t{v.y} * elasticity, 256),
             toward_zero(std::int64_t{v.z} * elasticity, 256)};
}

// Moves the position back in front of every touched surface it was placed
// behind: the placement one sub-step past the touching test (and a summed
// normal that cancels along an edge) must not carry the object through.
void keep_in_front(GVector& pos)
{
    const GVector& c = collision_scratch.centre;
    for (int i = 0; i < touch_count; ++i) {
        const GVector& n = touches[i].normal;
        const std::int64_t along =
            (std::int64_t{n.x} * (pos.x - c.x) + std::int64_t{n.y} * (pos.y - c.y) + std::int64_t{n.z} * (pos.z - c.z)) /
            4096;
        const std::int64_t now = touches[i].distance + along;
        if (now >= 1)
            continue;
        const std::int64_t back = 2 - now;
        pos = {narrow32(pos.x + n.x * back / 4096), narrow32(pos.y + n.y * back / 4096),
               narrow32(pos.z + n.z * back / 4096)};
    }
}

std::int32_t impact_of(std::int32_t speed, std::int32_t dot)
{
    return static_cast<std::int32_t>(std::min<std::int64_t>(-(std::int64_t{speed} * dot) >> 12, INT32_MAX));
}

}  // namespace

std::int32_t reflect_velocity(GVector& v, const GVector& n)
{
    const std::int64_t dot = std::int64_t{v.x} * n.x / 2048 + std::int64_t{v.y} * n.y / 2048 +
                             std::int64_t{v.z} * n.z / 2048;
    if (dot >= 0)
        return 0;
    v = {narrow32(v.x - dot * n.x / 4096), narrow32(v.y - dot * n.y / 4096), narrow32(v.z - dot * n.z / 4096)};
    return narrow32(std::max<std::int64_t>(dot, INT32_MIN));
}

std::int32_t move_with_collision(Object_id id, std::int32_t radius, std::int32_t elasticity)
{
    sK_mobile* m = k_mobile_of(id);
    if (!m)
        return 0;
    sel = {getsym("do_hit"), getsym("treat_as_solid"), getsym("add_accel")};
    const std::int64_t r = radius ? radius : 2048;
    const bool player = id == player_id;
    const std::int64_t unit = (r * (player ? 80 : 169)) >> 8;
    if (unit <= 0)
        return 0;
    const std::int64_t speed = approx_length(m->velocity);
    const std::int64_t distance = (frame_step * speed) >> 3;
    GElement* own = m->render_node;
    if (own)
        own->flags |= EF_NOT_HIT;
    collision_scratch.last_collision_object = 0;

    std::int64_t steps = distance / unit + 1;
    std::int32_t test_radius = static_cast<std::int32_t>(r);
    if (!player && steps > 4) {
        steps = 4;
        test_radius = static_cast<std::int32_t>((r * 387) >> 8);
    }
    const GVector full{narrow32((std::int64_t{m->velocity.x} * frame_step) >> 3),
                       narrow32((std::int64_t{m->velocity.y} * frame_step) >> 3),
                       narrow32((std::int64_t{m->velocity.z} * frame_step) >> 3)};
    GVector sub{toward_zero(full.x, steps), toward_zero(full.y, steps), toward_zero(full.z, steps)};
    const GVector end{narrow32(std::int64_t{m->pos.x} + full.x), narrow32(std::int64_t{m->pos.y} + full.y),
                      narrow32(std::int64_t{m->pos.z} + full.z)};
    std::int32_t impact = 0;

    GVector box_normal{};
    if (collvol_hit_test_all(m->pos, end, &box_normal, nullptr, id, 1, COLLVOL_STOPS_MOVERS)) {
        if (!send_msg1(id, sel.do_hit, to_msg(&sub))) {
            const std::int32_t dot = reflect_velocity(m->velocity, box_normal);
            if (dot) {
                impact = impact_of(m->speed, dot);
                m->pos = {narrow32(std::int64_t{m->pos.x} + (box_normal.x >> 2)),
                          narrow32(std::int64_t{m->pos.y} + (box_normal.y >> 2)),
                          narrow32(std::int64_t{m->pos.z} + (box_normal.z >> 2))};
                apply_elasticity(m->velocity, elasticity);
            }
        }
    } else {
        GVector p = m->pos;
        bool touched = false;
        Msg handled = 0;
        for (std::int64_t i = 0; i <= steps && !touched; ++i) {
            if (i > 0 || m->velocity_pushed) {
                touched = world_test(id, own, p, test_radius);
                if (i == 0)
                    m->velocity_pushed = 0;
            }
            p = {narrow32(std::int64_t{p.x} + sub.x), narrow32(std::int64_t{p.y} + sub.y),
                 narrow32(std::int64_t{p.z} + sub.z)};
            if (touched)
                handled = send_msg1(id, sel.do_hit, to_msg(&sub));
        }
        if (!touched) {
            m->prev = m->pos;
            m->pos = end;
        } else if (!handled) {
            m->prev = m->pos;
            m->pos = p;
            GVector n = collision_scratch.normal_sum;
            normalise_vector(n);
            const std::int64_t speed_before = approx_length(m->velocity);
            const std::int32_t dot = reflect_velocity(m->velocity, n);
            if (dot) {
                // The summed normal of an edge or corner is scaled by the
                // approximate length and comes out longer than 4096, and its
                // mirror would speed the object up: a bounce keeps at most
                // the speed it came with.
                const std::int64_t speed_after = approx_length(m->velocity);
                if (speed_after > speed_before)
                    m->velocity = {narrow32(m->velocity.x * speed_before / speed_after),
                                   narrow32(m->velocity.y * speed_before / speed_after),
                                   narrow32(m->velocity.z * speed_before / speed_after)};
                impact = impact_of(m->speed, dot);
                const std::int64_t pen = collision_scratch.deepest_penetration;
                m->pos = {narrow32(std::int64_t{m->pos.x} + toward_zero(n.x * pen, 4096)),
                          narrow32(std::int64_t{m->pos.y} + toward_zero(n.y * pen, 4096)),
                          narrow32(std::int64_t{m->pos.z} + toward_zero(n.z * pen, 4096))};
                apply_elasticity(m->velocity, elasticity);
            }
            keep_in_front(m->pos);
            GVector push{n.x / 16, n.y / 16, n.z / 16};
            send_msg1(id, sel.add_accel, to_msg(&push));
            m->speed = approx_length(m->velocity);
            // The object now stands where no test has been: its next move
            // tests its start, as after a push, so it cannot step through a
            // surface it was placed against.
            m->velocity_pushed = 1;
        }
    }
    if (own && !(m->render_flags & EF_NOT_HIT))
        own->flags &= ~EF_NOT_HIT;
    return impact;
}
