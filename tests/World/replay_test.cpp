/*
 * Records a short run of an object world to a file, rebuilds the world from a save taken
 * beforehand, and checks that playback moves, creates and kills the same objects. The fixture's
 * classes answer the recording messages in different ways, and a shared list gathers the ids that
 * receive video_silent. The start file must be saved before recording opens, and the classes must
 * be defined again before it is loaded. Further cases feed hand-written frames to the player and
 * check when the replay ends.
 */
#include "World/engine_fixture.h"
#include "World/objfile.h"

#include <cstdio>
#include <vector>

namespace {

// Sits outside the fixture because the handlers are captureless lambdas, turned into plain
// function pointers by the unary plus, and so cannot reach its members.
std::vector<Object_id> silent;

struct Replay : Engine {
    void SetUp() override
    {
        Engine::SetUp();
        silent.clear();
        define_classes();
    }
    // Kept apart from SetUp because the replay test calls it again after resetting the object
    // table, which also gives quiet and camera new values.
    void define_classes()
    {
        // A Mobile that notes video_silent.
        sClass* noted = new_class(sizeof(sClass), "Noted", sizeof(sMobile), mobile_class);
        add_method(noted, "video_silent", 1, +[](Object_id id) -> Msg {
            silent.push_back(id);
            return 1;
        });
        add_method(noted, "remove", 1, remove_free_id);
        quiet = new_class(sizeof(sClass), "Quiet", sizeof(sMobile), noted);
        // Records nothing, so replays leave it alone.
        add_method(quiet, "video_record", 2, +[](Object_id, Msg) -> Msg { return 0; });
        // Records an item with its id alone, as a fixed camera does.
        camera = new_class(sizeof(sClass), "Camera", sizeof(sMobile), noted);
        // fprintf returns a negative number on failure, so the answer is 1 only when something was
        // written. An id of 4 gives "(4)" and a line break.
        add_method(camera, "video_record", 2, +[](Object_id id, Msg file) -> Msg {
            return std::fprintf(from_msg<sfile>(file)->stream, "(%d)\n", id) > 0;
        });
        // The item holds nothing beyond the id, so there is nothing to read. Clearing the flag by
        // hand counts the camera as mentioned, and the replay loop expects it to stay off the
        // silent list.
        add_method(camera, "video_replay", 2, +[](Object_id id, Msg) -> Msg {
            mobile(id)->status &= ~BASE_NOT_REPLAYED;
            return 1;
        });
    }
    Object_id make(sClass* cls, GVector pos)
    {
        Object_id id = new_object(cls);
        mobile(id)->pos = pos;
        attach_object(id);
        return id;
    }
    sClass* quiet = nullptr;
    sClass* camera = nullptr;
};

TEST_F(Replay, RecordedFramesReplayMovesCreatesAndKills)
{
    sClass* noted = find_class("Noted");
    Object_id mover = make(noted, {0, 0, 0});
    Object_id still = make(quiet, {7, 7, 7});
    Object_id doomed = make(noted, {1, 1, 1});
    make(camera, {2, 2, 2});
    // Saved before recording opens, so that playback starts from the same objects under the same
    // ids.
    ASSERT_EQ(save_objects_file_cwd("start.sav"), 1);
    ASSERT_NE(video_open_record("run.rpl"), nullptr);
    EXPECT_EQ(replay_recording, 1);

    std::vector<GVector> path;
    Object_id born = 0;
    for (std::int32_t frame = 1; frame <= 3; ++frame) {
        video_record_frame_start(frame);
        mobile(mover)->pos = {frame * 1000, -frame, 3};
        path.push_back(mobile(mover)->pos);
        if (frame == 2) {
            send_msg0(doomed, engine_sel.kill);
            video_record_kill(doomed);
            born = make(noted, {5, 5, 5});
            video_record_create(born);
        }
        if (frame == 3) {
            // Killed and made again under the same id in one frame.
            send_msg0(born, engine_sel.kill);
            video_record_kill(born);
            // Flushed in the middle of the frame so that the dead object's id can be handed out
            // again; the assertion below depends on it.
            world_flush_queues();
            Object_id again = make(noted, {9, 9, 9});
            ASSERT_EQ(again, born);
            video_record_create(again);
        }
        video_record_frame_end();
        world_flush_queues();
    }
    ASSERT_EQ(video_close(), 1);
    EXPECT_EQ(replay_recording, 0);

    world_kill_all();
    reset_object_table();
    object_system_init();
    // The saved records name their classes, so Noted, Quiet and Camera must exist before the load.
    define_classes();
    ASSERT_EQ(load_objects_file_cwd("start.sav"), 1);
    ASSERT_NE(video_open_replay("run.rpl"), nullptr);
    EXPECT_EQ(replay_playing, 1);
    for (std::int32_t frame = 1; frame <= 3; ++frame) {
        SCOPED_TRACE(frame);
        silent.clear();
        // The answer is the number of the frame played, and 0 once none is left.
        EXPECT_EQ(video_replay_frame(), frame);
        EXPECT_EQ(mobile(mover)->pos.x, path[frame - 1].x);
        EXPECT_EQ(mobile(mover)->pos.y, path[frame - 1].y);
        EXPECT_EQ(silent, std::vector<Object_id>{still});  // only the quiet one was not mentioned
        EXPECT_EQ(mobile(still)->pos.x, 7);
        // The new object is there as soon as the frame is played, but the killed one is looked for
        // only after the flush.
        if (frame == 2) {
            ASSERT_NE(mobile(born), nullptr);
            EXPECT_EQ(mobile(born)->pos.x, 5);
        }
        world_flush_queues();
        if (frame == 2) {
            EXPECT_EQ(object_handle(doomed), nullptr);
        }
    }
    ASSERT_NE(mobile(born), nullptr);
    // 9 belongs to the second object made under this id; 5 would be the one killed in frame 3.
    EXPECT_EQ(mobile(born)->pos.x, 9);
    EXPECT_EQ(video_replay_frame(), 0);
    EXPECT_EQ(replay_playing, 0);
}

TEST_F(Replay, TheFileLayersTidyUpLetsTheFrameFileGoOnce)
{
    write("frames.rpl", "\n(1\n)\n");
    ASSERT_NE(video_open_replay("frames.rpl"), nullptr);
    fileio_tidyup();
    EXPECT_EQ(replay_playing, 0);
    fileio_setup();
    EXPECT_EQ(video_close(), 0);  // nothing left to close
    EXPECT_EQ(video_replay_frame(), 0);
}

TEST_F(Replay, FormatErrorsEndTheReplayQuietly)
{
    struct Case {
        const char* what;
        const char* text;
        std::int32_t first;  // answer of the first frame
    };
    const Case cases[] = {
        {"empty", "", 0},
        {"minimal frame", "\n(1\n(-2)\n(1\n1600 2048 -768\n4096 0 0 0 4096 0 0 0 4096\n)\n)\n", 1},
        {"no frame head", "1\n)\n", 0},
        {"unterminated frame", "\n(4\n(1\n1 2 3\n4096 0 0 0 4096 0 0 0 4096\n)\n", 0},
        {"huge id", "\n(1\n(2000000000 Mobile x\n)\n)\n", 0},
        {"most negative id", "\n(1\n(-2147483648)\n)\n", 0},
        {"recorded item without its end", "\n(1\n(1\n1 2 3\n4096 0 0 0 4096 0 0 0 4096\n(\n)\n", 0},
        {"create item on a live id", "\n(1\n(1 Mobile again\n)\n)\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_object_table();
        object_system_init();
        Object_id id = new_object(mobile_class);
        attach_object(id);
        write("frames.rpl", c.text);
        ASSERT_NE(video_open_replay("frames.rpl"), nullptr);
        EXPECT_EQ(video_replay_frame(), c.first);
        // A refused first frame must already have ended the replay. After a good one, a second
        // call finds no further frame and ends it.
        if (c.first) {
            EXPECT_EQ(mobile(id)->pos.x, 1600);
            EXPECT_EQ(video_replay_frame(), 0);
        }
        EXPECT_EQ(replay_playing, 0);
        // Guards the huge id case: 2000000000 must be refused, not met by growing the table.
        EXPECT_LE(object_capacity(), 200);
        world_kill_all();
    }
    write("frames.rpl", "\n(1\n(5 Gizmo g\n)\n)\n");
    ASSERT_NE(video_open_replay("frames.rpl"), nullptr);
    // A class the game does not have ends the replay, saying so.
    EXPECT_EQ(stop_message([] { EXPECT_EQ(video_replay_frame(), 0); }), "<no stop>");
    EXPECT_EQ(replay_playing, 0);
    // The fault lies inside frame 1, so the last frame finished is 0.
    EXPECT_STREQ(video_replay_damage(), "after frame 0 it makes object 5 of class Gizmo, which the game does not have");
}

}  // namespace
