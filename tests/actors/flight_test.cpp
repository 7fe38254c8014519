/*
 * Flies a player craft through whole frames and checks its motion, damage, pickups, trail, saves
 * and replays against expected numbers. A test makes the craft with player_at, runs frames with
 * fly, whose last argument is the thrust, or sends the craft a message, and then reads its fields.
 * A frame here is 2 hundredths of a second and 16 step units, and integer division cuts fractions
 * off, so the tables hold only for this frame length and order of steps. Hooks and callbacks
 * report through variables outside the tests.
 */
#include "game/craft_fixture.h"

#include "Code/actors/shipguns.h"
#include "Code/objects/gameutil.h"
#include "Code/objects/sounds.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

class Flight : public Craft_objects {
protected:
    // Owns the level's meshes for the length of a test, because the split shapes are registered by
    // address.
    std::vector<std::unique_ptr<Test_mesh>> meshes;

    void add_level(std::unique_ptr<Test_mesh> m, GVector at)
    {
        // Registered before the pointer moves into the vector. Moving a unique_ptr, or the vector
        // growing, leaves the mesh itself where it is, so the address stays good.
        add_split_shape(&m->mesh, at, nullptr, 0, 0);
        meshes.push_back(std::move(m));
    }
    // A live sound instance of the sample, as the mixer holds it.
    static bool playing(std::int32_t sound)
    {
        // The name can be null, and then nothing matches: both loops test it before they compare.
        // Case is ignored.
        const char* want = get_sound_name(sound);
        char name[64] = "";
        std::uint32_t id = 0;
        std::int32_t priority = 0, effective = 0, volume = 0;
        // A channel counts only with a nonzero id. The instances are searched afterwards, so a
        // sound that has an instance but none of these 8 channels is found too.
        for (int c = 0; c < 8; ++c)
            if (sstage_channel_info(c, &id, name, &priority, &effective, &volume) && id && want &&
                strcasecmp(name, want) == 0)
                return true;
        for (int n = 0; n < sstage_inst_count(); ++n)
            if (sstage_inst_info(n, &id, name, &priority, &effective) && want && strcasecmp(name, want) == 0)
                return true;
        return false;
    }
};

// Forward thrust at 20 ms frames inside: momentum gains 600 x 16 / 8 = 1200 a
// frame, loses 4 x 2 and then 20/1024, and the craft moves by velocity x 2.
TEST_F(Flight, ForwardThrustAsATable)
{
    const Object_id id = player_at({0, 0, 0});
    struct Row {
        std::int32_t momentum_z, velocity_z, position_z;
    };
    // First row: 1200 - 8 = 1192, x 1004/1024 = 1168, / 128 = 9, and 9 x 2 = 18. Second row: 1168
    // + 1200 - 8 = 2360 gives 2313, velocity 18, position 18 + 36 = 54.
    const Row rows[] = {{1168, 9, 18}, {2313, 18, 54}, {3436, 26, 106}};
    for (const Row& r : rows) {
        fly(id, 1, 600);
        EXPECT_EQ(craft(id)->momentum.z, r.momentum_z);
        EXPECT_EQ(craft(id)->velocity.z, r.velocity_z);
        EXPECT_EQ(craft(id)->pos.z, r.position_z);
        EXPECT_EQ(craft(id)->pos.x, 0);
        // The division cuts the fraction off, but the momentum keeps it for the next frame: 3436 /
        // 128 is 26, and the 108 left over are not lost.
        EXPECT_EQ(craft(id)->velocity.z, craft(id)->momentum.z / 128);
    }
    EXPECT_EQ(craft(id)->thrusting, 0) << "a thrust demand lasts one frame";
}

