/*
 * Checks the mode, filter and border helpers by direct calls, and the options sheet by scripted
 * play. A sheet test sets the globals it starts from, fills a Dlg_script with clicks that end in
 * OK or Cancel, installs it and opens the sheet, which has run the whole script by the time it
 * returns. The test then looks at script.error, where a step that went wrong shows up, and at the
 * settings. The plain fixture resets the shared globals, and the derived one adds a running
 * graphics system for tests of what the sheet applies or lists.
 */
#include "game/app_fixture.h"

#include "Code/objects/gamevars.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/options.h"
#include "Code/shell/settings.h"
#include "Graph/driver_fixture.h"
#include "Graph/gscreen.h"
#include "Graph/texfile.h"
#include "platform/dialog.h"
#include "platform/strings.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

// The code under test works on globals of the process, so they are reset on both sides of a test
// and no case depends on which ran before it.
struct Options : testing::Test, korv_test::Game_folders {
    void SetUp() override
    {
        options_reset_state();
        settings = Game_settings{};
        lighting_gamma = 1.0f;
        view_border = 0;
    }
    void TearDown() override
    {
        // The installed script is a local of the test body and is gone by now, so the pointer to
        // it must not outlive the test.
        plat_dialog_set_script(nullptr);
        options_reset_state();
        view_border = 0;
    }
};

std::string mode(const GConfig& c)
{
    return std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.depth);
}

// next_fallback_mode rewrites the configuration in place and returns zero when nothing is left to
// try. A step can keep size and depth: the default's first step is 640x480x16 again, so the flags
// are checked apart from the list.
TEST_F(Options, FallBackThroughSaferModesUntilNoneIsLeft)
{
    struct Case {
        const char* start;
        GConfig config;
        std::vector<std::string> steps;
    };
    GConfig standard;  // 640 x 480 x 16, flags 0x0E
    standard.flags |= GCF_IDENTITY;  // a device chosen by its identity, as the configuration file names it
    GConfig small;
    // Only the size changes here. Depth 16 and flags 0x0E stay from the defaults, so flag 8 is
    // set, and this chain has one more 640x480x16 step than the plain one.
    small.width = 320;
    small.height = 200;
    GConfig plain = small;
    plain.flags = 0x2;
    const Case cases[] = {
        {"the default", standard, {"640x480x16", "320x200x8", "640x480x8"}},
        {"320 x 200 with flag 8", small, {"512x384x16", "640x480x16", "640x480x16", "320x200x8", "640x480x8"}},
        {"320 x 200 plain", plain, {"512x384x16", "640x480x16", "320x200x8", "640x480x8"}},
    };
    for (const Case& c : cases) {
        GConfig g = c.config;
        std::vector<std::string> steps;
        // The limit of 10 ends a chain that would go round for ever; the longest one expected has
        // 5 steps.
        while (next_fallback_mode(&g) && steps.size() < 10)
            steps.push_back(mode(g));
        EXPECT_EQ(c.steps, steps) << c.start;
        EXPECT_TRUE(g.flags & 0x40) << c.start << ": the last stage renders into system memory";
        EXPECT_FALSE(g.flags & 0xC) << c.start;
        EXPECT_TRUE(g.flags & 0x10) << c.start;
        EXPECT_FALSE(g.flags & GCF_IDENTITY) << c.start << ": not the device that failed, by its identity";
    }
}

// SetUp left view_border at 0, and both calls work on the same g, so the border must grow by one a
// call: 0, 1, 2.
TEST_F(Options, FallBackWidensTheBorderOfAMonoDisplay)
{
    GConfig g;
    g.width = 320;
    g.flags = 0x10;
    next_fallback_mode(&g);
    EXPECT_EQ(1, view_border);
    next_fallback_mode(&g);
    EXPECT_EQ(2, view_border);
}

TEST_F(Options, WindowedModesFollowTheDesktopWidth)
{
    Options_mode modes[16];
    const std::int32_t n = windowed_modes(1024, modes, 16);
    // This has to stop the test on a mismatch, because the lines below read entry 13, which a
    // shorter list would leave unset.
    ASSERT_EQ(14, n);
    EXPECT_EQ(1024, modes[0].width);
    EXPECT_EQ(16, modes[0].depth) << "every new entry goes to the front";
    EXPECT_EQ(320, modes[13].width);
    EXPECT_EQ(200, modes[13].height);
    EXPECT_EQ(8, modes[13].depth);
    EXPECT_EQ(10, windowed_modes(640, modes, 16));  // up to 640 x 480
    // The narrowest mode is 320 wide, so a desktop of 300 has room for none.
    EXPECT_EQ(0, windowed_modes(300, modes, 16));
}

