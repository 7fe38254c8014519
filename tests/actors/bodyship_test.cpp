/*
 * Checks how the craft constants file is read and how a craft answers its messages. Bodyship_data
 * writes a text into the scratch folder, has read_bodyship_variables read it, and looks at the
 * constants, the notice on screen or the message the read stops with. Ship_messages sends thrust,
 * zoom, reset and team messages and looks at the craft's fields. Much of the state is global, such
 * as bodyship_constants, frame_time, player_id and the network flags, so a test sets what it
 * depends on before it acts.
 */
#include "game/craft_fixture.h"
#include "game/net_links.h"

#include "Code/actors/ship.h"
#include "Code/net/netframe.h"
#include "Code/net/netgame.h"
#include "Code/net/netrep.h"
#include "Code/objects/notices.h"
#include "Code/objects/volume.h"
#include "Code/shell/controls.h"
#include "game/notice_lines.h"

#include <string>

namespace {

class Bodyship_data : public Craft_objects {
protected:
    // Reads the text as the craft data file of the scratch folder.
    void read_player_dat(const std::string& text)
    {
        write("player.dat", text);
        // read_bodyship_variables is given just a file name and looks it up through the global
        // data_spath, so that is pointed at the scratch folder for the call.
        spath* old = data_spath;
        data_spath = path;
        read_bodyship_variables("player.dat");
        data_spath = old;
    }
    // Gives the message the read stopped with, or "<no stop>" when it ran to its end.
    std::string player_dat_stop(const std::string& text)
    {
        return stop_message([&] { read_player_dat(text); });
    }
};

using K = Bodyship_constants;
// Pairs a key of the file with a pointer to its member, so one loop can check every constant
// through bodyship_constants.*(k.field).
struct Key_field {
    const char* name;
    std::int32_t K::*field;
};
// The order counts: AGoodFileSetsEveryConstant numbers the keys from 101 in this order and expects
// YAW, the fourth, to be 104 and SPACE_REV_DIV, the 24th, to be 124. A key put in before those
// shifts the numbers.
const Key_field every_key[] = {
    {"THRUST", &K::thrust},
    {"PITCH", &K::pitch},
    {"ROLL", &K::roll},
    {"YAW", &K::yaw},
    {"JOY_SENSITIVITY", &K::joy_sensitivity},
    {"PROPORTIONAL_DAMPING", &K::proportional_damping},
    {"PROPORTIONAL_DAMPING_OUTSIDE", &K::proportional_damping_outside},
    {"PROPORTIONAL_DAMPING_LIQUID", &K::proportional_damping_liquid},
    {"ABS_DAMPING", &K::abs_damping},
    {"ABS_DAMPING_OUTSIDE", &K::abs_damping_outside},
    {"ABS_DAMPING_LIQUID", &K::abs_damping_liquid},
    {"PROPORTIONAL_DAMPING_TURN", &K::proportional_damping_turn},
    {"ABS_DAMPING_TURN", &K::abs_damping_turn},
    {"ALD_PITCH", &K::ald_pitch},
    {"ALD_ROLL", &K::ald_roll},
    {"ALD_P_R", &K::ald_p_r},
    {"ALD_R_R", &K::ald_r_r},
    {"STRAFE_MUL", &K::strafe_mul},
    {"STRAFE_DIV", &K::strafe_div},
    {"ELASTICITY", &K::elasticity},
    {"ROBOT_ELASTICITY", &K::robot_elasticity},
    {"VULNERABLE", &K::vulnerable},
    {"SPACE_REV_MUL", &K::space_rev_mul},
    {"SPACE_REV_DIV", &K::space_rev_div},
    {"RECHARGE_RATE", &K::recharge_rate},
    {"LINK_MAX_LENGTH", &K::link_max_length},
    {"MASS", &K::mass},
    {"MIN_GUN_RES", &K::min_gun_res},
    {"MAX_GUN_RES", &K::max_gun_res},
    {"MIN_GUN_VAL", &K::min_gun_val},
    {"MAX_GUN_VAL", &K::max_gun_val},
    {"MIN_PUSH_RES", &K::min_push_res},
    {"MAX_PUSH_RES", &K::max_push_res},
    {"MIN_PUSH_VAL", &K::min_push_val},
    {"MAX_PUSH_VAL", &K::max_push_val},
    {"MIN_TWIST_RES", &K::min_twist_res},
    {"MAX_TWIST_RES", &K::max_twist_res},
    {"MIN_TWIST_VAL", &K::min_twist_val},
    {"MAX_TWIST_VAL", &K::max_twist_val},
    {"GUN_MOUNT_SPEED", &K::gun_mount_speed},
    {"RAY_DELAY", &K::ray_delay},
    {"SHOTGUN_EXTRA_DELAY", &K::shotgun_extra_delay},
    {"THRUST_DEADZONE", &K::thrust_deadzone},
    {"RUDDER_DEADZONE", &K::rudder_deadzone},
    {"JOY_DEADZONE", &K::joy_deadzone},
    {"ABSOLUTE_MAXIMUM_VELOCITY", &K::absolute_maximum_velocity},
    {"PICKUP_SPEED_MUL", &K::pickup_speed_mul},
    {"PICKUP_SPEED_DIV", &K::pickup_speed_div},
};

TEST_F(Bodyship_data, AGoodFileSetsEveryConstant)
{
    // The text also covers what the reader must put up with: a comment, an empty line, leading
    // spaces, words after the value and carriage returns.
    std::string text = "# every key, each its own value\n\n";
    std::int32_t v = 101;
    for (const Key_field& k : every_key)
        text += std::string("   ") + k.name + " " + std::to_string(v++) + "  trailing words\r\n";
    read_player_dat(text);
    v = 101;
    for (const Key_field& k : every_key)
        EXPECT_EQ(bodyship_constants.*(k.field), v++) << k.name;
    // The controls and the moving objects read their copies.
    EXPECT_EQ(player_constants.thrust, 101);
    EXPECT_EQ(player_constants.yaw, 104);
    EXPECT_EQ(space_rev_div, 124);
    EXPECT_EQ(absolute_maximum_velocity, bodyship_constants.absolute_maximum_velocity);
    // The projectile times stay fixed; the mount drop is the speed read.
    EXPECT_EQ(projectile_recheck_interval, 100);
    EXPECT_EQ(burst_stagger, 50);
    EXPECT_EQ(gun_mount_drop, bodyship_constants.gun_mount_speed);
}

TEST_F(Bodyship_data, TheShippedFileHoldsTheDefaults)
{
    bodyship_constants = Bodyship_constants{};
    // Without this change a read that set nothing at all would pass as well.
    bodyship_constants.thrust = 1;
    read_bodyship_variables();  // data/player.dat
    const Bodyship_constants defaults{};
    for (const Key_field& k : every_key)
        EXPECT_EQ(bodyship_constants.*(k.field), defaults.*(k.field)) << k.name;
}

TEST_F(Bodyship_data, NamesInAnyCaseAndMissingKeysKeepTheirValues)
{
    read_player_dat("thrust 700\nYaw 90\n");
    // This second text names neither thrust nor yaw, so they must keep 700 and 90 from the first
    // read and not fall back to the defaults. Roll is in neither text and stays at 80.
    read_player_dat("# only a comment\n   \nPitch 70\n");
    EXPECT_EQ(bodyship_constants.thrust, 700);
    EXPECT_EQ(bodyship_constants.yaw, 90);
    EXPECT_EQ(bodyship_constants.pitch, 70);
    EXPECT_EQ(bodyship_constants.roll, 80);
}

// A file without a key leaves the craft on its built-in constants: said on
// screen, as the game goes on.
TEST_F(Bodyship_data, AFileWithoutAKeyIsSaidOnScreen)
{
    const char* const empty = "The craft constants file player.dat is empty: the craft flies on its built-in values.";
    struct Case {
        const char* text;
        const char* notice;  // "" none
    } cases[] = {
        {"", empty},
        {"# only comments\n\n   \t\n", empty},
        {"# c\nTHRUST 600\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Clears the notice of the case before, so the screen shows only what this text causes.
        notices_reset_state();
        EXPECT_EQ(player_dat_stop(c.text), "<no stop>");
        EXPECT_EQ(korv_test::notice_lines(), korv_test::one_notice(c.notice));
    }
    notices_reset_state();
}

TEST_F(Bodyship_data, EachBadLineStopsWithItsMessage)
{
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"THRUST 600\nSPEED 3\n", "Line 2 of player.dat not understood:SPEED 3"},
        {"# c\nTHRUST\n", "Line 2 of player.dat not understood:THRUST"},
        {"THRUST   \n", "Line 1 of player.dat not understood:THRUST   "},
        {"THRUST fast\n", "Line 1 of player.dat not understood:THRUST fast"},
        {"STRAFE_DIV 0\n", "Line 1 of player.dat not understood:STRAFE_DIV 0"},
        {"SPACE_REV_DIV 0\n", "Line 1 of player.dat not understood:SPACE_REV_DIV 0"},
        {"PICKUP_SPEED_DIV 0\n", "Line 1 of player.dat not understood:PICKUP_SPEED_DIV 0"},
        {"GUN_MOUNT_SPEED 1\n", "gun mount_speed cant be less than 2 centiseconds 1"},
    };
    for (const Case& c : cases) {
        // Starts each case from the built-in values, so that none depends on what an earlier text
        // left behind.
        bodyship_constants = Bodyship_constants{};
        EXPECT_EQ(player_dat_stop(c.text), c.message) << c.text;
    }
}

