/*
 * Checks how shape files become meshes: the text and binary forms, the scaling of coordinates, the
 * faults that stop a load, the cache behind the finder, and the choice of a detail level by
 * distance. The tests write small files into the fixture's temporary folder and load them by name,
 * either directly or through the finder. Stops arrive as exceptions, so their messages can be
 * compared with the expected text.
 */
#include "World/shape.h"

#include <gtest/gtest.h>

#include "Graph/gsurface.h"
#include "shape_fixture.h"
#include "World/shptex.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A 2 x 2 unit square of colour 15: points halved on reading.
const char* const flat_text =
    "1 ZRQShape\n1\n100\n4\n-2048 0 -2048\n2048 0 -2048\n2048 0 2048\n-2048 0 2048\n1\nf 4 0 1 2 3\n";

// Low byte first, with higher bits dropped by the casts: 0x1234 is stored as 34 12.
void put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Low half first. A negative coordinate arrives wrapped to unsigned, so -2048 becomes 0xFFFFF800
// and is stored as 00 F8 FF FF.
void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// Holds the same values as flat_text in the same order, without the format word. The distance and
// coordinates take 32 bits, the other fields 16. The point indices must stay last, because the
// damage tests below cut or change the final bytes.
Bytes flat_binary() {
  Bytes b;
  put16(b, 1);
  put16(b, 1);
  put32(b, 100);
  put16(b, 4);
  for (int p : {-2048, 0, -2048, 2048, 0, -2048, 2048, 0, 2048, -2048, 0, 2048}) put32(b, static_cast<std::uint32_t>(p));
  put16(b, 1);
  put16(b, 0xf);
  put16(b, 4);
  for (int i : {0, 1, 2, 3}) put16(b, i);
  return b;
}

class Shapes : public Shape_folder {};

TEST_F(Shapes, TextAndBinaryFormsLoadTheSameMesh) {
  write("flat.fsd", std::string(flat_text));
  write("flatb.FSB", flat_binary());
  struct Case {
    const char* name;
    bool binary;
  };
  for (const Case& c : {Case{"flat.fsd", false}, Case{"flatb.FSB", true}}) {
    sShape* s = shape_load(c.name, c.binary);
    ASSERT_TRUE(s) << c.name;
    const sShape_mesh* m = s->mesh;
    EXPECT_EQ(s->switch_distance, 100 * 1024) << c.name;
    ASSERT_EQ(m->point_count, 4) << c.name;
    EXPECT_EQ(m->points[0].x, -1024);
    EXPECT_EQ(m->points[2].z, 1024);
    EXPECT_EQ(m->shift, 0);
    // Integer arithmetic gives 1478, slightly more than the true corner distance of about 1448, so
    // the radius still encloses the square.
    EXPECT_EQ(m->radius, 1280 * 97 / 84);
    EXPECT_EQ(m->box_min.x, -1024);
    EXPECT_EQ(m->box_max.z, 1024);
    EXPECT_EQ(m->box_min.y, 0);
    ASSERT_EQ(m->polygon_count, 1);
    EXPECT_EQ(m->polygons[0]->count, 4);
    // The file's hex digit f becomes a pointer to palette entry 15, not a copy of the colour.
    EXPECT_EQ(m->polygons[0]->colour, &system_palette.entries[15]);
    EXPECT_EQ(m->polygons[0]->texture, nullptr);
    // The plane through points 1, 0 and 2 of a square in y = 0 is vertical.
    EXPECT_EQ(m->polygons[0]->normal.x, 0);
    EXPECT_EQ(m->polygons[0]->normal.z, 0);
    // The sign is dropped, so the test does not fix which side the polygon faces; 4096 stands for
    // a length of one.
    EXPECT_NEAR(std::abs(m->polygons[0]->normal.y), 4096, 8);
    shape_free(s);
  }
}

