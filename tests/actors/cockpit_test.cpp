// The player craft's cockpit parts (placement, swing, alerts, the instruments
// on the demo panel shapes, their state lines) and the inertial cockpit's
// spring with its coefficients file.
#include "game/armed_craft_fixture.h"

#include "Code/actors/hudobj.h"
#include "Code/objects/inertial.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/settings.h"
#include "game/gun_mount.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

// --- The spring and "inertial.dat" ---

class Inertial : public Engine {
protected:
    void SetUp() override
    {
        Engine::SetUp();
        inertial_reset_state();
        data_spath = path;
        frame_step = 16;
    }
    void TearDown() override
    {
        data_spath = nullptr;
        inertial_reset_state();
        Engine::TearDown();
    }
    void load(const std::string& text)
    {
        write("inertial.dat", text);
        load_cockpit_coefficients();
    }
    // The eye's offset and angles after n steps with the inputs held.
    static void run(int n, const float (&in)[6], GVector* offset, GAngles* angles)
    {
        for (int i = 0; i < n; ++i)
            cockpit_spring_step(offset, angles, in[0], in[1], in[2], in[3], in[4], in[5]);
    }
};

TEST_F(Inertial, AMissingFileStopsWithItsMessage)
{
    EXPECT_EQ(stop_message([] { load_cockpit_coefficients("inertial.dat"); }),
              "Could not open inertial cockpit coefficients file inertial.dat\n");
    EXPECT_FALSE(cockpit_coefficients_loaded());
}

TEST_F(Inertial, GoodLinesSetTheirKeysAndOtherLinesArePassedOver)
{
    load("len 250.5\n"
         "ff 0.08\n"
         "LEN 1.0\n"                   // keys are exact
         "txs\n"                       // no value
         "tys many\n"                  // no number
         "tzs inf\n"                   // not finite
         "rxs nan\n"
         "xds 0.002 and more words\n"  // the words after the value do not count
         "a_key_far_longer_than_any_key_of_the_table_there_is 5.0\n"
         "\n"
         "zds +0.003\r\n");
    const Cockpit_coefficients& k = cockpit_coefficients();
    const Cockpit_coefficients d{};
    EXPECT_TRUE(cockpit_coefficients_loaded());
    EXPECT_FLOAT_EQ(k.len, 250.5f);
    EXPECT_FLOAT_EQ(k.ff, 0.08f);
    EXPECT_FLOAT_EQ(k.txs, d.txs);
    EXPECT_FLOAT_EQ(k.tys, d.tys);
    EXPECT_FLOAT_EQ(k.tzs, d.tzs);
    EXPECT_FLOAT_EQ(k.rxs, d.rxs);
    EXPECT_FLOAT_EQ(k.xds, 0.002f);
    EXPECT_FLOAT_EQ(k.zds, 0.003f);

    // A second read starts from the defaults again.
    load("");
    EXPECT_FLOAT_EQ(cockpit_coefficients().len, d.len);
    EXPECT_FLOAT_EQ(cockpit_coefficients().ff, d.ff);
}

