// Robot navigation graph (see robnav.h).

#include "Code/actors/robnav.h"
#include "Code/objects/slots.h"

#include "Code/actors/bodyship.h"
#include "Code/actors/robot.h"
#include "Code/objects/classdef.h"
#include "Code/objects/folders.h"
#include "Code/objects/gamedef.h"
#include "Code/objects/gameslots.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/kmobile.h"
#include "Code/objects/objlists.h"
#include "Code/objects/utils.h"
#include "Code/objects/visual.h"
#include "core/fileio.h"
#include "core/list.h"
#include "core/stop.h"
#include "Graph/gray.h"
#include "World/param.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Keeps the graph of named nodes that robots steer by: robnavs_list holds the nodes, and each node
// holds a list of its neighbours' ids. Nodes come from the level's records, from a text file that
// adds nodes and links, from a saved state or from the edit commands. The file is read after the
// level's nodes exist, because its links are resolved by name at once. Editing works on a shared
// cursor into robnavs_list, while the searches at the end give the nearest node or a place to put
// a lost robot. Code after a call of stop relies on it not returning.
sClass* robnav_class = nullptr;
std::int32_t robnav_file_loaded = 0;

namespace {

// In whole world units; link_current_robnav multiplies by 1024, so 75 reaches 76800 position
// units.
constexpr std::int32_t DEFAULT_LINK_DISTANCE = 75;
// The craft constants' LINK_MAX_LENGTH: what the link distance starts at and
// is reset to.
std::int32_t base_link_distance = DEFAULT_LINK_DISTANCE;
// The reach in use, which the edit commands grow and shrink; base_link_distance keeps the value to
// go back to.
std::int32_t link_distance = DEFAULT_LINK_DISTANCE;
sList_node* cursor = nullptr;  // a node of robnavs_list, none at start
// Only define_robnav_class sets it back to 0, so unique_robnav_name does not retry numbers it has
// already passed.
std::int32_t name_counter = 0;

// Filled by define_robnav_class; the edit commands send these messages.
struct Selectors {
    sSymbol *kill, *setposn;
} sel{};

sfile* file_arg(Msg file)
{
    sfile* f = from_msg<sfile>(file);
    return f && f->stream ? f : nullptr;
}

// The text belongs to the symbol and must not be freed. Null for an object without a name.
const char* name_of(Object_id id)
{
    sBase* b = world_part_of(id);
    return b && b->name && b->name->name ? b->name->name : nullptr;
}

// Walks the list and compares exactly, case included. A null name matches nothing, so an unnamed
// node is never reported as a duplicate.
Object_id node_named(const char* name)
{
    if (!robnavs_list || !name)
        return 0;
    for (sList_node* n = robnavs_list->next; n != robnavs_list; n = n->next) {
        const char* s = name_of(Object_id(n->data));
        if (s && std::strcmp(s, name) == 0)
            return Object_id(n->data);
    }
    return 0;
}

std::int32_t distance(const GVector& a, const GVector& b)
{
    GVector d;
    return point_distance(a, b, d);
}

// The list must exist before anything else touches the node: reset, load and linking use
// neighbours without a null test.
Msg robnav_create(Object_id id)
{
    resend_msg_to_class0(k_world_class, id);
    if (sRobnav* r = robnav_of(id))
        r->neighbours = list_new();
    return id;
}

// The node leaves robnavs_list and the cursor before the parent class destroys the object, so
// neither is left holding a dead id. Neighbour lists of other nodes are not searched here;
// delete_current_robnav does that before it sends kill.
Msg robnav_destroy(Object_id id)
{
    if (sRobnav* r = robnav_of(id)) {
        list_free(r->neighbours);
        r->neighbours = nullptr;
        if (robnavs_list)
            list_remove(std::uintptr_t(id), robnavs_list);
        if (cursor && cursor->data == std::uintptr_t(id))
            cursor = nullptr;
    }
    resend_msg_to_class0(k_world_class, id);
    return id;
}

// Puts the node back to no links, the default radius and level 0. made_at_run_time is left alone;
// the code that makes or loads a node sets it.
Msg robnav_reset(Object_id id)
{
    resend_msg_to_class0(k_world_class, id);
    if (sRobnav* r = robnav_of(id)) {
        list_clear(r->neighbours);
        r->radius = ROBNAV_DEFAULT_RADIUS;
        r->level = 0;
    }
    return id;
}

// Reads a node from the level's own records. The parent class handles the block first; then a real
// name is demanded, since links are written by name and "nil" would not tell nodes apart.
Msg robnav_fd_read(Object_id id, Msg block_msg)
{
    resend_msg_to_class1(k_world_class, id, block_msg);
    sRobnav* r = robnav_of(id);
    auto* block = from_msg<sParam_block>(block_msg);
    if (!r || !block)
        return id;
    const char* name = name_of(id);
    if (!name || std::strcmp(name, "nil") == 0)
        stop("Error All Robnavs need symbol names for linking");
    // Must come before the node joins the list, or it would find itself as its own duplicate.
    if (node_named(name))
        stop("duplicate Robnav symbol name %s", name);
    if (param_find_key(block, ":radius")) {
        std::int32_t v = 0;
        param_read_int(block, &v);
        r->radius = scale_file_units(v);
    }
    if (param_find_key(block, ":level"))
        param_read_int(block, &r->level);
    add_to_robnav_list(id);
    // Marks the node as the level's, so that save_robnav_file_named writes only its links and no
    // ROBNEW record for it.
    r->made_at_run_time = 0;
    return id;
}

// After the parent's part come the neighbour ids, a line end, then radius, made_at_run_time and
// level. robnav_load_state reads exactly this order.
Msg robnav_save_state(Object_id id, Msg file)
{
    sRobnav* r = robnav_of(id);
    sfile* f = file_arg(file);
    if (!r || !f || !resend_msg_to_class1(k_world_class, id, file))
        return 0;
    SaveIntList(f, r->neighbours);
    std::fputs("\n", f->stream);
    const std::int32_t v[] = {r->radius, r->made_at_run_time, r->level};
    return write_state_ints(f, v, 3);
}

Msg robnav_load_state(Object_id id, Msg file)
{
    sRobnav* r = robnav_of(id);
    sfile* f = file_arg(file);
    if (!r || !f || !resend_msg_to_class1(k_world_class, id, file))
        return 0;
    // The saved links replace the present ones; without the clearing, loading into a linked node
    // would double them.
    list_clear(r->neighbours);
    if (!LoadIntList(f, r->neighbours))
        return 0;
    std::int32_t v[3];
    if (!read_state_ints(f, v, 3))
        return 0;
    r->radius = v[0];
    r->made_at_run_time = v[1];
    r->level = v[2];
    // A node that is already listed must not be added again, or list walks would visit it twice.
    if (robnavs_list && !list_contains(std::uintptr_t(id), robnavs_list))
        list_push_tail(std::uintptr_t(id), robnavs_list);
    return id;
}

// Words of a robnav file with their lines.
struct Robnav_reader {
    // A reference, so the text must outlive the reader.
    const std::string& text;
    const char* file;
    std::size_t pos = 0;
    int line = 1;

