/*
 * Checks the cheat words against a real craft and real global state, through the hooks that
 * bind_cheat_hooks supplies. The fixture empties the hooks, binds them and lowers the cheat mark
 * before a test; each test then passes words to handle_cheat_word and reads the craft, the drawing
 * mode or the view hook. Much of that state is global, so it has to be put back before the next
 * test runs.
 */
#include "game/craft_fixture.h"

#include "Code/objects/gamevars.h"
#include "Code/objects/kmobile.h"
#include "Code/shell/cheats.h"
#include "Code/shell/controls.h"
#include "Graph/Drivers/dxcaps.h"
#include "Graph/Drivers/gdevice.h"
#include "Graph/gscreen.h"

namespace {

class CheatEffects : public Craft_objects {
protected:
    void SetUp() override
    {
        Craft_objects::SetUp();
        cheat_hooks = Cheat_hooks{};
        bind_cheat_hooks();
        cheat_mark = 0;
    }
    void TearDown() override
    {
        cheat_hooks = Cheat_hooks{};
        view_render_hook = nullptr;
        // One word clears both flags, and they outlive the fixture, so without this a later test
        // would start with both at 0.
        bodyship_constants.vulnerable = player_constants.vulnerable = 1;
        Craft_objects::TearDown();
    }
};

TEST_F(CheatEffects, WordsChangeThePlayersCraft)
{
    const Object_id id = player_at({0, 0, 0});
    sBodyship* b = craft(id);
    b->damage = 700;
    handle_cheat_word("merodax");
    EXPECT_EQ(0, b->damage) << "repair";
    b->damage = 300;
    b->strength = 5000;
    handle_cheat_word("fen_glodas");
    EXPECT_EQ(0, b->damage);
    EXPECT_EQ(20000, b->strength) << "strength to its cap";
    const std::int32_t collidable = b->collidable;
    handle_cheat_word("kimet");
    EXPECT_NE(collidable, b->collidable) << "free passage";
    handle_cheat_word("quintoph");
    EXPECT_EQ(0, bodyship_constants.vulnerable);
    EXPECT_EQ(0, player_constants.vulnerable);
    EXPECT_EQ(1, cheat_mark);
}

// The drawing-mode word: points give solid on every device; solid and wire
// frame step on only where the device draws points and lines.
TEST_F(CheatEffects, TheDrawingModeWordStepsOnlyToModesTheDeviceDraws)
{
    // With the flag the word steps 3 to 2, 2 to 1 and 1 back to 3. Without it 3 and 2 stay put,
    // and 1 still goes to 3.
    struct Case {
        std::uint32_t device_flags;
        std::int32_t from, to;
    } cases[] = {
        {DEVF_POINTS_LINES, 3, 2}, {DEVF_POINTS_LINES, 2, 1}, {DEVF_POINTS_LINES, 1, 3},
        {0, 3, 3},                 {0, 2, 2},                 {0, 1, 3},
    };
    GDevice* const old_device = dx_applied.current;
    const std::int32_t old_mode = gscreen.fill_mode;
    for (const Case& c : cases) {
        GDevice device{};
        device.device_flags = c.device_flags;
        // The current device is a local of the loop body, so the old pointer must be put back once
        // the loop ends or it would dangle.
        dx_applied.current = &device;
        gscreen.fill_mode = c.from;
        handle_cheat_word("nack");
        EXPECT_EQ(gscreen.fill_mode, c.to) << "flags " << c.device_flags << " from " << c.from;
    }
    dx_applied.current = old_device;
    gscreen.fill_mode = old_mode;
}

TEST_F(CheatEffects, TheFrameRateWordSwitchesTheOverlayOnlyWhenItIsFree)
{
    handle_cheat_word("vemlortab");
    EXPECT_NE(nullptr, view_render_hook);
    handle_cheat_word("vemlortab");
    EXPECT_EQ(nullptr, view_render_hook);
    Render_hook other = [] {};
    view_render_hook = other;
    handle_cheat_word("vemlortab");
    EXPECT_EQ(other, view_render_hook) << "another overlay stays";
    EXPECT_EQ(0, cheat_mark) << "the read-out is no cheat";
}

}  // namespace
