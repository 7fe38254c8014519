/*
 * Draws pixels, spans, lines, circle outlines and whole numbers, and hands the driver slots only
 * what lies within the clip window. Circles and digits are broken into calls of the clip
 * functions, so they may hang over the border and still come out partly; a slanted line first has
 * its ends moved onto the edges it crosses. The edges are read from gscreen on each call and count
 * as inside. The digit table and its spacing are file-wide state set from the screen width, and
 * the small digits apply until that selection has run.
 */
#include "Graph/draw2d.h"

#include <cstdlib>
#include <utility>

#include "Graph/gdriver.h"
#include "Graph/gscreen.h"

namespace {

enum Stroke_kind : std::int8_t { H, V, P, END };

// H: a, b = x offsets, c = y offset.  V: a, b = y offsets, c = x offset.  P: a = x, b = y.
struct Stroke {
  // Slots a table leaves out default to END, so they stop a digit as well.
  Stroke_kind kind = END;
  std::int8_t a = 0, b = 0, c = 0;
};

// The small 8 fills this exactly, with seven strokes and END; a longer digit needs a larger value.
constexpr int MAX_STROKES = 8;
using Digit = Stroke[MAX_STROKES];

// Offsets from the digit's centre with y growing downwards, three pixels wide and five high.
const Digit small_digits[10] = {
    {{H, -1, 1, -2}, {H, -1, 1, 2}, {V, -1, 1, -1}, {V, -1, 1, 1}, {END}},
    {{V, -2, 2, 0}, {END}},
    {{H, -1, 1, -2}, {P, 1, -1}, {H, -1, 1, 0}, {P, -1, 1}, {H, -1, 1, 2}, {END}},
    {{H, -1, 1, -2}, {P, 1, -1}, {H, -1, 1, 0}, {P, 1, 1}, {H, -1, 1, 2}, {END}},
    {{V, -2, 0, -1}, {H, 0, 1, 0}, {V, -1, 2, 1}, {END}},
    {{H, -1, 1, -2}, {P, -1, -1}, {H, -1, 1, 0}, {P, 1, 1}, {H, -1, 1, 2}, {END}},
    {{H, -1, 1, -2}, {P, -1, -1}, {H, -1, 1, 0}, {P, -1, 1}, {P, 1, 1}, {H, -1, 1, 2}, {END}},
    {{H, -1, 1, -2}, {V, -1, 2, 1}, {END}},
    {{H, -1, 1, -2}, {P, -1, -1}, {P, 1, -1}, {H, -1, 1, 0}, {P, -1, 1}, {P, 1, 1}, {H, -1, 1, 2}, {END}},
    {{H, -1, 1, -2}, {P, -1, -1}, {P, 1, -1}, {H, -1, 1, 0}, {P, 1, 1}, {H, -1, 1, 2}, {END}},
};

// The same layout, five pixels wide and nine high.
const Digit large_digits[10] = {
    {{H, -2, 2, -4}, {H, -2, 2, 4}, {V, -3, 3, -2}, {V, -3, 3, 2}, {END}},
    {{V, -4, 4, 0}, {END}},
    {{H, -2, 2, -4}, {V, -3, -1, 2}, {H, -2, 2, 0}, {V, 1, 3, -2}, {H, -2, 2, 4}, {END}},
    {{H, -2, 2, -4}, {V, -3, -1, 2}, {H, -1, 1, 0}, {V, 1, 3, 2}, {H, -2, 2, 4}, {END}},
    {{V, -4, -1, -2}, {H, -2, 2, 0}, {V, -2, 4, 2}, {END}},
    {{H, -2, 2, -4}, {V, -3, -1, -2}, {H, -2, 2, 0}, {V, 1, 3, 2}, {H, -2, 2, 4}, {END}},
    {{H, -2, 2, -4}, {V, -3, -1, -2}, {H, -2, 2, 0}, {V, 1, 3, -2}, {V, 1, 3, 2}, {H, -2, 2, 4}, {END}},
    {{H, -2, 2, -4}, {V, -3, 4, 2}, {END}},
    {{H, -2, 2, -4}, {V, -3, -1, -2}, {V, -3, -1, 2}, {H, -2, 2, 0}, {V, 1, 3, -2}, {V, 1, 3, 2},
     {H, -2, 2, 4}, {END}},
    {{H, -2, 2, -4}, {V, -3, -1, -2}, {V, -3, -1, 2}, {H, -2, 2, 0}, {V, 1, 3, 2}, {H, -2, 2, 4}, {END}},
};

// These two change together: an advance of 4 leaves one blank column between small digits, and 7
// leaves two between large ones.
const Digit* digits = small_digits;
std::int32_t advance = 4;

// d indexes the table unchecked and must be 0 to 9, which draw_number ensures by passing
// remainders of ten and a last value below ten.
void draw_digit(int d, std::int32_t x, std::int32_t y, const sColour* colour) {
  for (const Stroke& s : digits[d]) {
    switch (s.kind) {
      case H: clip_hspan(x + s.a, x + s.b, y + s.c, colour); break;
      case V: clip_vline(y + s.a, y + s.b, x + s.c, colour); break;
      case P: clip_pixel(x + s.a, y + s.b, colour); break;
      case END: return;
    }
  }
}

struct End {
  std::int32_t x, y;
};

// Moves e along the line to e_coord == edge; false when f lies beyond the
// same edge as well (nothing of the line is visible then). The product is
// taken in 64 bits: screen coordinates times a long line overflow 32.
bool clip_end_x(End& e, const End& f, std::int32_t edge, bool beyond_is_less) {
  // Callers pass e strictly beyond the edge. Once this test has passed, f is on the edge or on its
  // inner side, so f.x - e.x below cannot be zero. With e (-10, 0), f (10, 20) and edge 0, y moves
  // by 20 * 10 / 20 and e becomes (0, 10).
  if (beyond_is_less ? f.x < edge : f.x > edge) return false;
  e.y += static_cast<std::int32_t>(static_cast<std::int64_t>(f.y - e.y) * (edge - e.x) / (f.x - e.x));
  e.x = edge;
  return true;
}

bool clip_end_y(End& e, const End& f, std::int32_t edge, bool beyond_is_less) {
  if (beyond_is_less ? f.y < edge : f.y > edge) return false;
  // The new x stays between e.x and f.x, so clipping y after x cannot push an end back out through
  // the left or right edge.
  e.x += static_cast<std::int32_t>(static_cast<std::int64_t>(f.x - e.x) * (edge - e.y) / (f.y - e.y));
  e.y = edge;
  return true;
}

}  // namespace

