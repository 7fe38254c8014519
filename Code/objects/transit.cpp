// Transit, Teleport and Netcntl volumes (see transit.h).

#include "Code/objects/transit.h"

#include "Code/objects/classdef.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/kmobile.h"
#include "Code/objects/objlists.h"
#include "Code/objects/playstate.h"
#include "Code/objects/sounds.h"
#include "Code/objects/utils.h"
#include "core/list.h"
#include "core/random.h"
#include "framework/app_loop.h"
#include "Graph/gmath.h"
#include "World/mobile.h"
#include "World/object.h"
#include "World/param.h"

#include <cstring>

// Moves objects that enter a volume to a named destination, and runs the network level's entry,
// exit and safety zones for the player. Transits put themselves on transits_list as they are read,
// and a randomized one borrows its destination from that list. Teleport is a Transit whose entry
// wraps the parent's move in sound and effects, so the Transit class must be defined before it.
// Netcntl stands apart: it stores one mode and acts on it when the player enters or leaves.
sClass* transit_class = nullptr;
sClass* teleport_class = nullptr;
sClass* netcntl_class = nullptr;

namespace {

// Filled piecemeal by the three define functions; safety_catch is set by two of them, to the same
// symbol.
struct Selectors {
    sSymbol *safety_catch, *teleport, *setposn;
} sel{};

// Null for id 0 and for an id without a class, so callers can test one pointer before touching a
// position.
sBase* live_base(Object_id id)
{
    return id && object_class(id) ? instance_of<sBase>(id) : nullptr;
}

Msg transit_fd_read(Object_id id, Msg block_msg)
{
    if (!resend_msg_to_class1(volume_class, id, block_msg))
        return 0;
    sTransit* v = volume_kind_of<sTransit>(id, transit_class);
    auto* block = from_msg<sParam_block>(block_msg);
    if (!v)
        return 0;
    v->vflags |= VOL_TRANSIT;
    // Cleared before the early return, so a dropped volume has an empty destination and stays off
    // the list.
    v->moveto[0] = '\0';
    v->randomize = 0;
    // One the difficulty filter dropped is not a destination.
    if (!block || queued_for_kill(id))
        return id;
    if (param_find_key(block, ":moveto"))
        param_read_string(block, v->moveto, sizeof v->moveto);
    // The key's presence is enough; no value after it is read.
    v->randomize = param_find_key(block, ":randomize") ? 1 : 0;
    if (!transits_list)
        transits_list = list_new();
    // Teleport adds no fd_read of its own, so teleports land on this list too and can be picked by
    // a randomized transit.
    list_push_head(static_cast<std::uintptr_t>(id), transits_list);
    return id;
}

// The transit whose destination is used: the volume itself, or with
// `randomize` the k-th of the list's first n - 1 entries, k turning with the
// frame counter. A list of one has no other to turn to: the volume's own.
const sTransit* destination_transit(const sTransit* v)
{
    if (!v->randomize || !transits_list)
        return v;
    // With one entry the remainder below would divide by zero.
    const std::uint32_t n = static_cast<std::uint32_t>(list_count(transits_list));
    if (n <= 1)
        return v;
    // With 4 entries, k is frame_count % 3 + 1, so 1 to 3; frame 8 gives k = 3 and the loop takes
    // two steps to the third entry. The pick can be the volume itself.
    const std::uint32_t k = static_cast<std::uint32_t>(frame_count) % (n - 1) + 1;
    sList_node* node = transits_list->next;
    for (std::uint32_t i = 1; i < k; ++i)
        node = node->next;
    const sTransit* t = volume_kind_of<sTransit>(static_cast<Object_id>(node->data), transit_class);
    return t ? t : v;
}

Msg transit_entry(Object_id id, Msg object)
{
    const sTransit* v = volume_kind_of<sTransit>(id, transit_class);
    const Object_id oid = static_cast<Object_id>(object);
    sBase* o = live_base(oid);
    if (!v || !o)
        return 0;
    const sTransit* t = destination_transit(v);
    bool moved = false;
    if (t->moveto[0]) {
        // The name is looked up at entry, not when the level is read, so a destination may stand
        // later in the world file than the transit. A symbol that holds no object, or one no
        // longer alive, leaves the entering object where it is.
        const sSymbol* s = getsym(t->moveto);
        if (s->value.tag == CELL_OBJECT)
            if (const sBase* to = live_base(cell_object_id(s->value))) {
                // Only the position changes; velocity and orientation carry over.
                o->pos = to->pos;
                moved = true;
            }
    }
    // Sends the same 0 that netcntl_exit sends when the player leaves a safety zone.
    if (moved && oid == player_id && current_world == WORLD_NET)
        send_msg2(oid, sel.safety_catch, id, 0);
    return id;
}

Msg transit_save_state(Object_id id, Msg file)
{
    sfile* f = nullptr;
    sTransit* v = after_parent_state(volume_kind_of<sTransit>(id, transit_class), id, volume_class, file, &f);
    if (!v)
        return 0;
    // The destination string, then the randomize flag, both behind the volume's own state;
    // transit_load_state depends on this order.
    return write_quoted_string(v->moveto, f) >= 0 && write_state_ints(f, &v->randomize, 1) ? 1 : 0;
}

Msg transit_load_state(Object_id id, Msg file)
{
    sfile* f = nullptr;
    sTransit* v = after_parent_state(volume_kind_of<sTransit>(id, transit_class), id, volume_class, file, &f);
    if (!v)
        return 0;
    // The limit leaves room for the terminator.
    if (read_quoted_string(v->moveto, MOVETO_SIZE - 1, f) < 0)
        return 0;
    return read_state_ints(f, &v->randomize, 1) ? 1 : 0;
}

Msg teleport_entry(Object_id id, Msg object)
{
    const Object_id oid = static_cast<Object_id>(object);
    const sBase* o = live_base(oid);
    if (!volume_kind_of<sTransit>(id, teleport_class) || !o)
        return 0;
    // Copied, because the Transit entry called next overwrites o->pos and the departure effect
    // needs the old place.
    const GVector start = o->pos;
    if (!resend_msg_to_class1(transit_class, id, object))
        return 0;
    GVector d{};
    // Only a Mobile has a velocity; for other objects d stays zero.
    if (const sMobile* m = is_ancestor(object_class(oid), mobile_class) ? instance_of<sMobile>(oid) : nullptr)
        d = m->velocity;
    normalise_vector(d);
    GAngles angles{};
    vector_to_angles(d, angles);
    if (shell_links.play_net_sound)
        shell_links.play_net_sound(0, game_sounds.teleport, id, 1.0f, 0, 0);
    Msg answer = id;
    if (shell_links.spawn_teleport_effect) {
        const GVector arrival = o->pos;
        // Both effects are tried even if the first fails; either failure turns the answer to 0 but
        // does not undo the move.
        if (!shell_links.spawn_teleport_effect(&start, &angles))
            answer = 0;
        if (!shell_links.spawn_teleport_effect(&arrival, &angles))
            answer = 0;
    }
    // Sent after the move, so the object already stands at its destination when it hears of it.
    send_msg0(oid, sel.teleport);
    if (oid == player_id && shell_links.clear_pursuit_list)
        shell_links.clear_pursuit_list();
    return answer;
}

Msg netcntl_fd_read(Object_id id, Msg block_msg)
{
    if (!resend_msg_to_class1(volume_class, id, block_msg))
        return 0;
    sNetcntl* v = volume_kind_of<sNetcntl>(id, netcntl_class);
    auto* block = from_msg<sParam_block>(block_msg);
    if (!v)
        return 0;
    v->vflags |= VOL_NETCNTL;
    v->mode = NETCNTL_NONE;
    if (!block || queued_for_kill(id))
        return id;
    const struct {
        const char* key;
        std::int32_t mode;
    } keys[] = {{":entry", NETCNTL_ENTRY}, {":exit", NETCNTL_EXIT}, {":safety", NETCNTL_SAFETY}};
    // The loop does not stop at a match, so the last key in the table wins: a block with both
    // :entry and :safety becomes a safety zone.
    for (const auto& k : keys)
        if (param_find_key(block, k.key))
            v->mode = k.mode;
    return id;
}

Msg netcntl_entry(Object_id id, Msg object)
{
    const sNetcntl* v = volume_kind_of<sNetcntl>(id, netcntl_class);
    const Object_id oid = static_cast<Object_id>(object);
    // Anything but the player is ignored; the test of oid keeps 0 from matching while player_id is
    // 0.
    if (!v || !oid || oid != player_id)
        return 0;
    switch (v->mode) {
    case NETCNTL_ENTRY: {
        // One of four start points, copied to a local. The message carries the addresses of two
        // locals, which hold only while it is being handled.
        GVector at = netcntl_start_points[random_next() % 4];
        GAngles angles{0, 0, 0};
        send_msg2(oid, sel.setposn, to_msg(&at), to_msg(&angles));
        break;
    }
    case NETCNTL_EXIT:
        if (shell_links.net_quit)
            shell_links.net_quit();
        break;
    case NETCNTL_SAFETY:
        send_msg2(oid, sel.safety_catch, id, 1);
        break;
    default:
        break;
    }
    return id;
}

// Undoes the 1 sent on entry. Other modes have nothing to undo.
Msg netcntl_exit(Object_id id, Msg object)
{
    const sNetcntl* v = volume_kind_of<sNetcntl>(id, netcntl_class);
    const Object_id oid = static_cast<Object_id>(object);
    if (v && oid && oid == player_id && v->mode == NETCNTL_SAFETY)
        send_msg2(oid, sel.safety_catch, id, 0);
    return id;
}

Msg netcntl_save_state(Object_id id, Msg file)
{
    sfile* f = nullptr;
    sNetcntl* v = after_parent_state(volume_kind_of<sNetcntl>(id, netcntl_class), id, volume_class, file, &f);
    if (!v)
        return 0;
    // The mode is the only field of its own, written after the volume's state.
    return write_state_ints(f, &v->mode, 1) ? 1 : 0;
}

Msg netcntl_load_state(Object_id id, Msg file)
{
    sfile* f = nullptr;
    sNetcntl* v = after_parent_state(volume_kind_of<sNetcntl>(id, netcntl_class), id, volume_class, file, &f);
    if (!v)
        return 0;
    return read_state_ints(f, &v->mode, 1) ? 1 : 0;
}

}  // namespace

