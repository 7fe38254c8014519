// Inside the netplay module: little-endian field writers and bounded readers
// for frames and descriptions, and the hooks between its two source files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/netplay.h"

struct Wire_writer {
    std::vector<std::uint8_t> data;

    void u8(std::uint8_t v) { data.push_back(v); }
    void u16(std::uint16_t v)
    {
        data.push_back(std::uint8_t(v));
        data.push_back(std::uint8_t(v >> 8));
    }
    void u32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            data.push_back(std::uint8_t(v >> (8 * i)));
    }
    void bytes(const void* p, std::size_t n)
    {
        const auto* b = static_cast<const std::uint8_t*>(p);
        data.insert(data.end(), b, b + n);
    }
    // A text in a fixed room: cut to room - 1 characters, zero-filled behind.
    void text(const char* s, std::size_t room)
    {
        std::size_t n = s ? strnlen(s, room - 1) : 0;
        bytes(s, n);
        data.insert(data.end(), room - n, 0);
    }
};

// Reads fields while they fit; the first short read clears ok and every later
// read then yields zeros.
struct Wire_reader {
    const std::uint8_t* p;
    std::size_t left;
    bool ok = true;

    bool take(std::size_t n)
    {
        if (!ok || left < n) {
            ok = false;
            return false;
        }
        return true;
    }
    void u8(std::uint8_t* v)
    {
        *v = 0;
        if (take(1)) {
            *v = p[0];
            p += 1;
            left -= 1;
        }
    }
    void u16(std::uint16_t* v)
    {
        *v = 0;
        if (take(2)) {
            *v = std::uint16_t(p[0] | p[1] << 8);
            p += 2;
            left -= 2;
        }
    }
    void u32(std::uint32_t* v)
    {
        *v = 0;
        if (take(4)) {
            *v = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                 std::uint32_t(p[3]) << 24;
            p += 4;
            left -= 4;
        }
    }
    void bytes(void* out, std::size_t n)
    {
        std::memset(out, 0, n);
        if (take(n)) {
            std::memcpy(out, p, n);
            p += n;
            left -= n;
        }
    }
    // A text in a fixed room of the wire: always terminated in out (same room).
    void text(char* out, std::size_t room)
    {
        bytes(out, room);
        out[room - 1] = 0;
    }
};

const Net_ops* net_udp_ops();

// The UDP provider's frame and discovery readers fed directly, without a
// connection (for the fuzz targets). A start begins a conversation afresh:
// with a host of an open session (one local player) and a joiner that has just
// connected; with a joiner that has asked to join; or with a joiner of an open
// session on a link another machine has just made to it (a player here, one
// of the other machine's known; the key 0x0102030405060708 is expected, from
// machine 3). False when ENet is missing.
enum class Net_probe_side { host, joiner, link };
bool net_udp_probe_start(Net_probe_side side);
void net_udp_probe_frame(const std::uint8_t* data, std::size_t length, std::uint8_t channel);
// The size of the host's answer to a discovery datagram, 0 for none.
std::size_t net_udp_probe_query(const std::uint8_t* data, std::size_t length);
// A discovery answer as enumeration reads it.
bool net_udp_probe_answer(const std::uint8_t* data, std::size_t length, Net_session_desc* desc);
// A UDP joiner loses every link with the other joiners at once, as a network
// fault would take them (the other ends see the connections end).
void net_udp_lose_links(Plat_net* net);
// The provider state of a play object when it runs the given operations.
void* plat_net_impl(Plat_net* net, const Net_ops* ops);
