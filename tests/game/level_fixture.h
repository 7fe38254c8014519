// Levels of the data folder loaded headless: the world-object classes on a
// fresh object table, the DirectX driver on the display stand-in drawing
// 320 x 240 frames with the software rasteriser, the data folder as the data
// path and the shape folders of the level (kind 1) and the common shapes.
#pragma once

#include "Code/objects/k_anim.h"

#include "Code/actors/roco.h"
#include "Code/objects/gamectrl.h"
#include "Code/objects/light.h"
#include "Code/objects/objlists.h"
#include "Code/objects/room.h"
#include "Code/objects/surface.h"
#include "Code/objects/utils.h"
#include "framework/app_loop.h"
#include "game/world_objects_fixture.h"
#include "Graph/driver_fixture.h"
#include "Graph/glight.h"
#include "Graph/gmatrix.h"
#include "Graph/gview.h"
#include "support/raster_png.h"
#include "World/shptex.h"
#include "World/worldfile.h"

#include <array>
#include <string>

class Level_run : public Engine {
protected:
    void SetUp() override
    {
        Engine::SetUp();
        drivers.SetUp();
        reset_game_vars();
        GConfig g;
        g.width = 320;
        g.height = 240;
        g.depth = 16;
        g.flags = 0x8 | 0x2;
        g.render_flags = 0x1BFF;
        g.mag_filter = g.min_filter = 1;
        shape_textures_forget_cache();  // an earlier graphics system's textures
        ASSERT_EQ(setup_graphics(g), 1);
        // The filters to the new device at once: the 3D driver keeps an earlier
        // device's choice of mip levels (a whole-program run's filters) until
        // it is sent some.
        gfx_driver_slots.drv_set_texture_filters(g.mag_filter, g.min_filter);
        set_view_range(358400);
        const sColour black{0, 0, 0, 255};
        set_background_colour(1, &black);  // what no surface covers shows black, not an older frame
        // The lighting of a fresh start (earlier tests of the process change it).
        set_gamma(1.0f);
        set_sun_direction(GVector{0, 4096, 0});
        set_sun_colour(sColour{128, 128, 128, 255});
        init_lights();
        define_world_object_classes();
        controller = new_object(gamectrl_class);
        send_msg0(controller, getsym("set_vars"));
        use_data_folder(std::string(KORV_SOURCE_DIR) + "/data/");
        define_surface_class();  // reads the data folder's surface types
        // The robots' pickup tables, which the game's registration reads from
        // its data folder (set here only after the classes).
        read_robot_pickups();
        shell_links.set_directories = [](std::int32_t kind) {
            const int k = kind == SHAPES_LEVEL ? 1 : kind == SHAPES_FRONT_END ? 2 : 0;
            if (!shape_folders[k])
                shape_folders[k] = new_spath((data_root + folder_names[k]).c_str(), nullptr);
            set_shape_dir(shape_folders[k]);
            set_shape_texture_dir(shape_folders[k]);
        };
    }
    // The data folder levels are read from (with its light profiles and shapes).
    void use_data_folder(const std::string& folder)
    {
        data_root = folder;
        data_spath = new_spath(folder.c_str(), nullptr);
        setup_shape((folder + "shapes").c_str());
        free_light_profiles();
        load_light_profiles();
        shape_folders = {};
    }
    void TearDown() override
    {
        reset_lights();
        free_light_profiles();
        // Cached animations point into this test's shapes, which go with it.
        free_anim_cache();
        k_anim_reset_state();
        remove_all_elements();
        drivers.TearDown();
        shape_textures_forget_cache();  // the textures went with the graphics system
        Engine::TearDown();
        reset_game_vars();
        shape_folders = {};  // freed with the file layer
        data_spath = nullptr;
    }
    // Loads the world file of the data folder as the game loads a level (the
    // exclusions resolved) or, with a null folder, the front end.
    void load_level(const char* file, const char* folder = "shapes/levels/Demo")
    {
        if (folder_names[1] != (folder ? folder : ""))
            shape_folders[1] = nullptr;  // another episode's folder
        folder_names[1] = folder ? folder : "";
        ASSERT_EQ(load_worldfile(data_spath, file, nullptr), 1);
        if (folder)
            check_room_exclude_list();
        build_room_neighbours();
    }
    // Ends the loaded level as a world change does: its objects, lights and
    // rooms go and the names of its objects name nothing.
    void clear_level()
    {
        world_kill_all();
        world_flush_queues();
        remove_all_elements();
        reset_lights();
        sym_for_each(
            [](sSymbol* s, void*) {
                if (s->value.tag == CELL_OBJECT)
                    s->value = make_nil_cell();
            },
            nullptr);
    }
    // A frame seen from the position (file units) facing along z turned by
    // the heading.
    korv_test::RgbImage frame_from(GVector at, GAngle heading = 0)
    {
        GMatrix eye = identity_matrix;
        init_angle_matrix(GAngles{0, heading, 0}, &eye);
        const GVector pos{at.x * 1024, at.y * 1024, at.z * 1024};
        frame_time = 2;

        for (int pass = 0; pass < 2; ++pass) {
            move_viewer(pos, &eye);
            world_update(frame_time);
            update_lights();
            world_draw();
            draw_view_elements(nullptr, nullptr);
            show_frame();
        }
        const plat::Disp_shown s = plat::disp_last_shown();
        return korv_test::rgb_from_565(s.pixels, s.width, s.height, s.pitch);
    }

    struct Drivers : Driver_fixture {
        void TestBody() override {}
    } drivers;
    Object_id controller = 0;
    // The common, level and front-end shape folders.
    static inline std::array<spath*, 3> shape_folders{};
    static inline std::array<std::string, 3> folder_names{"shapes", "", "shapes/gui"};
    static inline std::string data_root;
};
