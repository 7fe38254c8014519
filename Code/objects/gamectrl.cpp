// The per-world game controller (see gamectrl.h).

#include "Code/objects/gamectrl.h"

#include "Code/objects/classdef.h"
#include "Code/objects/objlists.h"
#include "Code/objects/utils.h"
#include "core/stop.h"
#include "framework/app_loop.h"
#include "World/replay.h"

#include <cinttypes>
#include <cstdio>

sClass* gamectrl_class = nullptr;

namespace {

// The global heads of lists 1..12, in the controller's order.
sList_node** const global_heads[GAMECTRL_LISTS - 1] = {
    &bodies_list, &targets_list, &pickups_list, &vol_objects_list, &volumes_list,  &lights_list,
    &rooms_list,  &collvols_list, &ctfflags_list, &navaids_list,   &robnavs_list, &transits_list,
};
// Index of the active world list in a controller's lists, 13 - 1 = 12, and so also the number of
// global heads before it.
constexpr int ACTIVE = GAMECTRL_LISTS - 1;

// The cast holds because define_gamectrl_class allocates the class with room for the two extra
// fields. They are shared by the controllers, and gamectrl_class must be set before this is
// called.
sGamectrl_class* record()
{
    return static_cast<sGamectrl_class*>(gamectrl_class);
}

sfile* file_arg(Msg file)
{
    sfile* f = from_msg<sfile>(file);
    return f && f->stream ? f : nullptr;
}

// Hands over the list heads themselves, not copies: after this, whatever changes a global list
// changes the controller's own list.
void set_globals_lists(const sGamectrl* c)
{
    for (int i = 0; i < ACTIVE; ++i)
        *global_heads[i] = c->lists[i];
    set_world_list(c->lists[ACTIVE]);
}

// Empties the lists but keeps their heads, so globals that point at them stay usable.
Msg ctrl_reset(Object_id id)
{
    sGamectrl* c = gamectrl_of(id);
    if (!c)
        return 0;
    for (sList_node* l : c->lists)
        if (l)
            list_clear(l);
    c->clock = 1;
    c->steps = 0;
    return 1;
}

Msg ctrl_create(Object_id id)
{
    resend_msg_to_class0(k_base_class, id);
    sGamectrl* c = gamectrl_of(id);
    if (!c)
        return 0;
    // The list of controllers belongs to the class: the first controller makes it and ctrl_destroy
    // frees it with the last.
    if (!record()->controllers)
        record()->controllers = list_new();
    list_push_head(static_cast<std::uintptr_t>(id), record()->controllers);
    for (sList_node*& l : c->lists)
        l = list_new();
    return 1;
}

// The worlds' state lives in the two controllers for the whole run, and no
// recording ends one: a replay frame that does (a damaged one) is let be.
Msg ctrl_video_kill(Object_id) { return 0; }

Msg ctrl_destroy(Object_id id)
{
    if (sGamectrl* c = gamectrl_of(id)) {
        for (sList_node*& l : c->lists) {
            if (l)
                list_free(l);
            l = nullptr;
        }
        if (!record()->controllers)
            stop("destroying c->controllers when its zero !!!");
        list_remove(static_cast<std::uintptr_t>(id), record()->controllers);
        if (list_count(record()->controllers) == 0) {
            list_free(record()->controllers);
            record()->controllers = nullptr;
        }
        // The globals still point at the lists freed above, so they are cleared when this
        // controller was the current one.
        if (record()->current_controller == id) {
            for (sList_node** head : global_heads)
                *head = nullptr;
            set_world_list(nullptr);
            record()->current_controller = 0;
        }
    }
    // The base class goes last, as gamectrl_of and the controller's fields are needed until here.
    return resend_msg_to_class0(k_base_class, id);
}

Msg ctrl_get_vars(Object_id id)
{
    sGamectrl* c = gamectrl_of(id);
    if (!c)
        return 0;
    c->player = player_id;
    for (int i = 0; i < 3; ++i) {
        c->spare[i] = shell_spare[i];
        c->view_angles[i] = view_angles[i];
    }
    // Only head pointers are copied, so a list that was replaced in the globals while the world
    // ran is the one kept.
    for (int i = 0; i < ACTIVE; ++i)
        c->lists[i] = *global_heads[i];
    c->lists[ACTIVE] = active_world_list();
    c->render_hook = view_render_hook;
    c->clock = game_clock;
    c->steps = step_clock;
    if (shell_links.cockpit_spring_get)
        shell_links.cockpit_spring_get(c->cockpit_state);
    return id;
}

Msg ctrl_set_vars(Object_id id)
{
    sGamectrl* c = gamectrl_of(id);
    if (!c)
        return 0;
    record()->current_controller = id;
    player_id = c->player;
    for (int i = 0; i < 3; ++i) {
        shell_spare[i] = c->spare[i];
        view_angles[i] = c->view_angles[i];
    }
    set_globals_lists(c);
    view_render_hook = c->render_hook;
    game_clock = c->clock;
    step_clock = c->steps;
    if (shell_links.cockpit_spring_set)
        shell_links.cockpit_spring_set(c->cockpit_state);
    // This has to follow set_globals_lists, which makes this world's list the active one; with no
    // active list there is nothing to clear.
    if (active_world_list())
        clear_world_draw_nodes();
    // The world reset unbound every object name: the names of this world's
    // objects name them again, so that exclusions and event lists find them.
    if (sList_node* list = active_world_list())
        for (sList_node* node = list->next; node != list; node = node->next) {
            const auto object = static_cast<Object_id>(node->data);
            const sWorld* w = world_part_of(object);
            // Unnamed objects are skipped, and nil is too, because it is one shared symbol whose
            // value must not become an object.
            if (w && w->name && w->name != nil)
                w->name->value = make_object_cell(object);
        }
    getsym("player")->value = make_object_cell(player_id);
    return id;
}

Msg ctrl_get_reset_base(Object_id id)
{
    sGamectrl* c = gamectrl_of(id);
    if (!c)
        return 0;
    // Remembered so that set_reset_base can later put the dynamic ids back to the same start; zero
    // counts as not yet recorded there.
    c->dynamic_base = object_first_dynamic();
    return c->dynamic_base;
}

Msg ctrl_set_reset_base(Object_id id)
{
    sGamectrl* c = gamectrl_of(id);
    if (!c || !c->dynamic_base)
        return 0;
    set_object_first_dynamic(c->dynamic_base);
    return c->dynamic_base;
}

// Unlike set_vars, this installs only the lists and makes the controller current; the global
// player, angles, clocks and render hook are left alone.
Msg ctrl_init_lists(Object_id id)
{
    sGamectrl* c = gamectrl_of(id);
    if (!c)
        return 0;
    set_globals_lists(c);
    clear_world_draw_nodes();
    record()->current_controller = id;
    return id;
}

// Writes the base class part, five integers, the view angles, each list as a count and its ids,
// then five integers more. ctrl_load_state reads in this same order, so the two must change
// together.
Msg ctrl_save_state(Object_id id, Msg file)
{
    sGamectrl* c = gamectrl_of(id);
    sfile* f = file_arg(file);
    if (!c || !f || !send_msg_to_class1(k_base_class, id, engine_sel.save_state, file))
        return 0;
    const std::int32_t head[] = {record()->current_controller == id, c->player, c->spare[0], c->spare[1],
                                 c->spare[2]};
    write_state_ints(f, head, 5);
    std::fprintf(f->stream, "%" PRId32 " %" PRId32 " %" PRId32 "\n", c->view_angles[0], c->view_angles[1],
                 c->view_angles[2]);
    // Lists are rings that end at their head. One holding ids 7 and 9 is written as 2, 7, 9; a
    // null or empty one as 0.
    for (sList_node* l : c->lists) {
        const std::int32_t n = l ? list_count(l) : 0;
        write_state_ints(f, &n, 1);
        for (sList_node* node = n ? l->next : nullptr; node && node != l; node = node->next) {
            const auto v = static_cast<std::int32_t>(node->data);
            write_state_ints(f, &v, 1);
        }
    }
    // ctrl_load_state reads the two leading zeros and ignores them; they keep the other three at
    // positions 2 to 4.
    const std::int32_t tail[] = {0, 0, c->dynamic_base, c->clock, c->steps};
    return write_state_ints(f, tail, 5) ? id : 0;
}

Msg ctrl_load_state(Object_id id, Msg file)
{
    sGamectrl* c = gamectrl_of(id);
    sfile* f = file_arg(file);
    if (!c || !f || !send_msg_to_class1(k_base_class, id, engine_sel.load_state, file))
        return 0;
    std::int32_t head[5] = {};
    if (!read_state_ints(f, head, 5) || !read_state_ints(f, c->view_angles, 3))
        return 0;
    c->player = head[1];
    for (int i = 0; i < 3; ++i)
        c->spare[i] = head[2 + i];
    // Ids are added at the tail to keep the saved order, and after any already there, so the lists
    // should be empty beforehand. A count outside 0 to REPLAY_ID_LIMIT ends the load with 0.
    for (sList_node*& l : c->lists) {
        if (!l)
            l = list_new();
        std::int32_t n = 0;
        if (!read_state_ints(f, &n, 1) || n < 0 || n > REPLAY_ID_LIMIT)
            return 0;
        for (std::int32_t i = 0; i < n; ++i) {
            std::int32_t v = 0;
            if (!read_state_ints(f, &v, 1))
                return 0;
            list_push_tail(static_cast<std::uintptr_t>(v), l);
        }
    }
    std::int32_t tail[5] = {};
    if (!read_state_ints(f, tail, 5))
        return 0;
    c->dynamic_base = tail[2];
    c->clock = tail[3];
    c->steps = tail[4];
    // The hook is not in the file, so it is cleared rather than left from before.
    c->render_hook = nullptr;
    if (head[0] == 1)
        record()->current_controller = id;
    return id;
}

}  // namespace

