#include "Graph/graster.h"

#include <gtest/gtest.h>

#include <vector>

#include "Graph/gclip.h"
#include "Graph/gsubdiv.h"
#include "scene_fixture.h"

namespace {

// A polygon with points of its own, for driving the paths directly.
struct Loose_polygon {
    GPoint pts[4]{};
    GPolygon poly{};

    Loose_polygon(std::initializer_list<GVector> positions, GVector normal, sSurface* texture = nullptr)
    {
        int i = 0;
        for (const GVector& p : positions) {
            pts[i].pos = p;
            pts[i].stamp = gscreen.frame_counter - 1;
            poly.points[i] = &pts[i];
            poly.tex[i] = {(i == 1 || i == 2) ? 0x10000 : 0, (i >= 2) ? 0x10000 : 0};
            ++i;
        }
        poly.count = i;
        poly.normal = normal;
        poly.colour = {255, 255, 255, 255};
        poly.texture = texture;
    }
};

class RasterTest : public Scene_test {
protected:
    sSurface texture{};

    void SetUp() override
    {
        Scene_test::SetUp();
        texture.flags = SURF_TEXTURE;
        texture.width = texture.height = 64;
        texture.top_mip_level = 2;
        texture.mip_switch = 1000;
        // An earlier test's texture may have had this address: none is current.
        raster_select_no_texture();
    }
    // Direct calls run as inside an element draw: identity view, shift 0.
    void direct()
    {
        init_matrix_stack();
        gscreen.depth_shift = 0;
        GElement e{};
        raster_begin_element(&e);
        raster_select_no_texture();
        rd.clear();
    }
    static bool inside_view(const GVertex& v)
    {
        return v.x >= gscreen.view_left && v.x <= gscreen.view_right && v.y >= gscreen.view_top &&
               v.y <= gscreen.view_bottom;
    }
};

TEST_F(RasterTest, FrontFaceOfACubeReachesTheDriverProjectedAndLit)
{
    auto cube = Test_mesh::cube(1000);
    add_shape_element(&cube->mesh, {0, 0, 20000}, nullptr, 0, 0);
    frame();
    const auto polys = polygons();
    ASSERT_EQ(polys.size(), 1u);  // five faces look away or are seen edge-on
    ASSERT_EQ(polys[0].vertices.size(), 4u);
    struct Corner {
        std::int32_t x, y;
    };
    const Corner corners[] = {{-1000, -1000}, {-1000, 1000}, {1000, 1000}, {1000, -1000}};
    // The sun straight above lights a vertical face at the soft half term:
    // b = (4096 + 2048 + 4096) >> 6 = 160, times the sun's 128 per channel.
    const std::uint32_t lit = 0xFF000000u | ((160u * 20480 >> 16) << 16) | ((80u * 20480 >> 16) << 8) |
                              (40u * 20480 >> 16);
    for (int i = 0; i < 4; ++i) {
        const GVertex& v = polys[0].vertices[i];
        EXPECT_EQ(v.x, screen_x(corners[i].x, 19000)) << i;
        EXPECT_EQ(v.y, screen_y(corners[i].y, 19000)) << i;
        EXPECT_EQ(v.z, 19000);
        EXPECT_EQ(v.colour, lit);
        EXPECT_EQ(v.specular, 0xFF000000u);  // no fog
        EXPECT_EQ(v.flags, 0u);
    }
}

// A shape's element made while one device ran is drawn in the colour model of
// the device that runs when it is drawn: a switch between the mono device
// (intensity in blue) and a true-colour one must not leave the shape's colours
// in the model of the first (an orange door drawn navy).
TEST_F(RasterTest, ShapeColoursFollowTheColourModelOfTheDeviceInForce)
{
    auto cube = Test_mesh::cube(1000);
    // The cube's colour (red 160, green 80, blue 40) lit at the sun's half term, 20480.
    const std::uint32_t lit_rgb = 0xFF000000u | ((160u * 20480 >> 16) << 16) | ((80u * 20480 >> 16) << 8) |
                                  (40u * 20480 >> 16);
    const std::uint32_t lit_intensity = 0xFF000000u | (160u * 20480 >> 16);  // the largest channel
    struct Case {
        const char* what;
        bool made_true_colour, drawn_true_colour;
        std::uint32_t colour;
    };
    const Case cases[] = {
        {"made on the mono device, drawn on a true-colour one", false, true, lit_rgb},
        {"made on a true-colour device, drawn on the mono one", true, false, lit_intensity},
        {"made and drawn on a true-colour device", true, true, lit_rgb},
        {"made and drawn on the mono device", false, false, lit_intensity},
    };
    const std::uint32_t caps = gscreen.caps;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gscreen.caps = c.made_true_colour ? (caps | SCAP_TRUE_COLOUR) : (caps & ~std::uint32_t{SCAP_TRUE_COLOUR});
        GElement* e = add_shape_element(&cube->mesh, {0, 0, 20000}, nullptr, 0, 0);
        gscreen.caps = c.drawn_true_colour ? (caps | SCAP_TRUE_COLOUR) : (caps & ~std::uint32_t{SCAP_TRUE_COLOUR});
        frame();
        const auto polys = polygons();
        ASSERT_EQ(polys.size(), 1u);
        for (const GVertex& v : polys[0].vertices)
            EXPECT_EQ(v.colour, c.colour) << std::hex << v.colour;
        remove_element(e);
    }
    gscreen.caps = caps;
}

