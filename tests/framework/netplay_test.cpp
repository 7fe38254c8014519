/*
 * Drives the netplay wrapper against a scripted provider and checks both directions of its
 * traffic. Sends and flushes leave their bytes in fake->sent, while messages put into fake->inbox
 * come back through netplay_receive to record_call, which stores what it saw in calls. The fixture
 * makes its own Netplay the current one, so tests call the free netplay_ functions and then read
 * queues, counters and the local record straight from net. Small builders write wire bytes by
 * hand, which lets a case state counts and lengths that disagree with its data. The error text
 * test stands outside the fixture and needs no session.
 */
#include "framework/netplay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/pool.h"
#include "fake_net.h"

namespace {

const Net_guid app_guid = {{0xa1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};

struct Call {
    std::uint32_t sender;
    std::uint32_t type;  // the first word as the handler saw it
    std::uint32_t length;
    std::vector<std::uint8_t> bytes;
    // Whether the message pointer met the alignment of a 32-bit word, which its place inside a
    // packed queue does not guarantee.
    bool aligned;
    bool player_listed;  // for deletions: the player was still in the list
};
// Filled by record_call in the order the handlers run. SetUp empties it, and tests clear it again
// between steps so that sizes and indexes count from the latest step.
std::vector<Call> calls;
// Id that record_call looks up during each call. A test sets it before the receive whose handler
// should still find that player.
std::uint32_t watched_player = 0;

void record_call(std::uint32_t sender, void* message, std::uint32_t length)
{
    std::uint32_t type;
    // Copied rather than read through a cast pointer, so that a misaligned message shows up in
    // aligned instead of being undefined behaviour here. The message must hold at least 4 bytes.
    std::memcpy(&type, message, 4);
    const auto* b = static_cast<const std::uint8_t*>(message);
    // The bytes are copied because the message belongs to the wrapper, not to the test. The player
    // lookup has to happen here, inside the handler, since a deleted player leaves the list once
    // the handler has returned.
    calls.push_back({sender, type, length, std::vector<std::uint8_t>(b, b + length),
                     reinterpret_cast<std::uintptr_t>(message) % alignof(std::uint32_t) == 0,
                     netplay_find_player(watched_player) != nullptr});
}

// Walks the provider list from its start, which a null argument asks for, and answers null when no
// name matches.
sNet_provider* provider_named(const char* name)
{
    for (sNet_provider* p = netplay_next_provider(nullptr); p; p = netplay_next_provider(p))
        if (std::strcmp(p->name, name) == 0)
            return p;
    return nullptr;
}

class Wrapper : public ::testing::Test {
protected:
    // Gtest builds a new fixture for each test, so queues, lists and counters do not carry over
    // from one test to the next.
    Netplay net;

    // Memory and pools come up first, then the fake is registered and net made current, all ahead
    // of netplay_init. If an assertion in here fails, gtest skips the test body but still runs
    // TearDown.
    void SetUp() override
    {
        mem_init();
        list_init_pools();
        fake_register();
        netplay_use(&net);
        calls.clear();
        ASSERT_TRUE(netplay_init());
        ASSERT_TRUE(netplay_select_provider(provider_named("Scripted")));
    }
    void TearDown() override
    {
        // Shutdown works on the current Netplay, so it must come before netplay_use(nullptr).
        // Clearing the pointer afterwards keeps the wrapper from holding the address of a fixture
        // that is about to be destroyed.
        netplay_shutdown();
        netplay_use(nullptr);
        fake_unregister();
    }
    // The buffer limit is stored before the session is created because the session's queues take
    // their capacity from it: open_session(64) gives queues of 64 bytes. A failed assertion here
    // leaves only this helper, not the calling test.
    void open_session(std::uint32_t max_buffer = 1200)
    {
        // As the provider would have told it when selected.
        net.caps.max_buffer_size = max_buffer;
        Net_session_desc desc;
        netplay_make_session_desc(&desc, &app_guid, "Game", 8, nullptr, 0, 0, 0, 3);
        ASSERT_TRUE(netplay_create_session(&desc, "Pilot", "P"));
    }
    // Every type gets the same function, so tests tell the calls apart by the type in the first
    // word.
    void handle_all(std::initializer_list<std::int32_t> types)
    {
        for (std::int32_t t : types)
            ASSERT_TRUE(netplay_add_handler(t, record_call));
    }
};

// --- sending --------------------------------------------------------------

TEST_F(Wrapper, QueuedMessagesToAllArePackedIntoOneBufferPerFlag)
{
    open_session();
    // The first four bytes of a message are room for its type. A queued message carries the type
    // in its entry head and travels with this word as the caller left it; on the other side the
    // handler finds the type written there.
    std::uint8_t a[6] = {0, 0, 0, 0, 'a', 'b'};
    std::uint8_t b[4] = {};
    std::uint8_t c[5] = {0, 0, 0, 0, 'c'};
    EXPECT_TRUE(netplay_send(0, 11, a, sizeof a, NET_SEND_TRY_ONCE));
    EXPECT_TRUE(netplay_send(0, 11, b, sizeof b, NET_SEND_TRY_ONCE));
    EXPECT_TRUE(netplay_send(0, 12, c, sizeof c, NET_SEND_GUARANTEED));
    EXPECT_TRUE(fake->sent.empty()) << "nothing leaves before the flush";
    ASSERT_TRUE(netplay_flush_queues());
    ASSERT_EQ(fake->sent.size(), 2u);

    // The guaranteed queue goes first.
    EXPECT_EQ(fake->sent[0].flags, NET_SEND_GUARANTEED);
    EXPECT_EQ(fake->sent[0].to, 0u);
    EXPECT_EQ(fake->sent[0].from, fake->local_id);
    // Wire form of a queue: the mark byte 4, a count byte, then for each entry a head of three
    // words (type, length, 0) and the message. Here that makes 2 + 12 + 5 = 19 bytes.
    std::vector<std::uint8_t> want = {4, 1};
    for (std::uint8_t x : le32({12, 5, 0}))
        want.push_back(x);
    want.insert(want.end(), c, c + sizeof c);
    EXPECT_EQ(fake->sent[0].bytes, want);

    const std::vector<std::uint8_t> two = fake->sent[1].bytes;
    EXPECT_EQ(fake->sent[1].flags, NET_SEND_TRY_ONCE);
    // Entries follow each other without padding: the messages begin at offsets 14 and 32 of these
    // 36 bytes.
    ASSERT_EQ(two.size(), 2u + 12 + 6 + 12 + 4);
    EXPECT_EQ(two[1], 2);

    // Played back to the wrapper, each reaches its handler with its type and length.
    handle_all({11});
    fake->inbox.push_back({0x2002, 0, 0, two});
    ASSERT_TRUE(netplay_receive());
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].type, 11u);
    EXPECT_EQ(calls[0].length, 6u);
    EXPECT_EQ(calls[0].bytes[4], 'a');
    EXPECT_EQ(calls[1].type, 11u);
    EXPECT_EQ(calls[1].length, 4u);
    EXPECT_EQ(calls[0].sender, 0x2002u);
    // Offset 14 is no multiple of 4, so the first message cannot simply be handed over where it
    // lies in a word-aligned buffer.
    EXPECT_TRUE(calls[0].aligned && calls[1].aligned);

