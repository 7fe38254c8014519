// Moving and varying lights (see movlight.h).

#include "Code/objects/movlight.h"

#include "Code/objects/classdef.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/light.h"
#include "Code/objects/objlists.h"
#include "Code/objects/utils.h"
#include "framework/app_loop.h"
#include "Graph/gmatrix.h"
#include "Graph/gview.h"
#include "World/param.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

sClass* movlight_class = nullptr;
sClass* varlight_class = nullptr;

namespace {

struct Selectors {
    sSymbol *activate, *deactivate, *setpriority, *setcol, *setprofile, *setrange;
} sel{};

sfile* file_arg(Msg file)
{
    sfile* f = from_msg<sfile>(file);
    return f && f->stream ? f : nullptr;
}

std::int32_t clamp_index(std::int32_t i, std::int32_t count)
{
    return std::clamp(i, 0, std::max(count, 1) - 1);
}

// --- Path ---

std::int32_t path_step(sMovLight* m)
{
    if (m->path_dir == 0)
        return 1;
    if (m->point_index + m->path_dir >= m->point_count)
        m->path_dir = -1;
    else if (m->point_index + m->path_dir < 0)
        m->path_dir = 1;
    return m->path_dir;
}

std::int32_t following_point(sMovLight* m)
{
    const std::int32_t step = path_step(m);
    return ((m->point_index + step) % m->point_count + m->point_count) % m->point_count;
}

GVector lerp(const GVector& a, const GVector& b, std::int64_t t, std::int64_t total)
{
    auto one = [&](std::int32_t p, std::int32_t q) {
        return static_cast<std::int32_t>(p + (std::int64_t{q} - p) * t / total);
    };
    return {one(a.x, b.x), one(a.y, b.y), one(a.z, b.z)};
}

void face(sMovLight* m, const GVector& point)
{
    if (!m->matrix)
        return;
    const GVector diff{point.x - m->pos.x, point.y - m->pos.y, point.z - m->pos.z};
    GVector local{};
    unrotate_vector(diff, local, m->matrix);
    matrix_rotate_y(m->matrix, static_cast<GAngle>(atan2_angle(-local.x, local.z) & 0xFFFF));
}

std::int32_t random_offset(std::int32_t amplitude)
{
    return static_cast<std::int32_t>(std::int64_t{amplitude} * game_rand15() * 2 / 32767 - amplitude);
}

GVector hop_target(sMovLight* m, const GVector& from, const GVector& target)
{
    if (m->t_p_loc - m->leg_time > m->t_p_hop) {
        GVector p = lerp(from, target, std::int64_t{m->leg_time} + m->t_p_hop, m->t_p_loc);
        p.x += random_offset(m->rand_amp.x);
        p.y += random_offset(m->rand_amp.y);
        p.z += random_offset(m->rand_amp.z);
        return p;
    }
    return target;
}

bool dormant(sMovLight* m)
{
    return (m->env_mask & current_environment) == 0;
}

// --- MovLight ---

Msg movlight_fd_read(Object_id id, Msg block_msg)
{
    sMovLight* m = movlight_of(id);
    auto* block = from_msg<sParam_block>(block_msg);
    if (!m || !block)
        return 0;
    resend_msg_to_class1(k_mobile_class, id, block_msg);
    if (queued_for_kill(id))
        return id;
    m->on = 1;
    if (param_find_key(block, ":on"))
        param_read_int(block, &m->on);
    m->jumps = param_find_key(block, ":jumps");
    m->path_dir = param_find_key(block, ":cycles") ? 1 : 0;
    m->t_p_loc = 100;
    if (param_find_key(block, ":t_p_loc"))
        param_read_int(block, &m->t_p_loc);
    m->t_p_loc = std::max(m->t_p_loc, 1);
    m->point_count = 1;
    m->points[0] = {0, 0, 0};
    if (param_find_key(block, ":points")) {
        std::int32_t n = 0;
        param_read_int(block, &n);
        m->point_count = std::clamp(n, 1, MOVLIGHT_POINTS);
        for (std::int32_t i = 0; i < std::clamp(n, 0, MOVLIGHT_POINTS); ++i) {
            float v[3] = {};
            for (float& x : v)
                param_read_float(block, &x);
            auto scale = [](float f) {
                return static_cast<std::int32_t>(std::clamp(f * 1024.0f, -2147483520.0f, 2147483520.0f));
            };
            m->points[i] = {scale(v[0]), scale(v[1]), scale(v[2])};
        }
    }
    m->rand = 0;
    m->rand_amp = {0, 0, 0};
    m->t_p_hop = 25;
    bool hop_state = false;
    if (param_find_key(block, ":rand") && !m->jumps) {
        m->rand = 1;
        m->rand_amp = {5120, 5120, 5120};
        std::int32_t v = 0;
        if (param_find_key(block, ":randx") && param_read_int(block, &v))
            m->rand_amp.x = scale_file_units(v);
        if (param_find_key(block, ":randy") && param_read_int(block, &v))
            m->rand_amp.y = scale_file_units(v);
        if (param_find_key(block, ":randz") && param_read_int(block, &v))
            m->rand_amp.z = scale_file_units(v);
        if (param_find_key(block, ":hop_state")) {
            std::int32_t h[7] = {};
            for (std::int32_t& x : h)
                param_read_int(block, &x);
            m->hop_from = {h[0], h[1], h[2]};
            m->hop_to = {h[3], h[4], h[5]};
            m->hop_time = h[6];
            hop_state = true;
        }
        if (param_find_key(block, ":t_p_hop"))
            param_read_int(block, &m->t_p_hop);
        m->t_p_hop = std::max(m->t_p_hop, 1);
    }
    if (param_find_key(block, ":cur_state")) {
        param_read_int(block, &m->point_index);
        param_read_int(block, &m->leg_time);
        m->point_index = clamp_index(m->point_index, m->point_count);
        const GVector& p = m->points[m->point_index];
        m->pos = m->jumps ? p
                          : lerp(p, m->points[(m->point_index + 1) % m->point_count], m->leg_time, m->t_p_loc);
    } else {
        m->point_index = 0;
        m->leg_time = 0;
        for (std::int32_t i = 0; i < m->point_count; ++i) {
            m->points[i].x += m->pos.x;
            m->points[i].y += m->pos.y;
            m->points[i].z += m->pos.z;
        }
        m->pos = m->points[0];
    }
    face(m, m->points[following_point(m)]);
    if (m->rand && !hop_state) {
        m->hop_from = m->pos;
        m->hop_time = 0;
        m->hop_to = hop_target(m, m->points[m->point_index], m->points[following_point(m)]);
    }
    m->light = find_object_light(id);
    if (!m->light)
        m->light = new_light(id, 1, 1, m->pos, sColour{255, 255, 255, 255}, 8, nullptr, FALLOFF_LINEAR, 1, 0);
    send_msg1(m->light, sel.setpriority, 1);
    if (m->on <= 0)
        send_msg0(m->light, sel.deactivate);
    return id;
}

Msg movlight_update(Object_id id)
{
    sMovLight* m = movlight_of(id);
    if (!m || dormant(m) || m->on <= 0)
        return 0;
    m->prev = m->pos;
    if (m->jumps) {
        if (m->leg_time > m->t_p_loc) {
            m->leg_time = 0;
            m->point_index = following_point(m);
            m->pos = m->points[m->point_index];
            face(m, m->points[following_point(m)]);
        }
    } else {
        const GVector& from = m->points[m->point_index];
        const GVector target = m->points[following_point(m)];
        if (m->rand) {
            m->pos = lerp(m->hop_from, m->hop_to, m->hop_time, m->t_p_hop);
            if (m->hop_time > m->t_p_hop) {
                m->hop_time = 0;
                m->hop_from = m->hop_to;
                m->hop_to = hop_target(m, from, target);
            }
            m->hop_time += frame_time;
        } else {
            m->pos = lerp(from, target, m->leg_time, m->t_p_loc);
        }
        if (m->leg_time > m->t_p_loc) {
            m->leg_time = 0;
            m->point_index = following_point(m);
            const GVector& now = m->points[m->point_index];
            if (!m->rand)
                m->pos = now;
            face(m, m->points[following_point(m)]);
        }
    }
    m->leg_time += frame_time;
    if (m->render_node)
        move_element(m->render_node, m->pos, m->matrix);
    return id;
}

Msg movlight_activate(Object_id id)
{
    sMovLight* m = movlight_of(id);
    if (!m)
        return 0;
    ++m->on;
    send_msg0(m->light, sel.activate);
    return id;
}

Msg movlight_deactivate(Object_id id)
{
    sMovLight* m = movlight_of(id);
    if (!m)
        return 0;
    --m->on;
    send_msg0(m->light, sel.deactivate);
    return id;
}

Msg movlight_save_state(Object_id id, Msg file)
{
    sMovLight* m = movlight_of(id);
    sfile* f = file_arg(file);
    if (!m || !f || !resend_msg_to_class1(k_mobile_class, id, file))
        return 0;
    const std::int32_t head[] = {m->jumps, m->path_dir, m->t_p_loc, m->point_count, m->light};
    bool ok = write_state_ints(f, head, 5);
    for (std::int32_t i = 0; i < m->point_count && ok; ++i)
        ok = write_state_vector(f, m->points[i]);
    const std::int32_t mid[] = {m->point_index, m->leg_time, m->rand, m->rand_amp.x, m->rand_amp.y, m->rand_amp.z};
    const std::int32_t tail[] = {m->hop_time, m->t_p_hop, m->on};
    return ok && write_state_ints(f, mid, 6) && write_state_vector(f, m->hop_from) &&
           write_state_vector(f, m->hop_to) && write_state_ints(f, tail, 3);
}

Msg movlight_load_state(Object_id id, Msg file)
{
    sMovLight* m = movlight_of(id);
    sfile* f = file_arg(file);
    if (!m || !f || !resend_msg_to_class1(k_mobile_class, id, file))
        return 0;
    std::int32_t head[5] = {};
    if (!read_state_ints(f, head, 5))
        return 0;
    // The point lines stand as written, so a bad count is refused, not cut.
    if (head[3] < 1 || head[3] > MOVLIGHT_POINTS)
        return 0;
    m->jumps = head[0];
    m->path_dir = std::clamp(head[1], -1, 1);
    m->t_p_loc = std::max(head[2], 1);
    m->point_count = head[3];
    m->light = head[4];
    for (std::int32_t i = 0; i < m->point_count; ++i)
        if (!read_state_vector(f, &m->points[i]))
            return 0;
    std::int32_t mid[6] = {}, tail[3] = {};
    if (!read_state_ints(f, mid, 6) || !read_state_vector(f, &m->hop_from) || !read_state_vector(f, &m->hop_to) ||
        !read_state_ints(f, tail, 3))
        return 0;
    m->point_index = clamp_index(mid[0], m->point_count);
    m->leg_time = mid[1];
    m->rand = mid[2];
    m->rand_amp = {mid[3], mid[4], mid[5]};
    m->hop_time = tail[0];
    m->t_p_hop = std::max(tail[1], 1);
    m->on = tail[2];
    return 1;
}

Msg movlight_video_record_data(Object_id id, Msg file)
{
    sMovLight* m = movlight_of(id);
    sfile* f = file_arg(file);
    if (!m || !f || !m->matrix)
        return 0;
    const std::int32_t* r = m->matrix->m;
    return write_state_vector(f, m->pos) &&
           std::fprintf(f->stream, "%d %d %d %d %d %d %d %d %d\n", r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7],
                        r[8]) > 0;
}

