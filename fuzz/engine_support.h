// Helpers for fuzz targets that run the engine's loaders: a fresh object
// table with the engine classes, and stop() turned into an exception so that a
// rejected input ends the run instead of the process.
#pragma once

#include "core/stop.h"
#include "core/symbol.h"
#include "Graph/gmath.h"
#include "World/base.h"
#include "World/class.h"
#include "World/param.h"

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

// The object reads the input: a state file (its load_state) when `state`,
// else a parameter block (its fd_read); then it gets four updates. A stop
// ends the input as rejected.
inline void read_into_object(Object_id id, bool state, const std::uint8_t* data, std::size_t size)
{
    try {
        if (state) {
            write_file("state.txt", data, size);
            if (sfile* f = sfopen(folder_path(), "state.txt", "r")) {
                send_msg1(id, engine_sel.load_state, to_msg(f));
                sfclose(f);
            }
        } else {
            sParam_block block{};
            param_set_text(&block, std::string(reinterpret_cast<const char*>(data), size).c_str());
            send_msg1(id, engine_sel.fd_read, to_msg(&block));
        }
        for (int i = 0; i < 4; ++i)
            send_msg0(id, engine_sel.update);
    } catch (const Stopped&) {
        reset_files();
    }
}

}  // namespace fuzz
