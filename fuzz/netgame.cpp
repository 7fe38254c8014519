// The receive path of the game's network messages: every record a peer may
// send, handed to the game's handlers as the wrapper hands it over. The first
// byte picks the type (10 to 24), the rest is the record behind its type word.
// The world holds the local craft, a shared object and copies made by earlier
// records of the same input. A stop() here is a fault: a peer's record may
// never end the game, so the sink aborts.
#include "Code/app/collvol.h"
#include "Code/app/explode.h"
#include "Code/app/gamectrl.h"
#include "Code/app/gamevars.h"
#include "Code/app/kbase.h"
#include "Code/app/kmobile.h"
#include "Code/app/light.h"
#include "Code/app/netmsg.h"
#include "Code/app/netobj.h"
#include "Code/app/netrep.h"
#include "Code/app/objlists.h"
#include "Code/app/objsound.h"
#include "Code/app/pickup.h"
#include "Code/app/realobj.h"
#include "Code/app/settings.h"
#include "core/list.h"
#include "framework/netplay.h"

#include "engine_support.h"
#include "net_support.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint32_t PEER = 0x2002;

void abort_on_stop(const char*, const char*, int) { std::abort(); }

bool ready()
{
    if (!fuzz::host_udp_session())
        return false;
    // The peer, as the service announces it.
    std::uint8_t add[NET_SYS_ADD_PLAYER_BYTES] = {NET_SYS_ADD_PLAYER, 0, 0, 0, 1};
    std::memcpy(add + 8, &PEER, 4);
    std::memcpy(add + NET_SYS_LONG_NAME_AT, "peer", 5);
    netplay_dispatch(0, add, sizeof add);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool once = [] {
        fuzz::fresh_engine();
        define_k_base_class();
        define_light_class();
        define_gamectrl_class();
        define_objsound_class();
        define_k_world_class();
        define_collvol_class();
        define_k_mobile_class();
        define_netobj_class();
        define_realobj_class();
        define_pickup_class();
        define_explode_class();
        return true;
    }();
    static const bool ok = ready();
    (void)once;
    if (!ok || size < 1 || size > 4000)
        return 0;
    clear_remote_objects();
    if (netmaster_list)
        list_clear(netmaster_list);
    fuzz::fresh_engine();
    stop_set_sink(abort_on_stop);
    send_msg0(new_object(gamectrl_class), getsym("set_vars"));
    settings.explosion_limit = 1000;
    if (!net_replication_running())
        net_replication_start();
    netobj_init();
    player_id = new_object(k_mobile_class);
    attach_object(player_id);
    const Object_id shared = new_object(pickup_class);
    attach_object(shared);
    send_object_create(0, shared, "");

    // Records back to back: a type byte, a 16-bit length, the bytes.
    std::size_t at = 0;
    while (at + 3 <= size) {
        const std::int32_t type = 10 + data[at] % 15;
        const std::size_t length = std::min<std::size_t>(data[at + 1] | data[at + 2] << 8, size - at - 3);
        at += 3;
        // An exact-size copy, so that any read past the record is caught.
        std::vector<std::uint8_t> message(4 + length);
        std::memcpy(message.data(), &type, 4);
        std::memcpy(message.data() + 4, data + at, length);
        at += length;
        netplay_dispatch(PEER, message.data(), static_cast<std::uint32_t>(message.size()));
        frame_step = 16;
        world_update(2);
    }
    world_flush_queues();
    return 0;
}
