// The player's craft in a network game, frame by frame: placed at a start
// position on the first frame, killed and waiting out of the world, revived by
// a space, and ending the game itself when the session is lost.

#include "game/armed_craft_fixture.h"
#include "game/net_fixture.h"
#include "game/net_links.h"

#include "Code/actors/hudobj.h"
#include "Code/actors/pickup.h"
#include "Code/actors/weapon_state.h"
#include "Code/net/netgame.h"
#include "Code/objects/camera.h"
#include "Code/objects/light.h"
#include "Code/shell/dispatch.h"
#include "framework/app.h"
#include "Graph/gmatrix.h"

#include <cmath>
#include <set>

namespace {

using namespace net_test;

constexpr std::int32_t BAND_X_LOW = 355 * 1024, BAND_X_HIGH = 404 * 1024;
constexpr std::int32_t BAND_Z_LOW = -133120 - 15 * 1024, BAND_Z_HIGH = -133120 + 14 * 1024;

class NetCraft : public Net_world_on<Armed_craft> {
protected:
    void SetUp() override
    {
        Net_world_on<Armed_craft>::SetUp();
        define_hudobj_class();
        define_camera_classes();
        ship = player_at({0, 0, 0});
        player_id = ship;
        bind_net_links();  // again: the base's reset of the replication emptied its table
        frame_ms = 20;
        frame_time = 2;
        frame_hooks.world_update = [] { world_update(frame_time); };
        frame_hooks.flush_queues = world_flush_queues;
        net_typed_keys.clear();
        hand_out_typed_keys();
        // The host's first game state has come: a game without teams, whose
        // crafts start at the red end.
        net.host_player = raw().id();
    }
    void TearDown() override
    {
        frame_hooks = {};
        shell_hooks = {};
        net_player_dead = controls_frozen = 0;
        pending_request = 0;
        net_game = app_network = 0;
        net.host_player = 0;
        net_craft_waiting = 0;
        Net_world_on<Armed_craft>::TearDown();
    }
    static bool in_start_band(const GVector& p)
    {
        return p.x >= BAND_X_LOW && p.x <= BAND_X_HIGH && p.x % 1024 == 0 && p.y == 2048 && p.z >= BAND_Z_LOW &&
               p.z <= BAND_Z_HIGH && p.z % 1024 == 0;
    }
    // The craft's local z axis in the world.
    GVector nose() const
    {
        const GMatrix& m = *bodyship_of(ship)->matrix;
        return {m.m[2], m.m[5], m.m[8]};
    }

