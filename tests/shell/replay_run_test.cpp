// Replays of the whole game, headless: a run of demo level 1 recorded with the
// record command over frames of scripted thrust, turns and shots, then played
// back through the command line's replay queue. Every played frame must leave
// the objects where the recorded frame left them (a hash of each live
// object's id, class, position and orientation), the sound journal must make
// the mixer start and stop the same sounds in the same frames, and a queue of
// two entries must play one after the other before play returns to the front
// end, and a quit during playback must end the game there.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "Code/actors/debris.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/kbase.h"
#include "Code/objects/kmobile.h"
#include "Code/objects/notices.h"
#include "Code/shell/controls.h"
#include "Code/shell/dispatch.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/levelframe.h"
#include "Code/shell/savegame.h"
#include "core/symbol.h"
#include "framework/app.h"
#include "game/app_fixture.h"
#include "game/replay_frames.h"
#include "platform/display.h"
#include "platform/window.h"
#include "Sstage/fake_mixer.h"
#include "Sstage/sstage.h"
#include "World/base.h"
#include "World/class.h"
#include "World/object.h"
#include "World/replay.h"

namespace {

using namespace korv_test;

constexpr int RECORDED_FRAMES = 60;
Level_frames level;  // the frame whose input starts the recording is its first

std::string instance_name;
int frame_number = 0;
std::vector<Replay_frame> frames;  // one a recorded or played frame
std::vector<std::int32_t> worlds;
std::vector<std::string> sounds_at_start;  // playing when the recording started: a replay starts them again
bool playing_back = false;
std::size_t terminate_after = 0;  // played frames before a SIGTERM comes; 0: none
std::vector<std::string> notices_seen;  // each notice line once, in the order shown

void note_frame() { frames.push_back(replay_frame_now(playing_back)); }

void setup_common(const char* name)
{
    game_setup();
    instance_name = std::string("Korvastel replay ") + name + " " + std::to_string(getpid());
    app.name = instance_name.c_str();
    use_replay_mixer();
}

// What a shot's hit may leave on a slow run: the invisible hitter of an area
// blast, and a piece of debris that ends in a fireball with its light. The
// live game makes them; a replay carries none of them.
void live_effects_beside_the_craft()
{
    shell_links.apply_blast(player_id, "pickup_blast");
    const sWorld* craft = world_part_of(player_id);
    const Object_id piece = new_debris(&craft->pos, nullptr, 0, 0, 20, player_id);
    bigexplode_of(piece)->explode_mode = DEBRIS_FIREBALL;
    attach_object(piece);
}

// Level 1 by the developer quick start; the record command once it can be given,
// then thrust, turns and shots, and the end command after RECORDED_FRAMES.
std::int32_t record_setup()
{
    setup_common("record");
    playing_back = false;
    app.frame_hook = [] {
        const int f = ++frame_number;
        const int n = level.at(f);

        if (n == 0) {
            request_state_change(0x101);  // replay_record1
            replay_sounds.seen = fake.calls.size();
            sounds_at_start = looping_replay_sounds();
        }
        if (n >= 0 && n < 30)
            send_msg1(player_id, getsym("zthrust"), player_constants.thrust);
        yaw_left_in = n >= 8 && n < 24;
        if (n == 12 || n == 22 || n == 40)
            send_msg1(player_id, getsym("fire"), 1);
        if (n == 30)
            live_effects_beside_the_craft();
        if (n == RECORDED_FRAMES)
            request_state_change(0x400);  // end_video
        const bool recorded = replay_recording != 0;
        game_frame();
        worlds.push_back(current_world);
        if (recorded)
            note_frame();
        for (std::int32_t i = 0; i < notice_count(); ++i)
            if (std::find(notices_seen.begin(), notices_seen.end(), notice_text(i)) == notices_seen.end())
                notices_seen.emplace_back(notice_text(i));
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
        if (terminate_after && frames.size() == terminate_after && playing) {
            terminate_after = 0;
            std::raise(SIGTERM);  // taken by the replay's own look at the messages
        }
        game_frame();
        worlds.push_back(current_world);
        if (playing && replay_playing)
            note_frame();
        for (std::int32_t i = 0; i < notice_count(); ++i)
            if (std::find(notices_seen.begin(), notices_seen.end(), notice_text(i)) == notices_seen.end())
                notices_seen.emplace_back(notice_text(i));
        if (current_world == WORLD_GUI || frame_number > 400)
            app_quit = 1;
    };
    return 1;
}

// A short recording of level 1, then the replay key during the same game: the
// recording plays, and its end brings back the game as it was at the key.
constexpr int KEY_FRAME = 40;
GVector craft_at_key{};
std::vector<GVector> craft_after_replay;  // in the game's frames after the replay
int replayed = 0;

std::int32_t replay_key_setup()
{
    setup_common("key");
    playing_back = false;
    app.frame_hook = [] {
        const int f = ++frame_number;
        const int n = level.at(f);
        if (n == 0)
            request_state_change(0x101);  // replay_record1
        if (n >= 0 && n < 20)
            send_msg1(player_id, getsym("zthrust"), player_constants.thrust);
        yaw_left_in = n >= 5 && n < 15;
        if (n == 20)
            request_state_change(0x400);  // end_video
        if (n == KEY_FRAME) {
            craft_at_key = world_part_of(player_id)->pos;
            request_state_change(0x200);  // replay_play
        }
        game_frame();
        worlds.push_back(current_world);
        replayed += replay_playing != 0;
        if (replayed && !replay_playing && current_world == WORLD_SIM && player_id)
            craft_after_replay.push_back(world_part_of(player_id)->pos);
        if (craft_after_replay.size() == 3 || f > 600)
            app_quit = 1;
    };
    return 1;
}

struct ReplayRun : testing::Test, korv_test::Game_folders {
    void SetUp() override
    {
        ASSERT_TRUE(run_from_source_folder());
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
        frame_number = 0;
        level = {};
        frames.clear();
        worlds.clear();
        notices_seen.clear();
    }
};

TEST_F(ReplayRun, PlaybackGivesTheRecordedObjectsAndSoundsAtEveryFrameTheQueueChainsAndAQuitEndsIt)
{
    ASSERT_EQ(0, WinMain(record_setup, nullptr, "-kg", PLAT_SW_SHOWNORMAL));
    ASSERT_EQ(frames.size(), std::size_t(RECORDED_FRAMES)) << "the end command closes the recording";
    const std::vector<Replay_frame> recorded = frames;
    // A replay's first frame also starts what was playing when the recording started.
    const std::string first_frame_sounds = first_replay_frame_sounds(recorded[0].sounds, sounds_at_start);
    for (const char* file : {"Replay.rpl", "Replay.sav", "Replay.dat", "Replay.gin", "Replay.hwm"})
        ASSERT_TRUE(std::filesystem::exists(user / file)) << file;
    std::string all_sounds;
    for (const Replay_frame& f : recorded)
        all_sounds += f.sounds;
    EXPECT_NE(all_sounds.find("play"), std::string::npos) << "the shots were heard";
    EXPECT_NE(recorded.front().hash, recorded.back().hash) << "the craft moved";

    game_reset_state();  // a second program run, in the same folders
    start_run();
    ASSERT_EQ(0, WinMain(playback_setup, nullptr, "-PReplay -PReplay", PLAT_SW_SHOWNORMAL));
    ASSERT_EQ(frames.size(), 2 * recorded.size()) << "both queued replays play, one after the other";
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Replay_frame& want = recorded[i % recorded.size()];
        const Replay_frame& got = frames[i];
        const std::string differs = replay_objects_difference(want, got);
        if (!differs.empty()) {
            ADD_FAILURE() << "frame " << i % recorded.size() + 1 << " of replay " << i / recorded.size() + 1
                          << " differs at:\n  " << differs;
            break;
        }
        EXPECT_EQ(got.sounds, i % recorded.size() == 0 ? first_frame_sounds : want.sounds)
            << "frame " << i % recorded.size() + 1;
    }
    EXPECT_EQ(WORLD_GUI, worlds.back()) << "after the queue the game goes to the front end";
    EXPECT_EQ(0, replay_playing);

