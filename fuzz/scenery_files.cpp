// Fuzzes the scenery's data files, both outside input: the star map
// "STARMAP.FSM" (the first byte even), drawn once when it reads, and the
// surface types "surfaces.dat" (odd), stepped through a few frames.
#include "Code/objects/starfield.h"
#include "Code/objects/surface.h"
#include "Code/objects/utils.h"
#include "core/stop.h"
#include "framework/app_loop.h"

#include "engine_support.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    stop_reset();
    stop_set_sink(fuzz::throw_on_stop);
    const bool stars = (data[0] & 1) == 0;
    fuzz::write_file(stars ? STARMAP_FILE : SURFACES_FILE, data + 1, size - 1);
    data_spath = fuzz::folder_path();
    try {
        if (stars) {
            if (load_starmap(nullptr, nullptr))
                for (std::int32_t k = 0; k < STARMAP_OCTANTS; ++k)
                    star_octant(k, nullptr);
            free_starmap();
        } else {
            read_surfaces_dat();
            frame_time = 7;
            for (int i = 0; i < 8; ++i)
                animate_surface_types();
        }
    } catch (const fuzz::Stopped&) {
        fuzz::reset_files();
    }
    free_surface_types();
    return 0;
}
