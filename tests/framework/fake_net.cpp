/*
 * Implements a network provider in memory, so tests can script what the network does and inspect
 * what the program did. A test registers the provider, adjusts fake_defaults, and the next create
 * copies them into a new instance reachable through fake. The functions in fake_ops then answer
 * from that instance: sessions, players and inbox are read from it, while opens, closes and sent
 * messages are recorded in it.
 */
#include "fake_net.h"

#include <cstring>

const Net_guid FAKE_PROVIDER = {{0xfa, 0x4e, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}};
// The latest instance created, null again once that one is released.
Fake_net* fake = nullptr;
// Copied at creation, so later changes here do not reach an instance that already exists.
Fake_net fake_defaults;

namespace {

Fake_net* as(void* impl)
{
    return static_cast<Fake_net*>(impl);
}

void* f_create()
{
    fake = new Fake_net(fake_defaults);
    return fake;
}
void f_release(void* impl)
{
    // An older instance may be released after a newer one was created; fake must then keep
    // pointing at the newer.
    if (fake == impl)
        fake = nullptr;
    delete as(impl);
}
std::int32_t f_close(void* impl)
{
    as(impl)->open = false;
    ++as(impl)->closes;
    return NET_OK;
}
std::int32_t f_create_player(void* impl, std::uint32_t* id, const char* first, const char* second)
{
    as(impl)->first = first;
    as(impl)->second = second;
    *id = as(impl)->local_id;
    return NET_OK;
}
std::int32_t f_destroy_player(void*, std::uint32_t)
{
    return NET_OK;
}
std::int32_t f_enable(void*, bool)
{
    return NET_OK;
}
// Answers for session 0 alone. A callback returning false ends the listing, and the result is
// still NET_OK.
std::int32_t f_enum_players(void* impl, std::uint32_t session_id, Net_player_callback cb, void* ctx, std::uint32_t flags)
{
    if (session_id != 0 || as(impl)->others.empty())
        return NET_NO_PLAYERS;
    for (const Fake_player& p : as(impl)->others)
        if (!cb(p.id, p.first.c_str(), p.second.c_str(), flags | (p.session_host ? NET_PLAYER_SESSION_HOST : 0), ctx))
            break;
    return NET_OK;
}
std::int32_t f_enum_sessions(void* impl, const Net_session_desc*, std::uint32_t, Net_session_callback cb, void* ctx,
                             std::uint32_t)
{
    for (const Net_session_desc& d : as(impl)->sessions)
        if (!cb(&d, ctx, 0))
            return NET_OK;
    // A null description marks the end of the listing, even an empty one. A callback that stopped
    // early does not get it.
    cb(nullptr, ctx, NET_ENUM_TIMED_OUT);
    return as(impl)->sessions.empty() ? NET_NO_SESSIONS : NET_OK;
}
std::int32_t f_get_caps(void* impl, Net_caps* caps)
{
    *caps = Net_caps{};
    caps->size = sizeof *caps;
    caps->max_buffer_size = as(impl)->max_buffer;
    return NET_OK;
}
std::int32_t f_get_player_caps(void*, std::uint32_t, Net_caps* caps)
{
    // Other fields keep what the caller put there, unlike in f_get_caps.
    caps->flags = 0x77;
    return NET_OK;
}
std::int32_t f_open(void* impl, const Net_session_desc* desc, std::uint32_t flags)
{
    // A scripted failure returns before the instance changes, so open stays as it was.
    if (as(impl)->open_result != NET_OK)
        return as(impl)->open_result;
    as(impl)->open = true;
    as(impl)->open_flags = flags;
    as(impl)->opened = *desc;
    return NET_OK;
}
std::int32_t f_receive(void* impl, std::uint32_t* from, std::uint32_t* to, std::uint32_t, void* buffer,
                       std::uint32_t* length)
{
    auto& inbox = as(impl)->inbox;
    if (inbox.empty())
        return NET_NO_MESSAGES;
    Fake_message& m = inbox.front();
    // The message stays queued and the needed size is reported: 12 bytes against a length of 8
    // sets the length to 12, and a second call with enough room gets the message.
    if (m.bytes.size() > *length) {
        *length = std::uint32_t(m.bytes.size());
        return NET_BUFFER_TOO_SMALL;
    }
    *from = m.from;
    *to = m.to;
    *length = std::uint32_t(m.bytes.size());
    // An empty vector may have a null data pointer, which memcpy must not be given.
    if (!m.bytes.empty())
        std::memcpy(buffer, m.bytes.data(), m.bytes.size());
    inbox.pop_front();
    return NET_OK;
}
std::int32_t f_send(void* impl, std::uint32_t from, std::uint32_t to, std::uint32_t flags, const void* data,
                    std::uint32_t length)
{
    if (as(impl)->send_result != NET_OK)
        return as(impl)->send_result;
    const auto* b = static_cast<const std::uint8_t*>(data);
    // The bytes are copied, so the caller can reuse its buffer.
    as(impl)->sent.push_back({from, to, flags, std::vector<std::uint8_t>(b, b + length)});
    return NET_OK;
}

// Filled by position, so the order must follow the members of Net_ops.
const Net_ops fake_ops = {f_create,  f_release,         f_close,    f_create_player, f_destroy_player,
                          f_enable,  f_enum_players,    f_enum_sessions, f_get_caps, f_get_player_caps,
                          f_open,    f_receive,         f_send,     nullptr};

}  // namespace

void fake_register()
{
    fake_defaults = Fake_net{};  // not what an earlier test scripted
    plat_net_register_provider(FAKE_PROVIDER, "Scripted", 1, 0, &fake_ops);
}

void fake_unregister()
{
    plat_net_unregister_provider(FAKE_PROVIDER);
}

// Lays the words out low byte first whatever the host order: 0x01020304 becomes 04 03 02 01.
std::vector<std::uint8_t> le32(std::initializer_list<std::uint32_t> words)
{
    std::vector<std::uint8_t> out;
    for (std::uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(std::uint8_t(w >> (8 * i)));
    return out;
}