    // Gives the next word outside comments, or false at the end of the text. The line end after a
    // word is not consumed yet, so line still names that word's line when an error is reported.
    bool word(std::string& out)
    {
        for (;;) {
            while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
                line += text[pos++] == '\n';
            if (pos >= text.size())
                return false;
            const std::size_t start = pos;
            while (pos < text.size() && !std::isspace(static_cast<unsigned char>(text[pos])))
                ++pos;
            out.assign(text, start, pos - start);
            // A # counts only at the start of a word: "a#b" is an ordinary word, while "#b c"
            // drops the rest of the line. The line end itself is left for the loop above to count.
            if (out[0] != '#') {
                if (out.size() > std::size_t(ROBNAV_WORD_MAX))
                    stop("%s line %d: word longer than %d characters", file, line, ROBNAV_WORD_MAX);
                return true;
            }
            while (pos < text.size() && text[pos] != '\n')
                ++pos;
        }
    }
    std::string need_word(const char* what)
    {
        std::string w;
        if (!word(w))
            stop("%s line %d: %s missing", file, line, what);
        return w;
    }
    // The whole word must be a finite number, so "12x", "inf" and "nan" are refused.
    double need_number(const char* what)
    {
        const std::string w = need_word(what);
        char* end = nullptr;
        const double v = std::strtod(w.c_str(), &end);
        if (end == w.c_str() || *end || !std::isfinite(v))
            stop("%s line %d: bad %s <%s>", file, line, what, w.c_str());
        return v;
    }
    // Reads through a double, which holds each 32-bit integer exactly. "1e2" is therefore accepted
    // as 100, and 3.5 is refused.
    std::int32_t need_int(const char* what, double lo, double hi)
    {
        const double v = need_number(what);
        if (v != std::trunc(v) || v < lo || v > hi)
            stop("%s line %d: %s %g out of range", file, line, what, v);
        return std::int32_t(v);
    }
    // World units to 1024ths, cut towards zero: 1.5 becomes 1536. The range is tested before the
    // cast, which would be undefined for a value that does not fit.
    std::int32_t need_position(const char* what)
    {
        const double v = std::trunc(need_number(what) * 1024);
        if (v < INT32_MIN || v > INT32_MAX)
            stop("%s line %d: %s out of range", file, line, what);
        return std::int32_t(v);
    }
};

// Makes a node from the fields name, x, y, z, radius and level, in that order.
void read_robnew(Robnav_reader& in)
{
    const std::string name = in.need_word("ROBNEW name");
    GVector p;
    p.x = in.need_position("x");
    p.y = in.need_position("y");
    p.z = in.need_position("z");
    // The radius counts in whole units, so 2.75 is cut to 2 and stored as 2048. The test on radius
    // * 1024 keeps the later integer product from overflowing.
    const double radius = std::trunc(in.need_number("radius"));
    if (radius < 0 || radius * 1024 > INT32_MAX)
        stop("%s line %d: radius out of range", in.file, in.line);
    const std::int32_t level = in.need_int("level", INT32_MIN, INT32_MAX);
    Object_id id = robnav_class ? new_object(robnav_class) : 0;
    sRobnav* r = robnav_of(id);
    if (!r)
        stop("failed on new_robnav");
    r->made_at_run_time = 1;
    r->pos = p;
    r->name = getsym(name.c_str());
    // The symbol's value refers back to the object, so the name leads to the node as well as the
    // node to its name.
    r->name->value = make_object_cell(id);
    r->radius = std::int32_t(radius) * 1024;
    r->level = level;
    // The name has to be set by now, because this call uses it to refuse a second node of the same
    // name.
    add_to_robnav_list(id);
    attach_object(id);
}

// Adds links to a node that already exists. They run one way, from the named node to those listed;
// the way back needs the other node's own record.
void read_robnav(Robnav_reader& in)
{
    const std::string name = in.need_word("ROBNAV name");
    sRobnav* r = robnav_of(node_named(name.c_str()));
    if (!r)
        stop("failed in load_link_node <%s>", name.c_str());
    const std::int32_t count = in.need_int("neighbour count", 0, ID_LIST_MAX);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::string n = in.need_word("neighbour name");
        // An unknown neighbour is skipped, but its word has been consumed, so the count stays in
        // step with the text.
        if (Object_id other = node_named(n.c_str()))
            list_push_tail(std::uintptr_t(other), r->neighbours);
    }
}

