// Fuzzes the trigger volumes' readers: the first byte picks a world file whose
// volume blocks are read (then a few passes of the volumes over a moving
// object inside them), or an objects data file of volume state lines.
#include "Code/objects/gravity.h"
#include "Code/objects/kbase.h"
#include "Code/objects/kmobile.h"
#include "Code/objects/message.h"
#include "Code/objects/objlists.h"
#include "Code/objects/transit.h"
#include "Code/objects/visual.h"
#include "Code/objects/volume.h"
#include "Code/objects/wind.h"
#include "core/list.h"
#include "World/objfile.h"
#include "World/worldfile.h"

#include "engine_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::fresh_engine();
    static bool once = [] {
        define_k_base_class();
        define_k_world_class();
        define_volume_class();
        define_gravity_class();
        define_pgravity_class();
        define_blkhole_class();
        define_visual_class();
        define_transit_class();
        define_teleport_class();
        define_message_class();
        define_wind_class();
        define_damping_class();
        define_booster_class();
        define_netcntl_class();
        define_k_mobile_class();
        return true;
    }();
    (void)once;
    if (size < 1)
        return 0;
    const bool state = data[0] & 1;
    reset_volume_lists();
    if (transits_list)
        list_clear(transits_list);
    fuzz::write_file("volumes.txt", data + 1, size - 1);
    try {
        if (state) {
            load_objects_file(fuzz::folder_path(), "volumes.txt");
        } else if (load_worldfile(fuzz::folder_path(), "volumes.txt", nullptr)) {
            const Object_id probe = new_object(k_mobile_class);
            k_mobile_of(probe)->vflags = -1;
            set_list_membership(probe, LIST_VOLUME_TESTED);
            for (int pass = 0; pass < 3; ++pass) {
                update_volumes();
                world_flush_queues();
            }
        }
    } catch (const fuzz::Stopped&) {
        fuzz::reset_files();
    }
    world_kill_all();
    return 0;
}
