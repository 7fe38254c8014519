// Map-file reader on arbitrary text: every input either loads or ends in the
// reader's stop message, never in a crash or an overrun.
#include "core/map.h"
#include "core/stop.h"
#include "core/symbol.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

struct Stopped {};
void throw_stop(const char*, const char*, int)
{
    throw Stopped{};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool ready = false;
    if (!ready) {
        sym_setup();
        stop_set_sink(throw_stop);
        ready = true;
    }
    // A copy of exactly `size` bytes, so a read past the end is caught.
    const std::vector<char> text(data, data + size);
    map_setup();
    try {
        map_load_text("fuzz.iom", text.data(), text.size());
    } catch (const Stopped&) {
        stop_reset();
        stop_set_sink(throw_stop);
    }
    map_tidyup();
    return 0;
}
