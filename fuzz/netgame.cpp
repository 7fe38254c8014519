// The receive path of the game's network messages: every record a peer may
// send, handed to the game's handlers as the wrapper hands it over. The first
// byte picks the type (10 to 24), the rest is the record behind its type word.
// The world holds the local craft, a shared object and copies made by earlier
// records of the same input. A stop() here is a fault: a peer's record may
// never end the game, so the sink aborts.
#include "Code/actors/explode.h"
#include "Code/actors/pickup.h"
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

void abort_on_stop(const char*, const char*, int) { std::abort(); }

bool ready()
{
    if (!fuzz::host_udp_session())
        return false;
    fuzz::announce_player(PEER, "peer");
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool once = [] {
        fuzz::fresh_engine();
        fuzz::define_net_world_classes();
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

    fuzz::dispatch_records(PEER, data, size);
    world_flush_queues();
    return 0;
}
