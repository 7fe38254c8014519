/*
 * Binds the replication links, then the game hooks, under one "network" step.
 */
#include "Code/net/network_links.h"

#include "Code/net/netgame.h"
#include "Code/net/netobj.h"
#include "Code/objects/slots.h"

void bind_network_links()
{
    const Binding_step step("network");
    bind_netobj_links();
    bind_netgame_hooks();
}
