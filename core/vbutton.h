// Virtual buttons: one numbered button per physical button of the machine
// (keys by virtual-key code, mouse buttons, joystick buttons, lock toggles).
// Device modules report changes with vbutton_event; the program binds
// callbacks to codes, plainly or qualified by Shift, Ctrl and Alt.
#pragma once

#include <cstdint>

inline constexpr std::int32_t VBUTTON_CODES = 330;       // codes 0..329
inline constexpr std::int32_t VBUTTON_SHIFT_SLOTS = 128;  // shift-qualified bindings
inline constexpr std::int32_t VBUTTON_FIRST_JOY = 266;   // 266 + 4 * device + button

// Modifier bits of shift masks and states.
inline constexpr std::int32_t VB_SHIFT = 1;
inline constexpr std::int32_t VB_CTRL = 2;
inline constexpr std::int32_t VB_ALT = 4;

// Called with (user value, 1 pressed or held / 0 released).
using VButton_callback = void (*)(std::int32_t user, std::int32_t state);

// One binding. Types: 0 and 1 call on press, 2 on press and release, 3 on
// every vbutton_update_held while pressed.
struct VButton {
    std::int32_t type;
    VButton_callback callback;  // null while the slot is free
    std::int32_t user;
};

std::int32_t vbutton_setup();
void vbutton_tidyup();

// A handle (the code for a direct binding, 330 + slot for a shift-qualified
// one), or -1 when the arguments are bad or no slot is free.
std::int32_t vbutton_register(std::int32_t type, std::int32_t code, std::int32_t mask,
                              std::int32_t state, VButton_callback callback, std::int32_t user);
void vbutton_unregister(std::int32_t handle);  // handles outside 0..457 are ignored
void vbutton_event(std::int32_t code, std::int32_t state);
void vbutton_update_held();

// The stored state of a code (1 down, 0 up; 0 for codes out of range), and
// setting it without any event (device state reads at set-up).
std::int32_t vbutton_state(std::int32_t code);
void vbutton_set_state(std::int32_t code, std::int32_t state);
std::int32_t vbutton_modifiers();  // VB_SHIFT | VB_CTRL | VB_ALT as held
bool vbutton_is_setup();
