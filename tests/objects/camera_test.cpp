#include "Code/objects/camera.h"

#include "Code/actors/steering.h"
#include "Code/objects/classdef.h"
#include "Code/objects/gameutil.h"
#include "Code/objects/light.h"
#include "Code/objects/utils.h"
#include "Code/shell/levelframe.h"
#include "framework/app_loop.h"
#include "game/view_fixture.h"
#include "Graph/gray.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// What the test craft was sent.
std::vector<std::string> craft_calls;
// The visuals the test craft reports. SetUp resets them to the defaults; a test that needs another
// environment must change them before it creates the camera that reads them.
View_visuals craft_record{};

// Hands out the record's address and logs nothing, so reading the visuals does not disturb the
// exact call lists the tests compare.
Msg craft_get_visuals(Object_id)
{
    return to_msg(&craft_record);
}
// The name is a template argument, so each method name yields a plain function of its own that can
// go in the method table and still knows what to log.
template <const char* name>
Msg note0(Object_id id)
{
    craft_calls.push_back(name);
    return id;
}
// Logs the argument after the name, for example "draw_guns 0".
template <const char* name>
Msg note1(Object_id id, Msg a)
{
    craft_calls.push_back(std::string(name) + " " + std::to_string(a));
    return id;
}
template <const char* name>
Msg note2(Object_id id, Msg a, Msg b)
{
    craft_calls.push_back(std::string(name) + " " + std::to_string(a) + " " + std::to_string(b));
    return id;
}
// These are named arrays because a string literal cannot be a template argument of pointer type.
constexpr char entering_space[] = "entering_space", setup_hudobjs[] = "setup_hudobjs", draw_2d_hud[] = "draw_2d_hud",
               draw_guns[] = "draw_guns", curfixedcam[] = "curfixedcam";

class Cameras : public View_scene {
protected:
    void SetUp() override
    {
        View_scene::SetUp();
        data_spath = path;
        reset_volume_lists();
        // The class adds no fields to k_mobile, so craft() can treat the player as an ordinary
        // mobile while the methods below record what it is sent.
        sClass* c = new_class(sizeof(sK_mobile_class), "TestCraft", sizeof(sK_mobile), k_mobile_class);
        add_methods(c, {
                           method("get_visuals", craft_get_visuals),
                           method("entering_space", note0<entering_space>),
                           method("setup_hudobjs", note0<setup_hudobjs>),
                           method("draw_2d_hud", note0<draw_2d_hud>),
                           method("draw_guns", note1<draw_guns>),
                           method("curfixedcam", note2<curfixedcam>),
                       });
        craft_record = default_visuals;
        craft_calls.clear();
        player_id = new_object(c);
        // At a step of 8 an object moves by its velocity once per update; a step of 80 moves it
        // ten times as far.
        frame_step = 8;
        frame_time = 1;
        camera_zoom = 1.0f;
        saved_links = camera_craft_links;
        camera_craft_links = {[](Object_id) { craft_calls.push_back("posed"); },
                              [](Object_id) { craft_calls.push_back("own shape"); }};
        // A damping the tests can follow: one unit nearer 0 on each axis.
        shell_links.damp_motion = [](GVector* v, std::int32_t p, std::int32_t a) {
            craft_calls.push_back("damp " + std::to_string(p) + " " + std::to_string(a));
            // The subtraction yields 1, 0 or -1 by sign, so a component at 0 stays there instead
            // of swinging around it.
            for (std::int32_t* c : {&v->x, &v->y, &v->z})
                *c -= (*c > 0) - (*c < 0);
        };
    }
    // Undoes what the tests and cameras leave in globals; otherwise a start camera's frozen
    // controls or a fall camera's death_camera would carry over into the next test.
    void TearDown() override
    {
        camera_craft_links = saved_links;
        shell_links.damp_motion = nullptr;
        controls_frozen = steering_frozen = 0;
        level_loaded = 0;
        death_camera = 0;
        data_spath = nullptr;
        View_scene::TearDown();
    }
    sK_mobile* craft() { return k_mobile_of(player_id); }
    Object_id fixedcam(const char* keys, GVector pos = {0, 0, 0})
    {
        Object_id id = new_object(fixedcam_class);
        instance_of<sFixedcam>(id)->pos = pos;
        read_block(id, keys);
        return id;
    }
    // A box the rays meet, its centre at pos.
    void wall_at(GVector pos)
    {
        // The scene is given the mesh's address, so the mesh is held through a pointer: growth of
        // the vector moves the pointers and leaves the meshes in place.
        walls.push_back(Test_mesh::cube(4096));
        add_shape_element(&walls.back()->mesh, pos, nullptr, 1, 0);
        frame();
    }
    std::vector<std::unique_ptr<Test_mesh>> walls;
    Camera_craft_links saved_links{};
};

