// Particle clouds and streaks over frames: motion, age and end of life, the
// squares drawn by distance and age, their colours and settings, the owner
// that does not see its own, and the liquid streaks.

#include "game/effects_fixture.h"

#include "Graph/gdriver.h"


namespace {

// The number of squares goes by z / 32, so one U of distance is 32 of those steps and a cloud at
// 20 * U counts as 640.
constexpr std::int32_t U = 1024;

// Clouds and streaks made here stand still and start at once unless a test asks otherwise. A test
// can then set the age by hand, and squares() shows the effect of that age alone.
class Particles : public Effects {
protected:
    Object_id cloud(GVector at = {0, 0, 20 * U}, std::int32_t lifetime = 100, std::int32_t spread = 2,
                    std::int32_t delay = 0, Object_id owner = 0, std::int32_t growth = 0)
    {
        static const std::int32_t still[3] = {0, 0, 0};
        return spawn_particles(owner, &at, nullptr, still, delay, lifetime, &hot, &cold, growth, spread);
    }
    Object_id streak(GVector from, GVector to, std::int32_t spread = 0, std::int32_t lifetime = 100)
    {
        static const std::int32_t still[3] = {0, 0, 0};
        return new_particle_line(0, &from, &to, nullptr, still, 0, lifetime, &hot, &cold, 0, spread);
    }
    // The squares drawn by the last frame: their top-left corners in pixels and colours.
    struct Square {
        std::int32_t x, y;
        std::uint32_t colour;
        std::int32_t depth;
        bool operator==(const Square&) const = default;
    };
    // The recorder is cleared before the frame, so the result holds one draw only. Drawing leaves
    // an age set by hand as it is, which lets a test call this twice and compare the results.
    std::vector<Square> squares()
    {
        rd.clear();
        frame();
        std::vector<Square> out;
        for (const Recorded_call& c : rd.of("drv_polygon_3d")) {
            EXPECT_EQ(c.vertices.size(), 4u);
            // The first corner can stand for the whole square because the checks below require
            // equal sides and one depth for all corners.
            const GVertex& v = c.vertices[0];
            EXPECT_EQ(c.vertices[2].x - v.x, c.vertices[2].y - v.y) << "a square";
            for (const GVertex& corner : c.vertices)
                EXPECT_EQ(corner.z, v.z) << "a flat square";
            EXPECT_GE(v.z, 1) << "the depth buffer takes no depth of 0";
            // Vertex positions are in quarter pixels: a corner at x = 1282 is kept as pixel 320.
            out.push_back({v.x / 4, v.y / 4, v.colour, v.z});
        }
        return out;
    }
    // The squares one cloud at distance z draws at age 0: 4096 / d, d = z / 32.
    static std::int32_t fresh_count(std::int32_t z) { return 4096 / std::max(z / 32, 4); }

