/*
 * Tests button bindings: when each type calls back, how modifiers qualify a binding, and how slots
 * are handed out and freed. The tests send events and polls, then compare calls, whose pairs hold
 * the binding's argument and 1 for down or 0 for up. A direct binding's handle is its code; a
 * shift-qualified one gets VBUTTON_CODES plus its slot. Held buttons outlast a case, so the loops
 * release them before the next one.
 */
#include "core/vbutton.h"

#include "input_fixture.h"

#include <vector>

namespace {

using input_test::calls;
using input_test::record;
using Calls = std::vector<std::pair<std::int32_t, std::int32_t>>;

class VButtonTest : public input_test::InputTest {};

// A step: a button event, or a poll of the held bindings (code -1).
struct Step {
    std::int32_t code;
    std::int32_t state;
};
constexpr Step POLL{-1, 0};

void run(const std::vector<Step>& steps)
{
    for (const Step& s : steps) {
        if (s.code < 0) {
            vbutton_update_held();
        } else {
            vbutton_event(s.code, s.state);
        }
    }
}

TEST_F(VButtonTest, TypesCallOnPressReleaseOrWhileHeld)
{
    struct Case {
        const char* what;
        std::int32_t type;
        std::vector<Step> steps;
        Calls want;
    };
    // For type 3 the press itself makes no call, and neither do the polls before it and after the
    // release; the two polls between give the two calls.
    const Case cases[] = {
        {"type 0 on press only", 0, {{65, 1}, POLL, {65, 0}}, {{7, 1}}},
        {"type 1 on press only", 1, {{65, 1}, {65, 0}, {65, 1}}, {{7, 1}, {7, 1}}},
        {"type 2 press and release", 2, {{65, 1}, POLL, {65, 0}}, {{7, 1}, {7, 0}}},
        {"type 3 each poll while held", 3, {POLL, {65, 1}, POLL, POLL, {65, 0}, POLL}, {{7, 1}, {7, 1}}},
        {"repeats are swallowed", 0, {{65, 1}, {65, 1}}, {{7, 1}}},
    };
    for (const Case& c : cases) {
        calls.clear();
        const std::int32_t h = vbutton_register(c.type, 65, 0, 0, record, 7);
        ASSERT_EQ(h, 65) << c.what;
        run(c.steps);
        EXPECT_EQ(calls, c.want) << c.what;
        // Some cases end with the button down. Without this release the next case's press would
        // count as a repeat and be swallowed.
        vbutton_event(65, 0);
        vbutton_unregister(h);
    }
}

TEST_F(VButtonTest, ShiftQualifiedBindingsFollowTheModifiers)
{
    struct Case {
        const char* what;
        std::int32_t mask, state;
        std::vector<Step> steps;
        std::size_t presses;
    };
    // Mask bits 1, 2 and 4 stand for Shift, Ctrl and Alt; the mask says which are compared and the
    // state what they must be. Mask 3 with state 2 wants Ctrl down and Shift up, so releasing
    // Shift while A and Ctrl are held completes the match and counts as a press.
    const Case cases[] = {
        {"Ctrl then A", 2, 2, {{17, 1}, {65, 1}}, 1},
        {"A then Ctrl", 2, 2, {{65, 1}, {17, 1}}, 1},
        {"A alone", 2, 2, {{65, 1}}, 0},
        {"Shift is not compared", 2, 2, {{16, 1}, {17, 1}, {65, 1}}, 1},
        {"Ctrl+A with Shift up", 3, 2, {{17, 1}, {65, 1}}, 1},
        {"Ctrl+Shift+A with Shift up", 3, 2, {{16, 1}, {17, 1}, {65, 1}}, 0},
        {"Shift released while A held", 3, 2, {{16, 1}, {17, 1}, {65, 1}, {16, 0}}, 1},
        {"Alt+A", 4, 4, {{18, 1}, {65, 1}}, 1},
        {"mask 0 on a taken code", 0, 0, {{65, 1}}, 1},
        // Code 0 is held from set-up on: its bindings follow the modifiers alone.
        {"code 0 with Ctrl", 2, 2, {{17, 1}}, 1},
    };
    for (const Case& c : cases) {
        calls.clear();
        // A single step with code 17 occurs only in the last case, and that marks it as the one
        // bound to code 0.
        const std::int32_t code = c.steps.size() == 1 && c.steps[0].code == 17 ? 0 : 65;
        // A plain binding takes the direct slot, so the case's is shift-qualified.
        const std::int32_t direct = vbutton_register(0, code, 0, 0, record, 99);
        const std::int32_t h = vbutton_register(0, code, c.mask, c.state, record, 1);
        ASSERT_GE(h, VBUTTON_CODES) << c.what;
        run(c.steps);
        std::size_t presses = 0;
        // Counts only the qualified binding, whose argument is 1; calls of the direct one carry
        // 99.
        for (const auto& call : calls) {
            presses += call.first == 1 ? 1 : 0;
        }
        EXPECT_EQ(presses, c.presses) << c.what;
        for (std::int32_t k : {65, 16, 17, 18}) {
            vbutton_event(k, 0);
        }
        vbutton_unregister(h);
        vbutton_unregister(direct);
    }
}

TEST_F(VButtonTest, RegisterRefusesBadArgumentsAndFullTables)
{
    struct Case {
        std::int32_t code, mask, state;
    };
    // Refused are state bits outside the mask (state 1 with mask 0, state 3 with mask 2), codes
    // outside the table, and a mask bit beyond the three modifiers.
    const Case bad[] = {{65, 0, 1}, {65, 2, 3}, {330, 0, 0}, {-1, 0, 0}, {65, 8, 0}, {65, 1, -1}};
    for (const Case& c : bad) {
        EXPECT_EQ(vbutton_register(0, c.code, c.mask, c.state, record, 0), -1)
            << c.code << " " << c.mask << " " << c.state;
    }
    std::vector<std::int32_t> handles;
    for (int i = 0; i < VBUTTON_SHIFT_SLOTS; ++i) {
        const std::int32_t h = vbutton_register(0, 66, 1, 1, record, i);
        ASSERT_EQ(h, VBUTTON_CODES + i);
        handles.push_back(h);
    }
    EXPECT_EQ(vbutton_register(0, 66, 1, 1, record, 0), -1);
    // With the table full, slot 5 is the only free one, so the next handle must be the same again.
    vbutton_unregister(handles[5]);
    EXPECT_EQ(vbutton_register(0, 66, 1, 1, record, 0), VBUTTON_CODES + 5);
    vbutton_unregister(458);  // ignored
    vbutton_unregister(-3);
}

TEST_F(VButtonTest, BindingMadeWhileHeldIsActiveWithoutACall)
{
    vbutton_event(17, 1);
    vbutton_event(65, 1);
    // The match is already complete at this point, so the binding starts active in silence and
    // only the release is reported.
    const std::int32_t h = vbutton_register(2, 65, 2, 2, record, 3);
    EXPECT_TRUE(calls.empty());
    vbutton_event(65, 0);
    EXPECT_EQ(calls, (Calls{{3, 0}}));
    vbutton_unregister(h);
}

TEST_F(VButtonTest, HeldBindingsRunNewestFirstAndStopWhenUnregistered)
{
    const std::int32_t a = vbutton_register(3, 65, 0, 0, record, 1);
    const std::int32_t b = vbutton_register(3, 66, 0, 0, record, 2);
    vbutton_event(65, 1);
    vbutton_event(66, 1);
    vbutton_update_held();
    // The binding with argument 2 was made last and runs first.
    EXPECT_EQ(calls, (Calls{{2, 1}, {1, 1}}));
    calls.clear();
    // Code 66 is still held, so the next poll shows that unregistering alone ends the calls.
    vbutton_unregister(b);
    vbutton_update_held();
    EXPECT_EQ(calls, (Calls{{1, 1}}));
    vbutton_unregister(a);
}

// A callback may unregister bindings while the event is being dispatched.
std::int32_t victim = -1;
void unregister_victim(std::int32_t, std::int32_t)
{
    vbutton_unregister(victim);
    // Cleared so that a second call cannot free a slot that has been given out again.
    victim = -1;
}

TEST_F(VButtonTest, CallbackMayUnregisterAnotherBindingOfTheSameEvent)
{
    const std::int32_t first = vbutton_register(0, 67, 2, 2, record, 1);
    const std::int32_t killer = vbutton_register(0, 67, 2, 2, unregister_victim, 0);
    victim = first;
    // Both bindings want Ctrl, so it goes down first and the press of 67 then matches both.
    vbutton_event(17, 1);
    vbutton_event(67, 1);  // the newest (killer) runs first and frees `first`
    EXPECT_TRUE(calls.empty());
    vbutton_unregister(killer);
}

TEST_F(VButtonTest, TidyupFreesEverySlot)
{
    vbutton_register(0, 65, 0, 0, record, 1);
    vbutton_register(0, 65, 1, 1, record, 2);
    vbutton_tidyup();
    // Set up again so that events can be sent. With Shift down, either binding would show itself
    // on 65 if it had survived.
    ASSERT_EQ(vbutton_setup(), 1);
    vbutton_event(16, 1);
    vbutton_event(65, 1);
    EXPECT_TRUE(calls.empty());
}

}  // namespace
