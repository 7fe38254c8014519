// Lights: profiles, the setters' limits, the per-frame choice of the lights
// the renderer gets, following and dying owners, fall-off tables, state lines.

#include "game/world_objects_fixture.h"

#include "Code/objects/light.h"
#include "Code/objects/notices.h"
#include "Code/objects/utils.h"
#include "Graph/glight.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

namespace {

constexpr std::int32_t U = 1024;  // position units per file unit
// All four fields are equal, so the order in which the colour stores its channels does not matter
// here.
const sColour white{255, 255, 255, 255};

// Light profiles and the light list are global, so they have to be set up and cleared around each
// test in addition to the object world.
class Lights : public World_objects {
protected:
    void SetUp() override
    {
        World_objects::SetUp();
        reset_lights();
    }
    void TearDown() override
    {
        // This undoes the loading before the base fixture is taken down. data_spath was pointed at
        // the fixture's own path, so it must not stay set after that path is gone.
        free_light_profiles();
        data_spath = nullptr;
        World_objects::TearDown();
    }
    // The temporary stream is closed at the end of its statement, so the text is complete on disk
    // when load_light_profiles reads it.
    void write_profiles(const std::string& text)
    {
        std::ofstream(dir + "liprofs.dat") << text;
        data_spath = path;
        load_light_profiles();
    }
    // Makes a white light with no owner and no direction that does not follow anything. The shift
    // sets the reach, 255 << shift, so the default 8 gives 65280 units. The final 0 makes an
    // ordinary light that is recorded and saved, while tests that need an unrecorded one pass 1
    // there.
    Object_id light_at(std::int32_t x, std::int32_t priority, std::int32_t shift = 8)
    {
        return new_light(0, 1, 0, GVector{x, 0, 0}, white, shift, nullptr, FALLOFF_LINEAR, priority, 0);
    }
    // The view is rebuilt from the identity matrix on every call, so x is an absolute position and
    // does not add to the one before.
    void view_from(std::int32_t x)
    {
        viewer = identity_matrix;
        move_viewer({x, 0, 0}, &viewer);
    }
};

// Without a profile the lights that name one are never made: a missing or
// empty profile file says so on screen.
TEST_F(Lights, AMissingOrEmptyProfileFileIsSaidOnScreen)
{
    // A file with just blank lines counts as empty, and so does one whose line is short by a
    // number: the fourth text has six numbers after the name, where a profile needs seven.
    struct Case {
        const char* text;  // null: no file
        const char* notice;  // "" none
    } cases[] = {
        {nullptr, "The light profile file liprofs.dat is missing: the lights that name a profile are not made."},
        {"", "The light profile file liprofs.dat holds no profile: the lights that name a profile are not made."},
        {"\n  \n", "The light profile file liprofs.dat holds no profile: the lights that name a profile are not made."},
        {"Ship 1 255 255 255 8 0\n", "The light profile file liprofs.dat holds no profile: the lights that name a profile are not made."},
        {"Ship 1 255 255 255 8 0 1\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "no file");
        // Notices and the file are cleared first, because the check expects exactly one notice and
        // because the first case depends on there being no file.
        notices_reset_state();
        std::filesystem::remove(dir + "liprofs.dat");
        if (c.text)
            std::ofstream(dir + "liprofs.dat") << c.text;
        data_spath = path;
        load_light_profiles();
        if (*c.notice) {
            ASSERT_EQ(notice_count(), 1);
            EXPECT_STREQ(notice_text(0), c.notice);
        } else {
            EXPECT_EQ(notice_count(), 0) << notice_text(0);
            EXPECT_EQ(light_profile_count(), 1);
        }
    }
    // The last case leaves no notice of its own, but the list is global and is emptied for the
    // tests that follow.
    notices_reset_state();
}

// A light competes within its priority class, where the nearest to the view win. The limits of
// classes 0 to 2 add up to 1 + 4 + 2 = 7, so a single place of the eight is left for class 3 when
// the others are full.
TEST_F(Lights, ChoiceTakesClassLimitsByDistanceForEachViewPosition)
{
    // Fourteen lights along x (in file units) in the four priority classes.
    struct Placed {
        const char* name;
        std::int32_t x, priority;
    };
    const Placed placed[] = {
        {"A", 0, 0},   {"B", 100, 0},                                             // class 0, limit 1
        {"L1", 10, 1}, {"L2", 20, 1}, {"L3", 30, 1}, {"L4", 40, 1}, {"L5", 50, 1}, {"L6", 60, 1},  // limit 4
        {"M1", 5, 2},  {"M2", 70, 2}, {"M3", 80, 2},                              // limit 2
        {"N1", 15, 3}, {"N2", 25, 3}, {"N3", 35, 3},                              // limit 3, gets what is left
    };
    std::map<Object_id, std::string> names;
    // The lights are made in table order, and this matters: N3 is made last and wins the remaining
    // place even when N1 stands nearer.
    for (const Placed& p : placed)
        names[light_at(p.x * U, p.priority)] = p.name;

    struct Case {
        std::int32_t view_x;
        std::set<std::string> lit;
    };
    // Class 3 is chosen whole but only its first chosen light (the newest, N3)
    // fits in the eight.
    const Case cases[] = {
        {0, {"A", "L1", "L2", "L3", "L4", "M1", "M2", "N3"}},
        {60, {"B", "L3", "L4", "L5", "L6", "M2", "M3", "N3"}},
        {100, {"B", "L3", "L4", "L5", "L6", "M2", "M3", "N3"}},
        {20, {"A", "L1", "L2", "L3", "L4", "M1", "M2", "N3"}},
    };
    for (const Case& c : cases) {
        // The choice is made in update_lights, so the view has to be moved before that call.
        view_from(c.view_x * U);
        update_lights();
        std::set<std::string> lit;
        for (const auto& [id, name] : names)
            if (light_of(id)->lit)
                lit.insert(name);
        EXPECT_EQ(lit, c.lit) << "view at " << c.view_x;
        EXPECT_EQ(lights_lit_count(), 8);
        EXPECT_EQ(glights.count, 8) << "the renderer holds only this frame's lights";
    }
}

TEST_F(Lights, NearerCandidateReplacesFarthestAndSwitchedOffLightsAreNeverChosen)
{
    view_from(0);
    // Class 0 has a single place. The far light is made first and the near one second, so
    // whichever is looked at first, the nearer must end up with the place.
    const Object_id far0 = light_at(50 * U, 0), near0 = light_at(10 * U, 0);
    update_lights();
    EXPECT_TRUE(light_of(near0)->lit);
    EXPECT_FALSE(light_of(far0)->lit);

    // The light starts with an on count of 1, so the first message brings it to 0 and the second
    // must not take it below. A negative count would need more than one activation to light it
    // again.
    send0(near0, "deactivate");
    send0(near0, "deactivate");  // floors at 0
    EXPECT_EQ(light_of(near0)->on_count, 0);
    update_lights();
    EXPECT_FALSE(light_of(near0)->lit);
    EXPECT_TRUE(light_of(far0)->lit);

    // Behind the view, beyond its reach: out of view.
    const Object_id behind = new_light(0, 1, 0, GVector{0, 0, -300 * U}, white, 8, nullptr, 0, 1, 0);
    update_lights();
    EXPECT_FALSE(light_of(behind)->lit);
}

TEST_F(Lights, SettersKeepPriorityAndRangeInsideTheirTables)
{
    const Object_id l = light_at(0, 1);
    // The priority picks a class, so a value outside 0 to 3 would index past the tables. It is
    // limited in the setter, to 3 from above and to 0 from below.
    send1(l, "setpriority", 0x7FFFFFF0);  // an object id sent by a level, say
    EXPECT_EQ(light_of(l)->priority, 3);
    send1(l, "setpriority", -5);
    EXPECT_EQ(light_of(l)->priority, 0);
    // The range is a shift count, so even a small excess matters. It is held at the maximum of 20,
    // for which the reach is 255 x 1048576 = 267386880.
    send1(l, "setrange", 40);
    EXPECT_EQ(light_of(l)->range_shift, LIGHT_RANGE_SHIFT_MAX);
    view_from(0);
    update_lights();  // the reach 255 << 20 stays inside 64 bits and the renderer's limits
    EXPECT_TRUE(light_of(l)->lit);
}

TEST_F(Lights, FollowsItsOwnerAndDiesWithIt)
{
    const Object_id owner = new_object(k_mobile_class);
    k_mobile_of(owner)->pos = {5 * U, 6 * U, 7 * U};
    const GVector dir{0, 0, 4096};
    // The light is given the origin as its position and must be moved to the owner by the next
    // update. The direction is along the owner's own axes, and 4096 stands for a length of one.
    const Object_id l = new_light(owner, 1, 1, GVector{0, 0, 0}, white, 8, &dir, 0, 1, 0);
    EXPECT_EQ(find_object_light(owner), l);
    update_lights();
    EXPECT_EQ(light_of(l)->pos.x, 5 * U);
    EXPECT_EQ(light_of(l)->pos.z, 7 * U);
    EXPECT_EQ(light_of(l)->direction.z, 4096) << "the owner's forward axis";
    EXPECT_EQ(light_of(l)->record_pending, 1);

    // Destroying the owner sends nothing to the light. It is the next update that finds the owner
    // gone, destroys the light and takes it out of the list.
    destroy_object(owner);
    const Object_id other = light_at(0, 1);
    // An id in the list that is no light must be unlinked without being destroyed or read as a
    // light. The ordinary light made just before has to survive the same walk.
    list_push_head(static_cast<std::uintptr_t>(controller), lights_list);  // not a light: unlinked
    update_lights();
    EXPECT_EQ(light_of(l), nullptr);
    EXPECT_FALSE(list_contains(static_cast<std::uintptr_t>(l), lights_list));
    EXPECT_TRUE(list_contains(static_cast<std::uintptr_t>(other), lights_list));
    EXPECT_FALSE(list_contains(static_cast<std::uintptr_t>(controller), lights_list));
}

TEST_F(Lights, FalloffTablesOfEachKindAndPhase)
{
    struct Case {
        std::int32_t kind, phase, entry, value;
    };
    // The linear table holds 255 - i. The steep one falls twice as fast, 255 - 2 x 100 = 55, and
    // the steeper one four times, 255 - 4 x 50 = 55, and both stop at 0. The pulsing rows fit the
    // linear value divided by phase + 1: (255 - 55) / 2 = 100 in phase 1 and 255 / 16 = 15 in
    // phase 15. The unknown kind 9 falls back to linear.
    const Case cases[] = {
        {FALLOFF_LINEAR, 0, 0, 255},   {FALLOFF_LINEAR, 0, 255, 0},  {FALLOFF_STEEP, 0, 100, 55},
        {FALLOFF_STEEP, 0, 200, 0},    {FALLOFF_STEEPER, 0, 50, 55}, {FALLOFF_STEEPER, 0, 100, 0},
        {FALLOFF_PULSING, 0, 0, 255},  {FALLOFF_PULSING, 15, 0, 15}, {FALLOFF_PULSING, 1, 55, 100},
        {FALLOFF_FLICKERING, 3, 0, 255}, {9, 0, 10, 245},
    };
    for (const Case& c : cases)
        EXPECT_EQ(light_falloff_table(c.kind, c.phase)[c.entry], c.value) << c.kind << " " << c.entry;
    // The flicker tables are tested by their bounds and not by exact values: an entry may be
    // brighter than the linear table but never darker, and never above 255.
    for (int k = 0; k < LIGHT_PHASES; ++k)
        for (int i = 0; i < FALLOFF_ENTRIES; ++i) {
            const std::int32_t v = light_falloff_table(FALLOFF_FLICKERING, k)[i];
            ASSERT_GE(v, 255 - i);
            ASSERT_LE(v, 255);
        }
    const std::int32_t start = light_phase();
    for (int f = 0; f < LIGHT_PHASES; ++f)
        update_lights();
    EXPECT_EQ(light_phase(), start) << "a pulsing light is back at its table after 16 frames";
}

TEST_F(Lights, ProfilesReadExactNamesAndStopAtALongOrBadLine)
{
    // After the name come the on count, the colour's flag, red, green, blue, the range shift and
    // the fall-off kind. The 150-character name is too long to store, so reading ends there and
    // the well-formed line after it is not reached.
    write_profiles("Lamp 1 0 255 200 100 9 0\n"
                   "Pulse 2 7 10 20 30 40 3\n" +
                   std::string(150, 'x') + " 1 0 1 2 3 8 0\n"
                   "After 1 0 1 1 1 8 0\n");
    ASSERT_EQ(light_profile_count(), 2) << "the long name ends the table, nothing overruns";
    Light_profile p{};
    ASSERT_EQ(find_light_profile("Pulse", &p), 1);
    EXPECT_EQ(p.on_count, 2);
    EXPECT_EQ(p.colour.flag, 7);
    EXPECT_EQ(p.colour.red, 10);
    EXPECT_EQ(p.colour.blue, 30);
    EXPECT_EQ(p.range_shift, LIGHT_RANGE_SHIFT_MAX) << "40 is clamped";
    // Without a place to copy the profile to, the lookup answers 0 even though the name exists.
    EXPECT_EQ(find_light_profile("Pulse", nullptr), 0);
    EXPECT_EQ(find_light_profile("lamp", &p), 0) << "profile names keep their case";
    EXPECT_EQ(new_light_from_profile("LAMP", 0, 0, GVector{0, 0, 0}, nullptr, 1, 0), 0);
    // The priority is limited on this path too, from 7 to 3. The profile field holds the place in
    // the table, and Lamp was read first.
    const Object_id l = new_light_from_profile("Lamp", 0, 0, GVector{0, 0, 0}, nullptr, 7, 0);
    ASSERT_NE(l, 0);
    EXPECT_EQ(light_of(l)->profile, 0);
    EXPECT_EQ(light_of(l)->colour.green, 200);
    EXPECT_EQ(light_of(l)->priority, 3);
}

TEST_F(Lights, DemoProfilesHoldTheNamedOnes)
{
    // This reads the data file from the source tree and not one written by the test. copy_file
    // fails if the target exists, so the test directory must not hold a liprofs.dat yet.
    std::filesystem::copy_file(KORV_SOURCE_DIR "/data/liprofs.dat", dir + "liprofs.dat");
    data_spath = path;
    load_light_profiles();
    Light_profile p{};
    for (const char* name : {"DefSun", "Ship", "GuiShip", "Bright", "Lamp", "Muzzle", "Red"})
        EXPECT_EQ(find_light_profile(name, &p), 1) << name;
}

// The :light key of a mobile object takes either the name of a profile or the word Custom followed
// by the values themselves. In both forms the new light belongs to the object and follows it.
TEST_F(Lights, MovingObjectLightKeyReadsProfilesAndCustomValues)
{
    write_profiles("Lamp 1 0 255 200 100 9 2\n");
    struct Case {
        const char* block;
        bool made;
        std::int32_t falloff, range, has_direction, red;
    };
    // A name in the wrong case makes no light and does not stop the reading. In the Custom rows
    // the range 99 is limited to the maximum, and a direction of three zeros means that the light
    // has none.
    const Case cases[] = {
        {"( :light Lamp )", true, 2, 9, 0, 255},
        {"( :light lamp )", false, 0, 0, 0, 0},
        {"( :light Custom 1 3 0 10 20 30 12 0 0 0 )", true, 3, 12, 0, 10},
        {"( :light Custom 1 1 0 10 20 30 99 0 4096 0 )", true, 1, LIGHT_RANGE_SHIFT_MAX, 1, 10},
    };
    for (const Case& c : cases) {
        const Object_id owner = new_object(k_mobile_class);
        k_mobile_of(owner)->pos = {3 * U, 0, 0};
        read_block(owner, c.block);
        const Object_id l = find_object_light(owner);
        ASSERT_EQ(l != 0, c.made) << c.block;
        if (!l)
            continue;
        const sLight* s = light_of(l);
        EXPECT_EQ(s->falloff, c.falloff) << c.block;
        EXPECT_EQ(s->range_shift, c.range) << c.block;
        EXPECT_EQ(s->has_direction, c.has_direction) << c.block;
        EXPECT_EQ(s->colour.red, c.red) << c.block;
        EXPECT_EQ(s->follow, 1);
        // No update has run since the block was read, so the light must have been placed at its
        // owner when it was made.
        EXPECT_EQ(s->pos.x, 3 * U);
    }
}

TEST_F(Lights, StateLinesRoundTripAndUnrecordedLightsAreNotRestored)
{
    const GVector dir{0, 4096, 0};
    // The colour is initialised as blue, green, red, flag but written to the file as red, green,
    // blue, flag. This is why 4 5 6 7 is looked for below as 6 5 4 7.
    const Object_id l = new_light(0, 2, 0, GVector{1, -2, 3}, sColour{4, 5, 6, 7}, 9, &dir, 3, 2, 0);
    expect_round_trip(l);
    save(l);
    EXPECT_NE(read_text("state.txt").find("\n6 5 4 7\n"), std::string::npos) << "red green blue flag";

    const Object_id gone = new_light(0, 1, 0, GVector{0, 0, 0}, white, 8, nullptr, 0, 1, 1);
    // Saving an unrecorded light must still give text that can be loaded, but the load leaves no
    // live object under the new id.
    save(gone);
    const Object_id copy = load_copy(gone);
    EXPECT_EQ(object_instance(copy), nullptr);
}

TEST_F(Lights, LoadingWithoutALightsListDoesNotCrashOrDuplicate)
{
    const Object_id l = light_at(0, 1);
    save(l);
    sList_node* kept = lights_list;
    lights_list = nullptr;  // as the state loader leaves it
    // The copy must come to life even though there is no list to put it in, and it must not be
    // added to the old list behind the caller's back.
    const Object_id copy = load_copy(l);
    EXPECT_NE(light_of(copy), nullptr);
    lights_list = kept;
    EXPECT_FALSE(list_contains(static_cast<std::uintptr_t>(copy), lights_list));
    // With the list back, loading the same light twice lists it once.
    for (int i = 0; i < 2; ++i) {
        sfile* f = sfopen(path, "state.txt", "r");
        char cls[64];
        // The class name at the head of the state text is read here, because the load_state method
        // begins after it.
        ASSERT_EQ(std::fscanf(f->stream, "%63s", cls), 1);
        EXPECT_NE(send_msg1(copy, engine_sel.load_state, to_msg(f)), 0);
        sfclose(f);
    }
    // The entries are counted, since list_contains would answer the same for one entry as for two.
    int listed = 0;
    for (sList_node* n = lights_list->next; !list_is_head(n); n = n->next)
        listed += n->data == static_cast<std::uintptr_t>(copy);
    EXPECT_EQ(listed, 1);
}

TEST_F(Lights, ReplayItemsPlayBack)
{
    const Object_id l = light_at(0, 1);
    // The change of range leaves the light due for recording. The first send writes the item and
    // clears that, so the second has nothing to write and answers 0.
    send1(l, "setrange", 11);
    sfile* f = sfopen(path, "replay.txt", "w");
    EXPECT_NE(send_msg1(l, engine_sel.video_record, to_msg(f)), 0);
    EXPECT_EQ(send_msg1(l, engine_sel.video_record, to_msg(f)), 0) << "nothing changed since";
    sfclose(f);
    const std::string text = read("replay.txt");
    ASSERT_EQ(text.substr(0, 1), "(");
    // The receiving light starts with the default shift of 8, so the 11 checked below must come
    // from the file.
    const Object_id copy = light_at(0, 1);
    f = sfopen(path, "replay.txt", "r");
    int id = 0;
    ASSERT_EQ(std::fscanf(f->stream, "(%d", &id), 1);
    EXPECT_NE(send_msg1(copy, engine_sel.video_replay, to_msg(f)), 0);
    sfclose(f);
    EXPECT_EQ(light_of(copy)->range_shift, 11);

    const Object_id quiet = new_light(0, 1, 0, GVector{0, 0, 0}, white, 8, nullptr, 0, 1, 1);
    // A change that would make an ordinary light due for recording must leave an unrecorded one
    // silent.
    send1(quiet, "setrange", 3);
    f = sfopen(path, "quiet.txt", "w");
    EXPECT_EQ(send_msg1(quiet, engine_sel.video_record, to_msg(f)), 0);
    sfclose(f);
}

// Both updating and making a light need the list, and without it they stop with a message of their
// own and do not follow a null pointer. The list is put back at the end so that the teardown finds
// it.
TEST_F(Lights, NoListStops)
{
    sList_node* kept = lights_list;
    lights_list = nullptr;
    EXPECT_EQ(stop_message([] { update_lights(); }), "No lights list in update\n");
    EXPECT_EQ(stop_message([] { new_light(0, 1, 0, GVector{0, 0, 0}, white, 8, nullptr, 0, 1, 0); }),
              "no lights list in new_light");
    lights_list = kept;
}

}  // namespace
