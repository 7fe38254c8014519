// Robot coefficients and pickup tables.

#include "game/robot_fixture.h"

#include "Code/objects/notices.h"
#include "game/notice_lines.h"

namespace {

// Feeds small texts to the coefficient and pickup parsers and checks the class fields, tables and
// stop messages that come out. SetUp makes two sibling classes under Robot, one plain and one with
// an arm, so that a key landing on the wrong class shows. Parsing writes straight into these class
// records, which is why the tests that parse bad text put them back between cases.
class Roco : public Robots {
protected:
    void SetUp() override
    {
        Robots::SetUp();
        // Two classes below Robot: a class's block must not reach its sibling.
        troop = static_cast<sRobot_class*>(new_class(sizeof(sRobot_class), "Troop", sizeof(sRobot), robot_class));
        reaper = static_cast<sRobot_arm_class*>(
            new_class(sizeof(sRobot_arm_class), "Reaper", sizeof(sRobot), robot_class));
        // The parser refuses a burst size of 0, so the arm starts from a value it would accept.
        reaper->arm.burst_size = 1;
    }
    sRobot_class* troop = nullptr;
    sRobot_arm_class* reaper = nullptr;
};

TEST_F(Roco, KeysSetTheNamedClassWithTheirScalings)
{
    // A class name directs the keys after it to that class until another class is named, across
    // line ends. A word followed by a number is passed over when it is not a known key, as with
    // Tracker 7. END stops the reading, so the last max_speed 99 must not replace 125.
    parse_robot_coefficients("# tuning\n"
                             "Troop reload_time 150 max_rot_y 45 bounce_radius 280 proj_del 2.7\n"
                             "  max_speed 12.5 min_c_range 10.9 sporad_0 2 fire_slop 3 ac_x_max 30\n"
                             "  visi_check_lag 0.5 score 25 mass 40 Tracker 7 unknown_key 1\n"
                             "Reaper ac_x_max 30 ac_offset_x 50 ac_reload_time 150 ac_burst_size 2 # end\n"
                             "END Troop max_speed 99\n",
                             "roco.dat");
    // The wanted values show scaling and truncation together. Times go up by 8 (150 gives 1200)
    // and max_speed by 10 (12.5 gives 125). Hundredths of a unit become 1024ths: 280 * 1024 / 100
    // = 2867.2, kept as 2867. Angles take 182 per degree, so 3 gives 546, while max_rot_y is also
    // divided by 100: 45 * 182 / 100 = 81.9, kept as 81. min_c_range drops its fraction before
    // scaling: 10.9 becomes 10, then 10240.
    struct Case {
        const char* what;
        std::int32_t got, want;
    } cases[] = {
        {"reload_time", troop->reload_time, 1200},
        {"max_rot_y", troop->max_rot.y, 81},
        {"bounce_radius", troop->bounce_radius, 2867},
        {"proj_del", troop->proj_del, 2},
        {"max_speed", troop->max_speed, 125},
        {"min_c_range", troop->min_c_range, 10240},
        {"sporad_0", troop->sporad[0], 1600},
        {"fire_slop", troop->inaccurate_fire, 546},
        {"visi_check_lag", troop->visi_check_lag, 0},
        {"score", troop->default_kill_type, 25},
        {"mass", troop->class_mass, 40},
        {"reaper ac_x_max", reaper->arm.x_max, 5460},
        {"reaper ac_offset_x", reaper->arm.offset.x, 512},
        {"reaper ac_reload_time", reaper->arm.reload_time, 1200},
        {"reaper keeps its own max_speed", reaper->max_speed, 100},
        {"Robot untouched", C()->reload_time, 800},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}

TEST_F(Roco, EachBadLineStopsNamingIt)
{
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"max_speed 3", "No Class chosen, read class coeff <max_speed>"},
        {"Troop proj_del 0", "bad proj_del 0.000000"},
        {"Troop proj_del 3.5", "bad proj_del 3.500000"},
        {"Troop proj_del 0.5", "bad proj_del 0.500000"},
        {"Troop mass 0.4", "mass of zero ,Troop"},
        {"Troop burst_size -1", "bad burst_size -1"},
        {"Troop burst_size 0", "bad burst_size 0"},
        {"Troop\nmax_speed fast", "roco.dat line 2: <max_speed> is neither a robot class nor a key with a number"},
        {"Troop Tracker max_speed 3", "roco.dat line 1: <Tracker> is neither a robot class nor a key with a number"},
        {"Troop proj_type 18", "roco.dat line 1: bad proj_type 18 for class Troop"},
        {"Reaper ac_burst_size 0", "roco.dat line 1: bad ac_burst_size 0 for class Reaper"},
        {"Reaper\n\nac_proj_type -1", "roco.dat line 3: bad ac_proj_type -1 for class Reaper"},
    };
    // A text can change fields before it reaches its bad word, so both classes are copied whole
    // and restored after each case; otherwise one case's values would leak into the next.
    const sRobot_class troop_was = *troop;
    const sRobot_arm_class reaper_was = *reaper;
    for (const Case& c : cases) {
        EXPECT_EQ(stop_message([&] { parse_robot_coefficients(c.text, "roco.dat"); }), c.message) << c.text;
        *troop = troop_was;
        *reaper = reaper_was;
    }
    // A weapon kind whose aiming speed is 0 cannot be aimed.
    robot_links.weapon_speed = [](std::int32_t kind, std::int32_t) { return kind == 9 ? 0 : 400; };
    // Kind 9 is within the accepted range, unlike 18 above, so only the zero speed from the
    // replaced link can stop this line.
    EXPECT_EQ(stop_message([] { parse_robot_coefficients("Troop proj_type 9", "roco.dat"); }),
              "roco.dat line 1: proj_type 9 has no speed at level 1, class Troop\n"
              "(delivery.dat gives weapon 9 no speed at level 1)");
    EXPECT_EQ(stop_message([] { read_robot_coefficients("roco.dat"); }),
              "Could not open robot variables file roco.dat\n");
}

