// Object replication against raw peers on loopback: copies made, moved and
// removed, create requests, hits and frags, the remote-id tables, the update
// batches, and a hostile peer whose malformed and forbidden records change
// nothing.

#include "game/net_fixture.h"
#include "game/net_links.h"

#include "Code/actors/weapons.h"

#include <fstream>

#include "Code/actors/pickup.h"
#include "Code/actors/project.h"
#include "Code/actors/telebomb.h"
#include "Code/actors/weapons.h"
#include "Code/net/ctf.h"
#include "Code/net/netgame.h"
#include "Code/objects/gamectrl.h"
#include "Code/objects/gamedef.h"
#include "Code/objects/gravity.h"
#include "Code/objects/k_anim.h"
#include "Code/shell/gamesetup.h"
#include "framework/app_loop.h"
#include "World/shape.h"

#include <map>
#include <numeric>

namespace {

using namespace net_test;

void put_le_word(std::vector<std::uint8_t>& r, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        r[at + i] = std::uint8_t(v >> (8 * i));
}

// The weapon tables' hardest projectile, as the hits below may do.
constexpr std::int32_t HARDEST_SHOT = 1000;
constexpr std::int32_t BOMB_KIND = 6;

class Replication : public Net_world {
protected:
    void SetUp() override
    {
        Net_world::SetUp();
        kept_damage = projectile_kind(0)->damage;
        projectile_kind(0)->damage = HARDEST_SHOT;
        // A weapon of it that fires as fast as it likes, from anywhere near.
        static char gun_name[] = "gun";
        weapon_record(0, 0)->name = gun_name;
    }
    void TearDown() override
    {
        *weapon_record(0, 0) = kept_gun;
        *projectile_kind(SHOT_KIND) = kept_shot;
        *blast_kind(SHOT_KIND) = kept_shot_blast;
        for (std::int32_t level = 0; level < WEAPON_LEVELS; ++level)
            *weapon_record(SHOT_KIND, level) = kept_shot_guns[level];
        projectile_kind(0)->damage = kept_damage;
        *projectile_kind(BOMB_KIND) = kept_bomb;
        *weapon_record(BOMB_KIND, 1) = kept_black_hole;
        free_game_def();
        data_spath = nullptr;
        Net_world::TearDown();
    }
    std::int32_t kept_damage = 0;
    Weapon_record kept_gun = *weapon_record(0, 0);
    // The kind the hit checks below arm as the demo's weapon tables arm their rocket.
    static constexpr std::int32_t SHOT_KIND = 3;
    Projectile_kind kept_shot = *projectile_kind(SHOT_KIND);
    Blast_kind kept_shot_blast = *blast_kind(SHOT_KIND);
    Weapon_record kept_shot_guns[WEAPON_LEVELS] = {*weapon_record(SHOT_KIND, 0), *weapon_record(SHOT_KIND, 1),
                                                   *weapon_record(SHOT_KIND, 2), *weapon_record(SHOT_KIND, 3)};
    Projectile_kind kept_bomb = *projectile_kind(BOMB_KIND);
    Weapon_record kept_black_hole = *weapon_record(BOMB_KIND, 1);

    // The bomb whose death makes a black hole or a telebomb flies as the
    // demo's weapon tables make it fly.
    static void arm_bombs()
    {
        projectile_kind(BOMB_KIND)->life = 800 * 8;
        weapon_record(BOMB_KIND, 1)->speed = 150;
    }

    // The host that sends a peer away with the rules' message, and a fair
    // player beside the raw peer.
    Peer& host_that_sends_away()
    {
        std::ofstream(dir + "GAME.DEF") << "Message 4117 \" was dropped from the game\"\n";
        data_spath = path;
        read_game_def("GAME.DEF");
        net_vars.is_host = 1;
        net_game_links.player_dropped = announce_player_dropped;
        peers.push_back(std::make_unique<Peer>());
        EXPECT_TRUE(add_peer(*peers.back(), "Fair"));
        return *peers.back();
    }
    // A fair player that reaches the raw peer only through this host.
    Peer& add_peer_through_the_host()
    {
        plat_net_set_direct(false);
        peers.push_back(std::make_unique<Peer>());
        const bool joined = add_peer(*peers.back(), "Fair");
        plat_net_set_direct(true);
        EXPECT_TRUE(joined);
        return *peers.back();
    }
    // The raw peer is sent away and the fair player told by name; it plays on.
    void expect_sent_away_and_told(Peer& fair, const char* why)
    {
        const std::uint32_t raw_id = raw().id();
        EXPECT_TRUE(pump(all(), [&] {
            local.use();
            return netplay_find_player(raw_id) == nullptr;
        }, 5000)) << why;
        // The notice leaves with the host's next frame.
        pump(all(), [&] {
            local.use();
            netplay_flush_queues();
            return !fair.of_type(NETMSG_TEXT_LINE).empty();
        }, 3000);
        const auto texts = fair.of_type(NETMSG_TEXT_LINE);
        ASSERT_EQ(texts.size(), 1u);
        Net_text t;
        ASSERT_TRUE(net_read_text(texts[0].bytes.data(), static_cast<std::uint32_t>(texts[0].bytes.size()), &t));
        EXPECT_STREQ(t.text, "Raw was dropped from the game");
        local.use();
        EXPECT_NE(netplay_find_player(fair.id()), nullptr) << "the fair player plays on";
        pump(all(), [&] { return !raw().alive; }, 3000);
        EXPECT_FALSE(raw().alive) << "the peer lost its session";
    }
};

TEST_F(Replication, CreateMakesOneCopyThatUpdatesMoveAndRemoveEnds)
{
    from(raw(), NETMSG_OBJECT_CREATE, create_record(raw().id(), craft_create(300, {1000, 2000, 3000})));
    const Object_id copy = copy_of(300);
    ASSERT_NE(copy, 0);
    sNetobj* n = netobj_of(copy);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->pos.y, 2000);
    EXPECT_EQ(n->owner_player, raw().id());
    EXPECT_EQ(n->owner_object, 300u);
    EXPECT_TRUE(n->list_flags & NET_LIST_COPY);
    EXPECT_EQ(net_player_at(find_net_player(raw().id()))->craft, copy) << "the peer's craft in the table";

    from(raw(), NETMSG_OBJECT_CREATE, create_record(raw().id(), craft_create(300, {9, 9, 9})));
    EXPECT_EQ(copy_of(300), copy) << "a second create changes nothing";
    EXPECT_EQ(n->pos.y, 2000);

    from(raw(), NETMSG_OBJECT_UPDATE, update_record(raw().id(), 300, {5000, 6000, 7000}, {100, 0, -40}));
    EXPECT_EQ(n->pos.x, 5000);
    EXPECT_EQ(n->velocity.x, 100);
    EXPECT_EQ(n->velocity.z, -40);
    EXPECT_EQ(n->timeout, NET_TIMEOUT);

    from(raw(), NETMSG_OBJECT_REMOVE, ref_record(NETMSG_OBJECT_REMOVE, raw().id(), 300));
    EXPECT_EQ(copy_of(300), 0);
    EXPECT_EQ(net_player_at(find_net_player(raw().id()))->craft, 0);
    world_flush_queues();
    EXPECT_EQ(object_class(copy), nullptr) << "the copy is gone at the end of the frame";
}

// An update by position alone (every shot is shared so, and a hostile peer
// may send one for its craft) moves the copy's element with the copy's own
// matrix: the element keeps the matrix it is given and normalises it there.
TEST_F(Replication, APositionOnlyUpdateMovesTheCopyWithAMatrixOfItsOwn)
{
    struct Case {
        const char* what;
        std::int32_t kind;
        std::uint32_t create_flags;
    };
    const Case cases[] = {
        {"a shot shared by its position", 0, NET_LIST_POSITION_ONLY},
        {"a craft, then an update by its position alone", NET_KIND_CRAFT, 0},
    };
    std::uint32_t object = 600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Net_create m = craft_create(++object, {100, 200, 300});
        m.kind = c.kind;
        m.list_flags = c.create_flags;
        from(raw(), NETMSG_OBJECT_CREATE, create_record(raw().id(), m));
        const Object_id copy = copy_of(object);
        sNetobj* n = netobj_of(copy);
        ASSERT_NE(n, nullptr);
        n->render_node = add_callback_element([](GElement*, std::int32_t, std::int32_t) { return 0; }, n->pos,
                                              &n->orientation, 100, copy, 0);
        ASSERT_NE(n->render_node, nullptr);
        from(raw(), NETMSG_OBJECT_UPDATE,
             update_record(raw().id(), object, {4000, 5000, 6000}, {}, NET_LIST_POSITION_ONLY));
        EXPECT_EQ(n->render_node->position.x, 4000);
        EXPECT_EQ(n->render_node->matrix, &n->orientation);
        EXPECT_EQ(std::memcmp(n->orientation.m, identity_matrix.m, sizeof identity_matrix.m), 0);
        from(raw(), NETMSG_OBJECT_REMOVE, ref_record(NETMSG_OBJECT_REMOVE, raw().id(), object));
        world_flush_queues();
    }
}

