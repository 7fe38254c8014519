/*
 * Draws navaid brackets through a recording driver and compares the strokes it received. A test
 * makes a beacon, places the eye, sends "draw_overlay" and collects the strokes from rd.calls. The
 * recorder goes on collecting until it is cleared, so a test that draws more than once clears it
 * wherever only the newest drawing counts. The last test leaves the drawing aside and checks list
 * order, defaults and saved state.
 */
#include "Code/objects/navaid.h"

#include "game/view_fixture.h"

#include <vector>

namespace {

class Beacons : public View_scene {
protected:
    void SetUp() override
    {
        View_scene::SetUp();
        set_clip_and_view_window(0, 639, 0, 479);
    }
    // The position is written straight into the instance before the block is read, so keys need
    // only carry what the test is about.
    Object_id beacon(const char* keys, GVector pos = {0, 0, 0})
    {
        Object_id id = new_object(navaid_class);
        instance_of<sNavaid>(id)->pos = pos;
        read_block(id, keys);
        return id;
    }
    // The six strokes as the driver saw them: two sides (vertical lines),
    // then four ends (spans).
    struct Strokes {
        // A side holds {x, top, x, bottom}, an end holds {first x, last x, y}, each in the order
        // drawn.
        std::vector<std::vector<std::int64_t>> sides, ends;
        std::uint8_t green = 0;
    };
    // Takes in everything recorded since the last clear and passes over calls to other slots. The
    // green kept is that of the last stroke.
    Strokes strokes()
    {
        Strokes s;
        for (const Recorded_call& c : rd.calls) {
            if (c.slot == "drv_line")
                s.sides.push_back(c.args);
            else if (c.slot == "drv_span")
                s.ends.push_back(c.args);
            else
                continue;
            s.green = c.colour.green;
        }
        return s;
    }
};

TEST_F(Beacons, BracketsSitOnTheBeaconAndGrowAsTheViewerApproaches)
{
    struct Case {
        GVector eye;
        std::int32_t sx, sy, a;
    };
    // 1024 position units make one world unit. The half-size a is 1000 / distance, plus 4 when
    // that is below 96, and at least 10: at 20 units 50 + 4 = 54, at 200 units 5 + 4 = 9, raised
    // to 10.
    const Case cases[] = {
        {{0, 0, -10240}, 320, 240, 100},   // 10 units: 1000 / 10 is not below 96
        {{0, 0, -20480}, 320, 240, 54},    // 20 units
        {{0, 0, -204800}, 320, 240, 10},   // 200 units: 9 raised to 10
        {{-10240, 0, -20480}, 448, 240, 49},  // 22 units, off to the right
        {{0, 10240, -20480}, 320, 368, 49},   // below the viewer
    };
    Object_id n = beacon("( :active 1 )");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eye.x + c.eye.y + c.eye.z);
        place_eye(c.eye, identity_matrix);
        rd.clear();
        send0(n, "draw_overlay");
        const Strokes s = strokes();
        // The ends are 4 pixels long and point inwards from the sides, so the right pair starts at
        // r - 4 and the left pair at l.
        const std::int64_t l = c.sx - c.a, r = c.sx + c.a, t = c.sy - c.a, b = c.sy + c.a;
        EXPECT_EQ(s.sides, (std::vector<std::vector<std::int64_t>>{{l, t, l, b}, {r, t, r, b}}));
        EXPECT_EQ(s.ends, (std::vector<std::vector<std::int64_t>>{
                              {r - 4, r, t}, {r - 4, r, b}, {l, l + 4, t}, {l, l + 4, b}}));
        EXPECT_EQ(s.green, 20);
    }
}