// The third row of the matrix is the view direction, with 4096 as length one.
GVector forward(const GMatrix* m)
{
    return {m->m[6], m->m[7], m->m[8]};
}

TEST_F(Cameras, AFixedCameraFacesTheCraftAndZoomsWithTheDistance)
{
    Object_id cam = fixedcam("( :radii 10 10 10 :maxdist 120 )");
    set_viewer_object(cam);
    struct Case {
        GVector craft;
        std::int32_t in_range;
        float zoom;
        GVector facing;
    };
    // Zoom is the distance over 20480, with 4 as the ceiling: 16384 gives 0.8, 40960 gives 2.0,
    // and 102400 would give 5 but is held at 4. The order of rows matters, because the
    // out-of-range row expects the values left by the row before it.
    const Case cases[] = {
        {{0, 0, 16384}, 1, 0.8f, {0, 0, 4096}},
        {{0, 0, 40960}, 1, 2.0f, {0, 0, 4096}},
        {{40960, 0, 0}, 1, 2.0f, {4096, 0, 0}},
        {{0, 0, 102400}, 1, 4.0f, {0, 0, 4096}},
        {{0, 0, 204800}, 0, 4.0f, {0, 0, 4096}},  // beyond maxdist: kept as it was
        {{-40960, 0, 0}, 1, 2.0f, {-4096, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.craft.x + c.craft.z);
        craft()->pos = c.craft;
        send0(cam, "update");
        const sFixedcam* v = instance_of<sFixedcam>(cam);
        EXPECT_EQ(v->in_range, c.in_range);
        EXPECT_FLOAT_EQ(camera_zoom, c.zoom);
        const GVector f = forward(v->matrix);
        EXPECT_NEAR(f.x, c.facing.x, 8);
        EXPECT_NEAR(f.z, c.facing.z, 8);
    }
    // A camera that is not the view object leaves the zoom alone.
    set_viewer_object(player_id);
    // At this distance the camera would set 0.8 if it were the view object; 2.0 is left from the
    // last row above.
    craft()->pos = {0, 0, 16384};
    send0(cam, "update");
    EXPECT_FLOAT_EQ(camera_zoom, 2.0f);
}

TEST_F(Cameras, FixedCameraKeysFillItsVisuals)
{
    Object_id plain = fixedcam("( :radii 10 2 4 )");
    // Without :maxdist the range comes from the radii, at 1024 per unit: the first in full plus a
    // quarter of the other two, here 10240 + 512 + 1024 = 11776.
    EXPECT_EQ(instance_of<sFixedcam>(plain)->maxdist, 10240 + 2048 / 4 + 4096 / 4);
    EXPECT_EQ(instance_of<sFixedcam>(plain)->visuals.environment, default_visuals.environment);
    EXPECT_EQ(instance_of<sFixedcam>(plain)->vflags & VOL_FIXEDCAM, VOL_FIXEDCAM);
    // With both :space and :inside the environment is 1, while :space alone gives 2 below. In :sun
    // and :fog a 255 stands before the colour, so red is 10 in the first and green is 2 in the
    // second.
    Object_id both = fixedcam("( :space :inside :stars 1 :sun 1 255 10 20 30 :fog 1 100 900 64 255 1 2 3 )");
    const View_visuals& r = instance_of<sFixedcam>(both)->visuals;
    EXPECT_EQ(r.environment, 1);
    EXPECT_EQ(r.stars, 1);
    EXPECT_EQ(r.sun, 1);
    EXPECT_EQ(r.sun_colour.red, 10);
    EXPECT_EQ(r.sun_colour.blue, 30);
    EXPECT_EQ(r.fog_on, 1);
    EXPECT_EQ(r.fog_end, 900);
    EXPECT_EQ(r.fog_density, 64);
    EXPECT_EQ(r.fog_colour.green, 2);
    EXPECT_EQ(instance_of<sFixedcam>(fixedcam("( :space )"))->visuals.environment, 2);
    // The answer is the address of the camera's own record, not of a copy.
    EXPECT_EQ(send0(both, "get_visuals"), to_msg(&instance_of<sFixedcam>(both)->visuals));
    EXPECT_EQ(send0(both, "is_fixedcam"), 1);
}

TEST_F(Cameras, OnlyThePlayersCraftIsToldOfTheCamera)
{
    Object_id cam = fixedcam("( :radii 10 10 10 )");
    Object_id other = new_object(k_mobile_class);
    // The exact two-entry list below would show an extra call if another mobile's entry were
    // passed on to the player's craft.
    send1(cam, "entry_action", other);
    send1(cam, "entry_action", player_id);
    send1(cam, "exit_action", player_id);
    EXPECT_EQ(craft_calls, (std::vector<std::string>{"curfixedcam " + std::to_string(cam) + " 1",
                                                     "curfixedcam " + std::to_string(cam) + " 0"}));
}

TEST_F(Cameras, AFixedCameraGetsABrightLightOfItsOwn)
{
    write("liprofs.dat", "Bright 1 0 255 255 240 10 0\n");
    load_light_profiles();
    Object_id cam = fixedcam("( :radii 10 10 10 )", {1024, 0, 0});
    EXPECT_NE(find_object_light(cam), 0);
}

TEST_F(Cameras, AFixedCameraIsRecordedOnlyWhileInRange)
{
    Object_id cam = fixedcam("( :radii 10 10 10 :maxdist 20 )");
    craft()->pos = {0, 0, 40960};
    send0(cam, "update");
    sfile* f = sfopen(path, "rec.txt", "w");
    // Whether the camera is recorded depends on in_range, which "update" sets, so each move of the
    // craft needs an update before this call. The refused call must also write nothing, as the
    // file ends up with one line.
    EXPECT_EQ(send1(cam, "video_record", to_msg(f)), 0);
    craft()->pos = {0, 0, 10240};
    send0(cam, "update");
    EXPECT_EQ(send1(cam, "video_record", to_msg(f)), 1);
    sfclose(f);
    EXPECT_EQ(read_text("rec.txt"), "(" + std::to_string(cam) + ")\n");
}

// The start camera rises over the craft's tail and keeps pace with it while
// the craft flies on; once past the nose it gives the view back.
TEST_F(Cameras, TheStartCameraOvertakesTheMovingCraft)
{
    craft()->velocity = {0, 0, 100};
    level_loaded = 1;
    frame_step = 80;
    Object_id cam = new_startcam();
    ASSERT_NE(cam, 0);
    set_viewer_object(cam);
    const sStartcam* s = instance_of<sStartcam>(cam);
    EXPECT_EQ(s->pos.x, -50);
    EXPECT_EQ(s->pos.y, 11264);
    EXPECT_EQ(s->pos.z, -30720);
    EXPECT_EQ(steering_frozen, 1);
    EXPECT_EQ(controls_frozen, 1);
    EXPECT_EQ(craft_calls, (std::vector<std::string>{"posed", "draw_guns 0"}));
    struct Case {
        int frame;
        std::int32_t y, rel_z;
        bool own_shape, handed_back;
    };
    // Each update at step 80 moves the craft 1000 and the camera 2500, so the camera gains 1500
    // and sinks 500. After 19 updates it is 2220 behind the craft, after 20 it is 720 behind and
    // the craft gets its own shape, and after 21 it is 780 ahead and gives the view back.
    const Case cases[] = {
        {1, 11264 - 500, -30720 + 1500, false, false},
        {19, 11264 - 9500, -30720 + 28500, false, false},
        {20, 11264 - 10000, -30720 + 30000, true, false},
        {21, 11264 - 10500, -30720 + 31500, true, true},
    };
    int frame = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        // The frame count carries over from row to row, so the rows must be in rising order.
        for (; frame < c.frame; ++frame) {
            craft_calls.clear();
            craft()->pos.z += 100 * frame_step / 8;  // the craft's own move
            send0(cam, "update");
        }
        EXPECT_EQ(level_loaded, 0);
        EXPECT_EQ(s->pos.y, c.y);
        EXPECT_EQ(s->pos.z - craft()->pos.z, c.rel_z);
        EXPECT_EQ(!craft_calls.empty() && craft_calls[0] == "own shape", c.own_shape);
        EXPECT_EQ(viewer_object() == player_id, c.handed_back);
        EXPECT_EQ(steering_frozen, c.handed_back ? 0 : 1);
        // The flag appears in the same update that returns the view, and the instance can still be
        // read at that point.
        EXPECT_EQ((instance_of<sBase>(cam)->status & BASE_QUEUED) != 0, c.handed_back);
    }
    EXPECT_EQ(craft_calls, (std::vector<std::string>{"own shape", "draw_guns 1", "setup_hudobjs"}));
}