// A peer's animation frame (twelve bits) never runs past the copy's
// animation: it is kept to that animation's last frame.
TEST_F(Replication, AReceivedAnimationFrameIsKeptToTheAnimationsFrames)
{
    from(raw(), NETMSG_OBJECT_CREATE, create_record(raw().id(), craft_create(310)));
    sNetobj* n = netobj_of(copy_of(310));
    ASSERT_NE(n, nullptr);
    Object_anim anim{};
    std::fill(std::begin(anim.frame_count), std::end(anim.frame_count), -1);
    anim.frame_count[0] = 24;
    anim.running = 1;
    anim.current = 0;
    anim.next = -1;
    n->anims = &anim;
    struct Case {
        std::uint16_t sent;
        std::int32_t shown;
    };
    const Case cases[] = {{5, 5}, {23, 23}, {24, 23}, {4095, 23}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        std::vector<std::uint8_t> b(NETMSG_UPDATE_BYTES);
        net_write_update({raw().id(), 310, {}, {}, 0, c.sent, 0, 0}, b.data());
        from(raw(), NETMSG_OBJECT_UPDATE, b);
        EXPECT_EQ(c.shown, anim.frame[0]);
        EXPECT_EQ(c.shown * 10, anim.time[0]);
    }
    anim.frame_count[0] = 0;  // an animation without frames shows its first
    std::vector<std::uint8_t> b(NETMSG_UPDATE_BYTES);
    net_write_update({raw().id(), 310, {}, {}, 0, 9, 0, 0}, b.data());
    from(raw(), NETMSG_OBJECT_UPDATE, b);
    EXPECT_EQ(0, anim.frame[0]);
    n->anims = nullptr;
}

TEST_F(Replication, UpdateWithoutACopyAsksItsOwnerOnceAndTheOwnerAnswersThatPlayerAlone)
{
    for (int i = 0; i < 3; ++i)
        from(raw(), NETMSG_OBJECT_UPDATE, update_record(raw().id(), 42, {}));
    const auto requests = raw().of_type(NETMSG_CREATE_REQUEST);
    ASSERT_EQ(requests.size(), 3u) << "one request per update received";
    Net_object_ref r;
    ASSERT_TRUE(net_read_object_ref(requests[0].bytes.data(), 12, &r));
    EXPECT_EQ(r.object, 42u);

    // The world's own object, shared: a request gets a create to the asker.
    const Object_id shared = make_object(k_mobile_class, {64, 0, 0});
    send_object_create(0, shared, "");
    settle();
    raw().heard.clear();
    from(raw(), NETMSG_CREATE_REQUEST, ref_record(NETMSG_CREATE_REQUEST, raw().id(), shared));
    const auto creates = raw().of_type(NETMSG_OBJECT_CREATE);
    ASSERT_EQ(creates.size(), 1u);
    Net_create c;
    ASSERT_TRUE(net_read_create(creates[0].bytes.data(), static_cast<std::uint32_t>(creates[0].bytes.size()), &c));
    EXPECT_EQ(c.object, static_cast<std::uint32_t>(shared));
    EXPECT_EQ(c.position.x, 64);

    // An object not shared (not on the netmaster list) is never described.
    raw().heard.clear();
    const Object_id unshared = make_object(k_mobile_class, {});
    from(raw(), NETMSG_CREATE_REQUEST, ref_record(NETMSG_CREATE_REQUEST, raw().id(), unshared));
    EXPECT_TRUE(raw().of_type(NETMSG_OBJECT_CREATE).empty());
}

TEST_F(Replication, AnExplosionAnnouncementMakesTheExplosionButNoCopy)
{
    Net_create m = craft_create(31, {500, 0, 0});
    m.kind = 0;
    m.parts = NETPART_EXPLOSION;
    m.explosion = {{500, 0, 0}, {}, 100, 0};
    const std::int32_t before = explosion_count();
    from(raw(), NETMSG_OBJECT_CREATE, create_record(raw().id(), m));
    EXPECT_EQ(copy_of(31), 0);
    EXPECT_EQ(explosion_count(), before + 1);

    // And an explosion of this machine, announced, reaches the others as one.
    raw().heard.clear();
    const GVector at{7000, 0, 0}, still{};
    ASSERT_NE(new_explosion(&at, &still, 100, 0, 1, 0), 0);
    settle_heard(NETMSG_OBJECT_CREATE, 1);
    const auto creates = raw().of_type(NETMSG_OBJECT_CREATE);
    ASSERT_EQ(creates.size(), 1u);
    Net_create r;
    ASSERT_TRUE(net_read_create(creates[0].bytes.data(), static_cast<std::uint32_t>(creates[0].bytes.size()), &r));
    EXPECT_EQ(r.parts, NETPART_EXPLOSION);
    EXPECT_EQ(r.explosion.position.x, 7000);
}

// What another machine needs to make a black hole or a teleport bomb of its
// own and to draw a rocket's smoke comes in the create record.
TEST_F(Replication, ABlackHolesAndATelebombsValuesAndARocketsTrailRideOnTheirCreates)
{
    const Object_id hole = spawn_blkhole(craft, craft, BLKHOLE_GROWTH, BLKHOLE_LIFETIME, BLKHOLE_MAX_RADIUS,
                                         BLKHOLE_STRENGTH, 0);
    ASSERT_NE(hole, 0);
    define_telebomb_class();
    define_tportobj_class();
    bind_telebomb_links();
    const Object_id destination = new_object(transit_class);
    read_block(destination, "( )");  // a Transit: where the bomb sends what it takes
    const Object_id telebomb = new_telebomb(craft, craft, 5120, 1500, 10240, 0);
    ASSERT_NE(telebomb, 0);
    define_project_class();
    bind_project_links();
    Projectile_kind* rocket_kind = projectile_kind(3);
    ASSERT_NE(rocket_kind, nullptr);
    const std::int32_t trail_was = rocket_kind->trail;
    struct Keep {
        Projectile_kind* k;
        std::int32_t v;
        ~Keep() { k->trail = v; }
    } keep{rocket_kind, trail_was};
    const Object_id rocket = new_object(project_class), plain = new_object(project_class);
    project_of(rocket)->kind = 3;
    project_of(plain)->kind = 1;
    rocket_kind->trail = 1;
    projectile_kind(1)->trail = 0;
    for (Object_id id : {rocket, plain})
        attach_object(id);
    for (Object_id id : {hole, telebomb, rocket, plain})
        send_object_create(0, id, "");
    settle_heard(NETMSG_OBJECT_CREATE, 4);
    std::map<std::uint32_t, Net_create> sent;
    for (const Heard& h : raw().of_type(NETMSG_OBJECT_CREATE)) {
        Net_create m{};
        ASSERT_TRUE(net_read_create(h.bytes.data(), std::uint32_t(h.bytes.size()), &m));
        sent[m.object] = m;
    }
    struct Volume_case {
        const char* what;
        Object_id id;
        std::int32_t kind;
        std::int32_t made_with[4];  // growth, lifetime, largest radius, strength
    };
    for (const Volume_case& c :
         {Volume_case{"black hole", hole, 0, {BLKHOLE_GROWTH, BLKHOLE_LIFETIME, BLKHOLE_MAX_RADIUS, BLKHOLE_STRENGTH}},
          Volume_case{"teleport bomb", telebomb, 1, {5120, 1500, 10240, 0}}}) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(sent.count(std::uint32_t(c.id)), 1u);
        const Net_create& b = sent[std::uint32_t(c.id)];
        ASSERT_TRUE(b.parts & NETPART_VOLUME) << "it reaches the others as an empty copy";
        EXPECT_EQ(b.volume.kind, c.kind);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(b.volume.values[i], c.made_with[i]) << i;
    }
    struct Case {
        Object_id id;
        bool trail;
    };
    for (const Case& c : {Case{rocket, true}, Case{plain, false}}) {
        ASSERT_EQ(sent.count(std::uint32_t(c.id)), 1u);
        const Net_create& m = sent[std::uint32_t(c.id)];
        EXPECT_TRUE(m.kind & NET_KIND_PROJECTILE);
        EXPECT_EQ((m.kind & NET_KIND_TRAIL) != 0, c.trail) << "kind " << project_of(c.id)->kind;
        EXPECT_FALSE(m.parts & NETPART_VOLUME);
    }
}

