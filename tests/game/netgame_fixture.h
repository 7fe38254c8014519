// The network game on the world-object fixture: a session created (or joined)
// through the scripted network provider with two other players, a stand-in
// player table behind net_player_links, a craft class that answers get_team
// and select_team, and the rules' network texts.
#pragma once

#include "Code/actors/bodyship.h"
#include "Code/actors/ship.h"
#include "Code/net/ctf.h"
#include "Code/net/netframe.h"
#include "Code/net/netgame.h"
#include "Code/net/netrep.h"
#include "Code/objects/classdef.h"
#include "Code/objects/gamedef.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/levelframe.h"
#include "core/input.h"
#include "framework/fake_net.h"
#include "framework/netplay.h"
#include "game/world_objects_fixture.h"
#include "Graph/gmath.h"

#include <cstring>
#include <string>
#include <vector>

// The scripted provider's last play object (built for these tests under this name).
extern Fake_net* fake_net_play;

// The ids the scripted provider gives out: the machine under test is LOCAL_ID, and BOB_ID and
// EVE_ID are the two remote players. Tests use the same ids as senders in deliver() and as keys of
// the player table.
constexpr std::uint32_t LOCAL_ID = 0x1001, BOB_ID = 0x2002, EVE_ID = 0x3003;

inline const char* network_rules()
{
    return "Episode \"Arena\" 1 Network\n\"Arena\"\n  Level \"Arena One\" \"arena1.dat\" \"arena1n.dat\"\n"
           "Message 4000 \"No team\"\nMessage 4001 \"Red\"\nMessage 4002 \"Blue\"\nMessage 4003 \"Green\"\n"
           "Message 4004 \"Gold\"\nMessage 4005 \"Violet\"\nMessage 4006 \"Cyan\"\nMessage 4007 \"White\"\n"
           "Message 4008 \"Black\"\nMessage 4100 \"CTF!\"\nMessage 4101 \"Team play!\"\n"
           "Message 4102 \"You are on \"\nMessage 4103 \" captured the flag of \"\n"
           "Message 4104 \" took the flag of \"\nMessage 4105 \"Say: \"\nMessage 4106 \"Players\"\n"
           "Message 4107 \"Teams\"\nMessage 4108 \"Score\"\nMessage 4109 \"Flag\"\nMessage 4110 \"At base\"\n"
           "Message 4111 \"Dropped\"\nMessage 4112 \"Nobody\"\nMessage 4113 \" destroyed \"\n"
           "Message 4114 \" self-destructed\"\nMessage 4115 \" locked on you\"\nMessage 4116 \"Locked on \"\n"
           "Message 4203 \"Leave?\" \"Y - leave\" \"N - stay\"\n"
           "Kill \" blasted \"\nSuicide \" blew up\"\n";
}

// The table the replication module keeps, as a plain array.
struct Standin_players {
    // One player: craft is 0 while the player has none, as for an entry that the find link
    // appends.
    struct Entry {
        std::uint32_t id;
        Object_id craft;
        std::int32_t frags;
    };
    // A player's position here is the index that the links take and answer.
    std::vector<Entry> entries;
    // Copies of the records that the batch_append link accepted, oldest first.
    std::vector<std::vector<std::uint8_t>> batched;
    // While false, batch_append refuses each record; a test sets it to have records collected in
    // batched.
    bool batch_open = false;
};
// At namespace scope because the links are lambdas without captures, which could not reach a
// fixture member. SetUp empties it for each case.
inline Standin_players players;

// A case fills the table with add_player(), hands records in through deliver() or
// frag_notice_from(), then reads the outcome from sent(), lines(), frags() and the craft's
// selected field.
class Net_fixture : public World_objects {
protected:
    Netplay np;
    sClass* craft_class = nullptr;

    // instance_of<sTeam_craft> fits objects of craft_class only, since that class is the one
    // created with this instance size.
    struct sTeam_craft : sK_mobile {
        std::int32_t team;
        std::int32_t selected;  // the last select_team
    };

