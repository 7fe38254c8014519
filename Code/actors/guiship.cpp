// The front-end craft (see guiship.h).

#include "Code/actors/guiship.h"

#include "Code/actors/hud.h"
#include "Code/actors/steering.h"
#include "Code/objects/classdef.h"
#include "Code/objects/gamedef.h"
#include "Code/objects/gameslots.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/guimenu.h"
#include "Code/objects/k_anim.h"
#include "Code/objects/light.h"
#include "Code/objects/motion.h"
#include "Code/objects/notices.h"
#include "Code/objects/objlists.h"
#include "Code/objects/playstate.h"
#include "Code/objects/sounds.h"
#include "framework/app_loop.h"
#include "Graph/gmatrix.h"
#include "Graph/gray.h"
#include "Graph/gscreen.h"
#include "Graph/gview.h"
#include "Graph/ufn.h"
#include "World/class.h"
#include "World/object.h"
#include "World/replay.h"

#include <algorithm>

// Steers the player's craft through the front-end world and turns what it points at into a menu
// selection. define_guiship_class must run first, since it stores the class and the selectors that
// the other functions use. Each update then turns the craft, moves it, sets its height, holds it
// in its rooms and finally selects an item from the resulting position. Menu messages go on to
// current_menu, while guiship_guiaction leaves the outcome in frontend_result and game slot 0. The
// cached gui_menu_list holds bare object ids and must be dropped with forget_gui_menus when the
// world changes.
sClass* guiship_class = nullptr;
std::int32_t version_display = 0;