TEST_F(Inertial, TheEyeSettlesWhereEachAccelerationHoldsIt)
{
    load("len 300.0\n");
    // Held inputs (velocity changes x, y, z and spin changes x, y, z per unit
    // of time): the spring settles at gain x input / stiffness on its axis,
    // the turn inputs pulling through the lever.
    struct Case {
        const char* name;
        float in[6];
        GVector offset;
    };
    const Case cases[] = {
        {"sideways", {10, 0, 0, 0, 0, 0}, {100, 0, 0}},
        {"climbing", {0, -20, 0, 0, 0, 0}, {0, -200, 0}},
        {"forwards", {0, 0, 30, 0, 0, 0}, {0, 0, 300}},
        {"pitching", {0, 0, 0, 1000, 0, 0}, {0, 0, -6000}},
        {"turning", {0, 0, 0, 0, 1000, 0}, {0, -3000, 0}},
        {"rolling", {0, 0, 0, 0, 0, 1000}, {-3000, 0, 0}},
        {"sideways while rolling", {10, 0, 0, 0, 0, 100}, {-200, 0, 0}},
        {"still", {0, 0, 0, 0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        inertial_reset_state();
        load_cockpit_coefficients();
        GVector offset{7, 7, 7};
        GAngles angles{};
        run(1500, c.in, &offset, &angles);
        for (const auto& [got, want] : {std::pair{offset.x, c.offset.x}, {offset.y, c.offset.y}, {offset.z, c.offset.z}})
            EXPECT_NEAR(got, want, std::abs(want) / 100 + 1) << c.name;
        // The angles are those the offset makes on the lever.
        EXPECT_EQ(angles.pitch, atan2_angle(offset.z, 300)) << c.name;
        EXPECT_EQ(angles.heading, atan2_angle(offset.x, 300)) << c.name;
        EXPECT_EQ(angles.roll, atan2_angle(offset.y, 300)) << c.name;
    }
}

TEST_F(Inertial, TheEyeLagsAndSwingsBack)
{
    load("");
    const float push[6] = {0, 0, 30, 0, 0, 0}, none[6] = {};
    GVector offset{}, peak{};
    GAngles angles{};
    std::int32_t previous = 0;
    bool rising = true;
    for (int i = 0; i < 20; ++i) {
        run(1, push, &offset, &angles);
        rising = rising && offset.z >= previous;
        previous = offset.z;
    }
    EXPECT_TRUE(rising) << "the eye moves on while the push holds";
    EXPECT_GT(offset.z, 0);
    EXPECT_LT(offset.z, 300) << "and takes its time";
    run(400, push, &peak, &angles);
    run(1500, none, &offset, &angles);
    EXPECT_EQ(offset.z, 0) << "and comes back when the push ends";
}

TEST_F(Inertial, DampingNeverGoesBelowSixTenths)
{
    load("ff 1.0\n");
    // 144 step units a frame: 1 - ff x 18 is far below 0.6.
    frame_step = 144;
    float state[COCKPIT_SPRING_FLOATS];
    cockpit_spring_step(nullptr, nullptr, 1, 0, 0, 0, 0, 0);
    cockpit_spring_get(state);
    EXPECT_FLOAT_EQ(state[0], 1 * 0.01f * 18 * 0.6f);
    EXPECT_FLOAT_EQ(state[3], state[0] * 18);
}

TEST_F(Inertial, NothingMovesBeforeTheCoefficientsAreRead)
{
    GVector offset{5, 6, 7};
    GAngles angles{1, 2, 3};
    cockpit_spring_step(&offset, &angles, 100, 100, 100, 100, 100, 100);
    float state[COCKPIT_SPRING_FLOATS];
    cockpit_spring_get(state);
    EXPECT_EQ(offset.x, 5);
    EXPECT_EQ(angles.roll, 3);
    for (float v : state)
        EXPECT_EQ(v, 0.0f);
}

TEST_F(Inertial, EachWorldKeepsItsOwnSpring)
{
    load("");
    const float push[6] = {10, 0, 0, 0, 0, 0};
    GVector offset{};
    run(30, push, &offset, nullptr);
    float kept[COCKPIT_SPRING_FLOATS];
    cockpit_spring_get(kept);
    const float rest[COCKPIT_SPRING_FLOATS] = {};
    cockpit_spring_set(rest);
    run(1, push, &offset, nullptr);
    EXPECT_EQ(offset.x, 0) << "a world at rest starts from rest";
    cockpit_spring_set(kept);
    GVector resumed{};
    run(1, push, &resumed, nullptr);
    EXPECT_GT(resumed.x, 30);
}

TEST_F(Inertial, HugeInputsGiveBoundedOffsets)
{
    load("");
    const float huge[6] = {3e38f, -3e38f, 3e38f, 0, 0, 0};
    GVector offset{};
    GAngles angles{};
    run(50, huge, &offset, &angles);
    for (std::int32_t v : {offset.x, offset.y, offset.z})
        EXPECT_LE(std::abs(std::int64_t{v}), 1000000000);
}

// --- The cockpit parts on the player's craft ---

class Cockpit : public Armed_craft {
protected:
    void SetUp() override
    {
        Armed_craft::SetUp();
        define_hudobj_class();
        settings.inertial_cockpit = 0;
    }
    void TearDown() override
    {
        alternative_cockpit = 0;
        settings = Game_settings{};
        Armed_craft::TearDown();
    }
    // The player's craft at the position, turned by the heading, with its
    // guns and cockpit parts.
    Object_id cockpit_at(GVector position, GAngle heading = 0)
    {
        const Object_id id = player_at(position);
        matrix_rotate_y(craft(id)->matrix, heading);
        setup_cockpit(id);
        return id;
    }
    sHudObj* part(Object_id craft_id, int i) { return hudobj_of(craft(craft_id)->hud_parts[i]); }
    void update_parts(Object_id id, int n = 1)
    {
        for (int k = 0; k < n; ++k)
            for (Object_id p : craft(id)->hud_parts)
                send_msg0(p, getsym("update_hud"));
    }
    // The texel rectangle of the part's polygon whose first point is at p;
    // x0 -1 when the node has no such polygon.
    static Hud_rect rect_at(const sHudObj* h, GVector p)
    {
        if (h->render_node && h->render_node->shape())
            for (const GPolygon* q = h->render_node->shape()->chain; q; q = q->next) {
                const GVector& a = q->points[0]->pos;
                if (a.x == p.x && a.y == p.y && a.z == p.z)
                    return {q->tex[0].u / 512, q->tex[0].v / 512, q->tex[2].u / 512, q->tex[2].v / 512};
            }
        return {-1, 0, 0, 0};
    }
    static void expect_rect(const Hud_rect& got, const Hud_rect& want, const char* what)
    {
        EXPECT_EQ(got.x0, want.x0) << what;
        EXPECT_EQ(got.y0, want.y0) << what;
        EXPECT_EQ(got.x1, want.x1) << what;
        EXPECT_EQ(got.y1, want.y1) << what;
    }
};

TEST_F(Cockpit, FivePartsRideAtTheirOffsetsInTheCraftsFrame)
{
    // A quarter turn to the right: the craft's x is the world's z and its z
    // the world's -x.
    const GVector at{10240, 2048, -5120};
    const Object_id id = cockpit_at(at, 0x4000);
    update_parts(id);
    struct Want {
        const char* shape;
        std::int32_t kind;
        GVector offset;  // in world axes
    };
    const Want want[] = {{"comp.fsd", HUD_BODY, {-4500, -1500, 2000}},
                         {"co_pb1.fsd", HUD_WEAPON_PANEL, {-2867, 1350, 0}},
                         {"co_pb2.fsd", HUD_GAUGE_PANEL, {-4096, -819, -2600}},
                         {"co_pb4.fsd", HUD_PICKUP_PANEL, {-4198, -250, -2560}},
                         {"co_pb5.fsd", HUD_ALERT_PANEL, {-4198, -307, 2560}}};
    for (int i = 0; i < HUD_PARTS; ++i) {
        const sHudObj* h = part(id, i);
        ASSERT_NE(h, nullptr) << i;
        EXPECT_STREQ(h->part_shape->name, want[i].shape);
        EXPECT_EQ(h->part_kind, want[i].kind);
        EXPECT_EQ(h->owner, id);
        EXPECT_NEAR(h->pos.x, at.x + want[i].offset.x, 2) << want[i].shape;
        EXPECT_EQ(h->pos.y, at.y + want[i].offset.y) << want[i].shape;
        EXPECT_NEAR(h->pos.z, at.z + want[i].offset.z, 2) << want[i].shape;
    }
    // The compass keeps the world's orientation; the panels at rest take the
    // craft's (the side panels tilted besides).
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(part(id, 0)->matrix->m[k], identity_matrix.m[k]);
        EXPECT_EQ(part(id, 1)->matrix->m[k], craft(id)->matrix->m[k]);
        EXPECT_EQ(part(id, 4)->matrix->m[k], craft(id)->matrix->m[k]);
    }
}

// Seen from the eye at the craft's centre, each part shows in its corner of
// the view when swung in, and a panel swung out shows no face.
TEST_F(Cockpit, FromTheEyeEachPartShowsInItsPlaceOfTheView)
{
    const Object_id id = cockpit_at({0, 0, 0});
    craft(id)->hud_mode = 2;
    craft(id)->shape = nullptr;  // the shell round the eye: only the parts are measured
    GConfig c;
    get_graphics_config(c);
    struct Box {
        std::int32_t left, top, right, bottom;  // pixels
    };
    sShape* shapes[HUD_PARTS];
    for (int i = 0; i < HUD_PARTS; ++i)
        shapes[i] = part(id, i)->part_shape;
    // Only the part `shown` has its shape: the box of what the view draws.
    auto drawn_box = [&](int shown, std::int32_t swing) {
        for (int i = 0; i < HUD_PARTS; ++i) {
            sHudObj* h = part(id, i);
            h->part_shape = i == shown ? shapes[i] : nullptr;
            h->swing = swing;
            h->swing_state = swing ? SWING_SHOWN : SWING_OUT;
        }
        update_parts(id);
        rd.calls.clear();
        frame();
        Box b{c.width, c.height, -1, -1};
        for (const Recorded_call& call : rd.calls)
            if (call.slot == "drv_polygon_3d")
                for (const GVertex& v : call.vertices) {
                    b.left = std::min(b.left, v.x / 4);
                    b.right = std::max(b.right, v.x / 4);
                    b.top = std::min(b.top, v.y / 4);
                    b.bottom = std::max(b.bottom, v.y / 4);
                }
        return b;
    };
    const std::int32_t mid_x = c.width / 2, mid_y = c.height / 2;
    struct Case {
        const char* part;
        int index;
        bool left, right, above, below;  // which halves of the view it stays in
    };
    const Case cases[] = {
        {"compass, low right", 0, false, true, false, true},
        {"weapons panel, from the top", 1, false, false, true, false},
        {"life panel, low left", 2, true, false, false, true},
        {"pickup panel, left", 3, true, false, false, false},
        {"alert panel, right", 4, false, true, false, false},
    };
    for (const Case& k : cases) {
        const Box b = drawn_box(k.index, HUD_SWING_FULL);
        ASSERT_GE(b.right, 0) << k.part << ": nothing drawn";
        if (k.left) {
            EXPECT_LT(b.right, mid_x) << k.part;
        }
        if (k.right) {
            EXPECT_GT(b.left, mid_x) << k.part;
        }
        if (k.above) {
            EXPECT_LT(b.top, mid_y / 2) << k.part;
        }
        if (k.below) {
            EXPECT_GT(b.top, mid_y) << k.part;
        }
        if (k.index != 0) {
            EXPECT_EQ(drawn_box(k.index, 0).right, -1) << k.part << " swung out shows no face";
        }
    }
}

// Every gun's barrels, mounted in any row, leave the compass at the lower
// right of the view in sight: seen from the eye, no face of a barrel covers
// a face of the compass (the right-hand row runs just below and left of it).
TEST_F(Cockpit, NoGunsBarrelsCoverTheCompass)
{
    const Object_id id = cockpit_at({0, 0, 0});
    craft(id)->hud_mode = 2;
    craft(id)->shape = nullptr;  // the shell round the eye: only the parts and barrels are drawn
    Weapon_state* w = craft(id)->weapons;
    ASSERT_NE(w, nullptr);
    using Face = std::vector<std::pair<double, double>>;  // pixels, as drawn
    // The faces drawn with the compass shown or not (the barrels as they are).
    auto faces = [&](bool compass) {
        sShape* const kept = part(id, 0)->part_shape;
        for (int i = 1; i < HUD_PARTS; ++i)
            part(id, i)->part_shape = nullptr;
        if (!compass)
            part(id, 0)->part_shape = nullptr;
        update_parts(id);
        rd.calls.clear();
        frame();
        part(id, 0)->part_shape = kept;
        std::vector<Face> out;
        for (const Recorded_call& call : rd.calls)
            if (call.slot == "drv_polygon_3d") {
                Face f;
                for (const GVertex& v : call.vertices)
                    f.emplace_back(v.x / 4.0, v.y / 4.0);
                out.push_back(f);
            }
        return out;
    };
    // Two convex faces overlap unless an edge of one separates them by a pixel.
    auto overlap = [](const Face& a, const Face& b) {
        for (const Face* f : {&a, &b})
            for (std::size_t i = 0; i < f->size(); ++i) {
                const auto [x0, y0] = (*f)[i];
                const auto [x1, y1] = (*f)[(i + 1) % f->size()];
                const double nx = y1 - y0, ny = x0 - x1, len = std::hypot(nx, ny);
                if (len == 0)
                    continue;
                double amin = 1e18, amax = -1e18, bmin = 1e18, bmax = -1e18;
                for (const auto& [x, y] : a) {
                    amin = std::min(amin, (x * nx + y * ny) / len);
                    amax = std::max(amax, (x * nx + y * ny) / len);
                }
                for (const auto& [x, y] : b) {
                    bmin = std::min(bmin, (x * nx + y * ny) / len);
                    bmax = std::max(bmax, (x * nx + y * ny) / len);
                }
                if (amax + 1 <= bmin || bmax + 1 <= amin)
                    return false;
            }
        return true;
    };
    const std::vector<Face> before = faces(false), with = faces(true);
    std::vector<Face> compass;
    for (const Face& f : with)
        if (std::find(before.begin(), before.end(), f) == before.end())
            compass.push_back(f);
    ASSERT_FALSE(compass.empty()) << "the compass is not drawn";
    GConfig c;
    get_graphics_config(c);
    for (const Face& f : compass)
        for (const auto& [x, y] : f)
            ASSERT_GT(x, c.width / 2) << "the compass is not at the right";

    int barrels_seen = 0;
    for (std::int32_t row = 1; row <= 3; ++row)
        for (std::int32_t slot = 1; slot < GUN_SLOTS; ++slot) {
            sGun* g = gun_of(w->guns[slot]);
            if (!g || !g->record || !g->record->gun_shape)
                continue;
            SCOPED_TRACE("row " + std::to_string(row) + ", slot " + std::to_string(slot));
            start_mounting(w, slot, row);
            for (int i = 0; i < 120; ++i)
                update_weapon_state(w);
            ASSERT_EQ(g->mount_state, GUN_MOUNTED);
            const std::vector<Face> drawn = faces(false);
            barrels_seen += !drawn.empty();
            for (const Face& b : drawn)
                for (const Face& k : compass)
                    ASSERT_FALSE(overlap(b, k)) << "a barrel covers the compass";
        }
    EXPECT_GT(barrels_seen, 0) << "no barrel was drawn";
}

// The craft's own small shapes keep their size when read: a switch distance
// beyond 256 units halves a shape's coordinates, and one far enough halves a
// shell of a few units to a point, drawn as nothing.
TEST_F(Cockpit, TheShellTheMotesAndTheWaypointKeepTheirSizeWhenRead)
{
    const struct {
        const char* name;
        std::int32_t shift;
    } shapes[] = {{"co_pit.fsd", 0}, {"dust1.fsd", 0}, {"dust2.fsd", 0}, {"dust3.fsd", 0}, {"waypt.fsd", 2}};
    for (const auto& want : shapes) {
        const sShape* s = shape_find(want.name, 1);
        ASSERT_NE(s, nullptr) << want.name;
        EXPECT_EQ(s->mesh->shift, want.shift) << want.name;
        EXPECT_GT(s->mesh->radius, 0) << want.name;
    }
}

// In the 3D cockpit (HUD mode 2) the shell frames the view: a dashboard along
// its foot below the compass and the struts at its sides; with the 2D HUD
// (mode 1) the craft's body is not drawn.
TEST_F(Cockpit, TheShellFramesTheFootAndSidesOfTheViewInTheCockpitOnly)
{
    const Object_id id = cockpit_at({0, 0, 0});
    for (Object_id p : craft(id)->hud_parts)
        hudobj_of(p)->part_shape = nullptr;  // the parts are measured above
    GConfig c;
    get_graphics_config(c);
    craft(id)->hud_mode = 2;
    craft(id)->render_flags &= ~4;
    for (const std::int32_t mode : {2, 1}) {
        if (mode == 1)
            player_hud_on();  // the HUD key
        update_parts(id);
        rd.calls.clear();
        frame();
        int polygons = 0;
        for (const Recorded_call& call : rd.calls) {
            if (call.slot != "drv_polygon_3d")
                continue;
            ++polygons;
            // Each face keeps to the lowest or highest eighth or to the outer
            // fifths.
            std::int32_t top = c.height, bottom = 0, left = c.width, right = 0;
            for (const GVertex& v : call.vertices) {
                top = std::min(top, v.y / 4);
                bottom = std::max(bottom, v.y / 4);
                left = std::min(left, v.x / 4);
                right = std::max(right, v.x / 4);
            }
            EXPECT_TRUE(top >= c.height * 7 / 8 || bottom < c.height / 8 || right < c.width / 5 ||
                        left > c.width * 4 / 5)
                << "a face of the shell reaches into the view: " << left << ".." << right << ", " << top << ".."
                << bottom;
        }
        if (mode == 2)
            EXPECT_GT(polygons, 0) << "no shell in the cockpit";
        else
            EXPECT_EQ(polygons, 0) << "the body drawn with the 2D HUD";
    }
}

TEST_F(Cockpit, TheAlternativeSetUsesItsOwnPanels)
{
    alternative_cockpit = 1;
    const Object_id id = cockpit_at({0, 0, 0});
    const char* names[] = {"comp.fsd", "co_pb1a.fsd", "co_pb2a.fsd", "co_pb4a.fsd", "co_pb5a.fsd"};
    for (int i = 0; i < HUD_PARTS; ++i)
        EXPECT_STREQ(part(id, i)->part_shape->name, names[i]);
}

TEST_F(Cockpit, WhatIsDrawnFollowsTheHudModeAndThePose)
{
    const Object_id id = cockpit_at({0, 0, 0});
    sHudObj* gauges = part(id, 2);
    sHudObj* weapons = part(id, 1);
    auto drawn = [&](int i) { return part(id, i)->render_node != nullptr; };
    craft(id)->hud_mode = 2;
    update_parts(id);
    frame();
    for (int i = 0; i < HUD_PARTS; ++i)
        EXPECT_TRUE(drawn(i)) << "HUD mode 2 shows every part: " << i;
    EXPECT_EQ(part(id, 0)->render_node->user, craft(id)->hud_parts[0]);
    EXPECT_EQ(part(id, 0)->render_node->flags & 0xFFFF, 2u) << "not hit by rays";

    craft(id)->hud_mode = 1;
    gauges->swing_state = SWING_SHOWN;
    weapons->swing_state = SWING_SHOWN;
    frame();
    EXPECT_TRUE(drawn(2)) << "a gauge panel swung in shows in HUD mode 1";
    EXPECT_FALSE(drawn(1)) << "the weapon panel does not";
    EXPECT_FALSE(drawn(0));
    EXPECT_EQ(part(id, 0)->shape, nullptr);

    craft(id)->hud_mode = 2;
    craft(id)->posed = 1;
    frame();
    for (int i = 0; i < HUD_PARTS; ++i)
        EXPECT_FALSE(drawn(i)) << "a craft posed for a camera shows no cockpit: " << i;
}

TEST_F(Cockpit, PanelsSwingInWithinFiveUpdatesAndOutWithinFiftyOne)
{
    const Object_id id = cockpit_at({0, 0, 0});
    sHudObj* h = part(id, 1);
    const Object_id p = craft(id)->hud_parts[1];
    send_msg0(p, getsym("activate"));
    int updates = 0;
    while (h->swing_state != SWING_SHOWN && updates < 100) {
        update_parts(id);
        ++updates;
    }
    EXPECT_EQ(updates, 5);
    EXPECT_EQ(h->swing, HUD_SWING_FULL);
    send_msg0(p, getsym("deactivate"));
    update_parts(id);
    EXPECT_EQ(h->swing, HUD_SWING_FULL - 327);
    updates = 1;
    while (h->swing_state != SWING_OUT && updates < 100) {
        update_parts(id);
        ++updates;
    }
    EXPECT_EQ(updates, 51);
    EXPECT_EQ(h->swing, 0);

    // toggle: in or showing goes out, out or going out comes in.
    const std::int32_t toggled[][2] = {{SWING_OUT, SWING_IN}, {SWING_IN, SWING_OUTWARD},
                                       {SWING_OUTWARD, SWING_IN}, {SWING_SHOWN, SWING_OUTWARD}, {7, 7}};
    for (const auto& t : toggled) {
        h->swing_state = t[0];
        send_msg0(p, getsym("toggle"));
        EXPECT_EQ(h->swing_state, t[1]) << t[0];
    }
}

TEST_F(Cockpit, TheAlertPanelShowsEachAlertInTurn)
{
    const Object_id id = cockpit_at({0, 0, 0});
    sHudObj* h = part(id, 4);
    struct Step {
        std::int32_t alerts;
        int updates;
        std::int32_t index, state;
    };
    // 640 step units an alert: 40 updates at 16.
    const Step steps[] = {
        {3, 1, 1, SWING_IN},    // both alerts: the first at once
        {3, 39, 1, SWING_SHOWN},
        {3, 1, 2, SWING_SHOWN},  // then the second
        {3, 40, 1, SWING_SHOWN},  // and round again
        {2, 40, 2, SWING_SHOWN},  // only the second
        {4, 40, 0, SWING_SHOWN},  // neither alert of the panel: no sign
        {0, 1, 0, SWING_OUTWARD},  // none: the panel goes
    };
    for (const Step& s : steps) {
        craft(id)->alerts = s.alerts;
        update_parts(id, s.updates);
        EXPECT_EQ(h->alert_index, s.index) << s.alerts << " after " << s.updates;
        EXPECT_EQ(h->swing_state, s.state) << s.alerts << " after " << s.updates;
    }
    EXPECT_EQ(h->alert_timer, 0);

    // The pickup panel comes with a pickup in reach and goes without one.
    sHudObj* pickup = part(id, 3);
    craft(id)->pickup_target = id;
    update_parts(id);
    EXPECT_EQ(pickup->swing_state, SWING_IN);
    craft(id)->pickup_target = 0;
    update_parts(id);
    EXPECT_EQ(pickup->swing_state, SWING_OUTWARD);
}

TEST_F(Cockpit, InstrumentsShowTheCraftsState)
{
    const Object_id id = cockpit_at({0, 0, 0});
    sBodyship* b = craft(id);
    b->hud_mode = 2;
    Weapon_state& ws = *b->weapons;
    b->strength = 16000;
    b->damage = 8000;
    ws.consumable[3] = 50;
    ws.consumable_max[3] = 100;
    ws.consumable_max[2] = 0;  // no capacity: an empty gauge
    b->alerts = 1;
    update_parts(id);
    frame();

    // Weapon lights: slot 1's gun is owned and in row 1, slot 2's is not owned.
    const sHudObj* weapons = part(id, 1);
    expect_rect(rect_at(weapons, {-1005, 8, -108}), {6, 63, 12, 69}, "slot 1, row 1");
    expect_rect(rect_at(weapons, {-915, 8, -108}), {0, 51, 6, 55}, "slot 2, not owned");
    gun_of(ws.guns[2])->owned = 1;
    ws.row_slot[3] = 19;
    gun_of(ws.guns[19])->owned = 1;
    frame();
    expect_rect(rect_at(weapons, {-915, 8, -108}), {0, 56, 6, 62}, "slot 2, owned");
    expect_rect(rect_at(weapons, {795, 8, -108}), {0, 63, 6, 69}, "slot 19, row 3");

    // Gauges: half the shield, the lamps of a craft of 16000, munitions half
    // full, energy without capacity.
    const sHudObj* gauges = part(id, 2);
    expect_rect(rect_at(gauges, {58, -150, -450}), {82, 20, 87, 16}, "shield half");
    expect_rect(rect_at(gauges, {58, -312, -473}), {99, 34, 105, 40}, "strength lamp 1 lit");
    expect_rect(rect_at(gauges, {58, -314, -783}), {99, 42, 105, 46}, "strength lamp 2 out");
    expect_rect(rect_at(gauges, {58, -430, -400}), {122, 93, 111, 115}, "munitions");
    expect_rect(rect_at(gauges, {58, -430, -1090}), {122, 104, 111, 126}, "energy");
    b->strength = 0;
    frame();
    expect_rect(rect_at(gauges, {58, -150, -450}), {82, 4, 87, 0}, "no strength: the full bar, no division");

    // The alert sign of alert 1.
    expect_rect(rect_at(part(id, 4), {10, 110, -750}), {36, 45, 61, 70}, "alert 1");
}

TEST_F(Cockpit, AWeaponLightPastTheGunSlotsIsLeftAsItIs)
{
    const Object_id id = cockpit_at({0, 0, 0});
    craft(id)->hud_mode = 2;
    update_parts(id);
    frame();
    const sHudObj* weapons = part(id, 1);
    ASSERT_NE(rect_at(weapons, {-1005, 8, -108}).x0, -1);
    GPolygon* light = nullptr;
    for (GPolygon* q = weapons->render_node->shape()->chain; q && !light; q = q->next)
        if (q->points[0]->pos.x == -1005 && q->points[0]->pos.z == -108)
            light = q;
    ASSERT_NE(light, nullptr);
    // Lights placed left of slot 1 or right of slot 21 name no gun slot.
    for (const std::int32_t x : {-1400, 2000, 1 << 30}) {
        light->points[0]->pos.x = x;
        for (auto& t : light->tex)
            t = {7 * 512, 7 * 512};
        send_msg0(weapons->render_node->user, getsym("update_texture"));
        EXPECT_EQ(light->tex[0].u, 7 * 512) << x;
        EXPECT_EQ(light->tex[2].v, 7 * 512) << x;
    }
}

TEST_F(Cockpit, ThePickupPanelFindsItsTargetOnTheRadar)
{
    const Object_id id = cockpit_at({0, 0, 0});
    sBodyship* b = craft(id);
    b->hud_mode = 2;
    const Object_id target = new_object(pickup_class);
    pickup_of(target)->p_type = 1;
    pickup_of(target)->countdown = 4800;
    b->pickup_target = target;
    b->pickup_range = 10240;
    b->pickup_time = 100;
    b->pickup_timer = 25;
    struct Case {
        GVector at;  // the target from the craft
        Hud_rect top_down, side;
    };
    const Case cases[] = {
        {{0, 0, 10240}, {104, 64, 115, 75}, {104, 61, 115, 72}},       // ahead at the range
        {{-10240, 10240, 0}, {107, 61, 118, 72}, {107, 64, 118, 75}},  // left, above
        {{40960, -40960, -40960}, {98, 55, 109, 66}, {98, 55, 109, 66}},  // far off: clamped
        {{-40960, 0, 0}, {110, 61, 121, 72}, {110, 61, 121, 72}},       // far left
    };
    const sHudObj* h = part(id, 3);
    for (const Case& c : cases) {
        world_part_of(target)->pos = c.at;
        update_parts(id);
        frame();
        expect_rect(rect_at(h, {0, 90, -10}), c.top_down, "top-down scope");
        expect_rect(rect_at(h, {0, 90, -350}), c.side, "side scope");
    }
    expect_rect(rect_at(h, {0, -210, -830}), hud_bar_gauge(11, 50000), "the pickup's countdown");
    expect_rect(rect_at(h, {0, -210, -740}), hud_bar_gauge(5, 50000), "the collection timer");

    // Without a range or a collection time nothing divides by zero.
    b->pickup_range = 0;
    b->pickup_time = 0;
    frame();
    expect_rect(rect_at(h, {0, 90, -10}), cases[3].top_down, "no range: the blip stays");
    expect_rect(rect_at(h, {0, -210, -740}), hud_bar_gauge(0, 50000), "no collection time: empty");
}

TEST(HudBarGauge, FillAndWidthByCapacity)
{
    struct Case {
        std::int32_t n, top;
        Hud_rect r;
    };
    const Case cases[] = {
        {0, 50000, {127, 104, 119, 126}}, {23, 20000, {127, 81, 119, 103}}, {11, 19999, {125, 93, 114, 115}},
        {11, 15000, {125, 93, 114, 115}}, {11, 14999, {122, 93, 111, 115}}, {24, 100, {122, 81, 111, 103}},
        {-1, 100, {122, 81, 111, 103}},  // a negative fill counts as full
    };
    for (const Case& c : cases) {
        const Hud_rect r = hud_bar_gauge(c.n, c.top);
        EXPECT_EQ(r.x0, c.r.x0) << c.n << " " << c.top;
        EXPECT_EQ(r.y0, c.r.y0) << c.n << " " << c.top;
        EXPECT_EQ(r.x1, c.r.x1) << c.n << " " << c.top;
        EXPECT_EQ(r.y1, c.r.y1) << c.n << " " << c.top;
    }
}

TEST_F(Cockpit, APartsStateLinesRoundTripAndABadKindIsRefused)
{
    const Object_id id = cockpit_at({0, 0, 0});
    sHudObj* h = part(id, 4);
    h->swing = 1234;
    h->swing_state = SWING_IN;
    h->alert_index = 2;
    h->alert_timer = 99;
    expect_round_trip(craft(id)->hud_parts[4]);
    const Object_id copy = load_copy(craft(id)->hud_parts[4]);
    EXPECT_EQ(hudobj_of(copy)->part_shape, h->part_shape);
    EXPECT_EQ(hudobj_of(copy)->offset.x, 2560);

    std::string text = save(craft(id)->hud_parts[4]);
    std::erase(text, '\r');
    const std::size_t at = text.rfind("\n1\n1234\n1\n99\n2\n");
    ASSERT_NE(at, std::string::npos) << text;
    write("bad.txt", text.substr(0, at) + "\n9\n1234\n1\n99\n2\n");
    sfile* f = sfopen(path, "bad.txt", "r");
    char cls[64];
    ASSERT_EQ(std::fscanf(f->stream, "%63s", cls), 1);
    EXPECT_EQ(send_msg1(new_object(hudobj_class), engine_sel.load_state, to_msg(f)), 0) << "no part of kind 9";
    sfclose(f);
}

TEST_F(Cockpit, TheCraftCarriesItsShownPanelsIntoTheNextLevel)
{
    const Object_id id = cockpit_at({0, 0, 0});
    part(id, 1)->swing_state = SWING_SHOWN;
    part(id, 2)->swing_state = SWING_IN;  // still on its way: not shown
    part(id, 3)->swing_state = SWING_SHOWN;
    ASSERT_EQ(store_ship_for_next_level(id), 1);
    EXPECT_EQ(kept_ship.kept_hud_parts, 0b101);

    const Object_id next = cockpit_at({0, 0, 0});
    send_msg0(next, getsym("setup_hudobjs"));
    EXPECT_EQ(part(next, 1)->swing_state, SWING_IN);
    EXPECT_EQ(part(next, 2)->swing_state, SWING_OUT);
    EXPECT_EQ(part(next, 3)->swing_state, SWING_IN);
}

TEST_F(Cockpit, ADeathBreaksTheCockpitAndItsGunsGo)
{
    const Object_id id = cockpit_at({0, 0, 0});
    Weapon_state& ws = *craft(id)->weapons;
    ws.row_slot[2] = 4;
    ws.pending_slot[3] = 7;
    const GVector offset = ws.row_offset[0];
    std::vector<Object_id> guns(std::begin(ws.guns), std::end(ws.guns));
    free_cockpit(craft(id));
    EXPECT_EQ(craft(id)->shape, nullptr);
    for (int row = 1; row < GUN_ROWS; ++row) {
        EXPECT_EQ(ws.row_slot[row], 0) << row;
        EXPECT_EQ(ws.pending_slot[row], 0) << row;
    }
    EXPECT_EQ(ws.row_offset[0].x, offset.x) << "what follows the rows is left alone";
    EXPECT_EQ(ws.row_offset[0].z, offset.z);
    world_flush_queues();
    for (const Object_id g : guns)
        EXPECT_EQ(gun_of(g), nullptr) << "gun " << g << " is killed";
}

TEST_F(Cockpit, TheEyeRidesOnTheSpringWithTheInertialCockpit)
{
    const Object_id id = cockpit_at({0, 0, 0});
    sBodyship* b = craft(id);
    fly(id, 10, 600);
    EXPECT_EQ(b->view_position.x, b->pos.x) << "without the option the eye is at the craft";
    EXPECT_EQ(b->view_position.z, b->pos.z);

    settings.inertial_cockpit = 1;
    fly(id, 10, 600);
    EXPECT_EQ(b->view_position.z, b->pos.z + cockpit_offset.z);
    EXPECT_GT(cockpit_offset.z, 0) << "speeding up forwards moves the eye forwards on its spring";
}

}  // namespace
