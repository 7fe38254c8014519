// Particles Particle (see particle.h).

#include "Code/actors/particle.h"

#include "Code/actors/weapons.h"
#include "Code/objects/classdef.h"
#include "Code/objects/objlists.h"
#include "Code/objects/registry.h"
#include "Code/objects/utils.h"
#include "core/random.h"
#include "framework/app_loop.h"
#include "Graph/gdriver.h"
#include "Graph/graster.h"
#include "Graph/gscreen.h"
#include "Graph/gview.h"
#include "World/replay.h"

#include <algorithm>
#include <array>
#include <cstdio>

// Runs clouds of squares as objects of their own. spawn_particles fills an instance, records it
// and attaches it; after that the update method moves it and ends its life, while the draw method
// only keeps one view element in place. The squares are made later, in particle_callback, which
// finds the object again through the id held by the element. One random table and one cursor serve
// clouds and streaks alike, so a callback sets the cursor before it reads. define_particle_class
// has to run first, since it fills the table and the kill selector.
sClass* particle_class = nullptr;

namespace {

struct Selectors {
    sSymbol* kill;
} sel{};

std::array<std::uint16_t, PARTICLE_RANDOM_TABLE> random_table{};
std::int32_t random_cursor = 0;

sfile* file_arg(Msg file)
{
    sfile* f = from_msg<sfile>(file);
    return f && f->stream ? f : nullptr;
}

// Past f = 255 the count formula goes negative; it becomes 0 here, so an overdue cloud draws
// nothing.
std::int32_t clamp_count(std::int64_t n) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(n, 0, INT32_MAX)); }

// Looks the particle up by id on each call, so an element whose object is gone or queued draws
// nothing instead of following a stale pointer.
std::int32_t particle_callback(GElement* e, std::int32_t distance, std::int32_t)
{
    sParticle* p = particle_of(static_cast<Object_id>(e->user));
    if (!p || (p->status & BASE_QUEUED))
        return 0;
    raster_select_no_texture();
    // A life of 0 or less (a state file may carry one) draws nothing.
    if (p->lifetime <= 0 || p->age < 0)
        return 1;
    std::int32_t f = 0;
    const sColour colour = particle_colour(p, &f);
    std::int64_t n = 0;
    if (distance <= PARTICLE_FAR) {
        const std::int64_t d = std::max(distance / 32, 4);
        // At distance 3200, d is 100 and a new cloud has 40 squares whatever its spread; later,
        // with spread 2 and f = 127, it has 40 * 2 * 128 / 256 = 40. At 128 or nearer d stays 4,
        // giving 1024 squares at age 0, which read the 2048 table entries exactly once.
        n = p->age == 0 ? 4096 / d : (4096 / d) * p->spread * (255 - f) / 256;
    }
    Projected_point c{};
    std::int32_t g = 1;
    project_point(relative_to_viewer(p->pos), &c, &g);
    // Only depth rejects the whole cloud. A centre off the side of the screen still has squares
    // that may fall inside, and draw_particle_square tests each one.
    if (c.clip & (CLIP_NEAR | CLIP_FAR))
        return 1;
    // Restarting at the same index gives square i the same offsets on each frame; as the count
    // falls, the last squares drop out and the others keep their offsets.
    set_random_cursor(p->random_start);
    // Growth advances in steps of 32: age 10 with growth 5 gives 50, cut to 32. Below 32 the
    // product counts as 0 and the squares all sit on the centre.
    const std::int64_t k = p->spread_growth ? (std::int64_t{p->age} * p->spread_growth) & ~std::int64_t{31} : 0;
    // The side shrinks with depth: g = 999 gives 512000 / 2000 + 1 = 257. The final 1 keeps a far
    // square from vanishing.
    const std::int32_t s = 512000 / (2 * g + 2) + 1;
    for (std::int32_t i = 0, count = clamp_count(n); i < count; ++i) {
        std::int32_t a = 0, b = 0;
        random_table_offsets(&a, &b);
        const std::int64_t dx = p->spread_growth ? a * k * 1024 / g : std::int64_t{a} * 16384 / g;
        const std::int64_t dy = p->spread_growth ? b * k * 1024 / g : std::int64_t{b} * 16384 / g;
        draw_particle_square(c.sx + dx, c.sy + dy, s, distance, colour);
    }
    return 1;
}

