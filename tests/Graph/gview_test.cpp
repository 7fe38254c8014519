/*
 * Follows elements through the view: adding one files it in a bucket by its distance from the
 * viewer, moving it may refile it, and frame() draws the buckets from far to near. The callback
 * elements report their user number and depth into two global vectors, which makes the drawing
 * order and the culling visible. Other tests look directly at the bucket lists, clip flags, shared
 * points and split shapes. The lists and pools in gview are global, so what a test leaves in them
 * matters to the next frame.
 */
#include "Graph/gview.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/list.h"
#include "Graph/graster.h"
#include "scene_fixture.h"

namespace {

// Global because the draw callback is a plain function without access to the fixture; SetUp has to
// empty both vectors before each test.
std::vector<std::intptr_t> drawn;
std::vector<std::int32_t> drawn_depths;

std::int32_t record_draw(GElement* e, std::int32_t depth, std::int32_t)
{
    drawn.push_back(e->user);
    drawn_depths.push_back(depth);
    return 1;
}

class ViewTest : public Scene_test {
protected:
    void SetUp() override
    {
        Scene_test::SetUp();
        drawn.clear();
        drawn_depths.clear();
    }
    // The user number is the element's identity in the drawn vector, so elements compared within
    // one test need different numbers.
    GElement* callback_at(GVector p, std::intptr_t user, std::int32_t radius = 100)
    {
        return add_callback_element(record_draw, p, nullptr, radius, user, 0);
    }
};

// The bucket is 1 + distance / 1024, capped at 1024. A distance of 1023 stays in bucket 1 and 1024
// opens bucket 2; 1047552 = 1023 * 1024 is the first to reach the last bucket, which also takes
// everything beyond.
TEST_F(ViewTest, BucketsOfDistances)
{
    struct Case {
        GVector position;
        std::int32_t bucket;
    };
    const Case cases[] = {
        {{0, 0, 0}, 1},
        {{0, 0, 1023}, 1},
        {{0, 0, 1024}, 2},
        {{0, 0, 1024000}, 1001},
        {{0, 0, 1047551}, 1023},
        {{0, 0, 1047552}, 1024},
        {{0, -2000000000, 0}, 1024},
        {{3000, 4000, 0}, 5},  // approximate length 4750
    };
    for (const Case& c : cases) {
        GElement* e = callback_at(c.position, 0);
        EXPECT_EQ(e->bucket, c.bucket) << c.position.x << "," << c.position.y << "," << c.position.z;
        remove_element(e);
    }
}

// 5000 and 5100 both fall into bucket 5, and 90000 into bucket 88. Within a bucket the order still
// goes by distance, so 3 is drawn before 4 and 1.
TEST_F(ViewTest, ElementsDrawFarToNearAndEqualKeysLatestFirst)
{
    callback_at({0, 0, 5000}, 1);
    callback_at({0, 0, 90000}, 2);
    callback_at({0, 0, 5100}, 3);  // same bucket as 1, farther
    callback_at({0, 0, 5000}, 4);  // same key as 1, inserted later
    frame();
    EXPECT_EQ(drawn, (std::vector<std::intptr_t>{2, 3, 4, 1}));
    // The callback gets the depth of the sphere centre in element units.
    EXPECT_EQ(drawn_depths[0], 90000);
}

// 4200, 4300 and 4400 all belong to bucket 5, so the first move changes the position but not the
// place in the list, and the drawing order is briefly out of step with the depths. 60000 / 1024 =
// 58 leads to bucket 59, and the element is filed anew.
TEST_F(ViewTest, MovingWithinABucketKeepsThePlaceAcrossBucketsRebuckets)
{
    GElement* a = callback_at({0, 0, 4200}, 1);
    callback_at({0, 0, 4300}, 2);
    move_element(a, {0, 0, 4400}, nullptr);  // same bucket, now farther than 2
    frame();
    EXPECT_EQ(drawn, (std::vector<std::intptr_t>{2, 1}));  // still nearer in its list
    drawn.clear();
    move_element(a, {0, 0, 60000}, nullptr);
    frame();
    EXPECT_EQ(a->bucket, 59);
    EXPECT_EQ(drawn, (std::vector<std::intptr_t>{1, 2}));
}

TEST_F(ViewTest, ElementsComeBackFromTheLastBucket)
{
    GElement* a = callback_at({0, 0, 2000000}, 1);
    EXPECT_EQ(a->bucket, 1024);
    move_element(a, {0, 0, 3000}, nullptr);
    frame();
    EXPECT_EQ(a->bucket, 3);
}

// Elements that move within the last bucket keep their place; the sort pass
// of each frame puts them back in order, nearest at the head, without
// breaking the circle (two elements once made one its own successor).
TEST_F(ViewTest, TheLastBucketSortsItselfAcrossFrames)
{
    // All the depths used here exceed 1047552, so the elements stay in the last bucket throughout.
    // They also lie beyond the far distance and aren't drawn, which is why the test walks the list
    // instead of reading the drawn vector.
    struct Case {
        std::vector<std::int32_t> start;  // depths, inserted in this order
        std::vector<std::int32_t> moved;  // depths they then move to
        int frames;
        std::vector<std::intptr_t> order;  // users from the head on
    };
    const Case cases[] = {
        {{2000000, 3000000}, {2000000, 1500000}, 1, {2, 1}},
        {{1500000, 3000000}, {3000000, 1500000}, 1, {2, 1}},
        {{2000000, 3000000, 4000000}, {2000000, 3000000, 1500000}, 2, {3, 1, 2}},
        {{2000000, 3000000, 4000000}, {4000000, 3000000, 2000000}, 2, {3, 2, 1}},
    };
    for (const Case& c : cases) {
        std::vector<GElement*> elements;
        for (std::size_t i = 0; i < c.start.size(); ++i)
            elements.push_back(callback_at({0, 0, c.start[i]}, static_cast<std::intptr_t>(i + 1)));
        for (std::size_t i = 0; i < c.moved.size(); ++i)
            move_element(elements[i], {0, 0, c.moved[i]}, nullptr);
        for (int f = 0; f < c.frames; ++f)
            frame();
        std::vector<std::intptr_t> order;
        const GElement* head = gview.buckets[VIEW_BUCKETS];
        ASSERT_NE(head, nullptr);
        const GElement* e = head;
        // The list is circular, so the walk ends on returning to the head. The size bound lets it
        // take one element more than expected, which shows up as a mismatch, and stops it if the
        // circle no longer leads back to the head.
        do {
            ASSERT_EQ(e->next->prev, e);
            order.push_back(e->user);
            e = e->next;
        } while (e != head && order.size() <= c.order.size());
        EXPECT_EQ(order, c.order) << c.start.size() << " elements";
        remove_all_elements();
    }
}

// The bucket points at its nearest element. Removing that one must move the pointer to the next,
// and removing the last must clear it, or the next frame would follow a freed record. The answers
// for a null element differ: 0 from remove_element, 1 from move_element.
TEST_F(ViewTest, RemovingTheHeadOrTheOnlyElement)
{
    GElement* a = callback_at({0, 0, 5000}, 1);
    GElement* b = callback_at({0, 0, 5100}, 2);
    const std::int32_t bucket = a->bucket;
    ASSERT_EQ(gview.buckets[bucket], a);
    EXPECT_EQ(remove_element(a), 1);
    EXPECT_EQ(gview.buckets[bucket], b);
    EXPECT_EQ(remove_element(b), 1);
    EXPECT_EQ(gview.buckets[bucket], nullptr);
    EXPECT_EQ(remove_element(nullptr), 0);
    EXPECT_EQ(move_element(nullptr, {0, 0, 0}, nullptr), 1);
}

TEST_F(ViewTest, RemovingAFreeElementChangesNothing)
{
    GElement* a = callback_at({0, 0, 5000}, 1);
    GElement* b = callback_at({0, 0, 5000}, 2);
    remove_element(a);
    // A second removal still answers 1, so the result doesn't tell whether the element was in the
    // view.
    EXPECT_EQ(remove_element(a), 1);  // state 0: untouched
    frame();
    EXPECT_EQ(drawn, (std::vector<std::intptr_t>{2}));
    remove_element(b);
}

TEST_F(ViewTest, HiddenAndCulledElementsAreNotDrawn)
{
    GElement* hidden = callback_at({0, 0, 5000}, 1);
    // The additional bit checks that a frame leaves the flags of a hidden element alone.
    hidden->flags = EF_HIDDEN | 0x10000;
    callback_at({0, 0, -5000}, 2);       // wholly behind
    callback_at({0, 0, 1500000}, 3);     // beyond the far distance
    callback_at({-90000, 0, 5000}, 4);   // far left of the view
    callback_at({0, 90000, 5000}, 5);    // far above
    callback_at({0, 0, 6000}, 6);
    frame();
    EXPECT_EQ(drawn, (std::vector<std::intptr_t>{6}));
    EXPECT_EQ(hidden->flags, EF_HIDDEN | 0x10000u);
}

// A sphere that crosses a plane is flagged for clipping rather than culled. 1400 - 500 = 900 is
// nearer than the limit of 1000, and 1020000 + 10000 passes the far distance of 1024000. At depth
// 20000 the right edge is at about 12500, so a centre at 12400 with radius 500 reaches over it.
// The -9500 case has its centre slightly outside the bottom edge and is still kept, because part
// of the sphere is inside.
TEST_F(ViewTest, ClipFlagsFollowTheSphere)
{
    struct Case {
        GVector position;
        std::int32_t radius;
        std::uint32_t flags;
    };
    const Case cases[] = {
        {{0, 0, 20000}, 100, 0},
        {{0, 0, 1400}, 500, EF_CLIP_NEAR},           // near limit 1000 at zoom 2
        {{0, 0, 1020000}, 10000, EF_CLIP_FAR},
        {{12400, 0, 20000}, 500, EF_CLIP_X},         // the right edge: slope 0.625
        {{0, -9500, 20000}, 500, EF_CLIP_Y},         // the bottom edge: slope 0.47
    };
    for (const Case& c : cases) {
        GElement* e = callback_at(c.position, 0, c.radius);
        frame();
        EXPECT_EQ(e->flags & EF_CLIP_ALL, c.flags) << c.position.x << "," << c.position.y << "," << c.position.z;
        remove_element(e);
    }
}

TEST_F(ViewTest, AddingAPolygonOfFivePointsStops)
{
    Test_mesh m;
    m.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 2, 0}};
    m.add_polygon({0, 1, 2, 3, 4}, {0, 0, -4096});
    m.finish();
    try {
        add_shape_element(&m.mesh, {0, 0, 5000}, nullptr, 0, 0);
        // Reached only if no stop was thrown, since it follows the call inside the try block.
        FAIL() << "no stop";
    } catch (const Stopped& s) {
        EXPECT_EQ(s.message, "More than 4 points in new GPolygon");
    }
}

