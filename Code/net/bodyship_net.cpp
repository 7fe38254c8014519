// The player's craft in a network game: placed at a start position of the
// arena, joining the first team on the host, waiting out of the world after
// its death until it is revived, and ending the game from its own side.

#include "Code/net/bodyship_net.h"

#include "Code/actors/bodyship.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

#include "Code/actors/gun.h"
#include "Code/actors/hud.h"
#include "Code/actors/pickup.h"
#include "Code/actors/ship.h"
#include "Code/actors/weapon_state.h"
#include "Code/net/netgame.h"
#include "Code/net/netmsg.h"
#include "Code/net/netrep.h"
#include "Code/net/shellhooks.h"
#include "Code/objects/camera.h"
#include "Code/objects/classdef.h"
#include "Code/objects/gameslots.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/light.h"
#include "Code/objects/playstate.h"
#include "core/input.h"
#include "Graph/gmath.h"
#include "World/base.h"

namespace {

struct Selectors {
    sSymbol *reset, *init_netpos, *setup_hudobjs, *setposn, *kill, *cloak, *new_gun, *consumable, *null;
} sel{};

// The start positions lie in a band across the start hall of the team's end
// of the arena: the red end for team 1 (and 5) and a game without teams, the
// blue end (the band mirrored across the arena's middle line, facing back
// along z) for team 2 (and 6), the green end on the west wall for team 3 (and
// 7) and the gold end on the east wall for team 4 (and 8), each the red band
// turned about the arena's middle to face it. A craft near either side wall
// is turned an eighth of a turn, the two sides opposite ways.
constexpr std::int32_t NETPOS_X_FIRST = 355, NETPOS_X_SPREAD = 50;
constexpr std::int32_t NETPOS_Z_CENTRE = -133120, NETPOS_Z_SPREAD = 30;
constexpr std::int32_t NETPOS_Y = 2048;
constexpr std::int32_t NETPOS_MIDDLE_Z = 60 * 1024;
constexpr std::int32_t NETPOS_LEFT_OF = 378880, NETPOS_RIGHT_OF = 399360;
constexpr GAngle NETPOS_TURN = 8190, NETPOS_HALF_TURN = 0x8000, NETPOS_QUARTER_TURN = 0x4000;
// The red end's opening, and the west and east ends' openings across the
// middle line.
constexpr std::int32_t NETPOS_RED_OPENING_Z = -100 * 1024, NETPOS_MIDDLE_X = 380 * 1024;
constexpr std::int32_t NETPOS_WEST_OPENING_X = 250 * 1024, NETPOS_EAST_OPENING_X = 510 * 1024;
enum Netpos_end { RED_END, BLUE_END, WEST_END, EAST_END };

Netpos_end team_end(std::int32_t team)
{
    if (team <= 0)
        return RED_END;
    return Netpos_end((team - 1) % 4);
}
// Two crafts closer than this at the start would overlap, or nearly; a place
// that close to another craft is drawn again, up to NETPOS_DRAWS times.
constexpr std::int64_t NETPOS_APART = 8 * 1024;
constexpr int NETPOS_DRAWS = 16;

// How far a place is from the nearest craft of another player that this
// machine holds a copy of.
std::int64_t room_at(const GVector& p, Object_id self)
{
    std::int64_t nearest = INT64_MAX;
    for (std::int32_t i = 0; i < net_player_entries(); ++i) {
        const Net_player* n = net_player_at(i);
        const sWorld* c = n && n->craft != self && object_class(n->craft) ? instance_of<sWorld>(n->craft) : nullptr;
        if (!c)
            continue;
        const double dx = double(c->pos.x) - p.x, dy = double(c->pos.y) - p.y, dz = double(c->pos.z) - p.z;
        nearest = std::min(nearest, static_cast<std::int64_t>(std::sqrt(dx * dx + dy * dy + dz * dz)));
    }
    return nearest;
}

// Whether the craft's start is still unknown: a joiner learns from the
// host's first game state whether teams are played, and then its team from
// the host.
bool team_unknown(const sBodyship* b)
{
    return net_game && !net.host && (net.host_player == 0 || (team_game && b->team == 0));
}

// The craft starts at its team's end, apart from every other craft that
// this machine sees (else at the draw with the most room). While its team
// is unknown it waits out of the world, where no end's start is taken.
Msg bodyship_init_netpos(Object_id id)
{
    const sBodyship* b = bodyship_of(id);
    if (!b)
        return 0;
    net_craft_waiting = id == player_id && team_unknown(b);
    if (net_craft_waiting) {
        const GVector away{NET_OUT_OF_THE_WORLD, NET_OUT_OF_THE_WORLD, NET_OUT_OF_THE_WORLD};
        const GAngles level{0, 0, 0};
        send_msg2(id, sel.setposn, to_msg(&away), to_msg(&level));
        return id;
    }
    const Netpos_end end = team_end(b->team);
    const bool far_end = end == BLUE_END;
    GVector position{};
    std::int64_t most_room = -1;
    for (int draw = 0; draw < NETPOS_DRAWS && most_room < NETPOS_APART; ++draw) {
        const std::int32_t r1 = game_rand15();
        const std::int32_t r2 = game_rand15();
        GVector p{(r1 % NETPOS_X_SPREAD + NETPOS_X_FIRST) * 1024, NETPOS_Y,
                  NETPOS_Z_CENTRE + (r2 % NETPOS_Z_SPREAD - NETPOS_Z_SPREAD / 2) * 1024};
        // Across the band u, behind the opening w: the side ends take the
        // red band turned a quarter turn.
        const std::int32_t u = p.x - NETPOS_MIDDLE_X, w = p.z - NETPOS_RED_OPENING_Z;
        if (far_end)
            p.z = 2 * NETPOS_MIDDLE_Z - p.z;
        else if (end == WEST_END)
            p = {NETPOS_WEST_OPENING_X + w, p.y, NETPOS_MIDDLE_Z - u};
        else if (end == EAST_END)
            p = {NETPOS_EAST_OPENING_X - w, p.y, NETPOS_MIDDLE_Z + u};
        if (const std::int64_t room = room_at(p, id); room > most_room) {
            most_room = room;
            position = p;
        }
    }
    GAngles angles{0, far_end ? NETPOS_HALF_TURN : 0, 0};
    if (end == WEST_END || end == EAST_END) {
        // Back to the red band's column, turned as there, then the quarter turn.
        const std::int32_t x = end == WEST_END ? NETPOS_MIDDLE_X + (NETPOS_MIDDLE_Z - position.z)
                                               : NETPOS_MIDDLE_X + (position.z - NETPOS_MIDDLE_Z);
        angles.heading = x < NETPOS_LEFT_OF ? -NETPOS_TURN : x > NETPOS_RIGHT_OF ? NETPOS_TURN : 0;
        angles.heading += end == WEST_END ? NETPOS_QUARTER_TURN : GAngle(-NETPOS_QUARTER_TURN);
    } else if (position.x < NETPOS_LEFT_OF)
        angles.heading += far_end ? NETPOS_TURN : -NETPOS_TURN;
    else if (position.x > NETPOS_RIGHT_OF)
        angles.heading += far_end ? -NETPOS_TURN : NETPOS_TURN;
    send_msg2(id, sel.setposn, to_msg(&position), to_msg(&angles));
    return id;
}

Msg bodyship_net_reset(Object_id id)
{
    sBodyship* b = bodyship_of(id);
    if (!b)
        return 0;
    send_msg0(id, sel.reset);
    setup_cockpit(id);
    send_msg0(id, sel.init_netpos);
    b->damage = 0;
    send_msg0(id, sel.setup_hudobjs);
    return id;
}

Msg bodyship_leave_net_game(Object_id)
{
    net_game_stop();
    clear_remote_objects();
    if (sGameinfo* g = get_game_info(0)) {
        g->episode = 1;
        g->level = 1;
        g->kills = g->score = g->secrets = 0;
        g->total_kills = g->total_score = g->total_secrets = 0;
    }
    // The network game is over: back to the front end, never into a level of
    // a game of one's own.
    in_game = 0;
    pending_request = ENTER_GUI;
    return 0;
}

}  // namespace