TEST_F(RasterTest, ShapesArriveFarToNear)
{
    auto cube = Test_mesh::cube(1000);
    add_shape_element(&cube->mesh, {-3000, 0, 20000}, nullptr, 0, 0);
    add_shape_element(&cube->mesh, {3000, 0, 60000}, nullptr, 0, 0);
    add_shape_element(&cube->mesh, {0, 2000, 40000}, nullptr, 0, 0);
    frame();
    std::vector<std::int32_t> depths;
    for (const Recorded_call& c : polygons())
        depths.push_back(c.vertices[0].z);
    // Off the axis each cube also shows one side, starting at its near corner.
    EXPECT_EQ(depths, (std::vector<std::int32_t>{59000, 59000, 39000, 39000, 19000, 19000}));
}

TEST_F(RasterTest, TranslucentElementsMarkEveryVertex)
{
    auto cube = Test_mesh::cube(1000);
    GElement* e = add_shape_element(&cube->mesh, {0, 0, 20000}, nullptr, 0, 0);
    e->flags = EF_TRANSLUCENT | EF_UNLIT;
    frame();
    ASSERT_EQ(polygons().size(), 1u);
    const auto vertices = polygons()[0].vertices;
    for (const GVertex& v : vertices) {
        EXPECT_EQ(v.flags, VERTEX_TRANSLUCENT);
        EXPECT_EQ(v.colour, 0xFFA05028u);  // unlit: the polygon's own colour
    }
}

TEST_F(RasterTest, BackFacesAndEdgeOnPolygonsDrawNothing)
{
    direct();
    Loose_polygon away({{-100, -100, 5000}, {-100, 100, 5000}, {100, 100, 5000}}, {0, 0, 4096});
    EXPECT_EQ(draw_gpolygon(&away.poly), 0);
    Loose_polygon edge_on({{-100, 0, 5000}, {-100, 0, 6000}, {100, 0, 6000}}, {0, 4096, 0});
    EXPECT_EQ(draw_gpolygon(&edge_on.poly), 0);
    GPolygon* chain = &away.poly;
    EXPECT_EQ(draw_gpolygon_chain(chain), 1);
    EXPECT_TRUE(polygons().empty());
}

TEST_F(RasterTest, OutlineClippedAwayDrawsNothing)
{
    direct();
    Loose_polygon right({{9000, -100, 5000}, {9000, 100, 5000}, {9500, 0, 5000}}, {0, 0, -4096});
    EXPECT_EQ(draw_gpolygon(&right.poly), 1);
    EXPECT_TRUE(polygons().empty());
}

TEST_F(RasterTest, UnclippedChainStopsAtAPointThatNeedsClipping)
{
    direct();
    Loose_polygon inside({{-100, -100, 5000}, {-100, 100, 5000}, {100, 100, 5000}}, {0, 0, -4096});
    Loose_polygon outside({{-100, -100, 5000}, {-100, 100, 5000}, {9000, 100, 5000}}, {0, 0, -4096});
    Loose_polygon after({{-100, -100, 6000}, {-100, 100, 6000}, {100, 100, 6000}}, {0, 0, -4096});
    outside.poly.next = &after.poly;
    inside.poly.next = &outside.poly;
    EXPECT_EQ(draw_gpolygon_chain(&inside.poly), 0);
    EXPECT_EQ(polygons().size(), 1u);
}

