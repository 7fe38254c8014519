// Fuzzes the picture readers: the first byte picks PCX, TARGA, surface
// texture, UFN or fixed-height font, and whether image faults stop or are
// collected (the viewer's form); the rest is the file.
#include <optional>

#include "core/stop.h"
#include "fuzz_support.h"
#include "Graph/fixfont.h"
#include "Graph/image.h"
#include "Graph/texfile.h"
#include "Graph/ufn.h"
#include "tests/Graph/memory_driver.h"

namespace {

// Each input is loaded by one reader and released at once. A stop() inside a reader is thrown as
// Stopped, which unwinds to the entry function; there the file layer is reset before the next
// input.
struct Stopped {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static bool once = [] {
        bind_memory_driver(false);
        alloc_colour_buffers();
        return true;
    }();
    (void)once;
    stop_reset();
    stop_set_sink([](const char*, const char*, int) { throw Stopped{}; });
    // The remainder picks the reader and the quotient's low bit the fault mode: byte 7 gives kind
    // 2, the surface texture, with 7 / 5 = 1, so soft faults are on.
    const std::uint8_t kind = data[0] % 5;
    // Declared outside the try block so that, once emplaced, it lives through the load and the
    // catch until the function returns.
    std::optional<Soft_image_faults> soft;
    if ((data[0] / 5) & 1)
        soft.emplace();
    ++data;
    --size;
    try {
        switch (kind) {
        case 0:
            fuzz::write_file("f.pcx", data, size);
            free_file_surface(create_file_surface(SURF_TEXTURE, 16, 16, 2, 0, fuzz::folder_path(), "f.pcx", 3, 1));
            break;
        case 1:
            fuzz::write_file("f.tga", data, size);
            free_file_surface(create_file_surface(0, 8, 8, 0, 0, fuzz::folder_path(), "f.tga", 1, 2));
            break;
        case 2:
            fuzz::write_file("f.sur", data, size);
            // The detail, 0 to 3, follows the file's length without the selector byte: 6 bytes
            // give 2.
            set_texture_detail(size & 3);
            free_texture_file(load_texture_file(fuzz::folder_path(), "f.sur", SURF_TEXTURE));
            break;
        case 3:
            delete ufn_parse(data, size);
            break;
        default:
            delete fixed_font_parse(data, size);
            break;
        }
    } catch (const Stopped&) {
        fuzz::reset_files();
    }
    return 0;
}