TEST_F(Bodyship_data, AMissingFileStops)
{
    spath* old = data_spath;
    data_spath = path;
    const std::string m = stop_message([] { read_bodyship_variables("nothere.dat"); });
    data_spath = old;
    // Only the start of the message is compared; what follows the line break is left open and
    // shown if the test fails.
    EXPECT_EQ(m.rfind("Could not open bodyship variables file nothere.dat \n ", 0), 0u) << m;
}

TEST_F(Bodyship_data, MassSetsTheClassOnlyWithAPlayer)
{
    // Registration set the class mass from the file.
    EXPECT_EQ(static_cast<sK_mobile_class*>(bodyship_class)->class_mass, 10);
    read_player_dat("MASS 0\n");  // no player: nothing is checked
    EXPECT_EQ(static_cast<sK_mobile_class*>(bodyship_class)->class_mass, 10);
    // With a player in place the same key takes effect: 25 reaches class_mass, and the MASS 0 let
    // through above now stops the read.
    player_at({0, 0, 0});
    read_player_dat("MASS 25\n");
    EXPECT_EQ(static_cast<sK_mobile_class*>(bodyship_class)->class_mass, 25);
    EXPECT_EQ(player_dat_stop("MASS 0\n"), "bodyship has no mass");
}

// --- The craft base class ---

