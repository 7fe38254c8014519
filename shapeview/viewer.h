// The shape viewer: shows one shape file lit by a movable light, turning it
// slowly; the mouse turns it (left drag), pans it (right drag) and moves the
// light (both buttons). Another program makes a running viewer reload the
// shape "~view.tmp" from $TMPDIR (else from the user's private runtime folder,
// plat_runtime_dir(); else through the shape search path) by broadcasting the
// registered message "ZRQ_VIEWLOAD".
//
// All of it is hooks in the framework's `app` record, placed by viewer_setup.
#pragma once

#include <cstdint>
#include <string>

#include "Graph/gmath.h"

struct GElement;
struct Mouse_event;
struct sShape;

std::int32_t viewer_setup();
std::int32_t viewer_option(const char* text);
std::int32_t viewer_file_arg(const char* word);
void viewer_init();
void viewer_start();
void viewer_shutdown();
std::int32_t viewer_read_project();
std::int32_t viewer_load_shape(const char* path);
void viewer_set_title(const char* text);
void viewer_update_title();
void viewer_window_message(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);
void viewer_frame();
void viewer_fps_frame();
void viewer_menu_build();
void viewer_menu_state();
void viewer_menu_command(std::uint32_t id);
std::int32_t viewer_set_renderer(std::int32_t choice);
void viewer_toggle_fullscreen();
std::int32_t viewer_mouse(Mouse_event* event);

// State, for tests and the title.
struct Viewer_state {
    std::string string_library = "string.dll";
    std::string file_name;
    std::int32_t sorted = 0, per_poly = 0;
    GVector position{0, 0, 102400};
    GAngles angles{0, 0, 0};
    sShape* shape = nullptr;
    GElement* element = nullptr;
    std::int32_t loaded = 0;
    std::int32_t light = 0;
    std::uint32_t view_load_message = 0;
    std::int32_t dragging = 0, last_x = 0, last_y = 0;
    std::string title;
    std::string last_message;  // the text of the last message box
};
const Viewer_state& viewer_state();
void viewer_reset_state();  // as at program start
