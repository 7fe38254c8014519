// Explosions: Explode, the short-lived camera-facing flash, fireball, photon
// splash or trail burst that new_explosion makes for every caller. It steps
// through 16 frames laid out as a 4 x 4 grid on its shape's one texture,
// drifts and spins when asked, may carry a light and a sound, and kills
// itself after its last frame.
//
// At most `settings.explosion_limit` explosions live at once (new_explosion
// answers 0 beyond it), and at most four fireball sounds play at once. An
// unrecorded explosion (a local effect) writes nothing into a replay being
// recorded and runs its own update while a replay plays back.
//
// The five shapes are found at class registration; a missing one stops the
// game through the shape module. Main thread only.
#pragma once

#include "Code/objects/kmobile.h"

#include <cstdint>

constexpr std::int32_t EXPLODE_FRAMES = 16;
constexpr std::int32_t EXPLODE_COUNTED_SOUNDS_MAX = 4;
// Sizes and kinds an announced explosion may carry (outside input).
constexpr std::int32_t EXPLODE_SIZE_MAX = 1000;
constexpr std::int32_t EXPLODE_KIND_MAX = 7;

enum Explode_kind : std::int32_t {
    EXPLODE_FIREBALL = 1,
    EXPLODE_PHOTON = 2,
    EXPLODE_PHOTON_HIT = 3,
    EXPLODE_FIRE_TRAIL = 6,
    EXPLODE_MIND_TRAIL = 7,
};

struct sExplode : sK_mobile {
    std::int32_t reserved_a;  // 160
    std::int32_t frame;       // 0..15
    std::int32_t frame_time;  // hundredths per animation frame
    std::int32_t size;
    std::int32_t reserved_b;  // 0
    std::int32_t moving;
    std::int32_t kind;
    float pending_scale;      // applied once to the view element, 0 none
    std::int32_t sound_instance;  // a counted fireball sound, 0 none
    std::int32_t unrecorded;
    std::int32_t spin_angle;  // GAngle
    std::int32_t countdown;   // hundredths to the next frame
};

extern sClass* explode_class;

sClass* define_explode_class();
// Fills the module's slots of the link tables (the actors binding step calls it).
void bind_explode_links();
sExplode* explode_of(Object_id id);  // null unless the object is an Explode
// Finds the five shapes by name (define_explode_class does it).
void load_explosion_shapes();

// Answers the explosion, 0 at the limit or when no object could be made.
Object_id new_explosion(const GVector* position, const GVector* velocity, std::int32_t size, std::int32_t kind,
                        std::int32_t announce, std::int32_t unrecorded);

// The explosion section of the network create record: position, velocity,
// size and kind, eight little-endian 32-bit words.
constexpr int EXPLOSION_RECORD_BYTES = 32;
struct Explosion_record {
    GVector position, velocity;
    std::int32_t size, kind;
};
void write_explosion_record(const Explosion_record& r, unsigned char out[EXPLOSION_RECORD_BYTES]);
// Reads the section of `length` bytes; 0 when it is short.
std::int32_t read_explosion_record(const unsigned char* in, std::int32_t length, Explosion_record* out);
// The receiving machine's copy of an announced explosion: the size is kept
// in 0..EXPLODE_SIZE_MAX and the kind in 0..EXPLODE_KIND_MAX; never announced
// again, always recorded.
Object_id receive_explosion(const Explosion_record& r);
// Sends an announced explosion's record to the other players; empty outside
// a network game (the network game fills it).
using Explosion_announce = void (*)(Object_id explosion, const Explosion_record& r);
extern Explosion_announce explosion_announce_hook;

std::int32_t explosion_count();           // live Explode objects
std::int32_t counted_explosion_sounds();  // fireball sounds still playing
// The texture window of an animation frame: the first polygon's four
// (u, v) pairs, 16.16, for frame 0..15 of the 4 x 4 grid.
void explode_frame_uv(std::int32_t frame, std::int32_t uv[8]);
// Back to no explosions and no counted sounds (the tests use it between cases).
void reset_explosions();
