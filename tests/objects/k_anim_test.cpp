#include "game/world_objects_fixture.h"

#include "Code/objects/classdef.h"
#include "Code/objects/utils.h"
#include "framework/app_loop.h"

#include <map>

namespace {

// Frames at which the "gun" node sent its event, per receiver.
std::vector<std::pair<std::int32_t, std::intptr_t>>* events_seen;

// Handler named by the event entry in the list file. It unpacks the record and appends the frame
// and the entry's value to the running fixture's vector, so a test can compare the exact order of
// events. It returns 0 and changes nothing on the object.
Msg gun_node(Object_id, Msg record)
{
    const auto* r = from_msg<sAnim_callback>(record);
    events_seen->push_back({r->frame, r->value});
    return 0;
}

// A three-frame animation whose one node holds no points.
const char* const three_frames = "ZRQAnimation 1 1 0 3\ngun \"gun\" 0 0 0 0 0\n-2 x\n";

// The lookup lambda in SetUp captures nothing, so it finds the current fixture's map through this
// pointer.
std::map<std::string, Test_shape*>* shapes_by_name;

// Fixture whose files and shapes are all made by the test. Shape names lead to Test_shape objects
// that the fixture owns, so an object or a morph may hold plain pointers to them for the length of
// a test.
class Anims : public World_objects {
protected:
    // Points the shape directory, the shape lookup and the event log at this fixture, then makes
    // the class of the test objects. The previous directory is kept in old_dir so that TearDown
    // can put it back.
    void SetUp() override
    {
        World_objects::SetUp();
        old_dir = set_shape_dir(new_spath(dir.c_str(), nullptr));
        events_seen = &events;
        shapes_by_name = &shapes;
        // An unknown name gives null. The lookup uses find because operator[] would add an empty
        // entry for each name asked for.
        world_shape_ops.find = [](const char* name) -> sShape* {
            auto it = shapes_by_name->find(name);
            return it == shapes_by_name->end() ? nullptr : &it->second->shape;
        };
        world_shape_ops.name = [](const sShape* s) { return s->name; };
        // A class derived from k_mobile_class takes the gun_node method, so list files can name
        // that handler while the base class stays as it was.
        animated = new_class(sizeof(sK_mobile_class), "Animated", sizeof(sK_mobile), k_mobile_class);
        add_methods(animated, {method("gun_node", gun_node)});
        // One animation frame lasts 10 ms, so at this setting each step moves an animation by
        // exactly one frame.
        frame_ms = 10;
    }
    // Several tests change the global frame_ms, so it goes back to 10 here, and the old shape
    // directory returns before the base fixture is taken down.
    void TearDown() override
    {
        frame_ms = 10;
        set_shape_dir(old_dir);
        World_objects::TearDown();
    }
    void write(const std::string& name, const std::string& text)
    {
        std::ofstream(dir + name, std::ios::binary) << text;
    }
    // A shape of the test known by name, with its file present.
    Test_shape& shape(const std::string& name, std::int32_t size = 1000)
    {
        // The shape keeps a pointer to the mesh. Both live behind unique_ptr, so their addresses
        // hold when the vectors grow with later shapes.
        meshes.push_back(Test_mesh::cube(size));
        owned.push_back(std::make_unique<Test_shape>(name.c_str(), &meshes.back()->mesh));
        shapes[name] = owned.back().get();
        write(name, "shape");
        return *owned.back();
    }
    // An animated object in view with the given shape.
    Object_id object(sShape* s)
    {
        Object_id id = new_object(animated);
        sK_mobile* m = k_mobile_of(id);
        m->shape = s;
        m->pos = {0, 0, 20000};
        return id;
    }
    // A drawn object of shape robot0.fsd with the list (over walk0.fkf).
    Object_id drawn_robot(const char* list)
    {
        shape("robot0.fsd");
        write("walk0.fkf", three_frames);
        write("robot.lst", list);
        const Object_id id = object(&shapes["robot0.fsd"]->shape);
        // The shape and both files must be in place by now, since reading the block loads the list
        // and its animations. The draw comes last, once the record exists, and makes the render
        // node.
        read_block(id, ":anims robot.lst ");
        send0(id, "draw");
        return id;
    }
    Object_anim* anims(Object_id id) { return static_cast<Object_anim*>(k_mobile_of(id)->anims); }

