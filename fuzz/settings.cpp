// Fuzzes the profile-file reader: the input is a settings file, asked for
// keys that the seeds hold and for some that no file has.
#include "platform/settings.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool once = (plat_settings_set_folder(fuzz::folder_name()), true);
    (void)once;
    fuzz::write_file("fuzz.ini", data, size);
    static const char* const sections[] = {"Settings", "settings", "Network", "", "[x]"};
    static const char* const keys[] = {"addresses", "Addresses", "port", "", "=", "name"};
    for (const char* section : sections)
        for (const char* key : keys)
            plat_profile_string("fuzz.ini", section, key, "fallback");
    return 0;
}
