// The packed transport under a game: every size of record the game sends
// crosses it whole, from the host and between two joiners (on their own link,
// or through the host where the joiners have none), whether its datagram
// packs smaller or goes out as it is.

#include "game/net_fixture.h"

#include <random>

namespace {

using namespace net_test;
using Bytes = std::vector<std::uint8_t>;

// The largest batch: update records of craft on a circuit until no more fit.
Bytes largest_batch(std::uint32_t player)
{
    Net_batch batch;
    net_batch_clear(&batch);
    std::uint8_t rec[NETMSG_UPDATE_BYTES];
    for (std::uint32_t id = 1;; ++id) {
        const auto i = static_cast<std::int32_t>(id);
        net_write_update({player, id, {i * 3000, -i * 70, 1 << 20}, {}, 0, 0, 0, net_pack_velocity({i, 0, -i})},
                         rec);
        if (!net_batch_append(&batch, rec, sizeof rec))
            break;
    }
    return Bytes(batch.bytes, batch.bytes + batch.used);
}

// A create with every part: the longest record.
Bytes largest_create(std::uint32_t player)
{
    Net_create m = craft_create(77, {1024, -2048, 3 << 20});
    std::strcpy(m.shape, "ship2.fsd");
    m.parts = NETPART_ALL & ~NETPART_TELEPORT;
    std::strcpy(m.pickup.message, "new_gun");
    std::strcpy(m.anim.file, "flag.anm");
    m.morph.count = 2;
    std::strcpy(m.morph.from[0], "a.fsd");
    std::strcpy(m.morph.to[1], "d.fsd");
    std::strcpy(m.switches.active, "on.fsd");
    return create_record(player, m);
}

// Bytes that do not pack: their datagram goes out unpacked.
Bytes noise(std::size_t size)
{
    std::mt19937 gen(38);
    Bytes b(size);
    for (auto& v : b)
        v = static_cast<std::uint8_t>(gen());
    return b;
}

// The parameter: whether the joiners link with each other.
class NetTransport : public Net_world, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        plat_net_set_direct(GetParam());
        Net_world::SetUp();
        // Sizes the game sends, some of them bytes no game check takes: the
        // host passes them on unchecked.
        local.use();
        netplay_set_record_check(nullptr);
        peers.push_back(std::make_unique<Peer>());
        ASSERT_TRUE(add_peer(*peers.back(), "Other"));
    }
    void TearDown() override
    {
        Net_world::TearDown();
        plat_net_set_direct(true);
    }
    Peer& other() { return *peers.back(); }
};

INSTANTIATE_TEST_SUITE_P(Links, NetTransport, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Linked" : "ThroughTheHost"; });

TEST_P(NetTransport, EveryRecordSizeCrossesWholeFromTheHostAndBetweenJoiners)
{
    struct Case {
        const char* what;
        bool from_host;  // else from the first joiner to the other
        std::int32_t type;
        std::uint32_t flags;
        std::vector<Bytes> records;  // more than one: queued and sent together
    };
    const std::uint32_t a = raw().id(), h = local.id();
    std::vector<Bytes> removes;
    // A guaranteed queue filled to its capacity: 24 bytes an entry.
    const std::uint32_t capacity = netplay_state()->caps.max_buffer_size;
    for (std::uint32_t i = 0; (i + 1) * (NET_ENTRY_HEAD + NETMSG_OBJECT_REF_BYTES) + NET_QUEUE_HEAD <= capacity; ++i)
        removes.push_back(ref_record(NETMSG_OBJECT_REMOVE, a, 100 + i));
    const Case cases[] = {
        {"largest batch, between joiners", false, NETMSG_UPDATE_BATCH, NET_SEND_TRY_ONCE, {largest_batch(a)}},
        {"largest batch, from the host", true, NETMSG_UPDATE_BATCH, NET_SEND_TRY_ONCE, {largest_batch(h)}},
        {"create with every part, between joiners", false, NETMSG_OBJECT_CREATE, NET_SEND_HIGH_PRIORITY, {largest_create(a)}},
        {"a full queue of removes, between joiners", false, NETMSG_OBJECT_REMOVE, NET_SEND_GUARANTEED, removes},
        {"a batch's size that does not pack, between joiners", false, NETMSG_UPDATE_BATCH, NET_SEND_TRY_ONCE,
         {noise(largest_batch(a).size())}},
        {"the same from the host, reliable", true, NETMSG_UPDATE_BATCH, NET_SEND_HIGH_PRIORITY,
         {noise(largest_batch(h).size())}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Peer& sender = c.from_host ? local : raw();
        other().heard.clear();
        sender.use();
        for (Bytes r : c.records) {
            // Queued records go to everyone; the others to the one player.
            const std::uint32_t to = c.records.size() > 1 ? 0 : other().id();
            ASSERT_TRUE(netplay_send(to, c.type, r.data(), static_cast<std::uint32_t>(r.size()), c.flags));
        }
        ASSERT_TRUE(netplay_flush_queues());
        pump(all(), [&] { return other().of_type(c.type).size() >= c.records.size(); }, 5000);
        const std::vector<Heard> got = other().of_type(c.type);
        ASSERT_EQ(got.size(), c.records.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            Bytes want = c.records[i];
            std::memcpy(want.data(), &c.type, 4);  // the wrapper writes the type over the first word
            EXPECT_EQ(got[i].sender, sender.id());
            EXPECT_EQ(got[i].bytes, want) << "record " << i;
        }
    }
}

// The records are mostly small numbers and zeros: the transport packs them
// to well under their size on the wire. Linked joiners' messages do not touch
// the host; otherwise the host counts what it relays.
TEST_P(NetTransport, ALargestBatchTakesFewerBytesOnTheWireThanInTheRecord)
{
    raw().use();
    Bytes batch = largest_batch(raw().id());
    const Net_wire_traffic before = plat_net_wire_traffic(raw().net.dp);
    const Net_wire_traffic host_before = plat_net_wire_traffic(local.net.dp);
    ASSERT_TRUE(netplay_send(other().id(), NETMSG_UPDATE_BATCH, batch.data(), static_cast<std::uint32_t>(batch.size()),
                             NET_SEND_TRY_ONCE));
    EXPECT_EQ(plat_net_wire_traffic(raw().net.dp).datagrams_sent, before.datagrams_sent) << "held until the flush";
    ASSERT_TRUE(netplay_flush_queues());
    const Net_wire_traffic after = plat_net_wire_traffic(raw().net.dp);
    EXPECT_EQ(after.datagrams_sent - before.datagrams_sent, 1u);
    EXPECT_LT(after.bytes_sent - before.bytes_sent, batch.size() / 2);
    pump(all(), [&] { return !other().of_type(NETMSG_UPDATE_BATCH).empty(); }, 5000);
    EXPECT_EQ(other().of_type(NETMSG_UPDATE_BATCH).size(), 1u);
    const std::size_t frame = 9 + batch.size();  // kind, from, to, message
    EXPECT_EQ(after.frame_bytes - before.frame_bytes, frame);
    EXPECT_EQ(after.relayed_bytes, 0u);
    const Net_wire_traffic host_after = plat_net_wire_traffic(local.net.dp);
    EXPECT_EQ(host_after.relayed_bytes - host_before.relayed_bytes, GetParam() ? 0u : frame);
    if (GetParam()) {
        EXPECT_LT(host_after.frame_bytes - host_before.frame_bytes, frame) << "the host passed nothing on";
    }
}

}  // namespace
