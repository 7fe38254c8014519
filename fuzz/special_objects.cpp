// Fuzzes the world-file readers and state-file loaders of the stationary and
// special robots, the keybot, the robot generator with its stand and the
// tracking gun. The first byte picks the class (its value modulo 8) and the
// reader (a parameter block when below 128, else a state file).
#include "Code/actors/brain.h"
#include "Code/actors/droidgen.h"
#include "Code/actors/keybot.h"
#include "Code/actors/robot.h"
#include "Code/actors/sled.h"
#include "Code/actors/stillbot.h"
#include "Code/actors/tracker.h"
#include "Code/objects/gamectrl.h"
#include "Code/objects/kbase.h"
#include "Code/objects/kmobile.h"
#include "Code/objects/realobj.h"
#include "Code/objects/reporter.h"

#include "engine_support.h"
#include "game_classes.h"


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::fresh_engine();
    static bool once = [] {
        fuzz::define_base_game_classes();
        define_keybot_class();
        define_robot_class();
        bind_robot_links();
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
    fuzz::read_into_object(new_object(cls), state, data, size);
    return 0;
}
