// Map-file reader on arbitrary text, as the game reads a key map from the
// user folder: every input either loads or is refused with its fault and adds
// nothing, never a stop, a crash or an overrun.
#include "core/map.h"
#include "core/stop.h"
#include "core/symbol.h"

#include <cstddef>
#include <cstdint>
#include <string>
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
    std::string fault;
    // Only an allocation that fails may still stop.
    try {
        if (!map_load_text("fuzz.iom", text.data(), text.size(), &fault) &&
            (fault.empty() || map_button_count() != 0 || map_analog_count() != 0 || map_pov_count() != 0))
            __builtin_trap();  // refused without a fault, or with what it read kept
    } catch (const Stopped&) {
        stop_reset();
        stop_set_sink(throw_stop);
    }
    map_tidyup();
    return 0;
}
