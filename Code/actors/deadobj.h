// Wrecks: Deadobj, what a destroyed object with a wreck configured leaves in
// its place. A wreck keeps the dead object's position, orientation and
// velocity, drifts and bounces with collision, is pushed about by hits, and
// either stays until it is shot to pieces or, with a countdown, tumbles and
// explodes when the countdown runs out. A strength of -1 makes it inert.
//
// Filling new_deadobj_hook (realobj.h) at registration lets every Realobj
// with ":dead" leave a wreck. The wreck's motion is damped through the
// shell's damp_motion link; while it is empty a wreck is not damped. Main
// thread only.
#pragma once

#include "Code/objects/kmobile.h"

#include <cstdint>

constexpr std::int32_t WRECK_NO_COUNTDOWN = -9999;
constexpr std::int32_t WRECK_INERT = -1;  // strength of a wreck that neither moves nor breaks

struct sDeadobj : sK_mobile {
    std::int32_t countdown;  // frame_step units to the final explosion, WRECK_NO_COUNTDOWN none
};

extern sClass* deadobj_class;

sClass* define_deadobj_class();
// Fills the module's slots of the link tables (the actors binding step calls it).
void bind_deadobj_links();
sDeadobj* deadobj_of(Object_id id);

// Answers the wreck, 0 for a missing or empty name or when no object could be
// made. A countdown of 0 means none. The caller selects the shape folder.
Object_id new_deadobj(const GVector* position, const GVector* velocity, const GMatrix* matrix,
                      std::int32_t strength, std::int32_t countdown, const char* shape_name);