// A transit acts once, on entry; the continuous and exit actions are filled with volume_no_action.
sClass* define_transit_class()
{
    sClass* c = new_class(sizeof(sClass), "Transit", sizeof(sTransit), volume_class);
    add_methods(c, {
                       pointer_method("fd_read", transit_fd_read),
                       method("entry_action", transit_entry),
                       method("continuous_action", volume_no_action),
                       method("exit_action", volume_no_action),
                       pointer_method("save_state", transit_save_state),
                       pointer_method("load_state", transit_load_state),
                   });
    intern_selectors({"safety_catch"});
    sel.safety_catch = getsym("safety_catch");
    transit_class = c;
    return c;
}

// Replaces only the entry action. Reading, saving and loading come from Transit, which is why the
// instance is a plain sTransit.
sClass* define_teleport_class()
{
    sClass* c = new_class(sizeof(sClass), "Teleport", sizeof(sTransit), transit_class);
    add_methods(c, {method("entry_action", teleport_entry)});
    intern_selectors({"teleport"});
    sel.teleport = getsym("teleport");
    teleport_class = c;
    return c;
}

sClass* define_netcntl_class()
{
    sClass* c = new_class(sizeof(sClass), "Netcntl", sizeof(sNetcntl), volume_class);
    add_methods(c, {
                       method("entry_action", netcntl_entry),
                       method("exit_action", netcntl_exit),
                       pointer_method("fd_read", netcntl_fd_read),
                       pointer_method("save_state", netcntl_save_state),
                       pointer_method("load_state", netcntl_load_state),
                   });
    // Interns safety_catch again so that this class does not depend on Transit being defined
    // first.
    intern_selectors({"safety_catch", "setposn"});
    sel.safety_catch = getsym("safety_catch");
    sel.setposn = getsym("setposn");
    netcntl_class = c;
    return c;
}
