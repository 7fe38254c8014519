#include "game/level_fixture.h"

#include "Code/actors/bodyship.h"
#include "Code/actors/ship.h"
#include "Code/actors/pickup.h"
#include "Code/actors/robot.h"
#include "Code/actors/robot_modes.h"
#include "Code/objects/camera.h"
#include "Code/objects/door.h"
#include "Code/objects/fdoor.h"
#include "Code/objects/kmobile.h"
#include "Code/objects/sounds.h"
#include "Code/objects/gamedef.h"
#include "Code/objects/movlight.h"
#include "Code/objects/movwall.h"
#include "Code/objects/room.h"
#include "Code/objects/volume.h"
#include "Code/objects/visual.h"
#include "Code/shell/gameinfo.h"
#include "Graph/texfile.h"
#include "tools/lib/level_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>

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
  wall block box -2 -5 210 2 5 214 ( :strength 5 )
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
    EXPECT_EQ(k_world_of(cell_object_id(getsym("block")->value))->strength, 5) << "the wall's block is passed through";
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
        {with("( :strength 5 )", "( :strength 5"), "test.lvl:17: a wall's parameter block is \"( ... )\" at the end of its line"},
        {with("214 ( :strength 5 )", "214 texture ( :strength 5 )"), "test.lvl:17: \"texture\" needs a value"},
        {with("floor slabs", "floor nothing"), "test.lvl:6: no texture \"nothing\""},
        {with("floor slabs", "floor slabs exclude shade"),
         "test.lvl:6: room \"start\" excludes no room or exclusion box \"shade\""},
        {with("texture slabs tiles 96 100 108\n", "texture slabs tiles 96 100 108\ntexture spare glow 1 2 3\nforce spare\n"),
         "test.lvl:7: texture \"spare\" is on no surface of the level"},
        {with("texture slabs tiles 96 100 108\n", "texture slabs tiles 96 100 108\n" + [] {
             std::string lines;
             for (int i = 0; i < 21; ++i)
                 lines += "force slabs\n";
             return lines;
         }()),
         "test.lvl:26: at most 20 textures are loaded with the level"},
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

// Options the demo levels' objects take from their sources, each read back
// from the made level: the reactor's camera sees the hall's haze and light
// (not the defaults), the haze is thick, the alarm light's colours jump, the
// spinner starts half way along its path and the lift at the top on its way
// down, the big fan cuts all it reaches, the passage's membrane rings as
// things go through it, the vault's door stands open until the craft is in,
// the yard's late health pack waits out its countdown, the sentry speaks with
// its own voice, the yard's watch keeps to the moving bridge, the upper
// hall's guards go back to their posts, the hall's guard looks only ahead
// but wakes to a blast further off, level 1's yard patrol is scarred and
// strafes without a pause, the platform's patrol stays in its box and the
// platform's delta breaks up as a husk; level 2's yard switch powers the
// yard's gate, wind and riding panel, its mire drags and clogs the booster
// but for its clear middle, its force screen gives out under fire and its
// energy by the core burns out; level 3's membrane is unseen and its vault
// gate pushes robots off only within 5 units; the hall's, the yard's and
// the orbit's cameras see by their rooms' light (and the orbit's from open
// space), the hall's sweeping lamp starts at the exit's end, the platform's
// signal on red, the passage's loose lamp swings and sputters, the vault's
// warning light flashes briefly, the dock's work lamp stutters on and the
// vault's haze is rust-red; level 2's store gives its box by its far corner
// and sizes.
Object_id level_object(const char* name)
{
    const sSymbol* s = getsym(name);
    return s && s->value.tag == CELL_OBJECT ? cell_object_id(s->value) : 0;
}

// The sounds the level's objects ask for by name, each given the number of
// its place in the list (from 1), and the ones played.
std::vector<std::string> sound_names;
std::vector<std::int32_t> sounds_played;
std::int32_t sound_number(const char* name)
{
    for (std::size_t i = 0; i < sound_names.size(); ++i)
        if (sound_names[i] == name)
            return std::int32_t(i + 1);
    sound_names.emplace_back(name);
    return std::int32_t(sound_names.size());
}

// The game clock's step and the environment set for a row's updates, put
// back as the row ends.
struct Step_clock {
    Step_clock(std::int32_t step, std::int32_t ms)
    {
        frame_step = step;
        frame_ms = ms;
        current_environment = ENV_INSIDE;
    }
    ~Step_clock()
    {
        frame_step = was_step;
        frame_ms = was_ms;
        current_environment = was_env;
    }
    const std::int32_t was_step = frame_step, was_ms = frame_ms, was_env = current_environment;
};

// The alpha bytes of the polygons of a whole-shape node.
std::set<int> shape_alpha_bytes(const GElement* node)
{
    std::set<int> alphas;
    if (node->state == E_SHAPE && node->shape())
        for (const GPolygon* p = node->shape()->chain; p; p = p->next)
            alphas.insert(p->colour.flag);
    return alphas;
}

// Frames of robots as the level runs them: the volumes act, then each robot
// is drawn and updated.
void robot_frames(std::initializer_list<Object_id> robots, int frames, bool volumes)
{
    for (const Object_id id : robots)
        robot_of(id)->is_active = 1;
    for (int frame = 0; frame < frames; ++frame) {
        if (volumes)
            update_volumes();
        for (const Object_id id : robots) {
            send_msg0(id, getsym("draw"));
            send_msg0(id, getsym("update"));
        }
    }
}

std::int64_t differing_pixels(const korv_test::RgbImage& a, const korv_test::RgbImage& b)
{
    std::int64_t n = 0;
    for (std::size_t i = 0; i + 2 < a.rgb.size() && i + 2 < b.rgb.size(); i += 3)
        n += a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2];
    return n;
}

