// Front-end menu objects (see guimenu.h).

#include "Code/app/guimenu.h"

#include "Code/app/classdef.h"
#include "Code/app/controls.h"
#include "Code/app/dispatch.h"
#include "Code/app/gameinfo.h"
#include "Code/app/gamevars.h"
#include "Code/app/kbase.h"
#include "Code/app/light.h"
#include "Code/app/settings.h"
#include "Code/app/sounds.h"
#include "Graph/gmatrix.h"
#include "Sstage/sstage.h"
#include "World/class.h"
#include "World/object.h"
#include "World/param.h"
#include "World/shape.h"

#include <cstdio>

// Runs the front end's menu objects and the volumes that stand in for menu choices. A menu object
// takes its kind and settings from its parameter block, turns about its upright axis at each
// update, and on "action" carries out what its kind asks for. A volume reads one request from its
// block and sends it to whatever object enters. Most choices leave here as guiaction or setposn
// messages, while loading and saving from a menu object go through a dialog hook and continuing
// sets pending_request. Either define function interns the two selectors, so one must have run
// before a handler sends anything.
sClass* guimenu_class = nullptr;
sClass* guivol_class = nullptr;

namespace {

sSymbol* sel_guiaction = nullptr;
sSymbol* sel_setposn = nullptr;

// A volume whose block names no key keeps this value, and guivol_entry sends it like any other
// request.
constexpr std::int32_t REQUEST_NONE = 6;

void send_guiaction(Object_id to, std::int32_t request, std::int32_t a, std::int32_t b, std::int32_t c)
{
    send_msg4(to, sel_guiaction, request, a, b, c);
}

// The player's craft back to the front end's origin.
void craft_to_origin()
{
    static GVector origin{0, 0, 0};
    static GAngles level{0, 0, 0};
    send_msg2(player_id, sel_setposn, to_msg(&origin), to_msg(&level));
}

Msg guimenu_update(Object_id id)
{
    sGuiMenu* m = guimenu_of(id);
    if (!m || !m->render_node || m->menu_kind == MENU_PERSON)
        return 0;
    // A full turn is 65536. With frame_step 8 the step is 65520 >> 3 = 8190, then / 100 = 81, so a
    // turn takes about 810 updates.
    m->spin += (frame_step * 8190 >> 3) / 100;
    if (m->spin > 65536)
        m->spin -= 65536;
    // Each frame starts again from the base matrix and applies the whole angle, so rounding errors
    // do not pile up in the orientation.
    m->orientation = m->base_matrix;
    matrix_rotate_y(&m->orientation, static_cast<GAngle>(m->spin));
    m->matrix = &m->orientation;
    return id;
}

Msg guimenu_reset(Object_id id)
{
    const Msg r = resend_msg_to_class0(k_mobile_class, id);
    // Set after the parent's reset so that nothing done there can replace it.
    if (sGuiMenu* m = guimenu_of(id))
        m->env_mask = 3;
    return r;
}

// The kind keys; a later row of the table wins over an earlier one.
const char* const kind_keys[] = {nullptr,       ":exit",    ":easy",  ":normal", ":hard",     ":impossible",
                                 ":network",    ":load",    ":save",  ":continue", ":person"};

Msg guimenu_fd_read(Object_id id, Msg block_msg)
{
    // The parent must read first, because the shape copied below comes from its part of the
    // object.
    resend_msg_to_class1(k_mobile_class, id, block_msg);
    sGuiMenu* m = guimenu_of(id);
    auto* block = from_msg<sParam_block>(block_msg);
    if (!m)
        return 0;
    m->normal_shape = m->shape;
    // Defaults for a block without the keys below: a menu object that moves the craft to (0, 4096,
    // 0).
    m->menu_kind = MENU_MOVE;
    m->new_pos = GVector{0, 4096, 0};
    if (block) {
        char name[64];
        if ((param_find_key(block, ":selected_shape") || param_find_key(block, ":ss")) &&
            param_read_string(block, name, sizeof name))
            m->selected_shape = shape_find(name, 1);
        // The kind is used directly as the index, so the MENU_ values and kind_keys must keep the
        // same order.
        for (std::int32_t k = MENU_EXIT; k <= MENU_PERSON; ++k)
            if (param_find_key(block, kind_keys[k]))
                m->menu_kind = k;
        // A line that cannot be read becomes an empty string, so the reading of the others goes
        // on.
        if (m->menu_kind == MENU_PERSON && param_find_key(block, ":person"))
            for (char* line : m->person_lines)
                if (!param_read_string(block, line, GUI_PERSON_LINE))
                    line[0] = 0;
        // The block gives units of 1024: 1 2 3 becomes (1024, 2048, 3072). Unless all three
        // numbers can be read, the default place stays.
        std::int32_t p[3];
        if (param_find_key(block, ":new_pos") && param_read_int(block, &p[0]) && param_read_int(block, &p[1]) &&
            param_read_int(block, &p[2]))
            m->new_pos = GVector{p[0] * 1024, p[1] * 1024, p[2] * 1024};
    }
    const GMatrix* orient = m->matrix ? m->matrix : &m->orientation;
    // An object that already has a light keeps it. Otherwise the new one stands 5120 along the
    // object's own z axis, so the offset is rotated before it is added to the position.
    if (!find_object_light(id)) {
        GVector ahead{};
        rotate_vector(GVector{0, 0, 5120}, ahead, orient);
        const GVector at{m->pos.x + ahead.x, m->pos.y + ahead.y, m->pos.z + ahead.z};
        m->item_light = new_light(id, 0, 0, at, sColour{255, 255, 255, 255}, 5, nullptr, 0, 2, 0);
    }
    // The orientation as read is what guimenu_update spins from. Without this copy the first
    // update would replace it with whatever the base matrix held.
    m->base_matrix = *orient;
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
        save_settings();
        send_guiaction(player_id, 12, 0, 0, 0);
        break;
    case MENU_EASY:
    case MENU_NORMAL:
    case MENU_HARD:
    // The last argument counts from 1 at MENU_EASY, so the four kinds must stay consecutive: hard,
    // two places after easy, sends 3.
    case MENU_IMPOSSIBLE: send_guiaction(player_id, 2, 1, 1, m->menu_kind - MENU_EASY + 1); break;
    case MENU_NETWORK: send_guiaction(player_id, 3, 0, 0, 0); break;
    case MENU_LOAD:
    case MENU_SAVE:
        // Without the hook the choice only makes its sound. The argument is 1 to load and 2 to
        // save.
        if (control_links.open_save_load_dialog)
            control_links.open_save_load_dialog(m->menu_kind == MENU_LOAD ? 1 : 2);
        break;
    case MENU_CONTINUE: pending_request = -1; break;
    default: break;
    }
    return id;
}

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
    // Each row holds the key, the request it stands for and how many numbers follow it in the
    // block. When a block has several of these keys, the row furthest down the table decides the
    // request.
    static const Key keys[] = {{":load", 9, 1},  {":save", 10, 1},  {":savecont", 11, 1}, {":new", 2, 3},
                               {":newnet", 3, 2}, {":replay", 4, 0}, {":cont", -1, 0},     {":exit", 12, 0}};
    if (block)
        for (const Key& k : keys)
            if (param_find_key(block, k.key)) {
                v->request = k.request;
                for (std::int32_t i = 0; i < k.args; ++i)
                    param_read_int(block, &v->request_args[i]);
            }
    if (sGameinfo* g = get_game_info(0))
        std::snprintf(g->name, sizeof g->name, "Player");
    return id;
}

