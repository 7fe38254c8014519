// Missiles that steer, both Projects (project.h) that share its collision
// tests and its end: Homing turns towards a target object at a limited rate;
// Guided is steered by the turn rates the control integration leaves each
// frame (steering.h), takes the view while it flies and speeds up on the
// thrust command. While a guided missile flies the
// craft's gun launches no second one. Main thread only.
#pragma once

#include "Code/actors/project.h"
#include "Code/actors/ship.h"
#include "Code/objects/visual.h"

struct sHoming : sProject {
    Object_id target;
};

struct sGuided : sProject {
    View_visuals visuals;  // the steering craft's, shown while the missile is the view
    std::int32_t thrust;   // pending, used up by the next update
    Object_id owner;
};

extern sClass* homing_class;
extern sClass* guided_class;

sClass* define_homing_class();
sClass* define_guided_class();

sHoming* homing_of(Object_id id);
sGuided* guided_of(Object_id id);

Object_id fire_projectile(Object_id firer, std::int32_t kind, const GMatrix* matrix, const GVector& velocity,
                          const GVector& position, std::int32_t subtype, Object_id target);
Object_id launch_guided(Object_id owner, std::int32_t kind, const GMatrix* matrix, const GVector& velocity,
                        const GVector& position);
// One steering step of a homing missile towards its target.
void homing_steer(sHoming* h);
