// Rooms, room tracking, neighbours and exclusions (see room.h).

#include "Code/objects/room.h"
#include "Code/objects/slots.h"

#include "Code/objects/classdef.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/kmobile.h"
#include "Code/objects/objlists.h"
#include "Code/objects/utils.h"
#include "Code/objects/visual.h"
#include "Code/objects/volume.h"
#include "core/stop.h"
#include "Graph/gmatrix.h"
#include "World/shape.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

sClass* room_class = nullptr;
sClass* guiroom_class = nullptr;

namespace {

// Longest arrays a state file may give a room.
constexpr std::int32_t ROOM_ARRAY_MAX = ID_LIST_MAX;
// In position units, 1024 to a file unit: 10 file units added to a room's largest box coordinate
// to give its reach.
constexpr std::int32_t ROOM_REACH_MARGIN = 10240;
// Half a file unit, by which corner_in_grown_box shifts the sides of a box.
constexpr std::int32_t OVERLAP_GROWTH = 512;
constexpr int NAME_CHARS = 32;

// Counter of the generated room names; never reset while the program runs.
std::int32_t room_name_counter = 0;

// Answers a reference, so that loops over the three axes can write a component as well as read it.
std::int32_t& axis(GVector& v, int i)
{
    return i == 0 ? v.x : i == 1 ? v.y : v.z;
}

std::int32_t axis(const GVector& v, int i)
{
    return i == 0 ? v.x : i == 1 ? v.y : v.z;
}

// The separate matrix wins when one is set; otherwise the orientation kept in the object itself is
// used.
const GMatrix* matrix_of(const sWorld* w)
{
    return w->matrix ? w->matrix : &w->orientation;
}

// A file-unit value in position units, truncated toward zero; values beyond
// what 32 bits hold are bounded first.
std::int32_t file_to_position(float v)
{
    // For example 1.5 becomes 1536, and -0.0005 becomes -0.512 and then 0. The bounds are
    // symmetric, so a result can be negated without overflow.
    const double scaled = std::clamp(static_cast<double>(v) * 1024.0, -2147483647.0, 2147483647.0);
    return static_cast<std::int32_t>(std::trunc(scaled));
}

// A ":wholeroom"-style box: a corner and sizes, a negative size reaching back
// from the corner.
void corner_and_size(const float v[6], GVector* lo, GVector* hi)
{
    for (int i = 0; i < 3; ++i) {
        // Corner 10 with size -4 becomes corner 6 with size 4, which gives a low side of 6144 and
        // a high side of 10240. After this the low side never lies above the high one.
        float corner = v[i], size = v[i + 3];
        if (size < 0) {
            corner += size;
            size = -size;
        }
        const std::int32_t low = file_to_position(corner);
        axis(*lo, i) = low;
        // Corner and size may each be near the 32-bit limit, so they are added in 64 bits and the
        // sum is bounded.
        axis(*hi, i) = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(std::int64_t{low} + file_to_position(size), INT32_MIN, INT32_MAX));
    }
}

void read_floats(sParam_block* block, float* v, int n)
{
    for (int i = 0; i < n; ++i) {
        // Set first, so that the value is defined even when the read stores nothing.
        v[i] = 0;
        param_read_float(block, &v[i]);
    }
}

const char* shape_name_of(const sWorld* w)
{
    return w->shape ? w->shape->name : "nil";
}

// A null name, the nil symbol and a symbol without text all count as no name, and the callers then
// print "[blank]" or make up a name.
const char* room_name_text(const sRoom* r)
{
    return r->name && r->name != nil && r->name->name ? r->name->name : nullptr;
}

// The count goes to 0 together with the array, because every loop over neighbours is bounded by
// the count alone. build_room_neighbours also relies on that 0 as the start of its counting.
void free_neighbours(sRoom* r)
{
    delete[] r->neighbours;
    r->neighbours = nullptr;
    r->neighbour_count = 0;
}

void free_roomvols(sRoom* r)
{
    delete[] r->roomvols;
    r->roomvols = nullptr;
    r->roomvol_count = 0;
}

