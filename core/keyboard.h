// Keyboard: key messages of the main window become virtual button events
// and typed characters. Besides the plain virtual-key codes it reports which
// key of a pair was used (160..165 left/right Shift, Ctrl, Alt; 261 main and
// 262 keypad Enter) and the lock toggles as codes 256, 257 and 258.
#pragma once

#include <cstdint>

std::int32_t keyboard_setup();
void keyboard_tidyup();

// Reads the whole keyboard state into the virtual button states, without
// events (virtual-layer set-up).
void keyboard_read_state();

// After a pause: releases keys let go meanwhile and brings the lock toggles
// into line with the real locks.
void keyboard_resync();

// Every message of the main window: WM_KEYDOWN and WM_SYSKEYDOWN (keys with
// Alt held; auto-repeats dropped), WM_KEYUP, WM_SYSKEYUP and WM_CHAR; the rest,
// and Alt+Enter and Alt+F4, which are the window's, are ignored.
void keyboard_message(std::uint32_t message, std::uint32_t wparam, std::uint32_t lparam);

// One key change; `lparam` carries the scan code and extended flag in bits
// 16..24 as key messages do.
void keyboard_key(std::int32_t key, std::int32_t state, std::uint32_t lparam);
