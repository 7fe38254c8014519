// The UDP provider's discovery: a datagram on a host's socket (first byte
// even) or an answer read by an enumerating joiner (first byte odd).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/netplay_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // An exact-size copy, so that any read past the datagram is caught.
    const std::vector<std::uint8_t> datagram(data + 1, data + size);
    if ((data[0] & 1) == 0) {
        if (!net_udp_probe_start(Net_probe_side::host))
            return 0;
        // Discovery must never amplify: no answer is larger than its query.
        const std::size_t answer = net_udp_probe_query(datagram.data(), datagram.size());
        if (answer > datagram.size())
            std::abort();
    } else {
        Net_session_desc desc;
        net_udp_probe_answer(datagram.data(), datagram.size(), &desc);
    }
    return 0;
}
