/*
 * Keeps a list of network providers, each known by a GUID, and routes calls on a network object to
 * the provider that made it. Creating an object looks up the GUID, asks the provider's operations
 * table for its private state and ties the two together in a Plat_net. The calls after that check
 * their arguments here and pass the private state to the matching table entry, so providers are
 * spared the common null checks. The list is shared by the whole process and has no lock. Session
 * descriptions are also turned into bytes and back here, in one fixed field order.
 */
#include "platform/netplay.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/netplay_wire.h"

// The table is not owned and must outlive the object; impl belongs to the provider and is given
// back through its release.
struct Plat_net {
    const Net_ops* ops;
    void* impl;
};

namespace {

struct Provider {
    Net_guid guid;
    std::string name;
    std::uint32_t major;
    std::uint32_t minor;
    const Net_ops* ops;
};

// Built on first use, so registering from another file's static initialiser finds the built-in
// provider already in place. That entry is an ordinary one and can be replaced or removed by its
// GUID.
std::vector<Provider>& providers()
{
    static std::vector<Provider> list = [] {
        std::vector<Provider> builtin;
        builtin.push_back({NET_PROVIDER_UDP, "UDP/IP (ENet)", 1, 0, net_udp_ops()});
        return builtin;
    }();
    return list;
}

// The pointer goes into the list and is good until a provider is registered or unregistered.
const Provider* find_provider(const Net_guid& guid)
{
    for (const Provider& p : providers())
        if (p.guid == guid)
            return &p;
    return nullptr;
}

}  // namespace

bool operator==(const Net_guid& a, const Net_guid& b)
{
    return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

bool net_guid_is_null(const Net_guid& guid)
{
    return std::all_of(std::begin(guid.bytes), std::end(guid.bytes), [](std::uint8_t b) { return b == 0; });
}

// The field order is the wire layout and must match net_read_session_desc step by step. The copy
// takes exactly NET_SESSION_DESC_BYTES, so out needs that much room, and a field added here must
// be added to the constant and the reader too.
void net_write_session_desc(const Net_session_desc& desc, std::uint8_t* out)
{
    Wire_writer w;
    w.u32(desc.size);
    w.bytes(desc.guid.bytes, 16);
    w.u32(desc.session_id);
    w.u32(desc.max_players);
    w.u32(desc.current_players);
    w.u32(desc.flags);
    w.bytes(desc.name, sizeof desc.name);
    w.bytes(desc.user_field, sizeof desc.user_field);
    w.u32(desc.reserved1);
    w.bytes(desc.password, sizeof desc.password);
    w.u32(desc.reserved2);
    for (std::uint32_t u : desc.user)
        w.u32(u);
    std::memcpy(out, w.data.data(), NET_SESSION_DESC_BYTES);
}

bool net_read_session_desc(const std::uint8_t* in, std::size_t length, Net_session_desc* desc)
{
    Wire_reader r{in, length};
    // Read into a local copy and checked once after the last field, so input that fails leaves the
    // caller's description untouched.
    Net_session_desc d{};
    r.u32(&d.size);
    r.bytes(d.guid.bytes, 16);
    r.u32(&d.session_id);
    r.u32(&d.max_players);
    r.u32(&d.current_players);
    r.u32(&d.flags);
    r.text(d.name, sizeof d.name);
    r.text(d.user_field, sizeof d.user_field);
    r.u32(&d.reserved1);
    r.text(d.password, sizeof d.password);
    r.u32(&d.reserved2);
    for (std::uint32_t& u : d.user)
        r.u32(&u);
    if (!r.ok)
        return false;
    *desc = d;
    return true;
}

void plat_net_register_provider(const Net_guid& guid, const char* name, std::uint32_t major, std::uint32_t minor,
                                const Net_ops* ops)
{
    // Removing an earlier entry first keeps one entry per GUID, so registering again replaces the
    // provider and moves it to the end of the list. Objects already created hold their own table
    // pointer and keep working with the old one.
    plat_net_unregister_provider(guid);
    providers().push_back({guid, name ? name : "", major, minor, ops});
}

void plat_net_unregister_provider(const Net_guid& guid)
{
    auto& list = providers();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Provider& p) { return p.guid == guid; }),
               list.end());
}

std::int32_t plat_net_enum_providers(Net_provider_callback callback, void* context)
{
    if (!callback)
        return NET_INVALID_PARAMS;
    // A copy, so that a callback may register or unregister providers.
    const std::vector<Provider> list = providers();
    // The GUID and name handed out live in the copy, so they stay good during the callback even if
    // it removes that provider, but not after the enumeration. A false answer ends it early and
    // still counts as success.
    for (const Provider& p : list)
        if (!callback(p.guid, p.name.c_str(), p.major, p.minor, context))
            break;
    return NET_OK;
}