Msg movlight_video_replay(Object_id id, Msg file)
{
    sMovLight* m = movlight_of(id);
    sfile* f = file_arg(file);
    std::int32_t r[9] = {};
    if (!m || !f || !read_state_vector(f, &m->pos) || !read_state_ints(f, r, 9))
        return 0;
    m->status &= ~BASE_NOT_REPLAYED;
    m->matrix = &m->orientation;
    std::copy(std::begin(r), std::end(r), m->orientation.m);
    if (m->render_node)
        move_element(m->render_node, m->pos, m->matrix);
    return 1;
}

// --- VarLight ---

void set_light(sVarLight* v, const sColour& colour, std::int32_t falloff, std::int32_t range)
{
    sColour c = colour;
    send_msg1(v->light, sel.setcol, to_msg(&c));
    send_msg1(v->light, sel.setprofile, falloff);
    send_msg1(v->light, sel.setrange, range);
}

void set_current(sVarLight* v)
{
    const std::int32_t i = v->colour_index;
    set_light(v, v->colours[i], v->colour_falloff[i], v->colour_range[i]);
}

void draw_next(sVarLight* v)
{
    v->next_colour = game_rand15() % v->colour_count;
    while (v->colour_count > 1 && v->next_colour == v->colour_index)
        v->next_colour = game_rand15() % v->colour_count;
}

