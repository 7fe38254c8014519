// The navigation graph: its file, its searches and the pursuit along the
// craft's trail.

#include "Code/actors/bodyship.h"
#include "game/robot_fixture.h"

namespace {

// Builds small navigation graphs and checks how they are parsed, saved, linked, searched and
// followed. Nodes come from node_at or from record text, and the tests read them back through the
// shared node list, the symbols that name them and each node's own neighbour list. The pursuit
// tests add a craft and a trail of passed nodes, oldest first, then call the search by hand and
// move the robot between calls. Link distance, room lookup and data folder are program-wide
// settings, so a test that changes one puts it back.
class Robnav : public Robots {
protected:
    // The base set-up has to run first, as the node list is expected to exist after it. A failed
    // ASSERT here makes GoogleTest skip the test body, which would otherwise walk a null list.
    void SetUp() override
    {
        Robots::SetUp();
        ASSERT_NE(robnavs_list, nullptr);
    }
    // The list is a ring whose head carries no node: the walk starts after the head and ends on
    // coming back to it, so an empty list gives an empty vector. Names come out in list order, so
    // comparisons with Names check the order as well.
    static std::vector<std::string> neighbours(Object_id id)
    {
        std::vector<std::string> out;
        sList_node* l = robnav_of(id)->neighbours;
        for (sList_node* n = l->next; n != l; n = n->next)
            out.push_back(world_part_of(Object_id(n->data))->name->name);
        return out;
    }
    // Takes the symbol's value as an object without looking at its tag, so the node must exist
    // before its name is asked for.
    static Object_id named(const char* name) { return cell_object_id(getsym(name)->value); }
};

using Names = std::vector<std::string>;

TEST_F(Robnav, TheFileAddsNodesAndTheirNeighbours)
{
    node_at("hall", {0, 0, 0});
    // Lengths are in units of 1024: 10.5 becomes 10752, -20 becomes -20480 and the radius 6
    // becomes 6144. The level is stored as written.
    parse_robnav_text("# made in the editor\n"
                      "ROBNEW rng0 10.5 0 -20 6 1\n"
                      "ROBNAV hall 2 rng0 gone\n"
                      "ROBNAV rng0 1 hall\n",
                      "demo1.dan");
    const Object_id made = named("rng0");
    sRobnav* n = robnav_of(made);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->pos.x, 10752);
    EXPECT_EQ(n->pos.z, -20480);
    EXPECT_EQ(n->radius, 6144);
    EXPECT_EQ(n->level, 1);
    EXPECT_EQ(n->made_at_run_time, 1);
    EXPECT_EQ(neighbours(named("hall")), (Names{"rng0"}));  // "gone" names no node
    EXPECT_EQ(neighbours(made), (Names{"hall"}));
    EXPECT_EQ(robnav_file_name("demo1.dat"), "demo1.dan");
    // The last character is replaced by n whatever it is, and the case of the rest is kept.
    EXPECT_EQ(robnav_file_name("LEVEL.DA_"), "LEVEL.DAn");
}

TEST_F(Robnav, EveryBadRecordStopsWithItsLine)
{
    node_at("hall", {0, 0, 0});
    // Several records fail for a reason that shows the order of the checks: the count 2001 is
    // refused as out of range before the missing names are noticed. The z of 3000000 is a good
    // number, but times 1024 it is 3072000000, more than 32 signed bits hold. A leading newline
    // moves the reported line to 2.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"ROBNAV nowhere 0", "failed in load_link_node <nowhere>"},
        {"\nROBNAV hall 3 hall", "f.dan line 2: neighbour name missing"},
        {"ROBNAV hall 2001", "f.dan line 1: neighbour count 2001 out of range"},
        {"ROBNAV hall -1", "f.dan line 1: neighbour count -1 out of range"},
        {"ROBNEW a 1 2 zed 5 0", "f.dan line 1: bad z <zed>"},
        {"ROBNEW a 1 2 3000000 5 0", "f.dan line 1: z out of range"},
        {"ROBNEW a 1 2 3 5 1.5", "f.dan line 1: level 1.5 out of range"},
        {"ROBNEW hall 1 2 3 5 0", "add_to_robnav_list uniqueness prob"},
        {"ROBNAV hall 0\nROBNOW x", "f.dan line 2: unknown record <ROBNOW>"},
        {"ROBNEW a_name_of_more_than_thirty_two_chars 0 0 0 5 0", "f.dan line 1: word longer than 32 characters"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stop_message([&] { parse_robnav_text(c.text, "f.dan"); }), c.message) << c.text;
}

