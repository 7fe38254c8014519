// The world-object set-up the benchmarks share: a fresh object table, the
// graphics system with the viewer at a point, and the classes of moving
// objects on one game controller's role lists.
#pragma once

#include "Code/objects/collvol.h"
#include "Code/objects/gamectrl.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/kbase.h"
#include "Code/objects/kmobile.h"
#include "core/symbol.h"
#include "Graph/gmatrix.h"
#include "Graph/gscreen.h"
#include "Graph/gview.h"
#include "World/object.h"

// Call once; `more_classes` registers further classes before the controller.
inline void setup_bench_world(const GVector& viewer, void (*more_classes)() = nullptr)
{
    sym_setup();
    sym_make_constants();
    init_trig_tables();
    reset_object_table();
    object_system_init();
    reset_game_vars();
    GConfig config;
    setup_graphics(config);
    static GMatrix eye = identity_matrix;
    move_viewer(viewer, &eye);
    define_k_base_class();
    define_gamectrl_class();
    define_k_world_class();
    define_collvol_class();
    define_k_mobile_class();
    if (more_classes)
        more_classes();
    send_msg0(new_object(gamectrl_class), getsym("set_vars"));
}