void send_blend(sVarLight* v)
{
    const sColour& a = v->colours[v->colour_index];
    const sColour& b = v->colours[v->next_colour];
    const std::int64_t t = v->colour_elapsed, total = std::max(v->colour_time, 1);
    auto mix = [&](std::int32_t p, std::int32_t q) { return static_cast<std::int32_t>(p + (q - p) * t / total); };
    sColour c{static_cast<std::uint8_t>(mix(a.blue, b.blue)), static_cast<std::uint8_t>(mix(a.green, b.green)),
              static_cast<std::uint8_t>(mix(a.red, b.red)), static_cast<std::uint8_t>(mix(a.flag, b.flag))};
    send_msg1(v->light, sel.setcol, to_msg(&c));
    send_msg1(v->light, sel.setrange, mix(v->colour_range[v->colour_index], v->colour_range[v->next_colour]));
}

void advance_colour(sVarLight* v)
{
    v->colour_elapsed = 0;
    v->colour_count = std::max(v->colour_count, 1);
    if (v->rand_colour) {
        v->colour_index = game_rand15() % v->colour_count;
        draw_next(v);
    } else {
        v->colour_index = (v->colour_index + 1) % v->colour_count;
        v->next_colour = (v->colour_index + 1) % v->colour_count;
    }
    v->colour_time = v->rand_time ? std::max(game_rand15() % v->t_p_colour, 1) : v->colour_times[v->colour_index];
}