// In these rows the magnification filter follows the bilinear box alone, 1 or 2. The minification
// filter is always a bit present in caps: both boxes give 32 with 0x3F, 16 with 0x1F, which lacks
// 0x20, and with 0x3 just the magnification value, 2.
TEST_F(Options, FilterBoxesGiveTheFilterPair)
{
    struct Case {
        bool mip, bilinear;
        std::uint32_t caps;
        bool clicked_mip;
        std::int32_t mag, min;
    } cases[] = {
        {false, false, 0x3F, false, 1, 1}, {false, true, 0x3F, false, 2, 2}, {true, false, 0x3F, true, 1, 4},
        {true, false, 0x3, true, 1, 1},    {true, true, 0x3F, false, 2, 32}, {true, true, 0x1F, false, 2, 16},
        {true, true, 0x3, false, 2, 2},
    };
    for (const Case& c : cases) {
        // No row expects 0, so an output that was never written fails the comparison.
        std::int32_t mag = 0, min = 0;
        filters_from_boxes(c.mip, c.bilinear, c.caps, c.clicked_mip, &mag, &min);
        EXPECT_EQ(c.mag, mag) << c.mip << c.bilinear << " " << c.caps;
        EXPECT_EQ(c.min, min) << c.mip << c.bilinear << " " << c.caps;
    }
}

TEST_F(Options, TheDetailPageSetsBrightnessAndParticlesOnlyOnOk)
{
    struct Case {
        Dlg_action end;
        float gamma;
        std::int32_t no_particles;
    };
    // Slider position 7 stands for a gamma of 0.7. The particle setting is the reverse of its box:
    // unticked and confirmed, it becomes 1.
    const Case cases[] = {{dlg_press(DLG_CANCEL), 1.0f, 0}, {dlg_press(DLG_OK), 0.7f, 1}};
    for (const Case& c : cases) {
        lighting_gamma = 1.0f;
        settings.no_particles = 0;
        settings.mip_warning = 0;  // no texture warning first
        Dlg_script script;
        script.actions = {dlg_page(3), dlg_track(1006, 7), dlg_check(1004, false), dlg_check(1000, false), c.end};
        plat_dialog_set_script(&script);
        open_options_sheet(0);
        EXPECT_TRUE(script.error.empty()) << script.error;
        EXPECT_FLOAT_EQ(c.gamma, lighting_gamma);
        EXPECT_EQ(c.no_particles, settings.no_particles);
        EXPECT_EQ(0, settings.intro) << "the intro box changes the setting at once";
        // Without this the second pass would start at 0 and its check would hold even if the box
        // did nothing.
        settings.intro = 1;
    }
}

TEST_F(Options, TheTextureWarningsBoxStopsItComingBack)
{
    for (bool ticked : {false, true}) {
        settings.mip_warning = 1;
        Dlg_script script;
        script.actions = {dlg_check(1000, ticked), dlg_press(DLG_OK)};
        plat_dialog_set_script(&script);
        texture_warning();
        EXPECT_TRUE(script.error.empty()) << script.error;
        EXPECT_EQ(ticked ? 0 : 1, settings.mip_warning);
    }
}

// The warning comes before the sheet only when the driver reports little
// free texture memory; a driver that keeps no count (-1) gives none.
TEST_F(Options, TheTextureWarningNeedsAKnownShortage)
{
    // No fixture restores the screen's capability bits, so the test keeps them and puts them back
    // at its end.
    const std::uint32_t caps = gscreen.caps;
    gscreen.caps &= ~SCAP_TEXTURE_MEMORY;
    // The warning is switched on, so its absence can come only from the driver's missing memory
    // count and not from the setting.
    settings.mip_warning = 1;
    Dlg_script script;
    script.actions = {dlg_press(DLG_CANCEL)};
    plat_dialog_set_script(&script);
    open_options_sheet(0);
    EXPECT_TRUE(script.error.empty()) << script.error;
    EXPECT_EQ(std::count(script.shown.begin(), script.shown.end(), 115), 0) << "no warning box";
    gscreen.caps = caps;
}

// The sheet over a running graphics system: what OK applies reaches the
// display configuration in force and, through the settings written at the
// quit, the settings store; Cancel leaves both as they were.
struct Options_applied : Options {
    void SetUp() override
    {
        Options::SetUp();
        drivers.SetUp();
        GConfig g;
        g.width = 640;
        g.height = 480;
        g.depth = 16;
        g.flags = 0x8 | 0x2;
        g.render_flags = 0x1BFF;
        // Both filters start at 1, the value a cancelled sheet must leave in force.
        g.mag_filter = g.min_filter = 1;
        ASSERT_EQ(setup_graphics(g), 1);
    }
    void TearDown() override
    {
        drivers.TearDown();
        // A sheet's OK sets the texture detail that later loads take.
        set_texture_detail(texture_detail);
        Options::TearDown();
    }
    // Initialised when the fixture is constructed, before SetUp, so it holds the detail from
    // before any sheet was opened.
    const std::int32_t texture_detail = get_texture_detail();
    // A test fixture is abstract until it has a TestBody. The empty one lets it be a plain member,
    // and since the test framework knows nothing of it, SetUp and TearDown above call its own by
    // hand.
    struct Drivers : Driver_fixture {
        void TestBody() override {}
    } drivers;
};

