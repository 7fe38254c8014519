// The player's craft with the demo arsenal: the craft fixture with the weapon
// classes and files, the craft's weapon methods and player slot 0 in
// episode 1, level 1 (where a level start gives the first gun).
#pragma once

#include "game/craft_fixture.h"

#include "Code/actors/shipguns.h"
#include "game/weapon_classes.h"

class Armed_craft : public Craft_objects {
protected:
    void SetUp() override
    {
        Craft_objects::SetUp();
        world_shape_ops.find = [](const char* name) { return shape_find(name); };
        world_shape_ops.name = [](const sShape* s) -> const char* { return s ? s->name : ""; };
        world_shape_ops.pick_level = shape_pick_level;
        forget_kept_ship();
        try {
            define_weapon_classes();
            add_bodyship_weapon_methods();
            bind_shipguns_links();
        } catch (const Stopped& s) {
            FAIL() << s.message;
        }
        slot0 = get_game_info(0);
        slot0->episode = 1;
        slot0->level = 1;
    }
    void TearDown() override
    {
        weapon_links = {};
        weapon_hooks = {};
        forget_kept_ship();
        reset_weapon_module();
        free_weapon_tables();
        Craft_objects::TearDown();
    }

    sGameinfo* slot0 = nullptr;
};
