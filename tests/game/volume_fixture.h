// World objects with empty volume lists, and makers of volumes read from a
// parameter block and of moving objects tested by the volumes.
#pragma once

#include "game/world_objects_fixture.h"

class Volume_kinds : public World_objects {
protected:
    void SetUp() override
    {
        World_objects::SetUp();
        reset_volume_lists();
    }
    Object_id volume(sClass* cls, const char* keys)
    {
        Object_id id = new_object(cls);
        read_block(id, keys);
        return id;
    }
    Object_id mobile(GVector pos, std::int32_t mask)
    {
        Object_id id = new_object(k_mobile_class);
        k_mobile_of(id)->pos = pos;
        k_mobile_of(id)->vflags = mask;
        set_list_membership(id, LIST_VOLUME_TESTED);
        return id;
    }
};
