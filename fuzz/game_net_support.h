// Helpers for the fuzz targets of the game's network records: the classes a
// network world needs, and a peer's records handed to the wrapper one by one.
#pragma once

#include "Code/actors/explode.h"
#include "Code/actors/pickup.h"
#include "Code/net/netobj.h"
#include "Code/objects/collvol.h"
#include "Code/objects/gamectrl.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/kbase.h"
#include "Code/objects/kmobile.h"
#include "Code/objects/light.h"
#include "Code/objects/objsound.h"
#include "Code/objects/realobj.h"
#include "framework/netplay.h"
#include "World/base.h"

#include "engine_support.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace fuzz {

// Once for the run, after the engine.
inline void define_net_world_classes()
{
    define_k_base_class();
    define_light_class();
    bind_light_links();
    define_gamectrl_class();
    define_objsound_class();
    bind_objsound_links();
    define_k_world_class();
    define_collvol_class();
    define_k_mobile_class();
    define_netobj_class();
    bind_netobj_links();
    define_realobj_class();
    define_pickup_class();
    define_explode_class();
    bind_explode_links();
}

// A player of the session, as the service announces it.
inline void announce_player(std::uint32_t id, const char* name)
{
    std::uint8_t add[NET_SYS_ADD_PLAYER_BYTES] = {NET_SYS_ADD_PLAYER, 0, 0, 0, 1};
    std::memcpy(add + 8, &id, 4);
    std::memcpy(add + NET_SYS_LONG_NAME_AT, name, std::min(std::strlen(name) + 1, NET_FIRST_NAME_ROOM - 1));
    netplay_dispatch(0, add, sizeof add);
}

// Records back to back, each a selector byte, a 16-bit length and the record
// behind its type word (selector % 15 + 10), each handed to take(selector,
// record) with a world update after it. The record is an exact-size copy, so
// that any read past it is caught.
template <typename Take>
void for_each_record(const std::uint8_t* data, std::size_t size, Take take)
{
    std::size_t at = 0;
    while (at + 3 <= size) {
        const std::uint8_t selector = data[at];
        const std::int32_t type = 10 + selector % 15;
        const std::size_t length = std::min<std::size_t>(data[at + 1] | data[at + 2] << 8, size - at - 3);
        at += 3;
        std::vector<std::uint8_t> message(4 + length);
        std::memcpy(message.data(), &type, 4);
        std::memcpy(message.data() + 4, data + at, length);
        at += length;
        take(selector, message);
        frame_step = 16;
        world_update(2);
    }
}

// The records, each dispatched as the sender's.
inline void dispatch_records(std::uint32_t sender, const std::uint8_t* data, std::size_t size)
{
    for_each_record(data, size, [sender](std::uint8_t, std::vector<std::uint8_t>& message) {
        netplay_dispatch(sender, message.data(), static_cast<std::uint32_t>(message.size()));
    });
}

}  // namespace fuzz