TEST_F(Beacons, NarrowViewsHalveTheBrackets)
{
    struct Case {
        std::int32_t d, width, a;
    };
    // A width of 400 halves the size, 401 does not. Halving comes after the minimum of 10, so 5 is
    // the smallest result here.
    const Case cases[] = {{10, 640, 100}, {10, 400, 50}, {20, 401, 54}, {20, 400, 27},
                          {200, 400, 5},  {5000, 400, 5}, {5000, 640, 10}};
    for (const Case& c : cases)
        EXPECT_EQ(navaid_bracket_size(c.d, c.width), c.a) << c.d << " " << c.width;
    Object_id n = beacon("( :active 1 )", {0, 0, 20480});
    place_eye({0, 0, 0}, identity_matrix);
    // Only the width changes. The window set in SetUp still centres the view on 320, 240, so the
    // left side lies at 320 - 27.
    gscreen.width = 400;
    send0(n, "draw_overlay");
    EXPECT_EQ(strokes().sides[0], (std::vector<std::int64_t>{320 - 27, 240 - 27, 320 - 27, 240 + 27}));
}

TEST_F(Beacons, TheApproachColourNeedsTheViewerInFrontAndNear)
{
    struct Case {
        GVector eye;
        const GMatrix* look;
        const GMatrix* beacon_turn;
        std::int32_t radius;
        std::uint8_t green;
    };
    // The second case stands exactly 20 units away with a radius of 20, which shows that the
    // distance must be less than the radius.
    const Case cases[] = {
        {{0, 0, 20480}, &facing_back, &identity_matrix, 200, 30},      // in front, 20 units
        {{0, 0, 20480}, &facing_back, &identity_matrix, 20, 20},       // not inside the radius
        {{0, 0, -20480}, &identity_matrix, &identity_matrix, 200, 20},  // behind the beacon
        {{0, 0, 20480}, &facing_back, &along_x, 200, 20},              // beside its forward cone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eye.x + c.eye.z + c.radius);
        // A radius of 200 is the default, so that case leaves the key out and tests the default as
        // well.
        Object_id n = beacon(c.radius == 200 ? "( :active 1 )" : "( :active 1 :approach_radius 20 )");
        instance_of<sNavaid>(n)->orientation = *c.beacon_turn;
        place_eye(c.eye, *c.look);
        rd.clear();
        send0(n, "draw_overlay");
        const Strokes s = strokes();
        ASSERT_EQ(s.sides.size(), 2u);
        EXPECT_EQ(s.green, c.green);
    }
}

TEST_F(Beacons, NothingIsDrawnWhenOffOrOutOfSight)
{
    place_eye({0, 0, 0}, identity_matrix);
    Object_id off = beacon("( )", {0, 0, 20480});
    send0(off, "draw_overlay");
    Object_id behind = beacon("( :active 1 )", {0, 0, -20480});
    send0(behind, "draw_overlay");
    EXPECT_TRUE(strokes().sides.empty());
    // A border the brackets would reach into hides them.
    Object_id high = beacon("( :active 1 )", {0, 6400, 10240});
    send0(high, "draw_overlay");
    EXPECT_EQ(strokes().sides.size(), 2u);
    rd.clear();
    view_border = 1;
    send0(high, "draw_overlay");
    EXPECT_TRUE(strokes().sides.empty());
    send0(off, "activate");
    send0(off, "draw_overlay");
    EXPECT_EQ(strokes().sides.size(), 2u);
    send0(off, "deactivate");
    EXPECT_EQ(instance_of<sNavaid>(off)->active, 0);
}

TEST_F(Beacons, BeaconsJoinTheListAndKeepTheirStateLines)
{
    Object_id a = beacon("( :active 1 :approach_radius 350 )");
    Object_id b = beacon("( )");
    // New beacons join at the tail: the first made is next to the head, the last made is at prev.
    ASSERT_EQ(list_count(navaids_list), 2);
    EXPECT_EQ(static_cast<Object_id>(navaids_list->next->data), a);
    EXPECT_EQ(static_cast<Object_id>(navaids_list->prev->data), b);
    EXPECT_EQ(instance_of<sNavaid>(b)->approach_radius, 200);
    expect_round_trip(a);
    const sNavaid* copy = instance_of<sNavaid>(load_copy(a));
    EXPECT_EQ(copy->active, 1);
    EXPECT_EQ(copy->approach_radius, 350);
}

}  // namespace
