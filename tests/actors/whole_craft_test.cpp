// The player's craft and the robots in the game as it runs: level 1 of the
// demo started headless with "-kg", the game's own set-up and bindings, and a
// frame hook that acts once the level's controls are handed over. The detonate
// key after a guided missile ended leaves alone the projectile that took the
// missile's id; the cloak's energy running out uncloaks the craft and its
// guns' barrels; a dying robot sprays its streaks; the messages a level file
// names for its objects to send (an event list, a door's :sym, a pickup's
// message, a keybot's action) refuse a selector whose methods take pointers,
// with a line on the error output, and still send a plain one; a moving
// robot's motion sound is kept, started again and stopped; the data files read
// again in the middle of the level leave the level's shape folders in force;
// the level 2 ray gun's shots shake the craft's eye; a robot's ray weapon is
// cast as a ray; a sleeping robot killed by one rocket, whose explosion wakes
// it in the same frame, dies and is woken into no other mode.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "Code/actors/bodyship.h"
#include "Code/actors/explode.h"
#include "Code/actors/gun.h"
#include "Code/actors/homing.h"
#include "Code/actors/keybot.h"
#include "Code/actors/particle.h"
#include "Code/actors/partline.h"
#include "Code/actors/pickup.h"
#include "Code/actors/project.h"
#include "Code/actors/robot.h"
#include "Code/actors/roco.h"
#include "Code/actors/walker.h"
#include "Code/actors/weapon_state.h"
#include "Code/actors/weapons.h"
#include "Code/objects/fdoor.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/inertial.h"
#include "Code/objects/kmobile.h"
#include "Code/objects/reporter.h"
#include "Code/shell/controls.h"
#include "framework/app.h"
#include "game/app_fixture.h"
#include "Graph/gview.h"
#include "platform/display.h"
#include "Sstage/sstage.h"
#include "World/object.h"
#include "World/param.h"
#include "World/shape.h"