TEST_F(Robnav, AMissingFileIsNoErrorAndClearsTheLoadedFlag)
{
    write("demo1.dan", "ROBNEW rng0 0 0 0 5 0\n");
    // The good load comes first so that the flag is 1 when the missing file has to clear it.
    EXPECT_EQ(load_robnav_file_named(nullptr, path, "demo1.dan"), 1);
    EXPECT_EQ(robnav_file_loaded, 1);
    EXPECT_EQ(load_robnav_file_named(nullptr, path, "demo2.dan"), 0);
    EXPECT_EQ(robnav_file_loaded, 0);
}

TEST_F(Robnav, SavedGraphLoadsBackTheSame)
{
    Object_id hall = node_at("hall", {0, 0, 0});
    parse_robnav_text("ROBNEW rng0 10 0 20 6 1\nROBNEW rng1 -4.5 0 8 5 0\n", "f.dan");
    link(hall, named("rng0"));
    link(named("rng0"), named("rng1"));
    ASSERT_EQ(save_robnav_file_named(path, "a.dan"), 1);
    const std::string first = read_text("a.dan");
    // hall was made first but the file opens with rng0: a placed node gets no ROBNEW record, since
    // the level itself brings it back. Lengths are written in units again, so a radius of 6144
    // reads 6.000000.
    EXPECT_EQ(first.substr(0, first.find('\n')), "ROBNEW rng0 10.000000 0.000000 20.000000 6.000000 1 ");

    // A new world with only the placed node: the file brings back the rest.
    world_kill_all();
    world_flush_queues();
    // The node list and the trail hold ids from the world just cleared. Both start empty again
    // before hall is placed, so no stale id gets into the second save.
    list_clear(robnavs_list);
    list_free(robot_records.trail);
    robot_records.trail = list_new();
    node_at("hall", {0, 0, 0});
    ASSERT_EQ(load_robnav_file_named(nullptr, path, "a.dan"), 1);
    ASSERT_EQ(save_robnav_file_named(path, "b.dan"), 1);
    // Comparing the whole text of both saves covers positions, radii, levels and the order of
    // links in one check.
    EXPECT_EQ(read_text("b.dan"), first);
    EXPECT_EQ(neighbours(named("rng0")), (Names{"hall", "rng1"}));
    expect_round_trip(named("rng0"));  // a node's state lines
}

TEST_F(Robnav, LinkingJoinsNodesInClearSightBothWaysOnce)
{
    // Puts every point in room 1, so that linking does not stop on a node without a room. The end
    // of the test provokes that stop by setting the room to 0.
    robot_links.find_room_containing = [](const GVector&) { return Object_id(1); };
    Object_id a = node_at("a", {0, 0, 0}), b = node_at("b", {0, 0, 75 * 1024}), c = node_at("c", {0, 0, -80 * 1024});
    Object_id d = node_at("d", {50 * 1024, 0, 0});
    wall_at(20000, 4000);  // between a and b only
    move_robnav_cursor(1);
    ASSERT_EQ(robnav_cursor(), a);
    link_current_robnav();
    // The second call finds d already joined and must not add it again.
    link_current_robnav();
    EXPECT_EQ(neighbours(a), (Names{"d"}));  // b at exactly the link distance is behind the wall, c too far
    EXPECT_EQ(neighbours(d), (Names{"a"}));
    EXPECT_TRUE(neighbours(b).empty());
    EXPECT_TRUE(neighbours(c).empty());
    remove_all_elements();
    frame();
    link_current_robnav();
    // b stands before d although d was joined first, so the list is not in order of joining. b is
    // 76800 away, the link distance itself, so the limit counts as within reach.
    EXPECT_EQ(neighbours(a), (Names{"b", "d"}));
    EXPECT_EQ(neighbours(b), (Names{"a"}));

    robot_links.find_room_containing = nullptr;
    robnav_of(a)->room = 0;
    EXPECT_EQ(stop_message([] { link_current_robnav(); }), "robnav in space " + std::to_string(a));
}

