// The network arena of the data folder: its network file, loaded on the
// session's creator, gives each team a base and a flag; its load leaves no
// animation cached; another machine's copy of its gate takes the gate's
// animation list from the arena's shape folder.

#include "Code/net/ctf.h"
#include "Code/net/netgame.h"
#include "Code/net/netobj.h"
#include "Code/shell/dispatch.h"
#include "game/arena_fixture.h"
#include "game/net_fixture.h"

namespace {

class Arena : public Arena_level {
protected:
    void SetUp() override
    {
        Arena_level::SetUp();
        net.created = 1;
    }
};

TEST_F(Arena, CaptureTheFlagGivesEachTeamAFlagAtItsBase)
{
    net.ctf = 1;
    ASSERT_EQ(1, load_network_level("arena1.dat", "arena1n.dat"));
    std::int32_t flags = 0;
    for (sList_node* n = ctfflags_list->next; n != ctfflags_list; n = n->next, ++flags) {
        const sCtfflag* f = ctfflag_of(Object_id(n->data));
        ASSERT_NE(f, nullptr);
        ASSERT_NE(f->normal_shape, nullptr);
        ASSERT_NE(f->carried_shape, nullptr);
        const std::string name = f->team == 1 ? "flagred.fsd" : "flagblue.fsd";
        EXPECT_EQ(name, f->normal_shape->name);
        EXPECT_EQ("c" + name, f->carried_shape->name);
        EXPECT_TRUE(object_in_volume(Object_id(n->data), f->base, 0)) << "the flag stands in its base";
    }
    EXPECT_EQ(2, flags);
    // The bases stay here; the flags are shared.
    for (sList_node* n = netmaster_list->next; n != netmaster_list; n = n->next) {
        EXPECT_EQ(nullptr, ctfbase_of(Object_id(n->data)));
        EXPECT_TRUE(instance_of<sWorld>(Object_id(n->data))->list_flags & 0x40);
    }
}

TEST_F(Arena, WithoutCaptureTheFlagTheBasesGo)
{
    ASSERT_EQ(1, load_network_level("arena1.dat", "arena1n.dat"));
    world_flush_queues();
    EXPECT_EQ(ctfflags_list->next, ctfflags_list);
    // The arena's own shared objects stay; no base does.
    for (sList_node* n = netmaster_list->next; n != netmaster_list; n = n->next)
        EXPECT_EQ(nullptr, ctfbase_of(Object_id(n->data)));
}

// The world file's gate reads its animations through the cache; once the
// network level stands, the cache is empty again (the gate keeps its copies).
TEST_F(Arena, TheNetworkLevelsLoadFreesTheAnimationCache)
{
    static std::size_t cached_after_file;
    cached_after_file = 0;
    shell_hooks.load_level_file = [](const char* name) {
        const std::int32_t loaded = load_worldfile(data_spath, name, nullptr);
        cached_after_file = anim_cache_entries();
        return loaded;
    };
    ASSERT_EQ(1, load_network_level("arena1.dat", "arena1n.dat"));
    ASSERT_GT(cached_after_file, 0u) << "the arena's gate read no animation";
    EXPECT_EQ(0u, anim_cache_entries());
}

// A copy made from another machine's create record with an animation list:
// the list lies beside the copy's shape, in the arena's shape folder.
class Arena_copies : public net_test::Net_world_on<Arena> {};

TEST_F(Arena_copies, ACopysAnimationListIsReadFromTheShapeFolder)
{
    Net_create m = net_test::craft_create(500, {0, 0, 0});
    m.kind = 0;
    std::strcpy(m.shape, "gate.fsd");
    m.list_flags = NET_LIST_LEVEL_SHAPES;
    m.parts = NETPART_ANIM;
    std::strcpy(m.anim.file, "gate.lst");
    m.anim.anim = 1;
    from(raw(), NETMSG_OBJECT_CREATE, net_test::create_record(raw().id(), m));
    const Object_id copy = copy_of(500);
    ASSERT_NE(copy, 0) << "no copy of the gate";
    EXPECT_NE(nullptr, netobj_of(copy)->anims) << "the copy has no animation";
}

}  // namespace
