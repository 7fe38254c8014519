// Netobj copies between updates: the motion carried on for 100 frame-step
// units, the time-outs of ordinary and pickup copies, and copies that never
// time out.

#include "net_fixture.h"

#include "Code/app/robot.h"

namespace {

using namespace net_test;

// Adds to the network fixture a way to plant copies owned by the raw peer and to run frames of a
// chosen length.
class Copies : public Net_world {
protected:
    // Builds a zeroed create message, delivers it as if the raw peer had sent it, then looks the
    // copy up by the owner's object number. A result of 0 means that no copy is listed, so callers
    // that go on to use the copy check for it first.
    Object_id made(std::uint32_t object, std::uint32_t list_flags, std::uint32_t kind, GVector velocity)
    {
        Net_create m{};
        m.object = object;
        m.matrix = identity_matrix;
        m.list_flags = list_flags;
        m.kind = kind;
        m.velocity = velocity;
        from(raw(), NETMSG_OBJECT_CREATE, create_record(raw().id(), m));
        return copy_of(object);
    }
    // world_update gets an eighth of the step, rounded down: 100 gives 12, as 16 gives 2 in the
    // motion test. frame_step keeps its value after the call.
    void frames(int n, std::int32_t step)
    {
        frame_step = step;
        for (int i = 0; i < n; ++i)
            world_update(step / 8);
    }
};

TEST_F(Copies, MotionIsCarriedOnForAHundredStepUnitsThenTheCopyStandsStill)
{
    const Object_id copy = made(20, 0, 0, {0, 0, 0});
    ASSERT_NE(copy, 0);
    from(raw(), NETMSG_OBJECT_UPDATE, update_record(raw().id(), 20, {1000, 0, 0}, {80, -40, 0}));
    sNetobj* n = netobj_of(copy);
    ASSERT_EQ(n->velocity.x, 80);
    // Steps of 16: 16 per step is (80 * 16) >> 3 = 160 position units.
    struct Step {
        std::int32_t x_after;
    };
    // From 1000 each moving step adds 160. The seventh step begins with 96 units used, still under
    // 100, and moves in full to 2120; the eighth begins at 112, so x stays there.
    const Step steps[] = {{1160}, {1320}, {1480}, {1640}, {1800}, {1960}, {2120}, {2120}, {2120}};
    frame_step = 16;
    for (const Step& s : steps) {
        world_update(2);
        EXPECT_EQ(n->pos.x, s.x_after);
    }
    // (-40 * 16) >> 3 is -80 a step, and seven moving steps make -560.
    EXPECT_EQ(n->pos.y, 7 * -80) << "every axis alike";
    // The time-out runs down in all nine steps, also in the two where the copy stands still.
    EXPECT_EQ(n->timeout, NET_TIMEOUT - 9 * 16);
}

TEST_F(Copies, TimeOutsOfOrdinaryPickupAndKeptCopies)
{
    struct Case {
        const char* what;
        std::uint32_t list_flags, kind;
        // Counts the frame that queues the copy: 80 frames of 100 make 8000 units, 200 make 20000.
        // The kept copy is run for twice the pickup's time.
        int frames_alive;  // at step 100
        bool dies;
    };
    const Case cases[] = {
        {"ordinary", 0, 0, 80, true},
        {"pickup", LIST_PICKUP, 0, 200, true},
        {"kept", 0, NET_KIND_KEEP | NET_KIND_SOLID, 400, false},
    };
    std::uint32_t object = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Object_id copy = made(++object, c.list_flags, c.kind, {});
        ASSERT_NE(copy, 0);
        // Stopping one frame short and then running a single one pins the time-out to an exact
        // frame.
        frames(c.frames_alive - 1, 100);
        EXPECT_FALSE(instance_of<sWorld>(copy)->status & BASE_QUEUED);
        frames(1, 100);
        EXPECT_EQ(static_cast<bool>(instance_of<sWorld>(copy)->status & BASE_QUEUED), c.dies);
        if (c.dies) {
            EXPECT_EQ(copy_of(object), 0) << "its owner's table forgets it";
        }
        // Comes last because the checks above still read the instance of a copy queued for
        // deletion.
        world_flush_queues();
    }
}