    // Flushed queues are empty again.
    fake->sent.clear();
    EXPECT_TRUE(netplay_flush_queues());
    EXPECT_TRUE(fake->sent.empty());
}

TEST_F(Wrapper, DirectAndHighPrioritySendsLeaveAtOnceWithTheirType)
{
    open_session();
    struct Case {
        std::uint32_t to, flags;
    };
    // Two ways past the queues: a recipient other than 0, here with either flag, and the
    // high-priority flag on a message to all.
    const Case cases[] = {{0x2002, NET_SEND_GUARANTEED}, {0x2002, NET_SEND_TRY_ONCE}, {0, NET_SEND_HIGH_PRIORITY}};
    for (const Case& c : cases) {
        fake->sent.clear();
        // The 0xff bytes show that the send overwrites the whole first word with type 10 and does
        // not count on finding zeros there.
        std::uint8_t m[8] = {0xff, 0xff, 0xff, 0xff, 1, 2, 3, 4};
        ASSERT_TRUE(netplay_send(c.to, 10, m, sizeof m, c.flags));
        ASSERT_EQ(fake->sent.size(), 1u);
        EXPECT_EQ(fake->sent[0].to, c.to);
        EXPECT_EQ(fake->sent[0].flags, c.flags);
        EXPECT_EQ(fake->sent[0].bytes, (std::vector<std::uint8_t>{10, 0, 0, 0, 1, 2, 3, 4}));
    }
    std::uint8_t m[8] = {};
    EXPECT_FALSE(netplay_send(0, 10, m, 8, 8)) << "no queue has flags 8";
    std::uint8_t tiny[2] = {};
    EXPECT_FALSE(netplay_send(0x2002, 10, tiny, sizeof tiny, NET_SEND_GUARANTEED)) << "no room for the type";
}

