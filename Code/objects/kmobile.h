// Moving objects: K_mobile, the base class of everything of the game that
// moves or changes (craft, robots, shots, explosions, doors, cameras,
// pickups), and K_transient, the same class for short-lived objects whose ids
// are freed when they are destroyed.
//
// A K_mobile object gathers the accelerations that volumes add during a
// frame, answers velocity pushes, fades (cloaking), loses strength when hit
// until it is killed, owns an optional collision box that dies with it, and
// writes a replay item every recorded frame. A kill is done once: a second
// kill in the same frame (two hits, say) does nothing. Main thread only.
#pragma once

#include "Code/objects/kbase.h"
#include "World/mobile.h"

struct sShape;

struct sK_mobile_class : sClass {
    std::int32_t class_mass;  // 10 unless the subclass sets its own
};

struct sK_mobile : sMobile {
    GVector accel;
    std::int32_t accel_applied;
    std::int32_t vflags;
    std::int32_t damping;  // 128 = 1.0, 0 none
    char sound_name[SOUND_NAME_SIZE];
    float sound_volume;
    std::int32_t sound_atten_start;
    std::int32_t sound_atten_end;
    Object_id room;
    Object_id second_room;
    Object_id previous_room;
    std::int32_t env_mask;
    std::int32_t dormant;
    void* anims;  // the animation module's record, none without one
    char prime_shape[SOUND_NAME_SIZE];
    char second_shape[SOUND_NAME_SIZE];
    void* morph;  // the morph module's record
    std::int32_t velocity_pushed;
    std::int32_t alpha_on;
    std::int32_t alpha;
    std::int32_t alpha_dirty;
    std::int32_t fade_time;  // frame_step units: < 0 fading out, > 0 fading in
    std::int32_t fade_elapsed;
    sShape* recorded_shape;
    GVector saved_position;
    std::int32_t per_poly;
    Object_id collvol;
};

extern sClass* k_mobile_class;
extern sClass* k_transient_class;

// Makes K_mobile and its variant K_transient; answers K_mobile.
sClass* define_k_mobile_class();

sK_mobile* k_mobile_of(Object_id id);
std::int32_t class_mass_of(Object_id id);

void step_cloak_fade(sK_mobile* m);
void apply_object_alpha(Object_id id, sK_mobile* m, std::int32_t force);
void set_shape_alpha(Object_id id, std::int32_t alpha);
// Pushes a and b apart in proportion to their closing speed and the other's
// share of the mass. Stops with "repulsive_shove problem" for a missing object.
void repulsive_shove(Object_id a, Object_id b, std::int32_t k);
