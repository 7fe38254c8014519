// Moving walls: the way along the path over time, the points visited in each
// cycle mode, do_step, the mine, what the wall runs into pushed along, and
// the reader's refusals.

#include "game/structure_fixture.h"

#include "Code/objects/classdef.h"
#include "Code/objects/motion.h"

namespace {

std::vector<std::pair<Object_id, Msg>>* hits;

Msg note_hit(Object_id, Msg sender, Msg damage)
{
    hits->push_back({static_cast<Object_id>(sender), damage});
    return 0;
}

class MovWalls : public Structure {
protected:
    void SetUp() override
    {
        Structure::SetUp();
        hits = &hit_log;
        block = shape("block.fsd", Test_mesh::cube(4000));
    }
    Object_id wall(const char* keys, GVector at = {0, 0, 0})
    {
        return placed(movwall_class, at, block, keys);
    }
    // The points the wall stands at each time it finishes a segment.
    std::vector<std::int32_t> points_visited(Object_id id, int segments)
    {
        std::vector<std::int32_t> seen{movwall_of(id)->current_point};
        for (int n = 0; n < 5000 && static_cast<int>(seen.size()) <= segments; ++n) {
            const std::int32_t before = movwall_of(id)->current_point, path_time = movwall_of(id)->path_time;
            step({id});
            if (movwall_of(id)->current_point != before || movwall_of(id)->path_time < path_time)
                seen.push_back(movwall_of(id)->current_point);
        }
        return seen;
    }

