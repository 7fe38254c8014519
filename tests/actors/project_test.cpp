/*
 * Fires shots in a test world and checks how they end: by age, on a body or a wall, outside the
 * drawn rooms or by command. A test makes a shot, at times after rewriting the record of its kind,
 * then either lets frames carry it or calls projectile_dies directly, and reads the hits and
 * explosions gathered in the log. Blasts, bombs, robot fire and saved state build on the same
 * shots. Killed objects stay queued until a flush and the log grows until it is emptied, so cases
 * that share a test clear what the next one would count.
 */
#include "game/weapons_fixture.h"

#include <cstring>

namespace {

class Projectiles : public Weapon_objects {
protected:
    // A shot of the kind from the shooter at the origin along +z.
    Object_id shot(std::int32_t kind, std::int32_t speed = 400, Object_id shooter = 0, std::int32_t subtype = 1)
    {
        return new_projectile(shooter, kind, &identity_matrix, {0, 0, speed}, {0, 0, 0}, subtype, nullptr);
    }
    // A shot counts as dead as soon as it is queued, before it is freed. The null check has to
    // come first, since a freed id has no status to read.
    bool dead(Object_id id) { return object_instance(id) == nullptr || (world(id)->status & BASE_QUEUED); }
    // The line replaces the record of the kind given by its first number, for shots made
    // afterwards. The second number is the damage, the fourth the bounces and the tenth the life
    // in hundredths of a second.
    void rewrite_kind(const std::string& line)
    {
        std::string text = line;
        ASSERT_EQ(parse_cs_line(text.data(), CS_WEAPS), 1);
    }
};

TEST_F(Projectiles, ANewShotTakesItsKindsShapeAndFlagsAndDiesOfAge)
{
    rewrite_kind("5 40 1 0 1 0 0 0 0 30 0 ON_CONTACT shot5.fsd");
    const Object_id id = new_projectile(0, 5, nullptr, {0, 400, 0}, {10, 20, 30}, 1, nullptr);
    sProject* p = project_of(id);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->shape, shape("shot5.fsd"));
    EXPECT_EQ(p->render_flags, 8 | 0x20 | 2);
    EXPECT_EQ(p->pos.z, 30);
    // The direction is the velocity brought to a length of 4096, and the null matrix passed above
    // becomes the identity.
    EXPECT_EQ(p->direction.y, 4096);
    EXPECT_EQ(std::memcmp(p->matrix->m, identity_matrix.m, sizeof identity_matrix.m), 0);
    EXPECT_EQ(new_projectile(0, 18, nullptr, {0, 0, 1}, {0, 0, 0}, 1, nullptr), 0);
    // 30 hundredths = 240 step units: alive after 29 frames, dead at the 30th.
    frames(29);
    EXPECT_FALSE(dead(id));
    EXPECT_EQ(p->pos.y, 20 + 29 * 400);
    frames(1);
    EXPECT_EQ(object_instance(id), nullptr);
}

// At 400 a frame the body at 8000 is reached after about 20 frames, so 30 are enough. The hit
// names the shot as the attacker.
TEST_F(Projectiles, AShotThatStrikesABodySendsHitWithItsKindsDamage)
{
    const Object_id body = target({0, 0, 8000});
    const Object_id id = shot(1);
    frames(30);
    ASSERT_EQ(log.hits.size(), 1u);
    EXPECT_EQ(log.hits[0].target, body);
    EXPECT_EQ(log.hits[0].attacker, id);
    EXPECT_EQ(log.hits[0].damage, projectile_kind(1)->damage);
    EXPECT_EQ(object_instance(id), nullptr);
    EXPECT_EQ(log.explosion_sizes.size(), 1u);
}

// A speed of 0 keeps the shot where its firer stands for all 102 frames. When it is old, firer
// holds the shot's own id and not 0, so the field still names an existing object.
TEST_F(Projectiles, TheFirerIsForgottenOnceTheShotIsOld)
{
    const Object_id shooter = target({0, 0, 0});
    const Object_id id = shot(1, 0, shooter);
    frames(2);
    ASSERT_NE(project_of(id), nullptr);
    EXPECT_EQ(project_of(id)->firer, shooter);
    frames(100);
    ASSERT_NE(project_of(id), nullptr);
    EXPECT_EQ(project_of(id)->firer, id);
}

