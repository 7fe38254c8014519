// Fuzzes the settings a player's machine holds as the game reads them at its
// start: "settings.ini" (the stored values, read by load_settings), after
// "@@" "Korvstel.cfg" (the graphics configuration of the last run) and after
// a second "@@" "video.inf" (the film folder). Every number is taken within
// its range or left at its default; a film folder is taken only when it is
// an absolute folder that exists.
#include <algorithm>
#include <string>

#include "Code/shell/gamesetup.h"
#include "Code/shell/gfxconfig.h"
#include "Code/shell/settings.h"
#include "Graph/gscreen.h"
#include "platform/settings.h"

#include "engine_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool once = (plat_settings_set_folder(fuzz::folder_name()), true);
    (void)once;
    stop_reset();
    stop_set_sink(fuzz::throw_on_stop);
    const std::size_t ini = fuzz::part_end(data, size, 0);
    const std::size_t cfg = std::min(size, ini + 2);
    const std::size_t cfg_end = fuzz::part_end(data, size, cfg);
    const std::size_t inf = std::min(size, cfg_end + 2);
    fuzz::write_file(PLAT_REGISTRY_FILE, data, ini);
    fuzz::write_file(GRAPHICS_CONFIG_FILE, data + cfg, cfg_end - cfg);
    fuzz::write_file("video.inf", data + inf, size - inf);
    settings = Game_settings{};
    try {
        load_settings();
    } catch (const fuzz::Stopped&) {
        // A graphics configuration the driver refuses stops, as at a start.
    }
    GConfig config{};
    read_graphics_config("Current", &config);
    std::string line;
    bool found = false;
    free_spath(film_folder_named(fuzz::folder_path(), &line, &found));
    return 0;
}
