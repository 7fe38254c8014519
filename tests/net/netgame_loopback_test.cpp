// Whole network games on loopback: two and four game instances, each a child
// process with its own object world, play through the network frame. Each
// instance's craft flies a straight line; every instance measures how far the
// copies of the others' craft stood from each update when it arrived (dead
// reckoning against standing still), shoots the next player's craft copy
// once, and, after the last player left, finds it gone from its table with
// its copies. A third game keeps a hostile peer among two players: the host
// sends it away and tells the others, and a newcomer who joins after it went
// hears nothing of it.

#include "game/net_fixture.h"

#include "Code/actors/weapons.h"

#include "Code/net/netgame.h"
#include "Code/shell/levelframe.h"
#include "framework/app_loop.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>

namespace {

using namespace net_test;

constexpr std::int32_t STRENGTH = 1000;
constexpr std::int32_t STEP = 12;      // 16 ms frames
constexpr std::int32_t LANE = 400000;  // craft i flies at x near i * LANE
constexpr int SHOT_FRAME = 250;
constexpr int LEAVE_FRAME = 450;
constexpr int REPORT_FRAME = 800;  // every instance still plays here
// The last frame: from the report frame on, an instance whose table has not
// yet settled (a busy machine can starve one) reports when it has, or here.
constexpr int LAST_FRAME = 1300;
// A game with a hostile peer reports once the host has sent it away and the
// message area shows it (a busy machine may start the peer late), or here.
constexpr int HOSTILE_LAST_FRAME = 4 * LAST_FRAME;
// Each instance keeps its frames to this clock, catching up after a stall, so
// that every craft covers the same way in the same time however the machine
// shares its cores out: what dead reckoning is measured against.
constexpr std::chrono::microseconds FRAME_TIME{2000};

GVector velocity_of(int i) { return {40 + 20 * i, 0, 20}; }
std::int32_t damage_by(int i) { return 10 * (i + 1); }
int lane_of(const GVector& p) { return (p.x + LANE / 2) / LANE; }

using Report = std::map<std::string, std::int64_t>;

Report parse(const std::string& text)
{
    Report r;
    std::istringstream in(text);
    std::string key;
    std::int64_t v;
    while (in >> key >> v)
        r[key] = v;
    return r;
}

// How far a copy stood from the positions its updates brought, for each
// update: where dead reckoning had carried it, and where it stood before.
struct Copy_watch {
    GVector predicted{}, last{};
    bool seen = false;
    std::vector<std::int64_t> error, without;
};

// The middle one: an update held up by a stalled process on a busy machine
// does not move it.
std::int64_t median(std::vector<std::int64_t> v)
{
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

struct Game {
    int players;
    bool last_leaves;
    int hostile = -1;     // the index of a hostile peer, or none
    bool direct = true;   // joiners link with each other; else everything goes through the host
    // The last instance joins only once the host has sent the hostile peer away.
    bool newcomer = false;
};

// The records this machine's checks refused (counted against their sender),
// and the records each sender's reached it: every handler is watched.
Net_handler_function watched[NETMSG_TEAM + 1];
std::int64_t refused_here = 0;
std::map<std::uint32_t, std::int64_t> heard_from;

void watch_handler(std::uint32_t sender, void* message, std::uint32_t length)
{
    std::uint32_t type;
    std::memcpy(&type, message, 4);
    ++heard_from[sender];
    const Net_player* p = net_player_at(find_net_player(sender));
    const std::int32_t refused = p ? p->refused : 0, since = p ? p->refused_frame : 0;
    watched[type](sender, message, length);
    p = net_player_at(find_net_player(sender));
    if (p && (p->refused != refused || p->refused_frame != since))
        ++refused_here;
}

// The host tells the newcomer, through this pipe, the id of the hostile peer
// it sent away (0 when it did not): then the newcomer joins.
int newcomer_pipe[2] = {-1, -1};

std::string name_of(int index) { return "I" + std::to_string(index); }

// The id of the session's player of that instance, 0 when it is not listed.
std::uint32_t listed_id(int index)
{
    const std::string name = name_of(index);
    for (sNet_player* p = netplay_next_player(nullptr); p; p = netplay_next_player(p))
        if (name == p->first_name)
            return p->id;
    return 0;
}

// Whether the message area shows a line that names the instance.
bool shown_line_naming(int index)
{
    for (std::int32_t i = 0; i < net.line_count; ++i)
        if (std::string(net.lines[i].text).find(name_of(index)) != std::string::npos)
            return true;
    return false;
}

// A player comes and goes, as an instance sees it.
struct Watched_player {
    std::uint32_t id = 0;
    bool gone = false;
    void look(int index)
    {
        const std::uint32_t now = listed_id(index);
        if (!id)
            id = now;
        else if (!now)
            gone = true;
    }
};

void watch_refusals()
{
    for (std::int32_t type = NETMSG_OBJECT_CREATE; type <= NETMSG_TEAM; ++type)
        if (Net_handler* h = netplay_find_handler(type); h && h->function != watch_handler) {
            watched[type] = h->function;
            h->function = watch_handler;
        }
}

class Loopback : public World_objects {
protected:
    std::int32_t kept_damage = 0, kept_life = 0;
    Weapon_record kept_gun = *weapon_record(0, 0);
    void SetUp() override
    {
        World_objects::SetUp();
        define_netobj_class();
        bind_netobj_links();
        plat_net_set_port(0);
        // Only the frame's own passes: nothing an earlier test bound.
        frame_hooks = {};
        shell_hooks = {};
        net_vars = {0, 0, NET_DEFAULT_UPDATE_TIME, NET_DEFAULT_SATURATION, 0, 0, 0, 0, {}, {}, 0};
        // The weapons hit as hard as the shots below.
        kept_damage = projectile_kind(0)->damage;
        kept_life = projectile_kind(0)->life;
        projectile_kind(0)->damage = STRENGTH;
        // And reach from any lane to any other (twice speed x life / 8), as fast as they are fired.
        projectile_kind(0)->life = 8000;
        static char gun_name[] = "gun";
        *weapon_record(0, 0) = {};
        weapon_record(0, 0)->name = gun_name;
        weapon_record(0, 0)->speed = 1000;
    }
    void TearDown() override
    {
        *weapon_record(0, 0) = kept_gun;
        projectile_kind(0)->life = kept_life;
        projectile_kind(0)->damage = kept_damage;
        plat_net_set_addresses(nullptr);
        plat_net_set_port(NET_DEFAULT_PORT);
        frame_hooks = {};
        World_objects::TearDown();
    }

    // Runs the game; answers each instance's report.
    std::vector<Report> play(const Game& g)
    {
        plat_net_set_direct(g.direct);
        if (g.newcomer && ::pipe(newcomer_pipe) != 0)
            ADD_FAILURE() << "no pipe for the newcomer";
        const std::vector<std::string> texts =
            run_instance_processes(g.players, [&](int i, std::uint16_t port, int port_out) {
                if (i == g.hostile)
                    return hostile(i, g, port);
                if (g.newcomer && i == g.players - 1)
                    return newcomer(i, g, port);
                return instance(i, g, port, port_out);
            });
        if (g.newcomer) {
            ::close(newcomer_pipe[0]);
            ::close(newcomer_pipe[1]);
            newcomer_pipe[0] = newcomer_pipe[1] = -1;
        }
        plat_net_set_direct(true);
        std::vector<Report> reports;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (std::getenv("KORV_NET_REPORTS"))
                std::fprintf(stderr, "instance %zu:\n%s", i, texts[i].c_str());
            reports.push_back(parse(texts[i]));
        }
        return reports;
    }

    static bool connect(Peer& me, int index, std::uint16_t port, int port_out)
    {
        if (index == 0) {
            const std::uint16_t p = me.host(name_of(0).c_str());
            return p && ::write(port_out, &p, sizeof p) == sizeof p;
        }
        return me.join(name_of(index).c_str(), port);
    }

    // The players that start the game: all but a newcomer.
    static int starting(const Game& g) { return g.players - (g.newcomer ? 1 : 0); }

    // Waits until the session has listed everyone (a player sent away before
    // this machine looked counts too); false when the link to the session was
    // lost first or everyone did not come in time.
    static bool wait_for_players(int players)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        std::vector<std::uint32_t> seen;
        for (;;) {
            for (sNet_player* p = netplay_next_player(nullptr); p; p = netplay_next_player(p))
                if (std::find(seen.begin(), seen.end(), p->id) == seen.end())
                    seen.push_back(p->id);
            if (static_cast<int>(seen.size()) >= players)
                return true;
            if (!netplay_receive() || std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // The instance's world runs in its frames; its craft stands in its lane.
    static sMobile* start_craft(int index)
    {
        frame_hooks.world_update = [] { world_update(frame_time); };
        frame_hooks.flush_queues = world_flush_queues;
        const Object_id craft = new_object(k_mobile_class);
        sMobile* m = instance_of<sMobile>(craft);
        m->pos = {index * LANE, 0, 0};
        m->strength = STRENGTH;
        attach_object(craft);
        player_id = craft;
        return m;
    }

    // One frame of an instance: what came is received, the network frame runs.
    static void play_frame()
    {
        netplay_receive();
        frame_ms = 16;
        frame_time = 2;
        ++frame_count;
        net_sim_frame();
        watch_refusals();
    }

    // One instance of the game, in its own process.
    static std::string instance(int index, const Game& g, std::uint16_t port, int port_out)
    {
        Peer me;
        if (!connect(me, index, port, port_out))
            _exit(4);
        // The first instance hosts: it sends a hostile peer away.
        net_vars.is_host = index == 0 ? 1 : 0;
        sMobile* m = start_craft(index);
        m->velocity = velocity_of(index);
        const Object_id craft = player_id;
        // The host sends a hostile peer away and tells the others, who show it.
        net_game_links.player_dropped = announce_player_dropped;
        net_game_links.receive_text = receive_text_line;
        net_replication_start();
        net_first_frame = 1;
        if (!wait_for_players(starting(g)))
            return "joined 0\n";

        const bool leaves = g.last_leaves && index == g.players - 1;
        const int frames = leaves ? LEAVE_FRAME : LAST_FRAME;
        std::map<int, Copy_watch> watch;  // by lane
        bool shot = false;
        std::string report;
        Watched_player hostile_player, newcomer_player;
        bool newcomer_told = false;
        const auto start = std::chrono::steady_clock::now();
        // Every fair instance plays on until it has reported and, with a
        // newcomer, until that came and went (the alarm of the instance's
        // process bounds that).
        for (int f = 0; f < frames || (g.newcomer && !newcomer_player.gone) || (report.empty() && f < HOSTILE_LAST_FRAME);
             ++f) {
            if (g.hostile >= 0)
                hostile_player.look(g.hostile);
            if (g.newcomer)
                newcomer_player.look(g.players - 1);
            // The host lets the newcomer join once the hostile peer has gone
            // (or at the last frame, when it did not go).
            if (index == 0 && g.newcomer && !newcomer_told &&
                (hostile_player.gone || f >= HOSTILE_LAST_FRAME - 1)) {
                const std::uint32_t gone = hostile_player.gone ? hostile_player.id : 0;
                newcomer_told = ::write(newcomer_pipe[1], &gone, sizeof gone) == sizeof gone;
            }
            for (std::int32_t e = 1; e < net_player_entries(); ++e)
                if (const sNetobj* c = netobj_of(net_player_at(e)->craft))
                    watch[lane_of(c->pos)].predicted = c->pos;
            play_frame();
            m->pos.x += (m->velocity.x * STEP) >> 3;
            m->pos.z += (m->velocity.z * STEP) >> 3;
            for (std::int32_t e = 1; e < net_player_entries(); ++e) {
                const Object_id id = net_player_at(e)->craft;
                const sNetobj* c = netobj_of(id);
                if (!c)
                    continue;
                Copy_watch& w = watch[lane_of(c->pos)];
                // An update came this frame: the copy stood at it before this frame's step.
                if (c->timeout == NET_TIMEOUT - STEP) {
                    if (w.seen && f > 50) {
                        w.error.push_back(std::abs(std::int64_t{c->prev.x} - w.predicted.x));
                        w.without.push_back(std::abs(std::int64_t{c->prev.x} - w.last.x));
                    }
                    w.last = c->prev;
                    w.seen = true;
                }
                const int playing = g.hostile >= 0 ? g.hostile : g.players;
                // From the shot frame on, once the copy is there (a busy machine may make it late).
                if (f >= SHOT_FRAME && f < LEAVE_FRAME - 50 && !shot && lane_of(c->pos) == (index + 1) % playing) {
                    send_msg2(id, getsym("hit"), craft, damage_by(index));
                    shot = true;
                }
            }
            const bool ready = g.hostile >= 0
                                   ? (!listed_id(g.hostile) && shown_line_naming(g.hostile)) || f >= HOSTILE_LAST_FRAME - 1
                                   : leaves || f == frames - 1 || settled(g);
            if (report.empty() && f >= std::min(REPORT_FRAME, frames - 1) && ready) {
                report = state_report(g, m->strength, shot, watch);
                if (g.hostile >= 0)
                    report += "hostile_listed " + std::to_string(listed_id(g.hostile) != 0) + "\nhostile_named " +
                              std::to_string(shown_line_naming(g.hostile)) + "\n";
            }
            std::this_thread::sleep_until(start + FRAME_TIME * (f + 1));
        }
        net_replication_stop();
        me.leave();
        return report;
    }

    // The copies of the other players' craft in the table (a newcomer's
    // craft, in the lane past the others, aside).
    static int craft_copies(const Game& g)
    {
        int copies = 0;
        for (std::int32_t e = 1; e < net_player_entries(); ++e)
            if (const sNetobj* c = netobj_of(net_player_at(e)->craft);
                c && !(g.newcomer && lane_of(c->pos) == g.players - 1))
                ++copies;
        return copies;
    }

    // Whether the table holds every player still playing, each with its craft.
    static bool settled(const Game& g)
    {
        const int want = g.players - (g.last_leaves ? 1 : 0);
        return net_player_entries() == want && craft_copies(g) == want - 1;
    }

    // What the instance holds now: its strength, its table, its copies.
    static std::string state_report(const Game& g, std::int32_t strength, bool shot,
                                    const std::map<int, Copy_watch>& watch)
    {
        std::ostringstream out;
        out << "strength " << strength << "\n";
        out << "shot " << shot << "\n";
        out << "entries " << net_player_entries() << "\n";
        out << "craft_copies " << craft_copies(g) << "\n";
        out << "refused " << refused_here << "\n";
        for (const auto& [lane, w] : watch)
            out << "updates_" << lane << " " << w.error.size() << "\nerror_" << lane << " " << median(w.error)
                << "\nwithout_" << lane << " " << median(w.without) << "\n";
        // Any copy of the leaver left anywhere in this world?
        const int leaver = g.players - 1;
        int leaver_copies = 0;
        for (Object_id id = 1; id < object_highest_id() + 1; ++id)
            if (const sNetobj* c = netobj_of(id); c && !(c->status & BASE_QUEUED) && lane_of(c->pos) == leaver)
                ++leaver_copies;
        out << "leaver_copies " << leaver_copies << "\n";
        return out.str();
    }

    // A peer that sends nothing but malformed and forbidden records, to
    // everyone, every frame: kills and pickups of low ids (the craft and the
    // controllers among them), hits of negative damage or past the id cap,
    // lethal hits from a peer without a craft, creates past the cap or with
    // pickup messages outside the whitelist, random bytes under every type.
    static std::string hostile(int index, const Game& g, std::uint16_t port)
    {
        Peer me;
        if (!connect(me, index, port, -1))
            _exit(4);
        if (!wait_for_players(starting(g)))
            return "joined 0\n";
        std::mt19937 rng(1234);
        std::uint32_t sent = 0;
        for (int f = 0; f < LAST_FRAME; ++f) {
            me.use();
            netplay_receive();
            const auto low = static_cast<std::uint32_t>(1 + f % 200);
            me.send(0, NETMSG_REMOTE_KILL, ref_record(NETMSG_REMOTE_KILL, me.id(), low), NET_SEND_GUARANTEED);
            me.send(0, NETMSG_HIT, hit_record(me.id(), low, 0, -100000), NET_SEND_GUARANTEED);
            me.send(0, NETMSG_HIT, hit_record(me.id(), 0x80000000u + low, 0, 100000), NET_SEND_GUARANTEED);
            // A lethal hit from a peer that has no craft in the game and never fired.
            me.send(0, NETMSG_HIT, hit_record(me.id(), low, 0x7777, 1000000), NET_SEND_GUARANTEED);
            me.send(0, NETMSG_PICKUP_TAKEN, {19, 0, 0, 0, std::uint8_t(low), 0, 0, 0}, NET_SEND_GUARANTEED);
            Net_create c = craft_create(0xFFFFFF00u + low);
            me.send(0, NETMSG_OBJECT_CREATE, create_record(me.id(), c), NET_SEND_HIGH_PRIORITY);
            c = craft_create(low);
            c.kind = 0;
            c.parts = NETPART_PICKUP;
            std::strcpy(c.pickup.message, f % 2 ? "kill" : "new_gun");
            c.pickup.first = 99;
            me.send(0, NETMSG_OBJECT_CREATE, create_record(me.id(), c), NET_SEND_HIGH_PRIORITY);
            const auto type = static_cast<std::int32_t>(10 + rng() % 15);
            std::vector<std::uint8_t> junk(4 + rng() % 300);
            for (auto& b : junk)
                b = static_cast<std::uint8_t>(rng());
            me.send(0, type, junk, NET_SEND_TRY_ONCE);
            sent += 8;
            std::this_thread::sleep_for(std::chrono::microseconds(1500));
        }
        me.leave();
        return "sent " + std::to_string(sent) + "\n";
    }

    // A player who joins once the host has sent the hostile peer away (the
    // host tells it through the pipe) and plays until it heard each fair
    // player's records a while: of the hostile peer it hears nothing.
    static std::string newcomer(int index, const Game& g, std::uint16_t port)
    {
        std::uint32_t gone = 0;
        if (::read(newcomer_pipe[0], &gone, sizeof gone) != sizeof gone)
            _exit(5);
        Peer me;
        if (!connect(me, index, port, -1))
            _exit(4);
        start_craft(index);
        net_replication_start();
        net_first_frame = 1;
        const int fair = g.hostile;
        const auto heard_everyone = [&] {
            for (int i = 0; i < fair; ++i)
                if (const std::uint32_t id = listed_id(i); !id || heard_from[id] < 20)
                    return false;
            return true;
        };
        const auto start = std::chrono::steady_clock::now();
        for (int f = 0; f < 3 * LAST_FRAME && !heard_everyone(); ++f) {
            play_frame();
            std::this_thread::sleep_until(start + FRAME_TIME * (f + 1));
        }
        std::int64_t from_fair = 0;
        for (int i = 0; i < fair; ++i)
            if (const std::uint32_t id = listed_id(i))
                from_fair += heard_from[id];
        std::ostringstream out;
        out << "hostile_gone " << (gone != 0) << "\nfrom_hostile " << (gone ? heard_from[gone] : -1)
            << "\nfrom_fair " << from_fair << "\nheard_everyone " << heard_everyone() << "\n";
        net_replication_stop();
        me.leave();
        return out.str();
    }

    // Every player saw every other craft move by dead reckoning: at the middle
    // update, standing a small part of the way behind, much nearer than a copy
    // that stood still.
    static void expect_dead_reckoning(const Report& r, int observer, int players, int skip = -1)
    {
        for (int lane = 0; lane < players; ++lane) {
            if (lane == observer || lane == skip)
                continue;
            SCOPED_TRACE("copy of instance " + std::to_string(lane));
            const std::int64_t n = r.at("updates_" + std::to_string(lane));
            ASSERT_GT(n, 5) << "updates arrived";
            const std::int64_t err = r.at("error_" + std::to_string(lane));
            const std::int64_t without = r.at("without_" + std::to_string(lane));
            // The motion over the extrapolation window of 100 step units.
            const std::int64_t window = velocity_of(lane).x * 100 / 8;
            EXPECT_LT(err, window);
            EXPECT_LT(err * 2, without) << "dead reckoning at least halves the error";
        }
    }
};

struct Game_case {
    const char* what;
    int players;
};

TEST_F(Loopback, PlayersSeeEachOtherMoveShootAndALeaverIsRemovedEverywhere)
{
    for (const Game_case& c : {Game_case{"two instances", 2}, Game_case{"four instances", 4}}) {
        SCOPED_TRACE(c.what);
        const std::vector<Report> reports = play({c.players, true});
        ASSERT_EQ(static_cast<int>(reports.size()), c.players);
        for (int i = 0; i < c.players; ++i) {
            SCOPED_TRACE("instance " + std::to_string(i));
            const Report& r = reports[static_cast<std::size_t>(i)];
            ASSERT_FALSE(r.empty());
            ASSERT_FALSE(r.count("joined")) << "it joined and heard of every player";
            EXPECT_EQ(r.at("shot"), 1) << "it had a copy of the next craft to shoot";
            const int shooter = (i + c.players - 1) % c.players;
            EXPECT_EQ(r.at("strength"), STRENGTH - damage_by(shooter)) << "the remote shot hit this craft";
            if (i == c.players - 1)
                continue;  // the leaver
            expect_dead_reckoning(r, i, c.players, c.players - 1);
            EXPECT_EQ(r.at("entries"), c.players - 1) << "the leaver's entry is gone";
            EXPECT_EQ(r.at("craft_copies"), c.players - 2);
            EXPECT_EQ(r.at("leaver_copies"), 0);
        }
    }
}

// With joiners that reach each other only through the host, the host passes
// on none of the hostile peer's records that its checks refuse: the fair
// joiners' own checks find nothing to refuse, while the fair players' records
// between them still cross. The host sends the hostile peer away and every
// fair player shows why; a newcomer who joins after it went hears the fair
// players and nothing of the hostile peer.
TEST_F(Loopback, AHostilePeerLeavesTheFairPlayersPlayingUnharmed)
{
    struct Case {
        const char* what;
        Game game;
    };
    for (const Case& c : {Case{"two players, linked joiners", {3, false, 2, true}},
                          Case{"three players, every joiner only through the host", {4, false, 3, false}},
                          Case{"two players and a newcomer, through the host", {4, false, 2, false, true}}}) {
        SCOPED_TRACE(c.what);
        const int fair = c.game.hostile;
        const std::vector<Report> reports = play(c.game);
        ASSERT_EQ(static_cast<int>(reports.size()), c.game.players);
        EXPECT_GT(reports[static_cast<std::size_t>(fair)].at("sent"), 1000);
        for (int i = 0; i < fair; ++i) {
            SCOPED_TRACE("player " + std::to_string(i));
            const Report& r = reports[static_cast<std::size_t>(i)];
            ASSERT_FALSE(r.empty());
            ASSERT_FALSE(r.count("joined")) << "it joined and heard of every player";
            EXPECT_EQ(r.at("strength"), STRENGTH - damage_by((i + fair - 1) % fair))
                << "only the other player's shot counted";
            EXPECT_EQ(r.at("craft_copies"), fair - 1) << "the other players' craft, and no craft of the hostile peer";
            expect_dead_reckoning(r, i, fair);
            EXPECT_EQ(r.at("hostile_listed"), 0) << "the host sent the hostile peer away";
            EXPECT_EQ(r.at("hostile_named"), 1) << "and the message area says so";
            if (i == 0) {
                EXPECT_GT(r.at("refused"), 0) << "the host refused the hostile peer's records";
            } else if (!c.game.direct) {
                EXPECT_EQ(r.at("refused"), 0) << "the host passed on none of the hostile peer's refused records";
            }
        }
        if (c.game.newcomer) {
            const Report& r = reports.back();
            SCOPED_TRACE("the newcomer");
            ASSERT_FALSE(r.empty());
            EXPECT_EQ(r.at("hostile_gone"), 1) << "it joined after the hostile peer went";
            EXPECT_EQ(r.at("from_hostile"), 0);
            EXPECT_EQ(r.at("heard_everyone"), 1) << "the fair players' records reached it";
        }
    }
}

}  // namespace
