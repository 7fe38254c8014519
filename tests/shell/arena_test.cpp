// The network arena of the data folder: its network file, loaded on the
// session's creator, gives each team of the game a base and a flag at the
// team's end; its sky gate puts a craft down in a depot, whose dock's hatch
// ends the game; its rarer bombs, once taken, stay away longer than its
// supplies; its load leaves no animation cached; another machine's copy of
// its gate takes the gate's animation list from the arena's shape folder.

#include "Code/actors/pickup.h"
#include "Code/actors/ship.h"
#include "Code/net/ctf.h"
#include "Code/net/netgame.h"
#include "Code/objects/door.h"
#include "Code/objects/transit.h"
#include "Code/net/netobj.h"
#include "Code/shell/dispatch.h"
#include "game/arena_fixture.h"
#include "game/net_fixture.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

class Arena : public Arena_level {
protected:
    void SetUp() override
    {
        Arena_level::SetUp();
        net.created = 1;
    }
    void TearDown() override
    {
        team_game = max_team = 0;
        Arena_level::TearDown();
    }
};

TEST_F(Arena, CaptureTheFlagGivesEachTeamAFlagAtItsBase)
{
    net.ctf = 1;
    team_game = 1;
    max_team = 2;
    ASSERT_EQ(1, load_network_level("arena1.dat", "arena1n.dat"));
    std::int32_t flags = 0;
    for (sList_node* n = ctfflags_list->next; n != ctfflags_list; n = n->next, ++flags) {
        const sCtfflag* f = ctfflag_of(Object_id(n->data));
        ASSERT_NE(f, nullptr);
        ASSERT_NE(f->normal_shape, nullptr);
        ASSERT_NE(f->carried_shape, nullptr);
        const std::string name = f->team == 1 ? "flagred.fsd" : "flagblue.fsd";
        EXPECT_EQ(name, f->normal_shape->name);
        EXPECT_EQ("c" + name, f->carried_shape->name);
        EXPECT_TRUE(object_in_volume(Object_id(n->data), f->base, 0)) << "the flag stands in its base";
    }
    EXPECT_EQ(2, flags);
    // The bases stay here; the flags are shared.
    for (sList_node* n = netmaster_list->next; n != netmaster_list; n = n->next) {
        EXPECT_EQ(nullptr, ctfbase_of(Object_id(n->data)));
        EXPECT_TRUE(instance_of<sWorld>(Object_id(n->data))->list_flags & 0x40);
    }
}

Object_id named(const char* name)
{
    const sSymbol* s = getsym(name);
    return s && s->value.tag == CELL_OBJECT ? cell_object_id(s->value) : 0;
}

// A game of two, three or four teams: a flag for each of its teams, in the
// team's colour, standing in its base at the team's own end; the bases of
// the teams the game has not go without a flag.
class Arena_teams : public Arena, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(Arena_teams, EachTeamOfTheGameHasItsFlagAtItsBaseInItsEnd)
{
    struct Team {
        const char *flag, *end;
    };
    const Team teams[] = {{"flagred.fsd", "red_end"},
                          {"flagblue.fsd", "blue_end"},
                          {"flaggreen.fsd", "green_end"},
                          {"flaggold.fsd", "gold_end"}};
    const std::int32_t count = GetParam();
    net.ctf = 1;
    team_game = 1;
    max_team = count;
    ASSERT_EQ(1, load_network_level("arena1.dat", "arena1n.dat"));
    world_flush_queues();
    std::vector<std::int32_t> flagged;
    for (sList_node* n = ctfflags_list->next; n != ctfflags_list; n = n->next) {
        const sCtfflag* f = ctfflag_of(Object_id(n->data));
        ASSERT_NE(f, nullptr);
        ASSERT_GE(f->team, 1);
        ASSERT_LE(f->team, count);
        flagged.push_back(f->team);
        const Team& t = teams[f->team - 1];
        SCOPED_TRACE(t.flag);
        ASSERT_NE(f->normal_shape, nullptr);
        ASSERT_NE(f->carried_shape, nullptr);
        EXPECT_EQ(std::string(t.flag), f->normal_shape->name);
        EXPECT_EQ("c" + std::string(t.flag), f->carried_shape->name);
        EXPECT_TRUE(object_in_volume(Object_id(n->data), f->base, 0)) << "the flag stands in its base";
        EXPECT_EQ(find_room_containing(world_part_of(f->base)->pos), named(t.end));
    }
    std::sort(flagged.begin(), flagged.end());
    std::vector<std::int32_t> all(count);
    std::iota(all.begin(), all.end(), 1);
    EXPECT_EQ(all, flagged) << "one flag for each team of the game";
    // The flagless bases go with the load.
    for (sList_node* n = netmaster_list->next; n != netmaster_list; n = n->next)
        EXPECT_EQ(nullptr, ctfbase_of(Object_id(n->data)));
}

