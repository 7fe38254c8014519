/*
 * Checks how objects with mass answer impulses, shocks, kills, activation and updates. An impulse
 * changes velocity, speed and heading, and its length is passed on as a shock, which turns any
 * excess over a threshold into a "hit". Tests of damage use a subclass whose "hit" only takes
 * notes, so amounts can be compared without strength running out. Kills are watched through a
 * replaced wreck hook, and the last tests cover the keys, saved state and the environment check in
 * "update".
 */
#include "game/world_objects_fixture.h"

#include "Code/objects/classdef.h"
#include "core/random.h"

#include <cstring>

namespace {

// Hits the objects take, by receiver: (damage) in order.
std::vector<std::pair<Object_id, Msg>>* hits_seen;

// Methods are plain functions and can't reach the fixture, so the record goes through the global
// pointer that SetUp aims at the fixture's vector.
Msg record_hit(Object_id id, Msg, Msg damage)
{
    hits_seen->push_back({id, damage});
    return damage;
}

// Offers plain objects for the real behaviour and "Noted" ones for reading damage. With no class
// given, make builds a plain one.
class Realobjs : public World_objects {
protected:
    void SetUp() override
    {
        World_objects::SetUp();
        hits_seen = &hits;
        // A subclass that notes the hits instead of losing strength.
        noted = new_class(sizeof(sRealobj_class), "Noted", sizeof(sRealobj), realobj_class);
        add_methods(noted, {method("hit", record_hit)});
    }
    Object_id make(sClass* cls = nullptr) { return new_object(cls ? cls : realobj_class); }

