// The world objects on the sound stage with the effect classes' shapes: each explosion shape one
// textured quad facing the viewer, the wreck a cube; the viewer at the origin
// looking along +z, the frame lengths fixed.
#pragma once

#include "game/sound_stage_fixture.h"

#include "Code/actors/deadobj.h"
#include "Code/actors/debris.h"
#include "Code/actors/explode.h"
#include "Code/actors/particle.h"
#include "Code/actors/partline.h"
#include "Code/shell/settings.h"
#include "framework/app_loop.h"

#include <map>

class Effects : public Sound_objects {
protected:
    void SetUp() override
    {
        Sound_objects::SetUp();
        sample("explode.wav");
        sample("phot_exp.wav");
        load_standard_sounds();
        effects_shapes = &shapes;
        for (const char* name : {"BANG.FSD", "PHOTFIZZ.FSD", "PHOTHIT.FSD", "FIRETRL.FSD", "MINDTRL.FSD"})
            add_shape(name, Test_mesh::quad(-2048, -2048, 2048, 2048, &atlas));
        add_shape("wreck.fsd", Test_mesh::cube(1024));
        world_shape_ops.find = [](const char* name) -> sShape* {
            auto it = effects_shapes->find(name);
            return it == effects_shapes->end() ? nullptr : &it->second->shape;
        };
        world_shape_ops.name = [](const sShape* s) -> const char* { return s->name; };
        load_explosion_shapes();
        settings = Game_settings{};
        frame_time = 5;
        frame_step = 40;
        game_clock = 1000;
    }
    void TearDown() override
    {
        settings = Game_settings{};
        Sound_objects::TearDown();
    }
    void add_shape(const char* name, std::unique_ptr<Test_mesh> mesh)
    {
        meshes.push_back(std::move(mesh));
        owned.push_back(std::make_unique<Test_shape>(name, &meshes.back()->mesh));
        shapes[name] = owned.back().get();
    }
    // A frame of play: draw, view, update, flush.
    void play_frame()
    {
        frame();
        world_update(frame_time);
        world_flush_queues();
    }
    static bool alive(Object_id id) { return object_instance(id) != nullptr; }
    // The explosions alive now.
    static std::vector<const sExplode*> explosions()
    {
        std::vector<const sExplode*> out;
        for (Object_id id = 1; id < object_capacity(); ++id)
            if (const sExplode* e = explode_of(id))
                out.push_back(e);
        return out;
    }

    static inline std::map<std::string, Test_shape*>* effects_shapes = nullptr;
    sSurface atlas{};
    std::vector<std::unique_ptr<Test_mesh>> meshes;
    std::vector<std::unique_ptr<Test_shape>> owned;
    std::map<std::string, Test_shape*> shapes;
};