    void SetUp() override
    {
        World_objects::SetUp();
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // read_game_def opens the file.
        std::ofstream(dir + "GAME.DEF") << network_rules();
        data_spath = path;
        read_game_def("GAME.DEF");
        netgame_reset_state();
        define_ctfbase_class();
        define_ctfflag_class();
        ctfflags_list = list_new();
        netmaster_list = list_new();
        craft_class = new_class(sizeof(sK_mobile_class), "TeamCraft", sizeof(sTeam_craft), k_mobile_class);
        add_methods(craft_class, {method("get_team", craft_get_team), method("select_team", craft_select_team)});
        players = {};
        bind_net_links();
        bind_standin_table();
        fake_register();
        // Starts from a blank script, so that nothing an earlier case set carries over, and is
        // filled in before the provider is selected.
        fake_defaults = Fake_net{};
        fake_defaults.local_id = LOCAL_ID;
        fake_defaults.others = {{BOB_ID, "Bob", "Robert", true}, {EVE_ID, "Eve", "Evelyn"}};
        netplay_use(&np);
        // A failed ASSERT from here on leaves SetUp early; gtest then skips the test body but
        // still runs TearDown, which must cope with a session that was never made.
        ASSERT_TRUE(netplay_init());
        sNet_provider* p = netplay_next_provider(nullptr);
        while (p && !(p->guid == FAKE_PROVIDER))
            p = netplay_next_provider(p);
        ASSERT_TRUE(p && netplay_select_provider(p));
        Net_session_desc d;
        const Net_guid g{};
        netplay_make_session_desc(&d, &g, "arena", 16, nullptr, 0, 0, 0, 0);
        ASSERT_TRUE(netplay_create_session(&d, "Ann", "Ann"));
        netobj_init();
        net_game = 1;
        team_game = max_team = net_scored = 0;
        player_id = make_craft(0, {0, 0, 0});
        // Only the local player has an entry at first. Bob and Eve are in the session but enter
        // the table through add_player() or the find link.
        players.entries = {{LOCAL_ID, player_id, 0}};
    }
    void TearDown() override
    {
        // The wrapper is shut down while np is still the current one, and then let go, because np
        // dies with the fixture.
        netplay_shutdown();
        netplay_use(nullptr);
        fake_unregister();
        net_player_links = {};
        net_game_links = {};
        net_frame_links = {};
        craft_net_links = {};
        netrep_reset_state();
        netgame_reset_state();
        team_game = max_team = net_scored = 0;
        free_game_def();
        data_spath = nullptr;
        typed_char_flush();
        World_objects::TearDown();
    }

    static Msg craft_get_team(Object_id id) { return instance_of<sTeam_craft>(id)->team; }
    static Msg craft_select_team(Object_id id, Msg team)
    {
        // Only notes the request: team stays as it was, so get_team goes on answering the old team
        // and a test can tell the two apart.
        instance_of<sTeam_craft>(id)->selected = std::int32_t(team);
        return 1;
    }
    Object_id make_craft(std::int32_t team, GVector at)
    {
        const Object_id id = new_object(craft_class);
        instance_of<sTeam_craft>(id)->team = team;
        instance_of<sTeam_craft>(id)->pos = at;
        attach_object(id);
        return id;
    }
    // A remote player's craft copy in the table.
    Object_id add_player(std::uint32_t id, std::int32_t team, GVector at = {0, 0, 0})
    {
        const Object_id craft = make_craft(team, at);
        // No check for a duplicate: had find already appended this id with craft 0, lookups by id
        // would stop at that earlier entry and miss this one. Add a player before anything looks
        // the id up.
        players.entries.push_back({id, craft, 0});
        return craft;
    }
    std::int32_t frags(std::uint32_t id)
    {
        for (const auto& e : players.entries)
            if (e.id == id)
                return e.frags;
        // Tells a missing player from one whose score is 0.
        return -999;
    }
    // Hands a record to the wrapper as received from the sender.
    static void deliver(std::uint32_t sender, std::vector<std::uint8_t> bytes)
    {
        // Goes straight to dispatch, without passing through the provider's receive path.
        netplay_dispatch(sender, bytes.data(), std::uint32_t(bytes.size()));
    }
    // A frag notice of the sender's, as replication hands on one that passed its checks.
    static void frag_notice_from(std::uint32_t sender, std::uint32_t killer)
    {
        ASSERT_NE(net_game_links.receive_frag, nullptr);
        // The sender is passed twice, as the sender and as the first field of the notice.
        net_game_links.receive_frag(sender, {sender, killer});
    }
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (std::int32_t i = 0; i < net.line_count; ++i)
            out.push_back(net.lines[i].text);
        return out;
    }
    // The records of a type sent by this machine (queued ones after a flush).
    std::vector<std::vector<std::uint8_t>> sent(std::uint32_t type)
    {
        // The flush moves waiting messages into the provider's log. The log is not cleared here,
        // so a later call answers the earlier records again.
        netplay_flush_queues();
        std::vector<std::vector<std::uint8_t>> out;
        for (const Fake_message& m : fake_net_play->sent) {
            const std::uint8_t* b = m.bytes.data();
            if (m.bytes.size() >= 2 && b[0] == NET_QUEUE_MARK) {
                std::size_t at = 2;
                // A queued packet is a mark byte, a count byte, then the records, each behind a
                // 12-byte header with its type at offset 0 and its length at offset 4, both read
                // as 16 bits. With the first header at 2 and a length of 8, the record is bytes 14
                // to 21 and the next header starts at 22.
                for (int i = 0; i < b[1] && at + 12 <= m.bytes.size(); ++i) {
                    const std::uint32_t t = b[at] | b[at + 1] << 8, len = b[at + 4] | b[at + 5] << 8;
                    if (t == type)
                        out.emplace_back(b + at + 12, b + at + 12 + len);
                    at += 12 + len;
                }
            } else if (m.bytes.size() >= 4 && b[0] == type) {
                // A message sent on its own is matched by its first byte, so only types below 256
                // can be found, and it is kept whole.
                out.push_back(m.bytes);
            }
        }
        return out;
    }

