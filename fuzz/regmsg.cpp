// The registered-message datagrams that other programs of the user send to a
// program's local socket: messages by name and requests to raise a window.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/window.h"

namespace {

bool ready()
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    plat_register_message("KorvFuzzMessage");
    plat_register_message("korvfuzzother");
    // A window of a class the raise requests may name, and for posted messages.
    return plat_window_create("KorvFuzz", "fuzz", 0, 0, 64, 48, PLAT_WS_OVERLAPPED, nullptr) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool ok = ready();
    (void)ok;
    // An exact-size copy, so that any read past the datagram is caught.
    const std::vector<unsigned char> datagram(data, data + size);
    plat_window_take_datagram(datagram.data(), datagram.size());
    Plat_msg m;
    while (plat_peek_message(&m, true)) {
    }
    return 0;
}