    // A quit while the replay plays ends the game in the frame it came in,
    // through the normal shutdown.
    game_reset_state();
    start_run();
    terminate_after = 5;
    EXPECT_EQ(0, WinMain(playback_setup, nullptr, "-PReplay", PLAT_SW_SHOWNORMAL));
    EXPECT_EQ(frames.size(), 6u) << "frames played before the game ended";
}

TEST_F(ReplayRun, TheReplayKeyInAGameKeepsTheGame)
{
    ASSERT_EQ(0, WinMain(replay_key_setup, nullptr, "-kg", PLAT_SW_SHOWNORMAL));
    EXPECT_GT(replayed, 10) << "the recording played";
    EXPECT_EQ(std::count(worlds.begin(), worlds.end(), WORLD_GUI), 0) << "the game never went to the front end";
    ASSERT_EQ(craft_after_replay.size(), 3u) << "the game goes on after the replay";
    EXPECT_EQ(in_game, 1);
    // The craft drifts on from where the key found it, by a frame's motion at most.
    const GVector& back = craft_after_replay.front();
    const auto apart = std::abs(back.x - craft_at_key.x) + std::abs(back.y - craft_at_key.y) +
                       std::abs(back.z - craft_at_key.z);
    EXPECT_LT(apart, 64 * 1024) << "the craft is back where it was when the key was pressed";
}

