// The about box and the sound and CD volume dialog. Main thread only.
#pragma once

#include <cstdint>

void about_box();
void sound_dialog();

// The CD volume kept as a slider position, 0 (loudest) .. 16384.
extern std::int32_t cd_volume_position;
// The CD device volume for a slider position, both channels.
std::uint32_t cd_device_volume(std::int32_t position);
