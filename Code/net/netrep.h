// Object replication of the network game: the table of players with, for
// each, the map from the ids that player uses for its objects to the ids of
// their local Netobj copies; the sending of this machine's objects (full
// creates and frequent updates, the updates gathered into batches of at most
// 1000 bytes for a budget of recipients per frame); and the handlers of the
// object messages (create, update, remove, create request, hit, pickup taken,
// batch, remote kill).
//
// Every received record comes out of its sender's allowance (a bound in
// count and rate, in this machine's frames) and passes the readers of
// netmsg.h first; a handler then trusts no peer further than this: the player
// table never holds more than 16 entries, and only for players the session
// lists; a peer's object ids are capped; a hit or pickup names an object of
// this machine only when it is on the netmaster list, never a flag, base or
// controller; a kill names only a shared telebomb (what another machine's
// craft uses up); a hit on the craft comes only from a player whose craft is
// in the game (or, while the player is new here and its updates come, has
// not come yet) and not on
// its team, and no hit is harder than the weapons'; a black hole or telebomb
// carries its weapon's values and stands within its bomb's reach of the
// sender's craft; a pickup message outside the whitelist is never kept. A
// hostile peer's records are dropped, never fatal, so it can end only its own
// session; its host sends it away once they keep failing (net_record_refused)
// or flood it (net_record_allowed), with a message to the others, and passes
// on to the other machines only the records that passed these checks: a
// record for all as its handler took it (a hit, kill, pickup or create
// request, which is for one owner, never), a record for another machine's
// player after the same checks made on this machine's copies.
//
// The game state, text, team and frag messages and the session loss belong
// to the network game's start, scores and HUD, reached through
// net_game_links. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "Code/net/netmsg.h"
#include "platform/netplay.h"
#include "World/object.h"

struct GElement;

constexpr std::int32_t NET_REMOTE_TABLE_STEP = 1024;
constexpr std::int32_t NET_WEAPON_ELEMENTS = 6;
constexpr std::int32_t NET_TIMEOUT = 8000;          // frame-step units without an update
constexpr std::int32_t NET_PICKUP_TIMEOUT = 20000;  // for pickups (list flag 0x20)
constexpr std::int32_t NET_DEFAULT_UPDATE_TIME = 80;
constexpr std::int32_t NET_DEFAULT_SATURATION = 3;
// Copies a player's objects may have here at once; further creates are dropped.
constexpr std::int32_t NET_MAX_COPIES = 4096;
// A player whose records fail this machine's checks more often than this
// within the window (in this machine's frames) is sent away from the session
// by its host.
constexpr std::int32_t NET_REFUSED_MAX = 100;
constexpr std::int32_t NET_REFUSED_WINDOW_FRAMES = 300;
// A player's records, passed or not, come out of an allowance that grows by
// NET_RECORDS_PER_FRAME with each frame of this machine, up to
// NET_RECORD_ALLOWANCE; one that finds it spent is refused, and the host sends
// the player away. The allowance holds what a fair machine sends over half a
// minute of this machine's frames standing still (a stalled process) and a
// rate many times a fair one's, so that only a flood spends it.
constexpr std::int32_t NET_RECORD_ALLOWANCE = 4096;
constexpr std::int32_t NET_RECORDS_PER_FRAME = 16;
// A player whose craft copy has not come yet, but whose updates of objects
// without a copy here do (its create held up or lost on a busy machine), hits
// this machine's craft only this many frames after it was first heard of
// here; afterwards only with its craft in the game.
constexpr std::int32_t NET_CRAFT_GRACE_FRAMES = 1000;
// A frag notice names this machine's player as the killer only this long
// after this machine sent the dead player a hit.
constexpr std::int32_t NET_KILL_HIT_WINDOW_MS = 5000;
// Where a dead craft waits for its revival, on every axis, far outside any world.
constexpr std::int32_t NET_OUT_OF_THE_WORLD = 102400000;
// A shot lands at most its contact and its blast on each of a few targets.
constexpr std::int32_t NET_HITS_PER_SHOT = 4;
// How far a craft may have flown past its last update, in position units:
// the slack of the reach of a hit without a shot and of a pickup's touch.
constexpr std::int32_t NET_REACH_SLACK = 16 * 1024;

