// Scancode <-> virtual-key table. Scan codes are the classic set-1 codes the
// keyboard module tells pairs of keys apart by (0x1C Enter, 0x2A left Shift,
// 0x1D Ctrl, 0x38 Alt, with the extended flag for the right-hand keys).

#include "platform/keymap.h"

#include "platform/winmsg.h"

#include <SDL.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

// Translates SDL scancodes to virtual-key codes and back, turns an SDL key event into window
// message records, and fills the 256-entry keyboard state table. One constant table serves these
// jobs, searched from the top, with entry_vk applying the Num Lock choice for the keypad. For an
// event, plat_keymap_messages looks the key up, picks the message kind, packs the long parameter
// and then adds a typed character if there is one. The one piece of changing state is the fake
// keyboard, which plat_keyboard_state reads in place of SDL while it is set.
constexpr std::int32_t EXT = 0x100;  // extended-key flag in a Plat_key scan

// One physical key. Several rows may share a vk, as both Shift keys share 16, so a vk alone does
// not identify a row.
struct Entry {
    SDL_Scancode sc;
    std::int32_t vk;      // the code sent (Num Lock on, for the keypad)
    std::int32_t vk_nav;  // keypad with Num Lock off; 0 = same as vk
    std::int32_t scan;
};

// Row order matters to plat_keymap_scancode, which answers the first match: main Enter stands
// before keypad Enter, left modifiers before right ones, and Insert, Home and the arrows before
// the keypad keys that share their codes. A scan of 0 marks a key listed without a scan code.
constexpr Entry table[] = {
    {SDL_SCANCODE_A, 'A', 0, 0x1E}, {SDL_SCANCODE_B, 'B', 0, 0x30},
    {SDL_SCANCODE_C, 'C', 0, 0x2E}, {SDL_SCANCODE_D, 'D', 0, 0x20},
    {SDL_SCANCODE_E, 'E', 0, 0x12}, {SDL_SCANCODE_F, 'F', 0, 0x21},
    {SDL_SCANCODE_G, 'G', 0, 0x22}, {SDL_SCANCODE_H, 'H', 0, 0x23},
    {SDL_SCANCODE_I, 'I', 0, 0x17}, {SDL_SCANCODE_J, 'J', 0, 0x24},
    {SDL_SCANCODE_K, 'K', 0, 0x25}, {SDL_SCANCODE_L, 'L', 0, 0x26},
    {SDL_SCANCODE_M, 'M', 0, 0x32}, {SDL_SCANCODE_N, 'N', 0, 0x31},
    {SDL_SCANCODE_O, 'O', 0, 0x18}, {SDL_SCANCODE_P, 'P', 0, 0x19},
    {SDL_SCANCODE_Q, 'Q', 0, 0x10}, {SDL_SCANCODE_R, 'R', 0, 0x13},
    {SDL_SCANCODE_S, 'S', 0, 0x1F}, {SDL_SCANCODE_T, 'T', 0, 0x14},
    {SDL_SCANCODE_U, 'U', 0, 0x16}, {SDL_SCANCODE_V, 'V', 0, 0x2F},
    {SDL_SCANCODE_W, 'W', 0, 0x11}, {SDL_SCANCODE_X, 'X', 0, 0x2D},
    {SDL_SCANCODE_Y, 'Y', 0, 0x15}, {SDL_SCANCODE_Z, 'Z', 0, 0x2C},
    {SDL_SCANCODE_1, '1', 0, 0x02}, {SDL_SCANCODE_2, '2', 0, 0x03},
    {SDL_SCANCODE_3, '3', 0, 0x04}, {SDL_SCANCODE_4, '4', 0, 0x05},
    {SDL_SCANCODE_5, '5', 0, 0x06}, {SDL_SCANCODE_6, '6', 0, 0x07},
    {SDL_SCANCODE_7, '7', 0, 0x08}, {SDL_SCANCODE_8, '8', 0, 0x09},
    {SDL_SCANCODE_9, '9', 0, 0x0A}, {SDL_SCANCODE_0, '0', 0, 0x0B},

    {SDL_SCANCODE_RETURN, 13, 0, 0x1C},
    {SDL_SCANCODE_KP_ENTER, 13, 0, 0x1C | EXT},
    {SDL_SCANCODE_ESCAPE, 27, 0, 0x01},
    {SDL_SCANCODE_BACKSPACE, 8, 0, 0x0E},
    {SDL_SCANCODE_TAB, 9, 0, 0x0F},
    {SDL_SCANCODE_SPACE, 32, 0, 0x39},

    {SDL_SCANCODE_MINUS, 189, 0, 0x0C},
    {SDL_SCANCODE_EQUALS, 187, 0, 0x0D},
    {SDL_SCANCODE_LEFTBRACKET, 219, 0, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 221, 0, 0x1B},
    {SDL_SCANCODE_SEMICOLON, 186, 0, 0x27},
    {SDL_SCANCODE_COMMA, 188, 0, 0x33},
    {SDL_SCANCODE_PERIOD, 190, 0, 0x34},
    {SDL_SCANCODE_SLASH, 191, 0, 0x35},
    {SDL_SCANCODE_APOSTROPHE, 192, 0, 0x28},
    {SDL_SCANCODE_GRAVE, 223, 0, 0x29},
    // The UK # ~ key arrives as BACKSLASH on Linux, NONUSHASH elsewhere.
    {SDL_SCANCODE_BACKSLASH, 222, 0, 0x2B},
    {SDL_SCANCODE_NONUSHASH, 222, 0, 0x2B},
    {SDL_SCANCODE_NONUSBACKSLASH, 220, 0, 0x56},

    {SDL_SCANCODE_LSHIFT, 16, 0, 0x2A},
    {SDL_SCANCODE_RSHIFT, 16, 0, 0x36},
    {SDL_SCANCODE_LCTRL, 17, 0, 0x1D},
    {SDL_SCANCODE_RCTRL, 17, 0, 0x1D | EXT},
    {SDL_SCANCODE_LALT, 18, 0, 0x38},
    {SDL_SCANCODE_RALT, 18, 0, 0x38 | EXT},
    {SDL_SCANCODE_LGUI, 91, 0, 0x5B | EXT},
    {SDL_SCANCODE_RGUI, 92, 0, 0x5C | EXT},
    {SDL_SCANCODE_APPLICATION, 93, 0, 0x5D | EXT},

    {SDL_SCANCODE_CAPSLOCK, 20, 0, 0x3A},
    {SDL_SCANCODE_NUMLOCKCLEAR, 144, 0, 0x45 | EXT},
    {SDL_SCANCODE_SCROLLLOCK, 145, 0, 0x46},

    {SDL_SCANCODE_INSERT, 45, 0, 0x52 | EXT},
    {SDL_SCANCODE_DELETE, 46, 0, 0x53 | EXT},
    {SDL_SCANCODE_HOME, 36, 0, 0x47 | EXT},
    {SDL_SCANCODE_END, 35, 0, 0x4F | EXT},
    {SDL_SCANCODE_PAGEUP, 33, 0, 0x49 | EXT},
    {SDL_SCANCODE_PAGEDOWN, 34, 0, 0x51 | EXT},
    {SDL_SCANCODE_LEFT, 37, 0, 0x4B | EXT},
    {SDL_SCANCODE_UP, 38, 0, 0x48 | EXT},
    {SDL_SCANCODE_RIGHT, 39, 0, 0x4D | EXT},
    {SDL_SCANCODE_DOWN, 40, 0, 0x50 | EXT},

    {SDL_SCANCODE_F1, 112, 0, 0x3B}, {SDL_SCANCODE_F2, 113, 0, 0x3C},
    {SDL_SCANCODE_F3, 114, 0, 0x3D}, {SDL_SCANCODE_F4, 115, 0, 0x3E},
    {SDL_SCANCODE_F5, 116, 0, 0x3F}, {SDL_SCANCODE_F6, 117, 0, 0x40},
    {SDL_SCANCODE_F7, 118, 0, 0x41}, {SDL_SCANCODE_F8, 119, 0, 0x42},
    {SDL_SCANCODE_F9, 120, 0, 0x43}, {SDL_SCANCODE_F10, 121, 0, 0x44},
    {SDL_SCANCODE_F11, 122, 0, 0x57}, {SDL_SCANCODE_F12, 123, 0, 0x58},
    {SDL_SCANCODE_F13, 124, 0, 0x64}, {SDL_SCANCODE_F14, 125, 0, 0x65},
    {SDL_SCANCODE_F15, 126, 0, 0x66}, {SDL_SCANCODE_F16, 127, 0, 0x67},
    {SDL_SCANCODE_F17, 128, 0, 0x68}, {SDL_SCANCODE_F18, 129, 0, 0x69},
    {SDL_SCANCODE_F19, 130, 0, 0x6A}, {SDL_SCANCODE_F20, 131, 0, 0x6B},
    {SDL_SCANCODE_F21, 132, 0, 0x6C}, {SDL_SCANCODE_F22, 133, 0, 0x6D},
    {SDL_SCANCODE_F23, 134, 0, 0x6E}, {SDL_SCANCODE_F24, 135, 0, 0x76},

    {SDL_SCANCODE_PAUSE, 19, 0, 0x45},
    {SDL_SCANCODE_PRINTSCREEN, 44, 0, 0x37 | EXT},
    {SDL_SCANCODE_SELECT, 41, 0, 0},
    {SDL_SCANCODE_EXECUTE, 43, 0, 0},
    {SDL_SCANCODE_HELP, 47, 0, 0},
    {SDL_SCANCODE_CLEAR, 12, 0, 0x4C},

    {SDL_SCANCODE_KP_0, 96, 45, 0x52}, {SDL_SCANCODE_KP_1, 97, 35, 0x4F},
    {SDL_SCANCODE_KP_2, 98, 40, 0x50}, {SDL_SCANCODE_KP_3, 99, 34, 0x51},
    {SDL_SCANCODE_KP_4, 100, 37, 0x4B}, {SDL_SCANCODE_KP_5, 101, 12, 0x4C},
    {SDL_SCANCODE_KP_6, 102, 39, 0x4D}, {SDL_SCANCODE_KP_7, 103, 36, 0x47},
    {SDL_SCANCODE_KP_8, 104, 38, 0x48}, {SDL_SCANCODE_KP_9, 105, 33, 0x49},
    {SDL_SCANCODE_KP_PERIOD, 110, 46, 0x53},
    {SDL_SCANCODE_KP_MULTIPLY, 106, 0, 0x37},
    {SDL_SCANCODE_KP_PLUS, 107, 0, 0x4E},
    {SDL_SCANCODE_KP_MINUS, 109, 0, 0x4A},
    {SDL_SCANCODE_KP_DIVIDE, 111, 0, 0x35 | EXT},
};