// Fills the box, which is relative to the room's position and in the room's own axes, and derives
// the reach from it. ":wholeroom2" is read second and so wins over ":wholeroom" when a block has
// both; the shape's bounds serve only when neither key is there.
void read_box(Object_id id, sRoom* r, sParam_block* block)
{
    float v[6];
    bool have_box = false;
    if (param_find_key(block, ":wholeroom")) {
        read_floats(block, v, 6);
        corner_and_size(v, &r->box_min, &r->box_max);
        have_box = true;
    }
    if (param_find_key(block, ":wholeroom2")) {
        read_floats(block, v, 6);
        for (int i = 0; i < 3; ++i) {
            // This key gives two opposite corners in any order. Values 5 and -3 on one axis are
            // swapped and become a side from -3072 to 5120.
            if (v[i + 3] < v[i])
                std::swap(v[i], v[i + 3]);
            axis(r->box_min, i) = file_to_position(v[i]);
            axis(r->box_max, i) = file_to_position(v[i + 3]);
        }
        have_box = true;
    }
    if (!have_box && r->shape) {
        shape_bounds_min(&r->box_min, r->shape);
        shape_bounds_max(&r->box_max, r->shape);
    } else if (!have_box) {
        // Nothing to take a box from: a box that holds no point.
        r->box_min = {1, 1, 1};
        r->box_max = {0, 0, 0};
        const char* name = room_name_text(r);
        std::fprintf(stderr, "Room %s (object %d) has no box and no shape: it holds nothing\n",
                     name ? name : "[blank]", id);
    }
    std::int64_t largest = 0;
    // The reach is the largest absolute box coordinate plus the margin: a box from -2048 to 8192
    // gives 8192 + 10240 = 18432. The sum is made in 64 bits and cut at INT32_MAX. point_in_room
    // uses it to turn away distant points.
    for (int i = 0; i < 3; ++i)
        largest = std::max<std::int64_t>({largest, std::llabs(axis(r->box_min, i)), std::llabs(axis(r->box_max, i))});
    r->reach = static_cast<std::int32_t>(std::min<std::int64_t>(largest + ROOM_REACH_MARGIN, INT32_MAX));
}

// Reads the list in two passes: the first counts the words up to ")" so that the array can be
// sized, the second reads them as numbers.
void read_roomvols(sRoom* r, sParam_block* block)
{
    if (!param_find_key(block, ":roomvols"))
        return;
    std::int32_t count = 0;
    char token[PARAM_TOKEN_MAX + 1];
    for (;;) {
        const int more = param_next_token(block, token, sizeof token);
        if (!token[0] || std::strcmp(token, ")") == 0)
            break;
        ++count;
        if (!more)
            break;
    }
    // A box takes six numbers, a corner and three sizes, so 12 numbers make two boxes, while 0 or
    // 13 end in the stop.
    if (count == 0 || count % 6 != 0)
        stop("Insufficient number of room volume parameters for room %s", shape_name_of(r));
    free_roomvols(r);
    r->roomvol_count = count / 6;
    r->roomvols = new std::int32_t[static_cast<std::size_t>(count)];
    // Finding the key again puts the reading back at the first number, as the counting pass has
    // used up the words.
    param_find_key(block, ":roomvols");
    for (std::int32_t i = 0; i < r->roomvol_count; ++i) {
        float v[6];
        read_floats(block, v, 6);
        GVector lo{}, hi{};
        corner_and_size(v, &lo, &hi);
        std::int32_t* box = r->roomvols + i * 6;
        // Each box is six numbers, low corner then high corner, so box i begins at i * 6. Saving
        // and loading depend on this layout.
        box[0] = lo.x, box[1] = lo.y, box[2] = lo.z, box[3] = hi.x, box[4] = hi.y, box[5] = hi.z;
    }
}

void read_exclusions(Object_id id, sRoom* r, sParam_block* block)
{
    if (!param_find_key(block, ":exc") && !param_find_key(block, ":exclude"))
        return;
    std::int32_t n = 0;
    // The list starts with its length, as in ":exc 2 hall attic". A length greater than the number
    // of names runs into ")" and stops below.
    if (!param_read_int(block, &n))
        stop("exclusion list. oops 1 Room fd_read looking for a number %d \n", id);
    for (std::int32_t i = 0; i < n; ++i) {
        char word[NAME_CHARS + 1];
        param_read_string(block, word, sizeof word);
        if (!word[0] || std::strcmp(word, ")") == 0)
            stop("exclusion list. oops 2 Room fd_read looking for a name ID %d \n probably wrong number in list ",
                 id);
        sSymbol* s = getsym(word);
        if (!s)
            stop("exclusion list.  failed Room fd_read looking for %s \n failed to getsym", word);
        // The symbol is kept, not an object id, so a room may name one that the level has not read
        // yet. room_exclude_fault looks the names up later.
        list_push_tail(reinterpret_cast<std::uintptr_t>(s), r->exclusions);
    }
}

