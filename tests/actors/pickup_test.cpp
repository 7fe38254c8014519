// Pickups: found by the player's craft coming near and collected with their
// message, dropped where their source stands, thrown and timed out, hidden
// and shown again in a network game, and their state lines.

#include "game/structure_fixture.h"

#include "Code/objects/classdef.h"

namespace {

// Class methods are plain functions that cannot reach the fixture, so they log through this
// pointer. SetUp aims it at the running test's log, and it must not be used outside a test.
std::vector<std::pair<std::string, std::vector<Msg>>>* got;

Msg note2(Object_id, Msg a, Msg b)
{
    got->push_back({method_selector(current_selector())->name, {a, b}});
    return 0;
}

// A stand-in for the player's craft: it takes every pickup that pickups_list
// offers it.
Msg collect(Object_id id)
{
    if (pickups_list)
        for (sList_node* n = pickups_list->next; !list_is_head(n);) {
            // The next node is read before the message goes out, because a pickup that is taken
            // leaves the list and its node can no longer be followed.
            const auto p = static_cast<Object_id>(n->data);
            n = n->next;
            send_msg1(p, getsym("pickup"), id);
        }
    return id;
}

// The player is of a derived craft class whose update is collect, so stepping player_id is what
// takes pickups. Its strength_pickup only logs the call, so a test sees the message and its two
// values without any effect on the craft.
class Pickups : public Structure {
protected:
    void SetUp() override
    {
        Structure::SetUp();
        got = &log;
        reset_pickups_list();
        gem = shape("health.fsd", Test_mesh::cube(300));
        craft = new_class(sizeof(sK_mobile_class), "Craft", sizeof(sK_mobile), k_mobile_class);
        add_methods(craft, {method("strength_pickup", note2), method("update", collect)});
        player_id = new_object(craft);
    }
    Object_id placed_pickup(const char* block, GVector at = {0, 0, 0}) { return placed(pickup_class, at, gem, block); }