// --- Methods ---

Msg particle_update(Object_id id)
{
    sParticle* p = particle_of(id);
    if (!p || (p->status & BASE_QUEUED))
        return 0;
    particle_move(p->pos, p->velocity);
    // Comes last because it may send kill; p is not touched afterwards.
    particle_age(id, p);
    return id;
}

Msg particle_draw(Object_id id) { return particle_draw_with(id, particle_callback); }

Msg particle_save_state(Object_id id, Msg file)
{
    sParticle* p = particle_of(id);
    sfile* f = file_arg(file);
    // Mobile's part goes first in the file, and particle_load_state reads in that same order.
    if (!p || !f || !mobile_save_state(id, file))
        return 0;
    return particle_save_items(p, f);
}

Msg particle_load_state(Object_id id, Msg file)
{
    sParticle* p = particle_of(id);
    sfile* f = file_arg(file);
    if (!p || !f || !mobile_load_state(id, file))
        return 0;
    return particle_load_items(p, f);
}

Msg particle_video_record_data(Object_id id, Msg file)
{
    sParticle* p = particle_of(id);
    sfile* f = file_arg(file);
    if (!p || !f || !resend_msg_to_class1(k_mobile_class, id, file))
        return 0;
    // Only what changes or shapes the picture is added to Mobile's record; particle_video_replay
    // must read the same two values in this order.
    const std::int32_t a[] = {p->age, p->random_start};
    return write_state_ints(f, a, 2);
}

Msg particle_video_replay(Object_id id, Msg file)
{
    sParticle* p = particle_of(id);
    sfile* f = file_arg(file);
    if (!p || !f || !resend_msg_to_class1(k_mobile_class, id, file))
        return 0;
    std::int32_t a[2] = {};
    if (!read_state_ints(f, a, 2))
        return 0;
    p->age = a[0];
    p->random_start = a[1] & (PARTICLE_RANDOM_TABLE - 1);
    return 1;
}

// Lets a caller place the particle directly. A null position leaves pos as it is. The matrix is
// kept as a pointer, not copied, so it must stay valid while the particle uses it; null goes back
// to the particle's own orientation.
Msg particle_control(Object_id id, Msg position, Msg matrix)
{
    sParticle* p = particle_of(id);
    if (!p)
        return 0;
    if (const auto* v = from_msg<const std::int32_t>(position))
        p->pos = {v[0], v[1], v[2]};
    p->matrix = from_msg<GMatrix>(matrix);
    if (!p->matrix)
        p->matrix = &p->orientation;
    return 1;
}

}  // namespace

sParticle* particle_of(Object_id id)
{
    sClass* cls = object_class(id);
    // Accepts derived classes, which is how the shared draw and state code can also work on a
    // Partline. Before the class is defined the answer is null.
    if (!cls || !particle_class || !is_ancestor(cls, particle_class))
        return nullptr;
    return instance_of<sParticle>(id);
}

sClass* define_particle_class()
{
    sClass* c = new_class(sizeof(sK_mobile_class), "Particle", sizeof(sParticle), k_mobile_class);
    add_methods(c, {
                       method("draw", particle_draw),
                       method("update", particle_update),
                       method("remove", remove_free_id),
                       pointer_method("save_state", particle_save_state),
                       pointer_method("load_state", particle_load_state),
                       pointer_method("video_replay", particle_video_replay),
                       pointer_method("video_record_data", particle_video_record_data),
                       pointer_method("particle_control", particle_control),
                   });
    intern_selectors({"kill"});
    sel = {getsym("kill")};
    particle_class = c;
    // The table is drawn once and then only read. random_start is an index into it, so refilling
    // it would change the look of living clouds.
    for (auto& v : random_table)
        v = static_cast<std::uint16_t>(random_next());
    random_cursor = 0;
    return c;
}