Msg varlight_fd_read(Object_id id, Msg block_msg)
{
    resend_msg_to_class1(movlight_class, id, block_msg);
    sVarLight* v = varlight_of(id);
    auto* block = from_msg<sParam_block>(block_msg);
    if (!v || !block || queued_for_kill(id))
        return id;
    v->jumps_colours = param_find_key(block, ":jumpscolours");
    if (param_find_key(block, ":colours")) {
        std::int32_t n = 0;
        param_read_int(block, &n);
        v->colour_count = std::clamp(n, 1, VARLIGHT_COLOURS);
        // The values follow ":colargb" when it stands, else the names follow the count.
        const bool argb = param_find_key(block, ":colargb");
        if (!argb) {
            param_find_key(block, ":colours");
            param_read_int(block, &n);
        }
        for (std::int32_t i = 0; i < v->colour_count; ++i) {
            v->colours[i] = {255, 255, 255, 255};
            v->colour_falloff[i] = FALLOFF_LINEAR;
            v->colour_range[i] = 8;
        }
        for (std::int32_t i = 0; i < std::clamp(n, 0, VARLIGHT_COLOURS); ++i) {
            if (argb) {
                std::int32_t c[6] = {};
                for (std::int32_t& x : c)
                    param_read_int(block, &x);
                v->colours[i] = {static_cast<std::uint8_t>(c[3]), static_cast<std::uint8_t>(c[2]),
                                 static_cast<std::uint8_t>(c[1]), static_cast<std::uint8_t>(c[0])};
                v->colour_range[i] = clamp_range_shift(c[4]);
                v->colour_falloff[i] = c[5];
            } else {
                char name[LIGHT_PROFILE_NAME_MAX + 1] = {};
                param_read_string(block, name, sizeof name);
                Light_profile p{};
                if (find_light_profile(name, &p)) {
                    v->colours[i] = p.colour;
                    v->colour_falloff[i] = p.falloff;
                    v->colour_range[i] = p.range_shift;
                }
            }
        }
    } else {
        // The light's colour with range shift and fall-off kind 0, as levels expect.
        v->colour_count = 1;
        const sLight* l = light_of(v->light);
        v->colours[0] = l ? l->colour : sColour{255, 255, 255, 255};
        v->colour_falloff[0] = 0;
        v->colour_range[0] = 0;
    }
    v->t_p_colour = 100;
    if (param_find_key(block, ":t_p_colour"))
        param_read_int(block, &v->t_p_colour);
    v->t_p_colour = std::max(v->t_p_colour, 1);
    for (std::int32_t i = 0; i < v->colour_count; ++i)
        v->colour_times[i] = v->t_p_colour;
    if (param_find_key(block, ":times"))
        for (std::int32_t i = 0; i < v->colour_count; ++i) {
            param_read_int(block, &v->colour_times[i]);
            v->colour_times[i] = std::max(v->colour_times[i], 1);
        }
    v->rand_time = param_find_key(block, ":randtime");
    v->rand_colour = param_find_key(block, ":randcolour");
    if (param_find_key(block, ":col_state")) {
        param_read_int(block, &v->colour_index);
        param_read_int(block, &v->colour_elapsed);
        v->colour_index = clamp_index(v->colour_index, v->colour_count);
        v->next_colour = clamp_index(v->next_colour, v->colour_count);
    } else {
        v->colour_index = 0;
        v->next_colour = 1 % v->colour_count;
        v->colour_elapsed = 0;
    }
    v->colour_time = v->colour_times[v->colour_index];
    if (v->rand_colour)
        draw_next(v);
    if (v->jumps_colours) {
        set_current(v);
    } else {
        send_blend(v);
        send_msg1(v->light, sel.setprofile, v->colour_falloff[v->colour_index]);
    }
    if (param_find_key(block, ":motor_activation") || param_find_key(block, ":ma")) {
        std::int32_t flash = 300, half = 100;
        if (param_find_key(block, ":flash_time"))
            param_read_int(block, &flash);
        if (param_find_key(block, ":half_strength_time"))
            param_read_int(block, &half);
        v->motor_time = 1;
        v->flash_time = std::clamp(flash, 0, 1 << 24) * 8;
        v->motor_end = v->flash_time + std::clamp(half, 0, 1 << 24) * 8;
    }
    return id;
}

