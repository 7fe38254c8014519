// Pickups: small spinning objects that give the craft collecting them
// something (a gun, ammunition, strength). A pickup does not know what it
// gives: it carries a message and two numbers and sends them to its collector.
//
// A pickup is placed by the world file (":pickup message a b", or
// ":pickups 0 name" for an entry of "pickups.dat") or dropped at run time by
// drop_pickup (dying robots and craft, a gun knocked off). It is on
// pickups_list while the player's craft is within 20 file units of it on
// every axis; the craft sends `pickup` (collector) to the one it takes.
// Dropped pickups die after 12 seconds; placed ones die when collected or,
// in a network game, hide for a while and come back. A message whose methods
// take pointers is never sent. Main thread only.
#pragma once

#include "Code/objects/realobj.h"

struct sPickup : sRealobj {
    std::int32_t hide_time;  // frame_step units, before the player-count factor
    std::int32_t p_type;     // 0 placed, 1 dropped
    sSymbol* message;        // null: the pickup gives nothing
    std::int32_t first_value;
    std::int32_t second_value;
    std::int32_t countdown;  // frame_step units
    std::int32_t taken;
    std::int32_t spin_y;  // degrees per second
    std::int32_t spin_x;
};

extern sClass* pickup_class;

// The throw speed scale of dropped pickups (the player data's PICKUP_SPEED_MUL
// and PICKUP_SPEED_DIV; a divisor below 1 counts as 1).
extern std::int32_t pickup_speed_mul;
extern std::int32_t pickup_speed_div;

sClass* define_pickup_class();
sPickup* pickup_of(Object_id id);

// Makes pickups_list, or empties it.
void reset_pickups_list();
// A dropped pickup at the source's position; the throw flag sends it off with
// the next velocity of the throw table. Answers its id, 0 when none was made.
Object_id drop_pickup(sSymbol* message, std::int32_t first, std::int32_t second, Object_id source,
                      const GMatrix* matrix, const char* shape_name, sSymbol* name, std::int32_t env_mask,
                      std::int32_t throw_it);
// The respawn factor of a network game with that many player-table entries.
float pickup_respawn_factor(std::int32_t players);
