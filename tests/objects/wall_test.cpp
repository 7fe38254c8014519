#include "game/world_objects_fixture.h"

#include "Code/objects/room.h"
#include "Graph/gray.h"

#include "Code/objects/classdef.h"
#include "framework/app_loop.h"

namespace {

std::vector<Msg> completed;  // the arguments of player_completed
std::vector<std::int32_t> explosions, shatters;

// Logs the argument, which the timer test expects to be the id of the sender.
Msg record_completed(Object_id, Msg from)
{
    completed.push_back(from);
    return 1;
}

class Walls : public World_objects {
protected:
    void SetUp() override
    {
        World_objects::SetUp();
        completed.clear();
        explosions.clear();
        shatters.clear();
        sClass* craft = new_class(sizeof(sClass), "TestCraft", sizeof(sK_world), k_world_class);
        add_methods(craft, {method("player_completed", record_completed)});
        // The completion message goes to the current player, so the logging object has to be that
        // player.
        player_id = new_object(craft);
        // Packs size and kind into one number: 2001 is size 200, kind 1.
        bigship_links.new_explosion = [](const GVector&, const GVector&, std::int32_t size, std::int32_t kind,
                                         std::int32_t, std::int32_t) { explosions.push_back(size * 10 + kind); };
        bigship_links.shatter_shape_nodes_random = [](GElement*, std::int32_t speed, std::int32_t, std::int32_t,
                                                      Object_id) { shatters.push_back(speed); };
        // Fixed, so the countdown arithmetic below comes out the same on any machine.
        frame_time = 16;
    }
    void TearDown() override
    {
        bigship_links = {};
        World_objects::TearDown();
    }
    // Must stay above shape, whose initializer takes the address of this mesh.
    std::unique_ptr<Test_mesh> cube = Test_mesh::cube(500);
    Test_shape shape{"wall.fsd", &cube->mesh};

    static std::vector<Object_id> complevs()
    {
        std::vector<Object_id> out;
        sList_node* list = active_world_list();
        // The list is circular; coming back to its head ends the walk.
        for (sList_node* n = list->next; n != list; n = n->next)
            if (object_class(static_cast<Object_id>(n->data)) == complev_class)
                out.push_back(static_cast<Object_id>(n->data));
        return out;
    }
};

TEST_F(Walls, EnvironmentMasksHideWallsOutsideTheirEnvironment)
{
    struct Case {
        sClass* cls;
        std::int32_t hidden_in_space;
    };
    const Case cases[] = {{wall_class, 1}, {thruwall_class, 1}, {guiwall_class, 0}, {guithruwall_class, 0},
                          {guiroom_class, 0}, {room_class, 1}};
    for (const Case& c : cases) {
        const Object_id w = new_object(c.cls);
        read_block(w, "( )");
        current_environment = ENV_SPACE;
        send0(w, "update");
        EXPECT_EQ(k_world_of(w)->hidden, c.hidden_in_space) << c.cls->name;
        current_environment = ENV_INSIDE;
        // The wall classes hidden in space become visible here without an update, so this message
        // has to run the environment check as well.
        send0(w, "video_silent");
        EXPECT_EQ(k_world_of(w)->hidden, 0) << c.cls->name;
    }
}

TEST_F(Walls, ThruWallsAreNeitherSolidNorHitByRays)
{
    for (sClass* cls : {thruwall_class, guithruwall_class}) {
        const Object_id w = new_object(cls);
        read_block(w, "( )");
        EXPECT_EQ(send1(w, "treat_as_solid", 0), 0);
        // Two separate properties: the answer above is about solidity, this flag about rays.
        EXPECT_TRUE(k_world_of(w)->render_flags & EF_NOT_HIT);
    }
    const Object_id solid = new_object(wall_class);
    read_block(solid, "( )");
    EXPECT_EQ(send1(solid, "treat_as_solid", 0), 1);
}

TEST_F(Walls, ARayPassesAThruWallAndStopsAtTheWallBehindIt)
{
    // Shape and position are set before the object is read and attached, and the frame below runs
    // before the ray is cast.
    auto place = [&](sClass* cls, std::int32_t z) {
        const Object_id id = new_object(cls);
        k_world_of(id)->shape = &shape.shape;
        k_world_of(id)->pos = {0, 0, z};
        read_block(id, "( )");
        attach_object(id);
        return id;
    };
    place(thruwall_class, 3000);
    place(wall_class, 8000);
    frame();
    GVector hit{};
    ASSERT_NE(ray_cast(GVector{0, 0, 0}, GVector{0, 0, 4096}, 20000, hit, nullptr), nullptr);
    // 6000 lies between the two walls, and a cube of 500 around either cannot reach it.
    EXPECT_GT(hit.z, 6000) << "the pass-through wall at 3000 is not hit";
}

TEST_F(Walls, ABigShipExplodesShattersWhenDrawnAndStartsTheCompletionTimer)
{
    for (const bool drawn : {false, true}) {
        explosions.clear();
        shatters.clear();
        const Object_id ship = new_object(bigship_class);
        sK_world* w = k_world_of(ship);
        w->shape = &shape.shape;
        // Drawing gives the ship its render node. Without one there is nothing to shatter, while
        // the explosion and the timer come regardless.
        if (drawn)
            send0(ship, "draw");
        ASSERT_EQ(w->render_node != nullptr, drawn);
        // Counted before the kill, because the timer from the first round is still in the world
        // during the second.
        const std::size_t timers = complevs().size();
        send0(ship, "kill");
        EXPECT_EQ(explosions, std::vector<std::int32_t>{2001});
        EXPECT_EQ(shatters, drawn ? std::vector<std::int32_t>{1000} : std::vector<std::int32_t>{});
        ASSERT_EQ(complevs().size(), timers + 1);
        EXPECT_EQ(complev_of(complevs().back())->countdown, 1500);
        // The kill just queues the ship, so its fields can still be read here; the flush below
        // removes it.
        EXPECT_TRUE(w->status & BASE_QUEUED);
        world_flush_queues();
    }
}

TEST_F(Walls, CompLevCompletesTheLevelOnceWhenItRunsOut)
{
    const Object_id timer = new_object(complev_class);
    complev_of(timer)->countdown = 1500;
    // 93 updates of 16 take 1488 off 1500 and leave 12, so nothing is sent yet. The 94th goes past
    // zero and completes the level.
    for (int i = 1; i <= 93; ++i)
        send0(timer, "update");
    EXPECT_TRUE(completed.empty());
    EXPECT_EQ(complev_of(timer)->countdown, 12);
    send0(timer, "update");
    EXPECT_EQ(completed, std::vector<Msg>{timer});
    EXPECT_TRUE(complev_of(timer)->status & BASE_QUEUED);

    const Object_id placed = new_object(complev_class);
    // Read from a block, the timer gets no countdown like the one a dying ship sets.
    read_block(placed, "( )");
    send0(placed, "update");
    EXPECT_EQ(completed.size(), 2u) << "a timer from a world file runs out at its first update";
}

TEST_F(Walls, CompLevStateKeepsTheTimeLeft)
{
    const Object_id timer = new_object(complev_class);
    complev_of(timer)->countdown = 700;
    attach_object(timer);
    expect_round_trip(timer);
    // Checks the value itself: 700 has to survive, or a loaded game would complete the level at
    // the wrong time.
    EXPECT_EQ(complev_of(load_copy(timer))->countdown, 700);
}

}  // namespace