TEST_F(Projectiles, WithTheRoomCheckOnAShotOutsideTheDrawnRoomsIsDropped)
{
    rooms_in_use = 1;
    const Object_id id = shot(1);
    frames(8);  // the check comes every eighth frame of each shot
    EXPECT_TRUE(dead(id));
    EXPECT_TRUE(log.hits.empty());
}

TEST_F(Projectiles, HowAShotEndsByDetonationBounceAndWhatItStruck)
{
    // target: 0 none (a wall), 1 a body, 2 the shot itself (age).
    struct Case {
        const char* detonation;
        int bounces;
        int target;
        bool hit, explosion;
    };
    // The hit and the explosion are decided separately. NEVER_EXPLODE still sends the hit,
    // ON_DEATH explodes on a body without sending one, and ON_CONTACT explodes at the end of its
    // age only for a kind that bounces.
    const Case cases[] = {
        {"NEVER_EXPLODE", 0, 1, true, false},  {"NEVER_EXPLODE", 1, 2, false, false},
        {"ON_CONTACT", 0, 0, false, true},     {"ON_CONTACT", 0, 1, true, true},
        {"ON_CONTACT", 0, 2, false, false},    {"ON_CONTACT", 1, 2, false, true},
        {"ON_OBJECTS", 0, 0, false, false},    {"ON_OBJECTS", 0, 1, true, true},
        {"ON_DEATH", 0, 1, false, true},       {"ON_DEATH", 0, 2, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.detonation) + " bounces " + std::to_string(c.bounces) + " target " +
                     std::to_string(c.target));
        log = {};
        rewrite_kind("9 70 0 " + std::to_string(c.bounces) + " 0 0 0 0 0 100 0 " + c.detonation + " shot9.fsd");
        const Object_id body = target({0, 0, 50000});
        const Object_id id = shot(9);
        // The end is called for directly, with the body far off at 50000, so the flight cannot add
        // a hit of its own.
        projectile_dies(id, c.target == 0 ? 0 : c.target == 1 ? body : id);
        EXPECT_TRUE(dead(id));
        EXPECT_EQ(log.hits.size(), c.hit ? 1u : 0u);
        if (c.hit) {
            EXPECT_EQ(log.hits[0].damage, 70);
        }
        EXPECT_EQ(log.explosion_sizes.size(), c.explosion ? 1u : 0u);
        world_flush_queues();
    }
}

TEST_F(Projectiles, AnExplosionIsSizedByTheBodyStruckAndSkippedInTheOwnCockpit)
{
    struct Case {
        std::int32_t radius;
        std::int32_t size;
    };
    // The size rises with the radius from 4 at 1000 to 7 at 20000, and is 2 both for a radius of 0
    // and for one as large as 40000.
    const Case cases[] = {{0, 2}, {1000, 4}, {4096, 5}, {10000, 6}, {20000, 7}, {40000, 2}};
    for (const Case& c : cases) {
        log = {};
        const Object_id body = target({0, 0, 50000}, c.radius);
        projectile_dies(shot(3), body);
        ASSERT_EQ(log.explosion_sizes.size(), 1u);
        EXPECT_EQ(log.explosion_sizes[0], c.size) << c.radius;
    }
    log = {};
    player_id = target({0, 0, 9000});
    projectile_dies(shot(3), player_id);
    EXPECT_TRUE(log.explosion_sizes.empty());
    weapon_hooks.posed_for_camera = [](Object_id) { return 1; };
    projectile_dies(shot(3), player_id);
    EXPECT_EQ(log.explosion_sizes.size(), 1u);
}

TEST_F(Projectiles, ABlastDamagesByDistanceAsItsTableSays)
{
    struct Case {
        std::int32_t inner, outer, full, edge, distance, damage;
    };
    // Half way the damage is 400 - 350 * 2048 / 4096 = 225. An exact line would give just over 50
    // at 6143; the 56 holds the rounding of the integer fall-off. In the last row a plain line
    // would give 2500, but the result is held at the edge value.
    const Case cases[] = {
        {2048, 6144, 400, 50, 0, 400},          // inside the inner radius
        {2048, 6144, 400, 50, 2047, 400},
        {2048, 6144, 400, 50, 4096, 225},       // half way: linear fall-off
        {2048, 6144, 400, 50, 6143, 56},
        {4096, 4096, 300, 10, 4095, 300},       // no span: full damage inside
        {0, 2147483647, 10000, 0, 2000000000, 0},  // far past the held span: no lower than the edge
        {0, 64000000, 0, 5000, 32000000, 5000},  // rising towards the edge: no higher than it
    };
    for (const Case& c : cases) {
        const Blast_kind b{nullptr, c.inner, c.outer, c.full, c.edge};
        EXPECT_EQ(blast_damage(b, c.distance), c.damage) << c.inner << " " << c.outer << " " << c.distance;
    }
}

