// Replays of the whole game, headless: a run of demo level 1 recorded with the
// record command over frames of scripted thrust, turns and shots, then played
// back through the command line's replay queue. Every played frame must leave
// the objects where the recorded frame left them (a hash of each live
// object's id, class, position and orientation), the sound journal must make
// the mixer start and stop the same sounds in the same frames, and a queue of
// two entries must play one after the other before play returns to the front
// end.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Code/app/controls.h"
#include "Code/app/dispatch.h"
#include "Code/app/gameinfo.h"
#include "Code/app/gamesetup.h"
#include "Code/app/gamevars.h"
#include "Code/app/kmobile.h"
#include "Code/app/levelframe.h"
#include "Code/app/savegame.h"
#include "Sstage/fake_mixer.h"
#include "Sstage/sstage.h"
#include "World/base.h"
#include "World/class.h"
#include "World/object.h"
#include "World/replay.h"
#include "app_fixture.h"
#include "core/symbol.h"
#include "framework/app.h"
#include "platform/display.h"
#include "platform/window.h"

namespace {

constexpr int RECORDED_FRAMES = 60;
constexpr std::int32_t ROUNDING = 2;  // of 4096
int record_from = 0;  // the frame whose input starts the recording

struct Frame_state {
    std::uint64_t hash = 0;  // of the lines
    std::string lines;   // id, class and place of each object; kept to name the first that differs
    // The orientations in the same order: a matrix the renderer normalised
    // again may differ by its rounding.
    std::vector<std::pair<Object_id, std::array<std::int32_t, 9>>> turns;
    std::string sounds;  // the mixer's starts and stops in the frame
};

std::string instance_name;
int frame_number = 0;
std::vector<Frame_state> frames;  // one a recorded or played frame
std::vector<std::int32_t> worlds;
std::size_t mixer_seen = 0;
std::vector<std::string> sounds_at_start;  // playing when the recording started: a replay starts them again
std::map<std::uint32_t, std::size_t> wave_sizes;  // the mixer's wave numbers differ between runs

bool is_world_object(const sClass* c)
{
    for (; c; c = c->parent)
        if (c == world_class)
            return true;
    return false;
}

bool playing_back = false;

// A game object with a shape but no view element is not drawn, and its frame
// item says only that (the replay marks it dormant): where it is then is no
// part of the replay.
bool position_recorded(Object_id id)
{
    const sK_mobile* m = k_mobile_of(id);
    if (!m)
        return true;
    return playing_back ? !m->dormant : !(m->shape && !m->render_node);
}

// A fixed camera records only that it looks: the replay turns it again
// towards the craft, which its frame item (by id, before the craft's) finds
// where the craft stood a frame before. Its turn is left out.
bool turned_at_replay(Object_id id)
{
    const sClass* c = object_class(id);
    return c && std::strcmp(c->name, "Fixedcam") == 0;
}

// An object sound carries a sound of the live game; a replay's sounds come
// from its journal instead, so it makes none. They are left out.
bool live_sound_carrier(const sClass* c)
{
    return std::strcmp(c->name, "ObjSound") == 0;
}

// Every live object in id order; world objects with where they are and how
// they are turned.
Frame_state objects_state()
{
    Frame_state s;
    char line[256];
    for (Object_id id = 1; id <= object_highest_id(); ++id) {
        const sClass* c = object_class(id);
        if (!c || live_sound_carrier(c))
            continue;
        if (is_world_object(c) && position_recorded(id)) {
            const sWorld* w = instance_of<sWorld>(id);
            const GMatrix& m = w->matrix ? *w->matrix : w->orientation;  // the one in use
            std::snprintf(line, sizeof line, "%d %s %d %d %d\n", id, c->name, w->pos.x, w->pos.y, w->pos.z);
            std::array<std::int32_t, 9> turn;
            std::copy(std::begin(m.m), std::end(m.m), turn.begin());
            s.turns.emplace_back(id, turn);
        } else {
            std::snprintf(line, sizeof line, "%d %s\n", id, c->name);
        }
        s.lines += line;
    }
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char ch : s.lines)
        h = (h ^ ch) * 1099511628211ull;
    s.hash = h;
    return s;
}

