// The player's craft in demo level 1, headless: scripted forward thrust for
// five seconds of 20 ms frames, drawn and updated as the level frame does.
#include "game/level_fixture.h"

#include "Code/actors/bodyship.h"
#include "Code/actors/hud.h"
#include "Code/actors/ship.h"
#include "Code/actors/steering.h"
#include "Code/objects/gamedef.h"
#include "Code/shell/levelframe.h"

#include <algorithm>
#include <vector>

namespace {

class Craft_level : public Level_run {
protected:
    void SetUp() override
    {
        Level_run::SetUp();
        read_game_def("GAME.DEF");
        ship_reset_state();
        bodyship_reset_state();
        hud_reset_state();
        steering_reset_state();
        levelframe_reset_state();
        define_ship_class();
        bind_ship_links();
        define_bodyship_class();
        bind_bodyship_links();
    }
    void TearDown() override
    {
        // The level's shapes go with it, and their textures out of the shape
        // texture cache, so a later load of the level in this process reads
        // them again for its own graphics set-up.
        std::vector<sShape*> shapes;
        sList_node* list = active_world_list();
        for (sList_node* n = list ? list->next : nullptr; n && n != list; n = n->next)
            if (sWorld* w = world_part_of(static_cast<Object_id>(n->data)); w && w->shape &&
                std::find(shapes.begin(), shapes.end(), w->shape) == shapes.end())
                shapes.push_back(w->shape);
        clear_level();
        for (sShape* shape : shapes)
            shape_free(shape);
        free_game_def();
        ship_reset_state();
        bodyship_reset_state();
        hud_reset_state();
        levelframe_reset_state();
        Level_run::TearDown();
    }
};

TEST_F(Craft_level, TheCraftFliesForwardForFiveSecondsWithoutLeavingTheLevel)
{
    load_level("demo1.dat");
    recreate_player(1, 1);
    const Object_id id = player_id;
    sBodyship* b = bodyship_of(id);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->pos.z, 160 * 1024);
    frame_ms = 20;
    frame_time = 2;
    std::int32_t furthest = b->pos.z;
    for (int frame = 0; frame < 250; ++frame) {
        apply_frame_clamps();
        move_viewer(b->pos, b->matrix);
        world_draw();
        draw_view_elements(nullptr, nullptr);
        send_msg1(id, getsym("zthrust"), 600);  // the thrust key held
        world_update(frame_time);
        world_flush_queues();
        update_lights();
        ++frame_count;
        ASSERT_NE(find_room_containing(b->pos), 0) << "frame " << frame << " at " << b->pos.x << " " << b->pos.y
                                                   << " " << b->pos.z;
        furthest = std::max(furthest, b->pos.z);
    }
    // Out of the bay and down the corridor to the hall's gate, which stays
    // down: its switch has not been turned on.
    EXPECT_GT(furthest, 215 * 1024);
    EXPECT_LT(furthest, 227 * 1024);
    EXPECT_NE(b->room, 0);
}

}  // namespace