// Stores each node's room, which emergency_room_jump compares. Without a room finder in
// robot_links every room becomes 0.
void set_node_rooms()
{
    if (!robnavs_list)
        return;
    for (sList_node* n = robnavs_list->next; n != robnavs_list; n = n->next)
        if (sRobnav* r = robnav_of(Object_id(n->data)))
            r->room = robot_links.find_room_containing ? robot_links.find_room_containing(r->pos) : 0;
}

std::string current_robnav_name()
{
    sGameinfo* g = get_game_info(0);
    if (!g)
        stop("%s, %d: Could not get player gameinfo struct!\n", "Robnav", __LINE__);
    const char* level = level_file(std::int32_t(g->episode), std::int32_t(g->level));
    if (!level || !*level)
        stop("%s, %d: Could not get level_name ", "Robnav", __LINE__);
    return robnav_file_name(level);
}

// Gives the node after or before the cursor without moving it. The list is a ring whose head holds
// no node, so a step that lands on the head takes one more: from the last node forward comes the
// first. With no cursor the walk starts at the head, giving the first node forward and the last
// one backward.
sList_node* step_cursor(std::int32_t forward)
{
    if (!robnavs_list || robnavs_list->next == robnavs_list)
        stop("robnavs_list empty");
    sList_node* c = cursor ? cursor : robnavs_list;
    c = forward ? c->next : c->prev;
    if (c == robnavs_list)
        c = forward ? c->next : c->prev;
    return c;
}

}  // namespace

