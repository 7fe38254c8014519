#include "game/weapons_fixture.h"

#include "Code/actors/particle.h"
#include "game/gun_mount.h"

#include <algorithm>
#include <cmath>

namespace {

class Guns : public Weapon_objects {
protected:
    void SetUp() override
    {
        Weapon_objects::SetUp();
        ship = craft();
        s = &weapons(ship);
    }
    sGun* gun(std::int32_t slot) { return gun_of(s->guns[slot]); }
    // Runs the craft's weapon updates for n frames.
    void updates(int n)
    {
        for (int i = 0; i < n; ++i) {
            update_weapon_state(s);
            step_clock += frame_step;
        }
    }
    // The slot's gun owned and mounted in the row, ready to fire.
    void mount(std::int32_t slot, std::int32_t row = 1)
    {
        start_mounting(s, slot, row);
        updates(120);
        ASSERT_EQ(gun(slot)->mount_state, GUN_MOUNTED);
        ASSERT_EQ(s->row_slot[row], slot);
    }
    Object_id ship = 0;
    Weapon_state* s = nullptr;
};

TEST_F(Guns, TheCraftGetsOneGunPerSlotOfTheTable)
{
    for (std::int32_t slot = 0; slot < GUN_SLOTS; ++slot) {
        const sGun* g = gun(slot);
        ASSERT_NE(g, nullptr) << slot;
        EXPECT_EQ(g->kind, gun_slot(slot).kind);
        EXPECT_EQ(g->level, gun_slot(slot).level);
        EXPECT_EQ(g->record, weapon_record(g->kind, g->level));
        EXPECT_EQ(g->owner, ship);
        EXPECT_EQ(g->owned, 0);
    }
    EXPECT_EQ(gun(2)->record->second_shape, shape("fwd1.fsd"));
    EXPECT_EQ(gun(2)->record->gun_shape_alt, shape("xun1.fsd"));
    EXPECT_EQ(gun(0)->record->gun_shape, nullptr);
    EXPECT_EQ(s->consumable[1], 10000);
    EXPECT_EQ(s->consumable[3], 0);
    EXPECT_EQ(s->consumable_cap[2], 20000);
}

TEST_F(Guns, FiringEachGunKindSpendsReloadsAndMakesItsShot)
{
    struct Case {
        std::int32_t slot;
        sClass** made;       // the class of the shots made, null for none
        std::size_t count;   // shots made
    };
    const Case cases[] = {
        {1, &project_class, 1},   // photon: one projectile
        {3, &project_class, 3},   // level 3: a fan of three
        {9, &project_class, 3},
        {10, nullptr, 0},         // the ray: no object
        {19, &guided_class, 1},   // the first guided missile
        {21, &homing_class, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        mount(c.slot);
        s->consumable[3] = 4;
        const std::int32_t energy = s->consumable[2];
        const auto before = c.made ? objects_of(*c.made) : std::vector<Object_id>{};
        ASSERT_EQ(fire_weapon(s, 1), 1);
        const Weapon_record* r = gun(c.slot)->record;
        EXPECT_EQ(s->consumable[2], energy - r->cost_2);
        EXPECT_EQ(s->consumable[3], 4 - r->cost_3);
        EXPECT_EQ(gun(c.slot)->reload_left, r->reload);
        EXPECT_EQ(fire_weapon(s, 1), 0);  // reloading
        if (c.made) {
            auto after = objects_of(*c.made);
            std::vector<Object_id> shots;
            std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(shots));
            ASSERT_EQ(shots.size(), c.count);
            const sProject* p = project_of(shots[0]);
            EXPECT_EQ(p->kind, gun(c.slot)->kind);
            EXPECT_NEAR(p->velocity.z, r->speed, r->speed / 8 + 2);
            EXPECT_EQ(p->age, 0);
            // The shot dies at its kind's life (a guided missile too).
            if (c.slot != 19) {
                const std::int32_t life = projectile_kind(p->kind)->life;
                EXPECT_EQ(life, 1600);
            }
        }
        updates(r->reload / frame_step);
        EXPECT_EQ(gun(c.slot)->reload_left, 0);
        s->guided_out = 1;  // a guided missile still flies: the next kind-7 shot is plain
        EXPECT_EQ(fire_weapon(s, 1), 1);
        s->guided_out = 0;
        world_flush_queues();
    }
    EXPECT_EQ(objects_of(guided_class).size(), 1u);
}

TEST_F(Guns, AGuidedMissileTakesTheViewAndGivesItBackWhenItDies)
{
    mount(19);
    s->consumable[3] = 4;
    ASSERT_EQ(fire_weapon(s, 1), 1);
    const auto missiles = objects_of(guided_class);
    ASSERT_EQ(missiles.size(), 1u);
    EXPECT_EQ(s->guided_out, 1);
    EXPECT_EQ(viewer_object(), missiles[0]);
    EXPECT_EQ(test_craft_of(ship)->guided_missile, missiles[0]);
    send_msg0(missiles[0], engine_sel.kill);
    EXPECT_EQ(viewer_object(), ship);
    EXPECT_EQ(s->guided_out, 0);
    EXPECT_EQ(test_craft_of(ship)->guided_missile, 0);
}

TEST_F(Guns, TheRayGunHitsWhatItPointsAtWithItsKindsDamage)
{
    mount(10);
    s->consumable[3] = 4;
    const Object_id body = target({0, -900, 30000});
    frame();
    ASSERT_EQ(fire_weapon(s, 1), 1);
    ASSERT_EQ(log.hits.size(), 1u);
    EXPECT_EQ(log.hits[0].target, body);
    EXPECT_EQ(log.hits[0].attacker, s->guns[10]) << "the gun that fired is the attacker";
    EXPECT_EQ(log.hits[0].damage, projectile_kind(4)->damage);
    EXPECT_EQ(log.explosion_sizes, std::vector<std::int32_t>{1});
}

// A body closer than a unit and a half to the guns is struck as the shot is
// made; the shot, killed then, is still updated in that frame, and must not
// strike the body a second time on its way out.
TEST_F(Guns, AShotFiredPointBlankStrikesOnce)
{
    struct Case {
        std::int32_t slot;
        const char* kind;  // the line of the shot's kind, with a proximity fuse
    };
    const Case cases[] = {
        {1, "1 300 0 0 0 1024 1024 0 0 150 0 ON_CONTACT shot1.fsd"},
        {7, "3 600 0 0 0 1024 1024 0 0 300 1 ON_CONTACT shot3.fsd"},  // with a blast as well
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::string line = c.kind;
        ASSERT_EQ(parse_cs_line(line.data(), CS_WEAPS), 1);
        mount(c.slot);
        s->consumable[3] = 4;
        log = {};
        const Object_id body = target({800, -900, 1000});
        ASSERT_EQ(fire_weapon(s, 1), 1);
        ASSERT_EQ(log.hits.size(), c.slot == 7 ? 2u : 1u) << "the contact (and the blast)";
        frames(1);
        const auto struck = std::count_if(log.hits.begin(), log.hits.end(), [&](const Weapon_log::Hit& h) {
            return h.target == body && object_class(h.attacker) != blast_class;
        });
        EXPECT_EQ(struck, 1);
        EXPECT_EQ(log.hits.size(), c.slot == 7 ? 2u : 1u);
        EXPECT_EQ(log.explosion_sizes.size(), 1u);
        send_msg0(body, engine_sel.kill);
        world_flush_queues();
        updates(200);
    }
}

TEST_F(Guns, ARobotsRayHitsWhatItAimsAtAndSparksThere)
{
    const Object_id robot = target({0, 0, -60000});
    const Object_id body = target({0, 0, 30000});
    // Wide enough for the spread of level 3.
    const auto wide = Test_mesh::cube(12000);
    Test_shape wide_shape("wide.fsd", &wide->mesh);
    k_mobile_of(body)->shape = &wide_shape.shape;
    frame();
    robot_ray_fire(robot, 1, &identity_matrix, {0, 0, 0}, {0, 0, 0});
    ASSERT_EQ(log.hits.size(), 1u);
    EXPECT_EQ(log.hits[0].target, body);
    EXPECT_EQ(log.hits[0].attacker, robot);
    EXPECT_EQ(log.hits[0].damage, projectile_kind(4)->damage);
    EXPECT_EQ(objects_of(particle_class).size(), 1u);
    // Level 3 fires the record's count of rays.
    log = {};
    robot_ray_fire(robot, 3, &identity_matrix, {0, 0, 0}, {0, 0, 0});
    EXPECT_EQ(log.hits.size(), static_cast<std::size_t>(weapon_record(4, 3)->count));
}

TEST_F(Guns, TheSafetyCatchAndEmptyAmmunitionStopTheMountRows)
{
    mount(1);
    s->consumable[3] = 4;
    s->safety_catch = 1;
    EXPECT_EQ(fire_weapon(s, 1), 0);
    EXPECT_EQ(fire_weapon(s, 0), 1);  // the basic gun is not held by the catch
    s->safety_catch = 0;
    s->consumable[3] = 0;
    const std::int32_t sounds = log.sounds;
    EXPECT_EQ(fire_weapon(s, 1), 0);
    EXPECT_EQ(log.sounds, sounds + 1);  // "no ammunition"
    EXPECT_EQ(s->consumable[2], 10000);
    EXPECT_EQ(gun(1)->reload_left, 0);
    unlimited_munitions = 1;
    EXPECT_EQ(fire_weapon(s, 1), 1);
    EXPECT_EQ(s->consumable[3], 0);
    EXPECT_EQ(s->consumable[2], 10000);
    // Rows and slots out of range are refused.
    EXPECT_EQ(fire_weapon(s, 4), 0);
    EXPECT_EQ(fire_weapon(s, -1), 0);
}

// In a network game the other players learn of a shot from its create: its
// sound is played here only. Mounting and an empty gun are heard by all.
TEST_F(Guns, AShotsSoundStaysHereAndTheMountsAndAnEmptyGunsGoToEveryone)
{
    constexpr std::int32_t here = -1, everyone = 0;
    const auto only = [&](std::int32_t player) {
        return !log.sound_players.empty() &&
               std::all_of(log.sound_players.begin(), log.sound_players.end(),
                           [&](std::int32_t p) { return p == player; });
    };
    log.sound_players.clear();
    mount(1);
    EXPECT_TRUE(only(everyone)) << "mounting";
    const Object_id robot = target({0, 0, -60000});
    struct Case {
        const char* what;
        std::function<void()> act;
        std::int32_t players;
    } const cases[] = {
        {"a single shot", [&] { ASSERT_EQ(fire_weapon(s, 1), 1); }, here},
        {"a fan of three", [&] {
             mount(3);
             log.sound_players.clear();
             ASSERT_EQ(fire_weapon(s, 1), 1);
         }, here},
        {"a robot's shot", [&] { robot_fire(robot, {0, 0, 0}, &identity_matrix, 8, 1); }, here},
        {"a robot's ray", [&] { robot_ray_fire(robot, 1, &identity_matrix, {0, 0, 0}, {0, 0, 0}); }, here},
        {"an empty gun", [&] {
             updates(200);
             s->consumable[3] = 0;
             ASSERT_EQ(fire_weapon(s, 1), 0);
         }, everyone},
    };
    for (const Case& c : cases) {
        s->consumable[3] = 4;
        log.sound_players.clear();
        c.act();
        EXPECT_TRUE(only(c.players)) << c.what << ": " << log.sound_players.size() << " sounds";
    }
}

TEST_F(Guns, TheCloakNeedsFullEnergyAndCostsNothingWhenRefused)
{
    mount(18);
    s->consumable[3] = 4;
    s->consumable[2] = s->consumable_max[2] - 1;
    EXPECT_EQ(fire_weapon(s, 1), 0);
    EXPECT_EQ(cloak_on, 0);
    EXPECT_EQ(s->consumable[3], 4);
    s->consumable[2] = s->consumable_max[2];
    EXPECT_EQ(fire_weapon(s, 1), 1);
    EXPECT_EQ(cloak_on, 1);
    EXPECT_NE(world(ship)->list_flags & LIST_CLOAKED, 0);
    // Unmounting the cloak switches it off.
    send_msg1(s->guns[18], weapon_sel.mount_gun_sym, 0);
    EXPECT_EQ(cloak_on, 0);
}

TEST_F(Guns, MountingTakesItsTimeAndARowThatIsMountingDoesNotFire)
{
    s->row_enabled[1] = 1;
    gun(4)->owned = 1;
    s->consumable[3] = 4;
    s->row_slot[1] = 4;
    ASSERT_EQ(send_msg1(s->guns[4], weapon_sel.mount_gun_sym, 1), 1);
    EXPECT_EQ(log.messages.back(), 997 + 3 * 2 + 1);
    updates(10);
    EXPECT_EQ(gun(4)->mount_state, GUN_MOUNTING);
    EXPECT_EQ(fire_weapon(s, 1), 0);
    EXPECT_EQ(select_weapon_group(s, 2, 1), 0);
    updates(GUN_MOUNT_TIME / 8);
    EXPECT_EQ(gun(4)->mount_state, GUN_MOUNTED);
    ASSERT_NE(gun(4)->barrel_element[1], nullptr);
    EXPECT_EQ(gun(4)->barrel_element[0], nullptr);  // level 1: one barrel
    // The barrel is shaded by its point normals: every point has one (a
    // barrel without them takes no light but the ambient and shows black).
    for (const GPolygon* p = gun(4)->barrel_element[1]->shape()->chain; p; p = p->next)
        for (int i = 0; i < p->count; ++i) {
            const GVector& n = p->points[i]->normal;
            EXPECT_GT(std::hypot(double(n.x), double(n.y), double(n.z)), 2048);
        }
    EXPECT_EQ(rows_changed, 1);
    EXPECT_EQ(fire_weapon(s, 1), 1);
}

TEST_F(Guns, ChoosingAGroupCyclesItsOwnedGunsAndSkipsOtherRows)
{
    for (std::int32_t slot : {4, 5, 6})
        gun(slot)->owned = 1;
    mount(6, 1);
    s->row_enabled[2] = 1;
    ASSERT_EQ(select_weapon_group(s, 2, 2), 1);
    updates(120);
    EXPECT_EQ(s->row_slot[2], 4);
    ASSERT_EQ(select_weapon_group(s, 2, 2), 1);
    updates(120);
    EXPECT_EQ(s->row_slot[2], 5);
    ASSERT_EQ(select_weapon_group(s, 2, 2), 1);  // slot 6 stands in row 1
    updates(120);
    EXPECT_EQ(s->row_slot[2], 4);
    log.messages.clear();
    EXPECT_EQ(select_weapon_group(s, 5, 2), 0);
    EXPECT_EQ(log.messages, std::vector<std::int32_t>{3005});
    // Groups and rows from a binding out of range change nothing.
    EXPECT_EQ(select_weapon_group(s, 8, 2), 0);
    EXPECT_EQ(select_weapon_group(s, -1, 2), 0);
    EXPECT_EQ(select_weapon_group(s, 2, 4), 0);
}

TEST_F(Guns, CollectingGunsFillsRowsAndChecksTheSlot)
{
    s->row_enabled[2] = 1;
    EXPECT_EQ(collect_gun(s, 7), 1);
    EXPECT_EQ(gun(7)->owned, 1);
    EXPECT_EQ(s->row_slot[1], 7);
    EXPECT_EQ(s->consumable[3], 4 * gun(7)->record->cost_3);
    EXPECT_EQ(collect_gun(s, 8), 1);
    EXPECT_EQ(s->row_slot[2], 8);
    EXPECT_EQ(collect_gun(s, 7), 0);  // owned already: ammunition only
    EXPECT_EQ(s->consumable[3], 12 * gun(7)->record->cost_3);
    EXPECT_EQ(collect_gun(s, 21), 1);
    EXPECT_EQ(s->has_homing, 1);
    EXPECT_EQ(gun(21)->owned, 0);  // the homing missile waits for space
    for (std::int32_t slot : {22, -1, 1000})
        EXPECT_EQ(collect_gun(s, slot), 0) << slot;
    raise_consumable_max(s, 5, 100);
    raise_consumable_max(s, 3, 100000);
    EXPECT_EQ(s->consumable_max[3], 20000);
}

TEST_F(Guns, LosingAGunDropsItsPickupAndTheFirstPhotonGunIsKept)
{
    mount(1);
    EXPECT_EQ(lose_gun(s, 1), 0);
    mount(13);
    EXPECT_EQ(lose_gun(s, 1), 1);
    const auto drops = objects_of(pickup_class);
    ASSERT_EQ(drops.size(), 1u);
    const sPickup* p = pickup_of(drops[0]);
    EXPECT_EQ(p->message, weapon_sel.new_gun);
    EXPECT_EQ(p->first_value, 13);
    EXPECT_STREQ(p->shape->name, "zbbomb_s.fsd");
    EXPECT_EQ(gun(13)->owned, 0);
    EXPECT_EQ(gun(13)->barrel_element[1], nullptr);
    current_environment = ENV_SPACE;
    EXPECT_EQ(lose_gun(s, 1), 0);
}

TEST_F(Guns, ANetworkDeathDropsSomeOwnedGunsAndTheMunitions)
{
    struct Drop {
        std::int32_t v1, v2;
        std::string shape;
    };
    auto dropped = [&] {
        std::vector<Drop> out;
        for (Object_id id : objects_of(pickup_class)) {
            const sPickup* p = pickup_of(id);
            out.push_back({p->first_value, p->second_value, p->shape ? p->shape->name : ""});
        }
        return out;
    };
    // Nothing owned, no munitions: nothing dropped.
    Weapon_state bare = *s;
    bare.consumable[3] = 0;
    drop_death_pickups(&bare);
    EXPECT_TRUE(dropped().empty());
    EXPECT_EQ(bare.guns[1], 0);
    // Every gun owned: at most five drops, each of an even slot with a pickup, once.
    ship = craft();
    s = &weapons(ship);
    for (std::int32_t slot = 0; slot < GUN_SLOTS; ++slot)
        gun(slot)->owned = 1;
    s->consumable[3] = 40;
    const Object_id six = s->guns[6];
    drop_death_pickups(s);
    const std::vector<Drop> seen = dropped();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().shape, "numun.fsd");
    EXPECT_EQ(seen.back().v1, 3);
    EXPECT_EQ(seen.back().v2, 40);
    std::set<std::int32_t> slots;
    for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
        EXPECT_EQ(seen[i].v1 % 2, 0);
        EXPECT_TRUE(seen[i].v1 != 0 && seen[i].v1 != 20 && seen[i].v1 < 22) << seen[i].v1;
        EXPECT_EQ(seen[i].shape, gun_slot(seen[i].v1).pickup_shape);
        EXPECT_TRUE(slots.insert(seen[i].v1).second) << "twice: " << seen[i].v1;
    }
    EXPECT_LE(slots.size(), 5u);
    EXPECT_EQ(object_instance(six), nullptr);  // every gun goes
}

