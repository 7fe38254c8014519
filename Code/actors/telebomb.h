// The teleport bomb and the teleport effect. A Telebomb is what a teleport
// bomb leaves where it dies: a Teleport volume that grows from nothing to
// its full size, shows a spinning effect, and sends what enters it to the
// destination of a Transit of the level chosen at random; used or expired,
// it goes. A TportObj is the short spinning effect where a teleport takes an
// object from and puts it down. Main thread only.
#pragma once

#include "Code/objects/kbase.h"
#include "Code/objects/transit.h"

struct sTelebomb : sTransit {
    std::int32_t max_radius;  // the half size it grows to
    std::int32_t growth;      // half size added per hundredth of a second
    std::int32_t time_left;   // step units
    std::int32_t effect_spin;
    Object_id owner;
    Object_id effect;  // a K_transient the telebomb turns and shrinks, 0 none
    std::int32_t used;
};

struct sTportObj : sK_world {
    std::int32_t life;  // step units
};

// The values a teleport bomb makes its telebomb with; another player's
// telebomb is made only from these (its time counted down since).
constexpr std::int32_t TELEBOMB_GROWTH = 5120;
constexpr std::int32_t TELEBOMB_DURATION = 1500;  // hundredths
constexpr std::int32_t TELEBOMB_MAX_RADIUS = 10240;

extern sClass* telebomb_class;
extern sClass* tportobj_class;

sClass* define_telebomb_class();
sClass* define_tportobj_class();
// Fills the module's slots of the link tables (the actors binding step calls it).
void bind_telebomb_links();

sTelebomb* telebomb_of(Object_id id);
sTportObj* tportobj_of(Object_id id);

// A telebomb at the source's position (duration in hundredths of a second);
// 0 when the level has no Transit or no object could be made.
Object_id new_telebomb(Object_id owner, Object_id source, std::int32_t growth, std::int32_t duration,
                       std::int32_t max_radius, std::int32_t announce);
Object_id new_teleport_effect(Object_id telebomb);
Object_id spawn_teleport_effect(const GVector& position, const GAngles& angles, std::int32_t announce);