TEST_F(Shapes, CoordinatesAreHalvedAndScaledToTheRenderersRange) {
  struct Case {
    const char* text;
    std::int32_t x, shift;
  };
  // The third case traces the radius limit: 1000000 is halved on reading to 500000, then 250000 is
  // still above 200000, so a second halving gives 125000 and a shift of 2. In the last case -7 / 2
  // gives -3, where a right shift would give -4.
  const Case cases[] = {
      {"1 ZRQShape 1 100 1 2 4 6 0", 1, 0},           // 102400 fits: no halving
      {"2 ZRQShape 1 1000 1 2000 4 6 0", 250, 2},     // 1024000 needs two halvings
      {"1 ZRQShape 1 10 1 1000000 0 0 0", 500000 >> 2, 2},  // radius above 200000
      {"1 ZRQShape 1 10 1 -7 0 0 0", -3, 0},          // halving truncates toward zero
  };
  int i = 0;
  for (const Case& c : cases) {
    std::string name = "s" + std::to_string(i++) + ".fsd";
    write(name, std::string(c.text));
    sShape* s = shape_load(name.c_str(), false);
    ASSERT_TRUE(s) << c.text;
    EXPECT_EQ(s->mesh->points[0].x, c.x) << c.text;
    EXPECT_EQ(s->mesh->shift, c.shift) << c.text;
    shape_free(s);
  }
}

TEST_F(Shapes, BadFilesStopNamingTheFault) {
  struct Case {
    const char* text;
    const char* fault;
  };
  // The index cases have two points, so index 2 is just past the end and -1 just before the start.
  const Case cases[] = {
      {"1 Shape 1", "Not shape file"},
      {"3 ZRQShape 1", "not version 1 or 2"},
      {"1 ZRQShape 1 10 1201", "Too many points"},
      {"1 ZRQShape 1 10 -1", "Bad point count"},
      {"1 ZRQShape -1", "Bad level count"},
      {"1 ZRQShape 1 10 2 0 0 0 1 1 1 1 1 0", "Polygon with no points"},
      {"1 ZRQShape 1 10 2 0 0 0 1 1 1 1 1 5 0 1 0 1 0", "Poly with > 4 points"},
      {"1 ZRQShape 1 10 2 0 0 0 1 1 1 1 1 3 0 1 2", "Bad point index"},
      {"1 ZRQShape 1 10 2 0 0 0 1 1 1 1 1 3 0 -1 1", "Bad point index"},
      {"1 ZRQShape 1 10 2 0 0", "Bad point"},
  };
  for (const Case& c : cases) {
    write("bad.fsd", std::string(c.text));
    std::string message = stop_of([] { shape_load("bad.fsd", false); });
    EXPECT_EQ(message, std::string("Shape bad.fsd - ") + c.fault + "\n") << c.text;
  }
  Bytes b = flat_binary();
  // Leaves half of the last 16-bit index, so the read itself fails before the index can be
  // checked.
  b.resize(b.size() - 1);
  write("cut.FSB", b);
  EXPECT_NE(stop_of([] { shape_load("cut.FSB", true); }).find("Could not read binary short in file \"cut.FSB\""),
            std::string::npos);
  b = flat_binary();
  // The last index fills the final two bytes with its low byte first, so this changes 3 to 9.
  b[b.size() - 2] = 9;  // last index 9 of 4 points
  write("idx.FSB", b);
  EXPECT_EQ(stop_of([] { shape_load("idx.FSB", true); }), "Shape idx.FSB - Bad point index\n");
}

TEST_F(Shapes, FindPrefersBinaryCachesAndKnowsNil) {
  write("flat.fsd", std::string(flat_text));
  EXPECT_EQ(shape_find("nil"), nullptr);
  EXPECT_EQ(shape_find("NIL"), nullptr);
  EXPECT_EQ(stop_of([] { shape_find("absent.fsd"); }), "Shape absent.fsd - not in project directory\n");

  sShape* a = shape_find("flat.fsd");
  ASSERT_TRUE(a);
  EXPECT_EQ(shape_find("FLAT.FSD"), a) << "found again without regard to case";

  // A binary form beside a text one wins.
  write("pair.fsd", std::string("1 ZRQShape 1 100 1 2 2 2 0"));
  // The text form has one point and the binary form four, so the point count tells which file was
  // read. The shape still keeps the name it was asked for by.
  write("pair.FSB", flat_binary());
  sShape* p = shape_find("pair.fsd");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->mesh->point_count, 4);
  EXPECT_STREQ(p->name, "pair.fsd");

  // The viewer's temporary shape is read again every time.
  write("~view.tmp", std::string(flat_text));
  sShape* v1 = shape_find("~view.tmp");
  sShape* v2 = shape_find("~view.tmp");
  EXPECT_NE(v1, v2);
}

