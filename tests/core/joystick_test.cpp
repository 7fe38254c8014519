/*
 * Tests joystick input at two levels. The first group changes the fake devices in joys, runs
 * app_input_poll and looks at the bound variables, the recorded calls and the number of device
 * reads. The second group attaches SDL's virtual joystick and checks the real back end, ending
 * with a run from SDL through a map file to the bindings. Polling is what moves a device change
 * into the bindings, so a test changes the device first, then polls, then looks.
 */
#include "core/joystick.h"

#include "core/analog.h"
#include "core/map.h"
#include "core/vbutton.h"
#include "input_fixture.h"

#include <vector>

namespace {

using input_test::calls;
using input_test::joys;
using input_test::record;
using Calls = std::vector<std::pair<std::int32_t, std::int32_t>>;

class JoystickTest : public input_test::InputTest {
protected:
    // Runs before app_input_setup, so the layer finds these two devices and their limits at
    // set-up. The remaining slots stay unplugged.
    void prepare() override
    {
        joys[0] = input_test::full_range_joystick(8);
        Fake_joy odd = input_test::full_range_joystick(2);
        odd.caps.ymax = 0x7FFF;  // not the full range: Y is never reported
        odd.caps.caps = 0;       // no hat
        joys[1] = odd;
    }
    using Fake_joy = input_test::Fake_joy;
};

TEST_F(JoystickTest, BoundButtonsAxesAndHatAreReportedEachPoll)
{
    std::int32_t x = 99;
    std::int32_t hat = 99;
    ASSERT_EQ(analog_register(0, &x), 0);
    ASSERT_EQ(pov_register(0, &hat), 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(hat, -1);
    // Button codes start at 266 with four to a device: 269 is 266 + 3 on device 0, and 270 is 266
    // + 4, the first button of device 1.
    vbutton_register(2, 266, 0, 0, record, 0);
    vbutton_register(2, 269, 0, 0, record, 3);
    vbutton_register(2, 270, 0, 0, record, 4);  // device 1 button 0

    joys[0].pos.x = 65535;
    joys[0].pos.buttons = 0x9;  // buttons 0 and 3
    joys[0].pos.pov = 9000;
    joys[1].pos.buttons = 0x1;
    app_input_poll();
    // The axis is shifted to a signed range, 65535 - 32768 = 32767. The hat's 9000 hundredths of a
    // degree become 90 * 182 = 16380.
    EXPECT_EQ(x, 32767);
    EXPECT_EQ(hat, 16380);
    EXPECT_EQ(calls, (Calls{{0, 1}, {3, 1}, {4, 1}}));

    calls.clear();
    joys[0].pos.buttons = 0;
    joys[0].pos.pov = JOY_POVCENTERED;
    app_input_poll();
    // Device 1's button is still down and gives no call: a change is reported, a held button is
    // not repeated.
    EXPECT_EQ(calls, (Calls{{0, 0}, {3, 0}}));
    EXPECT_EQ(hat, -1);
}

TEST_F(JoystickTest, OnlyUsableItemsCountUses)
{
    struct Case {
        const char* what;
        void (*use)(std::int32_t, std::int32_t, std::int32_t);
        std::int32_t item;
        std::int32_t device;
        std::int32_t uses;
    };
    // Axis items run six to a device, so 6 and 7 are device 1's X and Y and 12 is the first of
    // device 2. Buttons run four to a device, so 5 is device 1's button 1.
    const Case cases[] = {
        {"button 3 of eight", joystick_button_use, 3, 0, 1},
        {"device 1 button 1 (two buttons)", joystick_button_use, 5, 1, 1},
        {"device 1 button 2 (two buttons)", joystick_button_use, 6, 1, 0},
        {"full-range axis", joystick_axis_use, 6, 1, 1},
        {"half-range axis", joystick_axis_use, 7, 1, 0},
        {"hat", joystick_pov_use, 0, 0, 1},
        {"device without hat", joystick_pov_use, 1, 1, 0},
        {"no device", joystick_axis_use, 12, 2, 0},
    };
    for (const Case& c : cases) {
        const std::int32_t before = joystick_device_uses(c.device);
        c.use(c.item, +1, 0);
        EXPECT_EQ(joystick_device_uses(c.device) - before, c.uses) << c.what;
        c.use(c.item, -1, 0);
        EXPECT_EQ(joystick_device_uses(c.device), before) << c.what;
    }
    // Release-all gives back every use of the item; a further give-back
    // cannot go below zero.
    joystick_axis_use(0, +1, 0);
    joystick_axis_use(0, +1, 0);
    joystick_button_use(0, +1, 0);
    EXPECT_EQ(joystick_device_uses(0), 3);
    // The last argument 1 drops both axis uses at once and leaves the button's: 3 - 2 = 1.
    joystick_axis_use(0, -1, 1);
    EXPECT_EQ(joystick_device_uses(0), 1);
    joystick_axis_use(0, -1, 0);
    EXPECT_EQ(joystick_device_uses(0), 1);
}

TEST_F(JoystickTest, HalfRangeAxisReportsNothingEvenWhenBound)
{
    std::int32_t y = 12345;
    std::int32_t x = 12345;
    analog_register(7, &y);
    analog_register(6, &x);
    joys[1].pos.x = 0;
    joys[1].pos.y = 0;
    app_input_poll();
    // x shows that the device really was read, so y stayed at 0 because of its range.
    EXPECT_EQ(x, -32768);
    EXPECT_EQ(y, 0);  // the channel's value at registration, never updated
}

TEST_F(JoystickTest, UnpluggedDeviceReadsCentredUntilARetrySucceeds)
{
    std::int32_t x = 0;
    std::int32_t hat = 0;
    analog_register(0, &x);
    pov_register(0, &hat);
    vbutton_register(2, 266, 0, 0, record, 0);
    joys[0].pos.x = 0;
    joys[0].pos.buttons = 1;
    joys[0].pos.pov = 18000;
    app_input_poll();
    ASSERT_EQ(x, -32768);
    ASSERT_EQ(hat, 32760);

    joys[0].attached = false;
    app_input_poll();
    EXPECT_FALSE(joystick_present(0));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(hat, -1);
    // The button bit is still set in the fake, so the release comes from the failed read, not from
    // the device.
    EXPECT_EQ(calls, (Calls{{0, 1}, {0, 0}}));

    // Tried again on the 101st poll after the failure, not before.
    joys[0].attached = true;
    const int reads = joys[0].reads;
    for (int i = 0; i < 100; ++i) {
        app_input_poll();
        ASSERT_EQ(x, 0);
    }
    EXPECT_EQ(joys[0].reads, reads);
    app_input_poll();
    EXPECT_EQ(joys[0].reads, reads + 1);
    EXPECT_TRUE(joystick_present(0));
    EXPECT_EQ(x, -32768);
    EXPECT_EQ(hat, 32760);
}

TEST_F(JoystickTest, MissingDeviceIsRetriedEvery101Polls)
{
    // Counted from here because set-up may ask too; 303 polls are 3 * 101, hence three more tries.
    const int tries = joys[5].caps_reads;
    for (int i = 0; i < 303; ++i) {
        app_input_poll();
    }
    EXPECT_EQ(joys[5].caps_reads - tries, 3);
    EXPECT_FALSE(joystick_present(5));
}

TEST_F(JoystickTest, UnboundDeviceIsNotRead)
{
    const int reads = joys[0].reads;
    app_input_poll();
    EXPECT_EQ(joys[0].reads, reads);
}

TEST_F(JoystickTest, ButtonStatesAreReadAtVirtualSetup)
{
    // The fixture has already set the layer up with no button down, so it is taken down and built
    // again. Bit 2 of 0x4 is code 266 + 2 = 268, and no poll runs before the check.
    app_modules_tidyup();
    joys[0].pos.buttons = 0x4;
    ASSERT_EQ(app_input_setup(0), 1);
    ASSERT_EQ(app_virtual_input_setup(), 1);
    EXPECT_EQ(vbutton_state(268), 1);
    EXPECT_EQ(vbutton_state(266), 0);
}

// The SDL back end, with a virtual joystick attached through SDL.
class SdlJoystickTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        index_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 3, 6, 1);
        ASSERT_GE(index_, 0) << SDL_GetError();
        ASSERT_EQ(index_, 0);
        // A second handle on the same device sets its values.
        stick_ = SDL_JoystickOpen(index_);
        ASSERT_NE(stick_, nullptr);
    }
    void TearDown() override
    {
        SDL_JoystickClose(stick_);
        SDL_JoystickDetachVirtual(index_);
        SDL_Quit();
    }
    int index_ = -1;
    SDL_Joystick* stick_ = nullptr;
};

