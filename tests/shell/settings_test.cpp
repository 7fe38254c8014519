/*
 * Writes texts into the settings store and the graphics configuration file, runs the load, save or
 * choose functions, and compares the globals and files they leave. The Settings fixture reads
 * stored texts back; Graphics_config adds fake display devices and a scripted answer to the
 * confirmation dialog. Most state is global (settings, gscreen, the furthest level), so tests put
 * defaults back before a load whose result could be mistaken for an earlier one. The configuration
 * tests go from a plain round trip, through damaged files, to the choice among the devices in the
 * list.
 */
#include "Code/shell/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Code/shell/gameinfo.h"
#include "Code/shell/gfxconfig.h"
#include "core/list.h"
#include "core/pool.h"
#include "game/app_fixture.h"
#include "Graph/Drivers/dxcaps.h"
#include "Graph/Drivers/gdevice.h"
#include "Graph/gscreen.h"
#include "platform/settings.h"

namespace {

struct Settings : testing::Test, korv_test::Game_folders {
    // The marker stays in place when the read finds nothing, so a missing value can be told from
    // one stored as empty text.
    std::string stored(const char* section, const char* name)
    {
        std::string v = "<absent>";
        plat_registry_read(section, name, &v);
        return v;
    }
};

TEST_F(Settings, LoadingReadsStoredValuesAndKeepsDefaultsForMissingAndBlankOnes)
{
    struct Case {
        const char* section;
        const char* name;
        const char* text;
        std::int32_t* variable;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"Options", "Explosion_Limit", " 5", &settings.explosion_limit, 5},  // a leading blank is read
        {"Options", "No_Particles", " ", &settings.no_particles, 0},          // a single blank is absent
        {"Options", "crosshair", "", &settings.crosshair, 0},                 // empty is absent
        {"Options", "automount", "many", &settings.automount, 1},             // no number: unchanged
        {"Options", "cd_player", "2", &settings.cd_player, 2},                // names without regard to case
        {"Options", "mouse_sens_x", "40", &settings.mouse_sens_x, 10},        // the dialog's range
        {"Options", "mouse_sens_y", "0", &settings.mouse_sens_y, 1},
        {"Options", "Clip_ratio", "12", &settings.border_size, 7},
        {"Options", "Intro", "0", &settings.intro, 0},
        {"Options", "coolie_hat", "0", &use_hat, 0},
        {"Options", "Last_save", " ", &settings.last_save, 0},
    };
    // Last_save differs from the other rows: a blank text sets it to 0 and does not keep the
    // current value. Starting from 4 makes the two outcomes distinguishable.
    settings.last_save = 4;
    // The whole table is stored before a single load, so a name can appear only once in it.
    for (const Case& c : cases)
        ASSERT_TRUE(plat_registry_write(c.section, c.name, c.text));
    load_settings();
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, *c.variable) << c.name << " = \"" << c.text << "\"";
    EXPECT_EQ(1, settings.inertial_cockpit) << "nothing stored: the default";
    // The lower end of Clip_ratio needs a load of its own, since the table already used the name:
    // -3 rises to 0, as 12 came down to 7.
    plat_registry_write("Options", "Clip_ratio", "-3");
    load_settings();
    EXPECT_EQ(0, settings.border_size);
}

TEST_F(Settings, StoredNumbersAreBroughtIntoTheirRanges)
{
    struct Case {
        const char* name;
        const char* text;
        float* variable;
        float expected;
    };
    const Case cases[] = {
        {"saved_volume", "1e309", &settings.saved_volume, 1.0f},  // no finite number: the default
        {"saved_doppler", "2147483647999.7", &settings.saved_doppler, 2.0f},
        {"saved_volume", "-4", &settings.saved_volume, 0.0f},
        {"saved_doppler", "nan", &settings.saved_doppler, 1.0f},
        {"saved_volume", "0.25", &settings.saved_volume, 0.25f},
    };
    for (const Case& c : cases) {
        // Names repeat in this table, and a text without a usable number can leave the value that
        // was there. Without the reset, "nan" for saved_doppler could meet the 2.0 of an earlier
        // row in place of the default 1.0.
        settings = Game_settings{};
        ASSERT_TRUE(plat_registry_write("Options", c.name, c.text));
        load_settings();
        EXPECT_EQ(c.expected, *c.variable) << c.name << " = \"" << c.text << "\"";
    }
    // Explosion_Limit keeps to 0 through 1000: 2147483647 comes down to 1000 and -7 rises to 0.
    // 99999999999 does not fit 32 bits, so it is not clamped but leaves the default 6.
    struct Int_case {
        const char* text;
        std::int32_t expected;
    } limits[] = {{"2147483647", 1000}, {"-7", 0}, {"99999999999", 6}, {"12", 12}};
    for (const Int_case& c : limits) {
        settings = Game_settings{};
        ASSERT_TRUE(plat_registry_write("Options", "Explosion_Limit", c.text));
        load_settings();
        EXPECT_EQ(c.expected, settings.explosion_limit) << c.text;
    }
    // The fill mode: points, wire frame or solid.
    for (const Int_case& c : {Int_case{"2147483647", 3}, Int_case{"-1e309", 1}, Int_case{"2", 2}}) {
        // The fill mode is in gscreen, which the reset of settings does not touch. It carries over
        // between rows, so the 1 expected second cannot be a leftover of the 3 before it.
        ASSERT_TRUE(plat_registry_write("Render", "FillMode", c.text));
        load_settings();
        EXPECT_EQ(c.expected, gscreen.fill_mode) << c.text;
    }
    settings = Game_settings{};
}

