// Trigger volumes Volume and Excvol (see volume.h).

#include "Code/objects/volume.h"

#include "Code/objects/classdef.h"
#include "Code/objects/gameutil.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/kmobile.h"
#include "Code/objects/objlists.h"
#include "Code/objects/utils.h"
#include "core/stop.h"
#include "Graph/fixfont.h"
#include "Graph/gsurface.h"
#include "World/object.h"

#include <cstdio>
#include <vector>

// Keeps invisible boxes and tells them when objects enter, stay in or leave them. Reading a volume
// gives it two id lists and puts it on volumes_list; its update later takes it off or puts it back
// as its room stops or starts being drawn. update_volumes copies the ids of both global lists and
// gives the listed volumes their turns in run_volume, which compares this pass with the previous
// one and sends the actions. An action may kill a volume or an object, so the pass holds ids and
// looks the instance up again after sending. define_volume_class must run first, and
// reset_volume_lists before a volume is read.
sClass* volume_class = nullptr;
sClass* excvol_class = nullptr;

namespace {

// Null until define_volume_class fills it; Excvol shares the same symbols, as its methods are
// copies.
struct Selectors {
    sSymbol *entry_action, *exit_action, *continuous_action, *in_drawn_room, *update_room, *draw_debug_overlay;
} sel{};

// Clearing the pointers lets kill and destroy both call this on one volume. They also mark it as
// finished: run_volume and update_volume_activation do nothing for a volume without lists.
void free_lists(sVolume* v)
{
    if (v->curr_list)
        list_free(v->curr_list);
    if (v->prev_list)
        list_free(v->prev_list);
    v->curr_list = v->prev_list = nullptr;
}

// Must happen before the instance goes: update_volumes stops the program when a listed id is no
// longer a volume.
void unlist(Object_id id, sVolume* v)
{
    if (volumes_list)
        list_remove(static_cast<std::uintptr_t>(id), volumes_list);
    v->listed = 0;
}

bool on_volumes_list(Object_id id)
{
    return volumes_list && list_contains(static_cast<std::uintptr_t>(id), volumes_list);
}

// Sums are taken in 64 bits, so a box near the end of the 32-bit range does not wrap round. The
// faces count as inside: with centre 100 and radius 10 on an axis, 90 and 110 are in and 111 is
// out. A negative radius contains nothing.
bool inside_box(const sVolume* v, const GVector& p)
{
    const std::int64_t c[3] = {std::int64_t{v->pos.x} + v->offset.x, std::int64_t{v->pos.y} + v->offset.y,
                               std::int64_t{v->pos.z} + v->offset.z};
    const std::int64_t r[3] = {v->radii.x, v->radii.y, v->radii.z};
    const std::int64_t q[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; ++i)
        if (q[i] < c[i] - r[i] || q[i] > c[i] + r[i])
            return false;
    return true;
}

// Looks the class up first, so an id whose object has gone gives null instead of an instance.
const sBase* base_of(Object_id id)
{
    return object_class(id) ? instance_of<sBase>(id) : nullptr;
}

Msg volume_fd_read(Object_id id, Msg block_msg)
{
    sVolume* v = volume_of(id);
    auto* block = from_msg<sParam_block>(block_msg);
    if (!v || !volumes_list) {
        // Never read, never listed: it would stay until the dynamic objects go.
        if (v)
            queue_kill_object(id);
        return 0;
    }
    // The parent reads its part first, as its handling may queue the object for kill, which is
    // tested below. The lists and defaults are set before that test, so a rejected volume still
    // holds valid fields until it is destroyed.
    resend_msg_to_class1(k_world_class, id, block_msg);
    free_lists(v);
    v->curr_list = list_new();
    v->prev_list = list_new();
    v->on = 1;
    v->radii = {1, 1, 1};
    v->offset = {0, 0, 0};
    v->vflags = 0;
    // Rejected by the difficulty filter: no key read and not listed, so that
    // its destroy has nothing to take back.
    if (queued_for_kill(id) || !block)
        return id;
    if (param_find_key(block, ":on"))
        param_read_int(block, &v->on);
    if (param_find_key(block, ":radii")) {
        param_read_int(block, &v->radii.x);
        param_read_int(block, &v->radii.y);
        param_read_int(block, &v->radii.z);
    }
    if (param_find_key(block, ":vflags"))
        param_read_int(block, &v->vflags);
    // Runs with or without a :radii key, so the default of 1 counts as file units too. The offset
    // is scaled only when its key is read, since its default is 0.
    v->radii = {scale_file_units(v->radii.x), scale_file_units(v->radii.y), scale_file_units(v->radii.z)};
    if (param_find_key(block, ":offset")) {
        param_read_int(block, &v->offset.x);
        param_read_int(block, &v->offset.y);
        param_read_int(block, &v->offset.z);
        v->offset = {scale_file_units(v->offset.x), scale_file_units(v->offset.y), scale_file_units(v->offset.z)};
    }
    // ":curr" would put names where ids belong; it is not read.
    list_push_head(static_cast<std::uintptr_t>(id), volumes_list);
    // Goes together with the push: update_volume_activation trusts this flag and would push a
    // second node for the id if it were 0.
    v->listed = 1;
    v->render_flags |= 0x02;
    // Excvol is a copy and not a descendant, so the shared method has to ask for the class.
    // Without an :on key the count goes from 1 to 0, and one activate switches the volume on.
    if (excvol_class && is_ancestor(object_class(id), excvol_class))
        --v->on;
    return id;
}

Msg volume_draw(Object_id id)
{
    if (sVolume* v = volume_of(id))
        v->render_flags |= 0x02 | 0x08;
    return 0;
}

Msg volume_is_volume(Object_id id)
{
    return volume_of(id) ? 1 : 0;
}

Msg kill_volume(Object_id id)
{
    sVolume* v = volume_of(id);
    if (!v)
        return 0;
    free_lists(v);
    unlist(id, v);
    return resend_msg_to_class0(k_world_class, id);
}

// `on` is a count, not a flag: a volume at 1 that is activated twice stands at 3 and needs three
// deactivates to stop acting.
Msg volume_activate(Object_id id)
{
    sVolume* v = volume_of(id);
    if (!v)
        return 0;
    ++v->on;
    return id;
}

Msg volume_deactivate(Object_id id)
{
    sVolume* v = volume_of(id);
    if (!v)
        return 0;
    // Stops at 0, so surplus deactivates are not owed against a later activate.
    if (v->on > 0)
        --v->on;
    return id;
}

// The list is a ring whose head holds no id, so the walk ends on returning to the head. The count
// goes first; a null or empty list is written as a count of 0 with no ids after it.
bool save_id_list(sfile* f, sList_node* list)
{
    std::vector<std::int32_t> ids;
    if (list)
        for (sList_node* n = list->next; n != list; n = n->next)
            ids.push_back(static_cast<std::int32_t>(n->data));
    const std::int32_t count = static_cast<std::int32_t>(ids.size());
    return write_state_ints(f, &count, 1) && (ids.empty() || write_state_ints(f, ids.data(), count));
}

// Ids keep their saved order, so that a loaded volume saves the same lines.
bool load_id_list(sfile* f, sList_node* list)
{
    std::int32_t count = 0;
    // The count comes from the file, so it is checked before it drives the loop. A failure part of
    // the way leaves the ids read so far in the list.
    if (!read_state_ints(f, &count, 1) || count < 0 || count > ID_LIST_MAX)
        return false;
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t id = 0;
        if (!read_state_ints(f, &id, 1))
            return false;
        // Going through the unsigned 32-bit type keeps the upper half zero where uintptr_t is
        // wider, even for an id that reads as negative.
        list_push_tail(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(id)), list);
    }
    return true;
}

