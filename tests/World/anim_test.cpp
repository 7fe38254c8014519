/*
 * Checks keyframe animation on a four-point mesh: loading, setting the time, moving the points,
 * copying, saving state and callbacks. The tests load node trees from text files, drive them
 * through the root and read the results off the nodes or the shape's points. Times are in tenths
 * of a frame, so the ten-frame box animation has its last key at 100, and between its two keys the
 * body's x equals the time. A test releases its trees, copies included, with anim_free.
 */
#include "World/anim.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "shape_fixture.h"
#include "World/class.h"
#include "World/object.h"

namespace {

// Four points: two of the body, two of the lid.
const char* const box_shape = "1 ZRQShape 1 100 4 0 0 0 200 0 0 0 200 0 200 200 0 2 f 2 0 1 f 2 2 3";

// Body: x from 0 at frame 0 to 100 at frame 10 (file values halved);
// its lid turns about y from 0 to 90 degrees.
const char* const box_anim =
    "ZRQAnimation 1 2 0 10\n"
    "body \"Body\" 2 1  0 0 0\n"
    "0 0  0 0 0\n"
    "10 0  200 0 0\n"
    "10 End\n"
    "body.lid \"Lid\" 2 1  0 0 0\n"
    "0 2  0 0 0\n"
    "10 2  0 90 0\n"
    "-2 x\n";

class Anims : public Shape_folder {
 protected:
  void SetUp() override {
    Shape_folder::SetUp();
    write("box.fsd", std::string(box_shape));
    write("box.FKF", std::string(box_anim));
    shape = shape_find("box.fsd");
    ASSERT_TRUE(shape);
  }
  sShape* shape = nullptr;
};

// The lid is found by its quoted name, not by the dotted path that gives its place in the tree,
// and its points start after the body's two.
TEST_F(Anims, KeysInterpolateAndTimesWrap) {
  sAnim_node* root = anim_load(shape, "box.FKF");
  ASSERT_TRUE(root);
  EXPECT_STREQ(root->name, "Body");
  EXPECT_EQ(anim_frame_count(root), 10);
  EXPECT_EQ(anim_frame_count(nullptr), 1);
  sAnim_node* lid = anim_find_node(root, "Lid");
  ASSERT_TRUE(lid);
  EXPECT_EQ(lid->parent, root);
  EXPECT_EQ(lid->first_point, 2);

  struct Case {
    std::int32_t time, x, wrapped;
  };
  // A time of 110 or more comes down by whole lengths of 100 into 10 to 109, so 2000000005 becomes
  // 105, not 5, and x stays at the last key's 100. Negative times go up into 0 to 99: -20 becomes
  // 80.
  const Case cases[] = {
      {0, 0, 0},
      {5, 0, 5},       // within the key's own frame: the key's values
      {15, 15, 15},
      {50, 50, 50},    // half-way between the keys
      {100, 100, 100}, // at the last key
      {109, 100, 109}, // ten frames and nine tenths: not wrapped yet
      {110, 10, 10},   // eleven frames: wrapped by the frame count
      {-20, 80, 80},
      {2000000005, 100, 105},  // wrapped in one step, whatever the distance
      {-2000000000, 0, 0},
  };
  for (const Case& c : cases) {
    anim_set_time(root, c.time);
    EXPECT_EQ(root->position.x, c.x) << c.time;
    EXPECT_EQ(root->scale.x, 4096) << "no scale keys: the node keeps its size";
    EXPECT_EQ(root->time, c.wrapped) << c.time;
    EXPECT_EQ(root->frame, c.wrapped / 10) << c.time;
    EXPECT_EQ(lid->time, c.wrapped) << "children follow";
  }
  anim_free(root);
}

TEST_F(Anims, AppliedPointsFollowTheNodes) {
  sAnim_node* root = anim_load(shape, "box.FKF");
  ASSERT_TRUE(root);
  GElement* e = shape_pick_level_own_points(shape, GVector{0, 0, 0}, nullptr, nullptr);
  ASSERT_TRUE(e && e->shape() && e->shape()->points);
  anim_set_time(root, 100);
  anim_apply_points(root, e);
  // Body points moved 100 along x.
  EXPECT_EQ(e->shape()->points[0]->pos.x, 100);
  EXPECT_EQ(e->shape()->points[1]->pos.x, 200);
  // The lid's point (100, 100, 0) of the body frame turned a quarter about y.
  const GVector& p = e->shape()->points[3]->pos;
  // Turned about y, the lid's (100, 100, 0) gets x 0 and z 100 or -100; the body's shift then
  // brings x to 100. The check accepts either sign and two units of rounding.
  EXPECT_NEAR(std::abs(p.z), 100, 2);
  EXPECT_NEAR(p.x, 100, 2);
  remove_element(e);
  anim_free(root);
}

TEST_F(Anims, BadFilesStop) {
  struct Case {
    const char* text;
    const char* message;
  };
  // In order: a wrong leading word, a wrong version, a node a.b.c whose parent a.b is absent, a
  // second root, point counts above the mesh's four, an unknown key kind 7, and frames that are
  // too large: 300000000 frames are 3000000000 tenths, above the 32-bit limit of 2147483647.
  const Case cases[] = {
      {"Animation 1 1 0 10", "File 'bad.FKF' Not Shape Animation File"},
      {"ZRQAnimation 2 1 0 10", "Shape animation file is not version 1"},
      {"ZRQAnimation 1 2 0 10 a \"A\" 1 0 0 0 0 -2 x a.b.c \"C\" 1 0 0 0 0 -2 x", "Bad hierarchy definition"},
      {"ZRQAnimation 1 2 0 10 a \"A\" 1 0 0 0 0 -2 x b \"B\" 1 0 0 0 0 -2 x", "Bad hierarchy definition"},
      {"ZRQAnimation 1 1 0 10 a \"A\" 5 0 0 0 0 -2 x", "Bad hierarchy definition"},  // more points than the mesh
      {"ZRQAnimation 1 1 0 10 a \"A\" 2147483647 0 0 0 0 -2 x", "Bad hierarchy definition"},
      {"ZRQAnimation 1 1 0 10 a \"A\" 1 0 0 0 0 0 7 1 2 3 -2 x", "Unknown Keyframe ID in FKF file"},
      // Frames whose times in tenths would not fit.
      {"ZRQAnimation 1 1 0 300000000 a \"A\" 1 0 0 0 0 -2 x", "Bad hierarchy definition"},
      {"ZRQAnimation 1 1 0 10 a \"A\" 1 0 0 0 0 0 0 1 2 3 300000000 0 1 2 3 -2 x",
       "Unknown Keyframe ID in FKF file"},
  };
  for (const Case& c : cases) {
    write("bad.FKF", std::string(c.text));
    EXPECT_EQ(stop_of([&] { anim_load(shape, "bad.FKF"); }), c.message) << c.text;
  }
  // An absent file is no error: the answer is null and nothing stops.
  EXPECT_EQ(anim_load(shape, "missing.FKF"), nullptr);
}

// Halved, the file's x values are 0 at frame 0, 20 and then 40 at frame 5, and 40 at frame 10.
// Time 50 must give 40, the later twin, and time 70 lies between two equal keys. The span between
// the twins has no length to interpolate over.
TEST_F(Anims, TwoKeysOnOneFrameTakeTheLaterValues) {
  write("twin.FKF", std::string("ZRQAnimation 1 1 0 10 a \"A\" 4 2 0 0 0 "
                                "0 0 0 0 0 5 0 40 0 0 5 0 80 0 0 10 0 80 0 0 10 End"));
  sAnim_node* root = anim_load(shape, "twin.FKF");
  ASSERT_TRUE(root);
  anim_set_time(root, 50);
  EXPECT_EQ(root->position.x, 40);
  anim_set_time(root, 70);
  EXPECT_EQ(root->position.x, 40);
  anim_free(root);
}

TEST_F(Anims, SharedCopiesKeepTheSourceKeys) {
  sAnim_node* root = anim_load(shape, "box.FKF");
  ASSERT_TRUE(root);
  // With share 1 the copy points at the source's own keys; with 0 it gets keys of its own. Both
  // must play alike and be freed without taking the source's keys along.
  for (int share : {1, 0}) {
    sAnim_node* copy = anim_copy(root, share, 0);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->position_keys == root->position_keys, share == 1);
    anim_set_time(copy, 50);
    EXPECT_EQ(copy->position.x, 50);
    anim_free(copy);
  }
  anim_set_time(root, 50);
  EXPECT_EQ(root->position.x, 50) << "the source's keys outlive the copies";
  EXPECT_EQ(root->position_keys->use_count, 0);
  anim_free(root);
}

