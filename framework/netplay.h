// The network wrapper: the program's one road to the session service.
//
// It lists the service providers, makes the play object of the chosen one,
// enumerates the sessions of an application, creates or joins a session with
// the local player, keeps the player list, sends to one player or to all
// (small messages to all are packed into three send queues, one per send
// flag), receives every waiting message once per pass of the main loop and
// hands each to the function registered for its type. The service's system
// messages become types 1 (player added), 2 (player deleted) and 3 (session
// lost); after type 3 the session stays formally open until netplay_shutdown.
//
// Queue buffer on the wire: byte 0 = 4, byte 1 = entry count (at most 255),
// then entries {type u32, length L u32, reserved u32 (0), L message bytes},
// little-endian, back to back. Message type 4 is never used, so a single
// message is never taken for a queue buffer.
//
// Received messages are outside input: a queue buffer's walk stops at the first
// entry that does not fit the received length or is shorter than its type word;
// a single message shorter than its type word is dropped. Both are counted.
//
// All state lives in a Netplay record; the functions work on the current one
// (a default instance unless netplay_use chose another), so two peers can share
// a process. Main thread only; handlers may call netplay_send.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/list.h"
#include "platform/netplay.h"

struct sNet_provider {
    Net_guid guid;
    char* name;  // a copy, freed with the record
    std::uint32_t major;
    std::uint32_t minor;
};

struct sNet_player {
    std::uint32_t id;
    char first_name[NET_FIRST_NAME_ROOM];
    char second_name[NET_SECOND_NAME_ROOM];
    Net_caps caps;
};
static_assert(sizeof(sNet_player) == 116);

struct sNet_session {
    Net_session_desc desc;  // as enumerated
    sList_node* players;    // this session's players, or null
};

// (sender's player id, the message, its length in bytes). The message is
// aligned and its first word holds the type.
using Net_handler_function = void (*)(std::uint32_t sender, void* message, std::uint32_t length);

// The game's check of a record that this machine passes on to another
// player without taking it itself (the message, its length): true when it passes.
using Net_record_check = bool (*)(std::uint32_t sender, const std::uint8_t* record, std::uint32_t length);

struct Net_handler {
    std::int32_t type;
    Net_handler_function function;
};

struct Net_queue {
    std::uint32_t capacity;
    std::uint32_t used;
    std::uint32_t flags;
    std::uint8_t* buffer;  // null when it could not be had
};

constexpr std::uint8_t NET_QUEUE_MARK = 4;
constexpr std::uint32_t NET_QUEUE_HEAD = 2;
constexpr std::uint32_t NET_ENTRY_HEAD = 12;
constexpr std::uint32_t NET_QUEUE_MAX_ENTRIES = 255;
constexpr std::uint32_t NET_RECEIVE_START = 32;

// Message types the wrapper makes of the system messages.
constexpr std::int32_t NET_MSG_PLAYER_ADDED = 1;
constexpr std::int32_t NET_MSG_PLAYER_DELETED = 2;
constexpr std::int32_t NET_MSG_SESSION_LOST = 3;

struct Netplay {
    Plat_net* dp = nullptr;
    sNet_provider* provider = nullptr;  // the selected one
    sList_node* providers = nullptr;
    sList_node* sessions = nullptr;
    sList_node* players = nullptr;
    Net_session_desc session{};  // the open session's description
    sNet_player local{};         // never freed, spared by every list release
    bool session_open = false;
    std::int32_t last_result = NET_OK;
    Net_caps caps{};
    std::uint8_t* receive_buffer = nullptr;
    std::uint32_t receive_capacity = 0;
    sList_node* handlers = nullptr;
    Net_queue queues[3]{};      // guaranteed, try once, none
    std::uint8_t* scratch = nullptr;  // aligned copy of a queue entry for its handler
    std::uint32_t scratch_capacity = 0;
    std::uint32_t dropped = 0;  // received messages refused as malformed
    std::uint32_t session_host = 0;  // a player of the session's host as the service names it, 0 none
    Net_record_check record_check = nullptr;
    bool refused = false;           // the record being handled was refused
    bool collecting = false;        // what of the message passes is gathered in onward
    std::vector<std::uint8_t> onward;
    std::uint32_t addressee = 0;    // the received message's: 0 all, else a player's id
};

Netplay* netplay_state();
void netplay_use(Netplay* state);  // null: the default instance

bool netplay_init();
sNet_provider* netplay_next_provider(sNet_provider* provider);
bool netplay_select_provider(sNet_provider* provider);
void netplay_close_provider();
bool netplay_enum_sessions(const Net_guid* application, std::uint32_t flags, std::uint32_t timeout_ms);
sNet_session* netplay_next_session(sNet_session* session);
void netplay_make_session_desc(Net_session_desc* desc, const Net_guid* application, const char* name,
                               std::uint32_t max_players, const char* user_text, std::uint32_t user1,
                               std::uint32_t user2, std::uint32_t user3, std::uint32_t user4);
bool netplay_create_session(const Net_session_desc* desc, const char* first_name, const char* second_name);
bool netplay_join_session(const sNet_session* session, const char* first_name, const char* second_name);
bool netplay_open_session(const char* first_name, const char* second_name);
bool netplay_enum_players();
sNet_player* netplay_next_player(sNet_player* player);
sNet_player* netplay_find_player(std::uint32_t id);
// Whether the player plays on the machine that created the session, as the
// service says (never what a peer's message claims).
bool netplay_is_session_host(std::uint32_t id);
bool netplay_add_player(std::uint32_t id, const char* short_name, const char* long_name);
bool netplay_block_new_players(bool block);
// At the session's host: sends the machine of another player away from the
// session (the others hear that its players left). False elsewhere.
bool netplay_drop_player(std::uint32_t id);
// With a check (null: none), the session's host passes a joiner's message on
// to other machines only as far as its records passed this machine's checks:
// a record for this machine when its handler did not refuse it, a record for
// another machine's player when the check passes it. Queue buffers go on
// with only the entries that passed; what passed nothing goes no further.
void netplay_set_record_check(Net_record_check check);
// A handler refuses the record it is handling: the host passes it on to nobody.
void netplay_refuse_record();
bool netplay_add_handler(std::int32_t type, Net_handler_function function);
Net_handler* netplay_find_handler(std::int32_t type);
// destination 0 = all other players. The message's first word is overwritten
// with the type; messages shorter than that word are refused.
bool netplay_send(std::uint32_t destination, std::int32_t type, void* message, std::uint32_t length,
                  std::uint32_t flags);
// Sends the queued messages; then whatever the provider holds of this
// frame's sends leaves.
bool netplay_flush_queues();
bool netplay_receive();
// One received message (from a player, for the addressee: 0 all), in a
// buffer the caller owns and lets be written, as netplay_receive takes it: to
// its handlers, or to the record check when it only passes through this
// machine. What of it goes on to the other machines is left in the state's
// onward (empty: nothing). False as netplay_dispatch.
bool netplay_handle_received(std::uint32_t sender, std::uint32_t addressee, std::uint8_t* message,
                             std::uint32_t length);
// Steps 5 to 7 of a receive: hands one received message (in a buffer the
// caller owns and lets be written) to its handlers. False after the session
// was lost or a player could not be added.
bool netplay_dispatch(std::uint32_t sender, std::uint8_t* message, std::uint32_t length);
void netplay_shutdown();
const char* netplay_error_text(std::int32_t result);