// A peer's black hole or telebomb is made here only from the values its
// weapon makes it with (its time may have run down since the weapon made it)
// and within its bomb's reach of the peer's craft; any other create of one is
// refused and counts against the peer, for a hole or a bomb the size of the
// level, or one put on this machine's flag or base from afar, would reach,
// pull or send away what is not the peer's.
TEST_F(Replication, APeersBlackHoleOrTelebombIsMadeOnlyWithItsWeaponsValuesWithinItsReach)
{
    netgame_reset_state();
    const Net_links_bound net_links;
    net_vars.is_host = 1;
    define_telebomb_class();
    define_tportobj_class();
    bind_telebomb_links();
    read_block(new_object(transit_class), "( )");  // where a telebomb sends what it takes
    arm_bombs();
    const std::int32_t reach = net_volume_reach();
    ASSERT_GT(reach, 100000) << "a bomb flies some way";
    const GVector peer_craft{-3 * reach, 0, 0};
    // The host's flag and base stand far from the peer's craft.
    const GVector base{3 * reach, 0, 0};
    instance_of<sWorld>(craft)->pos = {0, 5 * reach, 0};
    struct Case {
        const char* what;
        std::int32_t kind;
        std::int32_t values[4];  // growth, time left, largest radius, strength
        GVector at;
        bool made;
    };
    const GVector near{peer_craft.x + 1000, 0, 0};
    const Case cases[] = {
        {"a black hole as its weapon makes it", 0, {BLKHOLE_GROWTH, BLKHOLE_LIFETIME, BLKHOLE_MAX_RADIUS, BLKHOLE_STRENGTH}, near, true},
        {"a black hole met late", 0, {BLKHOLE_GROWTH, 40, BLKHOLE_MAX_RADIUS, BLKHOLE_STRENGTH}, near, true},
        {"a black hole four times as wide", 0, {BLKHOLE_GROWTH, BLKHOLE_LIFETIME, 4 * BLKHOLE_MAX_RADIUS, BLKHOLE_STRENGTH}, near, false},
        {"a black hole four times as strong", 0, {BLKHOLE_GROWTH, BLKHOLE_LIFETIME, BLKHOLE_MAX_RADIUS, 4 * BLKHOLE_STRENGTH}, near, false},
        {"a black hole that lasts longer", 0, {BLKHOLE_GROWTH, 2 * BLKHOLE_LIFETIME, BLKHOLE_MAX_RADIUS, BLKHOLE_STRENGTH}, near, false},
        {"a black hole at its bomb's reach", 0, {BLKHOLE_GROWTH, BLKHOLE_LIFETIME, BLKHOLE_MAX_RADIUS, BLKHOLE_STRENGTH}, {peer_craft.x, peer_craft.y + reach, 0}, true},
        {"a black hole just past it", 0, {BLKHOLE_GROWTH, BLKHOLE_LIFETIME, BLKHOLE_MAX_RADIUS, BLKHOLE_STRENGTH}, {peer_craft.x + reach / 2, peer_craft.y + reach, 0}, false},
        {"a black hole on the host's base", 0, {BLKHOLE_GROWTH, BLKHOLE_LIFETIME, BLKHOLE_MAX_RADIUS, BLKHOLE_STRENGTH}, base, false},
        {"a telebomb as its weapon makes it", 1, {TELEBOMB_GROWTH, TELEBOMB_DURATION, TELEBOMB_MAX_RADIUS, 0}, near, true},
        {"a telebomb met late", 1, {TELEBOMB_GROWTH, 0, TELEBOMB_MAX_RADIUS, 0}, near, true},
        {"a telebomb the size of the level", 1, {TELEBOMB_GROWTH, TELEBOMB_DURATION, 1 << 24, 0}, near, false},
        {"a telebomb grown at once", 1, {1 << 24, TELEBOMB_DURATION, TELEBOMB_MAX_RADIUS, 0}, near, false},
        {"a telebomb that lasts ten minutes", 1, {TELEBOMB_GROWTH, 60000, TELEBOMB_MAX_RADIUS, 0}, near, false},
        {"a telebomb with a negative time", 1, {TELEBOMB_GROWTH, -1, TELEBOMB_MAX_RADIUS, 0}, near, false},
        {"a telebomb on the host's flag", 1, {TELEBOMB_GROWTH, TELEBOMB_DURATION, TELEBOMB_MAX_RADIUS, 0}, base, false},
    };
    const auto volume_create = [](std::uint32_t object, const Case& c) {
        Net_create m{};
        m.object = object;
        m.position = c.at;
        m.matrix = identity_matrix;
        m.parts = NETPART_VOLUME;
        m.volume.kind = c.kind;
        std::copy(std::begin(c.values), std::end(c.values), m.volume.values);
        return m;
    };
    // Before the peer's craft came, it has nothing to reach from.
    from(raw(), NETMSG_OBJECT_CREATE, create_record(raw().id(), volume_create(599, cases[0])));
    EXPECT_EQ(copy_of(599), 0) << "no craft of the peer's yet";
    from(raw(), NETMSG_OBJECT_CREATE, create_record(raw().id(), craft_create(598, peer_craft)));
    ASSERT_NE(copy_of(598), 0);
    std::uint32_t object = 600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        local.use();
        const Net_player* peer = net_player_at(find_net_player(raw().id()));
        ASSERT_NE(peer, nullptr);
        const std::int32_t refused_before = peer->refused;
        const std::int32_t window_before = peer->refused_frame;
        from(raw(), NETMSG_OBJECT_CREATE, create_record(raw().id(), volume_create(++object, c)));
        const sNetobj* n = netobj_of(copy_of(object));
        local.use();
        EXPECT_EQ(n && n->volume_effect, c.made);
        if (n && n->volume_effect) {
            EXPECT_EQ(c.kind == 0, object_class(n->volume_effect) == blkhole_class);
        }
        // A refusal adds to the peer's count, or opens a new window of it.
        if (!c.made) {
            EXPECT_TRUE(peer->refused > refused_before || peer->refused_frame != window_before)
                << "the refusal counts against the peer";
        }
    }
    netgame_reset_state();
}

TEST_F(Replication, RemoteIdTablesGrowInStepsOf1024AndStopAtTheCap)
{
    from(raw(), NETMSG_OBJECT_CREATE, create_record(raw().id(), craft_create(5000)));
    const Net_player* p = net_player_at(find_net_player(raw().id()));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->remote.size(), 5120u);
    EXPECT_NE(copy_of(5000), 0);
    const std::int32_t index = find_net_player(raw().id());
    EXPECT_FALSE(grow_remote_table(index, NET_MAX_OBJECT_ID));
    EXPECT_FALSE(grow_remote_table(index, 0xFFFFFFFFu)) << "no wrap of the size computation";
    EXPECT_EQ(p->remote.size(), 5120u);
}

TEST_F(Replication, HitsReachTheCraftAndALethalOneIsAFragOfTheSender)
{
    from(raw(), NETMSG_OBJECT_CREATE, create_record(raw().id(), craft_create(77)));
    const Object_id shooter_copy = copy_of(77);
    instance_of<sWorld>(craft)->strength = 500;
    from(raw(), NETMSG_HIT, hit_record(raw().id(), craft, 77, 200));
    EXPECT_EQ(instance_of<sWorld>(craft)->strength, 300);
    EXPECT_TRUE(raw().of_type(NETMSG_FRAG).empty());

    std::vector<std::pair<std::uint32_t, std::uint32_t>> frags;
    static std::vector<std::pair<std::uint32_t, std::uint32_t>>* seen;
    seen = &frags;
    net_game_links.apply_frag = [](std::uint32_t victim, std::uint32_t killer) { seen->push_back({victim, killer}); };
    from(raw(), NETMSG_HIT, hit_record(raw().id(), craft, 77, 900));
    ASSERT_EQ(frags.size(), 1u);
    EXPECT_EQ(frags[0].first, local.id());
    EXPECT_EQ(frags[0].second, raw().id());
    const auto notices = raw().of_type(NETMSG_FRAG);
    ASSERT_EQ(notices.size(), 1u);
    Net_frag f;
    ASSERT_TRUE(net_read_frag(notices[0].bytes.data(), 12, &f));
    EXPECT_EQ(f.victim, local.id());
    EXPECT_EQ(f.killer, raw().id());
    EXPECT_NE(shooter_copy, 0);
}

// The craft hit by a peer's object it holds no copy of is told the hitter 1:
// no push, no hit sound, and no suicide notice besides the sender's frag.
TEST_F(Replication, TheCraftHitByAnObjectWithoutACopyHearsTheHitterOne)
{
    from(raw(), NETMSG_OBJECT_CREATE, create_record(raw().id(), craft_create(78)));
    const Object_id shooter_copy = copy_of(78);
    ASSERT_NE(shooter_copy, 0);
    static Msg heard_hitter;
    sClass* hit_craft = new_class(sizeof(sK_mobile_class), "HitCraft", sizeof(sK_mobile), k_mobile_class);
    add_method(hit_craft, "hit", 3, [](Object_id, Msg hitter, Msg) -> Msg {
        heard_hitter = hitter;
        return 1;
    });
    set_object_class(hit_craft, craft);
    struct Case {
        std::uint32_t hitter;
        Msg heard;
    };
    for (const Case& c : {Case{78, Msg(shooter_copy)}, Case{4321, 1}, Case{0, 1}}) {
        heard_hitter = -1;
        from(raw(), NETMSG_HIT, hit_record(raw().id(), craft, c.hitter, 10));
        EXPECT_EQ(heard_hitter, c.heard) << "hitter " << c.hitter;
    }
}

// A hit on the craft counts only from a player whose craft is in the game,
// no harder than the weapons hit, and not from a team mate.
TEST_F(Replication, ForgedHitsOnTheCraftChangeNothing)
{
    static std::int32_t my_team;
    sClass* teamed = new_class(sizeof(sK_mobile_class), "Teamed", sizeof(sK_mobile), k_mobile_class);
    add_method(teamed, "get_team", 1, [](Object_id) -> Msg { return my_team; });
    set_object_class(teamed, craft);
    struct Case {
        const char* what;
        bool shooter_craft;
        std::int32_t shooter_team, my_team, damage;
        std::int32_t strength_after;
    };
    const Case cases[] = {
        {"a hit from a player in the game", true, 0, 0, 200, 4800},
        {"the hardest shot", true, 0, 0, HARDEST_SHOT, 4000},
        {"a hit from another team", true, 1, 2, 200, 4800},
        {"a player whose craft is not in the game", false, 0, 0, 200, 5000},
        {"damage past the hardest weapon", true, 0, 0, HARDEST_SHOT + 1, 5000},
        {"a million", true, 0, 0, 1000000, 5000},
        {"a team mate", true, 2, 2, 200, 5000},
    };
    std::uint32_t object = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++object;
        if (c.shooter_craft) {
            Net_create m = craft_create(object);
            m.team = static_cast<std::uint8_t>(c.shooter_team);
            from(raw(), NETMSG_OBJECT_CREATE, create_record(raw().id(), m));
            ASSERT_NE(copy_of(object), 0);
        }
        my_team = c.my_team;
        instance_of<sWorld>(craft)->strength = 5000;
        raw().heard.clear();
        // The hitter names no object of the shooter's.
        from(raw(), NETMSG_HIT, hit_record(raw().id(), craft, 99999, c.damage));
        EXPECT_EQ(instance_of<sWorld>(craft)->strength, c.strength_after);
        if (c.shooter_craft) {
            from(raw(), NETMSG_OBJECT_REMOVE, ref_record(NETMSG_OBJECT_REMOVE, raw().id(), object));
            ASSERT_EQ(copy_of(object), 0);
        }
        world_flush_queues();
    }
}