Msg varlight_update(Object_id id)
{
    resend_msg_to_class0(movlight_class, id);
    sVarLight* v = varlight_of(id);
    if (!v || v->on <= 0 || dormant(v))
        return 0;
    const std::int32_t i = v->colour_index;
    if (v->motor_time && v->motor_time < v->motor_end) {
        if (v->motor_time < v->flash_time) {
            v->motor_time += frame_step;
            if (v->motor_time < v->flash_time) {
                sColour c = game_rand15() & 1 ? v->colours[i] : sColour{0, 0, 0, 255};
                send_msg1(v->light, sel.setcol, to_msg(&c));
            } else {
                sColour half = v->colours[i];
                half.blue /= 2;
                half.green /= 2;
                half.red /= 2;
                set_light(v, half, v->colour_falloff[i], v->colour_range[i]);
            }
        } else {
            v->motor_time += frame_step;
            if (v->motor_time >= v->motor_end)
                set_current(v);
        }
        return id;
    }
    if (v->colour_elapsed > v->colour_time) {
        advance_colour(v);
        set_current(v);
    } else if (!v->jumps_colours) {
        send_blend(v);
    }
    v->colour_elapsed += frame_time;
    return id;
}

Msg varlight_save_state(Object_id id, Msg file)
{
    sVarLight* v = varlight_of(id);
    sfile* f = file_arg(file);
    if (!v || !f || !resend_msg_to_class1(movlight_class, id, file))
        return 0;
    const std::int32_t head[] = {v->jumps_colours, v->colour_time, v->t_p_colour,
                                 v->rand_time,     v->rand_colour, v->colour_count};
    bool ok = write_state_ints(f, head, 6);
    for (std::int32_t i = 0; i < v->colour_count && ok; ++i) {
        const sColour& c = v->colours[i];
        const std::int32_t one[] = {c.flag, c.red, c.green, c.blue, v->colour_range[i], v->colour_falloff[i],
                                    v->colour_times[i]};
        ok = write_state_ints(f, one, 7);
    }
    const std::int32_t tail[] = {v->colour_index, v->next_colour, v->colour_elapsed,
                                 v->motor_time,   v->flash_time,  v->motor_end};
    return ok && write_state_ints(f, tail, 6);
}

