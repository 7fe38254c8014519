/*
 * Keeps the display state of the shape viewer: its light records, a table of five colours, a
 * depth-sorted way to draw an element, pooled matrices and the cursor clip. A colour is stored as
 * requested, turned into an effective one for the screen's capabilities, and read from there by
 * the shading callbacks that viewer_colour_mode() installs. Sorted drawing is switched on per
 * element through its draw pointer. The state is file-level and has no locking, so calls must come
 * from one thread.
 */
#include "shapeview/viewdisp.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <vector>

#include "core/list.h"
#include "core/mouse.h"
#include "core/stop.h"
#include "framework/app_loop.h"
#include "Graph/gdriver.h"
#include "Graph/glight.h"
#include "Graph/graster.h"
#include "Graph/gscreen.h"
#include "Graph/gsubdiv.h"
#include "Graph/gview.h"

namespace {

bool list_made = false;
// Held by pointer so that records handed out by viewer_add_light() stay put when the vector grows.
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
    // The strongest channel becomes the intensity: 10, 200, 30 gives 200. The effective red and
    // green keep their earlier values.
    e.effective.blue = std::max({e.requested.blue, e.requested.green, e.requested.red});
}

std::uint32_t argb(const sColour& c)
{
    // Each channel is widened to unsigned first, as shifting a promoted int left by 24 could reach
    // the sign bit.
    return static_cast<std::uint32_t>(c.flag) << 24 | static_cast<std::uint32_t>(c.red) << 16 |
           static_cast<std::uint32_t>(c.green) << 8 | c.blue;
}

// Handles and slots both count from 1, and a slot of 0 or less means no light. With handles[1]
// equal to 3, handle 1 answers lights[2].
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

// Destroys the records, so pointers from viewer_add_light() are dead afterwards, except the one to
// the shared fallback.
std::int32_t viewer_free_lights()
{
    lights.clear();
    list_made = false;
    return 1;
}

// Never answers null. When no handle is granted, the caller gets the shared fallback record, which
// is reset on each such failure and does not count in viewer_light_count().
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

// Effective colours depend on gscreen.caps, so this must run again after those change.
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

// Modes 2 and 3 install the same callbacks and differ only in the number remembered. Any other
// mode leaves both callbacks and mode as they were.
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
    // A triangle wave: phase 50 gives 127, 100 gives 255, and 150 folds back to 50 and gives 127
    // again.
    std::int32_t level = (pulse_phase > 100 ? 200 - pulse_phase : pulse_phase) * 255 / 100;
    auto g = static_cast<std::uint8_t>(level);
    viewer_set_colour(4, sColour{g, g, g, 255});
    return 1;
}

// An index out of range is clamped, not refused as in viewer_set_colour(): 9 reads entry 4.
const sColour& viewer_effective_colour(std::int32_t index) { return colours[std::clamp(index, 0, 4)].effective; }

// Lit elements take the selected colour. Unlit ones become white when textured, and otherwise keep
// the colour already in the vertex.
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

// Answers 1 when a reaches farther than b. With a at 10..20 and b at 5..10 the first test gives 1;
// swapped, the second gives 0. Overlapping ranges compare their far ends, and equal ones give 0.
int viewer_depth_compare(std::uintptr_t a_data, std::uintptr_t b_data)
{
    const Poly_depth& a = *reinterpret_cast<const Poly_depth*>(a_data);
    const Poly_depth& b = *reinterpret_cast<const Poly_depth*>(b_data);
    if (b.farthest <= a.nearest && b.farthest < a.farthest)
        return 1;
    if (a.farthest <= b.nearest && b.nearest > a.nearest)
        return 0;
    return b.farthest < a.farthest ? 1 : 0;
}

void viewer_set_sorted_draw(std::int32_t on, GElement* element)
{
    if (!element || element->state != E_SHAPE)
        return;  // split shapes draw as parts of their own
    element->draw = on ? viewer_sorted_draw : draw_shape_element;
}

