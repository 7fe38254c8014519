// Distances, line of sight, aiming and turning (see gameutil.h).

#include "Code/objects/gameutil.h"

#include "Code/objects/collvol.h"
#include "Code/objects/gamevars.h"
#include "core/stop.h"
#include "Graph/gmatrix.h"
#include "Graph/gray.h"
#include "Graph/gscreen.h"
#include "Graph/gview.h"
#include "World/base.h"
#include "World/mobile.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

GVector last_turret_ray_hit{};

namespace {

// The instance size of the object's class decides: a class smaller than T, or none at all, gives
// null, so callers test the result before reading fields.
template <class T>
T* part_of(Object_id id)
{
    sClass* cls = object_class(id);
    if (!cls || cls->instance_size < static_cast<int>(sizeof(T)))
        return nullptr;
    return instance_of<T>(id);
}

GVector diff(const GVector& from, const GVector& to)
{
    return {to.x - from.x, to.y - from.y, to.z - from.z};
}

std::int64_t sq(std::int64_t v)
{
    return v * v;
}

// A step of at most `limit` toward the angle, halving once within two steps.
std::int32_t angle_step(std::int32_t wanted, std::int32_t limit)
{
    // With a limit of 100, a wanted 500 steps 100 and a wanted 150 steps 75; the half never
    // exceeds the limit.
    if (2 * limit >= std::abs(wanted))
        return wanted / 2;
    return wanted < 0 ? -limit : limit;
}

}  // namespace

std::int64_t object_dist_sq(Object_id a, Object_id b)
{
    sBase* pa = part_of<sBase>(a);
    sBase* pb = part_of<sBase>(b);
    if (!pa || !pb)
        return -1;
    const GVector d = diff(pa->pos, pb->pos);
    // Shifting before squaring keeps the sum small: differences of 3072, 4096 and 0 give 9 + 16 +
    // 0 = 25.
    return sq(d.x >> 10) + sq(d.y >> 10) + sq(d.z >> 10);
}

// Answers 1 when w reaches at least as far as v on each axis, in v's direction. A zero in v is
// handled like a negative, so w must be 0 or less there: v (10, -5, 0) accepts (12, -5, -3) but
// not (12, -5, 1).
std::int32_t vector_beyond(const GVector& v, const GVector& w)
{
    const std::int32_t vs[] = {v.x, v.y, v.z}, ws[] = {w.x, w.y, w.z};
    for (int i = 0; i < 3; ++i) {
        if (vs[i] > 0 ? ws[i] < vs[i] : ws[i] > vs[i])
            return 0;
    }
    return 1;
}

std::int32_t line_of_sight(Object_id looker, Object_id target, std::int32_t range, std::int32_t any_element)
{
    sBase* l = part_of<sBase>(looker);
    sBase* t = part_of<sBase>(target);
    if (!l || !t) {
        gameutil_trace(0, "no vector between");
        return 0;
    }
    GVector d;
    const std::int32_t b = point_distance(l->pos, t->pos, d);
    if (b > range)
        return 0;
    // A target this near counts as seen without casting a ray, whatever stands between.
    if (b < 5120)
        return 1;
    GVector dir{d.x >> 10, d.y >> 10, d.z >> 10};
    normalise_vector(dir);
    // The ray starts ahead of the looker's position: a direction component of 4096 moves the start
    // by 2800 on that axis.
    const GVector start{l->pos.x + narrow32(std::int64_t{dir.x} * 2800 / 4096),
                        l->pos.y + narrow32(std::int64_t{dir.y} * 2800 / 4096),
                        l->pos.z + narrow32(std::int64_t{dir.z} * 2800 / 4096)};
    GVector hit{};
    GElement* e = any_element ? ray_cast_any(start, dir, range, hit, nullptr)
                              : ray_cast_polygons(start, dir, range, hit, nullptr);
    // The collision volumes are asked only when the ray met no element; the looker is handed over
    // with the test.
    if (!e)
        return collvol_hit_test_all(start, t->pos, nullptr, nullptr, looker, 0, COLLVOL_STOPS_SHOTS) ? 0 : 1;
    sClass* cls = object_class(looker);
    // Six characters are compared, so every class name beginning with "Turret" records its hit.
    if (cls && std::strncmp(cls->name, "Turret", 6) == 0)
        last_turret_ray_hit = hit;
    if (e->user == target)
        return 1;
    // Both distances run from the looker's position, not from the ray's start, so they compare
    // fairly. An element behind the target does not hide it; one at equal distance does.
    const GVector to_target = diff(l->pos, t->pos), to_hit = diff(l->pos, hit);
    const std::int64_t target_sq = sq(to_target.x >> 4) + sq(to_target.y >> 4) + sq(to_target.z >> 4);
    const std::int64_t hit_sq = sq(to_hit.x >> 4) + sq(to_hit.y >> 4) + sq(to_hit.z >> 4);
    return target_sq < hit_sq ? 1 : 0;
}