struct Net_player {
    std::uint32_t player;             // 0 = free entry
    std::vector<Object_id> remote;    // local ids by the player's object ids; size grows in steps of 1024
    Object_id craft;                  // entry 0: the local craft; others: the copy of theirs
    std::int32_t frags;
    std::int32_t copies;              // live copies of the player's objects
    std::int32_t refused;             // its records refused since refused_frame
    std::int32_t refused_frame;
    std::int32_t allowance;           // records it may still send (see NET_RECORD_ALLOWANCE)
    std::int32_t allowance_frame;     // the frame the allowance last grew
    std::int32_t first_frame;         // the frame its entry was made
    bool had_craft;                   // a craft copy of its came here
    bool updates_uncopied;            // an update of its came for an object without a copy here
    bool craft_placed;                // and was seen in the world, last at craft_at
    GVector craft_at;
    bool sent_away;                   // the host sent it away: nothing more of it is taken
    // Its craft copy was seen in the world since its last frag notice here:
    // a player dies once in each life.
    bool flying;
    std::int32_t craft_team;          // the team of its last craft copy
    std::int64_t hit_sent_at;         // ms: this machine last sent a hit to it; 0 never
    std::int64_t hit_ready_at;        // ms: when its next hit without a shot here is due
};

// State of the network game shared by replication, the frame and the game's
// start, scores and HUD.
struct Net_game_vars {
    std::int32_t is_host;      // this machine created the session
    std::int32_t teams;        // number of teams while team play is on, else 0
    std::int32_t update_time;  // frame-step units, 1..500
    std::int32_t saturation;   // players served per update time, 1..16
    std::int32_t game_ending;  // set to end the network game at the end of the frame
    std::int32_t chat_pending;
    std::int32_t lock_on_pending;
    std::uint32_t lock_on_player;              // whose craft the local craft locked on
    std::uint8_t flag_states[NET_MAX_TEAMS + 1];  // by team; 'c' none
    std::uint32_t flag_carriers[NET_MAX_TEAMS + 1];  // player ids
    std::int32_t flag_seen;    // the first flag update was announced
};
extern Net_game_vars net_vars;

// What replication calls of the network game's start, scores, teams, chat and
// HUD. An empty slot does nothing (answers 0).
struct Net_game_links {
    void (*session_lost)();
    void (*receive_frag)(std::uint32_t sender, const Net_frag& m);
    void (*receive_game_state)(std::uint32_t sender, const Net_game_state& m);
    void (*receive_text)(std::uint32_t sender, const Net_text& m);
    void (*receive_team)(std::uint32_t sender, const Net_team& m);
    // The local craft died by the sender's hand (type 16 sent to all already).
    void (*apply_frag)(std::uint32_t victim, std::uint32_t killer);
    void (*send_game_state)();     // every 64 frames; only the host sends
    void (*send_chat_line)();      // the pending chat line, with the name flag
    void (*send_lock_on_notice)(std::uint32_t player);
    std::int32_t (*choose_team)();  // a team for a new craft (host, team play)
    void (*drop_flag)(Object_id craft);  // the flags the craft carries (host)
    // The craft that carries the flag of the team, 0 none.
    Object_id (*flag_carrier)(std::int32_t team);
    // The first flag copy of the game came: a capture-the-flag game is
    // announced and, on a joiner, played from here on.
    void (*ctf_game_seen)();
    // The local craft's network shape name (empty: its own shape's name).
    const char* (*craft_net_shape)();
    // The mount shape of the local craft's gun of a weapon kind 1..21 and its
    // mount code (2: two elements); null when the craft holds no such gun.
    const char* (*gun_mount_shape)(std::int32_t kind, std::int32_t* mount_code);
    // The weapon kinds of the local craft's three mounts (0 none).
    void (*craft_weapon_kinds)(std::int32_t kinds[3]);
    // The host sends the player away for its refused records: the others are
    // told (the player is still in the session).
    void (*player_dropped)(std::uint32_t player);
};
extern Net_game_links net_game_links;

