// Stationary robots: the class swap by shape size, solidity, standing
// still under pushes, the role lists following the environment, and death.

#include "game/special_fixture.h"

namespace {

class Stillbots : public Special {
protected:
    void SetUp() override
    {
        Special::SetUp();
        // The cube has six polygons; a seventh, made from three of its existing vertices, takes
        // the mesh past the size at which the class changes. It is added before finish is called
        // on the mesh.
        big->add_polygon({0, 1, 2}, {0, 0, 4096});
        big->finish();
    }
    // The mesh is declared before the shape that points at it, because members are initialised in
    // the order of declaration.
    std::unique_ptr<Test_mesh> big = Test_mesh::cube(1024);  // seven polygons
    Test_shape big_shape{"big.fsd", &big->mesh};
    Test_shape no_mesh{"empty.fsd", nullptr};
};

TEST_F(Stillbots, ShapeSizeDecidesTheClassAndWhetherMoversPassThrough)
{
    // With six polygons the two plain classes change to their per-polygon ones and the robot is
    // solid; with seven the class stays and movers are tested against the shape. Stilldyn keeps
    // its class for both sizes, and a shape without a mesh keeps its class but is solid.
    struct Case {
        sClass* cls;
        sShape* shape;
        sClass* becomes;
        Msg solid;
    };
    const Case cases[] = {
        {stillbot_class, &body_shape.shape, stillstat_class, 1},  // six polygons
        {stillbot_class, &big_shape.shape, stillbot_class, 0},
        {stillbotp_class, &body_shape.shape, stillpstat_class, 1},
        {stillbotp_class, &big_shape.shape, stillbotp_class, 0},
        {stilldyn_class, &body_shape.shape, stilldyn_class, 1},
        {stilldyn_class, &big_shape.shape, stilldyn_class, 0},
        {stillbot_class, &no_mesh.shape, stillbot_class, 1},
    };
    for (const Case& c : cases) {
        const Object_id id = place(c.cls, {0, 0, 0}, "( )", c.shape);
        EXPECT_EQ(object_class(id), c.becomes) << c.cls->name << " " << c.shape->name;
        EXPECT_EQ(send1(id, "treat_as_solid", 0), c.solid) << c.cls->name << " " << c.shape->name;
    }
}

TEST_F(Stillbots, GravityWindAndTheCraftNeverMoveOrTurnIt)
{
    craft_at({0, 0, 20000});
    const Object_id id = place(stillbot_class, {0, 0, 0});
    sRobot* r = R(id);
    const GVector force{0, -4000, 900};
    // The two messages differ: add_accel is a method the class has, so it answers, though the push
    // has no effect; add_velocity gets 0, the answer for a method that is missing.
    EXPECT_NE(send1(id, "add_accel", to_msg(&force)), 0);
    EXPECT_EQ(send1(id, "add_velocity", to_msg(&force)), 0);
    run(40);
    EXPECT_EQ(r->pos.x, 0);
    EXPECT_EQ(r->pos.y, 0);
    EXPECT_EQ(r->pos.z, 0);
    // The bytes are compared, so not even a rounding error may enter the matrix in forty frames.
    EXPECT_EQ(std::memcmp(orientation_of(r), &identity_matrix, sizeof(GMatrix)), 0);
    EXPECT_TRUE(robot_records.shots.empty());
}

TEST_F(Stillbots, LeavesTheRoleListsWhenItsEnvironmentGoesAndComesBack)
{
    const Object_id id = place(stilldyn_class, {0, 0, 0});
    // The robot joins the role lists while running, so they are checked after two frames.
    run(2);
    ASSERT_TRUE(on_list(id, targets_list));
    ASSERT_TRUE(on_list(id, bodies_list));
    current_environment = ENV_SPACE;  // the robot is inside-only
    run();
    EXPECT_FALSE(on_list(id, targets_list));
    EXPECT_FALSE(on_list(id, bodies_list));
    EXPECT_EQ(R(id)->dormant, 1);
    current_environment = ENV_INSIDE;
    // The inactive robot looks again only every 16th frame: the first look
    // lets it be drawn again, the next one (with its node) puts it back.
    int frames = 0;
    // The limit of 40 ends the loop if the robot does not come back; the checks below then fail
    // instead of the test hanging.
    while (!on_list(id, targets_list) && frames < 40) {
        run();
        ++frames;
    }
    // Two looks, 16 frames apart, are needed: more than 16 frames rules out a return at the first
    // look, and at most 32 rules out a third.
    EXPECT_GT(frames, 16);
    EXPECT_LE(frames, 32);
    EXPECT_TRUE(on_list(id, bodies_list));
    EXPECT_EQ(R(id)->dormant, 0);
}

TEST_F(Stillbots, DamageAbove999PassesThroughDyingAndDeadToItsDeath)
{
    const Object_id id = place(stillbotp_class, {0, 0, 0});
    const Object_id craft = craft_at({0, 0, 20000});
    run();
    send_msg2(id, engine_sel.hit, craft, 999);
    run(3);
    // The damage has to exceed 999: a total of exactly 999 leaves the robot alive, and the next
    // point kills it.
    EXPECT_TRUE(alive(id));
    send_msg2(id, engine_sel.hit, craft, 1);
    run();
    // R(id) is read below, so the robot must still exist at this point.
    ASSERT_TRUE(alive(id));
    EXPECT_EQ(R(id)->mode, ROBOT_DYING);
    EXPECT_EQ(R(id)->next_mode, ROBOT_DEAD);
    run();  // dead, and killed in the same update
    EXPECT_FALSE(alive(id));
    EXPECT_EQ(robot_records.explosions.size(), 1u);
    ASSERT_EQ(robot_records.deceased.size(), 1u);
}

TEST_F(Stillbots, ADormantDyingStillbotIsKilledAtOnce)
{
    const Object_id id = place(stillbot_class, {0, 0, 0});
    run();
    current_environment = ENV_SPACE;
    run();
    ASSERT_EQ(R(id)->is_active, 0);
    // The mode is set by hand. An active robot needs one update for dying and another for its
    // death; an inactive one must be gone after the first.
    R(id)->next_mode = ROBOT_DYING;
    run();
    EXPECT_FALSE(alive(id));
}

TEST_F(Stillbots, AnimationsAreRefusedWhenTheLevelIsRead)
{
    // The link hands back a valid address, so the stop comes from the class refusing animations
    // and not from a list that failed to load. The record is static so that its address stays good
    // after the call.
    auto anims = [](const char*, Object_id) -> void* {
        static int record;
        return &record;
    };
    shell_links.attach_anim_list = anims;
    EXPECT_THROW(place(stillbot_class, {0, 0, 0}, "( :anims still.lst )"), Stopped);
    shell_links.attach_anim_list = nullptr;
}

TEST_F(Stillbots, PerPolygonClassesDrawEachPolygonAndNothingWhileDormant)
{
    const Object_id id = place(stillbot_class, {0, 0, 10000});
    ASSERT_EQ(object_class(id), stillstat_class);
    run();
    GElement* e = R(id)->render_node;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->state, std::uint32_t(E_SPLIT));
    // The body has six polygons, and the split element holds a part for each.
    EXPECT_EQ(list_count(e->shape()->parts), 6);
    // The element's user field leads back from the drawn node to the robot.
    EXPECT_EQ(Object_id(e->user), id);
    current_environment = ENV_SPACE;
    run(2);
    EXPECT_EQ(R(id)->render_node, nullptr);
}

}  // namespace