namespace {

sList_node* gui_menu_list = nullptr;  // every item of the front-end world, built once

sSymbol *sel_is_guimenu, *sel_activate, *sel_deactivate, *sel_update_room, *sel_update_zoom, *sel_setposn,
    *sel_action;

constexpr View_visuals frontend_visuals{1, -1, 1, -1, {255, 255, 255, 255}, 0, 0, 0, 0, {0, 0, 0, 255}, 1, -1};

// Shared by creation and reset. The matrix pointer is aimed at the craft's own orientation, so
// this has to run before anything reads g->matrix, such as move_viewer in new_guiship.
void setup_craft(Object_id id, sGuiship* g)
{
    g->matrix = &g->orientation;
    g->orientation = identity_matrix;
    g->collidable = 1;
    g->strength = 1000;
    set_list_membership(id, LIST_TARGET | LIST_BODY | LIST_VOLUME_TESTED);
    g->vflags |= 0x2288;
}

Msg guiship_reset(Object_id id)
{
    sGuiship* g = guiship_of(id);
    if (!g)
        return 0;
    setup_craft(id, g);
    unapply_visuals();
    g->visuals = frontend_visuals;
    g->visuals_extra[0] = g->visuals_extra[1] = 0;
    return id;
}

// The request number goes to frontend_result whatever it is, even when slot 0 is missing. Request
// 2 copies episode, level and ship type from the arguments, 3 chooses a network episode itself,
// and 9 to 11 take a save slot from the first argument.
Msg guiship_guiaction(Object_id id, Msg request, Msg a, Msg b, Msg c)
{
    sGuiship* g = guiship_of(id);
    if (!g)
        return 0;
    const auto r = static_cast<std::int32_t>(request);
    frontend_result = r;
    sGameinfo* slot = get_game_info(0);
    if (r == 2 && slot) {
        slot->episode = static_cast<std::uint32_t>(a);
        slot->level = static_cast<std::uint32_t>(b);
        slot->ship_type = static_cast<std::int32_t>(c);
    } else if (r == 3 && slot) {
        // The search stops at the first network episode and falls back to 1 when there is none. If
        // 3 and 5 are network episodes, e becomes 3.
        std::int32_t e = 1;
        for (std::int32_t i = 1; i <= episode_count(); ++i)
            if (episode_is_network(i)) {
                e = i;
                break;
            }
        slot->episode = static_cast<std::uint32_t>(e);
        slot->level = 1;
        slot->ship_type = 0;
    } else if (r == 9 || r == 10 || r == 11) {
        chosen_save_slot = static_cast<std::int32_t>(a);
        // Requests 10 and 11 also make the open menu read its slots again; 9 just records the
        // slot.
        if (r != 9 && g->current_menu)
            send_msg0(g->current_menu, getsym("reload_slots"));
    }
    return id;
}

// The ship class's handler runs first, and if it answers 0 the craft is left as it was.
// room_position is set along with pos, or an update outside a room would pull the craft back to
// its former place.
Msg guiship_become_player(Object_id id)
{
    sGuiship* g = guiship_of(id);
    if (!g || !resend_msg_to_class0(ship_class, id))
        return 0;
    g->current_menu = g->selected_item = 0;
    g->fixed_cams_on = 0;
    g->pos = GVector{0, 4096, 0};
    g->room_position = g->pos;
    init_angle_matrix(GAngles{0, 0, 0}, g->matrix);
    g->velocity = GVector{0, 0, 0};
    move_viewer(g->pos, g->matrix);
    return id;
}

bool live(Object_id id) { return object_class(id) != nullptr; }

// The lists are circular with a head node that holds no item, so a walk starts at next and ends on
// meeting the head. With no active world the list stays empty but not null, and select_item will
// not build it again until forget_gui_menus has run.
void build_menu_list()
{
    gui_menu_list = list_new();
    sList_node* world = active_world_list();
    if (!world)
        return;
    for (sList_node* n = world->next; n != world; n = n->next) {
        const auto item = static_cast<Object_id>(n->data);
        if (send_msg0(item, sel_is_guimenu))
            list_push_tail(static_cast<std::uintptr_t>(item), gui_menu_list);
    }
}

// Works in two passes: items in front of the craft become candidates for a ray along its heading,
// then all live items are put back to their normal look before the chosen one is lit. The cached
// ids can outlive their objects, hence the live test before each use.
void select_item(Object_id id, sGuiship* g)
{
    const Object_id previous = g->selected_item;
    g->selected_item = 0;
    if (!gui_menu_list)
        build_menu_list();
    sList_node* candidates = list_new();
    for (sList_node* n = gui_menu_list->next; n != gui_menu_list; n = n->next) {
        const auto item = static_cast<Object_id>(n->data);
        const sGuiMenu* m = live(item) ? guimenu_of(item) : nullptr;
        if (!m || !m->render_node)
            continue;
        GVector r{};
        // The offset is turned into the craft's own frame, where z runs ahead and x sideways, so a
        // negative r.z means the item is behind.
        unrotate_vector({m->pos.x - g->pos.x, m->pos.y - g->pos.y, m->pos.z - g->pos.z}, r, g->matrix);
        if (r.z < 0)
            continue;
        // People can be picked just at close quarters and nearly straight ahead. An offset of x
        // 1023 and z 9215 passes, while x 1024 or z 9216 is refused.
        if (m->menu_kind == MENU_PERSON && (r.z >= 9216 || r.x <= -1024 || r.x >= 1024))
            continue;
        list_push_tail(static_cast<std::uintptr_t>(item), candidates);
    }
    g->selected_item = nearest_object_on_ray(id, id, g->matrix, candidates, 40960, 4096, nullptr, nullptr);
    list_free(candidates);
    // Resetting every item each time means that no record of which one was lit is needed. It must
    // come before the chosen item is lit, or that item would be switched off again.
    for (sList_node* n = gui_menu_list->next; n != gui_menu_list; n = n->next) {
        const auto item = static_cast<Object_id>(n->data);
        sGuiMenu* m = live(item) ? guimenu_of(item) : nullptr;
        if (!m)
            continue;
        m->shape = m->normal_shape;
        send_msg0(m->item_light, sel_deactivate);
    }
    sGuiMenu* chosen = live(g->selected_item) ? guimenu_of(g->selected_item) : nullptr;
    if (!chosen)
        return;
    // Staying on one item is silent. Looking away for an update sets selected_item to 0, so coming
    // back to the same item plays the sound again.
    if (g->selected_item != previous)
        play_local_sound(game_sounds.entry, 0.25f);
    if (chosen->selected_shape)
        chosen->shape = chosen->selected_shape;
    send_msg0(chosen->item_light, sel_activate);
}

Msg guiship_update(Object_id id)
{
    sGuiship* g = guiship_of(id);
    if (!g)
        return 0;
    const std::int32_t step = frame_step;
    if (!g->controls_overide) {
        // The turn is rounded down to a multiple of 16 before the sign is flipped. A yaw_input of
        // 100 with a step of 10 gives 25 * 2 * 10 = 500, rounded to 496, so the turn is -496.
        const std::int32_t turn = -((((yaw_input >> 2) * 2) * step) & ~0xF);
        matrix_rotate_y(g->matrix, turn);
        g->spin = GVector{0, turn, 0};
    }
    // Repeated small rotations build up rounding error in the matrix. It is normalised once in 256
    // frames, and the low byte of the id spreads that work: id 0x105 takes the frames whose low
    // byte is 5.
    if ((frame_count & 0xFF) == (static_cast<std::int32_t>(id) & 0xFF))
        normalise_matrix(g->matrix);
    // This must precede the reading of g->room, which decides whether the present position is kept
    // as the one to return to.
    send_msg0(id, sel_update_room);
    const bool in_room = g->room != 0;
    if (in_room)
        g->room_position = g->pos;
    GVector v{};
    // Pitch drives the craft along its z axis instead of tilting it: a pitch_input of -100 gives a
    // z speed of 200. x_thrust is used up here, so a sideways push lasts for one update unless it
    // is set again.
    rotate_vector(GVector{g->x_thrust >> 2, 0, -((pitch_input & ~3) * 2)}, v, g->matrix);
    g->x_thrust = 0;
    g->velocity = v;
    g->prev = g->pos;
    move_with_collision(id, 2048, 0);
    GVector hit{};
    // The craft floats 5120 above whatever the downward ray meets. If nothing lies within 153600,
    // the height from the move stands.
    if (ray_cast(g->pos, GVector{0, -4096, 0}, 153600, hit, nullptr))
        g->pos.y = hit.y + 5120;
    // in_room was read before the move, so a step out through a wall is undone at the next update.
    // Coming after the move and the height change, this overrides both.
    if (!in_room)
        g->pos = g->room_position;
    if (g->render_node)
        move_element(g->render_node, g->pos, g->matrix);
    if (viewer_object() == id)
        g->render_flags |= 4;
    else
        g->render_flags &= ~4;
    if (g->anims)
        step_object_anim(static_cast<Object_anim*>(g->anims), id);
    send_msg0(id, sel_update_zoom);
    select_item(id, g);
    return id;
}

// Answers without passing the hit on to the ship class, so a hit changes nothing here.
Msg guiship_hit(Object_id id, Msg, Msg) { return id; }

Msg guiship_kill(Object_id id) { return resend_msg_to_class0(ship_class, id); }

std::int32_t text_width(const char* text, std::int32_t* height)
{
    std::int32_t w = 0, h = 0;
    ufn_measure_text(text, &w, &h);
    if (height)
        *height = h;
    return w;
}

// The front end's 2D text: the version line, a selected person's lines and
// the display-mode notice.
Msg guiship_draw_2d_hud(Object_id id)
{
    const sGuiship* g = guiship_of(id);
    if (!g)
        return 1;
    GConfig c;
    get_graphics_config(c);
    load_hud_fonts();
    // The font is selected before any text is measured, because the widths and heights below must
    // belong to the font that is drawn.
    ufn_select(c.width > 400 ? "srf30" : "8x8");
    static const sColour text_colour{0, 255, 0, 255};
    if (version_display) {
        const char* version = "Korvastel MC21-05";
        ufn_draw_text(version, std::max(0, c.width - (text_width(version, nullptr) + 16)), 8, &text_colour);
        if (!(c.flags & 0x100)) {
            if (c.flags & 0x40)
                ufn_draw_text("System Memory", 0, 8, &text_colour);
            else if (c.flags & 0x80)
                ufn_draw_text("Video Memory", 0, 8, &text_colour);
        }
    }
    const sGuiMenu* m = live(g->selected_item) ? guimenu_of(g->selected_item) : nullptr;
    if (m && m->menu_kind == MENU_PERSON)
        for (int i = 0; i < 3; ++i) {
            std::int32_t h = 0;
            const std::int32_t w = text_width(m->person_lines[i], &h);
            // The lines are centred and stacked up from the bottom, two text heights apart. With h
            // 10 and a screen height of 480 they start at 420, 440 and 460.
            ufn_draw_text(m->person_lines[i], c.width / 2 - w / 2, c.height - h * (6 - 2 * i), &text_colour);
        }
    if (mode_notice_timer)
        draw_mode_notice(c.width, c.height, true);
    draw_notices(c.width, c.height);
    return 1;
}

// One handler for five messages; the template number indexes selectors, so the order of that array
// must agree with the numbers used in define_guiship_class. Without a current menu the message is
// dropped, yet the id is still answered.
template <int which>
Msg forward_to_menu(Object_id id)
{
    static const char* const selectors[] = {"decrement", "increment", "advance", "retreat", "action"};
    sGuiship* g = guiship_of(id);
    if (g && g->current_menu)
        send_msg0(g->current_menu, getsym(selectors[which]));
    return id;
}

Msg guiship_backmenu(Object_id id)
{
    // The message carries addresses, so these are static and stay valid after the handler returns.
    static GVector origin{0, 0, 0};
    static GAngles level{0, 0, 0};
    return send_msg2(id, sel_setposn, to_msg(&origin), to_msg(&level));
}

Msg guiship_set_menu(Object_id id, Msg menu)
{
    if (sGuiship* g = guiship_of(id))
        g->current_menu = static_cast<Object_id>(menu);
    return id;
}

Msg guiship_clr_menu(Object_id id) { return guiship_set_menu(id, 0); }

}  // namespace