    spath* old_dir = nullptr;
    sClass* animated = nullptr;
    std::vector<std::pair<std::int32_t, std::intptr_t>> events;
    std::map<std::string, Test_shape*> shapes;
    // Declared before owned, so on destruction the shapes go first and the meshes they point at go
    // after them.
    std::vector<std::unique_ptr<Test_mesh>> meshes;
    std::vector<std::unique_ptr<Test_shape>> owned;
};

// Loads a list with two slots over a shape of two levels, then steps it through its end to check
// the loop and the events.
TEST_F(Anims, ListsLoadEveryLevelAndEventsFireAtTheirFrames)
{
    shape("robot0.fsd");
    shape("robot1.fsd");
    for (const char* f : {"walk0.fkf", "walk1.fkf", "walk2.fkf", "turn0.fkf"})
        write(f, three_frames);
    // An entry gives the slot, the animation file and a count of events, then for each event the
    // node, the handler and a value. Slot 0 has one event, sending 7 from node gun to gun_node;
    // slot 3 has none.
    write("robot.lst", "0 walk0.fkf 1 gun,gun_node,7\n3 turn0.fkf 0\n");
    const Object_id id = object(&shapes["robot0.fsd"]->shape);
    // The name is asked for in capitals though the file was written in small letters, and the
    // record keeps the spelling it was asked for.
    read_block(id, ":anims ROBOT.LST ");
    Object_anim* a = anims(id);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->name, "ROBOT.LST");
    EXPECT_EQ(a->level_count, 2);
    // The object ends on its highest level, whose chain runs down to level 0.
    EXPECT_EQ(k_mobile_of(id)->shape, &shapes["robot1.fsd"]->shape);
    EXPECT_EQ(shapes["robot1.fsd"]->shape.next, &shapes["robot0.fsd"]->shape);
    // walk has three level files but the object only two levels.
    EXPECT_NE(a->states[0][0], nullptr);
    // The second index is the level. Slot 0 has a file for level 1, while slot 3 has only
    // turn0.fkf, so its level 1 stays null. A slot the list never names has a frame count of -1.
    EXPECT_NE(a->states[0][1], nullptr);
    EXPECT_EQ(a->states[3][1], nullptr);
    EXPECT_EQ(a->frame_count[0], 3);
    EXPECT_EQ(a->frame_count[3], 3);
    EXPECT_EQ(a->frame_count[1], -1);
    EXPECT_EQ(a->current, 0);
    EXPECT_EQ(a->running, 1);

    send0(id, "draw");
    ASSERT_NE(k_mobile_of(id)->render_node, nullptr);
    std::vector<std::int32_t> frames;
    for (int i = 0; i < 4; ++i) {
        step_object_anim(a, id);
        frames.push_back(a->frame[0]);
    }
    // After the last frame, 3, the loop goes on at frame 1; frame 0 is seen only at the start.
    EXPECT_EQ(frames, (std::vector<std::int32_t>{1, 2, 3, 1}));
    ASSERT_FALSE(events.empty());
    std::vector<std::int32_t> event_frames;
    for (auto& e : events) {
        event_frames.push_back(e.first);
        EXPECT_EQ(e.second, 7);
    }
    // The draw that made the node evaluated the pose at time 0 first.
    EXPECT_EQ(event_frames, (std::vector<std::int32_t>{0, 1, 2, 3, 1}));
}

// Draws once at rest, steps to the middle of the movement and draws again, comparing the same
// point before and after.
TEST_F(Anims, DrawMovesTheNodePointsByTheRunningSlot)
{
    // One node over the whole cube, raised by 1000 (2000 in the file) over 10 frames.
    shape("box0.fsd");
    write("lift0.fkf", "ZRQAnimation 1 1 0 10\nbox \"Box\" 8 6  0 0 0\n0 0  0 0 0\n10 0  0 2000 0\n10 End\n");
    write("box.lst", "0 lift0.fkf 0\n");
    const Object_id id = object(&shapes["box0.fsd"]->shape);
    read_block(id, ":anims box.lst ");
    send0(id, "draw");
    GElement* e = k_mobile_of(id)->render_node;
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->shape()->points, nullptr);  // a point table of its own
    const GPoint* p = e->shape()->points[0];
    const std::int32_t rest = p->pos.y;
    // 50 ms is frame 5 of 10, so the node stands at 1000 * 5 / 10 = 500. The drawn point holds
    // that shifted right by its own shift.
    frame_ms = 50;
    step_object_anim(anims(id), id);
    send0(id, "draw");
    // The second draw keeps the same element and updates its points in place.
    EXPECT_EQ(k_mobile_of(id)->render_node, e);
    // With a large shift the expected movement would round to 0 and the next check would pass on a
    // node that never moved.
    ASSERT_NE(500 >> p->shift, 0);
    EXPECT_EQ(e->shape()->points[0]->pos.y - rest, 500 >> p->shift);
}