TEST_F(Projectiles, ABlastHitsTheTargetsInsideItsOuterRadiusThroughABlastObject)
{
    // From the centre these lie 2000, 4096 and 7000 away: inside the inner radius of 2048, half
    // way out, and beyond the outer radius of 6144.
    const Object_id near = target({0, 0, 2000}), mid = target({4096, 0, 0}), far = target({0, 7000, 0});
    const Object_id id = shot(3);
    projectile_dies(id, 0);  // kind 3: ON_CONTACT with a rocket blast of 2..6 units
    ASSERT_EQ(log.hits.size(), 2u);
    // The hits are looked up by target, so the order in which the blast finds the bodies does not
    // matter.
    std::map<Object_id, Msg> damage;
    for (const auto& h : log.hits)
        damage[h.target] = h.damage;
    EXPECT_EQ(damage[near], 400);
    EXPECT_EQ(damage[mid], 225);
    EXPECT_NE(log.hits[0].attacker, id);
    EXPECT_EQ(object_class(log.hits[0].attacker), blast_class);
    EXPECT_NE(far, 0);
    // The blast object goes quietly after 5 seconds, without a second blast.
    const Object_id hitter = log.hits[0].attacker;
    // 5 seconds are 4000 step units, or 500 frames of 8, so the object must still be there after
    // 499.
    frames(499);
    EXPECT_NE(object_instance(hitter), nullptr);
    frames(1);
    EXPECT_EQ(object_instance(hitter), nullptr);
    EXPECT_EQ(log.hits.size(), 2u);
}

// The source is a target too and stands at the centre, yet takes no hit. 9000 is within the pickup
// blast but past the rocket's 6144, and 13000 is beyond both. An unknown name does nothing.
TEST_F(Projectiles, ANamedBlastIsThePickupsOrOneOfTheFiles)
{
    const Object_id source = target({0, 0, 0});
    const Object_id near = target({0, 0, 9000}), far = target({0, 0, 13000});
    apply_named_blast(source, "pickup_blast");
    ASSERT_EQ(log.hits.size(), 1u);
    EXPECT_EQ(log.hits[0].target, near);
    EXPECT_EQ(log.hits[0].damage, blast_damage(pickup_blast, 9000));
    apply_named_blast(source, "rocket");
    EXPECT_EQ(log.hits.size(), 1u);  // both beyond the rocket's 6 units
    apply_named_blast(source, "no_such_blast");
    EXPECT_EQ(log.hits.size(), 1u);
    EXPECT_NE(far, 0);
}

// Subtype 1 of kind 6 leaves a black hole and subtype 2 a telebomb. The craft keeps the id of its
// bomb in detonatable, which must return to 0 however the bomb ends, or a later command would act
// on an id that is no longer its bomb.
TEST_F(Projectiles, BombsLeaveTheirBlackHoleOrTelebombAndTheDetonateCommandSetsThemOff)
{
    const Object_id c = craft();
    const Object_id hole = shot(6, 400, c, 1);
    EXPECT_EQ(project_of(hole)->shape, blakbomb_shape);
    EXPECT_EQ(test_craft_of(c)->detonatable, hole);
    detonate_player_bomb();
    EXPECT_EQ(objects_of(blkhole_class).size(), 1u);
    EXPECT_EQ(test_craft_of(c)->detonatable, 0);
    EXPECT_TRUE(dead(hole));
    world_flush_queues();
    // No Transit in the level: no telebomb, and the bomb dies all the same.
    const Object_id tele = shot(6, 400, c, 2);
    EXPECT_EQ(project_of(tele)->shape, telebomb_shape);
    projectile_dies(tele, 0);
    EXPECT_TRUE(objects_of(telebomb_class).empty());
    EXPECT_TRUE(dead(tele));
    EXPECT_EQ(test_craft_of(c)->detonatable, 0);
}