INSTANTIATE_TEST_SUITE_P(Teams, Arena_teams, ::testing::Values(2, 3, 4));

// Its sky gate over the bridge puts the craft down at a landing point in one
// of the depots, each a room of its own with a teleport back over the
// bridge; the departure dock's hatch ends the game, and each end's back wall
// is a safe haven.
TEST_F(Arena, TheSkyGateLandsInADepotAndTheDocksHatchEndsTheGame)
{
    ASSERT_EQ(1, load_network_level("arena1.dat", "arena1n.dat"));
    struct Zone {
        const char* name;
        std::int32_t mode;
    };
    for (const Zone& z : {Zone{"sky_gate", NETCNTL_ENTRY}, Zone{"dock_hatch", NETCNTL_EXIT},
                          Zone{"red_haven", NETCNTL_SAFETY}, Zone{"blue_haven", NETCNTL_SAFETY},
                          Zone{"green_haven", NETCNTL_SAFETY}, Zone{"gold_haven", NETCNTL_SAFETY}}) {
        SCOPED_TRACE(z.name);
        const Object_id v = named(z.name);
        ASSERT_NE(v, 0);
        ASSERT_TRUE(is_ancestor(object_class(v), netcntl_class));
        EXPECT_EQ(z.mode, static_cast<const sNetcntl*>(volume_of(v))->mode);
    }
    const Object_id gate_room = find_room_containing(world_part_of(named("sky_gate"))->pos);
    EXPECT_EQ(gate_room, named("arena"));
    std::vector<Object_id> depots;
    for (const GVector& p : netcntl_start_points) {
        SCOPED_TRACE(std::to_string(p.x / 1024) + " " + std::to_string(p.z / 1024));
        const Object_id room = find_room_containing(p);
        ASSERT_NE(room, 0) << "a landing point outside every room";
        EXPECT_NE(room, gate_room);
        EXPECT_EQ(std::count(depots.begin(), depots.end(), room), 0) << "two landing points in one depot";
        depots.push_back(room);
        // The teleport back lies ahead of the landing point, in the same room,
        // and names a place over the bridge.
        Object_id back = 0;
        for (sList_node* n = transits_list ? transits_list->next : nullptr; n && n != transits_list; n = n->next) {
            const Object_id t = Object_id(n->data);
            if (find_room_containing(world_part_of(t)->pos) == room)
                back = t;
        }
        ASSERT_NE(back, 0) << "no way back from the depot";
        const sTransit* t = static_cast<const sTransit*>(volume_of(back));
        EXPECT_GT(t->pos.z, p.z) << "the teleport lies ahead of a craft put down facing along z";
        EXPECT_EQ(find_room_containing(world_part_of(named(t->moveto))->pos), gate_room);
    }
    EXPECT_EQ(find_room_containing(world_part_of(named("dock_hatch"))->pos), named("departure_dock"));
}

// The near gatehouse's leaves part in half a second and close in one and a
// half; the shared gatehouse's keep the default two seconds each way.
TEST_F(Arena, TheNearLeavesSnapOpenAndCloseSlowly)
{
    ASSERT_EQ(1, load_network_level("arena1.dat", "arena1n.dat"));
    struct Case {
        const char* name;
        std::int32_t open_time, close_time;
    };
    for (const Case& c : {Case{"arena_leaves", 50, 150}, Case{"bridge_leaves", 200, 200}}) {
        SCOPED_TRACE(c.name);
        const sMorpDoor* d = morpdoor_of(named(c.name));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->open_time, c.open_time);
        EXPECT_EQ(d->close_time, c.close_time);
    }
}

