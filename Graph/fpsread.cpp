/*
 * Times each run of 20 calls and draws the resulting rate as one textured quad per character. The
 * tick, the counter and the rate persist between calls, so draw_frame_rate has to be called once
 * per frame for the figure to be right. The texture is needed only for drawing: the rate is
 * measured without it.
 */
#include "Graph/fpsread.h"

#include <cstdio>

#include "Graph/gdriver.h"
#include "Graph/gscreen.h"
#include "Graph/texfile.h"
#include "platform/window.h"

namespace {

sSurface* digits = nullptr;
std::int32_t cell_width = 64, cell_height = 64, advance = 64;  // quarter pixels
std::int32_t interval = 20;
std::uint32_t previous_tick = 0;
std::int32_t counter = 0;
float rate = 0.0f;

constexpr std::int32_t NEAR_DEPTH = 500;

// Answers -1 for a character with no cell, such as the padding spaces; the caller skips it but
// still advances the pen.
std::int32_t glyph_of(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c == '-')
        return 10;
    if (c == '.')
        return 11;
    return -1;
}

}  // namespace

std::int32_t load_digits_surface(const spath* path)
{
    if (!digits)
        digits = load_texture_file(path, "digits3d.sur", 4);
    cell_width = cell_height = advance = 64;
    interval = 20;
    return digits ? 1 : 0;
}

void free_digits_surface()
{
    // Clearing the pointer lets a later load read the file again.
    if (digits)
        free_texture_file(digits);
    digits = nullptr;
}

sSurface* digits_surface() { return digits; }

void reset_frame_rate()
{
    previous_tick = 0;
    counter = 0;
    rate = 0.0f;
}

void draw_frame_rate(std::int32_t x, std::int32_t y)
{
    if (previous_tick == 0) {
        previous_tick = plat_tick_count();
        return;
    }
    if (++counter >= interval) {
        counter = 0;
        std::uint32_t now = plat_tick_count();
        // Unsigned subtraction stays right when the tick count wraps. With 400 ms for 20 frames, a
        // frame takes 20 ms and the rate is 50.
        std::uint32_t elapsed = now - previous_tick;
        // Twenty frames inside one millisecond would divide by zero.
        rate = elapsed ? static_cast<float>(1000.0 / (static_cast<double>(elapsed) / interval)) : 0.0f;
        previous_tick = now;
    }
    if (rate == 0.0f || !digits)
        return;
    char text[32];
    std::snprintf(text, sizeof text, "%*.2f", 6, static_cast<double>(rate));
    std::int32_t pen_x = x * 4, pen_y = y * 4;
    for (const char* c = text; *c; ++c, pen_x += advance) {
        std::int32_t g = glyph_of(*c);
        std::int32_t right = pen_x + cell_width - 1, bottom = pen_y + cell_height - 1;
        // A glyph that is partly outside the view is dropped whole, not cut.
        if (g < 0 || pen_x < gscreen.view_left || right > gscreen.view_right || pen_y < gscreen.view_top ||
            bottom > gscreen.view_bottom)
            continue;
        // For '.', glyph 11, this gives column 3 and row 2: u 0xC000, v 0x8000. The far corners
        // add 0x3FFF, one short of the next cell.
        std::uint32_t u = static_cast<std::uint32_t>(g % 4) * 0x4000u;
        std::uint32_t v = static_cast<std::uint32_t>(g / 4) * 0x4000u;
        GVertex q[4] = {
            {pen_x, pen_y, NEAR_DEPTH, u, v, 0xFFFFFFFFu, 0xFF000000u, 32},
            {right, pen_y, NEAR_DEPTH, u + 0x3FFF, v, 0xFFFFFFFFu, 0xFF000000u, 32},
            {right, bottom, NEAR_DEPTH, u + 0x3FFF, v + 0x3FFF, 0xFFFFFFFFu, 0xFF000000u, 32},
            {pen_x, bottom, NEAR_DEPTH, u, v + 0x3FFF, 0xFFFFFFFFu, 0xFF000000u, 32},
        };
        gfx_driver_slots.drv_select_texture(digits, 0);
        gfx_driver_slots.drv_polygon_3d(4, q);
    }
}
