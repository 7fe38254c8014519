// Debris: shapes broken polygon by polygon and animations broken part by
// part, pieces flying out and ending, the probe that finds a wall, the
// animation share, and pieces as local effects of saves and replays.

#include "game/effects_fixture.h"

#include "World/anim.h"

#include <set>
#include <tuple>

namespace {

// Breaks shapes and animations into pieces, runs the pieces frame by frame and checks where they
// fly, what blast they end in and what they leave out of files. Shape nodes give one piece per
// polygon; animations give one piece per part, and a drawn part breaks into polygon pieces when it
// ends. The parts hold their animation through a counted share, which the last of them releases. A
// piece that has ended stays readable until world_flush_queues, so pieces() skips those already
// queued. Nodes must come from a drawn object, because the breaking works on its render element.
constexpr std::int32_t U = 1024;
using Point = std::tuple<std::int32_t, std::int32_t, std::int32_t>;

class Debris : public Effects {
protected:
    void SetUp() override
    {
        Effects::SetUp();
        // The shape directory is a global setting, so the previous one is kept for TearDown to put
        // back.
        old_dir = set_shape_dir(new_spath(dir.c_str(), nullptr));
    }
    void TearDown() override
    {
        // Objects go first, while the shapes and the directory set up for them are still in place.
        world_kill_all();
        world_flush_queues();
        set_shape_dir(old_dir);
        Effects::TearDown();
    }
    // A drawn object with the cube of the fixture at `at`.
    Object_id drawn_cube(GVector at = {0, 0, 20 * U})
    {
        const Object_id id = new_object(k_mobile_class);
        sK_mobile* m = k_mobile_of(id);
        m->shape = &shapes["wreck.fsd"]->shape;
        m->pos = at;
        // The draw message is what gives the object its render_node, which the shatter calls need.
        send_msg0(id, engine_sel.draw);
        return id;
    }
    static std::vector<Object_id> pieces()
    {
        std::vector<Object_id> out;
        for (Object_id id = 1; id < object_capacity(); ++id)
            if (bigexplode_of(id) && !(bigexplode_of(id)->status & BASE_QUEUED))
                out.push_back(id);
        return out;
    }
    // A piece's corners in the world.
    static std::set<Point> corners(const sBigExplode* p)
    {
        std::set<Point> out;
        const GElement* e = p->render_node;
        // Only the first polygon of the chain is read, as a piece made from a shape node holds
        // just one. Each corner is turned, scaled up by the element's shift and then moved to its
        // position.
        const GPolygon* poly = e->shape()->chain;
        for (int i = 0; i < poly->count; ++i) {
            GVector w;
            rotate_vector(poly->points[i]->pos, w, e->matrix);
            out.insert({e->position.x + (w.x << e->shift), e->position.y + (w.y << e->shift),
                        e->position.z + (w.z << e->shift)});
        }
        return out;
    }
    void run_until_gone(std::int32_t limit = 400)
    {
        // The limit keeps a piece that never ends from hanging the test; the caller then finds
        // pieces() not empty.
        for (int i = 0; i < limit && !pieces().empty(); ++i)
            play_frame();
    }
    // A wall across the flight path: one polygon element at depth z.
    void wall_at(std::int32_t z)
    {
        // The element refers to the mesh without owning it, so the mesh is kept in walls for as
        // long as the element stands.
        walls.push_back(Test_mesh::quad(-40 * U, -40 * U, 40 * U, 40 * U));
        add_split_shape(&walls.back()->mesh, {0, 0, z}, nullptr, 0, 0);
    }

