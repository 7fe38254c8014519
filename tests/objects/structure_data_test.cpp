// The demo data of the doors, switches, fans, lifts and pickups: every shape
// loads, the gate's animations raise it, and the morphing door's two shapes
// blend into each other.

#include "game/world_objects_fixture.h"

#include "framework/app_loop.h"

namespace {

class Structure_data : public World_objects {
protected:
    void SetUp() override
    {
        World_objects::SetUp();
        setup_shape(KORV_SOURCE_DIR "/data/shapes/levels/Demo/");
        frame_ms = 10;
    }
    // The height of the first point of the object's view element, in world units.
    std::int32_t first_point_y(Object_id id)
    {
        const GElement* e = world_part_of(id)->render_node;
        EXPECT_NE(e, nullptr);
        const GPoint* p = e ? e->shape()->points[0] : nullptr;
        return p ? (p->pos.y << p->shift) : 0;
    }
    Object_id placed(sClass* cls, const char* shape_name, const char* block)
    {
        Object_id id = new_object(cls);
        world_part_of(id)->pos = {0, 0, 40000};
        world_part_of(id)->shape = shape_find(shape_name);
        read_block(id, block);
        return id;
    }
    void step(Object_id id)
    {
        send0(id, "draw");
        send0(id, "update");
        ++frame_count;
    }
};

TEST_F(Structure_data, EveryShapeLoads)
{
    for (const char* name : {"gate.fsd", "leaves.fsd", "leaves_open.fsd", "swon.fsd", "swoff.fsd", "fan.fsd",
                             "fan_poly.fsd", "bigfan.fsd", "bigfan_poly.fsd", "lift.fsd"})
        EXPECT_EQ(stop_message([&] { shape_find(name); }), "<no stop>") << name;
    setup_shape(KORV_SOURCE_DIR "/data/shapes/");
    for (const char* name : {"health.fsd", "energy.fsd"})
        EXPECT_EQ(stop_message([&] { shape_find(name); }), "<no stop>") << name;
}

TEST_F(Structure_data, TheGateRisesTenUnitsAndComesDown)
{
    const Object_id id = placed(door_class, "gate.fsd", ":anims gate.lst ");
    step(id);
    const std::int32_t shut = first_point_y(id);
    send0(id, "open");
    for (int i = 0; i < 200 && door_of(id)->state != DOOR_OPEN; ++i)
        step(id);
    ASSERT_EQ(door_of(id)->state, DOOR_OPEN);
    // Held up for as long as it stays open.
    for (int i = 0; i < 40; ++i) {
        step(id);
        EXPECT_NEAR(first_point_y(id) - shut, 10 * 1024, 64) << i;
    }
    send0(id, "close");
    for (int i = 0; i < 200 && door_of(id)->state != DOOR_CLOSED; ++i)
        step(id);
    ASSERT_EQ(door_of(id)->state, DOOR_CLOSED);
    step(id);
    EXPECT_NEAR(first_point_y(id), shut, 64);
}

TEST_F(Structure_data, TheLeavesMorphApart)
{
    const Object_id id = placed(morpdoor_class, "leaves.fsd", ":open_shape leaves_open.fsd :open_time 100 ");
    send0(id, "open");
    EXPECT_EQ(stop_message([&] {
                  for (int i = 0; i < 200 && door_of(id)->state != DOOR_OPEN; ++i)
                      step(id);
              }),
              "<no stop>");
    EXPECT_EQ(door_of(id)->state, DOOR_OPEN);
    EXPECT_EQ(world_part_of(id)->shape, shape_find("leaves_open.fsd"));
}

}  // namespace
