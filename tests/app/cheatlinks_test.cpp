/*
 * Feeds cheat words straight to handle_cheat_word and checks what they change: the player's craft,
 * the shared vulnerable constants, the overlay hook and cheat_mark. The fixture binds the cheat
 * hooks before each case. Afterwards it resets the hooks and constants, which are globals and
 * would carry over into later cases.
 */
#include "craft_fixture.h"

#include "Code/app/cheats.h"
#include "Code/app/controls.h"
#include "Code/app/gamevars.h"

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
    // Damaged again, so the zero below has to come from this word and not from the repair above.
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
    // Still 1 after four words, so the mark is no count of them.
    EXPECT_EQ(1, cheat_mark);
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
