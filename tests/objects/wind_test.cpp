// Wind and Damping volumes: the wind's push for the object's speed along it,
// the damping set on entry and exit, and their state lines.

#include "Code/objects/wind.h"
#include "game/craft_standin.h"

#include <cstring>

namespace {

using Winds = Volume_kinds;

TEST_F(Winds, PushGrowsWithTheMissingSpeedAndStopsAtTheTarget)
{
    // Blowing along +z (no orientation given): b = 8 + (103 - along speed) * 32 / 100.
    Object_id w = volume(wind_class, "( :radii 10 10 10 :tgt_speed 100 :rel_accel 4 :base_accel 1 )");
    EXPECT_EQ(volume_of(w)->vflags, VOL_WIND);
    const struct {
        GVector velocity;
        std::int32_t accel_z;
    } cases[] = {
        {{0, 0, 0}, 640},     // b = 40
        {{0, 0, 50}, 384},    // b = 24
        {{0, 0, 99}, 144},    // b = 9
        {{0, 0, 100}, 0},     // at the target: no push
        {{0, 0, -50}, 640},   // against the wind: the full part
        {{300, 0, 0}, 640},   // across it: nothing along
    };
    for (const auto& k : cases) {
        Object_id o = mobile({0, 0, 0}, VOL_WIND);
        k_mobile_of(o)->velocity = k.velocity;
        update_volumes();
        EXPECT_EQ(k_mobile_of(o)->accel.z, k.accel_z) << k.velocity.x << " " << k.velocity.z;
        EXPECT_EQ(k_mobile_of(o)->accel.x, 0);
        set_list_membership(o, 0);
    }
    // Speed reached over frames: the object's velocity taking a sixteenth of
    // the push each frame, as a table of frame -> velocity z.
    Object_id o = mobile({0, 0, 0}, VOL_WIND);
    const std::int32_t after[] = {40, 68, 87, 100, 100};
    for (std::int32_t want : after) {
        k_mobile_of(o)->accel = {0, 0, 0};
        update_volumes();
        k_mobile_of(o)->velocity.z = std::min(100, k_mobile_of(o)->velocity.z + k_mobile_of(o)->accel.z / 16);
        EXPECT_EQ(k_mobile_of(o)->velocity.z, want);
    }
}

TEST_F(Winds, NoTargetSpeedOrNoAccelerationPushesNothing)
{
    volume(wind_class, "( :radii 10 10 10 :rel_accel 4 :base_accel 9 )");
    volume(wind_class, "( :radii 10 10 10 :tgt_speed 100 )");
    Object_id o = mobile({0, 0, 0}, VOL_WIND);
    update_volumes();
    EXPECT_EQ(k_mobile_of(o)->accel.z, 0);
}

TEST_F(Winds, DampingOnEntryAndExit)
{
    const struct {
        const char* keys;
        std::int32_t inside, after;
    } cases[] = {
        {"( :entry 0.5 :exit 1.5 )", 64, 192},
        {"( :entry reset )", 0, 0},
        {"( :exit 2 )", 77, 256},
        {"( )", 77, 77},
    };
    for (const auto& k : cases) {
        reset_volume_lists();
        Object_id d = volume(damping_class, k.keys);
        EXPECT_EQ(volume_of(d)->vflags, VOL_DAMPING);
        Object_id o = mobile({0, 0, 0}, VOL_DAMPING);
        k_mobile_of(o)->damping = 77;
        update_volumes();
        EXPECT_EQ(k_mobile_of(o)->damping, k.inside) << k.keys;
        k_mobile_of(o)->pos.x = 5000;
        update_volumes();
        EXPECT_EQ(k_mobile_of(o)->damping, k.after) << k.keys;
        expect_round_trip(d);
        set_list_membership(o, 0);
    }
    expect_round_trip(volume(wind_class, "( :tgt_speed 5 :rel_accel -2 :base_accel 3 )"));
}

using Boosters = Craft_volumes;

TEST_F(Boosters, EntryGivesOrTakesTheCraftsBooster)
{
    const struct {
        const char* keys;
        std::int32_t before, after;
    } cases[] = {
        {"( :radii 10 10 10 )", 0, 1},
        {"( :radii 10 10 10 )", 1, 1},
        {"( :radii 10 10 10 :on -1 )", 1, 0},
        {"( :radii 10 10 10 :on -1 )", 0, 0},
        {"( :radii 10 10 10 :on 0 )", 0, 0},  // off: does not act
    };
    for (const auto& k : cases) {
        reset_volume_lists();
        Object_id b = volume(booster_class, k.keys);
        EXPECT_EQ(volume_of(b)->vflags, VOL_BOOSTER);
        Object_id c = craft({0, 0, 0}, VOL_BOOSTER);
        standin_of(c)->booster = k.before;
        update_volumes();
        EXPECT_EQ(standin_of(c)->booster, k.after) << k.keys << " from " << k.before;
        // Staying inside and leaving change nothing.
        standin_of(c)->booster = 7;
        update_volumes();
        standin_of(c)->pos.x = 50000;
        update_volumes();
        EXPECT_EQ(standin_of(c)->booster, 7) << k.keys;
        set_list_membership(c, 0);
    }
}

TEST_F(Boosters, ObjectsOtherThanCraftAreLeftAlone)
{
    volume(booster_class, "( :radii 10 10 10 )");
    Object_id o = mobile({0, 0, 0}, VOL_BOOSTER);
    const sK_mobile before = *k_mobile_of(o);
    update_volumes();
    EXPECT_EQ(std::memcmp(&before, k_mobile_of(o), sizeof before), 0);
}

}  // namespace