void bodyship_host_team(Object_id id)
{
    const sBodyship* b = bodyship_of(id);
    if (!b || !net_game || !net.host || !team_game || b->team != 0)
        return;
    if (!send_msg1(id, getsym("select_team"), 1))
        return;
    if (fixed_ship_option)
        add_net_message(game_text(TEXT_CTF_GAME), NET_ANNOUNCE_TIME);
    add_net_message(game_text(TEXT_TEAM_PLAY), NET_ANNOUNCE_TIME);
    add_net_message((std::string(game_text(TEXT_TEAM_ASSIGNED)) + game_text(TEXT_TEAM_NAME + 1)).c_str(),
                    NET_ANNOUNCE_TIME);
}

Msg bodyship_net_death(Object_id id)
{
    sBodyship* b = bodyship_of(id);
    if (!b)
        return 0;
    controls_frozen = 1;
    net_player_dead = 1;
    death_camera = new_fallcam();
    if (death_camera)
        set_viewer_object(death_camera);
    typed_char_flush();
    b->list_flags |= static_cast<std::int32_t>(NET_LIST_SHATTER);
    drop_death_pickups(b->weapons);
    for (Object_id part : b->hud_parts)
        if (part)
            send_msg0(part, sel.kill);
    send_msg1(id, sel.cloak, 0);
    cloak_on = 0;
    send_object_update(id, 0);
    const GVector away{NET_OUT_OF_THE_WORLD, NET_OUT_OF_THE_WORLD, NET_OUT_OF_THE_WORLD};
    const GAngles level{0, 0, 0};
    send_msg2(id, sel.setposn, to_msg(&away), to_msg(&level));
    return b->strength - b->damage;
}

void define_bodyship_net_methods(sClass* c)
{
    add_methods(c, {
                       method("net_reset", bodyship_net_reset),
                       method("init_netpos", bodyship_init_netpos),
                       method("leave_net_game", bodyship_leave_net_game),
                   });
    intern_selectors({"reset", "init_netpos", "setup_hudobjs", "setposn", "kill", "cloak", "new_gun", "consumable",
                      "NULL"});
    sel = {getsym("reset"),  getsym("init_netpos"), getsym("setup_hudobjs"), getsym("setposn"),   getsym("kill"),
           getsym("cloak"),  getsym("new_gun"),     getsym("consumable"),    getsym("NULL")};
}
