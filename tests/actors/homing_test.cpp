#include "game/weapons_fixture.h"

#include "Code/actors/steering.h"
#include "Graph/ufn.h"

#include <cmath>
#include <fstream>

namespace {

class Missiles : public Weapon_objects {
protected:
    void TearDown() override
    {
        pitch_input = yaw_input = roll_input = 0;
        Weapon_objects::TearDown();
    }
    Object_id homing_at(Object_id target_id)
    {
        return fire_projectile(0, 17, &identity_matrix, {0, 0, 300}, {0, 0, 0}, 1, target_id);
    }
    // The angle between the missile's nose and the target, degrees.
    double off_nose(Object_id missile, Object_id target_id)
    {
        const sProject* p = project_of(missile);
        const GVector t = world(target_id)->pos;
        const double d[3] = {double(t.x - p->pos.x), double(t.y - p->pos.y), double(t.z - p->pos.z)};
        const double v[3] = {double(p->velocity.x), double(p->velocity.y), double(p->velocity.z)};
        const double dot = d[0] * v[0] + d[1] * v[1] + d[2] * v[2];
        const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) * std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        return std::acos(std::clamp(dot / n, -1.0, 1.0)) * 180.0 / 3.14159265358979;
    }
};

TEST_F(Missiles, AHomingMissileTurnsTowardsItsTargetOverFrames)
{
    const Object_id far_target = target({400000, 0, 400000});
    const Object_id id = homing_at(far_target);
    ASSERT_NE(homing_of(id), nullptr);
    double last = off_nose(id, far_target);
    EXPECT_NEAR(last, 45.0, 1.0);
    for (int i = 0; i < 10; ++i) {
        frames(1);
        const double now = off_nose(id, far_target);
        EXPECT_LT(now, last) << "frame " << i;
        last = now;
    }
    // At most 163 angle units a hundredth: about 0.9 degrees a frame.
    EXPECT_GT(last, 45.0 - 10 * 0.95);
    frames(80);
    EXPECT_LT(off_nose(id, far_target), 10.5);
    EXPECT_EQ(project_of(id)->speed, 300);
}

TEST_F(Missiles, TheTurnIsLimitedAndShared)
{
    struct Case {
        GVector target;
        std::int32_t pitch, heading;  // the turns kept in spin x and y
    };
    // A target far off in both: pitch in full, heading at half.
    const Case cases[] = {
        {{-400000, 400000, 400000}, 163, 81},
        {{400000, 0, 400000}, 0, -163},
        {{0, -400000, 400000}, -163, 0},
    };
    for (const Case& c : cases) {
        const Object_id t = target(c.target);
        sHoming* h = homing_of(homing_at(t));
        homing_steer(h);
        EXPECT_EQ(h->spin.x, c.pitch) << c.target.x << " " << c.target.y;
        EXPECT_EQ(h->spin.y, c.heading) << c.target.x << " " << c.target.y;
    }
}

TEST_F(Missiles, ATargetInsideTheTenDegreeNoseConeGetsNoTurn)
{
    struct Case {
        GAngle off;
        bool turns;
    };
    const Case cases[] = {{1640, false}, {2000, true}, {GAngle(65536 - 1640), false}, {GAngle(65536 - 2000), true}};
    for (const Case& c : cases) {
        // The target at the angle about y, 256 units ahead.
        const std::int32_t d = 256 * 1024 * 16;
        const GVector pos{narrow32(-std::int64_t{d} * gsin(c.off) >> 12), 0, narrow32(std::int64_t{d} * gcos(c.off) >> 12)};
        sHoming* h = homing_of(homing_at(target(pos)));
        homing_steer(h);
        EXPECT_EQ(h->spin.y != 0, c.turns) << c.off;
    }
}

TEST_F(Missiles, AGuidedMissileFollowsTheSteeringAndTheThrust)
{
    const Object_id c = craft();
    const Object_id id = launch_guided(c, 7, &identity_matrix, {0, 0, 200}, {0, 0, 0});
    sGuided* g = guided_of(id);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(viewer_object(), id);
    EXPECT_EQ(g->pos.z, 200);  // one step ahead of the launch point
    frames(5);
    EXPECT_EQ(g->speed, 200);
    EXPECT_EQ(g->velocity.x, 0);
    yaw_input = 400;
    frames(10);
    EXPECT_GT(g->velocity.x, 20);  // the yaw turned it
    EXPECT_GT(g->direction.x, 0);  // and its look-ahead follows the turn
    yaw_input = 0;
    pitch_input = 400;
    const std::int32_t y = g->velocity.y;
    frames(10);
    EXPECT_GT(g->velocity.y, y);
    EXPECT_EQ(send_msg1(id, getsym("zthrust"), 3), 1);
    frames(1);
    EXPECT_EQ(g->speed, 203);
    frames(1);
    EXPECT_EQ(g->speed, 203);
}