// The order is the file format and must match volume_load_state: parent, on and vflags, radii,
// offset, current ids, previous ids, then room_known and listed. The && chain stops at the first
// failed write.
Msg volume_save_state(Object_id id, Msg file)
{
    sVolume* v = volume_of(id);
    sfile* f = state_file(file);
    if (!v || !f || !resend_msg_to_class1(k_world_class, id, file))
        return 0;
    const std::int32_t a[] = {v->on, v->vflags};
    const std::int32_t b[] = {v->room_known, v->listed};
    return write_state_ints(f, a, 2) && write_state_vector(f, v->radii) && write_state_vector(f, v->offset) &&
                   save_id_list(f, v->curr_list) && save_id_list(f, v->prev_list) && write_state_ints(f, b, 2)
               ? 1
               : 0;
}

Msg volume_load_state(Object_id id, Msg file)
{
    sVolume* v = volume_of(id);
    sfile* f = state_file(file);
    if (!v || !f || !resend_msg_to_class1(k_world_class, id, file))
        return 0;
    // Both lists are made anew, so ids from before the load cannot mix with the loaded ones and
    // cause false exit actions.
    free_lists(v);
    v->curr_list = list_new();
    v->prev_list = list_new();
    std::int32_t a[2] = {};
    if (!read_state_ints(f, a, 2) || !read_state_vector(f, &v->radii) || !read_state_vector(f, &v->offset) ||
        !load_id_list(f, v->curr_list) || !load_id_list(f, v->prev_list))
        return 0;
    v->on = a[0];
    v->vflags = a[1];
    if (!read_state_ints(f, a, 2))
        return 0;
    v->room_known = a[0];
    v->listed = a[1];
    return 1;
}

