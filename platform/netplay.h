// Network play: the session service the network wrapper talks to.
//
// A play object is made for one service provider. It enumerates the sessions
// of an application, creates one (this machine becomes its host) or joins one,
// creates and destroys local players, and sends and receives messages between
// players. Messages from the service itself (a player added or deleted, the
// session lost) arrive with sender 0; a real player id is never 0.
//
// Providers sit behind a table of operations. The built-in one is UDP over IP
// on ENet: the host keeps the roster, joiners talk to each other directly
// (through the host where they cannot), guaranteed and high-priority
// messages travel on a reliable channel, the others unsequenced. Sessions are
// found by a small UDP query sent to a list of addresses (127.0.0.1 unless set
// otherwise); the local network is broadcast to only when asked for.
//
// Everything a peer sends is outside input: every frame is checked against its
// length before use and a bad one is dropped and counted.
//
// Every operation answers a result code (0 = success, the constants below).
// Blocking calls (enumeration, joining, creating a player) are bounded in time
// and keep every play object of the process serviced while they wait, so a
// host and its joiners may live in one process. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct Net_guid {
    std::uint8_t bytes[16];
};

bool operator==(const Net_guid& a, const Net_guid& b);
bool net_guid_is_null(const Net_guid& guid);

// Result codes. Signed 32-bit, as the callers keep them.
constexpr std::int32_t NET_OK = 0;
constexpr std::int32_t NET_GENERIC = std::int32_t(0x80004005u);
constexpr std::int32_t NET_UNSUPPORTED = std::int32_t(0x80004001u);
constexpr std::int32_t NET_OUT_OF_MEMORY = std::int32_t(0x8007000Eu);
constexpr std::int32_t NET_INVALID_PARAMS = std::int32_t(0x80070057u);
constexpr std::int32_t NET_ACCESS_DENIED = std::int32_t(0x8877000Au);  // full or refusing
constexpr std::int32_t NET_BUFFER_TOO_SMALL = std::int32_t(0x8877001Eu);
constexpr std::int32_t NET_CANT_CREATE_PLAYER = std::int32_t(0x8877003Cu);
constexpr std::int32_t NET_CANT_CREATE_SESSION = std::int32_t(0x88770046u);
constexpr std::int32_t NET_INVALID_FLAGS = std::int32_t(0x88770078u);
constexpr std::int32_t NET_INVALID_OBJECT = std::int32_t(0x88770082u);
constexpr std::int32_t NET_INVALID_PLAYER = std::int32_t(0x88770096u);
constexpr std::int32_t NET_NO_CONNECTION = std::int32_t(0x887700AAu);
constexpr std::int32_t NET_NO_MESSAGES = std::int32_t(0x887700BEu);
constexpr std::int32_t NET_NO_PLAYERS = std::int32_t(0x887700D2u);
constexpr std::int32_t NET_NO_SESSIONS = std::int32_t(0x887700DCu);
constexpr std::int32_t NET_TIMED_OUT = std::int32_t(0x887700F0u);
constexpr std::int32_t NET_UNAVAILABLE = std::int32_t(0x887700FAu);

// Send flags.
constexpr std::uint32_t NET_SEND_GUARANTEED = 1;
constexpr std::uint32_t NET_SEND_HIGH_PRIORITY = 2;  // carried reliably too
constexpr std::uint32_t NET_SEND_TRY_ONCE = 4;
// Open flags.
constexpr std::uint32_t NET_OPEN_JOIN = 1;
constexpr std::uint32_t NET_OPEN_CREATE = 2;
// Session enumeration: skip sessions that are full or refuse new players.
constexpr std::uint32_t NET_ENUM_AVAILABLE = 1;
// Given to the session callback on its last call, when the time is up.
constexpr std::uint32_t NET_ENUM_TIMED_OUT = 1;
// Receive: any message.
constexpr std::uint32_t NET_RECEIVE_ALL = 1;
// Given to the player callback, beside the enumeration's flags, for a player
// of the session's host (of the machine that created the session).
constexpr std::uint32_t NET_PLAYER_SESSION_HOST = 0x100;

// System messages (sender 0); the first word is the type.
constexpr std::uint32_t NET_SYS_ADD_PLAYER = 3;
constexpr std::uint32_t NET_SYS_DELETE_PLAYER = 5;
constexpr std::uint32_t NET_SYS_SESSION_LOST = 49;
// Add player: type, player-or-group (1 player), id, long name[52], short name[20],
// current players. Delete player: type, id. Session lost: type.
constexpr std::size_t NET_SYS_ADD_PLAYER_BYTES = 88;
constexpr std::size_t NET_SYS_DELETE_PLAYER_BYTES = 8;
constexpr std::size_t NET_SYS_SESSION_LOST_BYTES = 4;
constexpr std::size_t NET_SYS_LONG_NAME_AT = 12;
constexpr std::size_t NET_SYS_SHORT_NAME_AT = 64;
constexpr std::size_t NET_SYS_CURRENT_AT = 84;