// The record command where a file of the recording cannot be written (a
// folder stands in its place, as a full disk or a read-only folder refuses
// it): the player is told which, and the level plays on unrecorded.
TEST_F(ReplayRun, ARecordingThatCannotBeWrittenIsSaidOnScreenAndTheLevelPlaysOn)
{
    for (const char* file : {"Replay.gin", "Replay.sav", "Replay.rpl"}) {
        SCOPED_TRACE(file);
        std::filesystem::create_directories(user / file / "in_the_way");
        game_reset_state();
        notices_reset_state();
        start_run();
        ASSERT_EQ(0, WinMain(record_setup, nullptr, "-kg", PLAT_SW_SHOWNORMAL));
        EXPECT_EQ(frames.size(), 0u) << "nothing recorded";
        EXPECT_EQ(worlds.back(), WORLD_SIM) << "the level plays on";
        EXPECT_EQ(notices_seen,
                  std::vector<std::string>{std::string("The replay is NOT recorded: ") + file + " could not be written."});
        std::filesystem::remove_all(user / file);
    }
    notices_reset_state();
}

// The sound journal is read through with the rest of the replay before the
// replay starts: one cut at a record's end only ends the sound, and the
// frames play on to their end; one that holds a record it cannot take is
// refused before anything of the game goes, with a notice saying after which
// frame, and the game goes on.
TEST_F(ReplayRun, ASoundJournalDamagedPartwayIsRefusedBeforeTheReplayStartsWithItsReasonOnScreen)
{
    ASSERT_EQ(0, WinMain(record_setup, nullptr, "-kg", PLAT_SW_SHOWNORMAL));
    ASSERT_EQ(frames.size(), std::size_t(RECORDED_FRAMES));
    const std::string journal = read(user / "Replay.dat");
    // The journal as far as the end of its marker record that ends the 19th frame.
    const std::string marker = "( sstage_update_replay 1 2 20 ) ";
    const std::size_t cut = journal.find(marker);
    ASSERT_NE(cut, std::string::npos) << journal.substr(0, 400);
    const std::string head = journal.substr(0, cut + marker.size()) + "\r\n";
    struct Case {
        const char* what;
        std::string tail;  // after the head
        bool damaged;
    } cases[] = {
        {"cut at a record's end", "", false},
        {"a record of no kind", "( sstage_bogus 1 2 5 ) \r\n", true},
        {"cut inside a record", "( sstage_play_inst 1 2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(user / "Replay.dat", head + c.tail);
        game_reset_state();
        notices_reset_state();
        start_run();
        ASSERT_EQ(0, WinMain(playback_setup, nullptr, "-PReplay", PLAT_SW_SHOWNORMAL));
        EXPECT_EQ(WORLD_GUI, worlds.back()) << "the game goes on in the front end";
        EXPECT_EQ(0, replay_playing);
        if (!c.damaged) {
            EXPECT_EQ(frames.size(), std::size_t(RECORDED_FRAMES)) << "the frames play on";
            EXPECT_EQ(notices_seen, std::vector<std::string>{});
            continue;
        }
        EXPECT_EQ(frames.size(), 0u) << "the replay never started";
        EXPECT_EQ(notices_seen, std::vector<std::string>{"Replay Replay.rpl refused: its sound journal Replay.dat is "
                                                         "damaged after frame 19."});
    }
    notices_reset_state();
}

// A replay of the command line that lacks one of its files is left out of
// the queue, and the player is told which file; the game starts as usual.
TEST_F(ReplayRun, AQueuedReplayWithAMissingFileIsSaidOnScreenAndTheGameStarts)
{
    struct Case {
        std::vector<const char*> files;  // of the replay "gone" that are there
        const char* notice;
    } cases[] = {
        {{}, "Replay gone.rpl refused: gone.rpl is missing."},
        {{"gone.rpl", "gone.dat"}, "Replay gone.rpl refused: gone.sav is missing."},
        {{"gone.rpl", "gone.sav"}, "Replay gone.rpl refused: gone.dat is missing."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice);
        for (const char* file : {"gone.rpl", "gone.sav", "gone.dat"})
            std::filesystem::remove(user / file);
        for (const char* file : c.files)
            write(user / file, "x");
        game_reset_state();
        notices_reset_state();
        start_run();
        ASSERT_EQ(0, WinMain(playback_setup, nullptr, "-Pgone", PLAT_SW_SHOWNORMAL));
        EXPECT_EQ(WORLD_GUI, worlds.back()) << "the game starts into the front end";
        EXPECT_EQ(frames.size(), 0u);
        EXPECT_EQ(notices_seen, std::vector<std::string>{c.notice});
    }
    notices_reset_state();
}

// The front end, and the replay key (Shift+F9) its fifth frame on; the run
// ends on the tenth frame of the front end with the craft flying after the
// replay, or at the frame limit.
int front_end_frames = 0, front_end_after_replay = 0;
bool replay_seen = false;

std::int32_t front_end_replay_setup()
{
    setup_common("front end");
    app.frame_hook = [] {
        ++frame_number;
        if (current_world == WORLD_GUI && !replay_seen)
            ++front_end_frames;
        if (front_end_frames == 5) {
            push_key(SDL_SCANCODE_LSHIFT, true);
            push_key(SDL_SCANCODE_F9, true);
        }
        if (front_end_frames == 7) {
            push_key(SDL_SCANCODE_F9, false);
            push_key(SDL_SCANCODE_LSHIFT, false);
        }
        game_frame();
        replay_seen = replay_seen || replay_playing;
        for (std::int32_t i = 0; i < notice_count(); ++i)
            if (std::find(notices_seen.begin(), notices_seen.end(), notice_text(i)) == notices_seen.end())
                notices_seen.emplace_back(notice_text(i));
        if (replay_seen && !replay_playing && current_world == WORLD_GUI && player_id && object_class(player_id) &&
            ++front_end_after_replay == 10)
            app_quit = 1;
        if (frame_number > 600)
            app_quit = 1;
    };
    return 1;
}

// Every number of a text replaced by the one given.
std::string every_number_made(const std::string& text, const std::string& number)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            out += text[i++];
            continue;
        }
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i;
        out += number;
    }
    return out;
}