TEST_F(Levels, TheDemoLevelsObjectsTakeTheirOptions)
{
    // A surface whose texture follows its normals in the view, on the axes
    // of the mask, looks different from the same surface with them cleared.
    auto expect_mirrored = [this](Object_id id, std::int32_t mask, GVector from) {
        sK_mobile* m = k_mobile_of(id);
        EXPECT_EQ(m->render_flags & (EF_GEN_U | EF_GEN_V), mask);
        const korv_test::RgbImage mirrored = frame_from(from);
        ASSERT_NE(m->render_node, nullptr);
        EXPECT_EQ(m->render_node->flags & (EF_GEN_U | EF_GEN_V), std::uint32_t(mask));
        m->render_flags &= ~mask;
        EXPECT_GT(differing_pixels(mirrored, frame_from(from)), 1000) << "the light in it does not move";
    };
    struct Case {
        const char* file;
        const char* object;
        std::function<void(Object_id)> check;
    };
    const Case cases[] = {
        {"demo2.dat", "reactor_cam",
         [](Object_id id) {
             const View_visuals* v = get_view_visuals(id);
             ASSERT_NE(v, nullptr);
             EXPECT_EQ(v->fog_on, 1);
             EXPECT_EQ(v->fog_start, 20480);
             EXPECT_EQ(v->fog_end, 102400);
             EXPECT_EQ(v->fog_density, 160);
             EXPECT_EQ((std::array<int, 4>{v->fog_colour.red, v->fog_colour.green, v->fog_colour.blue, v->fog_colour.flag}),
                       (std::array<int, 4>{90, 100, 120, 255}));
             EXPECT_EQ(v->sun, 1);
             EXPECT_EQ(v->environment, default_visuals.environment);
         }},
        {"demo2.dat", "reactor_alarm", [](Object_id id) { EXPECT_EQ(varlight_of(id)->jumps_colours, 1); }},
        {"demo2.dat", "reactor_lift",
         [](Object_id id) {
             // At its top point, going back down its two-point path.
             const sMovWall* w = movwall_of(id);
             EXPECT_EQ(w->current_point, 1);
             EXPECT_EQ(w->cycle_state, 1);
             EXPECT_EQ(w->pos.y, (-14 + 30) * 1024);
             EXPECT_LT(w->velocity.y, 0);
             const std::int32_t was_step = frame_step, was_env = current_environment;
             frame_step = 8 * 400;  // the whole way down in one step
             current_environment = ENV_INSIDE;
             send_msg0(id, getsym("update"));
             EXPECT_EQ(w->pos.y, -14 * 1024) << "not at the foot";
             EXPECT_EQ(w->current_point, 0);
             EXPECT_GT(w->velocity.y, 0) << "not on its way up again";
             frame_step = was_step;
             current_environment = was_env;
         }},
        {"demo2.dat", "reactor_fan",
         [](Object_id id) {
             // The fan door's disc covers every blade of the big fan.
             Object_id door = 0;
             for (sList_node* n = active_world_list()->next; n != active_world_list(); n = n->next)
                 if (const sF_doorFan* d = object_class(Object_id(n->data)) == f_doorfan_class
                                               ? f_doorfan_of(Object_id(n->data))
                                               : nullptr;
                     d && d->fan == id)
                     door = Object_id(n->data);
             ASSERT_NE(door, 0);
             const sShape* disc = world_part_of(door)->shape;
             const sShape* blades = world_part_of(id)->shape;
             ASSERT_NE(disc, nullptr);
             ASSERT_NE(blades, nullptr);
             EXPECT_STREQ(disc->name, "bigfan_poly.fsd");
             GVector disc_lo, disc_hi, blades_lo, blades_hi;
             shape_bounds_min(&disc_lo, disc);
             shape_bounds_max(&disc_hi, disc);
             shape_bounds_min(&blades_lo, blades);
             shape_bounds_max(&blades_hi, blades);
             EXPECT_LE(disc_lo.x, blades_lo.x);
             EXPECT_LE(disc_lo.y, blades_lo.y);
             EXPECT_GE(disc_hi.x, blades_hi.x);
             EXPECT_GE(disc_hi.y, blades_hi.y);
             EXPECT_GT(blades_hi.x, 5 * 1024) << "the small fan's blades";
         }},
        {"demo2.dat", "yard_patrol",
         [](Object_id id) {
             // It patrols round the stepping bridge wherever the bridge is.
             sRobot* r = robot_of(id);
             EXPECT_EQ(r->next_mode, ROBOT_PATROL);
             EXPECT_EQ((std::array<std::int32_t, 3>{r->patrol_box.x, r->patrol_box.y, r->patrol_box.z}),
                       (std::array<std::int32_t, 3>{10 * 1024, 4 * 1024, 10 * 1024}));
             send_msg0(id, getsym("first_time"));
             const Object_id bridge = level_object("yard_stepper");
             ASSERT_NE(bridge, 0);
             EXPECT_EQ(r->patrol_object, bridge);
             world_part_of(bridge)->pos.y += 12 * 1024;  // a step up
             r->mode = ROBOT_PATROL;
             robot_state_patrol(id);
             EXPECT_EQ(r->patrol_centre.y, world_part_of(bridge)->pos.y);
             EXPECT_EQ(r->patrol_centre.x, world_part_of(bridge)->pos.x);
         }},
        {"demo2.dat", "reactor_spinner",
         [](Object_id id) {
             EXPECT_EQ(movwall_of(id)->path_time, 200 * 8) << "half of its first 400 hundredths";
             EXPECT_EQ(movwall_of(id)->current_point, 0);
         }},
        {"demo3.dat", "passage_membrane",
         [](Object_id id) {
             // What moves through it passes unharmed, and it rings.
             const sF_door* d = f_door_of(id);
             ASSERT_NE(d, nullptr);
             EXPECT_EQ(d->open_hit, 0);
             EXPECT_EQ(d->b_hit, 0);
             static std::vector<std::int32_t> played;
             played.clear();
             // Headless, the sound registry gives no ids: a mark stands in for its one.
             const std::int32_t was_wang = game_sounds.wang_1;
             game_sounds.wang_1 = 77;
             shell_links.play_net_sound = [](std::int32_t, std::int32_t sound, Object_id, float, Object_id,
                                             std::int32_t) -> std::int32_t {
                 played.push_back(sound);
                 return 1;
             };
             const Object_id mover = new_object(k_mobile_class);
             instance_of<sMobile>(mover)->speed = 20;
             EXPECT_EQ(send_msg1(id, getsym("treat_as_solid"), mover), 0) << "it stopped a moving object";
             shell_links.play_net_sound = nullptr;
             game_sounds.wang_1 = was_wang;
             EXPECT_EQ(played, std::vector<std::int32_t>{77}) << "not the ring of \"wang_1.wav\"";
         }},
        {"demo3.dat", "vault_door",
         [](Object_id id) {
             // Open, nothing in the way, until the craft is in the vault.
             const sMorpDoor* d = morpdoor_of(id);
             ASSERT_NE(d, nullptr);
             EXPECT_EQ(d->state, DOOR_OPEN);
             EXPECT_EQ(d->changing, 0);
             EXPECT_EQ(d->autoclose_left, 0) << "it would shut by itself";
             EXPECT_STREQ(world_part_of(id)->shape->name, "leaves8_open.fsd");
             const Object_id shut = level_object("vault_shut");
             ASSERT_NE(shut, 0);
             const Object_id mover = new_object(k_mobile_class);
             send_msg1(shut, getsym("entry_action"), mover);
             EXPECT_EQ(d->target_state, DOOR_CLOSING);
             EXPECT_EQ(d->changing, 1);
             const Step_clock tenths(80, 100);  // a tenth of a second
             for (int tenth = 0; tenth < 30 && d->state != DOOR_CLOSED; ++tenth)
                 send_msg0(id, getsym("update"));
             EXPECT_EQ(d->state, DOOR_CLOSED) << "not shut in three seconds";
         }},
        {"demo3.dat", "upper_guard1",
         [](Object_id id) {
             // Back to its post once it loses the trail; it does not patrol before.
             const sRobot* r = robot_of(id);
             EXPECT_EQ((std::array<std::int32_t, 3>{r->patrol_centre.x, r->patrol_centre.y, r->patrol_centre.z}),
                       (std::array<std::int32_t, 3>{-20 * 1024, 65 * 1024, 215 * 1024}));
             EXPECT_NE(r->next_mode, ROBOT_PATROL);
             EXPECT_EQ(r->pursuit_level, 1);
         }},
        {"demo1.dat", "hall_sentry",
         [](Object_id id) {
             const sRobot* r = robot_of(id);
             const char* const names[ROBOT_SOUNDS] = {"snt_af.wav", "snt_wu.wav", "snt_hit.wav", "snt_kill.wav",
                                                      "robot.wav"};
             for (int i = 0; i < ROBOT_SOUNDS; ++i) {
                 EXPECT_STREQ(r->sound_names[i], names[i]);
                 EXPECT_EQ(r->sound_ids[i], sound_number(names[i])) << names[i];
             }
             sounds_played.clear();
             send_msg0(id, getsym("activate"));
             const Object_id shooter = new_object(k_mobile_class);
             send_msg2(id, getsym("hit"), shooter, 10);
             send_msg0(id, getsym("kill"));
             EXPECT_EQ(sounds_played, (std::vector<std::int32_t>{r->sound_ids[RS_WAKE], r->sound_ids[RS_HIT],
                                                                 r->sound_ids[RS_KILL]}));
         }},
        {"demo1.dat", "hall_guard",
         [](Object_id id) {
             // It sees the craft ahead of it, down the hall, but not behind it.
             sRobot* r = robot_of(id);
             EXPECT_EQ(r->sight_360, 0);
             const Object_id was_player = player_id;
             player_id = new_object(k_mobile_class);
             struct Sight {
                 std::int32_t z;  // the craft's, file units
                 std::int32_t all_round;
                 std::int32_t sees;
             };
             for (const Sight s : {Sight{270, 0, 1}, Sight{325, 0, 0}, Sight{325, 1, 1}}) {
                 world_part_of(player_id)->pos = {0, 0, s.z * 1024};
                 r->sight_360 = s.all_round;
                 r->can_see = 1 - s.sees;
                 r->next_sight_check = 0;
                 robot_frame_reset();
                 robot_sight_check(id, true);
                 EXPECT_EQ(r->can_see, s.sees) << "craft at z " << s.z << ", all round " << s.all_round;
             }
             player_id = was_player;
             // A blast 55 units off wakes it; one 65 off does not.
             EXPECT_EQ(r->activates_near_explosion, 60 * 1024);
             const Object_id bang = new_object(k_mobile_class);
             world_part_of(bang)->pos = {0, 0, (315 - 65) * 1024};
             send_msg1(id, getsym("spotted_explosion"), bang);
             EXPECT_LE(r->active, 0) << "woken from 65 units";
             world_part_of(bang)->pos.z = (315 - 55) * 1024;
             send_msg1(id, getsym("spotted_explosion"), bang);
             EXPECT_GT(r->active, 0) << "asleep through a blast 55 units off";
         }},
        {"demo1.dat", "yard_patrol",
         [](Object_id id) {
             // Scarred: 200 less than a fresh robot's armour finishes it. It
             // strafes without a pause.
             sRobot* r = robot_of(id);
             EXPECT_EQ(r->sporad_mode, 3);
             EXPECT_EQ(r->damage, 200);
             r->active = 1;
             r->mode = ROBOT_COMBAT;
             const Object_id shooter = new_object(k_mobile_class);
             send_msg2(id, getsym("hit"), shooter, robot_class_of(id)->max_damage - 200);
             EXPECT_NE(r->next_mode, ROBOT_DYING) << "all its armour taken";
             send_msg2(id, getsym("hit"), shooter, 1);
             EXPECT_EQ(r->next_mode, ROBOT_DYING);
         }},
        {"demo3.dat", "platform_patrol",
         [](Object_id id) {
             // Drawn to a point off its side of the platform, it stops at the
             // edge of its box; not held, it goes on.
             sRobot* r = robot_of(id);
             const Object_id box = level_object("platform_left");
             ASSERT_NE(box, 0);
             const Step_clock tenths(800, 100);  // a tenth of a second
             const auto was_active = robot_links.env_active;
             robot_links.env_active = [](Object_id, std::int32_t) -> std::int32_t { return 1; };
             const GVector start = r->pos;
             for (const bool held : {true, false}) {
                 send_msg0(id, getsym("first_time"));
                 EXPECT_EQ(r->restrict_volume, box);
                 if (!held)
                     r->restrict_volume = 0;
                 r->pos = r->prev = start;
                 r->active = r->is_active = 1;
                 r->mode = r->next_mode = ROBOT_PATROL;
                 r->mode_change_due = 0;
                 r->first_time_due = 0;
                 r->patrol_centre = {start.x + 40 * 1024, start.y, start.z};
                 r->patrol_box = {0, 0, 0};
                 r->leg_time = 0;
                 bool left = false;
                 for (int tenth = 0; tenth < 300 && !left; ++tenth) {
                     send_msg0(id, getsym("draw"));
                     send_msg0(id, getsym("update"));
                     left = !object_in_volume(id, box, 0);
                 }
                 EXPECT_EQ(left, !held) << (held ? "it left its box" : "it never reached the edge");
             }
             robot_links.env_active = was_active;
         }},
        {"demo3.dat", "platform_delta",
         [](Object_id id) {
             // Shot down, it takes its charred husk's shape.
             const sRobot* r = robot_of(id);
             ASSERT_NE(r->shatter_shape, nullptr);
             EXPECT_STREQ(r->shatter_shape->name, "flyer_husk.fsd");
             send_msg0(id, getsym("kill"));
             EXPECT_EQ(world_part_of(id)->shape, r->shatter_shape);
         }},
        {"demo1.dat", "yard_drop_health",
         [](Object_id id) {
             // Hidden for its thirty seconds, then there to be taken.
             sPickup* p = pickup_of(id);
             ASSERT_NE(p, nullptr);
             EXPECT_EQ(p->countdown, 24000);
             const std::int32_t was_step = frame_step, was_env = current_environment;
             frame_step = 800;  // a tenth of a second
             current_environment = ENV_INSIDE;
             for (int tenth = 1; tenth <= 30; ++tenth) {
                 send_msg0(id, getsym("update"));
                 ASSERT_TRUE(p->render_flags & EF_HIDDEN) << "shown after " << tenth << " tenths";
             }
             send_msg0(id, getsym("update"));
             EXPECT_FALSE(p->render_flags & EF_HIDDEN) << "still hidden after its countdown";
             frame_step = was_step;
             current_environment = was_env;
         }},
        {"demo2.dat", "yard_switch",
         [](Object_id id) {
             // Shot on, the switch powers the yard's gate open and starts the
             // cooling wind and the riding panel; shot off, it stops all three.
             // Nothing but the switch opens the gate.
             const sDoor* gate = door_of(level_object("yard_gate"));
             const sVolume* wind = volume_of(level_object("yard_wind"));
             const Object_id panel = level_object("yard_panel");
             ASSERT_NE(gate, nullptr);
             ASSERT_NE(wind, nullptr);
             ASSERT_NE(panel, 0);
             const Object_id gate_id = level_object("yard_gate");
             const Object_id air = new_object(k_mobile_class);
             k_mobile_of(air)->pos = wind->pos;
             k_mobile_of(air)->vflags = VOL_WIND;
             set_list_membership(air, LIST_VOLUME_TESTED);
             const Object_id shooter = new_object(k_mobile_class);
             const Step_clock tenths(80, 100);
             // A second of play: the gate's and the panel's updates and the
             // volumes' pass, the push of the wind on what stands in it.
             auto second = [&] {
                 k_mobile_of(air)->accel = {0, 0, 0};
                 for (int tenth = 0; tenth < 10; ++tenth) {
                     send_msg0(gate_id, getsym("draw"));
                     send_msg0(gate_id, getsym("update"));
                     send_msg0(panel, getsym("update"));
                     update_volumes();
                 }
                 return k_mobile_of(air)->accel.z;
             };
             send_msg0(gate_id, getsym("open"));
             const GVector panel_at = movwall_of(panel)->pos;
             EXPECT_EQ(second(), 0) << "the wind blows before the switch is on";
             EXPECT_EQ(gate->state, DOOR_CLOSED) << "opened without its power";
             EXPECT_EQ(movwall_of(panel)->pos.y, panel_at.y) << "the panel rides before the switch is on";
             struct Throw {
                 std::int32_t wind_on;
                 std::int32_t gate_state;
             };
             for (const Throw t : {Throw{1, DOOR_OPEN}, Throw{0, DOOR_CLOSED}}) {
                 SCOPED_TRACE(t.wind_on ? "switched on" : "switched off");
                 send_msg2(id, getsym("hit"), shooter, 10);
                 EXPECT_EQ(wind->on, t.wind_on);
                 const GVector before = movwall_of(panel)->pos;
                 const std::int32_t push = second();
                 EXPECT_EQ(push > 0, t.wind_on == 1) << "push " << push;
                 EXPECT_EQ(movwall_of(panel)->pos.y != before.y, t.wind_on == 1);
                 for (int tenth = 0; tenth < 30 && gate->state != t.gate_state; ++tenth) {
                     send_msg0(gate_id, getsym("draw"));  // its animation runs on what is drawn
                     send_msg0(gate_id, getsym("update"));
                 }
                 EXPECT_EQ(gate->state, t.gate_state);
             }
         }},
        {"demo2.dat", "yard_mire",
         [](Object_id id) {
             // The mire drags, and it takes the booster away; its clear
             // middle lifts the drag until the craft is back in the muck.
             static std::int32_t booster;
             static Object_id craft;
             const auto was_booster = shell_links.craft_booster;
             shell_links.craft_booster = [](Object_id o) { return o == craft ? &booster : nullptr; };
             craft = new_object(k_mobile_class);
             k_mobile_of(craft)->vflags = VOL_DAMPING | VOL_BOOSTER;
             set_list_membership(craft, LIST_VOLUME_TESTED);
             booster = 1;
             const GVector mid = world_part_of(id)->pos;
             struct Place {
                 std::int32_t dz;  // file units from the mire's middle
                 std::int32_t damping;
             };
             for (const Place at : {Place{-20, 0}, Place{-8, 102}, Place{0, 0}, Place{-8, 102}, Place{-20, 128}}) {
                 k_mobile_of(craft)->pos = {mid.x, mid.y, mid.z + at.dz * 1024};
                 update_volumes();
                 EXPECT_EQ(k_mobile_of(craft)->damping, at.damping) << at.dz << " units from the middle";
                 EXPECT_EQ(booster, at.dz == -20 && at.damping == 0 ? 1 : 0) << at.dz << " units from the middle";
             }
             shell_links.craft_booster = was_booster;
         }},
        {"demo2.dat", "gallery_screen",
         [](Object_id id) {
             // Shot with 2000 in all, it gives out; the passage's membrane
             // takes no harm.
             const Object_id shooter = new_object(k_mobile_class);
             send_msg2(id, getsym("hit"), shooter, 1999);
             EXPECT_FALSE(queued_for_kill(id)) << "gone before its 2000";
             send_msg2(id, getsym("hit"), shooter, 1);
             EXPECT_TRUE(queued_for_kill(id)) << "standing after 2000";
             EXPECT_EQ(f_door_of(id)->invincible, 0);
         }},
        {"demo3.dat", "passage_membrane",
         [](Object_id id) {
             // Unseen, and still the barrier it was: no shot harms it.
             const sF_door* d = f_door_of(id);
             EXPECT_TRUE(d->render_flags & EF_HIDDEN) << "drawn";
             const Object_id shooter = new_object(k_mobile_class);
             send_msg2(id, getsym("hit"), shooter, 100000);
             EXPECT_FALSE(queued_for_kill(id));
         }},
        {"demo3.dat", "vault_gate",
         [](Object_id id) {
             // The closed gate pushes robots off it within 5 units either
             // side; one 8 units off (in reach of a gate's usual 15) stays
             // unpushed.
             const Object_id robot = new_object(k_mobile_class);
             k_mobile_of(robot)->vflags = VOL_ROBGRAVITY;
             set_list_membership(robot, LIST_VOLUME_TESTED);
             const GVector at = world_part_of(id)->pos;
             for (const std::int32_t dz : {-8, -3, 3, 8}) {
                 k_mobile_of(robot)->pos = {at.x, at.y, at.z + dz * 1024};
                 k_mobile_of(robot)->velocity = {0, 0, 0};
                 update_volumes();
                 const std::int32_t vz = k_mobile_of(robot)->velocity.z;
                 if (dz == 3 || dz == -3)
                     EXPECT_EQ(vz > 0, dz > 0) << "not pushed away from " << dz << " units, vz " << vz;
                 else
                     EXPECT_EQ(vz, 0) << "pushed from " << dz << " units";
             }
         }},
        {"demo2.dat", "reactor_energy",
         [](Object_id id) {
             // There for the first minute of the level, then burnt out.
             const Step_clock seconds(800, 1000);
             for (int second = 1; second < 60; ++second) {
                 send_msg0(id, getsym("update"));
                 ASSERT_FALSE(queued_for_kill(id)) << "burnt out after " << second << " seconds";
             }
             EXPECT_FALSE(pickup_of(id)->render_flags & EF_HIDDEN);
             send_msg0(id, getsym("update"));
             EXPECT_TRUE(queued_for_kill(id)) << "still there after a minute";
         }},
        // The moving objects' own keys: the see-through force screen, the
        // pools' mirrored light, the vault's core shaded smooth, the passage's
        // lamp, the platform patrol in the wind, the old reactor guard, the
        // first space delta's rush and the vault guard's worth.
        {"demo2.dat", "gallery_screen",
         [this](Object_id id) {
             // The gallery shows through it: drawn translucent with its alpha
             // in every polygon, where an opaque one hides the far end.
             const sK_mobile* m = k_mobile_of(id);
             EXPECT_EQ(m->alpha_on, 1);
             EXPECT_EQ(m->alpha, 96);
             const korv_test::RgbImage through = frame_from({0, 0, 186});
             ASSERT_NE(m->render_node, nullptr);
             EXPECT_TRUE(m->render_node->flags & EF_TRANSLUCENT);
             EXPECT_EQ(shape_alpha_bytes(m->render_node), std::set<int>{96});
             k_mobile_of(id)->alpha = 255;
             k_mobile_of(id)->alpha_dirty = 1;
             EXPECT_NE(differing_pixels(through, frame_from({0, 0, 186})), 0) << "it looks no different opaque";
         }},
        {"demo3.dat", "platform_pool",
         [expect_mirrored](Object_id id) { expect_mirrored(id, EF_GEN_U | EF_GEN_V, {0, 60, 292}); }},
        {"demo2.dat", "yard_lava", [expect_mirrored](Object_id id) { expect_mirrored(id, EF_GEN_U, {110, -8, 285}); }},
        {"demo1.dat", "yard_pool", [expect_mirrored](Object_id id) { expect_mirrored(id, EF_GEN_V, {90, -4, 285}); }},
        {"demo3.dat", "vault_core",
         [this](Object_id id) {
             // The breach's core shades smooth by its points' normals, which
             // point out of the ball; down the middle of the ball its shade
             // changes in small steps, where faceted it jumps at each facet's
             // edge.
             sK_mobile* m = k_mobile_of(id);
             EXPECT_EQ(m->render_flags & EF_POINT_NORMALS, EF_POINT_NORMALS);
             const GVector eye{0, 8, 258};  // ten units before it, level with it
             const korv_test::RgbImage smooth = frame_from(eye);
             ASSERT_NE(m->render_node, nullptr);
             EXPECT_TRUE(m->render_node->flags & EF_POINT_NORMALS);
             ASSERT_EQ(m->render_node->state, E_SHAPE);
             for (const GPolygon* p = m->render_node->shape()->chain; p; p = p->next)
                 for (int i = 0; i < p->count; ++i) {
                     const GPoint* q = p->points[i];
                     const double out = (double(q->normal.x) * q->pos.x + double(q->normal.y) * q->pos.y +
                                         double(q->normal.z) * q->pos.z) /
                                        std::sqrt(double(q->pos.x) * q->pos.x + double(q->pos.y) * q->pos.y +
                                                  double(q->pos.z) * q->pos.z);
                     EXPECT_GT(out, 0.95 * 4096) << "a point's normal does not point out of the ball";
                 }
             // The largest step of red between neighbouring pixels of the ball
             // down the frame's middle column.
             auto largest_step = [](const korv_test::RgbImage& f) {
                 int largest = 0, rows = 0, last = -1;
                 for (int y = 0; y < f.height; ++y) {
                     const std::size_t i = std::size_t(y * f.width + f.width / 2) * 3;
                     const bool ball = f.rgb[i + 2] == 0 && f.rgb[i] > 2 * f.rgb[i + 1];
                     if (ball && last >= 0)
                         largest = std::max(largest, std::abs(f.rgb[i] - last));
                     rows += ball;
                     last = ball ? f.rgb[i] : -1;
                 }
                 EXPECT_GT(rows, 60) << "the ball is not in the middle of the frame";
                 return largest;
             };
             m->render_flags &= ~EF_POINT_NORMALS;
             const korv_test::RgbImage faceted = frame_from(eye);
             EXPECT_GT(differing_pixels(smooth, faceted), 1000) << "it shades no differently faceted";
             EXPECT_LE(largest_step(smooth), 12) << "a sharp step of shade between facets";
             EXPECT_GE(largest_step(faceted), 24) << "the facets of the ball are not told apart";
         }},
        {"demo3.dat", "passage_telltale",
         [](Object_id id) {
             // Dark, lit as the craft comes into the passage, dark again once
             // it has gone on into the vault or back to the dock.
             const sWorld* lamp = world_part_of(id);
             EXPECT_STREQ(lamp->shape->name, "swoff.fsd");
             const Object_id was_player = player_id;
             player_id = new_object(k_mobile_class);
             k_mobile_of(player_id)->vflags = VOL_MESSAGE;
             set_list_membership(player_id, LIST_VOLUME_TESTED);
             struct Step {
                 std::int32_t z;  // the craft's, file units
                 const char* shape;
             };
             for (const Step s : {Step{190, "swoff.fsd"}, Step{210, "swon.fsd"}, Step{232, "swon.fsd"},
                                  Step{260, "swoff.fsd"}, Step{225, "swon.fsd"}, Step{190, "swoff.fsd"}}) {
                 world_part_of(player_id)->pos = {0, 0, s.z * 1024};
                 update_volumes();
                 EXPECT_STREQ(lamp->shape->name, s.shape) << "craft at z " << s.z;
             }
             player_id = was_player;
         }},
        {"demo3.dat", "platform_patrol",
         [](Object_id id) {
             // Held still by its own drive, it is carried along the wind over
             // the platform's left side; without the wind's bit in its mask
             // it stays where it is.
             sRobot* r = robot_of(id);
             EXPECT_EQ(r->vflags & VOL_WIND, VOL_WIND);
             const Object_id wind = level_object("platform_wind");
             ASSERT_NE(wind, 0);
             GVector along{};
             const sWorld* w = world_part_of(wind);
             rotate_vector({0, 0, 4096}, along, w->matrix ? w->matrix : &w->orientation);
             const Step_clock frames(8, 10);
             const auto was_active = robot_links.env_active;
             robot_links.env_active = [](Object_id, std::int32_t) -> std::int32_t { return 1; };
             const GVector start = r->pos;
             std::int64_t carried[2] = {};
             for (const std::int32_t mask : {r->vflags, r->vflags & ~VOL_WIND}) {
                 r->vflags = mask;
                 r->pos = r->prev = start;
                 r->velocity = r->local_velocity = r->desired_velocity = {0, 0, 0};
                 robot_frames({id}, 500, true);
                 carried[mask & VOL_WIND ? 0 : 1] = (std::int64_t{r->pos.x - start.x} * along.x +
                                                     std::int64_t{r->pos.y - start.y} * along.y +
                                                     std::int64_t{r->pos.z - start.z} * along.z) / 4096;
             }
             robot_links.env_active = was_active;
             EXPECT_GT(carried[0], 2 * 1024) << "the wind carried it no more than two units in five seconds";
             EXPECT_EQ(carried[1], 0) << "the wind moved a robot whose mask leaves it out";
         }},
        {"demo2.dat", "reactor_guard2",
         [](Object_id id) {
             // Driven as its mate is, it gets to less than half its mate's speed.
             EXPECT_EQ(k_mobile_of(id)->damping, 96);
             const Object_id mate = level_object("reactor_guard1");
             ASSERT_NE(mate, 0);
             EXPECT_EQ(k_mobile_of(mate)->damping, 0);
             const Step_clock frames(8, 10);
             const auto was_active = robot_links.env_active;
             robot_links.env_active = [](Object_id, std::int32_t) -> std::int32_t { return 1; };
             std::int32_t speed[2] = {};
             for (const Object_id guard : {id, mate}) {
                 sRobot* r = robot_of(guard);
                 r->velocity = r->local_velocity = {0, 0, 0};
                 r->desired_velocity = {0, 0, 40};
                 robot_frames({guard}, 200, false);
                 speed[guard == id ? 0 : 1] = approx_length(r->velocity);
             }
             robot_links.env_active = was_active;
             EXPECT_EQ(speed[1], 40) << "the undamped guard did not reach its speed";
             EXPECT_LT(speed[0] * 2, speed[1]);
             EXPECT_GT(speed[0], 0);
         }},
        {"demo3.dat", "orbit_delta1",
         [](Object_id id) {
             // Its first frame out in space gives it a rush towards the way in
             // (-z) that its drive takes a second or so to stop; only the first.
             sRobot* r = robot_of(id);
             EXPECT_EQ(r->accel_applied, 1);
             EXPECT_EQ((std::array<std::int32_t, 3>{r->accel.x, r->accel.y, r->accel.z}),
                       (std::array<std::int32_t, 3>{0, 0, -76800}));
             const Step_clock frames(8, 10);
             current_environment = ENV_SPACE;
             const auto was_active = robot_links.env_active;
             robot_links.env_active = [](Object_id, std::int32_t) -> std::int32_t { return 1; };
             const GVector start = r->pos;
             robot_frames({id}, 1, false);
             EXPECT_LE(r->velocity.z, -590);
             EXPECT_EQ(r->accel_applied, 0);
             EXPECT_EQ(r->accel.z, 0);
             robot_frames({id}, 99, false);
             robot_links.env_active = was_active;
             EXPECT_LT(r->pos.z - start.z, -20 * 1024) << "it rushed less than 20 units in its first second";
             EXPECT_GT(r->velocity.z, -200) << "its drive did not slow it";
         }},
        {"demo3.dat", "vault_guard",
         [](Object_id id) {
             // Shot down, it adds ten robots' worth to the craft's score.
             const Object_id was_player = player_id;
             ASSERT_EQ(read_game_def("GAME.DEF"), 1);  // the craft's texts
             define_ship_class();
             define_bodyship_class();
             player_id = new_object(bodyship_class);
             sGameinfo* g = get_game_info(0);
             const std::uint32_t score = g->score, kills = g->kills;
             EXPECT_EQ(robot_of(id)->kill_type, 100);
             send_msg0(id, getsym("kill"));
             EXPECT_EQ(g->score - score, 100u);
             EXPECT_EQ(g->kills - kills, 1u);
             player_id = was_player;
             bodyship_reset_state();
             ship_reset_state();
             gamedef_reset_state();
         }},
        {"demo1.dat", "hall_cam",
         [](Object_id id) {
             // The hall's soft ambient light, no sun and no stars.
             const View_visuals* v = get_view_visuals(id);
             ASSERT_NE(v, nullptr);
             EXPECT_EQ((std::array<int, 3>{v->ambient, v->sun, v->stars}), (std::array<int, 3>{1, -1, -1}));
             EXPECT_EQ((std::array<int, 3>{v->sun_colour.red, v->sun_colour.green, v->sun_colour.blue}),
                       (std::array<int, 3>{150, 150, 165}));
         }},
        {"demo1.dat", "yard_cam",
         [](Object_id id) {
             const View_visuals* v = get_view_visuals(id);
             ASSERT_NE(v, nullptr);
             EXPECT_EQ((std::array<int, 2>{v->stars, v->sun}), (std::array<int, 2>{1, 1}));
             EXPECT_EQ((std::array<int, 3>{v->sun_colour.red, v->sun_colour.green, v->sun_colour.blue}),
                       (std::array<int, 3>{255, 245, 225}));
             EXPECT_EQ(v->environment, ENV_INSIDE);
         }},
        {"demo3.dat", "orbit_cam",
         [](Object_id id) {
             const View_visuals* v = get_view_visuals(id);
             ASSERT_NE(v, nullptr);
             EXPECT_EQ(v->environment, ENV_SPACE);
             EXPECT_EQ((std::array<int, 3>{v->stars, v->stardust, v->sun}), (std::array<int, 3>{1, 1, 1}));
         }},
        {"demo1.dat", "hall_sweep",
         [](Object_id id) {
             // At the exit's end of its sweep, on its way back to the middle.
             const sMovLight* m = movlight_of(id);
             EXPECT_EQ(m->point_index, 2);
             EXPECT_EQ(m->path_dir, -1);
             EXPECT_EQ((std::array<std::int32_t, 3>{m->pos.x, m->pos.y, m->pos.z}),
                       (std::array<std::int32_t, 3>{30 * 1024, 24 * 1024, 324 * 1024}));
         }},
        {"demo3.dat", "platform_signal",
         [](Object_id id) {
             const sVarLight* v = varlight_of(id);
             EXPECT_EQ(v->colour_index, 1);
             const sColour& c = light_of(v->light)->colour;
             EXPECT_EQ((std::array<int, 3>{c.red, c.green, c.blue}), (std::array<int, 3>{255, 40, 30})) << "not red";
         }},
        {"demo3.dat", "passage_lamp",
         [](Object_id id) {
             // Two colours of its own, each for a random moment; a swing of
             // two units to the sides, none up or down, starting out to the left.
             const sVarLight* v = varlight_of(id);
             EXPECT_EQ(v->rand_time, 1);
             ASSERT_EQ(v->colour_count, 2);
             EXPECT_EQ((std::array<int, 8>{v->colours[1].flag, v->colours[1].red, v->colours[1].green,
                                           v->colours[1].blue, v->colour_range[0], v->colour_range[1],
                                           v->colour_falloff[0], v->colour_falloff[1]}),
                       (std::array<int, 8>{0, 90, 60, 30, 8, 7, 0, FALLOFF_FLICKERING}));
             EXPECT_EQ((std::array<std::int32_t, 3>{v->rand_amp.x, v->rand_amp.y, v->rand_amp.z}),
                       (std::array<std::int32_t, 3>{2048, 0, 2048}));
             EXPECT_EQ(v->hop_from.x, v->pos.x - 2048);
             EXPECT_EQ(v->hop_to.x, v->pos.x);
         }},
        {"demo3.dat", "vault_warning",
         [](Object_id id) {
             const sVarLight* v = varlight_of(id);
             ASSERT_EQ(v->colour_count, 2);
             EXPECT_EQ((std::array<std::int32_t, 2>{v->colour_times[0], v->colour_times[1]}),
                       (std::array<std::int32_t, 2>{12, 60}));
         }},
        {"demo3.dat", "dock_worklamp",
         [](Object_id id) {
             // Off until its switch; a second and a half of stutter, half a
             // second at half strength.
             const sVarLight* v = varlight_of(id);
             EXPECT_EQ(v->on, 0);
             EXPECT_EQ(light_of(v->light)->on_count, 0);
             EXPECT_EQ((std::array<std::int32_t, 3>{v->motor_time, v->flash_time, v->motor_end}),
                       (std::array<std::int32_t, 3>{1, 150 * 8, 200 * 8}));
         }},
        {"demo3.dat", "vault_haze",
         [](Object_id id) {
             const sVisual* v = instance_of<sVisual>(id);
             EXPECT_EQ(v->fog, 1);
             EXPECT_EQ((std::array<int, 4>{v->fog_colour.flag, v->fog_colour.red, v->fog_colour.green,
                                           v->fog_colour.blue}),
                       (std::array<int, 4>{255, 150, 60, 40}));
             // What flies in sees by it; back in the dock the air is clear.
             const Object_id viewer = new_object(trailcam_class);
             const View_visuals* r = get_view_visuals(viewer);
             ASSERT_NE(r, nullptr);
             send_msg1(id, getsym("entry_action"), viewer);
             EXPECT_EQ(r->fog_on, 1);
             EXPECT_EQ((std::array<int, 3>{r->fog_colour.red, r->fog_colour.green, r->fog_colour.blue}),
                       (std::array<int, 3>{150, 60, 40}));
             Object_id clear = 0;
             for (Object_id v = 1; v <= object_highest_id(); ++v)
                 if (object_class(v) == visual_class && instance_of<sVisual>(v)->fog < 0)
                     clear = v;
             ASSERT_NE(clear, 0) << "no clear air";
             send_msg1(clear, getsym("entry_action"), viewer);
             EXPECT_EQ(r->fog_on, 0) << "the haze follows the craft out";
         }},
        {"demo2.dat", "reactor_haze",
         [](Object_id id) {
             // The reactor's haze stays in the reactor: the entry hall's air
             // and the yard's are clear.
             const Object_id viewer = new_object(trailcam_class);
             const View_visuals* r = get_view_visuals(viewer);
             ASSERT_NE(r, nullptr);
             for (const char* clear : {"yard_visual", "entry_visual"}) {
                 send_msg1(id, getsym("entry_action"), viewer);
                 EXPECT_EQ(r->fog_on, 1);
                 send_msg1(level_object(clear), getsym("entry_action"), viewer);
                 EXPECT_EQ(r->fog_on, 0) << "the haze follows the craft into " << clear;
             }
         }},
        {"demo2.dat", "store",
         [](Object_id id) {
             // The store's box is given by its far corner and sizes back from
             // it: the same box as two corners give.
             const sRoom* r = room_of(id);
             ASSERT_NE(r, nullptr);
             EXPECT_EQ((std::array<std::int32_t, 6>{r->box_min.x, r->box_min.y, r->box_min.z, r->box_max.x,
                                                    r->box_max.y, r->box_max.z}),
                       (std::array<std::int32_t, 6>{-10240, -5120, -10240, 10240, 5120, 10240}));
             EXPECT_EQ(point_in_room(id, {-25 * 1024 + 9000, -4000, 160 * 1024 - 9000}), 1);
             EXPECT_EQ(point_in_room(id, {-25 * 1024 + 11000, 0, 160 * 1024}), 0);
         }},
    };
    const auto was_find = shell_links.find_or_add_sound;
    const auto was_add = shell_links.add_object_sound;
    shell_links.find_or_add_sound = sound_number;
    shell_links.add_object_sound = [](Object_id, std::int32_t sound, float, std::int32_t, std::int32_t,
                                      std::int32_t, std::int32_t) -> std::int32_t {
        sounds_played.push_back(sound);
        return 1;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.object);
        load_level(c.file);
        const Object_id id = level_object(c.object);
        ASSERT_NE(id, 0);
        c.check(id);
        clear_level();
    }
    shell_links.find_or_add_sound = was_find;
    shell_links.add_object_sound = was_add;
}