// A yaw rate of 80: spin y gains -(80 x 16) / 8 = -160 a frame, the turn
// damping (20, 2) takes 4 and then 40/1024 of it, and the matrix turns by
// spin x 16 / 64.
TEST_F(Flight, YawInputTurnsTheCraftAsATable)
{
    const Object_id id = player_at({0, 0, 0});
    yaw_input = 80;
    struct Row {
        std::int32_t spin_y, heading;
    };
    // First row: -160 + 4 = -156, x 984/1024 = -149, and -149 / 4 adds -37 to the heading. Second
    // row: -149 - 160 + 4 = -305 gives -293, which adds -73 and makes -110.
    const Row rows[] = {{-149, -37}, {-293, -110}, {-431, -217}};
    for (const Row& r : rows) {
        fly(id, 1);
        EXPECT_EQ(craft(id)->spin.y, r.spin_y);
        // The nose (the matrix's z row) turned right by the heading.
        const GMatrix* m = craft(id)->matrix;
        // The tolerance of 3 allows for rounding as the matrix is turned step by step. The next
        // check is exact, since a pure yaw must not tilt the nose.
        EXPECT_NEAR(m->m[6], -gsin(r.heading), 3) << r.heading;
        EXPECT_EQ(m->m[7], 0);
    }
    EXPECT_EQ(craft(id)->pos.z, 0);
    // Without input the spin decays to exactly 0 and the turning stops.
    yaw_input = 0;
    // At a loss of at least 4 a frame, a spin of -431 is gone within 108 frames, so 200 leave a
    // wide margin.
    fly(id, 200);
    EXPECT_EQ(craft(id)->spin.y, 0);
    // Copied by value, because the pointer would show the later matrix. The bytewise comparison
    // then fails on the smallest drift, rounding included.
    const GMatrix before = *craft(id)->matrix;
    fly(id, 5);
    EXPECT_EQ(std::memcmp(&before, craft(id)->matrix, sizeof before), 0);
}

TEST_F(Flight, DampingByEnvironmentAndStop)
{
    struct Case {
        std::int32_t environment, liquid, stopping;
        std::int32_t momentum_after;
    };
    // From 12800 with frame_time 2: inside (10, 4): 12792 x 1004/1024;
    // space (12, 0): 12800 x 1000/1024; liquid (15, 7) even in space:
    // 12786 x 994/1024; stop doubles the pair: (20, 8) inside, 12784 x 984/1024.
    const Case cases[] = {
        {ENV_INSIDE, -1, 0, 12542},
        {ENV_SPACE, -1, 0, 12500},
        {ENV_SPACE, 1, 0, 12411},
        {ENV_INSIDE, -1, 1, 12284},
    };
    // Each case gets a craft of its own, so no spin, position or velocity carries over from the
    // case before.
    for (const Case& c : cases) {
        const Object_id id = player_at({0, 0, 0});
        craft(id)->visuals.environment = c.environment;
        craft(id)->visuals.liquid = c.liquid;
        craft(id)->stopping = c.stopping;
        craft(id)->momentum = {0, 0, 12800};
        fly(id, 1);
        EXPECT_EQ(craft(id)->momentum.z, c.momentum_after) << c.environment << " " << c.liquid << " " << c.stopping;
        EXPECT_EQ(craft(id)->velocity.z, c.momentum_after / 128);
    }
}

TEST_F(Flight, AWallBounceReflectsAndMomentumFollowsTheVelocity)
{
    // The wall lies across the craft's path. Damping leaves 25592 x 1004/1024 = 25092 of the
    // momentum, a velocity of 196 and a move of 392 units, more than the 300 left beyond 2048.
    // Half of 196 is 98, within 2 of the expected 99.
    add_level(Test_mesh::quad(-8000, -8000, 8000, 8000), {0, 0, 20000});
    const Object_id id = player_at({0, 0, 20000 - 2048 - 300});
    craft(id)->momentum = {0, 0, 200 * 128};
    fly(id, 1);
    // Going away from the wall at half the speed (ELASTICITY 128), the
    // momentum the new velocity x 128.
    EXPECT_LT(craft(id)->velocity.z, 0);
    EXPECT_NEAR(craft(id)->velocity.z, -99, 2);
    // In free flight the velocity is only the cut quotient of the momentum. After a bounce the
    // momentum is made from the velocity, so the product is exact.
    EXPECT_EQ(craft(id)->momentum.z, craft(id)->velocity.z * 128);
    EXPECT_TRUE(playing(game_sounds.bounce));
}