    std::vector<std::pair<Object_id, Msg>> hits;
    sClass* noted = nullptr;
};

TEST_F(Realobjs, ResetGivesTheDefaults)
{
    // The kill type comes from the class when the object is made, so the class has to be changed
    // before make is called.
    static_cast<sRealobj_class*>(noted)->default_kill_type = 7;
    sRealobj* r = realobj_of(make(noted));
    EXPECT_EQ(r->mass, 128);
    EXPECT_EQ(r->shock_threshold, 64000);
    EXPECT_EQ(r->shock_divisor, 500);
    EXPECT_EQ(r->strength, 500);
    EXPECT_EQ(r->kill_type, 7);
}

TEST_F(Realobjs, ImpulsesChangeVelocityByMassAndShock)
{
    struct Case {
        std::int32_t mass;
        GVector impulse;
        bool sub;
        GVector velocity;  // from rest
        std::vector<Msg> damage;
    };
    // Velocity is impulse / mass, cut toward zero: 100 / 64 gives 1, -2999 / 1000 gives -2. Damage
    // is (length - 64000) / 500, so 64999 gives 999 / 500 = 1 and exactly 64000 sends no hit at
    // all. The length is the largest component plus a quarter of each of the others.
    const Case cases[] = {
        {128, {256, 0, 0}, false, {2, 0, 0}, {}},
        {0, {256, 0, 0}, false, {2, 0, 0}, {}},  // mass 0 counts as 128
        {64, {256, -640, 100}, false, {4, -10, 1}, {}},
        {64, {256, -640, 100}, true, {-4, 10, -1}, {}},
        {1000, {-2999, 0, 0}, false, {-2, 0, 0}, {}},  // rounds toward zero
        // Approximate length 65000: 1000 above the threshold gives 2.
        {10, {65000, 0, 0}, false, {6500, 0, 0}, {2}},
        {10, {64999, 0, 0}, false, {6499, 0, 0}, {1}},
        {10, {64000, 0, 0}, false, {6400, 0, 0}, {}},
        // 60000 + 10000/4 + 10000/4 = 65000.
        {1, {10000, 60000, -10000}, false, {10000, 60000, -10000}, {2}},
    };
    for (const Case& c : cases) {
        hits.clear();
        Object_id id = make(noted);
        sRealobj* r = realobj_of(id);
        r->mass = c.mass;
        // sub_impulse applies the same impulse with its sign turned.
        send1(id, c.sub ? "sub_impulse" : "add_impulse", to_msg(&c.impulse));
        EXPECT_EQ(r->velocity.x, c.velocity.x) << c.impulse.x;
        EXPECT_EQ(r->velocity.y, c.velocity.y) << c.impulse.x;
        EXPECT_EQ(r->velocity.z, c.velocity.z) << c.impulse.x;
        EXPECT_EQ(r->impulsed, 1);
        // The stored speed has to be renewed along with the velocity, or code that reads it would
        // see the value from before the push.
        EXPECT_EQ(r->speed, approx_length(r->velocity));
        std::vector<Msg> damage;
        for (auto& h : hits) {
            EXPECT_EQ(h.first, id);
            damage.push_back(h.second);
        }
        EXPECT_EQ(damage, c.damage) << c.impulse.x;
    }
}

TEST_F(Realobjs, ImpulseTurnsTheObjectAlongItsVelocity)
{
    Object_id id = make();
    sRealobj* r = realobj_of(id);
    const GVector push{256, 0, 0};
    send1(id, "add_impulse", to_msg(&push));
    GVector forward{};
    // Forward is the local z axis with 4096 as its length. After a push along x it must point
    // along x, give or take 8 for fixed-point rounding. The object's matrix is used if it has one,
    // otherwise its own orientation.
    rotate_vector({0, 0, 4096}, forward, r->matrix ? r->matrix : &r->orientation);
    EXPECT_NEAR(forward.x, 4096, 8);
    EXPECT_NEAR(forward.y, 0, 8);
    EXPECT_NEAR(forward.z, 0, 8);
    EXPECT_EQ(r->strength, 500);  // the shock of 256 did no harm
}

TEST_F(Realobjs, ShockHitsByTheExcessOverTheThreshold)
{
    // The shock is sent directly here, so threshold and divisor can be tried without any impulse
    // or mass. 95 against a threshold of 100 does nothing, and 150 with divisor 0 gives 50 / 1 =
    // 50.
    const struct {
        std::int32_t threshold, divisor;
        Msg size;
        std::vector<Msg> damage;
    } cases[] = {
        {64000, 500, 65000, {2}}, {64000, 500, 64999, {1}}, {64000, 500, 64000, {}},
        {100, 10, 95, {}},        {100, 0, 150, {50}},  // a divisor of 0 counts as 1
    };
    for (const auto& c : cases) {
        hits.clear();
        Object_id id = make(noted);
        sRealobj* r = realobj_of(id);
        r->shock_threshold = c.threshold;
        r->shock_divisor = c.divisor;
        EXPECT_EQ(send1(id, "shock", c.size), id);
        std::vector<Msg> damage;
        for (auto& h : hits)
            damage.push_back(h.second);
        EXPECT_EQ(damage, c.damage) << c.size;
    }
}

TEST_F(Realobjs, GetVAndMAnswersTheVelocityAndMass)
{
    Object_id id = make();
    sRealobj* r = realobj_of(id);
    r->mass = 0;
    std::int32_t mass = 0;
    // The answer is the address of the object's own velocity, not of a copy, so it is good only
    // while the object lives. The mass comes back through the argument, with 0 reported as 128.
    EXPECT_EQ(from_msg<GVector>(send1(id, "get_v_and_m", to_msg(&mass))), &r->velocity);
    EXPECT_EQ(mass, 128);
    // An id without an object answers 0, so a caller must check before following the pointer.
    EXPECT_EQ(send1(9999, "get_v_and_m", to_msg(&mass)), 0);
}

TEST_F(Realobjs, ActivationCountGoesBothWays)
{
    Object_id id = make();
    send0(id, "deactivate");
    send0(id, "deactivate");
    // The count starts at 0 and has no floor: two deactivations need two activations to undo, and
    // one brings it only to -1.
    EXPECT_EQ(realobj_of(id)->active, -2);
    send0(id, "activate");
    EXPECT_EQ(realobj_of(id)->active, -1);
}

// What the hook was called with, apart from the matrix. The shape is copied into a string, so it
// does not depend on the caller's buffer.
struct Wreck_call {
    Object_id from;
    GVector velocity;
    std::int32_t strength, life;
    std::string shape;
};
std::vector<Wreck_call>* wrecks_made;
Object_id wreck_object;

// Stands in for the maker of wrecks: it notes the call and hands back an object prepared by the
// test, which the kill then goes on to change.
Object_id stand_in_wreck(Object_id from, const GVector& v, const GMatrix&, std::int32_t strength, std::int32_t life,
                         const char* shape)
{
    wrecks_made->push_back({from, v, strength, life, shape});
    return wreck_object;
}

TEST_F(Realobjs, KillLeavesTheWreckThroughTheHook)
{
    std::vector<Wreck_call> calls;
    wrecks_made = &calls;
    new_deadobj_hook = stand_in_wreck;
    std::vector<std::int32_t> folders;
    // The link below takes a lambda without captures, which can reach a static but not the local
    // vector.
    static std::vector<std::int32_t>* folder_sink;
    folder_sink = &folders;
    shell_links.set_directories = [](std::int32_t kind) { folder_sink->push_back(kind); };

    struct Case {
        const char* block;
        bool wreck;
        std::int32_t strength, life;
    };
    // The :dead key gives shape and strength. :dead_life is stored times 8, so 10 becomes 80.
    // Without :dead no wreck is made.
    const Case cases[] = {
        {":dead wreck.fsd 200 ", true, 200, 0},
        {":dead wreck.fsd 200 :dead_life 10 ", true, 200, 80},
        {":mass 50 ", false, 0, 0},
    };
    for (const Case& c : cases) {
        calls.clear();
        folders.clear();
        wreck_object = make();
        // Starts out different from the killed object's ENV_ALL, so the check below proves that
        // the kill copied the mask across.
        k_mobile_of(wreck_object)->env_mask = ENV_INSIDE;
        Object_id id = make();
        read_block(id, c.block);
        sRealobj* r = realobj_of(id);
        r->velocity = {1000, 2000, -3000};
        r->env_mask = ENV_ALL;
        send0(id, "kill");
        send0(id, "kill");  // a second kill in the frame leaves no second wreck
        // The kill only queues the object, which is why its fields can still be read and a second
        // kill can still reach it.
        EXPECT_NE(r->status & BASE_QUEUED, 0);
        ASSERT_EQ(calls.size(), c.wreck ? 1u : 0u) << c.block;
        EXPECT_EQ(folders.front(), SHAPES_LEVEL);
        if (!c.wreck)
            continue;
        EXPECT_EQ(calls[0].from, id);
        EXPECT_EQ(calls[0].shape, "wreck.fsd");
        EXPECT_EQ(calls[0].strength, c.strength);
        EXPECT_EQ(calls[0].life, c.life);
        EXPECT_EQ(k_mobile_of(wreck_object)->env_mask, ENV_ALL);
        const GVector v = calls[0].velocity;
        // A wreck without a life span takes over the velocity unchanged. One with a life span
        // loses 401 to 500 on each axis, whatever its sign: 1000 ends between 500 and 599, -3000
        // between -3500 and -3401.
        if (c.life == 0) {
            EXPECT_EQ(v.x, 1000);
            EXPECT_EQ(v.y, 2000);
            EXPECT_EQ(v.z, -3000);
        } else {
            // The first pair is spelled out to give the list its element type; the other two
            // follow from it.
            for (auto [got, had] : {std::pair{v.x, 1000}, {v.y, 2000}, {v.z, -3000}}) {
                EXPECT_LE(got, had - 401);
                EXPECT_GE(got, had - 500);
            }
        }
    }
}

TEST_F(Realobjs, KeysAndStateRoundTrip)
{
    Object_id id = make();
    read_block(id, ":active 2 :kill_type 3 :side 1 :damage 40 :mass 77 :strength 90 "
                   ":dead a_very_long_wreck_shape_name_of_40_chars.fsd 5 :dead_life 3 ");
    sRealobj* r = realobj_of(id);
    EXPECT_EQ(r->active, 2);
    EXPECT_EQ(r->kill_type, 3);
    EXPECT_EQ(r->side, 1);
    EXPECT_EQ(r->damage, 40);
    EXPECT_EQ(r->mass, 77);
    EXPECT_EQ(r->strength, 90);
    // The name is longer than the field, which holds 31 characters and the closing zero.
    EXPECT_EQ(std::strlen(r->dead_shape), 31u);  // cut to the field
    EXPECT_EQ(r->dead_strength, 5);
    // 3 * 8, the same scaling as in the kill test.
    EXPECT_EQ(r->dead_life, 24);
    // These are set by hand because the block above has no keys for them, yet the state file must
    // carry the links.
    r->linked_object[0] = 12;
    r->linked_object[1] = 13;
    r->impulsed = 1;
    expect_round_trip(id);
    Object_id copy = load_copy(id);
    sRealobj* c = realobj_of(copy);
    EXPECT_STREQ(c->dead_shape, r->dead_shape);
    EXPECT_EQ(c->dead_life, 0);  // not kept in state files
    EXPECT_EQ(c->linked_object[1], 13);

    Object_id plain = make();
    read_block(plain, ":side 0 ");
    const std::string text = save(plain);
    // An empty wreck name is written as the word "none" and turned back into an empty one on
    // loading.
    EXPECT_NE(text.find("\"none\""), std::string::npos);
    EXPECT_EQ(realobj_of(load_copy(plain))->dead_shape[0], '\0');
    expect_round_trip(plain);
}

TEST_F(Realobjs, UpdateStepsOnlyInItsEnvironment)
{
    Object_id id = make();
    sRealobj* r = realobj_of(id);
    // The running fade serves as a witness: its elapsed time grows by one frame_step if the update
    // did its work and stays at 0 if it was skipped.
    r->alpha_on = 1;
    r->fade_time = 1600;
    r->env_mask = ENV_SPACE;
    send0(id, "update");
    EXPECT_EQ(r->fade_elapsed, 0);
    // An object outside the current environment is marked dormant, and the next update with a
    // fitting mask clears the mark again.
    EXPECT_EQ(r->dormant, 1);
    r->env_mask = ENV_ALL;
    send0(id, "update");
    EXPECT_EQ(r->fade_elapsed, frame_step);
    EXPECT_EQ(r->dormant, 0);
}

}  // namespace