// A hit counts only when the shooter could have landed it: by a shot of its
// that this machine holds a copy of (no harder than that shot hits, a few
// hits a shot), or from within the reach of a weapon that hits as hard (to
// the target's side), no faster than that weapon fires. A refused hit counts
// against the peer.
TEST_F(Replication, AHitCountsOnlyWhenTheShooterCouldHaveLandedIt)
{
    static char rocket_shape[] = "rocket.fsd", rocket[] = "rocket";
    Projectile_kind& shot_kind = *projectile_kind(SHOT_KIND);
    shot_kind.damage = 800;
    shot_kind.life = 800;
    shot_kind.shape_name = rocket_shape;
    Weapon_record& launcher = *weapon_record(SHOT_KIND, 1);
    launcher.name = rocket;
    launcher.speed = 100;
    launcher.reload = 8000;
    launcher.count = 1;
    // Twice the rocket's flight (100 * 800 / 8), and a craft's slack past it.
    const std::int32_t reach = 2 * 10000 + NET_REACH_SLACK;
    sShape shot_shape{};
    std::strcpy(shot_shape.name, "ROCKET.FSD");
    struct Case {
        const char* what;
        std::int32_t shooter_x;  // the target's middle is at 0
        std::int32_t target_radius;
        bool by_shot;
        std::int32_t damage, hits_before;
        bool lands;
    };
    constexpr std::int32_t BIG = 3 * reach;  // a target larger than the rocket's reach
    const Case cases[] = {
        {"from within the rocket's reach", reach - 100, 0, false, 800, 0, true},
        {"from beyond it", reach + 100, 0, false, 800, 0, false},
        {"grazing a big target: past the reach of its middle, within that of its side", BIG + reach - 100, BIG,
         false, 800, 0, true},
        {"past the reach of a big target's side", BIG + reach + 100, BIG, false, 800, 0, false},
        {"as hard as a gun that does not reach that far", reach - 100, 0, false, HARDEST_SHOT, 0, false},
        {"a second at once, faster than the rocket fires", reach - 100, 0, false, 800, 1, false},
        {"by a rocket's copy, its craft far off", 10 * reach, 0, true, 800, 0, true},
        {"by a rocket's copy, harder than a rocket hits", 10 * reach, 0, true, HARDEST_SHOT, 0, false},
        {"by a rocket's copy named in more hits than a shot lands", 10 * reach, 0, true, 100, NET_HITS_PER_SHOT,
         false},
    };
    Net_player* peer = net_player_at(find_net_player(raw().id()));
    ASSERT_NE(peer, nullptr);
    std::uint32_t object = 700;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint32_t shooter = ++object, shot = ++object;
        from(raw(), NETMSG_OBJECT_CREATE, create_record(raw().id(), craft_create(shooter, {c.shooter_x, 0, 0})));
        ASSERT_NE(copy_of(shooter), 0);
        Net_create rocket_create = craft_create(shot, {100, 0, 0});
        rocket_create.kind = NET_KIND_PROJECTILE;
        rocket_create.list_flags = NET_LIST_POSITION_ONLY;
        from(raw(), NETMSG_OBJECT_CREATE, create_record(raw().id(), rocket_create));
        sNetobj* rocket_copy = netobj_of(copy_of(shot));
        ASSERT_NE(rocket_copy, nullptr);
        rocket_copy->shape = &shot_shape;
        const std::uint32_t hitter = c.by_shot ? shot : 99999;
        peer->hit_ready_at = 0;
        for (std::int32_t i = 0; i < c.hits_before; ++i)
            from(raw(), NETMSG_HIT, hit_record(raw().id(), craft, hitter, c.damage));
        instance_of<sWorld>(craft)->strength = 5000;
        instance_of<sWorld>(craft)->radius = c.target_radius;
        const std::int32_t refused = peer->refused;
        from(raw(), NETMSG_HIT, hit_record(raw().id(), craft, hitter, c.damage));
        EXPECT_EQ(instance_of<sWorld>(craft)->strength, c.lands ? 5000 - c.damage : 5000);
        EXPECT_EQ(peer->refused > refused, !c.lands) << "a refused hit counts against the peer";
        rocket_copy->shape = nullptr;
        for (const std::uint32_t id : {shooter, shot})
            from(raw(), NETMSG_OBJECT_REMOVE, ref_record(NETMSG_OBJECT_REMOVE, raw().id(), id));
        world_flush_queues();
    }
}

// A shared pickup is taken only by the sender's craft within its touch: a
// pickup taken from afar, or by a player without a craft, stays and counts
// against the peer.
TEST_F(Replication, APickupIsTakenOnlyByACraftWithinItsTouch)
{
    struct Case {
        const char* what;
        bool with_craft;
        std::int32_t craft_x;
        bool taken;
    };
    const Case cases[] = {
        {"a craft at the pickup", true, 20000 + NET_REACH_SLACK / 2, true},
        {"a craft far from it", true, 20000 + 4 * NET_REACH_SLACK, false},
        {"a player without a craft", false, 0, false},
    };
    const Net_player* peer = net_player_at(find_net_player(raw().id()));
    ASSERT_NE(peer, nullptr);
    if (!netmaster_list)
        netmaster_list = list_new();
    std::uint32_t object = 800;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Object_id pickup = make_object(pickup_class, {20000, 0, 0});
        set_list_membership(pickup, LIST_NETMASTER);
        pickup_of(pickup)->taken = 0;  // out, as its first frame shows it
        if (c.with_craft) {
            from(raw(), NETMSG_OBJECT_CREATE, create_record(raw().id(), craft_create(++object, {c.craft_x, 0, 0})));
            ASSERT_NE(copy_of(object), 0);
        }
        const std::int32_t refused = peer->refused;
        std::vector<std::uint8_t> taken(NETMSG_PICKUP_BYTES);
        net_write_pickup_taken({static_cast<std::uint32_t>(pickup)}, taken.data());
        from(raw(), NETMSG_PICKUP_TAKEN, taken);
        EXPECT_EQ(pickup_of(pickup)->taken != 0, c.taken);
        EXPECT_EQ(peer->refused > refused, !c.taken);
        if (c.with_craft)
            from(raw(), NETMSG_OBJECT_REMOVE, ref_record(NETMSG_OBJECT_REMOVE, raw().id(), object));
        world_flush_queues();
    }
}

TEST_F(Replication, CopiesPassHitsPickupsAndKillsToTheirOwner)
{
    Net_create m = craft_create(90);
    m.team = 2;
    from(raw(), NETMSG_OBJECT_CREATE, create_record(raw().id(), m));
    const Object_id copy = copy_of(90);
    ASSERT_NE(copy, 0);
    send2(copy, "hit", craft, 55);
    settle_heard(NETMSG_HIT, 1);
    auto hits = raw().of_type(NETMSG_HIT);
    ASSERT_EQ(hits.size(), 1u);
    Net_hit h;
    ASSERT_TRUE(net_read_hit(hits[0].bytes.data(), 20, &h));
    EXPECT_EQ(h.target, 90u);
    EXPECT_EQ(h.hitter, static_cast<std::uint32_t>(craft));
    EXPECT_EQ(h.damage, 55);

    // A team mate's craft is not hit.
    static std::int32_t my_team;
    my_team = 2;
    sClass* teamed = new_class(sizeof(sK_mobile_class), "Teamed", sizeof(sK_mobile), k_mobile_class);
    add_method(teamed, "get_team", 1, [](Object_id) -> Msg { return my_team; });
    set_object_class(teamed, craft);
    raw().heard.clear();
    send2(copy, "hit", craft, 55);
    settle();
    EXPECT_TRUE(raw().of_type(NETMSG_HIT).empty());

    send0(copy, "remote_kill");
    settle_heard(NETMSG_REMOTE_KILL, 1);
    ASSERT_EQ(raw().of_type(NETMSG_REMOTE_KILL).size(), 1u);
}

