// The network records of one peer through the receive and pass-on path of a
// session's host that plays with two fair players beside it: the game's own
// handlers of the scores, teams, texts and flags are bound, the host keeps
// its craft and a flag, and each fair player has its craft copy here, kept
// by its updates. The input is the peer's records back to back: a selector
// byte, a 16-bit length, the record behind its type word. The selector gives
// the type (selector % 15 + 10), the addressee ((selector / 15) % 4: all, the
// host, one fair player or the other) and, from 120 on, a record packed as a
// queue buffer of one entry. Each record is taken as the host's receive takes
// it; what the host would pass on is checked: never a game state, a team
// assignment, a frag notice for one player, a hit or a pickup taken for all,
// or a kill (the fair players own no telebomb), no hit harder than the
// weapons, no black hole or telebomb out of the peer's reach, and nothing
// once the peer was sent away. Whatever the peer sends, the fair players'
// craft copies and the host's flag stay; a stop() is a fault.
#include "Code/actors/explode.h"
#include "Code/actors/pickup.h"
#include "Code/actors/weapons.h"
#include "Code/net/ctf.h"
#include "Code/net/netgame.h"
#include "Code/net/netmsg.h"
#include "Code/net/netobj.h"
#include "Code/net/netrep.h"
#include "Code/objects/collvol.h"
#include "Code/objects/gamectrl.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/kbase.h"
#include "Code/objects/kmobile.h"
#include "Code/objects/light.h"
#include "Code/objects/objlists.h"
#include "Code/objects/objsound.h"
#include "Code/objects/realobj.h"
#include "Code/shell/settings.h"
#include "core/list.h"
#include "framework/netplay.h"

#include "engine_support.h"
#include "game_net_support.h"
#include "net_support.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint32_t PEER = 0x2002;
constexpr std::uint32_t FAIR[2] = {0x3003, 0x4004};
constexpr std::uint32_t FAIR_CRAFT = 5;  // each fair player's own id of its craft

void abort_on_stop(const char*, const char*, int) { std::abort(); }

bool ready()
{
    if (!fuzz::host_udp_session())
        return false;
    fuzz::announce_player(PEER, "peer");
    fuzz::announce_player(FAIR[0], "fair one");
    fuzz::announce_player(FAIR[1], "fair two");
    return true;
}

// A fair player's craft, created here as its machine creates it.
void fair_craft(std::uint32_t player, std::int32_t team)
{
    Net_create m{};
    m.player = player;
    m.object = FAIR_CRAFT;
    m.matrix = identity_matrix;
    m.kind = NET_KIND_CRAFT;
    m.team = static_cast<std::uint8_t>(team);
    std::uint8_t rec[NETMSG_CREATE_MAX_BYTES];
    const std::uint32_t length = net_write_create(m, rec);
    netplay_dispatch(player, rec, length);
}

Object_id fair_copy(std::int32_t i) { return remote_object(find_net_player(FAIR[i]), FAIR_CRAFT); }

bool standing(Object_id id)
{
    return id && object_class(id) && !(instance_of<sBase>(id)->status & BASE_QUEUED);
}

std::uint32_t word(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// A record the host would pass on to the addressee (0 all): a fault when the
// host's checks should have kept it.
void check_passed_on(const std::uint8_t* record, std::uint32_t length, std::uint32_t addressee)
{
    if (length < 4)
        std::abort();
    const Net_player* peer = net_player_at(find_net_player(PEER));
    if (!peer || peer->sent_away)
        std::abort();
    switch (static_cast<std::int32_t>(word(record))) {
    case NETMSG_GAME_STATE:
    case NETMSG_TEAM:
    case NETMSG_REMOTE_KILL: std::abort();
    case NETMSG_FRAG:
        if (addressee != 0)
            std::abort();
        break;
    case NETMSG_PICKUP_TAKEN:
        if (addressee == 0)
            std::abort();
        break;
    case NETMSG_HIT: {
        Net_hit m;
        if (!net_read_hit(record, length, &m) || m.damage > largest_weapon_damage() || addressee == 0)
            std::abort();
        break;
    }
    case NETMSG_OBJECT_CREATE: {
        Net_create m;
        if (!net_read_create(record, length, &m))
            std::abort();
        if (m.parts & NETPART_VOLUME) {
            if (!peer->craft_placed)
                std::abort();
            const std::int64_t reach = net_volume_reach();
            const std::int64_t d[3] = {std::int64_t{m.position.x} - peer->craft_at.x,
                                       std::int64_t{m.position.y} - peer->craft_at.y,
                                       std::int64_t{m.position.z} - peer->craft_at.z};
            if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > reach * reach)
                std::abort();
        }
        break;
    }
    default: break;
    }
}

