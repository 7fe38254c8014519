// Switches: flipping between their shapes at every hit and firing their
// lists at a door, the reader's requirements, and event lists that name a
// selector whose methods take pointers.

#include "game/structure_fixture.h"

namespace {

class Switches : public Structure {
protected:
    void SetUp() override
    {
        Structure::SetUp();
        on_shape = shape("swon.fsd", Test_mesh::cube(500));
        off_shape = shape("swoff.fsd", Test_mesh::cube(400));
        door_shape = shape("door0.fsd", Test_mesh::quad(-8000, -8000, 8000, 8000));
        door = placed(door_class, {0, 0, 20000}, door_shape, "");
        getsym("door1")->value = make_object_cell(door);
    }
    Object_id flip_switch(const char* block) { return placed(switch_class, {0, 0, 5000}, on_shape, block); }

    sShape *on_shape = nullptr, *off_shape = nullptr, *door_shape = nullptr;
    Object_id door = 0;
};

TEST_F(Switches, EachHitFlipsTheShapeAndTogglesTheDoor)
{
    const Object_id s =
        flip_switch(":inactive_shape swoff.fsd ( :ON_ACTIVATE 0 toggle door1 ) ( :ON_DEACTIVATE 0 toggle door1 ) ");
    EXPECT_EQ(world_part_of(s)->shape, on_shape);
    EXPECT_EQ(send0(s, "is_switch"), 1);
    EXPECT_EQ(from_msg<sShape>(send0(s, "active_shape")), on_shape);
    EXPECT_EQ(from_msg<sShape>(send0(s, "inactive_shape")), off_shape);
    struct Step {
        sShape* shape;
        std::int32_t active;
        std::int32_t door_state;  // after the door's updates
    };
    const Step steps[] = {{off_shape, 0, DOOR_OPEN}, {on_shape, 1, DOOR_CLOSED}, {off_shape, 0, DOOR_OPEN}};
    for (const Step& st : steps) {
        send2(s, "hit", 0, 0);
        EXPECT_EQ(world_part_of(s)->shape, st.shape);
        EXPECT_EQ(switch_of(s)->active, st.active);
        for (int i = 0; i < 4; ++i)
            step({door});
        EXPECT_EQ(door_of(door)->state, st.door_state);
    }
    EXPECT_EQ(switch_of(s)->strength, 500);  // hits do it no harm
}

TEST_F(Switches, StartingInactiveAndCountsAboveOne)
{
    const Object_id s = flip_switch(":active 0 :inactive_shape swoff.fsd ( :ON_ACTIVATE 0 open door1 ) ");
    EXPECT_EQ(world_part_of(s)->shape, off_shape);
    send2(s, "hit", 0, 0);
    EXPECT_EQ(world_part_of(s)->shape, on_shape);
    EXPECT_EQ(door_of(door)->target_state, DOOR_OPENING);
    // A count raised to 3 elsewhere: one hit still turns it off.
    send0(s, "activate");
    send0(s, "activate");
    EXPECT_EQ(switch_of(s)->active, 3);
    send2(s, "hit", 0, 0);
    EXPECT_EQ(switch_of(s)->active, 0);
    EXPECT_EQ(world_part_of(s)->shape, off_shape);
}

TEST_F(Switches, ReaderNeedsAShortInactiveShape)
{
    EXPECT_EQ(stop_message([&] { flip_switch(":active 1 "); }), "No inactive shape for Switch swon.fsd");
    shape("a_very_long_switch_shape.fsd", Test_mesh::cube(400));
    EXPECT_NE(stop_message([&] { flip_switch(":inactive_shape a_very_long_switch_shape.fsd "); })
                  .find("a_very_long_switch_shape.fsd is longer than 19 characters"),
              std::string::npos);
    const Object_id s = flip_switch(":inactive_shape swoff.fsd ");
    EXPECT_TRUE(world_part_of(s)->list_flags & 0x100000);
    expect_round_trip(s);
    EXPECT_EQ(switch_of(load_copy(s))->inactive_shape, off_shape);
}

TEST_F(Switches, ListsNamingPointerSelectorsSendNothing)
{
    // fd_read takes a parameter block and add_velocity a vector: the switch's
    // id must not reach them as an address.
    const Object_id s = flip_switch(
        ":inactive_shape swoff.fsd ( :ON_DEACTIVATE 1 fd_read door1 ) ( :ON_ACTIVATE 2 64 add_velocity door1 ) ");
    const sDoor before = *door_of(door);
    send2(s, "hit", 0, 0);
    send2(s, "hit", 0, 0);
    EXPECT_EQ(door_of(door)->velocity.x, before.velocity.x);
    EXPECT_EQ(door_of(door)->state, before.state);
    EXPECT_EQ(switch_of(s)->active, 1);
}

}  // namespace