TEST_F(Flight, MomentumAndVelocityStayTogetherAcrossSaveAndLoad)
{
    const Object_id id = player_at({1000, 2000, 3000});
    fly(id, 4, 600);
    // Gives the flash values other than those of an untouched craft, so that losing them on the
    // way would show.
    craft(id)->flash_on = 1;
    craft(id)->flash_timer = 12;
    const std::string first = save(id);
    const Object_id copy = load_copy(id);
    // A loaded craft poses again whatever it showed.
    EXPECT_EQ(craft(copy)->posed, 999);
    // Sent before the second save, so the two texts are compared only once the copy has left the
    // 999 it carries after loading.
    send_msg1(copy, getsym("pose_for_camera"), 0);
    EXPECT_EQ(save(copy, "again.txt"), first);
    EXPECT_EQ(craft(copy)->momentum.z, craft(id)->momentum.z);
    EXPECT_EQ(craft(copy)->velocity.z, craft(id)->velocity.z);
    EXPECT_EQ(craft(copy)->last_free_position.y, 2000) << "all three coordinates come back";
    // Both fly on the same way.
    send_msg0(copy, getsym("become_player"));
    fly(copy, 1, 600);
    // The copy has just been made the player, so the original takes that place back before its own
    // frame. Both then fly under the same conditions.
    send_msg0(id, getsym("become_player"));
    fly(id, 1, 600);
    EXPECT_EQ(craft(copy)->momentum.z, craft(id)->momentum.z);
    EXPECT_EQ(craft(copy)->pos.z - craft(id)->pos.z, 0);
}

TEST_F(Flight, ABadStateFileIsRefused)
{
    const Object_id id = player_at({0, 0, 0});
    // A complete state is saved first and then shortened by 20 characters, so everything up to the
    // cut is valid and the refusal comes from the missing end.
    std::string text = save(id);
    // Cut inside the craft's own lines.
    text.resize(text.size() - 20);
    write("state.txt", text);
    const Object_id copy = new_object(bodyship_class);
    sfile* f = sfopen(path, "state.txt", "r");
    char cls[64];
    // The state begins with the class name, which has to be read off before load_state gets the
    // stream. The width 63 leaves room for the terminator.
    ASSERT_EQ(std::fscanf(f->stream, "%63s", cls), 1);
    EXPECT_EQ(send_msg1(copy, engine_sel.load_state, to_msg(f)), 0);
    sfclose(f);
}

// --- Hits ---

TEST_F(Flight, PushAndTwistFollowTheSlopesOfTheDamage)
{
    struct Case {
        std::int32_t damage, push, twist;
    };
    // Damage 275 is halfway from 50 to 500, so the push is halfway from 20 to 250, which is 135,
    // and the twist halfway from 100 to 1500, which is 800. Below 50 and above 500 the end values
    // hold.
    const Case cases[] = {{10, 20, 100}, {50, 20, 100}, {275, 135, 800}, {500, 250, 1500}, {5000, 250, 1500}};
    const Bodyship_constants& k = bodyship_constants;
    for (const Case& c : cases) {
        EXPECT_EQ(one_slope_graph(k.min_push_val, k.max_push_val, k.min_push_res, k.max_push_res, c.damage), c.push);
        EXPECT_EQ(one_slope_graph(k.min_twist_val, k.max_twist_val, k.min_twist_res, k.max_twist_res, c.damage),
                  c.twist);
        const Object_id id = player_at({0, 0, 0});
        // Far above the largest damage in the table, so strength plays no part in the result.
        craft(id)->strength = 1000000;
        send_msg2(id, engine_sel.hit, 0, c.damage);
        // Only an upper limit is checked on each axis: for a twist of 800 the spin may reach 800 x
        // 96 / 100 = 768 either way.
        for (std::int32_t s : {craft(id)->spin.x, craft(id)->spin.y, craft(id)->spin.z})
            EXPECT_LE(std::abs(s), c.twist * 96 / 100) << c.damage;
    }
}