TEST_F(Shapes, TryFindAnswersNullWithTheFaultInsteadOfStopping) {
  write("flat.fsd", std::string(flat_text));
  // Two good levels, then a bad third: nothing of the first two may stay.
  write("late.fsd", std::string("1 ZRQShape 3 100 1 0 0 0 0 50 1 0 0 0 0 10 1"));
  // The 1 in front of 0f asks for texture id 1, but no list file is written for this shape.
  write("notex.fsd", std::string("1 ZRQShape 1 100 3 0 0 0 2 0 0 0 2 0 1 10f 3 0 1 2"));
  write("bad.fsd", std::string("3 ZRQShape 1"));
  struct Case {
    const char* name;
    const char* why;
  };
  // Shapes an earlier test loaded may keep textures in the cache.
  const std::int32_t cached = shape_texture_cache_count();
  const Case cases[] = {
      {"absent.fsd", "not in project directory"},
      {"bad.fsd", "Shape bad.fsd - not version 1 or 2\n"},
      {"late.fsd", "Shape late.fsd - Bad point\n"},
      {"notex.fsd", "Cannot load .FTI file in notex.fsd"},
      {"nil", ""},
  };
  for (const Case& c : cases) {
    // Preset so that the nil case shows the string being emptied, not merely left alone.
    std::string why = "(unset)";
    EXPECT_EQ(stop_of([&] { EXPECT_EQ(shape_try_find(c.name, &why), nullptr) << c.name; }), "(no stop)") << c.name;
    EXPECT_EQ(why, c.why) << c.name;
  }
  EXPECT_EQ(shape_texture_cache_count(), cached);
  // The loader is whole again afterwards: good shapes load, bad ones still stop the game.
  sShape* good = shape_try_find("flat.fsd");
  ASSERT_TRUE(good);
  // The same pointer shows that both finders share one cache.
  EXPECT_EQ(shape_find("flat.fsd"), good);
  EXPECT_EQ(stop_of([] { shape_find("bad.fsd"); }), "Shape bad.fsd - not version 1 or 2\n");
}

TEST_F(Shapes, LevelIsPickedByDistance) {
  // Level 0 out to 1000 units, level 1 nearer than 100.
  write("lod.fsd", std::string("1 ZRQShape 2 1000 1 0 0 0 0 100 1 0 0 0 0"));
  sShape* s = shape_find("lod.fsd");
  ASSERT_TRUE(s && s->next);
  // With the viewer at the origin, each case's position is also its offset from the viewer.
  gview.viewer = GVector{0, 0, 0};
  struct Case {
    GVector at;
    const sShape* level;
  };
  // Levels are linked farthest first, and file distances count in steps of 1024. A position 50
  // steps away is within 100 and gets the second level, while 500 is only within 1000 and gets the
  // first.
  const Case cases[] = {
      {{50 * 1024, 0, 0}, s->next},
      {{500 * 1024, 0, 0}, s},
      {{0, 0, 999 * 1024}, s},
      {{0, 1001 * 1024, 0}, nullptr},       // beyond the first level on one axis
      {{-1001 * 1024, 0, 0}, nullptr},
  };
  for (const Case& c : cases) {
    GElement* e = shape_pick_level(s, c.at, nullptr, nullptr);
    // Asked before the null check, because the cases out of range expect a null level from a null
    // element.
    EXPECT_EQ(element_shape_level(e), c.level) << c.at.x << "," << c.at.y << "," << c.at.z;
    if (e) {
      EXPECT_EQ(shape_pick_level(s, c.at, nullptr, e), e) << "the same level keeps its element";
      remove_element(e);
    }
  }
}

}  // namespace