// A frame stream damaged where the checks before a replay cannot see, played
// from the front end: the replay ends, the player is told why and is back in
// a front end that works, the craft flying, and the game never stops.
TEST_F(ReplayRun, AFrameStreamDamagedPastTheChecksEndsInAWorkingFrontEnd)
{
    ASSERT_EQ(0, WinMain(record_setup, nullptr, "-kg", PLAT_SW_SHOWNORMAL));
    const std::string good = read(user / "Replay.rpl"), state = read(user / "Replay.sav");
    // The first controller the replay's state file makes.
    const std::size_t named = state.find(" Gamectrl ");
    ASSERT_NE(named, std::string::npos);
    const std::size_t open = state.rfind('(', named);
    const std::string controller = state.substr(open + 1, named - open - 1);
    const std::size_t first_items = good.find('\n', good.find('(')) + 1;  // after the first frame's number
    std::string kills_controller = good, numbered_zero = good;
    kills_controller.insert(first_items, "(-" + controller + ")\n");
    numbered_zero.replace(good.find('('), first_items - good.find('('), "(0\n");
    struct Case {
        const char* what;
        std::string frames;
        const char* notice;  // "" none
    } cases[] = {
        {"every number made huge", every_number_made(good, "99999999999"),
         "Replay Replay.rpl stopped: its frames are damaged after frame 0."},
        // The frame plays on past the kill.
        {"its first frame kills a controller", kills_controller, ""},
        {"its first frame numbered 0", numbered_zero,
         "Replay Replay.rpl stopped: its frames are damaged after frame 0."},
    };
    plat_set_tick_source(korv_test::clock_through_films);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(user / "Replay.rpl", c.frames);
        game_reset_state();
        notices_reset_state();
        start_run();
        front_end_frames = front_end_after_replay = 0;
        replay_seen = false;
        EXPECT_EQ(0, WinMain(front_end_replay_setup, nullptr, "", PLAT_SW_SHOWNORMAL));
        EXPECT_TRUE(replay_seen);
        EXPECT_EQ(front_end_after_replay, 10) << "a working front end after the replay";
        EXPECT_EQ(in_game, 0);
        EXPECT_EQ(notices_seen, *c.notice ? std::vector<std::string>{c.notice} : std::vector<std::string>{});
    }
    plat_set_tick_source(nullptr);
    notices_reset_state();
}

}  // namespace

