// Joysticks as the multimedia joystick functions report them, over SDL's
// joystick API. Device ids are 0..15 in SDL's device order; every attached
// device reports six axes X, Y, Z, R, U, V (SDL axes 0..5; missing ones sit
// centred) on 0..65535, up to 32 buttons and its first hat in hundredths of
// a degree clockwise from forward, or 0xFFFF when centred.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t PLAT_JOY_MAX_DEVICES = 16;
inline constexpr std::uint32_t JOYERR_NOERROR = 0;
inline constexpr std::uint32_t JOYERR_PARMS = 165;
inline constexpr std::uint32_t JOYERR_UNPLUGGED = 167;
inline constexpr std::uint32_t JOYCAPS_HASPOV = 0x10;
inline constexpr std::uint32_t JOY_POVCENTERED = 0xFFFF;
inline constexpr std::uint32_t JOY_RETURNALL = 0xFF;       // every value
inline constexpr std::uint32_t JOY_RETURNPOVCTS = 0x200;   // hat in hundredths
inline constexpr std::uint32_t JOY_RETURNCENTERED = 0x400; // centre at mid-range
inline constexpr std::uint32_t JOY_USEDEADZONE = 0x800;    // apply the dead zone
inline constexpr std::uint32_t PLAT_JOY_POS_SIZE = 52;     // the position record's size

struct Plat_joy_caps {
    std::uint32_t xmin, xmax, ymin, ymax, zmin, zmax;
    std::uint32_t rmin, rmax, umin, umax, vmin, vmax;
    std::uint32_t num_buttons;
    std::uint32_t num_axes;
    std::uint32_t caps;  // JOYCAPS_HASPOV when the device has a hat
};

// The 52-byte position record, field by field.
struct Plat_joy_pos {
    std::uint32_t size;   // must be PLAT_JOY_POS_SIZE
    std::uint32_t flags;  // JOY_RETURN... and JOY_USEDEADZONE bits
    std::uint32_t x, y, z, r, u, v;
    std::uint32_t buttons;        // bit n = button n down
    std::uint32_t button_number;  // how many buttons are down
    std::uint32_t pov;
    std::uint32_t reserved1, reserved2;
};

static_assert(sizeof(Plat_joy_pos) == PLAT_JOY_POS_SIZE);

// How many device ids there are (always the 16 slots, so that a device
// plugged in later is found by its id).
std::uint32_t plat_joy_num_devs();
// JOYERR_NOERROR, JOYERR_PARMS for an id out of range, JOYERR_UNPLUGGED when
// no device is attached at that id.
std::uint32_t plat_joy_dev_caps(std::uint32_t id, Plat_joy_caps* caps);
std::uint32_t plat_joy_pos_ex(std::uint32_t id, Plat_joy_pos* pos);

// Axis values within this distance of the centre read as the centre while
// JOY_USEDEADZONE is asked for (0..32767; a small value by default).
void plat_joy_set_dead_zone(std::int32_t distance);

// Tests replace the SDL back end with their own device table; null restores it.
struct Plat_joy_backend {
    std::uint32_t (*num_devs)();
    std::uint32_t (*dev_caps)(std::uint32_t id, Plat_joy_caps* caps);
    std::uint32_t (*pos_ex)(std::uint32_t id, Plat_joy_pos* pos);
};
void plat_joy_set_backend(const Plat_joy_backend* backend);