// Answers a pointer into the constant table, so it stays valid and needs no freeing; null means
// the scancode has no row.
const Entry* find_entry(int scancode)
{
    for (const Entry& e : table) {
        if (e.sc == scancode) {
            return &e;
        }
    }
    return nullptr;
}

// Keypad 7 gives 103 with Num Lock on and 36, the Home code, with it off. Keypad plus has vk_nav 0
// and gives 107 either way.
std::int32_t entry_vk(const Entry& e, bool num_lock)
{
    return (!num_lock && e.vk_nav != 0) ? e.vk_nav : e.vk;
}

// The left/right code of a modifier key, 0 for other keys.
std::int32_t sided_vk(SDL_Scancode sc)
{
    // These codes stand in no table row: key messages carry 16 to 18, and the sided codes serve
    // the reverse lookup and the state table.
    switch (sc) {
    case SDL_SCANCODE_LSHIFT: return 160;
    case SDL_SCANCODE_RSHIFT: return 161;
    case SDL_SCANCODE_LCTRL: return 162;
    case SDL_SCANCODE_RCTRL: return 163;
    case SDL_SCANCODE_LALT: return 164;
    case SDL_SCANCODE_RALT: return 165;
    default: return 0;
    }
}

// The on flag is kept apart from the list because an empty list is a valid fake: a keyboard with
// nothing pressed.
struct Fake_keyboard {
    bool on = false;
    std::vector<std::uint8_t> scancodes;
    unsigned mouse = 0;
    unsigned locks = 0;
};
Fake_keyboard fake;

}  // namespace