namespace {

using korv_test::push_key;

std::string instance_name;
int frame_number = 0;
korv_test::Level_frames level;
// Called with the level's frame (-1 before the controls come) before and
// after the game's frame; answers true when the run is over.
std::function<void(int)> before_frame;
std::function<bool(int)> after_frame;

std::int32_t setup()
{
    game_setup();
    instance_name = "Korvastel craft play " + std::to_string(getpid());
    app.name = instance_name.c_str();
    app.frame_hook = [] {
        const int f = ++frame_number;
        if (f == 1)
            korv_test::pass_level_briefings_by();
        const int n = level.at(f);
        if (n >= 0)
            before_frame(n);
        game_frame();
        if ((n >= 0 && after_frame(n)) || f > 1500)
            app_quit = 1;
    };
    return 1;
}

struct CraftPlay : testing::Test, korv_test::Game_folders {
    void SetUp() override
    {
        ASSERT_TRUE(run_from_source_folder());
        app = sApplication{};
        frame_number = 0;
        level = {};
        // An earlier run of the process quit with explosions alive, which its
        // end never destroyed: they would count against this run's limit.
        reset_explosions();
        before_frame = [](int) {};
        after_frame = [](int) { return false; };
    }
    void TearDown() override
    {
        plat_video_quit();
        // The links the run bound (the save dialog among them) would open
        // real windows for later tests; the game's own state is put back by
        // the folders fixture.
        controls_reset_state();
    }
    void play() { ASSERT_EQ(0, WinMain(setup, nullptr, "-kg", PLAT_SW_SHOWNORMAL)); }
};

// Where the message comes from; each sends (sender id, 5) or, for the
// one-argument event list, (sender id).
enum class Source { event_list_1, event_list_2, door_sym, pickup_message, keybot_action };
enum class Receiver { particle, craft, craft_gun, mobile };

struct Case {
    Source source;
    const char* selector;
    Receiver receiver;
};

const char* what(Source s)
{
    switch (s) {
    case Source::event_list_1:
    case Source::event_list_2:
        return "event list";
    case Source::door_sym:
        return "door :sym";
    case Source::pickup_message:
        return "pickup message";
    default:
        return "keybot action";
    }
}

void read_block(Object_id id, const std::string& text)
{
    sParam_block block{};
    param_set_text(&block, text.c_str());
    send_msg1(id, engine_sel.fd_read, to_msg(&block));
}

// Makes the source object naming `selector` for `to` and sets it off; answers
// the sender's id.
Object_id send_through(Source source, const char* selector, Object_id to, int n)
{
    const std::string target = "message_target_" + std::to_string(n);
    getsym(target.c_str())->value = make_object_cell(to);
    Object_id sender = 0;
    switch (source) {
    case Source::event_list_1:
    case Source::event_list_2:
        sender = new_object(reporter_class);
        read_block(sender, std::string("( :ON_ACTIVATE ") + (source == Source::event_list_1 ? "1 " : "2 5 ") +
                               selector + " " + target + " ) ");
        send_msg0(sender, getsym("activate"));
        break;
    case Source::door_sym:
        // Any speed passes a door of open speed -1.
        sender = new_object(f_door_class);
        read_block(sender, std::string(":open_speed -1 :sym ") + selector + " :val 5 ");
        send_msg1(sender, getsym("open_sesame"), to);
        break;
    case Source::pickup_message:
        sender = new_object(pickup_class);
        read_block(sender, std::string(":pickup ") + selector + " 0 5 ");
        send_msg1(sender, getsym("pickup"), to);
        break;
    case Source::keybot_action:
        sender = new_object(keybot_class);
        read_block(sender, std::string(":action ") + selector + " 0 5 ");
        send_msg1(sender, getsym("pickup"), to);
        break;
    }
    return sender;
}

GVector ahead_of_craft(std::int32_t distance)
{
    const sBodyship* b = bodyship_of(player_id);
    GVector d;
    rotate_vector({0, 0, distance}, d, b->matrix ? b->matrix : &b->orientation);
    return {b->pos.x + d.x, b->pos.y + d.y, b->pos.z + d.z};
}

// The craft's weapon state, null before the craft has one.
Weapon_state* craft_weapons()
{
    const sBodyship* b = bodyship_of(player_id);
    return b ? b->weapons : nullptr;
}

// The craft's gun slot of the kind and level, -1 when none.
std::int32_t gun_slot_of(std::int32_t kind, std::int32_t level)
{
    for (std::int32_t slot = 0; slot < GUN_SLOTS; ++slot)
        if (gun_slot(slot).kind == kind && gun_slot(slot).level == level)
            return slot;
    return -1;
}

TEST_F(CraftPlay, DetonateAfterTheGuidedMissileEndedSparesTheProjectileThatTookItsId)
{
    Object_id missile = 0, later = 0;
    bool detonatable_was_missile = false, later_alive = false;
    before_frame = [&](int n) {
        const sBodyship* b = bodyship_of(player_id);
        if (n == 0) {
            const GVector at = ahead_of_craft(3000), slowly = ahead_of_craft(8);
            missile = launch_guided(player_id, 7, b->matrix,
                                    {slowly.x - b->pos.x, slowly.y - b->pos.y, slowly.z - b->pos.z}, at);
            detonatable_was_missile = missile && b->detonatable == missile;
        }
        if (n == 2)
            projectile_dies(missile, 0);  // as when it leaves the drawn rooms
        if (n == 5) {
            // Homing missiles standing still ahead, not the craft's bomb,
            // until one takes the missile's id (its light's went free last).
            for (int i = 0; i < 4 && later != missile; ++i)
                later = fire_projectile(0, 17, b->matrix, {0, 0, 0}, ahead_of_craft(3000 + 2000 * i), 0, 0);
        }
        if (n == 6)
            push_key(SDL_SCANCODE_D, true);
        if (n == 8)
            push_key(SDL_SCANCODE_D, false);
    };
    after_frame = [&](int n) {
        if (n == 14)
            later_alive = later && project_of(later) && !(instance_of<sBase>(later)->status & BASE_QUEUED);
        return n == 14;
    };
    play();
    ASSERT_NE(level.from, 0) << "the level's controls were never handed over";
    ASSERT_NE(missile, 0);
    EXPECT_TRUE(detonatable_was_missile) << "a guided missile is the craft's detonatable projectile";
    ASSERT_EQ(later, missile) << "the later projectile takes the ended missile's id";
    EXPECT_TRUE(later_alive) << "D after the missile ended set off the object that took its id";
}

TEST_F(CraftPlay, TheCloaksEnergyRunningOutUncloaksTheCraftAndItsGunsBarrels)
{
    Object_id cloak_gun = 0;
    bool cloaked = false;
    int barrels = 0, barrels_shown = 0;
    std::int32_t switch_after = -1, craft_cloaked_after = -1;
    before_frame = [&](int n) {
        const sBodyship* b = bodyship_of(player_id);
        Weapon_state* s = craft_weapons();
        if (!s)
            return;
        if (n == 0) {
            // The cloak's gun fires as the fire command fires it, with its
            // energy full.
            if (const std::int32_t slot = gun_slot_of(6, 3); slot >= 0)
                cloak_gun = s->guns[slot];
            s->consumable[2] = s->consumable_max[2];
            if (cloak_gun)
                send_msg2(cloak_gun, getsym("cs_fire"), to_msg(s), 1);
            cloaked = cloak_on && (b->list_flags & LIST_CLOAKED);
        }
        if (n == 60)
            s->consumable[2] = 2;  // a frame or so of energy left
    };
    after_frame = [&](int n) {
        if (n != 400)
            return false;
        const sBodyship* b = bodyship_of(player_id);
        switch_after = cloak_on;
        craft_cloaked_after = (b->list_flags & LIST_CLOAKED) != 0;
        for (std::int32_t row = 1; row < GUN_ROWS; ++row) {
            const sGun* g = b->weapons->row_slot[row] ? gun_of(b->weapons->guns[b->weapons->row_slot[row]]) : nullptr;
            for (int i = 0; g && i < 2; ++i)
                if (const GElement* e = g->barrel_element[i]) {
                    ++barrels;
                    barrels_shown += !(e->flags & (EF_HIDDEN | EF_TRANSLUCENT));
                }
        }
        return true;
    };
    play();
    ASSERT_NE(level.from, 0) << "the level's controls were never handed over";
    ASSERT_NE(cloak_gun, 0);
    ASSERT_TRUE(cloaked) << "the cloak's gun cloaks the craft";
    EXPECT_EQ(switch_after, 0) << "the cloak switch is off once its energy ran out";
    EXPECT_EQ(craft_cloaked_after, 0);
    ASSERT_GT(barrels, 0) << "the craft shows no barrels";
    EXPECT_EQ(barrels_shown, barrels) << "barrels keep the cloak's transparency";
}

TEST_F(CraftPlay, ADyingRobotSpraysSixStreaks)
{
    Object_id robot = 0;
    GVector at{};
    std::vector<GVector> streak_ends;
    before_frame = [&](int n) {
        if (n != 0)
            return;
        for (Object_id id = 1; id <= object_highest_id() && !robot; ++id)
            if (const sRobot* r = robot_of(id); r && r->render_node) {
                robot = id;
                at = r->pos;
            }
        if (robot)
            send_msg0(robot, getsym("kill"));
    };
    after_frame = [&](int n) {
        if (n != 0)
            return false;
        for (Object_id id = 1; id <= object_highest_id(); ++id)
            if (const sPartline* p = partline_of(id); p && p->owner == robot)
                streak_ends.push_back({p->line_end.x - at.x, p->line_end.y - at.y, p->line_end.z - at.z});
        return true;
    };
    play();
    ASSERT_NE(level.from, 0) << "the level's controls were never handed over";
    ASSERT_NE(robot, 0) << "level 1 holds no robot";
    const std::vector<GVector> axes{{10240, 0, 0}, {-10240, 0, 0}, {0, 10240, 0},
                                    {0, -10240, 0}, {0, 0, 10240}, {0, 0, -10240}};
    ASSERT_EQ(streak_ends.size(), axes.size());
    for (const GVector& a : axes)
        EXPECT_EQ(1, std::count_if(streak_ends.begin(), streak_ends.end(), [&](const GVector& e) {
                      return e.x == a.x && e.y == a.y && e.z == a.z;
                  })) << "a streak out to " << a.x << ' ' << a.y << ' ' << a.z;
}

TEST_F(CraftPlay, LevelFileSelectorsTakingPointersAreRefusedAndPlainOnesSent)
{
    const Case refused[] = {
        {Source::event_list_2, "particle_control", Receiver::particle},
        {Source::event_list_2, "particle_vol", Receiver::craft},
        {Source::event_list_2, "setposn", Receiver::craft},
        {Source::event_list_1, "cs_update", Receiver::craft_gun},
        {Source::door_sym, "display_level", Receiver::craft},
        {Source::door_sym, "particle_control", Receiver::particle},
        {Source::pickup_message, "cs_fire", Receiver::craft_gun},
        {Source::pickup_message, "owner", Receiver::craft_gun},
        {Source::keybot_action, "owner", Receiver::craft_gun},
        {Source::keybot_action, "display_level", Receiver::craft},
    };
    const Source plain[] = {Source::event_list_2, Source::door_sym, Source::pickup_message, Source::keybot_action};
    std::vector<std::string> expected_lines;
    std::vector<std::int32_t> strength_after;
    bool ran = false;
    int last_frame = -1;  // the level's last frame run after the messages were sent
    before_frame = [&](int n) {
        if (n != 0)
            return;
        const sBodyship* b = bodyship_of(player_id);
        Object_id gun = 0;
        for (std::int32_t slot = 0; b && b->weapons && slot < GUN_SLOTS && !gun; ++slot)
            gun = b->weapons->guns[slot];
        const Object_id particle = new_object(particle_class);
        if (!b || !gun || !particle)
            return;
        int made = 0;
        for (const Case& c : refused) {
            const Object_id to = c.receiver == Receiver::particle ? particle
                                 : c.receiver == Receiver::craft  ? player_id
                                                                  : gun;
            const Object_id sender = send_through(c.source, c.selector, to, made++);
            char line[160];
            std::snprintf(line, sizeof line, "%s of object %d: %s takes pointers and is not sent", what(c.source),
                          sender, c.selector);
            expected_lines.emplace_back(line);
        }
        for (Source s : plain) {
            const Object_id mobile = new_object(k_mobile_class);
            k_mobile_of(mobile)->strength = 100;
            send_through(s, "hit", mobile, made++);
            strength_after.push_back(k_mobile_of(mobile)->strength);
        }
        ran = true;
    };
    after_frame = [&](int n) {
        if (ran)
            last_frame = n;
        return n == 3;
    };
    testing::internal::CaptureStderr();
    play();
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_NE(level.from, 0) << "the level's controls were never handed over";
    ASSERT_TRUE(ran) << "the craft, its guns or a particle were not there";
    EXPECT_EQ(last_frame, 3) << "the level ran on after the messages";
    for (std::size_t i = 0; i < expected_lines.size(); ++i)
        EXPECT_NE(errors.find(expected_lines[i] + "\n"), std::string::npos)
            << "case " << i << ": no line \"" << expected_lines[i] << "\"";
    EXPECT_EQ(strength_after, (std::vector<std::int32_t>{95, 95, 95, 95}))
        << "a plain selector (hit, 5 damage) reaches its receiver from every source";
    EXPECT_EQ(errors.find("hit takes pointers"), std::string::npos);
}

// A robot of the level that runs its update (one awake where the craft is),
// given the Ed's stomp as its motion sound, is made to walk, then stand:
// walking, it keeps the sound's instance, and starts it again each time the
// stomp has ended; standing, it stops it.
TEST_F(CraftPlay, ARobotsMotionSoundIsKeptStartedAgainAndStopped)
{
    Object_id walker = 0;
    constexpr int WALK_FROM = 1, STAND_FROM = 12, LAST = 16;
    struct Seen {
        std::int32_t kept = 0;  // the robot's motion sound after the frame
        bool alive = false;     // whether the sound stage holds that instance
    } seen[LAST + 1];
    std::uint32_t ended = 0;  // the instance ended by hand, as a stomp ends
    const auto robot = [&] { return walker ? robot_of(walker) : nullptr; };
    before_frame = [&](int n) {
        sRobot* r = robot();
        if (!r || n < WALK_FROM)
            return;
        const GVector pace = n < STAND_FROM ? GVector{0, 0, 40} : GVector{0, 0, 0};
        r->velocity = r->desired_velocity = r->local_velocity = pace;
        if (n == 6 && r->motion_sound > 0) {
            ended = std::uint32_t(r->motion_sound);
            sstage_kill_inst(ended);
        }
    };
    after_frame = [&](int n) {
        if (n == 0) {
            for (Object_id id = 1; id <= object_highest_id() && !walker; ++id)
                if (const sRobot* r = robot_of(id); r && r->render_node && r->is_active && r->mode != ROBOT_DYING &&
                                                    r->mode != ROBOT_DEAD && !r->sound_ids[RS_MOTION])
                    walker = id;
            if (sRobot* r = robot())
                r->sound_ids[RS_MOTION] = shell_links.find_or_add_sound("edb_stmp.wav");
        }
        if (const sRobot* r = robot())
            seen[n] = {r->motion_sound, r->motion_sound > 0 && sstage_inst_exists(std::uint32_t(r->motion_sound))};
        return n == LAST;
    };
    play();
    ASSERT_NE(level.from, 0) << "the level's controls were never handed over";
    ASSERT_NE(walker, 0) << "no robot of level 1 is awake";
    ASSERT_NE(robot()->sound_ids[RS_MOTION], 0) << "no stomp sample";
    // The stomp is 0.3 s long: a frame slowed down by the machine can outlast
    // it, and then the stomp ends on its own before the frame is looked at;
    // the robot must start it again in its next frame, as after frame 6.
    // The run keeps the real clock: in CI runs a walking frame has now and
    // then ended without the stomp (once the first, once the tenth), the
    // next one starting it again; a robot that walks on silent fails.
    int playing = 0, silent = 0;
    for (int n = WALK_FROM; n < STAND_FROM; ++n) {
        if (n == 6)
            continue;  // the frame the stomp ended in: the sound starts again in the next
        SCOPED_TRACE("walking, level frame " + std::to_string(n));
        if (seen[n].kept == 0) {
            ++silent;
            EXPECT_TRUE(n + 1 >= STAND_FROM || seen[n + 1].kept > 0) << "the robot walks on without its motion sound";
        }
        playing += seen[n].alive;
        if (!seen[n].alive && n + 1 < STAND_FROM) {
            EXPECT_NE(seen[n + 1].kept, seen[n].kept) << "a stomp that ended by itself was not started again";
        }
    }
    EXPECT_LE(silent, 2) << "the motion sound's instance is not kept";
    EXPECT_GT(playing, 0) << "no motion sound plays";
    ASSERT_NE(ended, 0u);
    EXPECT_NE(std::uint32_t(seen[7].kept), ended) << "the ended stomp was not started again";
    const std::uint32_t last_walking = std::uint32_t(seen[STAND_FROM - 1].kept);
    for (int n = STAND_FROM; n <= LAST; ++n) {
        SCOPED_TRACE("standing, level frame " + std::to_string(n));
        EXPECT_EQ(seen[n].kept, 0);
    }
    EXPECT_FALSE(last_walking && sstage_find_inst(last_walking)) << "the motion sound plays on after the robot stood";
}

// Robot coefficients read in the middle of the level (as the shift-control-F10
// command reads them again) with a class's projectile shape, which is looked
// for in the common shape folder: the level's shapes are still looked for in
// the level's folder afterwards. The demo's roco.dat names no projectile
// shape, so the class and its line are the test's, named after a projectile
// shape of the common folder.
TEST_F(CraftPlay, ReadingRobotCoefficientsKeepsTheLevelsShapeFolders)
{
    spath *shapes_before = nullptr, *textures_before = nullptr, *shapes_after = nullptr, *textures_after = nullptr;
    const sShape* found = nullptr;
    before_frame = [&](int n) {
        if (n != 0)
            return;
        sClass* c = new_class(sizeof(sRobot_class), "zbbomb", sizeof(sRobot), robot_class);
        shell_set_directories(SHAPES_LEVEL);  // as the level's own loaders leave them
        shapes_before = shape_dir();
        textures_before = shape_texture_dir();
        parse_robot_coefficients("zbbomb proj_shape 1", "roco.dat");
        found = static_cast<sRobot_class*>(c)->proj_shape;
        shapes_after = shape_dir();
        textures_after = shape_texture_dir();
    };
    after_frame = [](int n) { return n == 0; };
    play();
    ASSERT_NE(level.from, 0) << "the level's controls were never handed over";
    ASSERT_NE(shapes_before, nullptr);
    ASSERT_NE(found, nullptr) << "the projectile shape was not found";
    EXPECT_EQ(shapes_after, shapes_before) << "the shapes are looked for in another folder";
    EXPECT_EQ(textures_after, textures_before) << "the textures are looked for in another folder";
}

// The level 2 ray gun mounted in row 1 and fired twice through the craft's
// fire message: the first shot turns the shake on, which moves the eye (the
// craft's view position, beside the cockpit's own sway) up and across by 20
// and every placement of the gun's two barrels back by 20 while it is on;
// the second shot turns it off.
TEST_F(CraftPlay, TheLevelTwoRayGunsShotsShakeTheCraftsEye)
{
    const std::int32_t ray_slot = gun_slot_of(4, 2);
    ASSERT_GE(ray_slot, 0);
    std::vector<int> shots;  // the level's frames the gun fired in
    std::vector<std::int32_t> shake;  // the eye's shake after each frame from the mount on, x (y the same)
    bool y_as_x = true;
    auto ray_gun = [&](Weapon_state* s) { return gun_of(s->guns[ray_slot]); };
    before_frame = [&](int n) {
        Weapon_state* s = craft_weapons();
        if (!s)
            return;
        if (n == 0) {
            s->row_enabled[1] = 1;
            s->safety_catch = 0;
            ray_gun(s)->owned = 1;
            send_msg1(s->guns[s->row_slot[1]], weapon_sel.mount_gun_sym, 0);
            s->pending_slot[1] = ray_slot;
        }
        for (std::int32_t& c : s->consumable)
            c = 10000;
        const sGun* g = ray_gun(s);
        const bool ready = s->row_slot[1] == ray_slot && g->mount_state == GUN_MOUNTED && g->reload_left == 0;
        if (ready && shots.size() < 2 && (shots.empty() || n > shots.back() + 5)) {
            send_msg1(player_id, getsym("fire"), 1);
            shots.push_back(n);
        }
    };
    after_frame = [&](int n) {
        const sBodyship* b = bodyship_of(player_id);
        if (b && n > 0) {
            const GVector eye{b->view_position.x - b->pos.x - cockpit_offset.x,
                              b->view_position.y - b->pos.y - cockpit_offset.y, 0};
            shake.push_back(eye.x);
            y_as_x = y_as_x && eye.y == eye.x;
        }
        return (shots.size() == 2 && n == shots.back() + 3) || n > 800;
    };
    play();
    ASSERT_NE(level.from, 0) << "the level's controls were never handed over";
    ASSERT_EQ(shots.size(), 2u) << "the ray gun did not fire twice";
    EXPECT_TRUE(y_as_x) << "the eye moves as far up as across";
    // shake[i] is after the level's frame i + 1; a shot before frame n is placed in it.
    std::vector<std::int32_t> want;
    for (int f = 1; f < shots[1] + 4; ++f)
        want.push_back(f < shots[0] ? 0 : f == shots[0] ? -20 : f < shots[1] ? -40 : 0);
    shake.resize(std::min(shake.size(), want.size()));
    EXPECT_EQ(shake, want);
}

}  // namespace

