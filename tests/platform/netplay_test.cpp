#include "platform/netplay.h"
#include "platform/netplay_wire.h"

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

const Net_guid app_guid = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};

struct Got {
    std::uint32_t from = 0;
    std::vector<std::uint8_t> bytes;
};

// Receives whatever arrives within a short, bounded time.
std::vector<Got> drain(Plat_net* net, int wait_ms = 300, std::size_t want = 0)
{
    std::vector<Got> out;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (std::chrono::steady_clock::now() < until) {
        plat_net_service_all();
        std::uint8_t buffer[2048];
        std::uint32_t from = 0, to = 0, length = sizeof buffer;
        const std::int32_t r = plat_net_receive(net, &from, &to, NET_RECEIVE_ALL, buffer, &length);
        if (r == NET_OK) {
            out.push_back({from, std::vector<std::uint8_t>(buffer, buffer + length)});
            if (want && out.size() >= want)
                break;
            continue;
        }
        EXPECT_EQ(r, NET_NO_MESSAGES);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return out;
}

std::uint32_t word(const std::vector<std::uint8_t>& b, std::size_t at)
{
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Receives one message within about half a second: NET_NO_MESSAGES when none came.
std::int32_t receive_one(Plat_net* net, std::uint32_t* from, std::uint32_t* to, void* buffer, std::uint32_t room,
                         std::uint32_t* length)
{
    std::int32_t r = NET_NO_MESSAGES;
    for (int i = 0; i < 250 && r == NET_NO_MESSAGES; ++i) {
        plat_net_service_all();
        *length = room;
        r = plat_net_receive(net, from, to, NET_RECEIVE_ALL, buffer, length);
        if (r == NET_NO_MESSAGES)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return r;
}

struct Session {
    Plat_net* host = nullptr;
    std::uint32_t host_player = 0;
    std::uint16_t port = 0;

    explicit Session(std::uint32_t max_players = 4)
    {
        plat_net_set_port(0);
        EXPECT_EQ(plat_net_create(NET_PROVIDER_UDP, &host), NET_OK);
        Net_session_desc desc{};
        desc.guid = app_guid;
        desc.max_players = max_players;
        std::strcpy(desc.name, "Test session");
        desc.user[3] = 7;
        EXPECT_EQ(plat_net_open(host, &desc, NET_OPEN_CREATE), NET_OK);
        EXPECT_EQ(plat_net_create_player(host, &host_player, "Hostess", "H"), NET_OK);
        port = plat_net_session_port(host);
        plat_net_set_addresses(("127.0.0.1:" + std::to_string(port)).c_str());
    }
    ~Session()
    {
        plat_net_release(host);
        plat_net_set_addresses(nullptr);
        plat_net_set_port(NET_DEFAULT_PORT);
    }
};

bool remember(const Net_session_desc* desc, void* context, std::uint32_t)
{
    if (desc)
        static_cast<std::vector<Net_session_desc>*>(context)->push_back(*desc);
    return true;
}

std::vector<Net_session_desc> enumerate(Plat_net* net, std::uint32_t flags = 0, std::int32_t* result = nullptr)
{
    std::vector<Net_session_desc> found;
    Net_session_desc desc{};
    desc.size = NET_SESSION_DESC_BYTES;
    desc.guid = app_guid;
    const std::int32_t r = plat_net_enum_sessions(net, &desc, 2000, remember, &found, flags);
    if (result)
        *result = r;
    return found;
}

Plat_net* join(std::uint32_t* player, const char* first, std::int32_t* result = nullptr)
{
    Plat_net* net = nullptr;
    EXPECT_EQ(plat_net_create(NET_PROVIDER_UDP, &net), NET_OK);
    auto found = enumerate(net);
    EXPECT_EQ(found.size(), 1u);
    if (found.empty())
        return net;
    std::int32_t r = plat_net_open(net, &found[0], NET_OPEN_JOIN);
    if (r == NET_OK)
        r = plat_net_create_player(net, player, first, "formal");
    if (result)
        *result = r;
    else
        EXPECT_EQ(r, NET_OK);
    return net;
}

constexpr std::uint32_t HELLO = 21;
constexpr std::uint32_t ANSWER = 22;

bool add_to_known(std::uint32_t id, const char*, const char*, std::uint32_t, void* context)
{
    static_cast<std::vector<std::uint32_t>*>(context)->push_back(id);
    return true;
}

// A joiner in a process of its own: joins, waits until it knows of every
// player of the session (the roster it joined with and the players added
// after), says hello to the host and waits for the host's answer. Its exit
// code tells where it failed.
int joiner_process(int index, std::size_t players)
{
    Plat_net* net = nullptr;
    if (plat_net_create(NET_PROVIDER_UDP, &net) != NET_OK)
        return 11;
    const auto found = enumerate(net);
    if (found.size() != 1)
        return 12;
    if (plat_net_open(net, &found[0], NET_OPEN_JOIN) != NET_OK)
        return 13;
    std::uint32_t id = 0;
    if (plat_net_create_player(net, &id, ("J" + std::to_string(index)).c_str(), "formal") != NET_OK)
        return 14;
    std::vector<std::uint32_t> known;
    plat_net_enum_players(net, 0, add_to_known, &known, 0);
    bool said_hello = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (std::chrono::steady_clock::now() < until) {
        if (!said_hello && known.size() >= players) {
            const std::uint8_t hello[] = {HELLO, 0, 0, 0};
            const std::int32_t sent = plat_net_send(net, id, 0, NET_SEND_GUARANTEED, hello, sizeof hello);
            if (sent != NET_OK)
                return sent == NET_NO_CONNECTION ? 15 : 16;
            said_hello = true;
        }
        for (const Got& g : drain(net, 20)) {
            if (g.from == 0 && word(g.bytes, 0) == NET_SYS_SESSION_LOST)
                return 17;
            if (g.from == 0 && word(g.bytes, 0) == NET_SYS_ADD_PLAYER &&
                std::find(known.begin(), known.end(), word(g.bytes, 8)) == known.end())
                known.push_back(word(g.bytes, 8));
            if (g.from != 0 && g.bytes.size() == 4 && word(g.bytes, 0) == ANSWER) {
                plat_net_release(net);
                return 0;
            }
        }
    }
    return said_hello ? 18 : 19;
}

TEST(Netplay, HostAndJoinersExchangeMessagesAndSeePlayersComeAndGo)
{
    Session s;
    std::uint32_t a_id = 0, b_id = 0;
    Plat_net* a = join(&a_id, "Alice");
    ASSERT_NE(a_id, 0u);

    auto host_got = drain(s.host, 300, 1);
    ASSERT_EQ(host_got.size(), 1u);
    EXPECT_EQ(host_got[0].from, 0u);
    ASSERT_EQ(host_got[0].bytes.size(), NET_SYS_ADD_PLAYER_BYTES);
    EXPECT_EQ(word(host_got[0].bytes, 0), NET_SYS_ADD_PLAYER);
    EXPECT_EQ(word(host_got[0].bytes, 8), a_id);
    EXPECT_STREQ(reinterpret_cast<const char*>(host_got[0].bytes.data() + NET_SYS_SHORT_NAME_AT), "Alice");
    EXPECT_EQ(word(host_got[0].bytes, NET_SYS_CURRENT_AT), 2u);

    Plat_net* b = join(&b_id, "Bob");
    ASSERT_NE(b_id, 0u);
    auto a_got = drain(a, 300, 1);
    ASSERT_EQ(a_got.size(), 1u);
    EXPECT_EQ(word(a_got[0].bytes, 0), NET_SYS_ADD_PLAYER);
    EXPECT_EQ(word(a_got[0].bytes, 8), b_id);
    drain(s.host, 100);

    // A joiner to all reaches the host and the other joiner through the host.
    const std::uint8_t hello[] = {20, 0, 0, 0, 'h', 'i'};
    EXPECT_EQ(plat_net_send(a, a_id, 0, NET_SEND_GUARANTEED, hello, sizeof hello), NET_OK);
    // The host to one joiner only, unguaranteed.
    const std::uint8_t direct[] = {11, 0, 0, 0, 9};
    EXPECT_EQ(plat_net_send(s.host, s.host_player, b_id, NET_SEND_TRY_ONCE, direct, sizeof direct), NET_OK);

    host_got = drain(s.host, 300, 1);
    ASSERT_EQ(host_got.size(), 1u);
    EXPECT_EQ(host_got[0].from, a_id);
    EXPECT_EQ(host_got[0].bytes, std::vector<std::uint8_t>(hello, hello + sizeof hello));
    auto b_got = drain(b, 300, 2);
    ASSERT_EQ(b_got.size(), 2u);
    // Two channels: the relayed and the direct message may come in either order.
    if (b_got[0].from != a_id)
        std::swap(b_got[0], b_got[1]);
    EXPECT_EQ(b_got[0].from, a_id);
    EXPECT_EQ(b_got[1].from, s.host_player);
    EXPECT_EQ(b_got[1].bytes, std::vector<std::uint8_t>(direct, direct + sizeof direct));
    EXPECT_TRUE(drain(a, 50).empty()) << "a sender never hears itself";

    // Leaving: the others hear a delete-player system message.
    EXPECT_EQ(plat_net_close(b), NET_OK);
    a_got = drain(a, 500, 1);
    ASSERT_EQ(a_got.size(), 1u);
    EXPECT_EQ(word(a_got[0].bytes, 0), NET_SYS_DELETE_PLAYER);
    EXPECT_EQ(word(a_got[0].bytes, 4), b_id);

    // Losing the host ends the session for the joiner, after its last words:
    // the host's player deleted.
    EXPECT_EQ(plat_net_destroy_player(s.host, s.host_player), NET_OK);
    plat_net_release(s.host);
    s.host = nullptr;
    a_got = drain(a, 500, 2);
    ASSERT_EQ(a_got.size(), 2u);
    EXPECT_EQ(word(a_got[0].bytes, 0), NET_SYS_DELETE_PLAYER);
    EXPECT_EQ(a_got[1].from, 0u);
    EXPECT_EQ(word(a_got[1].bytes, 0), NET_SYS_SESSION_LOST);
    plat_net_release(a);
    plat_net_release(b);
}

// Joiners send to each other on links of their own: the host passes on only
// what goes between a pair without one. The third joiner takes no links, so
// its pairs go through the host. A message to all reaches every other player
// once, whichever way it goes.
TEST(Netplay, JoinersTalkOnTheirOwnLinksAndTheHostPassesOnOnlyForPairsWithout)
{
    Session s;
    std::uint32_t a_id = 0, b_id = 0, c_id = 0;
    Plat_net* a = join(&a_id, "Alice");
    Plat_net* b = join(&b_id, "Bob");
    plat_net_set_direct(false);
    Plat_net* c = join(&c_id, "Carol");
    plat_net_set_direct(true);
    ASSERT_TRUE(a_id && b_id && c_id);
    for (Plat_net* n : {s.host, a, b, c})
        drain(n, 100);

    struct Case {
        const char* what;
        Plat_net* sender;
        std::uint32_t from, to;
        std::vector<Plat_net*> hear;
        std::size_t relayed;  // how many of the message's frames the host passes on
    };
    const Case cases[] = {
        {"linked pair", a, a_id, b_id, {b}, 0},
        {"linked pair, back", b, b_id, a_id, {a}, 0},
        {"pair without a link", a, a_id, c_id, {c}, 1},
        {"from the joiner without links", c, c_id, b_id, {b}, 1},
        {"to all from a linked joiner", a, a_id, 0, {s.host, b, c}, 1},
        {"to all from the joiner without links", c, c_id, 0, {s.host, a, b}, 2},
    };
    std::uint8_t tag = 40;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::uint8_t message[] = {++tag, 0, 0, 0, 'm'};
        const std::uint64_t relayed_before = plat_net_wire_traffic(s.host).relayed_bytes;
        ASSERT_EQ(plat_net_send(k.sender, k.from, k.to, NET_SEND_GUARANTEED, message, sizeof message), NET_OK);
        for (Plat_net* n : {s.host, a, b, c}) {
            const bool hears = std::find(k.hear.begin(), k.hear.end(), n) != k.hear.end();
            // What comes first, then anything after it (a second copy).
            auto got = hears ? drain(n, 500, 1) : std::vector<Got>{};
            for (const Got& g : drain(n, 40))
                got.push_back(g);
            const auto mine = std::count_if(got.begin(), got.end(), [&](const Got& g) {
                return g.from == k.from && g.bytes == std::vector<std::uint8_t>(message, message + sizeof message);
            });
            EXPECT_EQ(mine, hears ? 1 : 0) << "player machine " << n;
        }
        EXPECT_EQ(plat_net_wire_traffic(s.host).relayed_bytes - relayed_before, k.relayed * (9 + sizeof message));
    }
    plat_net_release(c);
    plat_net_release(b);
    plat_net_release(a);
}

TEST(Netplay, EnumerationFindsTheSessionWithItsDescription)
{
    Session s;
    Plat_net* net = nullptr;
    ASSERT_EQ(plat_net_create(NET_PROVIDER_UDP, &net), NET_OK);
    auto found = enumerate(net);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_STREQ(found[0].name, "Test session");
    EXPECT_EQ(found[0].max_players, 4u);
    EXPECT_EQ(found[0].current_players, 1u);
    EXPECT_EQ(found[0].user[3], 7u);
    EXPECT_TRUE(found[0].guid == app_guid);

    // Another application's sessions are not listed.
    Net_session_desc other{};
    other.guid.bytes[0] = 99;
    std::vector<Net_session_desc> none;
    EXPECT_EQ(plat_net_enum_sessions(net, &other, 300, remember, &none, 0), NET_NO_SESSIONS);
    EXPECT_TRUE(none.empty());
    plat_net_release(net);
}

TEST(Netplay, EnumerationWithNobodyListeningTimesOutEmpty)
{
    Plat_net* gone = nullptr;
    plat_net_set_port(0);
    ASSERT_EQ(plat_net_create(NET_PROVIDER_UDP, &gone), NET_OK);
    Net_session_desc desc{};
    ASSERT_EQ(plat_net_open(gone, &desc, NET_OPEN_CREATE), NET_OK);
    const std::uint16_t port = plat_net_session_port(gone);
    plat_net_release(gone);  // the port is free again, nobody answers there
    plat_net_set_addresses(("127.0.0.1:" + std::to_string(port)).c_str());

    Plat_net* net = nullptr;
    ASSERT_EQ(plat_net_create(NET_PROVIDER_UDP, &net), NET_OK);
    std::vector<Net_session_desc> found;
    int calls = 0;
    auto counter = [](const Net_session_desc* d, void* c, std::uint32_t flags) {
        EXPECT_EQ(d, nullptr);
        EXPECT_EQ(flags, NET_ENUM_TIMED_OUT);
        ++*static_cast<int*>(c);
        return false;
    };
    EXPECT_EQ(plat_net_enum_sessions(net, &desc, 200, counter, &calls, 0), NET_NO_SESSIONS);
    EXPECT_EQ(calls, 1);
    plat_net_release(net);
    plat_net_set_addresses(nullptr);
    plat_net_set_port(NET_DEFAULT_PORT);
}

TEST(Netplay, HostThatRefusesNewPlayersIsSkippedAndRefusesJoins)
{
    Session s;
    ASSERT_EQ(plat_net_enable_new_players(s.host, false), NET_OK);
    Plat_net* net = nullptr;
    ASSERT_EQ(plat_net_create(NET_PROVIDER_UDP, &net), NET_OK);
    std::int32_t r = 0;
    EXPECT_TRUE(enumerate(net, NET_ENUM_AVAILABLE, &r).empty());
    EXPECT_EQ(r, NET_NO_SESSIONS);
    auto found = enumerate(net);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(plat_net_open(net, &found[0], NET_OPEN_JOIN), NET_ACCESS_DENIED);

    // Admitted again, the same object joins.
    ASSERT_EQ(plat_net_enable_new_players(s.host, true), NET_OK);
    found = enumerate(net, NET_ENUM_AVAILABLE);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(plat_net_open(net, &found[0], NET_OPEN_JOIN), NET_OK);
    plat_net_release(net);
}

// The players that play on the session's host are marked so at every machine,
// the host's own included; nobody else is.
TEST(Netplay, ThePlayersOfTheSessionsHostAreMarked)
{
    Session s;
    std::uint32_t a_id = 0;
    Plat_net* a = join(&a_id, "Ann");
    using Marks = std::vector<std::pair<std::uint32_t, bool>>;
    auto marks = [](Plat_net* net) {
        Marks out;
        plat_net_enum_players(
            net, 0,
            [](std::uint32_t id, const char*, const char*, std::uint32_t flags, void* c) {
                static_cast<Marks*>(c)->push_back({id, (flags & NET_PLAYER_SESSION_HOST) != 0});
                return true;
            },
            &out, 0);
        std::sort(out.begin(), out.end());
        return out;
    };
    Marks want{{s.host_player, true}, {a_id, false}};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(marks(a), want);
    EXPECT_EQ(marks(s.host), want);
    plat_net_release(a);
}

TEST(Netplay, SmallBufferGetsTheNeededLengthAndKeepsTheMessage)
{
    Session s;
    std::uint32_t a_id = 0;
    Plat_net* a = join(&a_id, "Alice");
    drain(s.host, 200, 1);  // the add-player message
    std::vector<std::uint8_t> big(700, 0x5A);
    ASSERT_EQ(plat_net_send(a, a_id, s.host_player, NET_SEND_GUARANTEED, big.data(), 700), NET_OK);

    std::uint8_t small[32];
    std::uint32_t from = 0, to = 0, length = 0;
    const std::int32_t r = receive_one(s.host, &from, &to, small, sizeof small, &length);
    ASSERT_EQ(r, NET_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 700u);
    auto got = drain(s.host, 100, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, big);
    plat_net_release(a);
}

TEST(Netplay, SendsAreCheckedBeforeTheyLeave)
{
    Session s;
    const std::uint8_t m[] = {20, 0, 0, 0};
    struct Case {
        std::uint32_t from, to, flags, length;
        std::int32_t result;
    };
    const Case cases[] = {
        {s.host_player, 0, NET_SEND_GUARANTEED, 4, NET_OK},
        {s.host_player + 1000, 0, NET_SEND_GUARANTEED, 4, NET_INVALID_PLAYER},  // not ours
        {s.host_player, 12345, NET_SEND_GUARANTEED, 4, NET_INVALID_PLAYER},     // nobody
        {s.host_player, 0, 8, 4, NET_INVALID_FLAGS},
        {s.host_player, 0, 0, NET_UDP_MAX_MESSAGE + 1, NET_INVALID_PARAMS},
    };
    std::vector<std::uint8_t> big(NET_UDP_MAX_MESSAGE + 1);
    for (const Case& c : cases)
        EXPECT_EQ(plat_net_send(s.host, c.from, c.to, c.flags, c.length > 4 ? big.data() : m, c.length), c.result);
}

// A bare ENet connection to a session, sending whatever a test gives it. It
// packs its datagrams as the sessions do, or it could not talk to them.
struct Raw_peer {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    bool connected = false;
    bool disconnected = false;

    explicit Raw_peer(std::uint16_t port)
    {
        host = enet_host_create(nullptr, 1, 2, 0, 0);
        EXPECT_NE(host, nullptr);
        if (host) {
            EXPECT_EQ(enet_host_compress_with_range_coder(host), 0);
        }
        ENetAddress at{};
        enet_address_set_host(&at, "127.0.0.1");
        at.port = port;
        if (host)
            peer = enet_host_connect(host, &at, 2, 0);
        EXPECT_NE(peer, nullptr);
    }
    ~Raw_peer()
    {
        if (peer && !disconnected)
            enet_peer_disconnect_now(peer, 0);
        if (host)
            enet_host_destroy(host);
    }
    void service()
    {
        ENetEvent ev;
        while (host && enet_host_service(host, &ev, 0) > 0) {
            if (ev.type == ENET_EVENT_TYPE_CONNECT)
                connected = true;
            else if (ev.type == ENET_EVENT_TYPE_DISCONNECT)
                disconnected = true;
            else if (ev.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(ev.packet);
        }
    }
    void send(std::uint8_t channel, const std::vector<std::uint8_t>& frame)
    {
        enet_peer_send(peer, channel, enet_packet_create(frame.data(), frame.size(), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(host);
    }
};

// Services the sessions and the raw peers until done, for a bounded time.
bool pump_raw(const std::vector<Raw_peer*>& peers, const std::function<bool()>& done, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        plat_net_service_all();
        for (Raw_peer* p : peers)
            p->service();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// A raw ENet peer that speaks garbage: every bad frame is dropped and counted,
// and the session goes on.
TEST(Netplay, MalformedFramesFromAPeerAreDroppedAndCounted)
{
    Session s;
    Raw_peer raw_peer(s.port);
    ASSERT_TRUE(pump_raw({&raw_peer}, [&] { return raw_peer.connected; }, 1000));
    ENetHost* raw = raw_peer.host;
    ENetPeer* peer = raw_peer.peer;
    const std::vector<std::vector<std::uint8_t>> frames = {
        {'Z', 1, 2, 3},                              // unknown kind
        {'J', 1},                                    // short join
        {'C', 'x'},                                  // create before being welcomed
        {'M', 1, 0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0},  // speaks for a player not its own
        {'D', 1, 0, 0, 0},                           // deletes a player not its own
    };
    for (const auto& f : frames)
        enet_peer_send(peer, 0, enet_packet_create(f.data(), f.size(), ENET_PACKET_FLAG_RELIABLE));
    enet_host_flush(raw);
    for (int i = 0; i < 300 && plat_net_dropped(s.host) < frames.size(); ++i) {
        plat_net_service_all();
        ENetEvent ev;
        enet_host_service(raw, &ev, 1);
    }
    EXPECT_EQ(plat_net_dropped(s.host), frames.size());
    EXPECT_TRUE(drain(s.host, 50).empty());

    // The session still takes a proper joiner.
    std::uint32_t id = 0;
    Plat_net* a = join(&id, "Alice");
    EXPECT_NE(id, 0u);
    plat_net_release(a);
}

// A session asks both ends of a connection to keep every unguaranteed
// message however its round trips go: a raw peer whose round trips grew far
// past the lowest of late (as on a busy machine, or behind a flooding peer)
// still sends each one, where ENet's own throttle drops them all.
TEST(Netplay, UnguaranteedMessagesAreSentWhateverTheRoundTripsDo)
{
    Session s;
    Raw_peer raw_peer(s.port);
    ASSERT_TRUE(pump_raw({&raw_peer}, [&] { return raw_peer.connected; }, 1000));
    ENetPeer* peer = raw_peer.peer;
    // The session's setting arrives with its first reliable traffic.
    pump_raw({&raw_peer}, [&] { return peer->packetThrottleDeceleration == 0; }, 1000);
    peer->lastRoundTripTime = 100;
    peer->lastRoundTripTimeVariance = 1;
    for (int i = 0; i < 40; ++i)
        enet_peer_throttle(peer, 1000);
    // Frames the session drops and counts (it has not welcomed the peer), so
    // that it tells how many came.
    constexpr std::uint32_t SENT = 20;
    const std::uint8_t frame[] = {'C', 'x'};
    for (std::uint32_t i = 0; i < SENT; ++i)
        enet_peer_send(peer, 1, enet_packet_create(frame, sizeof frame, ENET_PACKET_FLAG_UNSEQUENCED));
    enet_host_flush(raw_peer.host);
    pump_raw({&raw_peer}, [&] { return plat_net_dropped(s.host) >= SENT; }, 2000);
    EXPECT_EQ(plat_net_dropped(s.host), SENT);
}

// Every datagram is packed; one that claims to be and does not unpack (or
// unpacks to nonsense) is the transport's to drop, and the session goes on.
TEST(Netplay, DatagramsThatDoNotUnpackLeaveTheSessionPlaying)
{
    Session s;
    std::uint32_t a_id = 0;
    Plat_net* a = join(&a_id, "Alice");
    ASSERT_NE(a_id, 0u);
    drain(s.host, 100);
    ENetSocket sock = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ASSERT_NE(sock, ENET_SOCKET_NULL);
    ENetAddress at{};
    enet_address_set_host(&at, "127.0.0.1");
    at.port = s.port;
    std::mt19937 gen(7);
    for (int i = 0; i < 300; ++i) {
        // The datagram head: packed, from no connection yet (peer id 0xFFF).
        std::vector<std::uint8_t> d = {0x4F, 0xFF};
        d.resize(2 + gen() % 600);
        for (std::size_t k = 2; k < d.size(); ++k)
            d[k] = std::uint8_t(gen());
        ENetBuffer out{d.data(), d.size()};
        enet_socket_send(sock, &at, &out, 1);
        if (i % 20 == 0)
            plat_net_service_all();
    }
    enet_socket_destroy(sock);
    drain(s.host, 100);
    const std::uint8_t hello[] = {20, 0, 0, 0, 'h'};
    EXPECT_EQ(plat_net_send(a, a_id, s.host_player, NET_SEND_TRY_ONCE, hello, sizeof hello), NET_OK);
    const auto got = drain(s.host, 500, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].from, a_id);
    plat_net_release(a);
}

// A session with two joiners, Alice and Bob, linked with each other.
// A holding host passes a joiner's message on only as it is told, right
// after it received it: whole, a part of it, or not at all.
TEST(Netplay, AHoldingHostPassesOnOnlyWhatItIsToldOfTheMessageItReceivedLast)
{
    Session s;
    std::uint32_t a_id = 0, b_id = 0;
    plat_net_set_direct(false);
    Plat_net* a = join(&a_id, "Alice");
    Plat_net* b = join(&b_id, "Bob");
    plat_net_set_direct(true);
    ASSERT_TRUE(a_id && b_id);
    for (Plat_net* n : {s.host, a, b})
        drain(n, 100);
    plat_net_set_relay_hold(s.host, true);

    enum class Pass { whole, part, nothing, late };
    struct Case {
        const char* what;
        std::uint32_t to;
        Pass pass;
    };
    const Case cases[] = {
        {"to all, passed whole", 0, Pass::whole},
        {"to all, a part passed", 0, Pass::part},
        {"to all, passed nothing", 0, Pass::nothing},
        {"to the other joiner, passed whole", b_id, Pass::whole},
        {"to the other joiner, passed nothing", b_id, Pass::nothing},
        {"to the other joiner, passed after the next receive", b_id, Pass::late},
        {"to the host's player alone: nothing to pass on", s.host_player, Pass::whole},
    };
    std::uint8_t tag = 60;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::vector<std::uint8_t> message = {++tag, 0, 0, 0, 'h', 'e', 'l', 'd'};
        const std::vector<std::uint8_t> part(message.begin(), message.begin() + 5);
        const std::uint64_t relayed_before = plat_net_wire_traffic(s.host).relayed_bytes;
        ASSERT_EQ(plat_net_send(a, a_id, k.to, NET_SEND_GUARANTEED, message.data(), std::uint32_t(message.size())),
                  NET_OK);
        ASSERT_EQ(plat_net_flush(a), NET_OK);
        // The host has it first, with its addressee.
        std::uint8_t buffer[64];
        std::uint32_t from = 0, to = 99, length = 0;
        ASSERT_EQ(receive_one(s.host, &from, &to, buffer, sizeof buffer, &length), NET_OK);
        EXPECT_EQ(from, a_id);
        EXPECT_EQ(to, k.to);
        EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + length), message);
        if (k.pass == Pass::late) {
            EXPECT_EQ(plat_net_receive(s.host, &from, &to, NET_RECEIVE_ALL, buffer, &length), NET_NO_MESSAGES);
        }
        if (k.pass != Pass::nothing) {
            const auto& given = k.pass == Pass::part ? part : message;
            EXPECT_EQ(plat_net_pass(s.host, given.data(), std::uint32_t(given.size())), NET_OK);
        }
        ASSERT_EQ(plat_net_flush(s.host), NET_OK);
        const bool heard = k.to != s.host_player && (k.pass == Pass::whole || k.pass == Pass::part);
        const std::vector<Got> got = drain(b, heard ? 500 : 150, heard ? 1 : 0);
        ASSERT_EQ(got.size(), heard ? 1u : 0u);
        if (heard) {
            EXPECT_EQ(got[0].from, a_id);
            EXPECT_EQ(got[0].bytes, k.pass == Pass::part ? part : message);
        }
        EXPECT_EQ(plat_net_wire_traffic(s.host).relayed_bytes - relayed_before, heard ? 9 + got[0].bytes.size() : 0);
    }
    plat_net_release(b);
    plat_net_release(a);
}

struct Two_joiners {
    Session s;
    std::uint32_t a_id = 0, b_id = 0;
    Plat_net* a = join(&a_id, "Alice");
    Plat_net* b = join(&b_id, "Bob");
    ~Two_joiners()
    {
        plat_net_release(b);
        plat_net_release(a);
    }
};

// Sends are held until the flush (or the next service), and what one frame
// sends to one machine leaves in one datagram.
TEST(Netplay, SendsLeaveAtTheFlushInOneDatagramForEachMachine)
{
    Two_joiners j;
    Session& s = j.s;
    Plat_net *a = j.a, *b = j.b;
    const std::uint32_t a_id = j.a_id, b_id = j.b_id;
    ASSERT_TRUE(a_id && b_id);
    for (Plat_net* n : {s.host, a, b})
        drain(n, 100);
    const Net_wire_traffic before = plat_net_wire_traffic(a);
    for (std::uint8_t i = 0; i < 3; ++i) {
        const std::uint8_t update[] = {std::uint8_t(30 + i), 0, 0, 0, i};
        ASSERT_EQ(plat_net_send(a, a_id, b_id, NET_SEND_TRY_ONCE, update, sizeof update), NET_OK);
    }
    const std::uint8_t create[] = {40, 0, 0, 0, 'c'};
    ASSERT_EQ(plat_net_send(a, a_id, 0, NET_SEND_HIGH_PRIORITY, create, sizeof create), NET_OK);
    EXPECT_EQ(plat_net_wire_traffic(a).datagrams_sent, before.datagrams_sent);
    ASSERT_EQ(plat_net_flush(a), NET_OK);
    EXPECT_EQ(plat_net_wire_traffic(a).datagrams_sent - before.datagrams_sent, 2u) << "one to Bob, one to the host";
    EXPECT_EQ(drain(b, 500, 4).size(), 4u);
    EXPECT_EQ(drain(s.host, 500, 1).size(), 1u);
}

// Links lost in the middle of a session: both joiners play on through the
// host, and every message still arrives once.
TEST(Netplay, JoinersWhoseLinkIsLostTalkThroughTheHost)
{
    Two_joiners j;
    ASSERT_TRUE(j.a_id && j.b_id);
    for (Plat_net* n : {j.s.host, j.a, j.b})
        drain(n, 100);
    auto relayed_by = [&](Plat_net* from, std::uint32_t from_id, std::uint32_t to, Plat_net* hearer) {
        const std::uint8_t m[] = {50, 0, 0, 0, std::uint8_t(to ? 1 : 2)};
        const std::uint64_t before = plat_net_wire_traffic(j.s.host).relayed_bytes;
        EXPECT_EQ(plat_net_send(from, from_id, to, NET_SEND_GUARANTEED, m, sizeof m), NET_OK);
        EXPECT_EQ(plat_net_flush(from), NET_OK);
        auto got = drain(hearer, 500, 1);
        for (const Got& g : drain(hearer, 60))
            got.push_back(g);
        EXPECT_EQ(std::count_if(got.begin(), got.end(), [&](const Got& g) { return g.from == from_id; }), 1);
        return (plat_net_wire_traffic(j.s.host).relayed_bytes - before) / (9 + sizeof m);
    };
    EXPECT_EQ(relayed_by(j.a, j.a_id, j.b_id, j.b), 0u) << "linked";
    net_udp_lose_links(j.a);
    for (Plat_net* n : {j.s.host, j.a, j.b})
        drain(n, 150);
    EXPECT_EQ(relayed_by(j.a, j.a_id, j.b_id, j.b), 1u);
    EXPECT_EQ(relayed_by(j.b, j.b_id, j.a_id, j.a), 1u) << "the other end knows too";
    EXPECT_EQ(relayed_by(j.b, j.b_id, 0, j.a), 1u) << "a message to all";
}

// Anyone may connect to a joiner's port. A connection that says no key the
// host told of is heard in nothing, whatever it claims, and is dropped at the
// join deadline; the joiner's own links play on.
TEST(Netplay, AConnectionToAJoinerWithoutAKnownKeyIsHeardInNothingAndDropped)
{
    Two_joiners j;
    Plat_net *a = j.a, *b = j.b;
    const std::uint32_t a_id = j.a_id, b_id = j.b_id;
    ASSERT_TRUE(a_id && b_id);
    drain(a, 100);
    plat_net_set_join_deadline(300);
    Raw_peer stranger(plat_net_session_port(a));
    ASSERT_TRUE(pump_raw({&stranger}, [&] { return stranger.connected; }, 1000));
    auto le32 = [](std::vector<std::uint8_t> f, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f.push_back(std::uint8_t(v >> (8 * i)));
        return f;
    };
    const std::vector<std::vector<std::uint8_t>> frames = {
        le32(le32({'M'}, b_id), a_id),  // speaks for Bob before saying a key
        {'K'},                          // answers a call nobody made
        {'H', 1, 2, 3},                 // a short key
        {'H', 1, 2, 3, 4, 5, 6, 7, 8},  // a key nobody was told of: kept, matched by none
        {'H', 8, 7, 6, 5, 4, 3, 2, 1},  // a second key
        le32(le32({'M'}, b_id), 0),     // and Bob again, to all
    };
    const std::uint32_t dropped_before = plat_net_dropped(a);
    for (const auto& f : frames)
        stranger.send(0, f);
    EXPECT_TRUE(pump_raw({&stranger}, [&] { return stranger.disconnected; }, 2000)) << "dropped at the deadline";
    EXPECT_EQ(plat_net_dropped(a) - dropped_before, frames.size() - 1);
    EXPECT_TRUE(drain(a, 50).empty());

    const std::uint8_t hello[] = {20, 0, 0, 0, 'b'};
    EXPECT_EQ(plat_net_send(b, b_id, a_id, NET_SEND_GUARANTEED, hello, sizeof hello), NET_OK);
    const auto got = drain(a, 500, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].from, b_id);
    plat_net_set_join_deadline(NET_UDP_JOIN_DEADLINE_MS);
}

// Connections that never join would hold every place of the host: some never
// say a word, the others are welcomed but never ask for a player.
TEST(Netplay, ConnectionsThatDoNotJoinInTimeAreDropped)
{
    Session s;
    Plat_net* looker = nullptr;
    ASSERT_EQ(plat_net_create(NET_PROVIDER_UDP, &looker), NET_OK);
    const auto found = enumerate(looker);
    plat_net_release(looker);
    ASSERT_EQ(found.size(), 1u);
    std::vector<std::uint8_t> join_frame = {'J', 'K', 'V', 'N', '1'};  // and the magic
    join_frame.insert(join_frame.end(), app_guid.bytes, app_guid.bytes + 16);
    for (int i = 0; i < 4; ++i)
        join_frame.push_back(std::uint8_t(found[0].session_id >> (8 * i)));

    plat_net_set_join_deadline(300);
    std::vector<std::unique_ptr<Raw_peer>> silent;
    std::vector<Raw_peer*> all;
    for (std::uint32_t i = 0; i < NET_UDP_MAX_PLAYERS; ++i) {
        silent.push_back(std::make_unique<Raw_peer>(s.port));
        all.push_back(silent.back().get());
    }
    auto every = [&](bool Raw_peer::*flag) {
        return [&all, flag] {
            return std::all_of(all.begin(), all.end(), [flag](Raw_peer* p) { return p->*flag; });
        };
    };
    EXPECT_TRUE(pump_raw(all, every(&Raw_peer::connected), 3000)) << "every place taken";
    for (std::size_t i = 0; i < all.size(); i += 2)
        all[i]->send(0, join_frame);
    const std::uint32_t dropped_before = plat_net_dropped(s.host);
    EXPECT_TRUE(pump_raw(all, every(&Raw_peer::disconnected), 3000)) << "and given back";
    EXPECT_EQ(plat_net_dropped(s.host), dropped_before) << "the joins were taken as good frames";

    // A real player gets in, and stays past the deadline.
    std::uint32_t a_id = 0;
    Plat_net* a = join(&a_id, "Alice");
    ASSERT_NE(a_id, 0u);
    drain(s.host, 400);
    const std::uint8_t hello[] = {20, 0, 0, 0};
    EXPECT_EQ(plat_net_send(a, a_id, s.host_player, NET_SEND_GUARANTEED, hello, sizeof hello), NET_OK);
    const auto got = drain(s.host, 500, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].from, a_id);
    plat_net_release(a);
    plat_net_set_join_deadline(NET_UDP_JOIN_DEADLINE_MS);
}