void clip_pixel(std::int32_t x, std::int32_t y, const sColour* colour) {
  if (x >= gscreen.clip_left && x <= gscreen.clip_right && y >= gscreen.clip_top && y <= gscreen.clip_bottom)
    gfx_driver_slots.drv_pixel(x, y, colour);
}

void clip_hspan(std::int32_t x0, std::int32_t x1, std::int32_t y, const sColour* colour) {
  if (y < gscreen.clip_top || y > gscreen.clip_bottom) return;
  // The tests below need ordered ends: with a right edge of 20, a span given as 50 to 5 would
  // otherwise be rejected although 5 to 20 is visible.
  if (x0 > x1) std::swap(x0, x1);
  if (x1 < gscreen.clip_left || x0 > gscreen.clip_right) return;
  gfx_driver_slots.drv_span(x0 < gscreen.clip_left ? gscreen.clip_left : x0,
                            x1 > gscreen.clip_right ? gscreen.clip_right : x1, y, colour);
}

void clip_vline(std::int32_t y0, std::int32_t y1, std::int32_t x, const sColour* colour) {
  if (x < gscreen.clip_left || x > gscreen.clip_right) return;
  if (y0 > y1) std::swap(y0, y1);
  if (y1 < gscreen.clip_top || y0 > gscreen.clip_bottom) return;
  gfx_driver_slots.drv_line(x, y0 < gscreen.clip_top ? gscreen.clip_top : y0, x,
                            y1 > gscreen.clip_bottom ? gscreen.clip_bottom : y1, colour);
}

