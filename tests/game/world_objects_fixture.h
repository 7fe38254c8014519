// The game's world-object classes on a fresh object table, with the graphics
// system set up on the recording driver (the view is the collision and sight
// geometry), file access in a scratch folder, stop() turned into an exception
// and one current game controller, so that the role lists exist.
#pragma once

#include "Code/actors/brain.h"
#include "Code/actors/deadobj.h"
#include "Code/actors/debris.h"
#include "Code/actors/droidgen.h"
#include "Code/actors/explode.h"
#include "Code/actors/keybot.h"
#include "Code/actors/particle.h"
#include "Code/actors/partline.h"
#include "Code/actors/pickup.h"
#include "Code/actors/reaper.h"
#include "Code/actors/robnav.h"
#include "Code/actors/robot.h"
#include "Code/actors/sled.h"
#include "Code/actors/stillbot.h"
#include "Code/actors/tracker.h"
#include "Code/actors/troop.h"
#include "Code/actors/turret.h"
#include "Code/actors/walker.h"
#include "Code/objects/camera.h"
#include "Code/objects/collvol.h"
#include "Code/objects/door.h"
#include "Code/objects/fdoor.h"
#include "Code/objects/gamectrl.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/gravity.h"
#include "Code/objects/guimenu.h"
#include "Code/objects/k_anim.h"
#include "Code/objects/kbase.h"
#include "Code/objects/kmobile.h"
#include "Code/objects/light.h"
#include "Code/objects/message.h"
#include "Code/objects/movlight.h"
#include "Code/objects/movwall.h"
#include "Code/objects/navaid.h"
#include "Code/objects/objlists.h"
#include "Code/objects/objsound.h"
#include "Code/objects/realobj.h"
#include "Code/objects/reporter.h"
#include "Code/objects/room.h"
#include "Code/objects/switch.h"
#include "Code/objects/transit.h"
#include "Code/objects/visual.h"
#include "Code/objects/volume.h"
#include "Code/objects/wall.h"
#include "Code/objects/wind.h"
#include "core/fileio.h"
#include "core/stop.h"
#include "Graph/gmatrix.h"
#include "Graph/gscreen.h"
#include "Graph/gview.h"
#include "Graph/recording_driver.h"
#include "Graph/scene_fixture.h"
#include "World/base.h"
#include "World/engine_fixture.h"
#include "World/mobile.h"
#include "World/param.h"
#include "World/replay.h"
#include "World/shape.h"
#include "World/shape_hooks.h"
#include "World/shptex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// The classes in the game's registration order, parents first.
inline void define_world_object_classes()
{
    define_k_base_class();
    define_light_class();
    bind_light_links();
    define_gamectrl_class();
    define_objsound_class();
    bind_objsound_links();
    define_k_world_class();
    define_wall_class();  // with BigShip, ThruWall, GuiWall, GuiThruWall, CompLev
    define_room_class();  // with GuiRoom
    bind_room_links();
    define_collvol_class();
    define_navaid_class();
    define_volume_class();  // with Excvol
    define_gravity_class();  // with Robgravity
    define_pgravity_class();
    define_blkhole_class();
    define_visual_class();
    define_transit_class();
    define_teleport_class();
    define_message_class();
    define_wind_class();
    define_damping_class();
    define_booster_class();
    define_netcntl_class();
    define_k_mobile_class();  // with K_transient
    define_deadobj_class();
    bind_deadobj_links();
    define_realobj_class();
    define_pickup_class();
    define_door_classes();  // with MorpDoor
    define_explode_class();
    bind_explode_links();
    define_bigexplode_class();
    bind_debris_links();
    define_particle_class();
    define_partline_class();
    define_guimenu_class();
    define_guivol_class();
    define_camera_classes();
    define_reporter_class();
    define_keybot_class();
    define_robot_class();
    bind_robot_links();
    define_reaper_class();  // with its variants
    define_troop_class();   // with its variants
    define_turret_class();  // with its variants
    define_walker_class();
    define_ed_class();  // with EdJr, Ed2, Edjr2
    define_stillbot_class();  // with StillbotP, Stillstat, StillPstat, Stilldyn
    define_brain_class();
    define_sled_class();
    define_droidgen_class();  // with RotStand
    define_robnav_class();
    bind_robnav_links();
    define_f_door_class();
    define_fan_classes();  // with F_doorFan
    define_tracker_class();
    define_switch_class();
    install_anim_links();
    define_movlight_class();
    define_varlight_class();
    define_movwall_classes();  // with MovWallD
}

