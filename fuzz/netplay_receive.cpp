// The network wrapper's receive walk over one message from a peer. The first
// byte chooses the sender: 0 makes it a system message, anything else a player.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/netplay.h"

#include "net_support.h"

namespace {

volatile std::uint32_t sink;

// Reads every byte it is given, so that a length past the data shows.
void touch(std::uint32_t sender, void* message, std::uint32_t length)
{
    std::uint32_t sum = sender;
    for (std::uint32_t i = 0; i < length; ++i)
        sum += static_cast<const std::uint8_t*>(message)[i];
    sink = sum;
}

bool ready()
{
    if (!fuzz::host_udp_session())
        return false;
    for (std::int32_t type = 1; type <= 24; ++type)
        netplay_add_handler(type, touch);
    return true;
}

// Players added by one input are taken away again before the next.
void forget_remote_players()
{
    std::vector<std::uint32_t> ids;
    for (sNet_player* p = netplay_next_player(nullptr); p; p = netplay_next_player(p))
        if (p != &netplay_state()->local)
            ids.push_back(p->id);
    for (std::uint32_t id : ids) {
        std::uint8_t del[8] = {NET_SYS_DELETE_PLAYER, 0, 0, 0};
        std::memcpy(del + 4, &id, 4);
        netplay_dispatch(0, del, sizeof del);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool ok = ready();
    if (!ok || size == 0 || size > 70000)
        return 0;
    const std::uint32_t sender = data[0] == 0 ? 0 : 0x2002;
    // An exact-size copy, so that any read past the message is caught.
    std::vector<std::uint8_t> message(data + 1, data + size);
    netplay_dispatch(sender, message.data(), std::uint32_t(message.size()));
    forget_remote_players();
    return 0;
}