TEST_F(ViewTest, MoveViewerNeedsAMatrix)
{
    try {
        move_viewer({0, 0, 0}, nullptr);
        FAIL() << "no stop";
    } catch (const Stopped& s) {
        EXPECT_EQ(s.message, "viewer matrix cannot be NULL in move_viewer");
    }
}

// move_viewer writes the corrected rows back through the pointer, so the caller's matrix changes
// and must be writable. The viewer's own copy holds the corrected values too.
TEST_F(ViewTest, MoveViewerCorrectsTheCallersMatrix)
{
    GMatrix m = identity_matrix;
    m.m[0] = m.m[4] = m.m[8] = 4137;  // rows of length 4096 * 1.01
    move_viewer({0, 0, 0}, &m);
    for (int i : {0, 4, 8})
        EXPECT_NEAR(m.m[i], 4096, 3);
    EXPECT_EQ(gview.viewer_matrix.m[0], m.m[0]);
}

TEST_F(ViewTest, ShapePointsAreSharedAndFreedOnce)
{
    auto cube = Test_mesh::cube(1000);
    GElement* e = add_shape_element(&cube->mesh, {0, 0, 20000}, nullptr, 7, 0);
    GShape* s = e->shape();
    int polygons = 0;
    for (GPolygon* p = s->chain; p; p = p->next)
        ++polygons;
    EXPECT_EQ(polygons, 6);
    // Corner 0 belongs to the front, bottom and left faces: one GPoint.
    EXPECT_EQ(s->chain->points[0], s->chain->next->next->points[0]);
    EXPECT_EQ(e->radius, cube->mesh.radius);
    remove_element(e);
    // The pools hand the same records out again without double entries.
    GElement* again = add_shape_element(&cube->mesh, {0, 0, 20000}, nullptr, 7, 1);
    // A cube has eight corners. If a pool handed out one GPoint twice, two corners would share it
    // and fewer than eight distinct pointers would be found.
    std::vector<GPoint*> seen;
    for (GPolygon* p = again->shape()->chain; p; p = p->next)
        for (int i = 0; i < 4; ++i)
            if (std::find(seen.begin(), seen.end(), p->points[i]) == seen.end())
                seen.push_back(p->points[i]);
    EXPECT_EQ(seen.size(), 8u);
    EXPECT_EQ(again->shape()->point_count, 8);
}