TEST_F(Flight, AHitLowersStrengthFlashesAndSounds)
{
    const Object_id id = player_at({0, 0, 0});
    // A hit returns the strength left after all damage so far, here 9700.
    EXPECT_EQ(send_msg2(id, engine_sel.hit, 0, 300), 10000 - 300);
    EXPECT_EQ(craft(id)->damage, 300);
    EXPECT_EQ(craft(id)->flash_on, 1);
    EXPECT_EQ(craft(id)->flash_timer, 20);
    EXPECT_NE(list_count(object_sounds_list), 0) << "the hit sound is on the craft";
    // The flash fades over 20 hundredths: red 255 x level / 256.
    fly(id, 1);
    EXPECT_EQ(hit_flash_visuals.fog_on, 1);
    // One frame takes the timer from 20 to 18. The level is 18 x 256 / 20 + 1 = 231, and 255 x 231
    // / 256 gives a red of 230.
    EXPECT_EQ(hit_flash_visuals.fog_colour.red, 255 * (18 * 256 / 20 + 1) / 256);
    // Nine frames of 2 use up the remaining 18, and at 0 both the flash and its fog go off.
    fly(id, 9);
    EXPECT_EQ(craft(id)->flash_on, 0);
    EXPECT_EQ(hit_flash_visuals.fog_on, 0);
}

TEST_F(Flight, HitsThatDoNothing)
{
    const Object_id id = player_at({0, 0, 0});
    // The answer is a plain 1, not the 10000 of strength left, so callers cannot read it as
    // strength.
    for (std::int32_t damage : {0, -500})
        EXPECT_EQ(send_msg2(id, engine_sel.hit, 0, damage), 1) << damage;
    EXPECT_EQ(craft(id)->damage, 0) << "a negative hit does not heal";
    EXPECT_EQ(craft(id)->flash_on, 0);
    // The id 1 neither pushes nor sounds.
    send_msg2(id, engine_sel.hit, 1, 400);
    EXPECT_EQ(craft(id)->momentum.z, 0);
    EXPECT_EQ(list_count(object_sounds_list), 0);
}

TEST_F(Flight, DeathAtZeroStartsTheSequence)
{
    const Object_id id = player_at({0, 0, 0});
    // 9999 of 10000 leaves 1, which is still alive. The next hit of 1 brings it to exactly 0, and
    // that is already death.
    EXPECT_EQ(send_msg2(id, engine_sel.hit, 0, 9999), 1);
    EXPECT_EQ(player_dead, 0);
    EXPECT_EQ(send_msg2(id, engine_sel.hit, 0, 1), 0);
    EXPECT_EQ(player_dead, 1);
    // The level frame's sequence: the cockpit breaks up at 150, game over at 800.
    int break_ups = 0;
    // The hook does the breaking up here by freeing the player's cockpit, which is why the shape
    // is null afterwards.
    frame_hooks.break_up = [] { free_cockpit(bodyship_of(player_id)); };
    // The limit of 500 makes a sequence that never reaches game over fail the checks below instead
    // of hanging the test.
    for (int i = 0; i < 500 && !game_over; ++i) {
        player_death_sequence();
        if (break_up_done && !break_ups)
            break_ups = death_timer;
    }
    // The timer is read after the call in which the break-up happened, so it may already stand
    // past 150.
    EXPECT_GE(break_ups, 150);
    EXPECT_EQ(craft(id)->shape, nullptr) << "the body broke up";
    EXPECT_EQ(game_over, 1);
    // Not vulnerable: never dies.
    player_dead = game_over = 0;
    bodyship_constants.vulnerable = 0;
    const Object_id other = player_at({0, 0, 0});
    // The damage still counts, which gives 10000 - 20000 below zero, but player_dead stays 0.
    EXPECT_LT(send_msg2(other, engine_sel.hit, 0, 20000), 0);
    EXPECT_EQ(player_dead, 0);
}