TEST_F(Replication, PickupCopyGivesItsWhitelistedMessageOnce)
{
    Net_create m{};
    m.object = 400;
    m.matrix = identity_matrix;
    m.list_flags = LIST_PICKUP;
    m.parts = NETPART_PICKUP;
    std::strcpy(m.pickup.message, "strength_pickup");
    m.pickup.first = 250;
    from(raw(), NETMSG_OBJECT_CREATE, create_record(raw().id(), m));
    const Object_id copy = copy_of(400);
    ASSERT_NE(copy, 0);
    EXPECT_EQ(netobj_of(copy)->timeout, NET_PICKUP_TIMEOUT);

    static std::vector<Msg> given;
    given.clear();
    sClass* taker_class = new_class(sizeof(sK_mobile_class), "Taker", sizeof(sK_mobile), k_mobile_class);
    add_method(taker_class, "strength_pickup", 3, [](Object_id, Msg a, Msg) -> Msg {
        given.push_back(a);
        return 1;
    });
    set_object_class(taker_class, craft);
    EXPECT_NE(send1(copy, "pickup", craft), 0);
    EXPECT_EQ(send1(copy, "pickup", craft), 0) << "a copy is taken once";
    ASSERT_EQ(given.size(), 1u);
    EXPECT_EQ(given[0], 250);
    settle_heard(NETMSG_PICKUP_TAKEN, 1);
    ASSERT_EQ(raw().of_type(NETMSG_PICKUP_TAKEN).size(), 1u);

    // A selector outside the whitelist is never kept.
    std::strcpy(m.pickup.message, "kill");
    m.object = 401;
    from(raw(), NETMSG_OBJECT_CREATE, create_record(raw().id(), m));
    ASSERT_NE(copy_of(401), 0);
    EXPECT_EQ(send1(copy_of(401), "pickup", craft), 0);
    EXPECT_NE(object_class(craft), nullptr);
    EXPECT_FALSE(instance_of<sWorld>(craft)->status & BASE_QUEUED);
}

TEST_F(Replication, ABatchIsSentBeforeItPassesAThousandBytes)
{
    from(raw(), NETMSG_OBJECT_CREATE, create_record(raw().id(), craft_create(1)));
    // The batch goes only to a player in the table: on a busy machine the
    // create can take longer than the settling.
    pump(all(), [&] { return copy_of(1) != 0; }, 5000);
    ASSERT_NE(copy_of(1), 0);
    std::vector<Object_id> objects;
    for (int i = 0; i < 40; ++i) {
        objects.push_back(make_object(k_mobile_class, {i * 100, 0, 0}));
        send_object_create(0, objects.back(), "");
    }
    settle();
    // What leaves is counted as the wrapper takes it for the player (a
    // batch goes unguaranteed: on a loaded machine it may never arrive).
    const auto records_sent = [](const Net_traffic& before) {
        const Net_traffic after = net_traffic();
        const std::uint64_t messages = after.messages_sent - before.messages_sent;
        const std::uint64_t bytes = after.bytes_sent - before.bytes_sent;
        return std::pair{messages, (bytes - messages * NETMSG_BATCH_HEAD_BYTES) / NETMSG_UPDATE_BYTES};
    };
    set_frame_recipients(1);
    Net_traffic before = net_traffic();
    open_update_batch();
    for (Object_id id : objects)
        send_object_update(id, 0);
    flush_update_batch();
    const auto [batches, records] = records_sent(before);
    EXPECT_EQ(batches, 2u) << "40 updates of 46 bytes need two batches";
    EXPECT_EQ(records, 40u);
    EXPECT_LE(net_traffic().bytes_sent - before.bytes_sent, 2 * NETMSG_BATCH_MAX_BYTES);

    // Unchanged objects are left out until their turn in 16 rounds.
    before = net_traffic();
    open_update_batch();
    for (Object_id id : objects)
        send_object_update(id, 0);
    flush_update_batch();
    EXPECT_LT(records_sent(before).second, 10u);
}

// Each frame's batch goes to that frame's recipients only, the other players
// in turn. A still shared object that moves once reaches every player within
// the round that follows, not only the player served that frame, and then
// goes quiet again.
TEST_F(Replication, AChangeOfAStillObjectReachesEveryPlayerWithinARound)
{
    for (const char* name : {"Second", "Third"}) {
        peers.push_back(std::make_unique<Peer>());
        ASSERT_TRUE(add_peer(*peers.back(), name));
    }
    for (auto& p : peers)
        from(*p, NETMSG_OBJECT_CREATE, create_record(p->id(), craft_create(1)));
    pump(all(), [&] { return net_player_entries() == 4; }, 5000);
    ASSERT_EQ(net_player_entries(), 4);
    const Object_id gate = make_object(k_mobile_class, {5000, 0, 0});
    send_object_create(0, gate, "");
    const auto frame = [&] {
        set_frame_recipients(1);
        open_update_batch();
        send_object_update(gate, 0);
        flush_update_batch();
    };
    // The updates of the gate each peer heard, by its x.
    const auto heard_at = [&](Peer& p, std::int32_t x) {
        int n = 0;
        for (const Heard& h : p.heard) {
            Net_batch_walk w;
            if (h.type != NETMSG_UPDATE_BATCH ||
                !net_batch_begin(h.bytes.data(), static_cast<std::uint32_t>(h.bytes.size()), &w))
                continue;
            std::int32_t type;
            const std::uint8_t* r;
            std::uint32_t length;
            Net_update u;
            while (net_batch_next(&w, &type, &r, &length))
                if (type == NETMSG_OBJECT_UPDATE && net_read_update(r, length, &u) &&
                    u.object == std::uint32_t(gate) && u.position.x == x)
                    ++n;
        }
        return n;
    };
    for (int i = 0; i < 6; ++i)
        frame();
    settle();
    instance_of<sWorld>(gate)->pos.x = 9000;
    for (int i = 0; i < 3; ++i)
        frame();
    settle();
    for (auto& p : peers)
        EXPECT_EQ(heard_at(*p, 9000), 1) << "a player left with the gate where it was";
    // Still again: out once in 16 rounds, so at most one round of three in the next five.
    for (int i = 0; i < 15; ++i)
        frame();
    settle();
    int later = 0;
    for (auto& p : peers)
        later += heard_at(*p, 9000) - 1;
    EXPECT_LE(later, 3);
}

TEST_F(Replication, TheCraftsWeaponsRideOnItsNextUpdateAfterAPlayerCame)
{
    net_game_links.craft_weapon_kinds = [](std::int32_t kinds[3]) {
        kinds[0] = 3;
        kinds[1] = 0;
        kinds[2] = 21;
    };
    from(raw(), NETMSG_OBJECT_CREATE, create_record(raw().id(), craft_create(12)));
    raw().heard.clear();
    for (int i = 0; i < 2; ++i)
        send_object_update(craft, 0);
    settle_heard(NETMSG_OBJECT_UPDATE, 2);
    const auto updates = raw().of_type(NETMSG_OBJECT_UPDATE);
    ASSERT_EQ(updates.size(), 2u) << "the craft is always sent";
    Net_update u;
    ASSERT_TRUE(net_read_update(updates[0].bytes.data(), 46, &u));
    EXPECT_EQ(u.object_word, 0x8000 | 3 | 21 << 10);
    ASSERT_TRUE(net_read_update(updates[1].bytes.data(), 46, &u));
    EXPECT_EQ(u.object_word, 0) << "announced once";
}

// A flag's update tells its team in the object word and its state in the
// animation word, which the other machines' copies read.
TEST_F(Replication, AFlagsUpdateCarriesItsTeamAndItsState)
{
    define_ctfflag_class();
    if (!ctfflags_list)
        ctfflags_list = list_new();
    from(raw(), NETMSG_OBJECT_CREATE, create_record(raw().id(), craft_create(12)));
    const Object_id flag = new_ctf_flag(0, {4000, 0, 0}, identity_matrix, "flag.fsd", 2);
    sCtfflag* f = ctfflag_of(flag);
    ASSERT_NE(f, nullptr);
    raw().heard.clear();
    for (const std::int32_t state : {CTF_HOME, CTF_OWN_CARRIER, CTF_ENEMY_CARRIER, CTF_DROPPED}) {
        f->state = state;
        send_object_update(flag, 0);
    }
    settle_heard(NETMSG_OBJECT_UPDATE, 4);
    const auto updates = raw().of_type(NETMSG_OBJECT_UPDATE);
    ASSERT_EQ(updates.size(), 4u);
    for (std::size_t i = 0; i < updates.size(); ++i) {
        Net_update u;
        ASSERT_TRUE(net_read_update(updates[i].bytes.data(), 46, &u));
        EXPECT_TRUE(u.list_flags & NET_LIST_FLAG);
        EXPECT_EQ(u.object_word, 2) << "the flag's team";
        EXPECT_EQ(u.anim_word, i) << "the flag's state";
    }
}

TEST_F(Replication, APlayerWithoutACraftCopyIsDroppedAtTheNextReread)
{
    Net_create m{};
    m.object = 10;
    m.matrix = identity_matrix;
    from(raw(), NETMSG_OBJECT_CREATE, create_record(raw().id(), m));
    const Object_id copy = copy_of(10);
    ASSERT_NE(copy, 0);
    EXPECT_EQ(net_player_entries(), 2);
    EXPECT_TRUE(refresh_net_players());
    EXPECT_EQ(net_player_entries(), 1);
    EXPECT_TRUE(instance_of<sWorld>(copy)->status & BASE_QUEUED) << "with all of its copies";
}