// A file without a class or a key leaves every robot on the values its class
// starts with: said on screen, as the game goes on.
TEST_F(Roco, AFileWithoutAWordIsSaidOnScreen)
{
    const char* const empty = "The robot coefficient file roco.dat is empty: the robots act on their built-in values.";
    // What counts is whether a class or key is read before the end of the text or END. A lone
    // class name is enough to keep the notice away, though it sets nothing; a text that opens with
    // END counts as empty, whatever follows.
    struct Case {
        const char* text;
        const char* notice;  // "" none
    } cases[] = {
        {"", empty},
        {"# only comments\n\n  # and blanks\n", empty},
        {"END\nTroop max_speed 9\n", empty},
        {"Troop\n", ""},
        {"Troop max_speed 9\nEND\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Notices last beyond a case, so they are cleared before each one, and once more after the
        // loop to leave none for later tests.
        notices_reset_state();
        EXPECT_EQ(stop_message([&] { parse_robot_coefficients(c.text, "roco.dat"); }), "<no stop>");
        EXPECT_EQ(korv_test::notice_lines(), korv_test::one_notice(c.notice));
    }
    notices_reset_state();
}

// The file name is the first six characters of the class name followed by _w.fsd, so Turret1 loses
// its digit and SpaceTurret becomes SpaceT_w.fsd.
TEST_F(Roco, TheProjectileShapeIsNamedAfterTheClass)
{
    // The shape name is all that is asked of the loader here: a miss names it.
    for (const char* name : {"Reaper", "Turret1", "SpaceTurret"}) {
        new_class(sizeof(sRobot_class), name, sizeof(sRobot), robot_class);
        // The load is meant to fail, and the name is searched for inside the stop message because
        // the rest of its wording is the loader's own.
        const std::string msg = stop_message([&] {
            parse_robot_coefficients(std::string(name) + " proj_shape 1", "roco.dat");
        });
        const char* want = std::string(name) == "Reaper" ? "Reaper_w.fsd"
                           : std::string(name) == "Turret1" ? "Turret_w.fsd"
                                                            : "SpaceT_w.fsd";
        EXPECT_NE(msg.find(want), std::string::npos) << msg;
    }
}

TEST_F(Roco, PickupTablesAreReadInOnePass)
{
    // Records are read word by word, so a table may run over several lines, as ammo1 does. The
    // table after END is not read, which leaves three.
    parse_robot_pickups("# tables\nPICKUP none 0\nPICKUP ammo1 2 ammo ammo.fsd consumable 3 50\n"
                        "  shield a_shape_name_of_many_characters.fsd shield_up 1 2\n"
                        "PICKUP a_table_name_longer_than_thirty_one_characters 1 x x.fsd m 0 0\nEND PICKUP junk",
                        "pickups.dat");
    ASSERT_EQ(pickup_table_count(), 3);
    EXPECT_EQ(find_pickup_table("none")->count, 0);
    const Robot_pickup_table* t = find_pickup_table("ammo1");
    ASSERT_EQ(t->count, 2);
    EXPECT_STREQ(t->records[0].message->name, "consumable");
    EXPECT_EQ(t->records[0].value2, 50);
    // Long names are cut, not refused: a shape keeps 19 characters and a table name 31, so a table
    // is found by its shortened name.
    EXPECT_STREQ(t->records[1].shape, "a_shape_name_of_man");
    EXPECT_NE(find_pickup_table("a_table_name_longer_than_thirty"), nullptr);
    EXPECT_EQ(stop_message([] { find_pickup_table("gone"); }), "failed to find pickup in pickups.dat name <gone>");

    // A table holds 0 to 4 records, so 5 and -1 are refused at the count. After the promised
    // records the next word must be PICKUP or END, which is how TABLE is caught; a text that runs
    // out inside a record is reported as ending early.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"PICKUP big 5", "bad robot pickup num 5 , line number 1"},
        {"\nPICKUP neg -1", "bad robot pickup num -1 , line number 2"},
        {"PICKUP a 1 n s.fsd m 1 2\nTABLE b 0", "keyword PICKUP is missing line 2"},
        {"PICKUP a 2 n s.fsd m 1 2 n2 s.fsd", "pickups.dat: table a ends early, line number 1"},
        {"PICKUP a 1 n s.fsd m one 2", "pickups.dat: bad values in table a, line number 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stop_message([&] { parse_robot_pickups(c.text, "pickups.dat"); }), c.message) << c.text;
}

TEST_F(Roco, ARobotTakesAWholeTableOrItsOwnRecords)
{
    parse_robot_pickups("PICKUP pair 2 ammo ammo.fsd consumable 3 50 fuel fuel.fsd refuel 1 2\nPICKUP none 0",
                        "pickups.dat");
    // A count of 0 means that a table name follows. The tables must be read before the robot is
    // placed, as looking up an unknown name stops the game.
    Object_id a = robot_at({}, "( :pickups 0 pair )");
    ASSERT_EQ(R(a)->pickup_count, 2);
    EXPECT_STREQ(R(a)->pickups[1].message->name, "refuel");
    EXPECT_EQ(R(robot_at({}, "( :pickups 0 none )"))->pickup_count, 0);
    // A count above 0 means the robot's own records follow. Five are given and four kept, the
    // first ones in order, so the last kept has value1 4.
    Object_id b = robot_at({}, "( :pickups 5 a a.fsd m 1 1 b b.fsd m 2 2 c c.fsd m 3 3 d d.fsd m 4 4 e e.fsd m 5 5 )");
    EXPECT_EQ(R(b)->pickup_count, 4);
    EXPECT_EQ(R(b)->pickups[3].value1, 4);
}

}  // namespace