TEST_F(RasterTest, TexturedQuadClippedAtTheRightEdgeFollowsThe3DFraction)
{
    set_render_flags(RF_PERSPECTIVE);  // no subdivision: the side clipper alone
    auto quad = Test_mesh::quad(5000, -2000, 20000, 2000, &texture);
    add_shape_element(&quad->mesh, {0, 0, 20000}, nullptr, 0, 0);
    frame();
    ASSERT_EQ(polygons().size(), 1u);
    const auto v = polygons()[0].vertices;
    ASSERT_EQ(v.size(), 4u);
    // The right plane crosses z = 20000 at x = 20000 * Rs / Rz.
    const double boundary_x = 20000.0 * gscreen.Rs / gscreen.Rz;
    const double fraction = (boundary_x - 5000.0) / 15000.0;
    int on_edge = 0;
    for (const GVertex& x : v) {
        EXPECT_TRUE(inside_view(x));
        if (x.x == gscreen.view_right) {
            ++on_edge;
            EXPECT_NEAR(double(x.u) / 0x10000, fraction, 0.01);
        }
    }
    EXPECT_EQ(on_edge, 2);
    EXPECT_EQ(rd.of("drv_select_texture")[0].ptr, &texture);
}

TEST_F(RasterTest, NearPlaneCutsAFloorAtTheNearDistance)
{
    // A floor below the eye running from behind the viewer into the view.
    auto floor = std::make_unique<Test_mesh>();
    floor->points = {{-1000, -1000, -2500}, {-1000, -1000, 2500}, {1000, -1000, 2500}, {1000, -1000, -2500}};
    floor->add_polygon({0, 1, 2, 3}, {0, 4096, 0});
    floor->finish();
    add_shape_element(&floor->mesh, {0, 0, 2000}, nullptr, 0, 0);
    frame();
    ASSERT_EQ(polygons().size(), 1u);
    const auto v = polygons()[0].vertices;
    ASSERT_GE(v.size(), 3u);
    bool at_near = false;
    for (const GVertex& x : v) {
        EXPECT_GE(x.z, 1000);  // the near limit, 500 << zoom shift
        EXPECT_TRUE(inside_view(x)) << x.x << "," << x.y;
        at_near |= x.z == 1000;
    }
    EXPECT_FALSE(at_near);  // the near edge lies below the view: cut again at the bottom
}

TEST_F(RasterTest, NearBisectionEndsExactlyOnTheNearDistance)
{
    direct();
    GPoint behind{}, front{};
    behind.view = {0, 0, 100 * 4096};
    front.view = {4096 * 50, 0, 3000 * 4096};
    behind.clip = CLIP_NEAR;
    clip_reset_scratch();
    Clip_end a{&behind, nullptr}, b{&front, nullptr};
    EXPECT_EQ(clip_edge_near(a, b), 1);
    EXPECT_NE(a.p, &behind);  // replaced by a scratch point
    EXPECT_EQ(a.p->view.z, near_limit(0));
    EXPECT_EQ(a.p->depth, near_limit(0) >> 12);
    EXPECT_EQ(behind.view.z, 100 * 4096);  // the polygon's own point is untouched

    // Starting exactly on the plane and running behind it emits nothing;
    // starting behind and ending on it emits nothing.
    GPoint on{};
    on.view = {0, 0, near_limit(0)};
    Clip_end c{&on, nullptr}, d{&behind, nullptr};
    EXPECT_EQ(clip_edge_near(c, d), 0);
    Clip_end e{&behind, nullptr}, f{&on, nullptr};
    EXPECT_EQ(clip_edge_near(e, f), 0);
}

TEST_F(RasterTest, SideEdgesTouchingFromInsideEmitTheStart)
{
    direct();
    GPoint a{}, b{};
    a.sx = 1000, a.sy = 900;
    b.sx = gscreen.view_right, b.sy = 900;
    b.clip = CLIP_X;
    Clip_end ea{&a, nullptr}, eb{&b, nullptr};
    EXPECT_EQ(clip_edge_x(ea, eb), 1);
    EXPECT_EQ(ea.p, &a);
    GPoint c{}, d{};
    c.sx = 3000, d.sx = 2600;  // both beyond the right edge
    Clip_end ec{&c, nullptr}, ed{&d, nullptr};
    EXPECT_EQ(clip_edge_x(ec, ed), 0);
}

