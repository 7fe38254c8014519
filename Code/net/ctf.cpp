// Capture-the-flag bases and flags (see ctf.h).

#include "Code/net/ctf.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Code/actors/ship.h"
#include "Code/net/netgame.h"
#include "Code/objects/classdef.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/objlists.h"
#include "Code/objects/utils.h"
#include "core/list.h"
#include "core/stop.h"
#include "core/symbol.h"
#include "core/tokens.h"
#include "Graph/gview.h"
#include "World/param.h"
#include "World/shape.h"

// Runs capture the flag: a base makes its team's flag when it is read from the level, and the flag
// then decides at each update whether it is home, carried or dropped. Bases send enter_base and
// exit_base to objects crossing them, and a flag remembers the base it is in, which is how returns
// and captures are noticed. On the host, update_ctf_flags keeps carried flags in front of their
// ships. The functions that look for flags share ctfflags_list, and ships are found through
// net_player_links. Both classes must be defined before a level with bases is read, since the base
// class also interns the selector that asks a ship for its team.
sClass* ctfbase_class = nullptr;
sClass* ctfflag_class = nullptr;

namespace {

sSymbol* sel_enter_base = nullptr;
sSymbol* sel_exit_base = nullptr;
sSymbol* sel_get_team = nullptr;

constexpr std::int32_t FLAG_NAME_MAX = 128;

std::int32_t ship_team(Object_id ship) { return ship ? std::int32_t(send_msg0(ship, sel_get_team)) : 0; }

// Without the hook there is no ship to find, so no flag is picked up. The skipped ship is the one
// that last dropped the flag.
Object_id nearest_ship(Object_id flag, Object_id skip)
{
    return net_player_links.nearest_ship ? net_player_links.nearest_ship(flag, CTF_PICKUP_HALF_SIZE, skip) : 0;
}

std::uint32_t ship_player(Object_id ship)
{
    return ship && net_player_links.ship_player ? net_player_links.ship_player(ship) : 0;
}

// A missing shape is no fault here: the flag is made without it.
sShape* find_flag_shape(const char* name) { return name && *name ? shape_try_find(name) : nullptr; }

void place_element(sCtfflag* f)
{
    if (f->render_node)
        move_element(f->render_node, f->pos, f->matrix);
}

// Without a base the flag stays where it is, but still counts as home and carried by nobody.
void go_home(sCtfflag* f, const sCtfBase* base)
{
    f->state = CTF_HOME;
    f->shape = f->normal_shape;
    if (base)
        f->pos = base->pos;
    f->orientation = f->home_matrix;
    f->carrier = 0;
}

void take(sCtfflag* f, Object_id ship)
{
    f->carrier = ship;
    f->shape = f->carried_shape;
    // Only a flag taken by another team is announced. A ship of the flag's own team gets here only
    // from a dropped flag, since the home state passes it over.
    if (ship_team(ship) == f->team) {
        f->state = CTF_OWN_CARRIER;
    } else {
        f->state = CTF_ENEMY_CARRIER;
        announce_flag_taken(ship, f->team);
    }
}

Msg ctfbase_fd_read(Object_id id, Msg block_msg)
{
    if (!resend_msg_to_class1(volume_class, id, block_msg))
        return 0;
    sCtfBase* b = ctfbase_of(id);
    auto* block = from_msg<sParam_block>(block_msg);
    if (!b)
        return 0;
    // Cleared before the early returns, so a base in any other kind of game ends up with no team
    // and no flag.
    b->team = 0;
    b->flag = 0;
    if (!net.ctf || !block)
        return id;
    if (param_find_key(block, ":team"))
        param_read_int(block, &b->team);
    // A base of a team that the game has not (a level made for four teams in
    // a game of two) makes no flag, which nobody would defend.
    if (team_game && (b->team < 1 || b->team > max_team))
        return id;
    char shape[FLAG_NAME_MAX] = {};
    // The comma reads the name and then tests it, so a missing key and an empty name both stop the
    // program.
    if (!param_find_key(block, ":flag_shape") || (param_read_string(block, shape, sizeof shape), !shape[0]))
        stop("No :flag_shape specified for CtfBase");
    b->vflags |= VOL_CTFBASE;
    b->flag = new_ctf_flag(id, b->pos, identity_matrix, shape, b->team);
    return id;
}

Msg ctfbase_entry(Object_id id, Msg object)
{
    // The message goes to whatever entered. A flag answers it by storing this base in in_base.
    if (object)
        send_msg1(Object_id(object), sel_enter_base, id);
    return id;
}

Msg ctfbase_exit(Object_id id, Msg object)
{
    if (object)
        send_msg1(Object_id(object), sel_exit_base, id);
    return id;
}

Msg ctfbase_update(Object_id id) { return id; }

Msg ctfbase_save_state(Object_id id, Msg file)
{
    sfile* f = nullptr;
    sCtfBase* b = after_parent_state(ctfbase_of(id), id, volume_class, file, &f);
    if (!b)
        return 0;
    // ctfbase_load_state reads these two numbers back by position, so both must keep the same
    // order.
    const std::int32_t a[] = {b->team, b->flag};
    return write_state_ints(f, a, 2) ? 1 : 0;
}

Msg ctfbase_load_state(Object_id id, Msg file)
{
    std::int32_t a[2] = {};
    sfile* f = nullptr;
    sCtfBase* b = after_parent_state(ctfbase_of(id), id, volume_class, file, &f);
    if (!b || !read_state_ints(f, a, 2))
        return 0;
    b->team = a[0];
    b->flag = a[1];
    return 1;
}

Msg ctfflag_enter_base(Object_id id, Msg base)
{
    sCtfflag* f = ctfflag_of(id);
    if (!f)
        return 0;
    f->in_base = Object_id(base);
    return id;
}

Msg ctfflag_exit_base(Object_id id, Msg)
{
    sCtfflag* f = ctfflag_of(id);
    if (!f)
        return 0;
    f->in_base = 0;
    return id;
}

Msg ctfflag_update(Object_id id)
{
    sCtfflag* f = ctfflag_of(id);
    if (!f)
        return 0;
    // While the timer runs, last_carrier may not pick the flag up again. Both are cleared
    // together, which ends the ban.
    if (f->drop_timer) {
        f->drop_timer -= frame_step;
        if (f->drop_timer <= 0)
            f->drop_timer = f->last_carrier = 0;
    }
    if (f->carrier) {
        if (ship_player(f->carrier)) {
            // The state is worked out afresh at each update, so it stays right if the carrier
            // changes team.
            f->state = ship_team(f->carrier) == f->team ? CTF_OWN_CARRIER : CTF_ENEMY_CARRIER;
            f->shape = f->carried_shape;
        } else {
            // A carrier that no longer belongs to a player loses the flag. drop_flag finds this
            // same flag through the list and changes its state, so the switch below already treats
            // it as dropped.
            drop_flag(f->carrier);
        }
    }
    const sCtfBase* own_base = ctfbase_of(f->base);
    switch (f->state) {
    case CTF_HOME: {
        const Object_id s = nearest_ship(id, f->last_carrier);
        if (s && ship_team(s) != f->team)
            take(f, s);
        break;
    }
    case CTF_OWN_CARRIER:
        // Only its own base sends the flag home; being carried through another one changes
        // nothing.
        if (f->in_base && f->in_base == f->base && own_base)
            go_home(f, own_base);
        break;
    case CTF_ENEMY_CARRIER: {
        const sCtfBase* b = f->in_base ? ctfbase_of(f->in_base) : nullptr;
        const sCtfflag* h = b ? ctfflag_of(b->flag) : nullptr;
        // A capture needs the carrier in its own team's base while that team's flag is home. If a
        // ship of team 1 brings flag 2 into base 1 and flag 1 is home, team 1 scores and flag 2
        // goes back to base 2. If flag 1 is away, the ship keeps flag 2 and the test is made again
        // at the next update.
        if (b && h && h->state == CTF_HOME && own_base && ship_team(f->carrier) == b->team) {
            add_team_score(b->team);
            announce_flag_capture(f->carrier, f->team);
            go_home(f, own_base);
        }
        break;
    }
    case CTF_DROPPED: {
        // Any ship but the barred one may take a dropped flag, its own team's included. With no
        // ship near, the time adds up until the flag returns by itself. Both ways out zero the
        // count for the next drop.
        if (const Object_id s = nearest_ship(id, f->last_carrier)) {
            f->dropped_time = 0;
            take(f, s);
        } else if ((f->dropped_time += frame_step) >= CTF_RETURN_TIME) {
            f->dropped_time = 0;
            go_home(f, own_base);
        }
        break;
    }
    default:
        break;
    }
    // A carried flag is placed by update_ctf_flags instead, once its position has been worked out
    // from the ship.
    if (!f->carrier)
        place_element(f);
    return id;
}

// A missing shape is written as "nil", which ctfflag_load_state looks for.
const char* shape_name(const sShape* s) { return s ? s->name : "nil"; }

Msg ctfflag_save_state(Object_id id, Msg file)
{
    sfile* f = nullptr;
    sCtfflag* c = after_parent_state(ctfflag_of(id), id, k_mobile_class, file, &f);
    if (!c)
        return 0;
    // The order in the file is the home matrix, seven numbers, the two shape names and the dropped
    // time. The load reads by position, so a change here needs the same change there.
    const std::int32_t* m = c->home_matrix.m;
    std::fprintf(f->stream, "%d %d %d %d %d %d %d %d %d\n", m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
    const std::int32_t a[] = {c->team, c->state, c->carrier, c->base, c->in_base, c->last_carrier, c->drop_timer};
    if (!write_state_ints(f, a, 7))
        return 0;
    write_quoted_string(shape_name(c->normal_shape), f);
    write_quoted_string(shape_name(c->carried_shape), f);
    return write_state_ints(f, &c->dropped_time, 1) ? 1 : 0;
}

Msg ctfflag_load_state(Object_id id, Msg file)
{
    sfile* f = nullptr;
    sCtfflag* c = after_parent_state(ctfflag_of(id), id, k_mobile_class, file, &f);
    if (!c)
        return 0;
    // The matrix is filled in directly, so a read that fails part way leaves some of its numbers
    // changed. The seven numbers below are stored only after the whole record has been read.
    for (std::int32_t& v : c->home_matrix.m)
        if (!sfread_int(f, &v))
            return 0;
    std::int32_t a[7] = {};
    // One byte more than the limit passed to read_quoted_string.
    char normal[FLAG_NAME_MAX + 1], carried[FLAG_NAME_MAX + 1];
    if (!read_state_ints(f, a, 7) || read_quoted_string(normal, FLAG_NAME_MAX, f) < 0 ||
        read_quoted_string(carried, FLAG_NAME_MAX, f) < 0 || !read_state_ints(f, &c->dropped_time, 1))
        return 0;
    c->team = a[0];
    c->state = a[1];
    c->carrier = a[2];
    c->base = a[3];
    c->in_base = a[4];
    c->last_carrier = a[5];
    c->drop_timer = a[6];
    // For "nil" the flag keeps the shape it already has.
    if (std::strcmp(normal, "nil") != 0)
        c->normal_shape = find_flag_shape(normal);
    if (std::strcmp(carried, "nil") != 0)
        c->carried_shape = find_flag_shape(carried);
    return 1;
}

}  // namespace

sCtfBase* ctfbase_of(Object_id id) { return volume_kind_of<sCtfBase>(id, ctfbase_class); }
sCtfflag* ctfflag_of(Object_id id) { return volume_kind_of<sCtfflag>(id, ctfflag_class); }

Object_id new_ctf_flag(Object_id base, const GVector& position, const GMatrix& matrix, const char* shape_name,
                       std::int32_t team)
{
    // Answers 0 when the flag class is not defined yet or no object could be made; the base then
    // stores 0 as its flag.
    const Object_id id = ctfflag_class ? new_object(ctfflag_class) : 0;
    sCtfflag* f = ctfflag_of(id);
    if (!f)
        return 0;
    f->base = base;
    f->pos = position;
    f->orientation = matrix;
    // The flag points at its own copy of the matrix, so it does not depend on how long the
    // caller's lives.
    f->matrix = &f->orientation;
    f->home_matrix = matrix;
    // Must come before the shape lookups, which search the directories chosen here.
    shell_set_directories(SHAPES_LEVEL);
    f->shape = f->normal_shape = find_flag_shape(shape_name);
    f->team = team;
    f->vflags |= VOL_CTFBASE;
    f->list_flags |= LIST_CTF_FLAG | LIST_SHAPE_IN_LEVEL;
    f->in_base = f->carrier = f->last_carrier = 0;
    f->state = CTF_HOME;
    f->drop_timer = f->dropped_time = 0;
    f->render_flags |= 0x02;
    // The carried shape is the one whose name has a "c" in front, so "flag" looks for "cflag"; if
    // there is none, the normal shape serves for both. The length test keeps the longer name, with
    // its end mark, within FLAG_NAME_MAX.
    f->carried_shape = f->normal_shape;
    if (f->normal_shape && std::strlen(shape_name) < FLAG_NAME_MAX - 1)
        if (sShape* c = find_flag_shape(("c" + std::string(shape_name)).c_str()))
            f->carried_shape = c;
    set_list_membership(id, LIST_VOLUME_TESTED | LIST_NETMASTER);
    attach_object(id);
    // From here on drop_flag, update_ctf_flags and the two state queries can find the flag.
    if (ctfflags_list)
        list_push_head(std::uintptr_t(id), ctfflags_list);
    return id;
}

void drop_flag(Object_id carrier)
{
    if (!ctfflags_list || !carrier)
        return;
    // The list is a ring, so the walk ends on returning to its head. It does not stop at the first
    // match, so a ship carrying several flags drops them all. The position is left alone: a flag
    // lies where it was last placed.
    for (sList_node* n = ctfflags_list->next; n != ctfflags_list; n = n->next) {
        sCtfflag* f = ctfflag_of(Object_id(n->data));
        if (!f || f->carrier != carrier)
            continue;
        f->state = CTF_DROPPED;
        f->shape = f->normal_shape;
        f->carrier = 0;
        f->last_carrier = carrier;
        f->drop_timer = CTF_DROP_REFUSAL;
    }
}

void update_ctf_flags()
{
    if (!net.host || !ctfflags_list)
        return;
    for (sList_node* n = ctfflags_list->next; n != ctfflags_list; n = n->next) {
        sCtfflag* f = ctfflag_of(Object_id(n->data));
        if (!f)
            continue;
        // Starts from the normal shape, so a flag whose carrier has no object here is not left
        // with the carried one.
        f->shape = f->normal_shape;
        const sWorld* s = f->carrier && object_class(f->carrier) ? instance_of<sWorld>(f->carrier) : nullptr;
        if (!s)
            continue;
        f->shape = f->carried_shape;
        const GMatrix& sm = s->matrix ? *s->matrix : s->orientation;
        f->orientation = sm;
        f->matrix = &f->orientation;
        // The local player's craft holds the flag further ahead and level with itself, other ships
        // nearer and 716 higher. Another team's flag goes on the positive x side; the ship's own
        // goes on the negative side and is turned half round.
        const bool own = f->carrier == player_id;
        GVector offset;
        if (f->state == CTF_ENEMY_CARRIER) {
            offset = own ? GVector{1024, 0, 3072} : GVector{716, 716, 2560};
        } else {
            offset = own ? GVector{-1024, 0, 3072} : GVector{-716, 716, 2560};
            matrix_rotate_y(&f->orientation, 32768);
        }
        GVector turned{};
        // The offset is turned by the ship's matrix, not the flag's, so the half turn above does
        // not move the flag to the other side.
        rotate_vector(offset, turned, &sm);
        f->pos = {s->pos.x + turned.x, s->pos.y + turned.y, s->pos.z + turned.z};
        place_element(f);
    }
}

// Answers 0 both for a flag nobody carries and for a team without a flag.
Object_id ctf_flag_carrier(std::int32_t team)
{
    for (sList_node* n = ctfflags_list ? ctfflags_list->next : nullptr; n && n != ctfflags_list; n = n->next)
        if (const sCtfflag* f = ctfflag_of(Object_id(n->data)); f && f->team == team)
            return f->carrier;
    return 0;
}

// Both arrays are indexed by team, 0 to 8, and a team without a flag keeps NET_FLAG_NONE. The
// carriers are the player values from ship_player, not object ids.
void ctf_flag_states(std::uint8_t states[9], std::uint32_t carriers[9])
{
    for (int t = 0; t < 9; ++t) {
        states[t] = NET_FLAG_NONE;
        carriers[t] = 0;
    }
    if (!ctfflags_list)
        return;
    for (sList_node* n = ctfflags_list->next; n != ctfflags_list; n = n->next) {
        const sCtfflag* f = ctfflag_of(Object_id(n->data));
        if (!f || f->team < 0 || f->team > 8)
            continue;
        states[f->team] = std::uint8_t(f->state);
        carriers[f->team] = ship_player(f->carrier);
    }
}

sClass* define_ctfbase_class()
{
    sClass* c = new_class(sizeof(sClass), "CtfBase", sizeof(sCtfBase), volume_class);
    add_methods(c, {
                       pointer_method("fd_read", ctfbase_fd_read),
                       method("entry_action", ctfbase_entry),
                       method("exit_action", ctfbase_exit),
                       method("update", ctfbase_update),
                       pointer_method("save_state", ctfbase_save_state),
                       pointer_method("load_state", ctfbase_load_state),
                   });
    intern_selectors({"enter_base", "exit_base", "get_team"});
    sel_enter_base = getsym("enter_base");
    sel_exit_base = getsym("exit_base");
    // The flags need this selector too: ship_team sends it for every pick-up and capture test.
    sel_get_team = getsym("get_team");
    ctfbase_class = c;
    return c;
}

sClass* define_ctfflag_class()
{
    sClass* c = new_class(sizeof(sK_mobile_class), "Ctfflag", sizeof(sCtfflag), k_mobile_class);
    add_methods(c, {
                       method("enter_base", ctfflag_enter_base),
                       method("exit_base", ctfflag_exit_base),
                       pointer_method("save_state", ctfflag_save_state),
                       pointer_method("load_state", ctfflag_load_state),
                       method("update", ctfflag_update),
                   });
    ctfflag_class = c;
    return c;
}