class Ship_messages : public Craft_objects {};

TEST_F(Ship_messages, DampMotionAsATable)
{
    struct Case {
        std::int32_t frame_time, p, a;
        GVector in, out;
    };
    // Time is worked off in steps of at most 4 hundredths, so 7 is 4 and then 3. With p 10, 1000
    // becomes 1000 * 984 / 1024 = 960 and then 960 * 994 / 1024 = 931, cut towards zero each time.
    // With a 4 over 2 hundredths the step is 8, so 100 becomes 92 and 7 stops at 0. The limit of
    // 256 for p follows from the step: 4 * 256 is the whole 1024.
    const Case cases[] = {
        // 7 hundredths, p 10: (1024 - 40) once, then (1024 - 30); towards zero both sides.
        {7, 10, 0, {1, -1, 0}, {0, 0, 0}},
        {7, 10, 0, {-1000, 1000, 5000}, {-931, 931, 4663}},
        {4, 10, 0, {-1000, 0, 0}, {-960, 0, 0}},
        // Absolute only: a step of a x frame_time, never past zero.
        {2, 0, 4, {100, -100, 7}, {92, -92, 0}},
        {2, 0, 4, {8, -8, -9}, {0, 0, -1}},
        // Both: the absolute step first.
        {2, 10, 4, {1200, -1200, 0}, {1168, -1168, 0}},
        // A factor above 256 is held at 256 (a full loss), not a sign flip.
        {4, 300, 0, {5000, -5000, 0}, {0, 0, 0}},
        // Large momenta do not wrap.
        {4, 10, 0, {2000000000, -2000000000, 0}, {1921875000, -1921875000, 0}},
    };
    for (const Case& c : cases) {
        // damp_motion has no time argument; it reads this global.
        frame_time = c.frame_time;
        GVector v = c.in;
        damp_motion(&v, c.p, c.a);
        EXPECT_EQ(v.x, c.out.x) << c.frame_time << " p" << c.p << " a" << c.a << " " << c.in.x;
        EXPECT_EQ(v.y, c.out.y);
        EXPECT_EQ(v.z, c.out.z);
    }
}