// Answers null until the class has been defined and again after guiship_reset_state. Objects of
// derived classes pass as well.
sGuiship* guiship_of(Object_id id)
{
    sClass* c = object_class(id);
    return c && guiship_class && is_ancestor(c, guiship_class) ? instance_of<sGuiship>(id) : nullptr;
}

// room_position starts at the given position, so a first update outside any room has a place to
// return to. The object is attached last, once its fields are filled in.
Object_id new_guiship(const GVector& position)
{
    if (!guiship_class)
        return 0;
    const Object_id id = new_object(guiship_class);
    sGuiship* g = guiship_of(id);
    if (!g)
        return 0;
    g->name = getsym("nil");
    g->pos = position;
    g->room_position = position;
    setup_craft(id, g);
    size_from_shape(id);
    move_viewer(g->pos, g->matrix);
    g->current_menu = 0;
    g->fixed_camera = 0;
    g->fixed_cams_on = 1;
    g->zoom = 1.0f;
    g->light = new_light_from_profile("GuiShip", id, 1, position, nullptr, 0, 0);
    video_record_create(id);
    attach_object(id);
    return id;
}

// Also 0 when the player's object is not a Guiship.
Object_id selected_menu_item()
{
    const sGuiship* g = guiship_of(player_id);
    return g ? g->selected_item : 0;
}