Plat_key plat_keymap_key(int scancode, bool num_lock, bool ctrl)
{
    const Entry* e = find_entry(scancode);
    if (e == nullptr) {
        // A vk of 0 is what plat_keymap_messages tests to leave out the key message.
        return {0, 0};
    }
    // Must come before the normal return, since the table's row for Pause holds 19 with scan 0x45,
    // whatever Ctrl is doing.
    if (e->sc == SDL_SCANCODE_PAUSE && ctrl) {
        return {3, 0x46 | EXT};
    }
    return {entry_vk(*e, num_lock), e->scan};
}

int plat_keymap_scancode(int vk, bool num_lock)
{
    // No row holds code 3, because Pause sends it just while Ctrl is held, so the searches below
    // would miss it.
    if (vk == 3) {
        return SDL_SCANCODE_PAUSE;
    }
    // Looks for the sided codes 160 to 165 first. sided_vk answers 0 for ordinary keys, so without
    // the vk != 0 test a request for code 0 would match the first row, the A key.
    for (const Entry& e : table) {
        if (sided_vk(e.sc) == vk && vk != 0) {
            return e.sc;
        }
    }
    // The Num Lock state decides whether keypad rows can match: 103 finds keypad 7 with it on and
    // nothing with it off.
    for (const Entry& e : table) {
        if (entry_vk(e, num_lock) == vk) {
            return e.sc;
        }
    }
    return SDL_SCANCODE_UNKNOWN;
}

