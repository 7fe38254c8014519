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

#include "../app/app_fixture.h"
#include "../app/replay_frames.h"
#include "Code/app/bodyship.h"
#include "Code/app/dispatch.h"
#include "Code/app/door.h"
#include "Code/app/gameinfo.h"
#include "Code/app/gamesetup.h"
#include "Code/app/gamevars.h"
#include "Code/app/levelframe.h"
#include "Code/app/objlists.h"
#include "Code/app/project.h"
#include "Code/app/steering.h"
#include "Code/app/switch.h"
#include "Code/app/volume.h"
#include "Sstage/fake_mixer.h"
#include "Sstage/sstage.h"
#include "World/base.h"
#include "World/objfile.h"
#include "World/replay.h"
#include "Graph/gmatrix.h"
#include "World/object.h"
#include "core/random.h"
#include "core/vbutton.h"
#include "core/symbol.h"
#include "framework/app.h"
#include "platform/display.h"
#include "platform/window.h"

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

// Keys held now, so that the pilot sends only changes.
std::map<SDL_Scancode, bool> held;

void set_key(SDL_Scancode key, bool down)
{
    if (held[key] == down)
        return;
    held[key] = down;
    run->keys.push_back({run->frame, key, down});
    push_key(key, down);
}

struct Steer {
    double forward, right, up, distance;  // the target's direction in the craft's frame
};

Steer towards(const GVector& target)
{
    const sBodyship* b = bodyship_of(player_id);
    const GVector d{target.x - b->pos.x, target.y - b->pos.y, target.z - b->pos.z};
    GVector local{};
    unrotate_vector(d, local, b->matrix);
    const double n = std::sqrt(double(local.x) * local.x + double(local.y) * local.y + double(local.z) * local.z);
    if (n < 1)
        return {1, 0, 0, 0};
    return {local.z / n, local.x / n, local.y / n, n / 1024};
}

// Turns towards the target; answers how well the nose is on it (1 dead on).
Steer last_aim{};

double aim(const GVector& target, double tolerance = 0.03)
{
    const Steer s = towards(target);
    // The craft keeps turning a while after a key is let go: steer by where
    // the nose will be a few frames on.
    const double right = s.right + 6 * (s.right - last_aim.right), up = s.up + 6 * (s.up - last_aim.up);
    last_aim = s;
    set_key(SDL_SCANCODE_RIGHT, right > tolerance || (s.forward < 0 && s.right >= 0));
    set_key(SDL_SCANCODE_LEFT, right < -tolerance || (s.forward < 0 && s.right < 0));
    set_key(SDL_SCANCODE_DOWN, up > tolerance);  // climb
    set_key(SDL_SCANCODE_UP, up < -tolerance);   // dive
    return s.forward;
}

std::int32_t craft_speed()
{
    const sBodyship* b = bodyship_of(player_id);
    const GVector& v = b->velocity;
    return static_cast<std::int32_t>(std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z));
}

// The speed along the craft's nose (negative going backwards).
std::int32_t forward_speed()
{
    const sBodyship* b = bodyship_of(player_id);
    GVector local{};
    unrotate_vector(b->velocity, local, b->matrix);
    return local.z;
}

// Flies towards the target: thrust while the nose is on it and the craft is
// slow enough for the distance left. True once within `near` file units.
bool fly_to(const GVector& target, double near = 3)
{
    const double on = aim(target);
    const double left = towards(target).distance;
    if (left < near) {
        set_key(SDL_SCANCODE_A, false);
        return true;
    }
    const std::int32_t wanted = static_cast<std::int32_t>(std::min(150.0, 20 + left * 6));
    const std::int32_t speed = forward_speed();
    set_key(SDL_SCANCODE_A, on > 0.95 && speed < wanted);
    set_key(SDL_SCANCODE_Z, (on < 0.5 && speed > 10) || speed > wanted + 40);
    return false;
}

GVector at(double x, double y, double z)
{
    return {static_cast<std::int32_t>(x * 1024), static_cast<std::int32_t>(y * 1024),
            static_cast<std::int32_t>(z * 1024)};
}

GVector position_of(Object_id id) { return instance_of<sBase>(id)->pos; }

// Fires in taps while the nose is on the target. The guns sit a unit below
// the nose, so the nose points a unit above the target.
void shoot_at(const GVector& centre)
{
    const GVector target{centre.x, centre.y + 1024, centre.z};
    const double on = aim(target, 0.02);
    set_key(SDL_SCANCODE_A, false);
    set_key(SDL_SCANCODE_Z, false);
    set_key(SDL_SCANCODE_S, craft_speed() > 4);  // stop
    set_key(SDL_SCANCODE_SPACE, on > 0.985 && !held[SDL_SCANCODE_SPACE]);
}