    spath* old_dir = nullptr;
    std::vector<std::unique_ptr<Test_mesh>> walls;
};

TEST_F(Debris, AShatteredShapesPiecesHoldItsPointsFlyApartAndEnd)
{
    const Object_id owner = drawn_cube();
    GElement* node = k_mobile_of(owner)->render_node;
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(shatter_shape_nodes(node, 80, 20, 200, owner), 1);
    // The pieces have elements of their own, so the cube's can go; clearing the pointer keeps the
    // owner from reaching a removed element.
    remove_element(node);
    k_mobile_of(owner)->render_node = nullptr;
    const auto made = pieces();
    ASSERT_EQ(made.size(), 6u);
    std::set<Point> all;
    for (Object_id id : made) {
        const std::set<Point> c = corners(bigexplode_of(id));
        EXPECT_EQ(c.size(), 4u);
        all.insert(c.begin(), c.end());
    }
    std::set<Point> cube;
    // The three low bits of i pick the signs of x, y and z: 5 gives (U, -U, 21 * U). The six
    // pieces have 24 corners in all, but three faces meet at each corner, so the set holds 8.
    for (int i = 0; i < 8; ++i)
        cube.insert({(i & 1) ? U : -U, (i & 2) ? U : -U, 20 * U + ((i & 4) ? U : -U)});
    EXPECT_EQ(all, cube) << "together the pieces hold the shape's points";

    std::vector<std::int64_t> distance(made.size());
    for (int frame = 0; frame < 10; ++frame) {
        play_frame();
        for (std::size_t i = 0; i < made.size(); ++i) {
            const sBigExplode* p = bigexplode_of(made[i]);
            // Distance is the sum of the absolute offsets from the cube's centre. The stored
            // values start at 0, so the first frame only asks that a piece is off the centre, and
            // later frames that it has gone further.
            const std::int64_t d = std::llabs(p->pos.x) + std::llabs(p->pos.y) + std::llabs(p->pos.z - 20 * U);
            EXPECT_GT(d, distance[i]) << "each piece moves away";
            distance[i] = d;
            // Compares addresses: the element points at the piece's own matrix, so the tumble
            // shows without being copied.
            EXPECT_EQ(p->render_node->matrix, p->matrix);
        }
    }
    run_until_gone();
    EXPECT_TRUE(pieces().empty()) << "every piece ends after its life";
    EXPECT_TRUE(explosions().empty()) << "no wall in the way, no fireball";
    EXPECT_EQ(shatter_shape_nodes(nullptr, 80, 20, 200, owner), 0);
}

TEST_F(Debris, APieceFromTheCentreOnlyTumbles)
{
    GElement* e = new_element();
    e->position = {0, 0, 20 * U};
    // The bare element has no shape to give a direction away from its centre, so the speed of 80
    // has nothing to act along.
    const Object_id id = debris_from_element(e, 80, 20, 200, 0);
    ASSERT_NE(id, 0);
    const sBigExplode* p = bigexplode_of(id);
    // Taken by value, because the update turns the matrix behind the pointer.
    const GMatrix before = *p->matrix;
    play_frame();
    EXPECT_EQ(p->pos.z, 20 * U);
    EXPECT_EQ(p->velocity.x, 0);
    EXPECT_FALSE(std::equal(before.m, before.m + 9, p->matrix->m)) << "it tumbles";
    EXPECT_EQ(e->user, id);
}

TEST_F(Debris, TheProbeEndsAPieceAtAWallInAFireball)
{
    struct Case {
        bool owner_lives;
        std::int32_t radius;
        std::int32_t size;
    };
    // The blast grows with the radius, 5 at 4096 and 7 at 20000, but falls back to 4 at 40000, the
    // same as for a tiny 100. The first case destroys the owner before the update, so a piece must
    // manage without it.
    const Case cases[] = {{false, 40000, 4}, {true, 40000, 4}, {true, 4096, 5}, {true, 20000, 7}, {true, 100, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        wall_at(30 * U);
        const Object_id owner = new_object(k_mobile_class);
        const GVector from{0, 0, 20 * U}, ahead{0, 0, 4096};
        // The direction has length 4096, which stands for one. Left alone, 256 a hundredth over a
        // life of 1000 would carry the piece 250 units, far past the wall, so only the probe can
        // end it there.
        const Object_id id = new_debris(&from, &ahead, 256, 0, 1000, owner);
        attach_object(id);
        sBigExplode* p = bigexplode_of(id);
        p->radius = c.radius;
        if (!c.owner_lives)
            world_destroy_now(owner);
        gscreen.frame_counter = static_cast<std::uint32_t>(id);  // the probe's frame
        frame_step = 8 * frame_time;  // motion and life on one clock
        send_msg0(id, engine_sel.update);
        EXPECT_EQ(p->probed, 1);
        EXPECT_EQ(p->explode_mode, DEBRIS_FIREBALL);
        // The wall is 10 units from the start at 256 a hundredth: what is left
        // after this frame's move, less this frame's time.
        EXPECT_EQ(p->life, (10 * U - 256 * frame_time) / 256 - frame_time);
        for (int i = 0; i < 20 && !(p->status & BASE_QUEUED); ++i)
            send_msg0(id, engine_sel.update);
        EXPECT_NE(p->status & BASE_QUEUED, 0);
        const auto made = explosions();
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0]->size, c.size);
        EXPECT_EQ(made[0]->unrecorded, 1) << "a local effect";
        EXPECT_NEAR(made[0]->pos.z, 30 * U, 2 * U);
        // The wall's element goes before walls.clear() frees the mesh it refers to.
        remove_all_elements();
        world_kill_all();
        world_flush_queues();
        walls.clear();
    }
}

