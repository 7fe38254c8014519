// Helpers shared by the fuzz targets: a scratch folder whose files hold the
// fuzzer's input, read back through the file layer.
#pragma once

#include "core/fileio.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fuzz {

// The scratch folder (made once, ending in '/', removed when the run ends
// normally) and its search path.
inline const std::string& folder()
{
    static std::string dir = [] {
        char tmpl[] = "/tmp/korv_fuzz_XXXXXX";
        if (!::mkdtemp(tmpl) || ::chdir(tmpl) != 0)
            std::abort();
        fileio_setup();  // the current folder is the scratch folder
        return std::string(tmpl) + "/";
    }();
    static const bool cleanup = [] {
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        });
        return true;
    }();
    (void)cleanup;
    return dir;
}

// The scratch folder without its closing '/' (as a settings folder is named).
inline const char* folder_name()
{
    static const std::string name = folder().substr(0, folder().size() - 1);
    return name.c_str();
}

inline spath*& folder_path_slot()
{
    static spath* p = nullptr;
    return p;
}

inline spath* folder_path()
{
    spath*& p = folder_path_slot();
    if (!p)
        p = new_spath(folder().c_str(), nullptr);
    return p;
}

// Closes whatever a stopped parse left open and starts the file layer afresh.
inline void reset_files()
{
    fileio_tidyup();
    folder_path_slot() = nullptr;
    fileio_setup();
}

// The end of the part of the input that starts at from: the next "@@", or
// the input's end.
inline std::size_t part_end(const std::uint8_t* data, std::size_t size, std::size_t from)
{
    for (std::size_t i = from; i + 1 < size; ++i)
        if (data[i] == '@' && data[i + 1] == '@')
            return i;
    return size;
}

inline void write_file(const char* name, const std::uint8_t* data, std::size_t size)
{
    std::string path = folder() + name;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, out);
    std::fclose(out);
}

}  // namespace fuzz