TEST_F(Ship_messages, ThrustMessagesActForThePlayerOnly)
{
    // A craft that is not the player. It must answer 0 to each message and keep its fields as they
    // were, while the player's craft below answers 1 and changes.
    const Object_id other = new_object(ship_class);
    const Object_id me = player_at({0, 0, 0});
    for (const char* m : {"xthrust", "ythrust", "zthrust"})
        EXPECT_EQ(send_msg1(other, getsym(m), 100), 0) << m;
    EXPECT_EQ(send_msg0(other, getsym("stop")), 0);
    EXPECT_EQ(send_msg0(other, getsym("goanywhere")), 0);
    EXPECT_EQ(ship_of(other)->thrusting, 0);
    EXPECT_EQ(ship_of(other)->collidable, 1);

    EXPECT_EQ(send_msg1(me, getsym("xthrust"), 30), 1);
    EXPECT_EQ(craft(me)->x_thrust, 30);
    EXPECT_EQ(craft(me)->thrusting, 1);
    // Stopping also ends the thrust: one flag is set and the other cleared.
    EXPECT_EQ(send_msg0(me, getsym("stop")), 1);
    EXPECT_EQ(craft(me)->stopping, 1);
    EXPECT_EQ(craft(me)->thrusting, 0);
    EXPECT_EQ(send_msg0(me, getsym("goanywhere")), 1);
    EXPECT_EQ(craft(me)->collidable, 0);
}

TEST_F(Ship_messages, ZThrustWithBoosterAndReverseInSpace)
{
    const Object_id me = player_at({0, 0, 0});
    struct Case {
        std::int32_t booster, environment, value, stored;
    };
    // The booster multiplies by 4, so 100 is stored as 400. Space halves a negative value only, so
    // -100 becomes -50 there but stays -100 inside. Both together give -100 * 4 / 2 = -200. The
    // cases share one craft, so a value must replace the one before and not add to it.
    const Case cases[] = {
        {0, ENV_INSIDE, 100, 100}, {1, ENV_INSIDE, 100, 400}, {0, ENV_SPACE, -100, -50},
        {0, ENV_INSIDE, -100, -100}, {1, ENV_SPACE, -100, -200},
    };
    for (const Case& c : cases) {
        craft(me)->booster = c.booster;
        current_environment = c.environment;
        send_msg1(me, getsym("zthrust"), c.value);
        EXPECT_EQ(craft(me)->z_thrust, c.stored) << c.booster << " " << c.environment << " " << c.value;
    }
}

TEST_F(Ship_messages, ZoomStaysWithinOneAndFour)
{
    const Object_id me = player_at({0, 0, 0});
    zoom_timer = 400;
    // Far more updates than the zoom needs, which shows that it reaches its limit and then stays
    // there. The camera's zoom must end at the same value.
    for (int i = 0; i < 2000; ++i)
        send_msg0(me, getsym("update_zoom"));
    EXPECT_FLOAT_EQ(craft(me)->zoom, 4.0f);
    EXPECT_FLOAT_EQ(camera_zoom, 4.0f);
    zoom_timer = 0;
    for (int i = 0; i < 2000; ++i)
        send_msg0(me, getsym("update_zoom"));
    EXPECT_FLOAT_EQ(craft(me)->zoom, 1.0f);
}

