/*
 * Checks the world's object lists: which lists an object is on, the flags that mirror this, class
 * ancestry, pruning of dead ids, and lists written to and read from files. The lists are circular,
 * with a head node that carries no data. Several are globals shared with the fixture, so a test
 * that replaces one puts it back or clears it before it ends.
 */
#include "game/world_objects_fixture.h"

namespace {

using Lists = World_objects;

// The walk ends on coming back to the head. An empty list's head points to itself, which gives an
// empty vector.
std::vector<Object_id> ids_of(sList_node* list)
{
    std::vector<Object_id> out;
    for (sList_node* n = list->next; n != list; n = n->next)
        out.push_back(static_cast<Object_id>(n->data));
    return out;
}

TEST_F(Lists, MembershipFollowsTheWantedSetAndKeepsKindBits)
{
    // This list is made for the test, then freed and set back to null at the end so that nothing
    // later follows a freed pointer.
    netmaster_list = list_new();
    Object_id id = new_object(k_mobile_class);
    sWorld* w = world_part_of(id);
    struct Step {
        std::int32_t flags;
        // The low byte gathers every bit ever asked for, the next byte holds the lists the object
        // is on now. After 0x4B, asking for 0x20 gives 0x4B | 0x20 = 0x6B below and 0x20 above.
        std::int32_t list_flags;
        int targets, bodies, volumes, pickups, netmaster;
    };
    const Step steps[] = {
        {0x4B, 0x4B | 0x4B00, 1, 1, 1, 0, 1},
        {0x4B, 0x4B | 0x4B00, 1, 1, 1, 0, 1},  // twice: on each list once
        {0x0B, 0x4B | 0x0B00, 1, 1, 1, 0, 0},  // leaves the network list, keeps 0x40
        {0x20, 0x6B | 0x2000, 0, 0, 0, 1, 0},
        {0, 0x6B, 0, 0, 0, 0, 0},
    };
    for (const Step& s : steps) {
        set_list_membership(id, s.flags);
        EXPECT_EQ(w->list_flags, s.list_flags) << std::hex << s.flags;
        EXPECT_EQ(list_count(targets_list), s.targets);
        EXPECT_EQ(list_count(bodies_list), s.bodies);
        EXPECT_EQ(list_count(vol_objects_list), s.volumes);
        EXPECT_EQ(list_count(pickups_list), s.pickups);
        EXPECT_EQ(list_count(netmaster_list), s.netmaster);
    }
    list_free(netmaster_list);
    netmaster_list = nullptr;
}

TEST_F(Lists, AMissingListLeavesItsBitsAlone)
{
    Object_id id = new_object(k_world_class);
    sList_node* bodies = bodies_list;
    // With the list absent, neither the low nor the high body bit may be set, or the flags would
    // claim a membership that does not exist.
    bodies_list = nullptr;
    set_list_membership(id, LIST_BODY | LIST_TARGET);
    EXPECT_EQ(world_part_of(id)->list_flags, LIST_TARGET | (LIST_TARGET << 8));
    bodies_list = bodies;
}

// A load rebuilds the lists from the saved ids but every object's bits from
// nothing: marking them again makes a later change of membership act, and
// keeps the volumes testing the craft.
TEST_F(Lists, MarkingAfterALoadGivesTheListedTheirBits)
{
    const Object_id craft = new_object(k_mobile_class), other = new_object(k_mobile_class);
    // Pushing directly goes round set_list_membership, so the objects are listed while their flags
    // are still empty, as after a load.
    list_push_head(static_cast<std::uintptr_t>(craft), vol_objects_list);
    list_push_head(static_cast<std::uintptr_t>(craft), targets_list);
    list_push_head(static_cast<std::uintptr_t>(other), pickups_list);
    mark_list_members();
    EXPECT_EQ(world_part_of(craft)->list_flags, 0x09 | 0x0900);
    EXPECT_EQ(world_part_of(other)->list_flags, 0x20 | 0x2000);
    set_list_membership(craft, LIST_TARGET);  // no longer volume-tested
    EXPECT_EQ(ids_of(vol_objects_list), std::vector<Object_id>{});
    EXPECT_EQ(ids_of(targets_list), std::vector<Object_id>{craft});
}

TEST_F(Lists, AncestryStopsBeforeTheRoot)
{
    // The first class is the one looked for while climbing from the second. A class counts as its
    // own ancestor, but the climb ends before base_class, so even base_class is not found from
    // itself.
    EXPECT_EQ(is_ancestor(collvol_class, world_class), 1);
    EXPECT_EQ(is_ancestor(collvol_class, k_world_class), 1);
    EXPECT_EQ(is_ancestor(k_world_class, k_world_class), 1);
    EXPECT_EQ(is_ancestor(k_mobile_class, k_world_class), 0);
    EXPECT_EQ(is_ancestor(collvol_class, base_class), 0);
    EXPECT_EQ(is_ancestor(base_class, base_class), 0);
    // The expected text must match the message letter for letter, its spelling included.
    EXPECT_EQ(stop_message([] { is_ancestor(nullptr, base_class); }), "WARNIING is_ancestor passed zero pointer");
}

TEST_F(Lists, PruneKeepsTheLiveAndFindsNodes)
{
    sList_node* l = list_new();
    Object_id dead = new_object(k_base_class), live = new_object(k_base_class);
    // The dead id goes in first, so pruning has to unlink the node next to the head and still
    // reach the one after it.
    list_push_tail(static_cast<std::uintptr_t>(dead), l);
    list_push_tail(static_cast<std::uintptr_t>(live), l);
    destroy_object(dead);
    prune_dead_ids(l);
    EXPECT_EQ(ids_of(l), std::vector<Object_id>{live});
    EXPECT_EQ(list_find_node(static_cast<std::uintptr_t>(live), l), l->next);
    list_clear(l);
    EXPECT_EQ(list_find_node(static_cast<std::uintptr_t>(live), l), nullptr);
    prune_dead_ids(nullptr);
    list_free(l);
}

TEST_F(Lists, IntegerListsRoundTripAndRefuseBadCounts)
{
    struct Case {
        std::vector<std::int32_t> values;
        const char* text;
    };
    const Case cases[] = {
        {{}, "0 "},
        {{5, -1, 70000}, "3 5 -1 70000 "},
    };
    for (const Case& c : cases) {
        sList_node* l = list_new();
        // Going through uint32_t stores -1 as 0xFFFFFFFF without sign extension to a wider word.
        // The cast back to int32_t below restores it.
        for (std::int32_t v : c.values)
            list_push_tail(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(v)), l);
        sfile* f = sfopen(path, "ints.txt", "wb");
        EXPECT_EQ(SaveIntList(f, l), 1);
        sfclose(f);
        EXPECT_EQ(read("ints.txt"), c.text);
        sList_node* back = list_new();
        f = sfopen(path, "ints.txt", "r");
        EXPECT_EQ(LoadIntList(f, back), 1);
        sfclose(f);
        std::vector<std::int32_t> got;
        for (sList_node* n = back->next; n != back; n = n->next)
            got.push_back(static_cast<std::int32_t>(n->data));
        EXPECT_EQ(got, c.values);
        list_free(l);
        list_free(back);
    }
    // A list longer than a state file holds is cut, never a stop.
    sList_node* l = list_new();
    // Five nodes too many: the file must start with the count 2000, not 2005, followed by the
    // values from the front of the list.
    for (int i = 0; i < ID_LIST_MAX + 5; ++i)
        list_push_tail(static_cast<std::uintptr_t>(i), l);
    sfile* f = sfopen(path, "ints.txt", "wb");
    EXPECT_EQ(SaveIntList(f, l), 1);
    sfclose(f);
    EXPECT_EQ(read("ints.txt").rfind("2000 0 1 2 ", 0), 0u);
    list_clear(l);
    // One count above the limit, one negative, and one that promises three values where only two
    // follow.
    for (const char* bad : {"2001 1 2", "-1 ", "3 1 2"}) {
        std::ofstream(dir + "bad.txt") << bad;
        f = sfopen(path, "bad.txt", "r");
        EXPECT_EQ(LoadIntList(f, l), 0) << bad;
        sfclose(f);
    }
    // A failed load may leave behind the values it read before the failure, here at most the 1 and
    // 2 of the last text.
    EXPECT_LE(list_count(l), 2);
    EXPECT_EQ(stop_message([&] { LoadIntList(nullptr, nullptr); }), "NULL list passed to LoadIntList");
    list_free(l);
}

TEST_F(Lists, NameListsRoundTrip)
{
    sList_node* l = list_new();
    // The nodes hold symbol pointers. getsym gives the same pointer for the same name, so
    // comparing pointers after the load compares names. The name with a space shows why the file
    // needs quotes.
    for (const char* n : {"room1", "big hall"})
        list_push_tail(reinterpret_cast<std::uintptr_t>(getsym(n)), l);
    sfile* f = sfopen(path, "names.txt", "w");
    EXPECT_EQ(SaveIDList(save_name_node, f, l), 1);
    sfclose(f);
    EXPECT_EQ(read_text("names.txt"), "2 \"room1\"\n\"big hall\"\n\n");
    sList_node* back = list_new();
    f = sfopen(path, "names.txt", "r");
    EXPECT_EQ(LoadIDList(load_name_node, f, back), 1);
    sfclose(f);
    ASSERT_EQ(list_count(back), 2);
    EXPECT_EQ(back->next->data, reinterpret_cast<std::uintptr_t>(getsym("room1")));
    EXPECT_EQ(back->prev->data, reinterpret_cast<std::uintptr_t>(getsym("big hall")));
    list_free(l);
    list_free(back);
}

}  // namespace