// Drives the record through messages to the object instead of direct calls, then sends its frame
// through a replay file.
TEST_F(Anims, MobileMethodsAndReplayFramesReachTheRecord)
{
    const Object_id id = drawn_robot("0 walk0.fkf 0\n4 walk0.fkf 0\n");
    EXPECT_EQ(send0(id, "getcuranim"), 0);
    EXPECT_EQ(send0(id, "getnextanim"), -1);
    // A second argument of 0 queues the slot: it becomes the next one while slot 0 stays current.
    EXPECT_EQ(send_msg3(id, getsym("setanim"), 4, 0, 0), 1);
    // Slot 6 is empty, so the request is refused with 0 and the queued slot 4 stays.
    EXPECT_EQ(send_msg3(id, getsym("setanim"), 6, 1, 0), 0);
    EXPECT_EQ(send0(id, "getnextanim"), 4);
    EXPECT_EQ(send1(id, "setcuranimframe", 2), 2);
    EXPECT_EQ(send0(id, "getcuranimframe"), 2);
    EXPECT_EQ(send0(new_object(animated), "getcuranim"), -1);  // no record

    sfile* f = sfopen(path, "frame.txt", "w");
    send1(id, "video_record_data", to_msg(f));
    sfclose(f);
    // Moved away from the recorded frame 2, so that the final check can only pass if the replay
    // put it back.
    send1(id, "setcuranimframe", 0);
    f = sfopen(path, "frame.txt", "r");
    EXPECT_EQ(send1(id, "video_replay", to_msg(f)), 1);
    sfclose(f);
    EXPECT_EQ(send0(id, "getcuranimframe"), 2);
}

// Queues slot 1 behind slot 0, then covers immediate starts, refused slots and an over-long frame.
TEST_F(Anims, QueuedSlotsTakeOverAtTheLastFrame)
{
    shape("door0.fsd");
    write("a0.fkf", three_frames);
    write("b0.fkf", three_frames);
    write("door.lst", "0 a0.fkf 0\n1 b0.fkf 0\n");
    const Object_id id = object(&shapes["door0.fsd"]->shape);
    Object_anim* a = attach_anim_list("door.lst", id);
    k_mobile_of(id)->anims = a;
    send0(id, "draw");
    EXPECT_EQ(set_object_anim(a, 1, 0, 0), 1);
    EXPECT_EQ(object_anim_next(a), 1);
    std::vector<std::pair<std::int32_t, std::int32_t>> seen;  // (current, frame)
    for (int i = 0; i < 4; ++i) {
        step_object_anim(a, id);
        seen.emplace_back(a->current, object_anim_frame(a));
    }
    // The third step brings slot 0 to its last frame, 3, and there slot 1 takes over at frame 1.
    // Frame 3 of slot 0 is therefore never reported, and slot 0 is wound back to frame 1, time 10.
    EXPECT_EQ(seen, (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 1}, {0, 2}, {1, 1}, {1, 2}}));
    EXPECT_EQ(a->frame[0], 1);
    EXPECT_EQ(a->time[0], 10);
    // Start now with restart: the slot left goes back to frame 1.
    EXPECT_EQ(set_object_anim(a, 0, 1, 1), 1);
    EXPECT_EQ(a->frame[1], 1);
    EXPECT_EQ(a->time[1], 10);
    EXPECT_EQ(object_anim_current(a), 0);
    // Bad slots change nothing.
    EXPECT_EQ(set_object_anim(a, 10, 1, 0), 0);
    // Slot 10 lies past the range 0..9; slot 5 is inside it but was never filled by the list.
    EXPECT_EQ(set_object_anim(a, 5, 1, 0), 0);
    EXPECT_EQ(set_object_anim_frame(a, 2), 2);
    // Setting a frame sets the time with it: frame 2 at 10 ms a frame is 20.
    EXPECT_EQ(a->time[0], 20);
    // A long frame counts as 1000 ms.
    frame_ms = 5000;
    step_object_anim(a, id);
    EXPECT_LE(a->frame[0], 3);
    // 20 + 1000 = 1020, less 33 loops of 30 ms, leaves 30. A time of exactly 30 is the last frame
    // and is not wrapped to 0. Had all 5000 ms counted, the result would be 10.
    EXPECT_EQ(a->time[0], 20 + 1000 - 33 * 30);
    // This record was attached by hand, so the test frees it and clears the object's pointer,
    // leaving no pointer to freed memory.
    free_object_anim(a);
    k_mobile_of(id)->anims = nullptr;
}

