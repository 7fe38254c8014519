/*
 * Checks ray casts and sphere queries against a small scene: a wall made as a split shape at z =
 * 20000 and a cube, added as one shape, whose front face lies at z = 39000. The fixture builds
 * both and runs a frame before a test starts. Sphere queries hand each contact to a callback,
 * whose result decides whether the search ends there, and the callbacks log what they get in a
 * shared list that the tests read.
 */
#include "Graph/gray.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/list.h"
#include "Graph/gmatrix.h"
#include "scene_fixture.h"

namespace {

// Grows across queries, so a test that counts contacts after an earlier hit has to clear it first.
std::vector<std::pair<void*, std::int32_t>> contacts;
std::int32_t accept_contact(void* hit, std::int32_t distance, const GVector&)
{
    contacts.push_back({hit, distance});
    return 1;
}
// Returning 0 turns the contact down, so the search goes on and can log further contacts before it
// returns null.
std::int32_t refuse_contact(void* hit, std::int32_t distance, const GVector&)
{
    contacts.push_back({hit, distance});
    return 0;
}

// The part list begins with a head node, so the first part hangs on next. The split must have at
// least one part.
GElement* first_part(GElement* split)
{
    return reinterpret_cast<GElement*>(split->shape()->parts->next->data);
}

class RayTest : public Scene_test {
protected:
    std::unique_ptr<Test_mesh> wall = Test_mesh::quad(-2000, -2000, 2000, 2000);
    std::unique_ptr<Test_mesh> cube = Test_mesh::cube(1000);
    GElement* wall_part = nullptr;
    GElement* box = nullptr;

    void SetUp() override
    {
        Scene_test::SetUp();
        contacts.clear();
        wall_part = first_part(add_split_shape(&wall->mesh, {0, 0, 20000}, nullptr, 1, 0));
        box = add_shape_element(&cube->mesh, {0, 0, 40000}, nullptr, 2, 0);
        frame();  // shape chains take their drawing order
    }
};

TEST_F(RayTest, NearestHitMissAndRange)
{
    struct Case {
        GVector start, direction;
        std::int32_t range;
        std::intptr_t user;  // 0: no hit
        GVector point;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 4096}, 100000, 1, {0, 0, 20000}},
        {{500, -300, 0}, {0, 0, 4096}, 100000, 1, {500, -300, 20000}},
        {{0, 0, 0}, {0, 0, 4096}, 10000, 0, {0, 0, 0}},             // beyond the range
        {{0, 0, 30000}, {0, 0, -4096}, 100000, 0, {0, 0, 0}},       // from behind the wall
        {{-5000, 0, 20000}, {4096, 0, 0}, 100000, 0, {0, 0, 0}},    // parallel to the wall
        {{3000, 0, 0}, {0, 0, 4096}, 100000, 0, {0, 0, 0}},         // beside everything
        {{500, 0, 25000}, {0, 0, 4096}, 100000, 2, {500, 0, 39000}}, // the cube's front face
    };
    for (const Case& c : cases) {
        // The 9s lie outside the tolerance of 2 around zero, so a miss passes only if the cast
        // sets both the hit point and the normal to zero.
        GVector hit{9, 9, 9}, normal{9, 9, 9};
        GElement* e = ray_cast(c.start, c.direction, c.range, hit, &normal);
        EXPECT_EQ(e ? e->user : 0, c.user) << c.start.x << "," << c.start.z;
        EXPECT_NEAR(hit.x, c.point.x, 2);
        EXPECT_NEAR(hit.y, c.point.y, 2);
        EXPECT_NEAR(hit.z, c.point.z, 2);
        if (e)
            EXPECT_EQ(normal.z, -4096);
        else
            EXPECT_EQ(normal.z, 0);
    }
}

TEST_F(RayTest, ElementsNotToBeHitAreSkippedByEveryQuery)
{
    wall_part->flags |= EF_NOT_HIT;
    GVector hit;
    GElement* e = ray_cast({0, 0, 0}, {0, 0, 4096}, 100000, hit, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e, box);
    EXPECT_EQ(ray_cast_polygons({0, 0, 0}, {0, 0, 4096}, 100000, hit, nullptr), nullptr);
    EXPECT_EQ(ray_cast_any({0, 0, 0}, {0, 0, 4096}, 100000, hit, nullptr), box);
    EXPECT_EQ(sphere_query(nullptr, {0, 0, 19500}, 800, SPHERE_POLYGON_CONTACT, accept_contact), nullptr);
}

TEST_F(RayTest, PolygonOnlyAndBoundsQueries)
{
    GVector hit, normal;
    EXPECT_EQ(ray_cast_polygons({500, 0, 25000}, {0, 0, 4096}, 100000, hit, nullptr), nullptr);
    GElement* e = ray_cast_bounds({500, 0, 25000}, {0, 0, 4096}, 100000, hit, &normal);
    ASSERT_EQ(e, box);
    // The hit lies on the plane through the element's position facing the
    // start; the normal points back along the unit direction to the start.
    EXPECT_GT(normal.z, 4000);
    // From the start to the box is (-500, 0, 15000), which scaled to length 4096 is about (-136,
    // 0, 4094).
    EXPECT_LT(normal.x, 0);
    // The plane passes through (0, 0, 40000) at right angles to the line from the start, so at x =
    // 500 the ray meets it 500 * 500 / 15000, about 17, beyond 40000.
    EXPECT_NEAR(hit.z, 40000, 100);
}

