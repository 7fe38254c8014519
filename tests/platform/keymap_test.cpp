/*
 * Checks the translation of SDL keyboard input into Windows virtual keys and key messages. One
 * table of keys serves both directions: scancode to virtual key, and virtual key back to a
 * scancode that sends it. Further tests build the messages for a press or release, with the scan
 * code and flags packed into lparam, and take a snapshot of the keyboard from faked input. The
 * last one packs mouse coordinates into a single 32-bit value.
 */
#include "platform/keymap.h"
#include "platform/winmsg.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

// One key under one Num Lock state, with the virtual key and scan code it must send. The reverse
// lookup uses the same rows, starting from the virtual key.
struct KeyCase {
    SDL_Scancode sc;
    bool num_lock;
    std::int32_t vk;
    std::int32_t scan;  // -1: not checked
};

// In the scan column 0x100 marks an extended key: Return is 0x1C and keypad Enter 0x11C, though
// both send virtual key 13. Letters and digits send their ASCII codes, so A is 65 and 1 is 49. The
// two Shift keys both send 16 and differ only in scan code, 0x2A and 0x36. Keypad keys need a row
// for each Num Lock state, since keypad 0 sends 96 with it on and 45 with it off.
const KeyCase key_cases[] = {
    {SDL_SCANCODE_A, true, 65, 0x1E},
    {SDL_SCANCODE_Z, true, 90, 0x2C},
    {SDL_SCANCODE_1, true, 49, 0x02},
    {SDL_SCANCODE_9, true, 57, 0x0A},
    {SDL_SCANCODE_0, true, 48, 0x0B},
    {SDL_SCANCODE_RETURN, true, 13, 0x1C},
    {SDL_SCANCODE_KP_ENTER, true, 13, 0x11C},
    {SDL_SCANCODE_ESCAPE, true, 27, -1},
    {SDL_SCANCODE_BACKSPACE, true, 8, -1},
    {SDL_SCANCODE_TAB, true, 9, -1},
    {SDL_SCANCODE_SPACE, true, 32, -1},
    {SDL_SCANCODE_MINUS, true, 189, -1},
    {SDL_SCANCODE_EQUALS, true, 187, -1},
    {SDL_SCANCODE_LEFTBRACKET, true, 219, -1},
    {SDL_SCANCODE_RIGHTBRACKET, true, 221, -1},
    {SDL_SCANCODE_SEMICOLON, true, 186, -1},
    {SDL_SCANCODE_COMMA, true, 188, -1},
    {SDL_SCANCODE_PERIOD, true, 190, -1},
    {SDL_SCANCODE_SLASH, true, 191, -1},
    {SDL_SCANCODE_APOSTROPHE, true, 192, -1},
    {SDL_SCANCODE_GRAVE, true, 223, -1},
    {SDL_SCANCODE_BACKSLASH, true, 222, -1},
    {SDL_SCANCODE_NONUSHASH, true, 222, -1},
    {SDL_SCANCODE_NONUSBACKSLASH, true, 220, -1},
    {SDL_SCANCODE_LSHIFT, true, 16, 0x2A},
    {SDL_SCANCODE_RSHIFT, true, 16, 0x36},
    {SDL_SCANCODE_LCTRL, true, 17, 0x1D},
    {SDL_SCANCODE_RCTRL, true, 17, 0x11D},
    {SDL_SCANCODE_LALT, true, 18, 0x38},
    {SDL_SCANCODE_RALT, true, 18, 0x138},
    {SDL_SCANCODE_LGUI, true, 91, -1},
    {SDL_SCANCODE_RGUI, true, 92, -1},
    {SDL_SCANCODE_APPLICATION, true, 93, -1},
    {SDL_SCANCODE_CAPSLOCK, true, 20, -1},
    {SDL_SCANCODE_NUMLOCKCLEAR, true, 144, -1},
    {SDL_SCANCODE_SCROLLLOCK, true, 145, -1},
    {SDL_SCANCODE_INSERT, true, 45, 0x152},
    {SDL_SCANCODE_DELETE, true, 46, 0x153},
    {SDL_SCANCODE_HOME, true, 36, -1},
    {SDL_SCANCODE_END, true, 35, -1},
    {SDL_SCANCODE_PAGEUP, true, 33, -1},
    {SDL_SCANCODE_PAGEDOWN, true, 34, -1},
    {SDL_SCANCODE_LEFT, true, 37, -1},
    {SDL_SCANCODE_UP, true, 38, -1},
    {SDL_SCANCODE_RIGHT, true, 39, -1},
    {SDL_SCANCODE_DOWN, true, 40, -1},
    {SDL_SCANCODE_F1, true, 112, -1},
    {SDL_SCANCODE_F12, true, 123, -1},
    {SDL_SCANCODE_F13, true, 124, -1},
    {SDL_SCANCODE_F24, true, 135, -1},
    {SDL_SCANCODE_PAUSE, true, 19, -1},
    {SDL_SCANCODE_PRINTSCREEN, true, 44, -1},
    {SDL_SCANCODE_SELECT, true, 41, -1},
    {SDL_SCANCODE_EXECUTE, true, 43, -1},
    {SDL_SCANCODE_HELP, true, 47, -1},
    {SDL_SCANCODE_CLEAR, true, 12, -1},
    {SDL_SCANCODE_KP_MULTIPLY, true, 106, -1},
    {SDL_SCANCODE_KP_PLUS, true, 107, -1},
    {SDL_SCANCODE_KP_MINUS, true, 109, -1},
    {SDL_SCANCODE_KP_DIVIDE, true, 111, -1},
    // The keypad with Num Lock on: digits and the point; off: cursor keys,
    // sent with non-extended scan codes unlike the separate cursor block.
    {SDL_SCANCODE_KP_0, true, 96, 0x52},
    {SDL_SCANCODE_KP_5, true, 101, -1},
    {SDL_SCANCODE_KP_9, true, 105, -1},
    {SDL_SCANCODE_KP_PERIOD, true, 110, -1},
    {SDL_SCANCODE_KP_0, false, 45, 0x52},
    {SDL_SCANCODE_KP_1, false, 35, -1},
    {SDL_SCANCODE_KP_2, false, 40, -1},
    {SDL_SCANCODE_KP_3, false, 34, -1},
    {SDL_SCANCODE_KP_4, false, 37, -1},
    {SDL_SCANCODE_KP_5, false, 12, -1},
    {SDL_SCANCODE_KP_6, false, 39, -1},
    {SDL_SCANCODE_KP_7, false, 36, -1},
    {SDL_SCANCODE_KP_8, false, 38, -1},
    {SDL_SCANCODE_KP_9, false, 33, -1},
    {SDL_SCANCODE_KP_PERIOD, false, 46, 0x53},
};

