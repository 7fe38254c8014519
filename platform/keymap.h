// Keyboard translation between the SDL scancodes of the physical keys and the
// virtual-key codes (0..255) that key messages, map files and the keyboard
// state table use. Keys are mapped by position; the punctuation keys follow
// a UK layout (Quote is the ' @ key, Hash the # ~ key, BackSlash the \ | key
// beside left Shift).
//
// Scancodes and modifier bits are SDL's values passed as plain integers, so
// no SDL header leaks into users of this module.
#pragma once

#include <cstdint>

// One physical key as the key messages describe it.
struct Plat_key {
    std::int32_t vk;    // virtual-key code, 0 when the key is not mapped
    std::int32_t scan;  // 8-bit scan code, extended-key flag in bit 8
};

// The key a scancode stands for. The keypad depends on Num Lock (digits and
// the decimal point with it on, the cursor keys with it off); Pause is the
// break code (3) while Ctrl is held.
Plat_key plat_keymap_key(int scancode, bool num_lock, bool ctrl);

// The first scancode that sends the virtual-key code (Num Lock as above);
// 0 (no key) when none does. Codes 160..165 answer the left or right
// modifier key; 16, 17 and 18 the left one.
int plat_keymap_scancode(int vk, bool num_lock);

// Long parameter of a key message: repeat count 1, scan code and extended
// flag in bits 16..24, Alt held in bit 29, previous state (a repeat, or any
// release) in bit 30, transition (a release) in bit 31.
std::uint32_t plat_keymap_lparam(const Plat_key& key, bool down, bool repeat, bool alt);

// Whether a key message is a system one (Alt itself, or any key while Alt is
// held): those go out as WM_SYSKEYDOWN / WM_SYSKEYUP. F10 is a key like the
// other function keys: the game binds it, and no menu bar here takes it.
bool plat_keymap_is_system(std::int32_t vk, bool alt);

// The character a key-down types although no text input reports it: 27 for
// Esc, 13 for either Enter, 8 for Backspace, 9 for Tab and 1..26 for Ctrl with
// a letter; 0 for any other key and for every key while Alt is held.
int plat_keymap_typed_char(int scancode, bool ctrl, bool alt);

// A window message record as the translator posts it.
struct Plat_key_msg {
    std::uint32_t message;
    std::uint32_t wparam;
    std::uint32_t lparam;
};

// The messages one SDL key event makes, in order: the key message (none for
// an unmapped key) and, for a key-down, the typed character when the key
// types one. `sdl_mods` is SDL's modifier state at the event. Answers the
// number of records written (0..2).
int plat_keymap_messages(int scancode, bool down, bool repeat, unsigned sdl_mods,
                         Plat_key_msg out[2]);

// The keyboard state table: bit 7 of entry vk set while a key sending vk is
// down (16..18 for either key of a pair, 160..165 for each one), entries 1, 2
// and 4 for the mouse buttons, and bit 0 of entries 20, 144 and 145 while
// Caps, Num and Scroll Lock are on.
void plat_keyboard_state(std::uint8_t state[256]);

// Tests run without a keyboard: while a fake is set, plat_keyboard_state reads
// the given scancode states (index = scancode, nonzero = down; `count`
// entries), mouse-button bits (1 left, 2 right, 4 middle) and lock bits
// (1 Caps, 2 Num, 4 Scroll) instead of SDL's. A null `scancodes` ends it.
void plat_keyboard_fake(const std::uint8_t* scancodes, int count, unsigned mouse_buttons,
                        unsigned locks);
