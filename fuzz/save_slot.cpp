// Fuzzes a save slot as the LOAD selection takes it: the slot table
// "game.inf", then after "@@" the slot's state file "save1.sav". A bad slot is
// refused with a message and the world goes on; a stop() is a fault (a save
// never ends the game), so the sink aborts. The game is set up as its start
// sets it up, so that a load goes as far as it goes in the game.
#include <algorithm>

#include "player_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::fresh_game(true);
    const std::size_t table = fuzz::part_end(data, size, 0);
    const std::size_t state = std::min(size, table + 2);
    fuzz::write_file("game.inf", data, table);
    fuzz::write_file("save1.sav", data + state, size - state);
    chosen_save_slot = 1;
    run_load_game();
    world_kill_all();
    return 0;
}
