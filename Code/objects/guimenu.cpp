// Front-end menu objects (see guimenu.h).

#include "Code/objects/guimenu.h"

#include "Code/objects/classdef.h"
#include "Code/objects/controllinks.h"
#include "Code/objects/gameslots.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/kbase.h"
#include "Code/objects/light.h"
#include "Code/objects/playstate.h"
#include "Code/objects/slots.h"
#include "Code/objects/sounds.h"
#include "Graph/gmatrix.h"
#include "Sstage/sstage.h"
#include "World/class.h"
#include "World/object.h"
#include "World/param.h"
#include "World/shape.h"

#include "Code/objects/utils.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <strings.h>

// Runs the front end's two kinds of choice: objects that are picked and volumes that are flown
// into. Both read what they stand for from a world file block, keep it as a number, and turn it
// into a guiaction message, a move of the player's craft, a dialog or a pending request.
// guimenu_action does this for objects and guivol_entry for volumes, which first checks whether a
// game is running. Their save and load methods must agree on the order of values, and each definer
// fills the selectors the messages need.
sClass* guimenu_class = nullptr;
sClass* guivol_class = nullptr;

namespace {

sSymbol* sel_guiaction = nullptr;
sSymbol* sel_setposn = nullptr;

// The request of a volume whose block names none. guivol_entry sends it like the others.
constexpr std::int32_t REQUEST_NONE = 6;

void send_guiaction(Object_id to, std::int32_t request, std::int32_t a, std::int32_t b, std::int32_t c)
{
    send_msg4(to, sel_guiaction, request, a, b, c);
}

// The player's craft back to the front end's origin.
void craft_to_origin()
{
    // Static, so the addresses handed over in the message stay valid after this returns.
    static GVector origin{0, 0, 0};
    static GAngles level{0, 0, 0};
    send_msg2(player_id, sel_setposn, to_msg(&origin), to_msg(&level));
}

Msg guimenu_update(Object_id id)
{
    sGuiMenu* m = guimenu_of(id);
    // An item that has no render node does not turn, nor does a person entry.
    if (!m || !m->render_node || m->menu_kind == MENU_PERSON)
        return 0;
    // A frame of one hundredth (frame_step 8) adds 81, about eight seconds a turn. The largest
    // step of 144 adds 1474, so one subtraction is enough to wrap.
    m->spin += (frame_step * 8190 >> 3) / 100;
    if (m->spin > 65536)
        m->spin -= 65536;
    // Each frame starts again from the orientation that was read, so the turn does not gather
    // rounding errors.
    m->orientation = m->base_matrix;
    matrix_rotate_y(&m->orientation, static_cast<GAngle>(m->spin));
    m->matrix = &m->orientation;
    return id;
}

Msg guimenu_reset(Object_id id)
{
    const Msg r = resend_msg_to_class0(k_mobile_class, id);
    // Set after the parent's reset, so that its value cannot replace this one: inside and space
    // together.
    if (sGuiMenu* m = guimenu_of(id))
        m->env_mask = 3;
    return r;
}

// The kind keys; a later row of the table wins over an earlier one.
const char* const kind_keys[] = {nullptr,       ":exit",    ":easy",  ":normal", ":hard",     ":impossible",
                                 ":network",    ":load",    ":save",  ":continue", ":person"};

Msg guimenu_fd_read(Object_id id, Msg block_msg)
{
    resend_msg_to_class1(k_mobile_class, id, block_msg);
    sGuiMenu* m = guimenu_of(id);
    auto* block = from_msg<sParam_block>(block_msg);
    if (!m)
        return 0;
    // Defaults for a block without keys: an item that moves the craft to four units along y.
    m->normal_shape = m->shape;
    m->menu_kind = MENU_MOVE;
    m->new_pos = GVector{0, 4096, 0};
    if (block) {
        char name[64];
        // The short key is tried only when the long one is missing.
        if ((param_find_key(block, ":selected_shape") || param_find_key(block, ":ss")) &&
            param_read_string(block, name, sizeof name))
            m->selected_shape = shape_find(name, 1);
        for (std::int32_t k = MENU_EXIT; k <= MENU_PERSON; ++k)
            if (param_find_key(block, kind_keys[k]))
                m->menu_kind = k;
        // Finding the key again puts the reading at its strings. A line that is missing becomes
        // empty.
        if (m->menu_kind == MENU_PERSON && param_find_key(block, ":person"))
            for (char* line : m->person_lines)
                if (!param_read_string(block, line, GUI_PERSON_LINE))
                    line[0] = 0;
        std::int32_t p[3];
        // All three numbers are needed; with fewer the default position stays.
        if (param_find_key(block, ":new_pos") && param_read_int(block, &p[0]) && param_read_int(block, &p[1]) &&
            param_read_int(block, &p[2]))
        {
            // Whole units of 1024; a value past what a position can hold is held at its edge.
            auto unit = [](std::int32_t v) {
                // 3 becomes 3072, while 3000000 would give 3072000000 and is held at 2147483647.
                return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{v} * 1024, INT32_MIN, INT32_MAX));
            };
            m->new_pos = GVector{unit(p[0]), unit(p[1]), unit(p[2])};
        }
    }
    const GMatrix* orient = m->matrix ? m->matrix : &m->orientation;
    // Only an object without a light gets one, placed five units along its own z axis, whichever
    // way it is turned.
    if (!find_object_light(id)) {
        GVector ahead{};
        rotate_vector(GVector{0, 0, 5120}, ahead, orient);
        const GVector at{narrow32(std::int64_t{m->pos.x} + ahead.x), narrow32(std::int64_t{m->pos.y} + ahead.y),
                         narrow32(std::int64_t{m->pos.z} + ahead.z)};
        m->item_light = new_light(id, 0, 0, at, sColour{255, 255, 255, 255}, 5, nullptr, 0, 2, 0);
    }
    // The copy guimenu_update spins from; it must be taken before the first update overwrites
    // orientation.
    m->base_matrix = *orient;
    m->read_mark = 163;
    return id;
}

