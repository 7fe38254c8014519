#include "shapeview/viewdisp.h"

#include <gtest/gtest.h>

#include <vector>

#include "Graph/graster.h"
#include "Graph/scene_fixture.h"

namespace {

TEST(ViewerDepthCompare, DeeperRangesGoFirstAndTiesKeepTheirOrder)
{
    struct Case {
        std::int32_t a_near, a_far, b_near, b_far;
        int answer;
    };
    const Case cases[] = {
        {20, 30, 0, 10, 1},   // a lies wholly behind b
        {0, 10, 20, 30, 0},   // a lies wholly in front of b
        {0, 30, 10, 20, 1},   // overlapping: a reaches deeper
        {10, 20, 0, 30, 0},   // overlapping: b reaches deeper
        {0, 30, 10, 30, 0},   // the same deepest point: the earlier stays first
        {5, 5, 5, 5, 0},
    };
    for (const Case& c : cases) {
        Poly_depth a{nullptr, c.a_near, c.a_far}, b{nullptr, c.b_near, c.b_far};
        EXPECT_EQ(c.answer, viewer_depth_compare(reinterpret_cast<std::uintptr_t>(&a),
                                                 reinterpret_cast<std::uintptr_t>(&b)))
            << c.a_near << ".." << c.a_far << " against " << c.b_near << ".." << c.b_far;
    }
}

class Sorted_draw : public Scene_test {};

// Two quads facing the viewer, one at z 0 and one at z 2000 (element units),
// put in the mesh in either order.
std::unique_ptr<Test_mesh> two_quads(bool far_first)
{
    auto m = std::make_unique<Test_mesh>();
    for (std::int32_t z : far_first ? std::vector<std::int32_t>{2000, 0} : std::vector<std::int32_t>{0, 2000}) {
        auto base = static_cast<std::int32_t>(m->points.size());
        for (GVector p : {GVector{-500, -500, z}, GVector{-500, 500, z}, GVector{500, 500, z}, GVector{500, -500, z}})
            m->points.push_back(p);
        m->add_polygon({base, base + 1, base + 2, base + 3}, {0, 0, -4096});
    }
    m->finish();
    return m;
}

TEST_F(Sorted_draw, TheDeeperPolygonIsDrawnFirstWhicheverComesFirst)
{
    for (bool far_first : {false, true}) {
        auto mesh = two_quads(far_first);
        GElement* e = add_shape_element(&mesh->mesh, {0, 0, 8000}, nullptr, 0, 0);
        viewer_set_sorted_draw(1, e);
        frame();
        std::vector<Recorded_call> drawn = polygons();
        ASSERT_EQ(2u, drawn.size()) << far_first;
        // The far quad projects smaller: its left edge lies nearer the centre.
        EXPECT_GT(drawn[0].vertices[0].x, drawn[1].vertices[0].x) << far_first;
        // The chain keeps the sorted order for the next frame.
        GPolygon* first = e->shape()->chain;
        ASSERT_TRUE(first && first->next);
        EXPECT_EQ(2000, first->points[0]->pos.z) << far_first;
        EXPECT_EQ(nullptr, first->next->next);
        remove_element(e);
    }
}

TEST_F(Sorted_draw, DepthIsTakenAfterTheElementsTurn)
{
    // Turned half a turn about y, the quad at z 2000 comes to the front.
    auto mesh = two_quads(true);
    GMatrix half = identity_matrix;
    half.m[0] = -4096;
    half.m[8] = -4096;
    GElement* e = add_shape_element(&mesh->mesh, {0, 0, 8000}, &half, 0, 0);
    viewer_set_sorted_draw(1, e);
    frame();
    EXPECT_EQ(0, e->shape()->chain->points[0]->pos.z);
    remove_element(e);
}

TEST_F(Sorted_draw, TheSwitchChoosesTheElementsDraw)
{
    auto mesh = two_quads(false);
    GElement* e = add_shape_element(&mesh->mesh, {0, 0, 8000}, nullptr, 0, 0);
    viewer_set_sorted_draw(1, e);
    EXPECT_EQ(e->draw, viewer_sorted_draw);
    viewer_set_sorted_draw(0, e);
    EXPECT_EQ(e->draw, draw_shape_element);
    viewer_set_sorted_draw(1, nullptr);  // no element: nothing
    remove_element(e);
}

}  // namespace