TEST_F(Copies, ACraftCopyThatTimesOutLeavesThePlayerTable)
{
    const Object_id copy = made(60, 0, NET_KIND_CRAFT, {});
    // Creating the copy with the craft kind is enough to enter it as its owner's craft.
    ASSERT_EQ(net_player_at(find_net_player(raw().id()))->craft, copy);
    // The same 8000 units as an ordinary copy; the table entry is cleared without a flush of the
    // queues.
    frames(80, 100);
    EXPECT_EQ(net_player_at(find_net_player(raw().id()))->craft, 0);
}

// Each copy is asked both questions, so a projectile that also counted as solid, or the reverse,
// would fail.
TEST_F(Copies, KindBitsAnswerTheirQueries)
{
    const Object_id shot = made(70, 0, NET_KIND_PROJECTILE, {});
    const Object_id solid = made(71, 0, NET_KIND_SOLID, {});
    EXPECT_EQ(send0(shot, "is_projectile"), 1);
    EXPECT_EQ(send1(shot, "treat_as_solid", craft), 0);
    EXPECT_EQ(send0(solid, "is_projectile"), 0);
    EXPECT_EQ(send1(solid, "treat_as_solid", craft), 1);
}

}  // namespace

namespace {

using namespace net_test;

class Markers : public Copies {
protected:
    // These are globals, and the homing links point at a lambda and a static of the test. Left
    // set, they would give later tests a homing weapon.
    void TearDown() override
    {
        robot_links.has_homing = nullptr;
        robot_links.homing_target_id = nullptr;
        net_visuals_mode = 0;
        Copies::TearDown();
    }
};

TEST_F(Markers, TargetMarkersWithinRangeAndTheHomingLockOnACraft)
{
    const Object_id copy = made(80, 0, NET_KIND_CRAFT, {});
    ASSERT_NE(copy, 0);
    sNetobj* n = netobj_of(copy);
    struct Case {
        GVector at;
        std::int32_t mode;
        bool drawn;
    };
    // A unit is 1024 position steps, so 60 * 1024 lies beyond 50 units (51200). The same place is
    // tried in both modes to show that the mode alone extends the range.
    const Case cases[] = {
        {{0, 0, 20480}, 0, true},        // 20 units ahead
        {{0, 0, 60 * 1024}, 0, false},   // past the 50 units of an inside view
        {{0, 0, 60 * 1024}, 2, true},    // in range of the long-range visuals
        {{0, 0, -20480}, 0, false},      // behind
        {{0, 0, 0}, 0, false},           // at the viewpoint
    };
    for (const Case& c : cases) {
        n->pos = c.at;
        net_visuals_mode = c.mode;
        EXPECT_EQ(send0(copy, "draw_overlay") != 0, c.drawn) << c.at.z << " mode " << c.mode;
    }

    // A homing weapon and no target yet: a craft near the middle of the view is locked on.
    static Object_id target;
    // Static, since a lambda used as a plain function pointer cannot capture locals; cleared below
    // because statics survive a repeated run.
    static std::vector<std::pair<Msg, Msg>> locks;
    target = 0;
    locks.clear();
    robot_links.has_homing = [] { return 1; };
    robot_links.homing_target_id = &target;
    // A subclass whose homing_target method only notes its arguments. Giving it to the craft shows
    // which target is locked on and with what flag.
    sClass* c = new_class(sizeof(sK_mobile_class), "Homer", sizeof(sK_mobile), k_mobile_class);
    add_method(c, "homing_target", 3, [](Object_id, Msg t, Msg on) -> Msg {
        locks.push_back({t, on});
        return 0;
    });
    set_object_class(c, craft);
    net_visuals_mode = 0;
    // The last case left the copy at the viewpoint, where no marker is drawn.
    n->pos = {0, 0, 20480};
    send0(copy, "draw_overlay");
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0].first, copy);
    EXPECT_EQ(locks[0].second, 1);
    EXPECT_EQ(net_vars.lock_on_pending, 1) << "its owner is warned";
    EXPECT_EQ(net_vars.lock_on_player, raw().id());
}

}  // namespace