// Releasing right Ctrl, scan 0x11D, gives 1, then 0x011D0000 for the scan, then bits 30 and 31:
// 0xC11D0001.
std::uint32_t plat_keymap_lparam(const Plat_key& key, bool down, bool repeat, bool alt)
{
    std::uint32_t l = 1;
    // The mask keeps the eight scan bits and the extended flag, so nothing spills past bit 24.
    l |= static_cast<std::uint32_t>(key.scan & 0x1FF) << 16;
    if (alt) {
        l |= 1u << 29;
    }
    if (!down || repeat) {
        l |= 1u << 30;
    }
    if (!down) {
        l |= 1u << 31;
    }
    return l;
}

bool plat_keymap_is_system(std::int32_t vk, bool alt)
{
    // Code 18 counts by itself, so releasing Alt is still a system key when the modifier state no
    // longer shows Alt held.
    return alt || vk == 18;
}

int plat_keymap_typed_char(int scancode, bool ctrl, bool alt)
{
    // Tested first, so Alt with Tab, Enter or a Ctrl letter types nothing.
    if (alt) {
        return 0;
    }
    switch (scancode) {
    case SDL_SCANCODE_ESCAPE: return 27;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return 13;
    case SDL_SCANCODE_BACKSPACE: return 8;
    case SDL_SCANCODE_TAB: return 9;
    default: break;
    }
    // Relies on SDL numbering A to Z consecutively: Ctrl with C gives 2 + 1 = 3. The keys handled
    // above answer the same character with or without Ctrl.
    if (ctrl && scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
        return scancode - SDL_SCANCODE_A + 1;
    }
    return 0;
}

