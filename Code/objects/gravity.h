// Gravity volumes: Gravity adds a fixed acceleration to the objects inside,
// Robgravity (a copy of Gravity's class) also pushes their velocity by a
// twentieth of it each frame, and Pgravity pulls towards its own position
// with a force that falls with distance. Blkhole is a point gravity made at
// run time by a black-hole blast: it grows to its size, pulls (its owner by
// half), spins and shrinks a visible companion and kills itself when its life
// runs out. Gravity, Pgravity and Wind light the player craft's alert.
// Main thread only.
#pragma once

#include "Code/objects/volume.h"

struct sShape;

struct sGravity : sVolume {
    GVector g;  // added to the acceleration each frame
};

struct sPgravity : sVolume {
    std::int32_t g;  // strength of the pull
};

struct sBlkhole : sPgravity {
    std::int32_t max_radius;  // the half size it grows to
    std::int32_t growth;      // per 8 units of frame_step
    std::int32_t lifetime;    // frame_step units left
    GAngle spin;              // of the companion about its z axis
    Object_id owner;          // pulled by half
    Object_id companion;      // the K_transient showing "blakhole.fsd"
};

// The values a black-hole projectile makes its hole with; a hole announced by
// another player is held within ANNOUNCED_BLKHOLE_FACTOR times them.
constexpr std::int32_t BLKHOLE_GROWTH = 51200;
constexpr std::int32_t BLKHOLE_LIFETIME = 1500;  // hundredths
constexpr std::int32_t BLKHOLE_MAX_RADIUS = 179200;
constexpr std::int32_t BLKHOLE_STRENGTH = 17;
constexpr std::int32_t ANNOUNCED_BLKHOLE_FACTOR = 4;

constexpr std::int32_t ALERT_GRAVITY = 0x02;  // the craft's alerts bit of pulls and winds

extern sClass* gravity_class;
extern sClass* robgravity_class;
extern sClass* pgravity_class;
extern sClass* blkhole_class;

// Gravity, then Robgravity as its copy.
sClass* define_gravity_class();
sClass* define_pgravity_class();
sClass* define_blkhole_class();

// Sets the alert bit on the player's craft when the object is that craft and
// the game is not in the front end.
void set_player_alert(Object_id object, std::int32_t bit);

// Two Robgravity slabs on both faces of the object's shape across its
// thinnest axis, `depth` deep and three units wider than the shape on the
// other axes, pushing away from it (gravity 6000). The matrix, when given,
// turns the slabs. Answers the first id; both ids into ids[2] when given.
// Stops on a missing shape or one with no axis thinner than 500 units.
Object_id create_robgravity_volumes_from_shape(Object_id object, const GMatrix* matrix, const sShape* shape,
                                               std::int32_t depth, Object_id ids[2] = nullptr);

// A black hole at the centre object's position: lifetime in hundredths,
// strength in file units. Announce: a black hole of this machine, sent to the
// other players in a network game; without it (one a peer announced) the
// values are held within the game's own limits. Answers its id, 0 when none
// could be made.
Object_id spawn_blkhole(Object_id owner, Object_id centre, std::int32_t growth, std::int32_t lifetime,
                        std::int32_t max_radius, std::int32_t strength, std::int32_t announce);