TEST_F(SdlJoystickTest, VirtualJoystickAnswersCapsAndPositions)
{
    EXPECT_EQ(plat_joy_num_devs(), 16u);
    Plat_joy_caps caps{};
    ASSERT_EQ(plat_joy_dev_caps(0, &caps), JOYERR_NOERROR);
    EXPECT_EQ(caps.xmax - caps.xmin, 0xFFFFu);
    EXPECT_EQ(caps.zmax - caps.zmin, 0xFFFFu);
    EXPECT_EQ(caps.rmax, 0u);  // three axes only
    EXPECT_EQ(caps.num_buttons, 6u);
    EXPECT_EQ(caps.caps & JOYCAPS_HASPOV, JOYCAPS_HASPOV);
    // Id 1 is valid but empty, while 16 is one past the last id and a parameter error.
    EXPECT_EQ(plat_joy_dev_caps(1, &caps), JOYERR_UNPLUGGED);
    EXPECT_EQ(plat_joy_dev_caps(16, &caps), JOYERR_PARMS);

    struct Case {
        Sint16 x;
        Uint8 hat;
        std::uint32_t want_x;
        std::uint32_t want_pov;
    };
    // Positions are the SDL value plus 32768: -20000 gives 12768. 300 would give 33068 but counts
    // as centred. Hats are in hundredths of a degree clockwise from up, so left-up is 31500.
    const Case cases[] = {
        {32767, SDL_HAT_RIGHT, 65535, 9000},
        {-32768, SDL_HAT_LEFTUP, 0, 31500},
        {300, SDL_HAT_CENTERED, 32768, JOY_POVCENTERED},  // inside the dead zone
        {-20000, SDL_HAT_DOWN, 12768, 18000},
    };
    for (const Case& c : cases) {
        SDL_JoystickSetVirtualAxis(stick_, 0, c.x);
        SDL_JoystickSetVirtualHat(stick_, 0, c.hat);
        SDL_JoystickSetVirtualButton(stick_, 1, SDL_PRESSED);
        SDL_JoystickSetVirtualButton(stick_, 4, SDL_PRESSED);
        Plat_joy_pos pos{};
        pos.size = PLAT_JOY_POS_SIZE;
        pos.flags = 0xEFF;
        ASSERT_EQ(plat_joy_pos_ex(0, &pos), JOYERR_NOERROR);
        EXPECT_EQ(pos.x, c.want_x) << c.x;
        EXPECT_EQ(pos.pov, c.want_pov) << int(c.hat);
        // Buttons 1 and 4 are bits 0x02 and 0x10.
        EXPECT_EQ(pos.buttons, 0x12u);
        EXPECT_EQ(pos.button_number, 2u);
    }
    Plat_joy_pos bad{};
    bad.size = 40;
    EXPECT_EQ(plat_joy_pos_ex(0, &bad), JOYERR_PARMS);
}