// Has to go on running while the volume is off volumes_list, because this is the step that puts it
// back when its room is drawn again.
Msg volume_update(Object_id id)
{
    if (sVolume* v = volume_of(id))
        update_volume_activation(id, v);
    return id;
}

// Works after kill_volume as well as without it, since the lists are freed only if still there.
Msg volume_destroy(Object_id id)
{
    if (sVolume* v = volume_of(id)) {
        unlist(id, v);
        free_lists(v);
    }
    return resend_msg_to_class0(k_world_class, id);
}

Msg volume_check_inside(Object_id id, Msg object, Msg even_if_off)
{
    // Compared with 0 before narrowing, so a wide value with empty low bits still counts as true.
    return object_in_volume(static_cast<Object_id>(object), id, static_cast<std::int32_t>(even_if_off != 0));
}

// Answers 1 when the old position is inside the box and the new one is not. `out` may be null;
// otherwise it receives a normal pointing back into the box, and it stays untouched when the
// answer is 0.
Msg volume_is_exiting(Object_id id, Msg new_pos, Msg old_pos, Msg even_if_off, Msg out)
{
    const sVolume* v = volume_of(id);
    const auto* now = from_msg<const GVector>(new_pos);
    const auto* was = from_msg<const GVector>(old_pos);
    if (!v || !now || !was || (v->on == 0 && !even_if_off))
        return 0;
    if (!inside_box(v, *was) || inside_box(v, *now))
        return 0;
    // The normal only for a crossing: with no axis crossed there is none.
    if (auto* n = from_msg<GVector>(out)) {
        const std::int64_t c[3] = {std::int64_t{v->pos.x} + v->offset.x, std::int64_t{v->pos.y} + v->offset.y,
                                   std::int64_t{v->pos.z} + v->offset.z};
        const std::int64_t r[3] = {v->radii.x, v->radii.y, v->radii.z};
        const std::int64_t p[3] = {now->x, now->y, now->z};
        std::int32_t d[3] = {};
        int crossed = 0;
        for (int i = 0; i < 3; ++i) {
            // For a box centred on 0 with radii 10 and a new position of (12, 0, -15), d is (-1,
            // 0, 1) and crossed is 2, which gives the normal (-2896, 0, 2896).
            d[i] = p[i] > c[i] + r[i] ? -1 : p[i] < c[i] - r[i] ? 1 : 0;
            crossed += d[i] != 0;
        }
        // Indexed by the number of axes crossed: 4096 divided by the square root of 1, 2 or 3, so
        // the normal's length stays about 4096 for a face, an edge or a corner.
        static constexpr std::int32_t scale[4] = {0, 4096, 2896, 2365};
        if (crossed < 1 || crossed > 3)
            stop("crossed count silly!");
        *n = {d[0] * scale[crossed], d[1] * scale[crossed], d[2] * scale[crossed]};
    }
    return 1;
}

