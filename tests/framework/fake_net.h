// A scripted provider for the wrapper's tests: what it is to receive is queued
// by the test, what is sent through it is recorded, and its answers can be set.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/netplay.h"

struct Fake_message {
    std::uint32_t from;
    std::uint32_t to;
    std::uint32_t flags;
    std::vector<std::uint8_t> bytes;
};

struct Fake_player {
    std::uint32_t id;
    std::string first;
    std::string second;
    bool session_host = false;  // plays on the session's host
};

struct Fake_net {
    std::deque<Fake_message> inbox;
    std::vector<Fake_message> sent;
    std::vector<Net_session_desc> sessions;  // what enumeration finds
    std::vector<Fake_player> others;         // the session's other players
    std::uint32_t max_buffer = 1200;
    std::uint32_t local_id = 0x1001;
    std::int32_t send_result = NET_OK;
    std::int32_t open_result = NET_OK;
    bool open = false;
    std::uint32_t open_flags = 0;
    Net_session_desc opened{};
    std::string first, second;  // the local player's names as given
    int closes = 0;
};

extern const Net_guid FAKE_PROVIDER;
extern Fake_net* fake;  // the last play object made by the fake provider
extern Fake_net fake_defaults;  // what a new play object starts as

void fake_register();  // as "Scripted"
void fake_unregister();

std::vector<std::uint8_t> le32(std::initializer_list<std::uint32_t> words);
