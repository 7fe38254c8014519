// Fuzzes the string-table reader: the input is a table, read and then asked
// for a few texts, and the text conversions over the same bytes.
#include "platform/strings.h"
#include "fuzz_support.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A loaded table stays cached while the folder stays the same: each input
    // names the scratch folder anew (two spellings of it in turn), which
    // drops the table of the input before.
    static bool dotted = false;
    dotted = !dotted;
    plat_strings_set_folder((fuzz::folder() + (dotted ? "." : "")).c_str());
    fuzz::write_file("s.txt", data, size);
    if (Plat_strings* s = plat_strings_load("S.DLL")) {
        char small[8];
        char big[300];
        for (std::uint32_t id : {0u, 1u, 2u, 10u, 100u, 4294967295u}) {
            plat_strings_get(s, id, small, sizeof small);
            plat_strings_get(s, id, big, sizeof big);
            plat_strings_text(s, id);
        }
        plat_strings_free(s);
    }
    std::remove((fuzz::folder() + "s.txt").c_str());

    // The conversions on the raw bytes (terminated), into buffers too small
    // and big enough.
    std::vector<char> in(data, data + size);
    in.push_back('\0');
    std::vector<char> out(size * 3 + 1);
    char tiny[3];
    plat_utf8_to_latin1(in.data(), out.data(), static_cast<std::int32_t>(out.size()));
    plat_utf8_to_latin1(in.data(), tiny, sizeof tiny);
    plat_latin1_to_utf8(in.data(), out.data(), static_cast<std::int32_t>(out.size()));
    plat_latin1_to_utf8(in.data(), tiny, sizeof tiny);
    return 0;
}