TEST_F(Settings, AnEpisodeOrLevelOfZeroGivesTheFirstLevel)
{
    plat_registry_write("Options", "Episode", "3");
    // Episode and level count as a pair: the level of 0 also discards the stored episode 3, and
    // both become 1.
    plat_registry_write("Options", "Level", "0");
    load_settings();
    EXPECT_EQ(1, furthest_episode);
    EXPECT_EQ(1, furthest_level);
    // The fallback left the stored episode alone, so correcting the level is enough to bring 3 and
    // 2 back.
    plat_registry_write("Options", "Level", "2");
    load_settings();
    EXPECT_EQ(3, furthest_episode);
    EXPECT_EQ(2, furthest_level);
}

TEST_F(Settings, SavingWritesEveryValueInItsFormAndLoadingReadsThemBack)
{
    settings.saved_volume = 0.5f;
    // Volume is written with eight decimals, Doppler with one. 1.25 lies halfway between two such
    // texts and comes out as "1.2", so the exact value does not survive a save.
    settings.saved_doppler = 1.25f;
    settings.explosion_limit = 12;
    settings.fixed_cams = 1;
    save_settings();
    EXPECT_EQ("0.50000000", stored("Options", "saved_volume"));
    EXPECT_EQ("1.2", stored("Options", "saved_doppler"));
    EXPECT_EQ("12", stored("Options", "Explosion_Limit"));
    EXPECT_EQ("1", stored("Options", "Cd_Player"));
    EXPECT_EQ("2", stored("Render", "Hud"));
    for (const char* name : {"3DCaps", "MagFilter", "MinFilter", "saved_maximized_window", "FillMode", "Mip_level",
                             "Mip_warning"})
        EXPECT_NE("<absent>", stored("Render", name)) << name;
    for (const char* name : {"No_Particles", "Uncoloured_Particles", "Inertial_Cockpit", "Ignore_Gravity",
                             "Auto_Pitch", "using_mouse", "mouse_sens_x", "mouse_sens_y", "coolie_hat", "crosshair",
                             "automount", "pickup_messages", "sound_uses_3d", "reverse_stereo", "FixedCams",
                             "Colour_mode", "Intro", "Sysmem", "Clip_ratio", "Screen_saver"})
        EXPECT_NE("<absent>", stored("Options", name)) << name;
    // Back to defaults first, so the values checked below can only have come from the store.
    settings = Game_settings{};
    load_settings();
    EXPECT_FLOAT_EQ(0.5f, settings.saved_volume);
    EXPECT_EQ(12, settings.explosion_limit);
    EXPECT_EQ(1, settings.fixed_cams);
}

// Fake display devices: the S3 entry (hardware without 0x100), a primary
// hardware device and the mono software device, in the list's order.
struct Graphics_config : Settings {
    GDevice s3{}, hardware{}, mono{};
    void SetUp() override
    {
        // Memory and the list pools have to be ready before a test adds a device.
        mem_init();
        list_init_pools();
        s3.kind = 1;
        s3.device_flags = 0x256C6C;
        // 0x1AF0 has no 0x100 bit, while the other two devices have it in 0x1FFF and 0x1B71.
        s3.render_flags = 0x1AF0;
        std::memset(s3.identity, 0xFF, sizeof s3.identity);
        hardware.kind = 5;
        hardware.device_flags = DEVF_HARDWARE | DEVF_PRIMARY_DRIVER;
        hardware.render_flags = 0x1FFF;
        hardware.texture_filters = 2 | 4;
        // Byte 16 of the identity marks the device: 0x11 here, 0x22 for mono and 0xFF for the S3
        // entry. Tests read it from the chosen configuration to see which device won.
        hardware.identity[16] = 0x11;
        mono.kind = 5;
        mono.device_flags = DEVF_MONO_SOFTWARE | DEVF_PRIMARY_DRIVER;
        mono.render_flags = 0x1B71;
        mono.texture_filters = 5;
        mono.identity[16] = 0x22;
        set_confirm_options_dialog([] { return answer; });
        answer = 1;
    }
    // The devices are members of the fixture, so the list is emptied while they still exist. The
    // dialog replacement is removed for the same run of tests that follows.
    void TearDown() override
    {
        free_display_device_list();
        set_confirm_options_dialog(nullptr);
    }
    // Static because the dialog replacement is a lambda without captures and cannot reach a
    // fixture object. It outlives each test, so SetUp returns it to 1, which confirms; 0 cancels.
    static inline std::int32_t answer = 1;
    GConfig choose()
    {
        GConfig c;
        choose_graphics_config(&c);
        return c;
    }
};

