// 2D primitives on the current 2D target: pixels, spans, lines, circle
// outlines and whole numbers in stroke digits. Everything is clipped to the
// 2D clip window (gscreen.clip_*) before it reaches the driver slots, so the
// driver never sees a pixel outside it.
#pragma once

#include <cstdint>

struct sColour;

void clip_pixel(std::int32_t x, std::int32_t y, const sColour* colour);
// Ends in either order.
void clip_hspan(std::int32_t x0, std::int32_t x1, std::int32_t y, const sColour* colour);
void clip_vline(std::int32_t y0, std::int32_t y1, std::int32_t x, const sColour* colour);
// Clipped against each edge in turn; handed to the driver left end first.
void draw_line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, const sColour* colour);
void draw_circle(std::int32_t x, std::int32_t y, std::int32_t radius, const sColour* colour);
// Right-aligned: the last digit is centred on (x, y); a minus sign for negatives.
void draw_number(std::int32_t value, std::int32_t x, std::int32_t y, const sColour* colour);
// Large digits (advance 7) on screens 512 pixels wide or more, else small ones (advance 4).
void select_digit_strokes();
std::int32_t digit_advance();
