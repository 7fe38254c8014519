// Fuzzes the readers of the designer's link and animation files: an event
// list from a state file, the event keys of a parameter block, and an anim
// list (its entries, events and the level probing of its animation files).
// The first byte picks the reader.
#include "Code/objects/k_anim.h"
#include "Code/objects/kbase.h"
#include "Code/objects/kmobile.h"
#include "Code/objects/reporter.h"
#include "World/param.h"
#include "World/shape.h"

#include "engine_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::fresh_engine();
    static bool once = [] {
        define_k_base_class();
        define_k_world_class();
        define_k_mobile_class();
        return true;
    }();
    (void)once;
    if (size < 1)
        return 0;
    const std::uint8_t kind = data[0] % 3;
    ++data;
    --size;
    if (kind == 0) {
        fuzz::write_file("list.txt", data, size);
        Event_list lists[3]{};
        if (sfile* f = sfopen(fuzz::folder_path(), "list.txt", "r")) {
            for (Event_list& l : lists)
                load_event_list(&l, f);
            sfclose(f);
        }
        for (Event_list& l : lists)
            free_event_targets(&l);
    } else if (kind == 1) {
        sParam_block block{};
        param_set_text(&block, std::string(reinterpret_cast<const char*>(data), size).c_str());
        Event_list lists[3]{};
        read_object_events(lists, &block);
        read_volume_events(lists, &block);
        for (Event_list& l : lists)
            free_event_targets(&l);
    } else {
        // A one-node animation for the entries to name, at levels 0 and 1.
        static const char anim[] = "ZRQAnimation 1 1 0 3\nn \"n\" 0 0 0 0 0\n-2 x\n";
        fuzz::write_file("walk0.fkf", reinterpret_cast<const std::uint8_t*>(anim), sizeof anim - 1);
        fuzz::write_file("walk1.fkf", reinterpret_cast<const std::uint8_t*>(anim), sizeof anim - 1);
        fuzz::write_file("thing.lst", data, size);
        set_shape_dir(fuzz::folder_path());
        const Object_id id = new_object(k_mobile_class);
        try {
            free_object_anim(attach_anim_list("thing.lst", id));
        } catch (const fuzz::Stopped&) {
            fuzz::reset_files();
        }
        k_anim_reset_state();
        free_anim_cache();
    }
    return 0;
}
