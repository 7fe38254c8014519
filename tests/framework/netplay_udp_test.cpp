// Two and three wrappers in one process, on UDP over 127.0.0.1.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/list.h"
#include "core/pool.h"
#include "framework/app_window.h"
#include "framework/netplay.h"
#include "platform/netplay.h"

namespace {

// Hosts and joiners must use the same identifier, since an enumeration lists only sessions that
// carry the one asked for.
const Net_guid app_guid = {{0xb7, 0x11, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};

struct Heard {
    // The Netplay that was current during the call, which is the only way to tell whose handler
    // ran, as all peers share listen.
    Netplay* by;
    std::uint32_t sender;
    std::uint32_t type;
    std::uint32_t length;
    std::uint8_t last;  // the message's last byte
};
// One list for all peers, in the order the calls happened. Tests clear it before each step so that
// pump can count from zero.
std::vector<Heard> heard;

void listen(std::uint32_t sender, void* message, std::uint32_t length)
{
    std::uint32_t type;
    std::memcpy(&type, message, 4);
    // Handlers are not told which wrapper calls them. Asking netplay_state works because pump
    // makes a peer current before its receive. The message must not be empty, as its last byte is
    // read.
    heard.push_back({netplay_state(), sender, type, length, static_cast<std::uint8_t*>(message)[length - 1]});
}

// One of several wrappers in the process. The netplay_ functions act on whichever Netplay is
// current, so use() must come before any call meant for this peer. Heard entries point at net, so
// a Peer has to stay where it is while they are in use.
struct Peer {
    Netplay net;
    // False once a receive has failed or the test has shut the peer down; pump then leaves it out.
    bool alive = true;

    void use() { netplay_use(&net); }
    // Leaves this peer current, ready to create or enumerate. A failed assertion ends only this
    // function, so the calling test goes on.
    void start()
    {
        use();
        ASSERT_TRUE(netplay_init());
        sNet_provider* udp = nullptr;
        for (sNet_provider* p = netplay_next_provider(nullptr); p; p = netplay_next_provider(p))
            if (p->guid == NET_PROVIDER_UDP)
                udp = p;
        ASSERT_NE(udp, nullptr);
        ASSERT_TRUE(netplay_select_provider(udp));
        for (std::int32_t type : {1, 2, 3, 10, 11, 12, 15, 22})
            ASSERT_TRUE(netplay_add_handler(type, listen));
    }
    // Needs a host that already listens at an address given to plat_net_set_addresses, and expects
    // its session to be the only one found. The peer stays current afterwards.
    void join(const char* name)
    {
        start();
        ASSERT_TRUE(netplay_enum_sessions(&app_guid, NET_ENUM_AVAILABLE, 2000));
        sNet_session* s = netplay_next_session(nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->desc.name, "Loop game");
        EXPECT_EQ(netplay_next_session(s), nullptr);
        ASSERT_TRUE(netplay_join_session(s, name, name)) << netplay_error_text(net.last_result);
    }
};

// Lets every peer receive until the wanted messages were heard or time is up.
void pump(std::vector<Peer*> peers, std::size_t want, int ms = 2000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // want counts the calls of all peers together. The loop ends after the round that reaches it,
    // so heard can hold more. A want that is never reached keeps the peers receiving for the full
    // time, which is how a test shows that something does not arrive.
    while (heard.size() < want && std::chrono::steady_clock::now() < until) {
        for (Peer* p : peers) {
            if (!p->alive)
                continue;
            p->use();
            // Handlers have already run when false comes back, so a lost session is heard before
            // the peer is set aside.
            if (!netplay_receive())
                p->alive = false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::vector<Heard> heard_by(Peer& p)
{
    std::vector<Heard> out;
    for (const Heard& h : heard)
        if (h.by == &p.net)
            out.push_back(h);
    return out;
}

TEST(NetplayUdp, TwoWrappersCreateEnumerateJoinTalkAndLoseTheHost)
{
    mem_init();
    list_init_pools();
    heard.clear();
    // Port 0 leaves the choice to the system, so the test does not depend on a fixed port being
    // free. The real port is read back once the session exists, and only then can the joiners be
    // given an address.
    plat_net_set_port(0);

    Peer host, b, c;
    host.start();
    Net_session_desc desc;
    netplay_make_session_desc(&desc, &app_guid, "Loop game", 16, nullptr, 0, 0, 0, 2);
    ASSERT_TRUE(netplay_create_session(&desc, "Hostess", "Host"));
    const std::uint32_t host_id = host.net.local.id;
    plat_net_set_addresses(("127.0.0.1:" + std::to_string(plat_net_session_port(host.net.dp))).c_str());

    b.join("Bertil");
    const std::uint32_t b_id = b.net.local.id;
    EXPECT_NE(netplay_find_player(host_id), nullptr) << "the joiner lists the host's player";
    EXPECT_EQ(b.net.session.user[3], 2u);

    // One call is expected from the join, at the host. The joiner gets the host's player from
    // opening the session and hears no added message for it.
    pump({&host, &b}, 1);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].by, &host.net);
    EXPECT_EQ(heard[0].type, 1u);
    host.use();
    ASSERT_NE(netplay_find_player(b_id), nullptr);
    EXPECT_STREQ(netplay_find_player(b_id)->first_name, "Bertil");

    // The joiner talks: queued guaranteed and unguaranteed messages of two
    // types, one direct message and one high-priority message.
    heard.clear();
    b.use();
    // Each message ends in a byte equal to its type and differs in length from the other types, so
    // a wrong split of a queue shows as last differing from type.
    std::uint8_t m12[9] = {0, 0, 0, 0, 1, 2, 3, 4, 12};
    std::uint8_t m11[6] = {0, 0, 0, 0, 5, 11};
    std::uint8_t m15[20] = {};
    m15[19] = 15;
    std::uint8_t m10[200] = {};
    m10[199] = 10;
    ASSERT_TRUE(netplay_send(0, 12, m12, sizeof m12, NET_SEND_GUARANTEED));
    ASSERT_TRUE(netplay_send(0, 12, m12, sizeof m12, NET_SEND_GUARANTEED));
    ASSERT_TRUE(netplay_send(0, 11, m11, sizeof m11, NET_SEND_TRY_ONCE));
    ASSERT_TRUE(netplay_send(host_id, 15, m15, sizeof m15, NET_SEND_GUARANTEED));
    ASSERT_TRUE(netplay_send(0, 10, m10, sizeof m10, NET_SEND_HIGH_PRIORITY));
    // Only the two type 12 messages and the type 11 one wait for this flush; the direct and the
    // high-priority message have already left.
    ASSERT_TRUE(netplay_flush_queues());
    pump({&host, &b}, 5);
    std::vector<Heard> at_host = heard_by(host);
    ASSERT_EQ(at_host.size(), 5u);
    std::vector<std::uint32_t> types;
    for (const Heard& h : at_host) {
        EXPECT_EQ(h.sender, b_id);
        EXPECT_EQ(h.last, h.type) << "each message whole, of its own length";
        types.push_back(h.type);
    }
    // Queued, direct and high-priority messages may arrive in another order than they were sent,
    // so the types are compared sorted.
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<std::uint32_t>{10, 11, 12, 12, 15}));

    // The host answers one player directly.
    heard.clear();
    host.use();
    std::uint8_t m22[5] = {0, 0, 0, 0, 22};
    ASSERT_TRUE(netplay_send(b_id, 22, m22, sizeof m22, NET_SEND_TRY_ONCE));
    pump({&host, &b}, 1);
    ASSERT_EQ(heard_by(b).size(), 1u);
    EXPECT_EQ(heard_by(b)[0].sender, host_id);
    EXPECT_EQ(heard_by(b)[0].type, 22u);

    // A third comes and goes: the others see it added, then deleted.
    heard.clear();
    c.join("Cyril");
    const std::uint32_t c_id = c.net.local.id;
    // Two calls: the host and b each hear of c, while c hears nothing of the players already
    // there.
    pump({&host, &b, &c}, 2);
    ASSERT_EQ(heard.size(), 2u);
    for (const Heard& h : heard)
        EXPECT_EQ(h.type, 1u);
    heard.clear();
    c.use();
    netplay_shutdown();
    c.alive = false;
    pump({&host, &b}, 2);
    ASSERT_EQ(heard.size(), 2u);
    for (const Heard& h : heard)
        EXPECT_EQ(h.type, 2u);
    host.use();
    EXPECT_EQ(netplay_find_player(c_id), nullptr);
    b.use();
    EXPECT_EQ(netplay_find_player(c_id), nullptr);
    EXPECT_NE(netplay_find_player(host_id), nullptr);

    // The host goes: the joiner hears its player leave, then the session
    // lost, and its receive fails.
    heard.clear();
    host.use();
    netplay_shutdown();
    host.alive = false;
    pump({&b}, 2);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].type, 2u);
    EXPECT_EQ(heard[1].type, 3u);
    // The receive that calls handler 3 is also the one that answers false, so pump has cleared
    // alive by the time it sees two calls and stops.
    EXPECT_FALSE(b.alive);
    b.use();
    EXPECT_TRUE(b.net.session_open) << "formally open until shut down";
    netplay_shutdown();

    // The current pointer, the addresses and the port outlive this test, while the peers are
    // locals about to go.
    netplay_use(nullptr);
    plat_net_set_addresses(nullptr);
    plat_net_set_port(NET_DEFAULT_PORT);
}