constexpr std::size_t NET_FIRST_NAME_ROOM = 52;   // a player's friendly name
constexpr std::size_t NET_SECOND_NAME_ROOM = 20;  // its formal name
constexpr std::size_t NET_SESSION_NAME_ROOM = 32;

// The session description: 124 bytes, in memory and on the wire (little-endian).
struct Net_session_desc {
    std::uint32_t size;
    Net_guid guid;  // the application's
    std::uint32_t session_id;
    std::uint32_t max_players;
    std::uint32_t current_players;
    std::uint32_t flags;
    char name[32];
    char user_field[16];
    std::uint32_t reserved1;
    char password[16];
    std::uint32_t reserved2;
    std::uint32_t user[4];
};
constexpr std::size_t NET_SESSION_DESC_BYTES = 124;
static_assert(sizeof(Net_session_desc) == NET_SESSION_DESC_BYTES);

void net_write_session_desc(const Net_session_desc& desc, std::uint8_t* out);
// Fails on fewer than 124 bytes; the texts come back terminated.
bool net_read_session_desc(const std::uint8_t* in, std::size_t length, Net_session_desc* desc);

// Capabilities of a play object or a player: 40 bytes, size field first.
struct Net_caps {
    std::uint32_t size;
    std::uint32_t flags;
    std::uint32_t max_buffer_size;  // the largest message worth one send
    std::uint32_t max_queue_size;
    std::uint32_t max_players;
    std::uint32_t hundreds_baud;
    std::uint32_t latency;
    std::uint32_t reserved[3];
};
static_assert(sizeof(Net_caps) == 40);

struct Plat_net;  // a play object

// Callbacks answer true to go on. Names are terminated and fit their rooms.
using Net_provider_callback = bool (*)(const Net_guid& guid, const char* name, std::uint32_t major,
                                       std::uint32_t minor, void* context);
// desc is null on the last call, with NET_ENUM_TIMED_OUT in flags.
using Net_session_callback = bool (*)(const Net_session_desc* desc, void* context, std::uint32_t flags);
using Net_player_callback = bool (*)(std::uint32_t id, const char* first_name, const char* second_name,
                                     std::uint32_t flags, void* context);

// A provider's operations on its own object state (impl).
struct Net_ops {
    void* (*create)();  // null when out of memory
    void (*release)(void* impl);
    std::int32_t (*close)(void* impl);
    std::int32_t (*create_player)(void* impl, std::uint32_t* id, const char* first_name, const char* second_name);
    std::int32_t (*destroy_player)(void* impl, std::uint32_t id);
    std::int32_t (*enable_new_players)(void* impl, bool enable);
    std::int32_t (*enum_players)(void* impl, std::uint32_t session_id, Net_player_callback callback, void* context,
                                 std::uint32_t flags);
    std::int32_t (*enum_sessions)(void* impl, const Net_session_desc* desc, std::uint32_t timeout_ms,
                                  Net_session_callback callback, void* context, std::uint32_t flags);
    std::int32_t (*get_caps)(void* impl, Net_caps* caps);
    std::int32_t (*get_player_caps)(void* impl, std::uint32_t id, Net_caps* caps);
    std::int32_t (*open)(void* impl, const Net_session_desc* desc, std::uint32_t flags);
    // length: in, the buffer's room; out, the message's length (also when too small).
    std::int32_t (*receive)(void* impl, std::uint32_t* from, std::uint32_t* to, std::uint32_t flags, void* buffer,
                            std::uint32_t* length);
    std::int32_t (*send)(void* impl, std::uint32_t from, std::uint32_t to, std::uint32_t flags, const void* data,
                         std::uint32_t length);
    // Puts what was sent on its way; null for a provider that sends at once.
    std::int32_t (*flush)(void* impl);
};

// Adds a provider after the built-in ones (tests add scripted ones). The name is
// copied; the table must outlive its use. A provider of a known GUID is replaced.
void plat_net_register_provider(const Net_guid& guid, const char* name, std::uint32_t major, std::uint32_t minor,
                                const Net_ops* ops);
void plat_net_unregister_provider(const Net_guid& guid);

std::int32_t plat_net_enum_providers(Net_provider_callback callback, void* context);
// NET_UNAVAILABLE for an unknown provider.
std::int32_t plat_net_create(const Net_guid& provider, Plat_net** net);

void plat_net_release(Plat_net* net);
std::int32_t plat_net_close(Plat_net* net);
std::int32_t plat_net_create_player(Plat_net* net, std::uint32_t* id, const char* first_name, const char* second_name);
// A player of this machine; at a session's host, a joiner's player too, which
// sends that joiner's machine away with all of its players.
std::int32_t plat_net_destroy_player(Plat_net* net, std::uint32_t id);
std::int32_t plat_net_enable_new_players(Plat_net* net, bool enable);
std::int32_t plat_net_enum_players(Plat_net* net, std::uint32_t session_id, Net_player_callback callback,
                                   void* context, std::uint32_t flags);