// The hostile peer: every record below is malformed or forbidden. None may
// stop the game, touch the craft or the controllers, or grow the tables.
TEST_F(Replication, HostilePeerChangesNothing)
{
    const Object_id plain = make_object(k_mobile_class, {});  // not shared
    Net_create shape_miss = craft_create(5);
    std::strcpy(shape_miss.shape, "no_such.fsd");
    struct Case {
        const char* what;
        std::int32_t type;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<std::uint8_t> short_create = create_record(raw().id(), craft_create(6));
    short_create.resize(100);
    std::vector<std::uint8_t> bad_batch(12, 0);
    bad_batch[0] = NETMSG_UPDATE_BATCH;
    bad_batch[4] = 0xFF;
    bad_batch[5] = 0xFF;
    bad_batch[6] = NETMSG_OBJECT_UPDATE;
    const std::vector<Case> cases = {
        {"kill of the craft", NETMSG_REMOTE_KILL, ref_record(NETMSG_REMOTE_KILL, 0, craft)},
        {"kill of the controller", NETMSG_REMOTE_KILL, ref_record(NETMSG_REMOTE_KILL, 0, controller)},
        {"kill of an object not shared", NETMSG_REMOTE_KILL, ref_record(NETMSG_REMOTE_KILL, 0, plain)},
        {"kill of a free id", NETMSG_REMOTE_KILL, ref_record(NETMSG_REMOTE_KILL, 0, 99999)},
        {"pickup taken of the craft", NETMSG_PICKUP_TAKEN, {19, 0, 0, 0, std::uint8_t(craft), 0, 0, 0}},
        {"hit of the controller", NETMSG_HIT, hit_record(0, controller, 0, 5000)},
        {"hit of an object not shared", NETMSG_HIT, hit_record(0, plain, 0, 5000)},
        {"negative damage to the craft", NETMSG_HIT, hit_record(0, craft, 0, -5000)},
        {"create with a negative id", NETMSG_OBJECT_CREATE, create_record(0, craft_create(0xFFFFFFF0u))},
        {"create with a huge id", NETMSG_OBJECT_CREATE, create_record(0, craft_create(0x7FFFFFFF))},
        {"create of a missing shape", NETMSG_OBJECT_CREATE, create_record(0, shape_miss)},
        {"create cut short", NETMSG_OBJECT_CREATE, short_create},
        {"update with a huge id", NETMSG_OBJECT_UPDATE, update_record(0, 0xFFFFFFFFu, {})},
        {"update cut short", NETMSG_OBJECT_UPDATE, std::vector<std::uint8_t>(30, 11)},
        {"remove of an id never made", NETMSG_OBJECT_REMOVE, ref_record(NETMSG_OBJECT_REMOVE, 0, 123)},
        {"batch announcing 65535 records", NETMSG_UPDATE_BATCH, bad_batch},
        {"four bytes of nothing", NETMSG_GAME_STATE, {21, 0, 0, 0}},
        {"team out of range", NETMSG_TEAM, {24, 0, 0, 0, 0, 0, 0, 0, 99, 0, 0, 0}},
        {"play sound with a path", NETMSG_PLAY_SOUND, std::vector<std::uint8_t>(68, '/')},
    };
    instance_of<sWorld>(craft)->strength = 1000;
    for (const Case& c : cases) {
        from(raw(), c.type, c.bytes);
        SCOPED_TRACE(c.what);
        EXPECT_NE(object_class(craft), nullptr);
        EXPECT_FALSE(instance_of<sWorld>(craft)->status & BASE_QUEUED);
        EXPECT_EQ(instance_of<sWorld>(craft)->strength, 1000);
        EXPECT_FALSE(instance_of<sWorld>(controller)->status & BASE_QUEUED);
        EXPECT_FALSE(instance_of<sWorld>(plain)->status & BASE_QUEUED);
    }
    const Net_player* p = net_player_at(find_net_player(raw().id()));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->remote.size(), static_cast<std::size_t>(NET_REMOTE_TABLE_STEP)) << "no table grew";
    EXPECT_EQ(copy_of(5), 0) << "an unknown shape makes no copy";
    EXPECT_GT(netmsg_dropped(), 8u);
    world_flush_queues();
    EXPECT_NE(object_class(craft), nullptr);

    // And the session goes on: a proper record still works.
    from(raw(), NETMSG_OBJECT_CREATE, create_record(raw().id(), craft_create(7)));
    EXPECT_NE(copy_of(7), 0);
}

// A peer's hits on the host's flags and their base, then its remote kills for
// every low id: the flags, the base and every other object this machine
// shares stay; only a shared telebomb, the one object another machine's craft
// uses up, goes. The game's own links are bound, as a session binds them.
TEST_F(Replication, ForgedHitsAndKillsLeaveTheFlagsTheBasesAndTheSharedObjects)
{
    netgame_reset_state();
    const Net_links_bound net_links;
    net_vars.is_host = 1;
    define_ctfbase_class();
    define_ctfflag_class();
    define_telebomb_class();
    define_tportobj_class();
    bind_telebomb_links();
    read_block(new_object(transit_class), "( )");
    if (!ctfflags_list)
        ctfflags_list = list_new();
    net.ctf = 1;
    const Object_id base = new_object(ctfbase_class);
    read_block(base, "( :radii 4 4 4 :team 1 :flag_shape flag.fsd )");
    net.ctf = 0;
    set_list_membership(base, LIST_NETMASTER);
    const Object_id flag = ctfbase_of(base)->flag;
    const Object_id lone_flag = new_ctf_flag(0, {4000, 0, 0}, identity_matrix, "flag.fsd", 2);
    const Object_id shot = make_object(k_mobile_class, {});
    send_object_create(0, shot, "");
    const Object_id bomb_at = make_object(k_mobile_class, {900000, 0, 0});
    const Object_id bomb = new_telebomb(craft, bomb_at, TELEBOMB_GROWTH, TELEBOMB_DURATION, TELEBOMB_MAX_RADIUS, 1);
    ASSERT_NE(flag, 0);
    ASSERT_NE(telebomb_of(bomb), nullptr);
    ASSERT_LT(std::max({base, flag, lone_flag, shot, bomb}), 400);
    // A flag has no strength to lose: one hit as hard as a weapon's would end it.
    for (const Object_id target : {base, flag, lone_flag})
        from(raw(), NETMSG_HIT, hit_record(raw().id(), std::uint32_t(target), 0, HARDEST_SHOT));
    local.use();
    const Net_player* peer = net_player_at(find_net_player(raw().id()));
    ASSERT_NE(peer, nullptr);
    EXPECT_GT(peer->refused, 0) << "a hit on a flag or a base counts against the peer";
    for (const Object_id kept : {base, flag, lone_flag}) {
        SCOPED_TRACE(kept);
        EXPECT_FALSE(instance_of<sWorld>(kept)->status & BASE_QUEUED) << "a hit";
    }
    const std::int32_t refused_before_kills = peer->refused;
    for (std::uint32_t id = 0; id < 400; ++id)
        if (id != static_cast<std::uint32_t>(bomb)) {
            ASSERT_TRUE(raw().send(local.id(), NETMSG_REMOTE_KILL, ref_record(NETMSG_REMOTE_KILL, raw().id(), id),
                                   NET_SEND_GUARANTEED));
        }
    // The telebomb's kill comes last: when it has gone, every kill before it was handled.
    from(raw(), NETMSG_REMOTE_KILL, ref_record(NETMSG_REMOTE_KILL, raw().id(), bomb));
    pump(all(), [&] { return (instance_of<sWorld>(bomb)->status & BASE_QUEUED) != 0; }, 5000);
    EXPECT_TRUE(instance_of<sWorld>(bomb)->status & BASE_QUEUED) << "a shared telebomb goes";
    for (const Object_id kept : {base, flag, lone_flag, shot}) {
        SCOPED_TRACE(kept);
        EXPECT_FALSE(instance_of<sWorld>(kept)->status & BASE_QUEUED);
    }
    local.use();
    EXPECT_GT(peer->refused, refused_before_kills)
        << "a kill of what the peer may not end counts against it";
    world_flush_queues();
    EXPECT_NE(ctfflag_of(flag), nullptr);
    EXPECT_NE(ctfflag_of(lone_flag), nullptr);
    EXPECT_NE(ctfbase_of(base), nullptr);
    EXPECT_NE(object_class(shot), nullptr);
    netgame_reset_state();
}

// The session's host sends away a peer whose records keep failing its checks,
// and tells the others by name; up to the bound the peer stays.
TEST_F(Replication, TheHostSendsAwayAPeerWhoseRecordsKeepFailing)
{
    Peer& fair = host_that_sends_away();
    const std::uint32_t raw_id = raw().id();
    const std::vector<std::uint8_t> cut_short(30, NETMSG_OBJECT_UPDATE);
    for (std::int32_t i = 0; i < NET_REFUSED_MAX; ++i)
        ASSERT_TRUE(raw().send(local.id(), NETMSG_OBJECT_UPDATE, cut_short, NET_SEND_GUARANTEED));
    from(raw(), NETMSG_PLAY_SOUND, std::vector<std::uint8_t>(68, '/'));  // refused elsewhere: not counted
    settle();
    local.use();
    EXPECT_NE(netplay_find_player(raw_id), nullptr) << "up to the bound the peer stays";

    from(raw(), NETMSG_HIT, hit_record(raw_id, craft, 0, 1000000));
    expect_sent_away_and_told(fair, "one past the bound and it is sent away");
}

