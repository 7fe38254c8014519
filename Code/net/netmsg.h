// The records the machines of a network game send each other: one record per
// message type, written and read field by field, little-endian, without
// padding, at the sizes of the table below. Offset 0 of every record holds its
// type; offset 4 the sender's player id, except in types 19, 20 and 21.
//
// Writers fill a caller's buffer and answer the record's length. Readers are
// the validation layer in front of every handler: a peer's record is outside
// input, so a reader answers false (and counts the record as dropped) for a
// wrong length, a part that does not fit, an unterminated or non-plain name,
// an object id of NET_MAX_OBJECT_ID or more, or a value out of its range;
// tuning values of the game state are clamped instead. What a reader answers
// true for is safe to hand to the game's objects.
//
// The session service's own messages (types 1 to 3) carry no game record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Code/actors/explode.h"
#include "Code/objects/objlists.h"
#include "Graph/gmath.h"
#include "Graph/gmatrix.h"

enum Net_msg_type : std::int32_t {
    NETMSG_PLAYER_JOINED = 1,
    NETMSG_PLAYER_LEFT = 2,
    NETMSG_SESSION_LOST = 3,
    NETMSG_OBJECT_CREATE = 10,
    NETMSG_OBJECT_UPDATE = 11,
    NETMSG_OBJECT_REMOVE = 12,
    NETMSG_SOUND_STOP = 13,
    NETMSG_CREATE_REQUEST = 14,
    NETMSG_HIT = 15,
    NETMSG_FRAG = 16,
    NETMSG_SOUND_KEEPALIVE = 17,
    NETMSG_PLAY_SOUND = 18,
    NETMSG_PICKUP_TAKEN = 19,
    NETMSG_UPDATE_BATCH = 20,
    NETMSG_GAME_STATE = 21,
    NETMSG_TEXT_LINE = 22,
    NETMSG_REMOTE_KILL = 23,
    NETMSG_TEAM = 24,
};

// Record sizes in bytes.
constexpr std::uint32_t NETMSG_CREATE_HEAD_BYTES = 149;
constexpr std::uint32_t NETMSG_UPDATE_BYTES = 46;
constexpr std::uint32_t NETMSG_OBJECT_REF_BYTES = 12;  // types 12, 14, 23
constexpr std::uint32_t NETMSG_SOUND_REF_BYTES = 44;   // types 13, 17
constexpr std::uint32_t NETMSG_HIT_BYTES = 20;
constexpr std::uint32_t NETMSG_FRAG_BYTES = 12;
constexpr std::uint32_t NETMSG_PLAY_SOUND_BYTES = 68;
constexpr std::uint32_t NETMSG_PICKUP_BYTES = 8;
constexpr std::uint32_t NETMSG_BATCH_HEAD_BYTES = 6;
constexpr std::uint32_t NETMSG_BATCH_MAX_BYTES = 1000;
constexpr std::uint32_t NETMSG_GAME_STATE_BYTES = 168;
constexpr std::uint32_t NETMSG_TEXT_BYTES = 50;
constexpr std::uint32_t NETMSG_TEAM_BYTES = 12;

// Parts of an object create, by their bit, in the order they follow the head.
constexpr std::uint32_t NETPART_LIGHT = 0x01;
constexpr std::uint32_t NETPART_EXPLOSION = 0x02;
constexpr std::uint32_t NETPART_PICKUP = 0x04;
constexpr std::uint32_t NETPART_TELEPORT = 0x08;  // no bytes of its own
constexpr std::uint32_t NETPART_ANIM = 0x10;
constexpr std::uint32_t NETPART_MORPH = 0x20;
constexpr std::uint32_t NETPART_VOLUME = 0x40;
constexpr std::uint32_t NETPART_SWITCH = 0x80;
constexpr std::uint32_t NETPART_ALL = 0xFF;
constexpr std::uint32_t NETPART_LIGHT_BYTES = 44;
constexpr std::uint32_t NETPART_EXPLOSION_BYTES = EXPLOSION_RECORD_BYTES;
constexpr std::uint32_t NETPART_PICKUP_BYTES = 40;
constexpr std::uint32_t NETPART_ANIM_BYTES = 132;
constexpr std::uint32_t NETPART_MORPH_BYTES = 292;
constexpr std::uint32_t NETPART_VOLUME_BYTES = 20;
constexpr std::uint32_t NETPART_SWITCH_BYTES = 40;
constexpr std::uint32_t NETMSG_CREATE_MAX_BYTES = NETMSG_CREATE_HEAD_BYTES + NETPART_LIGHT_BYTES +
                                                  NETPART_EXPLOSION_BYTES + NETPART_PICKUP_BYTES +
                                                  NETPART_ANIM_BYTES + NETPART_MORPH_BYTES +
                                                  NETPART_VOLUME_BYTES + NETPART_SWITCH_BYTES;

