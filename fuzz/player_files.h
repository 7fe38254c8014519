// Helpers of the fuzz targets for the files a player holds (save slots and
// replays): the classes of a level's state, rules that know one episode of
// two levels and a network episode, the save folder and the load's message
// box and loading bar as no-ops, and a game being played.
#pragma once

#include "Code/objects/gamectrl.h"
#include "Code/objects/gamedef.h"
#include "Code/objects/kbase.h"
#include "Code/objects/kmobile.h"
#include "Code/objects/realobj.h"
#include "Code/objects/reporter.h"
#include "Code/objects/room.h"
#include "Code/objects/wall.h"
#include "Code/shell/dispatch.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/savegame.h"

#include "engine_support.h"
#include "game_classes.h"

#include <cstdlib>

namespace fuzz {

inline void abort_on_stop(const char*, const char*, int) { std::abort(); }

// A fresh engine with the classes and rules (made once), stop() aborting,
// and the game being played: its controller in the level world and its slot.
inline void fresh_game()
{
    fresh_engine();
    static bool once = [] {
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
        savegame_message_box = [](const char*, const char*) {};
        savegame_progress = {[](std::int32_t) {}, [] {}};
        return true;
    }();
    (void)once;
    // A stopped parse made the file layer afresh: the folders are taken anew.
    data_spath = save_spath = folder_path();
    stop_set_sink(abort_on_stop);
    gui_controller = sim_controller = new_object(gamectrl_class);
    send_msg0(gui_controller, getsym("set_vars"));
    current_world = WORLD_SIM;
    in_game = 1;
    *get_game_info(0) = sGameinfo{1, "pilot", 0, 0, 0, 0, 0, 0, 0, 0, 2, "", 1, 2, 0};
}

}  // namespace fuzz
