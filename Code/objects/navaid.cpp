// Navigation beacons (see navaid.h).

#include "Code/objects/navaid.h"

#include "Code/objects/classdef.h"
#include "Code/objects/gameutil.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/objlists.h"
#include "Code/objects/utils.h"
#include "Code/objects/visual.h"
#include "Graph/draw2d.h"
#include "Graph/gmatrix.h"
#include "Graph/gscreen.h"
#include "Graph/gview.h"

#include <algorithm>
#include <cstdlib>

// Draws a pair of brackets on the screen around each active beacon. The overlay handler projects
// the beacon's position, sizes the brackets by distance, picks a colour by distance and viewing
// side, and gives up if they would reach too far outside a bordered view. The other handlers set,
// switch, save and load the two values that steer this, the active flag and the approach radius.
sClass* navaid_class = nullptr;

namespace {

constexpr sColour normal_colour{255, 20, 0, 255};    // blue, green, red, alpha
constexpr sColour approach_colour{255, 30, 0, 255};

// Null for objects of other classes, and for everything until define_navaid_class has run.
sNavaid* navaid_of(Object_id id)
{
    sClass* cls = object_class(id);
    return cls && navaid_class && is_ancestor(cls, navaid_class) ? instance_of<sNavaid>(id) : nullptr;
}

sfile* file_arg(Msg file)
{
    sfile* f = from_msg<sfile>(file);
    return f && f->stream ? f : nullptr;
}

// The viewer lies in front of the beacon, inside the cone of its forward axis.
bool seen_from_front(const sNavaid* n)
{
    // Uses the view object's position if that object exists, else the position held by the view
    // itself.
    const sBase* viewer = object_class(viewer_object()) ? instance_of<sBase>(viewer_object()) : nullptr;
    const GVector eye = viewer ? viewer->pos : gview.viewer;
    GVector r{};
    // Brings the offset to the viewer into the beacon's own axes, where z points forward. There
    // (300, 100, 500) is inside the cone and (600, 0, 500) is outside.
    unrotate_vector({eye.x - n->pos.x, eye.y - n->pos.y, eye.z - n->pos.z}, r, n->matrix ? n->matrix : &n->orientation);
    return r.z > 0 && std::abs(r.x) < r.z && std::abs(r.y) < r.z;
}

Msg navaid_draw_overlay(Object_id id)
{
    const sNavaid* n = navaid_of(id);
    if (!n || !n->active)
        return 0;
    std::int32_t sx = 0, sy = 0, d = 0;
    // Distances of 0 or less must stop here, because navaid_bracket_size divides by d.
    if (!get_screen_coord(n->pos, &sx, &sy, &d) || d <= 0)
        return 0;
    const View_geometry g = view_geometry(gscreen.width, gscreen.height, view_border);
    const std::int32_t a = navaid_bracket_size(d, g.view_width);
    const sColour* colour = d < n->approach_radius && seen_from_front(n) ? &approach_colour : &normal_colour;
    // The brackets may overlap the border by less than 10 pixels: with a border of 40, a left edge
    // at 31 is drawn and one at 30 is not. Without a border there is no such test.
    if (view_border > 0 &&
        (sx - a <= g.border_x - 10 || sx + a >= gscreen.width - g.border_x + 10 || sy - a <= g.border_y - 10 ||
         sy + a >= gscreen.height - g.border_y + 10))
        return 0;
    draw_line(sx - a, sy - a, sx - a, sy + a, colour);
    draw_line(sx + a, sy - a, sx + a, sy + a, colour);
    draw_line(sx + a, sy - a, sx + a - 4, sy - a, colour);
    draw_line(sx + a, sy + a, sx + a - 4, sy + a, colour);
    draw_line(sx - a, sy - a, sx - a + 4, sy - a, colour);
    draw_line(sx - a, sy + a, sx - a + 4, sy + a, colour);
    return 0;
}

Msg navaid_fd_read(Object_id id, Msg block_msg)
{
    resend_msg_to_class1(k_world_class, id, block_msg);
    sNavaid* n = navaid_of(id);
    auto* block = from_msg<sParam_block>(block_msg);
    if (!n)
        return 0;
    // Set before the block is looked at, so a beacon without these keys is inactive with a radius
    // of 200.
    n->active = 0;
    n->approach_radius = 200;
    if (!block || queued_for_kill(id))
        return id;
    if (param_find_key(block, ":active"))
        param_read_int(block, &n->active);
    if (param_find_key(block, ":approach_radius"))
        param_read_int(block, &n->approach_radius);
    // Reached only by beacons that are not queued for kill.
    if (navaids_list)
        list_push_tail(static_cast<std::uintptr_t>(id), navaids_list);
    return id;
}

// One body serves both messages: activate uses it with 1, deactivate with 0.
template <std::int32_t on>
Msg navaid_switch(Object_id id)
{
    sNavaid* n = navaid_of(id);
    if (!n)
        return 0;
    n->active = on;
    return id;
}

// The base class part comes first, then the two values in the order load_state expects. Success is
// 1 here, not the id.
Msg navaid_save_state(Object_id id, Msg file)
{
    sNavaid* n = navaid_of(id);
    sfile* f = file_arg(file);
    if (!n || !f || !resend_msg_to_class1(k_world_class, id, file))
        return 0;
    const std::int32_t a[] = {n->active, n->approach_radius};
    return write_state_ints(f, a, 2) ? 1 : 0;
}

Msg navaid_load_state(Object_id id, Msg file)
{
    sNavaid* n = navaid_of(id);
    sfile* f = file_arg(file);
    // Read into a local array, so a failed read leaves both fields unchanged.
    std::int32_t a[2] = {};
    if (!n || !f || !resend_msg_to_class1(k_world_class, id, file) || !read_state_ints(f, a, 2))
        return 0;
    n->active = a[0];
    n->approach_radius = a[1];
    return 1;
}

}  // namespace

std::int32_t navaid_bracket_size(std::int32_t d, std::int32_t view_width)
{
    // The size falls with distance and is held between 10 and 100: d = 5 gives 100, d = 100 gives
    // 10 + 4 = 14, and d = 1000 gives 5, raised to 10. Views up to 400 wide halve the result, so
    // 14 becomes 7.
    const std::int32_t q = 1000 / d;
    std::int32_t a = std::max(q < 96 ? q + 4 : 100, 10);
    if (view_width <= 400)
        a >>= 1;
    return a;
}

sClass* define_navaid_class()
{
    sClass* c = new_class(sizeof(sClass), "Navaid", sizeof(sNavaid), k_world_class);
    add_methods(c, {
                       method("draw_overlay", navaid_draw_overlay),
                       pointer_method("fd_read", navaid_fd_read),
                       method("activate", navaid_switch<1>),
                       method("deactivate", navaid_switch<0>),
                       pointer_method("save_state", navaid_save_state),
                       pointer_method("load_state", navaid_load_state),
                   });
    navaid_class = c;
    return c;
}
