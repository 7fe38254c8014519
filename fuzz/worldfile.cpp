// Fuzzes the world-file loader: header, records, positions, blocks.
#include "World/worldfile.h"

#include "engine_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::fresh_engine();
    fuzz::write_file("level.dat", data, size);
    try {
        load_worldfile(fuzz::folder_path(), "level.dat", nullptr);
    } catch (const fuzz::Stopped&) {
        fuzz::reset_files();
    }
    // Runs after a stopped load too, since objects made before the stop would otherwise carry over
    // into the next input.
    world_kill_all();
    return 0;
}