void draw_line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, const sColour* colour) {
  // Level lines go out as spans and upright ones through clip_vline; a line whose ends coincide
  // takes the first path and becomes a one-pixel span.
  if (y0 == y1) {
    clip_hspan(x0, x1, y0, colour);
    return;
  }
  if (x0 == x1) {
    clip_vline(y0, y1, x0, colour);
    return;
  }
  const std::int32_t left = gscreen.clip_left, right = gscreen.clip_right;
  const std::int32_t top = gscreen.clip_top, bottom = gscreen.clip_bottom;
  End p{x0, y0}, q{x1, y1};

  // x: P first, then Q, which sees P's new values.
  if (p.x < q.x) {
    if (p.x < left && !clip_end_x(p, q, left, true)) return;
    if (q.x > right && !clip_end_x(q, p, right, false)) return;
  } else {
    if (p.x > right && !clip_end_x(p, q, right, false)) return;
    if (q.x < left && !clip_end_x(q, p, left, true)) return;
  }
  // y, in the same order.
  if (q.y < p.y) {
    if (p.y > bottom && !clip_end_y(p, q, bottom, false)) return;
    if (q.y < top && !clip_end_y(q, p, top, true)) return;
  } else {
    if (p.y < top && !clip_end_y(p, q, top, true)) return;
    if (q.y > bottom && !clip_end_y(q, p, bottom, false)) return;
  }
  // The original ends decide the order, because clipping can bring both ends to the same x.
  if (x0 < x1)
    gfx_driver_slots.drv_line(p.x, p.y, q.x, q.y, colour);
  else
    gfx_driver_slots.drv_line(q.x, q.y, p.x, p.y, colour);
}

void draw_circle(std::int32_t x, std::int32_t y, std::int32_t r, const sColour* colour) {
  clip_pixel(x, y + r, colour);
  clip_pixel(x, y - r, colour);
  clip_pixel(x + r, y, colour);
  clip_pixel(x - r, y, colour);
  // d is the error of the next diagonal step, (u + 1)² + (v - 1)² - r², which is 2 - 2r at the
  // start (0, r). Its sign tells whether that pixel falls inside or outside the circle. For r = 3,
  // d starts at -4; a horizontal step gives (1, 3) with d = -1, then a diagonal one gives (2, 2)
  // with d = 1, and the loop ends.
  std::int32_t u = 0, v = r, d = 2 - 2 * r;
  // One eighth of the outline is walked and mirrored eight ways. The four axis points are drawn
  // beforehand because each pass steps before it plots; radius 0 skips the loop and leaves just
  // the centre.
  while (u < v) {
    enum { HORIZONTAL, DIAGONAL, VERTICAL } step = DIAGONAL;
    if (d < 0)
      step = 2 * (d + v) - 1 >= 0 ? DIAGONAL : HORIZONTAL;
    else if (d > 0)
      step = 2 * (d - u) - 1 < 0 ? DIAGONAL : VERTICAL;
    switch (step) {
      case HORIZONTAL: d += 2 * u + 3; ++u; break;
      case DIAGONAL: d += 2 * u - 2 * v + 6; ++u; --v; break;
      case VERTICAL: d += 1 - 2 * v; --v; break;
    }
    clip_pixel(x + u, y + v, colour);
    clip_pixel(x - u, y + v, colour);
    clip_pixel(x + u, y - v, colour);
    clip_pixel(x - u, y - v, colour);
    clip_pixel(x + v, y + u, colour);
    clip_pixel(x - v, y + u, colour);
    clip_pixel(x + v, y - u, colour);
    clip_pixel(x - v, y - u, colour);
  }
}

void draw_number(std::int32_t n, std::int32_t x, std::int32_t y, const sColour* colour) {
  // Magnitude in 64 bits so that the most negative value has one.
  std::int64_t m = n < 0 ? -static_cast<std::int64_t>(n) : n;
  // Digits come out last first, moving left. With small digits, -42 at x = 100 puts the 2 at 100,
  // the 4 at 96 and the minus sign over 91 to 93. Zero skips the loop and still gets its one digit
  // below.
  while (m > 9) {
    draw_digit(static_cast<int>(m % 10), x, y, colour);
    m /= 10;
    x -= advance;
  }
  draw_digit(static_cast<int>(m), x, y, colour);
  if (n < 0) clip_hspan(x - advance - 1, x - advance + 1, y, colour);
}

void select_digit_strokes() {
  // The width is read only here, so a change of screen size needs another call before the digits
  // follow.
  if (gscreen.width >= 512) {
    digits = large_digits;
    advance = 7;
  } else {
    digits = small_digits;
    advance = 4;
  }
}

std::int32_t digit_advance() { return advance; }
