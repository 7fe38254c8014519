// The hums of the demo levels' world objects, heard in the whole game: the
// craft is put at distances from the object one after the other, and at
// each the mixer is given the volume the player hears. Level 2's reactor
// core hums loud to 20 units and dies away by 60; level 3's shaft updraught
// rushes softly (48 of 128) to 20 units and is gone by 30.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "Code/actors/bodyship.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/kbase.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/levelframe.h"
#include "framework/app.h"
#include "game/app_fixture.h"
#include "Sstage/fake_mixer.h"
#include "Sstage/sstage.h"
#include "whole_game.h"

namespace {

constexpr std::uint32_t SEED = 20261218;
constexpr std::int32_t FRAME_LIMIT = 300;
constexpr std::int32_t FRAMES_AT_A_PLACE = 3;  // the last one's volume is taken

struct Place {
    std::int32_t dx, dy;  // from the object, file units
};

struct Sounds_run {
    std::int32_t level = 0;
    const char* object = "";
    std::vector<Place> places;
    std::int32_t frame = 0;
    bool start_camera_seen = false;
    std::int32_t started = 0;  // the first frame heard from the craft
    // Of the object's sound at each place: the volume given to the mixer
    // over the stage's full volume (-1 when it had no channel).
    std::vector<double> heard;
    std::vector<double> distance;  // of the craft from the object there, file units
    float volume = -1, near = -1, far = -1;  // of its instance
};

Sounds_run* run = nullptr;
std::uint32_t fake_ticks = 100000;
std::uint32_t ticks() { return fake_ticks; }

// The playing instance of the object's sound, or null.
const sSound_inst* playing_sound_of(Object_id owner)
{
    for (std::int32_t c = 0; c < SSTAGE_CHANNELS; ++c) {
        std::uint32_t id = 0;
        if (!sstage_channel_info(c, &id, nullptr, nullptr, nullptr, nullptr) || !id)
            continue;
        const sSound_inst* in = sstage_find_inst(id);
        if (in && in->owner == owner && in->playing)
            return in;
    }
    return nullptr;
}

void frame()
{
    ++run->frame;
    if (run->frame == 1)
        korv_test::start_whole_game_frames(SEED);
    if (run->frame == 3)
        start_new_game(1, run->level);
    const std::int32_t t = run->started ? run->frame - run->started : -1;
    const sSymbol* s = getsym(run->object);
    const Object_id object = s->value.tag == CELL_OBJECT ? cell_object_id(s->value) : 0;
    const std::size_t place = t >= 0 ? std::size_t(t / FRAMES_AT_A_PLACE) : 0;
    if (t >= 0 && place < run->places.size() && object) {
        // The craft held still at the place, its last position there too, so
        // that it is not swept through walls on the way.
        sBodyship* b = bodyship_of(player_id);
        const GVector at = world_part_of(object)->pos;
        b->pos = b->prev = {at.x + run->places[place].dx * 1024, at.y + run->places[place].dy * 1024, at.z};
        b->velocity = {0, 0, 0};
    }
    game_frame();
    fake_ticks += 50;
    // In the level once its start camera has flown past the craft's nose:
    // from the next frame the player hears from the craft.
    const bool in_level = current_world == WORLD_SIM && current_selection == ENTER_SIM &&
                          std::int32_t(get_game_info(0)->level) == run->level && player_id && bodyship_of(player_id);
    if (in_level && viewer_object() != player_id)
        run->start_camera_seen = true;
    if (in_level && run->start_camera_seen && viewer_object() == player_id && !run->started)
        run->started = run->frame + 1;
    if (t >= 0 && place < run->places.size() && t % FRAMES_AT_A_PLACE == FRAMES_AT_A_PLACE - 1) {
        const sSound_inst* in = playing_sound_of(object);
        const double full = sstage_set_volume(-1.0f) * 32767.0;  // the stage's volume, kept
        run->heard.push_back(in ? fake.channels[std::size_t(in->channel)].volume / full : -1.0);
        const GVector& c = bodyship_of(player_id)->pos;
        const GVector& o = world_part_of(object)->pos;
        run->distance.push_back(std::hypot(double(c.x - o.x), double(c.y - o.y), double(c.z - o.z)) / 1024.0);
        if (in) {
            run->volume = in->volume;
            run->near = in->near;
            run->far = in->far;
        }
    }
    if ((t >= 0 && place >= run->places.size()) || run->frame >= FRAME_LIMIT)
        app_quit = 1;
}

struct Demo_sounds : korv_test::Whole_game_test {
    Sounds_run play(std::int32_t level, const char* object, const std::vector<Place>& places)
    {
        Sounds_run r;
        r.level = level;
        r.object = object;
        r.places = places;
        run = &r;  // the run's process gets its own copy
        run_game("Korvastel world sounds", frame, ticks, "-kg", [] { sstage_set_mixer(&fake_mixer_ops()); },
                 [this](int rc) { write_result(rc, *run); });
        int rc = -1;
        std::size_t n = 0;
        std::ifstream in(result_file());
        in >> rc >> r.started >> r.volume >> r.near >> r.far >> n;
        r.heard.resize(n);
        r.distance.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            in >> r.heard[i] >> r.distance[i];
        EXPECT_EQ(rc, 0) << "WinMain's answer";
        return r;
    }
    // What the run saw, for the test's process to read back.
    void write_result(int rc, const Sounds_run& r) const
    {
        std::ofstream out(result_file());
        out << rc << ' ' << r.started << ' ' << r.volume << ' ' << r.near << ' ' << r.far << ' ' << r.heard.size();
        for (std::size_t i = 0; i < r.heard.size(); ++i)
            out << ' ' << r.heard[i] << ' ' << r.distance[i];
        out << '\n';
    }
};

// Each place of the craft is in one of the sound's three stretches: within
// its near distance it is heard at its full volume, beyond its far distance
// not at all, and between the two the volume falls in a straight line. (The
// craft drifts a little in the frames it is held at a place.)
struct Heard_case {
    const char* name;
    std::int32_t level;
    const char* object;
    float volume, near, far;  // as its level's source gives them
    std::vector<Place> places;
};

struct Demo_sounds_heard : Demo_sounds, testing::WithParamInterface<Heard_case> {};

TEST_P(Demo_sounds_heard, AtTheObjectsVolumeFallingOffBetweenItsDistances)
{
    const Heard_case& c = GetParam();
    const Sounds_run r = play(c.level, c.object, c.places);
    ASSERT_NE(r.started, 0) << "the level never started";
    EXPECT_FLOAT_EQ(r.volume, c.volume);
    EXPECT_FLOAT_EQ(r.near, c.near);
    EXPECT_FLOAT_EQ(r.far, c.far);
    ASSERT_EQ(r.heard.size(), c.places.size());
    for (std::size_t i = 0; i < c.places.size(); ++i) {
        const Place& p = c.places[i];
        SCOPED_TRACE("the craft " + std::to_string(p.dx) + ", " + std::to_string(p.dy) + " units off");
        const double d = r.distance[i];
        EXPECT_NEAR(d, std::hypot(p.dx, p.dy), 3.0) << "the craft was not held there";
        if (d > c.far)
            EXPECT_LE(r.heard[i], 0.0) << "heard beyond its far distance";  // silent, or no channel
        else
            EXPECT_NEAR(r.heard[i], c.volume * std::min(1.0, (c.far - d) / (c.far - c.near)), 0.015) << d;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Demo_sounds, Demo_sounds_heard,
    testing::Values(
        // In the reactor's hall, near the core and across it; then in the
        // yard through the hall's wall.
        Heard_case{"LevelTwosReactorCore", 2, "core_pull", 0.9f, 20, 60, {{-10, 0}, {-30, 0}, {50, 0}, {95, 0}}},
        // In the shaft, then down in the dock and up in the upper hall.
        Heard_case{"LevelThreesShaftUpdraught", 3, "shaft_lift", 0.375f, 20, 30, {{0, 0}, {0, -25}, {0, 25}, {0, 36}}}),
    [](const testing::TestParamInfo<Heard_case>& i) { return std::string(i.param.name); });

}  // namespace
