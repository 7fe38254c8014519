// The network game's start and end, teams, scores, messages and HUD (see netgame.h).

#include "Code/net/netgame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "Code/actors/bodyship.h"
#include "Code/actors/ship.h"
#include "Code/net/bodyship_net.h"
#include "Code/net/ctf.h"
#include "Code/net/netdlg.h"
#include "Code/net/netframe.h"
#include "Code/net/netopts.h"
#include "Code/net/netrep.h"
#include "Code/net/netsound.h"
#include "Code/net/shellhooks.h"
#include "Code/objects/camera.h"
#include "Code/objects/controllinks.h"
#include "Code/objects/gamedef.h"
#include "Code/objects/gameslots.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/k_anim.h"
#include "Code/objects/light.h"
#include "Code/objects/objlists.h"
#include "Code/objects/playstate.h"
#include "Code/objects/sounds.h"
#include "Code/objects/utils.h"
#include "core/fileio.h"
#include "core/input.h"
#include "core/list.h"
#include "core/stop.h"
#include "core/symbol.h"
#include "framework/app.h"
#include "framework/app_loop.h"
#include "framework/netplay.h"
#include "Graph/draw2d.h"
#include "Graph/gscreen.h"
#include "Graph/ufn.h"
#include "platform/dialog.h"
#include "platform/netplay.h"
#include "World/base.h"
#include "World/shape.h"
#include "World/worldfile.h"

// Starts and ends network games, keeps their teams and scores, exchanges text and game state
// records, and draws the network HUD. net_game_start opens the session and settles the options,
// load_network_level fills the world, and net_game_stop undoes both. The creator counts frags and
// sends them out in the game state; the other machines take their tables from its records once
// receive_game_state has recognised it as host. The shared state is in net and net_vars. Other
// modules reach this code through slots that bind_net_links and bind_netgame_hooks fill, so
// binding has to come before play.
Net_player_links net_player_links{};
Net_game net{};
std::uint32_t net_dropped_records = 0;