TEST_F(Guns, SpaceSwapsInTheSpaceGunsAndGivesTheRowsBack)
{
    mount(7, 1);
    s->has_homing = 1;
    current_environment = ENV_SPACE;
    guns_enter_space(s);
    updates(120);
    EXPECT_EQ(s->row_slot[1], SPACE_GUN_SLOT);
    EXPECT_EQ(s->row_slot[2], HOMING_SLOT);
    EXPECT_EQ(space_slots()[1], 7);
    current_environment = ENV_INSIDE;
    guns_leave_space(s);
    updates(120);
    EXPECT_EQ(s->row_slot[1], 7);
    EXPECT_EQ(gun(SPACE_GUN_SLOT)->owned, 0);
    EXPECT_EQ(s->has_homing, 1);
}

TEST_F(Guns, TheFanOfALevelThreeShotSpreadsAroundTheAxis)
{
    GVector v{0, 0, 0};
    fan_spread(0, 1, 400, 0, v);
    EXPECT_EQ(v.x, 0);
    EXPECT_EQ(v.y, 0);
    fan_spread(1, 3, 400, 0, v);  // angle 8188: 45 degrees
    EXPECT_NEAR(v.x, 283, 2);
    EXPECT_NEAR(v.y, 283, 2);
}

TEST_F(Guns, StateLinesKeepTheRowsAndAmountsAndRefuseABadSlot)
{
    mount(5, 1);
    s->consumable[3] = 123;
    s->has_homing = 1;
    sfile* f = sfopen(path, "weapons.txt", "w");
    ASSERT_EQ(save_weapon_state(s, f), 1);
    sfclose(f);
    Weapon_state copy{};
    f = sfopen(path, "weapons.txt", "r");
    ASSERT_EQ(load_weapon_state(&copy, f), 1);
    sfclose(f);
    EXPECT_EQ(copy.row_slot[1], 5);
    EXPECT_EQ(copy.consumable[3], 123);
    EXPECT_EQ(copy.has_homing, 1);
    EXPECT_EQ(copy.guns[5], s->guns[5]);
    std::string text = read_text("weapons.txt");
    // The first row's slot line follows the 22 gun ids and the row's enabled flag.
    std::size_t at = 0;
    for (int line = 0; line < 23; ++line)
        at = text.find('\n', at) + 1;
    text.replace(at, text.find('\n', at) - at, "99");
    write("weapons.txt", text);
    f = sfopen(path, "weapons.txt", "r");
    Weapon_state bad{};
    EXPECT_EQ(load_weapon_state(&bad, f), 0);
    sfclose(f);
}

