// Fuzzes the ".FSI" companion file of a shape whose polygon takes an image
// texture: the input after its first byte is the companion file; the first
// byte's low bit sets the texture-detail switch (image textures halved).
#include "World/shptex.h"
#include "shape_support.h"

#include <cstring>
#include <vector>

namespace {

// An 8 x 8 picture of 8-bit pixels: the header, then each line as one run.
std::vector<std::uint8_t> small_pcx()
{
    std::vector<std::uint8_t> pcx(128, 0);
    pcx[0] = 10;  // maker
    pcx[1] = 5;   // version
    pcx[2] = 1;   // run-length encoded
    pcx[3] = 8;   // bits per pixel
    pcx[8] = 7;   // last column
    pcx[10] = 7;  // last row
    pcx[65] = 1;  // planes
    pcx[66] = 8;  // bytes per line
    for (int line = 0; line < 8; ++line) {
        pcx.push_back(0xC0 | 8);
        pcx.push_back(static_cast<std::uint8_t>(line * 16));
    }
    return pcx;
}

void write_text(const char* name, const char* text)
{
    fuzz::write_file(name, reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    fuzz::fresh_engine();
    fuzz::shapes_once();
    static bool once = [] {
        const std::vector<std::uint8_t> pcx = small_pcx();
        fuzz::write_file("t.pcx", pcx.data(), pcx.size());
        write_text("t.fsd", "1 ZRQShape 1 100 3 0 0 0 200 0 0 0 200 0 1 105 3 0 1 2");
        write_text("t.FTI", "tex 2\nt.pcx\n8 8\n1 3  0 0  7 0  7 7\n");
        return true;
    }();
    (void)once;
    set_texture_halving(data[0] & 1);
    fuzz::write_file("t.FSI", data + 1, size - 1);
    try {
        shape_free(shape_load("t.fsd", false));
    } catch (const fuzz::Stopped&) {
        fuzz::shapes_after_stop();
    }
    return 0;
}
