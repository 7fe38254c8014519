// The whole game run by a benchmark: its settings and saves in a temporary
// folder of its own, with the test display configuration a first start
// writes (so that no question is asked), and the process in the source
// folder for the data.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/settings.h"

// The folder made under /tmp from the name, or an empty path when it or the
// move to the source folder failed. The caller removes it at the end.
inline std::filesystem::path bench_game_folder(const char* name)
{
    std::string made = std::string("/tmp/") + name + "_XXXXXX";
    if (!mkdtemp(made.data()))
        return {};
    const std::filesystem::path root = made;
    setenv("XDG_DATA_HOME", (root / "share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    std::error_code failed;
    std::filesystem::create_directories(root / "config" / "korvastel", failed);
    std::filesystem::copy_file(std::filesystem::path(KORV_SOURCE_DIR) / "tests/data/app/Korvstel.cfg",
                               root / "config" / "korvastel" / "Korvstel.cfg", failed);
    plat_settings_set_folder(nullptr);
    if (failed || chdir(KORV_SOURCE_DIR) != 0)
        return {};
    return root;
}
