// Brain and Sled: a brain turns towards the craft without moving and fires
// its main gun and its two arms; a sled's four arms fire at their own gun
// nodes with their own reload times.

#include "game/special_fixture.h"

namespace {

class Armed : public Special {
protected:
    // The gun-node record the animation hands over: the arm at the muzzle point.
    static sAnim_callback node_at(const GVector& p)
    {
        sAnim_callback cb{};
        cb.position = p;
        cb.matrix = identity_matrix;
        cb.parent_matrix = identity_matrix;
        return cb;
    }
    static std::vector<std::int32_t> kinds()
    {
        std::vector<std::int32_t> k;
        for (const Projectile_shot& s : arm_shots)
            k.push_back(s.kind);
        return k;
    }
};

TEST_F(Armed, BrainTurnsToTheCraftWithoutMovingAndFiresItsMainGun)
{
    const Object_id brain = place(brain_class, {0, 0, 0}, "( :activates_on_sight 1 )");
    sRobot* r = R(brain);
    craft_at({20000, 0, 20000});  // ahead and to the right
    frame_step = 40;
    frame_time = 5;
    ASSERT_TRUE(run_until([&] { return r->mode == ROBOT_COMBAT; }, 100));
    ASSERT_TRUE(run_until([&] { return !robot_records.shots.empty(); }, 400));
    EXPECT_EQ(robot_records.shots[0].kind, 14);
    EXPECT_EQ(robot_records.shots[0].robot, brain);
    run(100);
    // It has turned to face the craft: its z axis now points right and ahead.
    const GMatrix* m = orientation_of(r);
    GVector forward;
    rotate_vector({0, 0, 4096}, forward, m);
    EXPECT_GT(forward.x, 2000);
    EXPECT_GT(forward.z, 2000);
    EXPECT_EQ(r->pos.x, 0);
    EXPECT_EQ(r->pos.y, 0);
    EXPECT_EQ(r->pos.z, 0);
}

TEST_F(Armed, BrainArmsFireAtTheirGunNodesWithTheirOwnReload)
{
    const Object_id brain = place(brain_class, {0, 0, 0});
    const Object_id craft = craft_at({0, 0, 30000});  // straight ahead: the arms are on target
    sRobot* r = R(brain);
    r->target = craft;
    r->can_see = 1;
    sAnim_callback cb = node_at({0, 0, 0});
    EXPECT_EQ(send1(brain, "gun_node1", to_msg(&cb)), 0);
    EXPECT_EQ(send1(brain, "gun_node2", to_msg(&cb)), 0);
    EXPECT_EQ(send1(brain, "gun_node1", to_msg(&cb)), 0);  // reloading
    ASSERT_EQ(kinds(), (std::vector<std::int32_t>{8, 8}));
    EXPECT_EQ(arm_shots[0].muzzle.z, 2048);  // the muzzle 2 units along the arm
    step_clock += 801;  // reloaded
    send1(brain, "gun_node1", to_msg(&cb));
    EXPECT_EQ(kinds().size(), 3u);
    // Without a target or a record nothing fires.
    step_clock += 801;
    send1(brain, "gun_node1", 0);
    r->target = 0;
    send1(brain, "gun_node2", to_msg(&cb));
    EXPECT_EQ(kinds().size(), 3u);
}

TEST_F(Armed, BrainWakesAndRecoversWithItsOwnHandlers)
{
    const auto* c = static_cast<sRobot_class*>(brain_class);
    EXPECT_EQ(c->mode_table[ROBOT_WAKING].handler, &robot_state_wake_keep_speed);
    EXPECT_EQ(c->mode_table[ROBOT_RECOIL].handler, &robot_state_recoil_resume);
    for (int m : {ROBOT_SLEEPING, ROBOT_COMBAT, ROBOT_PATROL, ROBOT_DYING, ROBOT_DEAD, ROBOT_PURSUIT})
        EXPECT_EQ(c->mode_table[m].handler, robot_mode_table[m].handler) << m;
    // Pushes do not move it.
    const Object_id brain = place(brain_class, {0, 0, 0});
    const GVector push{500, 0, 0};
    EXPECT_EQ(send1(brain, "add_velocity", to_msg(&push)), 0);
    send1(brain, "add_accel", to_msg(&push));
    EXPECT_EQ(R(brain)->accel.x, 0);
}

TEST_F(Armed, SledArmsFireIndependentlyOverFrames)
{
    const Object_id sled = place(sled_class, {0, 0, 0});
    const Object_id craft = craft_at({0, 0, 40000});
    sRobot* r = R(sled);
    frame_step = 40;
    // Each frame the animation reports all four nodes; 80 frames are 3200
    // frame-step units: the light guns (400) fire 8 times each, the heavy
    // ones (2400) twice.
    sAnim_callback cb = node_at({0, 0, 0});
    for (int i = 0; i < 80; ++i) {
        r->target = craft;
        r->can_see = 1;
        for (const char* node : {"gun_node_1", "gun_node_2", "gun_node_3", "gun_node_4"})
            send1(sled, node, to_msg(&cb));
        step_clock += frame_step;
    }
    std::map<std::int32_t, int> per_kind;
    for (std::int32_t k : kinds())
        ++per_kind[k];
    EXPECT_EQ(per_kind[8], 2 * 8);
    EXPECT_EQ(per_kind[10], 2 * 2);
    // reset clears the arms' reload times.
    send0(sled, "reset");
    for (const Gun_arm_state& s : sled_of(sled)->arm_states)
        EXPECT_EQ(s.next_fire_time, 0);
}

TEST_F(Armed, SledFliesAtTheCraft)
{
    const Object_id sled = place(sled_class, {0, 0, 0}, "( :activates_on_sight 1 )");
    craft_at({0, 0, 70000});
    frame_step = 40;
    frame_time = 5;
    sRobot* r = R(sled);
    ASSERT_TRUE(run_until([&] { return r->mode == ROBOT_COMBAT; }, 200));
    ASSERT_TRUE(run_until([&] { return r->pos.z > 20000; }, 600)) << r->pos.z;
    EXPECT_TRUE(robot_records.shots.empty());  // no main gun: only the arms fire
}

}  // namespace