TEST(Keymap, ScancodesSendTheirVirtualKeys)
{
    for (const KeyCase& c : key_cases) {
        // The last argument says whether Ctrl is held; it matters for Pause, which has a test of
        // its own.
        const Plat_key k = plat_keymap_key(c.sc, c.num_lock, false);
        EXPECT_EQ(k.vk, c.vk) << SDL_GetScancodeName(c.sc) << " num " << c.num_lock;
        if (c.scan >= 0) {
            EXPECT_EQ(k.scan, c.scan) << SDL_GetScancodeName(c.sc);
        }
    }
}

// Compares virtual keys after a round trip, not scancodes, because several keys can share one
// code: looking up 13 may give Return or keypad Enter, and either is right.
TEST(Keymap, EveryVirtualKeyFindsAScancodeSendingIt)
{
    for (const KeyCase& c : key_cases) {
        const int sc = plat_keymap_scancode(c.vk, c.num_lock);
        // Zero means that no key was found, so there would be nothing to translate back.
        ASSERT_NE(sc, 0) << "vk " << c.vk;
        EXPECT_EQ(plat_keymap_key(sc, c.num_lock, false).vk, c.vk) << "vk " << c.vk;
    }
    // Codes that stand for one particular key, so here the exact scancode can be expected. The
    // forward direction does not give the sided codes: left Shift sends 16, not 160.
    struct Sided {
        int vk;
        SDL_Scancode sc;
    };
    const Sided sided[] = {
        {160, SDL_SCANCODE_LSHIFT}, {161, SDL_SCANCODE_RSHIFT}, {162, SDL_SCANCODE_LCTRL},
        {163, SDL_SCANCODE_RCTRL},  {164, SDL_SCANCODE_LALT},   {165, SDL_SCANCODE_RALT},
        {3, SDL_SCANCODE_PAUSE},
    };
    for (const Sided& s : sided) {
        EXPECT_EQ(plat_keymap_scancode(s.vk, true), s.sc) << s.vk;
    }
    EXPECT_EQ(plat_keymap_scancode(42, true), 0);   // Print: no key sends it
    EXPECT_EQ(plat_keymap_scancode(250, true), 0);  // Play
}

