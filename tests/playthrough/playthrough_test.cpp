// Demo level 1 played through from its start to its exit gate by key presses
// on the real controls, the way a player plays it: the bay door opened by
// touching it, the hall gate opened by shooting its switch, a gun picked up,
// a save and a load, the hall's guard shot down, the record key pressed and
// the exit reached.
//
// The first run is flown by a pilot that watches the craft and presses keys
// (arrows turn and climb, A and Z speed up and slow down, Space fires,
// Shift+F1 saves, Ctrl+F1 loads, Shift+F6 records); every key change goes
// into the window's event queue and is written down with its frame. The
// second run plays the written keys back blind. Both must give the same state
// lines (every object's saved state) at every frame. The game's own replay of
// the first run, recorded from the record key to the exit, is then played
// back (-P) to its end and must show the recorded frames: every drawn object
// where it was and turned as it was, and the same sounds. Each run is a process of its own, as the game always
// starts, with the random numbers seeded alike and the sound stage on its
// recording mixer (a sound's end decides when its sound object goes).

#include <gtest/gtest.h>
#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Code/actors/bodyship.h"
#include "Code/actors/project.h"
#include "Code/actors/steering.h"
#include "Code/objects/door.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/objlists.h"
#include "Code/objects/switch.h"
#include "Code/objects/volume.h"
#include "Code/shell/controls.h"
#include "Code/shell/dispatch.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/levelframe.h"
#include "core/random.h"
#include "core/symbol.h"
#include "core/vbutton.h"
#include "framework/app.h"
#include "game/app_fixture.h"
#include "game/replay_frames.h"
#include "Graph/gmatrix.h"
#include "pilot.h"
#include "platform/display.h"
#include "platform/window.h"
#include "Sstage/fake_mixer.h"
#include "Sstage/sstage.h"
#include "whole_game.h"
#include "World/base.h"
#include "World/object.h"
#include "World/objfile.h"
#include "World/replay.h"