std::int32_t line_of_sight_ahead(Object_id looker, Object_id target, std::int32_t range,
                                 std::int32_t any_element)
{
    if (!line_of_sight(looker, target, range, any_element))
        return 0;
    sWorld* l = part_of<sWorld>(looker);
    sBase* t = part_of<sBase>(target);
    if (!l || !t)
        return 0;
    GVector local{};
    // Brings the target into the looker's own axes, using the stored orientation when there is no
    // matrix.
    unrotate_vector(diff(l->pos, t->pos), local, l->matrix ? l->matrix : &l->orientation);
    // Forward must be the largest axis: (300, -200, 400) passes, (500, 0, 400) fails.
    return local.z > 0 && local.z >= std::abs(local.x) && local.z >= std::abs(local.y) ? 1 : 0;
}

void damp_velocity(Object_id id, float factor)
{
    sMobile* m = part_of<sMobile>(id);
    if (!m || !std::isfinite(factor) || factor <= 0.0f)
        return;
    for (std::int32_t* v : {&m->velocity.x, &m->velocity.y, &m->velocity.z}) {
        if (*v == 0)
            continue;
        // At a frame_step of 8 the factor is the share removed: 0.25 takes 25 from a velocity of
        // 100.
        float f = static_cast<float>(frame_step) * factor / 8.0f;
        auto amount_of = [&] { return f > 1.0f ? *v : static_cast<std::int32_t>(static_cast<float>(*v) * f); };
        std::int32_t amount = amount_of();
        // A share that truncates to 0 would leave small velocities creeping for ever, so f grows
        // until at least 1 goes: 2 at 0.25 passes 0.375 and loses 1 at 0.5625. This relies on a
        // positive frame_step.
        while (amount == 0) {
            f *= 1.5f;
            amount = amount_of();
        }
        *v -= amount;
    }
}

void turn_towards(Object_id id, const GVector& point, const GAngles& steps, std::int32_t towards)
{
    sWorld* w = part_of<sWorld>(id);
    if (!w || !w->matrix)
        return;
    // diff subtracts its first argument from its second, so swapping them reverses the aim.
    const GVector d = towards ? diff(w->pos, point) : diff(point, w->pos);
    GVector local{};
    unrotate_vector(d, local, w->matrix);
    GAngles aim{}, current{};
    vector_to_angles(local, aim);
    matrix_to_angles(*w->matrix, current);
    const std::int32_t pitch = signed_angle(aim.pitch), heading = signed_angle(aim.heading);
    // Returning here also skips the levelling, so an object already on target keeps its roll.
    if (std::abs(pitch) < 22 && std::abs(heading) < 22)
        return;
    std::int32_t roll = -signed_angle(current.roll);
    if (std::abs(roll) < 546)
        roll = 0;
    // Pitch and heading approach in limited steps, while the roll is undone whole; steps.roll is
    // not read.
    const GAngles step{angle_step(pitch, steps.pitch), angle_step(heading, steps.heading), roll};
    matrix_rotate_angles(step, w->matrix);
}

