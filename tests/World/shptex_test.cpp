#include "World/shptex.h"

#include <gtest/gtest.h>

#include "Graph/image.h"
#include "Graph/texfile.h"
#include "World/anim.h"
#include "World/shape.h"
#include "shape_fixture.h"
#include "tests/Graph/memory_driver.h"
#include "tools/lib/toolkit.h"

namespace {

// A triangle whose polygon uses texture id 1 (colour 5).
const char* const textured = "1 ZRQShape 1 100 3 0 0 0 200 0 0 0 200 0 1 105 3 0 1 2";

class ShapeTextures : public Shape_folder {
 protected:
  void SetUp() override {
    Shape_folder::SetUp();
    bind_memory_driver(true);
    init_palettes();
    alloc_colour_buffers();
    tk::Image img;
    img.w = img.h = 64;
    img.bgra.assign(64 * 64 * 4, 200);
    tk::Palette pal = tk::game_palette();
    write("wall.pcx", tk::build_pcx_indexed(64, 64, tk::to_indices(img, pal), pal));
    tk::SurFile f;
    f.width = f.height = 8;
    f.flags = 4;
    tk::SurFormat fmt;
    fmt.levels.push_back(tk::Bytes(8 * 8 * 4, 90));
    f.formats.push_back(fmt);
    write("wall.SUR", tk::build_ssurface(f));
    cached = shape_texture_cache_count();
  }
  std::int32_t cached = 0;  // textures of shapes earlier tests left loaded
};

TEST_F(ShapeTextures, ListsOfEachVersionBindSurfacesAndCoordinates) {
  struct Case {
    const char* list;
    std::int32_t u1, v1;  // the second pair as stored
  };
  const Case cases[] = {
      {"tex 2\nwall.pcx\n64 64\n1 3  0 0  64 10  63 63\n", 63 << 10, 10 << 10},  // clamped, then fractions
      {"tex 4\n1 wall 3  0 0  65535 0  65535 65535\n", 65535, 0},
      {"tex 3\n1 3  0 0  655360 131072  0 0\nwall.pcx 64 64\n", 10 << 10, 2 << 10},
      {"tex 9\n64 64\n1 3  0 0  32 0  0 32\n", 32 << 10, 0},  // the shape's own name with .PCX
  };
  int i = 0;
  for (const Case& c : cases) {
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
    EXPECT_EQ(p->colour, &system_palette.entries[5]);
    EXPECT_EQ(p->texture->tex[1].u, c.u1) << c.list;
    EXPECT_EQ(p->texture->tex[1].v, c.v1) << c.list;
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
  EXPECT_EQ(a->mesh->texture, b->mesh->texture);
  EXPECT_EQ(shape_texture_cache_count(), cached + 1);
  shape_free(a);
  EXPECT_EQ(shape_texture_cache_count(), cached + 1) << "still used by b";
  shape_free(b);
  EXPECT_EQ(shape_texture_cache_count(), cached);
}

TEST_F(ShapeTextures, BadListsStop) {
  struct Case {
    const char* list;
    const char* message;
  };
  const Case cases[] = {
      {"tex 4\n1 wall 5  0 0 0 0 0 0 0 0 0 0\n", "Cannot load .FTI file in s.fsd"},  // five pairs
      {"tex 4\n2 wall 3  0 0  1 1  2 2\n", "Bad texture id (1) in s.fsd"},
      {"tex 2\nwall.pcx\n60 60\n1 3  0 0  1 1  2 2\n", "Cannot load .FTI file in s.fsd"},  // not a power of two
      {"tex 4\n1 nosuch 3  0 0  1 1  2 2\n", "Cannot load .FTI file in s.fsd"},
      {"tex 2\nwall.pcx\n512 512\n1 3  0 0  1 1  2 2\n", "texture too big: 512, 512 in wall.pcx"},
  };
  for (const Case& c : cases) {
    write("s.fsd", std::string(textured));
    write("s.FTI", std::string(c.list));
    EXPECT_EQ(stop_of([] { shape_load("s.fsd", false); }), c.message) << c.list;
  }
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
  for (const Case& c : {Case{false, 1}, Case{true, 7}, Case{false, 7}}) {
    if (c.forget) shape_textures_forget_list();
    sShape* v = shape_find("~view.tmp");
    ASSERT_TRUE(v && v->mesh->polygons[0]->texture);
    EXPECT_EQ(v->mesh->polygons[0]->texture->tex[1].u, c.u1) << c.forget;
    shape_free(v);
  }
  shape_free(a);
}

TEST_F(ShapeTextures, DemoShapesLoad) {
  const std::string data = std::string(KORV_SOURCE_DIR) + "/data/shapes/";
  for (const char* name : {"cube.fsd", "craft.fsd", "robot.fsd", "door.fsd", "door_open.fsd"}) {
    std::ifstream in(data + name, std::ios::binary);
    ASSERT_TRUE(in) << name;
  }
  spath* path = new_spath(data.c_str(), nullptr);
  set_shape_dir(path);
  set_shape_texture_dir(path);
  for (const char* name : {"cube.fsd", "craft.fsd", "robot.fsd", "door.fsd", "door_open.fsd"}) {
    sShape* s = shape_find(name);
    ASSERT_TRUE(s) << name;
    EXPECT_GT(s->mesh->point_count, 0) << name;
    EXPECT_GT(s->mesh->radius, 0) << name;
  }
  sShape* robot = shape_find("robot.fsd");
  sAnim_node* anim = anim_load(robot, "robot.FKF");
  ASSERT_TRUE(anim);
  EXPECT_TRUE(anim_find_node(anim, "Arm"));
  anim_free(anim);
}

}  // namespace
