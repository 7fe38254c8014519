// The graphics configuration file "Korvstel.cfg" (profile format, in the
// settings folder), section "Current": the display configuration in force at
// the last shutdown. choose_graphics_config, the framework's graphics
// configuration hook, takes it when the device it names is still there, and
// otherwise builds a default configuration for the best device.
//
// Keys: "type", "flags", "user_3d_caps", "user_mag_filt", "user_min_filt"
// ("%d"), "vidmode" (width, height and depth as three numbers) and "drvdata"
// (the 64 identity bytes as 128 hex digits). Main thread only.
#pragma once

#include <cstdint>

struct GConfig;

inline constexpr char GRAPHICS_CONFIG_FILE[] = "Korvstel.cfg";

void choose_graphics_config(GConfig* config);
std::int32_t write_graphics_config(const char* section, const GConfig* config);
// 1 when every key of the section was read; the fields read so far are set.
std::int32_t read_graphics_config(const char* section, GConfig* config);

// The confirmation dialog of the options sheet ("Configure graphics options
// now?"): 1 for OK. The game sets the options' dialog; without one the answer
// is OK.
using Confirm_options = std::int32_t (*)();
void set_confirm_options_dialog(Confirm_options dialog);