// Object ids a peer may name (its own object table's): 1 .. NET_MAX_OBJECT_ID - 1.
constexpr std::uint32_t NET_MAX_OBJECT_ID = 1u << 20;
constexpr std::int32_t NET_MAX_TEAMS = 8;        // teams 1..8; 0 none
constexpr std::int32_t NET_MAX_PLAYERS = 16;     // the player table's entries
constexpr std::int32_t NET_MORPH_TARGETS = 6;

// Masks and bits of the records.
constexpr std::uint32_t NET_LIST_FLAGS_MASK = 0x0C3000B7;
constexpr std::uint32_t NET_LIST_POSITION_ONLY = 0x02000000;
constexpr std::uint32_t NET_LIST_SHATTER = 0x04000000;
constexpr std::uint32_t NET_LIST_FLAG = 0x08000000;  // capture-the-flag flags
constexpr std::uint32_t NET_LIST_TWO_STATE = 0x00100000;
constexpr std::uint32_t NET_LIST_LEVEL_SHAPES = 0x00200000;
constexpr std::uint32_t NET_KIND_CRAFT = 0x01;
constexpr std::uint32_t NET_KIND_PROJECTILE = 0x02;
constexpr std::uint32_t NET_KIND_SOLID = 0x04;
constexpr std::uint32_t NET_KIND_TRAIL = 0x08;
constexpr std::uint32_t NET_KIND_KEEP = 0x1000;
constexpr std::uint16_t NET_WORD_WEAPONS = 0x8000;  // object word of a craft: its three weapon kinds follow

struct Net_light_part {
    GVector position;
    std::int32_t on_count;
    std::uint32_t colour;  // blue, green, red, flag bytes
    std::int32_t range_shift;  // 0..31
    GVector direction;
    std::int32_t falloff;  // 0..4
    std::uint32_t bits;    // 1 directed, 2 follows its object
};

struct Net_pickup_part {
    char message[32];  // the selector's name
    std::int32_t first, second;
};

struct Net_anim_part {
    char file[128];
    std::int32_t anim;
};

struct Net_morph_part {
    std::int32_t count;  // 0..6
    char from[NET_MORPH_TARGETS][20];
    char to[NET_MORPH_TARGETS][20];
    std::int32_t duration[NET_MORPH_TARGETS];
    std::int32_t flags[NET_MORPH_TARGETS];
};

struct Net_volume_part {
    std::int32_t kind;  // 0 black hole, 1 teleport bomb
    std::int32_t values[4];
};

struct Net_switch_part {
    char active[20], inactive[20];
};

// Type 10. The parts present are those of `parts`; the others are ignored by
// the writer and zero after a read.
struct Net_create {
    std::uint32_t player;
    std::uint32_t object;
    GVector position, velocity;
    GMatrix matrix;
    char shape[32];
    std::uint32_t list_flags;
    std::uint32_t render_flags;
    std::uint32_t kind;
    std::uint8_t team;
    std::uint32_t parts;
    Net_light_part light;
    Explosion_record explosion;
    Net_pickup_part pickup;
    Net_anim_part anim;
    Net_morph_part morph;
    Net_volume_part volume;
    Net_switch_part switches;
};

// Type 11.
struct Net_update {
    std::uint32_t player;
    std::uint32_t object;
    GVector position;
    std::uint16_t angles[3];  // pitch, heading, roll
    std::uint32_t list_flags;
    std::uint16_t anim_word;
    std::uint16_t object_word;
    std::uint32_t velocity;  // packed, net_pack_velocity
};

// Types 12, 14 and 23.
struct Net_object_ref {
    std::int32_t type;
    std::uint32_t player;
    std::uint32_t object;
};

// Types 13 and 17.
struct Net_sound_ref {
    std::int32_t type;
    std::uint32_t player;
    std::uint32_t object;  // 0 none
    char sound[33];        // type 17 may fill all 32 bytes on the wire
};

struct Net_hit {
    std::uint32_t player;
    std::uint32_t target;  // on its owner, the addressee
    std::uint32_t hitter;  // on the sender, 0 none
    std::int32_t damage;   // 0 or more
};

struct Net_frag {
    std::uint32_t victim;
    std::uint32_t killer;  // 0 none
};

struct Net_play_sound {
    std::uint32_t player;
    char sound[32];
    std::uint32_t object;  // 0 none
    float volume;          // 0..1
    GVector position;
    std::int32_t loop;     // 0 or 1
    std::uint32_t bits;    // 1 the position is valid
};

struct Net_pickup_taken {
    std::uint32_t object;
};