TEST_F(Anims, StateLinesRoundTrip) {
  sAnim_node* root = anim_load(shape, "box.FKF");
  ASSERT_TRUE(root);
  anim_set_time(root, 37);
  sAnim_node* lid = anim_find_node(root, "Lid");
  // The lid gets a time and a position that the animation would not give it at 37, so a load that
  // recomputed them instead of reading them would show.
  lid->flags = ANIM_TIME_SET | ANIM_TIME_IN_TENTHS | ANIM_POSITION_CHANGED;
  lid->time = 64;
  lid->position = GVector{7, 8, 9};
  {
    sfile* f = sfopen(current_dir_path, "state.txt", "w");
    ASSERT_TRUE(f);
    anim_save_state(root, f);
    sfclose(f);
  }
  sAnim_node* other = anim_load(shape, "box.FKF");
  sfile* f = sfopen(current_dir_path, "state.txt", "rb");
  ASSERT_TRUE(f);
  anim_load_state(other, f);
  sfclose(f);
  EXPECT_EQ(other->time, 37);
  EXPECT_EQ(other->position.x, 37);
  sAnim_node* other_lid = anim_find_node(other, "Lid");
  EXPECT_EQ(other_lid->time, 64);
  EXPECT_EQ(other_lid->position.x, 7);
  EXPECT_EQ(other_lid->position.z, 9);
  anim_free(root);
  anim_free(other);
}

