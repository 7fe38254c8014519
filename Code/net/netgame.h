// The network game around the shared objects: starting and ending it, loading
// the network level, frag counts, team play with up to 8 teams, the
// capture-the-flag scores, the game state the session's creator broadcasts,
// the four-line message area with chat and announcements, the lock-on notice
// and the network HUD (configuration panel, quit prompt, chat entry, score
// table).
//
// The machine that created the session keeps the authoritative counts and
// sends them every 64 frames; the others take them from that game state. The
// player table (player ids, their craft and frags) belongs to the replication
// module and is reached through net_player_links; an empty slot answers 0.
//
// Every received record is outside input: the replication's readers check its
// length and fields first (netmsg.h); here texts are cleaned of control
// characters before they are shown, team numbers and the tuning values are
// range-checked again, and the game state and team assignments count only
// when they come from the session's host (others are counted in
// net_dropped_records). Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "Code/net/netmsg.h"
#include "World/object.h"

constexpr std::int32_t NET_TEAMS = 9;  // team 0 (none) and 1..8
constexpr std::int32_t NET_MESSAGE_LINES = 4;
constexpr std::int32_t NET_MESSAGE_ROOM = 64;
constexpr std::int32_t NET_CHAT_MAX = 39;
constexpr std::int32_t NET_FLAG_NONE = 99;  // flag state of a team without a flag

// Game texts of the rules data.
constexpr std::int32_t TEXT_TEAM_NAME = 4000;  // + team
constexpr std::int32_t NET_ANNOUNCE_TIME = 1500;  // hundredths an announcement stays
constexpr std::int32_t TEXT_CTF_GAME = 4100;
constexpr std::int32_t TEXT_TEAM_PLAY = 4101;
constexpr std::int32_t TEXT_TEAM_ASSIGNED = 4102;
constexpr std::int32_t TEXT_FLAG_CAPTURED = 4103;
constexpr std::int32_t TEXT_FLAG_TAKEN = 4104;
constexpr std::int32_t TEXT_CHAT_PROMPT = 4105;
constexpr std::int32_t TEXT_SCORE_PLAYERS = 4106;
constexpr std::int32_t TEXT_SCORE_TEAMS = 4107;
constexpr std::int32_t TEXT_SCORE_COLUMN = 4108;
constexpr std::int32_t TEXT_FLAG_COLUMN = 4109;
constexpr std::int32_t TEXT_FLAG_HOME = 4110;
constexpr std::int32_t TEXT_FLAG_DROPPED = 4111;
constexpr std::int32_t TEXT_NO_CARRIER = 4112;
constexpr std::int32_t TEXT_KILL = 4113;
constexpr std::int32_t TEXT_SUICIDE = 4114;
constexpr std::int32_t TEXT_LOCKED_ON_YOU = 4115;
constexpr std::int32_t TEXT_LOCKED_ON = 4116;
constexpr std::int32_t TEXT_PLAYER_DROPPED = 4117;
constexpr std::int32_t TEXT_QUIT_PROMPT = 4203;
constexpr std::int32_t TEXT_RESPAWN = 4205;

// The replication module's player table and batch, as this module uses them
// (bound to netrep.h's by bind_netgame_hooks; the tests put stand-ins here).
struct Net_player_links {
    std::int32_t (*count)();  // entries in use (entry 0 is the local player)
    std::uint32_t (*player_id)(std::int32_t entry);
    Object_id (*craft)(std::int32_t entry);
    std::int32_t* (*frags)(std::int32_t entry);  // null outside the table
    // The entry of a player of the session, made when needed; -1 for an id
    // the session does not list or when the table is full.
    std::int32_t (*find)(std::uint32_t id);
    Object_id (*nearest_ship)(Object_id object, std::int32_t half_size, Object_id skip);
    std::uint32_t (*ship_player)(Object_id craft);  // 0 for no player's craft
    // Appends a record to the frame's open update batch; false when none is open.
    bool (*batch_append)(const void* record, std::uint32_t size);
    void (*send_object_remove)(Object_id id);
};
extern Net_player_links net_player_links;