// --- Methods ---

Msg room_update(Object_id id)
{
    sRoom* r = room_of(id);
    if (!r)
        return id;
    // An exclusion lasts for one update. apply_room_exclusions sets the mark, this update keeps
    // the room hidden and clears it, and the next one goes to update_world_env_active unless the
    // mark was set again.
    if (r->excluded) {
        r->hidden = 1;
        r->excluded = 0;
    } else {
        update_world_env_active(id, r->env_mask);
    }
    return id;
}

Msg room_fd_read(Object_id id, Msg block_msg)
{
    // Wall's part comes first, because read_box may fall back on the shape and names the room in
    // its message.
    send_msg_to_class1(wall_class, id, engine_sel.fd_read, block_msg);
    sRoom* r = room_of(id);
    auto* block = from_msg<sParam_block>(block_msg);
    // An object queued for kill while Wall read the block is left alone and does not enter
    // rooms_list.
    if (!r || !block || queued_for_kill(id))
        return id;
    read_box(id, r, block);
    read_roomvols(r, block);
    read_exclusions(id, r, block);
    if (rooms_list)
        list_push_tail(static_cast<std::uintptr_t>(id), rooms_list);
    return id;
}

Msg room_destroy(Object_id id)
{
    if (sRoom* r = room_of(id)) {
        free_neighbours(r);
        free_roomvols(r);
        // An id left in the list would make the walks over it stop the game, as listed_room
        // accepts nothing but rooms.
        if (rooms_list)
            list_remove(static_cast<std::uintptr_t>(id), rooms_list);
        if (r->exclusions)
            list_free(r->exclusions);
        r->exclusions = nullptr;
    }
    resend_msg_to_class0(wall_class, id);
    return id;
}

Msg room_create(Object_id id)
{
    resend_msg_to_class0(wall_class, id);
    // read_exclusions pushes onto this list without a check, so it has to exist before fd_read
    // arrives. room_reset only empties it, and room_destroy frees it.
    if (sRoom* r = room_of(id))
        r->exclusions = list_new();
    return id;
}

Msg room_reset(Object_id id)
{
    resend_msg_to_class0(wall_class, id);
    if (sRoom* r = room_of(id); r && r->exclusions)
        list_clear(r->exclusions);
    return id;
}

// The file order is volume count, box, volumes, neighbour count, neighbours, reach, exclusions and
// the excluded mark, all after Wall's part. room_load_state reads in exactly this order, so a
// change to one needs the same change in the other.
Msg room_save_state(Object_id id, Msg file)
{
    sRoom* r = room_of(id);
    auto* f = from_msg<sfile>(file);
    if (!r || !f || !send_msg_to_class1(wall_class, id, engine_sel.save_state, file))
        return 0;
    write_state_ints(f, &r->roomvol_count, 1);
    write_state_vector(f, r->box_min);
    write_state_vector(f, r->box_max);
    for (std::int32_t i = 0; i < r->roomvol_count; ++i) {
        const std::int32_t* box = r->roomvols + i * 6;
        write_state_vector(f, GVector{box[0], box[1], box[2]});
        write_state_vector(f, GVector{box[3], box[4], box[5]});
    }
    write_state_ints(f, &r->neighbour_count, 1);
    // Neighbours are written as plain object ids and read back unchanged, so they hold only if the
    // objects return under the same ids.
    write_state_ints(f, r->neighbours, r->neighbour_count);
    write_state_ints(f, &r->reach, 1);
    SaveIDList(save_name_node, f, r->exclusions);
    write_state_ints(f, &r->excluded, 1);
    return id;
}

// The counts come from a file and size an allocation, so a negative or oversized one is refused
// before it reaches new.
bool count_fits(std::int32_t n)
{
    return n >= 0 && n <= ROOM_ARRAY_MAX;
}

