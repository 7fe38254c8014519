// Netobj copies between updates: the motion carried on for 100 frame-step
// units, the time-outs of ordinary and pickup copies, and copies that never
// time out.

#include "game/net_fixture.h"

#include "Code/actors/partline.h"
#include "Code/actors/robot.h"
#include "framework/app_loop.h"

namespace {

using namespace net_test;

// Fixture that gets its copies the way a session does: records from the raw peer go through the
// receive path, and the tests then look at the copy made in the local world.
class Copies : public Net_world {
protected:
    // Sends a create record as the raw peer and looks the copy up by the peer's object number. The
    // result is a local id, or 0 when no copy was made, so callers check it before they use it.
    // The position stays at the origin because the record is zeroed first.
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
    // frame_step is global and keeps this value after the call. The world gets an eighth of it in
    // whole numbers: 16 gives 2, and 100 gives 12.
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
    // Six steps make 96 units, still under 100, so a seventh whole step is carried: 1000 + 7 * 160
    // = 2120. At 112 units the limit is passed and the position holds.
    const Step steps[] = {{1160}, {1320}, {1480}, {1640}, {1800}, {1960}, {2120}, {2120}, {2120}};
    frame_step = 16;
    for (const Step& s : steps) {
        world_update(2);
        EXPECT_EQ(n->pos.x, s.x_after);
    }
    // (-40 * 16) >> 3 is -80 a step, over the same seven steps as x.
    EXPECT_EQ(n->pos.y, 7 * -80) << "every axis alike";
    // The time-out runs on by the whole frame step in all nine frames, also in the two where the
    // copy stands still.
    EXPECT_EQ(n->timeout, NET_TIMEOUT - 9 * 16);
}

TEST_F(Copies, TimeOutsOfOrdinaryPickupAndKeptCopies)
{
    struct Case {
        const char* what;
        std::uint32_t list_flags, kind;
        // At 100 units a frame, 80 frames are 8000 units and 200 are 20000. The kept copy is run
        // for 40000, twice the life of a pickup.
        int frames_alive;  // at step 100
        bool dies;
    };
    const Case cases[] = {
        {"ordinary", 0, 0, 80, true},
        {"pickup", LIST_PICKUP, 0, 200, true},
        {"kept", 0, NET_KIND_KEEP | NET_KIND_SOLID, 400, false},
    };
    // Raised before each use, so no case reuses a number that already has a copy.
    std::uint32_t object = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Object_id copy = made(++object, c.list_flags, c.kind, {});
        ASSERT_NE(copy, 0);
        // Stopping one frame short and then running one more pins the time-out to its exact frame:
        // alive at 7900 units, queued at 8000 for the ordinary copy.
        frames(c.frames_alive - 1, 100);
        EXPECT_FALSE(instance_of<sWorld>(copy)->status & BASE_QUEUED);
        frames(1, 100);
        EXPECT_EQ(static_cast<bool>(instance_of<sWorld>(copy)->status & BASE_QUEUED), c.dies);
        if (c.dies) {
            EXPECT_EQ(copy_of(object), 0) << "its owner's table forgets it";
        }
        // A timed-out copy is only queued until here, which is why its status could still be read
        // above.
        world_flush_queues();
    }
}

TEST_F(Copies, ACraftCopyThatTimesOutLeavesThePlayerTable)
{
    const Object_id copy = made(60, 0, NET_KIND_CRAFT, {});
    ASSERT_EQ(net_player_at(find_net_player(raw().id()))->craft, copy);
    frames(80, 100);
    EXPECT_EQ(net_player_at(find_net_player(raw().id()))->craft, 0);
}

// The streaks a copy leaves, one frame at a time.
struct Streak {
    GVector from, to;
    std::int32_t life;
    sColour start;
};
// Walks the ids in rising order, so the streaks come back by id and not by age as such. Free ids
// have no class and are skipped before the cast, and streaks already queued for removal are left
// out.
std::vector<Streak> streaks_of(Object_id owner)
{
    std::vector<Streak> out;
    for (Object_id id = 1; id <= object_highest_id(); ++id)
        if (const sPartline* p = object_class(id) ? partline_of(id) : nullptr;
            p && p->owner == owner && !(p->status & BASE_QUEUED))
            out.push_back({p->line_start, p->line_end, p->lifetime, p->start_colour});
    return out;
}