// A flood of well-formed records: a player's records come out of an
// allowance that grows with this machine's frames, not with the clock (what a
// stall of this machine brings in one frame, the allowance holds); once it is
// spent, the host sends the player away and tells the others.
TEST_F(Replication, TheHostSendsAwayAPeerThatFloodsItWithRecords)
{
    Peer& fair = host_that_sends_away();
    const std::uint32_t raw_id = raw().id();
    const std::int32_t kept_frame = frame_count;
    from(raw(), NETMSG_OBJECT_CREATE, create_record(raw_id, craft_create(9)));
    ASSERT_NE(copy_of(9), 0);
    std::int32_t x = 0;
    // Updates of the peer's craft, packed as a machine packs its records for all.
    const auto updates = [&](std::int32_t n) {
        raw().use();
        for (std::int32_t i = 0; i < n; ++i) {
            std::vector<std::uint8_t> rec = update_record(raw_id, 9, {++x, 0, 0});
            ASSERT_TRUE(netplay_send(0, NETMSG_OBJECT_UPDATE, rec.data(), std::uint32_t(rec.size()),
                                     NET_SEND_GUARANTEED));
        }
        netplay_flush_queues();
        pump(all(), [&] {
            local.use();
            const sNetobj* c = netobj_of(copy_of(9));
            return !netplay_find_player(raw_id) || (c && c->pos.x == x);
        }, 20000);
        local.use();
    };
    updates(NET_RECORD_ALLOWANCE - 1);
    EXPECT_NE(netplay_find_player(raw_id), nullptr) << "the whole allowance may be spent";
    frame_count += 10;
    updates(10 * NET_RECORDS_PER_FRAME);
    EXPECT_NE(netplay_find_player(raw_id), nullptr) << "each frame of this machine adds to it";
    EXPECT_TRUE(fair.of_type(NETMSG_TEXT_LINE).empty());

    updates(1);
    frame_count = kept_frame;
    expect_sent_away_and_told(fair, "one past the allowance and it is sent away");
}

// Between two players that reach each other only through it, the session's
// host passes on only what its own receive path would take of the sender: a
// record for the other player alone after the same checks, made on its copies
// of both players' objects, and of a record for all only what its handlers
// took and what is for everybody (a hit, a kill, a pickup taken is for the
// owner of its object alone).
TEST_F(Replication, TheHostPassesOnOnlyTheRecordsThatPassItsChecks)
{
    netgame_reset_state();
    const Net_links_bound net_links;
    net.created = 1;
    net_vars.is_host = 1;
    Peer& fair = add_peer_through_the_host();
    const std::uint32_t raw_id = raw().id();
    Net_create raw_craft = craft_create(21, {0, 0, 0});
    raw_craft.team = 1;
    from(raw(), NETMSG_OBJECT_CREATE, create_record(raw_id, raw_craft));
    Net_create fair_craft = craft_create(31, {5000, 0, 0});
    fair_craft.team = 2;
    from(fair, NETMSG_OBJECT_CREATE, create_record(fair.id(), fair_craft));
    ASSERT_NE(copy_of(21), 0);
    ASSERT_NE(copy_of(31, &fair), 0);

    arm_bombs();
    Net_create far_hole{};
    far_hole.object = 22;
    far_hole.position = {10 * net_volume_reach(), 0, 0};
    far_hole.matrix = identity_matrix;
    far_hole.parts = NETPART_VOLUME;
    far_hole.volume = {0, {BLKHOLE_GROWTH, BLKHOLE_LIFETIME, BLKHOLE_MAX_RADIUS, BLKHOLE_STRENGTH}};
    Net_create far_craft_hole = far_hole;  // on an object the host has a copy of
    far_craft_hole.object = 21;
    std::vector<std::uint8_t> state(NETMSG_GAME_STATE_BYTES, 0);
    put_le_word(state, 0, NETMSG_GAME_STATE);
    put_le_word(state, 4, raw_id);
    std::vector<std::uint8_t> team(NETMSG_TEAM_BYTES, 0);
    put_le_word(team, 0, NETMSG_TEAM);
    put_le_word(team, 4, raw_id);
    put_le_word(team, 8, 2);
    std::vector<std::uint8_t> frag(NETMSG_FRAG_BYTES);
    net_write_frag({raw_id, fair.id()}, frag.data());
    Net_batch with_state{};
    net_batch_clear(&with_state);
    net_batch_append(&with_state, update_record(raw_id, 21, {10, 0, 0}).data(), NETMSG_UPDATE_BYTES);
    net_batch_append(&with_state, state.data(), NETMSG_GAME_STATE_BYTES);
    const std::vector<std::uint8_t> state_batch(with_state.bytes, with_state.bytes + with_state.used);
    std::vector<std::uint8_t> text(NETMSG_TEXT_BYTES);
    net_write_text({raw_id, 0, "hello"}, text.data());
    struct Case {
        const char* what;
        std::int32_t type;
        std::vector<std::uint8_t> bytes;
        bool to_all, passes;
    };
    const std::uint32_t fair_craft_id = 31;
    const std::vector<Case> cases = {
        {"a hit on the other player's craft", NETMSG_HIT, hit_record(raw_id, fair_craft_id, 21, 200), false, true},
        {"a hit harder than the weapons", NETMSG_HIT, hit_record(raw_id, fair_craft_id, 21, HARDEST_SHOT + 1), false, false},
        {"a kill of the other player's craft", NETMSG_REMOTE_KILL, ref_record(NETMSG_REMOTE_KILL, raw_id, fair_craft_id), false, false},
        {"a black hole far from the sender's craft", NETMSG_OBJECT_CREATE, create_record(raw_id, far_hole), false, false},
        {"a game state of a player not the host", NETMSG_GAME_STATE, state, false, false},
        {"a team assignment of a player not the host", NETMSG_TEAM, team, false, false},
        {"a frag notice for one player", NETMSG_FRAG, frag, false, false},
        {"a batch with a game state in it", NETMSG_UPDATE_BATCH, state_batch, false, false},
        {"an update of the sender's craft", NETMSG_OBJECT_UPDATE, update_record(raw_id, 21, {20, 0, 0}), false, true},
        {"a text line", NETMSG_TEXT_LINE, text, false, true},
        {"a hit for all", NETMSG_HIT, hit_record(raw_id, fair_craft_id, 21, 200), true, false},
        {"a kill for all", NETMSG_REMOTE_KILL, ref_record(NETMSG_REMOTE_KILL, raw_id, fair_craft_id), true, false},
        {"a game state for all", NETMSG_GAME_STATE, state, true, false},
        {"an update for all", NETMSG_OBJECT_UPDATE, update_record(raw_id, 21, {30, 0, 0}), true, true},
        {"the sender's craft created again, for all", NETMSG_OBJECT_CREATE, create_record(raw_id, raw_craft), true, true},
        {"a black hole far from the sender's craft, for all", NETMSG_OBJECT_CREATE, create_record(raw_id, far_hole), true, false},
        {"the sender's craft created again as a far black hole, for all", NETMSG_OBJECT_CREATE, create_record(raw_id, far_craft_hole), true, false},
    };
    std::uint32_t marker = 0;
    // Sends a record and after it a text line of its own: when the text line
    // came, the record had come before it, or never does.
    const auto heard_after = [&](std::int32_t type, std::vector<std::uint8_t> bytes, bool to_all) {
        fair.heard.clear();
        EXPECT_TRUE(raw().send(to_all ? 0 : fair.id(), type, std::move(bytes), NET_SEND_GUARANTEED));
        Net_text end{raw_id, 0, {}};
        std::snprintf(end.text, sizeof end.text, "end %u", ++marker);
        std::vector<std::uint8_t> end_record(NETMSG_TEXT_BYTES);
        net_write_text(end, end_record.data());
        EXPECT_TRUE(raw().send(fair.id(), NETMSG_TEXT_LINE, end_record, NET_SEND_GUARANTEED));
        const auto marked = [&] {
            for (const Heard& h : fair.of_type(NETMSG_TEXT_LINE)) {
                Net_text t;
                if (net_read_text(h.bytes.data(), std::uint32_t(h.bytes.size()), &t) && std::strcmp(t.text, end.text) == 0)
                    return true;
            }
            return false;
        };
        EXPECT_TRUE(pump(all(), marked, 5000));
        const auto heard = fair.of_type(type);
        return type == NETMSG_TEXT_LINE ? heard.size() > 1 : !heard.empty();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(heard_after(c.type, c.bytes, c.to_all), c.passes);
    }
    // A team mate's craft is not hit, through the host neither.
    Net_create mate = craft_create(32, {5000, 0, 0});
    mate.team = 1;
    from(fair, NETMSG_OBJECT_CREATE, create_record(fair.id(), mate));
    ASSERT_NE(copy_of(32, &fair), 0);
    EXPECT_FALSE(heard_after(NETMSG_HIT, hit_record(raw_id, 32, 21, 200), false)) << "a hit on a team mate";
    local.use();
    EXPECT_NE(netplay_find_player(raw_id), nullptr) << "a few refusals do not send the peer away";
    netgame_reset_state();
}