// The overlay colours of the volume kinds.
constexpr sColour grav_col{255, 0, 255, 255};
constexpr sColour robgrav_col{255, 200, 0, 255};
constexpr sColour wind_col{155, 0, 155, 255};
constexpr sColour cam_col{255, 155, 155, 255};
constexpr sColour mess_col{5, 10, 255, 255};
constexpr sColour vis_col{25, 255, 25, 255};
constexpr sColour default_col{155, 155, 155, 255};
constexpr sColour text_col{255, 255, 255, 255};

// Compares the whole mask, not single bits: a volume with both VOL_WIND and VOL_VISUAL gets the
// default colour.
const sColour& overlay_colour(std::int32_t vflags)
{
    switch (vflags) {
    case VOL_GRAVITY:
    case VOL_PGRAVITY:
        return grav_col;
    case VOL_WIND:
        return wind_col;
    case VOL_VISUAL:
        return vis_col;
    case VOL_MESSAGE:
        return mess_col;
    case VOL_FIXEDCAM:
        return cam_col;
    case VOL_ROBGRAVITY:
        return robgrav_col;
    default:
        return default_col;
    }
}

// Each printable glyph counts its width plus one pixel of spacing; characters outside the font's
// range add nothing.
std::int32_t text_width(const FixedFont* font, const char* text)
{
    std::int32_t w = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c)
        if (*c >= 32 && *c < 32 + FIXED_FONT_GLYPHS)
            w += font->widths[*c - 32u] + 1;
    return w;
}

Msg volume_draw_debug_overlay(Object_id id)
{
    const sVolume* v = volume_of(id);
    if (!v) {
        sClass* cls = object_class(id);
        stop("%d isnt a volume <%s>", static_cast<int>(id), cls ? cls->name : "");
    }
    const sColour& colour = overlay_colour(v->vflags);
    const GVector box[2] = {{v->offset.x - v->radii.x, v->offset.y - v->radii.y, v->offset.z - v->radii.z},
                            {v->offset.x + v->radii.x, v->offset.y + v->radii.y, v->offset.z + v->radii.z}};
    draw_debug_box(id, box, nullptr, 400, &colour);
    std::int32_t x = 0, y = 0, depth = 0;
    const FixedFont* font = font_current();
    // The text needs a font and a position in front of the viewer at a depth below 40; the box is
    // drawn regardless. The text sits at the volume's position, not at the centre of an offset
    // box.
    if (font && get_screen_coord(v->pos, &x, &y, &depth) && depth > 0 && depth < 40) {
        char value[16];
        std::snprintf(value, sizeof value, "%d", static_cast<int>(v->on));
        font_draw_text(x - 5, y, "on", &colour);
        font_draw_text(x + 5 - text_width(font, value), y, value, &colour);
    }
    return 0;
}