sRobnav* robnav_of(Object_id id)
{
    sClass* cls = object_class(id);
    if (!cls || !robnav_class || !is_ancestor(cls, robnav_class))
        return nullptr;
    return instance_of<sRobnav>(id);
}

sClass* define_robnav_class()
{
    sClass* c = new_class(k_world_class->record_size, "Robnav", sizeof(sRobnav), k_world_class);
    add_methods(c, {
                       method("draw_debug_overlay", k_draw_debug_overlay),
                       pointer_method("fd_read", robnav_fd_read),
                       pointer_method("save_state", robnav_save_state),
                       pointer_method("load_state", robnav_load_state),
                       method("destroy", robnav_destroy),
                       method("create", robnav_create),
                       method("reset", robnav_reset),
                   });
    intern_selectors({"kill", "setposn"});
    sel = {getsym("kill"), getsym("setposn")};
    robnav_class = c;
    // Taken from the base value, not the constant, so a distance set earlier by
    // use_robnav_link_distance survives registration.
    link_distance = base_link_distance;
    cursor = nullptr;
    name_counter = 0;
    robnav_file_loaded = 0;
    return c;
}

// Fills this module's slots of the link tables (called by the actors binding step).
void bind_robnav_links()
{
    // A robot lost outside every room goes back to a node of its last room.
    BIND_SLOT(visual_links.emergency_room_jump = [](Object_id robot) {
        if (sK_mobile* m = k_mobile_of(robot))
            emergency_room_jump(robot, m->previous_room);
    });
    BIND_SLOT(robnav_nearest_hook = robnav_nearest_changed);
}

// Only the last character changes: "x.lev" becomes "x.len". A null or empty name gives an empty
// one.
std::string robnav_file_name(const char* level_file)
{
    std::string s = level_file ? level_file : "";
    if (!s.empty())
        s.back() = 'n';
    return s;
}

// One pass with no look-ahead: a ROBNAV record finds only nodes that exist by then, so the ROBNEW
// records it depends on must stand above it.
void parse_robnav_text(const std::string& text, const char* file)
{
    Robnav_reader in{text, file};
    std::string w;
    while (in.word(w)) {
        if (w == "ROBNEW")
            read_robnew(in);
        else if (w == "ROBNAV")
            read_robnav(in);
        else
            stop("%s line %d: unknown record <%s>", file, in.line, w.c_str());
    }
}

std::int32_t load_robnav_file_named(const spath* first, const spath* path, const char* name)
{
    robnav_file_loaded = 0;
    cursor = nullptr;
    std::vector<std::uint8_t> bytes;
    // The first path wins; the second is tried only when the first has no such file, and the two
    // are not merged.
    const bool found = (first && sfread_whole(first, name, bytes)) || (path && sfread_whole(path, name, bytes));
    if (found) {
        parse_robnav_text(std::string(bytes.begin(), bytes.end()), name);
        robnav_file_loaded = 1;
    }
    // Runs even when no file was found, because the level's own nodes need their rooms too.
    set_node_rooms();
    return found ? 1 : 0;
}

std::int32_t load_robnav_file()
{
    return load_robnav_file_named(working_spath, data_spath, current_robnav_name().c_str());
}

