// A display driver for tests: binds every driver slot to a function that
// keeps the call (its slot name, its integer arguments, the vertices of 3D
// primitives, the pointers it was given) and answers like a working driver.
// Bind it through the screen-driver table (recording_screen_driver) so that
// setup_graphics binds it, or directly with bind().
//
// Header-only so that the test programs of every layer can use it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Graph/gdriver.h"
#include "Graph/gpixfmt.h"
#include "Graph/gscreen.h"

// One driver call as the library made it. Arguments, vertices and colour are copied, since the
// caller's arrays may be gone when the test looks; ptr is kept to be compared, not followed.
struct Recorded_call {
    std::string slot;
    std::vector<std::int64_t> args;
    std::vector<GVertex> vertices;
    const void* ptr = nullptr;  // the surface, palette or colour passed first
    sColour colour{};           // the colour argument, when there is one
};

// Slots are plain functions without an object, so they find their recorder through active(), and
// one recorder at a time receives the calls. A test sets the public answer fields, lets the
// library run, then reads calls. The recorder must live as long as its slots can be called.
class Recording_driver {
public:
    std::vector<Recorded_call> calls;

    // What set-up reports to the library.
    std::uint32_t caps = SCAP_TRUE_COLOUR | SCAP_FOG_VERTEX;
    std::uint32_t supported_flags = 0x1BFB;
    std::uint32_t filter_caps = 0x3F;
    // Zero makes set-up fail before the slots are bound; config_result does the same for the
    // reporting of capabilities.
    std::int32_t setup_result = 1;
    std::int32_t config_result = 1;
    std::int32_t raise_screen_changed = 0;
    // These count attempts, including the ones told to fail.
    std::int32_t setups = 0, configs = 0, tidyups = 0;

    // Driver state the library can observe through the slot answers.
    std::uint32_t render_flags = 0;
    // Indexed directly by kind, 1 to 15; element 0 is not used.
    std::int32_t params[16] = {};
    // Handed back as the answer of drv_create_surface. At zero, the surface's driver pointer and
    // format are left alone.
    std::int32_t create_surface_result = 1;
    // Created surfaces take the 16-bit 565 pixel format, so that texture
    // files load into them (through lock_memory).
    bool texture_rows = false;
    std::int32_t lock_result = 1;
    // One buffer shared by all locks: a new lock overwrites it and may move it, so data from an
    // earlier lock must not be used after that.
    std::vector<std::uint8_t> lock_memory;
    sSurface* selected_surface = nullptr;

    // Returns a reference to the pointer, so the constructor and destructor can assign through it.
    static Recording_driver*& active()
    {
        static Recording_driver* d = nullptr;
        return d;
    }

    // The newest recorder takes over from an earlier one.
    Recording_driver() { active() = this; }
    ~Recording_driver()
    {
        // A recorder that has been replaced leaves its successor and the slots alone. The current
        // one resets the slots, which would otherwise go through a null pointer on their next
        // call.
        if (active() == this) {
            active() = nullptr;
            reset_driver_slots();
        }
    }