TEST_F(RayTest, EqualDistancesKeepTheFirstFound)
{
    auto twin = Test_mesh::quad(-2000, -2000, 2000, 2000);
    GElement* second = first_part(add_split_shape(&twin->mesh, {0, 0, 20000}, nullptr, 3, 0));
    GVector hit;
    GElement* e = ray_cast({0, 0, 0}, {0, 0, 4096}, 100000, hit, nullptr);
    EXPECT_EQ(e, wall_part);
    EXPECT_NE(e, second);
}

// A part is hit where its matrix shows it, also once the matrix has turned.
TEST_F(RayTest, TurnedPartsAreMetWhereTheirMatrixPutsThem)
{
    // The ray at x = 2000 runs through the wall's edge at the same depth as the new quad, so the
    // wall must be taken out of the search.
    wall_part->flags |= EF_NOT_HIT;
    box->flags |= EF_NOT_HIT;
    auto side = Test_mesh::quad(1000, -1000, 3000, 1000);  // off its own origin, facing -z
    GMatrix m = identity_matrix;
    GElement* split = add_split_shape(&side->mesh, {0, 0, 20000}, &m, 7, 0);
    struct Case {
        GAngle turn;
        GVector start, direction;
        bool hit;
        GVector point;
        std::int32_t normal_z;
    };
    // A half turn moves the quad from x 1000..3000 to -3000..-1000 and makes it face +z. The old
    // ray then misses, and one coming from the far side at x = -2000 hits.
    const Case cases[] = {
        {0x0000, {2000, 0, 0}, {0, 0, 4096}, true, {2000, 0, 20000}, -4096},
        {0x8000, {2000, 0, 0}, {0, 0, 4096}, false, {0, 0, 0}, 0},
        {0x8000, {-2000, 500, 40000}, {0, 0, -4096}, true, {-2000, 500, 20000}, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.turn);
        // Each turn starts from identity; otherwise the two half turns would add up to a whole
        // one.
        m = identity_matrix;
        matrix_rotate_y(&m, c.turn);
        move_element(split, {0, 0, 20000}, &m);
        frame();
        GVector hit, normal;
        GElement* e = ray_cast(c.start, c.direction, 100000, hit, &normal);
        ASSERT_EQ(e != nullptr, c.hit);
        if (!e)
            continue;
        EXPECT_EQ(e->user, 7);
        EXPECT_NEAR(hit.x, c.point.x, 4);
        EXPECT_NEAR(hit.y, c.point.y, 4);
        EXPECT_NEAR(hit.z, c.point.z, 4);
        EXPECT_NEAR(normal.z, c.normal_z, 4);
        // A sphere 500 in front of the face touches it there.
        contacts.clear();
        const GVector centre{c.point.x, c.point.y, c.point.z + (c.normal_z > 0 ? 500 : -500)};
        EXPECT_EQ(sphere_query(nullptr, centre, 800, SPHERE_POLYGON_CONTACT, accept_contact), first_part(split));
        ASSERT_EQ(contacts.size(), 1u);
        EXPECT_NEAR(contacts[0].second, 500, 4);
    }
}

TEST_F(RayTest, PointsOnAnEdgeAreInside)
{
    const GPolygon* p = wall_part->polygon();
    const GVector& a = p->points[0]->pos;
    const GVector& b = p->points[1]->pos;
    // The midpoint takes its x from a alone, which puts it on the edge only because a and b share
    // that x. Likewise a.x - 1 is outside because a is on the left side.
    EXPECT_TRUE(point_in_polygon(p, {a.x, (a.y + b.y) / 2, 0}));
    EXPECT_TRUE(point_in_polygon(p, a));
    EXPECT_FALSE(point_in_polygon(p, {a.x - 1, 0, 0}));
    EXPECT_TRUE(point_in_polygon_coarse(p, {0, 0, 0}));
}

TEST_F(RayTest, SphereQueriesFindContacts)
{
    // A sphere of 800 whose centre lies 500 in front of the wall.
    EXPECT_EQ(sphere_query(nullptr, {0, 0, 19500}, 800, SPHERE_POLYGON_CONTACT, accept_contact), wall_part);
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].second, 500);
    contacts.clear();
    EXPECT_EQ(sphere_query(nullptr, {0, 0, 19500}, 400, SPHERE_POLYGON_CONTACT, accept_contact), nullptr);
    // The first argument names an element to leave out of the search.
    EXPECT_EQ(sphere_query(wall_part, {0, 0, 19500}, 800, SPHERE_POLYGON_CONTACT, accept_contact), nullptr);
    // Refused contacts go on to the next element; bounds mode reaches the cube.
    contacts.clear();
    // The front face is 1000 away, beyond the radius of 900, so this contact comes from the cube's
    // bounds, which reach farther than its faces.
    EXPECT_EQ(sphere_query(nullptr, {0, 0, 38000}, 900, SPHERE_BOUNDS, refuse_contact), nullptr);
    ASSERT_FALSE(contacts.empty());
    EXPECT_EQ(contacts.back().first, box);
}

TEST_F(RayTest, SphereAgainstTheShapesPolygons)
{
    EXPECT_EQ(sphere_query_shape(wall_part, {0, 0, 19500}, 800, accept_contact), nullptr);
    // The front face is 300 from the centre, while the side faces are more than 1000 away, beyond
    // the radius of 500, so exactly one contact is logged.
    GPolygon* p = sphere_query_shape(box, {0, 0, 38700}, 500, accept_contact);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->normal.z, -4096);  // the front face
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].second, 300);
}

}  // namespace
