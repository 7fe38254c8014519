// Helpers of the fuzz targets for the files a player holds (save slots and
// replays): the classes of a level's state and the rules, either a few of
// their own or the game's whole set-up, the save folder and the load's
// message box and loading bar as no-ops, and a game being played.
#pragma once

#include "Code/actors/actors_links.h"
#include "Code/net/network_links.h"
#include "Code/objects/gamectrl.h"
#include "Code/objects/gamedef.h"
#include "Code/objects/folders.h"
#include "Code/objects/kbase.h"
#include "Code/objects/kmobile.h"
#include "Code/objects/objects_links.h"
#include "Code/objects/realobj.h"
#include "Code/objects/reporter.h"
#include "Code/objects/room.h"
#include "Code/objects/wall.h"
#include "Code/shell/dispatch.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/registry_list.h"
#include "Code/shell/savegame.h"
#include "core/input.h"
#include "Code/objects/registry.h"
#include "Graph/gview.h"
#include "Graph/image.h"
#include "Graph/ufn.h"
#include "World/shape.h"
#include "tests/Graph/memory_driver.h"

#include "engine_support.h"
#include "game_classes.h"

#include <cstdlib>

namespace fuzz {

inline void abort_on_stop(const char*, const char*, int) { std::abort(); }

// The classes and rules of a replay's checks: the base classes and rooms,
// and rules that know one episode of two levels and a network episode, in
// the scratch folder.
inline void define_player_file_classes()
{
    fuzz::define_base_game_classes();
    // Rooms, so that the rooms of a state file and their exclusions are read.
    define_wall_class();
    define_room_class();
    static const char rules[] =
        "Episode \"Demo\" 2\n\"Demo\"\n  Level \"One\" \"demo1.dat\"\n  Level \"Two\" \"demo2.dat\"\n"
        "Episode \"Arena\" 1 Network\n\"Arena\"\n  Level \"Arena One\" \"arena1.dat\" \"arena1n.dat\"\n";
    write_file("GAME.DEF", reinterpret_cast<const std::uint8_t*>(rules), sizeof rules - 1);
    data_spath = folder_path();
    read_game_def("GAME.DEF");
}

// The game's data folder (the tree's data/), made once and kept: the game's
// own set-up reads its rules, strings, key maps and shapes there.
inline spath* game_data_path()
{
    static spath* p = [] {
        folder();  // the file layer, in the scratch folder
        install_root = new_dir_string(KORV_FUZZ_SOURCE_DIR "/data", nullptr);
        spath* data = install_root ? game_spath("") : nullptr;
        if (!data)
            std::abort();
        return data;
    }();
    return p;
}

// What the game's start makes before the front end, on the memory display
// driver: the input devices and key maps, its rules and strings from the data folder, the palette and the
// shape folders, then every link table filled by the game's four binding
// steps and every class registered. A load then takes back the controllers
// the state file made, gives a state without a craft its craft, sets up the
// level's keys and checks the rooms' exclusions, as in the game.
inline void set_up_as_the_game()
{
    data_spath = working_spath = current_dir_path = game_data_path();
    bind_memory_driver(false);
    init_view();
    setup_shape("");
    set_fastfile_name("korvstel.zap");
    if (!app_input_setup(0) || !app_virtual_input_setup())
        std::abort();
    read_language("LANG.DAT");
    if (!read_game_def("GAME.DEF"))
        std::abort();
    load_palette_file(data_spath, "COLS.FCD", 0, 255);
    if (!ufn_setup(working_spath))
        std::abort();
    set_directories(0);
    bind_objects_links();
    bind_actors_links();
    bind_network_links();
    bind_shell_links();
    register_game_classes();
    // A refused load starts the front end afresh: the player's setting that
    // skips the logo films, which need a screen.
    settings.intro = 0;
}

// A fresh engine with the classes and rules (made once: the replay checks'
// own, or the game's whole set-up when as_the_game), stop() aborting, the
// saves in the scratch folder, the load's message box and loading bar as
// no-ops, and the game being played: its controller in the level world and
// its slot.
inline void fresh_game(bool as_the_game = false)
{
    fresh_engine();
    static bool once = [as_the_game] {
        if (as_the_game)
            set_up_as_the_game();
        else
            define_player_file_classes();
        savegame_message_box = [](const char*, const char*) {};
        savegame_progress = {[](std::int32_t) {}, [] {}};
        return true;
    }();
    (void)once;
    // A stopped parse made the file layer afresh: the folders are taken anew.
    save_spath = folder_path();
    data_spath = as_the_game ? game_data_path() : save_spath;
    stop_set_sink(abort_on_stop);
    gui_controller = sim_controller = new_object(gamectrl_class);
    send_msg0(gui_controller, getsym("set_vars"));
    current_world = WORLD_SIM;
    in_game = 1;
    *get_game_info(0) = sGameinfo{1, "pilot", 0, 0, 0, 0, 0, 0, 0, 0, 2, "", 1, 2, 0};
}

}  // namespace fuzz
