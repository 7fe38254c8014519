#include "game/level_fixture.h"

#include "Code/objects/gamedef.h"
#include "Code/shell/gameinfo.h"
#include "Graph/texfile.h"
#include "tools/lib/level_builder.h"

#include <algorithm>

namespace {

class Levels : public Level_run {
protected:
    // Builds the source text with the level tool into the scratch folder.
    bool build(const std::string& source, std::string& error)
    {
        write("test.lvl", source);
        tk::Level_build built;
        return tk::build_level(dir + "test.lvl", dir + "out", built, error);
    }
};

const char* const small_level = R"(# two rooms and a corridor
world small.dat
folder shapes/levels/Test
texture sheet plates 130 136 150
texture slabs tiles 96 100 108
room start box -10 -5 150 10 10 170 floor slabs
  opening z=170 -3 3 -5 3 link
  light lamp 0 5 160 Lamp
  object K_world marker 5 0 155 0 0 0 nil ( :strength 7 )
end
corridor link box -3 -5 170 3 3 190
  opening z=170 -3 3 -5 3 start
  opening z=190 -3 3 -5 3 round
end
room round prism -5 20 -20 190 20 190 30 220 0 240 -30 220
  opening z=190 -3 3 -5 3 link
  wall block box -2 -5 210 2 5 214
end
object K_world loose 0 0 215 0 0 0 nil ( )
)";

TEST_F(Levels, ASmallSourceBuildsALevelThatLoadsWithEachObjectInItsRoom)
{
    std::string error;
    ASSERT_TRUE(build(small_level, error)) << error;
    use_data_folder(dir + "out/");
    load_level("small.dat", "shapes/levels/Test");
    std::vector<Object_id> rooms;
    for (sList_node* n = rooms_list->next; n != rooms_list; n = n->next)
        rooms.push_back(static_cast<Object_id>(n->data));
    ASSERT_EQ(rooms.size(), 3u);
    EXPECT_EQ(room_of(rooms[0])->neighbour_count, 1) << "the start room meets the corridor";
    EXPECT_EQ(room_of(rooms[1])->neighbour_count, 2);
    struct Case {
        const char* name;
        std::size_t room;
    };
    const Case cases[] = {{"lamp", 0}, {"marker", 0}, {"block", 2}, {"loose", 2}};
    for (const Case& c : cases) {
        const sSymbol* s = getsym(c.name);
        ASSERT_EQ(s->value.tag, CELL_OBJECT) << c.name;
        const Object_id id = cell_object_id(s->value);
        EXPECT_EQ(find_room_containing(world_part_of(id)->pos), rooms[c.room]) << c.name;
    }
    EXPECT_EQ(k_world_of(cell_object_id(getsym("marker")->value))->strength, 7) << "the block is passed through";
    EXPECT_NE(world_part_of(rooms[2])->shape, nullptr);
    EXPECT_EQ(korv_test::compare_with_reference(frame_from({0, 0, 152}), "app/level_small.png"), "");
}

TEST_F(Levels, BadSourcesAreRefusedNamingTheLine)
{
    auto with = [](const std::string& from, const std::string& to) {
        std::string s = small_level;
        const std::size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return s.replace(at, from.size(), to);
    };
    struct Case {
        std::string source;
        const char* message;
    };
    const Case cases[] = {
        {with("  opening z=190 -3 3 -5 3 link\n", ""),
         "test.lvl:13: the opening to \"round\" has no matching opening in room \"round\""},
        {with("opening z=170 -3 3 -5 3 start", "opening z=170 -2 3 -5 3 start"),
         "test.lvl:7: the opening to \"link\" has no matching opening in room \"link\""},
        {with("prism -5 20 -20 190", "prism -5 20 -20 185"), "test.lvl:15: room \"round\" overlaps room \"link\""},
        {with("marker 5 0 155", "marker 50 0 155"), "test.lvl:9: the object is not inside room \"start\""},
        {with("loose 0 0 215", "loose 0 90 215"), "test.lvl:19: the object is not inside a room"},
        {with("opening z=190 -3 3 -5 3 round", "opening z=191 -3 3 -5 3 round"),
         "test.lvl:13: the opening is not on a wall of room \"link\""},
        {with("( :strength 7 )", "( :strength 7"), "test.lvl:9: an object's parameter block is \"( ... )\" at the end of its line"},
        {with("floor slabs", "floor nothing"), "test.lvl:6: no texture \"nothing\""},
        {with("floor slabs", "floor slabs exclude shade"),
         "test.lvl:6: room \"start\" excludes no room or exclusion box \"shade\""},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(build(c.source, error)) << c.message;
        EXPECT_EQ(error.substr(error.rfind('/') + 1), c.message);
        EXPECT_FALSE(std::filesystem::exists(dir + "out/small.dat")) << "nothing is written";
    }
}

