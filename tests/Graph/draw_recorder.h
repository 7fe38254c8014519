// A driver that records the 2D calls it receives, for tests of the 2D code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Graph/gdriver.h"
#include "Graph/gscreen.h"

struct Draw_call {
  std::string kind;  // "pixel", "span", "line", "mask"
  std::int32_t a, b, c, d;
  bool operator==(const Draw_call&) const = default;
};

inline std::vector<Draw_call>& draw_calls() {
  static std::vector<Draw_call> calls;
  return calls;
}

// Binds the recorder to the 2D slots and sets the clip window.
inline void bind_draw_recorder(std::int32_t left, std::int32_t right, std::int32_t top, std::int32_t bottom) {
  reset_driver_slots();
  draw_calls().clear();
  gfx_driver_slots.drv_pixel = [](std::int32_t x, std::int32_t y, const sColour*) {
    draw_calls().push_back({"pixel", x, y, 0, 0});
  };
  gfx_driver_slots.drv_span = [](std::int32_t x0, std::int32_t x1, std::int32_t y, const sColour*) {
    draw_calls().push_back({"span", x0, x1, y, 0});
  };
  gfx_driver_slots.drv_line = [](std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                                 const sColour*) { draw_calls().push_back({"line", x0, y0, x1, y1}); };
  gfx_driver_slots.drv_masked_span = [](std::int32_t x, std::int32_t y, std::int32_t n, std::uint32_t mask,
                                        const sColour*) {
    draw_calls().push_back({"mask", x, y, n, static_cast<std::int32_t>(mask)});
  };
  gscreen.clip_left = left;
  gscreen.clip_right = right;
  gscreen.clip_top = top;
  gscreen.clip_bottom = bottom;
}
