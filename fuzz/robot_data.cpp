// Fuzzes the robots' data files, all outside input: the first byte picks
// "roco.dat" (0), "pickups.dat" (1) or a level's robnav file (2); the rest is
// the file's text. A robnav file is read into a world holding two placed
// nodes, and the graph is saved again.
#include "Code/actors/robnav.h"
#include "Code/actors/robot.h"
#include "Code/actors/roco.h"
#include "Code/objects/gamectrl.h"
#include "Code/objects/kbase.h"
#include "Code/objects/kmobile.h"
#include "Code/objects/objlists.h"
#include "Code/objects/realobj.h"
#include "Code/objects/reporter.h"
#include "core/list.h"

#include "engine_support.h"
#include "game_classes.h"

#include <string>

namespace {

sRobot_class robot_defaults;
sRobot_arm_class reaper_defaults;
sRobot_arm_class* reaper = nullptr;

void define_classes()
{
    static bool once = [] {
        fuzz::fresh_engine();
        fuzz::define_base_game_classes();
        define_robot_class();
        bind_robot_links();
        define_robnav_class();
        bind_robnav_links();
        reaper = static_cast<sRobot_arm_class*>(
            new_class(sizeof(sRobot_arm_class), "Reaper", sizeof(sRobot), robot_class));
        reaper->arm.burst_size = 1;
        robot_defaults = *static_cast<sRobot_class*>(robot_class);
        reaper_defaults = *reaper;
        return true;
    }();
    (void)once;
}

void place_node(const char* name, const GVector& at)
{
    Object_id id = new_object(robnav_class);
    sRobnav* n = robnav_of(id);
    n->pos = at;
    n->name = getsym(name);
    n->name->value = make_object_cell(id);
    add_to_robnav_list(id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    define_classes();
    fuzz::fresh_engine();
    send_msg0(new_object(gamectrl_class), getsym("set_vars"));
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        switch (data[0] % 3) {
        case 0: parse_robot_coefficients(text, "roco.dat"); break;
        case 1:
            parse_robot_pickups(text, "pickups.dat");
            if (pickup_table_count())
                find_pickup_table("robot_ammo");
            break;
        default:
            place_node("hall", {0, 0, 0});
            place_node("door", {0, 0, 40960});
            parse_robnav_text(text, "level.dan");
            save_robnav_file_named(fuzz::folder_path(), "out.dan");
            break;
        }
    } catch (const fuzz::Stopped&) {
        fuzz::reset_files();
    }
    // Each input starts from the registered class data.
    *static_cast<sRobot_class*>(robot_class) = robot_defaults;
    *reaper = reaper_defaults;
    free_pickup_tables();
    if (robnavs_list)
        list_clear(robnavs_list);
    return 0;
}