// The sounds the mixer started and stopped since the last frame, sorted: the
// sample (by its size: the mixer's wave numbers differ between runs) and the
// loop count of each start, the number of stops. Which channel a sound gets
// is the stage's choice.
std::string new_sounds()
{
    std::vector<std::string> starts;
    int stops = 0;
    for (; mixer_seen < fake.calls.size(); ++mixer_seen) {
        const std::string& call = fake.calls[mixer_seen];
        int channel = 0, loops = 0;
        unsigned wave = 0;
        if (std::sscanf(call.c_str(), "play %d %u %d", &channel, &wave, &loops) == 3)
            starts.push_back("play size " + std::to_string(wave_sizes[wave]) + " loops " + std::to_string(loops));
        else if (call.rfind("stop_channel", 0) == 0)
            ++stops;
    }
    std::sort(starts.begin(), starts.end());
    std::string out;
    for (const std::string& s : starts)
        out += s + "\n";
    return stops ? out + std::to_string(stops) + " stops\n" : out;
}

void note_frame()
{
    Frame_state s = objects_state();
    s.sounds = new_sounds();
    frames.push_back(std::move(s));
}

sMixer_ops mixer_ops;

void use_recording_mixer()
{
    fake.reset();
    mixer_seen = 0;
    wave_sizes.clear();
    mixer_ops = fake_mixer_ops();
    static std::uint32_t (*fake_open)(std::uint32_t, const void*, std::size_t, std::int32_t);
    fake_open = fake_mixer_ops().open_wave;
    mixer_ops.open_wave = [](std::uint32_t session, const void* data, std::size_t size, std::int32_t flags) {
        const std::uint32_t wave = fake_open(session, data, size, flags);
        wave_sizes[wave] = size;
        return wave;
    };
    // A sound played once has ended by the next look (the recording mixer
    // plays nothing); looping ones go on.
    mixer_ops.channel_finished = [](std::uint32_t, std::int32_t channel) -> std::int32_t {
        const Fake_channel& c = fake.channels[static_cast<std::size_t>(channel & 7)];
        return !c.playing || c.loops == 0;
    };
    sstage_set_mixer(&mixer_ops);
}

void setup_common(const char* name)
{
    game_setup();
    instance_name = std::string("Korvastel replay ") + name + " " + std::to_string(getpid());
    app.name = instance_name.c_str();
    use_recording_mixer();
}

// Level 1 by the developer quick start; the record command once it can be given,
// then thrust, turns and shots, and the end command after RECORDED_FRAMES.
std::int32_t record_setup()
{
    setup_common("record");
    playing_back = false;
    app.frame_hook = [] {
        const int f = ++frame_number;
        // Once the level's start camera has flown and handed over the controls.
        static bool camera_seen;
        if (f == 1)
            camera_seen = false;
        camera_seen = camera_seen || controls_frozen;
        if (!record_from && camera_seen && !controls_frozen && current_world == WORLD_SIM)
            record_from = f;
        const int n = record_from ? f - record_from : -1;

        if (n == 0) {
            request_state_change(0x101);  // replay_record1
            mixer_seen = fake.calls.size();
            sounds_at_start.clear();
            for (const Fake_channel& c : fake.channels)
                if (c.playing && c.loops != 0)
                    sounds_at_start.push_back("play size " + std::to_string(wave_sizes[c.wave]) + " loops " +
                                              std::to_string(c.loops));
        }
        if (n >= 0 && n < 30)
            send_msg1(player_id, getsym("zthrust"), player_constants.thrust);
        yaw_left_in = n >= 8 && n < 24;
        if (n == 12 || n == 22 || n == 40)
            send_msg1(player_id, getsym("fire"), 1);
        if (n == RECORDED_FRAMES)
            request_state_change(0x400);  // end_video
        const bool recorded = replay_recording != 0;
        game_frame();
        worlds.push_back(current_world);
        if (recorded)
            note_frame();
        if (n == RECORDED_FRAMES + 1 || f > 400)
            app_quit = 1;
    };
    return 1;
}

std::int32_t playback_setup()
{
    setup_common("playback");
    playing_back = true;
    app.frame_hook = [] {
        ++frame_number;
        // A frame that played a replay frame: not the one that loaded the
        // replay, nor the one that found its end.
        const bool playing = replay_playing != 0;
        game_frame();
        worlds.push_back(current_world);
        if (playing && replay_playing)
            note_frame();
        if (current_world == WORLD_GUI || frame_number > 400)
            app_quit = 1;
    };
    return 1;
}

