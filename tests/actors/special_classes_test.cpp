// The special robots' and emplacements' classes: their places in the
// registration, their class data and tuning from "roco.dat", and state
// lines that load back to the same lines.

#include "Code/shell/registry_list.h"
#include "game/special_fixture.h"

#include <cstring>

namespace {

// It adds nothing to Special; the derived name just gives these tests a suite of their own, with
// that fixture's setup.
class Special_classes : public Special {};

TEST_F(Special_classes, EachClassHasItsParentAndItsOwnMethods)
{
    struct Case {
        const char* name;
        const char* parent;
        std::vector<const char*> methods;
    };
    // The method lists are samples, not full inventories: a row passes when the object answers the
    // methods it names, whatever else it answers.
    const Case cases[] = {
        {"Stillbot", "Robot", {"treat_as_solid", "pre_load", "add_accel", "destroy"}},
        {"StillbotP", "Robot", {"treat_as_solid"}},
        {"Stillstat", "Robot", {"treat_as_solid", "draw"}},
        {"StillPstat", "Robot", {"treat_as_solid", "draw"}},
        {"Stilldyn", "Robot", {"treat_as_solid"}},
        {"Brain", "Robot", {"gun_node1", "gun_node2", "add_accel"}},
        {"Sled", "Robot", {"gun_node_1", "gun_node_2", "gun_node_3", "gun_node_4"}},
        {"Keybot", "Reporter", {"pickup", "hit", "update"}},
        {"DroidGen", "Reporter", {"add_to_gen_list", "update", "kill"}},
        {"RotStand", "K_mobile", {"hit", "update", "kill"}},
        {"Tracker", "K_mobile", {"activate", "deactivate", "kill", "update"}},
    };
    for (const Case& c : cases) {
        sClass* cls = find_class(c.name);
        // Both pointers are asserted rather than expected, because the lines below read through
        // them and a failure here must end the test first.
        ASSERT_NE(cls, nullptr) << c.name;
        ASSERT_NE(cls->parent, nullptr) << c.name;
        EXPECT_STREQ(cls->parent->name, c.parent) << c.name;
        // The question is put to an instance and not to the class record, so a real object of the
        // class is made for it.
        const Object_id id = new_object(cls);
        for (const char* m : c.methods)
            EXPECT_TRUE(responds_to(id, getsym(m))) << c.name << " " << m;
    }
    // Pushes are refused by the stillbots and the brain only.
    for (const char* name : {"Stillbot", "Stilldyn", "Brain"})
        EXPECT_FALSE(responds_to(new_object(find_class(name)), getsym("add_velocity"))) << name;
    // The sled also has Robot as its parent, so this shows that the refusal above comes from the
    // three classes themselves and not from Robot.
    EXPECT_TRUE(responds_to(new_object(sled_class), getsym("add_velocity")));
}

TEST_F(Special_classes, TheGameRegistersThemAtTheirPlaces)
{
    std::int32_t n = 0;
    const Class_registration* list = class_registrations(&n);
    std::vector<std::string> names;
    // Entries with a null name are left out, so the positions compared below count named classes,
    // and a difference of 1 means the next named class.
    for (std::int32_t i = 0; i < n; ++i)
        if (list[i].name)
            names.emplace_back(list[i].name);
    // A name that is not in the list gives names.size(), one past the last valid position, instead
    // of an error.
    auto at = [&](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    // Reporter is Keybot's parent in the table of the first test, so it has to come earlier in the
    // list; the same holds for Robot and Stillbot below.
    EXPECT_LT(at("Reporter"), at("Keybot"));
    EXPECT_EQ(at("Keybot") + 1, at("Robot"));
    EXPECT_LT(at("Robot"), at("Stillbot"));
    EXPECT_EQ(at("Stillbot") + 1, at("Brain"));
    EXPECT_EQ(at("Brain") + 1, at("Sled"));
    EXPECT_EQ(at("Sled") + 1, at("DroidGen"));
    EXPECT_LT(at("DroidGen"), at("Robnav"));
    EXPECT_EQ(at("Fan") + 1, at("Tracker"));
    // This closes a gap in the check above: if Fan were last and Tracker absent, Fan's position +
    // 1 would equal the size that at() gives for a missing name, and the two would still match.
    EXPECT_LT(at("Tracker"), std::ptrdiff_t(names.size()));
}

TEST_F(Special_classes, ClassDataAndTheirTuning)
{
    // The numbers are in the units the class record stores, which for some fields differ from
    // those of the file: a max_speed of 25 in roco.dat is stored as 250.
    struct Row {
        sClass* cls;
        std::int32_t max_speed, attack_speed, max_rot_y, proj_type, max_damage, polygon_shatter, pursuit_level;
        const char* hit_sound;
    };
    const Row rows[] = {
        {stillbot_class, 0, 0, 0, 8, 999, 0, 0, ""},   {stillbotp_class, 0, 0, 0, 8, 999, 1, 0, ""},
        {stillstat_class, 0, 0, 0, 8, 999, 0, 0, ""},  {stillpstat_class, 0, 0, 0, 8, 999, 1, 0, ""},
        {stilldyn_class, 0, 0, 0, 8, 999, 0, 0, ""},   {brain_class, 0, 0, 27, 14, 20000, 1, 1, "brn_hit.wav"},
        {sled_class, 200, 100, 81, 0, 5000, 2, 1, "rpr_hit.wav"},
    };
    for (const Row& r : rows) {
        // The cast relies on the class records of these robots beginning with the fields of
        // sRobot_class; a class with another parent, such as Tracker, must not be added to the
        // rows.
        const auto* c = static_cast<const sRobot_class*>(r.cls);
        EXPECT_EQ(c->max_speed, r.max_speed) << r.cls->name;
        EXPECT_EQ(c->attack_speed, r.attack_speed) << r.cls->name;
        EXPECT_EQ(c->max_rot.y, r.max_rot_y) << r.cls->name;
        EXPECT_EQ(c->proj_type, r.proj_type) << r.cls->name;
        EXPECT_EQ(c->max_damage, r.max_damage) << r.cls->name;
        EXPECT_EQ(c->polygon_shatter, r.polygon_shatter) << r.cls->name;
        EXPECT_EQ(c->pursuit_level, r.pursuit_level) << r.cls->name;
        EXPECT_STREQ(c->sound_names[RS_HIT], r.hit_sound) << r.cls->name;
    }
    // The arms are fields of the brain's and the sled's own, larger class records. Both pointers
    // stay in use after the tuning below, so they see the changed data.
    const auto* brain = static_cast<const sBrain_class*>(brain_class);
    const auto* sled = static_cast<const sSled_class*>(sled_class);
    EXPECT_EQ(brain->arms[1].reload_time, 800);
    EXPECT_EQ(brain->arms[1].x_max, 16380);
    EXPECT_EQ(sled->arms[0].reload_time, 400);
    EXPECT_EQ(sled->arms[3].reload_time, 2400);
    EXPECT_EQ(sled->arms[3].proj_type, 10);
    EXPECT_EQ(sled->arms[2].offset.z, 2048);
    // roco.dat tunes each class by name; the arms' keys do not reach these arms.
    parse_robot_coefficients("Stillbot max_damage 50\n"
                             "Brain max_rot_y 30 reload_time 150 ac_reload_time 10\n"
                             "Sled max_speed 25 ac_l_speed 90\nEND\n",
                             "roco.dat");
    // Damage is stored as written, so 50 stays 50.
    EXPECT_EQ(static_cast<sRobot_class*>(stillbot_class)->max_damage, 50);
    EXPECT_EQ(static_cast<sRobot_class*>(stilldyn_class)->max_damage, 999);  // a copy of its own
    // A rotation is converted on reading: the file's 30 is stored as 54, twice the 27 of the
    // built-in data.
    EXPECT_EQ(static_cast<sRobot_class*>(brain_class)->max_rot.y, 54);
    // Reload times are stored times eight: 150 x 8 = 1200.
    EXPECT_EQ(static_cast<sRobot_class*>(brain_class)->reload_time, 1200);
    // The line above raised the class's own reload_time to 1200, while the arm keeps its 800, so
    // the two fields are separate.
    EXPECT_EQ(brain->arms[0].reload_time, 800);
    // Speeds are stored times ten: 25 x 10 = 250.
    EXPECT_EQ(static_cast<sRobot_class*>(sled_class)->max_speed, 250);
    // The Sled line gave an ac_l_speed of 90, and the arm still launches at 300.
    EXPECT_EQ(sled->arms[0].launch_speed, 300);
    // Tracker is no robot: its name is no class of the file.
    EXPECT_THROW(parse_robot_coefficients("Sled Tracker max_speed 2\nEND\n", "roco.dat"), Stopped);
}

TEST_F(Special_classes, StateLinesLoadBackToTheSameLines)
{
    craft_at({10000, 0, 40000});
    struct Case {
        sClass* cls;
        const char* block;
    };
    // The order matters, because the checks after the loop pick objects by index: 2 is the brain
    // and 5 the generator.
    const Case cases[] = {
        {stillbot_class, "( :damage 20 )"},
        {stilldyn_class, "( :pickups 0 none_here )"},
        {brain_class, "( :activates_on_sight 1 )"},
        {sled_class, "( :patrols )"},
        {keybot_class, "( :action give_key 1 2 :recheck_time 40 )"},
        {droidgen_class, "( :enemies_per_burst 3 :rotating_stand stand.fsd )"},
        {tracker_class, "( :fire_inaccurate :dead wreck.fsd 40 )"},
    };
    // The stilldyn's block names none_here, so the pickup is defined before the objects are
    // placed.
    parse_robot_pickups("PICKUP none_here 1 ammo cube.fsd consumable 3 50\nEND\n", "pickups.dat");
    std::vector<Object_id> ids;
    for (const Case& c : cases)
        ids.push_back(place(c.cls, {0, 0, 20000}, c.block));
    frame_step = 40;
    // Thirty frames of play change timers and modes, so the lines compared are those of running
    // objects and not just the blocks echoed back.
    run(30);
    // A brain's and a sled's arms keep their state.
    sAnim_callback cb{};
    cb.matrix = identity_matrix;
    // Target and sight are set by hand, so the arm has something to aim at whatever the brain
    // found for itself during the run.
    R(ids[2])->target = player_id;
    R(ids[2])->can_see = 1;
    // The node method takes the callback's address as its message argument; cb is a local that
    // outlives the call.
    send1(ids[2], "gun_node2", to_msg(&cb));
    for (Object_id id : ids) {
        // The trace prints the object's present class, which need not be the one in the table: a
        // stillbot can change class when it is placed.
        SCOPED_TRACE(object_class(id)->name);
        expect_round_trip(id);
    }
    // The stand is an object of its own, made for the generator's :rotating_stand key, and it is
    // not in ids, so it gets its own check.
    expect_round_trip(droidgen_of(ids[5])->stand);
}

}  // namespace