std::int32_t plat_net_create(const Net_guid& provider, Plat_net** net)
{
    if (!net)
        return NET_INVALID_PARAMS;
    *net = nullptr;
    // The result was nulled above, so each failure from here on leaves the caller with a null
    // object, which the other calls refuse.
    const Provider* p = find_provider(provider);
    if (!p)
        return NET_UNAVAILABLE;
    void* impl = p->ops->create();
    if (!impl)
        return NET_OUT_OF_MEMORY;
    *net = new Plat_net{p->ops, impl};
    return NET_OK;
}

void plat_net_release(Plat_net* net)
{
    if (!net)
        return;
    // The provider frees its state first, while the wrapper still holds the pointers. The handle
    // is dead afterwards, unlike after plat_net_close, which keeps the object.
    net->ops->release(net->impl);
    delete net;
}

std::int32_t plat_net_close(Plat_net* net)
{
    return net ? net->ops->close(net->impl) : NET_INVALID_OBJECT;
}

std::int32_t plat_net_create_player(Plat_net* net, std::uint32_t* id, const char* first_name, const char* second_name)
{
    if (!net)
        return NET_INVALID_OBJECT;
    if (!id)
        return NET_INVALID_PARAMS;
    // Missing names become empty strings, so a provider never sees a null name from here.
    return net->ops->create_player(net->impl, id, first_name ? first_name : "", second_name ? second_name : "");
}

std::int32_t plat_net_destroy_player(Plat_net* net, std::uint32_t id)
{
    return net ? net->ops->destroy_player(net->impl, id) : NET_INVALID_OBJECT;
}

std::int32_t plat_net_enable_new_players(Plat_net* net, bool enable)
{
    return net ? net->ops->enable_new_players(net->impl, enable) : NET_INVALID_OBJECT;
}

std::int32_t plat_net_enum_players(Plat_net* net, std::uint32_t session_id, Net_player_callback callback,
                                   void* context, std::uint32_t flags)
{
    if (!net)
        return NET_INVALID_OBJECT;
    if (!callback)
        return NET_INVALID_PARAMS;
    return net->ops->enum_players(net->impl, session_id, callback, context, flags);
}

std::int32_t plat_net_enum_sessions(Plat_net* net, const Net_session_desc* desc, std::uint32_t timeout_ms,
                                    Net_session_callback callback, void* context, std::uint32_t flags)
{
    if (!net)
        return NET_INVALID_OBJECT;
    if (!desc || !callback)
        return NET_INVALID_PARAMS;
    return net->ops->enum_sessions(net->impl, desc, timeout_ms, callback, context, flags);
}

std::int32_t plat_net_get_caps(Plat_net* net, Net_caps* caps)
{
    if (!net)
        return NET_INVALID_OBJECT;
    // The caller must fill in size before the call; a structure of another size is refused before
    // the provider can write to it.
    if (!caps || caps->size != sizeof(Net_caps))
        return NET_INVALID_PARAMS;
    return net->ops->get_caps(net->impl, caps);
}

std::int32_t plat_net_get_player_caps(Plat_net* net, std::uint32_t id, Net_caps* caps)
{
    if (!net)
        return NET_INVALID_OBJECT;
    if (!caps)
        return NET_INVALID_PARAMS;
    return net->ops->get_player_caps(net->impl, id, caps);
}

std::int32_t plat_net_open(Plat_net* net, const Net_session_desc* desc, std::uint32_t flags)
{
    if (!net)
        return NET_INVALID_OBJECT;
    if (!desc)
        return NET_INVALID_PARAMS;
    // The two flags are compared whole, so neither zero nor both combined gets through: an open is
    // either a join or a create.
    if (flags != NET_OPEN_JOIN && flags != NET_OPEN_CREATE)
        return NET_INVALID_FLAGS;
    return net->ops->open(net->impl, desc, flags);
}

std::int32_t plat_net_receive(Plat_net* net, std::uint32_t* from, std::uint32_t* to, std::uint32_t flags,
                              void* buffer, std::uint32_t* length)
{
    if (!net)
        return NET_INVALID_OBJECT;
    // A null buffer is accepted only together with a length of 0; length itself must always be
    // given.
    if (!from || !to || !length || (!buffer && *length))
        return NET_INVALID_PARAMS;
    return net->ops->receive(net->impl, from, to, flags, buffer, length);
}

std::int32_t plat_net_send(Plat_net* net, std::uint32_t from, std::uint32_t to, std::uint32_t flags,
                           const void* data, std::uint32_t length)
{
    if (!net)
        return NET_INVALID_OBJECT;
    if (!data && length)
        return NET_INVALID_PARAMS;
    return net->ops->send(net->impl, from, to, flags, data, length);
}

std::int32_t plat_net_flush(Plat_net* net)
{
    if (!net)
        return NET_INVALID_OBJECT;
    // Flush is the one entry a provider may leave null; that counts as success with nothing to do.
    // The others are called without a test, so a table must fill them in.
    return net->ops->flush ? net->ops->flush(net->impl) : NET_OK;
}

void* plat_net_impl(Plat_net* net, const Net_ops* ops)
{
    // Lets a provider get its own state back from a handle. Comparing the table's address makes
    // sure an object of another provider yields null rather than a pointer of the wrong type.
    return net && net->ops == ops ? net->impl : nullptr;
}
