/*
 * Checks what happens to mobile objects while a game runs: hits and kills, pushes and damping,
 * cloaking, transparency, shoves between two objects, saving and replay. The tests work by sending
 * named messages and reading the sK_mobile fields afterwards, with a few direct calls such as
 * step_cloak_fade and repulsive_shove. As with other world objects, a kill only sets BASE_QUEUED,
 * and world_flush_queues later removes the instance. Timed behaviour depends on a step measured in
 * small units, so the expected numbers follow from the frame step and the rate.
 */
#include "game/world_objects_fixture.h"

#include "Code/objects/classdef.h"

#include <cstring>

namespace {

class KMobile : public World_objects {
protected:
    // Without an argument this makes a plain mobile object. Tests pass a class to get a transient
    // or one derived for the test.
    Object_id make(sClass* cls = nullptr)
    {
        return new_object(cls ? cls : k_mobile_class);
    }
};

// A hit kills when the damage is at least the strength, so 0 damage kills an object with strength
// 0. A killing hit answers 0 and leaves strength as it was, whereas a survivor loses the damage
// and answers with it: 10 - 9 leaves 1 and answers 9.
TEST_F(KMobile, HitKillsAtStrengthAndOnlyOnce)
{
    struct Case {
        std::int32_t strength, damage;
        bool killed;
        std::int32_t left;
        Msg answer;
    };
    const Case cases[] = {
        {10, 10, true, 10, 0},
        {10, 9, false, 1, 9},
        {10, 25, true, 10, 0},
        {0, 0, true, 0, 0},
    };
    for (const Case& c : cases) {
        Object_id id = make();
        sK_mobile* m = k_mobile_of(id);
        m->strength = c.strength;
        EXPECT_EQ(send2(id, "hit", 0, c.damage), c.answer);
        EXPECT_EQ((m->status & BASE_QUEUED) != 0, c.killed) << c.strength << " " << c.damage;
        EXPECT_EQ(m->strength, c.left);
    }
}

TEST_F(KMobile, TwoKillsInAFrameKillTheCollisionBoxAndRecordOnce)
{
    std::vector<Object_id> removed;
    // The hook lambda captures nothing, so it reaches the local vector through this static
    // pointer.
    static std::vector<Object_id>* sink;
    sink = &removed;
    shell_links.send_object_remove = [](Object_id id) { sink->push_back(id); };
    net_game = 1;
    Object_id id = make();
    sK_mobile* m = k_mobile_of(id);
    m->list_flags |= LIST_NETMASTER;
    m->strength = 5;
    m->collvol = collvol_attach(id, nullptr, 1, nullptr, nullptr, COLLVOL_STOPS_SHOTS);
    // The first hit kills, since 9 is at least 5, and leaves strength at 5. The second would
    // therefore kill again if the queued bit did not stop it, and the removal would be sent twice.
    send2(id, "hit", 0, 9);
    send2(id, "hit", 0, 9);
    EXPECT_EQ(removed, std::vector<Object_id>{id});
    EXPECT_NE(world_part_of(m->collvol)->status & BASE_QUEUED, 0);
    // The box id is copied before the flush, because the flush destroys the object that m points
    // to.
    const Object_id box = m->collvol;
    world_flush_queues();
    EXPECT_EQ(object_instance(id), nullptr);
    EXPECT_EQ(object_instance(box), nullptr);
}

TEST_F(KMobile, AKillReachesOnlyARealCollisionBox)
{
    // A restored game gives the box as a bare id: one that names the object
    // itself, another object or nothing live must not be killed with it.
    Object_id other = make();
    for (const bool self : {true, false}) {
        Object_id id = make();
        sK_mobile* m = k_mobile_of(id);
        m->collvol = self ? id : other;
        // The kill must still answer the id and queue the object when the box field cannot be
        // used. A box field that names the object itself must not make the kill go round in
        // circles.
        EXPECT_EQ(send0(id, "kill"), id);
        EXPECT_NE(m->status & BASE_QUEUED, 0);
    }
    EXPECT_EQ(world_part_of(other)->status & BASE_QUEUED, 0);
}

// A frame step of 16 units counts as two hundredths, so damage of 5 per hundredth takes 5 x 2 = 10
// from the 100.
TEST_F(KMobile, DoDamageIsPerHundredth)
{
    Object_id id = make();
    k_mobile_of(id)->strength = 100;
    frame_step = 16;
    send2(id, "do_damage", 0, 5);
    EXPECT_EQ(k_mobile_of(id)->strength, 90);
}

TEST_F(KMobile, DampingAndVelocityPushes)
{
    Object_id id = make();
    sK_mobile* m = k_mobile_of(id);
    GVector v{-3, 5, 0}, zero{};
    EXPECT_EQ(send1(id, "damping", to_msg(&v)), 0);  // no damping set
    // Damping is stored in 128ths, so 0.5 becomes 64. Applied to the vector it gives -1.5 and 2.5,
    // which are cut towards zero to -1 and 2. The answer is 1 when there was something to damp and
    // 0 for a zero vector or an object without damping.
    read_block(id, ":damping 0.5 ");
    EXPECT_EQ(m->damping, 64);
    EXPECT_EQ(send1(id, "damping", to_msg(&zero)), 0);
    EXPECT_EQ(send1(id, "damping", to_msg(&v)), 1);
    EXPECT_EQ(v.x, -1);
    EXPECT_EQ(v.y, 2);
    EXPECT_EQ(v.z, 0);

    // Each component of the resulting velocity is held within 200 either way, so 500 and -300
    // become 200 and -200 while 7 passes unchanged. Accelerations are added up over the calls
    // instead.
    GVector push{500, -300, 7};
    send1(id, "add_velocity", to_msg(&push));
    EXPECT_EQ(m->velocity.x, 200);
    EXPECT_EQ(m->velocity.y, -200);
    EXPECT_EQ(m->velocity.z, 7);
    EXPECT_EQ(m->velocity_pushed, 1);
    GVector accel{1, 2, 3};
    send1(id, "add_accel", to_msg(&accel));
    send1(id, "add_accel", to_msg(&accel));
    EXPECT_EQ(m->accel.z, 6);
    EXPECT_EQ(m->accel_applied, 1);
}

// The sign of fade_time gives the direction: -2400 fades out and 1600 fades in. LIST_CLOAKED
// changes as soon as the fade begins, not when it ends.
TEST_F(KMobile, CloakFadesOutAndInOverTheirTimes)
{
    Object_id id = make();
    sK_mobile* m = k_mobile_of(id);
    send1(id, "cloak", 1);
    EXPECT_EQ(m->fade_time, -2400);
    EXPECT_NE(m->list_flags & LIST_CLOAKED, 0);
    step_cloak_fade(m);
    step_cloak_fade(m);
    send1(id, "cloak", 1);  // a fade that has begun runs on
    EXPECT_EQ(m->fade_elapsed, 16);
    // The clock is put back to the start, so that the two steps taken above do not shift the frame
    // counts in the table.
    m->fade_elapsed = 0;
    struct Step {
        int frames;
        std::int32_t alpha;
    };
    // 8 step units a frame: the fade-out lasts 300 frames.
    const Step out[] = {{1, 255}, {150, 127}, {150, 0}, {1, 0}};
    for (const Step& s : out) {
        for (int i = 0; i < s.frames; ++i)
            step_cloak_fade(m);
        EXPECT_EQ(m->alpha, s.alpha) << s.frames;
    }
    EXPECT_EQ(m->fade_time, 0);
    send1(id, "cloak", 0);
    EXPECT_EQ(m->fade_time, 1600);
    EXPECT_EQ(m->list_flags & LIST_CLOAKED, 0);
    // The fade-in is shorter: 1600 units at 8 a frame last 200 frames, with alpha near half after
    // 100.
    const Step in[] = {{1, 0}, {100, 127}, {100, 255}};
    for (const Step& s : in) {
        for (int i = 0; i < s.frames; ++i)
            step_cloak_fade(m);
        EXPECT_EQ(m->alpha, s.alpha) << s.frames;
    }
}

// Alpha 0 keeps the render node but hides it, and an alpha between the limits makes it translucent
// and reaches the colour of the shape's polygons. A dormant object, by contrast, loses its node at
// the next draw.
TEST_F(KMobile, TransparencyComesFromAlpha)
{
    auto cube = Test_mesh::cube(1000);
    Test_shape shape("cube.fsd", &cube->mesh);
    Object_id id = make();
    sK_mobile* m = k_mobile_of(id);
    m->shape = &shape.shape;
    m->pos = {0, 0, 20000};
    read_block(id, ":alpha 0 ");
    send_msg0(id, engine_sel.draw);
    ASSERT_NE(m->render_node, nullptr);
    EXPECT_NE(m->render_node->flags & EF_HIDDEN, 0);
    send1(id, "set_alpha", 100);
    send_msg0(id, engine_sel.draw);
    EXPECT_EQ(m->render_node->flags & EF_HIDDEN, 0);
    EXPECT_NE(m->render_node->flags & EF_TRANSLUCENT, 0);
    EXPECT_EQ(m->render_node->shape()->chain->colour.flag, 100);
    m->dormant = 1;
    send_msg0(id, engine_sel.draw);
    EXPECT_EQ(m->render_node, nullptr);
}

// The total push is 3200 x 256 / 4096 = 200, shared in inverse proportion to mass. With 30 for the
// heavy class and 10 for the plain one, b gets 200 x 10 / 40 = 50 and a gets 200 x 30 / 40 = 150
// the other way.
TEST_F(KMobile, RepulsiveShovePushesTheLighterHarder)
{
    auto* heavy = static_cast<sK_mobile_class*>(
        new_class(sizeof(sK_mobile_class), "Heavy", sizeof(sK_mobile), k_mobile_class));
    heavy->class_mass = 30;
    Object_id a = make(), b = make(heavy);
    k_mobile_of(a)->pos = {0, 0, 0};
    k_mobile_of(b)->pos = {10000, 0, 0};
    k_mobile_of(a)->velocity = {100, 0, 0};
    robot_elasticity = 400;  // clamped, and the clamped value kept
    repulsive_shove(a, b, 512);
    EXPECT_EQ(robot_elasticity, 256);
    // 4096 x 512 x 100 / 65536 = 3200, times the other's mass share x 256 / 4096.
    EXPECT_EQ(k_mobile_of(b)->velocity.x, 50);
    EXPECT_EQ(k_mobile_of(a)->velocity.x, 100 - 150);
    // The objects already move at 50 and -50 here and still end at exactly 200 and -200, so the
    // limit applies to the resulting velocity and not just to the push.
    repulsive_shove(a, b, 1 << 20);  // both pushes clamped by add_velocity
    EXPECT_EQ(k_mobile_of(b)->velocity.x, 200);
    EXPECT_EQ(k_mobile_of(a)->velocity.x, -200);
    EXPECT_EQ(stop_message([&] { repulsive_shove(a, 0, 1); }), "repulsive_shove problem");
}

TEST_F(KMobile, TurnToFollowsTheOthersHeadingNotItsPosition)
{
    Object_id a = make(), b = make();
    k_mobile_of(b)->pos = {50000, 0, 0};
    // The matrix is copied by value, because the object holds it through a pointer and the turn
    // would change it in place.
    const GMatrix before = *k_mobile_of(a)->matrix;
    send1(a, "turn_to", b);  // both face +z
    EXPECT_EQ(std::memcmp(&before, k_mobile_of(a)->matrix, sizeof before), 0);
}

TEST_F(KMobile, StateLinesRoundTripForBothClasses)
{
    // The transient class goes through the same checks, since it uses the same instance type and
    // must write the same fields.
    for (sClass* cls : {k_mobile_class, k_transient_class}) {
        Object_id id = make(cls);
        read_block(id, ":accel 1 2 3 :vflags 9 :damping 0.25 :sound beep.wav :sound_volume 0.7 "
                       ":prime_shape a.fsd :second_shape b.fsd :alpha 99 :rm T ");
        sK_mobile* m = k_mobile_of(id);
        m->velocity = {5, -6, 7};
        m->room = 3;
        // A negative time is saved as it would be in the middle of a fade-out, so that a restored
        // game can go on with the fade.
        m->fade_time = -2400;
        m->saved_position = {1, 2, 3};
        m->per_poly = 1;
        expect_round_trip(id);
        sK_mobile* copy = k_mobile_of(load_copy(id));
        EXPECT_STREQ(copy->second_shape, "b.fsd");
        EXPECT_EQ(copy->sound_volume, 0.7f);
        EXPECT_EQ(copy->damping, 32);
        EXPECT_EQ(copy->render_flags, EF_GEN_U | EF_GEN_V);
    }
}

TEST_F(KMobile, ReplayItemsPlayBack)
{
    Object_id id = make();
    sK_mobile* m = k_mobile_of(id);
    m->pos = {100, 200, 300};
    m->orientation.m[0] = 17;
    m->alpha_on = 1;
    m->alpha = 40;
    m->per_poly = 1;
    sfile* f = sfopen(path, "frame.txt", "wb");
    send_msg1(id, engine_sel.video_record, to_msg(f));
    m->shape = nullptr;
    sfclose(f);

    // The item is played into another object, so the values checked below can only have come from
    // the file.
    Object_id other = make();
    f = sfopen(path, "frame.txt", "r");
    char open_item[16];
    ASSERT_EQ(std::fscanf(f->stream, "%15s", open_item), 1);
    EXPECT_EQ(send_msg1(other, engine_sel.video_replay, to_msg(f)), 1);
    sfclose(f);
    sK_mobile* o = k_mobile_of(other);
    EXPECT_EQ(o->pos.z, 300);
    EXPECT_EQ(o->orientation.m[0], 17);
    EXPECT_EQ(o->alpha, 40);
    EXPECT_EQ(o->per_poly, 1);
    EXPECT_EQ(o->dormant, 0);

    // A shaped object without a render node records itself as not visible.
    auto cube = Test_mesh::cube(100);
    Test_shape shape("cube.fsd", &cube->mesh);
    m->shape = &shape.shape;
    f = sfopen(path, "frame.txt", "wb");
    send_msg1(id, engine_sel.video_record, to_msg(f));
    sfclose(f);
    // The short form is a single 0 in place of the position and the other fields. Playing it back
    // must set dormant on the receiving object.
    EXPECT_EQ(read("frame.txt"), "(" + std::to_string(id) + "\n0\n)\n");
    f = sfopen(path, "frame.txt", "r");
    ASSERT_EQ(std::fscanf(f->stream, "%15s", open_item), 1);
    send_msg1(other, engine_sel.video_replay, to_msg(f));
    sfclose(f);
    EXPECT_EQ(o->dormant, 1);
}

TEST_F(KMobile, FrontEndObjectsRecordNothing)
{
    // A class derived for this test that answers 1 to is_gui_object. The recorder must ask this
    // before it writes anything, because even the opening bracket would leave the file non-empty.
    sClass* gui = new_class(sizeof(sK_mobile_class), "Guitest", sizeof(sK_mobile), k_mobile_class);
    add_method(gui, "is_gui_object", 1, answer_one);
    Object_id id = new_object(gui);
    sfile* f = sfopen(path, "frame.txt", "wb");
    EXPECT_EQ(send_msg1(id, engine_sel.video_record, to_msg(f)), 0);
    sfclose(f);
    EXPECT_EQ(read("frame.txt"), "");
}

// The id is released by the flush, not by the kill, and then stands at the head of the free list,
// ready for the next object that draws from it.
TEST_F(KMobile, TransientIdsComeBackToTheFreeList)
{
    Object_id id = make(k_transient_class);
    send_msg0(id, engine_sel.kill);
    world_flush_queues();
    EXPECT_EQ(object_free_head(), id);
}

}  // namespace