TEST_F(Cameras, AStartCameraLeavesControlsItDidNotFreeze)
{
    // Controls that were frozen beforehand are not the camera's to release: froze_controls stays
    // 0, and both flags must survive the handing back.
    steering_frozen = controls_frozen = 1;
    craft_record.environment = ENV_SPACE;
    Object_id cam = new_startcam();
    EXPECT_EQ(instance_of<sStartcam>(cam)->froze_controls, 0);
    EXPECT_EQ(craft_calls.front(), "entering_space");
    instance_of<sStartcam>(cam)->pos = {0, 0, 4096};  // already past the nose
    send0(cam, "update");
    EXPECT_EQ(viewer_object(), player_id);
    EXPECT_EQ(steering_frozen, 1);
    EXPECT_EQ(controls_frozen, 1);
    EXPECT_EQ(instance_of<sStartcam>(cam)->vflags & (VOL_GRAVITY | VOL_PGRAVITY | VOL_WIND), 0);
}

TEST_F(Cameras, TheTrailCameraBacksAwayAndTurnsAfterTheCraft)
{
    Object_id cam = new_trailcam();
    ASSERT_NE(cam, 0);
    const sTrailcam* t = instance_of<sTrailcam>(cam);
    EXPECT_EQ(t->pos.z, -2048);
    EXPECT_EQ(t->velocity.z, -200);
    EXPECT_EQ(t->stop_at_target, 1);
    // Damped (3, 0) after each move: 200, 199, 198, ...
    struct Case {
        GVector craft;
        std::int32_t z, vz;
    };
    // The camera moves first and is damped afterwards: -2048 - 200 = -2248, then -2248 - 199 =
    // -2447, and so on.
    const Case cases[] = {
        {{0, 0, 0}, -2248, -199},
        {{0, 0, 0}, -2447, -198},
        {{20480, 0, 0}, -2645, -197},  // the craft slides right: the camera turns after it
        {{40960, 0, 0}, -2842, -196},
    };
    std::int32_t heading = 0;
    for (const Case& c : cases) {
        craft()->pos = c.craft;
        send0(cam, "update");
        EXPECT_EQ(t->pos.z, c.z);
        EXPECT_EQ(t->velocity.z, c.vz);
        GAngles a{};
        matrix_to_angles(*t->matrix, a);
        const std::int32_t now = signed_angle(a.heading);
        // A turn is limited to 1820 per update, about ten degrees where 16384 is a quarter turn.
        // The craft's jump to x 20480 puts it some 80 degrees off, so the limit does take hold.
        EXPECT_LE(std::abs(now - heading), 1820 + 16);  // read back through the angles
        heading = now;
    }
    EXPECT_GT(forward(t->matrix).x, 0);  // towards the craft, off to +x
    EXPECT_EQ(craft_calls.back(), "damp 3 0");
    send0(cam, "draw_2d_hud");
    EXPECT_EQ(craft_calls.back(), "draw_2d_hud");
}