sfile* state_file(Msg file)
{
    sfile* f = from_msg<sfile>(file);
    // A file without an open stream counts as no file.
    return f && f->stream ? f : nullptr;
}

const char* state_shape_name(const sShape* s) { return s ? s->name : "none"; }

// A shape named by a state file ("none": none); false when it names one
// that cannot be found.
bool read_state_shape(sfile* f, sShape** shape)
{
    char name[SHAPE_NAME_CHARS] = {};
    // One character is kept back for the closing zero.
    if (read_quoted_string(name, sizeof name - 1, f) < 0)
        return false;
    *shape = nullptr;
    return strcasecmp(name, "none") == 0 || (*shape = shape_try_find(name)) != nullptr;
}

Msg guimenu_save_state(Object_id id, Msg file)
{
    sGuiMenu* m = guimenu_of(id);
    sfile* f = state_file(file);
    // The parent's state comes first in the file, on saving and on loading.
    if (!m || !f || !resend_msg_to_class1(k_mobile_class, id, file))
        return 0;
    const std::int32_t kind_and_reserved[] = {m->menu_kind, 0, 0};
    const std::int32_t spin_line[] = {0, m->spin, 0}, reserved_line[] = {m->read_mark, 0, 0}, last = 0;
    const auto light = static_cast<std::int32_t>(m->item_light);
    // The first failed write ends the chain. The order here, zeros included, is the one
    // guimenu_load_state reads by.
    if (write_quoted_string(state_shape_name(m->selected_shape), f) < 0 ||
        write_quoted_string(state_shape_name(m->normal_shape), f) < 0 || !write_state_ints(f, kind_and_reserved, 3) ||
        !write_state_vector(f, m->new_pos) || !write_state_row(f, spin_line, 3) ||
        !write_state_row(f, reserved_line, 3) || !write_state_row(f, m->base_matrix.m, 9) ||
        !write_state_ints(f, &last, 1) || !write_state_ints(f, &light, 1))
        return 0;
    // These lines exist in the file only for this kind, so the loader has to know the kind before
    // it looks for them.
    if (m->menu_kind == MENU_PERSON)
        for (const char* line : m->person_lines)
            if (write_quoted_string(line, f) < 0)
                return 0;
    return id;
}

