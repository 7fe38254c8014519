// World objects with the volume lists, shapes of the test known by file name,
// and recorders in the shell's sound and explosion slots: the fixture of the
// doors, fans, moving walls, switches and pickups.
#pragma once

#include "game/volume_fixture.h"

#include "Code/actors/explode.h"
#include "Code/objects/sounds.h"
#include "framework/app_loop.h"

#include <map>

struct Played_sound {
    std::int32_t sound;
    Object_id owner;
    bool operator==(const Played_sound&) const = default;
};
struct Made_explosion {
    GVector pos;
    std::int32_t size;
};

class Structure : public Volume_kinds {
protected:
    void SetUp() override
    {
        Volume_kinds::SetUp();
        self() = this;
        old_dir = set_shape_dir(new_spath(dir.c_str(), nullptr));
        world_shape_ops.find = [](const char* name) -> sShape* {
            auto it = self()->shapes.find(name);
            return it == self()->shapes.end() ? nullptr : &it->second->shape;
        };
        world_shape_ops.name = [](const sShape* s) { return s->name; };
        shell_links.play_net_sound = [](std::int32_t, std::int32_t sound, Object_id owner, float, Object_id,
                                        std::int32_t) {
            self()->sounds.push_back({sound, owner});
            return std::int32_t{1};
        };
        frame_ms = 10;
        game_sounds = {};
        game_sounds.door_1 = 11;
        game_sounds.wang_1 = 12;
        game_sounds.fanhit = 13;
        game_sounds.pickup = 14;
    }
    void TearDown() override
    {
        set_shape_dir(old_dir);
        World_objects::TearDown();
        frame_ms = 10;
    }
    static Structure*& self()
    {
        static Structure* s = nullptr;
        return s;
    }
    // A shape of the test known by its file name (the file exists too).
    sShape* shape(const std::string& name, std::unique_ptr<Test_mesh> mesh)
    {
        meshes.push_back(std::move(mesh));
        owned.push_back(std::make_unique<Test_shape>(name.c_str(), &meshes.back()->mesh));
        shapes[name] = owned.back().get();
        write(name, "shape");
        return &owned.back()->shape;
    }
    // An object of the class at the position with the shape, read from the block.
    Object_id placed(sClass* cls, GVector pos, sShape* s, const char* block)
    {
        Object_id id = new_object(cls);
        sWorld* w = world_part_of(id);
        w->pos = pos;
        w->shape = s;
        read_block(id, block);
        return id;
    }
    Object_id mover_at(GVector pos, GVector velocity)
    {
        Object_id id = new_object(k_mobile_class);
        sK_mobile* m = k_mobile_of(id);
        m->pos = m->prev = pos;
        m->velocity = velocity;
        m->speed = approx_length(velocity);
        return id;
    }
    // One frame of play over the given objects: the view, then their updates.
    void step(std::initializer_list<Object_id> ids)
    {
        for (Object_id id : ids)
            send0(id, "draw");
        for (Object_id id : ids)
            send0(id, "update");
        ++frame_count;
    }

    std::map<std::string, Test_shape*> shapes;
    std::vector<std::unique_ptr<Test_mesh>> meshes;
    std::vector<std::unique_ptr<Test_shape>> owned;
    // The explosions made so far, in the order of their ids.
    std::vector<Made_explosion> explosions()
    {
        std::vector<Made_explosion> made;
        for (Object_id id = 1; id <= object_highest_id(); ++id)
            if (const sExplode* e = explode_of(id))
                made.push_back({e->pos, e->size});
        return made;
    }

    std::vector<Played_sound> sounds;
    spath* old_dir = nullptr;
};
