// Coloured point lights of the game world, their named profiles and the
// per-frame choice of the few lights the renderer shades with.
//
// A `Light` usually belongs to another object and follows it. Once a frame
// update_lights() picks at most 8 of the lights that are on, by priority class
// (limits 1, 4, 2, 3 for classes 0..3) and distance from the viewpoint, and
// hands them to the renderer with their fall-off tables. Profiles come from
// "liprofs.dat" (read at class registration; a missing file means no
// profiles). Priority classes are kept in 0..3 and range shifts in 0..20 by
// every setter and reader. Main thread only.
#pragma once

#include "Code/objects/kbase.h"
#include "Graph/gmath.h"
#include "Graph/gsurface.h"

#include <cstdint>

constexpr int LIGHT_PRIORITIES = 4;
constexpr int LIGHT_CHOSEN_MAX = 8;    // per class, and lights handed to the renderer
constexpr int LIGHT_PHASES = 16;       // tables of the pulsing and flickering kinds
constexpr std::int32_t LIGHT_RANGE_SHIFT_MAX = 20;
constexpr int LIGHT_PROFILE_NAME_MAX = 99;

enum Light_falloff : std::int32_t {
    FALLOFF_LINEAR = 0,
    FALLOFF_STEEP = 1,
    FALLOFF_STEEPER = 2,
    FALLOFF_PULSING = 3,
    FALLOFF_FLICKERING = 4,
};

struct sLight : sK_base {
    std::int32_t profile;  // -1 when made from explicit values
    std::int32_t on_count;
    Object_id attached;
    std::int32_t follow;
    sColour colour;
    std::int32_t range_shift;  // reach 255 << range_shift
    GVector direction;
    std::int32_t has_direction;
    std::int32_t falloff;
    std::int32_t lit;
    std::int32_t priority;
    std::int32_t no_record;
};

struct Light_profile {
    char* name;  // owned by the table
    std::int32_t on_count;
    sColour colour;
    std::int32_t range_shift;
    std::int32_t falloff;
};

extern sClass* light_class;

sClass* define_light_class();
// Fills the module's slots of the link tables (the objects binding step calls it).
void bind_light_links();
sLight* light_of(Object_id id);  // null unless the object is a Light

// Answers the light's id, 0 when no object could be made. Stops with
// "no lights list in new_light" when the world has no lights list.
Object_id new_light(Object_id attached, std::int32_t on_count, std::int32_t follow, const GVector& position,
                    const sColour& colour, std::int32_t range_shift, const GVector* direction,
                    std::int32_t falloff, std::int32_t priority, std::int32_t no_record);
// 0 (no light made) when no profile has exactly that name.
Object_id new_light_from_profile(const char* name, Object_id attached, std::int32_t follow,
                                 const GVector& position, const GVector* direction, std::int32_t priority,
                                 std::int32_t no_record);
// 1 when found and copied into out (the name stays the table's).
std::int32_t find_light_profile(const char* name, Light_profile* out);
// The newest light attached to the object; 0 when none.
Object_id find_object_light(Object_id object);
// A moving object's ":light" key: a Light read from the block, attached to
// the owner and following it. Answers the light, 0 when the block names no
// known profile (nothing is left behind then).
Object_id attach_light_from_block(Object_id owner, sParam_block* block);

void update_lights();
void reset_lights();
void load_light_profiles();
void free_light_profiles();
std::int32_t light_profile_count();
const Light_profile* light_profile_at(std::int32_t index);  // null outside the table

// The fall-off table of a kind (kinds 3 and 4: of the phase).
const std::int32_t* light_falloff_table(std::int32_t kind, std::int32_t phase);
std::int32_t light_phase();
std::int32_t lights_lit_count();

// The game's run-time generator: 0..32767 (also the moving lights' draws).
std::int32_t game_rand15();
void seed_game_rand15(std::uint32_t seed);

std::int32_t clamp_light_priority(std::int32_t priority);
std::int32_t clamp_range_shift(std::int32_t shift);