Msg guimenu_load_state(Object_id id, Msg file)
{
    sGuiMenu* m = guimenu_of(id);
    sfile* f = state_file(file);
    if (!m || !f || !resend_msg_to_class1(k_mobile_class, id, file))
        return 0;
    // Everything is read into locals, and the fields below are set only once all of it has been
    // read and accepted.
    sShape *selected = nullptr, *normal = nullptr;
    std::int32_t kind[3], spin_line[3], reserved_line[3], matrix[9], last = 0, light = 0;
    GVector new_pos{};
    if (!read_state_shape(f, &selected) || !read_state_shape(f, &normal) || !read_state_ints(f, kind, 3) ||
        !read_state_vector(f, &new_pos) || !read_state_ints(f, spin_line, 3) || !read_state_ints(f, reserved_line, 3) ||
        !read_state_ints(f, matrix, 9) || !read_state_ints(f, &last, 1) || !read_state_ints(f, &light, 1))
        return 0;
    // Refused before the kind is used to decide whether person lines follow.
    if (kind[0] < MENU_MOVE || kind[0] > MENU_PERSON)
        return 0;
    // Person lines are read whole: up to the 63 characters their fields hold.
    char lines[3][GUI_PERSON_LINE] = {};
    if (kind[0] == MENU_PERSON)
        for (char* line : lines)
            if (read_quoted_string(line, GUI_PERSON_LINE - 1, f) < 0)
                return 0;
    m->selected_shape = selected;
    m->normal_shape = normal;
    m->menu_kind = kind[0];
    m->new_pos = new_pos;
    // Only the middle value of the row is used. The mask brings it into one turn, so a saved 65536
    // loads as 0.
    m->spin = spin_line[1] & 0xFFFF;
    m->read_mark = reserved_line[0];
    std::copy(matrix, matrix + 9, m->base_matrix.m);
    m->item_light = static_cast<Object_id>(light);
    // For the other kinds the local lines are all zero, which clears the stored ones.
    std::memcpy(m->person_lines, lines, sizeof lines);
    return id;
}

Msg guimenu_action(Object_id id)
{
    sGuiMenu* m = guimenu_of(id);
    if (!m)
        return 0;
    play_local_sound(game_sounds.key_ack, 1.0f);
    static GAngles level{0, 0, 0};
    switch (m->menu_kind) {
    case MENU_MOVE: send_msg2(player_id, sel_setposn, to_msg(&m->new_pos), to_msg(&level)); break;
    case MENU_EXIT:
        // The settings are written before the exit request goes out.
        call_hook(shell_links.save_settings);
        send_guiaction(player_id, 12, 0, 0, 0);
        break;
    case MENU_EASY:
    case MENU_NORMAL:
    case MENU_HARD:
    // The last number is the difficulty word: the kinds are consecutive, so MENU_HARD gives 2 + 1
    // = 3, DIFFICULTY_HARD.
    case MENU_IMPOSSIBLE: send_guiaction(player_id, 2, 1, 1, m->menu_kind - MENU_EASY + 1); break;
    case MENU_NETWORK: send_guiaction(player_id, 3, 0, 0, 0); break;
    case MENU_LOAD:
    case MENU_SAVE:
        if (control_links.open_save_load_dialog)
            control_links.open_save_load_dialog(m->menu_kind == MENU_LOAD ? 1 : 2);
        break;
    // Set directly, without a message to the craft; a volume with the ":cont" key sends the same
    // -1 as a request.
    case MENU_CONTINUE: pending_request = -1; break;
    default: break;
    }
    return id;
}

// Answers success without writing, in place of the parent's video_record.
Msg no_record(Object_id, Msg) { return 1; }

Msg guivol_fd_read(Object_id id, Msg block_msg)
{
    if (!resend_msg_to_class1(volume_class, id, block_msg))
        return 0;
    sGuivol* v = volume_kind_of<sGuivol>(id, guivol_class);
    auto* block = from_msg<sParam_block>(block_msg);
    if (!v)
        return 0;
    v->request = REQUEST_NONE;
    v->request_args[0] = v->request_args[1] = v->request_args[2] = 0;
    v->vflags |= VOL_GUIVOL;
    struct Key {
        const char* key;
        std::int32_t request, args;
    };
    // Each row holds the key, the request it stands for and how many numbers follow it. When a
    // block has several keys, the last matching row decides the request.
    static const Key keys[] = {{":load", 9, 1},  {":save", 10, 1},  {":savecont", 11, 1}, {":new", 2, 3},
                               {":newnet", 3, 2}, {":replay", 4, 0}, {":cont", -1, 0},     {":exit", 12, 0}};
    if (block)
        for (const Key& k : keys)
            if (param_find_key(block, k.key)) {
                v->request = k.request;
                // Only the numbers that belong to the key are read; the others keep the zeros set
                // above.
                for (std::int32_t i = 0; i < k.args; ++i)
                    param_read_int(block, &v->request_args[i]);
            }
    if (sGameinfo* g = get_game_info(0))
        std::snprintf(g->name, sizeof g->name, "Player");
    return id;
}

// The requests a trigger volume can make.
bool known_request(std::int32_t r)
{
    // Takes in the requests of the key table, the 6 for none and the 7 that guivol_entry puts in
    // place of 11. Others, such as 0 or 5, make a load fail.
    for (const std::int32_t k : {-1, 2, 3, 4, 6, 7, 9, 10, 11, 12})
        if (r == k)
            return true;
    return false;
}