TEST_F(Flight, LowStrengthWarningsByVoice)
{
    const Object_id id = player_at({0, 0, 0});
    // This leaves 900 of 10000 and brings the first warning. The 750 that follow leave 150 and
    // bring the critical one.
    send_msg2(id, engine_sel.hit, 0, 9100);
    EXPECT_TRUE(playing(game_sounds.war_loe));
    // Empties the mixer, so the second check hears only what the second hit started.
    sstage_kill_all();
    send_msg2(id, engine_sel.hit, 0, 750);
    EXPECT_TRUE(playing(game_sounds.war_crit));
}

}  // namespace

namespace {

// The pickup method is a lambda without captures, so it reports through these two variables.
// pickup_at sets them back to 0.
int pickups_taken = 0;
Object_id pickup_taker = 0;

class CraftPickups : public Flight {
protected:
    // Makes an opaque mobile whose pickup method only records who took it, and enters it in the
    // list of pickups. Make it after the craft but before the frames that are to find it.
    Object_id pickup_at(GVector at)
    {
        static sClass* cls = nullptr;
        cls = new_class(sizeof(sK_mobile_class), "TestPickup", sizeof(sK_mobile), k_mobile_class);
        add_method(cls, "pickup", 2, [](Object_id, Msg taker) -> Msg {
            ++pickups_taken;
            pickup_taker = static_cast<Object_id>(taker);
            return 1;
        });
        const Object_id id = new_object(cls);
        k_mobile_of(id)->pos = at;
        k_mobile_of(id)->alpha = 255;
        list_push_tail(static_cast<std::uintptr_t>(id), pickups_list);
        pickups_taken = 0;
        pickup_taker = 0;
        return id;
    }
};

TEST_F(CraftPickups, APickupInRangeIsDrawnInAndCollected)
{
    const Object_id p = player_at({0, 0, 0});
    const Object_id pickup = pickup_at({15000, 0, 0});  // inside twice the range of 10240
    fly(p, 8);
    ASSERT_EQ(craft(p)->pickup_target, pickup);
    EXPECT_EQ(craft(p)->pickup_timer, 800);
    // Outside the range itself: the timer waits.
    fly(p, 3);
    EXPECT_EQ(craft(p)->pickup_timer, 800);
    // Inside: 16 step units a frame, the pickup fading as it comes.
    k_mobile_of(pickup)->pos = {5000, 0, 0};
    // Ten frames of 16 step units take 160 off the timer. The opacity follows it: 640 x 255 / 800
    // = 204.
    fly(p, 10);
    EXPECT_EQ(craft(p)->pickup_timer, 800 - 160);
    EXPECT_EQ(k_mobile_of(pickup)->alpha, 640 * 255 / 800);
    // 40 x 16 = 640 brings the timer to 0 without a collection. It takes one more frame, which
    // finds less than a step left, to send the pickup message.
    fly(p, 40);
    EXPECT_EQ(pickups_taken, 0) << "taken when less than a frame's step is left";
    fly(p, 1);
    EXPECT_EQ(pickups_taken, 1);
    EXPECT_EQ(pickup_taker, p);
    EXPECT_EQ(craft(p)->pickup_target, 0);
}

TEST_F(CraftPickups, APickupBeyondTwiceTheRangeIsReleasedAtFullOpacity)
{
    const Object_id p = player_at({0, 0, 0});
    const Object_id pickup = pickup_at({5000, 0, 0});
    // At 5000 the pickup is within range from the start, so these frames both choose it and begin
    // to fade it. Without that the return to 255 would prove nothing.
    fly(p, 12);
    ASSERT_EQ(craft(p)->pickup_target, pickup);
    EXPECT_LT(k_mobile_of(pickup)->alpha, 255);
    // 30000 is beyond twice the range, 20480, where the craft lets go of its target.
    k_mobile_of(pickup)->pos = {30000, 0, 0};
    fly(p, 1);
    EXPECT_EQ(craft(p)->pickup_target, 0);
    EXPECT_EQ(k_mobile_of(pickup)->alpha, 255);
    EXPECT_EQ(pickups_taken, 0);
}

TEST_F(CraftPickups, WhatPickupsGiveStaysWithinItsBounds)
{
    struct Case {
        const char* message;
        std::int32_t amount;
        std::int32_t sBodyship::*field;
        std::int32_t before, after;
    };
    // Damage stops at 0, strength at 20000 and the pickup time at 160: 800 - 700 would be 100, so
    // 160 is kept. Each message has one case inside its limit and one past it.
    const Case cases[] = {
        {"strength_pickup", 200, &sBodyship::damage, 500, 300},
        {"strength_pickup", 900, &sBodyship::damage, 500, 0},
        {"inc_max_strength", 3000, &sBodyship::strength, 10000, 13000},
        {"inc_max_strength", 8000, &sBodyship::strength, 15000, 20000},
        {"dec_pickup_time", 100, &sBodyship::pickup_time, 800, 700},
        {"dec_pickup_time", 700, &sBodyship::pickup_time, 800, 160},
    };
    const Object_id p = player_at({0, 0, 0});
    for (const Case& c : cases) {
        // The member pointer sets the field the message changes, so one craft serves all cases in
        // any order.
        craft(p)->*c.field = c.before;
        send_msg2(p, getsym(c.message), c.amount, 0);
        EXPECT_EQ(craft(p)->*c.field, c.after) << c.message << " " << c.amount;
    }
}

}  // namespace

