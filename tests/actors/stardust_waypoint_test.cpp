/*
 * Checks the dust motes that surround the player's craft and the waypoint markers it drops. The
 * dust tests create the motes, reach them through the circular list in the class record, and send
 * them updates to see them kept, moved or placed anew around the craft. The waypoint tests drop
 * markers by message from the craft, then hit and push them. Both groups rely on state outside the
 * objects, such as class pointers, the step clock and the time of the last drop, so the fixtures
 * set it up and clear it around each test.
 */
#include "game/craft_fixture.h"

#include "Code/actors/stardust.h"
#include "Code/actors/waypoint.h"
#include "Code/objects/wind.h"
#include "core/random.h"

#include <cstdlib>

namespace {

class Dust : public Craft_objects {
protected:
    void SetUp() override
    {
        Craft_objects::SetUp();
        define_stardust_class();
        bind_stardust_links();
        // Placement draws random numbers; a fixed seed makes a failure repeatable.
        random_seed(7);
    }
    void TearDown() override
    {
        // The class belongs to the world that the base TearDown takes apart, so the pointer is
        // dropped first and cannot outlast it.
        stardust_class = nullptr;
        Craft_objects::TearDown();
    }
    static std::vector<sMobile*> motes()
    {
        std::vector<sMobile*> out;
        sList_node* list = static_cast<sStardust_class*>(stardust_class)->dust_list;
        // The list is a ring whose head holds no mote: the walk starts after the head and ends on
        // coming back to it. A null list, as left by a kill, gives an empty vector.
        for (sList_node* n = list ? list->next : nullptr; n && n != list; n = n->next)
            out.push_back(instance_of<sMobile>(static_cast<Object_id>(n->data)));
        return out;
    }
};

TEST_F(Dust, TwelveMotesOnceAndNoneAfterTheKill)
{
    const Object_id p = player_at({5000, 0, 0});
    stardust_create_all(0);
    // The second call must find the dust already there; if it did not, the count would be 24.
    stardust_create_all(0);
    EXPECT_EQ(stardust_count(), 12);
    for (sMobile* d : motes()) {
        // The reach is measured from the craft, which stands at x 5000, and not from the world's
        // origin.
        EXPECT_LE(std::abs(d->pos.x - 5000), STARDUST_REACH);
        EXPECT_LE(std::abs(d->pos.y), STARDUST_REACH);
        EXPECT_LE(std::abs(d->pos.z), STARDUST_REACH);
        EXPECT_NE(d->shape, nullptr);
        EXPECT_EQ(d->render_flags, 10);
        EXPECT_LE(d->spin.z, 65535);
    }
    (void)p;
    stardust_kill_all();
    // The kill queues the motes, and they are gone once the queues are flushed.
    world_flush_queues();
    EXPECT_EQ(stardust_count(), 0);
    EXPECT_EQ(static_cast<sStardust_class*>(stardust_class)->dust_list, nullptr);
    stardust_create_all(0);
    EXPECT_EQ(stardust_count(), 12) << "asked for again after the kill";
}

TEST_F(Dust, AMovingCraftGetsDustAhead)
{
    const Object_id p = player_at({0, 0, 0});
    sMobile dust{};
    for (int i = 0; i < 200; ++i) {
        stardust_place({0, 0, 100}, craft(p), &dust);
        EXPECT_GE(dust.pos.z, 51200);
        EXPECT_LE(dust.pos.z, 256000);
        // Sideways spread is held to a third of the distance ahead, with 1 allowed for rounding:
        // at z 51200, x may be up to 17067.
        EXPECT_LE(std::abs(dust.pos.x), dust.pos.z / 3 + 1);
        stardust_place({-100, 0, 0}, craft(p), &dust);  // moving towards -x
        // The distance ahead here is along -x. The 64 allows for rounding, so -51136 still passes.
        EXPECT_LE(dust.pos.x, -51200 + 64);
    }
    // Velocities below 4 on every axis count as still.
    bool behind = false;
    for (int i = 0; i < 200; ++i) {
        stardust_place({3, -3, 3}, craft(p), &dust);
        // Dust for a moving craft lies ahead, at positive z for this velocity, so one negative z
        // in 200 tries shows that the craft was taken as still.
        behind |= dust.pos.z < 0;
    }
    EXPECT_TRUE(behind);
}

TEST_F(Dust, AMoteIsKeptAtTheReachAndPlacedAnewBeyondIt)
{
    const Object_id p = player_at({0, 0, 0});
    stardust_create_all(0);
    sMobile* d = motes().front();
    const Object_id id = static_cast<Object_id>(static_cast<sStardust_class*>(stardust_class)->dust_list->next->data);
    // The limit itself is inside: a mote exactly at the reach stays where it is.
    d->pos = {STARDUST_REACH, 0, 0};
    send_msg0(id, engine_sel.update);
    EXPECT_EQ(d->pos.x, STARDUST_REACH);
    d->pos = {0, 0, -STARDUST_REACH - 1};
    send_msg0(id, engine_sel.update);
    // The mote stood one unit beyond the limit and nothing else moves it at speed factor 0, so
    // being within it again means a new placement.
    EXPECT_GE(d->pos.z, -STARDUST_REACH);
    (void)p;
}

TEST_F(Dust, TheSpeedFactorStreamsTheDustPastTheCraft)
{
    const Object_id p = player_at({0, 0, 0});
    craft(p)->velocity = {0, 0, 50};
    stardust_create_all(0);
    sMobile* d = motes().front();
    const Object_id id = static_cast<Object_id>(static_cast<sStardust_class*>(stardust_class)->dust_list->next->data);
    const GVector still = d->pos;
    send_msg0(id, engine_sel.update);
    EXPECT_EQ(d->pos.z, still.z) << "speed factor 0: fixed in the world";
    static_cast<sStardust_class*>(stardust_class)->dust_speed_factor = 2;
    send_msg0(id, engine_sel.update);
    // The mote gets the craft's velocity reversed and multiplied by the factor: 50 x 2 gives -100.
    // With a step of 16 it then moves -100 x 16 / 8 = -200 units in one update.
    EXPECT_EQ(d->velocity.z, -100);
    EXPECT_EQ(d->pos.z, still.z - 100 * 16 / 8);
}

class Waypoints : public Craft_objects {
protected:
    void SetUp() override
    {
        Craft_objects::SetUp();
        define_waypoint_class();
    }
    void TearDown() override
    {
        // last_waypoint_drop and the explosion hook are globals that the tests change, so they are
        // reset before the world goes.
        waypoint_reset_state();
        Craft_objects::TearDown();
    }
};

TEST_F(Waypoints, OneDropPer12000StepUnits)
{
    const Object_id p = player_at({2048, 0, 4096});
    step_clock = 100;
    // The message answers with the new marker's id, or with 0 when the drop is refused.
    const Object_id first = send_msg0(p, getsym("drop_waypoint"));
    ASSERT_NE(first, 0);
    EXPECT_EQ(instance_of<sWaypoint>(first)->pos.z, 4096);
    EXPECT_EQ(instance_of<sWaypoint>(first)->strength, 3000);
    EXPECT_EQ(craft(p)->message_number, 3006);
    step_clock = 100 + 12000;
    EXPECT_EQ(send_msg0(p, getsym("drop_waypoint")), 0) << "12000 later is still too soon";
    step_clock = 100 + 12001;
    // The interval has to be exceeded and not just reached: 12001 units after the first drop is
    // the earliest that works.
    EXPECT_NE(send_msg0(p, getsym("drop_waypoint")), 0);
    // The step clock wraps: the interval still counts.
    step_clock = INT32_MAX;
    // Only 10 units have passed. Adding 12000 to this time would overflow 32 bits, while the
    // difference between the two times stays small.
    last_waypoint_drop = INT32_MAX - 10;
    EXPECT_EQ(send_msg0(p, getsym("drop_waypoint")), 0);
}

TEST_F(Waypoints, ShotToPiecesAfter3000Damage)
{
    const Object_id p = player_at({0, 0, 0});
    const Object_id w = send_msg0(p, getsym("drop_waypoint"));
    // A hit answers with the strength left, but one without damage answers 0 and takes nothing:
    // the next hit of 1000 still leaves 2000 of the 3000.
    EXPECT_EQ(send_msg2(w, engine_sel.hit, 0, 0), 0);
    EXPECT_EQ(send_msg2(w, engine_sel.hit, 0, 1000), 2000);
    EXPECT_EQ(send_msg2(w, engine_sel.hit, 0, 1999), 1);
    // The hook is a plain function pointer, so its lambda cannot capture; a static can be used
    // without capturing. It is zeroed below because it would keep its value if the test ran twice
    // in one process.
    static int explosions = 0;
    explosions = 0;
    waypoint_explosion_hook = [](const GVector&, std::int32_t, std::int32_t) { ++explosions; };
    EXPECT_EQ(send_msg2(w, engine_sel.hit, 0, 1), 0);
    EXPECT_EQ(explosions, 1);
    // The queues have not been flushed, so the marker still exists and can be read, marked as
    // queued.
    EXPECT_NE(instance_of<sWaypoint>(w)->status & BASE_QUEUED, 0);
}

TEST_F(Waypoints, APushDriftsTheMarkerOnceAndDampingSlowsIt)
{
    const Object_id p = player_at({0, 0, 0});
    const Object_id w = send_msg0(p, getsym("drop_waypoint"));
    sWaypoint* m = instance_of<sWaypoint>(w);
    struct Case {
        std::int32_t accel, velocity;
    };
    // accel x 16 / 1024, then damping 40/128; negative products rounded apart.
    const Case cases[] = {{6400, 31}, {-6400, -31}, {640, 3}, {-640, -3}};
    for (const Case& c : cases) {
        m->velocity = {0, 0, 0};
        m->accel = {c.accel, 0, 0};
        // The flag marks the acceleration as waiting to be used; without a cleared flag the same
        // push would count again in the next update.
        m->accel_applied = 1;
        send_msg0(w, engine_sel.update);
        EXPECT_EQ(m->velocity.x, c.velocity) << c.accel;
        const GVector after = m->velocity;
        send_msg0(w, engine_sel.update);
        EXPECT_EQ(m->accel_applied, 0);
        // Division here drops the fraction towards zero: 31 becomes 9, -31 becomes -9, and 3 comes
        // to rest at 0.
        EXPECT_EQ(m->velocity.x, after.x * 40 / 128) << "no second push, only damping";
    }
}

}  // namespace