TEST_F(Copies, CraftCopiesPuffFromTheirThrustersAndTrailedShotsLeaveStreaks)
{
    constexpr GVector AT{10000, 2000, 30000};
    struct Case {
        const char* what;
        std::uint32_t kind;
        GVector velocity;  // the copy faces along z
        // The length of this list is also the number of streaks expected; an empty one means that
        // none may appear.
        std::vector<std::int32_t> engine_z;  // where each streak starts, in the copy's frame
        // Zero leaves the lifetime unchecked. Forward and sideways together fire both engine sets,
        // whose lifetimes differ (20 and 8), so no single value fits.
        std::int32_t life;
    };
    const Case cases[] = {
        {"forward thrust: the rear engines, long streaks", NET_KIND_CRAFT, {0, 0, 100}, {-2553, -2553}, 20},
        {"backward thrust: the front engines, short streaks", NET_KIND_CRAFT, {0, 0, -40}, {307, 307}, 8},
        {"drifting forward slowly: no thrust shown", NET_KIND_CRAFT, {0, 0, 40}, {}, 0},
        {"drifting backward slowly", NET_KIND_CRAFT, {0, 0, -15}, {}, 0},
        {"sideways", NET_KIND_CRAFT, {-30, 0, 10}, {307, 307}, 8},
        {"forward and sideways", NET_KIND_CRAFT, {30, 0, 100}, {-2553, -2553, 307, 307}, 0},
        {"a trailed shot", NET_KIND_PROJECTILE | NET_KIND_TRAIL, {0, 0, 100}, {0}, 128},
        {"a trailed shot at rest", NET_KIND_PROJECTILE | NET_KIND_TRAIL, {0, 0, 0}, {}, 0},
        {"a shot without a trail", NET_KIND_PROJECTILE, {0, 0, 100}, {}, 0},
    };
    std::uint32_t object = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Object_id copy = made(++object, 0, c.kind, c.velocity);
        ASSERT_NE(copy, 0);
        // Set after the create, so that the frame's motion starts from a known place.
        netobj_of(copy)->pos = AT;
        frame_time = 2;
        frames(1, 16);
        const std::vector<Streak> got = streaks_of(copy);
        ASSERT_EQ(got.size(), c.engine_z.size());
        // (v * 16) >> 3 is v * 2, so a velocity of 100 moves the copy 200 units in this frame.
        const GVector step{c.velocity.x * 2, c.velocity.y * 2, c.velocity.z * 2};  // one frame step of 16
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (c.kind & NET_KIND_TRAIL) {
                EXPECT_EQ(got[i].from.z, AT.z) << "from the shot's last place";
                EXPECT_EQ(got[i].to.z, AT.z + step.z) << "to its new one";
            } else {
                // At the engines where the copy stands after this frame's step.
                EXPECT_EQ(got[i].from.z, AT.z + step.z + c.engine_z[i]);
                EXPECT_EQ(got[i].from.y, AT.y + 819);
                // The two engines of a set sit 1536 to either side, hence the absolute value; the
                // check after the loop makes sure that they are not the same one twice.
                EXPECT_EQ(std::abs(got[i].from.x - (AT.x + step.x)), 1536);
                EXPECT_EQ(got[i].to.z - got[i].from.z, step.z) << "one frame step of velocity long";
                EXPECT_EQ(got[i].to.x - got[i].from.x, step.x);
            }
            if (c.life) {
                EXPECT_EQ(got[i].life, c.life);
            }
        }
        if (c.kind & NET_KIND_CRAFT && !got.empty()) {
            EXPECT_NE(got[0].from.x, got[1].from.x) << "both engines of the set";
        }
        world_flush_queues();
    }
}

