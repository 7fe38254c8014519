// Particle streaks Partline and the liquid streaks (see partline.h).

#include "Code/actors/partline.h"

#include "Code/actors/weapons.h"
#include "Code/objects/classdef.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/utils.h"
#include "core/list.h"
#include "framework/app_loop.h"
#include "Graph/gdriver.h"
#include "Graph/gmatrix.h"
#include "Graph/graster.h"
#include "World/replay.h"

#include <algorithm>

// Draws streaks, lines of scattered squares that reuse the particle code for filling, ageing,
// colour and view element, and feeds a stream of them around the viewer in liquid.
// new_particle_line makes one streak; partline_update moves it and partline_callback draws it. For
// the liquid, start_liquid_particles opens a list of ids, liquid_particles_step adds a streak
// whenever its timer runs out, and stop_liquid_particles kills those still alive. The Particle
// class must be defined before this one, being its parent.
sClass* partline_class = nullptr;

namespace {

struct Selectors {
    sSymbol* kill;
} sel{};

std::int32_t liquid_running = 0;
std::int32_t liquid_timer = 0;
// Holds object ids, not pointers, so an entry may outlive its streak and must be looked up before
// use.
sList_node* liquid_streaks = nullptr;

sfile* file_arg(Msg file)
{
    sfile* f = from_msg<sfile>(file);
    return f && f->stream ? f : nullptr;
}

std::int32_t partline_callback(GElement* e, std::int32_t distance, std::int32_t)
{
    sPartline* p = partline_of(static_cast<Object_id>(e->user));
    if (!p || (p->status & BASE_QUEUED))
        return 0;
    raster_select_no_texture();
    // Must come before particle_colour, which divides by the lifetime.
    if (p->lifetime <= 0)
        return 1;
    std::int32_t f = 0;
    const sColour colour = particle_colour(p, &f);
    if (distance > PARTICLE_FAR || p->age <= 0)
        return 1;
    const std::int64_t d = std::max(distance / 32, 4);
    // The added 1 gives a streak of spread 0 its squares too. With d = 100, spread 10 and f = 0
    // this is 40 * 11 * 255 / 512 = 219, before the cap.
    const std::int64_t n64 = (4096 / d) * (std::int64_t{p->spread} + 1) * (255 - f) / 512;
    const auto n = static_cast<std::int32_t>(std::clamp<std::int64_t>(n64, 0, PARTLINE_SQUARES_MAX));
    if (n <= 0)  // nothing to spread along the line
        return 1;
    Projected_point a{}, b{};
    std::int32_t g = 1;
    project_point(relative_to_viewer(p->line_start), &a, &g);
    // The end's scale is not asked for: the squares of a streak share one size, taken from the
    // depth of its start.
    project_point(relative_to_viewer(p->line_end), &b, nullptr);
    if ((a.clip | b.clip) & (CLIP_NEAR | CLIP_FAR))
        return 1;
    // Steps are whole pixels, cut towards 0: 100 pixels over 30 squares gives a step of 3, and the
    // last square lies 90 pixels along. n is above 0 here, so the division holds.
    const auto step_x = static_cast<std::int32_t>(static_cast<double>(b.sx - a.sx) / n);
    const auto step_y = static_cast<std::int32_t>(static_cast<double>(b.sy - a.sy) / n);
    set_random_cursor(p->random_start);
    const std::int32_t s = 128000 / (g + 1) + 1;
    const bool growing = p->spread_growth && p->growth_delay < p->age;
    for (std::int32_t k = 1; k <= n; ++k) {
        std::int64_t x = a.sx + std::int64_t{k} * step_x, y = a.sy + std::int64_t{k} * step_y;
        std::int32_t da = 0, db = 0;
        random_table_offsets(&da, &db);
        // Guards the remainders below against a division by 0.
        if (p->spread) {
            // The remainder keeps its sign, so spread 10 gives offsets of -9 to 9. Unlike a
            // cloud's, they are plain pixels and do not shrink with distance.
            const std::int64_t ra = da % p->spread, rb = db % p->spread;
            if (growing) {
                // The offset reaches its plain size when age times growth is 128. For ra = 9 and
                // growth 4 it is 2 pixels at age 8, 9 at age 32 and 18 at age 64.
                x += (ra * p->age * p->spread_growth) >> 7;
                y += (rb * p->age * p->spread_growth) >> 7;
            } else {
                x += ra;
                y += rb;
            }
        }
        draw_particle_square(x, y, s, distance, colour);
    }
    return 1;
}

// --- Methods ---

Msg partline_update(Object_id id)
{
    sPartline* p = partline_of(id);
    if (!p || (p->status & BASE_QUEUED))
        return 0;
    particle_move(p->pos, p->velocity);
    // Both ends move by the same amount as pos, so the streak keeps its length and direction and
    // its element stays with it.
    particle_move(p->line_start, p->velocity);
    particle_move(p->line_end, p->velocity);
    particle_age(id, p);
    return id;
}

Msg partline_draw(Object_id id) { return particle_draw_with(id, partline_callback); }

Msg partline_save_state(Object_id id, Msg file)
{
    sPartline* p = partline_of(id);
    sfile* f = file_arg(file);
    // Particle's method writes its part first, Mobile's included; the line's own values follow,
    // and loading keeps that order.
    if (!p || !f || !resend_msg_to_class1(particle_class, id, file))
        return 0;
    write_state_vector(f, p->line_start);
    write_state_vector(f, p->line_end);
    return write_state_ints(f, &p->growth_delay, 1);
}

Msg partline_load_state(Object_id id, Msg file)
{
    sPartline* p = partline_of(id);
    sfile* f = file_arg(file);
    if (!p || !f || !resend_msg_to_class1(particle_class, id, file))
        return 0;
    return read_state_vector(f, &p->line_start) && read_state_vector(f, &p->line_end) &&
           read_state_ints(f, &p->growth_delay, 1);
}

Msg partline_video_record_data(Object_id id, Msg file)
{
    sPartline* p = partline_of(id);
    sfile* f = file_arg(file);
    if (!p || !f || !resend_msg_to_class1(particle_class, id, file))
        return 0;
    // The growth delay is not part of the per-frame record, so replay leaves that field alone.
    write_state_vector(f, p->line_start);
    return write_state_vector(f, p->line_end);
}

Msg partline_video_replay(Object_id id, Msg file)
{
    sPartline* p = partline_of(id);
    sfile* f = file_arg(file);
    if (!p || !f || !resend_msg_to_class1(particle_class, id, file))
        return 0;
    return read_state_vector(f, &p->line_start) && read_state_vector(f, &p->line_end);
}

}  // namespace

