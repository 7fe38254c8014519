// The robots of the shipped demo level and its navigation graph.

#include "Code/actors/robnav.h"
#include "Code/actors/robot.h"
#include "Code/objects/room.h"
#include "game/level_fixture.h"

#include <set>

namespace {

class Demo_robots : public Level_run {};

TEST_F(Demo_robots, TheFirstLevelsGraphJoinsEveryRoomAndItsRobotsStandInRooms)
{
    load_level("demo1.dat");
    ASSERT_EQ(load_robnav_file_named(nullptr, data_spath, robnav_file_name("demo1.dat").c_str()), 1);
    // Every node lies in a room; from the first node every other is reached.
    std::vector<Object_id> nodes;
    for (sList_node* n = robnavs_list->next; n != robnavs_list; n = n->next)
        nodes.push_back(Object_id(n->data));
    ASSERT_GE(nodes.size(), 4u);
    for (Object_id id : nodes)
        EXPECT_NE(robnav_of(id)->room, 0) << world_part_of(id)->name->name;
    std::set<Object_id> reached{nodes[0]};
    std::vector<Object_id> todo{nodes[0]};
    while (!todo.empty()) {
        sRobnav* r = robnav_of(todo.back());
        todo.pop_back();
        for (sList_node* n = r->neighbours->next; n != r->neighbours; n = n->next)
            if (reached.insert(Object_id(n->data)).second)
                todo.push_back(Object_id(n->data));
    }
    EXPECT_EQ(reached.size(), nodes.size());
    for (const char* name : {"hall_guard", "yard_patrol"}) {
        const sSymbol* s = getsym(name);
        ASSERT_EQ(s->value.tag, CELL_OBJECT) << name;
        const Object_id id = cell_object_id(s->value);
        ASSERT_NE(robot_of(id), nullptr) << name;
        EXPECT_NE(find_room_containing(world_part_of(id)->pos), 0) << name;
        EXPECT_NE(k_mobile_of(id)->anims, nullptr) << name;
    }
    EXPECT_EQ(robot_of(cell_object_id(getsym("yard_patrol")->value))->next_mode, ROBOT_PATROL);
    clear_level();
}

}  // namespace