// One volume's turn of the pass; ends early when an action takes the volume
// off volumes_list.
void run_volume(Object_id vid, const std::vector<Object_id>& objects)
{
    sVolume* v = volume_of(vid);
    if (!v || !v->curr_list || !v->prev_list)
        return;
    // The ids of the last pass become prev_list and the emptied list becomes curr_list. If A and B
    // were inside and now B and C are, B is moved out of prev_list and gets the continuous action,
    // C gets entry and continuous, and A, left over in prev_list, gets exit.
    list_clear(v->prev_list);
    std::swap(v->curr_list, v->prev_list);
    for (Object_id oid : objects) {
        // The previous object's action may have killed the volume or freed its lists, so the old
        // pointer cannot be used again.
        v = volume_of(vid);
        if (!v || !v->curr_list || !on_volumes_list(vid))
            return;
        // Only moving objects carry a volume mask; one taken off the list
        // during the pass is not visited.
        const sK_mobile* m = k_mobile_of(oid);
        // A skipped object stays in prev_list if it was there. Switching a volume off, or clearing
        // the shared mask bit, therefore sends exit for an object that is still inside the box.
        if (!m || !(m->list_flags & (LIST_VOLUME_TESTED << LIST_IN_SHIFT)) || !(m->vflags & v->vflags) ||
            v->on == 0 || !inside_box(v, m->pos))
            continue;
        list_push_head(static_cast<std::uintptr_t>(oid), v->curr_list);
        if (sList_node* n = list_find_node(static_cast<std::uintptr_t>(oid), v->prev_list)) {
            // Taking the id out here is what leaves just the departed objects in prev_list for the
            // exit loop.
            list_unlink(n);
        } else {
            send_msg1(vid, sel.entry_action, oid);
            v = volume_of(vid);
            if (!v || !v->curr_list || !on_volumes_list(vid))
                return;
        }
        send_msg1(vid, sel.continuous_action, oid);
    }
    v = volume_of(vid);
    if (!v || !v->prev_list || !on_volumes_list(vid))
        return;
    // Copied before sending, because an exit action may kill the volume and free the list being
    // walked.
    std::vector<Object_id> left;
    for (sList_node* n = v->prev_list->next; n != v->prev_list; n = n->next)
        left.push_back(static_cast<Object_id>(n->data));
    for (Object_id oid : left) {
        // An object that has ceased to exist gets no exit action, so a volume kind cannot count on
        // one exit for every entry.
        if (oid && base_of(oid))
            send_msg1(vid, sel.exit_action, oid);
        if (!on_volumes_list(vid))
            return;
    }
}

std::vector<Object_id> list_ids(sList_node* list)
{
    std::vector<Object_id> ids;
    for (sList_node* n = list->next; n != list; n = n->next)
        ids.push_back(static_cast<Object_id>(n->data));
    return ids;
}

}  // namespace

sfile* state_file(Msg file)
{
    sfile* f = from_msg<sfile>(file);
    return f && f->stream ? f : nullptr;
}

Msg volume_no_action(Object_id id, Msg)
{
    return id;
}

// Excvol needs its own test, as it does not descend from Volume. Before define_volume_class has
// run the answer is null for every id.
sVolume* volume_of(Object_id id)
{
    sClass* cls = object_class(id);
    if (!cls || !volume_class)
        return nullptr;
    if (!is_ancestor(cls, volume_class) && !(excvol_class && is_ancestor(cls, excvol_class)))
        return nullptr;
    return instance_of<sVolume>(id);
}

// Walks the addresses of the two globals, so that a missing list can be created in place; an
// existing one is emptied and kept. Until volumes_list exists, volume_fd_read queues any volume it
// is given for kill.
void reset_volume_lists()
{
    for (sList_node** list : {&volumes_list, &vol_objects_list}) {
        if (*list)
            list_clear(*list);
        else
            *list = list_new();
    }
}

void update_volumes()
{
    if (!volumes_list || !vol_objects_list || volumes_list->next == volumes_list ||
        vol_objects_list->next == vol_objects_list)
        return;
    // Both lists are copied because actions may change them during the pass. A volume listed by an
    // action waits for the next pass.
    const std::vector<Object_id> volumes = list_ids(volumes_list);
    const std::vector<Object_id> objects = list_ids(vol_objects_list);
    for (Object_id vid : volumes) {
        // Tested before volume_of: a volume killed by an earlier action has left the list and is
        // skipped, while an id still listed without an instance stops the program.
        if (!on_volumes_list(vid))
            continue;  // taken off by an earlier volume's action
        if (!volume_of(vid))
            stop("dead volume in volumes list, ID = %d", static_cast<int>(vid));
        run_volume(vid, objects);
    }
}

