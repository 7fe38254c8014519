// Helpers for fuzz targets that run the engine's loaders: a fresh object
// table with the engine classes, and stop() turned into an exception so that a
// rejected input ends the run instead of the process.
#pragma once

#include "Graph/gmath.h"
#include "World/base.h"
#include "core/stop.h"
#include "core/symbol.h"

#include "fuzz_support.h"

namespace fuzz {

struct Stopped {};

inline void throw_on_stop(const char*, const char*, int)
{
    throw Stopped{};
}

// The classes are defined once (classes live for the run); each input gets an
// empty world and table.
inline void fresh_engine()
{
    static bool once = [] {
        sym_setup();
        sym_make_constants();
        init_trig_tables();
        reset_object_table();
        object_system_init();
        return true;
    }();
    (void)once;
    stop_reset();
    stop_set_sink(throw_on_stop);
    world_kill_all();
    for (Object_id id = 1; id < object_capacity(); ++id)
        destroy_object(id);
    object_table_rebuild(OBJECT_TABLE_START);
    sym_for_each(
        [](sSymbol* s, void*) {
            if (s->value.tag == CELL_OBJECT)
                s->value = make_nil_cell();
        },
        nullptr);
}

}  // namespace fuzz