// A hardware configuration of 800 by 600.
GConfig hardware_config()
{
    GConfig c;
    c.screen_type = 5;
    c.width = 800;
    c.height = 600;
    c.depth = 16;
    // 0x80 | 0x8 | 0x2 | 0x1, the same flags the hardware device's default gets in a later test.
    c.flags = 0x8B;
    c.render_flags = 0x1BFF;
    c.mag_filter = 2;
    c.min_filter = 8;
    return c;
}

TEST_F(Graphics_config, TheFileRoundTripsAndAnIncompleteOneIsNotUsed)
{
    GConfig c = hardware_config();
    // Multiples of 7 cut to a byte stay distinct over 64 entries (entry 37 is 259, stored as 3),
    // so a lost or swapped byte shows in the comparison.
    for (int i = 0; i < 64; ++i)
        c.identity[i] = std::uint8_t(i * 7);
    write_graphics_config("Current", &c);
    GConfig back;
    ASSERT_EQ(1, read_graphics_config("Current", &back));
    EXPECT_EQ(0, std::memcmp(&c, &back, sizeof c));
    plat_profile_write(GRAPHICS_CONFIG_FILE, "Current", "user_min_filt", " ");
    EXPECT_EQ(0, read_graphics_config("Current", &back)) << "a blank value is missing";
    // The valid filter goes back first, which leaves the short identity as the only reason for the
    // next refusal.
    plat_profile_write(GRAPHICS_CONFIG_FILE, "Current", "user_min_filt", "8");
    plat_profile_write(GRAPHICS_CONFIG_FILE, "Current", "drvdata", "00FF");
    EXPECT_EQ(0, read_graphics_config("Current", &back)) << "a short identity";
    EXPECT_EQ(0, read_graphics_config("Other", &back));
}

// Every number of the file keeps to its range: a screen type, mode or flags
// number outside it leaves the file without a usable configuration, a texture
// filter that is none of the codes leaves the choice to the driver (0).
TEST_F(Graphics_config, TheFilesNumbersKeepToTheirRanges)
{
    // The defaults are hardware_config's values, so a row states only what its text changes. With
    // "-1e309" the number read is -1: as flags it is accepted, as a magnification filter it is no
    // known code and becomes 0 while the other filter stays 8.
    struct Case {
        const char* key;
        const char* text;
        std::int32_t read;  // read_graphics_config's answer
        std::int32_t mag_filter = 2, min_filter = 8;
        std::int32_t width = 800, screen_type = 5;
    } cases[] = {
        {"type", "1e309", 1, 2, 8, 800, 1},  // "%d" takes the 1
        {"type", "2147483647999.7", 0},
        {"type", "-1e309", 0},
        {"type", "nan", 0},
        {"type", "7", 0},  // neither driver's
        {"vidmode", "1e309 600 16", 0},
        {"vidmode", "2147483647999.7 600 16", 0},
        {"vidmode", "800 600 -1e309", 0},
        {"vidmode", "800 nan 16", 0},
        {"vidmode", "99999999999999999999 600 16", 0},
        {"flags", "2147483647999.7", 0},
        {"flags", "nan", 0},
        {"flags", "-1e309", 1},  // -1: every flag, as a 32-bit number
        {"user_3d_caps", "-99999999999999999999", 0},
        {"user_mag_filt", "2147483647999.7", 0},
        {"user_mag_filt", "7", 1, 0, 8},
        {"user_mag_filt", "-1e309", 1, 0, 8},
        {"user_min_filt", "64", 1, 2, 0},
        {"user_min_filt", "32", 1, 2, 32},
    };
    const GConfig good = hardware_config();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.text);
        // A complete good file is written before each row, so one row's bad text cannot make the
        // next row fail.
        write_graphics_config("Current", &good);
        plat_profile_write(GRAPHICS_CONFIG_FILE, "Current", c.key, c.text);
        GConfig back;
        ASSERT_EQ(c.read, read_graphics_config("Current", &back));
        if (!c.read)
            continue;
        EXPECT_EQ(c.screen_type, back.screen_type);
        EXPECT_EQ(c.width, back.width);
        EXPECT_EQ(c.mag_filter, back.mag_filter);
        EXPECT_EQ(c.min_filter, back.min_filter);
    }
}

