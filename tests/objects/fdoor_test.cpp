// Speed doors and fans: passing or bouncing by speed with their damage and
// messages, the event-list entry open_sesame, a fan's three parts pushing,
// hurting and dying together.

#include "game/structure_fixture.h"

#include "Code/objects/classdef.h"
#include "Code/objects/motion.h"

namespace {

std::vector<std::pair<std::string, std::vector<Msg>>>* got;

Msg note2(Object_id, Msg a, Msg b)
{
    got->push_back({method_selector(current_selector())->name, {a, b}});
    return 0;
}

class Fdoors : public Structure {
protected:
    void SetUp() override
    {
        Structure::SetUp();
        got = &log;
        pane = shape("pane.fsd", Test_mesh::quad(-8000, -8000, 8000, 8000));
        shape("fan_poly.fsd", Test_mesh::quad(-6000, -6000, 6000, 6000));
        blades = shape("fan.fsd", Test_mesh::cube(500));
        craft = new_class(sizeof(sK_mobile_class), "Craft", sizeof(sK_mobile), k_mobile_class);
        add_methods(craft, {method("hit", note2), method("warp", note2)});
        shot = new_class(sizeof(sK_mobile_class), "Shot", sizeof(sK_mobile), k_mobile_class);
        add_methods(shot, {method("is_projectile", answer_one)});
    }
    Object_id craft_at(GVector pos, std::int32_t speed_z)
    {
        Object_id id = new_object(craft);
        sK_mobile* m = k_mobile_of(id);
        m->pos = m->prev = pos;
        m->velocity = {0, 0, speed_z};
        m->speed = speed_z;
        return id;
    }