Msg varlight_load_state(Object_id id, Msg file)
{
    sVarLight* v = varlight_of(id);
    sfile* f = file_arg(file);
    if (!v || !f || !resend_msg_to_class1(movlight_class, id, file))
        return 0;
    std::int32_t head[6] = {};
    if (!read_state_ints(f, head, 6) || head[5] < 1 || head[5] > VARLIGHT_COLOURS)
        return 0;
    v->jumps_colours = head[0];
    v->colour_time = std::max(head[1], 1);
    v->t_p_colour = std::max(head[2], 1);
    v->rand_time = head[3];
    v->rand_colour = head[4];
    v->colour_count = head[5];
    for (std::int32_t i = 0; i < v->colour_count; ++i) {
        std::int32_t one[7] = {};
        if (!read_state_ints(f, one, 7))
            return 0;
        v->colours[i] = {static_cast<std::uint8_t>(one[3]), static_cast<std::uint8_t>(one[2]),
                         static_cast<std::uint8_t>(one[1]), static_cast<std::uint8_t>(one[0])};
        v->colour_range[i] = clamp_range_shift(one[4]);
        v->colour_falloff[i] = one[5];
        v->colour_times[i] = std::max(one[6], 1);
    }
    std::int32_t tail[6] = {};
    if (!read_state_ints(f, tail, 6))
        return 0;
    v->colour_index = clamp_index(tail[0], v->colour_count);
    v->next_colour = clamp_index(tail[1], v->colour_count);
    v->colour_elapsed = tail[2];
    v->motor_time = tail[3];
    v->flash_time = tail[4];
    v->motor_end = tail[5];
    return 1;
}

}  // namespace

sMovLight* movlight_of(Object_id id)
{
    sClass* cls = object_class(id);
    return cls && movlight_class && is_ancestor(cls, movlight_class) ? instance_of<sMovLight>(id) : nullptr;
}

sVarLight* varlight_of(Object_id id)
{
    sClass* cls = object_class(id);
    return cls && varlight_class && is_ancestor(cls, varlight_class) ? instance_of<sVarLight>(id) : nullptr;
}

sClass* define_movlight_class()
{
    sClass* c = new_class(sizeof(sK_mobile_class), "MovLight", sizeof(sMovLight), k_mobile_class);
    add_methods(c, {
                       method("update", movlight_update),
                       pointer_method("fd_read", movlight_fd_read),
                       pointer_method("save_state", movlight_save_state),
                       pointer_method("load_state", movlight_load_state),
                       pointer_method("video_record_data", movlight_video_record_data),
                       pointer_method("video_replay", movlight_video_replay),
                       method("activate", movlight_activate),
                       method("deactivate", movlight_deactivate),
                   });
    intern_selectors({"activate", "deactivate", "setpriority"});
    sel.activate = getsym("activate");
    sel.deactivate = getsym("deactivate");
    sel.setpriority = getsym("setpriority");
    movlight_class = c;
    return c;
}

sClass* define_varlight_class()
{
    sClass* c = new_class(sizeof(sK_mobile_class), "VarLight", sizeof(sVarLight), movlight_class);
    add_methods(c, {
                       method("update", varlight_update),
                       pointer_method("fd_read", varlight_fd_read),
                       pointer_method("save_state", varlight_save_state),
                       pointer_method("load_state", varlight_load_state),
                   });
    intern_selectors({"setcol", "setprofile", "setrange"});
    sel.setcol = getsym("setcol");
    sel.setprofile = getsym("setprofile");
    sel.setrange = getsym("setrange");
    varlight_class = c;
    return c;
}