private:
    static void bind_standin_table()
    {
        Net_player_links& l = net_player_links;
        l.count = [] { return std::int32_t(players.entries.size()); };
        l.player_id = [](std::int32_t e) {
            // An index outside the table, such as the -1 that find answers, gives 0.
            return e >= 0 && e < std::int32_t(players.entries.size()) ? players.entries[e].id : 0u;
        };
        l.craft = [](std::int32_t e) {
            return e >= 0 && e < std::int32_t(players.entries.size()) ? players.entries[e].craft : Object_id{0};
        };
        l.frags = [](std::int32_t e) -> std::int32_t* {
            // Points into the vector, so it holds only until the table grows, which a call of find
            // can cause.
            return e >= 0 && e < std::int32_t(players.entries.size()) ? &players.entries[e].frags : nullptr;
        };
        l.find = [](std::uint32_t id) -> std::int32_t {
            for (std::size_t i = 0; i < players.entries.size(); ++i)
                if (players.entries[i].id == id)
                    return std::int32_t(i);
            // An id that is not in the table is added only if the session knows the player and
            // there is room.
            if (!netplay_find_player(id) || players.entries.size() >= NET_MAX_PLAYERS)
                return -1;
            players.entries.push_back({id, 0, 0});
            return std::int32_t(players.entries.size() - 1);
        };
        l.ship_player = [](Object_id craft) -> std::uint32_t {
            for (const auto& e : players.entries)
                if (craft && e.craft == craft)
                    return e.id;
            return 0;
        };
        l.nearest_ship = [](Object_id object, std::int32_t half, Object_id skip) -> Object_id {
            const sBase* o = instance_of<sBase>(object);
            Object_id best = 0;
            std::int32_t best_d = 0x7FFFFFFF;
            for (const auto& e : players.entries) {
                // Passes over players without a craft, the craft to skip, and ids whose object no
                // longer exists. The object measured from is not checked and must be live.
                const sBase* s = e.craft && e.craft != skip && object_class(e.craft) ? instance_of<sBase>(e.craft)
                                                                                       : nullptr;
                // The range is a cube, not a sphere: with half 100, a craft 99 away on each axis
                // is still in, though about 171 away in a straight line. An offset of exactly half
                // is out.
                if (!s || std::abs(s->pos.x - o->pos.x) >= half || std::abs(s->pos.y - o->pos.y) >= half ||
                    std::abs(s->pos.z - o->pos.z) >= half)
                    continue;
                GVector between;
                const std::int32_t d = point_distance(s->pos, o->pos, between);
                // On equal distances the earlier entry stays.
                if (d < best_d) {
                    best_d = d;
                    best = e.craft;
                }
            }
            return best;
        };
        l.batch_append = [](const void* rec, std::uint32_t size) {
            if (!players.batch_open)
                return false;
            const auto* b = static_cast<const std::uint8_t*>(rec);
            // Copied, so the record outlasts the caller's buffer.
            players.batched.emplace_back(b, b + size);
            return true;
        };
    }
};

// Little-endian record building for the tests.
inline void put_le(std::vector<std::uint8_t>& r, std::size_t at, std::uint32_t v, int bytes = 4)
{
    // The vector must already reach at + bytes, as nothing grows it; bytes is at most 4. Writing
    // 0x1234 in 2 bytes at 4 puts 0x34 at 4 and 0x12 at 5.
    for (int i = 0; i < bytes; ++i)
        r[at + i] = std::uint8_t(v >> (8 * i));
}
// Reverses put_le under the same limits; fewer than 4 bytes are widened with zeros, not
// sign-extended.
inline std::uint32_t get_le(const std::vector<std::uint8_t>& r, std::size_t at, int bytes = 4)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= std::uint32_t(r[at + i]) << (8 * i);
    return v;
}