    std::vector<std::pair<std::string, std::vector<Msg>>> log;
    sShape* pane = nullptr;
    sShape* blades = nullptr;
    sClass* craft = nullptr;
    sClass* shot = nullptr;
};

TEST_F(Fdoors, FasterThanTheOpeningSpeedPassesAndSlowerBounces)
{
    const Object_id d =
        placed(f_door_class, {0, 0, 5000}, pane, ":open_speed 100 :open_hit 30 :b_hit 7 :sym warp :val 5 ");
    step({d});
    struct Case {
        std::int32_t speed;
        bool passes;
        std::vector<std::pair<std::string, std::vector<Msg>>> sent;
    } const cases[] = {
        {150, true, {{"hit", {d, 30}}, {"warp", {d, 5}}}},
        {101, true, {{"hit", {d, 30}}, {"warp", {d, 5}}}},
        {100, false, {{"hit", {d, 7}}}},  // the test is strictly greater
        {40, false, {{"hit", {d, 7}}}},
    };
    for (const Case& c : cases) {
        log.clear();
        const Object_id m = craft_at({0, 0, 5000 - 1024 - c.speed / 2}, c.speed);
        move_with_collision(m, 1024, 256);
        EXPECT_EQ(k_mobile_of(m)->velocity.z > 0, c.passes) << c.speed;
        if (c.passes) {
            EXPECT_GT(k_mobile_of(m)->pos.z + 1024, 5000) << c.speed;
        }
        EXPECT_EQ(log, c.sent) << c.speed;
    }
}

TEST_F(Fdoors, APlainDoorWithoutDamageRingsAsThingsPass)
{
    const Object_id d = placed(f_door_class, {0, 0, 5000}, pane, ":open_speed 10 ");
    const Object_id m = craft_at({0, 0, 0}, 50);
    EXPECT_EQ(send1(d, "treat_as_solid", m), 0);
    EXPECT_EQ(send1(d, "treat_as_solid", m), 0);
    EXPECT_EQ(sounds, (std::vector<Played_sound>{{12, d}, {12, d}}));
    EXPECT_TRUE(log.empty());
}

TEST_F(Fdoors, OpenSesameTakesOnlyMovingNonProjectiles)
{
    const Object_id d = placed(f_door_class, {0, 0, 5000}, pane, ":open_speed 100 :b_hit 3 ");
    // A projectile is neither let through nor put back.
    const Object_id s = new_object(shot);
    k_mobile_of(s)->pos = {1, 2, 3};
    k_mobile_of(s)->speed = 500;
    EXPECT_EQ(send1(d, "open_sesame", s), 0);
    EXPECT_EQ(k_mobile_of(s)->pos.x, 1);
    // A volume (the sender of a message zone's list) is not a mover at all.
    const Object_id zone = new_object(volume_class);
    EXPECT_EQ(send1(d, "open_sesame", zone), 0);
    // A slow craft goes back to where it was and takes the bounce damage.
    const Object_id slow = craft_at({0, 0, 4000}, 50);
    k_mobile_of(slow)->prev = {0, 0, 3000};
    EXPECT_EQ(send1(d, "open_sesame", slow), 0);
    EXPECT_EQ(k_mobile_of(slow)->pos.z, 3000);
    EXPECT_EQ(log, (decltype(log){{"hit", {d, 3}}}));
    // A fast one is let through; ray casts pass the door until close_sesame.
    const Object_id fast = craft_at({0, 0, 4000}, 150);
    EXPECT_EQ(send1(d, "open_sesame", fast), 1);
    EXPECT_TRUE(world_part_of(d)->render_flags & EF_NOT_HIT);
    EXPECT_EQ(send1(d, "close_sesame", fast), 0);
    EXPECT_FALSE(world_part_of(d)->render_flags & EF_NOT_HIT);
}

TEST_F(Fdoors, APointerSelectorIsNeverSentAsTheDoorsMessage)
{
    const Object_id d = placed(f_door_class, {0, 0, 5000}, pane, ":sym add_velocity :val 64 ");
    const Object_id m = craft_at({0, 0, 0}, 50);
    EXPECT_EQ(send1(d, "treat_as_solid", m), 0);
    EXPECT_EQ(k_mobile_of(m)->velocity.x, 0);
    EXPECT_EQ(k_mobile_of(m)->velocity.z, 50);
}

TEST_F(Fdoors, AFanSpinsPushesHurtsAndDiesWhole)
{
    reset_volume_lists();
    const Object_id fan = placed(fan_class, {0, 0, 5000}, blades, ":rot_speed 1000 :tgt_speed 20 :radii 10 10 10 ");
    const Object_id door = fan + 1, wind = fan + 2;
    ASSERT_NE(f_doorfan_of(door), nullptr);
    ASSERT_NE(volume_of(wind), nullptr);
    EXPECT_EQ(f_doorfan_of(door)->fan, fan);
    EXPECT_EQ(f_doorfan_of(door)->wind, wind);
    EXPECT_EQ(f_doorfan_of(door)->open_hit, 10000);
    EXPECT_EQ(f_doorfan_of(door)->strength, 2000);
    EXPECT_EQ(instance_of<sWind>(wind)->tgt_speed, 200);
    EXPECT_EQ(volume_of(wind)->radii.x, 10240);

    // Spinning: 1000 x 8 >> 3 angle units about z per update.
    step({fan});
    GMatrix turned = identity_matrix;
    matrix_rotate_z(&turned, 1000);
    EXPECT_EQ(std::vector<std::int32_t>(k_mobile_of(fan)->matrix->m, k_mobile_of(fan)->matrix->m + 9),
              std::vector<std::int32_t>(turned.m, turned.m + 9));

    // The wind pushes what is inside along the fan's axis.
    const Object_id o = mobile({0, 0, 5000}, VOL_WIND);
    update_volumes();
    EXPECT_GT(k_mobile_of(o)->accel.z, 0);

    // Flying through the blades costs 10000; at rest against them, nothing.
    step({fan, door});
    const Object_id m = craft_at({0, 0, 3900}, 200);
    move_with_collision(m, 1024, 256);
    EXPECT_EQ(log, (decltype(log){{"hit", {door, 10000}}}));
    EXPECT_EQ(sounds, (std::vector<Played_sound>{{13, door}}));
    log.clear();
    EXPECT_EQ(send1(door, "treat_as_solid", craft_at({0, 0, 3900}, 0)), 1);
    EXPECT_TRUE(log.empty());

    // Shot to pieces: the door, the blades and the wind go, with one explosion.
    send2(door, "hit", m, 1500);
    EXPECT_TRUE(explosions().empty());
    send2(door, "hit", m, 600);
    send2(door, "hit", m, 600);
    for (Object_id id : {fan, door, wind})
        EXPECT_TRUE(world_part_of(id)->status & BASE_QUEUED) << id;
    EXPECT_EQ(explosions().size(), 1u);
    EXPECT_EQ(explosions()[0].size, 3);
}

TEST_F(Fdoors, StatesKeepTheMessage)
{
    const Object_id d = placed(f_door_class, {0, 0, 5000}, pane, ":sym warp :val 9 :invisible 1 ");
    expect_round_trip(d);
    const Object_id copy = load_copy(d);
    EXPECT_STREQ(f_door_of(copy)->sym->name, "warp");
    EXPECT_TRUE(world_part_of(copy)->render_flags & EF_HIDDEN);
    // Without a message the door comes back with "nil", which nothing answers.
    const Object_id plain = placed(f_door_class, {0, 0, 5000}, pane, ":open_speed 1 ");
    save(plain);
    EXPECT_STREQ(f_door_of(load_copy(plain))->sym->name, "nil");
    const Object_id fan = placed(fan_class, {0, 0, 5000}, blades, ":shatter ");
    expect_round_trip(fan);
    expect_round_trip(fan + 1);
}

}  // namespace