// The craft constants' LINK_MAX_LENGTH is the link distance, and the edit
// command's reset goes back to it, not to the built-in 75.
TEST_F(Robnav, TheCraftConstantsLinkLengthIsTheLinkDistance)
{
    robot_links.find_room_containing = [](const GVector&) { return Object_id(1); };
    Object_id a = node_at("a", {0, 0, 0});
    // 100 units is beyond both the built-in 75 and the 80 set below, so a link to b proves that
    // 120 is in force.
    node_at("b", {0, 0, 100 * 1024});
    write("player.dat", "LINK_MAX_LENGTH 120\n");
    spath* old = data_spath;
    // The constants are read through data_spath, so it points to the test's own folder for this
    // one call.
    data_spath = path;
    read_bodyship_variables("player.dat");
    data_spath = old;
    // Setting 80 first gives the reset something to undo: if 80 stayed, b would be out of reach.
    set_robnav_link_distance(-1);  // 80
    set_robnav_link_distance(0);   // 120 again
    move_robnav_cursor(1);
    ASSERT_EQ(robnav_cursor(), a);
    link_current_robnav();
    EXPECT_EQ(neighbours(a), (Names{"b"}));
    use_robnav_link_distance(0);
    robot_links.find_room_containing = nullptr;
}

TEST_F(Robnav, DeletingTheCursorNodeUnlinksItAndDropsItFromTheTrail)
{
    Object_id craft = craft_at({});
    Object_id a = node_at("a", {0, 0, 0}), b = node_at("b", {0, 0, 9000});
    link(a, b);
    passed({b, a});  // a is the craft's current node
    move_robnav_cursor(1);
    delete_current_robnav();
    // The cursor moves to the node that is left, so it does not keep the id of a node about to go.
    EXPECT_EQ(robnav_cursor(), b);
    EXPECT_TRUE(neighbours(b).empty());
    // The trail ends empty although b was passed as well.
    EXPECT_EQ(list_count(robot_records.trail), 0);
    EXPECT_TRUE(queued_for_kill(a));
    (void)craft;
}

TEST_F(Robnav, TheCraftsCurrentNodeFollowsItThroughNeighbours)
{
    Object_id craft = craft_at({0, 0, 0});
    Object_id a = node_at("a", {0, 0, 0}), b = node_at("b", {0, 0, 40000}), far = node_at("far", {0, 0, 200000});
    link(a, b);
    Object_id current = 0;
    instance_of<sK_mobile>(craft)->pos = {0, 0, -35000};  // no node within 30 units
    // a is the nearest node at 35000, and 30 units are 30720, so there is still no current node.
    EXPECT_EQ(robnav_nearest_changed(craft, &current), 0);
    instance_of<sK_mobile>(craft)->pos = {0, 0, 1000};
    EXPECT_EQ(robnav_nearest_changed(craft, &current), 1);
    EXPECT_EQ(current, a);
    // Now 30000 from a and 10000 from b. The current node passes to b, which is a neighbour of a.
    instance_of<sK_mobile>(craft)->pos = {0, 0, 30000};
    EXPECT_EQ(robnav_nearest_changed(craft, &current), 1);
    EXPECT_EQ(current, b);
    // far is just 1000 away and b is 159000 away, yet b stays: once there is a current node,
    // nearness alone does not win.
    instance_of<sK_mobile>(craft)->pos = {0, 0, 199000};  // far is no neighbour of b
    EXPECT_EQ(robnav_nearest_changed(craft, &current), 0);
    EXPECT_EQ(current, b);
    (void)far;
}

TEST_F(Robnav, NearestVisibleNodeSkipsNodesBehindWallsUnlessVeryNear)
{
    Object_id robot = robot_at({0, 0, 0});
    Object_id behind = node_at("behind", {0, 0, 30000});
    Object_id beside = node_at("beside", {60000, 0, 0});
    Object_id close = node_at("close", {0, 0, 9000});
    wall_at(5000, 40000);
    Object_id out = 0;
    EXPECT_EQ(nearest_visible_node(robot, &out, robnavs_list, 76800), 1);
    EXPECT_EQ(out, close);  // within 10 units: taken through the wall
    // With close gone, behind is the nearest at 30000, but the wall hides it, so the search has to
    // settle for beside at 60000.
    list_remove(std::uintptr_t(close), robnavs_list);
    EXPECT_EQ(nearest_visible_node(robot, &out, robnavs_list, 76800), 1);
    EXPECT_EQ(out, beside);
    // The last argument is the greatest distance searched: beside, at 60000, lies beyond 50000.
    EXPECT_EQ(nearest_visible_node(robot, &out, robnavs_list, 50000), 0);
    (void)behind;
}