TEST_F(Debris, RandomLivesEndInBigBlasts)
{
    const Object_id owner = drawn_cube();
    ASSERT_EQ(shatter_shape_nodes_random(k_mobile_of(owner)->render_node, 1000, 20, 1000, owner), 1);
    EXPECT_EQ(shatter_shape_nodes_random(nullptr, 1000, 20, 0, owner), 0);
    for (Object_id id : pieces()) {
        const sBigExplode* p = bigexplode_of(id);
        EXPECT_EQ(p->explode_mode, DEBRIS_BIG_BLAST);
        // The lives are random, so only their grain and upper bound can be checked.
        EXPECT_EQ(p->life % 10, 0);
        EXPECT_LT(p->life, 2000);
    }
    // A life of 0 ends on the first update with a size-50 blast.
    const Object_id quick = pieces()[0];
    bigexplode_of(quick)->life = 0;
    send_msg0(quick, engine_sel.update);
    ASSERT_EQ(explosions().size(), 1u);
    EXPECT_EQ(explosions()[0]->size, 50);
}

TEST_F(Debris, AnAnimationBreaksIntoPartsThatShareItAndBreakAgain)
{
    // Two boxes, one per node of the animation.
    auto mesh = Test_mesh::cube(U);
    auto arm = Test_mesh::cube(U / 2);
    for (const GVector& p : arm->points)
        mesh->points.push_back({p.x + 2 * U, p.y, p.z});
    for (std::size_t i = 0; i < arm->polys.size(); ++i) {
        std::vector<std::int32_t> idx = arm->indices[i];
        for (auto& k : idx)
            k += 8;
        mesh->add_polygon(idx, arm->polys[i].normal);
    }
    mesh->finish();
    add_shape("robot.fsd", std::move(mesh));
    // Each node line carries 8 6, the points and polygons of one box, in the order the boxes were
    // joined. The arm's 2048 is the 2 * U its points were moved by.
    write("robot.fkf", "ZRQAnimation 1 2 0 40\nbody \"Body\" 8 6  0 0 0\n0 2  0 0 0\n40 End\n"
                       "body.arm \"Arm\" 8 6  0 0 0\n0 0  2048 0 0\n40 End\n");
    sAnim_node* anim = anim_load(&shapes["robot.fsd"]->shape, "robot.fkf");
    ASSERT_NE(anim, nullptr);
    const Object_id owner = new_object(k_mobile_class);
    k_mobile_of(owner)->pos = {0, 0, 30 * U};
    const GVector offset{0, 0, 0};
    // The animation passes to the pieces here, and the test must not free it afterwards.
    ASSERT_EQ(shatter_anim_parts(anim, 60, 11, 200, 400, owner, &offset), 1);
    const auto made = pieces();
    ASSERT_EQ(made.size(), 2u);
    const sBigExplode* first = bigexplode_of(made[0]);
    ASSERT_NE(first->split_share, nullptr);
    EXPECT_EQ(first->split_share, bigexplode_of(made[1])->split_share);
    EXPECT_EQ(first->split_share->count, 2);
    for (Object_id id : made) {
        const sBigExplode* p = bigexplode_of(id);
        EXPECT_NE(p->shape, nullptr);
        EXPECT_EQ(p->explode_mode, DEBRIS_FIREBALL);
        EXPECT_EQ(p->shatter_life, 400);
        EXPECT_GE(p->life, 200);
        // A part's life is 200 plus a random share: 200 * 99 / 256 is 77, so with the 1 allowed it
        // is at most 278.
        EXPECT_LE(p->life, 200 + 200 * 99 / 256 + 1);
    }
    // The first piece goes before its end: the animation stays for the other.
    Debris_share* share = first->split_share;
    world_destroy_now(made[0]);
    EXPECT_EQ(share->count, 1);
    // The other ends drawn: a fireball and polygon pieces of life 400.
    const Object_id last = made[1];
    // The part has to be drawn before it ends, because its polygon pieces are made from its render
    // element.
    send_msg0(last, engine_sel.draw);
    ASSERT_NE(bigexplode_of(last)->render_node, nullptr);
    bigexplode_of(last)->life = 0;
    send_msg0(last, engine_sel.update);
    EXPECT_EQ(explosions().size(), 1u);
    const auto second = pieces();
    // Both boxes have six polygons, so the count holds whichever part is left; the ended part is
    // queued and not counted.
    ASSERT_EQ(second.size(), 6u);
    for (Object_id id : second) {
        EXPECT_EQ(bigexplode_of(id)->life, 400);
        EXPECT_EQ(bigexplode_of(id)->owner, last);
        // A shatter_life of 0 stops the breaking at this second stage, and the silent mode spares
        // a blast for each polygon.
        EXPECT_EQ(bigexplode_of(id)->shatter_life, 0);
        EXPECT_EQ(bigexplode_of(id)->explode_mode, DEBRIS_SILENT);
    }
    // Destroys the ended part, the last holder of the share.
    world_flush_queues();
}

