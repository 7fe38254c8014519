// Fuzzes the text palette reader and its inverse table: the input is the
// palette file, and what follows a "@@" in it is the ".FPI" file beside it.
#include "core/stop.h"
#include "fuzz_support.h"
#include "Graph/image.h"
#include "tests/Graph/memory_driver.h"

#include <cstring>

namespace {

struct Stopped {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool once = [] {
        bind_memory_driver(true);
        alloc_colour_buffers();
        fuzz::folder();
        return true;
    }();
    (void)once;
    stop_reset();
    stop_set_sink([](const char*, const char*, int) { throw Stopped{}; });
    std::size_t text = size;
    for (std::size_t i = 0; i + 1 < size; ++i)
        if (data[i] == '@' && data[i + 1] == '@') {
            text = i;
            break;
        }
    fuzz::write_file("P.FCD", data, text);
    if (text < size)
        fuzz::write_file("P.FPI", data + text + 2, size - text - 2);
    else
        std::remove((fuzz::folder() + "P.FPI").c_str());
    // The range comes from the input too, so that entries outside it are tried.
    const std::int32_t first = size ? data[0] % 8 : 0;
    const std::int32_t last = size > 1 ? 248 + data[1] % 16 : 255;
    try {
        load_palette_file(fuzz::folder_path(), "P.FCD", first, last);
    } catch (const Stopped&) {
        fuzz::reset_files();
    }
    return 0;
}
