// Capture the flag: CtfBase, a trigger volume of a team that makes one flag of
// its team when the level loads, and Ctfflag, the flag. An enemy ship that
// comes near a flag at home takes it and the flag rides beside it; a carrier
// that dies drops it; a dropped flag is taken again by whoever comes near or
// goes home after a while; a flag brought into one of its captor's bases
// while that base's own flag is home scores for the captor's team.
//
// The flags' logic runs on the machine that hosts the network game; the other
// machines see them as remote copies. Bases and flags exist only in a
// capture-the-flag game. A flag whose shape is missing is made without one.
// Main thread only.
#pragma once

#include <cstdint>

#include "Code/objects/kmobile.h"
#include "Code/objects/volume.h"
#include "Graph/gmatrix.h"

struct sShape;

enum Ctf_state : std::int32_t { CTF_HOME = 0, CTF_OWN_CARRIER = 1, CTF_ENEMY_CARRIER = 2, CTF_DROPPED = 3 };

constexpr std::int32_t CTF_PICKUP_HALF_SIZE = 5120;
constexpr std::int32_t CTF_DROP_REFUSAL = 20000;  // frame_step units
constexpr std::int32_t CTF_RETURN_TIME = 96001;
constexpr std::int32_t CTF_CAPTURE_POINTS = 10;
constexpr std::int32_t LIST_CTF_FLAG = 0x8000000;
constexpr std::int32_t LIST_SHAPE_IN_LEVEL = 0x200000;

struct sCtfBase : sVolume {
    std::int32_t team;
    Object_id flag;
};

struct sCtfflag : sK_mobile {
    GMatrix home_matrix;
    std::int32_t team;
    std::int32_t state;
    Object_id carrier;
    Object_id base;
    Object_id in_base;
    Object_id last_carrier;
    std::int32_t drop_timer;
    sShape* normal_shape;
    sShape* carried_shape;
    std::int32_t dropped_time;
};

extern sClass* ctfbase_class;
extern sClass* ctfflag_class;

sClass* define_ctfbase_class();
sClass* define_ctfflag_class();
sCtfBase* ctfbase_of(Object_id id);
sCtfflag* ctfflag_of(Object_id id);

// The flag of a base, 0 when it cannot be made.
Object_id new_ctf_flag(Object_id base, const GVector& position, const GMatrix& matrix, const char* shape_name,
                       std::int32_t team);
// Every flag the ship carries is dropped where it is.
void drop_flag(Object_id carrier);
// Carried flags follow their carriers (once a frame, on the host).
void update_ctf_flags();
// The ship that carries the team's flag, 0 for none.
Object_id ctf_flag_carrier(std::int32_t team);
// For the game state: each team's flag state (NET_FLAG_NONE without a flag)
// and the player id of its carrier (0 for none).
void ctf_flag_states(std::uint8_t states[9], std::uint32_t carriers[9]);
