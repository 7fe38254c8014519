// A program's menu seen through its window's messages, for tests that open it
// with a click: counts its openings and closings, presses Esc (through SDL's
// queue) once its first popup is up, and notes an Esc that reached the
// program while the menu was open; a click away from the menu then closes it,
// so that the run goes on to its end.
#pragma once

#include <cstdint>

#include "platform/winmsg.h"
#include "support/push_key.h"

namespace korv_test {

struct Menu_watch {
    int opened = 0, closed = 0;
    bool esc_pushed = false;
    bool esc_to_program = false;

    // Every message of the main window, as its window-message hook is told.
    // The program is paused while its menu is open, so Esc is pressed from here.
    void see(std::uint32_t message, std::uintptr_t wparam)
    {
        if (message == WM_ENTERMENULOOP)
            ++opened;
        if (message == WM_EXITMENULOOP)
            ++closed;
        if (message == WM_INITMENUPOPUP && !esc_pushed) {
            esc_pushed = true;
            push_key(SDL_SCANCODE_ESCAPE, true);
            push_key(SDL_SCANCODE_ESCAPE, false);
        }
        if (message == WM_KEYDOWN && wparam == 27 && opened > closed && !esc_to_program) {
            esc_to_program = true;
            push_click(300, 200);
        }
    }
};

}  // namespace korv_test