namespace {

Object_id next_node = 0;
int streaks = 0;
std::int32_t last_streak_life = 0;

TEST_F(Flight, ThePursuitTrailGoesBackAndStaysShort)
{
    // Reports a change only when the node differs from the one passed in. A craft that stays at
    // its node therefore gets 0 and adds nothing to the trail.
    robnav_nearest_hook = [](Object_id, Object_id* node) -> std::int32_t {
        if (*node == next_node)
            return 0;
        *node = next_node;
        return 1;
    };
    const Object_id p = player_at({0, 0, 0});
    // A, B, A, B, ...: going back drops the newest entry instead of growing.
    for (int i = 0; i < 40; ++i) {
        next_node = i % 2 ? 102 : 101;
        fly(p, 1);
        EXPECT_LE(craft(p)->pursuit_count, 3);
    }
    // 60 new nodes: the oldest fall off at 44.
    for (Object_id n = 200; n < 260; ++n) {
        next_node = n;
        fly(p, 1);
    }
    // The 60 nodes exceed the limit of 44 by 16, so the trail is cut whatever the first loop left
    // in it. The count field and the list itself have to agree.
    EXPECT_EQ(craft(p)->pursuit_count, PURSUIT_MAX);
    EXPECT_EQ(list_count(craft(p)->pursuit_list), static_cast<std::size_t>(PURSUIT_MAX));
    EXPECT_EQ(static_cast<Object_id>(craft(p)->pursuit_list->next->data), 259) << "newest first";
}

TEST_F(Flight, EngineStreaksEveryTenHundredthsWhileThrusting)
{
    new_particle_line_hook = [](Object_id, const GVector&, const GVector&, const sColour&, const sColour&,
                                std::int32_t, std::int32_t life, std::int32_t, std::int32_t) {
        ++streaks;
        last_streak_life = life;
    };
    const Object_id p = player_at({0, 0, 0});
    // Cleared once the craft exists, so only streaks from the frames below are counted.
    streaks = 0;
    fly(p, 1, 600);
    EXPECT_EQ(streaks, 2) << "a pair at once";
    // Four frames are 8 hundredths, short of the ten. The fifth completes them and brings the
    // second pair.
    fly(p, 4, 600);
    EXPECT_EQ(streaks, 2) << "then not before ten hundredths";
    fly(p, 1, 600);
    EXPECT_EQ(streaks, 4);
    EXPECT_EQ(last_streak_life, 20) << "the long forward pair while moving forwards";
    // These 40 hundredths would be time enough for further pairs if thrust were not required.
    fly(p, 20);
    EXPECT_EQ(streaks, 4) << "none without thrust";
}

}  // namespace

