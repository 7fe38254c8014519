// Fuzzes the world-file readers and state-file loaders of the stationary and
// special robots, the keybot, the robot generator with its stand and the
// tracking gun. The first byte picks the class (its value modulo 8) and the
// reader (a parameter block when below 128, else a state file).
#include "Code/app/brain.h"
#include "Code/app/droidgen.h"
#include "Code/app/gamectrl.h"
#include "Code/app/kbase.h"
#include "Code/app/keybot.h"
#include "Code/app/kmobile.h"
#include "Code/app/realobj.h"
#include "Code/app/reporter.h"
#include "Code/app/robot.h"
#include "Code/app/sled.h"
#include "Code/app/stillbot.h"
#include "Code/app/tracker.h"
#include "World/param.h"

#include "engine_support.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::fresh_engine();
    static bool once = [] {
        define_k_base_class();
        define_gamectrl_class();
        define_k_world_class();
        define_k_mobile_class();
        define_realobj_class();
        define_reporter_class();
        define_keybot_class();
        define_robot_class();
        define_stillbot_class();
        define_brain_class();
        define_sled_class();
        define_droidgen_class();
        define_tracker_class();
        return true;
    }();
    (void)once;
    if (size < 1)
        return 0;
    send_msg0(new_object(gamectrl_class), getsym("set_vars"));
    sClass* const classes[8] = {keybot_class, droidgen_class,   rotstand_class, tracker_class,
                                brain_class,  sled_class, stillbot_class, stilldyn_class};
    sClass* cls = classes[data[0] % 8];
    const bool state = data[0] >= 128;
    ++data;
    --size;
    const Object_id id = new_object(cls);
    try {
        if (state) {
            fuzz::write_file("state.txt", data, size);
            if (sfile* f = sfopen(fuzz::folder_path(), "state.txt", "r")) {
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
    } catch (const fuzz::Stopped&) {
        fuzz::reset_files();
    }
    return 0;
}