TEST_F(Graphics_config, TheBestHardwareDeviceGetsItsDefaultPassingOverTheInsufficientOne)
{
    // The S3 entry comes first in the list, so taking simply the first device would give 0xFF in
    // identity byte 16 and not 0x11.
    add_display_device(&s3);
    add_display_device(&hardware);
    add_display_device(&mono);
    const GConfig c = choose();
    EXPECT_EQ(5, c.screen_type);
    EXPECT_EQ(640, c.width);
    EXPECT_EQ(480, c.height);
    EXPECT_EQ(16, c.depth);
    EXPECT_EQ(0x8Bu, c.flags);  // hardware, never system memory, full screen, identity
    // The device's 0x1FFF without 0x400. The store holds the same number in decimal, 7167, as
    // checked below.
    EXPECT_EQ(0x1BFFu, c.render_flags);
    EXPECT_EQ(2, c.mag_filter) << "filters 2 and 4 offered: linear";
    EXPECT_EQ(2, c.min_filter);
    EXPECT_EQ(0x11, c.identity[16]);
    EXPECT_EQ(1, settings.open_options_next_start);
    EXPECT_EQ("7167", stored("Render", "3DCaps"));
    GConfig file;
    ASSERT_EQ(1, read_graphics_config("Current", &file));
    EXPECT_EQ(0, std::memcmp(&c, &file, sizeof c)) << "the default is written to the file";

    // Next start: the file names a hardware device still there, used unchanged.
    file.width = 800;
    file.height = 600;
    write_graphics_config("Current", &file);
    answer = 0;  // no dialog is shown: its answer would change the outcome
    // A width of 640 would mean that the default was built again, and 512 that the cancelled
    // dialog led to the mono device.
    const GConfig again = choose();
    EXPECT_EQ(800, again.width);
}

TEST_F(Graphics_config, OnlyTheMonoDeviceGivesTheSmallFullScreenMode)
{
    add_display_device(&mono);
    settings.sysmem = 0;
    const GConfig c = choose();
    EXPECT_EQ(512, c.width);
    EXPECT_EQ(384, c.height);
    EXPECT_EQ(16, c.depth);
    EXPECT_EQ(0x10u | 0x2 | 0x2000 | 0x1 | 0x80, c.flags);
    // What remains of the device's 0x1B71 once 0x1A01 is taken away.
    EXPECT_EQ(0x170u, c.render_flags);
    // The device offers 5, which is 4 | 1. The linear filter 2 is not among them, so both filters
    // become 4.
    EXPECT_EQ(4, c.mag_filter);
    EXPECT_EQ(4, c.min_filter);
    EXPECT_EQ(1, settings.border_size);
    EXPECT_EQ(0, hit_flash_fog);
    // A mono configuration in the file takes the system-memory choice.
    plat_registry_write("Options", "Sysmem", "1");
    // Only the stored setting changed, so the choice must take it from the store. 0x40 then
    // replaces the 0x80 of the first choice; the mask 0xC0 picks out just these two bits.
    const GConfig with_sysmem = choose();
    EXPECT_EQ(0x40u, with_sysmem.flags & 0xC0);
}

TEST_F(Graphics_config, CancellingTheConfirmationFallsBackToTheMonoDevice)
{
    add_display_device(&hardware);
    add_display_device(&mono);
    // Cancelling drops the hardware default: the identity byte becomes mono's 0x22, the width 512,
    // and the options are not set to open at the next start.
    answer = 0;
    const GConfig c = choose();
    EXPECT_EQ(0x22, c.identity[16]);
    EXPECT_EQ(512, c.width);
    EXPECT_EQ(0, settings.open_options_next_start);
}

TEST_F(Graphics_config, NoUsableDeviceLeavesTheConfigurationAlone)
{
    GConfig c;
    // The list is empty here. 123 is no mode's width, so it survives only if the call writes
    // nothing; choose() would not do, as it makes its own configuration.
    c.width = 123;
    choose_graphics_config(&c);
    EXPECT_EQ(123, c.width);
}

}  // namespace
