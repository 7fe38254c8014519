// The network arena of the data folder played over UDP on 127.0.0.1: its
// creator loads the arena with its network file and plays its network frames;
// a joining machine asks for every shared object it hears an update of, as
// the game does. Every kind of part a create can carry goes over the wire:
// the shared gatehouse's switch, gate (animated) and leaves (morphing), the
// placed bomb guns' pickups and their lights, and, once the
// creator's black-hole bomb and teleport bomb go off and its craft takes the
// teleport of its end, their volumes, the explosion and the teleport.

#include "Code/actors/project.h"
#include "Code/actors/ship.h"
#include "Code/net/ctf.h"
#include "Code/net/netgame.h"
#include "Code/net/netobj.h"
#include "Code/objects/volume.h"
#include "game/arena_fixture.h"
#include "game/net_fixture.h"
#include "game/weapon_classes.h"

#include <map>
#include <set>

namespace {

using namespace net_test;

// The arena's creator: the data folder's levels and weapons, a network game
// created here.
class Arena_creator : public Arena_level {
protected:
    void SetUp() override
    {
        Arena_level::SetUp();
        define_weapon_classes();  // with the data folder's weapon files
    }
    void TearDown() override
    {
        frame_hooks = {};
        reset_weapon_module();
        free_weapon_tables();
        Arena_level::TearDown();
    }
};

class Arena_parts : public Net_world_on<Arena_creator> {
protected:
    std::set<std::uint32_t> asked;                 // the objects the joiner asked for
    std::map<std::uint32_t, std::uint32_t> parts;  // by object: the parts its creates brought
    std::size_t read = 0;                          // of the joiner's heard messages
    std::map<std::uint32_t, int> updates;          // by object: the updates the joiner heard
    int batches = 0;                               // update batches the joiner heard

