/*
 * Checks how object ids are given out, given back and reserved. Whether the id of a destroyed
 * object can be used again at once depends on its class's remove method: the root's only empties
 * the entry, the transient class's also frees the id. Marking the static objects draws a line in
 * the table, and clearing the dynamic ones makes the ids above it free again. The tests count on a
 * fresh table, where the first id is 1 and the capacity 100.
 */
#include "World/object_system_fixture.h"

#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace {

// Transients hand their ids back at once.
struct Ids : Object_system {
    void SetUp() override
    {
        Object_system::SetUp();
        transient = new_class(sizeof(sClass), "Transient", 8, root);
        add_method(transient, "remove", 1, remove_free_id);
    }
    sClass* transient = nullptr;
};

TEST_F(Ids, FirstIdsAreHandedOutInOrderAndTheTableDoubles)
{
    EXPECT_EQ(new_object(root), 1);
    EXPECT_EQ(new_object(root), 2);
    // Id 0 is not given to an object, so a table of 100 holds ids 1 to 99 and the next object
    // doubles it.
    for (int i = 3; i < 100; ++i)
        ASSERT_EQ(new_object(root), i);
    EXPECT_EQ(object_capacity(), 100);
    EXPECT_EQ(new_object(root), 100);
    EXPECT_EQ(object_capacity(), 200);
    EXPECT_EQ(object_highest_id(), 100);
    EXPECT_EQ(object_live_count(), 100);
    EXPECT_NE(object_instance(100), nullptr);
}

TEST_F(Ids, FreedIdsComeBackOnlyThroughTheirClassesRemove)
{
    Object_id kept = new_object(root);
    Object_id quick = new_object(transient);
    destroy_object(kept);
    destroy_object(quick);
    EXPECT_EQ(object_handle(kept), nullptr);
    EXPECT_EQ(object_live_count(), 0);
    EXPECT_EQ(new_object(transient), quick);  // reused at once
    EXPECT_NE(new_object(root), kept);        // not until the dynamic ids are cleared
    destroy_object(quick);
    // Freed twice over, the id could go to two objects; the two creations below show that it goes
    // to one.
    destroy_object(quick);  // a second destroy of a free id does nothing
    EXPECT_EQ(new_object(root), quick);
    EXPECT_NE(new_object(root), quick);
}

TEST_F(Ids, DestroyingDynamicObjectsKeepsTheStaticOnes)
{
    Object_id a = new_object(root);
    Object_id b = new_object(root);
    destroy_object(new_object(root));  // a static id lost to Base-style remove
    // Answers the highest static id, 3, though that object is already gone.
    EXPECT_EQ(mark_static_objects(), 3);
    Object_id d1 = new_object(root);
    Object_id d2 = new_object(transient);
    EXPECT_EQ(d1, 4);
    EXPECT_EQ(d2, 5);
    destroy_dynamic_objects();
    EXPECT_EQ(object_handle(d1), nullptr);
    EXPECT_EQ(object_handle(d2), nullptr);
    EXPECT_NE(object_handle(a), nullptr);
    EXPECT_NE(object_handle(b), nullptr);
    EXPECT_EQ(object_live_count(), 2);  // the survivors
    EXPECT_EQ(object_free_head(), 4);
    EXPECT_EQ(new_object(root), 4);
    EXPECT_EQ(new_object(root), 5);
}

TEST_F(Ids, DestroyingDynamicObjectsOfAFullTableLeavesNoStrayFreeId)
{
    // Ids 1 to 99 fill the table and become static, so clearing has nothing to free: the free list
    // must stay empty, with 0 as its head, and the next object must grow the table.
    for (int i = 1; i < 100; ++i)
        new_object(root);
    mark_static_objects();
    destroy_dynamic_objects();
    EXPECT_EQ(object_free_head(), 0);
    EXPECT_EQ(new_object(root), 100);
    EXPECT_EQ(object_capacity(), 200);
}

TEST_F(Ids, ReservedIdsGrowTheTableAndJoinTheNewIdsToTheFreeList)
{
    new_object(root);  // id 1
    set_reserved_id_mode(1);
    // Id 250 does not fit in 100 entries; doubling goes by way of 200 to 400.
    EXPECT_EQ(set_reserved_id_base(250), 250);
    EXPECT_EQ(new_object(root), 250);
    EXPECT_EQ(object_capacity(), 400);
    EXPECT_EQ(new_object(root), 251);
    set_reserved_id_mode(0);
    // Every id left over from the growth can still be handed out.
    std::set<Object_id> got;
    // 400 entries less id 0 and the three in use, 1, 250 and 251, leave 396. A broken free list
    // would show as a repeated id or as a table grown again.
    for (int i = 0; i < 400 - 3 - 1; ++i)
        got.insert(new_object(root));
    EXPECT_EQ(object_capacity(), 400);
    EXPECT_EQ(got.size(), 396u);
    EXPECT_EQ(got.count(250) + got.count(251) + got.count(1), 0u);
}

TEST_F(Ids, ReservedModeNeverPutsTwoObjectsOnOneId)
{
    Object_id a = new_object(root);
    Object_id b = new_object(root);
    set_reserved_id_mode(1);
    set_reserved_id_base(a);
    Object_id c = new_object(root);
    EXPECT_EQ(c, b + 1);  // ids in use are passed over
    EXPECT_NE(object_handle(a), object_handle(c));
    set_reserved_id_mode(0);
}

TEST_F(Ids, ReservedBaseZeroRisesAboveTheHighestId)
{
    for (int i = 0; i < 57; ++i)
        new_object(root);
    // 0 asks for the id above the highest, 57 + 1 = 58, but does not lower a base already set
    // further up, hence 70 the second time.
    EXPECT_EQ(set_reserved_id_base(0), 58);
    EXPECT_EQ(set_reserved_id_base(70), 70);
    EXPECT_EQ(set_reserved_id_base(0), 70);
}

TEST_F(Ids, NewObjectAtNeedsAnEmptyReservedHandle)
{
    Object_id live = new_object(root);
    EXPECT_EQ(stop_message([] { new_object_at(0, find_class("Root"), "door"); }),
              "reserved object id invalid Root 0- can't replace");
    EXPECT_EQ(stop_message([] { new_object_at(5000, find_class("Root"), "door"); }),
              "reserved object id invalid Root 5000- can't replace");
    EXPECT_EQ(stop_message([&] { new_object_at(live, transient, "door"); }),
              "reserved object id already in use new Transient exist Root 1 - can't replace [Symbolic Name: door]");

    // An emptied handle takes the class and is created again.
    sObject_handle* h = object_handle(live);
    // Called directly, this releases the instance and leaves the handle in its entry. The class is
    // cleared only afterwards, as root_destroy reads the block's size from it.
    root_destroy(live);
    h->cls = nullptr;
    new_object_at(live, transient, "door");
    EXPECT_EQ(object_class(live), transient);
    EXPECT_NE(object_instance(live), nullptr);
}

}  // namespace