namespace {

struct Key_change {
    std::int32_t frame;
    SDL_Scancode key;
    bool down;
};

enum class Driver { PILOT, KEYS, REPLAY };

constexpr std::int32_t FRAME_MS = 50;
constexpr std::int32_t FRAME_LIMIT = 1500;  // 200 seconds of play
constexpr std::uint32_t SEED = 20261215;

// ---- what a run sees

struct Play_run {
    Driver driver = Driver::PILOT;
    std::vector<Key_change> keys;       // written by the pilot, read by the blind run
    std::vector<std::size_t> states;    // a hash of the state lines after each frame
    std::vector<korv_test::Replay_frame> recorded;  // each frame while recording or replaying
    std::vector<std::string> sounds_at_start;        // looping when the recording started
    std::int32_t frame = 0;
    std::size_t next_key = 0;
    std::int32_t record_started = 0;  // the frame of the record key; 0 before
    std::int32_t completed = 0;       // the frame the exit was reached; 0 before
    std::int32_t replay_frames = 0;
    // What the pilot saw happen, for the test's checks.
    bool gate_opened_by_switch = false, guard_destroyed = false, gun_collected = false;
    bool saved = false, loaded = false;
    std::string failure;  // why the pilot gave up
};

Play_run* run = nullptr;
std::uint32_t fake_ticks = 100000;

// The clock: every frame is FRAME_MS long. After the exit (the level-end
// wait) it moves on by a tenth of a second a look, so that the wait ends.
std::uint32_t ticks() { return level_complete ? (fake_ticks += 100) : fake_ticks; }

Object_id named(const char* name)
{
    const sSymbol* s = getsym(name);
    return s->value.tag == CELL_OBJECT && object_class(cell_object_id(s->value)) ? cell_object_id(s->value) : 0;
}

std::size_t state_hash()
{
    char* text = nullptr;
    std::size_t size = 0;
    sfile f{};
    f.stream = open_memstream(&text, &size);
    f.binary = 1;
    for (Object_id id = 1; id <= object_highest_id(); ++id) {
        std::fprintf(f.stream, "(%d ", id);
        write_object_record(&f, id);
    }
    std::fclose(f.stream);
    const std::size_t h = std::hash<std::string_view>{}(std::string_view(text, size));
    std::free(text);
    return h;
}

using korv_test::push_key;

// ---- the pilot

// Every key it presses or lets go is written down with its frame.
korv_test::Pilot pilot;
// The flight lets go of the keys with the stop key (S) left as it was: the
// braking after a shot goes on into the next step.
constexpr std::initializer_list<SDL_Scancode> stop_key = {SDL_SCANCODE_S};

using korv_test::file_units;

GVector position_of(Object_id id) { return instance_of<sBase>(id)->pos; }

// The steps of the flight, each a test of the frame that answers true when
// the step is done.
struct Step {
    const char* what;
    std::function<bool()> act;
    std::int32_t limit;  // frames the step may take
};

std::int32_t step_index = 0, step_start = 0, saved_step = 0, wait_until = 0;
GVector saved_at{};  // where the craft was when the save key went down

std::vector<Step> steps()
{
    return {
        {"through the bay door", [] { return pilot.fly_to(file_units(0, 0, 200)); }, 400},
        {"to the switch", [] { return pilot.fly_to(file_units(-1, 0, 214), 2); }, 300},
        {"shoot the switch",
         [] {
             const Object_id gate = named("hall_gate");
             if (gate && door_of(gate)->state != DOOR_CLOSED) {
                 run->gate_opened_by_switch = true;
                 pilot.release_all(stop_key);
                 return true;
             }
             pilot.shoot_at(position_of(named("gate_switch")));
             return false;
         },
         400},
        {"into the hall", [] { return pilot.fly_to(file_units(0, 0, 245)); }, 400},
        {"to the firing point", [] { return pilot.fly_to(file_units(0, 0, 250), 2); }, 400},
        {"shoot the sentry",
         [] {
             const Object_id guard = named("hall_sentry");
             if (!guard) {
                 run->guard_destroyed = true;
                 pilot.release_all(stop_key);
                 return true;
             }
             pilot.shoot_at(position_of(guard));
             return false;
         },
         1200},
        {"to the rocket pickup",
         [] {
             if (!named("hall_rockets")) {
                 run->gun_collected = true;
                 return true;
             }
             pilot.fly_to(position_of(named("hall_rockets")), 0);
             return false;
         },
         500},
        {"save",
         [] {
             pilot.release_all(stop_key);
             pilot.set_key(SDL_SCANCODE_S, true);  // stop
             if (run->frame - step_start == 4)
                 pilot.set_key(SDL_SCANCODE_LSHIFT, true);
             if (run->frame - step_start == 5) {
                 pilot.set_key(SDL_SCANCODE_F1, true);
                 saved_at = bodyship_of(player_id)->pos;
             }
             if (run->frame - step_start == 7) {
                 pilot.set_key(SDL_SCANCODE_F1, false);
                 pilot.set_key(SDL_SCANCODE_LSHIFT, false);
                 pilot.set_key(SDL_SCANCODE_S, false);
                 saved_step = step_index + 1;
                 run->saved = true;
                 return true;
             }
             return false;
         },
         20},
        {"wander off", [] { return pilot.fly_to(file_units(20, 0, 260)); }, 300},
        {"load",
         [] {
             pilot.release_all(stop_key);
             if (run->frame - step_start == 2)
                 pilot.set_key(SDL_SCANCODE_LCTRL, true);
             if (run->frame - step_start == 3)
                 pilot.set_key(SDL_SCANCODE_F1, true);
             if (run->frame - step_start == 5) {
                 pilot.set_key(SDL_SCANCODE_F1, false);
                 pilot.set_key(SDL_SCANCODE_LCTRL, false);
             }
             // The load puts the craft back where it was saved, moving as it
             // was then: it is looked for from the frame of the load key on,
             // before that motion carries it off again.
             if (run->frame - step_start >= 3 && korv_test::Pilot::towards(saved_at).distance < 3) {
                 run->loaded = true;
                 return true;
             }
             return false;
         },
         40},
        {"record",
         [] {
             if (run->frame - step_start == 1)
                 pilot.set_key(SDL_SCANCODE_LSHIFT, true);
             if (run->frame - step_start == 2)
                 pilot.set_key(SDL_SCANCODE_F6, true);
             if (run->frame - step_start == 4) {
                 pilot.set_key(SDL_SCANCODE_F6, false);
                 pilot.set_key(SDL_SCANCODE_LSHIFT, false);
                 return true;
             }
             return false;
         },
         10},
        {"to the exit", [] { return pilot.fly_to(file_units(34, 0, 326), 0); }, 800},
    };
}

void fly_the_plan()
{
    static const std::vector<Step> plan = steps();
    if (!player_id || !bodyship_of(player_id) || run->completed || step_index >= int(plan.size()))
        return;
    if (run->frame < wait_until)
        return;
    const Step& s = plan[step_index];
    if (run->frame - step_start > s.limit) {
        run->failure = std::string("the pilot gave up at \"") + s.what + "\"";
        app_quit = 1;
        return;
    }
    if (s.act()) {
        ++step_index;
        step_start = run->frame + 1;
    }
}

// ---- the frame hook of every run

void frame()
{
    ++run->frame;
    if (run->frame == 1) {
        korv_test::start_whole_game_frames(SEED);
        // A recorded frame as its record was written: the exit frame goes
        // on to load the next level.
        static void (*record_frame_end)() = frame_hooks.record_frame_end;
        frame_hooks.record_frame_end = [] {
            record_frame_end();
            if (replay_recording)
                run->recorded.push_back(korv_test::replay_frame_now(false));
        };
        // The recording starts inside its first frame: the sounds that frame
        // made before it (and had ended by then) are no part of the recording,
        // and the looping ones that play on are those playing at its start.
        static void (*start_video_record)() = control_links.start_video_record;
        control_links.start_video_record = [] {
            korv_test::replay_sounds.seen = fake.calls.size();
            run->sounds_at_start = korv_test::looping_replay_sounds();
            start_video_record();
        };
    }
    switch (run->driver) {
    case Driver::PILOT:
        fly_the_plan();
        if (pilot.held[SDL_SCANCODE_F6] && !run->record_started && pilot.held[SDL_SCANCODE_LSHIFT])
            run->record_started = run->frame;
        break;
    case Driver::KEYS:
        while (run->next_key < run->keys.size() && run->keys[run->next_key].frame == run->frame) {
            push_key(run->keys[run->next_key].key, run->keys[run->next_key].down);
            ++run->next_key;
        }
        break;
    case Driver::REPLAY:
        // Ctrl+F6 plays the last recording back.
        if (run->frame == 3)
            push_key(SDL_SCANCODE_LCTRL, true);
        if (run->frame == 4)
            push_key(SDL_SCANCODE_F6, true);
        if (run->frame == 5) {
            push_key(SDL_SCANCODE_F6, false);
            push_key(SDL_SCANCODE_LCTRL, false);
        }
        break;
    }
    // A played frame: not the one that loads the replay, nor the one that
    // finds its end.
    const bool was_on = run->driver == Driver::REPLAY ? replay_playing : replay_recording;
    if (!was_on) {
        korv_test::replay_sounds.seen = fake.calls.size();
        run->sounds_at_start = korv_test::looping_replay_sounds();
    }
    game_frame();
    fake_ticks += FRAME_MS;
    if (run->driver == Driver::REPLAY) {
        if (was_on && replay_playing) {
            run->recorded.push_back(korv_test::replay_frame_now(true));
            ++run->replay_frames;
        } else if (run->replay_frames) {
            app_quit = 1;
        }
    } else {
        run->states.push_back(state_hash());
        // The exit completes the level; the next one is loaded in the same frame.
        if (level_complete || get_game_info(0)->level > 1) {
            if (!run->completed)
                run->completed = run->frame;
            app_quit = 1;
        }
    }
    if (run->frame >= FRAME_LIMIT)
        app_quit = 1;
}

struct Playthrough : korv_test::Whole_game_test {
    // One whole run from a fresh start in a fresh user folder.
    void play(Play_run& r, const std::filesystem::path& replay_from = {})
    {
        std::error_code ignored;
        std::filesystem::remove_all(user, ignored);
        std::filesystem::remove_all(settings_folder, ignored);
        if (!replay_from.empty()) {
            std::filesystem::create_directories(user);
            for (const auto& entry : std::filesystem::directory_iterator(replay_from))
                std::filesystem::copy_file(entry.path(), user / entry.path().filename());
        }
        pilot = korv_test::Pilot{};
        pilot.slides = false;  // level 1's flight keeps to one height
        pilot.noted = [](SDL_Scancode key, bool down) { run->keys.push_back({run->frame, key, down}); };
        step_index = step_start = saved_step = wait_until = 0;
        fake_ticks = 100000;
        run_game(
            "Korvastel play-through", frame, ticks, r.driver == Driver::REPLAY ? "-kg -PReplay" : "-kg",
            [&r] {
                // Sounds end by the recording mixer's rule, not by the audio
                // device's own clock: what sounds touches the objects' state.
                korv_test::use_replay_mixer();
                run = &r;
            },
            [&r, this](int rc) { write_run(r, rc, result_file()); });
        int rc = -1;
        read_run(r, rc, result_file());
        EXPECT_EQ(rc, 0) << "WinMain's answer";
    }
    static void write_run(const Play_run& r, int rc, const std::filesystem::path& file)
    {
        std::ofstream out(file);
        out << rc << ' ' << r.completed << ' ' << r.record_started << ' ' << r.gate_opened_by_switch << ' '
            << r.gun_collected << ' ' << r.saved << ' ' << r.loaded << ' ' << r.guard_destroyed << ' '
            << r.replay_frames << '\n'
            << r.failure << '\n';
        out << r.keys.size() << '\n';
        for (const Key_change& k : r.keys)
            out << k.frame << ' ' << int(k.key) << ' ' << k.down << '\n';
        out << r.states.size() << '\n';
        for (std::size_t h : r.states)
            out << h << '\n';
        out << r.sounds_at_start.size() << '\n';
        for (const std::string& s : r.sounds_at_start)
            out << s << '\n';
        korv_test::write_replay_frames(out, r.recorded);
    }
    static void read_run(Play_run& r, int& rc, const std::filesystem::path& file)
    {
        std::ifstream in(file);
        in >> rc >> r.completed >> r.record_started >> r.gate_opened_by_switch >> r.gun_collected >> r.saved >>
            r.loaded >> r.guard_destroyed >> r.replay_frames;
        in.ignore(1);  // the end of the line
        std::getline(in, r.failure);
        std::size_t n = 0;
        in >> n;
        r.keys.resize(n);
        for (Key_change& k : r.keys) {
            int key = 0;
            in >> k.frame >> key >> k.down;
            k.key = SDL_Scancode(key);
        }
        in >> n;
        r.states.resize(n);
        for (std::size_t& h : r.states)
            in >> h;
        in >> n;
        in.ignore(1);
        r.sounds_at_start.resize(n);
        for (std::string& s : r.sounds_at_start)
            std::getline(in, s);
        korv_test::read_replay_frames(in, r.recorded);
    }
};

TEST_F(Playthrough, LevelOneToTheExitTwiceTheSameAndItsReplayGivesThePlayedFrames)
{
    Play_run flown;
    play(flown);
    ASSERT_EQ(flown.failure, "");
    EXPECT_TRUE(flown.gate_opened_by_switch);
    EXPECT_TRUE(flown.gun_collected);
    EXPECT_TRUE(flown.saved);
    EXPECT_TRUE(flown.loaded);
    EXPECT_TRUE(flown.guard_destroyed);
    ASSERT_NE(flown.completed, 0) << "the exit was not reached in " << FRAME_LIMIT << " frames";
    ASSERT_FALSE(flown.recorded.empty()) << "nothing was recorded";

    // Keep the recording: the next runs start from a fresh user folder.
    const std::filesystem::path kept = root / "replay";
    std::filesystem::create_directories(kept);
    for (const char* name : {"Replay.rpl", "Replay.sav", "Replay.gin", "Replay.hwm"})
        std::filesystem::copy_file(user / name, kept / name);
    if (std::filesystem::exists(user / "Replay.dat"))  // the sound journal, when anything sounded
        std::filesystem::copy_file(user / "Replay.dat", kept / "Replay.dat");

    Play_run blind;
    blind.driver = Driver::KEYS;
    blind.keys = flown.keys;
    play(blind);
    for (std::size_t i = 0; i < std::min(flown.states.size(), blind.states.size()); ++i)
        ASSERT_EQ(blind.states[i], flown.states[i]) << "the state lines differ at frame " << i + 1;
    EXPECT_EQ(blind.completed, flown.completed);
    EXPECT_EQ(blind.states.size(), flown.states.size());

    Play_run replay;
    replay.driver = Driver::REPLAY;
    play(replay, kept);
    // The recording plays back to its end by itself, every frame as it was
    // played: the objects where they stood, the same sounds.
    ASSERT_EQ(replay.recorded.size(), flown.recorded.size()) << "the replay's frames";
    const std::string first_sounds =
        korv_test::first_replay_frame_sounds(flown.recorded[0].sounds, flown.sounds_at_start);
    for (std::size_t i = 0; i < flown.recorded.size(); ++i) {
        const std::string differs = korv_test::replay_objects_difference(flown.recorded[i], replay.recorded[i]);
        ASSERT_EQ(differs, "") << "frame " << i + 1 << " of the replay";
        ASSERT_EQ(replay.recorded[i].sounds, i == 0 ? first_sounds : flown.recorded[i].sounds)
            << "the sounds of frame " << i + 1 << " of the replay";
    }
}

}  // namespace
