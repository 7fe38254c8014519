// Helpers of the fuzz targets that load shapes: the memory display driver, the
// view library and the shape folder (the scratch folder) set up once, and the
// shape folder set up again after a stop.
#pragma once

#include "Graph/gview.h"
#include "tests/Graph/memory_driver.h"
#include "World/shape.h"

#include "engine_support.h"

namespace fuzz {

inline void shapes_once()
{
    static bool once = [] {
        bind_memory_driver(false);
        init_view();
        folder();
        setup_shape("");
        return true;
    }();
    (void)once;
}

// After a stopped load: the file layer's tidy-up frees every search path, the
// shapes' too.
inline void shapes_after_stop()
{
    reset_files();
    set_shape_dir(nullptr);
    set_shape_texture_dir(nullptr);
    setup_shape("");
}

}  // namespace fuzz