TEST_F(Cameras, AWallBehindSendsTheTrailCameraForward)
{
    // The wall must stand before the camera is created, because start position and direction are
    // chosen then. Both are the mirror image of the free case, 2048 and 200 instead of -2048 and
    // -200.
    wall_at({0, 0, -20480});
    Object_id cam = new_trailcam();
    const sTrailcam* t = instance_of<sTrailcam>(cam);
    EXPECT_EQ(t->pos.z, 2048);
    EXPECT_EQ(t->velocity.z, 200);
}

TEST_F(Cameras, ATrailCameraStopsAtItsTarget)
{
    Object_id cam = new_trailcam();
    sTrailcam* t = instance_of<sTrailcam>(cam);
    // The target is 5000 behind the start and one move covers 200, yet the camera stops after the
    // first update: being near the target is enough.
    t->target = {0, 0, -2048 - 5000};
    send0(cam, "update");
    EXPECT_EQ(t->velocity.z, 0);
    const GVector stopped = t->pos;
    send0(cam, "update");
    EXPECT_EQ(t->pos.z, stopped.z);
}

TEST_F(Cameras, TheFallCameraDropsToTheFloorThenTopples)
{
    craft()->pos = {0, 20480, 0};
    wall_at({0, -4096, 0});
    GVector hit{};
    ASSERT_NE(ray_cast_bounds(craft()->pos, {0, -4096, 0}, 40960, hit, nullptr), nullptr);
    hit.y += 2048;
    GVector d{};
    // Repeats the camera's sum: the distance to a point 2048 above the floor, less 4096, at 100
    // per time unit. A hit at y 0 would give (18432 - 4096) / 100 = 143.
    const std::int32_t fall = (point_distance(craft()->pos, hit, d) - 4096) / 100;
    frame_step = 80;
    frame_time = 10;
    Object_id cam = new_fallcam();
    const sFallcam* f = instance_of<sFallcam>(cam);
    EXPECT_EQ(f->fall_time, fall);
    std::int32_t updates = 0, y = 20480;
    // The limit of 100 keeps the test from hanging if the camera never stops.
    while (f->velocity.y != 0 && updates < 100) {
        send0(cam, "update");
        ++updates;
        y -= 1000;
        EXPECT_EQ(f->pos.y, y);
    }
    // Each update takes 10 off the fall time and the stop comes one update after the last whole
    // ten: 143 would take 15.
    EXPECT_EQ(updates, fall / 10 + 1);
    EXPECT_EQ(f->fall_time, 0);
    // Then it turns onto its side at (80 x 8190 >> 3) / 100 = 819 a step.
    int turns = 0;
    while (!f->landed && turns < 100) {
        send0(cam, "update");
        ++turns;
        EXPECT_EQ(f->pos.y, y);
    }
    // Twenty steps of 819 make 16380, 4 short of the quarter turn, so a twenty-first may be
    // needed.
    EXPECT_GE(turns, 16384 / 819);
    EXPECT_LE(turns, 16384 / 819 + 1);
    GVector up{};
    rotate_vector({0, 4096, 0}, up, f->matrix);
    EXPECT_NEAR(up.y, 0, 16);
    EXPECT_NEAR(up.x, 4096, 16);
    // Copied by value, to show that an update after landing leaves the matrix unchanged to the
    // byte.
    const GMatrix landed = *f->matrix;
    send0(cam, "update");
    EXPECT_EQ(std::memcmp(&landed, f->matrix, sizeof landed), 0);
}