TEST_F(Copies, ExhaustAtTheEdgeOfTheWorldWrapsAsPositionsDo)
{
    const Object_id copy = made(140, 0, NET_KIND_CRAFT, {0, 0, 100});
    ASSERT_NE(copy, 0);
    // One frame adds 200 to z, which passes the largest 32-bit value by 100. In x the copy stays
    // put, but the engine 1536 to its right lies past the edge.
    constexpr GVector EDGE{INT32_MAX - 100, 0, INT32_MAX - 100};
    netobj_of(copy)->pos = EDGE;
    frame_time = 2;
    frames(1, 16);
    const std::vector<Streak> got = streaks_of(copy);
    ASSERT_EQ(got.size(), 2u);
    const GVector at = netobj_of(copy)->pos;
    for (const Streak& s : got) {
        EXPECT_EQ(s.from.z, narrow32(std::int64_t{at.z} - 2553));
        EXPECT_EQ(s.to.z, narrow32(std::int64_t{s.from.z} + 200));
        // With x this close to the edge, a negative start can only be the engine at +1536 after
        // wrapping, so the sign tells which engine left the streak.
        EXPECT_EQ(s.from.x, narrow32(std::int64_t{at.x} + (s.from.x < 0 ? 1536 : -1536)));
    }
    world_flush_queues();
}

TEST_F(Copies, ThrustersPuffEveryTenFrameTimeUnitsAndAFlagCarriersStandOut)
{
    const Object_id copy = made(130, 0, NET_KIND_CRAFT, {0, 0, 100});
    ASSERT_NE(copy, 0);
    frame_time = 2;
    // Ten units at 2 a frame are five frames between puffs. Eleven frames hold three puffs of two
    // engines each, which makes six streaks.
    frames(11, 16);
    const std::vector<Streak> plain = streaks_of(copy);
    EXPECT_EQ(plain.size(), 6u) << "puffs at the first, sixth and eleventh frames";

    // Another machine knows the carriers from the game state.
    net_vars.flag_carriers[2] = raw().id();
    // Five more frames reach the sixteenth, where the fourth puff falls, now with the peer listed
    // as a carrier. The older six streaks are still there, so eight are found.
    frames(5, 16);
    const std::vector<Streak> all = streaks_of(copy);
    ASSERT_EQ(all.size(), 8u);
    const auto same = [](const sColour& a, const sColour& b) {
        return a.red == b.red && a.green == b.green && a.blue == b.blue;
    };
    EXPECT_TRUE(same(plain[0].start, plain[5].start));
    EXPECT_FALSE(same(all.back().start, plain[0].start)) << "a flag carrier's exhaust has colours of its own";
    // Cleared by hand because net_vars is global.
    net_vars.flag_carriers[2] = 0;
}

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
    // The homing links point at a function and a variable of the test, and the visuals mode is
    // global too, so all three are put back before the base fixture takes the world down.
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
    // A unit is 1024 position units, so 20480 is 20 units and the inside view ends at 51200. The
    // homing links are not set yet, so these draws show the marker alone.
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
    // Static because the method added below is a plain function without captures; that is also why
    // both are reset before use.
    static std::vector<std::pair<Msg, Msg>> locks;
    target = 0;
    locks.clear();
    robot_links.has_homing = [] { return 1; };
    robot_links.homing_target_id = &target;
    sClass* c = new_class(sizeof(sK_mobile_class), "Homer", sizeof(sK_mobile), k_mobile_class);
    add_method(c, "homing_target", 3, [](Object_id, Msg t, Msg on) -> Msg {
        locks.push_back({t, on});
        return 0;
    });
    // The craft takes the recording class so that the homing_target message sent to it lands in
    // the list.
    set_object_class(c, craft);
    net_visuals_mode = 0;
    // The last case left the copy at the viewpoint, where nothing is drawn, so it goes back to 20
    // units ahead.
    n->pos = {0, 0, 20480};
    send0(copy, "draw_overlay");
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0].first, copy);
    EXPECT_EQ(locks[0].second, 1);
    EXPECT_EQ(net_vars.lock_on_pending, 1) << "its owner is warned";
    EXPECT_EQ(net_vars.lock_on_player, raw().id());
}

}  // namespace