// A robot without a collision box is met only by the proximity fuse, which
// looks no farther than the fuse's range or a frame's travel, to the body's
// centre. The demo's guided missile, flown unsteered from its muzzle beside
// the craft's nose, passes a robot's centre (2.3 units in radius) a unit or
// two off its line, still through its shape: it must strike it there.
TEST_F(Missiles, TheDemoGuidedMissileUnsteeredStrikesARobotItPassesOffItsCentre)
{
    std::ifstream demo(std::string(KORV_SOURCE_DIR) + "/data/weaps.dat");
    std::string line;
    while (std::getline(demo, line) && line.rfind("7 ", 0) != 0) {
    }
    ASSERT_EQ(parse_cs_line(line.data(), CS_WEAPS), 1) << line;
    struct Case {
        std::int32_t above;  // the robot's centre above the flight line
        bool struck;
    };
    const Case cases[] = {{0, true}, {1200, true}, {2000, true}, {6000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.above);
        log = {};
        const Object_id robot = target({0, c.above, 30000}, 2320);
        sK_mobile* m = k_mobile_of(robot);
        send_msg0(m->collvol, engine_sel.kill);  // a whole shape: no box
        m->collvol = 0;
        const Object_id ship = craft();
        const Object_id id = launch_guided(ship, 7, &identity_matrix, {0, 0, 200}, {0, 0, 0});
        frames(200);
        std::vector<Object_id> struck;
        for (const Weapon_log::Hit& h : log.hits)
            if (h.attacker == id)
                struck.push_back(h.target);
        EXPECT_EQ(struck, c.struck ? std::vector<Object_id>{robot} : std::vector<Object_id>{});
        send_msg0(robot, engine_sel.kill);
        send_msg0(ship, engine_sel.kill);
        world_flush_queues();
    }
}

TEST_F(Missiles, AGuidedMissileShowsItsVisualsAndKeepsThemInItsStateLines)
{
    const Object_id id = launch_guided(craft(), 7, &identity_matrix, {0, 0, 10}, {0, 0, 0});
    sGuided* g = guided_of(id);
    g->visuals.fog_on = 1;
    g->visuals.fog_end = 30720;
    g->thrust = 0;
    EXPECT_EQ(from_msg<View_visuals>(send0(id, "get_visuals")), &g->visuals);
    expect_round_trip(id);
    const Object_id copy = load_copy(id);
    EXPECT_EQ(guided_of(copy)->visuals.fog_end, 30720);
    EXPECT_EQ(guided_of(copy)->owner, g->owner);
}

TEST_F(Missiles, AGuidedMissileDiesOfAgeAndHandsTheViewBack)
{
    const Object_id c = craft();
    const Object_id id = launch_guided(c, 7, &identity_matrix, {0, 0, 10}, {0, 0, 0});
    weapons(c).guided_out = 1;
    frames(projectile_kind(7)->life / 8 + 1);
    EXPECT_EQ(object_instance(id), nullptr);
    EXPECT_EQ(viewer_object(), c);
    EXPECT_EQ(weapons(c).guided_out, 0);
}

TEST_F(Missiles, AGuidedMissilesScreenShowsTheCrossInTheRingAtTheCentre)
{
    const Object_id id = launch_guided(craft(), 7, &identity_matrix, {0, 0, 10}, {0, 0, 0});
    // The demo fonts, on a font folder of this test's own.
    ufn_tidyup();
    ASSERT_EQ(ufn_setup(new_spath(KORV_SOURCE_DIR "/data", nullptr)), 1);
    rd.clear();
    EXPECT_EQ(send0(id, "draw_2d_hud"), 1);
    ufn_tidyup();
    // A 640-pixel view: the cross's half-length is 10, about the screen centre.
    const std::int64_t cx = gscreen.width / 2, cy = gscreen.height / 2;
    bool across = false, down = false;
    for (const Recorded_call& c : rd.of("drv_span"))
        across |= c.args == std::vector<std::int64_t>{cx - 10, cx + 10, cy};
    for (const Recorded_call& c : rd.of("drv_line"))
        down |= c.args == std::vector<std::int64_t>{cx, cy - 10, cx, cy + 10};
    EXPECT_TRUE(across);
    EXPECT_TRUE(down);
    EXPECT_GT(rd.of("drv_pixel").size() + rd.of("drv_pixel_list").size() + rd.of("drv_span").size(), 8u);
}

}  // namespace