// Two rooms joined by an opening: the robot follows the craft's trail from
// its own room through the doorway node into the craft's room.
TEST_F(Robnav, APursuerWalksTheTrailFromOlderToNewerNodes)
{
    Object_id craft = craft_at({0, 0, 100000});
    Object_id room1 = node_at("room1", {0, 0, 0});
    Object_id door = node_at("door", {0, 0, 50000});
    Object_id room2 = node_at("room2", {0, 0, 100000});
    link(room1, door);
    link(door, room2);
    passed({room1, door, room2});
    Object_id robot = robot_at({0, 0, -5000});
    sRobot* r = R(robot);
    r->pursuit_level = 1;
    // A gate still ahead of the step clock makes navprev return 0 at once, so it is opened for the
    // search.
    r->mode_gate = 0;

    EXPECT_EQ(navprev(robot), 1);  // fresh: the nearest trail node
    EXPECT_EQ(r->pursuit_node, room1);
    EXPECT_EQ(r->has_leg, 0);  // the oldest node has none before it
    // Putting the robot on its node is what makes the next call count that node as reached.
    r->pos = robnav_of(room1)->pos;
    EXPECT_EQ(navprev(robot), 1);  // reached: the next newer node
    EXPECT_EQ(r->pursuit_node, door);
    EXPECT_EQ(r->has_leg, 1);
    // Directions have length 4096, so a leg straight down the z axis is -4096 in z.
    EXPECT_EQ(r->leg_direction.z, -4096);  // from the door back towards room1
    EXPECT_EQ(r->leg_length, 50000);
    r->pos = robnav_of(door)->pos;
    EXPECT_EQ(navprev(robot), 1);
    EXPECT_EQ(r->pursuit_node, room2);
    // The robot still stands at the door: being the newest node is enough, room2 need not be
    // reached.
    EXPECT_EQ(navprev(robot), -1);  // the newest node: caught up
    EXPECT_EQ(r->next_mode, ROBOT_COMBAT);
    EXPECT_EQ(r->pursuit_node, 0);
    EXPECT_EQ(r->steer_point.z, instance_of<sK_mobile>(craft)->pos.z);
}

TEST_F(Robnav, ANodeAtThePursuitLevelEndsTheSearchAndCostsATry)
{
    craft_at({0, 0, 100000});
    Object_id high = node_at("high", {0, 0, 0}, 2);
    passed({high});
    Object_id robot = robot_at({0, 0, -5000});
    sRobot* r = R(robot);
    // A node can be followed while its level is below the robot's pursuit level. 2 against 2
    // fails, and 2 against 3 passes at the end of the test.
    r->pursuit_level = 2;
    r->pursuit_count = 3;
    EXPECT_EQ(navprev(robot), 0);
    EXPECT_EQ(r->pursuit_count, 2);
    EXPECT_EQ(r->mode_gate, step_clock + 400);
    // The gate is 400 steps ahead, so this call returns before searching and takes no further try.
    EXPECT_EQ(navprev(robot), 0);  // waits for the gate
    EXPECT_EQ(r->pursuit_count, 2);
    r->mode_gate = 0;
    r->pursuit_level = 3;
    EXPECT_EQ(navprev(robot), 1);
}

TEST_F(Robnav, TheOffscreenPursuerSlidesAlongItsLeg)
{
    craft_at({0, 0, 100000});
    Object_id a = node_at("a", {0, 0, 0}), b = node_at("b", {0, 0, 50000});
    link(a, b);
    passed({a, b});
    Object_id robot = robot_at({0, 0, 1000});
    sRobot* r = R(robot);
    r->pursuit_node = a;
    r->pos = {0, 0, 0};
    ASSERT_EQ(navprev(robot), 1);  // walked on to b, with the leg back to a
    ASSERT_EQ(r->pursuit_node, b);
    // From 1400, one frame of 144 gives 1544, still short of 1600; the second gives 1688, and the
    // robot starts to move.
    frame_step = 144;
    r->offscreen_time = 1400;
    EXPECT_EQ(offscreen_pursuit(robot), 1);
    EXPECT_EQ(r->pos.z, 0);  // waits 1600 steps where it vanished
    EXPECT_EQ(offscreen_pursuit(robot), 1);
    // 100 * 144 * 3 is 43200, shifted right by 3 is 5400, and a quarter of that is 1350. The
    // distance left on the leg becomes 48650, and since the leg is measured back from b at 50000,
    // the robot stands at z 1350.
    const std::int32_t step = ((100 * 144 * 3) >> 3) / 4;
    EXPECT_EQ(r->pursuit_distance, 50000 - step);
    EXPECT_EQ(r->pos.z, 50000 - (50000 - step));
}

}  // namespace