sPartline* partline_of(Object_id id)
{
    // Takes the exact class only, unlike particle_of; an instance of a class derived from Partline
    // would get null.
    return partline_class && object_class(id) == partline_class ? instance_of<sPartline>(id) : nullptr;
}

sClass* define_partline_class()
{
    sClass* c = new_class(sizeof(sK_mobile_class), "Partline", sizeof(sPartline), particle_class);
    add_methods(c, {
                       method("draw", partline_draw),
                       method("update", partline_update),
                       pointer_method("save_state", partline_save_state),
                       pointer_method("load_state", partline_load_state),
                       pointer_method("video_replay", partline_video_replay),
                       pointer_method("video_record_data", partline_video_record_data),
                   });
    sel = {getsym("kill")};
    partline_class = c;
    return c;
}

Object_id new_particle_line(Object_id owner, const GVector* start, const GVector* end, const GMatrix*,
                            const std::int32_t* velocity, std::int32_t growth_delay, std::int32_t lifetime,
                            const sColour* start_colour, const sColour* end_colour, std::int32_t spread_growth,
                            std::int32_t spread)
{
    if (!partline_class)
        return 0;
    const Object_id id = new_object(partline_class);
    sPartline* p = partline_of(id);
    if (!p)
        return 0;
    // The start of the line doubles as the object's position, and life begins at once, with no
    // delay.
    fill_particle(p, owner, start, velocity, game_clock, lifetime, start_colour, end_colour, spread_growth, spread);
    p->growth_delay = growth_delay;
    // A null end leaves that field as the new object has it.
    if (start)
        p->line_start = *start;
    if (end)
        p->line_end = *end;
    video_record_create(id);
    attach_object(id);
    return id;
}

void start_liquid_particles()
{
    // The selector is fetched here too, so stopping works even if the class was not defined first.
    if (!sel.kill)
        sel.kill = getsym("kill");
    // A second start drops only the old list; streaks already made are no longer tracked and end
    // by their own lifetime.
    if (liquid_streaks)
        list_free(liquid_streaks);
    liquid_running = 1;
    liquid_timer = 0;
    liquid_streaks = list_new();
}

void liquid_particles_step()
{
    if (!liquid_running)
        return;
    liquid_timer -= frame_step;
    if (liquid_timer > 0)
        return;
    const Object_id viewer = viewer_object();
    sWorld* w = world_part_of(viewer);
    // The timer is still at 0 or below here, so the next step tries again as soon as there is a
    // viewer.
    if (!w)
        return;
    // Set anew rather than added to, so a long frame makes one streak and not several.
    liquid_timer = LIQUID_INTERVAL;
    // x is centred on the viewer, while y leans to the negative side because the streaks drift
    // towards positive y. The offset is in the viewer's own axes until it is turned below.
    const GVector offset{rand_percent_of(20480) - 10240, rand_percent_of(20480) - 15360, rand_percent_of(10240) + 1024};
    GVector turned;
    rotate_vector(offset, turned, w->matrix ? w->matrix : &w->orientation);
    const GVector start{narrow32(std::int64_t{w->pos.x} + turned.x), narrow32(std::int64_t{w->pos.y} + turned.y),
                        narrow32(std::int64_t{w->pos.z} + turned.z)};
    // Only y differs from the start, so the streak lies along the world's y axis however the
    // viewer is turned.
    const GVector end{start.x, narrow32(std::int64_t{start.y} + rand_percent_of(2048) + 2048), start.z};
    static const std::int32_t rising[3] = {0, 20, 0};
    static const sColour white{255, 255, 255, 0};
    const Object_id streak = new_particle_line(0, &start, &end, nullptr, rising, 0, LIQUID_LIFETIME, &white, &white, 4, 10);
    if (streak && liquid_streaks)
        list_push_tail(static_cast<std::uintptr_t>(streak), liquid_streaks);
}

void stop_liquid_particles()
{
    // Cleared before the kill messages go out: forget_debris then does nothing, and the list
    // cannot lose a node while it is being walked.
    liquid_running = 0;
    if (liquid_streaks) {
        // Only ids that still name a streak: a freed id may already be another object's.
        for (sList_node* n = liquid_streaks->next; !list_is_head(n); n = n->next)
            if (partline_of(static_cast<Object_id>(n->data)))
                send_msg0(static_cast<Object_id>(n->data), sel.kill);
        list_free(liquid_streaks);
    }
    liquid_streaks = nullptr;
}

void forget_debris(Object_id id)
{
    if (liquid_running && liquid_streaks)
        list_remove(static_cast<std::uintptr_t>(id), liquid_streaks);
}

std::int32_t liquid_particles_running() { return liquid_running; }
// Counts the ids held, which may include streaks that have ended but were not forgotten.
std::int32_t liquid_streak_count() { return liquid_streaks ? list_count(liquid_streaks) : 0; }