// What the host would pass on of one received message.
void check_onward(std::uint32_t addressee)
{
    const std::vector<std::uint8_t>& out = netplay_state()->onward;
    if (out.empty())
        return;
    if (out[0] != NET_QUEUE_MARK) {
        check_passed_on(out.data(), static_cast<std::uint32_t>(out.size()), addressee);
        return;
    }
    std::size_t at = NET_QUEUE_HEAD;
    for (std::uint32_t i = 0; i < out[1]; ++i) {
        if (out.size() - at < NET_ENTRY_HEAD)
            std::abort();
        const std::uint32_t size = word(out.data() + at + 4);
        if (size < 4 || size > out.size() - at - NET_ENTRY_HEAD)
            std::abort();
        std::vector<std::uint8_t> entry(out.data() + at + NET_ENTRY_HEAD, out.data() + at + NET_ENTRY_HEAD + size);
        std::memcpy(entry.data(), out.data() + at, 4);
        check_passed_on(entry.data(), size, addressee);
        at += NET_ENTRY_HEAD + size;
    }
    if (at != out.size())
        std::abort();
}

// An update of a fair player's craft, as its machine sends one every frame:
// a copy that hears nothing for a while times out.
void fair_update(std::uint32_t player)
{
    std::uint8_t rec[NETMSG_UPDATE_BYTES];
    net_write_update({player, FAIR_CRAFT, {}, {}, 0, 0, 0, 0}, rec);
    netplay_dispatch(player, rec, sizeof rec);
}

// The peer's records as the host's receive takes them.
void receive_records(const std::uint8_t* data, std::size_t size)
{
    const std::uint32_t addressees[4] = {0, netplay_state()->local.id, FAIR[0], FAIR[1]};
    std::uint32_t taken = 0;
    fuzz::for_each_record(data, size, [&](std::uint8_t selector, std::vector<std::uint8_t>& record) {
        if (++taken % 64 == 0)
            for (const std::uint32_t player : FAIR)
                fair_update(player);
        const std::uint32_t addressee = addressees[(selector / 15) % 4];
        std::vector<std::uint8_t> message;
        if (selector >= 120) {
            std::uint32_t type;
            std::memcpy(&type, record.data(), 4);
            message = {NET_QUEUE_MARK, 1};
            const std::uint32_t head[3] = {type, static_cast<std::uint32_t>(record.size()), 0};
            message.insert(message.end(), reinterpret_cast<const std::uint8_t*>(head),
                           reinterpret_cast<const std::uint8_t*>(head) + sizeof head);
            message.insert(message.end(), record.begin(), record.end());
        } else {
            message = std::move(record);
        }
        netplay_handle_received(PEER, addressee, message.data(), static_cast<std::uint32_t>(message.size()));
        check_onward(addressee);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool once = [] {
        fuzz::fresh_engine();
        fuzz::define_net_world_classes();
        define_ctfbase_class();
        define_ctfflag_class();
        projectile_kind(0)->damage = 500;
        return true;
    }();
    static const bool ok = ready();
    (void)once;
    if (!ok || size < 1 || size > 4000)
        return 0;
    clear_remote_objects();
    if (netmaster_list)
        list_clear(netmaster_list);
    if (!ctfflags_list)
        ctfflags_list = list_new();
    list_clear(ctfflags_list);
    fuzz::fresh_engine();
    stop_set_sink(abort_on_stop);
    send_msg0(new_object(gamectrl_class), getsym("set_vars"));
    settings.explosion_limit = 1000;
    netgame_reset_state();
    bind_net_links();
    net.created = net.host = net.ctf = 1;
    net.host_player = netplay_state()->local.id;
    net_vars.is_host = 1;
    if (!net_replication_running())
        net_replication_start();
    netobj_init();
    player_id = new_object(k_mobile_class);
    instance_of<sWorld>(player_id)->strength = 1000;
    attach_object(player_id);
    const Object_id flag = new_ctf_flag(0, {4000, 0, 0}, identity_matrix, "flag.fsd", 2);
    const Object_id shared = new_object(pickup_class);
    attach_object(shared);
    send_object_create(0, shared, "");
    fair_craft(FAIR[0], 1);
    fair_craft(FAIR[1], 2);
    const Object_id fair[2] = {fair_copy(0), fair_copy(1)};
    if (!standing(fair[0]) || !standing(fair[1]) || !standing(flag))
        std::abort();

    receive_records(data, size);
    // What belongs to the others is theirs still.
    for (std::int32_t i = 0; i < 2; ++i)
        if (fair_copy(i) != fair[i] || !standing(fair[i]))
            std::abort();
    if (!standing(flag) || !ctfflag_of(flag))
        std::abort();
    world_flush_queues();
    return 0;
}
