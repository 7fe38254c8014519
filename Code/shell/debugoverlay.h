// The level frame's diagnostic screens: the player's craft data, the frame
// rate with its hint lines, and draw_debug_overlay sent to every drawn
// object or to one of the object lists. Texts in the current fixed-height
// font (nothing is drawn without one), numbers as digits. Main thread only.
#pragma once

#include <cstdint>

struct sList_node;

// Labels at x - 80 and values at x from row y down; the rooms at (400, 80)
// and (400, 100).
void draw_player_data_overlay(std::int32_t x, std::int32_t y);
// From the screen's centre down.
void draw_frame_rate_overlay();
// The robnav node under the edit cursor at the screen's bottom left.
void draw_robnav_info();
// draw_debug_overlay to every World of the world list that has a view element.
void draw_object_overlays();
// draw_debug_overlay to every object of the list (none when it is null).
void send_debug_overlay(sList_node* list);
// An angle (65536 to the turn) as whole degrees in -180..180.
std::int32_t overlay_degrees(std::int32_t angle);