void face_point(Object_id id, const GVector& point, std::int32_t towards)
{
    sWorld* w = part_of<sWorld>(id);
    if (!w || !w->matrix)
        return;
    GVector d = towards ? diff(w->pos, point) : diff(point, w->pos);
    // Halving all three together keeps the direction while bringing each below 32768: (100000, 0,
    // 40000) becomes (25000, 0, 10000) after two rounds.
    while (std::abs(d.x) >= 32768 || std::abs(d.y) >= 32768 || std::abs(d.z) >= 32768)
        d = {d.x >> 1, d.y >> 1, d.z >> 1};
    const auto flat = static_cast<std::int32_t>(std::sqrt(static_cast<double>(sq(d.x) + sq(d.z))));
    const GAngles a{atan2_angle(d.y, flat), atan2_angle(-d.x, d.z), 0};
    // The matrix is built afresh with no roll, so the earlier rotation is lost at once, unlike the
    // gradual turn_towards.
    angles_to_matrix(a, w->matrix);
}

// Writes the normalised direction to out even when matrix is null; a null direction leaves both
// untouched.
void matrix_from_direction(const GVector* direction, GVector* out, GMatrix* matrix)
{
    if (!direction)
        return;
    GVector local{};
    GVector& u = out ? *out : local;
    u = *direction;
    normalise_vector(u);
    if (!matrix)
        return;
    *matrix = identity_matrix;
    const GAngle a = atan2_angle(u.y, u.z);
    matrix_rotate_x(matrix, a);
    GVector v = u;
    // After a steep pitch the heading must be measured in the pitched frame; for smaller pitches
    // the unturned direction serves.
    if (std::abs(signed_angle(a)) > 5460)
        unrotate_vector(u, v, matrix);
    matrix_rotate_y(matrix, atan2_angle(-v.x, v.z));
}

std::int32_t one_slope_graph(std::int32_t low_in, std::int32_t high_in, std::int32_t low_out,
                             std::int32_t high_out, std::int32_t x)
{
    if (x <= low_in)
        return low_out;
    if (x >= high_in)
        return high_out;
    // Only x strictly between the inputs gets here, so the divisor is positive. Inputs 10 to 20
    // and outputs 100 to 200 turn 13 into (700 + 600) / 10 = 130.
    const std::int64_t n = std::int64_t{low_out} * (high_in - x) + std::int64_t{x - low_in} * high_out;
    return narrow32(n / (std::int64_t{high_in} - low_in));
}

std::int32_t get_screen_coord(const GVector& point, std::int32_t* x, std::int32_t* y, std::int32_t* depth)
{
    std::int32_t sx = 0, sy = 0;
    if (x)
        *x = 0;
    if (y)
        *y = 0;
    sBase* viewer = part_of<sBase>(viewer_object());
    const GVector eye = viewer ? viewer->pos : gview.viewer;
    const GVector d{(point.x - eye.x) >> 4, (point.y - eye.y) >> 4, (point.z - eye.z) >> 4};
    // The shift by 4 above and by 6 here make 10 in all, which gives file units.
    const std::int32_t dist = approx_length(d) >> 6;
    if (depth)
        *depth = dist;
    GVector v{};
    unrotate_vector(d, v, &gview.viewer_matrix);
    // Times 16 undoes the earlier shift before comparing. A point this near leaves x and y at 0,
    // though depth is already set.
    if (std::int64_t{v.z} * 16 <= gscreen.near_distance)
        return 0;
    // While shifting, a power of two stands in for the focal length: a zoom_shift of 1 gives 512.
    const std::int64_t divisor = gscreen.shifting ? (std::int64_t{1} << (gscreen.zoom_shift + 8)) : gscreen.focal_length;
    if (divisor == 0)
        stop("get screen coord zero pdiv");
    sx = narrow32(gscreen.centre_x + std::int64_t{v.x} * divisor / v.z);
    sy = narrow32(gscreen.centre_y - std::int64_t{v.y} * divisor / v.z);
    // The pixel is written before the border test, so a point in front but outside the border
    // still gets its coordinates along with the answer 0.
    if (x)
        *x = sx;
    if (y)
        *y = sy;
    // The border counts sixteenths of the screen: a view_border of 2 at width 640 gives 80, so 85
    // to 555 pass.
    const std::int32_t left = view_border * gscreen.width / 16, top = view_border * gscreen.height / 16;
    return sx >= left + 5 && sx <= gscreen.width - left - 5 && sy >= top + 5 && sy <= gscreen.height - top - 5;
}

// Discards both arguments, so calling it has no effect.
void gameutil_trace(std::int32_t, const char*) {}
