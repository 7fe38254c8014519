// Fuzzes the state loaders of the effect classes and the explosion section of
// the network create record. The first byte picks the input: its value
// modulo 6 gives Explode, Particle, Partline, Deadobj, BigExplode or the
// network record; a loaded object then runs a few updates.
#include "Code/actors/deadobj.h"
#include "Code/actors/debris.h"
#include "Code/actors/explode.h"
#include "Code/actors/particle.h"
#include "Code/actors/partline.h"
#include "Code/objects/gamectrl.h"
#include "Code/objects/kbase.h"
#include "Code/objects/kmobile.h"
#include "Code/objects/light.h"
#include "Code/objects/objsound.h"
#include "Code/objects/realobj.h"
#include "Code/shell/settings.h"

#include "engine_support.h"

// Every input starts from an emptied world, with the classes defined on the first run only. The
// rest of the input after the first byte becomes either an explosion record in memory or a state
// file for a new object, and world updates then drive whatever was made. A stop() on the way
// arrives as fuzz::Stopped and abandons that input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::fresh_engine();
    static bool once = [] {
        define_k_base_class();
        define_light_class();
        bind_light_links();
        define_gamectrl_class();
        define_objsound_class();
        bind_objsound_links();
        define_k_world_class();
        define_k_mobile_class();
        define_deadobj_class();
        bind_deadobj_links();
        define_realobj_class();
        define_explode_class();
        bind_explode_links();
        define_bigexplode_class();
        bind_debris_links();
        define_particle_class();
        define_partline_class();
        return true;
    }();
    (void)once;
    if (size < 1)
        return 0;
    send_msg0(new_object(gamectrl_class), getsym("set_vars"));
    settings.explosion_limit = 1000;
    // For example, 13 % 6 = 1 picks Particle and 11 % 6 = 5 the network record, so 0 to 4 index
    // the class table below.
    const int pick = data[0] % 6;
    ++data;
    --size;
    try {
        if (pick == 5) {
            Explosion_record r{};
            // Only a record that was read successfully is received, and updates run only if that
            // succeeds too.
            if (read_explosion_record(data, static_cast<std::int32_t>(size), &r) && receive_explosion(r))
                for (int i = 0; i < 4; ++i)
                    world_update(5);
        } else {
            sClass* const classes[5] = {explode_class, particle_class, partline_class, deadobj_class,
                                        bigexplode_class};
            const Object_id id = new_object(classes[pick]);
            fuzz::write_file("state.txt", data, size);
            if (sfile* f = sfopen(fuzz::folder_path(), "state.txt", "r")) {
                // The first word is consumed before load_state sees the stream; the width 31
                // leaves room for the terminator. With no word, loading is skipped but the updates
                // still run.
                char word[32];
                if (std::fscanf(f->stream, "%31s", word) == 1)
                    send_msg1(id, engine_sel.load_state, to_msg(f));
                sfclose(f);
            }
            for (int i = 0; i < 4; ++i)
                world_update(5);
        }
        world_flush_queues();
    } catch (const fuzz::Stopped&) {
        // A stop inside load_state skips sfclose, so the open file is closed here.
        fuzz::reset_files();
    }
    return 0;
}