    // The two colours differ in each of blue, green and red, so a blend with its ends the wrong
    // way round would not give the expected value.
    sColour hot{0, 100, 250, 0};  // blue, green, red
    sColour cold{200, 40, 10, 0};
};

// The clock moves by 5 a frame, so the cloud lives through ages 5 to 30 and goes at 35, in the
// seventh frame. An age equal to the life is still alive.
TEST_F(Particles, ACloudMovesAgesAndEndsAfterItsLife)
{
    static const std::int32_t drift[3] = {10, -4, 0};
    const GVector at{0, 0, 20 * U};
    const Object_id id = spawn_particles(0, &at, nullptr, drift, 0, 30, &hot, &cold, 0, 2);
    ASSERT_NE(id, 0);
    const sParticle* p = particle_of(id);
    EXPECT_EQ(p->start_time, game_clock);
    EXPECT_EQ(p->radius, PARTICLE_RADIUS);
    EXPECT_GE(p->random_start, 0);
    EXPECT_LT(p->random_start, PARTICLE_RANDOM_TABLE);
    std::int32_t frames = 0;
    while (alive(id)) {
        // The age is worked out from game_clock less start_time, so the clock has to move before
        // the frame is played; otherwise the checks below would be one step ahead.
        game_clock += frame_time;
        play_frame();
        ++frames;
        // p points into the object and must not be read once the object is gone, hence the second
        // question to alive().
        if (alive(id)) {
            EXPECT_EQ(p->pos.x, 10 * frame_time * frames);
            EXPECT_EQ(p->pos.y, -4 * frame_time * frames);
            EXPECT_EQ(p->age, frame_time * frames);
        }
    }
    EXPECT_EQ(frames, 7) << "killed in the frame its age passes 30";
}

TEST_F(Particles, SquaresFallWithDistanceAndAgeAndTheCloudIsTheSameEachFrame)
{
    struct Case {
        std::int32_t z;
        std::int32_t age;
        std::int32_t spread;
        std::int32_t count;
    };
    // At 20 * U, 4096 / 640 gives 6 squares; at 60 * U, 4096 / 1920 gives 2. At age 50 of 100, f
    // is 128, so a spread of 4 gives 6 * 4 * 127 / 256 = 11. The spread counts only once the age
    // is above 0, which the first two rows hold with different spreads and one count.
    const Case cases[] = {
        {20 * U, 0, 2, fresh_count(20 * U)},   // at age 0 whatever the spread
        {20 * U, 0, 9, fresh_count(20 * U)},
        {60 * U, 0, 2, fresh_count(60 * U)},
        {20 * U, 50, 4, fresh_count(20 * U) * 4 * (255 - 128) / 256},
        {20 * U, 100, 4, 0},                   // f = 256: the end of life
        {20 * U, -5, 4, 0},                    // not started
        {PARTICLE_FAR + 1000, 0, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.z + c.age);
        const Object_id id = cloud({0, 0, c.z}, 100, c.spread);
        particle_of(id)->age = c.age;
        const auto first = squares();
        EXPECT_EQ(static_cast<std::int32_t>(first.size()), c.count);
        EXPECT_EQ(squares(), first) << "same age and start index, same cloud";
        // The kill only queues the cloud; the flush removes it, so the next case draws its own
        // cloud and no other.
        send_msg0(id, engine_sel.kill);
        world_flush_queues();
    }
}

TEST_F(Particles, SquaresLieAtTheDepthOfTheirCloud)
{
    // A cloud's squares are drawn at its distance, so walls in front of it
    // hide them; a farther cloud's squares lie deeper.
    std::int32_t depths[2] = {};
    for (int i = 0; i < 2; ++i) {
        const Object_id id = cloud({0, 0, (20 + 40 * i) * U}, 100, 2);
        const auto drawn = squares();
        ASSERT_FALSE(drawn.empty());
        depths[i] = drawn.front().depth;
        send_msg0(id, engine_sel.kill);
        world_flush_queues();
    }
    // A depth of 1 is the least a square may have. Being above it shows that the depth comes from
    // the distance and not from that lower limit.
    EXPECT_GT(depths[0], 1);
    EXPECT_GT(depths[1], depths[0]);
}

TEST_F(Particles, ColoursBlendByAgeAndTurnGreyUncoloured)
{
    const Object_id id = cloud({0, 0, 20 * U}, 100, 4);
    particle_of(id)->age = 25;  // f = 64
    // Red becomes (250 * 192 + 10 * 64) / 256 = 190, green 85 and blue 50.
    auto expected = [&](std::uint8_t a, std::uint8_t b) { return (a * (256 - 64) + b * 64) / 256; };
    const std::uint32_t r = expected(hot.red, cold.red), g = expected(hot.green, cold.green),
                        b = expected(hot.blue, cold.blue);
    const auto blended = squares();
    ASSERT_FALSE(blended.empty());
    EXPECT_EQ(blended[0].colour, 0xFF000000u | r << 16 | g << 8 | b);
    settings.uncoloured_particles = 1;
    // Grey is the mean of the colours after the blend, (190 + 85 + 50) / 3 = 108, so an uncoloured
    // cloud still changes with age.
    const std::uint32_t grey = (r + g + b) / 3;
    const auto greyed = squares();
    ASSERT_EQ(greyed.size(), blended.size());
    EXPECT_EQ(greyed[0].colour, 0xFF000000u | grey << 16 | grey << 8 | grey);
    EXPECT_EQ(greyed[0].x, blended[0].x) << "the same cloud";
}

TEST_F(Particles, NothingIsDrawnWithNoParticlesOrForTheOwnerOrBeforeTheStart)
{
    const Object_id viewer = new_object(k_mobile_class);
    set_viewer_object(viewer);
    const Object_id own = cloud({0, 0, 20 * U}, 100, 2, 0, viewer);
    const Object_id line_of_own = new_particle_line(viewer, &particle_of(own)->pos, &particle_of(own)->pos, nullptr,
                                                    nullptr, 0, 100, &hot, &cold, 0, 0);
    // A streak of age 0 is empty for any viewer, so without this the check would say nothing about
    // the owner.
    particle_of(line_of_own)->age = 10;
    EXPECT_TRUE(squares().empty()) << "the owner is the viewer";
    EXPECT_EQ(particle_of(own)->render_node, nullptr);

    const Object_id later = cloud({0, 0, 20 * U}, 100, 2, 50);
    EXPECT_EQ(particle_of(later)->start_time, game_clock + 50);
    // 10 of the 50 units of delay have passed, giving an age of 10 - 50 = -40. A negative age must
    // not draw, and must not count as the end of life either.
    game_clock += 10;
    send_msg0(later, engine_sel.update);
    EXPECT_EQ(particle_of(later)->age, -40);
    EXPECT_TRUE(alive(later));
    EXPECT_TRUE(squares().empty()) << "not started";

    const Object_id other = cloud();
    const Object_id line = streak({-5 * U, 0, 20 * U}, {5 * U, 0, 20 * U});
    particle_of(line)->age = 10;
    // Squares have to appear first, so that the empty result further down is known to come from
    // the setting.
    EXPECT_FALSE(squares().empty());
    settings.no_particles = 1;
    EXPECT_TRUE(squares().empty());
    EXPECT_EQ(particle_of(other)->render_node, nullptr);
    EXPECT_EQ(particle_of(line)->render_node, nullptr);
    set_viewer_object(0);
}

TEST_F(Particles, StateLinesRoundTripAndAZeroLifeFromAFileDrawsNothing)
{
    const Object_id id = cloud({U, 2 * U, 20 * U}, 80, 3, 0, 0, 40);
    particle_of(id)->age = 20;
    expect_round_trip(id);
    const Object_id copy = load_copy(id);
    const sParticle* c = particle_of(copy);
    EXPECT_EQ(c->lifetime, 80);
    EXPECT_EQ(c->spread_growth, 40);
    EXPECT_EQ(c->start_colour.red, hot.red);
    EXPECT_EQ(c->end_colour.blue, cold.blue);
    EXPECT_EQ(c->random_start, particle_of(id)->random_start);

    const Object_id line = streak({0, 0, 20 * U}, {U, U, 21 * U}, 3);
    partline_of(line)->growth_delay = 7;
    expect_round_trip(line);

    // Loaded from a file with a life of 0: drawn without dividing by it.
    world_kill_all();
    world_flush_queues();
    const Object_id dead_cloud = cloud({0, 0, 20 * U}, 0, 3);
    const Object_id dead_line = streak({0, 0, 20 * U}, {U, U, 21 * U}, 3, 0);
    // Age 10 is past a life of 0. The streak needs it as well, since at age 0 it would draw
    // nothing whatever its life.
    particle_of(dead_line)->age = particle_of(dead_cloud)->age = 10;
    EXPECT_TRUE(squares().empty());
}

// Both ends have the same depth, so equal steps along the line stay equal on the screen and a
// square's place t can be taken from x alone. Its y must then agree within 1.5 pixels, which
// leaves room for rounding.
TEST_F(Particles, AStreakLiesOnItsLineAtMostSixtyFourSquares)
{
    const GVector from{-8 * U, -2 * U, 20 * U}, to{8 * U, 3 * U, 20 * U};
    const Object_id id = streak(from, to, 0);
    EXPECT_TRUE(squares().empty()) << "nothing at age 0";
    particle_of(id)->age = 10;
    const auto on_line = squares();
    ASSERT_FALSE(on_line.empty());
    Projected_point a{}, b{};
    project_point(relative_to_viewer(from), &a, nullptr);
    project_point(relative_to_viewer(to), &b, nullptr);
    for (const Square& s : on_line) {
        // Spread 0: every square on the line between the projected ends.
        const double t = double(s.x - a.sx) / (b.sx - a.sx);
        EXPECT_GT(t, 0.0);
        EXPECT_LE(t, 1.0);
        EXPECT_NEAR(s.y, a.sy + t * (b.sy - a.sy), 1.5);
    }
    // Close by and widely spread it would draw thousands; 64 is the most.
    send_msg0(id, engine_sel.kill);
    world_flush_queues();
    const Object_id wide = streak({-U, 0, 2 * U}, {U, 0, 2 * U}, 200);
    particle_of(wide)->age = 1;
    EXPECT_LE(squares().size(), static_cast<std::size_t>(PARTLINE_SQUARES_MAX));
    // More than 32 squares shows that the streak is being cut at the limit and is not just a
    // sparse one.
    EXPECT_GT(squares().size(), 32u);
}

// After one frame of 5 both ends have risen by 20 * 5 = 100, the start to 100 and the far end to
// 1124, and pos goes with the start. The ages 10, 15 and 20 that follow pass the life of 12.
TEST_F(Particles, AStreakMovesBothEndsAndEndsAfterItsLife)
{
    static const std::int32_t rising[3] = {0, 20, 0};
    const GVector from{0, 0, 20 * U}, to{0, U, 20 * U};
    const Object_id id = new_particle_line(0, &from, &to, nullptr, rising, 0, 12, &hot, &cold, 4, 10);
    game_clock += frame_time;
    play_frame();
    const sPartline* p = partline_of(id);
    EXPECT_EQ(p->line_start.y, 20 * frame_time);
    EXPECT_EQ(p->line_end.y, U + 20 * frame_time);
    EXPECT_EQ(p->pos.y, p->line_start.y);
    for (int i = 0; i < 3; ++i) {
        game_clock += frame_time;
        play_frame();
    }
    EXPECT_FALSE(alive(id));
}

TEST_F(Particles, LiquidStreaksRiseInFrontOfTheViewerUntilStopped)
{
    const Object_id viewer = new_object(k_mobile_class);
    k_mobile_of(viewer)->pos = {5 * U, 0, 0};
    set_viewer_object(viewer);
    liquid_particles_step();
    EXPECT_EQ(liquid_streak_count(), 0) << "not running";
    start_liquid_particles();
    frame_step = 40;
    std::vector<Object_id> made;
    // Twelve steps of 40 make 480 units. The first call makes a streak and the fifth and ninth
    // make the others; the next would be due at the thirteenth.
    for (int i = 0; i < 12; ++i)
        liquid_particles_step();
    EXPECT_EQ(liquid_streak_count(), 3) << "one at once, then one per 160 step units";
    Object_id first = 0;
    for (Object_id id = 1; id < object_capacity(); ++id)
        if (const sPartline* p = partline_of(id)) {
            first = first ? first : id;
            made.push_back(id);
            EXPECT_EQ(p->owner, 0);
            EXPECT_EQ(p->lifetime, LIQUID_LIFETIME);
            EXPECT_EQ(p->velocity.y, 20);
            // The viewer stands at x = 5120, so a start may lie from -5120 to 15360: the range
            // moves with the viewer.
            EXPECT_GE(p->line_start.x, 5 * U - 10240);
            EXPECT_LE(p->line_start.x, 5 * U + 10240);
            EXPECT_GE(p->line_start.z, 1024);
            EXPECT_GE(p->line_end.y - p->line_start.y, 2048);
            EXPECT_EQ(p->start_colour.red, 255);
        }
    ASSERT_EQ(made.size(), 3u);
    // A streak that left the world is off the list: stopping kills only the others.
    forget_debris(first);
    world_destroy_now(first);
    stop_liquid_particles();
    EXPECT_FALSE(liquid_particles_running());
    world_flush_queues();
    for (Object_id id : made)
        EXPECT_FALSE(alive(id));
    start_liquid_particles();
    EXPECT_EQ(liquid_streak_count(), 0) << "a new list";
    // A streak freed without being forgotten: its id, taken by another
    // object, is not killed when the liquid stops.
    liquid_particles_step();
    ASSERT_EQ(liquid_streak_count(), 1);
    Object_id streak = 0;
    for (Object_id id = 1; id < object_capacity() && !streak; ++id)
        if (partline_of(id))
            streak = id;
    world_destroy_now(streak);
    const Object_id other = new_object(k_mobile_class);
    // The new object has to take over the freed id, or the last check on it would prove nothing.
    ASSERT_EQ(other, streak);
    attach_object(other);
    stop_liquid_particles();
    EXPECT_EQ(k_mobile_of(other)->status & BASE_QUEUED, 0);
    set_viewer_object(0);
}

}  // namespace