std::int32_t save_robnav_file_named(const spath* path, const char* name)
{
    if (!robnavs_list)
        return 0;
    sfile* f = sfopen(path, name, "w");
    if (!f)
        return 0;
    // All new nodes are written before any links, since the reader resolves neighbour names as it
    // meets them.
    for (sList_node* n = robnavs_list->next; n != robnavs_list; n = n->next) {
        sRobnav* r = robnav_of(Object_id(n->data));
        if (r && r->made_at_run_time)
            std::fprintf(f->stream, "%s %s %f %f %f %f %d \n", "ROBNEW", name_of(Object_id(n->data)),
                         r->pos.x / 1024.0, r->pos.y / 1024.0, r->pos.z / 1024.0, r->radius / 1024.0, r->level);
    }
    for (sList_node* n = robnavs_list->next; n != robnavs_list; n = n->next) {
        sRobnav* r = robnav_of(Object_id(n->data));
        if (!r)
            continue;
        // The same limit that read_robnav accepts, so a saved count can be loaded again.
        const std::int32_t count = list_count(r->neighbours);
        if (count > ID_LIST_MAX)
            stop("must be an infinite loop by now");
        std::fprintf(f->stream, "%s %s %d ", "ROBNAV", name_of(Object_id(n->data)), count);
        // A neighbour without a name is written as "nil", which keeps the number of words equal to
        // the count.
        for (sList_node* m = r->neighbours->next; m != r->neighbours; m = m->next)
            std::fprintf(f->stream, "%s ", name_of(Object_id(m->data)) ? name_of(Object_id(m->data)) : "nil");
        std::fprintf(f->stream, "\n");
    }
    return sfclose(f) ? 1 : 0;  // 0 as well when a write failed
}

std::int32_t save_robnav_file()
{
    return save_robnav_file_named(working_spath, current_robnav_name().c_str());
}

// The one way in for new nodes. It refuses a dead id and a name already in use; give the node its
// name first, as an unnamed one passes the name test.
void add_to_robnav_list(Object_id node)
{
    if (!robnavs_list)
        stop("robnavs_list not declared yet !!!!");
    if (!object_class(node))
        stop("add_to_robnav_list");
    if (node_named(name_of(node)))
        stop("add_to_robnav_list uniqueness prob");
    list_push_tail(std::uintptr_t(node), robnavs_list);
}

// Tries prefix and counter until no node has the name: if "rng0" is taken, "rng1" comes next. The
// buffer must have room for the digits, since a cut number would repeat the same name.
void unique_robnav_name(char* buffer, std::size_t size, const char* prefix)
{
    if (!robnavs_list)
        stop("robnavs_list not declared yet !!!!");
    do
        std::snprintf(buffer, size, "%s%d", prefix, name_counter++);
    while (node_named(buffer));
}

// Makes a bare node at the position of the given object. It has no name from here and is not in
// robnavs_list; the caller must add both, as robnav_edit does.
Object_id new_robnav(Object_id at)
{
    sBase* b = world_part_of(at);
    Object_id id = robnav_class ? new_object(robnav_class) : 0;
    sRobnav* r = robnav_of(id);
    if (!r)
        stop("failed on new_robnav");
    if (b)
        r->pos = b->pos;
    r->made_at_run_time = 1;
    attach_object(id);
    return id;
}

Object_id robnav_cursor()
{
    return cursor ? Object_id(cursor->data) : 0;
}

void reset_robnav_cursor()
{
    cursor = nullptr;
}

// Stops when there are no nodes, so a return means the cursor is on a real one.
Object_id move_robnav_cursor(std::int32_t forward)
{
    cursor = step_cursor(forward);
    return Object_id(cursor->data);
}

// Answers 1 when no polygon lies between the two points, and also when they are too close to give
// a direction.
std::int32_t robnav_ray_clear(const GVector& a, const GVector& b)
{
    GVector d;
    const std::int32_t length = point_distance(a, b, d);
    if (length == 0)
        return 1;
    // Whole units only, so a difference of 0 to 1023 on each axis becomes zero and no ray is cast.
    // The length still comes from the full difference.
    GVector dir{d.x >> 10, d.y >> 10, d.z >> 10};
    if (!dir.x && !dir.y && !dir.z)
        return 1;
    normalise_vector(dir);
    GVector hit{};
    return ray_cast_polygons(a, dir, length, hit, nullptr) ? 0 : 1;
}

