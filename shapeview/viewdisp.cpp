#include "shapeview/viewdisp.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <vector>

#include "core/mouse.h"
#include "framework/app_loop.h"
#include "core/stop.h"
#include "Graph/gdriver.h"
#include "Graph/glight.h"
#include "Graph/gscreen.h"
#include "Graph/gview.h"

namespace {

bool list_made = false;
std::vector<std::unique_ptr<Viewer_light>> lights;
Viewer_light unlisted{};

struct Colour_entry {
    sColour requested;
    sColour effective;
};
std::array<Colour_entry, 5> colours{};
std::int32_t current_colour = 0;
std::int32_t colour_mode = 1;
std::int32_t pulse_phase = 0;

bool true_colour() { return (gscreen.caps & SCAP_TRUE_COLOUR) != 0; }

std::uint8_t scaled(std::uint8_t channel)
{
    double v = channel * static_cast<double>(glights.gamma);
    return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}

void make_effective(Colour_entry& e)
{
    if (true_colour()) {
        e.effective = e.requested;
        return;
    }
    // Palette modes read only the first byte (intensity) and the alpha.
    e.effective.flag = e.requested.flag;
    e.effective.blue = std::max({e.requested.blue, e.requested.green, e.requested.red});
}

std::uint32_t argb(const sColour& c)
{
    return static_cast<std::uint32_t>(c.flag) << 24 | static_cast<std::uint32_t>(c.red) << 16 |
           static_cast<std::uint32_t>(c.green) << 8 | c.blue;
}

GLight* light_by_handle(std::int32_t handle)
{
    if (handle < 1 || handle > MAX_LIGHTS)
        return nullptr;
    std::int32_t slot = glights.handles[handle];
    if (slot <= 0 || slot > MAX_LIGHTS)
        return nullptr;
    return &glights.lights[slot - 1];
}

// Matrices handed out by new_angle_matrix come from blocks of 64 kept for the
// life of the program.
std::vector<std::unique_ptr<GMatrix[]>> matrix_blocks;
std::vector<GMatrix*> free_matrices;

std::int32_t cursor_clipped = 0;

}  // namespace

std::int32_t viewer_new_light_list()
{
    if (list_made)
        viewer_free_lights();
    lights.clear();
    list_made = true;
    return 1;
}

std::int32_t viewer_free_lights()
{
    lights.clear();
    list_made = false;
    return 1;
}

Viewer_light* viewer_add_light(const GVector& position, const sColour* colour, std::int32_t falloff_shift,
                               const GVector* direction)
{
    const sColour white{255, 255, 255, 255};
    std::int32_t handle = add_light(position, colour ? *colour : white, falloff_shift, direction);
    if (handle <= 0) {
        unlisted = Viewer_light{};
        return &unlisted;
    }
    auto record = std::make_unique<Viewer_light>();
    record->handle = handle;
    record->position = position;
    record->falloff_shift = falloff_shift;
    record->colour = colour ? *colour : white;
    record->direction = direction ? *direction : GVector{0, 0, 0};
    lights.push_back(std::move(record));
    return lights.back().get();
}

std::int32_t viewer_light_count() { return static_cast<std::int32_t>(lights.size()); }

std::int32_t viewer_set_colour(std::int32_t index, const sColour& colour)
{
    if (index < 0 || index > 4)
        return 0;
    colours[index].requested = colour;
    make_effective(colours[index]);
    return 1;
}

void viewer_refresh_colours()
{
    for (Colour_entry& e : colours)
        make_effective(e);
}

std::int32_t viewer_select_colour(std::int32_t index)
{
    if (index < 0 || index > 4)
        return 0;
    current_colour = index;
    return 1;
}

void viewer_colour_defaults()
{
    const std::uint8_t greys[5] = {64, 128, 192, 255, 255};
    for (std::int32_t i = 0; i < 5; ++i)
        viewer_set_colour(i, sColour{greys[i], greys[i], greys[i], 255});
}

void viewer_colour_mode(std::int32_t mode)
{
    if (mode == 1)
        set_shaders(shade_point_sun, shade_line_sun);
    else if (mode == 2 || mode == 3)
        set_shaders(viewer_point_colour, viewer_line_colour);
    else
        return;
    colour_mode = mode;
}

std::int32_t viewer_current_colour_mode() { return colour_mode; }

std::int32_t viewer_pulse_colour()
{
    pulse_phase += frame_time;
    if (pulse_phase >= 200)
        pulse_phase = 0;
    std::int32_t level = (pulse_phase > 100 ? 200 - pulse_phase : pulse_phase) * 255 / 100;
    auto g = static_cast<std::uint8_t>(level);
    viewer_set_colour(4, sColour{g, g, g, 255});
    return 1;
}

const sColour& viewer_effective_colour(std::int32_t index) { return colours[std::clamp(index, 0, 4)].effective; }

void viewer_point_colour(const GPoint*, const GVector&, GVertex* vertex)
{
    if (!(gshade.element_flags & EF_UNLIT)) {
        vertex->colour = argb(colours[current_colour].effective);
        vertex->flags |= VERTEX_LIT_TEXTURE;
    } else if (!gshade.untextured) {
        vertex->colour = 0xFFFFFFFFu;
    }
    vertex->specular = 0xFF000000u;
}

void viewer_line_colour(const GPoint*, const GPoint*, const GVector&, GVertex* va, GVertex* vb)
{
    if (!(gshade.element_flags & EF_UNLIT)) {
        va->colour = vb->colour = argb(colours[current_colour].effective);
        va->flags |= VERTEX_LIT_TEXTURE;
        vb->flags |= VERTEX_LIT_TEXTURE;
    }
    va->specular = vb->specular = 0xFF000000u;
}

void light_set_position(std::int32_t handle, const GVector& position)
{
    if (GLight* l = light_by_handle(handle))
        l->position = position;
}

void light_set_colour(std::int32_t handle, const sColour& colour)
{
    GLight* l = light_by_handle(handle);
    if (!l)
        return;
    l->flag = colour.flag;
    if (true_colour()) {
        l->red = scaled(colour.red);
        l->green = scaled(colour.green);
        l->blue = scaled(colour.blue);
    } else {
        l->blue = scaled(std::max({colour.blue, colour.green, colour.red}));
    }
}

GMatrix* new_angle_matrix(const GAngles& angles)
{
    if (free_matrices.empty()) {
        std::unique_ptr<GMatrix[]> block(new (std::nothrow) GMatrix[64]);
        if (!block)
            stop("No memory for new matrices");
        for (int i = 63; i >= 0; --i)
            free_matrices.push_back(&block[i]);
        matrix_blocks.push_back(std::move(block));
    }
    GMatrix* m = free_matrices.back();
    free_matrices.pop_back();
    *m = identity_matrix;
    matrix_rotate_y(m, angles.heading);
    matrix_rotate_x(m, angles.pitch);
    matrix_rotate_z(m, angles.roll);
    return m;
}

std::int32_t mouse_clip_cursor(std::int32_t on)
{
    std::int32_t before = cursor_clipped;
    if ((on != 0) != (cursor_clipped != 0)) {
        cursor_clipped = on ? 1 : 0;
        mouse_set_captured(cursor_clipped);
    }
    return before;
}
