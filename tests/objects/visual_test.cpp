// View visuals: what apply_visuals changes in the renderer for a record, what
// a Visual volume writes into the record of an object entering it, their
// state and replay forms, and the environment tests of resting objects.

#include "Code/objects/visual.h"
#include "game/craft_standin.h"
#include "Graph/glight.h"
#include "Graph/gscreen.h"

#include <string>

namespace {

// Written by the captureless callbacks that SetUp installs, hence at namespace scope. -1 in
// stardust_made means that no create call came.
int stardust_made = -1, stardust_killed = 0, liquid_started = 0, liquid_stopped = 0;
// Does nothing when called; the tests compare its address with visuals_background.
void starfield_3d() {}

// Fixture that replaces the renderer-side callbacks with counters and resets the state that
// apply_visuals keeps between calls. The tests then read the result from gscreen, glights and
// gview.
class Visuals : public Craft_volumes {
protected:
    void SetUp() override
    {
        Craft_volumes::SetUp();
        // apply_visuals skips settings that match the last applied record, so a leftover from an
        // earlier test would hide changes in the next one.
        applied_visuals = {};
        visuals_background = nullptr;
        last_visual = 0;
        stardust_made = -1;
        stardust_killed = liquid_started = liquid_stopped = 0;
        visual_links = {};
        visual_links.draw_starmap_3d = starfield_3d;
        visual_links.stardust_create_all = [](std::int32_t setting) { stardust_made = setting; };
        visual_links.stardust_kill_all = [] { ++stardust_killed; };
        visual_links.start_liquid_particles = [] { ++liquid_started; };
        visual_links.stop_liquid_particles = [] { ++liquid_stopped; };
        gscreen.caps |= 0x10000;  // 3D hardware: the fog goes to the renderer
        set_gamma(1.0f);          // white light is uncoloured only at the plain brightness
        current_environment = ENV_INSIDE;
    }
    void TearDown() override
    {
        // Undone before the base fixture goes, so no callback or applied record of this test
        // reaches the next.
        applied_visuals = {};
        visuals_background = nullptr;
        visual_links = {};
        current_environment = ENV_INSIDE;
        Craft_volumes::TearDown();
    }
    // Reads the renderer's own mask, not the record, so it tells whether the fog really got
    // through.
    static bool fog_on() { return (gscreen.allowed_mask & RF_FOG) != 0; }
    static void expect_clear(std::uint8_t red, std::uint8_t green, std::uint8_t blue, const char* what)
    {
        EXPECT_EQ(gscreen.background.red, red) << what;
        EXPECT_EQ(gscreen.background.green, green) << what;
        EXPECT_EQ(gscreen.background.blue, blue) << what;
    }
};

// Starts from the default record so that a test using it changes the fog and leaves the other
// settings at their defaults.
View_visuals with_fog(sColour colour, std::int32_t density)
{
    View_visuals r = default_visuals;
    r.fog_on = 1;
    r.fog_start = 1000;
    r.fog_end = 50000;
    r.fog_density = density;
    r.fog_colour = colour;
    return r;
}

TEST_F(Visuals, FirstRecordAppliesEverySetting)
{
    View_visuals r = default_visuals;
    r.stars = 1;
    r.stardust = 3;
    r.liquid = 1;
    apply_visuals(&r);
    EXPECT_EQ(visuals_background, starfield_3d);
    EXPECT_EQ(gscreen.far_distance, 10240000);
    // The record counts stardust from 1 and the callback gets one less: 3 becomes 2.
    EXPECT_EQ(stardust_made, 2);
    EXPECT_EQ(glights.point_shader, shade_point_lights);
    EXPECT_EQ(liquid_started, 1);
    EXPECT_EQ(gview.range, 204800);
    // The same record again touches nothing.
    stardust_made = -1;
    // stardust_made was put back to -1, so a second create call would show.
    apply_visuals(&r);
    EXPECT_EQ(stardust_made, -1);
    EXPECT_EQ(liquid_started, 1);
    // Stars off: the background callback goes, the near far distance.
    r.stars = -1;
    // -1 switches a setting off. That differs from 0, which leaves the setting as it was, as the
    // all-zero record in the fog test shows.
    r.stardust = -1;
    r.liquid = -1;
    apply_visuals(&r);
    EXPECT_EQ(visuals_background, nullptr);
    EXPECT_EQ(gscreen.far_distance, 358400);
    EXPECT_EQ(stardust_killed, 1);
    EXPECT_EQ(liquid_stopped, 1);
    apply_visuals(nullptr);  // nothing
}

TEST_F(Visuals, SunAndAmbientShading)
{
    // The third member is the red one: the fog test passes the same values and expects a red clear
    // colour.
    const sColour red{0, 0, 200, 255};
    // colour_set tells whether the record's colour must reach glights; coloured is compared only
    // in the rows where it does.
    const struct {
        std::int32_t sun, ambient;
        sColour colour;
        Point_shader shader;
        bool colour_set;
        std::int32_t coloured;
    } cases[] = {
        {1, 0, red, shade_point_sun, true, 1},
        {2, 0, red, shade_point_sun, false, 1},   // only 1 applies the colour
        {1, 1, red, shade_point_sun, true, 1},    // ambient while the sun shines: sun
        {-1, 1, red, shade_point_ambient, true, 1},
        {-1, 1, {255, 255, 255, 255}, shade_point_ambient, true, 0},  // white: not coloured
        {-1, -1, red, shade_point_lights, false, 1},
    };
    for (const auto& k : cases) {
        // Without this, a row would be compared with the one before it, and equal settings would
        // be skipped.
        applied_visuals = {};
        // A marker colour: red still at 10 afterwards means that apply_visuals left the sun colour
        // alone.
        set_sun_colour({10, 10, 10, 255});
        View_visuals r = default_visuals;
        r.sun = k.sun;
        r.ambient = k.ambient;
        r.sun_colour = k.colour;
        apply_visuals(&r);
        EXPECT_EQ(glights.point_shader, k.shader) << k.sun << " " << k.ambient;
        EXPECT_EQ(glights.sun_colour.red, k.colour_set ? k.colour.red : 10) << k.sun << " " << k.ambient;
        if (k.colour_set) {
            EXPECT_EQ(glights.coloured_sun, k.coloured) << k.sun << " " << k.ambient;
        }
    }
}

TEST_F(Visuals, FogOnOffAndItsClearColour)
{
    // Gives the fog changes below a known starting record with the fog off.
    apply_visuals(&default_visuals);
    View_visuals r = with_fog({0, 0, 200, 255}, 128);
    apply_visuals(&r);
    EXPECT_TRUE(fog_on());
    EXPECT_EQ(glights.fog_mode, 3);
    EXPECT_EQ(glights.fog_start, 1000);
    EXPECT_EQ(glights.fog_end, 50000);
    // The clear colour fades as the density grows: 200 * (256 - 128) / 256 = 100. At 256 nothing
    // is left, so even white fog clears to black below.
    expect_clear(100, 0, 0, "half density");
    EXPECT_EQ(gscreen.background_clear, 1);
    r = with_fog({255, 255, 255, 255}, 256);
    apply_visuals(&r);
    expect_clear(0, 0, 0, "full density");
    // A record of nothing but zeros: only the fog changes, back to the
    // default record's (off, black).
    View_visuals zero{};
    // Kept from before the call, because the zero record must leave both values untouched.
    const auto shader = glights.point_shader;
    const auto far = gscreen.far_distance;
    apply_visuals(&zero);
    EXPECT_FALSE(fog_on());
    expect_clear(0, 0, 0, "fog off");
    EXPECT_EQ(glights.point_shader, shader);
    EXPECT_EQ(gscreen.far_distance, far);
    // The applied record also keeps its old value where the new one holds 0, so a later comparison
    // still works against what is really in force.
    EXPECT_EQ(applied_visuals.stars, default_visuals.stars);
}

TEST_F(Visuals, EnvironmentChangesTellTheViewpointOnce)
{
    Object_id c = craft({0, 0, 0}, 0);
    set_viewer_object(c);
    // entering and leaving are running totals for the craft, not counts per step. The first step
    // already counts one leaving, since the cleared applied record holds no environment and
    // ENV_INSIDE is therefore a change.
    const struct {
        std::int32_t environment;
        int entering, leaving;
        std::int32_t range;
    } steps[] = {
        {ENV_INSIDE, 0, 1, 204800},
        {0, 0, 1, 204800},  // unchanged: nothing sent
        {ENV_SPACE, 1, 1, 3072000},
        {ENV_SPACE, 1, 1, 3072000},
        {ENV_INSIDE, 1, 2, 204800},
    };
    for (const auto& s : steps) {
        View_visuals r = default_visuals;
        r.environment = s.environment;
        apply_visuals(&r);
        EXPECT_EQ(standin_of(c)->entering_space, s.entering) << s.environment;
        EXPECT_EQ(standin_of(c)->leaving_space, s.leaving) << s.environment;
        EXPECT_EQ(gview.range, s.range) << s.environment;
    }
    // The craft belongs to this test, so the viewer must not go on naming it.
    set_viewer_object(0);
}

TEST_F(Visuals, EnteringAVisualChangesTheRecordAndLeavingKeepsIt)
{
    Object_id misty = volume(visual_class, "( :radii 10 10 10 :fog 1 :fog_start 2 :fog_end 90 :fog_density 64 "
                                           ":fog_colour_val 255 0 0 200 :sun 1 :sun_colour_val 255 200 100 50 "
                                           ":space )");
    Object_id clear = volume(visual_class, "( :radii 10 10 10 :fog -1 :sun -1 :ambient 1 "
                                           ":sun_colour_val 255 30 30 30 :inside )");
    // With radii of 10 * 1024 this volume spans x 92160 to 112640 and the first one -10240 to
    // 10240. The stop at 50000 below lies in neither.
    volume_of(clear)->pos.x = 100 * 1024;
    // The keys name no vflags; the class supplies the mask itself.
    EXPECT_EQ(volume_of(misty)->vflags, VOL_VISUAL);
    Object_id c = craft({0, 0, 0}, VOL_VISUAL);
    sStandin_craft* s = standin_of(c);
    // The pass only fills the craft's record. The renderer changes later, when apply_visuals gets
    // that record.
    update_volumes();
    EXPECT_EQ(s->visuals.fog_on, 1);
    EXPECT_EQ(s->visuals.fog_start, 2);
    EXPECT_EQ(s->visuals.fog_end, 90);
    EXPECT_EQ(s->visuals.fog_density, 64);
    // The key lists flag, red, green, blue, so the last number, 200, is the blue.
    EXPECT_EQ(s->visuals.fog_colour.blue, 200);
    EXPECT_EQ(s->visuals.sun, 1);
    EXPECT_EQ(s->visuals.sun_colour.red, 200);
    EXPECT_EQ(s->visuals.ambient, -1);
    EXPECT_EQ(s->visuals.environment, ENV_SPACE);
    EXPECT_EQ(last_visual, misty);
    // Second half of the path: the record written by the volume now drives fog, shader and sun
    // colour.
    apply_visuals(&s->visuals);
    EXPECT_TRUE(fog_on());
    EXPECT_EQ(glights.point_shader, shade_point_sun);
    EXPECT_EQ(glights.sun_colour.red, 200);
    // Out of the zone: the record stays as it is.
    s->pos.x = 50000;
    update_volumes();
    EXPECT_EQ(s->visuals.fog_on, 1);
    EXPECT_EQ(s->visuals.sun, 1);
    // Through the other one: back to no fog, ambient light, inside.
    s->pos.x = 100 * 1024;
    update_volumes();
    // :fog -1 arrives in the record as 0, while :sun -1 below is kept as -1.
    EXPECT_EQ(s->visuals.fog_on, 0);
    EXPECT_EQ(s->visuals.fog_end, 90);  // fog values are copied only while the fog is on
    EXPECT_EQ(s->visuals.sun, -1);
    EXPECT_EQ(s->visuals.ambient, 1);
    EXPECT_EQ(s->visuals.sun_colour.red, 30);
    EXPECT_EQ(s->visuals.environment, ENV_INSIDE);
    apply_visuals(&s->visuals);
    EXPECT_FALSE(fog_on());
    EXPECT_EQ(glights.point_shader, shade_point_ambient);
    EXPECT_EQ(glights.sun_colour.red, 30);
}

TEST_F(Visuals, FixedCameraTakesOnlyTheLiquid)
{
    Object_id v = volume(visual_class, "( :radii 10 10 10 :fog 1 :liquid 1 :stars 1 )");
    Object_id cam = craft({0, 0, 0}, VOL_VISUAL, false);
    // Marks the object as a fixed camera. The volume also sets fog and stars, so the test can see
    // that those two are held back.
    standin_of(cam)->fixedcam = 1;
    update_volumes();
    const View_visuals& r = standin_of(cam)->visuals;
    EXPECT_EQ(r.liquid, 1);
    EXPECT_EQ(r.fog_on, default_visuals.fog_on);
    EXPECT_EQ(r.stars, default_visuals.stars);
    // The volume counts as the last visual even though just one of its settings was taken.
    EXPECT_EQ(last_visual, v);
    // An object without a record changes nothing and does not fail.
    mobile({0, 0, 0}, VOL_VISUAL);
    update_volumes();
}

TEST_F(Visuals, StateAndReplayFormsRoundTrip)
{
    Object_id v = volume(visual_class, "( :fog 1 :fog_colour_val 9 8 7 6 :sun 1 :stardust 2 :liquid -1 :space )");
    const sVisual* vis = static_cast<const sVisual*>(volume_of(v));
    EXPECT_EQ(vis->fog_colour.flag, 9);
    EXPECT_EQ(vis->fog_colour.red, 8);
    EXPECT_EQ(vis->fog_colour.blue, 6);
    // No :fog_end was given, so this is the default, 40 * 1024. Values that are given stay
    // unscaled: :fog_end 90 is stored as 90 in the test above.
    EXPECT_EQ(vis->fog_end, 40960);
    EXPECT_EQ(vis->env_mask, ENV_SPACE);
    expect_round_trip(v);
    // The record's replay form: the colours only where they are used.
    const struct {
        // Line counts of the written form: 11 for the default record, 7 more with fog on, and 4
        // fewer for the all-zero one.
        View_visuals r;
        int lines;
    } cases[] = {{default_visuals, 4 + 4 + 1 + 2}, {with_fog({1, 2, 3, 4}, 100), 4 + 4 + 1 + 7 + 2}, {{}, 4 + 1 + 2}};
    for (const auto& k : cases) {
        sfile* f = sfopen(path, "replay.txt", "w");
        visuals_video_record_data(f, &k.r);
        sfclose(f);
        const std::string text = read_text("replay.txt");
        EXPECT_EQ(static_cast<int>(std::count(text.begin(), text.end(), '\n')), k.lines);
        // Replay fills in just what the text holds, so the rest must come from a usable record.
        View_visuals back = default_visuals;
        f = sfopen(path, "replay.txt", "r");
        EXPECT_EQ(visuals_video_replay(f, &back), 1);
        sfclose(f);
        EXPECT_EQ(back.fog_on, k.r.fog_on);
        // Without fog the density is not written, and the default set above remains.
        EXPECT_EQ(back.fog_density, k.r.fog_on ? k.r.fog_density : default_visuals.fog_density);
        EXPECT_EQ(back.environment, k.r.environment);
    }
    // A Visual records itself once after it applied a setting.
    Object_id sunny = volume(visual_class, "( :radii 10 10 10 :sun 1 )");
    craft({5000, 0, 0}, VOL_VISUAL);  // outside the first one
    update_volumes();
    // The first recording writes a block that opens with a parenthesis; the second finds nothing
    // new and writes nothing, though both answer 1.
    for (const char* want : {"(", ""}) {
        sfile* f = sfopen(path, "rec.txt", "w");
        EXPECT_EQ(send1(sunny, "video_record", to_msg(f)), 1);
        sfclose(f);
        EXPECT_EQ(read_text("rec.txt").substr(0, std::string(want).size()), want);
        // Comparing with an empty prefix passes for any text, so the empty file needs a check of
        // its own.
        if (!*want) {
            EXPECT_TRUE(read_text("rec.txt").empty());
        }
    }
}

TEST_F(Visuals, ObjectsRestOutsideTheirEnvironment)
{
    Object_id wall = new_object(k_world_class);
    Object_id mob = mobile({0, 0, 0}, 0);
    // An object is active when its mask contains the current environment; ENV_ALL matches either
    // one.
    const struct {
        std::int32_t environment, mask;
        std::int32_t active;
    } cases[] = {
        {ENV_SPACE, ENV_INSIDE, 0}, {ENV_SPACE, ENV_SPACE, 1}, {ENV_INSIDE, ENV_ALL, 1}, {ENV_INSIDE, ENV_SPACE, 0},
    };
    for (const auto& k : cases) {
        current_environment = k.environment;
        EXPECT_EQ(update_world_env_active(wall, k.mask), k.active);
        // The same decision lands in different fields: a world object is hidden, a mobile one goes
        // dormant.
        EXPECT_EQ(k_world_of(wall)->hidden, 1 - k.active);
        EXPECT_EQ(update_env_active(mob, k.mask), k.active);
        EXPECT_EQ(k_mobile_of(mob)->dormant, 1 - k.active);
        EXPECT_EQ(update_env_room_active(mob, k.mask), k.active);  // no room: its environment decides
    }
}

}  // namespace