sClass* define_guiship_class()
{
    sClass* c = new_class(sizeof(sRealobj_class), "Guiship", sizeof(sGuiship), ship_class);
    add_methods(c, {
                       method("reset", guiship_reset),
                       method("guiaction", guiship_guiaction),
                       method("become_player", guiship_become_player),
                       method("update", guiship_update),
                       method("hit", guiship_hit),
                       method("guiupmenu", forward_to_menu<0>),
                       method("guidownmenu", forward_to_menu<1>),
                       method("guiadvanceradio", forward_to_menu<2>),
                       method("guiretreatradio", forward_to_menu<3>),
                       method("guibackmenu", guiship_backmenu),
                       method("guiactionmenu", forward_to_menu<4>),
                       method("set_menu", guiship_set_menu),
                       method("clr_menu", guiship_clr_menu),
                       method("draw_2d_hud", guiship_draw_2d_hud),
                       method("is_gui_object", answer_one),
                       method("kill", guiship_kill),
                   });
    sel_is_guimenu = getsym("is_guimenu");
    sel_activate = getsym("activate");
    sel_deactivate = getsym("deactivate");
    sel_update_room = getsym("update_room");
    sel_update_zoom = getsym("update_zoom");
    sel_setposn = getsym("setposn");
    sel_action = getsym("action");
    guiship_class = c;
    return c;
}

void forget_gui_menus()
{
    if (gui_menu_list)
        list_free(gui_menu_list);
    gui_menu_list = nullptr;
}

// With guiship_class null, guiship_of and new_guiship find nothing until define_guiship_class runs
// again.
void guiship_reset_state()
{
    forget_gui_menus();
    version_display = 0;
    guiship_class = nullptr;
}