// A save keeps no slot waiting for a row: a row changing guns is saved as
// the change was asked for, so that the load brings up the chosen gun.
TEST_F(Guns, ARowChangingGunsIsSavedWithTheChosenGunComingUp)
{
    mount(4, 1);
    gun(5)->owned = 1;
    ASSERT_EQ(select_weapon_group(s, 2, 1), 1);
    updates(2);
    ASSERT_EQ(gun(4)->mount_state, GUN_UNMOUNTING);
    ASSERT_EQ(s->pending_slot[1], 5);
    sfile* f = sfopen(path, "weapons.txt", "w");
    ASSERT_EQ(save_weapon_state(s, f), 1);
    sfclose(f);
    Weapon_state loaded = *s;
    f = sfopen(path, "weapons.txt", "r");
    ASSERT_EQ(load_weapon_state(&loaded, f), 1);
    sfclose(f);
    EXPECT_EQ(loaded.row_slot[1], 5);
    save(s->guns[4]);
    save(s->guns[5], "up.txt");
    const sGun* down = gun_of(load_copy(s->guns[4]));
    const sGun* up = gun_of(load_copy(s->guns[5], "up.txt"));
    ASSERT_TRUE(down && up);
    EXPECT_EQ(down->mount_state, GUN_UNMOUNTED);
    EXPECT_EQ(down->row, 0);
    EXPECT_EQ(up->mount_state, GUN_MOUNTING);
    EXPECT_EQ(up->mount_timer, GUN_MOUNT_TIME);
    EXPECT_EQ(up->row, 1);
    // The live game goes on with its change as it was.
    EXPECT_EQ(gun(4)->mount_state, GUN_UNMOUNTING);
    updates(120);
    EXPECT_EQ(s->row_slot[1], 5);
    EXPECT_EQ(gun(5)->mount_state, GUN_MOUNTED);
}

TEST_F(Guns, GunStateLinesRoundTripAndAKindNoCraftCarriesIsRefused)
{
    mount(2);
    expect_round_trip(s->guns[2]);
    const Object_id robot_gun = create_gun(9, 1);
    gun_of(robot_gun)->kind = 9;
    EXPECT_EQ(gun_of(robot_gun)->record, nullptr);
    save(robot_gun);
    EXPECT_EQ(load_answer(gun_class), 0);
}

}  // namespace