// Unlike an ordinary shape, whose faces share corner points, each part of a split shape is an
// element of its own with its own points, so parts can be sorted by depth separately.
TEST_F(ViewTest, SplitShapePartsOwnTheirPointsAndFollowTheMatrix)
{
    auto cube = Test_mesh::cube(1000);
    GMatrix turn = identity_matrix;
    matrix_rotate_y(&turn, 0x4000);
    GElement* parent = add_split_shape(&cube->mesh, {0, 0, 20000}, &turn, 42, 0);
    ASSERT_EQ(parent->state, E_SPLIT);
    std::vector<GElement*> parts;
    // The parts list is circular and its first node is a sentinel without an element, so the walk
    // starts at next and ends on returning to the sentinel.
    for (sList_node* n = parent->shape()->parts->next; n != parent->shape()->parts; n = n->next)
        parts.push_back(reinterpret_cast<GElement*>(n->data));
    ASSERT_EQ(parts.size(), 6u);
    EXPECT_NE(parts[0]->polygon()->points[0], parts[2]->polygon()->points[0]);
    for (GElement* p : parts)
        EXPECT_EQ(p->user, 42);
    // The part's sphere sits on its polygon, wherever the matrix turns it:
    // a quarter turn about y puts the front face (-z) at +x, a half turn at +z.
    struct Case {
        GAngle turn;
        GVector position, centre;
    };
    const Case cases[] = {
        {0x4000, {0, 0, 20000}, {1000, 0, 0}},
        {0x8000, {500, 0, 20000}, {0, 0, 1000}},
        {0x0000, {0, 700, 20000}, {0, 0, -1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.turn);
        GMatrix now = identity_matrix;
        matrix_rotate_y(&now, c.turn);
        turn = now;
        move_element(parent, c.position, &turn);
        for (GElement* p : parts) {
            EXPECT_EQ(p->position.x, c.position.x);
            EXPECT_EQ(p->position.y, c.position.y);
        }
        // The offset is relative to the element's position. With a cube of half-size 1000 the
        // front face is 1000 away from the centre in each turn; the tolerance of 2 absorbs
        // fixed-point rounding.
        const GVector at = element_centre_offset(parts[0]);
        EXPECT_NEAR(at.x, c.centre.x, 2);
        EXPECT_NEAR(at.y, c.centre.y, 2);
        EXPECT_NEAR(at.z, c.centre.z, 2);
    }
    // Removing the parent takes its parts along and unlinks it from the split list.
    EXPECT_EQ(remove_element(parent), 1);
    EXPECT_EQ(gview.split_list, nullptr);
}

// Fills each kind of storage first: an ordinary shape, a split shape, an element in the last
// bucket and a light. Bucket numbers start at 1, so the loop includes VIEW_BUCKETS itself, and a
// highest bucket of 0 means that nothing is in view.
TEST_F(ViewTest, RemoveAllElementsEmptiesEverything)
{
    auto cube = Test_mesh::cube(1000);
    add_shape_element(&cube->mesh, {0, 0, 20000}, nullptr, 0, 0);
    add_split_shape(&cube->mesh, {0, 0, 30000}, nullptr, 0, 0);
    callback_at({0, 0, 3000000}, 1);
    add_light({0, 0, 0}, {255, 255, 255, 255}, 4, nullptr);
    remove_all_elements();
    EXPECT_EQ(gview.highest_bucket, 0);
    EXPECT_EQ(gview.largest_reach, 0);
    EXPECT_EQ(gview.split_list, nullptr);
    for (int b = 1; b <= VIEW_BUCKETS; ++b)
        ASSERT_EQ(gview.buckets[b], nullptr);
    EXPECT_EQ(glights.count, 0);
}

// The cases fit the smallest shift that brings the range down to 1024 buckets: 1024000 >> 10 =
// 1000, while 1025 already needs a shift of 1. The coordinate shift fits the same way with a limit
// of 0x40000, so 0x40001 needs 1 and 1024000 needs 2.
TEST_F(ViewTest, ViewRangeSetsTheShifts)
{
    struct Case {
        std::int32_t range, bucket_shift, coord_shift;
    };
    const Case cases[] = {{1024000, 10, 2}, {1024, 0, 0}, {358400, 9, 1}, {1025, 1, 0}, {0x40001, 8, 1}};
    for (const Case& c : cases) {
        set_view_range(c.range);
        EXPECT_EQ(gview.bucket_shift, c.bucket_shift) << c.range;
        EXPECT_EQ(gview.coord_shift, c.coord_shift) << c.range;
    }
    // The range is global state, and the bucket numbers expected by the other tests assume a shift
    // of 10.
    set_view_range(1024000);
}

}  // namespace
