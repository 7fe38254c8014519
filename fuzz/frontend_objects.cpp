// Fuzzes the readers of the front end's objects and the cockpit parts: menu
// items, front-end trigger volumes and cockpit parts. The first byte picks
// the class (its value modulo 3) and the reader (a parameter block when below
// 128, else a state file).
#include "Code/actors/hudobj.h"
#include "Code/objects/guimenu.h"
#include "Code/objects/kbase.h"
#include "Code/objects/kmobile.h"
#include "Code/objects/light.h"
#include "Code/objects/objlists.h"
#include "Code/objects/volume.h"
#include "core/list.h"

#include "engine_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::fresh_engine();
    static bool once = [] {
        define_k_base_class();
        define_light_class();
        bind_light_links();
        define_k_world_class();
        define_volume_class();
        define_k_mobile_class();
        define_guimenu_class();
        define_guivol_class();
        define_hudobj_class();
        return true;
    }();
    (void)once;
    if (!lights_list)
        lights_list = list_new();
    if (size < 1)
        return 0;
    sClass* const classes[3] = {guimenu_class, guivol_class, hudobj_class};
    sClass* cls = classes[data[0] % 3];
    const bool state = data[0] >= 128;
    ++data;
    --size;
    fuzz::read_into_object(new_object(cls), state, data, size);
    return 0;
}