TEST_F(RasterTest, ClipSegmentMovesAndPicksEnds)
{
    direct();
    auto point = [](std::int32_t sx, std::int32_t sy, std::int32_t clip) {
        GPoint p{};
        p.view = {0, 0, 5000 * 4096};
        p.sx = sx, p.sy = sy, p.depth = 5000, p.clip = clip;
        return p;
    };
    {
        GPoint a = point(-10, 0, CLIP_X), b = point(30, 40, 0);
        std::int32_t first[3], second[3];
        EXPECT_EQ(clip_segment(a, b, first, second), 2);
        EXPECT_EQ(first[0], 0);
        EXPECT_EQ(first[1], 10);
        EXPECT_EQ(second[0], 30);
        EXPECT_EQ(second[1], 40);
    }
    {
        GPoint a = point(-40, 5, CLIP_X), b = point(0, 7, 0);  // b exactly on the left edge
        std::int32_t first[3];
        EXPECT_EQ(clip_segment(a, b, first, nullptr), 1);
        EXPECT_EQ(first[0], 0);
        EXPECT_EQ(first[1], 7);
        EXPECT_EQ(a.sy, 7);  // the visible point comes first
    }
    {
        GPoint a = point(-40, 5, CLIP_X), b = point(-4, 7, CLIP_X);
        EXPECT_EQ(clip_segment(a, b, nullptr, nullptr), 0);
    }
}

TEST_F(RasterTest, LinesAreShortenedOrDrawnAsAPoint)
{
    direct();
    Loose_polygon line({{-20000, 0, 10000}, {0, 0, 10000}}, {0, 0, -4096});
    EXPECT_EQ(draw_gpolygon(&line.poly), 1);
    ASSERT_EQ(rd.of("drv_lines_3d").size(), 1u);
    const auto v = rd.of("drv_lines_3d")[0].vertices;
    EXPECT_EQ(std::min(v[0].x, v[1].x), gscreen.view_left);
    EXPECT_EQ(std::max(v[0].x, v[1].x), 1282);
    // The shared points themselves are left as projected.
    EXPECT_EQ(line.pts[0].sx, screen_x(-20000, 10000));

    rd.clear();
    // From the left edge outward: a single visible point. Look for the x that
    // projects exactly onto the edge, so the case is always reached.
    const std::int32_t edge_x = static_cast<std::int32_t>(std::int64_t{1282} * 10000 * 2 / 4096);
    std::int32_t on_edge = 0;
    for (std::int32_t x = -edge_x - 4; x <= -edge_x + 4 && !on_edge; ++x) {
        Loose_polygon probe({{x, 0, 10000}, {-40000, 0, 10000}}, {0, 0, -4096});
        gscreen.project(&probe.pts[0]);
        if (probe.pts[0].sx == gscreen.view_left)
            on_edge = x;
    }
    ASSERT_NE(on_edge, 0);
    Loose_polygon touching({{on_edge, 0, 10000}, {-40000, 0, 10000}}, {0, 0, -4096});
    EXPECT_EQ(draw_gpolygon(&touching.poly), 1);
    ASSERT_EQ(rd.of("drv_points_3d").size(), 1u);
    EXPECT_EQ(rd.of("drv_points_3d")[0].vertices[0].x, gscreen.view_left);
    EXPECT_TRUE(rd.of("drv_lines_3d").empty());
    Loose_polygon gone({{-30000, 0, 10000}, {-40000, 0, 10000}}, {0, 0, -4096});
    EXPECT_EQ(draw_gpolygon(&gone.poly), 0);
}

