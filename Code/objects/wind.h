// Volumes that change how objects move through them: Wind pushes the objects
// inside along its own forward axis until they reach its target speed along
// it; Damping gives an object a damping factor on entry and another on exit;
// Booster gives an entering craft its booster while its counter is above 0
// and takes it away while the counter is below 0. Main thread only.
#pragma once

#include "Code/objects/volume.h"

struct sWind : sVolume {
    std::int32_t tgt_speed;   // 0: no wind
    std::int32_t rel_accel;   // the part of the push that grows with the missing speed
    std::int32_t base_accel;  // the constant part
};

struct sDamping : sVolume {
    std::int32_t entry;  // damping on entry (128 = 1.0); 0 leaves it, -1 sets 0
    std::int32_t exit;   // damping on exit; 0 leaves it
};

extern sClass* wind_class;
extern sClass* damping_class;
extern sClass* booster_class;

sClass* define_wind_class();
sClass* define_damping_class();
sClass* define_booster_class();
