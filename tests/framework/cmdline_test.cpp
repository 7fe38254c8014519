/*
 * Feeds command lines to app_parse_command_line and checks what they leave behind. Each row starts
 * from reset, which puts app and the separate option globals back to defaults and can install
 * hooks that record the words passed on to them. One table compares the resulting state through
 * Effect snapshots, a second checks how the numbers after the letters are read, and a third
 * replaces the stop sink to catch the message of a refused word. The state is global, so a row
 * without reset would see the options of the row before.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/stop.h"
#include "framework/app.h"
#include "framework/app_window.h"
#include "Graph/texfile.h"

namespace {

// Thrown by the sink that the last test installs, so the stop message reaches the catch block
// around the parser call.
struct Stopped {
    std::string message;
};

// Words the hooks of reset received, in order: options with a dash put in front, arguments as they
// came.
std::vector<std::string> handed;

// Snapshot of the settings the switches can change. The defaults are what an empty command line
// must leave, so an expected value names just the fields its switches alter.
struct Effect {
    std::int32_t screen_type = 5, width = 640, height = 480, depth = 16;
    std::uint32_t flags = 0x0E;
    std::int32_t network = 0, no_startup_picture = 0, texture_detail = 0, ramp_size = 0;
    std::int32_t option_c = 0, option_gm = 0, option_gt = 0, option_m = 0;
    std::string vendor;
};

// A setting left out here would keep its Effect default and hide a change.
Effect effect_now()
{
    Effect e;
    e.screen_type = app.gconfig.screen_type;
    e.width = app.gconfig.width;
    e.height = app.gconfig.height;
    e.depth = app.gconfig.depth;
    e.flags = app.gconfig.flags;
    e.network = app_network;
    e.no_startup_picture = app.no_startup_picture;
    e.texture_detail = app_texture_detail;
    e.ramp_size = app_ramp_size;
    e.option_c = app_option_c;
    e.option_gm = app_option_gm;
    e.option_gt = app_option_gt;
    e.option_m = app_option_m;
    e.vendor = app_card_vendor;
    return e;
}

void reset(bool with_hooks, bool with_guid)
{
    // Static because app still refers to these bytes after reset has returned.
    static const unsigned char guid[16] = {1};
    app = sApplication{};
    // These live outside app, so the assignment above leaves them as the previous row set them.
    app_network = 0;
    app_texture_detail = app_ramp_size = 0;
    app_option_c = app_option_gm = app_option_gt = app_option_m = 0;
    app_card_vendor[0] = 0;
    handed.clear();
    if (with_hooks) {
        app.option_hook = [](const char* t) {
            // The hook gets the text without its switch character, so /Z is recorded as -Z.
            handed.push_back(std::string("-") + t);
            // Accepts every option but the word stop, whose 0 makes the parse end early.
            return std::int32_t{std::string(t) != "stop"};
        };
        app.argument_hook = [](const char* t) {
            handed.push_back(t);
            return std::int32_t{1};
        };
    }
    if (with_guid) {
        app.session_guid = guid;
        app.session_guid_size = 16;
    }
}

TEST(CommandLine, OptionsChangeTheConfigurationAndFlags)
{
    struct Case {
        const char* line;
        bool guid;
        // A function instead of a stored value lets a row start from the defaults and alter single
        // fields in place.
        Effect (*expected)();
        std::vector<std::string> handed;
        std::int32_t result;
    };
    // The flag rows start from 0x0E. -W clears 0x02 and leaves 0x0C, and -fi clears 0x04 and
    // leaves 0x0A. -vdm swaps 0x08 for 0x10, giving 0x16; a following -VD drops 0x10 without
    // bringing 0x08 back, giving 0x06.
    const Case cases[] = {
        {"", false, [] { return Effect{}; }, {}, 1},
        {"-B", false, [] { Effect e; e.depth = 8; return e; }, {}, 1},
        {"-r8", false, [] { Effect e; e.width = 800; e.height = 600; return e; }, {}, 1},
        {"-R1", false, [] { Effect e; e.width = 1024; e.height = 768; return e; }, {}, 1},
        {"-R3 -R4", false, [] { Effect e; e.width = 400; e.height = 300; return e; }, {}, 1},
        {"-R5", false, [] { Effect e; e.width = 512; e.height = 384; return e; }, {}, 1},
        {"/W", false, [] { Effect e; e.flags = 0x0C; return e; }, {}, 1},
        {"-w", false, [] { Effect e; e.flags = 0x0C; return e; }, {}, 1},
        {"-FC -FM -FP -FR -FS -FV -~", false,
         [] { Effect e; e.flags = 0x0E | 0x100 | 0x400 | 0x2000 | 0x200 | 0x40 | 0x80 | 0x1000; return e; }, {}, 1},
        {"-fi", false, [] { Effect e; e.flags = 0x0A; return e; }, {}, 1},
        {"-FF", false, [] { Effect e; e.no_startup_picture = 1; return e; }, {}, 1},
        {"-FX -F", false, [] { return Effect{}; }, {}, 1},  // other -F letters are ignored
        {"-FT12", false, [] { Effect e; e.ramp_size = 12; return e; }, {}, 1},
        {"-FDmatrox2", false, [] { Effect e; e.vendor = "matrox2"; return e; }, {}, 1},
        {"-T1", false, [] { Effect e; e.texture_detail = 1; return e; }, {}, 1},
        {"-VDH", false, [] { Effect e; e.flags = 0x0E; return e; }, {}, 1},
        {"-vdm", false, [] { Effect e; e.flags = 0x16; return e; }, {}, 1},
        {"-VDM -VD", false, [] { Effect e; e.flags = 0x06; return e; }, {}, 1},
        {"-VS", false, [] { Effect e; e.screen_type = 1; return e; }, {}, 1},
        {"-N", false, [] { return Effect{}; }, {}, 1},  // no session GUID: no effect
        {"-N", true, [] { Effect e; e.network = 1; return e; }, {}, 1},
        {"-DC -dd -DF -DL -DO -DP -DS", false, [] { return Effect{}; }, {}, 1},
        {"-C -GM3 -GT -M42", false,
         [] { Effect e; e.option_c = 1; e.option_gm = 3; e.option_gt = 1; e.option_m = 42; return e; }, {}, 1},
        {"-Qx world.dat /Z", false, [] { return Effect{}; }, {"-Qx", "world.dat", "-Z"}, 1},
        {"  -B\t\tgui.dat  ", false, [] { Effect e; e.depth = 8; return e; }, {"gui.dat"}, 1},
        {"-stop -B", false, [] { return Effect{}; }, {"-stop"}, 0},  // a hook's 0 ends the parse at once
    };
    for (const Case& c : cases) {
        reset(true, c.guid);
        EXPECT_EQ(app_parse_command_line(c.line), c.result) << c.line;
        // Fields the row does not mention are compared too, so a switch with a side effect on
        // another setting fails here.
        const Effect want = c.expected(), got = effect_now();
        EXPECT_EQ(got.screen_type, want.screen_type) << c.line;
        EXPECT_EQ(got.width, want.width) << c.line;
        EXPECT_EQ(got.height, want.height) << c.line;
        EXPECT_EQ(got.depth, want.depth) << c.line;
        EXPECT_EQ(got.flags, want.flags) << c.line;
        EXPECT_EQ(got.network, want.network) << c.line;
        EXPECT_EQ(got.no_startup_picture, want.no_startup_picture) << c.line;
        EXPECT_EQ(got.texture_detail, want.texture_detail) << c.line;
        EXPECT_EQ(got.ramp_size, want.ramp_size) << c.line;
        EXPECT_EQ(got.option_c, want.option_c) << c.line;
        EXPECT_EQ(got.option_gm, want.option_gm) << c.line;
        EXPECT_EQ(got.option_gt, want.option_gt) << c.line;
        EXPECT_EQ(got.option_m, want.option_m) << c.line;
        EXPECT_EQ(got.vendor, want.vendor) << c.line;
        // An empty list shows that the parser used up its own switches without offering them to
        // the hooks.
        EXPECT_EQ(handed, c.handed) << c.line;
    }
}

// The numbers of the switches keep to their ranges, whatever text follows the
// letters: a ramp size outside 2..32 is ignored, a texture detail is brought
// to 0..the most mip levels a texture file holds.
TEST(CommandLine, NumbersOfTheSwitchesKeepToTheirRanges)
{
    // Each number is tried on switches with different rules. For 2147483647999.7 the ramp size
    // stays 0, the texture detail ends at SURF_MAX_MIPS and option_m at INT32_MAX. In -1e309
    // reading ends at the e, and the resulting -1 is ignored as a ramp size, raised to 0 as a
    // detail and kept by option_m.
    struct Case {
        const char* line;
        std::int32_t ramp_size, texture_detail, option_m;
    } cases[] = {
        {"-FT32 -T2", 32, 2, 0},
        {"-FT1", 0, 0, 0},
        {"-FT33", 0, 0, 0},
        {"-FT1e309 -T1e309 -M1e309", 0, 1, 1},  // the number before the "e"
        {"-FT2147483647999.7 -T2147483647999.7 -M2147483647999.7", 0, SURF_MAX_MIPS, INT32_MAX},
        {"-FT-1e309 -T-1e309 -M-1e309", 0, 0, -1},
        {"-FTnan -Tnan -Mnan", 0, 0, 0},
        {"-FT12 -FT99 -T3 -T-5", 12, 0, 0},  // an ignored ramp size keeps the one before
    };
    for (const Case& c : cases) {
        reset(true, false);
        EXPECT_EQ(app_parse_command_line(c.line), 1) << c.line;
        EXPECT_EQ(app_ramp_size, c.ramp_size) << c.line;
        EXPECT_EQ(app_texture_detail, c.texture_detail) << c.line;
        EXPECT_EQ(app_option_m, c.option_m) << c.line;
    }
}

TEST(CommandLine, WordsNobodyTakesStop)
{
    struct Case {
        const char* line;
        // The -R, -D and -V rows stop although the hooks would accept the word, so bad letters
        // there are not handed on. The last two rows need the hooks absent, or they would take the
        // words.
        bool hooks;
        const char* message;
    };
    const Case cases[] = {
        {"-R2", true, "Unknown resolution option: -R2"},
        {"-r7", true, "Unknown resolution option: -r7"},
        {"-R", true, "Unknown resolution option: -R"},
        {"-DX", true, "Unknown debug option -DX"},
        {"-D", true, "Unknown debug option -D"},
        {"-VX", true, "Unrecognised video mode option -VX"},
        {"-V", true, "Unrecognised video mode option -V"},
        {"-Q", false, "Unknown option on command line -Q"},
        {"gui.dat", false, "Unknown option on command line gui.dat"},
    };
    // The sink is global, so the old one is kept and put back after the loop.
    Stop_sink old = stop_set_sink([](const char*, const char* message, int) { throw Stopped{message}; });
    for (const Case& c : cases) {
        reset(c.hooks, false);
        stop_reset();
        // Stays empty if the parser returns normally, and the comparison below then fails.
        std::string message;
        try {
            app_parse_command_line(c.line);
        } catch (const Stopped& s) {
            message = s.message;
        }
        EXPECT_EQ(message, c.message) << c.line;
    }
    stop_set_sink(old);
    stop_reset();
}

}  // namespace