Msg guivol_entry(Object_id id, Msg object)
{
    sGuivol* v = volume_kind_of<sGuivol>(id, guivol_class);
    if (!v)
        return 0;
    // A local copy, because request 11 may be changed below and the volume must still hold 11 for
    // the next entry.
    std::int32_t request = v->request;
    bool allowed = true;
    if (request == -1)
        allowed = in_game;
    else if (request == 10)
        allowed = in_game && !saved_flag;
    else if (request == 11) {
        // When the game is already saved, request 11 goes out as 7 instead of being refused,
        // unlike request 10 above.
        allowed = in_game;
        if (allowed && saved_flag)
            request = 7;
    }
    // A refused request sends no guiaction: the player hears the refusal and the craft is put back
    // at the origin.
    if (!allowed) {
        play_local_sound(game_sounds.key_ill, 0.5f);
        craft_to_origin();
        return id;
    }
    play_local_sound(game_sounds.loaded, 1.0f);
    // The request goes to the object that entered, whereas craft_to_origin addresses player_id.
    send_guiaction(static_cast<Object_id>(object), request, v->request_args[0], v->request_args[1],
                   v->request_args[2]);
    if (request == 10)
        craft_to_origin();
    return id;
}

void intern_selectors()
{
    sel_guiaction = getsym("guiaction");
    sel_setposn = getsym("setposn");
}

}  // namespace

sGuiMenu* guimenu_of(Object_id id)
{
    // Gives null for an id without a class, for an object of another class, and before
    // define_guimenu_class has run. The handlers rely on this test before they touch any field.
    sClass* c = object_class(id);
    return c && guimenu_class && is_ancestor(c, guimenu_class) ? instance_of<sGuiMenu>(id) : nullptr;
}

void play_local_sound(std::int32_t sound, float volume)
{
    // Sound 0 means there is none to play, and an instance number of 0 is not played either.
    if (!sound)
        return;
    if (const std::uint32_t inst = sstage_make_inst(sound, 0, 0, volume, nullptr, 0, 0))
        sstage_play_inst(inst);
}

sClass* define_guimenu_class()
{
    // The class record needs the size of sK_mobile_class, since class_mass is written through that
    // type below; a plain sClass would be too small for it.
    sClass* c = new_class(sizeof(sK_mobile_class), "GuiMenu", sizeof(sGuiMenu), k_mobile_class);
    add_methods(c, {
                       method("update", guimenu_update),
                       method("reset", guimenu_reset),
                       method("fd_read", guimenu_fd_read),
                       method("video_record", no_record),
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
                       method("fd_read", guivol_fd_read),
                       method("entry_action", guivol_entry),
                   });
    intern_selectors();
    guivol_class = c;
    return c;
}