// The network game's state.
struct Net_game {
    std::int32_t created;   // this machine created the session
    std::int32_t host;      // a copy of created made at the start (also net_vars.is_host)
    std::uint32_t host_player;  // the host's player id, 0 while unknown
    // A team assignment that came before the host was known: taken when the
    // host turns out to be its sender.
    std::uint32_t held_team_sender;
    std::int32_t held_team;
    std::int32_t ctf;       // capture the flag
    std::int16_t team_scores[NET_TEAMS];
    struct Line {
        char text[NET_MESSAGE_ROOM];
        std::int32_t time;  // hundredths
    } lines[NET_MESSAGE_LINES];
    std::int32_t line_count;
    std::int32_t score_mode;  // 0 off, 1 players, 2 teams
    // The HUD panels.
    // The update time and saturation, the flag states and carriers of the
    // game state, the quit prompt's answer and the pending chat and lock-on
    // lines are the replication's (net_vars, netrep.h).
    std::int32_t config_open, config_line;
    std::int32_t quit_open, chat_open;
    char chat[NET_CHAT_MAX + 1];
    std::int32_t chat_length;
    std::int32_t typed_flushed;
    std::int32_t fire_holdoff;
    // The last kill for the score display.
    char victim[32], killer[32];
    std::int32_t kill_known;
};
extern Net_game net;
extern std::uint32_t net_dropped_records;

// The network levels offered to the session's creator (at most 16).
struct Net_level {
    std::int32_t episode, level;
    const char* title;
};
std::int32_t collect_network_levels(Net_level* out, std::int32_t max);

// 1 started, 0 not (a cancelled dialog or a bad level choice).
std::int32_t net_game_start();
std::int32_t load_network_level(const char* level_file, const char* net_file);
void net_game_stop();

void add_net_message(const char* text, std::int32_t time);
void send_chat_line(const char* text, std::int32_t with_name);
void send_suicide_notice();
void send_lock_on_notice(std::uint32_t target);
// The host sends the player away: every machine is told, by name.
void announce_player_dropped(std::uint32_t player);
void send_game_state();
std::int32_t choose_team();
std::int32_t team_choice_allowed(std::int32_t team);
void add_team_score(std::int32_t team);
void announce_flag_capture(Object_id carrier, std::int32_t flag_team);
void announce_flag_taken(Object_id carrier, std::int32_t flag_team);
void cycle_net_score_mode();
void draw_net_hud();
// The score display's last kill or suicide, empty before the first.
std::string net_last_kill_line();
// The HUD's keys: the typed characters of this frame for the open panel.
void net_hud_keys();
// Opens the panels (the commands `configure_network`, `netmessage` and the
// craft's `escape_hit`).
void open_net_config();
void open_net_chat();
void open_net_quit_prompt();

// The records of these types as the replication's readers give them (sender
// as the session gives it).
void receive_session_lost();
void receive_game_state(std::uint32_t sender, const Net_game_state& m);
void receive_text_line(std::uint32_t sender, const Net_text& m);
void receive_team_assignment(std::uint32_t sender, const Net_team& m);

// A frag applied on this machine (also by the sender of a notice).
void apply_frag(std::uint32_t victim, std::uint32_t killer);
// The printable form of a peer's text: cut at the room, control characters
// replaced by blanks.
void clean_net_text(char* out, const char* in, std::size_t room);
// A rules-data game text, empty when the rules have none of that number.
const char* game_text(std::int32_t n);
// The first name of a player of the session, null when not listed.
const char* net_player_name(std::uint32_t id);

// Fills the replication's and the network frame's slots of this module and
// the player links with the replication's table.
void bind_net_links();
// bind_net_links, then the shell's and the controls' slots of the network game.
void bind_netgame_hooks();
void netgame_reset_state();
