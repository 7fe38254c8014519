/*
 * Checks how analog and pov channels deliver values to registered variables. The first
 * registration of a channel uses the channel number as its handle, while further ones take shared
 * slots numbered from the channel count upwards. An update writes to every variable still
 * registered on the channel, and a table of function pointers runs the same checks on both kinds.
 * The last test covers tidyup followed by a new setup.
 */
#include "core/analog.h"

#include "input_fixture.h"

namespace {

class AnalogTest : public input_test::InputTest {};

struct Kind {
    const char* name;
    std::int32_t (*reg)(std::int32_t, std::int32_t*);
    void (*unreg)(std::int32_t);
    void (*update)(std::int32_t, std::int32_t);
    std::int32_t channels;
    // The value a channel holds before its first update: 0 for analog, -1 for pov.
    std::int32_t initial;
};
const Kind kinds[] = {
    {"analog", analog_register, analog_unregister, analog_update, ANALOG_CHANNELS, 0},
    {"pov", pov_register, pov_unregister, pov_update, POV_CHANNELS, -1},
};

TEST_F(AnalogTest, SharedRegistrationsAreAllFed)
{
    for (const Kind& k : kinds) {
        // Starts at 7, which neither kind uses as its initial value, so the check proves that
        // registering writes it.
        std::int32_t a = 7;
        std::int32_t b = 7;
        EXPECT_EQ(k.reg(3, &a), 3) << k.name;
        EXPECT_EQ(a, k.initial) << k.name;
        const std::int32_t hb = k.reg(3, &b);
        EXPECT_EQ(hb, k.channels) << k.name;
        k.update(3, 1200);
        EXPECT_EQ(a, 1200) << k.name;
        EXPECT_EQ(b, 1200) << k.name;
        // A new registration holds the current value at once.
        std::int32_t c = 0;
        const std::int32_t hc = k.reg(3, &c);
        EXPECT_EQ(c, 1200) << k.name;
        // Releases only the direct registration: a keeps 1200 while the shared b and c still
        // follow the channel.
        k.unreg(3);
        k.update(3, -5);
        EXPECT_EQ(a, 1200) << k.name;
        EXPECT_EQ(b, -5) << k.name;
        EXPECT_EQ(c, -5) << k.name;
        k.unreg(hb);
        k.update(3, 9);
        EXPECT_EQ(b, -5) << k.name;
        EXPECT_EQ(c, 9) << k.name;
        k.unreg(hc);
    }
}

TEST_F(AnalogTest, RegisterRefusesBadChannelsAndAnEleventhSharedSlot)
{
    for (const Kind& k : kinds) {
        std::int32_t v[12] = {};
        EXPECT_EQ(k.reg(k.channels, &v[0]), -1) << k.name;
        EXPECT_EQ(k.reg(-1, &v[0]), -1) << k.name;
        ASSERT_EQ(k.reg(1, &v[0]), 1) << k.name;
        // One direct target and the shared slots use v[0] to v[10]; v[11] is the one too many.
        for (int i = 0; i < ANALOG_SHARED_SLOTS; ++i) {
            EXPECT_EQ(k.reg(1, &v[1 + i]), k.channels + i) << k.name;
        }
        EXPECT_EQ(k.reg(1, &v[11]), -1) << k.name;
        k.unreg(k.channels + ANALOG_SHARED_SLOTS + 3);  // out of range: ignored
    }
}

TEST_F(AnalogTest, TidyupFreesTargetsAndResetsValues)
{
    std::int32_t a = 0;
    std::int32_t p = 0;
    analog_register(0, &a);
    pov_register(0, &p);
    analog_update(0, 100);
    pov_update(0, 200);
    app_modules_tidyup();
    analog_update(0, 300);
    pov_update(0, 400);
    EXPECT_EQ(a, 100);
    EXPECT_EQ(p, 200);
    // The updates sent after tidyup leave no trace, as both channels read their initial values
    // again.
    ASSERT_EQ(app_input_setup(0), 1);
    ASSERT_EQ(app_virtual_input_setup(), 1);
    EXPECT_EQ(analog_value(0), 0);
    EXPECT_EQ(pov_value(0), -1);
}

}  // namespace
