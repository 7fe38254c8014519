/*
 * Checks the 2D drawing code by binding a recorder in place of the driver and comparing the pixel,
 * span and line calls that arrive. The record is one list shared by all tests: binding empties it,
 * and a test that draws several times must clear it between drawings. Expected values follow from
 * the clip window, whose edges are inclusive.
 */
#include "Graph/draw2d.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "draw_recorder.h"

namespace {

const sColour white{255, 255, 255, 255};

class Draw2d : public ::testing::Test {
 protected:
  // The window covers columns 0 to 99 and rows 0 to 49, so 99 and 49 are the largest coordinates
  // that may be recorded.
  void SetUp() override { bind_draw_recorder(0, 99, 0, 49); }
  // Unbinds the recorder so that it does not stay in the driver slots for later tests.
  void TearDown() override { reset_driver_slots(); }
};

TEST_F(Draw2d, SpansAndVerticalLinesAreClippedAndOrdered) {
  // a and b are the two ends along the line and at is the fixed coordinate: y for a horizontal
  // span, x for a vertical one.
  struct Case {
    bool vertical;
    std::int32_t a, b, at;
    std::vector<Draw_call> expected;
  };
  const Case cases[] = {
      {false, 10, 20, 5, {{"span", 10, 20, 5, 0}}},
      {false, 20, 10, 5, {{"span", 10, 20, 5, 0}}},       // reversed ends
      {false, -5, 150, 5, {{"span", 0, 99, 5, 0}}},       // cut at both sides
      {false, -9, -1, 5, {}},                             // wholly left
      {false, 10, 20, 50, {}},                            // below the window
      {true, 40, -3, 7, {{"line", 7, 0, 7, 40}}},         // reversed, cut at the top
      {true, 10, 80, 100, {}},                            // right of the window
      {true, 60, 70, 7, {}},                              // wholly below
  };
  for (const Case& c : cases) {
    draw_calls().clear();
    if (c.vertical)
      clip_vline(c.a, c.b, c.at, &white);
    else
      clip_hspan(c.a, c.b, c.at, &white);
    EXPECT_EQ(draw_calls(), c.expected) << c.a << ".." << c.b << " at " << c.at;
  }
}

TEST_F(Draw2d, LinesAreShortenedToTheWindowAndDrawnLeftToRight) {
  struct Case {
    std::int32_t x0, y0, x1, y1;
    std::vector<Draw_call> expected;
  };
  // The clipped diagonals have slope 1, so cuts are easy to check: from (-10, 0), losing ten
  // columns at the left also moves the start down ten rows, to (0, 10).
  const Case cases[] = {
      {10, 10, 30, 20, {{"line", 10, 10, 30, 20}}},
      {30, 20, 10, 10, {{"line", 10, 10, 30, 20}}},            // given right to left
      {-10, 0, 10, 20, {{"line", 0, 10, 10, 20}}},             // enters from the left
      {90, 40, 110, 60, {{"line", 90, 40, 99, 49}}},           // leaves at the right, then the bottom
      {-20, -10, -5, 30, {}},                                  // wholly left of the window
      {50, 60, 70, 80, {}},                                    // wholly below
      {10, 5, 10, 70, {{"line", 10, 5, 10, 49}}},              // vertical: a clipped vertical span
      {-10, 25, 200, 25, {{"span", 0, 99, 25, 0}}},            // horizontal
  };
  for (const Case& c : cases) {
    draw_calls().clear();
    draw_line(c.x0, c.y0, c.x1, c.y1, &white);
    EXPECT_EQ(draw_calls(), c.expected) << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1;
  }
}

// At radius zero the mirrored points all fall on the centre, and they are plotted without removing
// duplicates.
TEST_F(Draw2d, CircleOfRadiusZeroPlotsItsCentreFourTimes) {
  draw_circle(20, 20, 0, &white);
  ASSERT_EQ(draw_calls().size(), 4u);
  for (const Draw_call& c : draw_calls()) EXPECT_EQ(c, (Draw_call{"pixel", 20, 20, 0, 0}));
}

TEST_F(Draw2d, CirclePointsLieOnTheRadiusAndOutsidePointsAreDropped) {
  draw_circle(50, 25, 10, &white);
  // The circle lies wholly inside the window, so no mirror image is lost to clipping. About the
  // centre (50, 25), x mirrors to 100 - x and y to 50 - y.
  std::set<std::pair<int, int>> points;
  for (const Draw_call& c : draw_calls()) {
    ASSERT_EQ(c.kind, "pixel");
    int dx = c.a - 50, dy = c.b - 25;
    // Allows for rounding to whole pixels: squared distances from 78 to 122 mean a radius between
    // about 8.8 and 11.
    EXPECT_NEAR(dx * dx + dy * dy, 100, 22) << dx << "," << dy;
    points.insert({c.a, c.b});
  }
  // Symmetric under both reflections.
  for (auto [x, y] : points) EXPECT_TRUE(points.count({100 - x, y}) && points.count({x, 50 - y}));

  // Centred on the window's corner, so most of the circle falls at negative coordinates and must
  // be dropped.
  draw_calls().clear();
  draw_circle(0, 0, 10, &white);
  for (const Draw_call& c : draw_calls()) EXPECT_TRUE(c.a >= 0 && c.b >= 0) << c.a << "," << c.b;
}

// Pixels covered by the recorded calls.
std::set<std::pair<int, int>> covered() {
  // A "line" is expanded as a vertical stroke at its first x, from top to bottom, which fits the
  // strokes of digits. Masked spans are not counted.
  std::set<std::pair<int, int>> px;
  for (const Draw_call& c : draw_calls()) {
    if (c.kind == "pixel") px.insert({c.a, c.b});
    if (c.kind == "span")
      for (int x = c.a; x <= c.b; ++x) px.insert({x, c.c});
    if (c.kind == "line")
      for (int y = c.b; y <= c.d; ++y) px.insert({c.a, y});
  }
  return px;
}

TEST_F(Draw2d, NumbersAreRightAlignedOnTheirLastDigit) {
  // The stroke size follows the screen width, so select_digit_strokes must run again after each
  // change of width.
  gscreen.width = 320;
  select_digit_strokes();
  ASSERT_EQ(digit_advance(), 4);

  draw_number(0, 40, 20, &white);
  // A small 0: a 3x5 box outline.
  EXPECT_EQ(covered(), (std::set<std::pair<int, int>>{{39, 18}, {40, 18}, {41, 18}, {39, 22}, {40, 22}, {41, 22},
                                                       {39, 19}, {39, 20}, {39, 21}, {41, 19}, {41, 20}, {41, 21}}));

  draw_calls().clear();
  draw_number(-5, 40, 20, &white);
  auto px = covered();
  // The 5 is centred on column 40, so one advance of 4 puts the sign's centre on 36 and its pixels
  // on 35 to 37.
  EXPECT_TRUE(px.count({35, 20}) && px.count({36, 20}) && px.count({37, 20}));  // the minus sign
  EXPECT_FALSE(px.count({34, 20}) || px.count({38, 20}));

  draw_calls().clear();
  draw_number(1234, 40, 20, &white);
  px = covered();
  // The 4 stands at column 40 and the 1 at 40 - 3 * 4 = 28. The 1 is a single column, so 28 is
  // also the leftmost pixel.
  for (int y = 18; y <= 22; ++y) EXPECT_TRUE(px.count({28, y})) << "the 1 three advances left";
  int min_x = 1000, max_x = -1;
  for (auto [x, y] : px) min_x = std::min(min_x, x), max_x = std::max(max_x, x);
  EXPECT_EQ(max_x, 41);
  EXPECT_EQ(min_x, 28);

  gscreen.width = 640;
  select_digit_strokes();
  EXPECT_EQ(digit_advance(), 7);
  draw_calls().clear();
  draw_number(1, 40, 20, &white);
  EXPECT_EQ(draw_calls(), (std::vector<Draw_call>{{"line", 40, 16, 40, 24}}));
}

TEST_F(Draw2d, NothingOutsideTheClipWindowReachesTheDriver) {
  // Replaces the fixture's window with one of 11 by 11 pixels, so that each drawing below crosses
  // its edges: the circle alone spans 7 to 23 both ways.
  bind_draw_recorder(10, 20, 10, 20);
  gscreen.width = 640;
  select_digit_strokes();
  draw_number(-987654321, 15, 15, &white);
  draw_circle(15, 15, 8, &white);
  draw_line(0, 0, 40, 33, &white);
  draw_line(3, 30, 30, 3, &white);
  for (auto [x, y] : covered()) {
    EXPECT_TRUE(x >= 10 && x <= 20 && y >= 10 && y <= 20) << x << "," << y;
  }
}

}  // namespace