    // Calls of one slot, in order.
    std::vector<Recorded_call> of(const std::string& slot) const
    {
        // The matches are copies, so they outlast a later clear().
        std::vector<Recorded_call> out;
        for (const Recorded_call& c : calls)
            if (c.slot == slot)
                out.push_back(c);
        return out;
    }
    // Slot names in call order, for checking a sequence that spans several slots.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const Recorded_call& c : calls)
            out.push_back(c.slot);
        return out;
    }
    // Forgets the calls but keeps counters, parameters and render flags, so a test can look at one
    // phase without resetting the driver.
    void clear() { calls.clear(); }

    static GScreen_driver screen_driver()
    {
        return {screen_setup, screen_config, screen_tidyup, nullptr, nullptr};
    }

    // Fills the global slot table with lambdas that capture nothing, as plain function pointers
    // require. It may run before a recorder exists, but a slot may not.
    static void bind()
    {
        GDriver_slots& s = gfx_driver_slots;
        s.drv_set_render_param = [](std::int32_t kind, std::int32_t value) -> std::int32_t {
            rec("drv_set_render_param", {kind, value});
            // The call is already recorded, so a refused kind still shows up in calls. The check
            // also keeps the index inside params.
            if (kind < 1 || kind > 15)
                return -1;
            // The old value is the answer, which lets a caller restore it later.
            std::int32_t previous = d().params[kind];
            d().params[kind] = value;
            return previous;
        };
        s.drv_wait_vblank = [] { rec("drv_wait_vblank", {}); };
        s.drv_present = []() -> std::int32_t {
            rec("drv_present", {});
            return 1;
        };
        s.drv_set_clip_rect = [](std::int32_t l, std::int32_t r, std::int32_t t, std::int32_t b) {
            rec("drv_set_clip_rect", {l, r, t, b});
        };
        s.drv_restore_surfaces = []() -> std::int32_t {
            rec("drv_restore_surfaces", {});
            return 1;
        };
        s.drv_switch_gdi = [](std::int32_t on) { rec("drv_switch_gdi", {on}); };
        s.drv_select_target = [](sSurface* t) -> std::int32_t {
            rec("drv_select_target", {}, t);
            return 1;
        };
        s.drv_create_surface = [](sSurface* surface) -> std::int32_t {
            rec("drv_create_surface", {surface->width, surface->height}, surface);
            // There is no real storage, so the surface's own address serves as a non-null driver
            // pointer.
            if (d().create_surface_result)
                surface->driver = surface;
            if (d().create_surface_result && d().texture_rows) {
                static const std::uint8_t rgb565[LAYOUT_BYTES] = {0, 0, 11, 5, 5, 6, 0, 5};
                surface->pixel_flags = 0x10;
                // Pairs of shift and width, with red at 11/5, green at 5/6 and blue at 0/5. Flags
                // and layout must be in place before set_pixel_format_funcs, which is given
                // nothing but the surface.
                std::copy(rgb565, rgb565 + LAYOUT_BYTES, surface->layout);
                set_pixel_format_funcs(surface);
            }
            return d().create_surface_result;
        };
        s.drv_free_surface = [](sSurface* surface) {
            rec("drv_free_surface", {}, surface);
            surface->driver = nullptr;
        };
        s.drv_fill_rows = [](sSurface* surface, std::int32_t mip, std::int32_t first, std::int32_t last,
                             const sColour* colour) -> std::int32_t {
            rec("drv_fill_rows", {mip, first, last}, surface, colour);
            return 1;
        };
        s.drv_fill_surface_rect = [](sSurface* surface, std::int32_t mip, const GRect* r,
                                     const sColour* colour) -> std::int32_t {
            rec("drv_fill_surface_rect", {mip, r->x, r->y, r->width, r->height}, surface, colour);
            return 1;
        };
        // ptr holds the source, so the destination's address goes last in the arguments, as
        // args[9]; the same holds for drv_blit_alpha.
        s.drv_blit = [](sSurface* src, std::int32_t smip, const GRect* r, sSurface* dst, std::int32_t dmip,
                        std::int32_t dx, std::int32_t dy, std::int32_t flags) -> std::int32_t {
            rec("drv_blit", {smip, r->x, r->y, r->width, r->height, dmip, dx, dy, flags,
                             reinterpret_cast<std::intptr_t>(dst)},
                src);
            return 1;
        };
        s.drv_blit_alpha = [](sSurface* src, std::int32_t smip, const GRect* r, sSurface* dst, std::int32_t dmip,
                              std::int32_t dx, std::int32_t dy, std::int32_t alpha) -> std::int32_t {
            rec("drv_blit_alpha", {smip, r->x, r->y, r->width, r->height, dmip, dx, dy, alpha,
                                   reinterpret_cast<std::intptr_t>(dst)},
                src);
            return 1;
        };
        // The destination has a size here too, which moves its address to args[10].
        s.drv_blit_stretch = [](sSurface* src, std::int32_t smip, const GRect* r, sSurface* dst, std::int32_t dmip,
                                const GRect* dr) -> std::int32_t {
            rec("drv_blit_stretch", {smip, r->x, r->y, r->width, r->height, dmip, dr->x, dr->y, dr->width,
                                     dr->height, reinterpret_cast<std::intptr_t>(dst)},
                src);
            return 1;
        };
        s.drv_blit_fx = [](std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t e, std::int32_t f,
                           std::int32_t g) { rec("drv_blit_fx", {a, b, c, e, f, g}); };
        s.drv_lock_surface = [](sSurface* surface, sLock_descriptor* lock) -> std::int32_t {
            rec("drv_lock_surface", {lock->mip_level, lock->x, lock->y, lock->width, lock->height}, surface);
            // A refused lock is recorded but leaves the descriptor as it was.
            if (!d().lock_result)
                return 0;
            const std::int32_t pitch = (surface->width >> lock->mip_level) * 2;
            // Covers the whole level and is zeroed on each lock, so nothing written under an
            // earlier lock can be read back. Level 1 of an 8 x 8 surface gets a pitch of 8 and 32
            // bytes.
            d().lock_memory.assign(std::size_t(pitch) * (surface->height >> lock->mip_level), 0);
            // Points at the corner of the rectangle: with pitch 8, x 2 and y 1, that is byte 8 + 4
            // = 12.
            lock->data = d().lock_memory.data() + std::size_t(lock->y) * pitch + lock->x * 2;
            lock->pitch = pitch;
            lock->surface = surface;
            return 1;
        };
        s.drv_unlock_surface = [](sLock_descriptor* lock) -> std::int32_t {
            // Relies on the surface that the lock stored in the descriptor.
            rec("drv_unlock_surface", {}, lock->surface);
            // Takes the pointer away so that a write after unlocking cannot pass unnoticed.
            lock->data = nullptr;
            return 1;
        };
        s.drv_create_palette = [](sPalette* p) -> std::int32_t {
            rec("drv_create_palette", {}, p);
            return 1;
        };
        s.drv_release_palette = [](sPalette* p) { rec("drv_release_palette", {}, p); };
        s.drv_set_palette = [](sPalette* p, std::int32_t first, std::int32_t count) {
            rec("drv_set_palette", {first, count}, p);
        };
        s.drv_load_texture = [](sSurface* t, std::int32_t mip) -> std::int32_t {
            rec("drv_load_texture", {mip}, t);
            return 1;
        };
        s.drv_unload_texture = [](sSurface* t) { rec("drv_unload_texture", {}, t); };
        s.drv_select_texture = [](sSurface* t, std::int32_t mip) -> std::int32_t {
            rec("drv_select_texture", {mip}, t);
            return 1;
        };
        s.drv_set_texture_palette = [](sSurface* t, std::int32_t first, std::int32_t count) {
            rec("drv_set_texture_palette", {first, count}, t);
        };
        s.drv_free_texture_memory = []() -> std::int32_t {
            rec("drv_free_texture_memory", {});
            return 123456;
        };
        s.drv_select_surface = [](sSurface* surface) -> sSurface* {
            rec("drv_select_surface", {}, surface);
            // Answers with the surface selected before, null on the first call, and remembers the
            // new one.
            return std::exchange(d().selected_surface, surface);
        };
        s.drv_clear = [](std::int32_t first, std::int32_t last, const sColour* c) {
            rec("drv_clear", {first, last}, nullptr, c);
        };
        s.drv_pixel = [](std::int32_t x, std::int32_t y, const sColour* c) { rec("drv_pixel", {x, y}, nullptr, c); };
        s.drv_pixel_list = [](std::int32_t count, const GPoint2D* pts, const sColour* const* cs) {
            // The count comes first, then x and y in turn: points (3,4) and (5,6) are kept as 2,
            // 3, 4, 5, 6.
            std::vector<std::int64_t> a{count};
            for (std::int32_t i = 0; i < count; ++i) {
                a.push_back(pts[i].x);
                a.push_back(pts[i].y);
            }
            // Keeps the first colour and none of the others; an empty list passes null, so cs is
            // not read.
            rec("drv_pixel_list", a, nullptr, count ? cs[0] : nullptr);
        };
        s.drv_span = [](std::int32_t x0, std::int32_t x1, std::int32_t y, const sColour* c) {
            rec("drv_span", {x0, x1, y}, nullptr, c);
        };
        s.drv_masked_span = [](std::int32_t x, std::int32_t y, std::int32_t len, std::uint32_t pattern,
                               const sColour* c) { rec("drv_masked_span", {x, y, len, pattern}, nullptr, c); };
        s.drv_line = [](std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, const sColour* c) {
            rec("drv_line", {x0, y0, x1, y1}, nullptr, c);
        };
        s.drv_fill_rect = [](std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, const sColour* c) {
            rec("drv_fill_rect", {x0, y0, x1, y1}, nullptr, c);
        };
        s.drv_fill_polygon = [](std::int32_t count, const GPoint2D* pts, const sColour* c) {
            // Flattened in the same way as the pixel list.
            std::vector<std::int64_t> a{count};
            for (std::int32_t i = 0; i < count; ++i) {
                a.push_back(pts[i].x);
                a.push_back(pts[i].y);
            }
            rec("drv_fill_polygon", a, nullptr, c);
        };
        s.drv_set_render_flag = [](std::uint32_t flag, std::int32_t on) -> std::int32_t {
            rec("drv_set_render_flag", {flag, on});
            // Read before the change, since the answer is the former state as 1 or 0. With flags
            // 5, switching 4 off answers 1 and leaves 1.
            const std::int32_t was = (d().render_flags & flag) ? 1 : 0;
            d().render_flags = on ? (d().render_flags | flag) : (d().render_flags & ~flag);
            return was;
        };
        s.drv_set_render_flags = [](std::uint32_t flags) -> std::uint32_t {
            rec("drv_set_render_flags", {flags});
            // Replaces the whole word, unlike the single-flag slot above, and returns the old one.
            return std::exchange(d().render_flags, flags);
        };
        s.drv_set_texture_filters = [](std::int32_t mag, std::int32_t min) {
            rec("drv_set_texture_filters", {mag, min});
        };
        s.drv_set_depth_range = [](std::int32_t l, std::int32_t r, std::int32_t t, std::int32_t b, std::int32_t n,
                                   std::int32_t f) { rec("drv_set_depth_range", {l, r, t, b, n, f}); };
        s.drv_clear_view = [](const sColour* c) { rec("drv_clear_view", {}, nullptr, c); };
        s.drv_points_3d = [](std::int32_t count, const GVertex* v) {
            // rec returns the stored record, so the vertices can be added after the call has been
            // logged.
            rec("drv_points_3d", {count}).vertices.assign(v, v + count);
        };
        s.drv_lines_3d = [](const GVertex* a, const GVertex* b) {
            // The two ends go in as vertices 0 and 1, and no count is recorded.
            rec("drv_lines_3d", {}).vertices = {*a, *b};
        };
        s.drv_polygon_3d = [](std::int32_t count, const GVertex* v) {
            rec("drv_polygon_3d", {count}).vertices.assign(v, v + count);
        };
    }