Object_id spawn_particles(Object_id owner, const GVector* position, const GMatrix*, const std::int32_t* velocity,
                          std::int32_t delay, std::int32_t lifetime, const sColour* start_colour,
                          const sColour* end_colour, std::int32_t spread_growth, std::int32_t spread)
{
    if (!particle_class)
        return 0;
    const Object_id id = new_object(particle_class);
    sParticle* p = particle_of(id);
    if (!p)
        return 0;
    // Everything is set before the recorder and the object lists see the particle. The delay is
    // carried by a start time in the future.
    fill_particle(p, owner, position, velocity, game_clock + delay, lifetime, start_colour, end_colour, spread_growth,
                  spread);
    video_record_create(id);
    attach_object(id);
    return id;
}

void particle_move(GVector& v, const GVector& velocity)
{
    // The product is taken in 64 bits and the sum then cut to 32: velocity 20 over a frame_time of
    // 5 moves 100 units.
    v.x = narrow32(v.x + std::int64_t{velocity.x} * frame_time);
    v.y = narrow32(v.y + std::int64_t{velocity.y} * frame_time);
    v.z = narrow32(v.z + std::int64_t{velocity.z} * frame_time);
}

void particle_age(Object_id id, sParticle* p)
{
    if (p->render_node)
        move_element(p->render_node, p->pos, p->matrix);
    p->age = game_clock - p->start_time;
    // The comparison is strict: with start 1000 and lifetime 50 the particle still lives at clock
    // 1050 and is sent kill at 1051. The object may be gone after this call.
    if (p->age > p->lifetime)
        send_msg0(id, sel.kill);
}

// Null colours, position or velocity leave those fields as the new object has them; the rest is
// overwritten.
void fill_particle(sParticle* p, Object_id owner, const GVector* position, const std::int32_t* velocity,
                   std::int32_t start_time, std::int32_t lifetime, const sColour* start_colour,
                   const sColour* end_colour, std::int32_t spread_growth, std::int32_t spread)
{
    if (start_colour)
        p->start_colour = *start_colour;
    if (end_colour)
        p->end_colour = *end_colour;
    p->owner = owner;
    p->render_node = nullptr;
    p->radius = PARTICLE_RADIUS;
    p->draw_range = PARTICLE_DRAW_RANGE;
    p->draw_flags = 0;
    p->start_time = start_time;
    p->lifetime = lifetime;
    p->spread_growth = spread_growth;
    p->spread = spread;
    p->age = 0;
    p->random_start = rand_percent_of(PARTICLE_RANDOM_TABLE - 1);
    if (position)
        p->pos = *position;
    if (velocity)
        p->velocity = {velocity[0], velocity[1], velocity[2]};
    p->orientation = identity_matrix;
    // Points into the instance itself, so a bytewise copy of a particle would still refer to the
    // first one's orientation.
    p->matrix = &p->orientation;
}