// Players made until the host refuses: the session's maximum (0 for the
// provider's own), and a joiner's share of it.
TEST(Netplay, PlayersAreBoundedPerSessionAndPerPeer)
{
    auto make_until_refused = [](Plat_net* net, std::int32_t* last) {
        std::uint32_t made = 0, id = 0;
        while (made < 100 && (*last = plat_net_create_player(net, &id, "Extra", "E")) == NET_OK)
            ++made;
        return made;
    };
    for (std::uint32_t max : {0u, 1000u}) {
        Session s(max);
        std::int32_t last = NET_OK;
        EXPECT_EQ(make_until_refused(s.host, &last) + 1, NET_UDP_MAX_PLAYERS) << "maximum " << max;
        EXPECT_EQ(last, NET_CANT_CREATE_PLAYER);
    }
    {
        Session s(16);
        std::uint32_t a_id = 0, b_id = 0;
        Plat_net* a = join(&a_id, "Alice");
        ASSERT_NE(a_id, 0u);
        std::int32_t last = NET_OK;
        EXPECT_EQ(make_until_refused(a, &last) + 1, NET_UDP_MAX_PLAYERS_PER_PEER) << "one joiner";
        EXPECT_EQ(last, NET_CANT_CREATE_PLAYER);
        Plat_net* b = join(&b_id, "Bob");
        EXPECT_NE(b_id, 0u) << "another joiner still gets in";
        plat_net_release(a);
        plat_net_release(b);
    }
}

