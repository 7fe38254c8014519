#include "game/level_fixture.h"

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
#include "Code/objects/volume.h"
#include "Code/objects/visual.h"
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
// platform's delta breaks up as a husk.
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

TEST_F(Levels, TheDemoLevelsObjectsTakeTheirOptions)
{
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