TEST_F(Wrapper, QueueTakesOnlyWhatFitsBehindItsHead)
{
    const std::uint32_t capacity = 64;
    open_session(capacity);
    struct Case {
        std::uint32_t length;
        bool taken;
    };
    // An entry needs 12 bytes of head and the queue's own 2.
    const Case cases[] = {{capacity - 14, true}, {capacity - 13, false}, {capacity - 12, false}, {capacity, false}};
    // With 64 bytes of capacity the longest message is 64 - 14 = 50. The refused lengths sit on
    // likely slips: 51 is one too many, 52 would fit if the queue's own 2 bytes were forgotten,
    // and 64 if the entry head were forgotten too.
    std::vector<std::uint8_t> m(capacity, 0x33);
    for (const Case& c : cases) {
        EXPECT_EQ(netplay_send(0, 11, m.data(), c.length, NET_SEND_TRY_ONCE), c.taken) << c.length;
        // Each case must meet an empty queue, or a refusal could come from what an earlier case
        // left behind.
        ASSERT_TRUE(netplay_flush_queues());
    }
    for (const Fake_message& s : fake->sent)
        EXPECT_LE(s.bytes.size(), capacity);
}

TEST_F(Wrapper, FullQueueSendsItselfAndAFailedSendRefusesTheMessage)
{
    open_session(64);
    std::uint8_t m[20] = {};
    EXPECT_TRUE(netplay_send(0, 11, m, sizeof m, NET_SEND_GUARANTEED));  // 2 + 32
    EXPECT_TRUE(netplay_send(0, 11, m, sizeof m, NET_SEND_GUARANTEED));  // full: 66 > 64, the first goes
    ASSERT_EQ(fake->sent.size(), 1u);
    // One entry makes 2 + 12 + 20 = 34 bytes. The second message is now alone in the emptied
    // queue.
    EXPECT_EQ(fake->sent[0].bytes.size(), 34u);

    // The third message again finds no room, so the queue must be sent first. As that send fails,
    // the new message is refused and the waiting one is kept, which leaves used at 34.
    fake->send_result = NET_GENERIC;
    EXPECT_FALSE(netplay_send(0, 11, m, sizeof m, NET_SEND_GUARANTEED));
    EXPECT_EQ(net.last_result, NET_GENERIC);
    EXPECT_EQ(net.queues[0].buffer[1], 1) << "the queue keeps its one entry";
    EXPECT_EQ(net.queues[0].used, 34u);
    EXPECT_FALSE(netplay_flush_queues());

    fake->send_result = NET_OK;
    ASSERT_TRUE(netplay_flush_queues());
    // Two in all: the early send and this retry. The failed attempts were not recorded, and the
    // kept entry went out once.
    EXPECT_EQ(fake->sent.size(), 2u);
}

TEST_F(Wrapper, EntryCountNeverWrapsPast255)
{
    open_session(8000);
    std::uint8_t m[4] = {};
    // The count is a single byte. An entry takes 12 + 4 = 16 bytes, so 255 of them fill 4082 of
    // the 8000 bytes and the count, not the space, forces the send. A count wrapped to 0 would
    // make the receiver read no entries at all.
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(netplay_send(0, 11, m, sizeof m, NET_SEND_TRY_ONCE));
    ASSERT_EQ(fake->sent.size(), 1u) << "the 256th entry sends the queue first";
    EXPECT_EQ(fake->sent[0].bytes[1], 255);
    EXPECT_EQ(fake->sent[0].bytes.size(), 2u + 255 * 16);
    EXPECT_EQ(net.queues[1].buffer[1], 1);
}