namespace {

constexpr std::int32_t TIME_LINE = 1000;
constexpr std::int32_t NET_LEVELS_MAX = 16;

// The application identifier of the sessions: the hook table's. Its sessions
// advertise it, and only sessions that advertise it are listed to join.
const Net_guid* session_guid()
{
    // Null unless the hook table gives an identifier of exactly 16 bytes; net_game_start then
    // returns 0 without opening a session.
    return app.session_guid && app.session_guid_size == 16 ? static_cast<const Net_guid*>(app.session_guid)
                                                           : nullptr;
}

void put32(std::uint8_t* p, std::uint32_t v)
{
    // Writes the least significant byte first, whatever the machine's own byte order.
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

// Calls a slot only when it is bound; an empty one gives R{}, that is 0, false or null. For
// batch_append the false means that the record was not taken, and the callers below then send it
// on their own.
template <typename R, typename... P, typename... A>
R link(R (*f)(P...), A&&... a)
{
    if (f)
        return f(std::forward<A>(a)...);
    if constexpr (!std::is_void_v<R>)
        return R{};
}
#define PLAYERS(name, ...) link(net_player_links.name __VA_OPT__(, ) __VA_ARGS__)

std::uint32_t own_id() { return netplay_state()->local.id; }

std::int32_t craft_team(Object_id craft)
{
    // The result 0 covers both a missing craft and a craft that reports no team.
    return craft && object_class(craft) ? std::int32_t(send_msg0(craft, getsym("get_team"))) : 0;
}

// The team of a player's craft: the local craft for this machine, else the
// copy in the player table.
std::int32_t player_team(std::uint32_t id)
{
    if (id == own_id())
        return craft_team(player_id);
    // Entry 0 is the local player, already handled above, so only entries from 1 up are looked at
    // here.
    const std::int32_t e = PLAYERS(find, id);
    return e > 0 ? craft_team(PLAYERS(craft, e)) : 0;
}

// The text line record from the local player (at most NET_CHAT_MAX characters).
Net_text own_text_line(const char* text, std::int32_t with_name, std::uint8_t (&rec)[NETMSG_TEXT_BYTES])
{
    // The text is cut to the size of m.text before the record is written, and the cut message is
    // returned, so that send_chat_line can show locally the same text that it sends.
    Net_text m{};
    m.player = own_id();
    m.name_flag = with_name ? 1 : 0;
    std::snprintf(m.text, sizeof m.text, "%s", text ? text : "");
    net_write_text(m, rec);
    return m;
}

void text_to_all(const char* text)
{
    std::uint8_t rec[NETMSG_TEXT_BYTES] = {};
    own_text_line(text, 0, rec);
    // Without an open batch the line goes out as a message of its own, and then only while a
    // network game runs.
    if (!PLAYERS(batch_append, rec, NETMSG_TEXT_BYTES) && net_game)
        netplay_send(0, NETMSG_TEXT_LINE, rec, NETMSG_TEXT_BYTES, 4);
}

void store_name(char (&out)[32], std::uint32_t id)
{
    const char* n = net_player_name(id);
    clean_net_text(out, n ? n : "<inactive>", sizeof out);
}

// Drops the flags the craft of a player carries (the host decides).
void drop_flags_of(std::uint32_t id)
{
    if (!net.ctf || !net.host)
        return;
    const Object_id craft = id == own_id() ? player_id : PLAYERS(craft, PLAYERS(find, id));
    if (craft)
        drop_flag(craft);
}

// Builds one line from the carrier's name, the text number in what and the flag's team name, then
// sends it to the others and shows it here. The local craft is recognised first and is entry 0;
// other craft are looked up by their ship. A carrier that belongs to no player keeps entry -1, so
// it gets no frag and is named by TEXT_NO_CARRIER.
void flag_announcement(Object_id carrier, std::int32_t flag_team, std::int32_t what, bool frag)
{
    std::int32_t entry = -1;
    std::uint32_t who = 0;
    if (carrier && carrier == player_id) {
        entry = 0;
        who = own_id();
        if (frag)
            net_scored = 1;
    } else if (const std::uint32_t p = PLAYERS(ship_player, carrier)) {
        who = p;
        entry = PLAYERS(find, p);
    }
    if (frag && entry >= 0)
        if (std::int32_t* f = PLAYERS(frags, entry))
            ++*f;
    const char* name = who ? net_player_name(who) : nullptr;
    const std::string line = std::string(name ? name : game_text(TEXT_NO_CARRIER)) + game_text(what) +
                             game_text(TEXT_TEAM_NAME + std::clamp(flag_team, 0, 8));
    text_to_all(line.c_str());
    add_net_message(line.c_str(), TIME_LINE);
}

void free_netmaster_list()
{
    if (netmaster_list) {
        list_free(netmaster_list);
        netmaster_list = nullptr;
    }
}

}  // namespace

// A missing text gives an empty string, so callers can join the result to others without a null
// test.
const char* game_text(std::int32_t n) { return get_message_count(n) > 0 ? get_message_string(n, 1) : ""; }

const char* net_player_name(std::uint32_t id)
{
    const sNet_player* p = id ? netplay_find_player(id) : nullptr;
    return p ? p->first_name : nullptr;
}

// Copies at most room - 1 characters and ends the text. Characters below 32 and 127 become spaces,
// so a line break in another player's text cannot get into a HUD line. A null input gives an empty
// string, and with room 0 nothing is written.
void clean_net_text(char* out, const char* in, std::size_t room)
{
    std::size_t n = 0;
    for (; in && n + 1 < room && in[n]; ++n) {
        const auto c = static_cast<unsigned char>(in[n]);
        out[n] = c < 32 || c == 127 ? ' ' : char(c);
    }
    if (room)
        out[n] = '\0';
}

// The order of this list matters between machines: net_game_start uses the session's user[3] as an
// index into it for creator and joiner alike. Machines whose network episodes differ in number or
// order would read the same index as different levels.
std::int32_t collect_network_levels(Net_level* out, std::int32_t max)
{
    std::int32_t n = 0;
    for (std::int32_t e = 1; e <= episode_count(); ++e) {
        if (!episode_is_network(e))
            continue;
        for (std::int32_t l = 1; l <= episode_level_count(e) && n < max; ++l)
            out[n++] = {e, l, level_title(e, l)};
    }
    return n;
}

void add_net_message(const char* text, std::int32_t time)
{
    // A full list drops its oldest line to make room. draw_net_hud takes frame_time, in hundredths
    // of a second, off each line's time, so TIME_LINE's 1000 lasts about ten seconds.
    if (net.line_count == NET_MESSAGE_LINES) {
        std::memmove(&net.lines[0], &net.lines[1], sizeof net.lines[0] * (NET_MESSAGE_LINES - 1));
        --net.line_count;
    }
    Net_game::Line& l = net.lines[net.line_count++];
    clean_net_text(l.text, text, sizeof l.text);
    l.time = time;
}

void send_chat_line(const char* text, std::int32_t with_name)
{
    std::uint8_t rec[NETMSG_TEXT_BYTES] = {};
    const Net_text m = own_text_line(text, with_name, rec);
    if (!PLAYERS(batch_append, rec, NETMSG_TEXT_BYTES))
        netplay_send(0, NETMSG_TEXT_LINE, rec, NETMSG_TEXT_BYTES, 4);
    const char* name = net_player_name(own_id());
    std::string line = m.text;
    // The name is added only to the local copy. The record carries the bare text and a flag, and
    // the receiver puts the name in front by itself.
    if (with_name)
        line = std::string(name ? name : "") + " : " + line;
    add_net_message(line.c_str(), TIME_LINE);
}

void receive_text_line(std::uint32_t sender, const Net_text& m)
{
    char text[NET_CHAT_MAX + 1];
    clean_net_text(text, m.text, sizeof text);
    std::string line = text;
    if (m.name_flag == 1) {
        // The name comes from the sender the network reports, not from the player field in the
        // record.
        const char* name = net_player_name(sender);
        line = std::string(name ? name : "") + " : " + line;
    }
    add_net_message(line.c_str(), TIME_LINE);
}

void send_lock_on_notice(std::uint32_t target)
{
    const std::string notice = std::string(net_player_name(own_id()) ? net_player_name(own_id()) : "") +
                               game_text(TEXT_LOCKED_ON_YOU);
    std::uint8_t rec[NETMSG_TEXT_BYTES] = {};
    own_text_line(notice.c_str(), 0, rec);
    // Only the target gets this notice; the local player sees a different line that names the
    // target.
    netplay_send(target, NETMSG_TEXT_LINE, rec, NETMSG_TEXT_BYTES, 4);
    const char* name = net_player_name(target);
    add_net_message((std::string(game_text(TEXT_LOCKED_ON)) + (name ? name : "")).c_str(), TIME_LINE);
}

void announce_player_dropped(std::uint32_t player)
{
    const char* name = net_player_name(player);
    const std::string line = std::string(name ? name : "") + game_text(TEXT_PLAYER_DROPPED);
    // Sent on its own, guaranteed: every machine learns why the player went.
    std::uint8_t rec[NETMSG_TEXT_BYTES] = {};
    own_text_line(line.c_str(), 0, rec);
    netplay_send(0, NETMSG_TEXT_LINE, rec, NETMSG_TEXT_BYTES, NET_SEND_GUARANTEED);
    add_net_message(line.c_str(), TIME_LINE);
}

// Records a kill, where killer 0 means suicide. Each machine that gets here stores the names for
// the last-kill line, but only the creator goes on to count. A kill gives one point to the killer
// and one to the killer's team, while a suicide takes one from the victim and leaves the team
// scores alone. The other machines get the resulting numbers through receive_game_state.
void apply_frag(std::uint32_t victim, std::uint32_t killer)
{
    store_name(net.victim, victim);
    net.kill_known = 1;
    if (killer) {
        store_name(net.killer, killer);
        kill_text_next();
    } else {
        net.killer[0] = '\0';
        suicide_text_next();
    }
    if (!net.created)
        return;
    drop_flags_of(victim);
    if (killer) {
        const std::int32_t e = PLAYERS(find, killer);
        if (std::int32_t* f = e >= 0 ? PLAYERS(frags, e) : nullptr) {
            ++*f;
            // Entry 0 is the local player. Once net_scored is set, team_choice_allowed refuses any
            // further change of team.
            if (e == 0)
                net_scored = 1;
        }
        const std::int32_t team = player_team(killer);
        if (team >= 0 && team <= 8)
            ++net.team_scores[team];
    } else {
        const std::int32_t e = PLAYERS(find, victim);
        if (std::int32_t* f = e >= 0 ? PLAYERS(frags, e) : nullptr)
            --*f;
    }
}

void send_suicide_notice()
{
    std::uint8_t rec[NETMSG_FRAG_BYTES] = {};
    put32(rec, NETMSG_FRAG);
    put32(rec + 4, own_id());
    netplay_send(0, NETMSG_FRAG, rec, NETMSG_FRAG_BYTES, 1);
    // The sender counts its own suicide directly, through the same function that the others reach
    // from their receive_frag slot.
    apply_frag(own_id(), 0);
}

// Returns the team with the fewest craft; on a tie the lowest number wins. The local craft is
// counted on its own, so the loop over the player table starts at entry 1. In a game of two teams
// with 2 and 1 craft the result is 2; with 1 craft each it is 1.
std::int32_t choose_team()
{
    const std::int32_t teams = team_game ? std::clamp(max_team, 1, 8) : 8;
    std::int32_t crafts[NET_TEAMS] = {};
    const std::int32_t own = craft_team(player_id);
    if (own >= 1 && own <= 8)
        ++crafts[own];
    for (std::int32_t e = 1; e < PLAYERS(count); ++e) {
        const std::int32_t t = craft_team(PLAYERS(craft, e));
        if (t >= 1 && t <= 8)
            ++crafts[t];
    }
    std::int32_t best = 1;
    for (std::int32_t t = 2; t <= teams; ++t)
        if (crafts[t] < crafts[best])
            best = t;
    return best;
}

std::int32_t team_choice_allowed(std::int32_t team)
{
    // Outside a team game any number passes, as long as the local player has not scored yet.
    return (!team_game || (team >= 1 && team <= max_team)) && !net_scored ? 1 : 0;
}

void add_team_score(std::int32_t team)
{
    if (team >= 0 && team < NET_TEAMS)
        net.team_scores[team] = std::int16_t(net.team_scores[team] + 10);
}

void announce_flag_capture(Object_id carrier, std::int32_t flag_team)
{
    flag_announcement(carrier, flag_team, TEXT_FLAG_CAPTURED, true);
}

void announce_flag_taken(Object_id carrier, std::int32_t flag_team)
{
    flag_announcement(carrier, flag_team, TEXT_FLAG_TAKEN, false);
}

// Steps from no table (0) to the players' table (1), then the teams' table (2), and back.
void cycle_net_score_mode() { net.score_mode = (net.score_mode + 1) % 3; }

// Only the creator sends. Unused player slots stay 0, and the receiver stops at the first 0, so
// the entries have to be packed from the front. A teams value of 0 tells the others that this is
// not a team game.
void send_game_state()
{
    if (!net.created)
        return;
    Net_game_state m{};
    const std::int32_t count = std::min(PLAYERS(count), NET_MAX_PLAYERS);
    for (std::int32_t e = 0; e < count; ++e) {
        m.players[e] = PLAYERS(player_id, e);
        const std::int32_t* f = PLAYERS(frags, e);
        m.frags[e] = std::int16_t(f ? *f : 0);
    }
    std::uint8_t states[NET_TEAMS];
    std::uint32_t carriers[NET_TEAMS];
    ctf_flag_states(states, carriers);
    static_assert(NET_TEAMS == NET_MAX_TEAMS + 1, "team 0 and the teams");
    for (std::int32_t t = 0; t < NET_TEAMS; ++t) {
        m.team_scores[t] = std::int16_t(net.team_scores[t]);
        m.flag_states[t] = states[t];
        m.carriers[t] = carriers[t];
    }
    m.teams = std::uint16_t(team_game ? max_team : 0);
    m.update_time = std::uint16_t(net_vars.update_time);
    m.saturation = std::uint8_t(net_vars.saturation);
    std::uint8_t rec[NETMSG_GAME_STATE_BYTES] = {};
    net_write_game_state(m, rec);
    if (!PLAYERS(batch_append, rec, NETMSG_GAME_STATE_BYTES))
        netplay_send(0, NETMSG_GAME_STATE, rec, NETMSG_GAME_STATE_BYTES, 4);
}

// Only the host's counts are taken: the host is the player the session's
// service names as the session's host, whatever a record claims.
void receive_game_state(std::uint32_t sender, const Net_game_state& m)
{
    // The first state from the session's host fixes host_player for the rest of the game. A team
    // assignment that came earlier was held back and is handled now; host_player has to be set
    // first, or receive_team_assignment would only hold it again.
    if (!net.created && net.host_player == 0 && netplay_is_session_host(sender)) {
        net.host_player = sender;
        if (net.held_team_sender) {
            const Net_team held{net.held_team_sender, net.held_team};
            net.held_team_sender = 0;
            receive_team_assignment(held.player, held);
        }
    }
    if (net.created || sender != net.host_player) {
        ++net_dropped_records;
        net_record_refused(sender);
        return;
    }
    // The host's sending rate replaces the local one, within the same limits that
    // net_frame_recipients uses.
    net_vars.update_time = std::clamp<std::int32_t>(m.update_time, 1, 500);
    net_vars.saturation = std::clamp<std::int32_t>(m.saturation, 1, 16);
    for (std::int32_t i = 0; i < NET_MAX_PLAYERS && m.players[i]; ++i) {
        const std::int32_t e = PLAYERS(find, m.players[i]);
        std::int32_t* f = e >= 0 ? PLAYERS(frags, e) : nullptr;
        if (!f)
            continue;
        // Only a rise in the local player's frags locks the team choice; a drop, as after a
        // suicide, does not.
        if (e == 0 && m.frags[i] > *f)
            net_scored = 1;
        *f = m.frags[i];
    }
    for (std::int32_t t = 0; t < NET_TEAMS; ++t) {
        net.team_scores[t] = m.team_scores[t];
        net_vars.flag_states[t] = m.flag_states[t] <= 3 ? m.flag_states[t] : NET_FLAG_NONE;
        net_vars.flag_carriers[t] = m.carriers[t];
    }
    const std::int32_t teams = std::min<std::int32_t>(m.teams, 8);
    // A joiner learns here that this is a team game. The test of team_game keeps the announcement
    // to the first state that says so.
    if (!team_game && teams) {
        add_net_message(game_text(TEXT_TEAM_PLAY), NET_ANNOUNCE_TIME);
        team_game = 1;
        max_team = net_vars.teams = teams;
    }
    // A craft that waited for this game state starts now, unless it still
    // waits for its team.
    if (net_craft_waiting && player_id && !(team_game && craft_team(player_id) == 0))
        send_msg0(player_id, getsym("init_netpos"));
}

// Takes a team from the host only. While the host is still unknown, one assignment is kept and a
// later one replaces it; receive_game_state hands it back here. After that, a record from another
// sender, or with a team outside the range, is counted as dropped and reported as refused.
void receive_team_assignment(std::uint32_t sender, const Net_team& m)
{
    const std::int32_t team = m.team;
    if (sender == own_id())
        return;
    if (net.host_player == 0 && !net.created && team >= 0 && team <= 8) {
        // The host's first game state may still be on its way.
        net.held_team_sender = sender;
        net.held_team = team;
        return;
    }
    if (sender != net.host_player || team < 0 || team > 8 || (team_game && team > max_team)) {
        ++net_dropped_records;
        net_record_refused(sender);
        return;
    }
    // The host gives a team to a craft that just came: it starts again at its team's end.
    if (send_msg1(player_id, getsym("select_team"), team))
        send_msg0(player_id, getsym("init_netpos"));
    add_net_message((std::string(game_text(TEXT_TEAM_ASSIGNED)) + game_text(TEXT_TEAM_NAME + team)).c_str(),
                    NET_ANNOUNCE_TIME);
}

void receive_session_lost()
{
    SHELL_HOOK(show_picture_once, "sesslost.pcx");
    SHELL_HOOK(wait_ms, 4000);
    // The craft ends the game from its side; without one that can, the game ends here.
    sSymbol* leave = getsym("leave_net_game");
    if (player_id && object_class(player_id) && responds_to(player_id, leave))
        send_msg0(player_id, leave);
    else
        net_game_stop();
}

// Prepares a network game and returns 1, or 0 when the player cancels or no session can be had.
// The order matters: the guard goes on before the session opens, net.created is known only after
// the session dialog, and replication starts before the host's options dialog, behind which
// joiners are already served.
std::int32_t net_game_start()
{
    sGameinfo* g = get_game_info(0);
    if (!episode_is_network(std::int32_t(g->episode))) {
        const char* name = episode_name(std::int32_t(g->episode));
        stop("%s, %d: Can't play episode \"%s\" in network game!\n", __FILE__, __LINE__, name ? name : "");
    }
    if (!ufn_load(current_dir_path, "8x8"))
        stop("Font load failed.");
    if (!ufn_select("8x8"))
        stop("Font set default failed.");
    if (netmaster_list)
        list_clear(netmaster_list);
    else
        netmaster_list = list_new();
    // With net_game already set, the running session is kept and only the steps after this block
    // are repeated.
    if (!net_game) {
        Net_level levels[NET_LEVELS_MAX];
        const std::int32_t count = collect_network_levels(levels, NET_LEVELS_MAX);
        const char* titles[NET_LEVELS_MAX];
        for (std::int32_t i = 0; i < count; ++i)
            titles[i] = levels[i].title ? levels[i].title : "";
        net.score_mode = 0;
        net_scored = 0;
        net.created = 0;
        if (!session_guid() || !netplay_init())
            return 0;
        // From the session's opening on, its records pass the game's checks.
        net_replication_guard();
        if (!run_session_dialog(session_guid(), NET_MAX_PLAYERS, 1, nullptr, 0, 0, 0, count, titles)) {
            netplay_shutdown();
            return 0;
        }
        const std::uint32_t chosen = netplay_state()->session.user[3];
        // The index comes from the session, so it may lie beyond this machine's own list of
        // network levels; the session is then closed again.
        if (chosen >= std::uint32_t(count)) {
            netplay_shutdown();
            return 0;
        }
        g->episode = std::uint32_t(levels[chosen].episode);
        g->level = std::uint32_t(levels[chosen].level);
        // The main loop receives the network's messages while this is set;
        // behind a modal dialog the session is kept serviced, so that the
        // creator answers joiners while its options dialog is open.
        net_game = app_network = 1;
        plat_dialog_set_idle_hook(plat_net_service_all);
    }
    net.host = net_vars.is_host = net.created;
    // The creator is its own host. A joiner starts with 0, which receive_game_state takes as "not
    // known yet".
    net.host_player = net.created ? own_id() : 0;
    // Players started in the same second draw apart (their start positions
    // among the draws): the seed takes in the player's network id too.
    seed_game_rand15(static_cast<std::uint32_t>(std::time(nullptr)) ^ (own_id() * 2654435761u));
    net_replication_start();
    if (net.host) {
        if (!run_net_game_dialog()) {
            // A cancelled options dialog takes back all that the start has set up: replication,
            // the session, the two network flags and the idle hook.
            net_replication_stop();
            netplay_shutdown();
            net_game = app_network = 0;
            plat_dialog_set_idle_hook(nullptr);
            return 0;
        }
        team_game = net_team_play;
        max_team = net_vars.teams = net_team_play ? net_team_count : 0;
        net.ctf = net_ctf_choice;
    } else {
        // A joiner picks only team and ship. Team play reaches it with the host's game state, and
        // net.ctf through the ctf_game_seen slot.
        run_team_ship_dialog();
    }
    return 1;
}

// Loads the level on each machine, but reads the network objects from net_file only on the
// creator. Returns 0 when either file fails to load, and 1 without doing anything when no network
// game runs. Setting net_first_frame makes the next net_sim_frame go through first_frame.
std::int32_t load_network_level(const char* level_file, const char* net_file)
{
    if (!net_game)
        return 1;
    net_first_frame = 1;
    if (!SHELL_HOOK(load_level_file, level_file))
        return 0;
    SHELL_HOOK(build_room_neighbours);
    if (net.created) {
        if (!netmaster_list)
            stop("%s, %d: Netmaster list is NULL!\n", __FILE__, __LINE__);
        if (net_file && *net_file && !load_worldfile(data_spath, net_file, netmaster_list))
            return 0;
        sList_node* next = nullptr;
        for (sList_node* n = netmaster_list->next; n != netmaster_list; n = next) {
            // Read before the body, which may unlink n.
            next = n->next;
            const auto id = static_cast<Object_id>(n->data);
            sClass* c = object_class(id);
            // An object that joined the list itself while it was read (a
            // pickup or switch announcing itself) is on it twice: the load's
            // own entry goes, or the object would be sent twice a round and,
            // once it left the list, every round all the same.
            if (list_find_node(n->data, netmaster_list) != n) {
                list_unlink(n);
                continue;
            }
            if (c && ctfbase_class && is_ancestor(c, ctfbase_class)) {
                // Flag bases leave the list, so send_netmaster_updates does not send them. A base
                // stays in the world only in a capture-the-flag game, and only if it has got its
                // flag.
                list_unlink(n);
                if (!net.ctf || !ctfbase_of(id)->flag)
                    queue_kill_object(id);
            } else if (sWorld* w = c ? instance_of<sWorld>(id) : nullptr) {
                w->list_flags |= 0x4040;
            }
        }
    }
    free_anim_cache();
    return 1;
}

// Ends the game from any state, including one where no session is open. The game-over sound and
// the removal of the local craft come first because they need the session; flushing the queues
// before the shutdown gives them their chance to leave. The roles, teams and held assignment are
// cleared last, so the next start does not inherit them.
void net_game_stop()
{
    if (net.created && game_sounds.gameover && shell_links.play_net_sound)
        shell_links.play_net_sound(0, game_sounds.gameover, 0, 1.0f, 0, 0);
    if (net_game) {
        if (player_id && object_class(player_id))
            PLAYERS(send_object_remove, player_id);
        netplay_flush_queues();
        netplay_shutdown();
        net_game = app_network = 0;
        net_craft_waiting = 0;
        plat_dialog_set_idle_hook(nullptr);
        net.score_mode = 0;
        SHELL_HOOK(world_kill_all);
    }
    net_replication_stop();
    free_netmaster_list();
    net.created = net.host = 0;
    net.host_player = 0;
    net.held_team_sender = 0;
    team_game = max_team = 0;
    net.ctf = 0;
    SHELL_HOOK(show_menu_bar, 1);
}

// ---- the HUD

void open_net_config()
{
    net.config_open = 1;
    controls_frozen = steering_frozen = 1;
}

void open_net_chat()
{
    net.chat_open = 1;
    net.chat_length = 0;
    net.chat[0] = '\0';
    // Typing a chat line leaves steering_frozen alone, unlike the configuration and quit prompts,
    // which set both.
    controls_frozen = 1;
}

void open_net_quit_prompt()
{
    net.quit_open = 1;
    controls_frozen = steering_frozen = 1;
}

// Feeds typed characters to the open prompt, with chat before quit and quit before configuration.
// The first call after a prompt opens only empties the queue, so that the key that opened it does
// not land in it as input. typed_flushed goes back to 0 once no prompt is open, ready for the next
// one.
void net_hud_keys()
{
    const bool any = net.config_open || net.quit_open || net.chat_open;
    if (!any) {
        net.typed_flushed = 0;
        return;
    }
    if (!net.typed_flushed) {
        typed_char_flush();
        net.typed_flushed = 1;
        return;
    }
    for (std::int32_t c; (c = typed_char_get()) >= 0;) {
        if (net.chat_open) {
            if (c == 8) {
                if (net.chat_length)
                    net.chat[--net.chat_length] = '\0';
            } else if (c == '\r' || c == '\n') {
                // The line is not sent here: send_netmaster_updates sees the pending mark and
                // sends what net.chat then holds, so the buffer must stay as it is until then. The
                // hold-off of 100 hundredths keeps fire back for about a second after the prompt
                // closes.
                net_vars.chat_pending = 1;
                net.chat_open = 0;
                controls_frozen = 0;
                typed_char_flush();
                net.fire_holdoff = 100;
                return;
            } else if (c == 27) {
                net.chat_open = 0;
                controls_frozen = 0;
            } else if (c >= 32 && c != 127 && net.chat_length < NET_CHAT_MAX) {
                net.chat[net.chat_length++] = char(c);
                net.chat[net.chat_length] = '\0';
            }
        } else if (net.quit_open) {
            if (c == 'N' || c == 'n') {
                net.quit_open = 0;
                controls_frozen = steering_frozen = 0;
            } else if (c == 'Y' || c == 'y') {
                net_vars.game_ending = 1;
            }
        } else if (net.config_open) {
            // Space switches between the two values, and plus and minus change the chosen one by
            // 1. Update time stays within 1 to 500 and saturation within 1 to 16.
            std::int32_t& v = net.config_line ? net_vars.saturation : net_vars.update_time;
            const std::int32_t top = net.config_line ? 16 : 500;
            if (c == 27) {
                net.config_open = 0;
                controls_frozen = steering_frozen = 0;
            } else if (c == ' ') {
                net.config_line ^= 1;
            } else if (c == '+' || c == '=') {
                v = std::min(v + 1, top);
            } else if (c == '-' || c == '_') {
                v = std::max(v - 1, 1);
            }
        }
        // Once the prompt has closed, the rest of the typed characters are left in the queue.
        if (!(net.config_open || net.quit_open || net.chat_open))
            return;
    }
}

namespace {

const sColour hud_green{0, 255, 0, 255};

void text_at(std::int32_t x, std::int32_t y, const char* s) { ufn_draw_text(s, x, y, &hud_green); }

sColour team_colour(std::int32_t team)
{
    switch (team) {
    case 1: return {0, 0, 255, 255};
    case 2: return {255, 0, 0, 255};
    case 3: return {0, 255, 0, 255};
    case 4: return {0, 255, 255, 255};
    default: return {128, 128, 128, 255};
    }
}

void team_dot(std::int32_t x, std::int32_t y, std::int32_t team)
{
    const sColour c = team_colour(team);
    draw_circle(x, y, 4, &c);
    draw_circle(x, y, 2, &c);
}

// The flag column of a team row: from the flags themselves on the host.
std::string flag_state_text(std::int32_t team)
{
    std::uint8_t states[NET_TEAMS];
    std::uint32_t carriers[NET_TEAMS];
    if (net.created) {
        ctf_flag_states(states, carriers);
    } else {
        // A joiner shows the states and carriers from the host's last game state.
        std::memcpy(states, net_vars.flag_states, sizeof states);
        std::memcpy(carriers, net_vars.flag_carriers, sizeof carriers);
    }
    switch (states[team]) {
    case 0: return game_text(TEXT_FLAG_HOME);
    case 1: return game_text(TEXT_SCORE_TEAMS);
    case 2: {
        const char* n = net_player_name(carriers[team]);
        return n ? n : game_text(TEXT_NO_CARRIER);
    }
    case 3: return game_text(TEXT_FLAG_DROPPED);
    default: return "";
    }
}

void draw_score_table(std::int32_t cx, std::int32_t cy)
{
    if (PLAYERS(count) == 0)
        PLAYERS(find, own_id());
    text_at(cx - 136, cy - 72, game_text(net.score_mode == 1 ? TEXT_SCORE_PLAYERS : TEXT_SCORE_TEAMS));
    text_at(cx + 40, cy - 72, game_text(TEXT_SCORE_COLUMN));
    const bool flags = net.ctf && net.score_mode != 1;
    if (flags)
        text_at(cx + 90, cy - 72, game_text(TEXT_FLAG_COLUMN));
    std::int32_t y = cy - 54;
    char buf[40];
    if (net.score_mode == 1) {
        // Rows are 9 pixels apart from cy - 54 and must start above cy + 72, so 14 fit and further
        // players are not drawn.
        for (std::int32_t e = 0; e < PLAYERS(count) && y < cy + 72; ++e, y += 9) {
            const Object_id craft = PLAYERS(craft, e);
            const char* name = craft ? net_player_name(PLAYERS(player_id, e)) : nullptr;
            std::snprintf(buf, sizeof buf, "%.29s", name ? name : "<inactive>");
            text_at(cx - 136, y, buf);
            team_dot(cx - 144, y + 4, craft_team(craft));
            const std::int32_t* f = PLAYERS(frags, e);
            std::snprintf(buf, sizeof buf, "%5d", f ? *f : 0);
            text_at(cx + 40, y, buf);
        }
        return;
    }
    // A team game lists teams 1 to max_team. Otherwise row 0 is listed too, for craft without a
    // team, up to team 8; that row gets no flag text.
    const std::int32_t first = team_game ? 1 : 0, last = team_game ? std::clamp(max_team, 1, 8) : 8;
    const std::int32_t own = craft_team(player_id);
    for (std::int32_t t = first; t <= last && y < cy + 72; ++t, y += 9) {
        std::snprintf(buf, sizeof buf, "%.29s", game_text(TEXT_TEAM_NAME + t));
        text_at(cx - 136, y, buf);
        if (t == own)
            text_at(cx - 152, y, ">");
        team_dot(cx - 144, y + 4, t);
        std::snprintf(buf, sizeof buf, "%5d", net.team_scores[t]);
        text_at(cx + 40, y, buf);
        if (flags && t >= 1)
            text_at(cx + 90, y, flag_state_text(t).c_str());
    }
}

}  // namespace

void draw_net_hud()
{
    if (!net_game)
        return;
    ufn_select("8x8");
    std::int32_t w = 0, h = 0;
    SHELL_HOOK(screen_size, &w, &h);
    const std::int32_t cx = w / 2, cy = h / 2;
    // Prompt keys are read as part of drawing, so an open prompt reacts only in frames that draw
    // this HUD. Reading them first lets the lines below show the new state in the same frame.
    net_hud_keys();
    char buf[64];
    if (net.config_open) {
        text_at(cx - 80, cy - 32, "Update time:");
        std::snprintf(buf, sizeof buf, "%d", net_vars.update_time);
        text_at(cx + 80, cy - 32, buf);
        text_at(cx - 80, cy - 16, "Player saturation:");
        std::snprintf(buf, sizeof buf, "%d", net_vars.saturation);
        text_at(cx + 80, cy - 16, buf);
        text_at(cx - 90, net.config_line ? cy - 16 : cy - 32, ">");
    }
    if (net.quit_open)
        for (std::int32_t s = 1; s <= 3; ++s)
            if (get_message_count(TEXT_QUIT_PROMPT) >= s)
                text_at(w / 2 - 80, h - 64 + 8 * (s - 1), get_message_string(TEXT_QUIT_PROMPT, s));
    if (net.chat_open) {
        text_at(8, 8, game_text(TEXT_CHAT_PROMPT));
        text_at(100, 8, net.chat);
    }
    for (std::int32_t i = 0; i < net.line_count;) {
        net.lines[i].time -= frame_time;
        if (net.lines[i].time <= 0) {
            std::memmove(&net.lines[i], &net.lines[i + 1], sizeof net.lines[0] * (net.line_count - i - 1));
            --net.line_count;
            continue;
        }
        text_at(8, 16 + 9 * i, net.lines[i].text);
        ++i;
    }
    if (net.score_mode)
        draw_score_table(cx, cy);
    const std::string kill = net_last_kill_line();
    if (!kill.empty())
        text_at(cx - 136, cy + 81, kill.c_str());
}

// Composes the line from the names that apply_frag stored; it is empty until a kill is known. An
// empty killer name means suicide and selects the shorter form. Names are cut to 30 characters,
// and a missing random text falls back to the standard one.
std::string net_last_kill_line()
{
    if (!net.kill_known || !net.victim[0])
        return "";
    char buf[96];
    if (net.killer[0]) {
        const char* k = kill_text_current();
        std::snprintf(buf, sizeof buf, "%-.30s%s%-.30s", net.killer, k && *k ? k : game_text(TEXT_KILL), net.victim);
    } else {
        const char* s = suicide_text_current();
        std::snprintf(buf, sizeof buf, "%-.30s%s", net.victim, s && *s ? s : game_text(TEXT_SUICIDE));
    }
    return buf;
}

// Connects the replication, craft and frame code to this module through their slot tables, after
// the replication's own links. The player lookups give 0 or null for an entry that does not exist,
// which the code above has to expect.
void bind_net_links()
{
    bind_replication_links();
    Net_player_links& p = net_player_links;
    BIND_SLOT(p.count = net_player_entries);
    BIND_SLOT(p.player_id = [](std::int32_t e) { const Net_player* n = net_player_at(e); return n ? n->player : 0u; });
    BIND_SLOT(p.craft = [](std::int32_t e) { const Net_player* n = net_player_at(e); return n ? n->craft : Object_id{0}; });
    BIND_SLOT(p.frags = [](std::int32_t e) { Net_player* n = net_player_at(e); return n ? &n->frags : nullptr; });
    BIND_SLOT(p.find = find_net_player);
    BIND_SLOT(p.nearest_ship = nearest_player_ship);
    Craft_net_links& c = craft_net_links;
    BIND_SLOT(c.define_methods = define_bodyship_net_methods);
    BIND_SLOT(c.clear_prompts = [] { net.chat_open = net.quit_open = 0; });
    BIND_SLOT(c.stop_sound = stop_net_sound);
    BIND_SLOT(c.suicide_notice = send_suicide_notice);
    BIND_SLOT(c.host_team = bodyship_host_team);
    BIND_SLOT(c.net_death = bodyship_net_death);
    BIND_SLOT(c.nearest_player_ship = nearest_player_ship);
    BIND_SLOT(p.ship_player = ship_player_id);
    BIND_SLOT(p.batch_append = [](const void* record, std::uint32_t size) {
        // A false answer tells the caller that no batch is open and the record still has to be
        // sent separately.
        if (!update_batch_open())
            return false;
        append_to_batch(static_cast<const std::uint8_t*>(record), size);
        return true;
    });
    BIND_SLOT(p.send_object_remove = send_object_remove);
    Net_game_links& g = net_game_links;
    BIND_SLOT(g.session_lost = receive_session_lost);
    BIND_SLOT(g.receive_frag = [](std::uint32_t sender, const Net_frag& m) {
        // The sender of a frag record is the victim. A record from player 5 that names 5 as killer
        // becomes apply_frag(5, 0), a suicide, so nobody gains a point by it.
        apply_frag(sender, m.killer == sender ? 0 : m.killer);
    });
    BIND_SLOT(g.receive_game_state = receive_game_state);
    BIND_SLOT(g.receive_text = receive_text_line);
    BIND_SLOT(g.receive_team = receive_team_assignment);
    BIND_SLOT(g.apply_frag = apply_frag);
    BIND_SLOT(g.send_game_state = send_game_state);
    BIND_SLOT(g.send_chat_line = [] { send_chat_line(net.chat, 1); });
    BIND_SLOT(g.send_lock_on_notice = send_lock_on_notice);
    BIND_SLOT(g.player_dropped = announce_player_dropped);
    BIND_SLOT(g.choose_team = choose_team);
    BIND_SLOT(g.drop_flag = drop_flag);
    BIND_SLOT(g.flag_carrier = ctf_flag_carrier);
    BIND_SLOT(g.ctf_game_seen = [] {
        // A joiner has no options of its own: the host's flags tell it that
        // the flag states belong in its score table.
        net.ctf = 1;
        add_net_message(game_text(TEXT_CTF_GAME), NET_ANNOUNCE_TIME);
    });
    BIND_SLOT(g.craft_net_shape = []() -> const char* {
        const sShip* s = ship_of(player_id);
        return s && s->alt_shape ? s->alt_shape->name : "";
    });
    BIND_SLOT(net_frame_links.update_ctf_flags = update_ctf_flags);
    BIND_SLOT(net_frame_links.visuals_mode = [] { return current_environment; });
    // Counts down by the frame's hundredths and stops at 0: a hold-off of 100 at 3 per frame lasts
    // 34 frames.
    BIND_SLOT(net_frame_links.fire_holdoff = [](std::int32_t ft) { net.fire_holdoff = std::max(0, net.fire_holdoff - ft); });
    BIND_SLOT(net_frame_links.draw_net_hud = draw_net_hud);
}

// Adds the start, stop, load and key slots of the shell and the controls to those of
// bind_net_links.
void bind_netgame_hooks()
{
    bind_net_links();
    BIND_SLOT(shell_hooks.net_game_start = net_game_start);
    BIND_SLOT(shell_hooks.net_game_stop = net_game_stop);
    BIND_SLOT(shell_hooks.load_network_level = load_network_level);
    BIND_SLOT(shell_links.draw_net_hud = draw_net_hud);
    BIND_SLOT(shell_links.net_quit_prompt = open_net_quit_prompt);
    // A network exit volume ends the game at the end of the frame.
    BIND_SLOT(shell_links.net_quit = [] { net_vars.game_ending = 1; });
    BIND_SLOT(control_links.fire_holdoff = [] { return net.fire_holdoff; });
    BIND_SLOT(control_links.team_allowed = team_choice_allowed);
    BIND_SLOT(control_links.team_locked = [] { return net_scored; });
    BIND_SLOT(control_links.net_configure = open_net_config);
    BIND_SLOT(control_links.net_score_step = cycle_net_score_mode);
    BIND_SLOT(control_links.chat_open = open_net_chat);
}

void netgame_reset_state()
{
    // Clears the game's state and restores the default sending rate; the bound slots stay as they
    // are.
    net = Net_game{};
    net_vars.update_time = NET_DEFAULT_UPDATE_TIME;
    net_vars.saturation = NET_DEFAULT_SATURATION;
    net_dropped_records = 0;
}