std::int32_t plat_net_enum_sessions(Plat_net* net, const Net_session_desc* desc, std::uint32_t timeout_ms,
                                    Net_session_callback callback, void* context, std::uint32_t flags);
std::int32_t plat_net_get_caps(Plat_net* net, Net_caps* caps);
std::int32_t plat_net_get_player_caps(Plat_net* net, std::uint32_t id, Net_caps* caps);
std::int32_t plat_net_open(Plat_net* net, const Net_session_desc* desc, std::uint32_t flags);
std::int32_t plat_net_receive(Plat_net* net, std::uint32_t* from, std::uint32_t* to, std::uint32_t flags,
                              void* buffer, std::uint32_t* length);
// A provider may hold what is sent until the next flush, or until the play
// object is next serviced (a receive, a blocking call), so that the messages
// of one frame to one machine travel together.
std::int32_t plat_net_send(Plat_net* net, std::uint32_t from, std::uint32_t to, std::uint32_t flags,
                           const void* data, std::uint32_t length);
std::int32_t plat_net_flush(Plat_net* net);

// --- UDP over IP on ENet -------------------------------------------------------

extern const Net_guid NET_PROVIDER_UDP;  // "UDP/IP (ENet)"
constexpr std::uint16_t NET_DEFAULT_PORT = 24640;
constexpr std::uint32_t NET_UDP_MAX_BUFFER = 1200;     // one datagram
constexpr std::uint32_t NET_UDP_MAX_MESSAGE = 65536;   // larger sends are refused
constexpr std::uint32_t NET_UDP_MAX_PLAYERS = 32;  // in a session; also for a maximum of 0
constexpr std::uint32_t NET_UDP_MAX_PLAYERS_PER_PEER = 4;
constexpr std::uint32_t NET_UDP_MAX_FRAME = NET_UDP_MAX_MESSAGE + 16;  // a message and its frame head
// A connection that has not joined (been welcomed and given a player) by then is dropped.
constexpr std::uint32_t NET_UDP_JOIN_DEADLINE_MS = 3000;
// Discovery: the answer (magic, description, port, accepting) and the query,
// padded to at least the answer's size.
constexpr std::size_t NET_UDP_ANSWER_BYTES = 131;
constexpr std::size_t NET_UDP_QUERY_BYTES = NET_UDP_ANSWER_BYTES;

// Where session enumeration asks: names or addresses, each with an optional
// ":port", separated by commas, semicolons or blanks. Null gives "127.0.0.1";
// an empty list asks nobody (only the broadcast, when it is on).
void plat_net_set_addresses(const char* list);
const char* plat_net_addresses();
// Broadcast the query on the local network too (off by default).
void plat_net_set_broadcast(bool broadcast);
// Joiners connect to each other directly (on by default). Off, for a network
// where they cannot reach each other, the host passes on everything between
// them: at a host, for its whole session; at a joiner, for its own pairs.
void plat_net_set_direct(bool direct);
// The port a created session listens on (0: any free port) and that addresses
// without a port are asked at.
void plat_net_set_port(std::uint16_t port);
// The port a UDP play object listens on in its open session: a host's for
// joining, a joiner's for the other joiners' links (0 without a session).
std::uint16_t plat_net_session_port(Plat_net* net);
// Frames dropped as malformed or out of place by a UDP play object.
std::uint32_t plat_net_dropped(Plat_net* net);
// What the transport of a UDP play object has put on the wire in its open
// session: the datagrams as sent, the transport's own headers included, the
// UDP and IP headers under them not; and the frames it was given for them
// (before packing). A host's datagrams carry the messages it relays between
// other players too: relayed_bytes is that part of the frames. Zeros without
// a session.
struct Net_wire_traffic {
    std::uint32_t bytes_sent;
    std::uint32_t datagrams_sent;
    std::uint64_t frame_bytes;
    std::uint64_t relayed_bytes;
};
Net_wire_traffic plat_net_wire_traffic(Plat_net* net);
// Held relay (off by default). At a session's host that holds, a joiner's
// message that would go on to other machines comes first to this machine's
// receive, with its addressee (0 all, even when no player is here, or another
// machine's player), and goes on only when plat_net_pass is called for it
// before the next receive; without that it goes no further. Messages for this
// machine's players alone come as always.
void plat_net_set_relay_hold(Plat_net* net, bool hold);
// Passes the message received last on to the machines it was bound for, as
// the bytes given (the message, or the part of it the receiver accepted);
// nothing when that message was not held.
std::int32_t plat_net_pass(Plat_net* net, const void* data, std::uint32_t length);
// How long a host waits for a new connection to join (tests shorten it).
void plat_net_set_join_deadline(std::uint32_t ms);
// Called every few milliseconds while a blocking call waits (null: none).
using Net_wait_hook = void (*)();
void plat_net_set_wait_hook(Net_wait_hook hook);
// Services every UDP play object of the process once, without waiting.
void plat_net_service_all();