TEST_F(Wrapper, FlushStopsAtTheFirstFailureAndLaterQueuesKeepTheirs)
{
    open_session();
    std::uint8_t m[4] = {};
    netplay_send(0, 11, m, 4, NET_SEND_GUARANTEED);
    netplay_send(0, 11, m, 4, NET_SEND_TRY_ONCE);
    // queues[0] holds the guaranteed entry and is sent first. Its failure ends the flush, and both
    // queues keep their entry for a later one.
    fake->send_result = NET_GENERIC;
    EXPECT_FALSE(netplay_flush_queues());
    EXPECT_EQ(net.queues[0].buffer[1], 1);
    EXPECT_EQ(net.queues[1].buffer[1], 1);
}

// --- receiving ------------------------------------------------------------

std::vector<std::uint8_t> entry(std::uint32_t type, std::uint32_t length, std::size_t actual = std::size_t(-1))
{
    // The head states length while actual sets how many payload bytes follow, so entry(12, 40, 4)
    // claims 40 and carries 4. The default of size_t(-1) means that both agree, which leaves 0
    // usable as a real size.
    std::vector<std::uint8_t> e = le32({type, length, 0});
    e.resize(e.size() + (actual == std::size_t(-1) ? length : actual), 0x5e);
    return e;
}

// The count is written as given and never derived from entries, so queue(3, ...) with two entries
// claims one that is not there.
std::vector<std::uint8_t> queue(std::uint8_t count, std::initializer_list<std::vector<std::uint8_t>> entries)
{
    std::vector<std::uint8_t> b = {4, count};
    for (const auto& e : entries)
        b.insert(b.end(), e.begin(), e.end());
    return b;
}

TEST_F(Wrapper, ReceiveWalkTrustsNoCountOrLengthFromThePeer)
{
    open_session();
    handle_all({11, 12, 20, NET_MSG_PLAYER_ADDED, NET_MSG_PLAYER_DELETED, NET_MSG_SESSION_LOST});
    struct Case {
        const char* what;
        std::vector<std::uint8_t> message;
        std::vector<std::uint32_t> lengths;  // of the handler calls, in order
        // Expected value of net.dropped. A broken entry ends the walk and counts once, whatever
        // follows it; a system type from a player counts once per entry and the walk goes on; a
        // type without a handler counts nothing.
        std::uint32_t dropped;
    };
    // Entries ahead of a broken one are still delivered: with entry(12, 40, 4) the 6-byte message
    // arrives, then the walk stops because 40 bytes are claimed and 4 remain. 0xFFFFFFF0 lies 16
    // below 2^32, so adding 16 or more to it in 32 bits would wrap to a small number and seem to
    // fit.
    const Case cases[] = {
        {"two entries", queue(2, {entry(11, 6), entry(12, 4)}), {6, 4}, 0},
        {"no entries", queue(0, {}), {}, 0},
        {"count above the entries", queue(3, {entry(11, 6), entry(12, 4)}), {6, 4}, 1},
        {"entry longer than the buffer", queue(2, {entry(11, 6), entry(12, 40, 4)}), {6}, 1},
        {"huge entry length", queue(1, {entry(11, 0xFFFFFFF0u, 8)}), {}, 1},
        {"entry shorter than its type", queue(2, {entry(11, 2), entry(12, 4)}), {}, 1},
        {"head cut short", {4, 1, 11, 0, 0}, {}, 1},
        {"mark only", {4}, {}, 1},
        {"bytes behind the counted entries", queue(1, {entry(11, 4), entry(12, 4)}), {4}, 1},
        {"unhandled type skipped", queue(2, {entry(99, 4), entry(12, 4)}), {4}, 0},
        {"single message", le32({20, 7, 8}), {12}, 0},
        {"single message under a word", {20, 0, 0}, {}, 1},
        {"empty message", {}, {}, 1},
        // Only the transport makes system messages.
        {"player added, sent by a player", le32({NET_MSG_PLAYER_ADDED, 1, 0x6006, 0, 0}), {}, 1},
        {"player deleted, sent by a player", le32({NET_MSG_PLAYER_DELETED, 0x1001}), {}, 1},
        {"session lost, sent by a player", le32({NET_MSG_SESSION_LOST}), {}, 1},
        {"system types queued by a player",
         queue(4, {entry(1, 88), entry(2, 8), entry(3, 4), entry(12, 4)}), {4}, 3},
    };
    for (const Case& c : cases) {
        calls.clear();
        // The counter only adds up over a session, so it is reset to make each row's expectation
        // stand alone.
        net.dropped = 0;
        fake->inbox.push_back({0x2002, 0, 0, c.message});
        // Bad input from one peer must not look like the end of the session, so the receive
        // answers true even when it dropped the message.
        EXPECT_TRUE(netplay_receive()) << c.what;
        std::vector<std::uint32_t> lengths;
        for (const Call& k : calls)
            lengths.push_back(k.length);
        EXPECT_EQ(lengths, c.lengths) << c.what;
        EXPECT_EQ(net.dropped, c.dropped) << c.what;
    }
}