    // Bound before the base set-up defines the craft class, as in the game's set-up.
    const Net_links_bound net_links;
    Object_id ship = 0;
};

TEST_F(NetCraft, StartPositionsFillTheBandAndTheSideOnesAreTurnedOppositeWays)
{
    std::set<std::int32_t> xs, zs;
    std::vector<GVector> left, middle, right;
    for (std::uint32_t seed = 0; seed < 400; ++seed) {
        seed_game_rand15(seed);
        bodyship_of(ship)->velocity = {500, 0, 0};
        ASSERT_EQ(send_msg0(ship, getsym("init_netpos")), static_cast<Msg>(ship));
        const GVector p = bodyship_of(ship)->pos;
        ASSERT_TRUE(in_start_band(p)) << p.x << " " << p.y << " " << p.z;
        EXPECT_EQ(bodyship_of(ship)->velocity.x, 0) << "placed at rest";
        xs.insert(p.x);
        zs.insert(p.z);
        (p.x < 378880 ? left : p.x > 399360 ? right : middle).push_back(nose());
    }
    EXPECT_EQ(xs.size(), 50u) << "every column of the band";
    EXPECT_EQ(zs.size(), 30u) << "every row of the band";
    ASSERT_FALSE(left.empty());
    ASSERT_FALSE(middle.empty());
    ASSERT_FALSE(right.empty());
    EXPECT_EQ(middle[0].x, 0) << "the middle faces straight along z";
    EXPECT_NE(left[0].x, 0) << "a side craft is turned";
    // By the same eighth of a turn, opposite ways (within the sine table's rounding).
    EXPECT_NEAR(left[0].x, -right[0].x, 2);
    EXPECT_NEAR(left[0].z, right[0].z, 2);
    EXPECT_NEAR(left[0].z, middle[0].z * 0.7071, 4);
}

// Each craft starts at its team's end of the arena: team 1 (and 5) at the red
// end, team 2 at the blue end (the band mirrored across the middle line at
// z 60, facing back), team 3 at the green end on the west wall and team 4 at
// the gold end on the east wall (the red band turned a quarter turn about the
// middle, facing into the arena), and never where another player's craft
// stands: the draw that would put it there is drawn again.
TEST_F(NetCraft, EachCraftStartsAtItsTeamsEndApartFromTheOthers)
{
    constexpr std::int32_t MIDDLE_X = 380 * 1024, MIDDLE_Z = 60 * 1024, RED_OPENING_Z = -100 * 1024;
    enum End { RED, BLUE, WEST, EAST };
    struct Case {
        const char* what;
        std::int32_t team;
        End end;
    };
    std::uint32_t object = 40;
    for (const Case& c : {Case{"no team", 0, RED}, Case{"the red team", 1, RED}, Case{"the blue team", 2, BLUE},
                          Case{"the green team", 3, WEST}, Case{"the gold team", 4, EAST},
                          Case{"a fifth team", 5, RED}}) {
        SCOPED_TRACE(c.what);
        bodyship_of(ship)->team = c.team;
        for (std::uint32_t seed = 0; seed < 20; ++seed) {
            seed_game_rand15(seed);
            send_msg0(ship, getsym("init_netpos"));
            GVector first = bodyship_of(ship)->pos;
            // Where the red band has it: across the band u, behind the opening w.
            GVector red_end = first;
            if (c.end == BLUE)
                red_end.z = 2 * MIDDLE_Z - first.z;
            else if (c.end == WEST)
                red_end = {MIDDLE_X + (MIDDLE_Z - first.z), first.y, RED_OPENING_Z + (first.x - 250 * 1024)};
            else if (c.end == EAST)
                red_end = {MIDDLE_X + (first.z - MIDDLE_Z), first.y, RED_OPENING_Z + (510 * 1024 - first.x)};
            ASSERT_TRUE(in_start_band(red_end)) << first.x << " " << first.z;
            const GVector n = nose();
            switch (c.end) {
            case RED: EXPECT_GT(n.z, 0) << "facing into the arena"; break;
            case BLUE: EXPECT_LT(n.z, 0) << "facing into the arena"; break;
            case WEST: EXPECT_GT(n.x, 0) << "facing into the arena"; break;
            case EAST: EXPECT_LT(n.x, 0) << "facing into the arena"; break;
            }
            // A craft near a side wall of its hall is turned towards that
            // wall, as at the red end (the red band's low x turns to -x).
            if ((c.end == WEST || c.end == EAST) && std::abs(first.z - MIDDLE_Z) > 10 * 1024)
                EXPECT_EQ(n.z > 0, first.z > MIDDLE_Z) << "turned towards its side wall";
            // Another player's craft stands on that place: the same draws put this one apart.
            ASSERT_TRUE(raw().send(0, NETMSG_OBJECT_CREATE, create_record(raw().id(), craft_create(++object, first)),
                                   NET_SEND_GUARANTEED));
            settle();
            ASSERT_NE(copy_of(object), 0);
            seed_game_rand15(seed);
            send_msg0(ship, getsym("init_netpos"));
            const GVector p = bodyship_of(ship)->pos;
            const double dx = double(p.x) - first.x, dz = double(p.z) - first.z;
            EXPECT_GE(std::sqrt(dx * dx + dz * dz), 8 * 1024.0);
            ASSERT_TRUE(raw().send(0, NETMSG_OBJECT_REMOVE, ref_record(NETMSG_OBJECT_REMOVE, raw().id(), object),
                                   NET_SEND_GUARANTEED));
            settle();
            world_flush_queues();
        }
    }
}

// The start position comes from the game's generator, which each game seeds
// with the time in seconds at start-up: games started in different seconds
// place their craft apart.
TEST_F(NetCraft, GamesStartedInDifferentSecondsPlaceTheirCraftApart)
{
    std::set<std::pair<std::int32_t, std::int32_t>> starts;
    const std::uint32_t now = 1'800'000'000u;
    const auto start_at = [&](std::uint32_t second) {
        seed_game_rand15(now + second);
        send_msg0(ship, getsym("init_netpos"));
        return std::pair{bodyship_of(ship)->pos.x, bodyship_of(ship)->pos.z};
    };
    for (std::uint32_t second = 0; second < 20; ++second) {
        const auto at = start_at(second);
        EXPECT_EQ(start_at(second), at) << "the seed decides the start";
        starts.insert(at);
    }
    EXPECT_GE(starts.size(), 15u);
}

// A joiner's craft learns where it starts from the host: whether teams are
// played from its first game state, its team from the host's assignment.
// Until then it waits out of the world, never at the red end for a craft of
// the blue team.
TEST_F(NetCraft, AJoinersCraftWaitsOutOfTheWorldUntilItsStartIsKnown)
{
    constexpr std::int32_t MIDDLE_Z = 2 * 60 * 1024;
    struct Case {
        const char* what;
        std::uint16_t teams;  // in the host's game state
        std::int32_t given;   // the team the host gives, 0 none
        bool blue_end;
    };
    for (const Case& c : {Case{"a game without teams", 0, 0, false}, Case{"blue given in a team game", 2, 2, true},
                          Case{"red given in a team game", 2, 1, false}}) {
        SCOPED_TRACE(c.what);
        netgame_reset_state();
        team_game = max_team = 0;
        bodyship_of(ship)->team = 0;
        net_game = 1;
        net.host_player = 0;
        net_first_frame = 1;
        net_sim_frame();
        const sBodyship* b = bodyship_of(ship);
        EXPECT_EQ(b->pos.x, NET_OUT_OF_THE_WORLD) << "placed before the host's game state";

        const std::uint32_t host = raw().id();
        net.host_player = host;  // as its first game state names it
        Net_game_state state{};
        state.teams = c.teams;
        state.update_time = 80;
        state.saturation = 3;
        receive_game_state(host, state);
        if (c.given) {
            EXPECT_EQ(b->pos.x, NET_OUT_OF_THE_WORLD) << "placed in a team game before its team came";
            receive_team_assignment(host, Net_team{host, c.given});
        }
        GVector red_end = b->pos;
        if (c.blue_end)
            red_end.z = MIDDLE_Z - b->pos.z;
        EXPECT_TRUE(in_start_band(red_end)) << b->pos.x << " " << b->pos.z;
        EXPECT_EQ(net_craft_waiting, 0);
    }
    team_game = max_team = 0;
    netgame_reset_state();
}

// The host's own craft is given no team by anyone: in a team game it joins
// the first in its first frame, with its craft, and is told so once.
TEST_F(NetCraft, OnTheHostOfATeamGameTheCraftJoinsTheFirstTeamOnce)
{
    net_game = 1;
    net.host = 1;
    team_game = 1;
    max_team = 2;
    net_sim_frame();
    EXPECT_EQ(bodyship_of(ship)->team, 1);
    ASSERT_NE(bodyship_of(ship)->alt_shape, nullptr);
    EXPECT_STREQ(bodyship_of(ship)->alt_shape->name, "ship1.fsd");
    EXPECT_EQ(net.line_count, 2) << "team play, and the team";
    net_sim_frame();
    EXPECT_EQ(net.line_count, 2);
    team_game = max_team = 0;
    netgame_reset_state();
}

TEST_F(NetCraft, TheFirstFramePlacesTheCraftAndASpaceRevivesItAfterItsDeath)
{
    net_game = 1;
    net_sim_frame();
    EXPECT_TRUE(in_start_band(bodyship_of(ship)->pos)) << "the first frame places the craft";

    // The craft's death leaves it damaged far out of the world, waiting.
    sBodyship* b = bodyship_of(ship);
    b->damage = 7000;
    b->strength = 3000;
    b->pos = {102400000, 102400000, 102400000};
    for (Object_id& part : b->hud_parts)
        part = 0;
    net_player_dead = controls_frozen = 1;
    net_typed_keys = {'x'};
    EXPECT_EQ(net_sim_frame(), ENTER_NETWORK);
    EXPECT_EQ(net_player_dead, 1) << "only a space revives";
    EXPECT_EQ(b->damage, 7000);

    net_typed_keys = {' '};
    EXPECT_EQ(net_sim_frame(), ENTER_NETWORK);
    EXPECT_EQ(net_player_dead, 0);
    EXPECT_EQ(controls_frozen, 0);
    EXPECT_EQ(b->damage, 0) << "repaired";
    EXPECT_EQ(b->strength, 10000) << "reset";
    EXPECT_TRUE(in_start_band(b->pos)) << "back at a start position";
    for (Object_id part : b->hud_parts)
        EXPECT_NE(part, 0) << "the cockpit is set up again";
    EXPECT_EQ(viewer_object(), ship);
}

TEST_F(NetCraft, AKilledCraftWaitsOutOfTheWorldUntilASpaceRevivesIt)
{
    net_game = 1;
    net_sim_frame();
    sBodyship* b = bodyship_of(ship);
    ASSERT_TRUE(in_start_band(b->pos));
    ASSERT_TRUE(b->weapons);
    setup_cockpit(ship);
    const Object_id first_gun = b->weapons->guns[1];
    ASSERT_NE(first_gun, 0) << "armed";

    // Shot down: the craft stays, frozen, far away, watched through a death camera.
    send_msg2(ship, getsym("hit"), 1, b->strength + 500);
    EXPECT_FALSE(b->status & BASE_QUEUED) << "the craft is kept for its revival";
    EXPECT_EQ(net_player_dead, 1);
    EXPECT_EQ(controls_frozen, 1);
    EXPECT_EQ(b->pos.x, 102400000);
    EXPECT_EQ(b->pos.z, 102400000);
    ASSERT_NE(death_camera, 0);
    EXPECT_EQ(viewer_object(), death_camera);
    for (Object_id part : b->hud_parts)
        EXPECT_TRUE(!part || !object_class(part) || (instance_of<sBase>(part)->status & BASE_QUEUED))
            << "the cockpit goes";
    for (Object_id gun : b->weapons->guns)
        EXPECT_EQ(gun, 0) << "and every gun";
    EXPECT_TRUE(!object_class(first_gun) || (instance_of<sBase>(first_gun)->status & BASE_QUEUED));
    // The others see the craft break up where it died, once.
    settle();
    int shattered = 0;
    for (const Heard& h : raw().of_type(NETMSG_OBJECT_UPDATE)) {
        Net_update u{};
        if (net_read_update(h.bytes.data(), static_cast<std::uint32_t>(h.bytes.size()), &u) &&
            u.object == static_cast<std::uint32_t>(ship) && (u.list_flags & NET_LIST_SHATTER))
            ++shattered;
    }
    EXPECT_EQ(shattered, 1);

    net_typed_keys = {'x'};
    for (int f = 0; f < 3; ++f)
        net_sim_frame();
    EXPECT_EQ(net_player_dead, 1) << "only a space revives";
    EXPECT_EQ(b->pos.x, 102400000);

    net_typed_keys = {' '};
    net_sim_frame();
    EXPECT_EQ(net_player_dead, 0);
    EXPECT_EQ(b->damage, 0);
    EXPECT_TRUE(in_start_band(b->pos));
    EXPECT_EQ(viewer_object(), ship);
    for (Object_id part : b->hud_parts)
        EXPECT_NE(part, 0) << "a new cockpit";
    EXPECT_NE(b->weapons->guns[1], 0) << "and the first gun again";
}

TEST_F(NetCraft, ADeadCraftLeavesSomeOfItsGunsAndAllItsMunitionsBehind)
{
    net_game = 1;
    sBodyship* b = bodyship_of(ship);
    setup_cockpit(ship);
    ASSERT_TRUE(b->weapons);
    for (std::int32_t slot = 1; slot < SPACE_GUN_SLOT; ++slot)
        collect_gun(b->weapons, slot);
    b->weapons->consumable[3] = 7;
    // The five slots the death will draw.
    reset_rand_percent();
    std::set<std::int32_t> drawn;
    for (int i = 0; i < 5; ++i)
        drawn.insert(rand_percent() & 22);
    std::set<std::int32_t> expected;
    for (std::int32_t slot : drawn)
        if (slot != 0 && slot != SPACE_GUN_SLOT && valid_gun_slot(slot) && gun_slot(slot).pickup_shape)
            expected.insert(slot);
    ASSERT_FALSE(expected.empty()) << "the draws name guns with pickups";
    reset_rand_percent();
    send_msg0(ship, getsym("kill"));

    std::multiset<std::int32_t> guns_left;
    std::int32_t munitions = 0;
    for (Object_id id = 1; id <= object_highest_id(); ++id) {
        const sPickup* p = object_class(id) ? pickup_of(id) : nullptr;
        if (!p || !p->message || (p->status & BASE_QUEUED))
            continue;
        if (p->message == getsym("new_gun"))
            guns_left.insert(p->first_value);
        else if (p->message == getsym("consumable") && p->first_value == 3)
            munitions += p->second_value;
    }
    EXPECT_EQ(std::set<std::int32_t>(guns_left.begin(), guns_left.end()), expected) << "a pickup per drawn slot";
    EXPECT_EQ(guns_left.size(), expected.size()) << "a slot drawn twice drops once";
    EXPECT_EQ(munitions, 7) << "the munitions left whole";
}

TEST_F(NetCraft, ALostSessionEndsTheGameFromTheCraft)
{
    ASSERT_TRUE(raw().send(0, NETMSG_OBJECT_CREATE, create_record(raw().id(), craft_create(7, {5000, 0, 0})),
                           NET_SEND_GUARANTEED));
    settle();
    const Object_id copy = copy_of(7);
    ASSERT_NE(copy, 0) << "a copy of the other player's craft";

    net_game = app_network = 1;
    sGameinfo* g = get_game_info(0);
    g->episode = 3;
    g->level = 2;
    g->kills = g->score = g->total_score = 40;
    static int pictures;
    pictures = 0;
    shell_hooks.show_picture_once = [](const char*) { ++pictures; };
    local.use();
    std::vector<std::uint8_t> lost(NET_SYS_SESSION_LOST_BYTES, 0);
    lost[0] = NET_SYS_SESSION_LOST;
    EXPECT_FALSE(netplay_dispatch(0, lost.data(), static_cast<std::uint32_t>(lost.size())));

    EXPECT_EQ(pictures, 1);
    EXPECT_EQ(net_game, 0) << "the game is over";
    EXPECT_EQ(app_network, 0);
    EXPECT_EQ(net_player_entries(), 0) << "the player table is empty";
    EXPECT_TRUE(!object_class(copy) || (instance_of<sBase>(copy)->status & BASE_QUEUED)) << "the copy is dropped";
    EXPECT_EQ(g->episode, 1u);
    EXPECT_EQ(g->level, 1u);
    EXPECT_EQ(g->kills, 0u);
    EXPECT_EQ(g->score, 0u);
    EXPECT_EQ(g->total_score, 0u);
    EXPECT_EQ(pending_request, ENTER_GUI) << "the front end follows, no level of a game of one's own";
    EXPECT_EQ(in_game, 0);
}

}  // namespace
