// The keyboard for a message box on an X display. The box is a window of a
// process of its own; a desktop's window manager gives a newly mapped window
// the keyboard focus, a bare X server (no window manager) leaves the focus
// on the program's window, so that the box could be closed by no key. A
// watch notes the windows there before the box, then finds the box's window
// by its title and gives it the focus once, when it shows.
//
// A watch has an X connection of its own and is used by one thread at a time
// (the message box's watcher); with no X display it does nothing.
#pragma once

struct Plat_box_focus;

// Null when no X display can be opened.
Plat_box_focus* plat_box_focus_begin(const char* caption);
// Gives the box the focus once its window is viewable; later calls do nothing.
void plat_box_focus_poll(Plat_box_focus* watch);
// Closes the watch (null does nothing).
void plat_box_focus_end(Plat_box_focus* watch);