// Lets go of the flying and firing keys.
void release_all()
{
    for (const SDL_Scancode key : {SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_UP, SDL_SCANCODE_DOWN,
                                   SDL_SCANCODE_A, SDL_SCANCODE_Z, SDL_SCANCODE_SPACE, SDL_SCANCODE_HOME,
                                   SDL_SCANCODE_END})
        set_key(key, false);
}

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
        {"through the bay door", [] { return fly_to(at(0, 0, 200)); }, 400},
        {"to the switch", [] { return fly_to(at(-1, 0, 214), 2); }, 300},
        {"shoot the switch",
         [] {
             const Object_id gate = named("hall_gate");
             if (gate && door_of(gate)->state != DOOR_CLOSED) {
                 run->gate_opened_by_switch = true;
                 release_all();
                 return true;
             }
             shoot_at(position_of(named("gate_switch")));
             return false;
         },
         400},
        {"into the hall", [] { return fly_to(at(0, 0, 245)); }, 400},
        {"to the firing point", [] { return fly_to(at(0, 0, 250), 2); }, 400},
        {"shoot the sentry",
         [] {
             const Object_id guard = named("hall_sentry");
             if (!guard) {
                 run->guard_destroyed = true;
                 release_all();
                 return true;
             }
             shoot_at(position_of(guard));
             return false;
         },
         1200},
        {"to the rocket pickup",
         [] {
             if (!named("hall_rockets")) {
                 run->gun_collected = true;
                 return true;
             }
             fly_to(position_of(named("hall_rockets")), 0);
             return false;
         },
         500},
        {"save",
         [] {
             release_all();
             set_key(SDL_SCANCODE_S, true);  // stop
             if (run->frame - step_start == 4)
                 set_key(SDL_SCANCODE_LSHIFT, true);
             if (run->frame - step_start == 5) {
                 set_key(SDL_SCANCODE_F1, true);
                 saved_at = bodyship_of(player_id)->pos;
             }
             if (run->frame - step_start == 7) {
                 set_key(SDL_SCANCODE_F1, false);
                 set_key(SDL_SCANCODE_LSHIFT, false);
                 set_key(SDL_SCANCODE_S, false);
                 saved_step = step_index + 1;
                 run->saved = true;
                 return true;
             }
             return false;
         },
         20},
        {"wander off", [] { return fly_to(at(20, 0, 260)); }, 300},
        {"load",
         [] {
             release_all();
             if (run->frame - step_start == 2)
                 set_key(SDL_SCANCODE_LCTRL, true);
             if (run->frame - step_start == 3)
                 set_key(SDL_SCANCODE_F1, true);
             if (run->frame - step_start == 5) {
                 set_key(SDL_SCANCODE_F1, false);
                 set_key(SDL_SCANCODE_LCTRL, false);
             }
             // The load puts the craft back where it was saved.
             if (run->frame - step_start > 8 && towards(saved_at).distance < 3) {
                 run->loaded = true;
                 return true;
             }
             return false;
         },
         40},
        {"record",
         [] {
             if (run->frame - step_start == 1)
                 set_key(SDL_SCANCODE_LSHIFT, true);
             if (run->frame - step_start == 2)
                 set_key(SDL_SCANCODE_F6, true);
             if (run->frame - step_start == 4) {
                 set_key(SDL_SCANCODE_F6, false);
                 set_key(SDL_SCANCODE_LSHIFT, false);
                 return true;
             }
             return false;
         },
         10},
        {"to the exit", [] { return fly_to(at(34, 0, 326), 0); }, 800},
    };
}

void pilot()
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
        // The clock moves on by itself inside frames: nothing need sleep.
        frame_hooks.wait_ms = [](std::uint32_t) {};
        shell_hooks.wait_ms = [](std::uint32_t) {};
        // The briefings wait for a key or for time to pass: no part of play.
        shell_hooks.show_briefing = [](std::int32_t, std::int32_t) {};
        random_seed(SEED);
        std::srand(SEED);
        // No key is held from an earlier run in this process.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        for (std::int32_t code = 0; code < VBUTTON_CODES; ++code)
            vbutton_event(code, 0);
        // A recorded frame as its record was written: the exit frame goes
        // on to load the next level.
        static void (*record_frame_end)() = frame_hooks.record_frame_end;
        frame_hooks.record_frame_end = [] {
            record_frame_end();
            if (replay_recording)
                run->recorded.push_back(korv_test::replay_frame_now(false));
        };
    }
    switch (run->driver) {
    case Driver::PILOT:
        pilot();
        if (held[SDL_SCANCODE_F6] && !run->record_started && held[SDL_SCANCODE_LSHIFT])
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

std::string instance_name;

std::int32_t setup()
{
    game_setup();
    instance_name = "Korvastel play-through " + std::to_string(getpid());
    app.name = instance_name.c_str();
    app.frame_hook = frame;
    return 1;
}

struct Playthrough : testing::Test, korv_test::Game_folders {
    void SetUp() override
    {
        ASSERT_EQ(0, chdir(KORV_SOURCE_DIR));
        unsetenv("KORV_TEST_CLOCK");
        unsetenv("KORV_TEST_FRAMES");
        stop_set_sink(nullptr);  // a stop inside WinMain ends the test program, with its message
    }
    void TearDown() override
    {
        plat_set_tick_source(nullptr);
        plat_video_quit();
    }
    // One whole run from a fresh start in a fresh user folder.
    void play(Play_run& r, const std::filesystem::path& replay_from = {})
    {
        std::error_code ignored;
        std::filesystem::remove_all(user, ignored);
        std::filesystem::remove_all(settings_folder, ignored);
        give_graphics_config();
        if (!replay_from.empty()) {
            std::filesystem::create_directories(user);
            for (const auto& entry : std::filesystem::directory_iterator(replay_from))
                std::filesystem::copy_file(entry.path(), user / entry.path().filename());
        }
        game_reset_state();
        app = sApplication{};
        held.clear();
        step_index = step_start = saved_step = wait_until = 0;
        fake_ticks = 100000;
        plat_set_tick_source(ticks);
        // Each run in a process of its own, as the game always starts.
        const std::filesystem::path result = root / "run.txt";
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Sounds end by the recording mixer's rule, not by the audio
            // device's own clock: what sounds touches the objects' state.
            korv_test::use_replay_mixer();
            run = &r;
            const int rc = WinMain(setup, nullptr, r.driver == Driver::REPLAY ? "-kg -PReplay" : "-kg",
                                   PLAT_SW_SHOWNORMAL);
            write_run(r, rc, result);
            std::_Exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run's process ended with " << status;
        int rc = -1;
        read_run(r, rc, result);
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
