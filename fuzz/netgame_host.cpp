// The network records of one peer through the receive path of a session's
// host that plays with two fair players beside it: the game's own handlers of
// the scores, teams, texts and flags are bound, the host keeps its craft and
// a flag, and each fair player has its craft copy here. The input is
// the peer's records back to back: a type byte (type - 10), a 16-bit length,
// the record behind its type word. Whatever the peer sends, the fair players'
// craft copies and the host's flag stay; a stop() is a fault.
#include "Code/app/collvol.h"
#include "Code/app/ctf.h"
#include "Code/app/explode.h"
#include "Code/app/gamectrl.h"
#include "Code/app/gamevars.h"
#include "Code/app/kbase.h"
#include "Code/app/kmobile.h"
#include "Code/app/light.h"
#include "Code/app/netgame.h"
#include "Code/app/netmsg.h"
#include "Code/app/netobj.h"
#include "Code/app/netrep.h"
#include "Code/app/objlists.h"
#include "Code/app/objsound.h"
#include "Code/app/pickup.h"
#include "Code/app/realobj.h"
#include "Code/app/settings.h"
#include "Code/app/weapons.h"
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

    fuzz::dispatch_records(PEER, data, size);
    // What belongs to the others is theirs still.
    for (std::int32_t i = 0; i < 2; ++i)
        if (fair_copy(i) != fair[i] || !standing(fair[i]))
            std::abort();
    if (!standing(flag) || !ctfflag_of(flag))
        std::abort();
    world_flush_queues();
    return 0;
}
