/*
 * Writes small star map files, loads them directly or through a draw call, and checks the parsed
 * stars or the drawing calls recorded in rd. Drawing loads the map on first use, and a refused
 * file is remembered until free_starmap, so the fixture frees the map before and after each test.
 * The software path emits pixel lists and the 3D path emits points; both skip stars by a step that
 * depends on the screen width.
 */
#include "Code/objects/starfield.h"

#include "Code/objects/utils.h"
#include "game/view_fixture.h"

#include <string>

namespace {

// "STARMAP 2" and eight octants, each given as its star lines.
std::string starmap(const std::vector<std::vector<std::string>>& octants)
{
    std::string s = "STARMAP 2\n";
    // The format needs all eight counts, so octants the caller leaves out are written as 0.
    for (std::size_t k = 0; k < 8; ++k) {
        const auto* stars = k < octants.size() ? &octants[k] : nullptr;
        s += std::to_string(stars ? stars->size() : 0) + "\n";
        if (stars)
            for (const std::string& line : *stars)
                s += line + "\n";
    }
    return s;
}

class Starfield : public View_scene {
protected:
    void SetUp() override
    {
        View_scene::SetUp();
        // Drops a map, or a remembered refusal, left by earlier code, so that the first load in
        // the test really reads its file.
        free_starmap();
        // A load with null arguments, and the one made by drawing, finds STARMAP_FILE in this
        // folder.
        data_spath = path;
        set_clip_and_view_window(4, 635, 4, 475);
    }
    void TearDown() override
    {
        free_starmap();
        data_spath = nullptr;
        View_scene::TearDown();
    }
    // The eye looks along the forward axis (third row) of the matrix.
    void look(const GMatrix& m) { place_eye({0, 0, 0}, m); }
};

TEST_F(Starfield, ReadsEachOctantsStars)
{
    write(STARMAP_FILE, starmap({{"-10 -20 -30 7"}, {}, {}, {}, {}, {}, {}, {"1 2 3 0", "4 5 6 9"}}));
    ASSERT_EQ(load_starmap(nullptr, nullptr), 1);
    EXPECT_EQ(starmap_loaded, 1);
    std::int32_t n = 0;
    const sStar* s = star_octant(0, &n);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(s[0].x, -10);
    EXPECT_EQ(s[0].z, -30);
    EXPECT_EQ(s[0].spare, 7);
    s = star_octant(7, &n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(s[1].y, 5);
    star_octant(3, &n);
    EXPECT_EQ(n, 0);
    // Index 8 is one past the last octant: it gives a null pointer and also sets the count to 0.
    EXPECT_EQ(star_octant(8, &n), nullptr);
    EXPECT_EQ(n, 0);
}

TEST_F(Starfield, RefusesBadFilesWithAReason)
{
    // Seven empty octants, so each case adds one more, before or after them, to make the full
    // eight.
    const std::string good_tail = "0\n0\n0\n0\n0\n0\n0\n";
    const std::string cases_text[] = {
        "STARMAP 1\n" + good_tail + "0\n",           // old version
        "STARMAPS 2\n" + good_tail + "0\n",          // wrong word
        "STARMAP 2\n-1\n" + good_tail,               // negative count
        "STARMAP 2\n100001\n" + good_tail,           // count beyond the bound
        "STARMAP 2\n" + good_tail + "2\n1 2 3 4\n5 6 7\n",  // short star line
        "STARMAP 2\n1\n1 2 40000 4\n" + good_tail,   // not a 16-bit value
        "STARMAP 2\n0\n0\n0\n",                      // octants missing
        "",                                          // empty
    };
    // Matched to the cases by index. The fifth case fails at octant 7 star 1 because the seven
    // empty octants come first and only its second star is short; the seventh holds counts for
    // octants 0 to 2, so octant 3 is missing.
    const char* reasons[] = {"Invalid Version 2 FSM", "STARMAP", "octant 0", "octant 0", "octant 7 star 1",
                             "octant 0 star 0",       "octant 3", "STARMAP"};
    for (std::size_t i = 0; i < std::size(cases_text); ++i) {
        SCOPED_TRACE(i);
        write("bad.fsm", cases_text[i]);
        EXPECT_EQ(load_starmap(path, "bad.fsm"), 0);
        EXPECT_EQ(starmap_loaded, 0);
        EXPECT_NE(std::string(starmap_error()).find(reasons[i]), std::string::npos) << starmap_error();
        for (std::int32_t k = 0; k < STARMAP_OCTANTS; ++k) {
            // Starts at -1 so that the 0 has to come from the call.
            std::int32_t n = -1;
            star_octant(k, &n);
            EXPECT_EQ(n, 0);
        }
    }
    EXPECT_EQ(load_starmap(path, "missing.fsm"), 0);
    EXPECT_NE(std::string(starmap_error()).find("cannot be opened"), std::string::npos);
}

TEST_F(Starfield, ARefusedFileIsNotReadAgainUntilFreed)
{
    write(STARMAP_FILE, "STARMAP 1\n");
    draw_starmap();
    EXPECT_EQ(starmap_loaded, 0);
    write(STARMAP_FILE, starmap({{}, {"0 0 1000 0"}}));
    draw_starmap();
    EXPECT_EQ(starmap_loaded, 0);  // one attempt: no read every frame
    EXPECT_TRUE(rd.of("drv_pixel_list").empty());
    free_starmap();
    draw_starmap();
    EXPECT_EQ(starmap_loaded, 1);
    EXPECT_EQ(rd.of("drv_pixel_list").size(), 1u);
}

TEST_F(Starfield, HalfOfTheStarColoursAreTinted)
{
    write(STARMAP_FILE, starmap({}));
    ASSERT_EQ(load_starmap(nullptr, nullptr), 1);
    for (std::int32_t i = 0; i < STAR_COLOURS; ++i) {
        SCOPED_TRACE(i);
        const sColour& c = *star_colour(i);
        EXPECT_EQ(c.flag, 255);
        const int white = (c.red == 255) + (c.green == 255) + (c.blue == 255);
        // The first 32 colours are pure white. After them i % 6 picks one or two channels to tint:
        // 32 gives 2, so at least two channels stay at 255, while 33 gives 3, so at least one
        // does. The check is a lower bound, since a tinted channel may still be 255.
        if (i < 32) {
            EXPECT_EQ(white, 3);
        } else {
            const int tinted = i % 6 < 3 ? 1 : 2;
            for (std::uint8_t v : {c.red, c.green, c.blue})
                EXPECT_GE(v, 192);
            EXPECT_GE(white, 3 - tinted);
        }
    }
}

// A star straight ahead lands on the projection centre; one behind the eye,
// and the octants behind, draw nothing.
TEST_F(Starfield, SoftwarePathDrawsVisibleStarsAsPixels)
{
    // Octant 7 faces the view but its star lies behind the eye, so that star has to be dropped on
    // its own. Octant 0 lies behind as a whole.
    write(STARMAP_FILE, starmap({{"-500 -500 -500 0"},
                                 {"0 0 1000 0", "0 0 1000 0", "-1000 0 1000 0"},
                                 {},
                                 {},
                                 {},
                                 {"1000 0 1000 0"},
                                 {},
                                 {"0 0 -1000 0"}}));
    look(identity_matrix);
    draw_starmap();
    EXPECT_EQ(stars_visible_octants(), 4);
    const auto batches = rd.of("drv_pixel_list");
    ASSERT_EQ(batches.size(), 2u);  // octant 1 (two of its stars drawn) and octant 5
    // The first number is the count, then come x and y pairs. A step of 2 keeps stars 0 and 2 of
    // octant 1; an x equal to minus the depth lands 256 pixels left of the centre, 320 - 256 = 64.
    EXPECT_EQ(batches[0].args, (std::vector<std::int64_t>{2, 320, 240, 64, 240}));
    EXPECT_EQ(batches[1].args, (std::vector<std::int64_t>{1, 576, 240}));
    EXPECT_EQ(batches[0].colour.red, 255);  // star 0's colour
}

TEST_F(Starfield, OctantsFacingAwayAreSkipped)
{
    // The view runs along x, so the four octants with positive x are ahead and the other four are
    // hidden. Each visible one holds a star and makes its own pixel list.
    write(STARMAP_FILE, starmap({{}, {}, {}, {}, {"1000 -1 -1 0"}, {"1000 -1 1 0"}, {"1000 1 -1 0"},
                                 {"1000 1 1 0"}}));
    look(along_x);
    draw_starmap();
    EXPECT_EQ(stars_visible_octants(), 4);
    EXPECT_EQ(free_starmap(), 4);  // the hidden count
    EXPECT_EQ(rd.of("drv_pixel_list").size(), 4u);
}

TEST_F(Starfield, NarrowViewsDrawFewerStars)
{
    std::vector<std::string> ahead(30, "0 0 1000 0");
    write(STARMAP_FILE, starmap({{}, ahead}));
    look(identity_matrix);
    struct Case {
        std::int32_t width, step, drawn;
    };
    // The step changes just above 320 and just above 200, so both sides of each limit are tried;
    // 30 stars give 15, 10 or 6.
    const Case cases[] = {{640, 2, 15}, {321, 2, 15}, {320, 3, 10}, {201, 3, 10}, {200, 5, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        gscreen.width = c.width;
        // Clears the calls of the previous width, so that exactly one batch is left to look at.
        rd.clear();
        draw_starmap();
        EXPECT_EQ(star_step, c.step);
        const auto batches = rd.of("drv_pixel_list");
        ASSERT_EQ(batches.size(), 1u);
        EXPECT_EQ(batches[0].args[0], c.drawn);
    }
}

TEST_F(Starfield, PointPathBatchesStarsAtTheFarPlane)
{
    // A step of 2 keeps 70 of the 140 stars, and a batch holds at most 65, which leaves 5 for the
    // second.
    std::vector<std::string> ahead(140, "10 -10 1000 0");
    write(STARMAP_FILE, starmap({{}, ahead}));
    look(identity_matrix);
    set_far_distance(10240000);
    draw_starmap_3d();
    const auto batches = rd.of("drv_points_3d");
    ASSERT_EQ(batches.size(), 2u);  // 70 kept: 65 and 5
    EXPECT_EQ(batches[0].args[0], 65);
    EXPECT_EQ(batches[1].args[0], 5);
    const GVertex& v = batches[0].vertices[0];
    EXPECT_EQ(v.x, 1282 + 10);
    // The star's y is -10 and the screen's is 10 more than the centre, so the vertical axis is
    // flipped.
    EXPECT_EQ(v.y, 962 + 10);
    EXPECT_EQ(v.z, 10240000 - 1024);
    EXPECT_EQ(v.colour, 0xFFFFFFFFu);
    EXPECT_EQ(v.specular, 0xFF000000u);
    EXPECT_TRUE(rd.of("drv_pixel_list").empty());
}

TEST_F(Starfield, NothingIsDrawnWithoutALiveViewObject)
{
    write(STARMAP_FILE, starmap({{}, {"0 0 1000 0"}}));
    // The file is good, so starmap_loaded staying 0 shows that drawing gives up before it tries to
    // load.
    set_viewer_object(0);
    draw_starmap();
    draw_starmap_3d();
    EXPECT_EQ(starmap_loaded, 0);
    EXPECT_TRUE(rd.of("drv_pixel_list").empty());
    EXPECT_TRUE(rd.of("drv_points_3d").empty());
}

}  // namespace