// Turns the point into view axes, then divides by depth. With vz = 4096000 and a zoom divisor of
// 400, quarter is 10240; vx = 409600 then gives 40 quarter pixels, or 10 pixels right of the
// centre, and a scale of 40960.
void project_point(const GVector& relative, Projected_point* p, std::int32_t* out_scale)
{
    GVector v;
    unrotate_vector(relative, v, &gview.viewer_matrix);
    *p = Projected_point{};
    p->vx = std::int64_t{v.x} * 4096;
    p->vy = std::int64_t{v.y} * 4096;
    p->vz = std::int64_t{v.z} * 4096;
    // Returns before out_scale is written, so callers give their scale a starting value and check
    // the clip flags before using it.
    if (p->vz < near_limit(0)) {
        p->clip = CLIP_NEAR;
        return;
    }
    if (far_limit(0) < p->vz >> 8)
        p->clip = CLIP_FAR;
    // g is kept at 1 or more: a point just beyond the near limit divides by it.
    const std::int64_t quarter = std::max<std::int64_t>(p->vz / std::max(gscreen.zoom_divisor, 1), 1);
    p->sx = narrow32((gscreen.centre_qx + p->vx / quarter) >> 2);
    // Subtracted because screen y grows downwards while view y grows upwards.
    p->sy = narrow32((gscreen.centre_qy - p->vy / quarter) >> 2);
    p->depth = narrow32(p->vz >> 12);
    if (p->sx < gscreen.clip_left || p->sx > gscreen.clip_right)
        p->clip |= CLIP_X;
    if (p->sy < gscreen.clip_top || p->sy > gscreen.clip_bottom)
        p->clip |= CLIP_Y;
    // The cap leaves room for the callers' 32-bit sums, such as 2 * g + 2.
    if (out_scale)
        *out_scale = narrow32(std::min<std::int64_t>(quarter * 4, INT32_MAX / 4));
}

std::int32_t random_from_table()
{
    // Masking wraps the index, which works only while the table size is a power of two.
    const std::int32_t v = random_table[static_cast<std::size_t>(random_cursor & (PARTICLE_RANDOM_TABLE - 1))];
    random_cursor = (random_cursor + 1) & (PARTICLE_RANDOM_TABLE - 1);
    return v;
}

GVector relative_to_viewer(const GVector& v)
{
    return {narrow32(std::int64_t{v.x} - gview.viewer.x), narrow32(std::int64_t{v.y} - gview.viewer.y),
            narrow32(std::int64_t{v.z} - gview.viewer.z)};
}

void set_random_cursor(std::int32_t index) { random_cursor = index & (PARTICLE_RANDOM_TABLE - 1); }

// Each sum runs from -256 to 254 and falls near 0 more often than at the ends, so squares crowd
// towards the centre. With r1 = 0x05F0 and r2 = 0xFE10, a is 16 - 16 = 0 and b is -2 + 5 = 3.
void random_table_offsets(std::int32_t* a, std::int32_t* b)
{
    const std::int32_t r1 = random_from_table(), r2 = random_from_table();
    *a = static_cast<std::int8_t>(r2 & 0xFF) + static_cast<std::int8_t>(r1 & 0xFF);
    *b = static_cast<std::int8_t>((r2 >> 8) & 0xFF) + static_cast<std::int8_t>((r1 >> 8) & 0xFF);
}

sColour particle_colour(const sParticle* p, std::int32_t* out_f)
{
    const std::int64_t f64 = std::max<std::int64_t>(std::int64_t{p->age} * 256 / p->lifetime, 0);
    const auto f = static_cast<std::int32_t>(std::min<std::int64_t>(f64, INT32_MAX));
    // The blend weight stops at 256, the pure end colour, while out_f keeps the larger value for
    // the callers' counts. From 200 to 100 at age 25 of 100, f is 64 and the result is (200 * 192
    // + 100 * 64) / 256 = 175.
    const std::int32_t w = std::clamp(f, 0, 256);
    auto blend = [w](std::uint8_t a, std::uint8_t b) {
        return static_cast<std::uint8_t>((a * (256 - w) + b * w) / 256);
    };
    sColour c{blend(p->start_colour.blue, p->end_colour.blue), blend(p->start_colour.green, p->end_colour.green),
              blend(p->start_colour.red, p->end_colour.red), 255};
    if (settings.uncoloured_particles) {
        const auto grey = static_cast<std::uint8_t>((c.red + c.green + c.blue) / 3);
        c.red = c.green = c.blue = grey;
    }
    if (out_f)
        *out_f = f;
    return c;
}

