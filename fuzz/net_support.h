// Helper for the fuzz targets of the network receive path: the memory pools and
// a session of our own hosted on the UDP service, as the game opens one.
#pragma once

#include "core/list.h"
#include "core/pool.h"
#include "framework/netplay.h"

namespace fuzz {

// False when the service or the session cannot be had on this machine.
inline bool host_udp_session()
{
    mem_init();
    list_init_pools();
    plat_net_set_port(0);
    if (!netplay_init())
        return false;
    sNet_provider* udp = nullptr;
    for (sNet_provider* p = netplay_next_provider(nullptr); p; p = netplay_next_provider(p))
        if (p->guid == NET_PROVIDER_UDP)
            udp = p;
    if (!udp || !netplay_select_provider(udp))
        return false;
    Net_session_desc desc;
    netplay_make_session_desc(&desc, nullptr, "fuzz", 4, nullptr, 0, 0, 0, 0);
    return netplay_create_session(&desc, "local", "l");
}

}  // namespace fuzz