// Links the cursor's node with every node within reach and in clear sight, in both directions.
// Each side's list is checked separately, so repeating the command adds no doubles and completes a
// link that existed one way.
void link_current_robnav()
{
    sRobnav* a = robnav_of(robnav_cursor());
    if (!a)
        return;
    const Object_id ida = robnav_cursor();
    if (!a->room && robot_links.find_room_containing)
        a->room = robot_links.find_room_containing(a->pos);
    if (!a->room)
        stop("robnav in space %d", ida);
    // Computed in 64 bits because repeated growth of link_distance could take the product past 32.
    const std::int64_t reach = std::int64_t{link_distance} * 1024;
    for (sList_node* n = robnavs_list->next; n != robnavs_list; n = n->next) {
        const Object_id idb = Object_id(n->data);
        sRobnav* b = robnav_of(idb);
        // The ray is the costly test, so it comes last and runs only for nodes within reach.
        if (!b || idb == ida || distance(a->pos, b->pos) > reach || !robnav_ray_clear(a->pos, b->pos))
            continue;
        if (!list_contains(std::uintptr_t(idb), a->neighbours))
            list_push_head(std::uintptr_t(idb), a->neighbours);
        if (!list_contains(std::uintptr_t(ida), b->neighbours))
            list_push_head(std::uintptr_t(ida), b->neighbours);
    }
}

// Clears the list, the cursor, the other nodes' links and the player's trail of the node's id, and
// only then sends kill, so these lists do not keep a dead id.
void delete_current_robnav()
{
    const Object_id a = robnav_cursor();
    if (!a)
        return;
    // The next node must be found while the cursor's own is still in the list. If the step comes
    // back to the same node, it was the only one and the cursor becomes empty.
    sList_node* next = step_cursor(1);
    cursor = next->data == std::uintptr_t(a) ? nullptr : next;
    list_remove(std::uintptr_t(a), robnavs_list);
    for (sList_node* n = robnavs_list->next; n != robnavs_list; n = n->next)
        if (sRobnav* r = robnav_of(Object_id(n->data)))
            while (list_contains(std::uintptr_t(a), r->neighbours))
                list_remove(std::uintptr_t(a), r->neighbours);
    sList_node* trail = robot_links.pursuit_list && player_id ? robot_links.pursuit_list(player_id) : nullptr;
    if (!trail)
        stop("temp delete robnav");
    // The newest trail node is the craft's current node: losing it loses the trail.
    if (trail->next != trail && trail->next->data == std::uintptr_t(a))
        list_clear(trail);
    while (list_contains(std::uintptr_t(a), trail))
        list_remove(std::uintptr_t(a), trail);
    send_msg0(a, sel.kill);
}

// Sets both the base and the reach in use; zero or a negative distance falls back to 75.
void use_robnav_link_distance(std::int32_t distance)
{
    base_link_distance = distance > 0 ? distance : DEFAULT_LINK_DISTANCE;
    link_distance = base_link_distance;
}

// Zero restores the base, a positive step grows the reach by half and a negative one cuts it to
// two thirds. Integer division makes the steps inexact: 75 grows to 112, which shrinks to 74.
void set_robnav_link_distance(std::int32_t step)
{
    if (step == 0)
        link_distance = base_link_distance;
    else if (step > 0)
        link_distance = link_distance * 3 / 2;
    else
        link_distance = link_distance * 2 / 3;
}

// Editing commands by number, ignored in a net game. Moving the cursor also carries the player to
// the node, so the two stay together.
void robnav_edit(std::int32_t op)
{
    if (net_game)
        return;
    switch (op) {
    case 0: link_current_robnav(); break;
    case 1:
    case 2:
        if (Object_id n = move_robnav_cursor(op == 1))
            send_msg1(player_id, sel.setposn, to_msg(&world_part_of(n)->pos));
        break;
    case 3: save_robnav_file(); break;
    case 4: {
        // The node starts where the player is. Its name must be set before it joins the list, and
        // it must be in the list before the cursor can find it. It has no links until command 0
        // runs.
        Object_id n = new_robnav(player_id);
        sRobnav* r = robnav_of(n);
        if (r->name && r->name->name && std::strcmp(r->name->name, "nil") != 0)
            stop("failed on new_robnav 2");
        char name[ROBNAV_WORD_MAX + 1];
        unique_robnav_name(name, sizeof name, "rng");
        r->name = getsym(name);
        r->name->value = make_object_cell(n);
        add_to_robnav_list(n);
        cursor = list_find_node(std::uintptr_t(n), robnavs_list);
        break;
    }
    case 5: delete_current_robnav(); break;
    case 6: set_robnav_link_distance(0); break;
    case 7: set_robnav_link_distance(1); break;
    case 8: set_robnav_link_distance(-1); break;
    default: break;
    }
}