    std::vector<std::pair<std::string, std::vector<Msg>>> log;
    sShape* gem = nullptr;
    sClass* craft = nullptr;
};

TEST_F(Pickups, ACraftComingNearCollectsItAndGetsTheMessageOnce)
{
    const Object_id p = placed_pickup(":pickup strength_pickup 2000 7 ", {0, 0, 100000});
    EXPECT_EQ(pickup_of(p)->strength, 10000);
    sK_mobile* c = k_mobile_of(player_id);
    // The craft flies in along z; the pickup is offered from 20 file units off.
    std::int32_t z = 40000;
    for (; z <= 100000; z += 10240) {
        c->pos.z = z;
        // The pickup goes first: its update puts it on the list and the craft's update finds it
        // there in the same step. The other way round the craft would take it one step later, at z
        // = 91200.
        step({p, player_id});
        if (!log.empty())
            break;
    }
    EXPECT_EQ(z, 80960);  // 18.6 file units off; 28.6 at the step before
    EXPECT_EQ(log, (decltype(log){{"strength_pickup", {2000, 7}}}));
    EXPECT_EQ(sounds, (std::vector<Played_sound>{{14, p}}));
    EXPECT_TRUE(pickup_of(p)->status & BASE_QUEUED);
    EXPECT_TRUE(explosions().empty());  // collected, not shot
    step({player_id});
    EXPECT_EQ(log.size(), 1u);
    EXPECT_FALSE(list_contains(static_cast<std::uintptr_t>(p), pickups_list));
}

// Each axis is compared by itself, not the straight distance: 19 * 1024 on all three axes is about
// 33700 away and still listed, while 20480 on a single axis is not. The limit itself is outside
// and 20479 is inside.
TEST_F(Pickups, TheListBoundaryIsTwentyFileUnitsOnEachAxis)
{
    struct Case {
        GVector craft;
        bool listed;
    } const cases[] = {
        {{19 * 1024, 19 * 1024, -19 * 1024}, true},
        {{20480, 0, 0}, false},
        {{0, -20480, 0}, false},
        {{20479, 20479, 20479}, true},
    };
    for (const Case& c : cases) {
        const Object_id p = placed_pickup(":pickup strength_pickup 1 0 ");
        k_mobile_of(player_id)->pos = c.craft;
        step({p});
        EXPECT_EQ(list_contains(static_cast<std::uintptr_t>(p), pickups_list), c.listed) << c.craft.x;
        send0(p, "kill");
    }
}

TEST_F(Pickups, ADroppedPickupAppearsWhereDroppedAndLivesTwelveSeconds)
{
    const Object_id source = mover_at({5000, 6000, 7000}, {0, 0, 0});
    GMatrix m = identity_matrix;
    matrix_rotate_y(&m, 8192);
    const Object_id p = drop_pickup(getsym("strength_pickup"), 500, 1, source, &m, "health.fsd", getsym("medkit"),
                                    ENV_ALL, 0);
    ASSERT_NE(p, 0);
    const sPickup* d = pickup_of(p);
    EXPECT_EQ(d->pos.x, 5000);
    EXPECT_EQ(d->pos.y, 6000);
    EXPECT_EQ(d->pos.z, 7000);
    EXPECT_EQ(d->prev.z, 7000);
    EXPECT_EQ(d->orientation.m[0], m.m[0]);
    EXPECT_EQ(d->shape, gem);
    EXPECT_EQ(d->p_type, 1);
    EXPECT_TRUE(d->status & BASE_ATTACHED);
    EXPECT_STREQ(from_msg<const char>(send0(p, "identify")), "medkit");
    // 9600 frame_step units: 1200 updates at 8.
    for (int i = 0; i < 1199; ++i)
        step({p});
    // 1199 updates make 9592 of the 9600 units. The next one reaches the limit but only queues the
    // pickup, so d can still be read after it.
    EXPECT_FALSE(d->status & BASE_QUEUED);
    step({p});
    EXPECT_TRUE(d->status & BASE_QUEUED);
    EXPECT_EQ(explosions().size(), 1u);  // an expired drop explodes
}

// The place in the table carries on from drop to drop, so the order is checked and not which entry
// comes first. Seven drops give six changes, enough to see the last entry followed by the first.
TEST_F(Pickups, ThrownDropsTakeTheThrowTableInTurn)
{
    const Object_id source = mover_at({0, 0, 0}, {0, 0, 0});
    const GVector table[6] = {{0, 75, 0}, {-60, 0, 15}, {45, 15, 30}, {0, 0, -75}, {60, 15, -60}, {-45, 30, -15}};
    std::vector<int> order;
    for (int i = 0; i < 7; ++i) {
        const Object_id p = drop_pickup(nullptr, 0, 0, source, nullptr, "health.fsd", nullptr, ENV_ALL, 1);
        const GVector v = pickup_of(p)->velocity;
        for (int k = 0; k < 6; ++k)
            if (v.x == table[k].x && v.y == table[k].y && v.z == table[k].z)
                order.push_back(k);
    }
    // A velocity that matches no row adds nothing to order, so this size check catches it.
    ASSERT_EQ(order.size(), 7u);
    for (int i = 1; i < 7; ++i)
        EXPECT_EQ(order[i], (order[i - 1] + 1) % 6) << i;
    // A divisor of 0 from the player data does not divide.
    pickup_speed_div = 0;
    const Object_id p = drop_pickup(nullptr, 0, 0, source, nullptr, "health.fsd", nullptr, ENV_ALL, 1);
    EXPECT_NE(approx_length(pickup_of(p)->velocity), 0);
    pickup_speed_div = 32;
    EXPECT_STREQ(from_msg<const char>(send0(p, "identify")), "Unknown pickup");
}

TEST_F(Pickups, InANetworkGameALevelPickupHidesAndComesBack)
{
    net_game = 1;
    struct Case {
        std::int32_t players, back_after;
    } const cases[] = {{0, 24000}, {3, 24000}, {4, 16800}, {5, 14400}, {6, 12000}, {7, 14400}, {16, 12000}, {40, 12000}};
    // At 8 units to a hundredth of a second the waits are 30 seconds for 0 and 3 players, 21 for
    // four, 18 for five and 15 for six. The wait does not simply fall with the count: seven
    // players wait 18 seconds again.
    for (const Case& c : cases) {
        net_player_count = c.players;
        const Object_id p = placed_pickup(":pickup strength_pickup 1 0 ");
        k_mobile_of(player_id)->pos = {0, 0, 0};
        send1(p, "pickup", player_id);
        const sPickup* d = pickup_of(p);
        EXPECT_FALSE(d->status & BASE_QUEUED);
        EXPECT_EQ(d->countdown, c.back_after) << c.players;
        step({p});
        EXPECT_TRUE(d->render_flags & EF_HIDDEN);
        // The craft stands right on the pickup, so its absence from the list comes from being
        // hidden and not from distance.
        EXPECT_FALSE(list_contains(static_cast<std::uintptr_t>(p), pickups_list));
    }
    net_game = 0;
    // Shot rather than taken: an explosion; a taken one makes none.
    net_game = 1;
    const Object_id shot = placed_pickup(":pickup strength_pickup 1 0 :hide_time 100 ");
    EXPECT_EQ(pickup_of(shot)->hide_time, 800);
    step({shot});
    // The damage of 20000 is above the strength of 10000 that a placed pickup starts with, so one
    // hit is enough.
    send2(shot, "hit", 0, 20000);
    EXPECT_EQ(explosions().size(), 1u);
    // The hide time of 100 is held as 800 units, which 100 updates of 8 use up.
    for (int i = 0; i < 100; ++i)
        step({shot});
    EXPECT_FALSE(pickup_of(shot)->render_flags & EF_HIDDEN);
    net_game = 0;
}

// The numbers after the message name are plain values read from text. A method that expects a
// pointer would use them as an address, so a pickup naming such a method is taken without sending
// it.
TEST_F(Pickups, MessagesThatTakePointersAreNotSentAndStatesKeepTheMessage)
{
    const Object_id p = placed_pickup(":pickup add_velocity 99 99 ");
    send1(p, "pickup", player_id);
    EXPECT_EQ(k_mobile_of(player_id)->velocity.x, 0);
    const Object_id q = placed_pickup(":pickup strength_pickup 2000 3 :countdown 40 :p_type 0 ");
    expect_round_trip(q);
    EXPECT_STREQ(pickup_of(load_copy(q))->message->name, "strength_pickup");
    const Object_id none = placed_pickup("");
    save(none);
    EXPECT_EQ(pickup_of(load_copy(none))->message, nullptr);
    send1(none, "pickup", player_id);  // taken, sends nothing
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(stop_message([&] { placed_pickup(":pickups 2 medkit "); }),
              "Error in Pickup.  Syntax ( :pickups 0 name) got :pickups 2");
}

}  // namespace
