// The game's registry settings: text values by section ("Options",
// "Render") and value name in the per-user settings store, numbers written
// with "%d" unless said, and the settings record that the shell loads at
// start-up and saves after a confirmed quit (Code/shell/settings.h).
//
// An empty value, or one that is a single blank, counts as absent. Main
// thread only.
#pragma once

#include <cstdint>

constexpr int REGISTRY_VALUE_MAX = 64;  // the caller's buffer, terminator included

// 1 and the value (cut to fit, always terminated) when it is stored; else 0
// and an empty text.
std::int32_t read_registry_value(const char* section, const char* name, char out[REGISTRY_VALUE_MAX]);
std::int32_t write_registry_value(const char* section, const char* name, const char* text);
// Not empty and not a single blank.
bool registry_text_counts(const char* text);
std::int32_t write_registry_number(const char* section, const char* name, std::int32_t value);
// The number in the given printf format ("%f", "%1.8f"), in the C locale.
std::int32_t write_registry_float(const char* section, const char* name, const char* format, float value);
// 1 with the number when the value counts and reads with "%d" (or "%f").
std::int32_t read_registry_number(const char* section, const char* name, std::int32_t* out);
std::int32_t read_registry_float(const char* section, const char* name, float* out);

// The settings, at their defaults until load_settings.
struct Game_settings {
    std::int32_t saved_maximized_window = 0;
    std::int32_t hud = 2;
    std::int32_t mip_level = 0;
    std::int32_t mip_warning = 1;
    std::int32_t no_particles = 0;
    std::int32_t uncoloured_particles = 0;
    std::int32_t explosion_limit = 6;
    std::int32_t cd_player = 1;
    std::int32_t inertial_cockpit = 1;
    std::int32_t ignore_gravity = 0;
    std::int32_t auto_pitch = 1;
    std::int32_t using_mouse = 0;
    std::int32_t mouse_sens_x = 6;  // 1..10
    std::int32_t mouse_sens_y = 6;
    std::int32_t crosshair = 0;
    std::int32_t automount = 1;
    std::int32_t pickup_messages = 1;
    float saved_volume = 1.0f;
    float saved_doppler = 1.0f;
    std::int32_t sound_uses_3d = 1;
    std::int32_t reverse_stereo = 0;
    std::int32_t fixed_cams = 0;
    std::int32_t colour_mode = 0;
    std::int32_t intro = 1;
    std::int32_t sysmem = 0;
    std::int32_t border_size = 0;  // 0..7
    std::int32_t screen_saver = 1;
    std::int32_t last_save = 0;
    std::int32_t open_options_next_start = 0;  // the options sheet opens at the next start
};
extern Game_settings settings;
