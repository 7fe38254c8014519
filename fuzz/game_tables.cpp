// Fuzzes the game's own text tables: the rules file (the first byte even) and
// the player slot table "game.inf" (odd), both outside input.
#include "Code/objects/gamedef.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/gamesetup.h"
#include "core/stop.h"

#include "fuzz_support.h"

namespace {

// The input behind its first byte goes to a scratch file and is read back through the search
// paths; what loaded is then queried or written out again. A stop() becomes this exception, which
// ends the input but not the process.
struct Stopped {};

void throw_on_stop(const char*, const char*, int) { throw Stopped{}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    stop_reset();
    stop_set_sink(throw_on_stop);
    const bool rules = (data[0] & 1) == 0;
    fuzz::write_file(rules ? "GAME.DEF" : "game.inf", data + 1, size - 1);
    // Set on every run, because reset_files drops the old path after a stop.
    data_spath = save_spath = working_spath = fuzz::folder_path();
    try {
        if (rules) {
            read_game_def("GAME.DEF");
            // Both loops run one past the count to try out-of-range numbers; with no mission lines
            // the index is -1.
            for (std::int32_t e = 0; e <= episode_count() + 1; ++e)
                for (std::int32_t l = 0; l <= episode_level_count(e) + 1; ++l) {
                    level_title(e, l);
                    level_file(e, l);
                    level_net_file(e, l);
                    mission_line(e, l, mission_line_count(e, l) - 1);
                }
            kill_text_next();
            suicide_text_next();
        } else if (read_game_info("game.inf")) {
            check_game_info_levels();
            write_game_info("game.inf");
        }
    } catch (const Stopped&) {
        fuzz::reset_files();
    }
    // Outside the try, so it also runs after a stop.
    free_game_def();
    return 0;
}
