// Analog and POV channels: joystick axes and hats reach the program as ints
// kept up to date. Analog channel = 6 * joystick + axis (96), value = axis
// position - 32768; POV channel = joystick (16), value = hat direction in
// 16-bit angle units, or -1 when centred. A channel feeds one direct target
// and any number of the 10 shared slots.
#pragma once

#include <cstdint>

inline constexpr std::int32_t ANALOG_CHANNELS = 96;
inline constexpr std::int32_t POV_CHANNELS = 16;
inline constexpr std::int32_t ANALOG_SHARED_SLOTS = 10;

std::int32_t analog_setup();
void analog_tidyup();
// A handle (the channel for the direct target, 96 + slot for a shared one)
// or -1. The target receives the channel's current value at once.
std::int32_t analog_register(std::int32_t channel, std::int32_t* target);
void analog_unregister(std::int32_t handle);
void analog_update(std::int32_t channel, std::int32_t value);
std::int32_t analog_value(std::int32_t channel);

std::int32_t pov_setup();
void pov_tidyup();
std::int32_t pov_register(std::int32_t channel, std::int32_t* target);  // 16 + slot when shared
void pov_unregister(std::int32_t handle);
void pov_update(std::int32_t channel, std::int32_t value);
std::int32_t pov_value(std::int32_t channel);
