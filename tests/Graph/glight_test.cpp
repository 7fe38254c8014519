/*
 * Checks how vertices are lit and fogged, and how the light table and sun colour are kept. The
 * tests set the global state in glights, gshade and gscreen, run a point shader on a single
 * vertex, and compare the packed colour and specular words with values worked out by hand. Lights
 * have to be added and taken to view space before shading. Since the sun and fog settings are
 * global, tests that change them put them back at the end.
 */
#include "Graph/glight.h"

#include <gtest/gtest.h>

#include <limits>

#include "Graph/gdriver.h"
#include "scene_fixture.h"

namespace {

class LightTest : public Scene_test {
protected:
    // A fresh GShade_state keeps element flags, light mask and texture mode of one test from
    // reaching the next. The sun's switches and colour are not set here.
    void SetUp() override
    {
        Scene_test::SetUp();
        init_matrix_stack();
        sun_to_view();
        gscreen.depth_shift = 0;
        gshade = GShade_state{};
    }
    // Shades one vertex of colour 0xFF808080 with normal n.
    GVertex shade(Point_shader shader, const GVector& n, bool textured, const GPoint& p = GPoint{})
    {
        GVertex v{};
        v.colour = 0xFF808080u;
        // The flag is inverted: 1 means the vertex has no texture, and the light term then scales
        // the vertex colour instead of replacing it.
        gshade.untextured = textured ? 0 : 1;
        gshade.recompute = 1;
        shader(&p, n, &v);
        return v;
    }
    // Opaque grey with c in all three channels; c must stay within 0 to 255 or it spills into the
    // neighbouring channel.
    static std::uint32_t grey(std::uint32_t c) { return 0xFF000000u | c << 16 | c << 8 | c; }
};

TEST_F(LightTest, SunTermsOfKnownNormals)
{
    struct Case {
        GVector normal;
        std::int32_t soft, coloured, textured;
        std::uint32_t colour;
    };
    // For untextured vertices the result is 128 * term >> 16. With b 160 and the coloured sun the
    // term is 160 * 128 = 20480, giving 40. The soft sun runs b from 64 to 256, the other from 0
    // to 256, so a sideways normal gets the middle value: 160 or 128.
    const Case cases[] = {
        {{0, 4096, 0}, 1, 1, 0, grey(64)},    // b 256 times 128
        {{0, 0, -4096}, 1, 1, 0, grey(40)},   // b 160
        {{0, -4096, 0}, 1, 1, 0, grey(16)},   // b 64
        {{0, 4096, 0}, 0, 1, 0, grey(64)},
        {{0, 0, -4096}, 0, 1, 0, grey(32)},
        {{0, -4096, 0}, 0, 1, 0, grey(0)},
        {{0, 4096, 0}, 1, 0, 0, grey(128)},   // white sun: 65536 leaves the colour
        {{0, 0, -4096}, 1, 0, 0, grey(80)},   // 160 << 8
        {{0, 4096, 0}, 1, 1, 1, grey(128)},   // textured: the term itself
        {{0, 0, -4096}, 1, 0, 1, grey(160)},
    };
    for (const Case& c : cases) {
        glights.soft_sun = c.soft;
        glights.coloured_sun = c.coloured;
        const GVertex v = shade(shade_point_sun, c.normal, c.textured);
        EXPECT_EQ(v.colour, c.colour) << c.normal.y << "," << c.normal.z << " soft " << c.soft;
        EXPECT_EQ(v.flags, c.textured ? VERTEX_LIT_TEXTURE : 0u);
        // The top byte of specular is the fog factor, and 255 means no fog.
        EXPECT_EQ(v.specular, 0xFF000000u);
    }
    glights.soft_sun = glights.coloured_sun = 1;
}

TEST_F(LightTest, AmbientAndLightsOnlyModels)
{
    // The ambient term is 128 << 6 = 8192, so 128 * 8192 >> 16 = 16, the same as the soft sun
    // gives a normal turned away from it.
    EXPECT_EQ(shade(shade_point_ambient, {0, -4096, 0}, false).colour, grey(128 * (128 << 6) >> 16));
    EXPECT_EQ(shade(shade_point_lights, {0, 4096, 0}, false).colour, grey(0));  // reached by no light
}

TEST_F(LightTest, UnlitElementsKeepTheirColourOrGoWhite)
{
    gshade.element_flags = EF_UNLIT;
    EXPECT_EQ(shade(shade_point_sun, {0, 0, -4096}, false).colour, 0xFF808080u);
    // Built by hand because shade() starts from an opaque colour, and the alpha is what matters
    // here.
    GVertex v{};
    v.colour = 0x40808080u;  // a faded polygon keeps its alpha
    gshade.untextured = 0;
    const GPoint pt{};
    shade_point_sun(&pt, {0, 0, -4096}, &v);
    EXPECT_EQ(v.colour, 0x40FFFFFFu);
}

TEST_F(LightTest, PointLightsByDistanceFacingAndCone)
{
    // Light units: the point's view position >> (12 + coordinate shift).
    const std::int32_t c = gview.coord_shift;
    // A flat profile takes distance out of the brightness, so a light is either at full strength
    // or out of reach.
    std::int32_t full[FALLOFF_ENTRIES];
    for (std::int32_t& e : full)
        e = 256;
    const GVector ahead{0, 0, 4096};
    const std::int32_t h_omni = add_light({0, 0, 0}, {255, 255, 255, 255}, 4, nullptr);
    const std::int32_t h_cone = add_light({0, 0, 0}, {255, 255, 255, 255}, 4, &ahead);
    light_set_profile(h_omni, full);
    light_set_profile(h_cone, full);
    // Runs once both lights exist and before the first vertex is shaded.
    lights_to_view();
    // Shifts the coordinates up by the amount the shader shifts them down, so cases can be written
    // in light units.
    auto at = [c](std::int64_t x, std::int64_t z) {
        GPoint p{};
        p.view = {x << (12 + c), 0, z << (12 + c)};
        return p;
    };
    struct Case {
        std::uint32_t mask;
        GPoint point;
        GVector normal;
        std::uint32_t colour;  // textured: the accumulated term >> 8
    };
    // d = approximate length << coordinate shift >> fall-off shift: 255 at 1020 units.
    const std::int64_t d255 = (255 << 4) >> c, d256 = (256 << 4) >> c;
    // Mask 1 selects the first light, 2 the cone and 3 both. At full strength the term is 256 *
    // 255 = 65280, and 65280 >> 8 is 255.
    const Case cases[] = {
        {1, at(0, d255), {0, 0, -4096}, grey(255)},
        {1, at(0, d256), {0, 0, -4096}, grey(0)},     // out of reach
        {1, at(0, d255), {0, 0, 4096}, grey(0)},      // faces away
        {2, at(0, 100), {0, 0, -4096}, grey(255)},    // inside the cone
        {2, at(100, 0), {-4096, 0, 0}, grey(0)},      // 90 degrees aside
        {3, at(0, 100), {0, 0, -4096}, grey(255)},    // both: saturates at 255
    };
    for (const Case& k : cases) {
        gshade.light_mask = k.mask;
        EXPECT_EQ(shade(shade_point_lights, k.normal, true, k.point).colour, k.colour) << k.mask;
    }
    // The default profile falls off: 256 - d.
    light_set_profile(h_omni, nullptr);
    // At d = 128 the profile gives 256 - 128 = 128, and 128 * 255 >> 8 = 127.
    gshade.light_mask = 1;
    EXPECT_EQ(shade(shade_point_lights, {0, 0, -4096}, true, at(0, (128 << 4) >> c)).colour, grey(127));
}

TEST_F(LightTest, HandlesAreReusedLowestFirstAndFollowTheirLights)
{
    for (int i = 1; i <= MAX_LIGHTS; ++i)
        EXPECT_EQ(add_light({i, 0, 0}, {1, 1, 1, 255}, 2, nullptr), i);
    // Handles start at 1, so 0 can report that the table is full.
    EXPECT_EQ(add_light({0, 0, 0}, {1, 1, 1, 255}, 2, nullptr), 0);
    clear_lights();
    for (int i = 1; i <= 5; ++i)
        add_light({i, 0, 0}, {1, 1, 1, 255}, 2, nullptr);
    EXPECT_EQ(remove_light(3), 0);
    EXPECT_EQ(glights.count, 4);
    // The gap is closed by moving the later lights down in order. lights counts from 0 while
    // handles stores slots from 1, so index 3 is slot 4.
    EXPECT_EQ(glights.lights[3].position.x, 5);  // slot 5 moved to slot 4
    EXPECT_EQ(glights.handles[5], 4);            // and keeps its handle
    remove_light(3);                              // free: nothing
    remove_light(11);
    EXPECT_EQ(glights.count, 4);
    // Five handles had been given out, yet the freed 3 comes before 6.
    EXPECT_EQ(add_light({9, 0, 0}, {1, 1, 1, 255}, 2, nullptr), 3);
}

TEST_F(LightTest, GammaScalesTheSun)
{
    // The first value is blue and the third red. Gamma -1 leaves red at 200; gamma 2 takes red to
    // 400 and green to 300, both cut to 255, and blue to 200.
    set_sun_colour({100, 150, 200, 255});
    set_gamma(-1.0f);
    EXPECT_EQ(glights.sun_red, 200);
    set_gamma(2.0f);
    EXPECT_EQ(glights.sun_red, 255);
    EXPECT_EQ(glights.sun_green, 255);
    EXPECT_EQ(glights.sun_blue, 200);
    set_gamma(1.0f);
    set_sun_colour({128, 128, 128, 255});
}

TEST_F(LightTest, GammaOfAnySizeGivesBytesAndNoNumberIsIgnored)
{
    set_sun_colour({100, 150, 200, 255});
    // The scaled channels lie far beyond the 32-bit range, so they have to be limited before they
    // become integers.
    set_gamma(2147483647999.7f);
    const std::int32_t bright[] = {glights.sun_red, glights.sun_green, glights.sun_blue};
    EXPECT_EQ(bright[0], 255);
    EXPECT_EQ(bright[1], 255);
    for (float bad : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        set_gamma(bad);
        EXPECT_EQ(glights.gamma, 2147483647999.7f) << bad;
        EXPECT_EQ(glights.sun_red, bright[0]) << bad;
    }
    set_gamma(1.0f);
    set_sun_colour({128, 128, 128, 255});
}

TEST_F(LightTest, VertexFogByDepth)
{
    set_fog(3, {10, 20, 30, 255}, 1000, 2000, 0);
    EXPECT_EQ(glights.vertex_fog, 1);  // the recording driver offers vertex fog only
    EXPECT_TRUE(gscreen.allowed_mask & RF_FOG);
    EXPECT_EQ(rd.params[RPARAM_FOG_START], 1000);
    EXPECT_EQ(rd.params[RPARAM_FOG_MODE], 1);
    set_render_flags(RF_FOG);
    set_render_state(2);
    const GPoint pt{};
    struct Case {
        std::int32_t depth, shift;
        std::uint32_t fog;
    };
    // The factor falls from 255 at 1000 to 0 at 2000: depth 1500 gives 500 * 255 / 1000 = 127.
    // With shift 1, depth 750 counts as 1500.
    const Case cases[] = {{1500, 0, 127}, {2500, 0, 0}, {800, 0, 255}, {1000, 0, 255}, {750, 1, 127}};
    for (const Case& c : cases) {
        gscreen.depth_shift = c.shift;
        GVertex v{};
        v.z = c.depth;
        gshade.untextured = 1;
        shade_point_sun(&pt, {0, 0, -4096}, &v);
        EXPECT_EQ(v.specular >> 24, c.fog) << c.depth;
    }
    gscreen.depth_shift = 0;
    gshade.element_flags = EF_NO_FOG;
    GVertex v{};
    // Depth 2500 was fully fogged above, so an untouched specular shows that the element flag
    // wins.
    v.z = 2500;
    shade_point_sun(&pt, {0, 0, -4096}, &v);
    EXPECT_EQ(v.specular, 0xFF000000u);
    gshade.element_flags = 0;

    // A density of 256 is kept to its byte instead of wrapping to full fog.
    set_fog(3, {10, 20, 30, 255}, 1000, 2000, 256);
    set_render_state(2);
    v.z = 2500;
    shade_point_sun(&pt, {0, 0, -4096}, &v);
    // With density 0 this depth gave 0; the density acts as a lower limit on the factor.
    EXPECT_EQ(v.specular >> 24, 255u);

    set_fog(0, {}, 0, 0, 0);
    EXPECT_FALSE(gscreen.allowed_mask & RF_FOG);
}

}  // namespace
