// A driver whose surfaces are plain memory, 16-bit 565 or 8-bit palettised,
// with every mip level kept, for tests that write pixels and read them back.
#pragma once

#include <cstring>
#include <map>
#include <vector>

#include "core/list.h"
#include "core/pool.h"
#include "Graph/gdriver.h"
#include "Graph/gpixfmt.h"
#include "Graph/gsurface.h"

// Holds the pixels of the surfaces, keyed by surface address, with one tightly packed byte array
// for each mip level.
struct Memory_surfaces {
  bool palettised = false;  // the format of surfaces made from now on
  // A map keeps its elements in place as others come and go, so the pointer put in surface->driver
  // stays valid until that surface is erased.
  std::map<const sSurface*, std::vector<std::vector<std::uint8_t>>> levels;

  static Memory_surfaces& get() {
    static Memory_surfaces m;
    return m;
  }
  // Bytes per pixel, taken from the surface and not from the current setting, so older surfaces
  // keep their own size.
  static int bpp(const sSurface* s) { return (s->pixel_flags & PIXF_PALETTISED) ? 1 : 2; }
  // Sizes halve per level but stop at 1: an 8 x 2 surface is 2 x 1 at level 2.
  static int level_w(const sSurface* s, int l) { return std::max(1, s->width >> l); }
  static int level_h(const sSurface* s, int l) { return std::max(1, s->height >> l); }
  // The surface must have been created by this driver and the point must lie inside the level. On
  // a 5-wide 565 surface, (2,1) is at byte (5 + 2) * 2 = 14.
  std::uint8_t* pixel(const sSurface* s, int level, int x, int y) {
    return &levels[s][level][(static_cast<std::size_t>(y) * level_w(s, level) + x) * bpp(s)];
  }
};

inline void bind_memory_driver(bool palettised) {
  mem_init();
  list_init_pools();
  // Has to come before the assignments below, which it would otherwise wipe out.
  reset_driver_slots();
  init_palettes();
  init_surface_list();
  Memory_surfaces::get().palettised = palettised;
  Memory_surfaces::get().levels.clear();
  GDriver_slots& s = gfx_driver_slots;
  s.drv_create_palette = [](sPalette*) -> std::int32_t { return 1; };
  s.drv_create_surface = [](sSurface* surface) -> std::int32_t {
    Memory_surfaces& m = Memory_surfaces::get();
    if (m.palettised) {
      surface->pixel_flags = PIXF_PALETTISED | 8;
      std::memset(surface->layout, 0, sizeof surface->layout);
    } else {
      surface->pixel_flags = PIXF_DIRECT16 | 16;
      // Pairs of shift and width: an empty first pair, then red 11/5, green 5/6 and blue 0/5.
      const std::uint8_t layout[LAYOUT_BYTES] = {0, 0, 11, 5, 5, 6, 0, 5};
      std::memcpy(surface->layout, layout, sizeof layout);
    }
    // Needs the flags and layout set above. Failing here leaves no storage entry behind.
    if (!set_pixel_format_funcs(surface)) return 0;
    // Surfaces that are not textures get level 0 alone, whatever their top_mip_level says.
    const int top = (surface->flags & SURF_TEXTURE) ? surface->top_mip_level : 0;
    auto& levels = m.levels[surface];
    levels.clear();
    for (int l = 0; l <= top; ++l)
      levels.emplace_back(static_cast<std::size_t>(Memory_surfaces::level_w(surface, l)) *
                              Memory_surfaces::level_h(surface, l) * Memory_surfaces::bpp(surface),
                          0);
    surface->driver = &levels;
    return 1;
  };
  s.drv_free_surface = [](sSurface* surface) {
    Memory_surfaces::get().levels.erase(surface);
    surface->driver = nullptr;
  };
  s.drv_lock_surface = [](sSurface* surface, sLock_descriptor* lock) -> std::int32_t {
    Memory_surfaces& m = Memory_surfaces::get();
    // Uses count because indexing the map would add an entry for an unknown surface.
    if (!m.levels.count(surface)) return 0;
    if (lock->flags & LOCK_WHOLE_LEVEL) {
      lock->x = lock->y = 0;
      lock->width = Memory_surfaces::level_w(surface, lock->mip_level);
      lock->height = Memory_surfaces::level_h(surface, lock->mip_level);
    }
    // The step between rows is that of the whole level, even for a narrower rectangle.
    lock->pitch = Memory_surfaces::level_w(surface, lock->mip_level) * Memory_surfaces::bpp(surface);
    lock->data = m.pixel(surface, lock->mip_level, lock->x, lock->y);
    lock->pixel_flags = surface->pixel_flags;
    std::memcpy(lock->layout, surface->layout, sizeof lock->layout);
    lock->surface = surface;
    return 1;
  };
  // The lock pointed straight into the stored pixels, so there is nothing to copy back.
  s.drv_unlock_surface = [](sLock_descriptor*) -> std::int32_t { return 1; };
  // Copies between surfaces of one format, pixel values as they are.
  s.drv_blit = [](sSurface* src, std::int32_t sm, const GRect* r, sSurface* dst, std::int32_t dm, std::int32_t dx,
                  std::int32_t dy, std::int32_t) -> std::int32_t {
    Memory_surfaces& m = Memory_surfaces::get();
    // The source's pixel size serves both sides, so both surfaces must share a format.
    const int b = Memory_surfaces::bpp(src);
    for (int y = 0; y < r->height; ++y)
      std::memcpy(m.pixel(dst, dm, dx, dy + y), m.pixel(src, sm, r->x, r->y + y), static_cast<std::size_t>(r->width) * b);
    return 1;
  };
}

// Colour of a pixel through the surface's own decoder.
inline sColour pixel_colour(sSurface* s, int level, int x, int y) {
  const std::uint8_t* p = Memory_surfaces::get().pixel(s, level, x, y);
  const std::uint32_t v = Memory_surfaces::bpp(s) == 1 ? p[0] : static_cast<std::uint32_t>(p[0] | p[1] << 8);
  return s->decoder(s, v);
}
// Reads one byte, which is the complete index only on a palettised surface.
inline std::uint8_t pixel_index(sSurface* s, int level, int x, int y) {
  return *Memory_surfaces::get().pixel(s, level, x, y);
}