private:
    // Follows the pointer without a check, so a recorder must exist whenever a slot is called.
    static Recording_driver& d() { return *active(); }

    // Appends one call and returns a reference to it, which holds only until the next call is
    // recorded, because the vector may then move its elements.
    static Recorded_call& rec(const char* slot, std::vector<std::int64_t> args, const void* ptr = nullptr,
                              const sColour* colour = nullptr)
    {
        Recorded_call c;
        c.slot = slot;
        c.args = std::move(args);
        c.ptr = ptr;
        if (colour) {
            c.colour = *colour;
            // With no object to name, the colour's address is kept instead, so a test can tell
            // which colour was passed as well as its value.
            if (!ptr)
                c.ptr = colour;
        }
        d().calls.push_back(std::move(c));
        return d().calls.back();
    }

    // Runs at set-up and again at configuration, so a capability field changed in between reaches
    // gscreen the second time.
    static void report_caps()
    {
        gscreen.caps = d().caps;
        gscreen.supported_flags = d().supported_flags;
        gscreen.filter_caps = d().filter_caps;
    }

    static std::int32_t screen_setup(GConfig&)
    {
        ++d().setups;
        if (!d().setup_result)
            return 0;
        // Reached only on success; a failed set-up leaves the slot table untouched.
        bind();
        report_caps();
        return 1;
    }
    static std::int32_t screen_config(GConfig&)
    {
        ++d().configs;
        if (!d().config_result)
            return 0;
        report_caps();
        // Raises the flag but does not lower it: clearing screen_changed is left to others.
        if (d().raise_screen_changed)
            gscreen.screen_changed = 1;
        return 1;
    }
    // Counts the call and leaves the slots bound; the destructor is what resets them.
    static void screen_tidyup() { ++d().tidyups; }
};