TEST_F(Wrapper, LongMessageIsReceivedWholeAfterOneGrowth)
{
    open_session();
    handle_all({20});
    std::vector<std::uint8_t> big = le32({20});
    // 701 is no multiple of 4, and the buffer ends up at 704, the message's size rounded up.
    // Comparing all the bytes also covers the part beyond the old buffer.
    big.resize(701, 0x42);
    fake->inbox.push_back({0x2002, 0, 0, big});
    ASSERT_TRUE(netplay_receive());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].length, 701u);
    EXPECT_EQ(calls[0].bytes, big);
    EXPECT_EQ(net.receive_capacity, 704u);
}

// Put in place of the heap allocator, it makes each heap request fail.
void* refuse_heap(std::size_t)
{
    return nullptr;
}

TEST_F(Wrapper, FailedBufferGrowthAnswersFalseInsteadOfLooping)
{
    open_session();
    std::vector<std::uint8_t> big = le32({20});
    big.resize(5000);
    fake->inbox.push_back({0x2002, 0, 0, big});
    Mem_heap_alloc before = mem_set_heap_alloc(refuse_heap);  // 5000 bytes come from the heap
    const bool received = netplay_receive();
    // The former allocator returns before any expectation runs, so neither gtest nor later tests
    // have to work without a heap.
    mem_set_heap_alloc(before);
    EXPECT_FALSE(received);
    EXPECT_EQ(net.last_result, NET_OUT_OF_MEMORY);
    // After the failure no capacity is claimed that has no buffer behind it.
    EXPECT_EQ(net.receive_capacity, 0u);
}

// Lays out the transport's add message: the system type, 1 for a player, the id, then names and
// player count at fixed offsets. Names are copied without a terminator. A short one ends in the
// zeros left by resize, but one that fills its 52 or 20 bytes runs straight into the next field.
std::vector<std::uint8_t> add_player_message(std::uint32_t id, const std::string& long_name,
                                             const std::string& short_name, std::uint32_t current)
{
    std::vector<std::uint8_t> m = le32({NET_SYS_ADD_PLAYER, 1, id});
    m.resize(NET_SYS_ADD_PLAYER_BYTES, 0);
    std::memcpy(m.data() + NET_SYS_LONG_NAME_AT, long_name.data(), std::min<std::size_t>(long_name.size(), 52));
    std::memcpy(m.data() + NET_SYS_SHORT_NAME_AT, short_name.data(), std::min<std::size_t>(short_name.size(), 20));
    const auto c = le32({current});
    std::copy(c.begin(), c.end(), m.begin() + NET_SYS_CURRENT_AT);
    return m;
}

