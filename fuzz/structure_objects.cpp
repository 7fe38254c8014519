// Fuzzes the world-file readers and state-file loaders of the level's moving
// structure: doors, morphing doors, speed doors, fans, moving walls, switches
// and pickups. The first byte picks the class (its value modulo 7) and the
// reader (a parameter block when below 128, else a state file).
#include "Code/actors/pickup.h"
#include "Code/objects/collvol.h"
#include "Code/objects/door.h"
#include "Code/objects/fdoor.h"
#include "Code/objects/gravity.h"
#include "Code/objects/kbase.h"
#include "Code/objects/kmobile.h"
#include "Code/objects/movwall.h"
#include "Code/objects/realobj.h"
#include "Code/objects/reporter.h"
#include "Code/objects/switch.h"
#include "Code/objects/volume.h"
#include "Code/objects/wind.h"

#include "engine_support.h"


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::fresh_engine();
    static bool once = [] {
        define_k_base_class();
        define_k_world_class();
        define_collvol_class();
        define_volume_class();
        define_gravity_class();
        define_wind_class();
        define_damping_class();
        define_k_mobile_class();
        define_realobj_class();
        define_pickup_class();
        define_door_classes();
        define_reporter_class();
        define_f_door_class();
        define_fan_classes();
        define_switch_class();
        define_movwall_classes();
        return true;
    }();
    (void)once;
    if (size < 1)
        return 0;
    sClass* const classes[7] = {door_class, morpdoor_class, f_door_class, fan_class,
                                movwall_class, switch_class, pickup_class};
    sClass* cls = classes[data[0] % 7];
    const bool state = data[0] >= 128;
    ++data;
    --size;
    fuzz::read_into_object(new_object(cls), state, data, size);
    return 0;
}