TEST_F(Ship_messages, BecomePlayerBindsTheSymbolAndTheViewer)
{
    const Object_id first = player_at({0, 0, 0});
    const Object_id second = new_player_ship({1024, 0, 0});
    send_msg0(second, getsym("become_player"));
    EXPECT_EQ(player_id, second);
    EXPECT_EQ(viewer_object(), second);
    EXPECT_EQ(cell_object_id(getsym("player")->value), second);
    // The name player belongs to one craft at a time, so the first craft goes back to nil when the
    // second takes over.
    EXPECT_EQ(craft(first)->name, getsym("nil"));
    EXPECT_EQ(craft(second)->name, getsym("player"));
}

// A door's robot gravity pushing the craft away would keep it from ever
// touching the door, so a door that opens to the touch could never open.
TEST_F(Ship_messages, TheCraftFeelsEveryVolumeButTheRobotsGravity)
{
    const Object_id made = new_player_ship({0, 0, 0});
    const Object_id reset = player_at({1024, 0, 0});
    // The flags must hold both on a craft just made and on one that was reset, so one of each is
    // checked.
    send_msg0(reset, getsym("reset"));
    for (const Object_id id : {made, reset}) {
        EXPECT_EQ(craft(id)->vflags & VOL_ROBGRAVITY, 0) << id;
        // Comparing with the full mask asks for all three flags; a test for nonzero would pass
        // with just one of them.
        EXPECT_EQ(craft(id)->vflags & (VOL_GRAVITY | VOL_WIND | VOL_PGRAVITY), VOL_GRAVITY | VOL_WIND | VOL_PGRAVITY)
            << id;
    }
}

TEST_F(Ship_messages, RecreatePlayerMakesOneOnlyWhenAsked)
{
    player_dead = 1;
    recreate_player(1, 1);
    const Object_id id = player_id;
    ASSERT_NE(id, 0);
    // 160 * 1024, the place a newly made craft starts from.
    EXPECT_EQ(craft(id)->pos.z, 163840);
    EXPECT_EQ(player_dead, 0);
    EXPECT_EQ(craft(id)->level_panel_timer, 600);
    EXPECT_EQ(craft(id)->level_panel_value, 20);
    recreate_player(0, 0);  // the same craft is found again
    EXPECT_EQ(player_id, id);
    // After a world change unbound the names, by its name in the world list.
    getsym("player")->value = make_nil_cell();
    // With the symbol and player_id both cleared, neither can lead to the craft any more, so only
    // the search by name is left to find it.
    player_id = 0;
    recreate_player(0, 0);
    EXPECT_EQ(player_id, id);
}

// In a network game the others see the craft type chosen in the network
// dialogs, and in team play the craft of the team; the demo data holds the
// craft of every type. From inside, the craft stays its cockpit.
TEST_F(Ship_messages, InANetworkGameTheCraftShowsItsChosenTypeAndThenItsTeams)
{
    net_game = 1;
    // Counted from 0, so type 5 shows as ship6.fsd. It is set before recreate_player, as the shape
    // is looked at right after that call.
    ship_type = 5;
    recreate_player(1, 1);
    const Object_id id = player_id;
    ASSERT_NE(craft(id)->alt_shape, nullptr);
    EXPECT_STREQ(craft(id)->alt_shape->name, "ship6.fsd");
    EXPECT_STREQ(craft(id)->own_shape->name, "co_pit.fsd");
    const Net_links_bound net_links;
    // The link is a function pointer, so the test ends here if it is unset and does not call
    // through it.
    ASSERT_NE(net_game_links.craft_net_shape, nullptr);
    EXPECT_STREQ(net_game_links.craft_net_shape(), "ship6.fsd") << "the shape a create of the craft names";

    team_game = 1;
    max_team = 2;
    // The team now decides the shape in place of the chosen type: team 2 shows ship2.fsd although
    // ship_type is still 5. Teams are counted from 1 here, unlike the types.
    EXPECT_EQ(send_msg1(id, getsym("select_team"), 2), 1);
    EXPECT_EQ(craft(id)->team, 2);
    EXPECT_STREQ(net_game_links.craft_net_shape(), "ship2.fsd");
    // These are globals, so they are put back to keep later tests out of a network or team game.
    net_game = team_game = max_team = ship_type = 0;
}

}  // namespace
