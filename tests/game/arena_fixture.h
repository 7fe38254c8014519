// The data folder's network arena on the level fixture: a fresh network game
// (its state reset, net_game set) with the capture-the-flag classes, the flag
// and shared-object lists, the arena's shape folder as the level's, and the
// shell's level files read from the data folder.
#pragma once

#include "Code/net/ctf.h"
#include "Code/net/netgame.h"
#include "Code/net/shellhooks.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/objlists.h"
#include "game/level_fixture.h"

class Arena_level : public Level_run {
protected:
    void SetUp() override
    {
        Level_run::SetUp();
        netgame_reset_state();
        define_ctfbase_class();
        define_ctfflag_class();
        if (!ctfflags_list)
            ctfflags_list = list_new();
        netmaster_list = list_new();
        net_game = 1;
        folder_names[1] = "shapes/levels/Arena";
        shape_folders[1] = nullptr;
        read_levels_from_data_folder();
    }
    void TearDown() override
    {
        shell_hooks = {};
        netgame_reset_state();
        Level_run::TearDown();
    }
    // The shell loads a level's world file from the data folder (again after
    // anything that clears the shell's hooks).
    static void read_levels_from_data_folder()
    {
        shell_hooks.load_level_file = [](const char* name) { return load_worldfile(data_spath, name, nullptr); };
    }
};