void draw_particle_square(std::int64_t x64, std::int64_t y64, std::int32_t s, std::int32_t distance,
                          const sColour& colour)
{
    const std::int32_t x = narrow32(x64), y = narrow32(y64);
    if (x <= gscreen.clip_left || x >= gscreen.clip_right || y <= gscreen.clip_top || y >= gscreen.clip_bottom)
        return;
    // s is also the distance kept from the left and top: a square of side 257 needs x and y of at
    // least 258, which drops many of the huge squares of a very near cloud.
    if (x <= s || y <= s)
        return;
    // Flat squares go through the scene's polygon slot, so they keep their
    // place in the far-to-near order of the view, at the depth of their
    // element's centre (the element's view distance is in vertex depth
    // units; a depth is never 0).
    const std::int32_t z = std::max<std::int32_t>(1, distance);
    const std::uint32_t argb = 0xFF000000u | (std::uint32_t{colour.red} << 16) | (std::uint32_t{colour.green} << 8) |
                               colour.blue;
    // Vertices are in quarter pixels, hence the factor 4. The point is the square's top left
    // corner, and the square extends right and down from it.
    const std::int32_t x0 = x * 4, y0 = y * 4, x1 = (x + s) * 4, y1 = (y + s) * 4;
    const GVertex q[4] = {
        {x0, y0, z, 0, 0, argb, 0xFF000000u, 0},
        {x1, y0, z, 0, 0, argb, 0xFF000000u, 0},
        {x1, y1, z, 0, 0, argb, 0xFF000000u, 0},
        {x0, y1, z, 0, 0, argb, 0xFF000000u, 0},
    };
    gfx_driver_slots.drv_polygon_3d(4, q);
}

Msg particle_draw_with(Object_id id, Element_draw callback)
{
    sParticle* p = particle_of(id);
    if (!p || (p->status & BASE_QUEUED))
        return 0;
    // An owner of 0 means none, so it must not match a viewer of 0.
    if (settings.no_particles || (p->owner && viewer_object() == p->owner)) {
        if (p->render_node)
            remove_element(p->render_node);
        // Cleared so that a later draw makes a new element once the cloud may be seen again.
        p->render_node = nullptr;
        return 0;
    }
    if (!p->render_node) {
        p->render_node = add_callback_element(callback, p->pos, p->matrix, PARTICLE_RADIUS, id, 0);
        p->render_node->flags |= EF_NOT_HIT;
    }
    return 0;
}

std::int32_t particle_save_items(sParticle* p, sfile* f)
{
    // The order and the count of 9 are the file layout, and particle_load_items depends on both.
    // The element and the matrix are pointers and stay out.
    const std::int32_t a[] = {p->draw_range, p->draw_flags,    p->start_time, p->lifetime, p->age,
                              p->random_start, p->spread_growth, p->spread,     p->owner};
    write_state_ints(f, a, 9);
    for (const sColour* c : {&p->start_colour, &p->end_colour}) {
        const std::int32_t bytes[] = {c->flag, c->red, c->green, c->blue};
        if (!write_state_ints(f, bytes, 4))
            return 0;
    }
    return 1;
}

std::int32_t particle_load_items(sParticle* p, sfile* f)
{
    std::int32_t a[9] = {};
    if (!read_state_ints(f, a, 9))
        return 0;
    p->draw_range = a[0];
    p->draw_flags = a[1];
    p->start_time = a[2];
    p->lifetime = a[3];
    p->age = a[4];
    // Brings an index from a file back into 0..2047.
    p->random_start = a[5] & (PARTICLE_RANDOM_TABLE - 1);
    p->spread_growth = a[6];
    p->spread = a[7];
    p->owner = a[8];
    for (sColour* c : {&p->start_colour, &p->end_colour}) {
        std::int32_t bytes[4] = {};
        if (!read_state_ints(f, bytes, 4))
            return 0;
        *c = {static_cast<std::uint8_t>(bytes[3]), static_cast<std::uint8_t>(bytes[2]),
              static_cast<std::uint8_t>(bytes[1]), static_cast<std::uint8_t>(bytes[0])};
    }
    // The next draw makes a new element, and the matrix points at this instance's own orientation
    // again.
    p->render_node = nullptr;
    p->orientation = identity_matrix;
    p->matrix = &p->orientation;
    return 1;
}