Msg room_load_state(Object_id id, Msg file)
{
    sRoom* r = room_of(id);
    auto* f = from_msg<sfile>(file);
    if (!r || !f || !send_msg_to_class1(wall_class, id, engine_sel.load_state, file))
        return 0;
    // Dropped before the first read, so that a load failing early leaves null arrays with counts
    // of 0, not the old room's data.
    free_roomvols(r);
    free_neighbours(r);
    std::int32_t n = 0;
    // The || chain also fixes the order of reading, count before box, and ends at the first
    // failure.
    if (!read_state_ints(f, &n, 1) || !count_fits(n) || !read_state_vector(f, &r->box_min) ||
        !read_state_vector(f, &r->box_max))
        return 0;
    if (n > 0) {
        r->roomvols = new std::int32_t[static_cast<std::size_t>(n) * 6];
        r->roomvol_count = n;
        for (std::int32_t i = 0; i < n; ++i) {
            GVector lo{}, hi{};
            if (!read_state_vector(f, &lo) || !read_state_vector(f, &hi))
                return 0;
            std::int32_t* box = r->roomvols + i * 6;
            box[0] = lo.x, box[1] = lo.y, box[2] = lo.z, box[3] = hi.x, box[4] = hi.y, box[5] = hi.z;
        }
    }
    if (!read_state_ints(f, &n, 1) || !count_fits(n))
        return 0;
    if (n > 0) {
        r->neighbours = new Object_id[static_cast<std::size_t>(n)];
        r->neighbour_count = n;
        if (!read_state_ints(f, r->neighbours, n))
            return 0;
    }
    if (!read_state_ints(f, &r->reach, 1))
        return 0;
    if (!r->exclusions)
        r->exclusions = list_new();
    // Emptied so that the loaded names replace the ones the room had and do not join them.
    list_clear(r->exclusions);
    if (!LoadIDList(load_name_node, f, r->exclusions) || !read_state_ints(f, &r->excluded, 1))
        return 0;
    return id;
}

Msg guiroom_reset(Object_id id)
{
    return front_end_reset(room_class, id);
}

Msg guiroom_fd_read(Object_id id, Msg block)
{
    return front_end_fd_read(room_class, id, block);
}

// A room of rooms_list; a missing instance stops with the message.
sRoom* listed_room(sList_node* node, const char* message)
{
    sRoom* r = room_of(static_cast<Object_id>(node->data));
    if (!r)
        stop("%s", message);
    return r;
}

// A corner of a's box, in b's frame, inside b's box grown by the margin.
bool corner_in_grown_box(const sRoom* a, const sRoom* b)
{
    // The three low bits of c choose the side on each axis: c = 5 takes the high x, the low y and
    // the high z.
    for (int c = 0; c < 8; ++c) {
        const GVector corner{c & 1 ? a->box_max.x : a->box_min.x, c & 2 ? a->box_max.y : a->box_min.y,
                             c & 4 ? a->box_max.z : a->box_min.z};
        GVector turned{};
        rotate_vector(corner, turned, matrix_of(a));
        // The corner is now in world axes; adding the distance between the two positions makes it
        // relative to b, and the turn back by b's matrix then puts it in b's frame.
        const std::int64_t wx = std::int64_t{turned.x} + a->pos.x - b->pos.x;
        const std::int64_t wy = std::int64_t{turned.y} + a->pos.y - b->pos.y;
        const std::int64_t wz = std::int64_t{turned.z} + a->pos.z - b->pos.z;
        // Such an offset does not fit a GVector, so the corner counts as outside.
        if (std::llabs(wx) > INT32_MAX || std::llabs(wy) > INT32_MAX || std::llabs(wz) > INT32_MAX)
            continue;
        GVector local{};
        unrotate_vector(GVector{static_cast<std::int32_t>(wx), static_cast<std::int32_t>(wy),
                                static_cast<std::int32_t>(wz)},
                        local, matrix_of(b));
        bool inside = true;
        for (int i = 0; i < 3 && inside; ++i) {
            const std::int64_t lo = axis(b->box_min, i), hi = axis(b->box_max, i);
            // A side moves 512 away from 0, and a side exactly at 0 stays: a box from -1000 to
            // 1000 is tested as -1512 to 1512. Working in 64 bits keeps sides near the limit from
            // wrapping.
            const std::int64_t glo = lo < 0 ? lo - OVERLAP_GROWTH : lo > 0 ? lo + OVERLAP_GROWTH : 0;
            const std::int64_t ghi = hi < 0 ? hi - OVERLAP_GROWTH : hi > 0 ? hi + OVERLAP_GROWTH : 0;
            inside = axis(local, i) >= glo && axis(local, i) <= ghi;
        }
        if (inside)
            return true;
    }
    return false;
}