TEST_F(Debris, AnAnimationWithoutPartsIsFreedWithItsShare)
{
    write("empty.fkf", "ZRQAnimation 1 1 0 3\ngun \"gun\" 0 0 0 0 0\n-2 x\n");
    sAnim_node* anim = anim_load(&shapes["wreck.fsd"]->shape, "empty.fkf");
    ASSERT_NE(anim, nullptr);
    // The 1 says that the animation was taken over, not that pieces were made; the null animation
    // below gives 0.
    EXPECT_EQ(shatter_anim_parts(anim, 60, 11, 200, 400, 0, nullptr), 1);
    EXPECT_TRUE(pieces().empty());  // the sanitizer build finds a leak here if nothing freed it
    EXPECT_EQ(shatter_anim_parts(nullptr, 60, 11, 200, 400, 0, nullptr), 0);
}

TEST_F(Debris, PiecesAreLeftOutOfReplaysAndSavedGames)
{
    const Object_id owner = drawn_cube();
    shatter_shape_nodes(k_mobile_of(owner)->render_node, 80, 20, 200, owner);
    const Object_id piece = pieces()[0];
    write("frames.txt", "");
    sfile* f = sfopen(path, "frames.txt", "w");
    // The piece answers 1 as if it had been recorded, but writes nothing to the file.
    EXPECT_EQ(send_msg1(piece, engine_sel.video_record, to_msg(f)), 1);
    sfclose(f);
    ASSERT_NE(video_open_record("kill.rpl"), nullptr);
    send_msg0(piece, engine_sel.kill);  // shot down before its end
    video_close();
    EXPECT_EQ(read("frames.txt"), "");
    EXPECT_EQ(read("kill.rpl"), "") << "a piece's end is not recorded either";
    // A piece read from a saved game vanishes at the end of the frame.
    const Object_id loaded = load_copy(piece, (save(piece), "state.txt"));
    EXPECT_EQ(bigexplode_of(loaded)->render_node, nullptr);
    EXPECT_EQ(bigexplode_of(loaded)->shape, nullptr);
    world_flush_queues();
    // Loading queues the piece for removal, so it exists without a shape or an element until this
    // flush.
    EXPECT_FALSE(alive(loaded));
    // Pieces made while a replay plays are not hit by ray casts.
    write("empty.rpl", "");
    ASSERT_NE(video_open_replay("empty.rpl"), nullptr);
    const GVector at{0, 0, 0};
    EXPECT_NE(bigexplode_of(new_debris(&at, &at, 10, 1, 10, 0))->render_flags & EF_NOT_HIT, 0);
    video_close();
}

}  // namespace
