#include "core/keyboard.h"

#include "core/input.h"
#include "core/input_trace.h"
#include "core/vbutton.h"
#include "platform/keymap.h"
#include "platform/winmsg.h"

#include <initializer_list>

namespace {

bool keyboard_up = false;

struct Lock {
    std::int32_t key;     // the lock key's own code, whose bit 0 is the toggle
    std::int32_t toggle;  // the toggle's button code
};
constexpr Lock locks[] = {{20, 256}, {144, 257}, {145, 258}};

}  // namespace

std::int32_t keyboard_setup()
{
    if (keyboard_up) {
        input_trace("WARNING", "Keyboard init called when already initialised.");
    }
    keyboard_up = true;
    return 1;
}

void keyboard_tidyup()
{
    if (!keyboard_up) {
        input_trace("WARNING", "Keyboard deinit called when not setup");
    }
    keyboard_up = false;
}

void keyboard_read_state()
{
    if (!keyboard_up) {
        input_trace("WARNING", "Keyboard setup buttons called when not initialised");
        return;
    }
    std::uint8_t table[256];
    plat_keyboard_state(table);
    for (std::int32_t code = 0; code < 256; ++code) {
        vbutton_set_state(code, (table[code] & 0x80) ? 1 : 0);
    }
    for (const Lock& l : locks) {
        vbutton_set_state(l.toggle, table[l.key] & 0x01);
    }
}

void keyboard_resync()
{
    if (!keyboard_up) {
        return;
    }
    std::uint8_t table[256];
    plat_keyboard_state(table);
    // Main and keypad Enter are derived from Enter (13); released with it, or
    // they would stay down and swallow the next press.
    if (!(table[13] & 0x80)) {
        for (std::int32_t code : {261, 262}) {
            if (vbutton_state(code)) {
                vbutton_event(code, 0);
            }
        }
    }
    // Code 0 is the pseudo button held from set-up on; no key stands for it,
    // so it is never released here.
    for (std::int32_t code = 1; code < 256; ++code) {
        if (vbutton_state(code) && !(table[code] & 0x80)) {
            vbutton_event(code, 0);
        }
    }
    for (const Lock& l : locks) {
        const std::int32_t on = table[l.key] & 0x01;
        if (on != vbutton_state(l.toggle)) {
            vbutton_event(l.toggle, on);
        }
    }
}

void keyboard_key(std::int32_t key, std::int32_t state, std::uint32_t lparam)
{
    const std::uint32_t scan = (lparam >> 16) & 0x1FF;
    switch (key) {
    case 13: vbutton_event(scan == 0x1C ? 261 : 262, state); break;
    case 16: vbutton_event(scan == 0x2A ? 160 : 161, state); break;
    case 17: vbutton_event(scan == 0x1D ? 162 : 163, state); break;
    case 18: vbutton_event(scan == 0x38 ? 164 : 165, state); break;
    case 20:
    case 144:
    case 145:
        if (state) {
            const std::int32_t toggle = key == 20 ? 256 : key == 144 ? 257 : 258;
            vbutton_event(toggle, vbutton_state(toggle) ? 0 : 1);
        }
        break;
    default: break;
    }
    vbutton_event(key, state);
}

void keyboard_message(std::uint32_t message, std::uint32_t wparam, std::uint32_t lparam)
{
    const std::int32_t key = static_cast<std::int32_t>(wparam);
    // Larger codes come from no key. Alt+Enter (full screen) and Alt+F4
    // (close) are the window's and press nothing here.
    const bool system = message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
    const bool window_key = system && (lparam & (1u << 29)) && (key == 13 || key == 115);
    const bool key_code = wparam < 256 && !window_key;
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (key_code && !(lparam & (1u << 30))) {
            keyboard_key(key, 1, lparam);
        }
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        if (key_code) {
            keyboard_key(key, 0, lparam);
        }
        break;
    case WM_CHAR: typed_char_put(static_cast<std::int32_t>(wparam)); break;
    default: break;
    }
}
