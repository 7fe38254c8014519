// Shared set-up of the game tests: private user and settings folders, the
// game's state as at program start, and a stop() that throws its message
// back to the test.
#pragma once

#include <SDL2/SDL.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "Code/objects/notices.h"
#include "Code/shell/dispatch.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/levelframe.h"
#include "Code/shell/screens.h"
#include "core/stop.h"
#include "platform/settings.h"
#include "platform/window.h"
#include "support/push_key.h"
#include "World/shape_hooks.h"

namespace korv_test {

struct Stopped : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline void throwing_sink(const char*, const char* message, int) { throw Stopped(message); }

struct Game_folders {
    std::filesystem::path root;
    std::filesystem::path data, config;  // XDG_DATA_HOME and XDG_CONFIG_HOME
    std::filesystem::path user, settings_folder;  // the game's folders in them
    std::filesystem::path start_folder;  // the process's folder, put back at the end
    Game_folders() : start_folder(std::filesystem::current_path())
    {
        char made[] = "/tmp/korv_app_XXXXXX";
        root = mkdtemp(made);
        data = root / "share";
        config = root / "config";
        user = data / "korvastel";
        settings_folder = config / "korvastel";
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        plat_settings_set_folder(nullptr);
        game_reset_state();
        notices_reset_state();  // an earlier start's notices would be drawn by this one
        stop_reset();
        stop_set_sink(throwing_sink);
    }
    ~Game_folders()
    {
        // The game's state as at program start again: a whole-program run's
        // end frees the file layer's paths under the folders it keeps.
        game_reset_state();
        stop_set_sink(nullptr);
        stop_reset();
        std::error_code ignored;
        // A test that moved into the source tree or into its own folders
        // leaves later tests of the process where they began.
        std::filesystem::current_path(start_folder, ignored);
        std::filesystem::remove_all(root, ignored);
        world_shape_ops = {};  // a game run leaves the shape module's hooks in the table
    }
    // The graphics configuration a first start writes: a whole-program run
    // given it starts without asking whether to configure the graphics.
    void give_graphics_config() const
    {
        write(settings_folder / "Korvstel.cfg", read(KORV_TEST_DATA_DIR "/app/Korvstel.cfg"));
    }
    // The same configuration in a window (no full-screen flag), where the
    // menu bar is drawn at the top of the window. False when the stored
    // configuration has no full-screen flag to take away.
    [[nodiscard]] bool give_windowed_graphics_config() const
    {
        std::string cfg = read(KORV_TEST_DATA_DIR "/app/Korvstel.cfg");
        const std::size_t at = cfg.find("flags=\"139\"");
        if (at == std::string::npos)
            return false;
        cfg.replace(at, 11, "flags=\"137\"");
        write(settings_folder / "Korvstel.cfg", cfg);
        return true;
    }
    // A whole-program run from the source folder, as play.sh starts it; a stop
    // inside WinMain then ends the test program, with its message. Configured,
    // it starts without the start-up question. False when the folder is not there.
    [[nodiscard]] bool run_from_source_folder(bool configured = true) const
    {
        if (chdir(KORV_SOURCE_DIR) != 0)
            return false;
        stop_set_sink(nullptr);
        if (configured)
            give_graphics_config();
        return true;
    }
    static void write(const std::filesystem::path& file, const std::string& text)
    {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    static std::string read(const std::filesystem::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// The clock of a whole-program run that starts as a player starts the game,
// through the logo films: the real clock, run on by 20 ms more at every look
// while a film plays, so that each film reaches its end as for a player who
// watches it, without the test waiting out its length.
inline std::uint32_t film_time_passed = 0;
inline std::uint32_t clock_through_films()
{
    if (film_in_play())
        film_time_passed += 20;
    return static_cast<std::uint32_t>(SDL_GetTicks64()) + film_time_passed;
}

// A level's start shows its briefing, which waits ten seconds for a key: a
// whole-program case about something else passes it by from its first frame,
// once the game's hooks are bound (the briefing's own cases show it).
inline void pass_level_briefings_by()
{
    shell_hooks.show_briefing = [](std::int32_t, std::int32_t) {};
}

// The frames of a level counted from the one its start camera, having flown,
// hands the controls over in. Told every frame of the program run in turn.
struct Level_frames {
    bool camera_seen = false;
    int from = 0;  // the program's frame the controls came in; 0 before
    // -1 until the controls are handed over, then 0, 1, ...
    int at(int frame)
    {
        camera_seen = camera_seen || controls_frozen;
        if (!from && camera_seen && !controls_frozen && current_world == WORLD_SIM)
            from = frame;
        return from ? frame - from : -1;
    }
};

}  // namespace korv_test