bool name_taken(const char* text)
{
    // rooms_list is a ring whose head carries no room, so a walk starts at the node after the head
    // and ends on coming back to it. The caller must have made sure that the list exists.
    for (sList_node* n = rooms_list->next; n != rooms_list; n = n->next) {
        const sRoom* r = room_of(static_cast<Object_id>(n->data));
        const char* name = r ? room_name_text(r) : nullptr;
        if (name && std::strcmp(name, text) == 0)
            return true;
    }
    return false;
}

bool names_object(const sSymbol* s)
{
    return s && s != nil && s->value.tag == CELL_OBJECT;
}

}  // namespace

sRoom* room_of(Object_id id)
{
    sClass* cls = object_class(id);
    if (!cls || cls->instance_size < static_cast<int>(sizeof(sRoom)))
        return nullptr;
    // Either class will do, because GuiRoom is made as a copy of Room and is tested in its own
    // right. The size check above ensures that the instance has all of sRoom's fields.
    if (!(room_class && is_ancestor(cls, room_class)) && !(guiroom_class && is_ancestor(cls, guiroom_class)))
        return nullptr;
    return instance_of<sRoom>(id);
}

// Tests the main box only; the room volumes play no part.
std::int32_t point_in_room(Object_id room, const GVector& p)
{
    const sRoom* r = room_of(room);
    if (!r)
        return 0;
    GVector d{};
    for (int i = 0; i < 3; ++i) {
        const std::int64_t diff = std::int64_t{axis(r->pos, i)} - axis(p, i);
        // A cheap test on each axis before any rotation. Passing it also means that the difference
        // fits 32 bits, since the reach is at most INT32_MAX. With the room at 1000 and the point
        // at 3000, diff is -2000 and the offset kept is 2000.
        if (diff >= r->reach || diff <= -std::int64_t{r->reach})
            return 0;
        axis(d, i) = static_cast<std::int32_t>(-diff);
    }
    GVector local{};
    unrotate_vector(d, local, matrix_of(r));
    // Both sides are inclusive, so a point on a face shared by two rooms is in both of them.
    for (int i = 0; i < 3; ++i)
        if (axis(local, i) < axis(r->box_min, i) || axis(local, i) > axis(r->box_max, i))
            return 0;
    return 1;
}

Object_id find_room_containing(const GVector& p)
{
    if (!rooms_list)
        return 0;
    // Where rooms overlap, the one that comes first in the list is the answer.
    for (sList_node* n = rooms_list->next; n != rooms_list; n = n->next)
        if (point_in_room(static_cast<Object_id>(n->data), p))
            return static_cast<Object_id>(n->data);
    return 0;
}

// Updates the caller's pair: the room the object is in, and a neighbour of it that holds the
// object's position too. Passing from room 12 to its neighbour 15 through a shared part, the pair
// goes 12 and 0, 12 and 15, then 15 and 0. Without a world part the pair is left as it is.
void track_object_room(Object_id object, Object_id* room, Object_id* second_room)
{
    const sWorld* b = world_part_of(object);
    if (!b)
        return;
    const GVector p = b->pos;
    Object_id r = *room, s = *second_room;
    if (r) {
        if (point_in_room(r, p)) {
            if (s && point_in_room(s, p))
                return;
        } else if (s && point_in_room(s, p)) {
            // The object has left its first room but is still in the second, which moves up
            // without a search.
            r = s;
        } else {
            const sRoom* last = room_of(r);
            Object_id found = 0;
            // The neighbours of the last room are tried before the whole list, as a moving object
            // has mostly just stepped next door. The full search covers jumps and rooms without
            // neighbours.
            for (std::int32_t i = 0; last && i < last->neighbour_count && !found; ++i)
                if (point_in_room(last->neighbours[i], p))
                    found = last->neighbours[i];
            r = found ? found : find_room_containing(p);
        }
    } else {
        r = find_room_containing(p);
    }
    s = 0;
    // The second room is looked for again among the neighbours of the room just settled. The loop
    // has no early exit, so the last neighbour that holds the point is kept; outside all rooms it
    // stays 0.
    if (const sRoom* now = room_of(r))
        for (std::int32_t i = 0; i < now->neighbour_count; ++i)
            if (point_in_room(now->neighbours[i], p))
                s = now->neighbours[i];
    *room = r;
    *second_room = s;
}

