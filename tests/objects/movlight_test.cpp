// Moving and varying lights over time: paths, the leg timing, activation,
// colour blending and stepping, the motor start, the guards and state lines.

#include "game/world_objects_fixture.h"

#include "Code/objects/light.h"
#include "Code/objects/movlight.h"
#include "framework/app_loop.h"

#include <vector>

namespace {

// One unit of a block's coordinates in world position units: a point at 10 lies 10240 from the
// light's base position.
constexpr std::int32_t U = 1024;

class Moving_lights : public World_objects {
protected:
    void SetUp() override
    {
        World_objects::SetUp();
        reset_lights();
        // A fixed seed keeps the random choices the same from run to run.
        seed_game_rand15(1);
        // Leg and colour times grow by this much per update, after the update has used them, so
        // the nth update after a start works at (n - 1) * 10.
        frame_time = 10;
    }
    void TearDown() override
    {
        frame_time = 0;
        World_objects::TearDown();
    }
    // The position goes in before the block is read, as the path's points are offsets from it.
    Object_id make(sClass* cls, const char* block, GVector at = {0, 0, 0})
    {
        Object_id id = new_object(cls);
        movlight_of(id)->pos = at;
        read_block(id, block);
        return id;
    }
    static void step(Object_id id, int n = 1)
    {
        for (int i = 0; i < n; ++i)
            send_msg0(id, engine_sel.update);
    }
    // Also used on varying lights, whose instances can therefore be read as moving lights as well.
    static const sLight* light(Object_id id) { return light_of(movlight_of(id)->light); }
};

TEST_F(Moving_lights, JumpingPathsLoopOrRunBackAndForth)
{
    struct Case {
        const char* block;
        // Point indexes before any update and then after each update from the second on. With
        // :cycles the path turns back at its ends, 2 to 1; without it, 2 wraps to 0.
        std::vector<std::int32_t> visits;
    };
    const Case cases[] = {
        {"( :points 3 0 0 0 10 0 0 20 0 0 :t_p_loc 10 :jumps :cycles )", {0, 1, 2, 1, 0, 1, 2}},
        {"( :points 3 0 0 0 10 0 0 20 0 0 :t_p_loc 10 :jumps )", {0, 1, 2, 0, 1, 2, 0}},
    };
    for (const Case& c : cases) {
        frame_time = 11;  // every update after the first leaves its point
        const Object_id m = make(movlight_class, c.block, {5 * U, 0, 0});
        std::vector<std::int32_t> seen{movlight_of(m)->point_index};
        // Runs at leg time 0, so it cannot leave point 0; the next runs at 11, past the 10 of
        // :t_p_loc.
        step(m);
        for (std::size_t i = 1; i < c.visits.size(); ++i) {
            step(m);
            seen.push_back(movlight_of(m)->point_index);
            EXPECT_EQ(movlight_of(m)->pos.x, 5 * U + seen.back() * 10 * U) << "points are offsets";
        }
        EXPECT_EQ(seen, c.visits) << c.block;
    }
}

TEST_F(Moving_lights, GlidingReachesTheNextPointOnlyWhenTheLegTimeExceedsIt)
{
    const Object_id m = make(movlight_class, "( :points 2 0 0 0 0 0 100 :t_p_loc 100 )");
    // Leg times 0 to 40: the last update is 40 of 100 along a leg of 100 units.
    step(m, 5);
    EXPECT_EQ(movlight_of(m)->pos.z, 40 * U);
    step(m, 6);  // the update at leg time 100
    EXPECT_EQ(movlight_of(m)->point_index, 0);
    EXPECT_EQ(movlight_of(m)->pos.z, 100 * U);
    step(m);  // 110 > 100
    EXPECT_EQ(movlight_of(m)->point_index, 1);

    update_lights();
    EXPECT_EQ(light(m)->pos.z, movlight_of(m)->pos.z) << "its light follows";
    EXPECT_EQ(light(m)->priority, 1);
}

TEST_F(Moving_lights, DeactivatedTwiceNeedsTwoActivations)
{
    const Object_id m = make(movlight_class, "( :points 2 0 0 0 0 0 100 :t_p_loc 100 )");
    send0(m, "deactivate");
    send0(m, "deactivate");
    // Activation is a count, going from 1 down to -1 here. One activate brings it to 0, which is
    // still off; the light's own count stops at 0.
    EXPECT_EQ(movlight_of(m)->on, -1);
    EXPECT_EQ(light(m)->on_count, 0);
    send0(m, "activate");
    step(m, 3);
    EXPECT_EQ(movlight_of(m)->leg_time, 0) << "still stopped";
    send0(m, "activate");
    step(m, 3);
    EXPECT_EQ(movlight_of(m)->leg_time, 30);
}

TEST_F(Moving_lights, ZeroCountsAndTimesAndBadIndexesAreGuarded)
{
    // Zero counts and times are raised to 1, and a start index of 40 on a one-point path falls
    // back to 0.
    const Object_id m = make(movlight_class, "( :points 0 :t_p_loc 0 :cur_state 40 7 :rand :t_p_hop 0 )");
    EXPECT_EQ(movlight_of(m)->point_count, 1);
    EXPECT_EQ(movlight_of(m)->t_p_loc, 1);
    EXPECT_EQ(movlight_of(m)->point_index, 0);
    EXPECT_EQ(movlight_of(m)->t_p_hop, 1);
    step(m, 5);
    const Object_id v = make(varlight_class, "( :colours 0 :t_p_colour 0 :randtime :times 0 :col_state 9 0 )");
    EXPECT_EQ(varlight_of(v)->colour_count, 1);
    EXPECT_EQ(varlight_of(v)->colour_index, 0);
    EXPECT_GE(varlight_of(v)->colour_times[0], 1);
    step(v, 30);
}

TEST_F(Moving_lights, RandomHopsStayAroundThePath)
{
    const Object_id m = make(movlight_class, "( :points 2 0 0 0 100 0 0 :t_p_loc 200 :rand :randx 2 :randy 2 :randz 2 )");
    // Sixty updates cover 600 time units at 200 per leg, enough to pass both ends of the path with
    // hops added on top.
    for (int i = 0; i < 60; ++i) {
        step(m);
        const GVector p = movlight_of(m)->pos;
        // A hop may run a frame past its end, so a little beyond the amplitude.
        ASSERT_GE(p.x, -4 * U);
        ASSERT_LE(p.x, 104 * U);
        ASSERT_LE(std::abs(p.y), 3 * U);
    }
}

TEST_F(Moving_lights, BlendingColoursMixByElapsedTime)
{
    const Object_id v =
        make(varlight_class, "( :colours 2 :colargb 255 255 0 0 8 0 255 0 0 255 10 0 :t_p_colour 100 )");
    step(v, 6);  // the sixth update blends at 50 of 100
    // Red falls from 255 and blue rises from 0 by 127, half of 255 rounded down, giving 128 and
    // 127; the range shift moves halfway from 8 to 10.
    EXPECT_EQ(light(v)->colour.red, 128);
    EXPECT_EQ(light(v)->colour.blue, 127);
    EXPECT_EQ(light(v)->range_shift, 9);
    step(v, 5);  // 100: still blending, at the end
    EXPECT_EQ(light(v)->colour.blue, 255);
    step(v);  // 110 > 100: the next colour
    EXPECT_EQ(varlight_of(v)->colour_index, 1);
    EXPECT_EQ(varlight_of(v)->next_colour, 0);
}

TEST_F(Moving_lights, SteppingColoursJumpWithTheirOwnFalloffAndRange)
{
    const Object_id v = make(varlight_class,
                             "( :colours 2 :colargb 0 10 20 30 8 1 0 40 50 60 11 3 :jumpscolours :times 20 30 )");
    EXPECT_EQ(light(v)->colour.red, 10);
    EXPECT_EQ(light(v)->falloff, 1);
    step(v, 3);  // elapsed 0, 10, 20: not yet over 20
    EXPECT_EQ(light(v)->colour.red, 10);
    // Elapsed 30 is over 20, so colour, falloff and range change together, and colour_time takes
    // the second colour's 30.
    step(v);
    EXPECT_EQ(light(v)->colour.red, 40);
    EXPECT_EQ(light(v)->falloff, 3);
    EXPECT_EQ(light(v)->range_shift, 11);
    EXPECT_EQ(varlight_of(v)->colour_time, 30);
}

TEST_F(Moving_lights, RandomColourWithOneColourKeepsIt)
{
    const Object_id v = make(varlight_class, "( :colours 1 :colargb 0 1 2 3 8 0 :randcolour )");
    EXPECT_EQ(varlight_of(v)->colour_index, 0);
    EXPECT_EQ(varlight_of(v)->next_colour, 0);
    step(v, 25);
    EXPECT_EQ(varlight_of(v)->colour_index, 0);
}

TEST_F(Moving_lights, MotorStartFlickersThenHalfThenFull)
{
    // The times below rest on this step: 10 * 8 = 80 for the flashes, and (10 + 5) * 8 = 120 for
    // the end of the half-strength stage.
    ASSERT_EQ(frame_step, 8);
    const Object_id v = make(varlight_class,
                             "( :colours 1 :colargb 0 200 100 50 8 0 :ma :flash_time 10 :half_strength_time 5 )");
    EXPECT_EQ(varlight_of(v)->flash_time, 80);
    EXPECT_EQ(varlight_of(v)->motor_end, 120);
    bool dark = false, lit = false;
    // The motor time gains frame_step per update: nine updates reach 73, inside the 80 of
    // flashing, the tenth 81 and the fifteenth 121.
    for (int i = 0; i < 9; ++i) {
        step(v);
        dark |= light(v)->colour.red == 0;
        lit |= light(v)->colour.red == 200;
    }
    EXPECT_TRUE(dark && lit) << "random flashes";
    step(v);  // motor time 81: half strength
    EXPECT_EQ(light(v)->colour.red, 100);
    EXPECT_EQ(light(v)->colour.blue, 25);
    step(v, 4);
    EXPECT_EQ(light(v)->colour.red, 100);
    step(v);  // 121: full
    EXPECT_EQ(light(v)->colour.red, 200);
    EXPECT_EQ(varlight_of(v)->colour_elapsed, 0) << "no colour cycle during the motor start";
}

TEST_F(Moving_lights, StateLinesRoundTripAndBadCountsAreRefused)
{
    const Object_id m = make(movlight_class, "( :points 3 0 0 0 10 0 0 20 5 0 :t_p_loc 50 :cycles :rand )");
    step(m, 7);
    expect_round_trip(m);
    const Object_id v = make(varlight_class, "( :colours 2 :colargb 1 2 3 4 5 0 6 7 8 9 10 4 :ma )");
    step(v, 3);
    expect_round_trip(v);

    save(m);
    std::string text = read_text("state.txt");
    // The point count line (after jumps, path_dir, t_p_loc) made 99.
    const std::string marker = "\n0\n1\n50\n3\n";
    const std::size_t at = text.find(marker);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, marker.size(), "\n0\n1\n50\n99\n");
    // The temporary stream closes at the end of this statement, so the altered text is written out
    // before sfopen reads it.
    std::ofstream(dir + "state.txt", std::ios::binary) << text;
    Object_id copy = new_object(movlight_class);
    sfile* f = sfopen(path, "state.txt", "r");
    char cls[64];
    // The load handler starts behind the class name, so that word is read off first.
    ASSERT_EQ(std::fscanf(f->stream, "%63s", cls), 1);
    EXPECT_EQ(send_msg1(copy, engine_sel.load_state, to_msg(f)), 0);
    sfclose(f);
}

TEST_F(Moving_lights, ReplayItemsPlayBack)
{
    const Object_id m = make(movlight_class, "( :points 2 0 0 0 0 0 100 :t_p_loc 100 )");
    // Moves z to 30 units, so a copy that kept its starting position would not match.
    step(m, 4);
    sfile* f = sfopen(path, "replay.txt", "w");
    ASSERT_NE(send_msg1(m, getsym("video_record_data"), to_msg(f)), 0);
    sfclose(f);
    // No block is read here, so the position can come only from the recording.
    const Object_id copy = new_object(movlight_class);
    f = sfopen(path, "replay.txt", "r");
    EXPECT_NE(send_msg1(copy, engine_sel.video_replay, to_msg(f)), 0);
    sfclose(f);
    EXPECT_EQ(movlight_of(copy)->pos.z, movlight_of(m)->pos.z);
    EXPECT_EQ(movlight_of(copy)->orientation.m[0], movlight_of(m)->matrix->m[0]);
}

}  // namespace
