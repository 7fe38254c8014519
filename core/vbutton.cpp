// Virtual buttons. Bindings live in fixed slots; lists hold handles so that
// a callback may register or unregister bindings while a list is walked
// (walks go over a copy and skip bindings freed meanwhile).

#include "core/vbutton.h"

#include "core/input_trace.h"
#include "core/joystick.h"
#include "core/keyboard.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

constexpr std::int32_t FIRST_SHIFT_HANDLE = VBUTTON_CODES;
constexpr std::int32_t END_HANDLE = VBUTTON_CODES + VBUTTON_SHIFT_SLOTS;

struct Direct_slot {
    VButton b{};
    bool used = false;
    std::vector<std::int32_t> shifted;  // handles, newest first
};

// Active while code is down and the modifiers picked by mask equal state. Mask 3 with state 1
// wants Shift down and Ctrl up and ignores Alt.
struct Shift_slot {
    VButton b{};
    bool used = false;
    std::int32_t code = 0;
    std::int32_t mask = 0;
    std::int32_t state = 0;
    bool active = false;
};

struct State {
    bool setup = false;
    std::array<std::uint8_t, VBUTTON_CODES> down{};
    std::int32_t modifiers = 0;
    std::array<Direct_slot, VBUTTON_CODES> direct;
    std::array<Shift_slot, VBUTTON_SHIFT_SLOTS> shift;
    // Holds shift-qualified bindings whose own code is down, under each modifier their mask names,
    // so a modifier change need not recheck every slot.
    std::array<std::vector<std::int32_t>, 3> modifier_lists;  // Shift, Ctrl, Alt
    std::vector<std::int32_t> held;                            // newest first
};
State vb;

bool handle_used(std::int32_t h)
{
    if (h >= 0 && h < VBUTTON_CODES) {
        return vb.direct[h].used;
    }
    if (h >= FIRST_SHIFT_HANDLE && h < END_HANDLE) {
        return vb.shift[h - FIRST_SHIFT_HANDLE].used;
    }
    return false;
}

const VButton& binding(std::int32_t h)
{
    return h < VBUTTON_CODES ? vb.direct[h].b : vb.shift[h - FIRST_SHIFT_HANDLE].b;
}

void remove_from(std::vector<std::int32_t>& list, std::int32_t h)
{
    list.erase(std::remove(list.begin(), list.end(), h), list.end());
}

void add_front(std::vector<std::int32_t>& list, std::int32_t h)
{
    if (std::find(list.begin(), list.end(), h) == list.end()) {
        list.insert(list.begin(), h);
    }
}

// A binding pressed (or become active) or released (inactive).
void dispatch(std::int32_t h, std::int32_t pressed)
{
    // A copy, since the callback may unregister this very binding and clear its slot. Type 3 makes
    // no call here: it only joins or leaves the held list, and vbutton_update_held() makes the
    // calls.
    const VButton b = binding(h);
    switch (b.type) {
    case 0:
    case 1:
        if (pressed && b.callback != nullptr) {
            b.callback(b.user, 1);
        }
        break;
    case 2:
        if (b.callback != nullptr) {
            b.callback(b.user, pressed ? 1 : 0);
        }
        break;
    case 3:
        if (pressed) {
            add_front(vb.held, h);
        } else {
            remove_from(vb.held, h);
        }
        break;
    default:
        break;
    }
}

bool is_active(const Shift_slot& s)
{
    return vb.down[s.code] != 0 && (vb.modifiers & s.mask) == s.state;
}

// Recomputes one shift-qualified binding and dispatches a change.
void recheck(std::int32_t h)
{
    if (!handle_used(h)) {
        return;
    }
    Shift_slot& s = vb.shift[h - FIRST_SHIFT_HANDLE];
    const bool now = is_active(s);
    if (now != s.active) {
        // Stored before the dispatch, so a callback that leads back here finds no change and does
        // not fire twice. The slot is not touched afterwards, as the callback may have freed it.
        s.active = now;
        dispatch(h, now ? 1 : 0);
    }
}

void modifier_lists_add(std::int32_t h, std::int32_t mask)
{
    for (int bit = 0; bit < 3; ++bit) {
        if (mask & (1 << bit)) {
            add_front(vb.modifier_lists[bit], h);
        }
    }
}

void modifier_lists_remove(std::int32_t h)
{
    for (auto& list : vb.modifier_lists) {
        remove_from(list, h);
    }
}

void joystick_use(std::int32_t code, std::int32_t delta)
{
    if (code >= VBUTTON_FIRST_JOY) {
        joystick_button_use(code - VBUTTON_FIRST_JOY, delta, 0);
    }
}

}  // namespace

std::int32_t vbutton_register(std::int32_t type, std::int32_t code, std::int32_t mask,
                              std::int32_t state, VButton_callback callback, std::int32_t user)
{
    // State bits outside the mask are refused because such a binding could never match: with mask
    // 1 and state 2, modifiers & 1 is never 2.
    if (code < 0 || code >= VBUTTON_CODES || mask < 0 || mask > 7 || state < 0 || state > 7 ||
        (state & ~mask) != 0) {
        return -1;
    }
    Direct_slot& d = vb.direct[code];
    // A second plain binding on the same code takes a shift slot with mask 0 instead; modifiers &
    // 0 equals 0, so it follows the code alone.
    if (mask == 0 && !d.used) {
        d.b = {type, callback, user};
        d.used = true;
        joystick_use(code, +1);
        return code;
    }
    for (std::int32_t i = 0; i < VBUTTON_SHIFT_SLOTS; ++i) {
        Shift_slot& s = vb.shift[i];
        if (s.used) {
            continue;
        }
        const std::int32_t h = FIRST_SHIFT_HANDLE + i;
        s.b = {type, callback, user};
        s.used = true;
        s.code = code;
        s.mask = mask;
        s.state = state;
        // Taken without a dispatch: a binding made while its buttons are held gets no press call,
        // and its first call can come only from a later change.
        s.active = is_active(s);
        add_front(d.shifted, h);
        // vbutton_event() fills the modifier lists when the code goes down, which has already
        // happened here.
        if (vb.down[code]) {
            modifier_lists_add(h, mask);
        }
        joystick_use(code, +1);
        return h;
    }
    return -1;
}

