// Software 2D drawing into the selected surface, locked lazily on the first
// pixel and released before any blit, fill, scene change, present or texture
// operation touches it. Every primitive is cut to the locked level, so no
// coordinate can write outside the surface.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "Graph/Drivers/dxdriver.h"
#include "Graph/Drivers/dxsurface.h"
#include "Graph/gdriver.h"

using namespace plat;

namespace {

sSurface* target = nullptr;
bool locked = false;
sLock_descriptor lock2d{};

bool ensure_lock()
{
    if (locked)
        return true;
    if (!target)
        return false;
    lock2d = sLock_descriptor{};
    lock2d.flags = LOCK_WHOLE_LEVEL | LOCK_NOT_LOCKED;
    if (!dx_lock_surface(target, &lock2d))
        return false;
    locked = true;
    return true;
}

bool eight() { return (target->pixel_flags & PIXF_BPP_MASK) == 8; }

void put(std::int32_t x, std::int32_t y, std::uint32_t v)
{
    if (x < 0 || y < 0 || x >= lock2d.width || y >= lock2d.height)
        return;
    std::uint8_t* row = lock2d.data + std::ptrdiff_t(y) * lock2d.pitch;
    if (eight())
        row[x] = std::uint8_t(v);
    else
        reinterpret_cast<std::uint16_t*>(row)[x] = std::uint16_t(v);
}

// Writes the encoded value over x0..x1 of row y, cut to the level.
void span_value(std::int32_t x0, std::int32_t x1, std::int32_t y, std::uint32_t v)
{
    if (y < 0 || y >= lock2d.height || x1 < x0)
        return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, lock2d.width - 1);
    if (x1 < x0)
        return;
    std::uint8_t* row = lock2d.data + std::ptrdiff_t(y) * lock2d.pitch;
    if (eight())
        std::memset(row + x0, int(v & 255), std::size_t(x1 - x0 + 1));
    else
        std::fill_n(reinterpret_cast<std::uint16_t*>(row) + x0, x1 - x0 + 1, std::uint16_t(v));
}

sSurface* dx_select_surface(sSurface* s)
{
    release_2d_lock();
    sSurface* previous = target;
    target = s ? s : dx_screen_surface();
    return previous;
}

void dx_clear(std::int32_t first, std::int32_t last, const sColour* colour)
{
    gfx_driver_slots.drv_fill_rows(target, 0, first, last, colour);
}