// Each faulty list must stop with its exact message; the limits on entries, name lengths and
// number of lists follow.
TEST_F(Anims, BadListsStopWithTheirMessages)
{
    shape("thing0.fsd");
    write("ok0.fkf", three_frames);
    struct Case {
        const char* list;
        const char* message;
    };
    // ok0.fkf exists, so in the last two cases the slot number is the only thing wrong.
    const Case cases[] = {
        {"0 noext 0\n", "No file extension for anim file noext"},
        {"0 .fkf 0\n", "No level digit before the extension of anim file .fkf"},
        {"0 gone0.fkf 0\n", "Missing fkf gone0.fkf"},
        {"12 ok0.fkf 0\n", "Anim slot 12 out of range 0..9 in anim list bad.lst"},
        {"-1 ok0.fkf 0\n", "Anim slot -1 out of range 0..9 in anim list bad.lst"},
    };
    for (const Case& c : cases) {
        // Lists are remembered by name, and bad.lst is rewritten for each case, so the memory is
        // cleared first.
        k_anim_reset_state();
        write("bad.lst", c.list);
        const Object_id id = object(&shapes["thing0.fsd"]->shape);
        EXPECT_EQ(stop_message([&] { attach_anim_list("bad.lst", id); }), c.message) << c.list;
    }
    const Object_id id = object(&shapes["thing0.fsd"]->shape);
    EXPECT_EQ(stop_message([&] { attach_anim_list("absent.lst", id); }), "Could not open anim list file absent.lst\n");
    // Over-long names are cut to the entry's fields; eleven entries read ten.
    k_anim_reset_state();
    // Slots run 0 to 9 and then 0 again, so the tenth entry is the one that fills slot 9, which
    // the frame count below confirms was read.
    std::string eleven;
    for (int i = 0; i < 11; ++i)
        eleven += std::to_string(i % 10) + " ok0.fkf 1 " + std::string(60, 'n') + "," + std::string(60, 's') + ",1\n";
    write("many.lst", eleven);
    Object_anim* a = attach_anim_list("many.lst", id);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->frame_count[9], 3);
    free_object_anim(a);
    // A 33rd list stops.
    for (int i = 1; i < 32; ++i) {
        // many.lst took the first place after the reset, and these 31 take the rest. Freeing a
        // record does not give back its list's place.
        write("l" + std::to_string(i) + ".lst", "0 ok0.fkf 0\n");
        free_object_anim(attach_anim_list(("l" + std::to_string(i) + ".lst").c_str(), id));
    }
    write("last.lst", "0 ok0.fkf 0\n");
    EXPECT_EQ(stop_message([&] { attach_anim_list("last.lst", id); }),
              "Maximum number of anim lists (32) has been reached in k_anim.c");
    // Names compare without case: a known list is not read again.
    free_object_anim(attach_anim_list("L1.LST", id));
}