TEST(Keymap, PauseWithCtrlIsTheBreakCode)
{
    // The same key gives 19 alone and 3 with Ctrl, and Num Lock stays the same in both calls.
    EXPECT_EQ(plat_keymap_key(SDL_SCANCODE_PAUSE, true, false).vk, 19);
    EXPECT_EQ(plat_keymap_key(SDL_SCANCODE_PAUSE, true, true).vk, 3);
    // A key without a virtual key gives 0.
    EXPECT_EQ(plat_keymap_key(SDL_SCANCODE_MUTE, true, false).vk, 0);
}

TEST(Keymap, KeyMessagesCarryScanCodeRepeatAndTypedCharacter)
{
    // A press or release with the modifiers held at that moment, and the messages it must produce
    // in order; an empty list means that the key sends nothing.
    struct Case {
        SDL_Scancode sc;
        bool down, repeat;
        unsigned mods;
        std::vector<Plat_key_msg> want;
    };
    // The low word of lparam is a repeat count of 1 and bits 16 to 23 hold the scan code. Bit 24
    // marks an extended key, bit 29 Alt, bit 30 a key that was already down and bit 31 a release.
    // A repeated Z, scan code 0x2C, is 0x402C0001, and A released is 0xC01E0001. Ctrl with a
    // letter types its place in the alphabet, 1 for A and 26 for Z, while a plain A sends no
    // character here.
    const Case cases[] = {
        {SDL_SCANCODE_A, true, false, KMOD_NUM, {{WM_KEYDOWN, 65, 0x001E0001}}},
        {SDL_SCANCODE_A, false, false, KMOD_NUM, {{WM_KEYUP, 65, 0xC01E0001}}},
        {SDL_SCANCODE_A, true, false, KMOD_LCTRL,
         {{WM_KEYDOWN, 65, 0x001E0001}, {WM_CHAR, 1, 0x001E0001}}},
        {SDL_SCANCODE_Z, true, true, KMOD_RCTRL,
         {{WM_KEYDOWN, 90, 0x402C0001}, {WM_CHAR, 26, 0x402C0001}}},
        {SDL_SCANCODE_ESCAPE, true, false, 0,
         {{WM_KEYDOWN, 27, 0x00010001}, {WM_CHAR, 27, 0x00010001}}},
        // A repeat still types.
        {SDL_SCANCODE_BACKSPACE, true, true, 0,
         {{WM_KEYDOWN, 8, 0x400E0001}, {WM_CHAR, 8, 0x400E0001}}},
        {SDL_SCANCODE_TAB, true, false, 0,
         {{WM_KEYDOWN, 9, 0x000F0001}, {WM_CHAR, 9, 0x000F0001}}},
        {SDL_SCANCODE_RETURN, true, false, 0,
         {{WM_KEYDOWN, 13, 0x001C0001}, {WM_CHAR, 13, 0x001C0001}}},
        {SDL_SCANCODE_KP_ENTER, true, false, 0,
         {{WM_KEYDOWN, 13, 0x011C0001}, {WM_CHAR, 13, 0x011C0001}}},
        {SDL_SCANCODE_RETURN, false, false, 0, {{WM_KEYUP, 13, 0xC01C0001}}},
        {SDL_SCANCODE_RCTRL, true, false, KMOD_RCTRL, {{WM_KEYDOWN, 17, 0x011D0001}}},
        // Alt and keys under Alt are system keys and type nothing; F10 and
        // F12 are plain keys the game binds.
        {SDL_SCANCODE_LALT, true, false, KMOD_LALT, {{WM_SYSKEYDOWN, 18, 0x20380001}}},
        {SDL_SCANCODE_LALT, false, false, 0, {{WM_SYSKEYUP, 18, 0xE0380001}}},
        {SDL_SCANCODE_F10, true, false, 0, {{WM_KEYDOWN, 121, 0x00440001}}},
        {SDL_SCANCODE_F10, false, false, 0, {{WM_KEYUP, 121, 0xC0440001}}},
        {SDL_SCANCODE_F12, true, false, 0, {{WM_KEYDOWN, 123, 0x00580001}}},
        {SDL_SCANCODE_RETURN, true, false, KMOD_LALT, {{WM_SYSKEYDOWN, 13, 0x201C0001}}},
        {SDL_SCANCODE_KP_4, true, false, 0, {{WM_KEYDOWN, 37, 0x004B0001}}},
        {SDL_SCANCODE_KP_4, true, false, KMOD_NUM, {{WM_KEYDOWN, 100, 0x004B0001}}},
        {SDL_SCANCODE_MUTE, true, false, 0, {}},
    };
    for (const Case& c : cases) {
        // Two places are enough: a key press gives at most a key message and the character it
        // types.
        Plat_key_msg out[2] = {};
        const int n = plat_keymap_messages(c.sc, c.down, c.repeat, c.mods, out);
        // Must stop the test on a mismatch, because the loop below indexes the expected list by
        // this count.
        ASSERT_EQ(n, static_cast<int>(c.want.size())) << SDL_GetScancodeName(c.sc);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(out[i].message, c.want[i].message) << SDL_GetScancodeName(c.sc) << " " << i;
            EXPECT_EQ(out[i].wparam, c.want[i].wparam) << SDL_GetScancodeName(c.sc) << " " << i;
            EXPECT_EQ(out[i].lparam, c.want[i].lparam) << SDL_GetScancodeName(c.sc) << " " << i;
        }
    }
}

