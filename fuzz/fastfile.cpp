// Fuzzes the packed archive's header and directory checks and member reads.
#include "core/fastfile.h"

#include "fuzz_support.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::write_file("FASTFILE.DAT", data, size);
    spath* path = fuzz::folder_path();
    std::string archive = fuzz::folder() + "FASTFILE.DAT";
    // The names are copied out: opening a member may read the header again and
    // replace the cached one.
    std::vector<std::string> names;
    if (const sFastfile_header* header = sffopen_header(archive.c_str()))
        for (const sFastfile_entry& e : header->entries)
            names.emplace_back(e.name);
    for (const std::string& name : names) {
        if (sfile* f = sfopen(path, name.c_str(), "r")) {
            std::uint8_t buf[64];
            while (sfgetc(f) >= 0) {
            }
            sfseek(f, 0, 0);
            sfread(f, buf, 1, sizeof buf);
            sfclose(f);
        }
    }
    for (const char* name : {"GUI.DAT", "A", "", "..\\X"})
        sfclose(sfopen(path, name, "rb"));
    return 0;
}