// Frames of play of a twentieth of a second each, seen from a point (file
// units): the level's objects move, then the lights for the next frame are
// chosen; `seen` looks at them after each frame.
void play_frames(GVector eye, int frames, const std::function<void()>& seen)
{
    const Step_clock twentieths(40, 50);
    frame_time = 5;
    GMatrix m = identity_matrix;
    for (int f = 0; f < frames; ++f) {
        move_viewer(GVector{eye.x * 1024, eye.y * 1024, eye.z * 1024}, &m);
        world_update(frame_time);
        update_lights();
        seen();
    }
}

// The levels' lamps as the craft meets them, frame by frame: the dock's
// work lamp comes on with its switch, stuttering, at half strength, then
// full, and goes out at the next hit; the vault's warning light flashes red
// for a moment and stays dim five times as long; the passage's loose lamp
// swings about its fitting and sputters for moments of random length; the
// hall's sweeping lamp leaves the exit's end for the middle.
TEST_F(Levels, TheLevelsLampsChangeOverTheFramesOfPlayAndASwitchWorksTheDocksLamp)
{
    const auto object = [](const char* name) {
        const Object_id id = level_object(name);
        EXPECT_NE(id, 0) << name;
        return id;
    };
    {
        SCOPED_TRACE("dock");
        load_level("demo3.dat");
        const Object_id lamp = object("dock_worklamp"), sw = object("dock_lamp_switch");
        const Object_id light = movlight_of(lamp)->light;
        std::vector<int> reds;
        int unlit = 0;
        const auto watch = [&] {
            const sLight* l = light_of(light);
            reds.push_back(l->on_count > 0 && l->lit ? int(l->colour.red) : -1);
            unlit += l->lit == 0;
        };
        play_frames({-10, 0, 185}, 10, watch);
        EXPECT_EQ(unlit, 10) << "lit before its switch";
        reds.clear();
        send_msg2(sw, engine_sel.hit, 0, 100);
        play_frames({-10, 0, 185}, 60, watch);
        // A second and a half (30 frames) of stutter, half a second at half
        // strength, then full.
        const std::set<int> stutter(reds.begin(), reds.begin() + 28);
        EXPECT_EQ(stutter, (std::set<int>{0, 255})) << "not flashing on and off";
        EXPECT_EQ(std::set<int>(reds.begin() + 31, reds.begin() + 38), std::set<int>{127});
        EXPECT_EQ(std::set<int>(reds.begin() + 41, reds.end()), std::set<int>{255});
        const sColour full = light_of(light)->colour;
        EXPECT_EQ((std::array<int, 3>{full.red, full.green, full.blue}), (std::array<int, 3>{255, 255, 240}));
        send_msg2(sw, engine_sel.hit, 0, 100);
        unlit = 0;
        play_frames({-10, 0, 185}, 5, watch);
        EXPECT_EQ(unlit, 5) << "still lit when switched off";
        EXPECT_EQ(light_of(light)->on_count, 0);
        clear_level();
    }
    {
        SCOPED_TRACE("vault");
        load_level("demo3.dat");
        const Object_id light = movlight_of(object("vault_warning"))->light;
        std::vector<std::pair<int, int>> runs;  // red, frames
        play_frames({-8, 10, 280}, 100, [&] {
            const sLight* l = light_of(light);
            ASSERT_EQ(l->lit, 1);
            if (runs.empty() || runs.back().first != l->colour.red)
                runs.emplace_back(l->colour.red, 0);
            ++runs.back().second;
        });
        ASSERT_GE(runs.size(), 10u);
        for (std::size_t i = 1; i + 1 < runs.size(); ++i) {  // the whole runs
            const auto [r, frames] = runs[i];
            ASSERT_TRUE(r == 255 || r == 60) << r;
            if (r == 255)
                EXPECT_LE(frames, 3) << "a long flash";
            else
                EXPECT_GE(frames, 12) << "a short dark";
        }
        clear_level();
    }
    {
        SCOPED_TRACE("passage");
        load_level("demo3.dat");
        const sVarLight* v = varlight_of(object("passage_lamp"));
        const GVector fitting = v->points[0];
        std::set<std::int32_t> xs, zs, times;
        std::set<int> reds;
        play_frames({0, 0, 210}, 200, [&] {
            const sLight* own = light_of(v->light);
            EXPECT_EQ(own->lit, 1);
            // Two units, and the tenth of a swing it overshoots by in a frame.
            EXPECT_LE(std::abs(v->pos.x - fitting.x), 2048 + 410);
            EXPECT_LE(std::abs(v->pos.z - fitting.z), 2048 + 410);
            EXPECT_EQ(v->pos.y, fitting.y);
            EXPECT_EQ((std::array<std::int32_t, 3>{own->pos.x, own->pos.y, own->pos.z}),
                      (std::array<std::int32_t, 3>{v->pos.x, v->pos.y, v->pos.z}))
                << "the light left behind";
            xs.insert(v->pos.x);
            zs.insert(v->pos.z);
            times.insert(v->colour_time);
            reds.insert(own->colour.red);
        });
        EXPECT_GT(xs.size(), 20u) << "not swinging";
        EXPECT_GT(zs.size(), 20u) << "not swinging";
        EXPECT_GE(times.size(), 5u) << "its moments are not of random length";
        // The first moment is its whole 40 hundredths, the others shorter.
        EXPECT_TRUE(std::all_of(times.begin(), times.end(), [](std::int32_t t) { return t >= 1 && t <= 40; }));
        EXPECT_EQ(*reds.begin(), 90);
        EXPECT_EQ(*reds.rbegin(), 255);
        EXPECT_GT(reds.size(), 10u) << "not blending from one to the other";
        clear_level();
    }
    {
        SCOPED_TRACE("hall");
        load_level("demo1.dat");
        const sMovLight* m = movlight_of(object("hall_sweep"));
        std::vector<std::int32_t> xs;
        play_frames({0, 0, 300}, 60, [&] { xs.push_back(m->pos.x / 1024); });
        EXPECT_TRUE(std::is_sorted(xs.rbegin(), xs.rend())) << "not on its way from the exit";
        EXPECT_EQ(xs.front(), 30);
        EXPECT_LE(std::abs(xs.back()), 1) << "not in the middle after three seconds";
        clear_level();
    }
}