// A line crossing the near or far plane is clipped at the sides too, by
// where the crossing puts its end.
TEST_F(RasterTest, LinesThroughTheNearOrFarPlaneStayInsideTheView)
{
    struct Case {
        GVector from, to;
    };
    const Case cases[] = {
        {{-3000, 0, 100}, {0, 0, 2000}},          // near plane, then the left edge
        {{0, 0, 2000}, {3000, 0, 100}},           // near plane, then the right edge
        {{0, 3000, 100}, {0, 0, 2000}},           // near plane, then the top edge
        {{0, 0, 5000}, {-4000000, 0, 2000000}},   // far plane, then the left edge
        {{0, 0, 5000}, {0, -3000000, 2000000}},   // far plane, then the bottom edge
    };
    for (const Case& c : cases) {
        direct();
        Loose_polygon line({c.from, c.to}, {0, 0, -4096});
        EXPECT_EQ(draw_gpolygon(&line.poly), 1);
        const auto lines = rd.of("drv_lines_3d");
        ASSERT_EQ(lines.size(), 1u) << c.from.x << "," << c.from.y << "," << c.from.z;
        for (const GVertex& v : lines[0].vertices)
            EXPECT_TRUE(inside_view(v)) << v.x << "," << v.y << " from " << c.from.x << "," << c.from.y << ","
                                        << c.from.z;
    }
}

TEST_F(RasterTest, MipLevelRisesWithDepth)
{
    struct Case {
        std::int32_t top, depth, level;
    };
    const Case cases[] = {{2, 3000, 2}, {1, 3000, 1}, {2, 900, 0}, {2, 1500, 1}, {0, 9000, 0}};
    for (const Case& c : cases) {
        direct();
        texture.top_mip_level = static_cast<std::uint16_t>(c.top);
        Loose_polygon p({{-10, -10, c.depth}, {-10, 10, c.depth}, {10, 10, c.depth}}, {0, 0, -4096}, &texture);
        draw_gpolygon(&p.poly);
        const auto sel = rd.of("drv_select_texture");
        ASSERT_FALSE(sel.empty());
        EXPECT_EQ(sel.back().args[0], c.level) << c.top << "," << c.depth;
    }
}

TEST_F(RasterTest, TextureIsSelectedOnlyOnChange)
{
    direct();
    Loose_polygon a({{-10, -10, 5000}, {-10, 10, 5000}, {10, 10, 5000}}, {0, 0, -4096}, &texture);
    Loose_polygon b({{-10, -10, 5000}, {-10, 10, 5000}, {10, 10, 5000}}, {0, 0, -4096}, &texture);
    Loose_polygon flat({{-10, -10, 5000}, {-10, 10, 5000}, {10, 10, 5000}}, {0, 0, -4096});
    draw_gpolygon(&a.poly);
    draw_gpolygon(&b.poly);
    draw_gpolygon(&flat.poly);
    draw_gpolygon(&flat.poly);
    const auto sel = rd.of("drv_select_texture");
    ASSERT_EQ(sel.size(), 2u);
    EXPECT_EQ(sel[0].ptr, &texture);
    EXPECT_EQ(sel[1].ptr, nullptr);
}

// A texture whose picture could not be read leaves its polygons untextured.
TEST_F(RasterTest, UnreadableTexturesDrawUntextured)
{
    texture.unreadable = 1;
    auto quad = Test_mesh::quad(-1000, -1000, 1000, 1000, &texture);
    add_shape_element(&quad->mesh, {0, 0, 20000}, nullptr, 0, 0);
    frame();
    ASSERT_EQ(polygons().size(), 1u);
    for (const Recorded_call& c : rd.of("drv_select_texture"))
        EXPECT_EQ(c.ptr, nullptr);
    EXPECT_EQ(polygons()[0].vertices[0].flags & VERTEX_LIT_TEXTURE, 0u);
}

TEST_F(RasterTest, GouraudIsSwitchedOnAroundWholeShapes)
{
    auto cube = Test_mesh::cube(1000);
    add_shape_element(&cube->mesh, {0, 0, 20000}, nullptr, 0, 0);
    gscreen.flags |= GCF_SHAPE_GOURAUD;
    frame();
    const auto names = rd.names();
    const auto on = std::find(names.begin(), names.end(), "drv_set_render_flag");
    ASSERT_NE(on, names.end());
    const auto poly = std::find(names.begin(), names.end(), "drv_polygon_3d");
    EXPECT_LT(on - names.begin(), poly - names.begin());
    const auto flags = rd.of("drv_set_render_flag");
    ASSERT_EQ(flags.size(), 2u);
    EXPECT_EQ(flags[0].args, (std::vector<std::int64_t>{RF_GOURAUD, 1}));
    EXPECT_EQ(flags[1].args, (std::vector<std::int64_t>{RF_GOURAUD, 0}));

    // Already on: no call.
    set_render_flags(RF_GOURAUD);
    frame();
    EXPECT_TRUE(rd.of("drv_set_render_flag").empty());
}