// The host's handlers refuse a record whose last byte is odd; its check
// passes a record for another machine when the last byte is under 100.
void refusing_listen(std::uint32_t sender, void* message, std::uint32_t length)
{
    // Recorded before the refusal, so heard also holds the refused records and the test can count
    // that the host saw every one.
    listen(sender, message, length);
    if (static_cast<std::uint8_t*>(message)[length - 1] % 2)
        netplay_refuse_record();
}

bool last_byte_small(std::uint32_t, const std::uint8_t* record, std::uint32_t length)
{
    return record[length - 1] < 100;
}

// A host with a record check passes on, between joiners that reach each
// other only through it, just the records that passed: the entries of a
// queue its handlers took, a message for the other joiner its check took.
TEST(NetplayUdp, AHostWithARecordCheckPassesOnOnlyTheRecordsThatPassed)
{
    mem_init();
    list_init_pools();
    heard.clear();
    plat_net_set_port(0);
    // Off while both joiners connect, so that their only way to each other is through the host. It
    // is a setting of the whole process and is switched back after the joins.
    plat_net_set_direct(false);
    Peer host, b, c;
    host.start();
    // Replaces the plain listen that start() registered for type 12, on the host only.
    ASSERT_TRUE(netplay_add_handler(12, refusing_listen));
    netplay_set_record_check(last_byte_small);
    Net_session_desc desc;
    netplay_make_session_desc(&desc, &app_guid, "Loop game", 16, nullptr, 0, 0, 0, 2);
    ASSERT_TRUE(netplay_create_session(&desc, "Hostess", "Host"));
    plat_net_set_addresses(("127.0.0.1:" + std::to_string(plat_net_session_port(host.net.dp))).c_str());
    b.join("Bertil");
    c.join("Cecilia");
    plat_net_set_direct(true);
    const std::uint32_t c_id = c.net.local.id;
    // 100 calls never come, so this runs its 300 ms and takes in the messages about the joins
    // before the cases begin.
    pump({&host, &b, &c}, 100, 300);

    struct Case {
        const char* what;
        std::uint32_t to;
        std::vector<std::uint8_t> lasts;  // one message each; to all they go in one queue
        std::uint32_t flags;
        std::vector<std::uint8_t> c_hears;
    };
    // Records to all are judged by the host's handler: of 2, 3, 4, 7 the odd 3 and 7 are refused
    // and c hears 2 and 4, while 9 and 11 fail although they are under 100. Records for c are
    // judged by the check: 50 passes, and 150 fails although it is even.
    const Case cases[] = {
        {"a queue to all, its odd entries refused", 0, {2, 3, 4, 7}, NET_SEND_GUARANTEED, {2, 4}},
        {"a queue to all, every entry refused", 0, {9, 11}, NET_SEND_GUARANTEED, {}},
        {"one message to all, taken", 0, {6}, NET_SEND_HIGH_PRIORITY, {6}},
        {"one message to all, refused", 0, {5}, NET_SEND_HIGH_PRIORITY, {}},
        {"to the other joiner, passes the check", c_id, {50}, NET_SEND_GUARANTEED, {50}},
        {"to the other joiner, fails the check", c_id, {150}, NET_SEND_GUARANTEED, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        heard.clear();
        b.use();
        for (std::uint8_t last : k.lasts) {
            std::uint8_t m[8] = {0, 0, 0, 0, 1, 2, 3, last};
            ASSERT_TRUE(netplay_send(k.to, 12, m, sizeof m, k.flags));
        }
        ASSERT_TRUE(netplay_flush_queues());
        // Several cases expect c to hear nothing, so want is set out of reach and every case waits
        // the full 400 ms.
        pump({&host, &b, &c}, 100, 400);
        std::vector<std::uint8_t> got;
        for (const Heard& h : heard_by(c))
            if (h.type == 12)
                got.push_back(h.last);
        EXPECT_EQ(got, k.c_hears);
        if (k.to == 0) {
            EXPECT_EQ(heard_by(host).size(), k.lasts.size()) << "the host took every record to its handlers";
        }
    }
    // The host goes last, so both joiners leave a session that still exists.
    for (Peer* p : {&c, &b, &host}) {
        p->use();
        netplay_shutdown();
    }
    netplay_use(nullptr);
    plat_net_set_addresses(nullptr);
    plat_net_set_port(NET_DEFAULT_PORT);
}

// Two UDP ports no one holds now.
std::pair<std::uint16_t, std::uint16_t> free_ports()
{
    int fds[2];
    std::uint16_t ports[2];
    // Both sockets stay open until both ports are known; closing the first early could let the
    // system hand out the same port twice. The zero sin_port asks for a free port, and getsockname
    // tells which one it was.
    for (int i = 0; i < 2; ++i) {
        fds[i] = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        socklen_t size = sizeof a;
        bind(fds[i], reinterpret_cast<sockaddr*>(&a), sizeof a);
        getsockname(fds[i], reinterpret_cast<sockaddr*>(&a), &size);
        ports[i] = ntohs(a.sin_port);
    }
    // Closed so that a session can bind the ports. They are free only as long as nobody else takes
    // them in between.
    close(fds[0]);
    close(fds[1]);
    return {ports[0], ports[1]};
}

TEST(NetplayUdp, KorvNetPortInTheEnvironmentIsThePortSessionsListenOn)
{
    mem_init();
    list_init_pools();
    // Two different ports, so the one the session listens on shows whether the environment was
    // followed.
    const auto [before, told] = free_ports();
    const std::string told_text = std::to_string(told);
    struct Case {
        const char* value;  // null: not set
        bool taken;
    };
    // Only the decimal text of a usable port is taken. 0 and 65536 lie just outside 1 to 65535 and
    // "port" is no number; these, like an unset variable, leave the port as it was.
    for (const Case& c : {Case{told_text.c_str(), true}, Case{nullptr, false}, Case{"0", false},
                          Case{"65536", false}, Case{"port", false}}) {
        SCOPED_TRACE(c.value ? c.value : "(not set)");
        // Set anew in each round and ahead of the environment, or the port taken in the first
        // round would still be in force in the next.
        plat_net_set_port(before);
        if (c.value)
            setenv("KORV_NET_PORT", c.value, 1);
        else
            unsetenv("KORV_NET_PORT");
        app_net_port_from_environment();
        Peer host;
        host.start();
        Net_session_desc desc;
        netplay_make_session_desc(&desc, &app_guid, "Port game", 16, nullptr, 0, 0, 0, 2);
        ASSERT_TRUE(netplay_create_session(&desc, "Hostess", "Host"));
        EXPECT_EQ(plat_net_session_port(host.net.dp), c.taken ? told : before);
        // The rounds after the first all listen on the same port, so each session must be closed
        // before the next one opens.
        netplay_shutdown();
        netplay_use(nullptr);
    }
    // The environment belongs to the whole process, so the variable must not stay behind for other
    // tests.
    unsetenv("KORV_NET_PORT");
    plat_net_set_port(NET_DEFAULT_PORT);
}

}  // namespace