// Level 1's hall pillars glow with their own light: with the hall's lamps
// out, the left pillar's panels show the colours they show under the lamps,
// while the far wall beside them darkens; the same pillar without its glow
// darkens too.
TEST_F(Levels, TheHallsPillarsGlowWithTheirOwnLight)
{
    load_level("demo1.dat");
    const Object_id pillar = level_object("pillar1");
    ASSERT_NE(pillar, 0);
    std::vector<std::pair<sLight*, std::int32_t>> lamps;  // with their on counts
    for (sList_node* n = active_world_list()->next; n != active_world_list(); n = n->next)
        if (const sMovLight* m = movlight_of(Object_id(n->data)))
            if (sLight* l = light_of(m->light))
                lamps.emplace_back(l, l->on_count);
    ASSERT_FALSE(lamps.empty());
    // The mean difference of a channel over a part of two frames.
    struct Area {
        int x0, y0, x1, y1;
    };
    auto difference = [](const korv_test::RgbImage& a, const korv_test::RgbImage& b, Area r) {
        long sum = 0, count = 0;
        for (int y = r.y0; y < r.y1; ++y)
            for (int i = 3 * r.x0; i < 3 * r.x1; ++i, ++count)
                sum += std::abs(a.rgb[std::size_t(y * a.width * 3 + i)] - b.rgb[std::size_t(y * b.width * 3 + i)]);
        return double(sum) / double(count);
    };
    const Area pillar_area{0, 0, 40, 240}, wall_area{80, 20, 300, 140};
    const GVector eye{-4, 0, 250};  // in the hall, the pillar on the left of the far wall
    for (const bool glows : {true, false}) {
        SCOPED_TRACE(glows ? "glowing" : "its glow taken away");
        if (!glows) {
            k_world_of(pillar)->render_flags &= ~EF_UNLIT;
            remove_element(k_world_of(pillar)->render_node);  // its panels take the flags afresh
            k_world_of(pillar)->render_node = nullptr;
        }
        EXPECT_EQ((k_world_of(pillar)->render_flags & EF_UNLIT) != 0, glows);
        for (auto& [light, on] : lamps)
            light->on_count = on;
        const korv_test::RgbImage lit = frame_from(eye);
        for (auto& [light, on] : lamps)
            light->on_count = 0;
        const korv_test::RgbImage dark = frame_from(eye);
        EXPECT_GT(difference(lit, dark, wall_area), 5.0) << "the lamps do not reach the far wall";
        if (glows)
            EXPECT_EQ(difference(lit, dark, pillar_area), 0.0) << "the lamps change the pillar's colours";
        else
            EXPECT_GT(difference(lit, dark, pillar_area), 5.0) << "the pillar is not lit by the lamps";
    }
    clear_level();
}

// The reactor's haze volume is thick: the density its source gives.
TEST_F(Levels, TheReactorsHazeIsThick)
{
    load_level("demo2.dat");
    std::int32_t densities = 0;
    for (sList_node* n = volumes_list->next; n != volumes_list; n = n->next) {
        const Object_id id = Object_id(n->data);
        if (object_class(id) == visual_class && instance_of<sVisual>(id)->fog > 0) {
            EXPECT_EQ(instance_of<sVisual>(id)->fog_density, 160);
            ++densities;
        }
    }
    EXPECT_EQ(densities, 1) << "one hazy volume, the reactor's";
}

}  // namespace
