// Fuzzes the readers of the three weapon files, outside input: the first
// byte picks "weaps.dat" (0), "blast.dat" (1) or "delivery.dat" (2), the rest
// is the file. A bad line stops; the tables are freed after every run.
#include "Code/actors/weapons.h"
#include "core/stop.h"

#include "engine_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    stop_reset();
    stop_set_sink(fuzz::throw_on_stop);
    const std::int32_t type = data[0] % 3;
    fuzz::write_file("weapon.dat", data + 1, size - 1);
    sfile* f = sfopen(fuzz::folder_path(), "weapon.dat", "r");
    if (!f)
        return 0;
    try {
        read_cs_data(f, type);
        sfclose(f);
    } catch (const fuzz::Stopped&) {
        fuzz::reset_files();
    }
    for (std::int32_t k = 0; k < WEAPON_KINDS; ++k)
        for (std::int32_t l = 0; l < WEAPON_LEVELS; ++l)
            (void)weapon_record(k, l)->name;
    free_weapon_tables();
    return 0;
}