// The demo levels and the front end, each seen from where the craft starts:
// the craft made for a level at (0, 0, 160), the front end's at (0, 0, 0), a
// network player at the arena's red end.
TEST_F(Levels, DataLevelsLoadWithTheCraftStartInTheFirstRoomAndDrawTheirReferenceFrames)
{
    struct Case {
        const char* file;
        const char* folder;  // of the level's shapes; none for the front end
        GVector start;  // file units
        GAngle heading;
        const char* reference;
    };
    const Case cases[] = {
        {"demo1.dat", "shapes/levels/Demo", {0, 0, 160}, 0, "app/level_demo1.png"},
        {"demo2.dat", "shapes/levels/Demo", {0, 0, 160}, 0, "app/level_demo2.png"},
        {"demo3.dat", "shapes/levels/Demo", {0, 0, 160}, 0, "app/level_demo3.png"},
        {"gui.dat", nullptr, {0, 0, 0}, 0, "app/level_gui.png"},
        {"arena1.dat", "shapes/levels/Arena", {380, 2, -130}, 0, "app/level_arena1.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(stop_message([&] { load_level(c.file, c.folder); }), "<no stop>");
        ASSERT_NE(rooms_list->next, rooms_list);
        const Object_id first = static_cast<Object_id>(rooms_list->next->data);
        EXPECT_EQ(point_in_room(first, GVector{c.start.x * 1024, c.start.y * 1024, c.start.z * 1024}), 1);
        EXPECT_EQ(korv_test::compare_with_reference(frame_from(c.start, c.heading), c.reference), "");
        clear_level();
    }
}

// Level 3 of the data folder loads the texture of its open space into the
// display as the level loads (its list "demo3.sat" beside the world file):
// the texture of the surfaces that fill the view when the craft comes out
// into the orbit, before any frame shows them. Levels 1 and 2 have no list
// and load nothing early.
TEST_F(Levels, LevelThreeLoadsItsOpenSpacesTextureWithTheLevel)
{
    static std::vector<std::string> loaded;
    ASSERT_EQ(read_game_def("GAME.DEF"), 1);
    const auto was = gfx_driver_slots.drv_load_texture;
    struct Case {
        std::uint32_t level;
        const char* file;
        std::vector<std::string> forced;  // names without case
    };
    const Case cases[] = {{1, "demo1.dat", {}}, {2, "demo2.dat", {}}, {3, "demo3.dat", {"void.sur"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        get_game_info(0)->episode = 1;
        get_game_info(0)->level = c.level;
        ASSERT_STREQ(level_file(1, std::int32_t(c.level)), c.file);
        load_level(c.file);
        loaded.clear();
        gfx_driver_slots.drv_load_texture = [](sSurface* t, std::int32_t mip) -> std::int32_t {
            std::string name = static_cast<const Texture_record*>(t->loader_record)->name;
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::tolower(ch); });
            loaded.push_back(name);
            return mip == 0;
        };
        force_texture_loading();
        gfx_driver_slots.drv_load_texture = was;
        EXPECT_EQ(loaded, c.forced);
        clear_level();
    }
    gamedef_reset_state();
}

}  // namespace
