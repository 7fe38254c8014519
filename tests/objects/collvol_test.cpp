/*
 * Attaches collision boxes to owner objects and checks how a box is measured, how a segment is
 * tested against it, when it joins or leaves the shared collvols_list, and what survives saving.
 * Owners come first, because collvol_attach takes the owner's id and list membership depends on
 * the owner's render node. The tests then reach into the live box to change its fields between
 * calls.
 */
#include "game/world_objects_fixture.h"

#include "framework/app_loop.h"

namespace {

class Boxes : public World_objects {
protected:
    std::unique_ptr<Test_mesh> cube = Test_mesh::cube(500);

    // An owner drawn this frame at pos, turned a quarter turn about y when asked.
    Object_id owner(GVector pos, bool turned = false)
    {
        Object_id id = new_object(k_world_class);
        sWorld* w = world_part_of(id);
        w->pos = pos;
        // Angles run to 0x10000 for a full turn, so 0x4000 is a quarter. The matrix and position
        // are set before the element is added because both are passed to it.
        if (turned)
            matrix_rotate_y(w->matrix, 0x4000);
        w->render_node = add_shape_element(&cube->mesh, pos, w->matrix, id, 0);
        return id;
    }
    static sCollVol* box(Object_id id) { return instance_of<sCollVol>(id); }
};

TEST_F(Boxes, RadiusAndThinAxisFromTheCorners)
{
    struct Case {
        GVector lo, hi;
        std::int32_t radius, thin;
    };
    // The radius is the largest half-size, plus a quarter of each of the other two, plus 4096: for
    // the first box 1000 + 250 + 250 + 4096 = 5596. The thin axis is a bit value, 2 for y and 4
    // for z, and 0 marks a box with no thin axis.
    const Case cases[] = {
        {{-1000, -1000, -1000}, {1000, 1000, 1000}, 5596, 4},  // thin on every axis: z is tested last
        {{-4096, -4096, -1000}, {4096, 4096, 1000}, 4096 + 1024 + 250 + 4096, 4},
        {{-4096, -100, -4096}, {4096, 100, 4096}, 4096 + 1024 + 25 + 4096, 2},
        {{-8000, -8000, -8000}, {8000, 8000, 8000}, 8000 + 4000 + 4096, 0},
    };
    for (const Case& c : cases) {
        Object_id b = collvol_attach(owner({}), nullptr, 1, &c.lo, &c.hi, 3);
        EXPECT_EQ(box(b)->box_radius, c.radius);
        EXPECT_EQ(box(b)->thin_axis, c.thin) << c.hi.x;
    }
}

TEST_F(Boxes, ThinPanelsAreCrossedFromOutside)
{
    const GVector lo{-4096, -4096, -1000}, hi{4096, 4096, 1000};
    Object_id o = owner({10000, 0, 0});
    Object_id b = collvol_attach(o, nullptr, 1, &lo, &hi, 3);
    struct Case {
        GVector a, b;
        Object_id hit;
        GVector point, normal;
    };
    // A hit is reported 2048 outside the face, at 1000 + 2048 = 3048 from the centre, which may
    // lie slightly behind the start at 3000. The sides get no such margin: the last case is 6000
    // off centre, past 4096 but within 4096 + 2048.
    const Case cases[] = {
        {{10100, 200, -3000}, {10100, 200, 3000}, o, {10100, 200, -3048}, {0, 0, -4096}},
        {{10100, 200, 3000}, {10100, 200, -3000}, o, {10100, 200, 3048}, {0, 0, 4096}},
        {{10100, 200, 0}, {10100, 200, 3000}, 0, {}, {}},       // starts between the faces
        {{10100, 200, -3000}, {10100, 200, -1500}, 0, {}, {}},  // stops short
        {{16000, 200, -3000}, {16000, 200, 3000}, 0, {}, {}},   // beside the panel
    };
    for (const Case& c : cases) {
        // Filled with 9 so that a hit which left them unwritten would fail the checks below.
        GVector n{9, 9, 9}, p{9, 9, 9};
        EXPECT_EQ(collvol_hit_test(b, c.a, c.b, &n, &p, 0, 1, 1), c.hit) << c.a.z << " " << c.b.z;
        if (!c.hit)
            continue;
        EXPECT_EQ(p.x, c.point.x);
        EXPECT_EQ(p.y, c.point.y);
        EXPECT_EQ(p.z, c.point.z);
        EXPECT_EQ(n.z, c.normal.z);
    }
    // The same box turned a quarter about y faces along x.
    Object_id t = owner({0, 0, 30000}, true);
    Object_id tb = collvol_attach(t, nullptr, 1, &lo, &hi, 3);
    GVector n{}, p{};
    EXPECT_EQ(collvol_hit_test(tb, {-3000, 100, 30000}, {3000, 100, 30000}, &n, &p, 0, 0, 2), t);
    // The sign depends on the direction of the turn, and the rotation may round, hence the
    // absolute value and the tolerance.
    EXPECT_NEAR(std::abs(n.x), 4096, 2);
    EXPECT_NEAR(std::abs(p.x), 3048, 2);
}

TEST_F(Boxes, ThickBoxesTestOnlyTheStartAndRejectionsComeFirst)
{
    const GVector lo{-8000, -8000, -8000}, hi{8000, 8000, 8000};
    Object_id o = owner({0, 0, 0});
    Object_id b = collvol_attach(o, nullptr, 1, &lo, &hi, COLLVOL_STOPS_SHOTS);
    GVector n{1, 1, 1}, p{};
    // With no thin axis, a start inside the box is itself the hit point, and the normal is cleared
    // to zero.
    EXPECT_EQ(collvol_hit_test(b, {100, 0, 0}, {0, 0, 0}, &n, &p, 0, 1, 2), o);
    EXPECT_EQ(n.x, 0);
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(collvol_hit_test(b, {-20000, 0, 0}, {20000, 0, 0}, nullptr, nullptr, 0, 0, 2), 0);  // through it
    EXPECT_EQ(collvol_hit_test(b, {100, 0, 0}, {}, nullptr, nullptr, o, 0, 2), 0);  // the owner's own
    EXPECT_EQ(collvol_hit_test(b, {100, 0, 0}, {}, nullptr, nullptr, 0, 0, 1), 0);  // a mover: not stopped
    box(b)->enabled = 0;
    EXPECT_EQ(collvol_hit_test(b, {100, 0, 0}, {}, nullptr, nullptr, 0, 0, 2), 0);
    box(b)->enabled = 1;
    // The rough test: a start 8000 + 8000/2 + 4096 away on an axis is rejected at once.
    box(b)->box_radius = 1000;  // smaller than the box: only the rough test rejects
    // The seventh argument switches the rough test on: 5000 is beyond the radius of 1000 but
    // inside the box's 8000, so the next call, without it, hits.
    EXPECT_EQ(collvol_hit_test(b, {5000, 0, 0}, {}, nullptr, nullptr, 0, 1, 2), 0);
    EXPECT_EQ(collvol_hit_test(b, {5000, 0, 0}, {}, nullptr, nullptr, 0, 0, 2), o);
    EXPECT_EQ(collvol_hit_test_all({100, 0, 0}, {}, nullptr, nullptr, 0, 0, 2), o);
}

TEST_F(Boxes, TheListFollowsTheOwnersDrawEverySixteenthFrame)
{
    const GVector lo{-100, -100, -100}, hi{100, 100, 100};
    Object_id o = owner({});
    Object_id b = collvol_attach(o, nullptr, 0, &lo, &hi, 3);
    EXPECT_EQ(list_count(collvols_list), 1);  // drawn owner: on the list whatever enabled holds
    // The update acts when the low four bits of the frame count and the box's id agree. For id 37,
    // frame 36 differs (4 against 5), while frame 53 matches (5 and 5).
    frame_count = b ^ 1;
    send_msg0(b, engine_sel.update);
    EXPECT_EQ(list_count(collvols_list), 1);  // not this box's frame
    frame_count = b ^ 16;
    send_msg0(b, engine_sel.update);
    EXPECT_EQ(list_count(collvols_list), 0);  // disabled: taken off
    box(b)->enabled = 1;
    collvol_update_active(b);
    collvol_update_active(b);
    EXPECT_EQ(list_count(collvols_list), 1);  // once
    remove_element(world_part_of(o)->render_node);
    world_part_of(o)->render_node = nullptr;
    collvol_update_active(b);
    EXPECT_EQ(list_count(collvols_list), 0);
    destroy_object(o);
    collvol_update_active(b);
    EXPECT_NE(world_part_of(b)->status & BASE_QUEUED, 0);  // an orphan kills itself
    // Until the queues are flushed the box is only marked, and its instance still exists.
    world_flush_queues();
    EXPECT_EQ(object_instance(b), nullptr);
}

TEST_F(Boxes, StateLinesRoundTripAndALoadedBoxWaitsForItsListStep)
{
    const GVector lo{-4096, -4096, -1000}, hi{4096, 4096, 1000};
    Object_id b = collvol_attach(owner({5, 6, 7}), nullptr, 1, &lo, &hi, 2);
    expect_round_trip(b);
    const int before = list_count(collvols_list);
    sCollVol* copy = box(load_copy(b));
    // Loading must not add the copy to the list; that is left to a later update.
    EXPECT_EQ(list_count(collvols_list), before);
    EXPECT_EQ(copy->thin_axis, 4);
    EXPECT_EQ(copy->box_max.z, 1000);
    EXPECT_EQ(copy->type_mask, 2);
}

TEST_F(Boxes, ABoxFromAShapeTakesItsBounds)
{
    Test_shape shape("cube.fsd", &cube->mesh);
    const GVector hi{100, 100, 100};
    // A corner that is given replaces the shape's own: the null low corner falls back to the
    // cube's -500, while the high one stays at 100.
    Object_id b = collvol_attach(owner({}), &shape.shape, 1, nullptr, &hi, 3);
    EXPECT_EQ(box(b)->box_min.x, -500);
    EXPECT_EQ(box(b)->box_max.x, 100);
}

}  // namespace