TEST_F(SdlJoystickTest, VirtualJoystickReachesBindingsThroughAMapFile)
{
    if (nil == nullptr) {
        sym_setup();
    }
    // This fixture is not InputTest, so symbols and keyboard are set by hand, and no fake back end
    // is installed, which leaves SDL as the joystick source.
    plat_keyboard_fake(input_test::keys.data(), static_cast<int>(input_test::keys.size()), 0, 0);
    ASSERT_EQ(app_input_setup(0), 1);
    ASSERT_EQ(app_virtual_input_setup(), 1);
    const char text[] =
        "BUTTON fire NORMAL Joy0Btn0 U U\n"
        "ANALOG ControlZ JOYAXIS JoyAxis0\n"
        "ANALOG POV JOYPOV JoyPOV0\n";
    ASSERT_EQ(map_load_text("joy.iom", text, sizeof text - 1), 1);
    calls.clear();
    map_button(2, "fire", record, 11);
    std::int32_t z = 1;
    std::int32_t pov = 1;
    map_analog("ControlZ", &z);
    map_pov("POV", &pov);
    EXPECT_EQ(z, 0);
    EXPECT_EQ(pov, -1);

    SDL_JoystickSetVirtualAxis(stick_, 0, -32768);
    SDL_JoystickSetVirtualHat(stick_, 0, SDL_HAT_RIGHT);
    SDL_JoystickSetVirtualButton(stick_, 0, SDL_PRESSED);
    app_input_poll();
    EXPECT_EQ(z, -32768);
    EXPECT_EQ(pov, 16380);
    EXPECT_EQ(calls, (Calls{{11, 1}}));

    SDL_JoystickSetVirtualButton(stick_, 0, SDL_RELEASED);
    app_input_poll();
    EXPECT_EQ(calls, (Calls{{11, 1}, {11, 0}}));
    // The layer goes down here while SDL and the joystick are still up; TearDown ends those
    // afterwards.
    app_modules_tidyup();
    plat_keyboard_fake(nullptr, 0, 0, 0);
}

}  // namespace
