/*
 * Checks how mouse, keys, hat and joystick axes become turn inputs, thrust messages and view
 * angles for the player's craft. Each test writes the raw input globals, calls update_control for
 * one frame and reads the results, either in globals such as yaw_input or in a log of the thrusts
 * sent. The craft is a recording object, so no physics takes part. The last tests leave the frame
 * update and check the view border and the hold on the cursor. Much of the state is global, so the
 * fixture resets it before and after each test.
 */
#include "game/world_objects_fixture.h"

#include "Code/actors/steering.h"
#include "Code/objects/classdef.h"
#include "Code/objects/gamectrl.h"
#include "Code/objects/gamevars.h"
#include "Code/shell/controls.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/levelframe.h"
#include "Code/shell/settings.h"
#include "framework/app.h"
#include "framework/app_loop.h"
#include "platform/cursor.h"
#include "platform/winmsg.h"

#include <string>
#include <utility>
#include <vector>

namespace {

// The thrust method is a plain function with no access to the fixture, so it reaches the running
// test's log through this pointer, set in SetUp.
std::vector<std::pair<std::string, Msg>>* thrusts;

Msg got_thrust(Object_id, Msg amount)
{
    // One handler serves the three thrust methods; the current selector tells which of them was
    // called.
    thrusts->push_back({method_selector(current_selector())->name, amount});
    return 1;
}

class Steering : public World_objects {
protected:
    void SetUp() override
    {
        World_objects::SetUp();
        controls_reset_state();
        steering_reset_state();
        levelframe_reset_state();
        settings = Game_settings{};
        // Thrust and view movement scale with this step, and tests that change it give their own
        // numbers.
        frame_step = 8;
        frame_count = 0;
        throttle_axis_on = 0;
        use_hat = 1;
        app_active = 1;
        thrusts = &log;
        // This stands in for the player's craft: a k_mobile whose thrust methods write to the log.
        sClass* craft = new_class(sizeof(sK_mobile_class), "ThrustRecorder", sizeof(sK_mobile), k_mobile_class);
        for (const char* m : {"xthrust", "ythrust", "zthrust"})
            add_methods(craft, {method(m, got_thrust)});
        player_id = new_object(craft);
        build_response_curves();
    }
    void TearDown() override
    {
        player_id = 0;
        set_mouse_event_callback(nullptr);
        steering_reset_state();
        controls_reset_state();
        levelframe_reset_state();
        World_objects::TearDown();
    }
    std::vector<std::pair<std::string, Msg>> log;
};

TEST_F(Steering, ResponseCurveWithTheDefaultConstants)
{
    // The curve has steps 128 axis units wide. 800 / 128 falls in entry 6, still zero; 896 starts
    // entry 7 and gives 2; 32640 already starts entry 255, the full 80. -32768 is the odd one: its
    // size, 32768, would lead to entry 256, yet it must give -80.
    struct Case {
        std::int32_t axis, yaw;
    } cases[] = {
        {32767, 80}, {32640, 80}, {800, 0}, {896, 2}, {128 << 7, 29}, {-32768, -80}, {0, 0}, {-896, -2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.yaw, curve_lookup(yaw_curve, c.axis)) << c.axis;
    EXPECT_EQ(0, yaw_curve[6]);
    EXPECT_EQ(80, pitch_curve[255]);
}

TEST_F(Steering, MouseOffsetsBecomeCappedTurnInputs)
{
    settings.using_mouse = 1;
    mouse_clip_rect = {0, 0, 400, 300};  // centre (200, 150)
    struct Case {
        std::int32_t sensitivity, event_x, offset, yaw;
    } cases[] = {
        {6, 350, 100, 150},   // 150 clamped to 100, (600 >> 2) under the cap
        {12, 350, 100, 200},  // 300 capped
        {1, 197, -3, -1},     // (-3 >> 2) rounds down
        {6, 200, 0, 0},       // on the centre: nothing
    };
    for (const Case& c : cases) {
        settings.mouse_sens_x = c.sensitivity;
        // Handling a move puts the cursor back to the centre and makes the next move count as its
        // echo, so the flag is cleared to let this case's event through.
        skip_next_move = 0;
        // The event's y of 150 is the centre's, so only the yaw is steered.
        Mouse_event e{static_cast<std::int32_t>(WM_MOUSEMOVE), c.event_x, 150, 0};
        mouse_steer_event(&e);
        EXPECT_EQ(c.offset, mouse_offset_x) << c.event_x;
        update_control();
        // The yaw is offset x sensitivity >> 2, capped at 200: 100 x 12 >> 2 would be 300.
        EXPECT_EQ(c.yaw, yaw_input) << c.sensitivity << " " << c.event_x;
        // The update uses the movement up, so one event steers for one frame.
        EXPECT_EQ(0, mouse_moved);
    }
}

TEST_F(Steering, MouseEventsAreIgnoredWhenTheyShouldBe)
{
    mouse_clip_rect = {0, 0, 400, 300};
    Mouse_event move{static_cast<std::int32_t>(WM_MOUSEMOVE), 300, 150, 0};
    mouse_steer_event(&move);
    EXPECT_EQ(0, mouse_moved) << "steering off";
    settings.using_mouse = 1;
    app_active = 0;
    mouse_steer_event(&move);
    EXPECT_EQ(0, mouse_moved) << "window inactive";
    // A move that arrives while the window is inactive sets the skip, so the first move after the
    // return is swallowed and the second one counts.
    EXPECT_EQ(1, skip_next_move);
    app_active = 1;
    mouse_steer_event(&move);
    EXPECT_EQ(0, mouse_moved) << "the echo of a re-centring";
    mouse_steer_event(&move);
    EXPECT_EQ(1, mouse_moved);
    EXPECT_EQ(200, plat_cursor_record().x) << "the cursor goes back to the centre";
    EXPECT_EQ(150, plat_cursor_record().y);
}

TEST_F(Steering, KeysRollAndRotationCombine)
{
    yaw_left_in = -80;
    // While roll is held, the yaw keys feed the roll and the yaw stays at zero.
    roll_held = 1;
    update_control();
    EXPECT_EQ(0, yaw_input);
    EXPECT_EQ(-80, roll_input);
    yaw_right_in = 80;
    rclock_in = 80;
    roll_held = 0;
    update_control();
    // Both inputs were 80, and a plain sum would have been 160.
    EXPECT_EQ(80, yaw_input) << "rotation wins over the yaw keys";
    EXPECT_EQ(0, yaw_right_in) << "the key inputs last one frame";
    pitch_key_in = -40;
    update_control();
    EXPECT_EQ(-40, pitch_input);
    // Frozen steering drops the key input: the -80 set below must not reach the yaw.
    steering_frozen = 1;
    yaw_left_in = -80;
    update_control();
    EXPECT_EQ(0, yaw_input);
}

TEST_F(Steering, StrafeBitsHatAndAxesSendThrust)
{
    // The full thrust is 600 at a step of 8 and grows with the step: 8 x 600 / 8 = 600.
    const std::int32_t s = 8 * 600 / 8;
    // A hat angle of -1 means the hat is at rest. Otherwise a full turn is 0x10000, so 0x2000 is
    // an eighth of a turn, between two directions, and 0xC000 is three quarters. The logs are
    // compared in order, so ythrust has to be sent before xthrust.
    struct Case {
        std::int32_t strafe, hat;
        std::vector<std::pair<std::string, Msg>> sent;
    } cases[] = {
        {1, -1, {{"ythrust", s}}},
        {2 | 8, -1, {{"ythrust", -s}, {"xthrust", s}}},
        {0, 0x2000, {{"ythrust", s}, {"xthrust", s}}},  // an exact diagonal sets two bits
        {0, 0x8000, {{"ythrust", -s}}},
        {0, 0xC000, {{"xthrust", -s}}},
    };
    for (const Case& c : cases) {
        log.clear();
        strafe_bits = c.strafe;
        hat_angle = c.hat;
        update_control();
        EXPECT_EQ(c.sent, log) << c.strafe << " " << c.hat;
        EXPECT_EQ(0, strafe_bits);
    }
    hat_angle = -1;
    log.clear();
    throttle_axis_on = 1;
    // The throttle's lowest value is full forward thrust.
    control_t = -32768;
    control_r = 9000;  // inside the rudder's dead zone
    update_control();
    EXPECT_EQ((std::vector<std::pair<std::string, Msg>>{{"zthrust", 600}}), log);
    log.clear();
    control_t = 0;
    control_r = 16384;
    update_control();
    // Outside its dead zone the rudder is proportional: 16384 is half of 32768, so 300 of 600.
    EXPECT_EQ((std::vector<std::pair<std::string, Msg>>{{"xthrust", 300}}), log);
    log.clear();
    joystrafe_held = 1;
    control_r = 0;
    control_z = 20000;
    update_control();
    // The stick's strafe is not proportional: 20000 of 32768 would give 366, but the full 600 is
    // sent.
    EXPECT_EQ((std::vector<std::pair<std::string, Msg>>{{"xthrust", s}}), log) << "the stick strafes";
    EXPECT_EQ(0, yaw_input);
}

// The look-around is the world's view angles: its controller keeps them over
// a switch to the other world and back.
TEST_F(Steering, LookAroundIsTheViewAnglesTheWorldsControllerKeeps)
{
    look_around_held = 1;
    frame_step = 144;
    for (int i = 0; i < 2; ++i) {
        strafe_bits = 1 | 8;
        update_control();
    }
    look_around_held = 0;
    // Two frames of 3276 make the yaw -6552; the pitch would be the same but stops at its limit of
    // -5460.
    EXPECT_EQ((std::vector<std::int32_t>{-5460, -6552, 0}), std::vector<std::int32_t>(view_angles, view_angles + 3));
    const Object_id level = new_object(gamectrl_class);
    send_msg0(level, getsym("get_vars"));
    // The angles are wiped between saving and restoring, so the values checked below can only come
    // from the controller.
    std::fill(std::begin(view_angles), std::end(view_angles), 0);  // another world's
    send_msg0(level, getsym("set_vars"));
    EXPECT_EQ(-5460, view_pitch_offset);
    EXPECT_EQ(-6552, view_yaw_offset);
}

TEST_F(Steering, LookAroundPansToItsLimitsAndSpringsBack)
{
    look_around_held = 1;
    frame_step = 144;  // 3276 a frame
    for (int i = 0; i < 4; ++i) {
        // The strafe bits last one update, so they are set again in each frame.
        strafe_bits = 1 | 4;
        update_control();
    }
    EXPECT_EQ(-5460, view_pitch_offset);
    // Four frames of 3276 make 13104.
    EXPECT_EQ(13104, view_yaw_offset);
    EXPECT_TRUE(log.empty()) << "no thrust while looking around";
    look_around_held = 0;
    update_control();
    // Once released, the angles return by the same 3276 a frame: -5460 + 3276 = -2184, and 13104 -
    // 3276 = 9828.
    EXPECT_EQ(-2184, view_pitch_offset);
    EXPECT_EQ(9828, view_yaw_offset);
    update_control();
    // Another full step would overshoot to 1092, so the return stops at zero.
    EXPECT_EQ(0, view_pitch_offset);
    zoom_timer = 5;
    frame_step = 8;
    update_control();
    // The timer had 5 left and the step is 8; it must stop at 0 and not go to -3.
    EXPECT_EQ(0, zoom_timer);
}

TEST_F(Steering, BorderSetsTheViewWindowAndScale)
{
    // The fixture's screen is the recording driver's.
    GConfig c;
    get_graphics_config(c);
    struct Case {
        std::int32_t value, stored;
    } cases[] = {{7, 7}, {9, 7}, {-2, 0}, {3, 3}};
    for (const Case& k : cases) {
        apply_border(k.value);
        EXPECT_EQ(k.stored, view_border);
        // Each border level takes a sixteenth of the screen from every side, and levels outside 0
        // to 7 are brought to the nearer end.
        EXPECT_EQ(c.width / 16 * k.stored, border_x);
        EXPECT_EQ(c.height / 16 * k.stored, border_y);
    }
    const View_geometry g = view_geometry(640, 480, 7);
    // 640 / 16 x 7 = 280 on either side leaves 640 - 560 = 80 for the view; the height works out
    // as 480 - 420 = 60.
    EXPECT_EQ(280, g.border_x);
    EXPECT_EQ(210, g.border_y);
    EXPECT_EQ(80, g.view_width);
    EXPECT_EQ(60, g.view_height);
    EXPECT_DOUBLE_EQ(0.25, g.scale);
}

TEST_F(Steering, ReleasingAndClippingTheCursor)
{
    settings.using_mouse = 1;
    cursor_released = 0;
    // The call answers with the previous state: 0 here, then 1 below.
    EXPECT_EQ(0, release_mouse_clip(1));
    EXPECT_EQ(1, cursor_released);
    EXPECT_FALSE(plat_cursor_record().clipped);
    EXPECT_EQ(1, release_mouse_clip(0));
    EXPECT_EQ(0, cursor_released) << "release 0 only marks the clip as held";
    mouse_clip_rect = {10, 20, 110, 220};
    cursor_released = 1;
    reclip_mouse();
    EXPECT_TRUE(plat_cursor_record().clipped);
    EXPECT_EQ(0, cursor_released);
    // Clipping also moves the cursor to the rectangle's centre: (10 + 110) / 2 = 60.
    EXPECT_EQ(60, plat_cursor_record().x);
    // Turning mouse steering off has to let go of the cursor too.
    toggle_mouse_steering();
    EXPECT_EQ(0, settings.using_mouse);
    EXPECT_FALSE(plat_cursor_record().clipped);
    EXPECT_EQ(1, cursor_released);
}

}  // namespace