// Saves and reloads a record that is partway through one slot with another queued, then covers a
// record made without a list.
TEST_F(Anims, AnimationStateRoundTrips)
{
    const Object_id id = drawn_robot("0 walk0.fkf 0\n2 walk0.fkf 0\n");
    Object_anim* a = anims(id);
    step_object_anim(a, id);
    // Frame 1 and a queued slot 2 differ from the starting values 0 and -1, so a copy that lost
    // them would show.
    set_object_anim(a, 2, 0, 0);
    expect_round_trip(id);
    Object_anim* b = anims(load_copy(id));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->next, 2);
    EXPECT_EQ(b->frame[0], 1);
    EXPECT_NE(b->states[2][0], nullptr);

    // A "single" record writes its flag and name only, and loads as none.
    Object_anim* single = new_single_anim(nullptr, "walk0.fkf");
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->running, 0);
    EXPECT_EQ(set_object_anim(single, 0, 1, 0), 1);
    sfile* f = sfopen(path, "single.txt", "w");
    save_object_anim(single, f);
    sfclose(f);
    EXPECT_EQ(read_text("single.txt"), "1\n\"single\"\n");
    f = sfopen(path, "single.txt", "r");
    std::int32_t flag = 0;
    // The flag is read here first, because load_object_anim expects the file to stand at the name
    // that follows it.
    read_state_ints(f, &flag, 1);
    EXPECT_EQ(load_object_anim(id, f), nullptr);
    sfclose(f);
    free_object_anim(single);
}

// Records a running animation at frame 2, spoils the record's frame and running flag, and expects
// the replay to restore both.
TEST_F(Anims, AnimationReplayItemsPlayBack)
{
    const Object_id id = drawn_robot("0 walk0.fkf 0\n");
    Object_anim* a = anims(id);
    step_object_anim(a, id);
    step_object_anim(a, id);
    sfile* f = sfopen(path, "replay.txt", "w");
    record_object_anim(a, id, f);
    sfclose(f);
    a->frame[0] = 0;
    a->running = 0;
    f = sfopen(path, "replay.txt", "r");
    EXPECT_EQ(replay_object_anim(a, f), 1);
    sfclose(f);
    EXPECT_EQ(a->running, 1);
    EXPECT_EQ(a->frame[0], 2);
    // A hostile item naming a slot out of range is taken as none.
    write("bad.txt", "1\n77\n5\n");
    f = sfopen(path, "bad.txt", "r");
    EXPECT_EQ(replay_object_anim(a, f), 1);
    sfclose(f);
    EXPECT_EQ(a->current, -1);
}

// Takes one morph from start to end, checking the factor and a blended point at each step, then
// the long duration and the limit on targets.
TEST_F(Anims, MorphsBlendFromShapeToShapeOverTheirDuration)
{
    Test_shape& small = shape("small.fsd", 1000);
    Test_shape& big = shape("big.fsd", 2000);
    const Object_id id = object(&small.shape);
    Object_morph* m = new_morph(id);
    k_mobile_of(id)->morph = m;
    // Durations count in units of 10 ms, so 200 lasts 2000 ms, the sum of the three steps below.
    add_morph_target(m, &small.shape, &big.shape, 200, 0);
    start_morph(m, 0);
    EXPECT_EQ(morph_factor(m), 65536);
    send0(id, "draw");
    GElement* e = k_mobile_of(id)->render_node;
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->shape()->points, nullptr);
    struct Step {
        std::int32_t ms, factor;
        bool done;
    };
    // The factor falls from 65536 to 0 with progress: after 1000 of 2000 ms it is 65536 - 1000 *
    // 65536 / 2000 = 32768.
    const Step steps[] = {{1000, 32768, false}, {500, 16384, false}, {500, 0, true}};
    for (const Step& s : steps) {
        frame_ms = s.ms;
        step_morph(m, id);
        if (!s.done) {
            EXPECT_EQ(morph_factor(m), s.factor) << s.ms;
            draw_morph(m, id, 0);
            // to x (4096 - c) + from x c, shifted right by 12, c = factor / 16.
            const std::int32_t c = s.factor >> 4;
            // The weights add up to 4096. At factor 32768 c is 2048 and both shapes count equally;
            // at 16384 c is 1024 and the old shape counts a quarter.
            const std::int32_t want = (big.shape.mesh->points[0].x * (4096 - c) + small.shape.mesh->points[0].x * c) >> 12;
            EXPECT_EQ(e->shape()->points[0]->pos.x >> e->shape()->points[0]->shift, want >> e->shape()->points[0]->shift)
                << s.ms;
        }
        EXPECT_EQ(morph_done(m), s.done);
    }
    EXPECT_EQ(m->running, 0);
    // Once done, the object takes the target shape itself and the morph stops running.
    EXPECT_EQ(k_mobile_of(id)->shape, &big.shape);

    // A morph longer than 32.767 s keeps its factor in range.
    m->duration[0] = 6000;
    m->progress = 45000;
    // 45000 * 65536 is over 2.9 thousand million, beyond a signed 32-bit integer, hence the 64-bit
    // product. The factor comes to 16384.
    EXPECT_EQ(morph_factor(m), 65536 - 45000LL * 65536 / 60000);
    // A seventh target stops.
    for (int i = 1; i < MORPH_TARGETS; ++i)
        add_morph_target(m, &big.shape, &small.shape, 10, 0);
    // One target was added at the start and the loop began at 1, so the record is exactly full
    // before this call.
    EXPECT_EQ(stop_message([&] { add_morph_target(m, &small.shape, &big.shape, 10, 0); }),
              "Maxium number of morphs exceeded (small.fsd to big.fsd)");
}