std::int32_t rooms_overlap(Object_id a_id, Object_id b_id)
{
    const sRoom* a = room_of(a_id);
    const sRoom* b = room_of(b_id);
    if (!a || !b)
        return 0;
    const std::int64_t r = std::int64_t{a->radius} + b->radius;
    // Rooms whose centres are at least the sum of the radii apart on one axis are ruled out before
    // the costly corner tests.
    for (int i = 0; i < 3; ++i)
        if (std::llabs(std::int64_t{axis(a->pos, i)} - axis(b->pos, i)) >= r)
            return 0;
    // Both directions are needed: a small room wholly inside a large one has its corners in the
    // large box, but none of the large room's corners lie in the small one.
    return corner_in_grown_box(a, b) || corner_in_grown_box(b, a) ? 1 : 0;
}

// Counts the overlapping pairs, allocates arrays of just that size, then goes through the same
// pairs again to fill them. Position, box and radius of all rooms must be final before the call,
// as the overlap test uses them.
void build_room_neighbours()
{
    if (!rooms_list)
        return;
    // The lists of an earlier load (a level read from two files) go first.
    for (sList_node* n = rooms_list->next; n != rooms_list; n = n->next)
        free_neighbours(listed_room(n, "Room Problem"));
    for (sList_node* a = rooms_list->next; a != rooms_list; a = a->next)
        for (sList_node* b = a->next; b != rooms_list; b = b->next) {
            sRoom* ra = listed_room(a, "Room Problem");
            sRoom* rb = listed_room(b, "Room Problem");
            // Each pair is visited once and noted on both sides, so being a neighbour is mutual.
            // Three rooms in a row, each touching the next, get the counts 1, 2 and 1.
            if (rooms_overlap(static_cast<Object_id>(a->data), static_cast<Object_id>(b->data))) {
                ++ra->neighbour_count;
                ++rb->neighbour_count;
            }
        }
    for (sList_node* n = rooms_list->next; n != rooms_list; n = n->next) {
        sRoom* r = listed_room(n, "Error Room problem");
        if (r->neighbour_count > 0)
            r->neighbours = new Object_id[static_cast<std::size_t>(r->neighbour_count)];
        // Back to 0 to serve as the fill position below, where it climbs to the counted value
        // again. The array has no spare places, so both passes must use the same test.
        r->neighbour_count = 0;
    }
    for (sList_node* a = rooms_list->next; a != rooms_list; a = a->next)
        for (sList_node* b = a->next; b != rooms_list; b = b->next) {
            sRoom* ra = listed_room(a, "Room Error");
            sRoom* rb = listed_room(b, "Room Error");
            if (rooms_overlap(static_cast<Object_id>(a->data), static_cast<Object_id>(b->data))) {
                ra->neighbours[ra->neighbour_count++] = static_cast<Object_id>(b->data);
                rb->neighbours[rb->neighbour_count++] = static_cast<Object_id>(a->data);
            }
        }
}

// Resolves the exclusion lists as well as checking them: afterwards a list holds names of rooms
// only, with each exclusion volume replaced by the rooms inside it. The answer is empty when all
// is well, else the text of the first fault, at which the work ends.
std::string room_exclude_fault()
{
    if (!rooms_list)
        return "";
    for (sList_node* n = rooms_list->next; n != rooms_list; n = n->next) {
        // The list comes from a level or a state file: an id in it that is
        // no room is the file's fault, said as the others are.
        const Object_id id = static_cast<Object_id>(n->data);
        sClass* cls = object_class(id);
        sRoom* r = cls && room_class && is_ancestor(cls, room_class) ? room_of(id) : nullptr;
        if (!r)
            return "check_room_exclude_lists: the rooms list holds " + std::to_string(id) + ", which is no room (" +
                   (cls ? cls->name : "none") + ")";
        sList_node* old = r->exclusions ? r->exclusions : list_new();
        // The fresh list is in place before the walk, because replace_excvol_stuff pushes onto
        // r->exclusions and must not lengthen the list being walked.
        r->exclusions = list_new();
        std::string fault;
        for (sList_node* e = old->next; e != old && fault.empty(); e = e->next) {
            auto* s = reinterpret_cast<sSymbol*>(e->data);
            // An unbound name is a fault at this point, whereas apply_room_exclusions later skips
            // one.
            if (!names_object(s)) {
                const char* name = room_name_text(r);
                fault = name ? std::string("excluding room prob. <") + name + "> looking for  <" + s->name + ">"
                             : std::string("excluding room prob Room [blank] looking for ") + s->name;
                break;
            }
            const Object_id target = cell_object_id(s->value);
            sClass* tc = object_class(target);
            if (tc && excvol_class && is_ancestor(tc, excvol_class)) {
                replace_excvol_stuff(r, target);
                continue;
            }
            if (!tc || !is_ancestor(tc, room_class))
                fault = "check_room_exclude_list object should be a room class or Exvol " + std::to_string(target) +
                        " " + (tc ? tc->name : "none");
            else
                list_push_tail(reinterpret_cast<std::uintptr_t>(s), r->exclusions);
        }
        // Reached after a fault too, so the old list is freed either way.
        list_free(old);
        if (!fault.empty())
            return fault;
    }
    return "";
}

