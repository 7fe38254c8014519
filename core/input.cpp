/*
 * Brings the device modules up first and the virtual layer on top of them, and takes both down in
 * reverse; two flags remember which part is up. Window messages pass through here to the mouse and
 * keyboard handlers, and the keyboard handler hands typed characters back to the ring kept here.
 * Mouse events leave through one callback, with the modifier and button bits looked up at the
 * moment of posting.
 */
#include "core/input.h"

#include "core/analog.h"
#include "core/input_trace.h"
#include "core/joystick.h"
#include "core/keyboard.h"
#include "core/map.h"
#include "core/mouse.h"
#include "core/vbutton.h"

#include <array>

namespace {

bool devices_up = false;
bool virtual_up = false;

// read equals write both when the ring is empty and when it is full, so count alone tells the two
// apart.
struct Typed_queue {
    std::array<std::uint8_t, 16> ring{};
    std::int32_t count = 0;
    std::int32_t read = 0;
    std::int32_t write = 0;
};
Typed_queue typed;

Mouse_event_callback mouse_callback = nullptr;

}  // namespace

std::int32_t app_input_setup(std::uint32_t word)
{
    if (devices_up) {
        input_trace("WARNING", "Device I/O module initialised for a second time");
        return 1;
    }
    if (!keyboard_setup() || !mouse_setup() || !joystick_setup(word)) {
        return 0;
    }
    devices_up = true;
    return 1;
}

std::int32_t app_virtual_input_setup()
{
    if (!devices_up || virtual_up) {
        input_trace("WARNING", "Device I/O module setup called illegally");
        return 1;
    }
    if (!vbutton_setup() || !analog_setup() || !pov_setup() || !map_setup()) {
        return 0;
    }
    virtual_up = true;
    return 1;
}

void app_input_poll()
{
    joystick_poll();
    mouse_poll();
    vbutton_update_held();
}

void app_modules_tidyup()
{
    // The map goes first because dropping its records unregisters them from the button, analog and
    // POV modules, which must still be up.
    if (virtual_up) {
        map_tidyup();
        pov_tidyup();
        analog_tidyup();
        vbutton_tidyup();
        virtual_up = false;
    }
    if (devices_up) {
        joystick_tidyup();
        mouse_tidyup();
        keyboard_tidyup();
        devices_up = false;
    }
}

void app_input_message(std::uint32_t message, std::uint32_t wparam, std::uint32_t lparam)
{
    mouse_message(message, wparam, lparam);
    keyboard_message(message, wparam, lparam);
}

void typed_char_put(std::int32_t c)
{
    if (typed.count >= 16) {
        return;
    }
    // Cut to a byte, so that a stored character can't be mistaken for the -1 of an empty queue.
    typed.ring[typed.write] = static_cast<std::uint8_t>(c & 0xFF);
    // The mask wraps 15 + 1 to 0 and works only while the ring size is a power of two.
    typed.write = (typed.write + 1) & 15;
    ++typed.count;
}

std::int32_t typed_char_get()
{
    if (typed.count == 0) {
        return -1;
    }
    const std::int32_t c = typed.ring[typed.read];
    typed.read = (typed.read + 1) & 15;
    --typed.count;
    return c;
}

void typed_char_flush()
{
    typed.count = 0;
    typed.read = typed.write;
}

Mouse_event_callback set_mouse_event_callback(Mouse_event_callback callback)
{
    const Mouse_event_callback old = mouse_callback;
    mouse_callback = callback;
    return old;
}

std::int32_t post_mouse_event(std::int32_t message, std::int32_t x, std::int32_t y)
{
    if (mouse_callback == nullptr) {
        return 0;
    }
    Mouse_event e{message, x, y, 0};
    struct Bit {
        std::int32_t code, bit;
    };
    // Pairs a virtual button code with its event bit: Shift (code 16) and the left button (code 1)
    // held together give 1 | 8 = 9.
    constexpr Bit bits[] = {{16, MOUSE_SHIFT}, {17, MOUSE_CTRL}, {18, MOUSE_ALT},
                            {1, MOUSE_LEFT},   {2, MOUSE_RIGHT}, {4, MOUSE_MIDDLE}};
    for (const Bit& b : bits) {
        if (vbutton_state(b.code)) {
            e.bits |= b.bit;
        }
    }
    return mouse_callback(&e);
}

void counter_diff64(std::int64_t* start, const std::int64_t* end)
{
    // Unsigned arithmetic: the difference wraps instead of overflowing.
    *start = static_cast<std::int64_t>(static_cast<std::uint64_t>(*end) -
                                       static_cast<std::uint64_t>(*start));
}