// Saves a morph midway through its second target, loads it into another object, and uses that copy
// to play back a replay item.
TEST_F(Anims, MorphStateAndReplayRoundTrip)
{
    Test_shape& small = shape("small.fsd", 1000);
    Test_shape& big = shape("big.fsd", 2000);
    const Object_id id = object(&small.shape);
    read_block(id, ":side 0 ");
    Object_morph* m = new_morph(id);
    k_mobile_of(id)->morph = m;
    add_morph_target(m, &small.shape, &big.shape, 200, 1);
    add_morph_target(m, &big.shape, &small.shape, 50, 0);
    start_morph(m, 1);
    // The second target lasts 50 * 10 = 500 ms, so a step of 120 leaves it still running.
    frame_ms = 120;
    step_morph(m, id);
    expect_round_trip(id);
    Object_morph* copy = static_cast<Object_morph*>(k_mobile_of(load_copy(id))->morph);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->count, 2);
    EXPECT_EQ(copy->to[1], &small.shape);
    EXPECT_EQ(copy->progress, 120);
    EXPECT_EQ(copy->match_textures[0], 1);

    sfile* f = sfopen(path, "morph.txt", "w");
    record_object_morph(m, f);
    sfclose(f);
    EXPECT_EQ(read_text("morph.txt"), "1\n1\n1\n120\n");
    copy->running = 0;
    copy->progress = 0;
    // A leftover count that the replay must clear to 0 along with restoring the running flag and
    // the progress.
    copy->match_count = 5;
    f = sfopen(path, "morph.txt", "r");
    EXPECT_EQ(replay_object_morph(copy, f), 1);
    sfclose(f);
    EXPECT_EQ(copy->running, 1);
    EXPECT_EQ(copy->current, 1);
    EXPECT_EQ(copy->progress, 120);
    EXPECT_EQ(copy->match_count, 0);

    // A saved morph with more targets than a record holds is damaged: not loaded, and no stop
    // (a save never ends the game).
    std::string text = "0\n0\n0\n0\n9\n";
    // Each target takes four lines: duration, texture flag and the two shape names. Nine targets
    // are more than MORPH_TARGETS allows.
    for (int i = 0; i < 9; ++i)
        text += "10\n0\n\"small.fsd\"\n\"big.fsd\"\n";
    write("many.txt", text);
    f = sfopen(path, "many.txt", "r");
    // Starts as a valid pointer, so the null below must have come from the loader.
    Object_morph* many = m;
    EXPECT_EQ(stop_message([&] { many = load_object_morph(id, f); }), "<no stop>");
    EXPECT_EQ(many, nullptr);
    sfclose(f);
}

}  // namespace

