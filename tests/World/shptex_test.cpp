/*
 * Checks how texture lists and companion files bind images to a shape's polygons, how the cache
 * shares and frees textures, and which faults stop a load. The first fixture builds its images
 * with the tool library and binds a driver whose surfaces can be counted in memory. The second
 * points the shape and texture searches at the demo data, compares the loaded models with fixed
 * figures and animates one of them. Cached textures may remain from earlier tests, so counts are
 * compared with a value taken during setup.
 */
#include "World/shptex.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <vector>

#include "Graph/image.h"
#include "Graph/texfile.h"
#include "shape_fixture.h"
#include "tests/Graph/memory_driver.h"
#include "tools/lib/toolkit.h"
#include "World/anim.h"
#include "World/shape.h"

namespace {

// A triangle whose polygon uses texture id 1 (colour 5).
const char* const textured = "1 ZRQShape 1 100 3 0 0 0 200 0 0 0 200 0 1 105 3 0 1 2";

class ShapeTextures : public Shape_folder {
 protected:
  void SetUp() override {
    Shape_folder::SetUp();
    bind_memory_driver(true);
    // The base SetUp ran this before the driver was bound, so it is repeated with the driver in
    // place.
    init_palettes();
    alloc_colour_buffers();
    tk::Image img;
    img.w = img.h = 64;
    // Four bytes for each of 64 x 64 pixels, all alike. They are then matched to the game palette,
    // because the PCX file is written with palette indices.
    img.bgra.assign(64 * 64 * 4, 200);
    tk::Palette pal = tk::game_palette();
    write("wall.pcx", tk::build_pcx_indexed(64, 64, tk::to_indices(img, pal), pal));
    tk::SurFile f;
    f.width = f.height = 8;
    f.flags = 4;
    tk::SurFormat fmt;
    fmt.levels.push_back(tk::Bytes(8 * 8 * 4, 90));
    f.formats.push_back(fmt);
    // Shares its base name with wall.pcx: some lists below name the picture with its extension and
    // size, others just say wall.
    write("wall.SUR", tk::build_ssurface(f));
    cached = shape_texture_cache_count();
  }
  std::int32_t cached = 0;  // textures of shapes earlier tests left loaded
};

TEST_F(ShapeTextures, ListsOfEachVersionBindSurfacesAndCoordinates) {
  struct Case {
    const char* list;
    // The second pair is compared because the first is 0 0 in each list and would not show a wrong
    // scale.
    std::int32_t u1, v1;  // the second pair as stored
  };
  // The stored form depends on the list version. In the first case 64 lies outside a 64 pixel
  // image, so it is clamped to 63 and shifted to 64512. The second keeps its numbers unchanged.
  // The third divides by 64, taking 655360 to 10240 and 131072 to 2048.
  const Case cases[] = {
      {"tex 2\nwall.pcx\n64 64\n1 3  0 0  64 10  63 63\n", 63 << 10, 10 << 10},  // clamped, then fractions
      {"tex 4\n1 wall 3  0 0  65535 0  65535 65535\n", 65535, 0},
      {"tex 3\n1 3  0 0  655360 131072  0 0\nwall.pcx 64 64\n", 10 << 10, 2 << 10},
      {"tex 9\n64 64\n1 3  0 0  32 0  0 32\n", 32 << 10, 0},  // the shape's own name with .PCX
  };
  int i = 0;
  for (const Case& c : cases) {
    // A new name for each case keeps the cache from answering with the previous case's shape.
    const std::string name = "t" + std::to_string(i++);
    write(name + ".fsd", std::string(textured));
    write(name + ".FTI", std::string(c.list));
    if (std::string(c.list).find("tex 9") == 0) std::filesystem::copy_file(dir_ / "wall.pcx", dir_ / (name + ".PCX"));
    sShape* s = shape_find((name + ".fsd").c_str());
    ASSERT_TRUE(s) << c.list;
    const sShape_polygon* p = s->mesh->polygons[0];
    ASSERT_TRUE(p->texture) << c.list;
    EXPECT_TRUE(p->texture->surface) << c.list;
    EXPECT_EQ(s->mesh->texture, p->texture->surface);
    // In the polygon's 105 the leading 1 selects the texture and the rest the colour, so a
    // textured polygon still has palette entry 5.
    EXPECT_EQ(p->colour, &system_palette.entries[5]);
    EXPECT_EQ(p->texture->tex[1].u, c.u1) << c.list;
    EXPECT_EQ(p->texture->tex[1].v, c.v1) << c.list;
    // No companion file is written here, and the texture then switches at half the level's
    // distance: 51200 out of 102400.
    EXPECT_EQ(p->texture->switch_distance, 100 * 1024 / 2);
    shape_free(s);
  }
  EXPECT_EQ(shape_texture_cache_count(), cached) << "freed with their shapes";
}

TEST_F(ShapeTextures, CacheSharesATextureUntilItsLastUser) {
  write("a.fsd", std::string(textured));
  write("b.fsd", std::string(textured));
  write("a.FTI", std::string("tex 4\n1 wall 3  0 0  1 1  2 2\n"));
  write("b.FTI", std::string("tex 4\n1 wall 3  0 0  1 1  2 2\n"));
  sShape* a = shape_find("a.fsd");
  sShape* b = shape_find("b.fsd");
  ASSERT_TRUE(a && b);
  // Two shapes with separate list files must end up with the same surface, not two equal ones, so
  // the cache grows by one.
  EXPECT_EQ(a->mesh->texture, b->mesh->texture);
  EXPECT_EQ(shape_texture_cache_count(), cached + 1);
  shape_free(a);
  EXPECT_EQ(shape_texture_cache_count(), cached + 1) << "still used by b";
  shape_free(b);
  EXPECT_EQ(shape_texture_cache_count(), cached);
}

TEST_F(ShapeTextures, BadListsAndCompanionsStop) {
  struct Case {
    const char* list;
    const char* message;
    const char* companion = nullptr;  // the ".FSI" file, none when null
    bool halving = false;
  };
  // A valid list, so in the cases that use it the outcome depends on the companion file and the
  // halving setting.
  const char* const image_list = "tex 2\nwall.pcx\n64 64\n1 3  0 0  1 1  2 2\n";
  // The second list defines id 2 while the polygon asks for id 1, which is the id the message
  // names. In the last case 1048575 doubled is 2097150, and times 1024 that is 2147481600, just
  // below the 32-bit limit of 2147483647. One step more would reach 2147483648 and overflow.
  const Case cases[] = {
      {"tex 4\n1 wall 5  0 0 0 0 0 0 0 0 0 0\n", "Cannot load .FTI file in s.fsd"},  // five pairs
      {"tex 4\n2 wall 3  0 0  1 1  2 2\n", "Bad texture id (1) in s.fsd"},
      {"tex 2\nwall.pcx\n60 60\n1 3  0 0  1 1  2 2\n", "Cannot load .FTI file in s.fsd"},  // not a power of two
      {"tex 4\n1 nosuch 3  0 0  1 1  2 2\n", "Cannot load .FTI file in s.fsd"},
      {"tex 2\nwall.pcx\n512 512\n1 3  0 0  1 1  2 2\n", "texture too big: 512, 512 in wall.pcx"},
      {"tex 2\nbad.pcx\n64 64\n1 3  0 0  1 1  2 2\n", "Not recognised as a PCX image file"},
      {image_list, "Shape wall.pcx - Bad texture kind\n", "3 256 0 0"},
      {image_list, "Shape wall.pcx - Bad mip switch distance\n", "0 256 2 3000000", true},
      {image_list, "Shape wall.pcx - Bad mip switch distance\n", "0 256 0 -1048576"},
      {image_list, "(no stop)", "0 256 2 1048575", true},  // the farthest: doubled, x 1024, it fits
  };
  write("bad.pcx", std::string("not a picture"));
  for (const Case& c : cases) {
    write("s.fsd", std::string(textured));
    write("s.FTI", std::string(c.list));
    // A companion left by the previous case would otherwise apply to this one too.
    std::filesystem::remove(dir_ / "s.FSI");
    if (c.companion) write("s.FSI", std::string(c.companion));
    set_texture_halving(c.halving);
    // Counted anew for each case, since a stop can come after surfaces were already made and those
    // must be released.
    const std::size_t surfaces = Memory_surfaces::get().levels.size();
    // shape_load is called directly, so the rewritten file is read each time. A stop throws past
    // shape_free, which therefore runs only for the case that loads.
    EXPECT_EQ(stop_of([] { shape_free(shape_load("s.fsd", false)); }), c.message) << c.list << c.companion;
    EXPECT_EQ(Memory_surfaces::get().levels.size(), surfaces) << "nothing of a stopped load is kept";
  }
  // Halving is a global setting, so it is put back for the tests that follow.
  set_texture_halving(0);
}

TEST_F(ShapeTextures, ViewTmpKeepsThePreviousListUntilTheListIsForgotten) {
  write("a.fsd", std::string(textured));
  write("a.FTI", std::string("tex 4\n1 wall 3  0 0  1 1  2 2\n"));
  write("~view.tmp", std::string(textured));
  write("~view.FTI", std::string("tex 4\n1 wall 3  0 0  7 7  2 2\n"));
  sShape* a = shape_find("a.fsd");
  ASSERT_TRUE(a);
  struct Case {
    bool forget;
    std::int32_t u1;  // the second pair's u: 1 from a's list, 7 from its own
  };
  // The order matters. The first round still uses the list read for a.fsd, giving 1. Forgetting it
  // makes the second round read ~view.FTI, giving 7, and the third keeps that list without being
  // told to forget.
  for (const Case& c : {Case{false, 1}, Case{true, 7}, Case{false, 7}}) {
    if (c.forget) shape_textures_forget_list();
    sShape* v = shape_find("~view.tmp");
    ASSERT_TRUE(v && v->mesh->polygons[0]->texture);
    EXPECT_EQ(v->mesh->polygons[0]->texture->tex[1].u, c.u1) << c.forget;
    shape_free(v);
  }
  shape_free(a);
}

// The demo data set's shapes, sought in the data folder.
class DemoShapes : public ShapeTextures {
 protected:
  // Runs the parent setup first, then sends both the shape and the texture search to the demo
  // folder instead of the temporary one.
  void SetUp() override {
    ShapeTextures::SetUp();
    path_ = new_spath(data_.c_str(), nullptr);
    ASSERT_TRUE(path_);
    set_shape_dir(path_);
    set_shape_texture_dir(path_);
  }
  // The four companion values of a shape's ".FSI" file, as the file has them.
  std::array<std::int32_t, 4> companion_file(const std::string& shape) {
    std::ifstream in(data_ + shape.substr(0, shape.find('.')) + ".FSI");
    // If the file cannot be opened the values stay -1, since reading from a failed stream changes
    // nothing.
    std::array<std::int32_t, 4> v{-1, -1, -1, -1};
    in >> v[0] >> v[1] >> v[2] >> v[3];
    return v;
  }
  const std::string data_ = std::string(KORV_SOURCE_DIR) + "/data/shapes/";
  spath* path_ = nullptr;
};

TEST_F(DemoShapes, LoadWithTheirPolygonsColoursTexturesAndCompanions) {
  struct Level {
    std::int32_t points, polygons, textured;
    const char* texture;  // the one texture the level uses, "" for none
    std::int32_t side;    // its width
    GTexpair pair1;       // the second texture pair of its first textured polygon
  };
  struct Demo {
    const char* name;
    std::vector<Level> levels;  // first (farthest) first
    std::vector<int> colours;   // palette indices of the first level's first polygons
  };
  // Coordinates span 65536 across an image whatever its width, so the last column of the 32 pixel
  // canopy is 31 << 11, or 63488, where a 64 pixel image would have 63 << 10.
  const Demo demos[] = {
      {"cube.fsd", {{8, 6, 0, "", 0, {}}, {8, 6, 6, "crate.SUR", 64, {65535, 0}}}, {0x97}},
      {"craft.fsd", {{9, 9, 1, "canopy.pcx", 32, {31 << 11, 0}}}, {0x75, 0x75, 0x4a, 0x4a, 0xb5, 0xb5}},
      {"robot.fsd", {{16, 12, 1, "panel.SUR", 32, {65535, 0}}}, {0x7a, 0x7a, 0x7a, 0x7a, 0x7a, 0x7a, 0xc7}},
      {"door.fsd", {{8, 6, 6, "door.SUR", 64, {65535, 0}}}, {0x74}},
      {"door_open.fsd", {{8, 6, 6, "door.SUR", 64, {65535, 0}}}, {0x74}},
  };
  for (const Demo& d : demos) {
    SCOPED_TRACE(d.name);
    sShape* s = shape_find(d.name);
    ASSERT_TRUE(s);
    // Takes no shape as argument, so it has to be asked right after the load it reports on.
    EXPECT_EQ(shape_companion(), companion_file(d.name));
    EXPECT_GT(s->mesh->radius, 0);
    // Compares only as many polygons as the table lists, which is one for the cube and six for the
    // craft.
    for (std::size_t k = 0; k < d.colours.size(); ++k)
      EXPECT_EQ(s->mesh->polygons[k]->colour, &system_palette.entries[d.colours[k]]) << "polygon " << k;
    const sShape* level = s;
    for (const Level& l : d.levels) {
      ASSERT_TRUE(level);
      const sShape_mesh* m = level->mesh;
      EXPECT_EQ(m->point_count, l.points);
      ASSERT_EQ(m->polygon_count, l.polygons);
      std::int32_t textured = 0;
      const sShape_polygon* first = nullptr;
      for (std::int32_t k = 0; k < m->polygon_count; ++k) {
        const sShape_polygon* p = m->polygons[k];
        EXPECT_GE(p->count, 3);
        if (!p->texture) continue;
        ++textured;
        if (!first) first = p;
        EXPECT_EQ(p->texture->surface, m->texture);
      }
      EXPECT_EQ(textured, l.textured);
      if (l.textured) {
        ASSERT_EQ(list_count(level->textures), 1);
        // The list begins with a head node, so the first entry is found in the node after it.
        const auto* entry = reinterpret_cast<const sShape_texture*>(level->textures->next->data);
        EXPECT_EQ(entry->name, l.texture);
        ASSERT_TRUE(entry->surface);
        EXPECT_EQ(entry->surface, first->texture->surface);
        EXPECT_EQ(entry->surface->width, l.side);
        EXPECT_EQ(first->texture->tex[1].u, l.pair1.u);
        EXPECT_EQ(first->texture->tex[1].v, l.pair1.v);
      } else {
        EXPECT_EQ(list_count(level->textures), 0);
      }
      level = level->next;
    }
    EXPECT_FALSE(level) << "no more levels";
  }
}

TEST_F(DemoShapes, RobotSwingsItsArmAtItsOwnSize) {
  sShape* robot = shape_find("robot.fsd");
  ASSERT_TRUE(robot);
  sAnim_node* body = anim_load(robot, "robot.FKF");
  ASSERT_TRUE(body);
  sAnim_node* arm = anim_find_node(body, "Arm");
  ASSERT_TRUE(arm);
  EXPECT_EQ(arm->parent, body);
  EXPECT_EQ(anim_frame_count(body), 40);
  // The two nodes divide the mesh between them without gaps: the body's points come first and the
  // arm's start right after.
  EXPECT_EQ(body->point_count + arm->point_count, robot->mesh->point_count);
  EXPECT_EQ(arm->first_point, body->point_count);
  EXPECT_EQ(body->polygon_count + arm->polygon_count, robot->mesh->polygon_count);

  // Gives the element points that the animation can move, while the mesh keeps the modelled
  // positions used for comparison below.
  GElement* e = shape_pick_level_own_points(robot, GVector{0, 0, 0}, nullptr, nullptr);
  ASSERT_TRUE(e && e->shape() && e->shape()->points);
  auto at = [&](std::int32_t k) { return e->shape()->points[k]->pos; };
  auto distance = [](GVector a, GVector b) {
    // Converted to double before subtracting, so large coordinates cannot overflow.
    return std::hypot(double(a.x) - b.x, double(a.y) - b.y, double(a.z) - b.z);
  };
  // At frame 0 the shape stands as it was modelled.
  anim_set_time(body, 0);
  anim_apply_points(body, e);
  for (std::int32_t k = 0; k < robot->mesh->point_count; ++k) {
    EXPECT_NEAR(at(k).x, robot->mesh->points[k].x, 2) << k;
    EXPECT_NEAR(at(k).y, robot->mesh->points[k].y, 2) << k;
    EXPECT_NEAR(at(k).z, robot->mesh->points[k].z, 2) << k;
  }
  // Half-way the body has made half a turn about y, and the arm has swung
  // without changing size: its points keep their distances to each other.
  anim_set_time(body, 200);
  anim_apply_points(body, e);
  // Half a turn about y takes (x, y, z) to (-x, y, -z). The margin is wider than at frame 0 to
  // allow for rounding in the rotation.
  for (std::int32_t k = 0; k < body->point_count; ++k) {
    EXPECT_NEAR(at(k).x, -robot->mesh->points[k].x, 8) << k;
    EXPECT_NEAR(at(k).y, robot->mesh->points[k].y, 8) << k;
    EXPECT_NEAR(at(k).z, -robot->mesh->points[k].z, 8) << k;
  }
  const std::int32_t a = arm->first_point;
  // Equal distances would also hold for an arm that never moved, so at least one point must have
  // travelled more than 100.
  bool moved = false;
  for (std::int32_t k = a + 1; k < a + arm->point_count; ++k) {
    EXPECT_NEAR(distance(at(k), at(a)), distance(robot->mesh->points[k], robot->mesh->points[a]), 8) << k;
    moved = moved || distance(at(k), robot->mesh->points[k]) > 100;
  }
  EXPECT_TRUE(moved);
  remove_element(e);
  anim_free(body);
}

}  // namespace