// A robot whose weapon is kind 4, the instant ray, casts the ray as the
// craft's ray gun does: no projectile leaves it, and the craft it meets is hit.
TEST_F(CraftPlay, ARobotsKindFourWeaponIsARayThatHitsTheCraft)
{
    Object_id robot = 0;
    std::int32_t before = 0, after = 0;
    std::size_t projectiles = 0;
    before_frame = [&](int n) {
        if (n != 0)
            return;
        for (Object_id id = 1; id <= object_highest_id() && !robot; ++id)
            if (const sRobot* r = robot_of(id); r && r->render_node)
                robot = id;
        const sBodyship* b = bodyship_of(player_id);
        if (!robot || !b)
            return;
        before = b->strength;
        // Just behind the craft, along the world's z towards it.
        const GVector muzzle{b->pos.x, b->pos.y, b->pos.z - 3000};
        robot_links.robot_fire(robot, muzzle, identity_matrix, 4, 1);
        for (Object_id id = 1; id <= object_highest_id(); ++id)
            if (const sProject* p = project_of(id); p && p->firer == robot && !(p->status & BASE_QUEUED))
                ++projectiles;
        after = b->strength;
    };
    after_frame = [](int n) { return n == 0; };
    play();
    ASSERT_NE(robot, 0) << "level 1 holds no robot";
    EXPECT_EQ(projectiles, 0u) << "a ray, not a projectile";
    EXPECT_EQ(before - after, projectile_kind(4)->damage) << "the ray met the craft";
}