// Answers 1 when the nearest node changed and stores it in current. With a valid current node only
// its neighbours compete, so one call moves at most one link along the graph. With the current
// node at 5000 and neighbours at 4000 and 3000, the one at 3000 is taken; an equal distance
// changes nothing.
std::int32_t robnav_nearest_changed(Object_id object, Object_id* current)
{
    sBase* o = world_part_of(object);
    if (!o || !current)
        return 0;
    if (sRobnav* k = robnav_of(*current)) {
        std::int32_t best = distance(o->pos, k->pos);
        const Object_id was = *current;
        for (sList_node* n = k->neighbours->next; n != k->neighbours; n = n->next) {
            sBase* nb = world_part_of(Object_id(n->data));
            if (!nb || Object_id(n->data) == was)
                continue;
            const std::int32_t d = distance(o->pos, nb->pos);
            if (d < best) {
                best = d;
                *current = Object_id(n->data);
            }
        }
        return *current != was ? 1 : 0;
    }
    if (!robnavs_list)
        return 0;
    // With no current node the whole list is searched, but only nodes nearer than 30 units (30 *
    // 1024) count. When none is, current is left as it was.
    std::int32_t best = 30720;
    Object_id found = 0;
    for (sList_node* n = robnavs_list->next; n != robnavs_list; n = n->next) {
        sBase* nb = world_part_of(Object_id(n->data));
        if (!nb)
            continue;
        const std::int32_t d = distance(o->pos, nb->pos);
        if (d < best) {
            best = d;
            found = Object_id(n->data);
        }
    }
    if (!found)
        return 0;
    *current = found;
    return 1;
}

// The nearest listed node closer than limit that can be seen; out is written only when one is
// taken.
std::int32_t nearest_visible_node(Object_id object, Object_id* out, sList_node* list, std::int32_t limit)
{
    sBase* o = world_part_of(object);
    if (!o || !list || !out)
        return 0;
    std::int32_t best = limit;
    bool taken = false;
    for (sList_node* n = list->next; n != list; n = n->next) {
        sBase* nb = world_part_of(Object_id(n->data));
        if (!nb)
            continue;
        const std::int32_t d = distance(o->pos, nb->pos);
        // Nodes under 10 units need no ray, and one is cast only for a node nearer than the best
        // so far. With limit 30720, a clear node at 20000 is taken, a blocked one at 15000
        // refused, and one at 9000 then taken unseen.
        if (d < best && (d < 10240 || robnav_ray_clear(o->pos, nb->pos))) {
            best = d;
            *out = Object_id(n->data);
            taken = true;
        }
    }
    return taken ? 1 : 0;
}

// Moves the robot to the first node in list order that lies in the room, not the nearest, and to
// the room's own position if it has no node. Only the position changes here. Room 0 leaves the
// robot where it is.
void emergency_room_jump(Object_id robot, Object_id room)
{
    if (!room)
        return;
    sBase* r = world_part_of(robot);
    if (!r)
        stop("didnt like self %d emergency_room_jump", robot);
    if (robnavs_list)
        for (sList_node* n = robnavs_list->next; n != robnavs_list; n = n->next)
            if (sRobnav* node = robnav_of(Object_id(n->data)); node && node->room == room) {
                r->pos = node->pos;
                return;
            }
    sBase* rm = world_part_of(room);
    if (!rm)
        stop("didnt get legal room %d  emergency_room_jump", room);
    r->pos = rm->pos;
}
