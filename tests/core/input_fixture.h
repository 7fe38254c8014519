// Shared set-up of the input tests: symbols, a keyboard that reports no key
// down, a joystick table the test fills, and the whole input layer.
#pragma once

#include "core/input.h"
#include "core/symbol.h"
#include "platform/joystick.h"
#include "platform/keymap.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace input_test {

// Calls of recording callbacks as (user value, state).
inline std::vector<std::pair<std::int32_t, std::int32_t>> calls;
inline void record(std::int32_t user, std::int32_t state)
{
    calls.emplace_back(user, state);
}

// A joystick table: attached devices with caps and a position each, and how
// many times each device was asked.
struct Fake_joy {
    bool attached = false;
    Plat_joy_caps caps{};
    Plat_joy_pos pos{};
    int reads = 0;       // position reads
    int caps_reads = 0;  // capability reads
};
inline std::array<Fake_joy, PLAT_JOY_MAX_DEVICES> joys;
inline std::uint32_t fake_num_devs() { return PLAT_JOY_MAX_DEVICES; }
inline std::uint32_t fake_caps(std::uint32_t id, Plat_joy_caps* caps)
{
    ++joys[id].caps_reads;
    if (!joys[id].attached) {
        return JOYERR_UNPLUGGED;
    }
    *caps = joys[id].caps;
    return JOYERR_NOERROR;
}
inline std::uint32_t fake_pos(std::uint32_t id, Plat_joy_pos* pos)
{
    ++joys[id].reads;
    if (!joys[id].attached) {
        return JOYERR_UNPLUGGED;
    }
    const std::uint32_t size = pos->size;
    const std::uint32_t flags = pos->flags;
    *pos = joys[id].pos;
    pos->size = size;
    pos->flags = flags;
    return JOYERR_NOERROR;
}
inline const Plat_joy_backend fake_backend{fake_num_devs, fake_caps, fake_pos};

// A full-range device with `buttons` buttons, a hat, centred.
inline Fake_joy full_range_joystick(std::uint32_t buttons)
{
    Fake_joy j;
    j.attached = true;
    j.caps.xmax = j.caps.ymax = j.caps.zmax = j.caps.rmax = j.caps.umax = j.caps.vmax = 0xFFFF;
    j.caps.num_buttons = buttons;
    j.caps.num_axes = 6;
    j.caps.caps = JOYCAPS_HASPOV;
    j.pos.x = j.pos.y = j.pos.z = j.pos.r = j.pos.u = j.pos.v = 32768;
    j.pos.pov = JOY_POVCENTERED;
    return j;
}

// Scancode states for the fake keyboard.
inline std::vector<std::uint8_t> keys(SDL_NUM_SCANCODES, 0);
inline unsigned locks = 0;
inline void apply_keyboard()
{
    plat_keyboard_fake(keys.data(), static_cast<int>(keys.size()), 0, locks);
}

class InputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (nil == nullptr) {
            sym_setup();
        }
        calls.clear();
        keys.assign(SDL_NUM_SCANCODES, 0);
        locks = 0;
        apply_keyboard();
        plat_joy_set_backend(&fake_backend);
        prepare();
        ASSERT_EQ(app_input_setup(0), 1);
        ASSERT_EQ(app_virtual_input_setup(), 1);
        typed_char_flush();
        set_mouse_event_callback(nullptr);
    }
    void TearDown() override
    {
        app_modules_tidyup();
        set_mouse_event_callback(nullptr);
        plat_joy_set_backend(nullptr);
        plat_keyboard_fake(nullptr, 0, 0, 0);
        joys = {};
    }
    // Runs before the input layer is set up (joysticks, held keys).
    virtual void prepare() {}
};

}  // namespace input_test
