/*
 * Checks the code that breaks elements into pieces, scales them and rebuilds their normals. Each
 * test builds a small mesh, adds an element made from it and reads the outcome back through the
 * element's polygon chain. Breaking returns a list of new elements that exist beside the source,
 * so the tests flatten that list into a vector before looking at single pieces. Tests that break
 * in a loop remove the pieces before the next pass.
 */
#include "Graph/gedit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "core/list.h"
#include "Graph/gmatrix.h"
#include "scene_fixture.h"

namespace {

using EditTest = Scene_test;

// The list is circular and its head carries no element, so the walk starts at list->next and ends
// on returning to the head. An empty list gives an empty vector. List order is kept, which is why
// pieces[0] can stand for the first face.
std::vector<GElement*> elements_of(sList_node* list)
{
    std::vector<GElement*> out;
    for (sList_node* n = list->next; n != list; n = n->next)
        out.push_back(reinterpret_cast<GElement*>(n->data));
    return out;
}

// Follows the null-terminated next links; a shape with an empty chain counts 0.
int chain_length(const GElement* e)
{
    int n = 0;
    for (const GPolygon* p = e->shape()->chain; p; p = p->next)
        ++n;
    return n;
}

TEST_F(EditTest, BreakingACubeIntoDebris)
{
    auto cube = Test_mesh::cube(1000);
    GElement* e = add_shape_element(&cube->mesh, {0, 0, 20000}, nullptr, 5, 0);
    // A double-sided piece carries a second polygon for its back, so its chain is 2 long instead
    // of 1.
    struct Case {
        std::int32_t double_sided;
        int polygons;
    };
    for (const Case c : {Case{1, 2}, Case{0, 1}}) {
        sList_node* list = break_shape_element(e, c.double_sided);
        ASSERT_NE(list, nullptr);
        const auto pieces = elements_of(list);
        ASSERT_EQ(pieces.size(), 6u);
        for (GElement* piece : pieces) {
            EXPECT_EQ(piece->state, E_SHAPE);
            EXPECT_EQ(chain_length(piece), c.polygons);
            EXPECT_EQ(piece->user, 5);
            EXPECT_EQ(piece->matrix, nullptr);
            EXPECT_GT(piece->bucket, 0);
        }
        // The front face's piece sits at its face centre, points re-centred.
        const GPolygon* front = pieces[0]->shape()->chain;
        // The cube reaches 1000 from its centre, so the front face lies at 20000 - 1000 = 19000.
        // With the position moved there, the face's own points drop to z 0.
        EXPECT_EQ(pieces[0]->position.z, 19000);
        EXPECT_EQ(front->points[0]->pos.z, 0);
        if (c.double_sided) {
            // The back uses the same point objects in reverse order: its second corner is the
            // front's fourth. That turns the winding round, and the normal with it.
            const GPolygon* back = front->next;
            EXPECT_EQ(back->normal.z, 4096);
            EXPECT_EQ(back->points[0], front->points[0]);
            EXPECT_EQ(back->points[1], front->points[3]);
        }
        // The pointers were copied out of the list, so the pieces can be removed first and the
        // list freed afterwards.
        for (GElement* piece : pieces)
            remove_element(piece);
        list_free(list);
    }
    EXPECT_EQ(chain_length(e), 6);  // the source is left as it was
    // Each breaking routine takes its own kind of element and answers null for the other kind, as
    // it does for a null element.
    EXPECT_EQ(break_split_element(e, 0), nullptr);
    EXPECT_EQ(break_shape_element(nullptr, 0), nullptr);
}

TEST_F(EditTest, BreakingASplitShapeGivesOnePiecePerPart)
{
    auto cube = Test_mesh::cube(1000);
    GElement* split = add_split_shape(&cube->mesh, {0, 0, 20000}, nullptr, 5, 0);
    EXPECT_EQ(break_shape_element(split, 0), nullptr);
    sList_node* list = break_split_element(split, 0);
    ASSERT_NE(list, nullptr);
    const auto pieces = elements_of(list);
    ASSERT_EQ(pieces.size(), 6u);
    EXPECT_EQ(pieces[0]->position.z, 19000);
    list_free(list);
}

// A piece drawn with the shape's matrix covers its polygon where the shape
// showed it: position + M p of each piece point is where the shape's own
// point lay, whole shape or split, turned or not.
TEST_F(EditTest, PiecesTakingTheShapesMatrixLieWhereTheShapeShowedThem)
{
    auto cube = Test_mesh::cube(1000);
    struct Case {
        const char* what;
        bool split;
        // A full turn is 0x10000, so 0x2000 is 45 degrees; the x turn below is half of that, 22.5
        // degrees.
        GAngle turn;
    };
    const Case cases[] = {
        {"whole, unturned", false, 0}, {"whole, turned", false, 0x2000},
        {"split, unturned", true, 0},  {"split, turned", true, 0x2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The matrix lives for one pass and its address goes to the element, so pieces and source
        // are removed before the pass ends.
        GMatrix m = identity_matrix;
        matrix_rotate_y(&m, c.turn);
        matrix_rotate_x(&m, c.turn / 2);
        const GVector at{300, -200, 20000};
        GElement* e = c.split ? add_split_shape(&cube->mesh, at, &m, 5, 0) : add_shape_element(&cube->mesh, at, &m, 5, 0);
        sList_node* list = c.split ? break_split_element(e, 0) : break_shape_element(e, 0);
        ASSERT_NE(list, nullptr);
        const auto pieces = elements_of(list);
        ASSERT_EQ(pieces.size(), 6u);
        for (GElement* piece : pieces) {
            // The pieces are broken single-sided, so the first polygon of the chain is the whole
            // piece.
            const GPolygon* p = piece->shape()->chain;
            for (int i = 0; i < p->count; ++i) {
                GVector drawn;
                rotate_vector(p->points[i]->pos, drawn, &m);
                drawn = {drawn.x + piece->position.x, drawn.y + piece->position.y, drawn.z + piece->position.z};
                // Some corner of the cube, turned and placed, is that point.
                bool found = false;
                // Pieces are not matched to particular faces: it is enough that each drawn point
                // coincides with one of the cube's corners.
                for (const GVector& q : cube->points) {
                    GVector want;
                    rotate_vector(q, want, &m);
                    // Both sides are integer results reached by different steps, one through the
                    // face centre and one directly, so they may differ by a few units.
                    found = found || (std::abs(want.x + at.x - drawn.x) <= 3 && std::abs(want.y + at.y - drawn.y) <= 3 &&
                                      std::abs(want.z + at.z - drawn.z) <= 3);
                }
                EXPECT_TRUE(found) << drawn.x << "," << drawn.y << "," << drawn.z;
            }
            remove_element(piece);
        }
        list_free(list);
        remove_element(e);
    }
}

// Each corner belongs to three faces. Scaling once per polygon instead of once per point would
// take a coordinate from 1000 to 8000 instead of 2000.
TEST_F(EditTest, ScalingMovesEachSharedPointOnceAndTheBox)
{
    auto cube = Test_mesh::cube(1000);
    GElement* e = add_shape_element(&cube->mesh, {0, 0, 20000}, nullptr, 0, 0);
    const std::int32_t radius = e->radius;
    scale_element(e, 2.0);
    // The set holds addresses, so a point reached through several polygons is checked once.
    std::set<GPoint*> points;
    for (const GPolygon* p = e->shape()->chain; p; p = p->next)
        for (int i = 0; i < 4; ++i)
            points.insert(p->points[i]);
    for (const GPoint* q : points) {
        EXPECT_EQ(std::abs(q->pos.x), 2000);
        EXPECT_EQ(std::abs(q->pos.z), 2000);
    }
    EXPECT_EQ(e->radius, radius * 2);
    EXPECT_EQ(e->box_max.x, 2000);
    EXPECT_EQ(e->box_min.y, -2000);
    // A null element is answered with 1.
    EXPECT_EQ(scale_element(nullptr, 2.0), 1);
}

TEST_F(EditTest, PointNormalsOfACube)
{
    auto cube = Test_mesh::cube(1000);
    GElement* e = add_shape_element(&cube->mesh, {0, 0, 20000}, nullptr, 0, 0);
    compute_point_normals(e);
    // Corner 0 (-, -, -): the sum of three face normals, normalised by the
    // approximate length 4096 + 1024 + 1024.
    const GPoint* corner = e->shape()->chain->points[0];
    // The summed normal is -4096 on each axis, and -4096 * 4096 / 6144 truncates to -2730. An
    // exact unit normal would have about -2365, so the approximate length leaves this one somewhat
    // long.
    EXPECT_EQ(corner->normal.x, -4096 * 4096 / 6144);
    EXPECT_EQ(corner->normal.y, -4096 * 4096 / 6144);
    EXPECT_EQ(corner->normal.z, -4096 * 4096 / 6144);
}

TEST_F(EditTest, RefreshRecomputesNormalsOfShapes)
{
    auto mesh = std::make_unique<Test_mesh>();
    // The first three points lie in the plane z = 0, so the triangle's true normal runs along z.
    // The stored {1, 2, 3} differs from it, so a refresh that did nothing would show.
    mesh->points = {{0, 0, 0}, {1000, 0, 0}, {0, 1000, 0}, {5, 5, 5}};
    mesh->add_polygon({0, 1, 2}, {1, 2, 3});
    mesh->add_polygon({0, 3}, {7, 8, 9});
    mesh->finish();
    GElement* e = add_shape_element(&mesh->mesh, {0, 0, 20000}, nullptr, 0, 0);
    refresh_element(e);
    const GPolygon* tri = e->shape()->chain;
    EXPECT_EQ(tri->normal.x, 0);
    EXPECT_EQ(tri->normal.y, 0);
    // The sign depends on the winding, so just the size is checked.
    EXPECT_EQ(std::abs(tri->normal.z), 4096);
    EXPECT_EQ(tri->next->normal.x, 7);  // two-point polygons keep theirs
    // An element that is not a shape must end in Stopped with this message; a normal return
    // reaches FAIL instead.
    GElement* part = add_callback_element(nullptr, {0, 0, 0}, nullptr, 10, 0, 0);
    try {
        refresh_element(part);
        FAIL() << "no stop";
    } catch (const Stopped& s) {
        EXPECT_EQ(s.message, "Element type is not E_SHAPE in refresh element");
    }
}

}  // namespace