TEST_F(RasterTest, ShapesAreReorderedPerOctantAndOrdersKept)
{
    auto cube = Test_mesh::cube(1000);
    GElement* e = add_shape_element(&cube->mesh, {0, 0, 20000}, nullptr, 0, 0);
    frame();
    // The viewer in the cube's frame: (0, 0, -20000): 4 + 2 + 0 -> octant 6.
    GShape* s = e->shape();
    ASSERT_NE(s->orders[6], nullptr);
    sList_node* kept = s->orders[6];
    int built = 0;
    for (sList_node* o : s->orders)
        built += o != nullptr;
    EXPECT_EQ(built, 1);
    move_viewer({5000, -5000, -10000}, &viewer);  // (5000, -5000, -30000): octant 4
    frame();
    EXPECT_NE(s->orders[4], nullptr);
    move_viewer({0, 0, 0}, &viewer);
    frame();
    EXPECT_EQ(s->orders[6], kept);
    EXPECT_EQ(polygons().size(), 1u);
}

TEST_F(RasterTest, QuadOfModerateSizeIsCutOnceIntoFour)
{
    direct();
    // Screen diagonals (Manhattan) of 1000 and 700 quarter pixels: half-size
    // 425 x 0 ... chosen as 2 * (W + H) = 1700 with W = 500, H = 350.
    const std::int32_t z = 20000;
    const std::int32_t hx = 500 * z * 2 / 4096 / 2, hy = 350 * z * 2 / 4096 / 2;
    Loose_polygon q({{-hx, -hy, z}, {-hx, hy, z}, {hx, hy, z}, {hx, -hy, z}}, {0, 0, -4096}, &texture);
    EXPECT_EQ(draw_gpolygon_subdivided(&q.poly), 1);
    ASSERT_EQ(polygons().size(), 4u);
    for (const Recorded_call& c : polygons())
        for (const GVertex& v : c.vertices) {
            EXPECT_LE(v.u, 0x10000u);
            EXPECT_LE(v.v, 0x10000u);
        }
    // A small triangle is drawn whole.
    rd.clear();
    Loose_polygon t({{-100, -100, z}, {-100, 100, z}, {100, 100, z}}, {0, 0, -4096}, &texture);
    EXPECT_EQ(draw_gpolygon_subdivided(&t.poly), 1);
    EXPECT_EQ(polygons().size(), 1u);
}

TEST_F(RasterTest, PiecesBehindTheNearPlaneAreCutOrDropped)
{
    direct();
    // Lying on the floor from behind the eye forward: pieces reaching behind
    // the plane are cut while depth remains; those wholly behind are dropped.
    Loose_polygon floor({{-500, -300, -2000}, {-500, -300, 3000}, {500, -300, 3000}, {500, -300, -2000}},
                        {0, 4096, 0}, &texture);
    EXPECT_EQ(draw_gpolygon_subdivided(&floor.poly), 1);
    const auto polys = polygons();
    EXPECT_GT(polys.size(), 4u);
    EXPECT_LE(polys.size(), 64u);
    for (const Recorded_call& c : polys)
        for (const GVertex& v : c.vertices) {
            EXPECT_GE(v.z, 1000);
            EXPECT_TRUE(inside_view(v));
        }
    Loose_polygon five({{0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 4}}, {0, 0, -4096}, &texture);
    five.poly.count = 5;
    EXPECT_EQ(draw_gpolygon_subdivided(&five.poly), 0);
}

TEST_F(RasterTest, BenchSizedSceneDrawsEveryVisiblePolygon)
{
    // 100 cubes in a grid: each shows its front face and, off axis, one or two sides.
    auto cube = Test_mesh::cube(300);
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j)
            add_shape_element(&cube->mesh, {(i - 5) * 1500, (j - 5) * 1100, 30000 + (i + j) * 500}, nullptr, 0, 0);
    frame();
    const auto polys = polygons();
    EXPECT_GE(polys.size(), 100u);
    for (const Recorded_call& c : polys)
        for (const GVertex& v : c.vertices)
            ASSERT_TRUE(inside_view(v));
}

}  // namespace