// Tests the position alone and ignores the volume mask, so it also answers for objects that the
// pass would not visit.
std::int32_t object_in_volume(Object_id object, Object_id volume, std::int32_t even_if_off)
{
    const sVolume* v = volume_of(volume);
    const sBase* o = base_of(object);
    if (!v || !o || (v->on == 0 && !even_if_off))
        return 0;
    return inside_box(v, o->pos) ? 1 : 0;
}

std::int32_t update_volume_activation(Object_id id, sVolume* v)
{
    // A killed volume has no lists, and this test keeps its update from putting it back on
    // volumes_list.
    if (!v || !v->prev_list)
        return 0;
    // The room is asked for once, at the first update; room_known is saved with the volume, so a
    // loaded one does not ask again if it already had.
    if (!v->room_known) {
        v->room_known = 1;
        send_msg0(id, sel.update_room);
    }
    // A volume without a room, or any volume while rooms are not in use, stays wanted. Leaving the
    // list sends no exit actions: curr_list is kept, and the first pass after the return compares
    // against it.
    std::int32_t wanted = 1;
    if (rooms_in_use && v->room)
        wanted = send_msg0(id, sel.in_drawn_room) ? 1 : 0;
    if (wanted && !v->listed && volumes_list)
        list_push_head(static_cast<std::uintptr_t>(id), volumes_list);
    else if (!wanted && v->listed && volumes_list)
        list_remove(static_cast<std::uintptr_t>(id), volumes_list);
    v->listed = wanted;
    return wanted;
}

sClass* define_volume_class()
{
    sClass* c = new_class(sizeof(sClass), "Volume", sizeof(sVolume), k_world_class);
    add_methods(c, {
                       pointer_method("fd_read", volume_fd_read),
                       method("draw", volume_draw),
                       method("is_volume", volume_is_volume),
                       method("kill", kill_volume),
                       method("activate", volume_activate),
                       method("deactivate", volume_deactivate),
                       pointer_method("save_state", volume_save_state),
                       pointer_method("load_state", volume_load_state),
                       method("update", volume_update),
                       method("destroy", volume_destroy),
                       method("check_inside", volume_check_inside),
                       pointer_method("is_exiting", volume_is_exiting),
                       method("draw_debug_overlay", volume_draw_debug_overlay),
                   });
    intern_selectors({"entry_action", "exit_action", "continuous_action", "in_drawn_room", "draw_debug_overlay"});
    sel = {getsym("entry_action"),  getsym("exit_action"), getsym("continuous_action"),
           getsym("in_drawn_room"), getsym("update_room"), getsym("draw_debug_overlay")};
    volume_class = c;
    // Copied after the methods are added, so that Excvol has them too.
    excvol_class = copy_class(c, "Excvol");
    return c;
}

void draw_volume_debug()
{
    if (font_current()) {
        font_draw_text(45, 47, "DEBUG VOLUME DATA", &text_col);
        const struct {
            const char* label;
            const sColour* colour;
        } legend[] = {{"grav_col    ", &grav_col}, {"robgrav_col ", &robgrav_col}, {"wind_col    ", &wind_col},
                      {"cam_col     ", &cam_col},  {"mess_col    ", &mess_col},    {"vis_col     ", &vis_col},
                      {"default_col ", &default_col}};
        // Rows are 12 pixels apart, so the seven entries run from 71 to 143.
        std::int32_t y = 71;
        for (const auto& l : legend) {
            font_draw_text(45, y, l.label, l.colour);
            y += 12;
        }
    }
    if (!volumes_list)
        return;
    // Boxes are drawn even without a font; walking a copy keeps the loop independent of changes to
    // the list.
    for (Object_id id : list_ids(volumes_list))
        send_msg0(id, sel.draw_debug_overlay);
}