void vbutton_unregister(std::int32_t handle)
{
    if (handle >= 0 && handle < VBUTTON_CODES) {
        Direct_slot& d = vb.direct[handle];
        if (!d.used) {
            return;
        }
        // No release is sent to the callback. The shifted list is left alone, as those bindings
        // have handles of their own.
        d.used = false;
        d.b = {};
        remove_from(vb.held, handle);
        joystick_use(handle, -1);
    } else if (handle >= FIRST_SHIFT_HANDLE && handle < END_HANDLE) {
        Shift_slot& s = vb.shift[handle - FIRST_SHIFT_HANDLE];
        if (!s.used) {
            return;
        }
        remove_from(vb.direct[s.code].shifted, handle);
        remove_from(vb.held, handle);
        modifier_lists_remove(handle);
        s.active = false;
        s.used = false;
        s.b = {};
        joystick_use(s.code, -1);
    }
}

void vbutton_event(std::int32_t code, std::int32_t state)
{
    if (code < 0 || code >= VBUTTON_CODES) {
        return;
    }
    const std::uint8_t st = state ? 1 : 0;
    if (vb.down[code] == st) {
        return;
    }
    vb.down[code] = st;
    // The direct binding is called with down already new but modifiers still old: on a Shift
    // press, vbutton_modifiers() does not yet show VB_SHIFT in that callback.
    if (vb.direct[code].used) {
        dispatch(code, st);
    }
    if (code >= 16 && code <= 18) {
        const int bit = code - 16;
        if (st) {
            vb.modifiers |= 1 << bit;
        } else {
            vb.modifiers &= ~(1 << bit);
        }
        if (vb.setup) {
            // A modifier press can also end a binding: with mask 3 and state 1, pressing Ctrl
            // while Shift and the key are held turns modifiers from 1 into 3, which no longer
            // equals 1, so a release is dispatched.
            const std::vector<std::int32_t> list = vb.modifier_lists[bit];
            for (std::int32_t h : list) {
                recheck(h);
            }
        }
    }
    if (vb.setup && !vb.direct[code].shifted.empty()) {
        const std::vector<std::int32_t> list = vb.direct[code].shifted;
        for (std::int32_t h : list) {
            recheck(h);
            // The dispatch may have unregistered the binding; a freed handle added to the modifier
            // lists would stay there for the slot's next user.
            if (!handle_used(h)) {
                continue;
            }
            if (st) {
                modifier_lists_add(h, vb.shift[h - FIRST_SHIFT_HANDLE].mask);
            } else {
                modifier_lists_remove(h);
            }
        }
    }
}

void vbutton_update_held()
{
    const std::vector<std::int32_t> list = vb.held;
    for (std::int32_t h : list) {
        // An earlier callback in this walk may have freed or released a binding; looking in the
        // live list as well skips one that is still registered but no longer held.
        if (!handle_used(h) || std::find(vb.held.begin(), vb.held.end(), h) == vb.held.end()) {
            continue;
        }
        const VButton b = binding(h);
        if (b.callback != nullptr) {
            b.callback(b.user, 1);
        }
    }
}

std::int32_t vbutton_setup()
{
    if (vb.setup) {
        input_trace("WARNING", "VButton module setup called when already setup");
        return 1;
    }
    // Bindings registered before this call are lost, so set-up has to come first.
    for (Direct_slot& d : vb.direct) {
        d = Direct_slot{};
    }
    for (Shift_slot& s : vb.shift) {
        s = Shift_slot{};
    }
    keyboard_read_state();
    // The mouse has no state to read here: its buttons come with the
    // keyboard state table.
    joystick_read_buttons();
    // Code 0 counts as down, so a shift-qualified binding on it follows the modifiers alone. The
    // modifiers are derived from down, so this has to come after the device reads.
    vb.down[0] = 1;
    vb.modifiers = (vb.down[16] ? VB_SHIFT : 0) | (vb.down[17] ? VB_CTRL : 0) |
                   (vb.down[18] ? VB_ALT : 0);
    for (auto& list : vb.modifier_lists) {
        list.clear();
    }
    vb.held.clear();
    vb.setup = true;
    return 1;
}

void vbutton_tidyup()
{
    if (!vb.setup) {
        input_trace("WARNING", "VButton module deinitialised with out previous init");
        return;
    }
    // Unregistering one by one, rather than just clearing the slots, also gives back the joystick
    // uses; free handles are ignored.
    for (std::int32_t h = 0; h < END_HANDLE; ++h) {
        vbutton_unregister(h);
    }
    for (auto& list : vb.modifier_lists) {
        list.clear();
    }
    vb.held.clear();
    vb.setup = false;
}

std::int32_t vbutton_state(std::int32_t code)
{
    return (code >= 0 && code < VBUTTON_CODES) ? vb.down[code] : 0;
}

void vbutton_set_state(std::int32_t code, std::int32_t state)
{
    if (code >= 0 && code < VBUTTON_CODES) {
        // Neither modifiers nor the bindings follow this write; vbutton_setup() derives modifiers
        // from down afterwards.
        vb.down[code] = state ? 1 : 0;
    }
}

std::int32_t vbutton_modifiers()
{
    return vb.modifiers;
}

bool vbutton_is_setup()
{
    return vb.setup;
}