// Accepts Gamectrl and classes derived from it; an id of another class, or a call before the class
// is defined, gives null.
sGamectrl* gamectrl_of(Object_id id)
{
    sClass* cls = object_class(id);
    if (!cls || !gamectrl_class || !is_ancestor(cls, gamectrl_class))
        return nullptr;
    return instance_of<sGamectrl>(id);
}

Object_id current_controller()
{
    return gamectrl_class ? record()->current_controller : 0;
}

void clear_world_lists()
{
    for (sList_node** head : global_heads)
        *head = nullptr;
}

sClass* define_gamectrl_class()
{
    sClass* c = new_class(sizeof(sGamectrl_class), "Gamectrl", sizeof(sGamectrl), k_base_class);
    add_methods(c, {
                       method("reset", ctrl_reset),
                       method("create", ctrl_create),
                       method("destroy", ctrl_destroy),
                       method("video_kill", ctrl_video_kill),
                       method("get_vars", ctrl_get_vars),
                       method("set_vars", ctrl_set_vars),
                       method("get_reset_base", ctrl_get_reset_base),
                       method("set_reset_base", ctrl_set_reset_base),
                       method("init_lists", ctrl_init_lists),
                       pointer_method("save_state", ctrl_save_state),
                       pointer_method("load_state", ctrl_load_state),
                   });
    auto* r = static_cast<sGamectrl_class*>(c);
    r->current_controller = 0;
    r->controllers = nullptr;
    intern_selectors({"init_lists"});
    gamectrl_class = c;
    return c;
}