namespace {

TEST_F(Flight, AReplayItemWritesOnlyIntoALivePickup)
{
    const Object_id p = player_at({1000, 0, 0});
    const Object_id other = new_object(k_mobile_class);
    k_mobile_of(other)->pos = {9000, 0, 0};
    craft(p)->pickup_target = other;  // no pickup: a file may name any id
    craft(p)->pickup_timer = 300;
    sfile* f = sfopen(path, "item.txt", "w");
    ASSERT_NE(send_msg1(p, getsym("video_record_data"), to_msg(f)), 0);
    sfclose(f);
    // Cleared so that the 300 at the end can only come from the file.
    craft(p)->pickup_timer = 0;
    f = sfopen(path, "item.txt", "r");
    EXPECT_NE(send_msg1(p, engine_sel.video_replay, to_msg(f)), 0);
    sfclose(f);
    EXPECT_EQ(k_mobile_of(other)->pos.x, 9000) << "the object is left alone";
    EXPECT_EQ(craft(p)->pickup_timer, 300);
}

// A replayed frame shows the hit flash of its own timer, and a HUD key
// pressed while the replay plays changes the mode the frames recorded.
TEST_F(Flight, AReplayedFrameShowsItsFlashAndTheHudModeAskedForDuringTheReplay)
{
    struct Case {
        std::int32_t flash_on, timer, recorded_mode, request;
        std::int32_t fog_on, red, mode;
    };
    // Timer 10 gives a level of 129 and a red of 128. Timer 20 gives 257, and 255 x 257 / 256 is
    // still 255. Request 0 keeps the recorded mode; 1 or 2 replaces it. A red of -1 is not
    // checked.
    const Case cases[] = {
        {1, 10, 2, 0, 1, 255 * (10 * 256 / 20 + 1) / 256, 2},
        {1, 20, 1, 2, 1, 255, 2},
        {0, 0, 2, 1, 0, -1, 1},
    };
    const Object_id p = player_at({1000, 0, 0});
    for (const Case& c : cases) {
        craft(p)->flash_on = c.flash_on;
        craft(p)->flash_timer = c.timer;
        craft(p)->hud_mode = c.recorded_mode;
        sfile* f = sfopen(path, "flash.txt", "w");
        ASSERT_NE(send_msg1(p, getsym("video_record_data"), to_msg(f)), 0);
        sfclose(f);
        // Set to the opposite of what is expected, and the red to 7, so that the replay has to
        // write the values itself.
        hit_flash_visuals.fog_on = 1 - c.fog_on;
        hit_flash_visuals.fog_colour.red = 7;
        replay_hud_request = c.request;
        f = sfopen(path, "flash.txt", "r");
        EXPECT_NE(send_msg1(p, engine_sel.video_replay, to_msg(f)), 0);
        sfclose(f);
        EXPECT_EQ(hit_flash_visuals.fog_on, c.fog_on) << c.timer;
        if (c.red >= 0) {
            EXPECT_EQ(hit_flash_visuals.fog_colour.red, c.red) << c.timer;
        }
        EXPECT_EQ(craft(p)->hud_mode, c.mode) << c.request;
    }
    replay_hud_request = 0;
}

// The craft of the next level, or of the level begun again, keeps the HUD
// mode the craft had when it left.
TEST_F(Flight, ANewCraftTakesTheHudModeKeptFromTheLastOne)
{
    struct Case {
        std::int32_t kept, mode;
    };
    // A kept mode of 0 means that none was kept, and the craft starts in mode 2.
    for (const Case& c : {Case{1, 1}, Case{2, 2}, Case{0, 2}}) {
        // Has to be set before player_at, because the new craft takes the mode over as it is made.
        kept_ship.kept_hud_mode = c.kept;
        const Object_id p = player_at({1000, 0, 0});
        EXPECT_EQ(craft(p)->hud_mode, c.mode) << "kept " << c.kept;
    }
    kept_ship.kept_hud_mode = 0;
}

}  // namespace
