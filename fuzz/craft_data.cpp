// Fuzzes the player craft's data files, outside input: the constants file
// "player.dat" and the cockpit's spring coefficients "inertial.dat". Any text
// either loads or stops with its message, and the spring it sets up steps
// without fault however hard it is pushed.
#include "Code/actors/bodyship.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/inertial.h"
#include "Code/objects/utils.h"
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
    fuzz::write_file("inertial.dat", data, size);
    data_spath = fuzz::folder_path();
    try {
        load_cockpit_coefficients("inertial.dat");
        frame_step = 144;
        GVector offset{};
        GAngles angles{};
        for (int i = 0; i < 8; ++i)
            cockpit_spring_step(&offset, &angles, 3e38f, -3e38f, 1e6f, -1e6f, 1e30f, 0.5f);
    } catch (const Stopped&) {
        fuzz::reset_files();
    }
    inertial_reset_state();
    return 0;
}