struct Net_game_state {
    std::uint32_t players[NET_MAX_PLAYERS];
    std::int16_t frags[NET_MAX_PLAYERS];
    std::int16_t team_scores[NET_MAX_TEAMS + 1];
    std::uint8_t flag_states[NET_MAX_TEAMS + 1];  // 99 ('c') no flag
    std::uint32_t carriers[NET_MAX_TEAMS + 1];
    std::uint16_t teams;        // 0..8 after a read
    std::uint16_t update_time;  // 1..500 after a read
    std::uint8_t saturation;    // 1..16 after a read
};

struct Net_text {
    std::uint32_t player;
    std::uint16_t name_flag;  // 0 or 1
    char text[40];            // at most 39 characters
};

struct Net_team {
    std::uint32_t player;
    std::int32_t team;  // 0..8
};

// The 10-bit fields of the update's velocity word.
std::uint32_t net_pack_velocity(const GVector& v);
GVector net_unpack_velocity(std::uint32_t packed);

// A name a peer may give for a file (shape, animation list, sound): 1 to
// max_chars printable characters, no path separators, drive colons or "..".
bool net_plain_name(const char* name, std::size_t max_chars);
// A sound name a peer may give: a plain name of at most 19 characters ending in ".wav".
bool net_sound_name(const char* name);
// The pickup messages a peer's pickup may send to the local craft, with
// arguments in range; every other selector or argument is refused.
bool net_pickup_allowed(const char* message, std::int32_t first, std::int32_t second);

// Writers: out must hold the record's size (NETMSG_CREATE_MAX_BYTES for a create).
std::uint32_t net_write_create(const Net_create& m, std::uint8_t* out);
std::uint32_t net_write_update(const Net_update& m, std::uint8_t* out);
std::uint32_t net_write_object_ref(const Net_object_ref& m, std::uint8_t* out);
std::uint32_t net_write_sound_ref(const Net_sound_ref& m, std::uint8_t* out);
std::uint32_t net_write_hit(const Net_hit& m, std::uint8_t* out);
std::uint32_t net_write_frag(const Net_frag& m, std::uint8_t* out);
std::uint32_t net_write_play_sound(const Net_play_sound& m, std::uint8_t* out);
std::uint32_t net_write_pickup_taken(const Net_pickup_taken& m, std::uint8_t* out);
std::uint32_t net_write_game_state(const Net_game_state& m, std::uint8_t* out);
std::uint32_t net_write_text(const Net_text& m, std::uint8_t* out);
std::uint32_t net_write_team(const Net_team& m, std::uint8_t* out);

// Readers (the validation): false drops the record.
bool net_read_create(const std::uint8_t* in, std::uint32_t length, Net_create* m);
bool net_read_update(const std::uint8_t* in, std::uint32_t length, Net_update* m);
bool net_read_object_ref(const std::uint8_t* in, std::uint32_t length, Net_object_ref* m);
bool net_read_sound_ref(const std::uint8_t* in, std::uint32_t length, Net_sound_ref* m);
bool net_read_hit(const std::uint8_t* in, std::uint32_t length, Net_hit* m);
bool net_read_frag(const std::uint8_t* in, std::uint32_t length, Net_frag* m);
bool net_read_play_sound(const std::uint8_t* in, std::uint32_t length, Net_play_sound* m);
bool net_read_pickup_taken(const std::uint8_t* in, std::uint32_t length, Net_pickup_taken* m);
bool net_read_game_state(const std::uint8_t* in, std::uint32_t length, Net_game_state* m);
bool net_read_text(const std::uint8_t* in, std::uint32_t length, Net_text* m);
bool net_read_team(const std::uint8_t* in, std::uint32_t length, Net_team* m);

// The size of a record that may ride in an update batch (types 11, 17, 21,
// 22), 0 for any other type.
std::uint32_t net_batch_record_size(std::int32_t type);

// An update batch being built: type 20, a 16-bit count, records back to back.
struct Net_batch {
    std::uint8_t bytes[NETMSG_BATCH_MAX_BYTES];
    std::uint32_t used;  // 6 when empty
};
void net_batch_clear(Net_batch* b);
std::uint16_t net_batch_count(const Net_batch& b);
// Appends a record of a batch type; false when it would pass 1000 bytes (or
// the record is of another type or size).
bool net_batch_append(Net_batch* b, const std::uint8_t* record, std::uint32_t size);

// Walks a received batch record by record. The walk ends at the count, at a
// record of another type or one that does not fit; false then.
struct Net_batch_walk {
    const std::uint8_t* data;
    std::uint32_t length;
    std::uint32_t at;
    std::uint32_t left;  // records still announced
};
bool net_batch_begin(const std::uint8_t* in, std::uint32_t length, Net_batch_walk* w);
bool net_batch_next(Net_batch_walk* w, std::int32_t* type, const std::uint8_t** record, std::uint32_t* size);

// Records a reader refused since the last reset.
std::uint32_t netmsg_dropped();
void netmsg_reset_dropped();