TEST_F(Wrapper, SystemMessagesBecomeTypesOneToThree)
{
    open_session();
    handle_all({NET_MSG_PLAYER_ADDED, NET_MSG_PLAYER_DELETED, NET_MSG_SESSION_LOST});
    // Both name rooms filled to the brim, no terminator in either.
    fake->inbox.push_back({0, 0, 0, add_player_message(0x3003, std::string(52, 'L'), std::string(20, 'S'), 2)});
    ASSERT_TRUE(netplay_receive());
    ASSERT_EQ(calls.size(), 1u);
    // The handler gets the transport's message at its full length, with the system type in its
    // first word replaced by 1.
    EXPECT_EQ(calls[0].type, 1u);
    EXPECT_EQ(calls[0].sender, 0u);
    EXPECT_EQ(calls[0].length, NET_SYS_ADD_PLAYER_BYTES);
    sNet_player* p = netplay_find_player(0x3003);
    ASSERT_NE(p, nullptr);
    // first_name comes from the short name and second_name from the long one. Both stop at 19
    // characters plus a terminator, so the 52 Ls are cut to 19.
    EXPECT_EQ(std::string(p->first_name), std::string(19, 'S'));
    EXPECT_EQ(std::string(p->second_name), std::string(19, 'L'));
    EXPECT_EQ(p->caps.flags, 0x77u);
    EXPECT_EQ(net.session.current_players, 2u);

    // The same player twice is listed once.
    fake->inbox.push_back({0, 0, 0, add_player_message(0x3003, "x", "y", 2)});
    ASSERT_TRUE(netplay_receive());
    int listed = 0;
    for (sNet_player* q = netplay_next_player(nullptr); q; q = netplay_next_player(q))
        ++listed;
    // The local player and 0x3003.
    EXPECT_EQ(listed, 2);

    // A group, and a message too short to be an add, add nobody.
    auto group = add_player_message(0x4004, "g", "g", 3);
    // Byte 4 is the low byte of the second word, which is 1 for a player.
    group[4] = 2;
    fake->inbox.push_back({0, 0, 0, group});
    fake->inbox.push_back({0, 0, 0, le32({NET_SYS_ADD_PLAYER, 1, 0x5005})});
    ASSERT_TRUE(netplay_receive());
    EXPECT_EQ(netplay_find_player(0x4004), nullptr);
    EXPECT_EQ(netplay_find_player(0x5005), nullptr);
    // One receive took both messages, yet only one of them counts as dropped.
    EXPECT_EQ(net.dropped, 1u);

    // The deletion's handler still finds the player; afterwards it is gone.
    calls.clear();
    // Set before the receive, because record_call does its lookup while the deletion is being
    // handled.
    watched_player = 0x3003;
    fake->inbox.push_back({0, 0, 0, le32({NET_SYS_DELETE_PLAYER, 0x3003})});
    ASSERT_TRUE(netplay_receive());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].type, 2u);
    EXPECT_TRUE(calls[0].player_listed);
    EXPECT_EQ(netplay_find_player(0x3003), nullptr);
    EXPECT_EQ(net.session.current_players, 1u);

    // Even the local player's deletion leaves its record in place.
    fake->inbox.push_back({0, 0, 0, le32({NET_SYS_DELETE_PLAYER, fake->local_id})});
    ASSERT_TRUE(netplay_receive());
    // The local player is listed through net.local itself, a member of the Netplay, so it can
    // leave the list while its id stays readable.
    EXPECT_EQ(netplay_find_player(fake->local_id), nullptr);
    EXPECT_EQ(net.local.id, fake->local_id);

    // Session lost: handler 3, and the receive answers false.
    calls.clear();
    fake->inbox.push_back({0, 0, 0, le32({NET_SYS_SESSION_LOST})});
    fake->inbox.push_back({0x2002, 0, 0, le32({NET_MSG_PLAYER_ADDED})});
    // False tells the caller to stop receiving. It still has to call netplay_shutdown, as
    // session_open remains true.
    EXPECT_FALSE(netplay_receive());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].type, 3u);
    EXPECT_TRUE(net.session_open) << "open until shut down";
}

TEST_F(Wrapper, HandlersAreReplacedPerTypeAndUnsetOnesDropTheMessage)
{
    open_session();
    // A null function is accepted: the message is then passed over without a call, and the receive
    // still succeeds.
    EXPECT_TRUE(netplay_add_handler(20, nullptr));
    fake->inbox.push_back({0x2002, 0, 0, le32({20, 1})});
    EXPECT_TRUE(netplay_receive());
    EXPECT_TRUE(calls.empty());
    // The second registration for type 20 must take the place of the null one. If a lookup still
    // met the older entry first, no call would be made.
    EXPECT_TRUE(netplay_add_handler(20, record_call));
    ASSERT_NE(netplay_find_handler(20), nullptr);
    EXPECT_EQ(netplay_find_handler(20)->function, record_call);
    EXPECT_EQ(netplay_find_handler(21), nullptr);
    fake->inbox.push_back({0x2002, 0, 0, le32({20, 1})});
    EXPECT_TRUE(netplay_receive());
    EXPECT_EQ(calls.size(), 1u);
}

// --- sessions and players ---------------------------------------------------