// Pressing C with Ctrl held, Alt up and no repeat writes WM_KEYDOWN with 67 and then WM_CHAR with
// 3, both with long parameter 0x002E0001. The caller must give room for two records and read just
// the number answered.
int plat_keymap_messages(int scancode, bool down, bool repeat, unsigned sdl_mods,
                         Plat_key_msg out[2])
{
    // The KMOD masks cover the left and right key together, so either Ctrl or either Alt counts.
    const bool ctrl = (sdl_mods & KMOD_CTRL) != 0;
    const bool num = (sdl_mods & KMOD_NUM) != 0;
    const Plat_key key = plat_keymap_key(scancode, num, ctrl);
    // The Alt key's own press already counts as Alt held for the message kind.
    const bool alt = (sdl_mods & KMOD_ALT) != 0 || key.vk == 18;
    int n = 0;
    if (key.vk != 0) {
        std::uint32_t msg;
        // F10 without Alt takes the ordinary branch.
        if (plat_keymap_is_system(key.vk, alt)) {
            msg = down ? WM_SYSKEYDOWN : WM_SYSKEYUP;
        } else {
            msg = down ? WM_KEYDOWN : WM_KEYUP;
        }
        out[n++] = {msg, static_cast<std::uint32_t>(key.vk),
                    plat_keymap_lparam(key, down, repeat, alt)};
    }
    // Auto-repeats arrive here as key-downs too, so holding Backspace adds a WM_CHAR on each
    // repeat. A release writes one record at most.
    if (down) {
        const int c = plat_keymap_typed_char(scancode, ctrl, (sdl_mods & KMOD_ALT) != 0);
        if (c != 0) {
            // Alt is passed as false because plat_keymap_typed_char has already answered 0 if Alt
            // was held.
            out[n++] = {WM_CHAR, static_cast<std::uint32_t>(c),
                        plat_keymap_lparam(key, down, repeat, false)};
        }
    }
    return n;
}

void plat_keyboard_state(std::uint8_t state[256])
{
    // The code below sets bits and clears none, so the table has to start at zero.
    std::memset(state, 0, 256);
    const std::uint8_t* keys;
    int count;
    unsigned mouse;
    unsigned locks;
    if (fake.on) {
        keys = fake.scancodes.data();
        count = static_cast<int>(fake.scancodes.size());
        mouse = fake.mouse;
        locks = fake.locks;
    } else {
        // SDL owns this array, so it must not be freed. It changes as SDL processes events, not at
        // this call.
        keys = SDL_GetKeyboardState(&count);
        const Uint32 b = SDL_GetMouseState(nullptr, nullptr);
        // Rebuilds the bits in the fake's order, 1 left, 2 right, 4 middle. SDL's own mask has
        // middle and right the other way round, so it cannot be passed on as it is.
        mouse = ((b & SDL_BUTTON_LMASK) ? 1u : 0u) | ((b & SDL_BUTTON_RMASK) ? 2u : 0u) |
                ((b & SDL_BUTTON_MMASK) ? 4u : 0u);
        const SDL_Keymod m = SDL_GetModState();
        locks = ((m & KMOD_CAPS) ? 1u : 0u) | ((m & KMOD_NUM) ? 2u : 0u) |
                ((m & KMOD_SCROLL) ? 4u : 0u);
    }
    const bool num_lock = (locks & 2u) != 0;
    for (const Entry& e : table) {
        // Keys beyond the end of a short fake list count as up. An empty list may give a null
        // pointer, which also reads as nothing down.
        if (keys == nullptr || e.sc >= count || keys[e.sc] == 0) {
            continue;
        }
        // Or-ing lets keys share an entry: either Shift sets 16, and with Num Lock off both Home
        // and keypad 7 set 36, so a key that is up cannot clear what another has set.
        state[entry_vk(e, num_lock)] |= 0x80;
        if (const std::int32_t side = sided_vk(e.sc)) {
            state[side] |= 0x80;
        }
    }
    // Entry 3 is skipped because it is the break code, not a button.
    if (mouse & 1u) state[1] |= 0x80;
    if (mouse & 2u) state[2] |= 0x80;
    if (mouse & 4u) state[4] |= 0x80;
    // Or-ed in beside bit 7, so Caps Lock held down while it is on reads 0x81.
    if (locks & 1u) state[20] |= 0x01;
    if (locks & 2u) state[144] |= 0x01;
    if (locks & 4u) state[145] |= 0x01;
}

void plat_keyboard_fake(const std::uint8_t* scancodes, int count, unsigned mouse_buttons,
                        unsigned locks)
{
    if (scancodes == nullptr || count < 0) {
        // Replaces the whole record, so no keys, buttons or locks linger into the next fake.
        fake = Fake_keyboard{};
        return;
    }
    fake.on = true;
    // Takes a copy, so the caller's array need not outlive the call.
    fake.scancodes.assign(scancodes, scancodes + count);
    fake.mouse = mouse_buttons;
    fake.locks = locks;
}