// Every kind of shot that flies meets what it is aimed at, though neither the
// craft (one whole shape) nor a robot without a collision box has polygons or
// a box for it to strike: each robot kind fired at the craft from four units
// off damages it, and each of the craft's kinds fired at such a robot
// damages the robot.
TEST_F(CraftPlay, EveryFlyingShotKindMeetsTheCraftAndARobotWithoutABox)
{
    const std::int32_t robot_kinds[] = {8, 9, 10, 11, 12, 13, 16};
    const std::int32_t craft_kinds[] = {0, 1, 2, 3, 5, 15, 17};
    constexpr int SPACING = 30;  // frames from one shot to the next
    constexpr int craft_shots = int(std::size(robot_kinds)), all_shots = craft_shots + int(std::size(craft_kinds));
    Object_id robot = 0;
    std::vector<std::string> missed;
    std::int32_t before = 0;
    before_frame = [&](int n) {
        sBodyship* b = bodyship_of(player_id);
        if (n == 0)
            for (Object_id id = 1; id <= object_highest_id() && !robot; ++id)
                if (const sRobot* r = robot_of(id); r && r->render_node && !r->collvol && r->is_active)
                    robot = id;
        if (!robot || !b || n % SPACING != 0 || n / SPACING > all_shots)
            return;
        const int i = n / SPACING;
        if (i > 0) {  // the previous shot's outcome
            const bool at_craft = i - 1 < craft_shots;
            const std::int32_t now = at_craft ? b->damage : robot_of(robot) ? robot_of(robot)->damage : 0;
            const std::int32_t kind = at_craft ? robot_kinds[i - 1] : craft_kinds[i - 1 - craft_shots];
            if (now <= before)
                missed.push_back((at_craft ? "robot kind " : "craft kind ") + std::to_string(kind));
        }
        if (i == all_shots)
            return;
        const bool at_craft = i < craft_shots;
        sRobot* r = robot_of(robot);
        if (!r)
            return;
        // Both stand still; the robot is kept from firing and from dying.
        b->velocity = {0, 0, 0};
        r->damage = -100000;  // far from its end
        r->next_fire_time = step_clock + 100000;
        const Object_id firer = at_craft ? robot : player_id;
        const GVector target = at_craft ? b->pos : r->pos;
        const std::int32_t kind = at_craft ? robot_kinds[i] : craft_kinds[i - craft_shots];
        before = at_craft ? b->damage : r->damage;
        const GVector from{target.x, target.y, target.z - 4096};
        const GVector velocity{0, 0, 200};
        new_projectile(firer, kind, &identity_matrix, velocity, from, 1, nullptr);
    };
    after_frame = [&](int n) { return n > SPACING * all_shots + 1; };
    play();
    ASSERT_NE(robot, 0) << "level 1 shows no robot without a collision box";
    EXPECT_EQ(missed, std::vector<std::string>{}) << "the shots that passed through their target";
}

