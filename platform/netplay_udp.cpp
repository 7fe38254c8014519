// UDP over IP on ENet: the built-in provider of the netplay module.
//
// The machine that creates a session is its host: it owns the description and
// the roster and gives out player ids. A joiner connects, asks to join (JOIN),
// is answered WELCOME with the description, the roster and the other joiners'
// machines, or REFUSED with a result code, and then asks for each local player
// (CREATE -> PLAYER). The host tells the others of players added and deleted
// (ADD, DEL); the joiners turn those into system messages. Losing the host ends
// the session for a joiner; the host does not migrate. Every datagram of a
// session is packed with ENet's range coder (discovery, which goes around ENet,
// is not).
//
// Joiners talk to each other directly, so that the host passes on nothing
// between them. Each joiner is a machine with a number the host gives it. A
// newcomer is told, in its welcome, the address of every joiner already there
// with a key for that pair; the host tells each of those the same key
// (EXPECT). The newcomer connects to each and says the key (HELLO); the one
// that finds the key among those it was told answers (KNOWN), and from then on
// takes the link's messages as the newcomer's. Before asking for a player the
// newcomer tells the host which links it made (LINKED) and the host tells the
// other end of each pair whether it is used (AGREED). A pair without a link
// (not made in time, or lost later: LOST) goes through the host as before.
// A message to all reaches the linked machines directly, and the host passes
// it on only to those the sender has no link with.
//
// Discovery shares the session's port: a query is caught before ENet sees it
// and answered with the description, the port and whether new players are
// taken. The query is padded to the answer's size, so that an answer sent to a
// forged source address is never larger than what was sent to get it.
//
// A host holds against peers that do not play fair: a connection that has not
// joined (been welcomed and given a player) within the join deadline is dropped, one peer holds at most
// NET_UDP_MAX_PLAYERS_PER_PEER players, and ENet refuses to assemble a packet
// larger than the largest frame.
//
// Frames (first byte the kind, then little-endian fields, no padding):
//   'J' magic, application GUID, session id
//   'W' description (124), machine, count (u16), count x {id, machine,
//       first[52], second[20]}, links (u16), links x {machine, address (4,
//       network order), port (u16), key (8)}
//   'R' result code
//   'C' first[52], second[20]
//   'P' result code, id
//   'D' id
//   'A' id, machine, first[52], second[20], current players
//   'X' id, current players
//   'M' from, to, message bytes
//   'E' machine, key (8)          host -> joiner: expect that machine's link
//   'L' count (u16), machines     joiner -> host: the links it made, once
//   'G' machine, used (u8)        host -> joiner: the pair's link used or not
//   'U' machine                   joiner -> host: the pair's link was lost
//   'H' key (8)                   newcomer -> joiner, on their link
//   'K'                           joiner -> newcomer: the key was known
// Anything else, or a frame out of place, is dropped and counted. On a link
// only HELLO, KNOWN and messages from the other machine's players are taken.

#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/netplay.h"
#include "platform/netplay_wire.h"

const Net_guid NET_PROVIDER_UDP = {
    {0x6b, 0x6f, 0x72, 0x76, 0x2d, 0x75, 0x64, 0x70, 0x9a, 0x41, 0x0c, 0x5e, 0x31, 0x77, 0xd2, 0x08}};

namespace {

constexpr std::uint32_t JOIN_MAGIC = 0x314E564Bu;  // "KVN1"
constexpr std::uint8_t QUERY_MAGIC[4] = {'K', 'V', 'N', 'Q'};
constexpr std::uint8_t ANSWER_MAGIC[4] = {'K', 'V', 'N', 'A'};
constexpr std::size_t ANSWER_BYTES = NET_UDP_ANSWER_BYTES;
constexpr std::size_t QUERY_BYTES = NET_UDP_QUERY_BYTES;  // magic, version, GUID, zeros
static_assert(ANSWER_BYTES == 4 + NET_SESSION_DESC_BYTES + 2 + 1);
static_assert(QUERY_BYTES >= ANSWER_BYTES && QUERY_BYTES >= 4 + 1 + 16);
// Packets a peer may have waiting to be delivered, in largest frames.
constexpr std::size_t WAITING_FRAMES = 4;
constexpr std::size_t ROSTER_ENTRY_BYTES = 4 + 4 + NET_FIRST_NAME_ROOM + NET_SECOND_NAME_ROOM;
constexpr std::size_t OFFER_BYTES = 4 + 4 + 2 + 8;
// A joiner's transport: the host, the other joiners, and connections that have
// not yet said who they are.
constexpr std::size_t JOINER_PEERS = NET_UDP_MAX_PLAYERS + 8;
// Messages that came on a link before the host told of their sender: kept
// this long, this many.
constexpr std::uint32_t HELD_MS = 3000;
constexpr std::size_t HELD_MAX = 256;
constexpr std::uint8_t CHANNEL_RELIABLE = 0;
constexpr std::uint8_t CHANNEL_UNSEQUENCED = 1;
constexpr std::uint32_t WAIT_MS = 5000;  // joining and creating a player

struct Settings {
    std::string addresses = "127.0.0.1";
    bool broadcast = false;
    bool direct = true;
    std::uint16_t port = NET_DEFAULT_PORT;
    std::uint32_t join_deadline_ms = NET_UDP_JOIN_DEADLINE_MS;
    Net_wait_hook wait_hook = nullptr;
} settings;

using Clock = std::chrono::steady_clock;

struct Player {
    std::uint32_t id;
    char first[NET_FIRST_NAME_ROOM];
    char second[NET_SECOND_NAME_ROOM];
    ENetPeer* peer;  // host: the joiner it belongs to; null for this machine's
    bool local;
    std::uint32_t machine;  // the machine it plays on; 0 the host's
};

// Host: a joiner that has been welcomed.
struct Member {
    ENetPeer* peer;
    std::uint32_t machine;
    bool reported = false;               // has said which links it made
    std::vector<std::uint32_t> offered;  // the machines it was told to link with
    std::vector<std::uint32_t> direct;   // the machines it talks to directly
};

// Joiner: a connection with another joiner's machine.
//   calling:  made by this machine, waiting for KNOWN
//   waiting:  made by the other, which has not yet said a known key
//   verified: the key is known to both ends
//   agreed:   and the host has said the pair uses it
enum class Link_state { calling, waiting, verified, agreed };

struct Link {
    ENetPeer* peer;
    std::uint32_t machine;  // 0 while waiting
    std::uint64_t key;      // 0 until said, when waiting
    Link_state state;
    bool caller;  // this machine connected
    Clock::time_point since;
};

struct Offer {
    std::uint32_t machine;
    ENetAddress address;
    std::uint64_t key;
};

struct Expected {
    std::uint32_t machine;
    std::uint64_t key;
    Clock::time_point since;
};

struct Message {
    std::uint32_t from;
    std::uint32_t to;
    std::vector<std::uint8_t> bytes;
    // Host, holding: the machines it is to go on to once passed, and how.
    std::vector<std::uint32_t> onward = {};
    std::uint8_t channel = 0;
};

struct Held {
    std::uint32_t machine;
    Message message;
    Clock::time_point since;
};

struct Found_session {
    std::uint32_t session_id;
    ENetAddress address;
};

enum class Join_state { idle, connecting, asked, welcomed, refused, failed };

struct Udp_net {
    ENetHost* host = nullptr;
    ENetPeer* server = nullptr;  // joiner: the connection to the host
    bool hosting = false;
    bool open = false;
    bool accepting = true;
    Net_session_desc desc{};
    std::vector<Player> roster;
    std::deque<Message> inbox;
    std::vector<Found_session> found;
    // Host: connections that have no player yet, with when they came.
    std::vector<std::pair<ENetPeer*, Clock::time_point>> unjoined;
    std::uint32_t next_id = 0;
    std::uint32_t dropped = 0;
    std::uint64_t frame_bytes = 0;  // frames handed to the transport
    std::uint64_t relayed = 0;      // host: the part of them passed on between other players
    // Host: a joiner's messages for other machines wait for plat_net_pass;
    // the one received last, while it waits.
    bool hold = false;
    Message passing;
    // Host: the welcomed joiners.
    std::vector<std::unique_ptr<Member>> members;
    std::uint32_t next_machine = 0;
    // Joiner: its machine, its links, the links it was offered and is to
    // make, the keys of links it is to take, and messages waiting for the host
    // to tell of their sender.
    std::uint32_t machine = 0;
    std::vector<Link> links;
    std::vector<Offer> offers;
    std::vector<Expected> expected;
    std::deque<Held> held;