TEST(Keymap, KeyboardStateReportsPairsLocksAndMouseButtons)
{
    std::vector<std::uint8_t> keys(SDL_NUM_SCANCODES, 0);
    keys[SDL_SCANCODE_RSHIFT] = 1;
    keys[SDL_SCANCODE_LCTRL] = 1;
    keys[SDL_SCANCODE_A] = 1;
    keys[SDL_SCANCODE_KP_8] = 1;
    // The third argument holds the mouse buttons and the last one the locks. Two lock bits are
    // set, for Caps Lock and Scroll Lock, and Num Lock is left off.
    plat_keyboard_fake(keys.data(), static_cast<int>(keys.size()), 2u, 1u | 4u);
    std::uint8_t st[256];
    plat_keyboard_state(st);
    // Takes the fake away again, so that it does not carry over into later tests.
    plat_keyboard_fake(nullptr, 0, 0, 0);

    struct Case {
        int vk;
        std::uint8_t want;
    };
    // The snapshot is indexed by virtual key: 0x80 means held and 0x01 a lock that is on. Right
    // Shift sets both its own code 161 and the common 16, but not 160. Keypad 8 counts as the Up
    // key, 38, and not as 104, because Num Lock is off.
    const Case cases[] = {
        {16, 0x80}, {161, 0x80}, {160, 0}, {17, 0x80}, {162, 0x80}, {163, 0},
        {65, 0x80}, {66, 0},     {38, 0x80},  // keypad 8 with Num Lock off
        {104, 0},   {1, 0},      {2, 0x80},   {4, 0},
        {20, 0x01}, {144, 0},    {145, 0x01},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(st[c.vk], c.want) << "vk " << c.vk;
    }
}

TEST(WinMsg, MouseCoordinatesPackAsSigned16Bit)
{
    // The low half holds x and the high half y: -5 becomes 0xFFFB and 300 becomes 0x012C.
    // Unpacking has to extend the sign, or x would come back as 65531.
    const std::uint32_t l = plat_pack_xy(-5, 300);
    EXPECT_EQ(l, 0x012CFFFBu);
    EXPECT_EQ(plat_unpack_x(l), -5);
    EXPECT_EQ(plat_unpack_y(l), 300);
}

}  // namespace
