// Object sounds: sounds that belong to a game object follow it through the
// 3D sound field, stop when it dies and fall silent while the view is in the
// other environment than the object. Each is an `ObjSound` on the object
// sounds list; update_object_sounds(), once a frame after the objects moved,
// keeps the sound stage's instances in step with their owners. Object sounds
// are not kept in state files: their owners make them again. Main thread only.
#pragma once

#include "Code/objects/kbase.h"

#include <cstdint>

constexpr std::int32_t OBJECT_SOUND_SPACING = 3072;  // same sound closer than this on every axis: refused

struct sObjSound : sK_base {
    Object_id owner;
    std::int32_t instance;  // sound-stage instance, 0 while none
    float volume;
    std::int32_t loop_count;  // 0 once; else looping, restarted when stopped
    std::int32_t priority;
    std::int32_t near;  // -1: the stage's default attenuation
    std::int32_t far;
    std::int32_t sound;
};

extern sClass* objsound_class;
extern sList_node* object_sounds_list;

sClass* define_objsound_class();
// Fills the module's slots of the link tables (the objects binding step calls it).
void bind_objsound_links();
sObjSound* objsound_of(Object_id id);

// The ObjSound's id, 0 when refused (owner 0 or gone, or the same sound
// already on a live owner within the spacing).
Object_id add_object_sound(Object_id owner, std::int32_t sound, float volume, std::int32_t priority,
                           std::int32_t loop_count, std::int32_t near, std::int32_t far);
void update_object_sounds();
void reset_object_sounds();