// ENet would assemble a packet of up to 32 MiB before the frame reader saw it.
TEST(Netplay, PacketsLargerThanAFrameAreNotAssembled)
{
    Session s;
    Raw_peer raw(s.port);
    ASSERT_TRUE(pump_raw({&raw}, [&] { return raw.connected; }, 1000));
    // The largest frame still arrives (and, of no known kind, is dropped).
    std::vector<std::uint8_t> frame(NET_UDP_MAX_FRAME, 0);
    frame[0] = 'Z';
    raw.send(0, frame);
    EXPECT_TRUE(pump_raw({&raw}, [&] { return plat_net_dropped(s.host) == 1; }, 2000));
    std::vector<std::uint8_t> huge(256 * 1024, 0);
    huge[0] = 'Z';
    raw.send(1, huge);
    EXPECT_FALSE(pump_raw({&raw}, [&] { return plat_net_dropped(s.host) > 1; }, 1000));

    std::uint32_t id = 0;
    Plat_net* a = join(&id, "Alice");
    EXPECT_NE(id, 0u) << "the session goes on";
    plat_net_release(a);
}

// A discovery answer is never larger than the query that asked for it.
TEST(Netplay, DiscoveryAnswersOnlyQueriesAsLargeAsTheAnswer)
{
    Session s;
    ENetSocket sock = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ASSERT_NE(sock, ENET_SOCKET_NULL);
    enet_socket_set_option(sock, ENET_SOCKOPT_NONBLOCK, 1);
    ENetAddress at{};
    enet_address_set_host(&at, "127.0.0.1");
    at.port = s.port;
    const std::size_t sizes[] = {4 + 1 + 16, NET_UDP_ANSWER_BYTES - 1, NET_UDP_QUERY_BYTES};
    for (std::size_t size : sizes) {
        std::vector<std::uint8_t> query = {'K', 'V', 'N', 'Q', 1};
        query.insert(query.end(), app_guid.bytes, app_guid.bytes + 16);
        query.resize(size, 0);
        ENetBuffer out{query.data(), query.size()};
        ASSERT_EQ(enet_socket_send(sock, &at, &out, 1), int(size));
        std::size_t answer = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (!answer && std::chrono::steady_clock::now() < until) {
            plat_net_service_all();
            std::uint8_t data[512];
            ENetBuffer in{data, sizeof data};
            ENetAddress from;
            const int got = enet_socket_receive(sock, &from, &in, 1);
            if (got > 0)
                answer = std::size_t(got);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (size < NET_UDP_ANSWER_BYTES) {
            EXPECT_EQ(answer, 0u) << "a " << size << "-byte query";
        } else {
            EXPECT_EQ(answer, NET_UDP_ANSWER_BYTES);
            EXPECT_LE(answer, size);
        }
    }
    enet_socket_destroy(sock);
}

TEST(Netplay, SessionDescriptionReadRefusesShortInputAndTerminatesTexts)
{
    Net_session_desc d{};
    d.size = NET_SESSION_DESC_BYTES;
    d.session_id = 0x01020304;
    d.user[3] = 0xA0B0C0D0u;
    std::memset(d.name, 'n', sizeof d.name);  // no terminator
    std::uint8_t wire[NET_SESSION_DESC_BYTES];
    net_write_session_desc(d, wire);
    EXPECT_EQ(wire[20], 0x04);  // little-endian session id after size and GUID
    EXPECT_EQ(wire[120], 0xD0);

    Net_session_desc back{};
    EXPECT_FALSE(net_read_session_desc(wire, NET_SESSION_DESC_BYTES - 1, &back));
    ASSERT_TRUE(net_read_session_desc(wire, NET_SESSION_DESC_BYTES, &back));
    EXPECT_EQ(back.session_id, d.session_id);
    EXPECT_EQ(back.user[3], d.user[3]);
    EXPECT_EQ(std::strlen(back.name), sizeof back.name - 1);
}

// Joiners in processes of their own, all joining at once: each is given a
// player and hears of every other, says hello and hears the host's answer.
// None loses its link or misses a player that came while it was joining.
TEST(Netplay, JoinersInSeveralProcessesAtOnceKeepTheirLinksAndHearOfEveryPlayer)
{
    constexpr int JOINERS = 6;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The joiners are forked before the host exists, so that none holds a copy of it.
        std::vector<pid_t> pids;
        std::vector<int> port_pipes;
        for (int i = 0; i < JOINERS; ++i) {
            int fd[2];
            ASSERT_EQ(::pipe(fd), 0);
            std::fflush(nullptr);
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(fd[1]);
                ::alarm(20);
                std::uint16_t port = 0;
                if (::read(fd[0], &port, sizeof port) != sizeof port)
                    _exit(10);
                plat_net_set_addresses(("127.0.0.1:" + std::to_string(port)).c_str());
                _exit(joiner_process(i, JOINERS + 1));
            }
            ::close(fd[0]);
            port_pipes.push_back(fd[1]);
            pids.push_back(pid);
        }
        Session s(JOINERS + 1);
        for (int fd : port_pipes) {
            EXPECT_EQ(::write(fd, &s.port, sizeof s.port), static_cast<ssize_t>(sizeof s.port));
            ::close(fd);
        }
        // Every joiner's hello, then the answer to all.
        int hellos = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (hellos < JOINERS && std::chrono::steady_clock::now() < until)
            for (const Got& g : drain(s.host, 20))
                if (g.from != 0 && g.bytes.size() == 4 && word(g.bytes, 0) == HELLO)
                    ++hellos;
        EXPECT_EQ(hellos, JOINERS);
        const std::uint8_t answer[] = {ANSWER, 0, 0, 0};
        EXPECT_EQ(plat_net_send(s.host, s.host_player, 0, NET_SEND_GUARANTEED, answer, sizeof answer), NET_OK);
        // The host stays until every joiner has heard the answer and gone.
        std::vector<int> statuses(JOINERS, -1);
        while (std::count(statuses.begin(), statuses.end(), -1) > 0) {
            drain(s.host, 10);
            for (int i = 0; i < JOINERS; ++i)
                if (statuses[i] == -1 && ::waitpid(pids[i], &statuses[i], WNOHANG) != pids[i])
                    statuses[i] = -1;
        }
        for (int i = 0; i < JOINERS; ++i)
            EXPECT_TRUE(WIFEXITED(statuses[i]) && WEXITSTATUS(statuses[i]) == 0)
                << "joiner " << i << " exit " << (WIFEXITED(statuses[i]) ? WEXITSTATUS(statuses[i]) : -1);
    }
}

}  // namespace