void check_room_exclude_list()
{
    if (const std::string fault = room_exclude_fault(); !fault.empty())
        stop("%s", fault.c_str());
}

// Adds to the room's exclusions every listed room that object_in_volume places in the volume.
void replace_excvol_stuff(sRoom* room, Object_id volume)
{
    if (!rooms_list)
        stop("rooms_list not declared yet !!!!");
    for (sList_node* n = rooms_list->next; n != rooms_list; n = n->next) {
        const Object_id id = static_cast<Object_id>(n->data);
        if (!object_in_volume(id, volume, 1))
            continue;
        sRoom* a = room_of(id);
        if (!a)
            stop("Room Problem");
        // Exclusions are kept as symbols, so a room without a usable name needs one before it can
        // be listed.
        if (!names_object(a->name)) {
            char text[NAME_CHARS + 1];
            // The counter moves on with each try: if a room of the level is already called room0,
            // the next try is room1.
            do
                std::snprintf(text, sizeof text, "room%d", room_name_counter++);
            while (name_taken(text));
            a->name = getsym(text);
            // Binds the new name to the room, since the lists are followed from symbol to object
            // when they are applied.
            a->name->value = make_object_cell(id);
        }
        // A room that lies in its own exclusion volume is left out, or it would hide itself.
        if (a != room)
            list_push_tail(reinterpret_cast<std::uintptr_t>(a->name), room->exclusions);
    }
}

void apply_room_exclusions(Object_id room)
{
    const sRoom* r = room_of(room);
    if (!room || !r || !r->exclusions)
        return;
    for (sList_node* e = r->exclusions->next; e != r->exclusions; e = e->next) {
        const auto* s = reinterpret_cast<const sSymbol*>(e->data);
        // A name left unbound (the world it named was left) is skipped.
        if (!names_object(s))
            continue;
        sRoom* hidden = room_of(cell_object_id(s->value));
        if (!hidden)
            stop("Room Problem");
        // hidden acts at once, and excluded makes the target's next room_update keep it hidden.
        hidden->hidden = 1;
        hidden->excluded = 1;
    }
}

void apply_view_room_exclusions()
{
    // Nothing happens when the viewer is no K_mobile or its room is 0. The marks last for one
    // update, so the call has to be repeated for as long as the rooms should stay hidden.
    if (const sK_mobile* m = k_mobile_of(viewer_object()))
        apply_room_exclusions(m->room);
}

sClass* define_room_class()
{
    sClass* c = new_class(sizeof(sClass), "Room", sizeof(sRoom), wall_class);
    add_methods(c, {
                       method("update", room_update),
                       pointer_method("fd_read", room_fd_read),
                       method("destroy", room_destroy),
                       method("create", room_create),
                       method("reset", room_reset),
                       pointer_method("save_state", room_save_state),
                       pointer_method("load_state", room_load_state),
                   });
    room_class = c;
    // Copied once Room's methods are in, so GuiRoom starts out with them; reset and fd_read are
    // then replaced by the front-end versions and pre_load is added.
    guiroom_class = copy_class(c, "GuiRoom");
    add_methods(guiroom_class, {
                                   method("pre_load", front_end_pre_load),
                                   method("reset", guiroom_reset),
                                   pointer_method("fd_read", guiroom_fd_read),
                               });
    return c;
}

// Fills this module's slots of the link tables (called by the objects binding step).
void bind_room_links()
{
    BIND_SLOT(shell_links.track_object_room = track_object_room);
}