struct ReplayRun : testing::Test, korv_test::Game_folders {
    void SetUp() override
    {
        ASSERT_EQ(0, chdir(KORV_SOURCE_DIR));
        stop_set_sink(nullptr);  // a stop inside WinMain ends the test program, with its message
        give_graphics_config();  // no start-up question
        start_run();
    }
    void TearDown() override
    {
        sstage_set_mixer(nullptr);
        plat_video_quit();
    }
    void start_run()
    {
        app = sApplication{};
        frame_number = record_from = 0;
        frames.clear();
        worlds.clear();
    }
};

TEST_F(ReplayRun, PlaybackGivesTheRecordedObjectsAndSoundsAtEveryFrameAndTheQueueChains)
{
    ASSERT_EQ(0, WinMain(record_setup, nullptr, "-kg", PLAT_SW_SHOWNORMAL));
    ASSERT_EQ(frames.size(), std::size_t(RECORDED_FRAMES)) << "the end command closes the recording";
    const std::vector<Frame_state> recorded = frames;
    // A replay's first frame also starts what was playing when the recording started.
    std::vector<std::string> first;
    for (std::size_t at = 0, end; (end = recorded[0].sounds.find('\n', at)) != std::string::npos; at = end + 1)
        if (recorded[0].sounds.compare(at, 4, "play") == 0)
            first.push_back(recorded[0].sounds.substr(at, end - at));
    first.insert(first.end(), sounds_at_start.begin(), sounds_at_start.end());
    std::sort(first.begin(), first.end());
    std::string first_frame_sounds;
    for (const std::string& line : first)
        first_frame_sounds += line + "\n";
    const std::size_t stops = recorded[0].sounds.find(" stops");
    if (stops != std::string::npos)
        first_frame_sounds += recorded[0].sounds.substr(recorded[0].sounds.rfind('\n', stops - 1) + 1);
    for (const char* file : {"Replay.rpl", "Replay.sav", "Replay.dat", "Replay.gin", "Replay.hwm"})
        ASSERT_TRUE(std::filesystem::exists(user / file)) << file;
    std::string all_sounds;
    for (const Frame_state& f : recorded)
        all_sounds += f.sounds;
    EXPECT_NE(all_sounds.find("play"), std::string::npos) << "the shots were heard";
    EXPECT_NE(recorded.front().hash, recorded.back().hash) << "the craft moved";

    game_reset_state();  // a second program run, in the same folders
    start_run();
    ASSERT_EQ(0, WinMain(playback_setup, nullptr, "-PReplay -PReplay", PLAT_SW_SHOWNORMAL));
    ASSERT_EQ(frames.size(), 2 * recorded.size()) << "both queued replays play, one after the other";
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Frame_state& want = recorded[i % recorded.size()];
        const Frame_state& got = frames[i];
        if (got.hash != want.hash) {
            std::size_t at = 0;
            while (at < got.lines.size() && at < want.lines.size() && got.lines[at] == want.lines[at])
                ++at;
            const std::size_t line = want.lines.rfind('\n', at) + 1;
            ADD_FAILURE() << "frame " << i % recorded.size() + 1 << " of replay " << i / recorded.size() + 1
                          << " differs at:\n  recorded " << want.lines.substr(line, want.lines.find('\n', line) - line)
                          << "\n  played   " << got.lines.substr(line, got.lines.find('\n', line) - line);
            break;
        }
        for (std::size_t t = 0; t < want.turns.size(); ++t)
            for (int k = 0; k < 9 && !turned_at_replay(want.turns[t].first); ++k)
                if (std::abs(got.turns[t].second[k] - want.turns[t].second[k]) > ROUNDING) {
                    ADD_FAILURE() << "frame " << i % recorded.size() + 1 << ": object " << want.turns[t].first << " ("
                                  << object_class(want.turns[t].first)->name << ") is turned otherwise (matrix entry " << k << ": recorded "
                                  << want.turns[t].second[k] << ", played " << got.turns[t].second[k] << ")";
                    t = want.turns.size();
                    i = frames.size();
                    break;
                }
        if (i < frames.size())
            EXPECT_EQ(got.sounds, i % recorded.size() == 0 ? first_frame_sounds : want.sounds)
                << "frame " << i % recorded.size() + 1;
    }
    EXPECT_EQ(WORLD_GUI, worlds.back()) << "after the queue the game goes to the front end";
    EXPECT_EQ(0, replay_playing);
}

}  // namespace
