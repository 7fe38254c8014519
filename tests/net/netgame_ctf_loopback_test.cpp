// Game instances in one process on UDP over 127.0.0.1: the creator's flag
// capture reaches every instance as the same score, a hostile peer's forged
// game state, team assignment and session loss change nothing, a newcomer
// takes as its host only the session's host, and a join with another
// application's id or to a closed session is refused.

#include <chrono>
#include <thread>

#include "game/netgame_fixture.h"

namespace {

const Net_guid loop_guid = {{0x6b, 0x6f, 0x72, 0x76, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};

// One machine's network state: the wrapper, this module's record, the player
// table and the team words, swapped in while it runs.
struct Instance {
    Netplay np;
    Net_game game{};
    Standin_players table;
    std::int32_t team_play = 0, teams = 0, scored = 0;
};

class CtfLoopback : public Net_fixture {
protected:
    Instance a, b, c;
    Instance* current = nullptr;

    void SetUp() override
    {
        Net_fixture::SetUp();
        netplay_shutdown();
        plat_net_set_port(0);
        for (Instance* i : {&a, &b, &c}) {
            netgame_reset_state();
            i->game = net;
        }
    }
    void TearDown() override
    {
        for (Instance* i : {&c, &b, &a}) {
            use(*i);
            netplay_shutdown();
        }
        current = nullptr;
        netplay_use(&np);
        plat_net_set_addresses(nullptr);
        plat_net_set_port(NET_DEFAULT_PORT);
        Net_fixture::TearDown();
    }
    void use(Instance& i)
    {
        if (current) {
            current->game = net;
            current->table = players;
            current->team_play = team_game;
            current->teams = max_team;
            current->scored = net_scored;
        }
        current = &i;
        netplay_use(&i.np);
        net = i.game;
        players = i.table;
        team_game = i.team_play;
        max_team = i.teams;
        net_scored = i.scored;
    }
    void start(Instance& i)
    {
        use(i);
        ASSERT_TRUE(netplay_init());
        sNet_provider* udp = nullptr;
        for (sNet_provider* p = netplay_next_provider(nullptr); p; p = netplay_next_provider(p))
            if (p->guid == NET_PROVIDER_UDP)
                udp = p;
        ASSERT_TRUE(udp && netplay_select_provider(udp));
        netobj_init();
    }
    void join(Instance& i, const char* name)
    {
        start(i);
        ASSERT_TRUE(netplay_enum_sessions(&loop_guid, NET_ENUM_AVAILABLE, 2000));
        sNet_session* s = netplay_next_session(nullptr);
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(netplay_join_session(s, name, name));
        players.entries = {{i.np.local.id, 0, 0}};
    }
    // Instance a creates the session, as the host of the game; the others
    // look for it at its port.
    void host_session()
    {
        start(a);
        net.created = net.host = 1;
        Net_session_desc desc;
        netplay_make_session_desc(&desc, &loop_guid, "arena", 16, nullptr, 0, 0, 0, 0);
        ASSERT_TRUE(netplay_create_session(&desc, "Ann", "Ann"));
        net.host_player = a.np.local.id;
        plat_net_set_addresses(("127.0.0.1:" + std::to_string(plat_net_session_port(a.np.dp))).c_str());
    }
    // Every instance receives until the condition holds or time is up.
    template <class F>
    bool pump_until(F done, int ms = 3000)
    {
        Instance* back = current;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        bool ok = false;
        while (!(ok = done()) && std::chrono::steady_clock::now() < until) {
            for (Instance* i : {&a, &b, &c}) {
                if (!i->np.session_open)
                    continue;
                use(*i);
                netplay_receive();
            }
            use(*back);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        use(*back);
        return ok;
    }
    // A value of another instance's state, read without leaving this one.
    template <class F>
    auto on(Instance& i, F read)
    {
        Instance* back = current;
        use(i);
        auto v = read();
        use(*back);
        return v;
    }
};

TEST_F(CtfLoopback, CaptureOnTheCreatorShowsTheSameScoreEverywhere)
{
    host_session();
    net.ctf = 1;
    team_game = 1;
    max_team = 2;
    const std::uint32_t a_id = a.np.local.id;
    join(b, "Bob");
    const std::uint32_t b_id = b.np.local.id;
    use(a);
    ASSERT_TRUE(pump_until([&] { return netplay_find_player(b_id) != nullptr; }));

    // The creator's world: a base and a flag for each team; Bob's craft copy.
    players.entries = {{a_id, player_id, 0}};
    instance_of<sTeam_craft>(player_id)->team = 1;
    instance_of<sTeam_craft>(player_id)->pos = {0, 900000, 0};
    const Object_id red = new_object(ctfbase_class), blue = new_object(ctfbase_class);
    instance_of<sBase>(blue)->pos = {400000, 0, 0};
    read_block(red, "( :radii 4 4 4 :team 1 :flag_shape flag.fsd )");
    read_block(blue, "( :radii 4 4 4 :team 2 :flag_shape flag.fsd )");
    const Object_id bob = make_craft(2, {1000, 0, 0});
    players.entries.push_back({b_id, bob, 0});
    const Object_id flag = ctfbase_of(red)->flag;
    frame_step = 8;
    send_msg0(flag, getsym("update"));
    ASSERT_EQ(bob, ctfflag_of(flag)->carrier);
    send_msg1(blue, getsym("entry_action"), flag);
    send_msg0(flag, getsym("update"));
    ASSERT_EQ(10, net.team_scores[2]);
    send_game_state();
    netplay_flush_queues();

    ASSERT_TRUE(pump_until([&] { return on(b, [] { return net.team_scores[2]; }) == 10; }));
    use(b);
    EXPECT_EQ(net.team_scores[1], on(a, [] { return net.team_scores[1]; }));
    EXPECT_EQ(a_id, net.host_player);
    EXPECT_EQ(1, frags(b_id)) << "the capture counts as Bob's frag here too";
    EXPECT_EQ(1, net_scored);
    EXPECT_EQ(CTF_HOME, net_vars.flag_states[1]);
    EXPECT_EQ(1, team_game);
    EXPECT_EQ(2, max_team);
    const auto shown = lines();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Bob captured the flag of Red"), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Team play!"), shown.end());

    // A third machine forges the host's state and messages: Bob's game goes on.
    join(c, "Mallory");
    const std::uint32_t c_id = c.np.local.id;
    use(c);
    std::vector<std::uint8_t> forged(NETMSG_GAME_STATE_BYTES, 0);
    put_le(forged, 4, c_id);
    put_le(forged, 8, b_id);
    put_le(forged, 68 + 2, 500, 2);
    put_le(forged, 102, 999, 2);
    netplay_send(0, NETMSG_GAME_STATE, forged.data(), NETMSG_GAME_STATE_BYTES, NET_SEND_GUARANTEED);
    std::vector<std::uint8_t> assign(NETMSG_TEAM_BYTES, 0);
    put_le(assign, 8, 1);
    netplay_send(b_id, NETMSG_TEAM, assign.data(), NETMSG_TEAM_BYTES, NET_SEND_GUARANTEED);
    std::vector<std::uint8_t> lost(12, 0);
    netplay_send(0, NET_MSG_SESSION_LOST, lost.data(), 12, NET_SEND_GUARANTEED);
    netplay_flush_queues();
    use(b);
    const std::uint32_t dropped_before = net_dropped_records;
    ASSERT_TRUE(pump_until([&] { return on(b, [] { return net_dropped_records; }) >= dropped_before + 2; }));
    EXPECT_EQ(1, frags(b_id));
    EXPECT_EQ(10, net.team_scores[2]);
    EXPECT_EQ(0, instance_of<sTeam_craft>(player_id)->selected);
    EXPECT_TRUE(b.np.session_open);
    EXPECT_EQ(1, net_game);
}

// A newcomer hears a hostile peer's game state, naming that peer first,
// before the host's: it takes as its host only the player the transport names
// the session's host.
TEST_F(CtfLoopback, ANewcomerTakesAsItsHostOnlyTheSessionsHost)
{
    host_session();
    const std::uint32_t a_id = a.np.local.id;
    join(c, "Mallory");
    const std::uint32_t c_id = c.np.local.id;
    join(b, "Bob");
    const std::uint32_t b_id = b.np.local.id;
    ASSERT_TRUE(pump_until([&] {
        return on(b, [&] { return netplay_find_player(c_id) && netplay_find_player(a_id); }) &&
               on(c, [&] { return netplay_find_player(b_id) != nullptr; });
    }));

    use(c);
    std::vector<std::uint8_t> forged(NETMSG_GAME_STATE_BYTES, 0);
    put_le(forged, 4, c_id);
    put_le(forged, 8, b_id);
    put_le(forged, 102, 999, 2);
    netplay_send(0, NETMSG_GAME_STATE, forged.data(), NETMSG_GAME_STATE_BYTES, NET_SEND_GUARANTEED);
    netplay_send(b_id, NETMSG_GAME_STATE, forged.data(), NETMSG_GAME_STATE_BYTES, NET_SEND_GUARANTEED);
    netplay_flush_queues();
    const std::uint32_t dropped_before = on(b, [] { return net_dropped_records; });
    ASSERT_TRUE(pump_until([&] { return on(b, [] { return net_dropped_records; }) > dropped_before; }));
    EXPECT_EQ(0u, on(b, [] { return net.host_player; })) << "the peer that names itself first is not the host";

    use(a);
    net.team_scores[1] = 7;
    send_game_state();
    netplay_flush_queues();
    ASSERT_TRUE(pump_until([&] { return on(b, [] { return net.host_player; }) == a_id; }));
    EXPECT_EQ(7, on(b, [] { return net.team_scores[1]; }));
}

// A joiner that says another application's id, or that asks a session shown
// as closed, is refused; the same joiner is taken once it says the game's id
// to a session that takes players again.
TEST_F(CtfLoopback, AJoinWithAnotherApplicationsIdOrToAClosedSessionIsRefused)
{
    host_session();
    start(b);
    ASSERT_TRUE(netplay_enum_sessions(&loop_guid, NET_ENUM_AVAILABLE, 2000));
    ASSERT_NE(netplay_next_session(nullptr), nullptr);
    sNet_session forged = *netplay_next_session(nullptr);
    forged.players = nullptr;
    forged.desc.guid.bytes[0] ^= 0xFF;
    EXPECT_FALSE(netplay_join_session(&forged, "Bob", "Bob")) << "another application's id";
    EXPECT_EQ(NET_UNAVAILABLE, netplay_state()->last_result);

    use(a);
    ASSERT_TRUE(netplay_block_new_players(true));
    use(b);
    ASSERT_TRUE(netplay_enum_sessions(&loop_guid, NET_ENUM_AVAILABLE, 500));
    EXPECT_EQ(netplay_next_session(nullptr), nullptr) << "a closed session is not listed as open";
    ASSERT_TRUE(netplay_enum_sessions(&loop_guid, 0, 2000));
    const sNet_session* shown = netplay_next_session(nullptr);
    ASSERT_NE(shown, nullptr) << "listed with the closed ones";
    EXPECT_FALSE(netplay_join_session(shown, "Bob", "Bob")) << "a session shown as closed";
    EXPECT_EQ(NET_ACCESS_DENIED, netplay_state()->last_result);

    use(a);
    ASSERT_TRUE(netplay_block_new_players(false));
    use(b);
    ASSERT_TRUE(netplay_enum_sessions(&loop_guid, NET_ENUM_AVAILABLE, 2000));
    ASSERT_NE(netplay_next_session(nullptr), nullptr);
    EXPECT_TRUE(netplay_join_session(netplay_next_session(nullptr), "Bob", "Bob"));
}

}  // namespace