// A lethal hit kills a robot in whatever mode it is in: every robot drawn at
// the level's start (asleep, patrolling or on guard) hit once for far more
// than it can take is gone within 100 frames.
TEST_F(CraftPlay, ALethalHitKillsARobotInAnyMode)
{
    struct Hit {
        Object_id id;
        std::string name;
        std::int32_t mode;
    };
    std::vector<Hit> hit;
    before_frame = [&](int n) {
        if (n != 0)
            return;
        for (Object_id id = 1; id <= object_highest_id(); ++id)
            if (const sRobot* r = robot_of(id); r && r->render_node && r->is_active) {
                hit.push_back({id, r->name && r->name != nil ? r->name->name : "?", r->mode});
                send_msg2(id, engine_sel.hit, player_id, 1000000);
            }
    };
    after_frame = [&](int n) { return n == 100; };
    play();
    ASSERT_FALSE(hit.empty()) << "level 1 shows no robot at its start";
    for (const Hit& h : hit)
        EXPECT_EQ(robot_of(h.id), nullptr) << h.name << " (mode " << h.mode << ") outlived a lethal hit";
}

namespace {

// A sleeping robot of level 1, not yet woken, struck by one of the craft's
// rockets: the rocket's hit kills it and wakes it, and in the same frame the
// rocket's blast hits it again and its explosion wakes it once more. It goes
// from its sleep to dying and dead and no other mode (woken, it would fight
// or recoil). (The game's quick start plays level 1 at the middle
// difficulty, where no trooper stands.)
struct Rocket_case {
    const char* robot;
    const char* cls;
};

void PrintTo(const Rocket_case& c, std::ostream* out)
{
    *out << c.robot;
}

struct CraftRocket : CraftPlay, testing::WithParamInterface<Rocket_case> {};

}  // namespace