std::int32_t viewer_sorted_draw(GElement* e, std::int32_t depth, std::int32_t radius)
{
    raster_begin_element(e);
    GShape* shape = e->shape();
    const std::int32_t* m = (e->matrix ? e->matrix : &identity_matrix)->m;
    // Only the turn counts (no translation); 64-bit sums, since large shapes
    // overflow 32 bits.
    std::vector<Poly_depth> depths;
    for (GPolygon* p = shape->chain; p; p = p->next) {
        Poly_depth d{p, INT32_MAX, INT32_MIN};
        for (std::int32_t k = 0; k < p->count; ++k) {
            const GVector& v = p->points[k]->pos;
            // Matrix entries are fixed point with 4096 as one: m[8] = 4096 and z = 50, the other
            // entries zero, give 50.
            std::int64_t z = (std::int64_t{m[2]} * v.x + std::int64_t{m[5]} * v.y + std::int64_t{m[8]} * v.z) >> 12;
            std::int32_t z32 = static_cast<std::int32_t>(std::clamp<std::int64_t>(z, INT32_MIN, INT32_MAX));
            d.nearest = std::min(d.nearest, z32);
            d.farthest = std::max(d.farthest, z32);
        }
        depths.push_back(d);
    }
    if (depths.empty())
        return 1;
    sList_node* order = list_new();
    // The list holds addresses into depths, so the vector must not grow until the list is freed.
    for (Poly_depth& d : depths)
        list_push_tail(reinterpret_cast<std::uintptr_t>(&d), order);
    list_sort(order, viewer_depth_compare);
    // Relinks the shape's own chain in sorted order, which therefore outlasts this call. The
    // closing null matters: the last polygon's old next pointer could otherwise lead back into the
    // chain.
    GPolygon** link = &shape->chain;
    for (sList_node* n = order->next; n != order; n = n->next) {
        GPolygon* p = reinterpret_cast<Poly_depth*>(n->data)->polygon;
        *link = p;
        link = &p->next;
    }
    *link = nullptr;
    list_free(order);

    const bool in_front = radius < depth;
    const bool perspective = (gscreen.effective_flags & RF_PERSPECTIVE) != 0;
    // Widened because four times the radius may overflow 32 bits. Radius 300 at depth 1000 is in
    // front, and near since 1200 exceeds 1000.
    const bool near = 4 * std::int64_t{radius} > depth;
    for (GPolygon* p = shape->chain; p; p = p->next) {
        gshade.recompute = 1;
        if (!in_front)
            draw_gpolygon_clipped(p);
        else if (!perspective && near && p->texture)
            draw_gpolygon_subdivided(p);
        else
            draw_gpolygon(p);
    }
    return 1;
}

void light_set_position(std::int32_t handle, const GVector& position)
{
    if (GLight* l = light_by_handle(handle))
        l->position = position;
}

// Gamma is applied here, once, so a later gamma change needs the colour set again. The viewer's
// own record is not updated.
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
        // Pushed backwards so that matrices are taken from the block's start upwards. Moving the
        // block's owner below leaves these addresses valid.
        for (int i = 63; i >= 0; --i)
            free_matrices.push_back(&block[i]);
        matrix_blocks.push_back(std::move(block));
    }
    GMatrix* m = free_matrices.back();
    free_matrices.pop_back();
    *m = identity_matrix;
    // Rotations do not commute, so this order is part of what the angles mean.
    matrix_rotate_y(m, angles.heading);
    matrix_rotate_x(m, angles.pitch);
    matrix_rotate_z(m, angles.roll);
    return m;
}

// Answers the previous state, so a caller can restore it later. The mouse is told only of real
// changes; any nonzero value counts as on.
std::int32_t mouse_clip_cursor(std::int32_t on)
{
    std::int32_t before = cursor_clipped;
    if ((on != 0) != (cursor_clipped != 0)) {
        cursor_clipped = on ? 1 : 0;
        mouse_set_captured(cursor_clipped);
    }
    return before;
}