    Join_state join = Join_state::idle;
    std::int32_t join_result = NET_OK;
    bool player_answered = false;
    std::int32_t player_result = NET_OK;
    std::uint32_t player_id = 0;
};

std::vector<Udp_net*> live;  // every play object of the process

std::uint32_t random_word()
{
    static std::mt19937 gen{std::random_device{}()};
    std::uint32_t v;
    do
        v = gen();
    while (v == 0);
    return v;
}

// A link's key, from the system's own source of randomness; never 0.
std::uint64_t random_key()
{
    std::random_device device;
    std::uint64_t v;
    do
        v = std::uint64_t(device()) << 32 | device();
    while (v == 0);
    return v;
}

bool enet_ready()
{
    static int state = 0;  // 0 untried, 1 ready, -1 failed
    if (state == 0) {
        state = enet_initialize() == 0 ? 1 : -1;
        if (state == 1)
            std::atexit(enet_deinitialize);
    }
    return state == 1;
}

void service(Udp_net& n);
void host_lost_peer(Udp_net& n, ENetPeer* peer);

// Keeps every play object serviced while a blocking call waits.
void wait_slice()
{
    plat_net_service_all();
    if (settings.wait_hook)
        settings.wait_hook();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

Player* find_player(Udp_net& n, std::uint32_t id)
{
    for (Player& p : n.roster)
        if (p.id == id)
            return &p;
    return nullptr;
}

Member* member_of(Udp_net& n, const ENetPeer* peer)
{
    for (auto& m : n.members)
        if (m->peer == peer)
            return m.get();
    return nullptr;
}

Member* find_member(Udp_net& n, std::uint32_t machine)
{
    for (auto& m : n.members)
        if (m->machine == machine)
            return m.get();
    return nullptr;
}

Link* link_of(Udp_net& n, const ENetPeer* peer)
{
    for (Link& l : n.links)
        if (l.peer == peer)
            return &l;
    return nullptr;
}

// Joiner: the link a message for that machine takes, or null (through the host).
Link* agreed_link(Udp_net& n, std::uint32_t machine)
{
    for (Link& l : n.links)
        if (l.state == Link_state::agreed && l.machine == machine)
            return &l;
    return nullptr;
}

bool has(const std::vector<std::uint32_t>& v, std::uint32_t x)
{
    return std::find(v.begin(), v.end(), x) != v.end();
}

void push_system(Udp_net& n, const Wire_writer& w)
{
    n.inbox.push_back({0, 0, w.data});
}

void push_add_player(Udp_net& n, const Player& p)
{
    Wire_writer w;
    w.u32(NET_SYS_ADD_PLAYER);
    w.u32(1);  // a player, not a group
    w.u32(p.id);
    w.text(p.second, NET_FIRST_NAME_ROOM);   // long name: the formal name
    w.text(p.first, NET_SECOND_NAME_ROOM);   // short name: the friendly name
    w.u32(n.desc.current_players);
    push_system(n, w);
}

void push_delete_player(Udp_net& n, std::uint32_t id)
{
    Wire_writer w;
    w.u32(NET_SYS_DELETE_PLAYER);
    w.u32(id);
    push_system(n, w);
}

void push_session_lost(Udp_net& n)
{
    Wire_writer w;
    w.u32(NET_SYS_SESSION_LOST);
    push_system(n, w);
}

void send_frame(Udp_net& n, ENetPeer* peer, std::uint8_t channel, const Wire_writer& w)
{
    n.frame_bytes += w.data.size();
    const enet_uint32 flags = channel == CHANNEL_RELIABLE ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED;
    ENetPacket* packet = enet_packet_create(w.data.data(), w.data.size(), flags);
    if (packet && enet_peer_send(peer, channel, packet) != 0)
        enet_packet_destroy(packet);
}

// Host: tells every joiner that has been welcomed, except one.
void tell_joiners(Udp_net& n, const Wire_writer& w, ENetPeer* except)
{
    for (std::size_t i = 0; i < n.host->peerCount; ++i) {
        ENetPeer* peer = &n.host->peers[i];
        if (peer->state == ENET_PEER_STATE_CONNECTED && peer->data && peer != except)
            send_frame(n, peer, CHANNEL_RELIABLE, w);
    }
}

void write_player_names(Wire_writer& w, const Player& p)
{
    w.u32(p.id);
    w.u32(p.machine);
    w.text(p.first, NET_FIRST_NAME_ROOM);
    w.text(p.second, NET_SECOND_NAME_ROOM);
}

bool read_player_names(Wire_reader& r, Player* p)
{
    r.u32(&p->id);
    r.u32(&p->machine);
    r.text(p->first, sizeof p->first);
    r.text(p->second, sizeof p->second);
    return r.ok;
}

Player make_player(std::uint32_t id, const char* first, const char* second, ENetPeer* peer, bool local,
                   std::uint32_t machine)
{
    Player p{};
    p.id = id;
    std::strncpy(p.first, first, NET_FIRST_NAME_ROOM - 1);
    std::strncpy(p.second, second, NET_SECOND_NAME_ROOM - 1);
    p.peer = peer;
    p.local = local;
    p.machine = machine;
    return p;
}

// Host: a player was added here or for a joiner.
void host_add_player(Udp_net& n, const Player& p)
{
    n.roster.push_back(p);
    n.desc.current_players = std::uint32_t(n.roster.size());
    Wire_writer w;
    w.u8('A');
    write_player_names(w, p);
    w.u32(n.desc.current_players);
    tell_joiners(n, w, p.peer);
    if (!p.local)
        push_add_player(n, p);
}

void host_remove_player(Udp_net& n, std::uint32_t id)
{
    auto it = std::find_if(n.roster.begin(), n.roster.end(), [&](const Player& p) { return p.id == id; });
    if (it == n.roster.end())
        return;
    const bool local = it->local;
    n.roster.erase(it);
    n.desc.current_players = std::uint32_t(n.roster.size());
    Wire_writer w;
    w.u8('X');
    w.u32(id);
    w.u32(n.desc.current_players);
    tell_joiners(n, w, nullptr);
    if (!local)
        push_delete_player(n, id);
}

std::uint32_t host_new_id(Udp_net& n)
{
    do
        ++n.next_id;
    while (n.next_id == 0 || find_player(n, n.next_id));
    return n.next_id;
}

// A maximum of 0, or one above what the provider takes, leaves the provider's
// own limit (so that the roster always fits in a welcome frame).
bool session_full(const Udp_net& n)
{
    const std::uint32_t max = n.desc.max_players;
    const std::uint32_t limit = max && max < NET_UDP_MAX_PLAYERS ? max : NET_UDP_MAX_PLAYERS;
    return n.roster.size() >= limit;
}

std::size_t players_of(const Udp_net& n, const ENetPeer* peer)
{
    return std::size_t(std::count_if(n.roster.begin(), n.roster.end(), [peer](const Player& p) { return p.peer == peer; }));
}

void forget_unjoined(Udp_net& n, const ENetPeer* peer)
{
    std::erase_if(n.unjoined, [peer](const auto& u) { return u.first == peer; });
}

// Host: drops the connections that have not joined in time (asked to join
// and been given a player).
void drop_late_joiners(Udp_net& n)
{
    const auto now = Clock::now();
    const auto deadline = std::chrono::milliseconds(settings.join_deadline_ms);
    for (auto it = n.unjoined.begin(); it != n.unjoined.end();) {
        if (now - it->second < deadline) {
            ++it;
            continue;
        }
        // Gone without an event: forgotten here, welcomed or not.
        ENetPeer* peer = it->first;
        it = n.unjoined.erase(it);
        host_lost_peer(n, peer);
        enet_peer_disconnect_now(peer, 0);
    }
}

// A transport host of the given peer places. It neither assembles nor queues
// more than the largest frame can need, and packs its datagrams with ENet's
// range coder: both ends of a connection must, since a packed datagram that a
// plain host receives (or one that does not unpack) is dropped. Null on failure.
ENetHost* make_host(const ENetAddress* address, std::size_t peers)
{
    ENetHost* host = enet_host_create(address, peers, 2, 0, 0);
    if (!host)
        return nullptr;
    host->maximumPacketSize = NET_UDP_MAX_FRAME;
    host->maximumWaitingData = WAITING_FRAMES * NET_UDP_MAX_FRAME;
    if (enet_host_compress_with_range_coder(host) != 0) {
        enet_host_destroy(host);
        return nullptr;
    }
    return host;
}

// Host, holding: a joiner's message comes here first, with the machines it
// is bound for; one to all comes here even without a player here.
void host_hold(Udp_net& n, std::uint32_t from, std::uint32_t to, std::uint8_t channel, const std::uint8_t* data,
               std::size_t length, ENetPeer* source)
{
    Message m{from, to, std::vector<std::uint8_t>(data, data + length), {}, channel};
    if (to == 0) {
        // The machines the sender has a link with have had it from the sender.
        const Member* sender = member_of(n, source);
        for (const auto& other : n.members)
            if (other->peer != source && other->peer->state == ENET_PEER_STATE_CONNECTED &&
                !(sender && has(sender->direct, other->machine)))
                m.onward.push_back(other->machine);
    } else {
        const Player* dest = find_player(n, to);
        if (!dest || (!dest->local && (!dest->peer || dest->peer == source)))
            return;
        if (!dest->local)
            m.onward.push_back(dest->machine);
    }
    n.inbox.push_back(std::move(m));
}

// Host: routes a message from a player (of this machine when source is null).
void host_route(Udp_net& n, std::uint32_t from, std::uint32_t to, std::uint8_t channel, const std::uint8_t* data,
                std::size_t length, ENetPeer* source)
{
    auto deliver_here = [&](std::uint32_t addressee) {
        n.inbox.push_back({from, addressee, std::vector<std::uint8_t>(data, data + length)});
    };
    if (source && n.hold) {
        host_hold(n, from, to, channel, data, length, source);
        return;
    }
    Wire_writer w;
    w.u8('M');
    w.u32(from);
    w.u32(to);
    w.bytes(data, length);
    // Counted as relayed when it came from another peer.
    auto to_peer = [&](ENetPeer* peer) {
        send_frame(n, peer, channel, w);
        if (source)
            n.relayed += w.data.size();
    };
    if (to == 0) {
        bool here = false;
        for (const Player& p : n.roster)
            if (p.local && p.id != from)
                here = true;
        if (here)
            deliver_here(0);
        // The machines the sender has a link with have had it from the sender.
        const Member* sender = source ? member_of(n, source) : nullptr;
        for (const auto& m : n.members)
            if (m->peer != source && m->peer->state == ENET_PEER_STATE_CONNECTED &&
                !(sender && has(sender->direct, m->machine)))
                to_peer(m->peer);
        return;
    }
    Player* dest = find_player(n, to);
    if (!dest)
        return;
    if (dest->local)
        deliver_here(to);
    else if (dest->peer && dest->peer != source)
        to_peer(dest->peer);
}

void host_frame(Udp_net& n, ENetPeer* peer, std::uint8_t channel, const std::uint8_t* data, std::size_t length)
{
    Wire_reader r{data + 1, length - 1};
    const bool welcomed = peer->data != nullptr;
    switch (data[0]) {
    case 'J': {
        std::uint32_t magic, session_id;
        Net_guid guid;
        r.u32(&magic);
        r.bytes(guid.bytes, 16);
        r.u32(&session_id);
        if (!r.ok || r.left || welcomed || magic != JOIN_MAGIC)
            break;
        std::int32_t refusal = NET_OK;
        if (session_id != n.desc.session_id || !(guid == n.desc.guid))
            refusal = NET_UNAVAILABLE;
        else if (!n.accepting || session_full(n))
            refusal = NET_ACCESS_DENIED;
        Wire_writer w;
        if (refusal != NET_OK) {
            w.u8('R');
            w.u32(std::uint32_t(refusal));
            send_frame(n, peer, CHANNEL_RELIABLE, w);
            enet_peer_disconnect_later(peer, 0);
            return;
        }
        auto member = std::make_unique<Member>();
        member->peer = peer;
        do
            ++n.next_machine;
        while (n.next_machine == 0 || find_member(n, n.next_machine));
        member->machine = n.next_machine;
        // The newcomer is to link with every joiner already here: each is told
        // the pair's key, and the newcomer is given it with the address.
        std::vector<Offer> offers;
        if (settings.direct)
            for (const auto& m : n.members) {
                const Offer o{m->machine, m->peer->address, random_key()};
                Wire_writer e;
                e.u8('E');
                e.u32(member->machine);
                e.bytes(&o.key, 8);
                send_frame(n, m->peer, CHANNEL_RELIABLE, e);
                offers.push_back(o);
                member->offered.push_back(m->machine);
            }
        peer->data = member.get();  // welcomed
        w.u8('W');
        std::uint8_t desc[NET_SESSION_DESC_BYTES];
        net_write_session_desc(n.desc, desc);
        w.bytes(desc, sizeof desc);
        w.u32(member->machine);
        w.u16(std::uint16_t(n.roster.size()));
        for (const Player& p : n.roster)
            write_player_names(w, p);
        w.u16(std::uint16_t(offers.size()));
        for (const Offer& o : offers) {
            w.u32(o.machine);
            w.bytes(&o.address.host, 4);
            w.u16(o.address.port);
            w.bytes(&o.key, 8);
        }
        n.members.push_back(std::move(member));
        send_frame(n, peer, CHANNEL_RELIABLE, w);
        return;
    }
    case 'C': {
        char first[NET_FIRST_NAME_ROOM], second[NET_SECOND_NAME_ROOM];
        r.text(first, sizeof first);
        r.text(second, sizeof second);
        if (!r.ok || r.left || !welcomed)
            break;
        Wire_writer w;
        w.u8('P');
        if (session_full(n) || !n.accepting || players_of(n, peer) >= NET_UDP_MAX_PLAYERS_PER_PEER) {
            w.u32(std::uint32_t(NET_CANT_CREATE_PLAYER));
            w.u32(0);
            send_frame(n, peer, CHANNEL_RELIABLE, w);
            return;
        }
        const Player p = make_player(host_new_id(n), first, second, peer, false, member_of(n, peer)->machine);
        forget_unjoined(n, peer);
        w.u32(std::uint32_t(NET_OK));
        w.u32(p.id);
        send_frame(n, peer, CHANNEL_RELIABLE, w);
        host_add_player(n, p);
        return;
    }
    case 'D': {
        std::uint32_t id;
        r.u32(&id);
        if (!r.ok || r.left)
            break;
        Player* p = find_player(n, id);
        if (!p || p->peer != peer)
            break;
        host_remove_player(n, id);
        return;
    }
    case 'M': {
        std::uint32_t from, to;
        r.u32(&from);
        r.u32(&to);
        if (!r.ok)
            break;
        Player* sender = find_player(n, from);
        if (!sender || sender->peer != peer)
            break;  // a joiner speaks only for its own players
        host_route(n, from, to, channel, r.p, r.left, peer);
        return;
    }
    case 'L': {
        Member* member = welcomed ? member_of(n, peer) : nullptr;
        std::uint16_t count;
        r.u16(&count);
        if (!r.ok || r.left != std::size_t(count) * 4 || !member || member->reported)
            break;
        std::vector<std::uint32_t> linked(count);
        for (std::uint32_t& m : linked)
            r.u32(&m);
        member->reported = true;
        // Only the pairs it was offered; each other end hears whether its link is used.
        for (std::uint32_t machine : member->offered) {
            Member* other = find_member(n, machine);
            if (!other)
                continue;
            const bool used = has(linked, machine);
            if (used) {
                member->direct.push_back(machine);
                other->direct.push_back(member->machine);
            }
            Wire_writer g;
            g.u8('G');
            g.u32(member->machine);
            g.u8(used ? 1 : 0);
            send_frame(n, other->peer, CHANNEL_RELIABLE, g);
        }
        return;
    }
    case 'U': {
        Member* member = welcomed ? member_of(n, peer) : nullptr;
        std::uint32_t machine;
        r.u32(&machine);
        if (!r.ok || r.left || !member)
            break;
        // Both ends may say so; the first makes the pair go through the host.
        if (Member* other = find_member(n, machine); other && has(member->direct, machine)) {
            std::erase(member->direct, machine);
            std::erase(other->direct, member->machine);
            Wire_writer g;
            g.u8('G');
            g.u32(member->machine);
            g.u8(0);
            send_frame(n, other->peer, CHANNEL_RELIABLE, g);
        }
        return;
    }
    default:
        break;
    }
    ++n.dropped;
}

// Joiner: links that said a key the host told of are verified and answered.
void match_links(Udp_net& n)
{
    for (Link& l : n.links) {
        if (l.state != Link_state::waiting || !l.key)
            continue;
        auto e = std::find_if(n.expected.begin(), n.expected.end(), [&](const Expected& x) { return x.key == l.key; });
        if (e == n.expected.end())
            continue;
        l.machine = e->machine;
        l.state = Link_state::verified;
        n.expected.erase(e);
        Wire_writer w;
        w.u8('K');
        send_frame(n, l.peer, CHANNEL_RELIABLE, w);
    }
}

// Joiner: forgets a link; when the pair used it, the host is told, and the
// pair's messages go through the host from now on.
void drop_link(Udp_net& n, ENetPeer* peer, bool tell_host)
{
    Link* l = link_of(n, peer);
    if (!l)
        return;
    if (tell_host && l->state == Link_state::agreed && n.server) {
        Wire_writer w;
        w.u8('U');
        w.u32(l->machine);
        send_frame(n, n.server, CHANNEL_RELIABLE, w);
    }
    if (peer->state != ENET_PEER_STATE_DISCONNECTED)
        enet_peer_disconnect_now(peer, 0);
    n.links.erase(n.links.begin() + (l - n.links.data()));
}

// Joiner: the held messages of a player the host has now told of, in the
// order they came; those of another machine are dropped.
void release_held(Udp_net& n, const Player& p)
{
    for (auto it = n.held.begin(); it != n.held.end();) {
        if (it->message.from != p.id) {
            ++it;
            continue;
        }
        if (it->machine == p.machine)
            n.inbox.push_back(std::move(it->message));
        else
            ++n.dropped;
        it = n.held.erase(it);
    }
}

// Joiner: links that never said a known key, keys never used and held
// messages nobody was told of go in time.
void expire_links(Udp_net& n)
{
    const auto now = Clock::now();
    const auto deadline = std::chrono::milliseconds(settings.join_deadline_ms);
    for (std::size_t i = 0; i < n.links.size();)
        if (n.links[i].state == Link_state::waiting && now - n.links[i].since >= deadline)
            drop_link(n, n.links[i].peer, false);
        else
            ++i;
    std::erase_if(n.expected, [&](const Expected& e) { return now - e.since >= 2 * deadline + std::chrono::milliseconds(WAIT_MS); });
    while (!n.held.empty() && now - n.held.front().since >= std::chrono::milliseconds(HELD_MS)) {
        n.held.pop_front();
        ++n.dropped;
    }
}

void joiner_frame(Udp_net& n, const std::uint8_t* data, std::size_t length, std::uint8_t channel)
{
    Wire_reader r{data + 1, length - 1};
    switch (data[0]) {
    case 'W': {
        if (n.join != Join_state::asked)
            break;
        Net_session_desc desc;
        if (!net_read_session_desc(r.p, r.left, &desc))
            break;
        r.p += NET_SESSION_DESC_BYTES;
        r.left -= NET_SESSION_DESC_BYTES;
        std::uint32_t machine;
        std::uint16_t count;
        r.u32(&machine);
        r.u16(&count);
        if (!r.ok || machine == 0 || r.left < std::size_t(count) * ROSTER_ENTRY_BYTES + 2)
            break;
        std::vector<Player> roster;
        for (std::uint16_t i = 0; i < count; ++i) {
            Player p{};
            read_player_names(r, &p);
            if (p.id && p.machine != machine && std::none_of(roster.begin(), roster.end(), [&](const Player& q) {
                    return q.id == p.id;
                }))
                roster.push_back(p);
        }
        std::uint16_t links;
        r.u16(&links);
        if (!r.ok || links > NET_UDP_MAX_PLAYERS || r.left != std::size_t(links) * OFFER_BYTES)
            break;
        std::vector<Offer> offers;
        for (std::uint16_t i = 0; i < links; ++i) {
            Offer o{};
            r.u32(&o.machine);
            r.bytes(&o.address.host, 4);
            r.u16(&o.address.port);
            r.bytes(&o.key, 8);
            if (o.machine && o.machine != machine && o.key && o.address.port)
                offers.push_back(o);
        }
        n.roster = std::move(roster);
        n.machine = machine;
        if (settings.direct)
            n.offers = std::move(offers);
        n.desc = desc;
        n.join = Join_state::welcomed;
        // The session is open from here: the players added, the messages and
        // a lost link that follow the welcome in this same service pass
        // belong to it.
        n.open = true;
        return;
    }
    case 'R': {
        std::uint32_t code;
        r.u32(&code);
        if (!r.ok || r.left || n.join != Join_state::asked)
            break;
        n.join_result = std::int32_t(code) != NET_OK ? std::int32_t(code) : NET_GENERIC;
        n.join = Join_state::refused;
        return;
    }
    case 'P': {
        std::uint32_t code, id;
        r.u32(&code);
        r.u32(&id);
        if (!r.ok || r.left || !n.open || n.player_answered)
            break;
        n.player_result = std::int32_t(code);
        n.player_id = id;
        if (n.player_result == NET_OK && (id == 0 || find_player(n, id)))
            n.player_result = NET_CANT_CREATE_PLAYER;
        n.player_answered = true;
        return;
    }
    case 'A': {
        Player p{};
        std::uint32_t current;
        read_player_names(r, &p);
        r.u32(&current);
        if (!r.ok || r.left || !n.open || p.id == 0 || find_player(n, p.id))
            break;
        n.roster.push_back(p);
        n.desc.current_players = current;
        push_add_player(n, p);
        release_held(n, p);
        return;
    }
    case 'E': {
        Expected e{};
        r.u32(&e.machine);
        r.bytes(&e.key, 8);
        if (!r.ok || r.left || !n.open || e.machine == 0 || e.machine == n.machine || e.key == 0)
            break;
        if (n.expected.size() >= NET_UDP_MAX_PLAYERS)
            n.expected.erase(n.expected.begin());
        e.since = Clock::now();
        n.expected.push_back(e);
        match_links(n);
        return;
    }
    case 'G': {
        std::uint32_t machine;
        std::uint8_t used;
        r.u32(&machine);
        r.u8(&used);
        if (!r.ok || r.left || !n.open)
            break;
        for (Link& l : n.links)
            if (l.machine == machine && (l.state == Link_state::verified || l.state == Link_state::agreed)) {
                if (used)
                    l.state = Link_state::agreed;
                else
                    drop_link(n, l.peer, false);
                break;
            }
        return;
    }
    case 'X': {
        std::uint32_t id, current;
        r.u32(&id);
        r.u32(&current);
        if (!r.ok || r.left || !n.open)
            break;
        Player* p = find_player(n, id);
        if (!p || p->local)
            break;
        n.roster.erase(n.roster.begin() + (p - n.roster.data()));
        n.desc.current_players = current;
        push_delete_player(n, id);
        return;
    }
    case 'M': {
        std::uint32_t from, to;
        r.u32(&from);
        r.u32(&to);
        if (!r.ok || !n.open || from == 0)
            break;
        n.inbox.push_back({from, to, std::vector<std::uint8_t>(r.p, r.p + r.left)});
        return;
    }
    default:
        break;
    }
    (void)channel;
    ++n.dropped;
}

// Joiner: a frame on a link with another joiner.
void link_frame(Udp_net& n, Link& link, const std::uint8_t* data, std::size_t length)
{
    Wire_reader r{data + 1, length - 1};
    switch (data[0]) {
    case 'H': {
        std::uint64_t key;
        r.bytes(&key, 8);
        if (!r.ok || r.left || key == 0 || link.state != Link_state::waiting || link.key)
            break;
        link.key = key;
        match_links(n);
        return;
    }
    case 'K':
        if (r.left || link.state != Link_state::calling)
            break;
        link.state = Link_state::verified;
        return;
    case 'M': {
        std::uint32_t from, to;
        r.u32(&from);
        r.u32(&to);
        if (!r.ok || !n.open || from == 0 ||
            (link.state != Link_state::verified && link.state != Link_state::agreed))
            break;
        const Player* addressee = to ? find_player(n, to) : nullptr;
        if (to && !(addressee && addressee->local))
            break;
        Message m{from, to, std::vector<std::uint8_t>(r.p, r.p + r.left)};
        if (const Player* sender = find_player(n, from)) {
            if (sender->local || sender->machine != link.machine)
                break;  // a machine speaks only for its own players
            n.inbox.push_back(std::move(m));
            return;
        }
        // The host has not told of this player yet.
        if (n.held.size() >= HELD_MAX) {
            n.held.pop_front();
            ++n.dropped;
        }
        n.held.push_back({link.machine, std::move(m), Clock::now()});
        return;
    }
    default:
        break;
    }
    ++n.dropped;
}

void host_lost_peer(Udp_net& n, ENetPeer* peer)
{
    std::vector<std::uint32_t> gone;
    for (const Player& p : n.roster)
        if (p.peer == peer)
            gone.push_back(p.id);
    for (std::uint32_t id : gone)
        host_remove_player(n, id);
    if (const Member* m = member_of(n, peer)) {
        const std::uint32_t machine = m->machine;
        std::erase_if(n.members, [peer](const auto& e) { return e->peer == peer; });
        for (auto& other : n.members)
            std::erase(other->direct, machine);
    }
    peer->data = nullptr;
}

bool is_query(const std::uint8_t* data, std::size_t length)
{
    return length == QUERY_BYTES && std::memcmp(data, QUERY_MAGIC, 4) == 0;
}

// A host's answer to a discovery query; false when it gets none.
bool answer_query(const Udp_net& n, const std::uint8_t* data, std::size_t length, Wire_writer* answer)
{
    if (!is_query(data, length) || !n.hosting || !n.open || data[4] != 1)
        return false;
    Net_guid guid;
    std::memcpy(guid.bytes, data + 5, 16);
    if (!net_guid_is_null(guid) && !(guid == n.desc.guid))
        return false;
    answer->bytes(ANSWER_MAGIC, 4);
    std::uint8_t desc[NET_SESSION_DESC_BYTES];
    net_write_session_desc(n.desc, desc);
    answer->bytes(desc, sizeof desc);
    answer->u16(n.host ? n.host->address.port : 0);
    answer->u8(n.accepting && !session_full(n) ? 1 : 0);
    return true;
}

struct Answer {
    Net_session_desc desc;
    std::uint16_t port;
    std::uint8_t accepting;
};

// A discovery answer as enumeration reads it; false when malformed.
bool read_answer(const std::uint8_t* data, std::size_t length, Answer* out)
{
    if (length != ANSWER_BYTES || std::memcmp(data, ANSWER_MAGIC, 4) != 0)
        return false;
    if (!net_read_session_desc(data + 4, NET_SESSION_DESC_BYTES, &out->desc))
        return false;
    Wire_reader tail{data + 4 + NET_SESSION_DESC_BYTES, length - 4 - NET_SESSION_DESC_BYTES};
    tail.u16(&out->port);
    tail.u8(&out->accepting);
    return tail.ok && !tail.left;
}

// Discovery queries reach the host's socket before ENet does.
int ENET_CALLBACK intercept(ENetHost* host, ENetEvent*)
{
    const std::uint8_t* data = host->receivedData;
    const std::size_t length = host->receivedDataLength;
    if (!is_query(data, length))
        return 0;
    for (Udp_net* n : live) {
        Wire_writer w;
        if (n->host == host && answer_query(*n, data, length, &w)) {
            ENetBuffer buffer{w.data.data(), w.data.size()};
            enet_socket_send(host->socket, &host->receivedAddress, &buffer, 1);
        }
    }
    return 1;
}

// ENet's packet throttle drops a share of the unguaranteed messages to a
// peer whenever a round trip takes longer than the lowest of late: on a busy
// machine or a jittery network that cost the copies their updates (and a
// flooding peer, which slows the host's round trips, could cut the fair
// players off each other). The game's unguaranteed traffic is small and
// bounded already, so the throttle is held where it starts: nothing dropped.
// Both ends of a connection take the setting.
void keep_every_unguaranteed_message(ENetPeer* peer)
{
    enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_ACCELERATION, 0);
}

void service(Udp_net& n)
{
    if (!n.host)
        return;
    ENetEvent ev;
    while (n.host && enet_host_service(n.host, &ev, 0) > 0) {
        switch (ev.type) {
        case ENET_EVENT_TYPE_CONNECT:
            keep_every_unguaranteed_message(ev.peer);
            if (n.hosting) {
                ev.peer->data = nullptr;  // not welcomed until it asks to join
                n.unjoined.emplace_back(ev.peer, Clock::now());
            }
            else if (ev.peer == n.server) {
                if (n.join == Join_state::connecting) {
                    Wire_writer w;
                    w.u8('J');
                    w.u32(JOIN_MAGIC);
                    w.bytes(n.desc.guid.bytes, 16);
                    w.u32(n.desc.session_id);
                    send_frame(n, n.server, CHANNEL_RELIABLE, w);
                    n.join = Join_state::asked;
                }
            } else if (Link* l = link_of(n, ev.peer); l && l->state == Link_state::calling) {
                Wire_writer w;
                w.u8('H');
                w.bytes(&l->key, 8);
                send_frame(n, l->peer, CHANNEL_RELIABLE, w);
            } else if (!l && n.open) {
                // Another joiner, or anyone: it has the join deadline to say a known key.
                n.links.push_back({ev.peer, 0, 0, Link_state::waiting, false, Clock::now()});
            } else if (!l) {
                enet_peer_disconnect_now(ev.peer, 0);
            }
            break;
        case ENET_EVENT_TYPE_RECEIVE: {
            const std::uint8_t* data = ev.packet->data;
            const std::size_t length = ev.packet->dataLength;
            if (length == 0 || length > NET_UDP_MAX_FRAME)
                ++n.dropped;
            else if (n.hosting)
                host_frame(n, ev.peer, ev.channelID, data, length);
            else if (ev.peer == n.server)
                joiner_frame(n, data, length, ev.channelID);
            else if (Link* l = link_of(n, ev.peer))
                link_frame(n, *l, data, length);
            else
                ++n.dropped;
            enet_packet_destroy(ev.packet);
            break;
        }
        case ENET_EVENT_TYPE_DISCONNECT:
            if (n.hosting) {
                forget_unjoined(n, ev.peer);
                host_lost_peer(n, ev.peer);
            }
            else if (ev.peer == n.server) {
                n.server = nullptr;
                if (n.open)
                    push_session_lost(n);
                else if (n.join == Join_state::connecting || n.join == Join_state::asked) {
                    n.join = Join_state::failed;
                    n.join_result = NET_NO_CONNECTION;
                }
            } else {
                drop_link(n, ev.peer, true);
            }
            break;
        default:
            break;
        }
    }
    if (n.host && n.hosting)
        drop_late_joiners(n);
    else if (n.host)
        expire_links(n);
}

void close_session(Udp_net& n)
{
    if (n.host) {
        for (std::size_t i = 0; i < n.host->peerCount; ++i)
            if (n.host->peers[i].state != ENET_PEER_STATE_DISCONNECTED)
                enet_peer_disconnect_now(&n.host->peers[i], 0);
        enet_host_flush(n.host);
        enet_host_destroy(n.host);
    }
    n.host = nullptr;
    n.server = nullptr;
    n.hosting = false;
    n.open = false;
    n.accepting = true;
    n.roster.clear();
    n.inbox.clear();
    n.unjoined.clear();
    n.join = Join_state::idle;
    n.frame_bytes = 0;
    n.relayed = 0;
    n.passing = {};
    n.members.clear();
    n.machine = 0;
    n.links.clear();
    n.offers.clear();
    n.expected.clear();
    n.held.clear();
}

bool parse_target(const std::string& item, ENetAddress* address)
{
    std::string name = item;
    address->port = settings.port;
    const auto colon = item.rfind(':');
    if (colon != std::string::npos) {
        name = item.substr(0, colon);
        char* end = nullptr;
        const long port = std::strtol(item.c_str() + colon + 1, &end, 10);
        if (*end || port <= 0 || port > 65535)
            return false;
        address->port = std::uint16_t(port);
    }
    return !name.empty() && enet_address_set_host(address, name.c_str()) == 0;
}

std::vector<ENetAddress> targets()
{
    std::vector<ENetAddress> out;
    std::string item;
    auto flush = [&] {
        ENetAddress a;
        if (!item.empty() && parse_target(item, &a))
            out.push_back(a);
        item.clear();
    };
    for (char c : settings.addresses) {
        if (c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\n')
            flush();
        else
            item += c;
    }
    flush();
    return out;
}

bool same_address(const ENetAddress& a, const ENetAddress& b)
{
    return a.host == b.host && a.port == b.port;
}

// --- the operations --------------------------------------------------------

std::int32_t udp_close(void* impl);

void* udp_create()
{
    if (!enet_ready())
        return nullptr;
    auto* n = new Udp_net;
    live.push_back(n);
    return n;
}

void udp_release(void* impl)
{
    auto* n = static_cast<Udp_net*>(impl);
    if (n->open)
        udp_close(n);
    close_session(*n);
    live.erase(std::remove(live.begin(), live.end(), n), live.end());
    delete n;
}

std::int32_t udp_close(void* impl)
{
    auto* n = static_cast<Udp_net*>(impl);
    if (!n->open)
        return NET_NO_CONNECTION;
    // Goodbyes that wait for what was already sent to be delivered; the
    // connections go after a short wait regardless.
    const auto until = Clock::now() + std::chrono::milliseconds(300);
    if (n->hosting || n->server) {
        for (std::size_t i = 0; i < n->host->peerCount; ++i)
            if (n->host->peers[i].state == ENET_PEER_STATE_CONNECTED)
                enet_peer_disconnect_later(&n->host->peers[i], 0);
        // The count of connected peers drops at once; their states tell when
        // the goodbyes were acknowledged. A joiner waits for the host's and
        // its links'.
        auto parting = [n] {
            if (!n->hosting && !n->server)
                return false;
            for (std::size_t i = 0; i < n->host->peerCount; ++i)
                if (n->host->peers[i].state != ENET_PEER_STATE_DISCONNECTED)
                    return true;
            return false;
        };
        while (parting() && Clock::now() < until)
            wait_slice();
    }
    close_session(*n);
    return NET_OK;
}

bool is_loopback(const ENetAddress& a)
{
    return reinterpret_cast<const std::uint8_t*>(&a.host)[0] == 127;
}

// Joiner, just welcomed: connects to every joiner it was offered, waits a
// bounded time for each to know its key, and tells the host which links it
// made. Those not made in time are given up: that pair goes through the host.
void make_links(Udp_net& n)
{
    const auto now = Clock::now();
    for (const Offer& o : n.offers) {
        ENetAddress at = o.address;
        // An address the host reaches on its own machine is the host's, seen from here.
        if (is_loopback(at) && n.server && !is_loopback(n.server->address))
            at.host = n.server->address.host;
        if (ENetPeer* peer = enet_host_connect(n.host, &at, 2, 0))
            n.links.push_back({peer, o.machine, o.key, Link_state::calling, true, now});
    }
    n.offers.clear();
    const auto until = now + std::chrono::milliseconds(std::min<std::uint32_t>(1000, settings.join_deadline_ms / 3));
    auto calling = [&n] {
        return std::any_of(n.links.begin(), n.links.end(),
                           [](const Link& l) { return l.caller && l.state == Link_state::calling; });
    };
    while (n.server && calling() && Clock::now() < until)
        wait_slice();
    if (!n.server)
        return;
    // The links this machine made that the other end knew; the rest are given up.
    std::vector<std::uint32_t> made;
    for (std::size_t i = 0; i < n.links.size();) {
        Link& l = n.links[i];
        if (l.caller && l.state == Link_state::calling) {
            drop_link(n, l.peer, false);
            continue;
        }
        if (l.caller && l.state == Link_state::verified) {
            l.state = Link_state::agreed;
            made.push_back(l.machine);
        }
        ++i;
    }
    Wire_writer w;
    w.u8('L');
    w.u16(std::uint16_t(made.size()));
    for (std::uint32_t m : made)
        w.u32(m);
    send_frame(n, n.server, CHANNEL_RELIABLE, w);
}

std::int32_t udp_open(void* impl, const Net_session_desc* desc, std::uint32_t flags)
{
    auto* n = static_cast<Udp_net*>(impl);
    if (n->open)
        return NET_INVALID_PARAMS;
    if (flags == NET_OPEN_CREATE) {
        ENetAddress address{ENET_HOST_ANY, settings.port};
        n->host = make_host(&address, NET_UDP_MAX_PLAYERS);
        if (!n->host)
            return NET_CANT_CREATE_SESSION;
        n->host->intercept = intercept;
        n->hosting = true;
        n->desc = *desc;
        n->desc.size = NET_SESSION_DESC_BYTES;
        n->desc.session_id = random_word();
        n->desc.current_players = 0;
        n->desc.name[sizeof n->desc.name - 1] = 0;
        n->next_id = random_word() & 0x00FFFFFFu;
        n->accepting = true;
        n->open = true;
        return NET_OK;
    }
    const Found_session* where = nullptr;
    for (const Found_session& f : n->found)
        if (f.session_id == desc->session_id)
            where = &f;
    if (!where)
        return NET_UNAVAILABLE;
    // Bound to a port of its own, so that the other joiners can connect to it.
    ENetAddress any{ENET_HOST_ANY, 0};
    n->host = make_host(&any, JOINER_PEERS);
    if (!n->host)
        return NET_NO_CONNECTION;
    n->desc = *desc;
    n->join = Join_state::connecting;
    n->join_result = NET_OK;
    n->server = enet_host_connect(n->host, &where->address, 2, 0);
    if (!n->server) {
        close_session(*n);
        return NET_NO_CONNECTION;
    }
    const auto until = Clock::now() + std::chrono::milliseconds(WAIT_MS);
    while ((n->join == Join_state::connecting || n->join == Join_state::asked) && Clock::now() < until) {
        wait_slice();
    }
    if (n->join == Join_state::welcomed) {
        n->join = Join_state::idle;
        make_links(*n);
        return n->server ? NET_OK : NET_NO_CONNECTION;
    }
    const std::int32_t result =
        n->join == Join_state::connecting || n->join == Join_state::asked ? NET_TIMED_OUT : n->join_result;
    close_session(*n);
    return result;
}

std::int32_t udp_create_player(void* impl, std::uint32_t* id, const char* first, const char* second)
{
    auto* n = static_cast<Udp_net*>(impl);
    *id = 0;
    if (!n->open)
        return NET_NO_CONNECTION;
    if (n->hosting) {
        if (session_full(*n))
            return NET_CANT_CREATE_PLAYER;
        const Player p = make_player(host_new_id(*n), first, second, nullptr, true, 0);
        host_add_player(*n, p);
        *id = p.id;
        return NET_OK;
    }
    Wire_writer w;
    w.u8('C');
    w.text(first, NET_FIRST_NAME_ROOM);
    w.text(second, NET_SECOND_NAME_ROOM);
    n->player_answered = false;
    send_frame(*n, n->server, CHANNEL_RELIABLE, w);
    enet_host_flush(n->host);
    const auto until = Clock::now() + std::chrono::milliseconds(WAIT_MS);
    while (!n->player_answered && n->server && Clock::now() < until)
        wait_slice();
    if (!n->player_answered)
        return n->server ? NET_TIMED_OUT : NET_NO_CONNECTION;
    n->player_answered = false;
    if (n->player_result != NET_OK)
        return n->player_result;
    n->roster.push_back(make_player(n->player_id, first, second, nullptr, true, n->machine));
    *id = n->player_id;
    return NET_OK;
}

std::int32_t udp_destroy_player(void* impl, std::uint32_t id)
{
    auto* n = static_cast<Udp_net*>(impl);
    if (!n->open)
        return NET_NO_CONNECTION;
    Player* p = find_player(*n, id);
    if (p && !p->local && n->hosting && p->peer) {
        // The host sends a joiner's machine away, with every player of it.
        ENetPeer* peer = p->peer;
        forget_unjoined(*n, peer);
        host_lost_peer(*n, peer);
        enet_peer_disconnect_now(peer, 0);
        return NET_OK;
    }
    if (!p || !p->local)
        return NET_INVALID_PLAYER;
    if (n->hosting) {
        host_remove_player(*n, id);
    } else {
        n->roster.erase(n->roster.begin() + (p - n->roster.data()));
        if (n->server) {
            Wire_writer w;
            w.u8('D');
            w.u32(id);
            send_frame(*n, n->server, CHANNEL_RELIABLE, w);
            enet_host_flush(n->host);
        }
    }
    return NET_OK;
}

std::int32_t udp_enable_new_players(void* impl, bool enable)
{
    auto* n = static_cast<Udp_net*>(impl);
    if (!n->open)
        return NET_NO_CONNECTION;
    if (!n->hosting)
        return NET_UNSUPPORTED;
    n->accepting = enable;
    return NET_OK;
}

std::int32_t udp_enum_players(void* impl, std::uint32_t session_id, Net_player_callback callback, void* context,
                              std::uint32_t flags)
{
    auto* n = static_cast<Udp_net*>(impl);
    // The players of a session not joined are not asked for.
    if (session_id != 0)
        return NET_NO_PLAYERS;
    if (!n->open)
        return NET_NO_CONNECTION;
    if (n->roster.empty())
        return NET_NO_PLAYERS;
    const std::vector<Player> copy = n->roster;
    for (const Player& p : copy)
        if (!callback(p.id, p.first, p.second, flags | (p.machine == 0 ? NET_PLAYER_SESSION_HOST : 0), context))
            break;
    return NET_OK;
}

std::int32_t udp_enum_sessions(void* impl, const Net_session_desc* desc, std::uint32_t timeout_ms,
                               Net_session_callback callback, void* context, std::uint32_t flags)
{
    auto* n = static_cast<Udp_net*>(impl);
    const std::vector<ENetAddress> asked = targets();
    ENetSocket sock = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if (sock == ENET_SOCKET_NULL)
        return NET_NO_CONNECTION;
    enet_socket_set_option(sock, ENET_SOCKOPT_NONBLOCK, 1);
    Wire_writer q;
    q.bytes(QUERY_MAGIC, 4);
    q.u8(1);
    q.bytes(desc->guid.bytes, 16);
    q.data.resize(QUERY_BYTES, 0);
    ENetBuffer query{q.data.data(), q.data.size()};
    for (const ENetAddress& a : asked)
        enet_socket_send(sock, &a, &query, 1);
    if (settings.broadcast) {
        enet_socket_set_option(sock, ENET_SOCKOPT_BROADCAST, 1);
        ENetAddress all{ENET_HOST_BROADCAST, settings.port};
        enet_socket_send(sock, &all, &query, 1);
    }

    n->found.clear();
    std::vector<ENetAddress> answered;
    bool go_on = true;
    const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (go_on && Clock::now() < until) {
        // With a fixed list, stop once every address has answered.
        if (!settings.broadcast && answered.size() >= asked.size())
            break;
        wait_slice();
        for (;;) {
            std::uint8_t data[ANSWER_BYTES + 1];
            ENetBuffer buffer{data, sizeof data};
            ENetAddress from;
            const int got = enet_socket_receive(sock, &from, &buffer, 1);
            if (got <= 0)
                break;
            Answer answer;
            if (!read_answer(data, std::size_t(got), &answer)) {
                ++n->dropped;
                continue;
            }
            const Net_session_desc& found = answer.desc;
            if (std::none_of(answered.begin(), answered.end(), [&](const ENetAddress& a) { return same_address(a, from); }))
                answered.push_back(from);
            if (!net_guid_is_null(desc->guid) && !(found.guid == desc->guid))
                continue;
            if ((flags & NET_ENUM_AVAILABLE) && !answer.accepting)
                continue;
            const bool known = std::any_of(n->found.begin(), n->found.end(),
                                           [&](const Found_session& f) { return f.session_id == found.session_id; });
            if (known)
                continue;
            ENetAddress at = from;
            at.port = answer.port;
            n->found.push_back({found.session_id, at});
            if (!callback(&found, context, 0)) {
                go_on = false;
                break;
            }
        }
    }
    enet_socket_destroy(sock);
    if (go_on)
        callback(nullptr, context, NET_ENUM_TIMED_OUT);
    return n->found.empty() ? NET_NO_SESSIONS : NET_OK;
}

std::int32_t udp_get_caps(void*, Net_caps* caps)
{
    *caps = Net_caps{};
    caps->size = sizeof(Net_caps);
    caps->max_buffer_size = NET_UDP_MAX_BUFFER;
    caps->max_queue_size = 0;
    caps->max_players = NET_UDP_MAX_PLAYERS;
    caps->hundreds_baud = 1000000;
    caps->latency = 10;
    return NET_OK;
}

std::int32_t udp_get_player_caps(void* impl, std::uint32_t id, Net_caps* caps)
{
    auto* n = static_cast<Udp_net*>(impl);
    if (!find_player(*n, id))
        return NET_INVALID_PLAYER;
    udp_get_caps(impl, caps);
    return NET_OK;
}

std::int32_t udp_receive(void* impl, std::uint32_t* from, std::uint32_t* to, std::uint32_t, void* buffer,
                         std::uint32_t* length)
{
    auto* n = static_cast<Udp_net*>(impl);
    if (!n->host)
        return NET_NO_CONNECTION;
    // A held message not passed on by now goes no further.
    n->passing = {};
    if (n->inbox.empty())
        service(*n);
    if (n->inbox.empty())
        return NET_NO_MESSAGES;
    Message& m = n->inbox.front();
    const auto size = std::uint32_t(m.bytes.size());
    if (size > *length) {
        *length = size;
        return NET_BUFFER_TOO_SMALL;
    }
    *from = m.from;
    *to = m.to;
    *length = size;
    if (size)
        std::memcpy(buffer, m.bytes.data(), size);
    n->passing = std::move(m);
    n->inbox.pop_front();
    return NET_OK;
}

std::int32_t udp_send(void* impl, std::uint32_t from, std::uint32_t to, std::uint32_t flags, const void* data,
                      std::uint32_t length)
{
    auto* n = static_cast<Udp_net*>(impl);
    if (!n->open)
        return NET_NO_CONNECTION;
    if (length > NET_UDP_MAX_MESSAGE)
        return NET_INVALID_PARAMS;
    if (flags & ~(NET_SEND_GUARANTEED | NET_SEND_HIGH_PRIORITY | NET_SEND_TRY_ONCE))
        return NET_INVALID_FLAGS;
    Player* sender = find_player(*n, from);
    if (!sender || !sender->local || (to != 0 && !find_player(*n, to)))
        return NET_INVALID_PLAYER;
    const std::uint8_t channel =
        flags & (NET_SEND_GUARANTEED | NET_SEND_HIGH_PRIORITY) ? CHANNEL_RELIABLE : CHANNEL_UNSEQUENCED;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (n->hosting) {
        host_route(*n, from, to, channel, bytes, length, nullptr);
    } else {
        if (!n->server)
            return NET_NO_CONNECTION;
        Wire_writer w;
        w.u8('M');
        w.u32(from);
        w.u32(to);
        w.bytes(bytes, length);
        // To all: every linked machine directly, the host for itself and the
        // rest. To one: directly when its machine is linked.
        Link* link = to ? agreed_link(*n, find_player(*n, to)->machine) : nullptr;
        if (to == 0)
            for (const Link& l : n->links)
                if (l.state == Link_state::agreed)
                    send_frame(*n, l.peer, channel, w);
        send_frame(*n, link ? link->peer : n->server, channel, w);
    }
    // It leaves with the flush or the next service, in one datagram with the
    // rest for that machine.
    return NET_OK;
}

std::int32_t udp_flush(void* impl)
{
    auto* n = static_cast<Udp_net*>(impl);
    if (!n->host)
        return NET_NO_CONNECTION;
    enet_host_flush(n->host);
    return NET_OK;
}

const Net_ops udp_ops = {
    udp_create,        udp_release,     udp_close,        udp_create_player,   udp_destroy_player,
    udp_enable_new_players, udp_enum_players, udp_enum_sessions, udp_get_caps, udp_get_player_caps,
    udp_open,          udp_receive,     udp_send,         udp_flush,
};

// ---- the readers fed directly, for the fuzz targets

Udp_net probe_host, probe_joiner;
Net_probe_side probe_side = Net_probe_side::host;
constexpr std::uint32_t PROBE_MACHINE = 2;   // the joiner's
constexpr std::uint32_t PROBE_OTHER = 3;     // the machine at the far end of its link
constexpr std::uint32_t PROBE_OTHER_PLAYER = 30;

}  // namespace

bool net_udp_probe_start(Net_probe_side side)
{
    probe_side = side;
    if (side != Net_probe_side::host) {
        Udp_net& n = probe_joiner;
        if (!n.host) {
            if (!enet_ready() || !(n.host = make_host(nullptr, 2)))
                return false;
        }
        n.roster.clear();
        n.inbox.clear();
        n.links.clear();
        n.expected.clear();
        n.held.clear();
        n.offers.clear();
        n.player_answered = false;
        n.open = false;
        n.join = Join_state::asked;
        if (side == Net_probe_side::link) {
            // Joined, with a player here and one of the linked machine's the
            // host told of; the link's peer place is never connected, so what
            // goes back on it is dropped unsent.
            n.open = true;
            n.join = Join_state::idle;
            n.machine = PROBE_MACHINE;
            n.roster.push_back(make_player(20, "here", "h", nullptr, true, PROBE_MACHINE));
            n.roster.push_back(make_player(PROBE_OTHER_PLAYER, "there", "t", nullptr, false, PROBE_OTHER));
            n.links.push_back({&n.host->peers[0], 0, 0, Link_state::waiting, false, Clock::now()});
            n.expected.push_back({PROBE_OTHER, 0x0102030405060708ull, Clock::now()});
        }
        return true;
    }
    Udp_net& n = probe_host;
    if (!n.host) {
        if (!enet_ready() || !(n.host = make_host(nullptr, 2)))
            return false;
        n.hosting = true;
        n.open = true;
        n.desc.size = NET_SESSION_DESC_BYTES;
        n.desc.session_id = 1;
        n.desc.max_players = 8;
        n.roster.push_back(make_player(host_new_id(n), "host", "h", nullptr, true, 0));
    }
    // The first peer place stands for the joiner; it is never connected, so
    // whatever the host answers it is dropped unsent.
    ENetPeer* peer = &n.host->peers[0];
    host_lost_peer(n, peer);
    forget_unjoined(n, peer);
    n.unjoined.emplace_back(peer, Clock::now());
    n.accepting = true;
    n.inbox.clear();
    return true;
}

void net_udp_probe_frame(const std::uint8_t* data, std::size_t length, std::uint8_t channel)
{
    if (length == 0 || length > NET_UDP_MAX_FRAME)
        return;
    if (probe_side == Net_probe_side::host && probe_host.host)
        host_frame(probe_host, &probe_host.host->peers[0], channel, data, length);
    else if (probe_side == Net_probe_side::joiner)
        joiner_frame(probe_joiner, data, length, channel);
    else if (probe_side == Net_probe_side::link && !probe_joiner.links.empty())
        link_frame(probe_joiner, probe_joiner.links.front(), data, length);
}

std::size_t net_udp_probe_query(const std::uint8_t* data, std::size_t length)
{
    Wire_writer w;
    return probe_host.host && answer_query(probe_host, data, length, &w) ? w.data.size() : 0;
}

bool net_udp_probe_answer(const std::uint8_t* data, std::size_t length, Net_session_desc* desc)
{
    Answer answer;
    if (!read_answer(data, length, &answer))
        return false;
    *desc = answer.desc;
    return true;
}

void net_udp_lose_links(Plat_net* net)
{
    auto* n = static_cast<Udp_net*>(plat_net_impl(net, &udp_ops));
    if (!n)
        return;
    while (!n->links.empty())
        drop_link(*n, n->links.front().peer, true);
    if (n->host)
        enet_host_flush(n->host);
}

const Net_ops* net_udp_ops()
{
    return &udp_ops;
}

void plat_net_set_addresses(const char* list)
{
    settings.addresses = list ? list : "127.0.0.1";
}

const char* plat_net_addresses()
{
    return settings.addresses.c_str();
}

void plat_net_set_direct(bool direct)
{
    settings.direct = direct;
}

void plat_net_set_broadcast(bool broadcast)
{
    settings.broadcast = broadcast;
}

void plat_net_set_port(std::uint16_t port)
{
    settings.port = port;
}

std::uint16_t plat_net_session_port(Plat_net* net)
{
    auto* n = static_cast<Udp_net*>(plat_net_impl(net, &udp_ops));
    return n && n->open && n->host ? n->host->address.port : 0;
}

std::uint32_t plat_net_dropped(Plat_net* net)
{
    auto* n = static_cast<Udp_net*>(plat_net_impl(net, &udp_ops));
    return n ? n->dropped : 0;
}

Net_wire_traffic plat_net_wire_traffic(Plat_net* net)
{
    auto* n = static_cast<Udp_net*>(plat_net_impl(net, &udp_ops));
    if (!n || !n->host)
        return {};
    return {n->host->totalSentData, n->host->totalSentPackets, n->frame_bytes, n->relayed};
}

void plat_net_set_relay_hold(Plat_net* net, bool hold)
{
    if (auto* n = static_cast<Udp_net*>(plat_net_impl(net, &udp_ops)))
        n->hold = hold;
}

std::int32_t plat_net_pass(Plat_net* net, const void* data, std::uint32_t length)
{
    auto* n = static_cast<Udp_net*>(plat_net_impl(net, &udp_ops));
    if (!n)
        return NET_UNSUPPORTED;
    if (length > NET_UDP_MAX_MESSAGE)
        return NET_INVALID_PARAMS;
    Message m = std::move(n->passing);
    n->passing = {};
    if (m.onward.empty() || !n->host || !n->hosting)
        return NET_OK;
    Wire_writer w;
    w.u8('M');
    w.u32(m.from);
    w.u32(m.to);
    w.bytes(data, length);
    for (std::uint32_t machine : m.onward)
        if (const Member* member = find_member(*n, machine);
            member && member->peer->state == ENET_PEER_STATE_CONNECTED) {
            send_frame(*n, member->peer, m.channel, w);
            n->relayed += w.data.size();
        }
    return NET_OK;
}

void plat_net_set_join_deadline(std::uint32_t ms)
{
    settings.join_deadline_ms = ms;
}

void plat_net_set_wait_hook(Net_wait_hook hook)
{
    settings.wait_hook = hook;
}

void plat_net_service_all()
{
    const std::vector<Udp_net*> copy = live;
    for (Udp_net* n : copy)
        if (std::find(live.begin(), live.end(), n) != live.end())
            service(*n);
}
