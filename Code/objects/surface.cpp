// Animated surfaces (see surface.h).

#include "Code/objects/surface.h"

#include "Code/objects/classdef.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/objlists.h"
#include "Code/objects/utils.h"
#include "Code/objects/visual.h"
#include "Code/objects/wall.h"
#include "core/stop.h"
#include "framework/app_loop.h"
#include "Graph/gview.h"
#include "World/shape_hooks.h"
#include "World/worldfile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

// Steps the shared cell animations of surfaces and makes Surface objects act as membranes that
// stop, slow or damage what meets them. Registration fills the type table, animate_surface_types()
// advances it, and surface_draw copies a type's cell into an object's render node while the type
// is marked changed. An object holds only its type number, so the stepping never has to visit
// objects. On contact, treat_as_solid compares speeds, open_sesame flags the surface as not hit
// and applies damping and damage, and close_sesame takes the flag off again.
sClass* surface_class = nullptr;
std::int32_t surface_type_count = 0;

namespace {

// Entry i holds type i + 1, and once the file is read the size equals surface_type_count;
// surface_type_record() relies on both.
std::vector<sSurface_type> types;

struct Selectors {
    sSymbol* is_projectile;
    sSymbol* hit;
} sel{};

// One line of the file split into its words.
struct Type_line {
    std::int32_t number;  // of the file, from 1
    std::vector<std::string> words;
};

// Converts one word to 0..2147483647 or stops the program. The first character must be a digit
// because strtoul accepts a sign and would turn "-1" into a huge value; the test of *end refuses
// trailing text, as in "12x".
std::int32_t line_number_item(const Type_line& l, std::size_t item)
{
    const std::string& w = l.words[item];
    errno = 0;
    char* end = nullptr;
    const unsigned long v = std::strtoul(w.c_str(), &end, 10);
    if (w.empty() || !std::isdigit(static_cast<unsigned char>(w[0])) || *end != '\0' || errno != 0 ||
        v > 2147483647UL)
        stop("%s line %d: item %d (%s) is not a number", SURFACES_FILE, l.number, static_cast<int>(item + 1),
             w.c_str());
    return static_cast<std::int32_t>(v);
}

// Words split at white space, so a name cannot contain blanks. A '#' counts only at the start of a
// line's first word: a remark after the eighth item raises the item count and stops the program.
std::vector<Type_line> type_lines(const std::vector<std::uint8_t>& bytes)
{
    std::vector<Type_line> out;
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string text;
    for (std::int32_t n = 1; std::getline(in, text); ++n) {
        std::istringstream words(text);
        Type_line l{n, {}};
        for (std::string w; words >> w;)
            l.words.push_back(w);
        if (l.words.empty() || l.words[0][0] == '#')
            continue;
        if (l.words.size() != 8)
            stop("%s line %d: %d items where a type has 8 (type name across down cells delay mode pick)",
                 SURFACES_FILE, n, static_cast<int>(l.words.size()));
        out.push_back(std::move(l));
    }
    return out;
}

sSurface_type type_from_line(const Type_line& l)
{
    sSurface_type t{};
    t.type = line_number_item(l, 0);
    if (t.type < 1 || t.type > SURFACE_TYPES_MAX)
        stop("%s line %d: type %d outside 1..%d", SURFACES_FILE, l.number, t.type, SURFACE_TYPES_MAX);
    if (l.words[1].size() >= SURFACE_NAME_SIZE)
        stop("%s line %d: name %s longer than %d characters", SURFACES_FILE, l.number, l.words[1].c_str(),
             SURFACE_NAME_SIZE - 1);
    std::memcpy(t.name, l.words[1].c_str(), l.words[1].size() + 1);
    t.frames_across = line_number_item(l, 2);
    t.frames_down = line_number_item(l, 3);
    // Refused here because show_cell divides by both counts.
    if (t.frames_across == 0 || t.frames_down == 0)
        stop("Can't have 0 frames across in surfaces.dat\n(line %d)", l.number);
    t.cell_count = line_number_item(l, 4);
    // Taken in 64 bits, since the product of two large counts would overflow 32.
    const std::int64_t cells = std::int64_t{t.frames_across} * t.frames_down;
    if (t.cell_count < 1 || t.cell_count > cells)
        stop("%s line %d: cell count %d outside 1..%lld", SURFACES_FILE, l.number, t.cell_count,
             static_cast<long long>(cells));
    t.delay = line_number_item(l, 5);
    t.mode = line_number_item(l, 6);
    t.pick = line_number_item(l, 7);
    t.cell = 0;
    t.time_left = t.delay;
    t.direction = 0;
    t.changed = 0;
    return t;
}

// The timer restarts from the full delay, so overshoot is not carried over: with delay 10 and
// frames of 7 the time left runs 10, 3, -4 and the step comes every second frame. A frozen type
// keeps its cell but is still marked changed, so pick 1 goes on drawing new random cells.
void step_type(sSurface_type& t)
{
    t.time_left = t.delay;
    if (t.mode == SURFACE_LOOP) {
        if (++t.cell >= t.cell_count)
            t.cell = 0;
    } else if (t.mode == SURFACE_BACK_AND_FORTH && t.cell_count > 1) {
        // Four cells run 0 1 2 3 2 1 0 1: each turn goes straight to the neighbour, so an end cell
        // is not shown twice running. With a single cell the turn would set -1, hence the
        // cell_count test before this branch.
        if (t.direction == 0) {
            if (t.cell < t.cell_count - 1) {
                ++t.cell;
            } else {
                t.direction = 1;
                t.cell = t.cell_count - 2;
            }
        } else if (t.cell > 0) {
            --t.cell;
        } else {
            t.direction = 0;
            t.cell = 1;
        }
    }
    t.changed = 1;
}

sfile* file_arg(Msg file)
{
    sfile* f = from_msg<sfile>(file);
    return f && f->stream ? f : nullptr;
}

sSurface_object* surface_of(Object_id id)
{
    sClass* cls = object_class(id);
    return cls && surface_class && is_ancestor(cls, surface_class) ? instance_of<sSurface_object>(id) : nullptr;
}

// The cell's rectangle on every polygon of a whole-shape node.
void show_cell(GElement* node, const sSurface_type& t)
{
    // The whole sheet spans 65536 each way. With 4 across and 2 down, du is 16384 and dv 32768;
    // cell 5 is column 1, row 1, so u runs 16384..32767 and v 32768..65535. The - 1 keeps the far
    // edges out of the next cell.
    const std::int32_t du = 65536 / t.frames_across, dv = 65536 / t.frames_down;
    for (GPolygon* p = node->shape()->chain; p; p = p->next) {
        // Any pick but 1 shows the type's own cell.
        const std::int32_t c = t.pick == 1 ? rand_percent() % t.cell_count : t.cell;
        const std::int32_t u = c % t.frames_across * du, v = c / t.frames_across * dv;
        p->tex[0] = {u, v};
        p->tex[1] = {u + du - 1, v};
        p->tex[2] = {u + du - 1, v + dv - 1};
        p->tex[3] = {u, v + dv - 1};
    }
}

Msg surface_draw(Object_id id)
{
    sSurface_object* s = surface_of(id);
    if (!s)
        return 0;
    // An inactive surface gives up its node, and the pointer is cleared so that no later draw uses
    // the removed element.
    if (!update_env_active(id, s->env_mask)) {
        if (s->render_node) {
            remove_element(s->render_node);
            s->render_node = nullptr;
        }
        return 0;
    }
    world_draw_method(id);
    // Type 0 has no record and a gap in the table has type -1; both leave the texture coordinates
    // alone, as does a node that is not in the whole-shape state show_cell needs.
    const sSurface_type* t = surface_type_record(s->surface_type);
    if (!s->render_node || !t || t->type < 0 || !t->changed || s->render_node->state != E_SHAPE)
        return 0;
    show_cell(s->render_node, *t);
    return 0;
}

Msg surface_open_sesame(Object_id id, Msg object)
{
    sSurface_object* s = surface_of(id);
    const auto m_id = static_cast<Object_id>(object);
    // Only a moving object has a damping to change.
    sK_mobile* m = k_mobile_of(m_id);
    if (!s || !m)
        return 0;
    // Set before the side is tested, so the flag stays on along both paths until close_sesame.
    s->render_flags |= EF_NOT_HIT;
    // The side is taken from the offset turned by the surface's matrix (not
    // its transpose), so for a surface tilted about x or y this is the
    // inverse turn; level designers place surfaces with that in mind.
    GVector v{};
    rotate_vector({s->pos.x - m->pos.x, s->pos.y - m->pos.y, s->pos.z - m->pos.z}, v,
                  s->matrix ? s->matrix : &s->orientation);
    // Unrotated, a surface at z 100 and an object at z 40 give v.z 60: the object loses its
    // damping and takes no damage. From z 160, v.z is -60 and the code below applies.
    if (v.z >= 0) {
        m->damping = 0;
        return 1;
    }
    if (s->damping != 0)
        m->damping = s->damping;
    // Only the excess is sent: speed 130 against damage_speed 100 makes a hit of 30.
    if (!send_msg0(m_id, sel.is_projectile) && m->speed > s->damage_speed)
        send_msg2(m_id, sel.hit, id, Msg{m->speed} - s->damage_speed);
    return 1;
}

// The comparison is strict: with entry_speed 50, speed 49 collides and 50 passes.
Msg surface_treat_as_solid(Object_id id, Msg object)
{
    const sSurface_object* s = surface_of(id);
    const sK_mobile* m = k_mobile_of(static_cast<Object_id>(object));
    return s && m && m->speed < s->entry_speed ? 1 : 0;
}

Msg surface_close_sesame(Object_id id, Msg)
{
    if (sSurface_object* s = surface_of(id))
        s->render_flags &= ~EF_NOT_HIT;
    return 0;
}

Msg surface_fd_read(Object_id id, Msg block_msg)
{
    resend_msg_to_class1(k_mobile_class, id, block_msg);
    sSurface_object* s = surface_of(id);
    auto* block = from_msg<sParam_block>(block_msg);
    if (!s)
        return 0;
    s->render_flags &= ~EF_NOT_HIT;
    // A dropped object leaves before its keys are read, so an illegal type on it does not stop the
    // program.
    if (!block || queued_for_kill(id))
        return id;
    if (param_find_key(block, ":damage_speed"))
        param_read_int(block, &s->damage_speed);
    if (param_find_key(block, ":surface_type")) {
        param_read_int(block, &s->surface_type);
        if (s->surface_type < 0 || s->surface_type > surface_type_count) {
            // Where the level names the type, when a world file is read.
            std::int32_t line = 0;
            const char* world = world_file_object_line(&line);
            const std::string where = world ? std::string(world) + " line " + std::to_string(line) + " names it; " : "";
            stop("Illegal surface_type : %d, check surfaces.dat\n(%s%s)", s->surface_type, where.c_str(),
                 surface_type_count ? ("surfaces.dat defines the types up to " + std::to_string(surface_type_count)).c_str()
                                    : "surfaces.dat defines no types: it is empty or holds only comments");
        }
    }
    // Reset before its key is looked for; damage_speed and surface_type instead keep their earlier
    // values when their keys are absent.
    s->entry_speed = 0;
    if (param_find_key(block, ":entry_speed"))
        param_read_int(block, &s->entry_speed);
    return id;
}

Msg surface_save_state(Object_id id, Msg file)
{
    sSurface_object* s = surface_of(id);
    sfile* f = file_arg(file);
    if (!s || !f || !resend_msg_to_class1(k_mobile_class, id, file))
        return 0;
    // This order is the file format: surface_load_state assigns the values by position, after the
    // parent's part.
    const std::int32_t a[] = {s->damage_speed, s->surface_type, s->entry_speed};
    return write_state_ints(f, a, 3) ? 1 : 0;
}

Msg surface_load_state(Object_id id, Msg file)
{
    sSurface_object* s = surface_of(id);
    sfile* f = file_arg(file);
    // Read into a local array first, so a failed read leaves the three fields unchanged.
    std::int32_t a[3] = {};
    if (!s || !f || !resend_msg_to_class1(k_mobile_class, id, file) || !read_state_ints(f, a, 3))
        return 0;
    s->damage_speed = a[0];
    s->surface_type = a[1];
    s->entry_speed = a[2];
    return 1;
}

Msg surface_hit(Object_id, Msg, Msg)
{
    return 0;
}

// The shape's name is fetched before the parent's destroy runs, while the instance can still be
// read.
Msg surface_destroy(Object_id id)
{
    if (sSurface_object* s = surface_of(id); s && s->shape)
        defer_shape_release(world_shape_name(s->shape));
    return resend_msg_to_class0(k_mobile_class, id);
}

}  // namespace

