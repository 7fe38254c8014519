/*
 * Turns window messages into virtual button events, mouse event posts and a tracked client
 * rectangle. Move and size messages rebuild that rectangle, which capture uses to clip and centre
 * the cursor. Activation and capture are separate flags in one shared state: recentring needs
 * both, while posting needs an active window and a free cursor.
 */
#include "core/mouse.h"

#include "core/input.h"
#include "core/vbutton.h"
#include "platform/cursor.h"
#include "platform/winmsg.h"

namespace {

// Width 0 in inclusive coordinates puts right at left - 1, hence the -1 corners before the first
// size message.
Mouse_state ms{false, false, true, 0, 0, -1, -1};
// The client size, kept so that a move (which reports only the new corner)
// keeps the rectangle's size.
std::int32_t width = 0;
std::int32_t height = 0;

void confine()
{
    const Plat_cursor_rect r{ms.left, ms.top, ms.right, ms.bottom};
    plat_cursor_clip(&r);
}

void centre_cursor()
{
    plat_cursor_set_pos((ms.left + ms.right) / 2, (ms.top + ms.bottom) / 2);
}

void place_rect()
{
    // Inclusive edges: left 100 and width 640 give right 739.
    ms.right = ms.left + width - 1;
    ms.bottom = ms.top + height - 1;
    if (ms.active && !ms.free) {
        confine();
        centre_cursor();
    }
}

void set_active(bool active)
{
    ms.active = active;
    if (!ms.free) {
        if (active) {
            confine();
        } else {
            // The clip is lifted while another window is active, but ms.free stays false, so
            // reactivation confines the cursor again.
            plat_cursor_clip(nullptr);
        }
    }
}

}  // namespace

std::int32_t mouse_setup()
{
    ms.setup = true;
    ms.free = true;
    return 1;
}

void mouse_tidyup()
{
    ms.setup = false;
    if (!ms.free) {
        plat_cursor_clip(nullptr);
    }
    ms.free = true;
}

void mouse_message(std::uint32_t message, std::uint32_t wparam, std::uint32_t lparam)
{
    const std::int32_t x = plat_unpack_x(lparam);
    const std::int32_t y = plat_unpack_y(lparam);
    switch (message) {
    case WM_MOVE:
        ms.left = x;
        ms.top = y;
        place_rect();
        return;
    case WM_SIZE:
        width = static_cast<std::uint16_t>(lparam & 0xFFFF);
        height = static_cast<std::uint16_t>(lparam >> 16);
        place_rect();
        return;
    // Only the low word holds the activation state; the high word tells whether the window is
    // minimized.
    case WM_ACTIVATE: set_active((wparam & 0xFFFF) != 0); return;
    case WM_ACTIVATEAPP: set_active(wparam != 0); return;
    case WM_MOUSEMOVE:
        if (!ms.active || !ms.free) {
            return;
        }
        break;
    case WM_LBUTTONDOWN:
    // A double click replaces the second down message, so it must count as a press too.
    case WM_LBUTTONDBLCLK: vbutton_event(1, 1); break;
    case WM_LBUTTONUP: vbutton_event(1, 0); break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: vbutton_event(2, 1); break;
    case WM_RBUTTONUP: vbutton_event(2, 0); break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK: vbutton_event(4, 1); break;
    case WM_MBUTTONUP: vbutton_event(4, 0); break;
    default: return;
    }
    // Button events above go out regardless of capture or activation; only the post depends on
    // them.
    if (ms.active && ms.free) {
        post_mouse_event(static_cast<std::int32_t>(message), x, y);
    }
}

void mouse_poll()
{
    if (!ms.free && ms.active) {
        centre_cursor();
    }
}

const Mouse_state& mouse_state()
{
    return ms;
}

std::int32_t mouse_set_captured(std::int32_t on)
{
    const std::int32_t was = ms.free ? 0 : 1;
    // Comparing truth values makes a repeated request leave the clip untouched.
    if ((on != 0) != (was != 0)) {
        ms.free = on == 0;
        if (on) {
            confine();
        } else {
            plat_cursor_clip(nullptr);
        }
    }
    return was;
}