TEST_F(Wrapper, OpenSessionListsThePlayersAndKeepsTheLocalRecord)
{
    fake->others = {{0x2002, std::string(60, 'f'), std::string(30, 's')}, {0x3003, "Cora", "C"}};
    Net_session_desc desc;
    netplay_make_session_desc(&desc, &app_guid, "Game", 8, "user", 1, 2, 3, 4);
    ASSERT_TRUE(netplay_create_session(&desc, "Pilot", "P"));
    EXPECT_EQ(fake->open_flags, NET_OPEN_CREATE);
    EXPECT_EQ(fake->opened.size, NET_SESSION_DESC_BYTES);
    EXPECT_STREQ(fake->opened.user_field, "user");
    EXPECT_EQ(fake->opened.user[3], 4u);
    EXPECT_EQ(fake->first, "Pilot");

    sNet_player* first = netplay_next_player(nullptr);
    ASSERT_NE(first, nullptr);
    sNet_player* p = netplay_find_player(0x2002);
    ASSERT_NE(p, nullptr);
    // Names are cut so that a terminator always fits: 60 characters become 51 and 30 become 19.
    EXPECT_EQ(std::strlen(p->first_name), 51u);
    EXPECT_EQ(std::strlen(p->second_name), 19u);
    EXPECT_EQ(netplay_find_player(fake->local_id), &net.local);
    EXPECT_EQ(net.queues[0].capacity, 1200u);
    EXPECT_FALSE(netplay_select_provider(provider_named("UDP/IP (ENet)"))) << "not while a session is open";
}

TEST_F(Wrapper, EnumeratingWithNoSessionsSucceedsEmpty)
{
    EXPECT_TRUE(netplay_enum_sessions(&app_guid, 0, 100));
    // Finding nothing is a success with an empty list, and last_result still tells it apart from a
    // search that found something.
    EXPECT_EQ(net.last_result, NET_NO_SESSIONS);
    EXPECT_EQ(netplay_next_session(nullptr), nullptr);

    Net_session_desc d{};
    d.guid = app_guid;
    d.session_id = 5;
    std::strcpy(d.name, "Five");
    fake->sessions = {d, d};  // the same session twice is listed once
    d.session_id = 6;
    fake->sessions.push_back(d);
    // A session that advertises another application's identifier is not listed.
    d.session_id = 7;
    d.guid = Net_guid{{1, 2, 3}};
    fake->sessions.push_back(d);
    // The provider offers ids 5, 5, 6 and 7. The repeated 5 and the foreign 7 fall away, which
    // leaves two.
    EXPECT_TRUE(netplay_enum_sessions(&app_guid, 0, 100));
    int n = 0;
    for (sNet_session* s = netplay_next_session(nullptr); s; s = netplay_next_session(s))
        ++n;
    EXPECT_EQ(n, 2);
}

TEST_F(Wrapper, FailedOpenLeavesNoSession)
{
    fake->open_result = NET_ACCESS_DENIED;
    Net_session_desc desc;
    netplay_make_session_desc(&desc, &app_guid, "Game", 8, nullptr, 0, 0, 0, 0);
    EXPECT_FALSE(netplay_create_session(&desc, "Pilot", "P"));
    EXPECT_EQ(net.last_result, NET_ACCESS_DENIED);
    // A failed open must leave nothing half open: sends and receives are refused and the local
    // player is not listed, while last_result keeps the provider's own code.
    EXPECT_FALSE(net.session_open);
    std::uint8_t m[4] = {};
    EXPECT_FALSE(netplay_send(0, 11, m, 4, 1));
    EXPECT_FALSE(netplay_receive());
    EXPECT_EQ(netplay_find_player(fake->local_id), nullptr);
}

TEST(NetplayErrors, TextsComeFromTheFirstMatchingRowOrTheFirstRow)
{
    struct Case {
        // Unsigned because codes such as 0x80070057 exceed the largest int32_t; the cast in the
        // call turns them into the negative values the wrapper takes.
        std::uint32_t code;
        const char* text;
    };
    // Texts are compared letter by letter, odd spellings included, so changing one in the table
    // fails here. The last code matches no row and gets the first row's text.
    const Case cases[] = {
        {0, "No error occurrred"},
        {0x80070057u, "One of the parameters passed to the function is invalid."},
        {0x887700DCu, "There are no existing sessions for this game."},
        {0x88770046u, "Can't create a new sessoion."},
        {0x88770118u, "The user cancelled the connection process during a call to Open."},
        {0x12345678u, "Undefined error condition."},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(netplay_error_text(std::int32_t(c.code)), c.text);
}

}  // namespace