// A hit on the craft from a player whose craft copy has not come yet (its
// create held up or lost on a busy machine) counts while its updates come and
// the player is new here, and no harder than the weapons hit; without its
// updates, later, or once its craft came and went, it does not.
TEST_F(Replication, AHitFromAPlayerWhoseCraftHasNotComeYetCountsWhileThePlayerIsNew)
{
    const std::int32_t kept_frame = frame_count;
    local.use();
    ASSERT_GE(find_net_player(raw().id()), 1);
    struct Step {
        const char* what;
        bool update_first;
        std::int32_t frames_later, damage;
        std::int32_t strength_after;
    };
    instance_of<sWorld>(craft)->strength = 5000;
    for (const Step& s : {Step{"a player of whom nothing came", false, 0, 200, 5000},
                          Step{"its craft's updates come, its copy not", true, 0, 200, 4800},
                          Step{"harder than the weapons", false, 0, HARDEST_SHOT + 1, 4800},
                          Step{"to the end of its first frames", false, NET_CRAFT_GRACE_FRAMES, 200, 4600},
                          Step{"past them", false, NET_CRAFT_GRACE_FRAMES + 1, 200, 4600}}) {
        SCOPED_TRACE(s.what);
        frame_count = kept_frame + s.frames_later;
        if (s.update_first)
            from(raw(), NETMSG_OBJECT_UPDATE, update_record(raw().id(), 78, {1000, 0, 0}));
        from(raw(), NETMSG_HIT, hit_record(raw().id(), craft, 99999, s.damage));
        EXPECT_EQ(instance_of<sWorld>(craft)->strength, s.strength_after);
    }
    from(raw(), NETMSG_OBJECT_CREATE, create_record(raw().id(), craft_create(78)));
    from(raw(), NETMSG_HIT, hit_record(raw().id(), craft, 99999, 200));
    EXPECT_EQ(instance_of<sWorld>(craft)->strength, 4400) << "its craft in the game";
    from(raw(), NETMSG_OBJECT_REMOVE, ref_record(NETMSG_OBJECT_REMOVE, raw().id(), 78));
    from(raw(), NETMSG_HIT, hit_record(raw().id(), craft, 99999, 200));
    EXPECT_EQ(instance_of<sWorld>(craft)->strength, 4400) << "its craft gone";
    frame_count = kept_frame;
}

// A host whose game has started but whose first frame is still to come (it
// sets up its level, its options dialog is open): of a peer's records for
// everyone it passes on to a player that it links with alone only a create
// that reads whole; from its first frame on its handlers decide.
TEST_F(Replication, BeforeItsFirstFrameTheHostPassesOnOnlyWholeCreates)
{
    net_replication_stop();
    netplay_set_record_check(nullptr);  // as a session opened a moment ago
    net_replication_start();
    Peer& fair = add_peer_through_the_host();
    for (const auto& [type, bytes] : std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>>{
             {NETMSG_HIT, hit_record(raw().id(), 1, 0, -5)},
             {NETMSG_REMOTE_KILL, ref_record(NETMSG_REMOTE_KILL, raw().id(), 1)},
             {NETMSG_OBJECT_CREATE, create_record(raw().id(), craft_create(0xFFFFFFF0u))},
             {NETMSG_OBJECT_CREATE, create_record(raw().id(), craft_create(5))}})
        ASSERT_TRUE(raw().send(0, type, bytes, NET_SEND_GUARANTEED));
    pump(all(), [&] { return !fair.of_type(NETMSG_OBJECT_CREATE).empty(); }, 5000);
    settle();
    ASSERT_EQ(fair.of_type(NETMSG_OBJECT_CREATE).size(), 1u) << "the whole create went on, the cut one did not";
    EXPECT_TRUE(fair.of_type(NETMSG_HIT).empty());
    EXPECT_TRUE(fair.of_type(NETMSG_REMOTE_KILL).empty());
    local.use();
    EXPECT_EQ(copy_of(5), 0) << "nothing is taken before the first frame";

    netobj_init();  // the first frame
    from(raw(), NETMSG_OBJECT_CREATE, create_record(raw().id(), craft_create(6)));
    EXPECT_NE(copy_of(6), 0);
}

TEST_F(Replication, APlayerHasNoMoreThanItsShareOfCopies)
{
    Net_create m{};
    m.matrix = identity_matrix;
    for (std::uint32_t id = 1; id <= NET_MAX_COPIES + 10; ++id) {
        m.object = id;
        std::vector<std::uint8_t> b = create_record(raw().id(), m);
        receive_object_create(raw().id(), b.data(), static_cast<std::uint32_t>(b.size()));
    }
    const Net_player* p = net_player_at(find_net_player(raw().id()));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->copies, NET_MAX_COPIES);
    EXPECT_EQ(copy_of(NET_MAX_COPIES + 1), 0);
    // A copy that goes makes room for one more.
    from(raw(), NETMSG_OBJECT_REMOVE, ref_record(NETMSG_OBJECT_REMOVE, raw().id(), 1));
    world_flush_queues();
    m.object = NET_MAX_COPIES + 1;
    std::vector<std::uint8_t> b = create_record(raw().id(), m);
    receive_object_create(raw().id(), b.data(), static_cast<std::uint32_t>(b.size()));
    EXPECT_NE(copy_of(NET_MAX_COPIES + 1), 0);
}

TEST_F(Replication, NoPlayerOutsideTheSessionAndNoSeventeenthEntry)
{
    EXPECT_EQ(find_net_player(0x7777), -1) << "an id the session does not list";
    EXPECT_EQ(find_net_player(0), -1);
    EXPECT_GE(find_net_player(raw().id()), 1);
    EXPECT_LE(net_player_entries(), NET_MAX_PLAYERS);
}

}  // namespace

// A peer's frag notice tells only of its own death, once in each life, by a
// killer of the session who is not its team mate; this machine's player is
// the killer only of a player it hit. The notices pass through the network
// game's own binding to the session host's counts.
TEST_F(Replication, AFragNoticeGivesOnlyTheFragsTheGameAllows)
{
    netgame_reset_state();
    const Net_links_bound net_links;
    net.created = 1;
    peers.push_back(std::make_unique<Peer>());
    Peer& quinn = *peers.back();
    ASSERT_TRUE(add_peer(quinn, "Quinn"));
    enum class Life { new_craft, none, back_in_the_world, update_of_its_death };
    enum class Who { nobody, quinn, host, stranger };
    struct Case {
        const char* what;
        Life life;
        std::int32_t raw_team, quinn_team;
        Who killer;
        bool host_hit, victim_word_quinn;
        std::int32_t raw, quinn, host;  // frags gained
    };
    const Case cases[] = {
        {"a suicide", Life::new_craft, 0, 0, Who::nobody, false, false, -1, 0, 0},
        {"a kill by another player", Life::new_craft, 0, 0, Who::quinn, false, false, 0, 1, 0},
        {"a second death in the same life", Life::none, 0, 0, Who::quinn, false, false, 0, 0, 0},
        {"the update of the death is no new life", Life::update_of_its_death, 0, 0, Who::quinn, false, false, 0, 0, 0},
        {"back in the world it may die again", Life::back_in_the_world, 0, 0, Who::quinn, false, false, 0, 1, 0},
        {"the victim's word names another", Life::new_craft, 0, 0, Who::nobody, false, true, -1, 0, 0},
        {"another team's killer", Life::new_craft, 1, 2, Who::quinn, false, false, 0, 1, 0},
        {"a team mate never kills", Life::new_craft, 2, 2, Who::quinn, false, false, 0, 0, 0},
        {"a killer outside the session", Life::new_craft, 0, 0, Who::stranger, false, false, 0, 0, 0},
        {"the host, who never hit the victim", Life::new_craft, 0, 0, Who::host, false, false, 0, 0, 0},
        {"the host, who hit the victim", Life::new_craft, 0, 0, Who::host, true, false, 0, 0, 1},
    };
    const auto frags_of = [&](std::uint32_t id) {
        local.use();
        const Net_player* p = net_player_at(find_net_player(id));
        return p ? p->frags : -999;
    };
    std::uint32_t object = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.life == Life::new_craft) {
            ++object;
            Net_create m = craft_create(object, {1000, 0, 0});
            m.team = static_cast<std::uint8_t>(c.raw_team);
            from(raw(), NETMSG_OBJECT_CREATE, create_record(raw().id(), m));
            ASSERT_NE(copy_of(object), 0);
            Net_create q = craft_create(object, {-1000, 0, 0});
            q.team = static_cast<std::uint8_t>(c.quinn_team);
            from(quinn, NETMSG_OBJECT_CREATE, create_record(quinn.id(), q));
            ASSERT_NE(copy_of(object, &quinn), 0);
        } else if (c.life != Life::none) {
            const bool death = c.life == Life::update_of_its_death;
            from(raw(), NETMSG_OBJECT_UPDATE,
                 update_record(raw().id(), object, {2000, 0, 0}, {}, death ? NET_LIST_SHATTER : 0));
        }
        if (c.host_hit) {
            local.use();
            send_msg2(copy_of(object), getsym("hit"), craft, 10);
        }
        const std::int32_t raw_before = frags_of(raw().id()), quinn_before = frags_of(quinn.id()),
                           host_before = frags_of(local.id());
        const auto team_points = [] { return std::accumulate(std::begin(net.team_scores), std::end(net.team_scores), 0); };
        const std::int32_t points_before = team_points();
        const std::uint32_t killer = c.killer == Who::quinn  ? quinn.id()
                                     : c.killer == Who::host ? local.id()
                                     : c.killer == Who::stranger ? 0x7777u
                                                                 : 0u;
        std::vector<std::uint8_t> notice(NETMSG_FRAG_BYTES);
        net_write_frag({c.victim_word_quinn ? quinn.id() : raw().id(), killer}, notice.data());
        from(raw(), NETMSG_FRAG, notice);
        EXPECT_EQ(frags_of(raw().id()) - raw_before, c.raw);
        EXPECT_EQ(frags_of(quinn.id()) - quinn_before, c.quinn);
        EXPECT_EQ(frags_of(local.id()) - host_before, c.host);
        EXPECT_EQ(team_points() - points_before, c.quinn + c.host) << "a kill scores for its killer's team";
    }
    netgame_reset_state();
}