// The wall at 20000 is reached at about frame 50. A life of 300 hundredths lasts 300 frames, so
// age cannot be what ends a shot within the 60 played here.
TEST_F(Projectiles, AtAWallAShotDiesOrBouncesAsItsKindSays)
{
    const auto wall = Test_mesh::quad(-40000, -40000, 40000, 40000);
    add_split_shape(&wall->mesh, {0, 0, 20000}, nullptr, 0, 0);
    struct Case {
        const char* kind;
        bool explodes, bounces;
    };
    const Case cases[] = {
        {"9 70 0 0 0 0 0 0 0 300 0 ON_CONTACT shot9.fsd", true, false},
        {"9 70 0 0 0 0 0 0 0 300 0 ON_OBJECTS shot9.fsd", false, false},  // a wall is no object
        {"9 70 0 1 0 0 0 0 0 300 0 NEVER_EXPLODE shot9.fsd", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        log = {};
        rewrite_kind(c.kind);
        const Object_id id = shot(9, 400);
        sProject* p = project_of(id);
        frames(60);  // 24000 units of flight: past the wall unless it stopped it
        EXPECT_TRUE(log.hits.empty());
        EXPECT_EQ(log.explosion_sizes.size(), c.explodes ? 1u : 0u);
        if (c.bounces) {
            ASSERT_NE(object_instance(id), nullptr);
            EXPECT_LT(p->velocity.z, 0);
            EXPECT_LT(p->pos.z, 20000);
        } else {
            EXPECT_EQ(object_instance(id), nullptr);
        }
        world_flush_queues();
    }
}

TEST_F(Projectiles, RobotsFireTheirKindsOrKindElevensRecord)
{
    struct Case {
        std::int32_t kind, level;
        std::size_t shots;
    };
    // A record starts with its kind and level, and the number before the zeros is its count of
    // shots. Kinds 15 and 3 at level 2 therefore fire the 4 shots of kind 11.
    for (std::string line : {"8 3 fan NULL NULL 40 25 3 0 0 0 0 NULL", "10 2 pair NULL NULL 40 25 2 0 0 0 0 NULL",
                             "11 2 spare NULL NULL 40 25 4 0 0 0 0 NULL"})
        ASSERT_EQ(parse_cs_line(line.data(), CS_DELIVERY), 1);
    // Kinds 15 and 3 have no robot records: they fire as themselves with kind 11's.
    const Case cases[] = {{8, 1, 1}, {8, 3, 3}, {10, 2, 2}, {15, 2, 4}, {3, 2, 4}, {13, 1, 1}};
    const Object_id robot = target({0, 0, -50000});
    for (const Case& c : cases) {
        const Object_id last = robot_fire(robot, {0, 0, 0}, &identity_matrix, c.kind, c.level);
        ASSERT_NE(last, 0) << c.kind;
        EXPECT_EQ(project_of(last)->kind, c.kind);
        EXPECT_EQ(project_of(last)->subtype, 1);
        std::size_t made = 0;
        // Shots of earlier cases have been killed and flushed, so the living projectiles up to the
        // returned id are this volley.
        for (Object_id id = 1; id <= last; ++id)
            if (project_of(id) && !(world(id)->status & BASE_QUEUED))
                ++made;
        EXPECT_EQ(made, c.shots) << c.kind << " " << c.level;
        for (Object_id id = 1; id <= last; ++id)
            if (project_of(id))
                send_msg0(id, engine_sel.kill);
        world_flush_queues();
    }
    // A level-3 record too slow to spread fires straight instead of failing.
    std::string line = "8 3 slow NULL NULL 40 0 2 0 0 0 0 NULL";
    ASSERT_EQ(parse_cs_line(line.data(), CS_DELIVERY), 1);
    EXPECT_NE(robot_fire(robot, {0, 0, 0}, &identity_matrix, 8, 3), 0);
}

TEST_F(Projectiles, StateLinesRoundTripAndABadKindIsRefused)
{
    const Object_id id = shot(2, 300);
    project_of(id)->age = 77;
    project_of(id)->trail_timer = 5;
    expect_round_trip(id);
    save(id);
    std::string text = read_text("state.txt");
    // In the saved text the kind stands on the line before the age. The unusual age of 77 makes
    // the pair easy to find, and 18 is put in because new_projectile refuses that kind as well.
    const std::string kind_line = "\n2\n77\n";
    const auto at = text.find(kind_line);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, kind_line.size(), "\n18\n77\n");
    write("state.txt", text);
    EXPECT_EQ(load_answer(project_class), 0);
}

}  // namespace