    void SetUp() override
    {
        Net_world_on<Arena_creator>::SetUp();
        read_levels_from_data_folder();  // the network world cleared the shell's hooks
        frame_ms = 20;
        frame_time = 2;
        frame_hooks.world_update = [] { world_update(frame_time); };
        frame_hooks.flush_queues = world_flush_queues;
    }
    void TearDown() override
    {
        team_game = max_team = 0;
        Net_world_on<Arena_creator>::TearDown();
    }
    // The joiner asks the creator for an object it has no copy of, once.
    void ask(std::uint32_t object)
    {
        if (asked.insert(object).second)
            raw().send(local.id(), NETMSG_CREATE_REQUEST, ref_record(NETMSG_CREATE_REQUEST, raw().id(), object),
                       NET_SEND_GUARANTEED);
    }
    // The arena as its creator loads it for a capture-the-flag game of two teams.
    static void load_arena()
    {
        net.created = net.host = net.ctf = 1;
        team_game = 1;
        max_team = 2;
        ASSERT_EQ(1, load_network_level("arena1.dat", "arena1n.dat"));
    }
    // The objects the creator shares, in its list's order.
    static std::vector<std::uint32_t> shared_list()
    {
        std::vector<std::uint32_t> ids;
        for (sList_node* n = netmaster_list->next; n != netmaster_list; n = n->next)
            ids.push_back(static_cast<std::uint32_t>(n->data));
        return ids;
    }
    void updated(std::uint32_t object)
    {
        ++updates[object];
        ask(object);
    }
    // What the joiner heard since it last looked: creates, and updates
    // (alone or in batches) of objects to ask for.
    void joiner_reads()
    {
        for (; read < raw().heard.size(); ++read) {
            const Heard h = raw().heard[read];
            const auto size = static_cast<std::uint32_t>(h.bytes.size());
            Net_create c;
            Net_update u;
            Net_batch_walk w;
            if (h.type == NETMSG_OBJECT_CREATE && net_read_create(h.bytes.data(), size, &c))
                parts[c.object] |= c.parts;
            else if (h.type == NETMSG_OBJECT_UPDATE && net_read_update(h.bytes.data(), size, &u))
                updated(u.object);
            else if (h.type == NETMSG_UPDATE_BATCH && net_batch_begin(h.bytes.data(), size, &w)) {
                ++batches;
                std::int32_t type;
                const std::uint8_t* r;
                std::uint32_t length;
                while (net_batch_next(&w, &type, &r, &length))
                    if (type == NETMSG_OBJECT_UPDATE && net_read_update(r, length, &u))
                        updated(u.object);
            }
        }
    }
    // The creator's frames until the condition holds (at most `frames`).
    template <class F>
    bool play_until(F done, int frames = 3000)
    {
        for (int f = 0; f < frames; ++f) {
            local.use();
            net_sim_frame();
            ++frame_count;
            pump(all(), [&] {
                joiner_reads();
                return done();
            }, 10);
            if (done())
                return true;
        }
        return false;
    }
    static Object_id named(const char* name)
    {
        const sSymbol* s = getsym(name);
        return s->value.tag == CELL_OBJECT ? cell_object_id(s->value) : 0;
    }
    std::uint32_t every_part() const
    {
        std::uint32_t all = 0;
        for (const auto& [object, p] : parts)
            all |= p;
        return all;
    }
};

TEST_F(Arena_parts, TheJoinerIsSentEveryKindOfPartOfTheArenasSharedObjectsAndBombs)
{
    ASSERT_NO_FATAL_FAILURE(load_arena());
    std::set<std::uint32_t> shared;
    for (const std::uint32_t id : shared_list())
        shared.insert(id);
    ASSERT_GE(shared.size(), 8u) << "the network file's shared objects and the flags";

    // The joiner's craft comes in; the creator's frames share its objects.
    net_sim_frame();
    from(raw(), NETMSG_OBJECT_CREATE, create_record(raw().id(), craft_create(3)));
    const bool all_created = play_until([&] {
        for (const std::uint32_t id : shared)
            if (!parts.count(id))
                return false;
        return true;
    });
    for (const std::uint32_t id : shared)
        EXPECT_TRUE(parts.count(id)) << "no create of " << object_class(Object_id(id))->name << " " << id;
    ASSERT_TRUE(all_created);

    struct Named_part {
        const char* object;
        std::uint32_t part;
    } const named_parts[] = {
        {"bridge_switch", NETPART_SWITCH}, {"bridge_gate", NETPART_ANIM},        {"bridge_leaves", NETPART_MORPH},
        {"arena_blackhole", NETPART_PICKUP | NETPART_LIGHT}, {"arena_telebomb", NETPART_PICKUP | NETPART_LIGHT},
    };
    for (const Named_part& n : named_parts) {
        const Object_id id = named(n.object);
        ASSERT_NE(id, 0) << n.object;
        EXPECT_EQ(parts[std::uint32_t(id)] & n.part, n.part) << n.object << " came without its part " << n.part;
    }

    // The creator's black-hole bomb and teleport bomb (as their guns fire
    // them) go off over the arena.
    const GVector over_the_arena{380 * 1024, 0, 100 * 1024};
    for (const std::int32_t subtype : {1, 2}) {
        const Object_id bomb = new_projectile(craft, 6, &identity_matrix, {0, 0, 0}, over_the_arena, subtype, nullptr);
        ASSERT_NE(bomb, 0);
        projectile_dies(bomb, bomb);  // its time is up
    }
    // The creator's craft flies into the teleport of its end (nothing is
    // drawn here, so the volumes do not wait for their rooms to be).
    const Object_id lift = named("red_lift");
    ASSERT_NE(lift, 0);
    frame_hooks.update_volumes = update_volumes;
    const std::int32_t kept_room_check = rooms_in_use;
    rooms_in_use = 0;
    set_list_membership(craft, instance_of<sWorld>(craft)->list_flags | LIST_VOLUME_TESTED);
    instance_of<sK_mobile>(craft)->vflags = VOL_TRANSIT;  // a craft is taken by transits
    instance_of<sWorld>(craft)->pos = instance_of<sBase>(lift)->pos;
    EXPECT_TRUE(play_until([&] { return every_part() == NETPART_ALL; }, 500));
    EXPECT_EQ(instance_of<sWorld>(craft)->pos.y, instance_of<sBase>(named("red_lookout"))->pos.y)
        << "the teleport did not take the craft";
    rooms_in_use = kept_room_check;
    const struct {
        std::uint32_t part;
        const char* what;
    } kinds[] = {{NETPART_LIGHT, "light"},   {NETPART_EXPLOSION, "explosion"}, {NETPART_PICKUP, "pickup"},
                 {NETPART_TELEPORT, "teleport"}, {NETPART_ANIM, "animation"}, {NETPART_MORPH, "morph"},
                 {NETPART_VOLUME, "volume"}, {NETPART_SWITCH, "switch"}};
    for (const auto& k : kinds)
        EXPECT_TRUE(every_part() & k.part) << "no create carried a " << k.what;
}

// Of the network file's objects only what changes is sent in every batch:
// a still one goes out in one batch of sixteen, a placed pickup (which turns,
// so that every update differs) only when it announces itself, every 128th
// frame. An object the load listed once more than it should went out twice
// as often, and a pickup every time.
TEST_F(Arena_parts, TheCreatorSendsItsStillSharedObjectsOnlyNowAndThen)
{
    ASSERT_NO_FATAL_FAILURE(load_arena());
    std::set<std::uint32_t> listed;
    for (const std::uint32_t id : shared_list())
        EXPECT_TRUE(listed.insert(id).second) << object_class(Object_id(id))->name << " is on the shared list twice";

    net_sim_frame();
    from(raw(), NETMSG_OBJECT_CREATE, create_record(raw().id(), craft_create(3)));
    // Well within the joiner's craft copy's time without an update.
    ASSERT_FALSE(play_until([] { return false; }, 400));
    ASSERT_GE(batches, 48) << "the creator's frames sent too few batches to tell";
    const int at_most = batches / 16 + 2;  // its first update besides
    for (const char* name : {"bridge_switch", "bridge_gate", "bridge_leaves", "arena_blackhole", "arena_telebomb"}) {
        const Object_id id = named(name);
        ASSERT_NE(id, 0) << name;
        EXPECT_LE(updates[std::uint32_t(id)], at_most) << name << " in " << batches << " batches";
    }
    EXPECT_GE(updates[std::uint32_t(craft)], batches - 1) << "the craft goes in every batch";
}

}  // namespace
