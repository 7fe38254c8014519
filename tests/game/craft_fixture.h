// The player's craft on the world objects with the sound stage: the rules
// file and shapes of the demo data set, the craft classes registered, a fixed
// frame time (20 ms: frame_time 2, frame_step 16) and the craft's samples in
// the scratch sample folder.
#pragma once

#include "game/sound_stage_fixture.h"

#include "Code/actors/bodyship.h"
#include "Code/actors/hud.h"
#include "Code/actors/ship.h"
#include "Code/actors/steering.h"
#include "Code/objects/gamedef.h"
#include "Code/objects/utils.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/levelframe.h"
#include "framework/app_loop.h"

class Craft_objects : public Sound_objects {
protected:
    void SetUp() override
    {
        Sound_objects::SetUp();
        rd.texture_rows = true;  // the cockpit panels are textured
        // These fixtures have no rooms: every place counts as inside one.
        shell_links.track_object_room = nullptr;
        data_spath = new_spath(KORV_SOURCE_DIR "/data", nullptr);
        ASSERT_TRUE(data_spath);
        read_game_def("GAME.DEF");
        shapes = new_spath(KORV_SOURCE_DIR "/data/shapes/", nullptr);
        old_shapes = set_shape_dir(shapes);
        old_textures = set_shape_texture_dir(shapes);
        ship_reset_state();
        bodyship_reset_state();
        hud_reset_state();
        steering_reset_state();
        levelframe_reset_state();
        for (const char* s : {"engine.wav", "side_eng.wav", "wind.wav", "bounce.wav", "blast.wav", "Bombhit.wav",
                              "Bombhit2.wav", "Phohit.wav", "Rockhit.wav", "phsl0.wav", "war_crit.wav",
                              "war_loe.wav", "waypt.wav", "no_ammo.wav"})
            sample(s);
        load_standard_sounds();
        try {
            define_ship_class();
            bind_ship_links();
            define_bodyship_class();
            bind_bodyship_links();
        } catch (const Stopped& s) {
            FAIL() << s.message;
        }
        set_frame(20);
    }
    void TearDown() override
    {
        set_shape_dir(old_shapes);
        set_shape_texture_dir(old_textures);
        free_spath(shapes);
        free_game_def();
        free_spath(data_spath);
        data_spath = nullptr;
        ship_reset_state();
        bodyship_reset_state();
        hud_reset_state();
        steering_reset_state();
        levelframe_reset_state();
        Sound_objects::TearDown();
    }
    static void set_frame(std::int32_t ms)
    {
        frame_ms = ms;
        frame_time = ms / 10;
        apply_frame_clamps();
    }
    // The player's craft at the position, levelled, as the player.
    Object_id player_at(GVector position)
    {
        const Object_id id = new_player_ship(position);
        send_msg0(id, getsym("become_player"));
        return id;
    }
    static sBodyship* craft(Object_id id) { return bodyship_of(id); }
    // n frames of the craft's update, the view drawn first (the collision
    // geometry) and the thrust given anew each frame.
    void fly(Object_id id, int n, std::int32_t z_thrust = 0)
    {
        for (int i = 0; i < n; ++i) {
            if (z_thrust)
                send_msg1(id, getsym("zthrust"), z_thrust);
            frame();
            send_msg0(id, engine_sel.update);
            ++frame_count;
        }
    }

    spath* shapes = nullptr;
    spath* old_shapes = nullptr;
    spath* old_textures = nullptr;
};
