/*
 * Exercises small shared helpers: an integer-keyed hash table, string copies, file lookup, the
 * text form of a search path, shape bounds and the menu bar switch. The tests run on the
 * World_objects fixture, whose dir and path give the file test a place to work. Records for the
 * hash table come from block_alloc, and the size passed to remove and free matches that
 * allocation. The menu test swaps app_main_window for its own window and puts the old one back at
 * the end.
 */
#include "game/world_objects_fixture.h"

#include "Code/objects/utils.h"
#include "core/pool.h"
#include "framework/app.h"
#include "platform/menu.h"
#include "platform/window.h"

#include <cstring>

namespace {

using Utilities = World_objects;

TEST_F(Utilities, IntHashPutGetReplaceRemove)
{
    Int_hash* t = int_hash_new(7);
    ASSERT_NE(t, nullptr);
    auto rec = [](int v) {
        auto* p = static_cast<int*>(block_alloc(sizeof(int)));
        *p = v;
        return p;
    };
    int* a = rec(1);
    int* b = rec(2);
    int* c = rec(3);
    EXPECT_EQ(int_hash_put(t, 5, a), 1);
    EXPECT_EQ(int_hash_put(t, 12, b), 1);  // the same bucket as 5
    EXPECT_EQ(int_hash_get(t, 5), a);
    EXPECT_EQ(int_hash_get(t, 12), b);
    // 19 is 12 + 7, so it shares the bucket too: a miss has to compare keys, not just find the
    // bucket filled.
    EXPECT_EQ(int_hash_get(t, 19), nullptr);
    EXPECT_EQ(int_hash_put(t, 5, c), 1);  // replaced, one entry
    EXPECT_EQ(int_hash_get(t, 5), c);
    int_hash_remove(t, 5, sizeof(int));
    EXPECT_EQ(int_hash_get(t, 5), nullptr);
    EXPECT_EQ(int_hash_get(t, 12), b);
    int_hash_remove(t, 99, sizeof(int));  // absent: nothing
    // Replacing a with c did not release a, so the test frees it here.
    block_free(a, sizeof(int));
    int_hash_free(t, sizeof(int));
    EXPECT_EQ(int_hash_new(0), nullptr);
}

TEST_F(Utilities, StringsAndFiles)
{
    char* s = dup_string("hello");
    EXPECT_STREQ(s, "hello");
    free_string(s);
    EXPECT_EQ(dup_string(nullptr), nullptr);

    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // lookup.
    std::ofstream(dir + "here.dat") << "x";
    EXPECT_EQ(file_exists(path, "here.dat"), 1);
    EXPECT_EQ(file_exists(path, "gone.dat"), 0);
}

TEST_F(Utilities, SearchPathListing)
{
    spath p{};
    std::snprintf(p.directory, sizeof p.directory, "%s", "data/");
    EXPECT_STREQ(name_spath_roots(&p), "NO ROOTS DIR: <data/> ");
    p.roots = {"/opt/a", "/opt/b"};
    EXPECT_STREQ(name_spath_roots(&p), " Root: </opt/a>  Root: </opt/b>  DIR: <data/> ");
    std::string long_root(600, 'r');  // longer than any fixed buffer would hold
    p.roots = {long_root.c_str()};
    // A root adds 10 characters around its name, and the closing directory part is 14 long.
    EXPECT_EQ(std::strlen(name_spath_roots(&p)), 600u + 10 + 14);
    p.roots = {nullptr};
    EXPECT_EQ(stop_message([&] { name_spath_roots(&p); }), " data/,Root corrupt");
}

TEST_F(Utilities, ShapeBoundsOfTheLastLevel)
{
    auto near_level = Test_mesh::cube(1000);
    Test_mesh point;
    point.points = {{3, -4, 5}};
    point.add_polygon({0}, {0, 0, 4096});
    point.finish(2);
    Test_shape first("two.fsd", &near_level->mesh);
    Test_shape last("two.fsd", &point.mesh);
    first.shape.next = &last.shape;
    GVector lo{}, hi{};
    shape_bounds_min(&lo, &first.shape);
    shape_bounds_max(&hi, &first.shape);
    // The last shape in the chain decides, not the cube: 3, -4, 5 shifted by the mesh's 2 give 12,
    // -16, 20.
    EXPECT_EQ(lo.x, 12);
    EXPECT_EQ(lo.y, -16);
    EXPECT_EQ(hi.z, 20);
    // One point makes both corners equal.
    EXPECT_EQ(hi.x, lo.x);
}

TEST_F(Utilities, MenuBarHiddenTwiceKeepsTheMenuSavedOnce)
{
    ASSERT_TRUE(plat_video_init());
    Plat_window* w = plat_window_create("KorvUtilTest", "menu", 0, 0, 320, 240, PLAT_WS_OVERLAPPED, plat_default_proc);
    ASSERT_NE(w, nullptr);
    Plat_menu bar = plat_menu_create();
    plat_window_set_menu(w, bar);
    Plat_window* before = app_main_window;
    app_main_window = w;
    // Static, so the lambda below can count without a capture.
    static int sized = 0;
    sized = 0;
    shell_links.size_window_to_screen = [] { ++sized; };
    show_menu_bar(0);
    // The second hide finds no menu on the window; saving that would lose bar.
    show_menu_bar(0);
    EXPECT_EQ(plat_window_menu(w), 0);
    show_menu_bar(1);
    EXPECT_EQ(plat_window_menu(w), bar);
    EXPECT_TRUE(plat_window_menu_bar_shown(w));
    GConfig c;
    get_graphics_config(c);
    EXPECT_EQ(sized, (c.flags & GCF_FULL_SCREEN) ? 0 : 3);  // a window is sized again each time
    app_main_window = before;
    plat_window_destroy(w);
    plat_menu_destroy(bar);
}

}  // namespace
