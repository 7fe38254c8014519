/*
 * Checks textured surfaces from their type file to the drawn polygon and to the objects that run
 * into them. A test writes a type file, defines the class from it, creates surfaces from key
 * blocks, and then alternates world_draw with animate_surface_types. Animation steps the shared
 * type records, and the next draw carries a changed cell into the texture corners of the surfaces
 * using that type. The type table, frame_time and current_environment are globals, so a test sets
 * the ones it depends on. The later tests send collision and entry messages directly and compare
 * speeds with the surface's limits.
 */
#include "Code/objects/surface.h"

#include "Code/objects/classdef.h"
#include "Code/objects/utils.h"
#include "framework/app_loop.h"
#include "game/world_objects_fixture.h"

#include <string>

namespace {

// Type 3 has pick 1 and a grid of 4 by 2 cells, and the drawing tests rely on those numbers. The
// comment line and the blank line are part of the sample because the reader has to pass over both.
const char* const types_text =
    "# type name across down cells delay mode pick\n"
    "1 water 4 4 16 10 0 0\n"
    "\n"
    "2 lava  2 2 4 20 1 0\n"
    "3 screen 4 2 8 10 0 1\n";

class Surfaces : public World_objects {
protected:
    void SetUp() override
    {
        // The base comes first, since the search path and the world used below are its own.
        World_objects::SetUp();
        data_spath = path;
        world_shape_ops.pick_level = shape_pick_level;
        old_frame_time = frame_time;
    }
    void TearDown() override
    {
        frame_time = old_frame_time;
        // The types live in a global table, so they are released here and the next test starts
        // without them.
        free_surface_types();
        data_spath = nullptr;
        World_objects::TearDown();
    }
    // Has to run before surface(), which needs surface_class. The file is written first because
    // defining the class reads it.
    void define(const char* text = types_text)
    {
        write(SURFACES_FILE, text);
        define_surface_class();
    }
    // The position is set directly, and the keys are then read by the object's own block reader,
    // so a bad key value stops in here.
    Object_id surface(const char* keys, GVector pos = {0, 0, 20000})
    {
        Object_id id = new_object(surface_class);
        instance_of<sSurface_object>(id)->pos = pos;
        read_block(id, keys);
        return id;
    }
    sSurface_object* of(Object_id id) { return instance_of<sSurface_object>(id); }
    std::int32_t old_frame_time = 0;
};

// The largest number is 3, so the table has three records although the file defines only two. The
// record for the gap exists but is marked with type -1, while numbers outside 1 to 3 get a null
// pointer.
TEST_F(Surfaces, ReadsTypesIntoATableAsLargeAsTheLargestNumber)
{
    define("# out of order, with a gap\n3 ice 2 1 2 5 7 0\n1 water 4 4 16 10 0 0\n");
    ASSERT_EQ(surface_type_count, 3);
    const sSurface_type* water = surface_type_record(1);
    EXPECT_EQ(water->type, 1);
    EXPECT_STREQ(water->name, "water");
    EXPECT_EQ(water->frames_across, 4);
    EXPECT_EQ(water->cell_count, 16);
    // The countdown starts at the full delay, not at zero, so the first cell is shown for a whole
    // delay.
    EXPECT_EQ(water->time_left, 10);
    EXPECT_EQ(surface_type_record(2)->type, -1);
    EXPECT_EQ(surface_type_record(3)->mode, 7);
    EXPECT_EQ(surface_type_record(0), nullptr);
    EXPECT_EQ(surface_type_record(4), nullptr);
}

TEST_F(Surfaces, ABadTypeFileStopsNamingTheLine)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // The upper limit for cells is across times down: 4 by 4 allows 16, 2 by 2 allows 4. Comment
    // lines count towards the reported line number. A minus sign already makes an item no number,
    // and the long name has 21 characters against a limit of 19.
    const Case cases[] = {
        {"1 water 0 4 16 10 0 0\n", "Can't have 0 frames across in surfaces.dat\n(line 1)"},
        {"#\n1 water 4 0 16 10 0 0\n", "Can't have 0 frames across in surfaces.dat\n(line 2)"},
        {"1 water 4 4 0 10 0 0\n", "surfaces.dat line 1: cell count 0 outside 1..16"},
        {"#\n1 water 2 2 5 10 0 1\n", "surfaces.dat line 2: cell count 5 outside 1..4"},
        {"1 averyveryverylongname 4 4 16 10 0 0\n",
         "surfaces.dat line 1: name averyveryverylongname longer than 19 characters"},
        {"1 water 4 4 16 10 0 0 9\n",
         "surfaces.dat line 1: 9 items where a type has 8 (type name across down cells delay mode pick)"},
        {"1 water 4 4 16 10 0\n",
         "surfaces.dat line 1: 7 items where a type has 8 (type name across down cells delay mode pick)"},
        {"0 water 4 4 16 10 0 0\n", "surfaces.dat line 1: type 0 outside 1..1000"},
        {"1 water 4 4 16 -10 0 0\n", "surfaces.dat line 1: item 6 (-10) is not a number"},
        {"1 water 4 x 16 10 0 0\n", "surfaces.dat line 1: item 4 (x) is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write(SURFACES_FILE, c.text);
        EXPECT_EQ(stop_message([] { read_surfaces_dat(); }), c.message);
    }
    std::filesystem::remove(dir + SURFACES_FILE);
    EXPECT_EQ(stop_message([] { read_surfaces_dat(); }), "Could not find surfaces file (surfaces.dat)");
}

TEST_F(Surfaces, TypesStepByTheirModeAndDelay)
{
    struct Case {
        const char* line;
        std::int32_t frame_time;
        std::vector<std::int32_t> cells;    // after each pass
        std::vector<std::int32_t> changed;  // after each pass
    };
    // In the first row a delay of 10 with 5 per pass steps at every second pass, and cell 3 wraps
    // to 0. Mode 1 runs back and forth: 1, 2, 1, 0. A single cell, or mode 9, stays at cell 0 but
    // still reports a change. A delay of 0 steps at every pass.
    const Case cases[] = {
        {"1 t 4 1 4 10 0 0", 5, {0, 1, 1, 2, 2, 3, 3, 0, 0, 1}, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1}},
        {"1 t 3 1 3 5 1 0", 5, {1, 2, 1, 0, 1, 2, 1}, {1, 1, 1, 1, 1, 1, 1}},
        {"1 t 2 1 2 5 1 0", 5, {1, 0, 1, 0}, {1, 1, 1, 1}},
        {"1 t 1 1 1 5 1 0", 5, {0, 0, 0}, {1, 1, 1}},
        {"1 t 2 2 4 5 9 0", 5, {0, 0, 0}, {1, 1, 1}},
        {"1 t 4 1 4 0 0 0", 2, {1, 2, 3, 0}, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        write(SURFACES_FILE, std::string(c.line) + "\n");
        // Reading again builds fresh records, so each case starts at cell 0 with a full countdown.
        // The record is looked up only after that.
        read_surfaces_dat();
        frame_time = c.frame_time;
        const sSurface_type* t = surface_type_record(1);
        for (std::size_t i = 0; i < c.cells.size(); ++i) {
            animate_surface_types();
            EXPECT_EQ(t->cell, c.cells[i]) << "pass " << i;
            EXPECT_EQ(t->changed, c.changed[i]) << "pass " << i;
        }
    }
}

// A quad facing the viewer, textured across the whole texture.
struct Quad {
    std::unique_ptr<Test_mesh> mesh = std::make_unique<Test_mesh>();
    sSurface texture{};
    // Declared after the mesh because it points into it: members are destroyed in reverse order,
    // so the shape goes first.
    std::unique_ptr<Test_shape> shape;
    Quad()
    {
        mesh->points = {{-1000, -1000, 0}, {1000, -1000, 0}, {1000, 1000, 0}, {-1000, 1000, 0}};
        mesh->add_polygon({0, 1, 2, 3}, {0, 0, -4096}, &texture, {{0, 0}, {65535, 0}, {65535, 65535}, {0, 65535}});
        mesh->finish();
        shape = std::make_unique<Test_shape>("water.fsd", &mesh->mesh);
    }
};

using Corners = std::vector<std::pair<std::int32_t, std::int32_t>>;

// Reads the first polygon of the shape being rendered, so the surface needs a render node, which
// means a world_draw beforehand.
Corners corners(const sSurface_object* s)
{
    const GPolygon* p = s->render_node->shape()->chain;
    Corners out;
    for (const GTexpair& t : p->tex)
        out.emplace_back(t.u, t.v);
    return out;
}

TEST_F(Surfaces, ASurfaceShowsItsTypesCellFromTheFrameAfterTheStep)
{
    define();
    Quad quad;
    Object_id id = surface("( :surface_type 3 )");
    of(id)->shape = &quad.shape->shape;
    sSurface_type* t = surface_type_record(3);
    // With pick 0 the surface follows the type's own cell. One unit of time is left against a
    // frame time of 5, so the next animation pass is certain to step from cell 4 to 5.
    t->pick = 0;
    t->cell = 4;
    t->time_left = 1;
    frame_time = 5;
    world_draw();
    ASSERT_NE(of(id)->render_node, nullptr);
    const Corners own = {{0, 0}, {65535, 0}, {65535, 65535}, {0, 65535}};
    EXPECT_EQ(corners(of(id)), own);  // the type has not stepped yet
    animate_surface_types();  // cell 5 of the 4 x 2 grid
    world_draw();
    // Cell 5 lies in column 5 % 4 = 1 and row 5 / 4 = 1. A column is 65536 / 4 = 16384 wide and a
    // row 65536 / 2 = 32768 high, and the far edges are one less than the next cell's start.
    const Corners cell5 = {{16384, 32768}, {32767, 32768}, {32767, 65535}, {16384, 65535}};
    EXPECT_EQ(corners(of(id)), cell5);
    animate_surface_types();  // no step this time: nothing is rewritten
    // Changes the cell without setting the changed flag. If drawing looked at the cell alone, the
    // corners would move to cell 0.
    t->cell = 0;
    world_draw();
    EXPECT_EQ(corners(of(id)), cell5);
}

TEST_F(Surfaces, TypeZeroAndRandomPicksStayInsideTheGrid)
{
    define();
    Quad quad, quad2;
    Object_id plain = surface("( )");
    of(plain)->shape = &quad.shape->shape;
    Object_id random = surface("( :surface_type 3 )", {3000, 0, 20000});
    of(random)->shape = &quad2.shape->shape;
    // Equal to the delay of type 3, so every animation pass steps and gives a new pick.
    frame_time = 10;
    for (int i = 0; i < 20; ++i) {
        world_draw();
        animate_surface_types();
    }
    world_draw();
    const Corners own = {{0, 0}, {65535, 0}, {65535, 65535}, {0, 65535}};
    EXPECT_EQ(corners(of(plain)), own);
    const auto c = corners(of(random))[0];
    // The picked cell is not predictable, so only its alignment is checked: u at a multiple of
    // 16384, v at the top of one of the two rows.
    EXPECT_EQ(c.first % 16384, 0);
    EXPECT_TRUE(c.second == 0 || c.second == 32768) << c.second;
}

TEST_F(Surfaces, ADormantSurfaceDropsItsNode)
{
    define();
    Quad quad;
    Object_id id = surface("( :inside_only )");
    of(id)->shape = &quad.shape->shape;
    current_environment = ENV_INSIDE;
    world_draw();
    EXPECT_NE(of(id)->render_node, nullptr);
    current_environment = ENV_SPACE;
    world_draw();
    EXPECT_EQ(of(id)->dormant, 1);
    EXPECT_EQ(of(id)->render_node, nullptr);
}

TEST_F(Surfaces, SlowObjectsCollideAndFastOnesPassThrough)
{
    define();
    Object_id s = surface("( :entry_speed 100 :damage_speed 40 :damping 0.5 )");
    Object_id craft = new_object(k_mobile_class);
    struct Case {
        std::int32_t speed;
        Msg solid;
    };
    // The limit itself already passes: 99 is solid, 100 is not.
    for (const Case& c : {Case{50, 1}, Case{99, 1}, Case{100, 0}, Case{150, 0}}) {
        k_mobile_of(craft)->speed = c.speed;
        EXPECT_EQ(send1(s, "treat_as_solid", craft), c.solid) << c.speed;
    }
    EXPECT_EQ(send1(s, "treat_as_solid", new_object(k_world_class)), 0);
}

// The entering side is the one whose offset to the surface, turned by its
// matrix, points along -z: with the surface unturned, the side of larger z.
TEST_F(Surfaces, OpenSesameHitsAndDampsWhatEnters)
{
    define();
    sClass* shot = new_class(sizeof(sK_mobile_class), "TestShot", sizeof(sK_mobile), k_mobile_class);
    add_methods(shot, {method("is_projectile", answer_one)});
    Object_id s = surface("( :damage_speed 40 :damping 0.5 )", {0, 0, 0});
    struct Case {
        sClass* cls;
        std::int32_t z, speed;
        std::int32_t strength, damping;  // after
    };
    // Damage is the speed above damage_speed: 100 - 40 = 60 leaves 940 of 1000. A damping of 0.5
    // is stored as 64, so 128 stands for 1.0.
    const Case cases[] = {
        {k_mobile_class, 2048, 100, 940, 64},  // entering: 60 damage, the surface's damping
        {k_mobile_class, 2048, 30, 1000, 64},  // too slow to be hurt
        {shot, 2048, 100, 1000, 64},           // projectiles are never hurt
        {k_mobile_class, -2048, 100, 1000, 0}, // leaving: damping off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.z * 1000 + c.speed);
        Object_id m = new_object(c.cls);
        sK_mobile* o = k_mobile_of(m);
        o->pos = {0, 0, c.z};
        o->speed = c.speed;
        o->strength = 1000;
        o->damping = 10;
        // Cleared for each case, so the flag checked below was set by this very call.
        of(s)->render_flags = 0;
        EXPECT_EQ(send1(s, "open_sesame", m), 1);
        EXPECT_EQ(o->strength, c.strength);
        EXPECT_EQ(o->damping, c.damping);
        EXPECT_EQ(of(s)->render_flags & EF_NOT_HIT, static_cast<std::int32_t>(EF_NOT_HIT));
    }
    EXPECT_EQ(send1(s, "close_sesame", 0), 0);
    EXPECT_EQ(of(s)->render_flags & EF_NOT_HIT, 0);
    // Event lists may name any object: one that does not move is left alone.
    Object_id wall = new_object(k_world_class);
    EXPECT_EQ(send1(s, "open_sesame", wall), 0);
    EXPECT_EQ(of(s)->render_flags & EF_NOT_HIT, 0);
}

TEST_F(Surfaces, ASurfaceTypeOutsideTheTableStops)
{
    define();
    for (const char* keys : {"( :surface_type 4 )", "( :surface_type -1 )"}) {
        SCOPED_TRACE(keys);
        const std::string m = stop_message([&] { surface(keys); });
        // rfind with position 0 tests only the start of the message, so the rest of the text is
        // left open.
        EXPECT_EQ(m.rfind("Illegal surface_type : ", 0), 0u) << m;
    }
    EXPECT_EQ(of(surface("( :surface_type 3 )"))->surface_type, 3);
}

TEST_F(Surfaces, StateLinesRoundTrip)
{
    define();
    // Three different values, so two fields swapped in saving or loading would show.
    Object_id s = surface("( :surface_type 2 :entry_speed 70 :damage_speed 30 )");
    expect_round_trip(s);
    const sSurface_object* copy = of(load_copy(s));
    EXPECT_EQ(copy->surface_type, 2);
    EXPECT_EQ(copy->entry_speed, 70);
    EXPECT_EQ(copy->damage_speed, 30);
}

}  // namespace