namespace {

// The anim lists and animations of the demo data set, over stand-ins of its
// shapes with as many points and polygons (the robot two boxes, the door one).
std::map<std::string, sShape*>* demo_shapes;

// Fixture that reads the lists and animations from the project's data directory and writes no
// files. Only the shapes are made up, and their points are all zero, since the tests look at
// loading and node positions and not at drawn points.
class DemoAnims : public World_objects {
protected:
    void SetUp() override
    {
        World_objects::SetUp();
        data = new_spath((std::string(KORV_SOURCE_DIR) + "/data/shapes/").c_str(), nullptr);
        ASSERT_TRUE(data);
        old_dir = set_shape_dir(data);
        for (auto [name, boxes] : {std::pair{"robot.fsd", 2}, {"door.fsd", 1}}) {
            // The mesh and shape hold pointers into this entry. Entries of a std::map do not move
            // when others are added, so the pointers stay good.
            auto& s = stand_ins[name];
            s.points.assign(8 * boxes, GVector{});
            s.mesh.point_count = 8 * boxes;
            s.mesh.points = s.points.data();
            // A box has 8 points and 6 faces, so the robot's two boxes make 16 points and 12
            // polygons.
            s.mesh.polygon_count = 6 * boxes;
            std::snprintf(s.shape.name, sizeof s.shape.name, "%s", name);
            s.shape.mesh = &s.mesh;
            shapes[name] = &s.shape;
        }
        demo_shapes = &shapes;
        // The name is counted first because operator[] alone would add a null entry for an unknown
        // one.
        world_shape_ops.find = [](const char* name) { return demo_shapes->count(name) ? (*demo_shapes)[name] : nullptr; };
        world_shape_ops.name = [](const sShape* s) -> const char* { return s->name; };
    }
    void TearDown() override
    {
        set_shape_dir(old_dir);
        World_objects::TearDown();
    }
    struct Stand_in {
        std::vector<GVector> points;
        sShape_mesh mesh{};
        sShape shape{};
    };
    std::map<std::string, Stand_in> stand_ins;
    std::map<std::string, sShape*> shapes;
    spath *data = nullptr, *old_dir = nullptr;
};

// Checks that every slot listed here has an animation of 40 frames at level 0, then samples the
// door's slot 1 at its start, middle and end.
TEST_F(DemoAnims, RobotAndDoorListsLoad)
{
    struct Demo {
        const char* shape;
        const char* list;
        std::vector<std::int32_t> slots;
    };
    const Demo demos[] = {{"robot.fsd", "robot.lst", {0}}, {"door.fsd", "door.lst", {0, 1, 2, 3}}};
    for (const Demo& d : demos) {
        const Object_id id = new_object(k_mobile_class);
        k_mobile_of(id)->shape = shapes[d.shape];
        read_block(id, (std::string(":anims ") + d.list + " ").c_str());
        auto* a = static_cast<Object_anim*>(k_mobile_of(id)->anims);
        ASSERT_NE(a, nullptr) << d.list;
        for (std::int32_t s : d.slots) {
            EXPECT_NE(a->states[s][0], nullptr) << d.list << " " << s;
            EXPECT_EQ(a->frame_count[s], 40) << d.list << " " << s;
        }
    }
    // The door's opening raises the slab by 3.5 units over its 40 frames.
    const Object_id door = new_object(k_mobile_class);
    k_mobile_of(door)->shape = shapes["door.fsd"];
    auto* a = attach_anim_list("door.lst", door);
    // 40 frames of 10 ms make 400. A unit is 1024, so the full rise is 3.5 * 1024 = 3584, and half
    // the time gives half of it, 1792.
    for (const auto& [time, y] : {std::pair{0, 0}, {200, 1792}, {400, 3584}}) {
        anim_set_time(a->states[1][0], time);
        EXPECT_EQ(a->states[1][0]->position.y, y) << time;
    }
    // The record was never hung on the door object, so the test frees it itself.
    free_object_anim(a);
}

// Slots 0 to 7 must each hold an animation of its own expected length; a slot left out of the list
// would show a null state and a count of -1.
TEST_F(DemoAnims, TheRobotModeListFillsEveryModeSlot)
{
    const Object_id id = new_object(k_mobile_class);
    k_mobile_of(id)->shape = shapes["robot.fsd"];
    read_block(id, ":anims robot_modes.lst ");
    auto* a = static_cast<Object_anim*>(k_mobile_of(id)->anims);
    ASSERT_NE(a, nullptr);
    const std::int32_t frames[8] = {40, 40, 40, 80, 20, 20, 20, 80};
    for (std::int32_t s = 0; s < 8; ++s) {
        EXPECT_NE(a->states[s][0], nullptr) << s;
        EXPECT_EQ(a->frame_count[s], frames[s]) << s;
    }
}

}  // namespace