TEST_F(Anims, StateTimesBeyondAnyAnimationAreBounded) {
  struct Case {
    const char* line;
    std::int32_t time;  // the root's, after the load
  };
  // The first number holds the flags: 1 gives a time in frames, so 7 becomes 70, and 17 adds the
  // mark for tenths, so 2000000000 is wrapped to 100.
  const Case cases[] = {
      {"1 300000000 2\n", 0},   // a frame beyond any animation: taken as unread
      {"1 7 2\n", 70},
      {"17 2000000000 2\n", 100},  // tenths: wrapped by the frame count
  };
  sAnim_node* root = anim_load(shape, "box.FKF");
  ASSERT_TRUE(root);
  for (const Case& c : cases) {
    write("state.txt", std::string(c.line));
    sfile* f = sfopen(current_dir_path, "state.txt", "rb");
    ASSERT_TRUE(f);
    anim_load_state(root, f);
    sfclose(f);
    EXPECT_EQ(root->time, c.time) << c.line;
    EXPECT_EQ(anim_find_node(root, "Lid")->time, c.time) << "handed down";
  }
  anim_free(root);
}

// A node callback that moves the time once.
std::int32_t callback_calls = 0;
// The record travels as a pointer inside the message. Only the first call changes the time, so a
// second call would show in the count.
Msg move_time(Object_id, Msg record) {
  auto* r = reinterpret_cast<sAnim_callback*>(record);
  ++callback_calls;
  if (callback_calls == 1) r->time = 80;
  r->value = 77;
  return 0;
}

TEST_F(Anims, CallbackThatMovesTheTimeReevaluatesOnce) {
  reset_object_table();
  sClass* cls = new_class(sizeof(sClass), "Aimer", 0, nullptr);
  ASSERT_TRUE(cls);
  add_method(cls, "aim", 2, move_time);
  Object_id id = new_object(cls);
  ASSERT_NE(id, 0);
  sAnim_node* root = anim_load(shape, "box.FKF");
  ASSERT_TRUE(root);
  // Without a method name, or without a node, the callback is refused with 0.
  EXPECT_EQ(anim_set_callback(root, "", "", id, 5), 0);
  EXPECT_EQ(anim_set_callback(nullptr, "", "aim", id, 5), 0);
  ASSERT_EQ(anim_set_callback(root, "", "aim", id, 5), 1);
  callback_calls = 0;
  // Time 20 is set, the callback changes it to 80, and the node is worked out again for 80 without
  // a second call.
  anim_set_time(root, 20);
  EXPECT_EQ(callback_calls, 1) << "a callback answering 0 is not called again";
  EXPECT_EQ(root->time, 80);
  EXPECT_EQ(root->position.x, 80);
  EXPECT_EQ(root->flags & (ANIM_TIME_SET | ANIM_TIME_IN_TENTHS), ANIM_TIME_SET | ANIM_TIME_IN_TENTHS);
  EXPECT_EQ(root->callback_value, 77);
  anim_free(root);
}

}  // namespace