TEST_F(Options_applied, AChangeOnTheSheetReachesTheConfigurationAndTheSettingsStore)
{
    struct Case {
        std::int32_t button;
        // Cancel has to come first: the graphics system is set up once for both passes, and the
        // filter 2 that OK applies would still be in force in a Cancel pass after it.
        std::int32_t mag, mip_level;
    } cases[] = {{DLG_CANCEL, 1, 0}, {DLG_OK, 2, 1}};
    for (const Case& c : cases) {
        settings.mip_level = 0;
        settings.mip_warning = 0;
        Dlg_script script;
        // Linear magnification on the filter page, medium texture detail on the render page.
        script.actions = {dlg_page(1), dlg_check(1001, true), dlg_page(2), dlg_press(1054), dlg_press(c.button)};
        plat_dialog_set_script(&script);
        EXPECT_EQ(c.button == DLG_OK ? 1 : 0, open_options_sheet(0));
        EXPECT_TRUE(script.error.empty()) << script.error;
        options_frame_step();  // the next frame applies what is pending
        GConfig in_force;
        get_graphics_config(in_force);
        EXPECT_EQ(c.mag, in_force.mag_filter) << c.button;
        EXPECT_EQ(640, in_force.width);
        EXPECT_EQ(c.mip_level, settings.mip_level) << c.button;
        // The store is written from the settings only here, so the file read next shows this
        // pass's values: 1 and 0 after Cancel, 2 and 1 after OK.
        save_settings();
        const std::string store = read(settings_folder / "settings.ini");
        EXPECT_NE(std::string::npos, store.find("MagFilter=\"" + std::to_string(c.mag) + "\"")) << store;
        EXPECT_NE(std::string::npos, store.find("Mip_level=\"" + std::to_string(c.mip_level) + "\"")) << store;
    }
}

// The display page names the device as what it is here: the software 3D
// device of the display driver.
TEST_F(Options_applied, TheDisplayPageNamesTheSoftware3dDevice)
{
    plat_strings_set_folder(KORV_SOURCE_DIR "/data/strings");
    std::vector<std::string> devices;
    Dlg_script script;
    // The list is read from inside the script, while the sheet is open and its dialog pointer is
    // good.
    script.actions = {dlg_call(
                          [&](Plat_dialog* d) {
                              for (std::int32_t i = 0; i < plat_dialog_count(d, 1100); ++i)
                                  devices.push_back(plat_dialog_entry(d, 1100, i));
                          },
                          0),
                      dlg_press(DLG_CANCEL)};
    plat_dialog_set_script(&script);
    open_options_sheet(0);
    EXPECT_TRUE(script.error.empty()) << script.error;
    plat_strings_set_folder(nullptr);
    EXPECT_EQ(devices, (std::vector<std::string>{"(Display) Software 3D device", "(Display) Ramp software"}));
}

}  // namespace

namespace {

// The display page lists the same modes in full screen and in a window: the
// player who starts in full screen and later plays in a window (or the other
// way round) finds the mode he chose in both lists.
TEST_F(Options_applied, TheModeListIsTheSameInFullScreenAndInAWindow)
{
    // Keeps the part of an entry before two spaces and a bracket, or the whole entry if it has
    // none. Sorting takes the order out of the comparison, but a mode listed twice still counts
    // twice.
    auto sizes = [](Plat_dialog* d) {
        std::vector<std::string> out;
        for (std::int32_t i = 0; i < plat_dialog_count(d, 1107); ++i) {
            const std::string entry = plat_dialog_entry(d, 1107, i);
            out.push_back(entry.substr(0, entry.find("  (")));
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    std::vector<std::string> full_screen, windowed;
    Dlg_script script;
    script.actions = {dlg_call([&](Plat_dialog* d) { full_screen = sizes(d); }), dlg_check(1118, false),
                      dlg_call([&](Plat_dialog* d) { windowed = sizes(d); }), dlg_press(DLG_CANCEL)};
    plat_dialog_set_script(&script);
    open_options_sheet(0);
    EXPECT_TRUE(script.error.empty()) << script.error;
    // Two empty lists would be equal too, so the comparison means something only if this holds.
    EXPECT_FALSE(full_screen.empty());
    EXPECT_EQ(full_screen, windowed);
}

}  // namespace
