// Fuzzes the viewer's "project.dat", read from the folder it runs in: its last
// word names the folder of the shapes and their textures.
#include "shapeview/viewer.h"
#include "World/shape.h"

#include "engine_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::fresh_engine();
    static bool once = [] {
        fuzz::folder();  // the current folder, where the viewer looks
        setup_shape("");
        return true;
    }();
    (void)once;
    fuzz::write_file("project.dat", data, size);
    try {
        viewer_read_project();
        shape_free(shape_try_find("none.fsd"));
    } catch (const fuzz::Stopped&) {
        fuzz::reset_files();
    }
    return 0;
}
