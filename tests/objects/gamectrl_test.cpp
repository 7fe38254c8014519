/*
 * Checks the controllers that own a world's lists and a stored copy of the global game state. The
 * message get_vars copies the globals into a controller, and set_vars installs a controller's copy
 * in the globals and makes it current. Leaving one world for another therefore takes get_vars on
 * the old controller first, then set_vars on the new one. The tests follow that state through a
 * switch, a save and load, and the destruction of the current controller. The fixture's own
 * controller is the current one when a test starts.
 */
#include "game/world_objects_fixture.h"

#include "framework/app_loop.h"

namespace {

class Controllers : public World_objects {
protected:
    Object_id make_controller()
    {
        Object_id id = new_object(gamectrl_class);
        EXPECT_NE(gamectrl_of(id), nullptr);
        return id;
    }
    static sGamectrl_class* record() { return static_cast<sGamectrl_class*>(gamectrl_class); }
};

TEST_F(Controllers, CreateListsEveryControllerLatestFirst)
{
    Object_id second = make_controller();
    // The list is circular around a head node that holds no controller: next leads to the newest
    // entry and prev to the oldest.
    sList_node* all = record()->controllers;
    ASSERT_EQ(list_count(all), 2);
    EXPECT_EQ(static_cast<Object_id>(all->next->data), second);
    EXPECT_EQ(static_cast<Object_id>(all->prev->data), controller);
    EXPECT_EQ(current_controller(), controller);  // a new controller does not become current
}

TEST_F(Controllers, SwitchingWorldsSwapsEveryGlobal)
{
    Object_id front = controller, level = make_controller();
    // The front end's world.
    Object_id menu = new_object(k_world_class);
    set_list_membership(menu, LIST_TARGET);
    player_id = 11;
    view_angles[1] = 300;
    game_clock = 500;
    step_clock = 4000;
    sList_node* front_targets = targets_list;
    sList_node* front_active = active_world_list();

    // Storing the front's globals must come first, since set_vars on the level overwrites them and
    // the values set above would be lost.
    send0(front, "get_vars");
    send0(level, "set_vars");
    EXPECT_EQ(current_controller(), level);
    EXPECT_NE(targets_list, front_targets);
    EXPECT_EQ(list_count(targets_list), 0);
    EXPECT_NE(active_world_list(), front_active);
    // A controller that has not stored anything yet hands out its starting values: no player, game
    // clock 1 and step clock 0.
    EXPECT_EQ(player_id, 0);
    EXPECT_EQ(game_clock, 1);
    EXPECT_EQ(step_clock, 0);
    Object_id craft = new_object(k_mobile_class);
    set_list_membership(craft, LIST_TARGET | LIST_BODY);
    player_id = craft;
    game_clock = 90;

    send0(level, "get_vars");
    send0(front, "set_vars");
    EXPECT_EQ(targets_list, front_targets);
    EXPECT_EQ(active_world_list(), front_active);
    EXPECT_EQ(player_id, 11);
    EXPECT_EQ(view_angles[1], 300);
    EXPECT_EQ(game_clock, 500);
    EXPECT_EQ(step_clock, 4000);
    // The script symbol player is refreshed along with player_id, so both name the same object
    // after a switch.
    EXPECT_EQ(getsym("player")->value.tag, CELL_OBJECT);
    EXPECT_EQ(cell_object_id(getsym("player")->value), 11);

    send0(front, "get_vars");
    send0(level, "set_vars");
    EXPECT_EQ(player_id, craft);
    EXPECT_EQ(list_count(bodies_list), 1);
    EXPECT_EQ(cell_object_id(getsym("player")->value), craft);
}

TEST_F(Controllers, SetVarsMakesTheWorldForgetItsRenderNodes)
{
    auto cube = Test_mesh::cube(1000);
    Test_shape shape("cube.fsd", &cube->mesh);
    Object_id id = new_object(k_world_class);
    world_part_of(id)->shape = &shape.shape;
    world_part_of(id)->pos = {0, 0, 20000};
    attach_object(id);
    world_draw();
    ASSERT_NE(world_part_of(id)->render_node, nullptr);
    // Storing and installing the same controller is enough: set_vars clears the node even though
    // the world does not change.
    send0(controller, "get_vars");
    send0(controller, "set_vars");
    EXPECT_EQ(world_part_of(id)->render_node, nullptr);
}

TEST_F(Controllers, SaveAndLoadBothControllers)
{
    Object_id level = make_controller();
    Object_id a = new_object(k_mobile_class), b = new_object(k_mobile_class);
    set_list_membership(a, LIST_BODY);
    set_list_membership(b, LIST_BODY);
    player_id = a;
    view_angles[0] = -5;
    shell_spare[2] = 3;
    game_clock = 1234;
    step_clock = -8;  // the step clock wraps, and is kept as it is
    // The globals set above reach the controller only here; saving it without this step would
    // write the values it held before.
    send0(controller, "get_vars");
    send0(controller, "get_reset_base");
    sGamectrl* c = gamectrl_of(controller);
    EXPECT_EQ(c->dynamic_base, object_first_dynamic());

    for (Object_id id : {controller, level}) {
        expect_round_trip(id);
        sGamectrl* copy = gamectrl_of(load_copy(id));
        sGamectrl* from = gamectrl_of(id);
        for (int i = 0; i < GAMECTRL_LISTS; ++i) {
            ASSERT_NE(copy->lists[i], nullptr);
            EXPECT_EQ(list_count(copy->lists[i]), list_count(from->lists[i])) << i;
        }
        EXPECT_EQ(copy->render_hook, nullptr);
    }
    // After the name, position and status lines: 1 for the current controller only.
    auto current_line = [&](Object_id id) {
        save(id);
        std::istringstream in(read_text("state.txt"));
        std::string line;
        // Each read replaces the last, so the fourth line is what remains.
        for (int i = 0; i < 4; ++i)
            std::getline(in, line);
        return line;
    };
    send0(controller, "init_lists");  // loading a copy saved as current made the copy current
    EXPECT_EQ(current_line(controller), "1");
    EXPECT_EQ(current_line(level), "0");
    // init_lists leaves the stored player, clocks and lists alone, so the values from get_vars are
    // still there to be saved.
    save(controller);
    sGamectrl* copy = gamectrl_of(load_copy(controller));
    EXPECT_EQ(copy->player, a);
    EXPECT_EQ(copy->spare[2], 3);
    EXPECT_EQ(copy->view_angles[0], -5);
    EXPECT_EQ(copy->clock, 1234);
    EXPECT_EQ(copy->steps, -8);
    ASSERT_EQ(list_count(copy->lists[0]), 2);
    EXPECT_EQ(static_cast<Object_id>(copy->lists[0]->next->data), b);  // head-inserted: b first, as saved
}

TEST_F(Controllers, ResetBaseAndDestroy)
{
    Object_id level = make_controller();
    // With no base recorded yet the answer is 0; get_reset_base records one, and set_reset_base
    // later returns it and puts it back in force.
    EXPECT_EQ(send0(level, "set_reset_base"), 0);
    const Object_id base = object_first_dynamic();
    send0(level, "get_reset_base");
    mark_static_objects();
    EXPECT_EQ(send0(level, "set_reset_base"), base);
    EXPECT_EQ(object_first_dynamic(), base);

    destroy_object(controller);
    EXPECT_EQ(current_controller(), 0);
    EXPECT_EQ(bodies_list, nullptr);
    EXPECT_EQ(active_world_list(), nullptr);
    Object_id id = new_object(k_world_class);
    // Without a current controller there is no list to join, so the membership request must leave
    // the flags at 0.
    set_list_membership(id, LIST_BODY);
    EXPECT_EQ(world_part_of(id)->list_flags, 0);
    destroy_object(level);
    EXPECT_EQ(record()->controllers, nullptr);
    send0(new_object(gamectrl_class), "init_lists");
}

TEST_F(Controllers, ClearWorldListsKeepsTheActiveList)
{
    sList_node* active = active_world_list();
    clear_world_lists();
    EXPECT_EQ(bodies_list, nullptr);
    EXPECT_EQ(transits_list, nullptr);
    EXPECT_EQ(active_world_list(), active);
    send0(controller, "init_lists");
    EXPECT_NE(bodies_list, nullptr);
}

}  // namespace
