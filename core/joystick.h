// Joysticks: up to 16 devices. Each device's first four buttons are virtual
// buttons 266 + 4 * device + button, its six axes (X, Y, Z, R, U, V) analog
// channels 6 * device + axis, its hat POV channel = device. A device is read
// only while something is bound to it; a device that fails reads centred and
// is tried again every 101 polls.
#pragma once

#include <cstdint>

inline constexpr std::int32_t JOYSTICK_DEVICES = 16;

std::int32_t joystick_setup(std::uint32_t word);
std::int32_t joystick_tidyup();
void joystick_poll();

// Sets the virtual button states of every device's buttons 0..3 from its
// last reading, without events.
void joystick_read_buttons();

// Use counting by the virtual layers: `delta` +1 adds a use, -1 gives one
// back; with `release_all` every use of the item is given back. Items the
// device cannot report (beyond its buttons, axes without the full 0..65535
// range, no hat) are not counted.
void joystick_button_use(std::int32_t button, std::int32_t delta, std::int32_t release_all);
void joystick_axis_use(std::int32_t channel, std::int32_t delta, std::int32_t release_all);
void joystick_pov_use(std::int32_t channel, std::int32_t delta, std::int32_t release_all);

// Read-outs for tests and diagnostics.
std::int32_t joystick_device_uses(std::int32_t device);
bool joystick_present(std::int32_t device);