void dx_fill_rect(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, const sColour* colour)
{
    const GRect r{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    gfx_driver_slots.drv_fill_surface_rect(target, 0, &r, colour);
}

void dx_pixel(std::int32_t x, std::int32_t y, const sColour* colour)
{
    if (!colour || !ensure_lock())
        return;
    put(x, y, dx_encode(target, colour));
}

void dx_pixel_list(std::int32_t count, const GPoint2D* points, const sColour* const* colours)
{
    if (!points || !colours || !ensure_lock())
        return;
    for (std::int32_t i = 0; i < count; ++i)
        if (colours[i])
            put(points[i].x, points[i].y, dx_encode(target, colours[i]));
}

void dx_span(std::int32_t x0, std::int32_t x1, std::int32_t y, const sColour* colour)
{
    if (x1 < x0 || !colour || !ensure_lock())
        return;
    span_value(x0, x1, y, dx_encode(target, colour));
}

void dx_masked_span(std::int32_t x, std::int32_t y, std::int32_t length, std::uint32_t pattern,
                    const sColour* colour)
{
    if (!colour || !ensure_lock())
        return;
    const std::uint32_t v = dx_encode(target, colour);
    for (std::int32_t i = 0; i < length && i < 32; ++i)
        if (((pattern << i) & 0x8000u) != 0)
            put(x + i, y, v);
}

void dx_line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, const sColour* colour)
{
    if (!colour || !ensure_lock())
        return;
    if (x1 < x0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const std::uint32_t v = dx_encode(target, colour);
    const std::int32_t dx = x1 - x0, dy = std::abs(y1 - y0), ystep = y1 >= y0 ? 1 : -1;
    std::int32_t x = x0, y = y0;
    if (dy < dx) {
        std::int32_t err = dx / 2;
        for (std::int32_t i = 0; i <= dx; ++i, ++x) {
            put(x, y, v);
            err -= dy;
            if (err < 0) {
                y += ystep;
                err += dx;
            }
        }
    } else {
        std::int32_t err = dy / 2;
        for (std::int32_t i = 0; i <= dy; ++i, y += ystep) {
            put(x, y, v);
            err -= dx;
            if (err < 0) {
                ++x;
                err += dy;
            }
        }
    }
}

// Convex outlines. Each edge's x runs in 16.16 from the previous point (plus
// 0xFFFF going down) by (x difference) * 65536 / (rows + 1) per row; every row
// is filled between the outline's extremes. Rows are cut to the surface first,
// so an outline far outside costs nothing and writes nothing.
// The polygon fill divides by the table: entry n is 65536 / n.
constexpr std::int32_t RECIPROCALS = 768;
const auto reciprocal = [] {
    std::array<std::int32_t, RECIPROCALS + 1> r{};
    for (std::int32_t n = 1; n <= RECIPROCALS; ++n)
        r[std::size_t(n)] = 65536 / n;
    return r;
}();

// Taller edges than the table covers (displays above 768 rows) divide.
std::int64_t reciprocal_of(std::int64_t n) { return n <= RECIPROCALS ? reciprocal[std::size_t(n)] : 65536 / n; }

// A polygon reaching over more rows than this draws nothing: the edge
// buffer holds one x per row it spans.
constexpr std::int64_t MAX_POLYGON_ROWS = 65536;

// Convex outlines in one walk, edge by edge from the last point to the first
// and on in point order: the rows of the outline's first vertical direction
// are pushed on the edge buffer, and the rows of the edges that come back pop
// them and draw the span between the two x on their row.
void dx_fill_polygon(std::int32_t count, const GPoint2D* p, const sColour* colour)
{
    if (count < 1 || !p || !colour || !ensure_lock())
        return;
    const std::uint32_t v = dx_encode(target, colour);
    std::int32_t ymin = p[0].y, ymax = p[0].y;
    for (std::int32_t i = 1; i < count; ++i) {
        ymin = std::min(ymin, p[i].y);
        ymax = std::max(ymax, p[i].y);
    }
    if (ymin == ymax) {
        for (std::int32_t i = 1; i < count; ++i)
            span_value(std::min(p[i - 1].x, p[i].x), std::max(p[i - 1].x, p[i].x), ymin, v);
        if (count == 1)
            span_value(p[0].x, p[0].x, ymin, v);
        return;
    }
    if (std::int64_t(ymax) - ymin >= MAX_POLYGON_ROWS)
        return;
    std::vector<std::int64_t> edge_buffer;  // 16.16 x, one per pushed row
    edge_buffer.reserve(std::size_t(ymax - ymin + 1));
    std::int32_t pushing = 0;  // direction being pushed (+1 down, -1 up); 0 while drawing
    bool started = false;
    for (std::int32_t i = 0; i < count; ++i) {
        const GPoint2D& a = p[i == 0 ? count - 1 : i - 1];
        const GPoint2D& b = p[i];
        if (a.y == b.y)
            continue;
        const std::int32_t dir = b.y > a.y ? 1 : -1;
        const std::int64_t n = dir > 0 ? std::int64_t(b.y) - a.y : std::int64_t(a.y) - b.y;
        const std::int64_t step = (std::int64_t(b.x) - a.x) * reciprocal_of(n + 1);
        std::int64_t x = (std::int64_t(a.x) << 16) + (dir > 0 ? 0xFFFF : 0);
        if (!started) {
            started = true;
            pushing = dir;
        } else if (pushing && dir != pushing) {
            edge_buffer.push_back(x);  // the turning row
            pushing = 0;
        }
        for (std::int64_t k = 0; k < n; ++k, x += step) {
            const std::int32_t y = std::int32_t(a.y + dir * k);
            if (!pushing && edge_buffer.empty())
                pushing = dir;
            if (pushing) {
                edge_buffer.push_back(x);
                continue;
            }
            const std::int64_t other = edge_buffer.back();
            edge_buffer.pop_back();
            const std::int64_t x0 = std::min(other, x) >> 16, x1 = std::max(other, x) >> 16;
            span_value(std::int32_t(std::clamp<std::int64_t>(x0, -1, lock2d.width)),
                       std::int32_t(std::clamp<std::int64_t>(x1, -1, lock2d.width)), y, v);
        }
    }
}

}  // namespace

void release_2d_lock()
{
    if (!locked)
        return;
    locked = false;
    dx_unlock_surface(&lock2d);
}

void bind_sw_2d()
{
    release_2d_lock();
    if (!target || target == &dx.screen || !target->driver)
        target = dx_screen_surface();
    gfx_driver_slots.drv_select_surface = dx_select_surface;
    gfx_driver_slots.drv_clear = dx_clear;
    gfx_driver_slots.drv_pixel = dx_pixel;
    gfx_driver_slots.drv_pixel_list = dx_pixel_list;
    gfx_driver_slots.drv_span = dx_span;
    gfx_driver_slots.drv_masked_span = dx_masked_span;
    gfx_driver_slots.drv_line = dx_line;
    gfx_driver_slots.drv_fill_rect = dx_fill_rect;
    gfx_driver_slots.drv_fill_polygon = dx_fill_polygon;
}