    std::vector<std::pair<Object_id, Msg>> hit_log;
    sShape* block = nullptr;
};

TEST_F(MovWalls, TwoPointsThereAndBackInTwoSeconds)
{
    const Object_id id = wall(":path 0 0 0 100 10 0 0 100 ");
    const sMovWall* w = movwall_of(id);
    ASSERT_EQ(w->point_count, 2);
    EXPECT_EQ(w->points[1].x, 10240);
    EXPECT_EQ(w->velocity.x, 102);
    // 102 x 8 >> 3 per update; at 100 updates (one second) the wall is at point 1.
    for (int i = 0; i < 99; ++i)
        step({id});
    EXPECT_EQ(w->pos.x, 99 * 102);
    step({id});
    EXPECT_EQ(w->current_point, 1);
    EXPECT_EQ(w->pos.x, 10240);
    EXPECT_EQ(w->velocity.x, -102);
    for (int i = 0; i < 100; ++i)
        step({id});
    EXPECT_EQ(w->current_point, 0);
    EXPECT_EQ(w->pos.x, 0);
    // The render node goes with it.
    ASSERT_NE(w->render_node, nullptr);
}

TEST_F(MovWalls, PointsVisitedInEachMode)
{
    struct Case {
        const char* keys;
        std::vector<std::int32_t> visited;
    } const cases[] = {
        {":path 0 0 0 10 10 0 0 10 20 0 0 10 ", {0, 1, 2, 0, 1, 2}},
        {":cycles_back :path 0 0 0 10 10 0 0 10 20 0 0 10 ", {0, 1, 2, 1, 0, 1}},
        {":path 5 0 0 10 ", {0, 0, 0}},  // one point: standing, segment after segment
    };
    for (const Case& c : cases)
        EXPECT_EQ(points_visited(wall(c.keys), static_cast<int>(c.visited.size()) - 1), c.visited) << c.keys;
}

TEST_F(MovWalls, TurnsOnTheWayBackUndoThoseOfTheWayOut)
{
    const Object_id id = wall(":cycles_back :rots 0 90 0 0 45 0 0 0 0 :path 0 0 0 50 10 0 0 50 20 0 0 50 ");
    const GMatrix start = *movwall_of(id)->matrix;
    EXPECT_EQ(movwall_of(id)->rots[0].y, 163);  // trunc(90 x 182 x 0.01)
    points_visited(id, 4);  // 0, 1, 2, 1, 0
    const GMatrix& now = *movwall_of(id)->matrix;
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(now.m[i], start.m[i], 40) << i;
}

TEST_F(MovWalls, OnceOnlyAndStepByStepWaitForDoStep)
{
    const Object_id once = wall(":once_only :path 0 0 0 10 10 0 0 10 20 0 0 10 ");
    EXPECT_EQ(points_visited(once, 2), (std::vector<std::int32_t>{0, 1, 2}));
    const sMovWall* w = movwall_of(once);
    EXPECT_EQ(w->cycle_state, 1);
    EXPECT_EQ(w->velocity.x, 0);
    const GVector stopped = w->pos;
    step({once});
    EXPECT_EQ(w->pos.x, stopped.x);
    send2(once, "do_step", 0, 1);  // not its point: nothing
    EXPECT_EQ(w->cycle_state, 1);
    send2(once, "do_step", 0, 2);
    // It waits out the last segment's time, then runs from point 0 to the end again.
    EXPECT_EQ(points_visited(once, 3), (std::vector<std::int32_t>{2, 0, 1, 2}));
    EXPECT_EQ(w->cycle_state, 1);

    const Object_id steps = wall(":step_by_step :path 0 0 0 10 10 0 0 10 ");
    const sMovWall* s = movwall_of(steps);
    step({steps});
    EXPECT_EQ(s->pos.x, 0);  // stopped until told
    send2(steps, "do_step", 0, 0);
    for (int i = 0; i < 30; ++i)
        step({steps});
    EXPECT_EQ(s->current_point, 1);
    EXPECT_EQ(s->pos.x, 10240);  // exactly on the point
}

TEST_F(MovWalls, ItsBoxAndViewElementTravelWithIt)
{
    // A collideable block going +x at 102 a hundredth: what it stops is where it is now.
    const Object_id id = wall(":collideable :path 0 0 0 100 10 0 0 100 ", {0, 0, 20000});
    const sMovWall* w = movwall_of(id);
    for (int i = 0; i < 50; ++i)
        step({id});
    collvol_update_active(w->collvol);
    EXPECT_EQ(w->pos.x, 50 * 102);
    auto stops_at = [&](std::int32_t x) {
        return collvol_hit_test_all({x, 0, 20000}, {x, 0, 20100}, nullptr, nullptr, 0, 1, COLLVOL_STOPS_MOVERS);
    };
    EXPECT_EQ(stops_at(50 * 102 + 3900), id);
    EXPECT_EQ(stops_at(-3900), 0);  // inside where it started: gone from there
    // Its shape in the view stands there too: a craft flying at it bounces off its face.
    const Object_id m = mover_at({50 * 102 + 4000 + 1100, 0, 25000}, {-200, 0, 0});
    move_with_collision(m, 1024, 256);
    EXPECT_GT(k_mobile_of(m)->velocity.x, 0);
    EXPECT_GT(k_mobile_of(m)->pos.x, 50 * 102 + 4000);
}

TEST_F(MovWalls, AMineGoesOffOnceWhenTheCraftComesNear)
{
    sClass* craft = new_class(sizeof(sK_mobile_class), "Craft", sizeof(sK_mobile), k_mobile_class);
    add_methods(craft, {method("hit", note_hit)});
    player_id = new_object(craft);
    const Object_id mine = wall(":mine 10 750 :path 0 0 0 100 ", {0, 0, 0});
    const std::int32_t reach = 10240 + world_part_of(mine)->radius;
    k_mobile_of(player_id)->pos = {reach, 0, 0};
    step({mine});
    EXPECT_TRUE(hit_log.empty());
    k_mobile_of(player_id)->pos = {reach - 1, reach - 1, -(reach - 1)};
    step({mine});
    step({mine});
    EXPECT_EQ(hit_log, (std::vector<std::pair<Object_id, Msg>>{{mine, 750}}));
    EXPECT_TRUE(world_part_of(mine)->status & BASE_QUEUED);
}

TEST_F(MovWalls, ActivationAndDamage)
{
    const Object_id id = wall(":on 0 :path 0 0 0 10 10 0 0 10 ");
    step({id});
    EXPECT_EQ(movwall_of(id)->pos.x, 0);
    send0(id, "activate");
    send0(id, "activate");
    EXPECT_EQ(movwall_of(id)->on, 1);
    step({id});
    EXPECT_NE(movwall_of(id)->pos.x, 0);
    send2(id, "hit", 0, 100000);
    EXPECT_FALSE(world_part_of(id)->status & BASE_QUEUED);  // a MovWall takes no damage

    const Object_id d = placed(movwalld_class, {0, 0, 0}, block, ":strength 100 :explode :path 0 0 0 10 ");
    send2(d, "hit", 0, 60);
    EXPECT_EQ(movwall_of(d)->strength, 40);
    send2(d, "hit", 0, 40);
    EXPECT_TRUE(world_part_of(d)->status & BASE_QUEUED);
    ASSERT_EQ(explosions().size(), 1u);
    EXPECT_EQ(explosions()[0].size, 4);
}

TEST_F(MovWalls, ReaderRefusesPathsItCannotRun)
{
    struct Case {
        const char* keys;
        const char* stop;
    } const cases[] = {
        {":on 1 ", "Insufficient path parameters (shape block.fsd)"},
        {":path 0 0 0 ", "Insufficient path parameters (shape block.fsd)"},
        {":path 0 0 0 10 :on 1 1 1 ", "Insufficient path parameters (shape block.fsd)"},
        {":path 0 0 0 10 5 0 0 0 ", "(shape block.fsd): path point 1 has time 0, below 1"},
    };
    for (const Case& c : cases)
        EXPECT_NE(stop_message([&] { wall(c.keys); }).find(c.stop), std::string::npos) << c.keys;
    // A current point beyond the path is taken as its last.
    EXPECT_EQ(movwall_of(wall(":curpoint 7 :path 0 0 0 10 10 0 0 10 "))->current_point, 1);
}

TEST_F(MovWalls, StateRoundTripsAndRefusesBadCounts)
{
    const Object_id id = wall(":cycles_back :pathtime 30 :rots 0 90 0 0 0 0 :path 0 0 0 10 10 0 0 20 ");
    step({id});
    expect_round_trip(id);
    std::string text;
    for (char c : save(id))
        if (c != '\r')
            text += c;
    const std::string count = "\n2\n0 0 0\n";
    const std::size_t at = text.find(count);
    ASSERT_NE(at, std::string::npos);
    for (const char* bad : {"\n-2\n0 0 0\n", "\n999999\n0 0 0\n"}) {
        write("bad.txt", std::string(text).replace(at, count.size(), bad));
        const Object_id copy = new_object(movwall_class);
        sfile* f = sfopen(path, "bad.txt", "r");
        char cls[64];
        ASSERT_EQ(std::fscanf(f->stream, "%63s", cls), 1);
        EXPECT_EQ(send1(copy, "load_state", to_msg(f)), 0) << bad;
        sfclose(f);
    }
}

}  // namespace
