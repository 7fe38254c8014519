// Projectiles: Project, a shot of one kind of the weapon tables that flies
// straight (spinning, tumbling or corkscrewing as its kind says), looks ahead
// for walls, collision boxes and objects, and ends in projectile_dies, which
// sends the damage, makes the blast and the explosion and kills it; Blast,
// the invisible object that deals an area blast's damage; apply_blast, the
// area damage by distance that projectiles and exploding pickups use.
//
// The look-ahead ray of all projectiles (and of robots and tracking guns,
// which take from the same budget) is cast at most twice a frame; the level
// frame resets the budget. Homing and Guided (homing.h) derive from Project.
// Main thread only.
#pragma once

#include "Code/objects/kmobile.h"
#include "Graph/gmatrix.h"

#include <cstdint>

struct Blast_kind;

struct sProject : sK_mobile {
    std::int32_t kind;
    std::int32_t age;      // step units since launch
    Object_id firer;       // the projectile itself once age passes 800
    GVector direction;     // unit vector of the velocity (4096 = 1.0)
    GMatrix direction_matrix;
    std::int32_t spin_angle;
    std::int32_t subtype;  // the launcher's level, 1 for robots; not saved
    std::int32_t next_check;      // step_clock before which no look-ahead ray is cast
    std::int32_t predicted_time;  // step_clock of a predicted wall contact, 0 none
    GVector predicted_point;
    Object_id predicted_object;
    GVector predicted_normal;
    std::int32_t trail_timer;
};

extern sClass* project_class;
extern sClass* blast_class;

// Project, then Blast as its copy.
sClass* define_project_class();
// Fills the module's slots of the link tables (the actors binding step calls it).
void bind_project_links();

// The instance of a Project (or a descendant); null else.
sProject* project_of(Object_id id);

// The look-ahead ray casts left this frame (2 at the start of each frame).
extern std::int32_t projectile_ray_budget;
void reset_projectile_ray_budget();

// A new projectile of the kind at the position, flying at the velocity; the
// shape is the kind's unless one is given. 0 for a kind outside 0..17.
Object_id new_projectile(Object_id firer, std::int32_t kind, const GMatrix* matrix, const GVector& velocity,
                         const GVector& position, std::int32_t subtype, sShape* shape);
// The end of a projectile: target is what it struck (0 for a wall or
// nothing, the projectile itself for death by age). Always kills it.
void projectile_dies(Object_id projectile, Object_id target);
// The proximity fuse and the collision boxes; the object struck by
// proximity, else 0 (the projectile may have died or bounced meanwhile).
Object_id projectile_hit_volumes(Object_id projectile);
// Nonzero when the projectile struck something this frame (it died).
std::int32_t check_coll(Object_id projectile);
// The test after a steering turn: fuse, boxes, then one short ray.
std::int32_t check_vcoll(Object_id projectile);
Object_id new_blast(const sProject* source);
// Damage by distance from the source to every target within the blast.
void apply_blast(Object_id source, const sWorld* source_instance, const Blast_kind* blast);
// The blast of a shot level pickup: "pickup_blast", 8..12 world units, 1500
// falling to 0.
extern const Blast_kind pickup_blast;
// The blast of that name (the pickup's, or one of blast.dat's) from an
// object; nothing for a name that names none.
void apply_named_blast(Object_id from, const char* name);
// What an accept_blast message carries.
struct Blast_block {
    const Blast_kind* blast;
    Object_id source;
    GVector source_position;
    GVector offset;
    std::int32_t distance;
    std::int32_t damage;
};
// The damage at a distance from the centre of the blast.
std::int32_t blast_damage(const Blast_kind& blast, std::int32_t distance);

// The detonate command: sets off the player's craft's bomb, if any.
void detonate_player_bomb();

// Shared with the missiles: the launch (firer, damping and rooms copied from
// the firer, kind, place, velocity, orientation, subtype, age 0), the volume
// pushes and damping of an update, the move of a frame, and the state lines
// after K_mobile's.
void project_launch(sProject* p, Object_id firer, std::int32_t kind, const GMatrix* matrix, const GVector& velocity,
                    const GVector& position, std::int32_t subtype);
void project_push(Object_id id, sProject* p);
void project_step(sProject* p);
Msg project_save_state(Object_id id, Msg file);
Msg project_load_state(Object_id id, Msg file);
// The approximate length: the largest component plus a quarter of the others.
std::int32_t approximate_speed(const GVector& v);