TEST_F(Cameras, AFallCameraWithNoFloorStopsAtOnceAndOneOnItsSideNeverLands)
{
    Object_id cam = new_fallcam();
    sFallcam* f = instance_of<sFallcam>(cam);
    EXPECT_EQ(f->fall_time, 0);
    send0(cam, "update");
    EXPECT_EQ(f->velocity.y, 0);
    // Up along +x: no angle left to turn, so nothing ever changes.
    f->orientation = {{0, -4096, 0, 4096, 0, 0, 0, 0, 4096}, 0, 0, 0};
    for (int i = 0; i < 3; ++i)
        send0(cam, "update");
    EXPECT_EQ(f->landed, 0);
    EXPECT_EQ(f->orientation.m[3], 4096);
}

TEST_F(Cameras, StateLinesRoundTripAndTakeTheView)
{
    Object_id fixed = fixedcam("( :radii 10 10 10 :maxdist 40 :stars 1 )");
    expect_round_trip(fixed);
    EXPECT_EQ(instance_of<sFixedcam>(load_copy(fixed))->vflags & VOL_FIXEDCAM, VOL_FIXEDCAM);
    EXPECT_EQ(instance_of<sFixedcam>(load_copy(fixed))->visuals.stars, 1);
    // The list creates all three cameras before the loop body first runs.
    for (Object_id cam : {new_trailcam(), new_startcam(), new_fallcam()}) {
        SCOPED_TRACE(object_class(cam)->name);
        expect_round_trip(cam);
        // With the viewer cleared, the check below can pass only if loading the copy takes the
        // view.
        set_viewer_object(0);
        Object_id copy = load_copy(cam);
        EXPECT_EQ(viewer_object(), copy);
    }
    Object_id trail = new_trailcam();
    save(trail);
    EXPECT_EQ(instance_of<sTrailcam>(load_copy(trail))->stop_at_target, 1);
    Object_id fall = new_fallcam();
    save(fall);
    Object_id fall_copy = load_copy(fall);
    // Loading points death_camera at the copy, not at the camera that was saved.
    EXPECT_EQ(death_camera, fall_copy);
}

}  // namespace