// A shape of one level over a mesh of the test.
struct Test_shape {
    sShape shape{};
    explicit Test_shape(const char* name, sShape_mesh* mesh)
    {
        std::snprintf(shape.name, sizeof shape.name, "%s", name);
        shape.mesh = mesh;
        shape.switch_distance = 0x7FFFFFFF;
    }
};

// On the engine fixture's object table, scratch folder and stop sink.
class World_objects : public Engine {
protected:
    void SetUp() override
    {
        Engine::SetUp();
        reset_game_vars();
        collvols_list = netmaster_list = nullptr;
        set_screen_driver(SCREEN_DX, Recording_driver::screen_driver());
        GConfig c;
        ASSERT_EQ(setup_graphics(c), 1);
        move_viewer({0, 0, 0}, &viewer);
        define_world_object_classes();
        controller = new_object(gamectrl_class);
        send_msg0(controller, getsym("set_vars"));
    }
    void TearDown() override
    {
        stop_liquid_particles();
        remove_all_elements();
        tidyup_graphics();
        shape_textures_forget_cache();  // its surfaces went with the graphics system
        reset_screen_drivers();
        Engine::TearDown();
        reset_game_vars();
        rooms_in_use = 0;
        new_deadobj_hook = nullptr;
        reset_explosions();
        free_anim_cache();
        k_anim_reset_state();
    }
    // The file's text with line ends as "\n" (state files end lines in CR LF).
    std::string read_text(const std::string& name)
    {
        std::string s = read(name), out;
        for (char c : s)
            if (c != '\r')
                out += c;
        return out;
    }
    static Msg send0(Object_id id, const char* selector) { return send_msg0(id, getsym(selector)); }
    static Msg send1(Object_id id, const char* selector, Msg a) { return send_msg1(id, getsym(selector), a); }
    static Msg send2(Object_id id, const char* selector, Msg a, Msg b)
    {
        return send_msg2(id, getsym(selector), a, b);
    }
    // fd_read of a parameter block text.
    static void read_block(Object_id id, const char* text)
    {
        sParam_block block{};
        param_set_text(&block, text);
        send_msg1(id, engine_sel.fd_read, to_msg(&block));
    }
    // The object's state lines.
    std::string save(Object_id id, const char* name = "state.txt")
    {
        sfile* f = sfopen(path, name, "w");
        EXPECT_NE(f, nullptr);
        EXPECT_NE(send_msg1(id, engine_sel.save_state, to_msg(f)), 0);
        sfclose(f);
        return read(name);
    }
    // Loads the lines into a new object of the same class and answers it.
    Object_id load_copy(Object_id id, const char* name = "state.txt")
    {
        Object_id copy = new_object(object_class(id));
        sfile* f = sfopen(path, name, "r");
        EXPECT_NE(f, nullptr);
        char cls[64];
        EXPECT_EQ(std::fscanf(f->stream, "%63s", cls), 1);
        EXPECT_NE(send_msg1(copy, engine_sel.load_state, to_msg(f)), 0);
        sfclose(f);
        return copy;
    }
    // Save, load into a copy, save the copy: both saves must be the same bytes.
    void expect_round_trip(Object_id id)
    {
        const std::string first = save(id);
        Object_id copy = load_copy(id);
        EXPECT_EQ(save(copy, "again.txt"), first);
    }
    void frame()
    {
        world_draw();
        draw_view_elements(nullptr, nullptr);
        show_frame();
    }

    Recording_driver rd;  // bound while the graphics system runs
    GMatrix viewer = identity_matrix;
    Object_id controller = 0;
};
