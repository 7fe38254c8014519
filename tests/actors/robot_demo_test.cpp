// The robots of the shipped demo level and its navigation graph.

#include "Code/actors/robnav.h"
#include "Code/actors/robot.h"
#include "Code/objects/room.h"
#include "game/level_fixture.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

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

// Level 3's shaft: its way point is narrow and of level 1, and a craft going
// down the shaft passes over it, so a robot pursuing along its trail stops
// there unless it may pursue beyond level 1: the guards do not, the wasp does.
TEST_F(Demo_robots, TheShaftsWayPointLetsOnlyTheWaspFollowTheCraftDown)
{
    load_level("demo3.dat");
    ASSERT_EQ(load_robnav_file_named(nullptr, data_spath, robnav_file_name("demo3.dat").c_str()), 1);
    auto named = [](const char* name) {
        const sSymbol* s = getsym(name);
        return s->value.tag == CELL_OBJECT ? cell_object_id(s->value) : Object_id{0};
    };
    const Object_id drop = named("shaft_drop");
    ASSERT_NE(drop, 0);
    EXPECT_EQ(robnav_of(drop)->radius, 3 * 1024);
    EXPECT_EQ(robnav_of(drop)->level, 1);
    // From the upper hall down to the dock, as the craft's current node follows it.
    Object_id mover = new_object(k_mobile_class);
    Object_id current = 0;
    std::vector<std::string> trail;
    for (int y = 70; y >= 5; --y) {
        world_part_of(mover)->pos = {0, y * 1024, (y > 55 ? 200 : y < 15 ? 175 : 185) * 1024};
        if (robnav_nearest_changed(mover, &current))
            trail.push_back(world_part_of(current)->name->name);
    }
    const auto at = std::find(trail.begin(), trail.end(), "shaft_drop");
    ASSERT_NE(at, trail.end()) << ::testing::PrintToString(trail);
    ASSERT_NE(at, trail.begin());
    ASSERT_NE(at + 1, trail.end());
    EXPECT_EQ(*(at - 1), "rd1_2") << "the shaft's top";
    EXPECT_EQ(*(at + 1), "rn1") << "the shaft's middle";
    struct Case {
        const char* robot;
        bool follows;
    };
    for (const Case& c : {Case{"upper_guard1", false}, Case{"upper_guard2", false}, Case{"upper_wasp", true}}) {
        const Object_id id = named(c.robot);
        ASSERT_NE(id, 0) << c.robot;
        EXPECT_EQ(robnav_of(drop)->level < robot_of(id)->pursuit_level, c.follows) << c.robot;
    }
    clear_level();
}

}  // namespace
