// Fuzzes the player craft's constants file "player.dat", outside input: any
// text either loads or stops with its message.
#include "Code/app/bodyship.h"
#include "Code/app/utils.h"
#include "core/stop.h"

#include "fuzz_support.h"

namespace {

struct Stopped {};

void throw_on_stop(const char*, const char*, int) { throw Stopped{}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    stop_reset();
    stop_set_sink(throw_on_stop);
    fuzz::write_file("player.dat", data, size);
    data_spath = fuzz::folder_path();
    try {
        read_bodyship_variables("player.dat");
    } catch (const Stopped&) {
        fuzz::reset_files();
    }
    bodyship_reset_state();
    return 0;
}