// The player table.
Net_player* net_player_at(std::int32_t index);  // null outside the entries in use
std::int32_t net_player_entries();
std::uint32_t local_player_id();  // the session's id for this machine's player
// The entry of a player, made when it is new; -1 when the player is not in the
// session or the table is full.
std::int32_t find_net_player(std::uint32_t player);
void add_net_player(std::uint32_t player, std::int32_t index);
// Grows the entry's table to hold the object id; false for an id past the cap.
bool grow_remote_table(std::int32_t index, std::uint32_t object);
// The local copy of a player's object, 0 none.
Object_id remote_object(std::int32_t index, std::uint32_t object);
bool refresh_net_players();
// A record of the sender failed the checks; at the session's host, a player
// past NET_REFUSED_MAX in the window is sent away (player_dropped first).
void net_record_refused(std::uint32_t sender);
// A record of the sender comes: false when the sender's allowance is spent
// (the record is refused; at the session's host the sender is sent away).
bool net_record_allowed(std::uint32_t sender);
// The farthest from its sender's craft that a black hole or a telebomb of
// its may be made: twice the farthest any weapon of the tables carries a
// shot (the craft flies on while its shot flies).
std::int32_t net_volume_reach();
// This machine sent a hit to one of the player's objects.
void net_hit_sent(std::uint32_t player);
// A copy of the player's objects has gone (its `destroy`).
void net_copy_gone(std::uint32_t player);
void clear_remote_objects();

// Registers the message handlers and clears the table (the first network frame).
void netobj_init();
// The net game links the replication serves (the network game's set-up).
void bind_replication_links();
// From before a session opens until the replication starts: this machine
// takes no peer's record and, as the session's host, passes none on.
void net_replication_guard();
// net_game_start and net_game_stop's part: the update batch and the last-sent
// table made, or freed with every copy.
void net_replication_start();
void net_replication_stop();
bool net_replication_running();

// Sending.
void send_object_create(std::uint32_t destination, Object_id id, const char* shape_name);
void send_object_update(Object_id id, std::int32_t position_only);
void forget_object_update(Object_id id);
// The create of an announced explosion (its part only; no copy is made of it).
void send_explosion_create(Object_id id, const Explosion_record& r);
void send_object_remove(Object_id id);
void open_update_batch();
bool update_batch_open();
// Appends a batch record (types 11, 17, 21, 22); a full batch is sent to the
// frame's recipients first.
void append_to_batch(const std::uint8_t* record, std::uint32_t size);
void flush_update_batch();
// The frame's recipients (set by the network frame).
void set_frame_recipients(std::uint32_t n);

// Queries of the capture-the-flag objects and the tracker.
Object_id nearest_player_ship(Object_id object, std::int32_t half_size, Object_id skip);
std::uint32_t ship_player_id(Object_id craft);

// The handlers, by message (sender as the session gives it).
void receive_object_create(std::uint32_t sender, void* message, std::uint32_t length);
void receive_object_update(std::uint32_t sender, void* message, std::uint32_t length);
void receive_object_remove(std::uint32_t sender, void* message, std::uint32_t length);
void receive_create_request(std::uint32_t sender, void* message, std::uint32_t length);
void receive_hit(std::uint32_t sender, void* message, std::uint32_t length);
void receive_pickup(std::uint32_t sender, void* message, std::uint32_t length);
void receive_update_batch(std::uint32_t sender, void* message, std::uint32_t length);
void receive_remote_kill(std::uint32_t sender, void* message, std::uint32_t length);
void receive_frag_notice(std::uint32_t sender, void* message, std::uint32_t length);

// Counters of the traffic this machine sent (the benchmark reads them).
struct Net_traffic {
    std::uint64_t bytes_sent;
    std::uint64_t messages_sent;
};
Net_traffic net_traffic();
// Sends through the wrapper and counts the bytes.
bool net_send(std::uint32_t destination, std::int32_t type, std::uint8_t* record, std::uint32_t length,
              std::uint32_t flags);

void netrep_reset_state();  // all state as at program start (tests)
