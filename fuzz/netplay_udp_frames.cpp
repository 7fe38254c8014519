// The UDP provider's frame readers over a conversation with one peer. The
// first byte chooses the side (modulo 3: 0 a host hearing a joiner, 1 a joiner
// hearing its host, 2 a joiner hearing another joiner on a link); then frames
// follow, each as a two-byte little-endian length, a channel byte and the
// frame's bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/netplay_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || !net_udp_probe_start(static_cast<Net_probe_side>(data[0] % 3)))
        return 0;
    std::size_t at = 1;
    while (size - at >= 3) {
        const std::size_t length = std::size_t(data[at]) | std::size_t(data[at + 1]) << 8;
        const std::uint8_t channel = data[at + 2] & 1;
        at += 3;
        if (length > size - at)
            break;
        // An exact-size copy, so that any read past the frame is caught.
        const std::vector<std::uint8_t> frame(data + at, data + at + length);
        net_udp_probe_frame(frame.data(), frame.size(), channel);
        at += length;
    }
    return 0;
}
