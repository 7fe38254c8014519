/*
 * Checks that the two set-up calls of the input layer survive repeats and the wrong order, and
 * that counter_diff64 subtracts in place. No fixture is used, so the first test sets and undoes
 * the shared state itself.
 */
#include "core/input.h"

#include "core/vbutton.h"
#include "input_fixture.h"

namespace {

TEST(InputSetup, GuardsAgainstRepeatsAndWrongOrder)
{
    if (nil == nullptr) {
        sym_setup();
    }
    plat_joy_set_backend(&input_test::fake_backend);
    // The virtual layer needs the devices first.
    EXPECT_EQ(app_virtual_input_setup(), 1);
    EXPECT_FALSE(vbutton_is_setup());
    ASSERT_EQ(app_input_setup(0), 1);
    EXPECT_EQ(app_input_setup(0), 1);
    ASSERT_EQ(app_virtual_input_setup(), 1);
    EXPECT_TRUE(vbutton_is_setup());
    const std::int32_t h = vbutton_register(0, 65, 0, 0, input_test::record, 0);
    EXPECT_EQ(app_virtual_input_setup(), 1);  // changes nothing
    EXPECT_EQ(h, 65);
    // Code 65 is still held by the first registration, which shows that the repeated set-up kept
    // the bindings.
    EXPECT_EQ(vbutton_register(0, 65, 0, 0, input_test::record, 0), VBUTTON_CODES);
    app_modules_tidyup();
    EXPECT_FALSE(vbutton_is_setup());
    app_modules_tidyup();
    plat_joy_set_backend(nullptr);
}

TEST(InputCounter, DiffReplacesTheStartCount)
{
    struct Case {
        std::int64_t start, end, want;
    };
    // The result is end minus start with wrap-around: INT64_MAX minus INT64_MIN gives -1.
    const Case cases[] = {
        {0x00000000FFFFFFF0, 0x0000000100000010, 0x20},  // borrow between the halves
        {5, 3, -2},
        {INT64_MIN, INT64_MAX, -1},
    };
    for (const Case& c : cases) {
        std::int64_t s = c.start;
        counter_diff64(&s, &c.end);
        EXPECT_EQ(s, c.want);
    }
}

}  // namespace
