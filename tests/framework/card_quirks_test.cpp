/*
 * Parses -FD command lines and checks which of the two fixups, for caps and for texture formats,
 * each vendor word leaves installed.
 */
#include <gtest/gtest.h>

#include "framework/app.h"
#include "framework/app_window.h"
#include "Graph/Drivers/dxcaps.h"
#include "Graph/Drivers/dxquirks.h"
#include "Graph/Drivers/dxtexture.h"

namespace {

TEST(CardQuirksOption, TheVendorWordReachesTheGraphicsLibrary)
{
    struct Case {
        const char* line;
        bool caps_fixup, format_fixup;
    };
    const Case cases[] = {
        {"-FDati128", true, true},
        {"-FDs3", true, false},
        {"-FD3dlabs", false, false},
        {"-FDnobody", false, false},
    };
    for (const Case& c : cases) {
        // The fixups outlive a parse, so without this a row expecting none could see those of the
        // row before.
        clear_card_quirks();
        app = sApplication{};
        ASSERT_EQ(app_parse_command_line(c.line), 1) << c.line;
        EXPECT_EQ(dx_caps_fixup() != nullptr, c.caps_fixup) << c.line;
        EXPECT_EQ(texture_format_fixup() != nullptr, c.format_fixup) << c.line;
    }
    clear_card_quirks();
    app_card_vendor[0] = 0;
}

}  // namespace
