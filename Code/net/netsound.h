// Sounds of the network game: a sound played here is announced to the other
// players (play sound); a looped one is kept alive on their machines by
// keep-alives every 800 frame-step units and stopped there when it stops here
// or its keep-alives stay away for 1600. Only registered plain "*.wav" names
// of a peer are played; anything else is dropped. Main thread only.
#pragma once

#include <cstdint>

#include "Graph/gmath.h"
#include "World/object.h"

constexpr std::int32_t NET_SOUND_KEEPALIVE_PERIOD = 800;
constexpr std::int32_t NET_SOUND_KEEPALIVE_TIMEOUT = 1600;

// destination: 0 all players, a player id, or negative for here only. A null
// position: the object's, else the listener's. Answers the instance, 0 none.
std::int32_t play_net_sound(std::int32_t destination, std::int32_t sound, Object_id object, float volume,
                            const GVector* position, std::int32_t loop);
// Stops the instance; a looped sound of this machine is stopped on the others too.
std::int32_t stop_net_sound(std::int32_t instance);
void send_sound_keepalives();

void receive_sound_stop(std::uint32_t sender, void* message, std::uint32_t length);
void receive_sound_keepalive(std::uint32_t sender, void* message, std::uint32_t length);
void receive_play_sound(std::uint32_t sender, void* message, std::uint32_t length);

// The two looped-sound lists, made and emptied with the network game.
void net_sound_start();
void net_sound_stop();
// Looped sounds this machine announced, and those of other machines it plays.
std::int32_t own_looped_sounds();
std::int32_t remote_looped_sounds();