// Freeing first resets the count, which the loop then raises to the largest number read. Lines for
// types 1, 2 and 5 give five entries with 3 and 4 empty; of two lines for one type the later wins.
void read_surfaces_dat()
{
    free_surface_types();
    std::vector<std::uint8_t> bytes;
    if (!data_spath || !sfread_whole(data_spath, SURFACES_FILE, bytes))
        stop("Could not find surfaces file (%s)", SURFACES_FILE);
    std::vector<sSurface_type> read;
    for (const Type_line& l : type_lines(bytes)) {
        read.push_back(type_from_line(l));
        surface_type_count = std::max(surface_type_count, read.back().type);
    }
    sSurface_type empty{};
    empty.type = -1;
    types.assign(static_cast<std::size_t>(surface_type_count), empty);
    for (const sSurface_type& t : read)
        types[static_cast<std::size_t>(t.type - 1)] = t;
}

void animate_surface_types()
{
    for (sSurface_type& t : types) {
        // Cleared on each pass, so a mark lasts just for the draws between two passes.
        t.changed = 0;
        if (t.type < 0)
            continue;
        t.time_left -= frame_time;
        if (t.time_left > 0)
            continue;
        step_type(t);
    }
}

// The pointer leads into the table and is good only until the table is read again or freed.
sSurface_type* surface_type_record(std::int32_t t)
{
    return t >= 1 && t <= surface_type_count ? &types[static_cast<std::size_t>(t - 1)] : nullptr;
}

void free_surface_types()
{
    types.clear();
    surface_type_count = 0;
}

// The table comes first because surface_fd_read checks type numbers against its count.
// surface_class is set last; until then surface_of answers null and the methods do nothing to a
// surface.
sClass* define_surface_class()
{
    read_surfaces_dat();
    sClass* c = new_class(sizeof(sK_mobile_class), "Surface", sizeof(sSurface_object), k_mobile_class);
    add_methods(c, {
                       method("open_sesame", surface_open_sesame),
                       method("treat_as_solid", surface_treat_as_solid),
                       method("close_sesame", surface_close_sesame),
                       pointer_method("fd_read", surface_fd_read),
                       pointer_method("save_state", surface_save_state),
                       pointer_method("load_state", surface_load_state),
                       method("draw", surface_draw),
                       method("hit", surface_hit),
                       method("pre_load", level_pre_load),
                       method("destroy", surface_destroy),
                   });
    intern_selectors({"is_projectile"});
    sel.is_projectile = getsym("is_projectile");
    sel.hit = getsym("hit");
    surface_class = c;
    return c;
}