// Taken, the rarer bombs on the blocks are away for a minute before they
// show again; the supplies under them come back after half of one.
TEST_F(Arena, TheRarerBombsStayAwayLongerThanTheSupplies)
{
    ASSERT_EQ(1, load_network_level("arena1.dat", "arena1n.dat"));
    const std::int32_t was_count = net_player_count, was_step = frame_step, was_env = current_environment;
    net_player_count = 2;  // the full time: fewer than four players
    frame_step = 800;      // a second
    current_environment = ENV_INSIDE;
    const Object_id taker = new_object(k_mobile_class);
    struct Case {
        const char* name;
        std::int32_t seconds;
    };
    for (const Case& c : {Case{"arena_blackhole", 60}, Case{"arena_telebomb", 60}, Case{"arena_health", 30}}) {
        SCOPED_TRACE(c.name);
        const Object_id p = named(c.name);
        ASSERT_NE(p, 0);
        send_msg1(p, getsym("pickup"), taker);
        const sPickup* d = pickup_of(p);
        ASSERT_NE(d, nullptr) << "gone for good";
        for (int second = 1; second <= c.seconds; ++second) {
            send_msg0(p, getsym("update"));
            ASSERT_TRUE(d->render_flags & EF_HIDDEN) << "back after " << second << " seconds";
        }
        send_msg0(p, getsym("update"));
        EXPECT_FALSE(d->render_flags & EF_HIDDEN) << "still away after " << c.seconds << " seconds";
    }
    net_player_count = was_count;
    frame_step = was_step;
    current_environment = was_env;
}

TEST_F(Arena, WithoutCaptureTheFlagTheBasesGo)
{
    ASSERT_EQ(1, load_network_level("arena1.dat", "arena1n.dat"));
    world_flush_queues();
    EXPECT_EQ(ctfflags_list->next, ctfflags_list);
    // The arena's own shared objects stay; no base does.
    for (sList_node* n = netmaster_list->next; n != netmaster_list; n = n->next)
        EXPECT_EQ(nullptr, ctfbase_of(Object_id(n->data)));
}

// The world file's gate reads its animations through the cache; once the
// network level stands, the cache is empty again (the gate keeps its copies).
TEST_F(Arena, TheNetworkLevelsLoadFreesTheAnimationCache)
{
    static std::size_t cached_after_file;
    cached_after_file = 0;
    shell_hooks.load_level_file = [](const char* name) {
        const std::int32_t loaded = load_worldfile(data_spath, name, nullptr);
        cached_after_file = anim_cache_entries();
        return loaded;
    };
    ASSERT_EQ(1, load_network_level("arena1.dat", "arena1n.dat"));
    ASSERT_GT(cached_after_file, 0u) << "the arena's gate read no animation";
    EXPECT_EQ(0u, anim_cache_entries());
}

// A copy made from another machine's create record with an animation list:
// the list lies beside the copy's shape, in the arena's shape folder.
class Arena_copies : public net_test::Net_world_on<Arena> {};

TEST_F(Arena_copies, ACopysAnimationListIsReadFromTheShapeFolder)
{
    Net_create m = net_test::craft_create(500, {0, 0, 0});
    m.kind = 0;
    std::strcpy(m.shape, "gate.fsd");
    m.list_flags = NET_LIST_LEVEL_SHAPES;
    m.parts = NETPART_ANIM;
    std::strcpy(m.anim.file, "gate.lst");
    m.anim.anim = 1;
    from(raw(), NETMSG_OBJECT_CREATE, net_test::create_record(raw().id(), m));
    const Object_id copy = copy_of(500);
    ASSERT_NE(copy, 0) << "no copy of the gate";
    EXPECT_NE(nullptr, netobj_of(copy)->anims) << "the copy has no animation";
}

}  // namespace