TEST_P(CraftRocket, OneRocketKillsASleepingRobotThatItsExplosionWakes)
{
    const Rocket_case& c = GetParam();
    Object_id robot = 0;
    std::string refused;
    std::vector<std::int32_t> modes;  // the robot's modes after each frame, in turn
    std::int32_t woken = 0;           // its activation count at most
    bool gone = false;
    before_frame = [&](int n) {
        if (n != 0)
            return;
        const sSymbol* s = getsym(c.robot);
        robot = s->value.tag == CELL_OBJECT ? cell_object_id(s->value) : 0;
        const sRobot* r = robot_of(robot);
        if (!r || std::strcmp(object_class(robot)->name, c.cls) != 0 || !r->render_node || !r->is_active) {
            refused = "not a robot of its class drawn at the level's start";
            return;
        }
        if (r->mode != ROBOT_SLEEPING || r->active > 0) {
            refused = "awake at the level's start";
            return;
        }
        modes.push_back(r->mode);
        // Four units in front of it, flying at it.
        new_projectile(player_id, 3, &identity_matrix, GVector{0, 0, 200},
                       GVector{r->pos.x, r->pos.y, r->pos.z - 4096}, 1, nullptr);
    };
    after_frame = [&](int n) {
        if (n < 0 || !robot || !refused.empty())
            return n >= 0;
        if (const sRobot* r = robot_of(robot)) {
            if (r->mode != modes.back())
                modes.push_back(r->mode);
            woken = std::max(woken, r->active);
            return n > 200;
        }
        gone = true;
        return true;
    };
    play();
    ASSERT_NE(level.from, 0) << "the level's controls were never handed over";
    ASSERT_EQ(refused, "") << c.robot;
    EXPECT_TRUE(gone) << c.robot << " outlived the rocket";
    EXPECT_EQ(woken, 2) << c.robot << ": the hit and the explosion each wake it";
    // Dead, it is killed in the same update.
    EXPECT_EQ(modes, (std::vector<std::int32_t>{ROBOT_SLEEPING, ROBOT_DYING})) << c.robot;
}

INSTANTIATE_TEST_SUITE_P(LevelOne, CraftRocket,
                         testing::Values(Rocket_case{"hall_sentry", "Robot"}, Rocket_case{"hall_reaper", "Reaper"},
                                         Rocket_case{"hall_turret", "Turret"}),
                         [](const testing::TestParamInfo<Rocket_case>& i) { return std::string(i.param.robot); });