Msg guivol_save_state(Object_id id, Msg file)
{
    sGuivol* v = volume_kind_of<sGuivol>(id, guivol_class);
    sfile* f = state_file(file);
    if (!v || !f || !resend_msg_to_class1(volume_class, id, file))
        return 0;
    return write_state_ints(f, &v->request, 1) && write_state_ints(f, v->request_args, 3) ? id : 0;
}

Msg guivol_load_state(Object_id id, Msg file)
{
    sGuivol* v = volume_kind_of<sGuivol>(id, guivol_class);
    sfile* f = state_file(file);
    std::int32_t r[4];
    // The request and its three numbers are read in one go, in the order the two writes left them.
    // An unknown request leaves both fields untouched.
    if (!v || !f || !resend_msg_to_class1(volume_class, id, file) || !read_state_ints(f, r, 4) || !known_request(r[0]))
        return 0;
    v->request = r[0];
    std::copy(r + 1, r + 4, v->request_args);
    return id;
}

Msg guivol_entry(Object_id id, Msg object)
{
    sGuivol* v = volume_kind_of<sGuivol>(id, guivol_class);
    if (!v)
        return 0;
    // A copy, so that changing 11 to 7 below holds for this entry only.
    std::int32_t request = v->request;
    bool allowed = true;
    if (request == -1)
        allowed = in_game;
    else if (request == 10)
        allowed = in_game && !saved_flag;
    else if (request == 11) {
        allowed = in_game;
        // A save-and-continue volume in a game already saved sends 7 instead of saving again.
        if (allowed && saved_flag)
            request = 7;
    }
    // A refusal plays its own sound and moves the craft out of the volume, and no request is sent.
    if (!allowed) {
        play_local_sound(game_sounds.key_ill, 0.5f);
        craft_to_origin();
        return id;
    }
    play_local_sound(game_sounds.loaded, 1.0f);
    // Goes to the object that entered, while craft_to_origin moves the player's craft.
    send_guiaction(static_cast<Object_id>(object), request, v->request_args[0], v->request_args[1],
                   v->request_args[2]);
    if (request == 10)
        craft_to_origin();
    return id;
}

// Called by both definers, so either class can be defined first.
void intern_selectors()
{
    sel_guiaction = getsym("guiaction");
    sel_setposn = getsym("setposn");
}

}  // namespace

sGuiMenu* guimenu_of(Object_id id)
{
    sClass* c = object_class(id);
    // Also null before define_guimenu_class has run, so callers need only test the answer.
    return c && guimenu_class && is_ancestor(c, guimenu_class) ? instance_of<sGuiMenu>(id) : nullptr;
}

void play_local_sound(std::int32_t sound, float volume)
{
    // Sound 0 means none, as in the sound registry.
    if (!sound)
        return;
    // Heard at the listener, as the other sounds of no place (voices, typing).
    if (const std::uint32_t inst = sstage_make_inst(sound, SSTAGE_NOT_POSITIONAL, 0, volume, nullptr, 9, 0))
        sstage_play_inst(inst);
}

sClass* define_guimenu_class()
{
    // The class record is the larger sK_mobile_class, which the cast below needs in order to set
    // class_mass.
    sClass* c = new_class(sizeof(sK_mobile_class), "GuiMenu", sizeof(sGuiMenu), k_mobile_class);
    add_methods(c, {
                       method("update", guimenu_update),
                       method("reset", guimenu_reset),
                       pointer_method("fd_read", guimenu_fd_read),
                       pointer_method("save_state", guimenu_save_state),
                       pointer_method("load_state", guimenu_load_state),
                       pointer_method("video_record", no_record),
                       method("action", guimenu_action),
                       method("is_guimenu", answer_one),
                       method("is_gui_object", answer_one),
                       method("pre_load", front_end_pre_load),
                   });
    static_cast<sK_mobile_class*>(c)->class_mass = 10;
    intern_selectors();
    guimenu_class = c;
    return c;
}

sClass* define_guivol_class()
{
    sClass* c = new_class(sizeof(sClass), "Guivol", sizeof(sGuivol), volume_class);
    add_methods(c, {
                       pointer_method("fd_read", guivol_fd_read),
                       method("entry_action", guivol_entry),
                       pointer_method("save_state", guivol_save_state),
                       pointer_method("load_state", guivol_load_state),
                   });
    intern_selectors();
    guivol_class = c;
    return c;
}
