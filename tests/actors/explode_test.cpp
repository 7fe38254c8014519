// Explosions: what new_explosion makes, the limits on explosions and their
// sounds, the animation over frames, state lines, the network record and the
// replay of a run with explosions.

#include "game/effects_fixture.h"

#include "Code/objects/classdef.h"
#include "Code/objects/utils.h"
#include "core/list.h"
#include "World/objfile.h"

#include <cmath>

namespace {

// A message handler is a plain function with no fixture at hand, so it reaches the running test's
// list through this pointer. SetUp aims it at that test's own vector.
std::vector<std::pair<Object_id, Msg>>* spotted;

// Stands as the "spotted_explosion" method of the Body class. It notes who was told and which
// explosion the message named, so a test can compare the pairs.
Msg note_spotted(Object_id id, Msg explosion)
{
    spotted->push_back({id, explosion});
    return 1;
}

// Puts the explosion tests on top of the effects fixture, adding what they need besides: a mobile
// class that answers spotted_explosion, and the light profiles by whose names the fireballs'
// lights are checked.
class Explosions : public Effects {
protected:
    // The base set-up runs first, since the steps after it use its directory and search path. The
    // profiles file must be copied in and data_spath set before load_light_profiles runs, which
    // has to find the file by then.
    void SetUp() override
    {
        Effects::SetUp();
        spotted = &seen;
        body_class = new_class(sizeof(sK_mobile_class), "Body", sizeof(sK_mobile), k_mobile_class);
        add_methods(body_class, {method("spotted_explosion", note_spotted)});
        std::filesystem::copy_file(KORV_SOURCE_DIR "/data/liprofs.dat", dir + "liprofs.dat");
        data_spath = path;
        load_light_profiles();
    }
    // Undoes SetUp in reverse: the profiles and the search path go while the base fixture still
    // stands.
    void TearDown() override
    {
        free_light_profiles();
        data_spath = nullptr;
        Effects::TearDown();
    }
    // Makes one explosion, by default a still fireball of size 2 placed 20 units along z (20480 /
    // 1024). The fixed 0 before unrecorded means it is not announced to the network. The result is
    // 0 when the explosion is refused, so tests that go on to use it check the id or the object
    // first.
    Object_id bang(std::int32_t size = 2, std::int32_t kind = EXPLODE_FIREBALL, GVector velocity = {0, 0, 0},
                   std::int32_t unrecorded = 0, GVector at = {0, 0, 20480})
    {
        return new_explosion(&at, &velocity, size, kind, 0, unrecorded);
    }
    // Gives the name of the light profile the explosion carries, or an empty string when it has no
    // light or the light has no profile. A missing light then fails the string comparison instead
    // of ending the test on a null pointer.
    static const char* profile_of_light(Object_id explosion)
    {
        const sLight* l = light_of(find_object_light(explosion));
        return l && l->profile >= 0 ? light_profile_at(l->profile)->name : "";
    }

    std::vector<std::pair<Object_id, Msg>> seen;
    sClass* body_class = nullptr;
};

TEST_F(Explosions, AFireballHasItsShapeSoundAndLightAndEveryBodySpotsIt)
{
    Object_id bodies[2];
    for (Object_id& b : bodies) {
        b = new_object(body_class);
        // Membership of LIST_BODY is what makes these objects hear of the explosion, so it must be
        // set before the explosion is made.
        set_list_membership(b, LIST_BODY);
    }
    const Object_id id = bang(3);
    ASSERT_NE(id, 0);
    const sExplode* e = explode_of(id);
    EXPECT_EQ(e->shape, &shapes["BANG.FSD"]->shape);
    EXPECT_EQ(e->render_flags, EF_NOT_HIT | EF_UNLIT);
    EXPECT_EQ(e->env_mask, ENV_ALL);
    EXPECT_NE(e->status & BASE_ATTACHED, 0);
    EXPECT_STREQ(profile_of_light(id), "Explode3");
    ASSERT_NE(e->sound_instance, 0);
    const sSound_inst* inst = sstage_find_inst(static_cast<std::uint32_t>(e->sound_instance));
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->handle, game_sounds.explode);
    EXPECT_FLOAT_EQ(inst->volume, 0.8f);
    EXPECT_EQ(counted_explosion_sounds(), 1);
    // The messages are sorted before comparing, so the order in which the bodies were told does
    // not matter. The expected list is in creation order, which is also sorted order as long as
    // the second body has the higher id.
    std::vector<std::pair<Object_id, Msg>> expected = {{bodies[0], id}, {bodies[1], id}};
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, expected);
}

TEST_F(Explosions, KindsGiveTheirShapesSoundsAndFrameTimes)
{
    struct Case {
        std::int32_t kind;
        const char* shape;  // null: none
        bool photon_sound;
        std::int32_t frame_time;
    };
    // Kinds without a shape still make an explosion. Kind 5 has a frame time of its own, 4, while
    // the numbers outside the table, -3 and 99, give no shape and frame time 5.
    const Case cases[] = {
        {EXPLODE_PHOTON, "PHOTFIZZ.FSD", true, 5},   {EXPLODE_PHOTON_HIT, "PHOTHIT.FSD", true, 5},
        {EXPLODE_FIRE_TRAIL, "FIRETRL.FSD", false, 4}, {EXPLODE_MIND_TRAIL, "MINDTRL.FSD", false, 4},
        {4, nullptr, false, 5},                        {5, nullptr, false, 4},
        {-3, nullptr, false, 5},                       {99, nullptr, false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // The play calls add up over the cases, so each case counts from here.
        const int before = fake.count("play");
        const Object_id id = bang(2, c.kind);
        const sExplode* e = explode_of(id);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->shape, c.shape ? &shapes[c.shape]->shape : nullptr);
        EXPECT_EQ(e->frame_time, c.frame_time);
        EXPECT_EQ(e->pending_scale, 0.0f);
        EXPECT_EQ(find_object_light(id), 0) << "only fireballs carry a light";
        EXPECT_EQ(fake.count("play") - before, c.photon_sound ? 1 : 0);
        EXPECT_EQ(e->sound_instance, 0) << "only fireball sounds are counted";
        // The explosion has to be gone before the next case: eight cases would otherwise run into
        // the default limit of 6. The kill takes effect on the count once the queues are flushed.
        send_msg0(id, engine_sel.kill);
        world_flush_queues();
    }
}

TEST_F(Explosions, FireballSizeSetsScaleLightAndSound)
{
    struct Case {
        std::int32_t size;
        float scale_low, scale_high;
        const char* profile;
        float volume;  // 0: silent
        bool object_sound;
    };
    // Where the low and high scale are equal the scale is fixed, as for sizes 5 and 50. In the
    // other rows it may fall anywhere in the range, so just its bounds are checked.
    const Case cases[] = {
        {0, 1.0f, 1.9f, "Explode1", 0.0f, false}, {1, 1.0f, 1.9f, "Explode1", 0.4f, false},
        {4, 1.0f, 1.9f, "Explode3", 1.0f, false}, {5, 1.0f, 1.0f, "Explode3", 1.0f, false},
        {7, 2.0f, 2.9f, "Explode3", 1.0f, false}, {50, 50.0f, 50.0f, "Explode3", 1.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const Object_id id = bang(c.size);
        const sExplode* e = explode_of(id);
        ASSERT_NE(e, nullptr);
        EXPECT_GE(e->pending_scale, c.scale_low);
        EXPECT_LE(e->pending_scale, c.scale_high + 1e-4f);
        EXPECT_GE(e->frame_time, 1);
        EXPECT_LE(e->frame_time, 10);
        EXPECT_STREQ(profile_of_light(id), c.profile);
        const sSound_inst* inst = sstage_find_inst(static_cast<std::uint32_t>(e->sound_instance));
        if (c.volume == 0.0f) {
            EXPECT_EQ(inst, nullptr);
        } else {
            ASSERT_NE(inst, nullptr);
            EXPECT_FLOAT_EQ(inst->volume, c.volume);
        }
        // The list is circular and ends at its head. An entry owned by this explosion means that
        // its sound also hangs on the object, which is expected at size 50 alone among these
        // cases.
        bool on_object = false;
        for (sList_node* n = object_sounds_list->next; !list_is_head(n); n = n->next)
            if (const sObjSound* s = objsound_of(static_cast<Object_id>(n->data)); s && s->owner == id) {
                on_object = true;
                EXPECT_EQ(s->near, 50 * 51200);  // 2500 to 5000 world units
                EXPECT_EQ(s->far, 50 * 102400);
            }
        EXPECT_EQ(on_object, c.object_sound);
        send_msg0(id, engine_sel.kill);
        world_flush_queues();
        // Empties the object sounds as well, so the next case's search starts without this one's.
        reset_object_sounds();
    }
}

TEST_F(Explosions, TheLimitRefusesExplosionsUntilOneEnds)
{
    std::vector<Object_id> made;
    // Size 0 makes no sound, so the limit on sounds plays no part here.
    for (int i = 0; i < 6; ++i)
        made.push_back(bang(0));
    EXPECT_EQ(std::count(made.begin(), made.end(), 0), 0);
    EXPECT_EQ(bang(0), 0) << "the seventh at the default limit of 6";
    send_msg0(made[2], engine_sel.kill);
    world_flush_queues();
    EXPECT_EQ(explosion_count(), 5);
    EXPECT_NE(bang(0), 0);
    // The limit is lowered first and the world then emptied, so the refusal below comes from the
    // limit of 0 and not from explosions still alive.
    settings.explosion_limit = 0;
    world_kill_all();
    world_flush_queues();
    EXPECT_EQ(explosion_count(), 0);
    EXPECT_EQ(bang(0), 0) << "a limit of 0 makes none";
}

TEST_F(Explosions, TheFifthFireballIsSilentUntilASoundEnds)
{
    // Well over the six explosions made here, so that nothing but the limit on sounds can come
    // into play.
    settings.explosion_limit = 12;
    std::vector<Object_id> fireballs;
    for (int i = 0; i < 5; ++i)
        fireballs.push_back(bang(2, EXPLODE_FIREBALL, {0, 0, 0}, 0, {i * 8192, 0, 20480}));
    EXPECT_EQ(counted_explosion_sounds(), 4);
    EXPECT_EQ(explode_of(fireballs[4])->sound_instance, 0);
    // The sound is ended behind the explosion's back. After its next update the explosion has let
    // go of the instance and the count is down from 4 to 3, which leaves room for one more to be
    // heard.
    sstage_kill_inst(static_cast<std::uint32_t>(explode_of(fireballs[1])->sound_instance));
    send_msg0(fireballs[1], engine_sel.update);
    EXPECT_EQ(counted_explosion_sounds(), 3);
    EXPECT_EQ(explode_of(fireballs[1])->sound_instance, 0);
    EXPECT_NE(explode_of(bang(2))->sound_instance, 0) << "heard again";
    EXPECT_EQ(counted_explosion_sounds(), 4);
    // An explosion that goes takes its sound off the count.
    send_msg0(fireballs[0], engine_sel.kill);
    world_flush_queues();
    EXPECT_EQ(counted_explosion_sounds(), 3);
}

TEST_F(Explosions, NoSoundStartsWhileAReplayPlays)
{
    // An empty file is enough to put the game into playback. The explosions are still made, as
    // their ids show, but no play call reaches the sound device.
    write("empty.rpl", "");
    ASSERT_NE(video_open_replay("empty.rpl"), nullptr);
    const int before = fake.count("play");
    EXPECT_NE(bang(3), 0);
    EXPECT_NE(bang(3, EXPLODE_PHOTON), 0);
    EXPECT_EQ(fake.count("play"), before);
    EXPECT_EQ(counted_explosion_sounds(), 0);
    video_close();
}

TEST_F(Explosions, FramesStepThroughTheGridFacingTheViewerUntilTheLastEnds)
{
    // Equal to the explosion's own frame time, so each world update moves the animation on by one
    // frame and the loop can count updates as frames.
    frame_time = 5;
    const Object_id id = bang(2, EXPLODE_PHOTON);  // frame time 5, no spin
    // The first drawn frame gives the explosion its render node, whose polygon is read below.
    frame();
    const sExplode* e = explode_of(id);
    ASSERT_NE(e->render_node, nullptr);
    const std::int32_t spin = e->spin_angle;
    // The viewer stands still and this kind does not spin, so one matrix, the viewer's turned by
    // the starting angle, holds for the whole run.
    GMatrix facing = gview.viewer_matrix;
    matrix_rotate_z(&facing, static_cast<GAngle>(spin));
    std::int32_t frames_seen = 1;
    while (alive(id)) {
        // Keeps an explosion that never ends from hanging the test.
        ASSERT_LT(frames_seen, 40);
        world_update(frame_time);
        // After its last frame the explosion is queued for removal but stays alive until the
        // flush. That pass shows no new frame and must not be counted, or the total would be 17.
        if (alive(id) && !(e->status & BASE_QUEUED)) {
            ++frames_seen;
            // Four corners, each a u followed by its v.
            std::int32_t uv[8];
            explode_frame_uv(e->frame, uv);
            const GPolygon* p = e->render_node->shape()->chain;
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(p->tex[i].u, uv[2 * i]) << e->frame;
                EXPECT_EQ(p->tex[i].v, uv[2 * i + 1]) << e->frame;
            }
            EXPECT_EQ(e->spin_angle, spin) << "no spin at frame time 5";
            for (int i = 0; i < 9; ++i)
                EXPECT_EQ(e->matrix->m[i], facing.m[i]);
            EXPECT_EQ(e->pos.z, 20480) << "a still explosion stays";
        }
        world_flush_queues();
        frame();
    }
    EXPECT_EQ(frames_seen, 16);
    // The cell of frame 6: column 2, row 1.
    std::int32_t uv[8];
    explode_frame_uv(6, uv);
    // A cell is 16384 wide, a quarter of 65536. Column 2 starts at 2 * 16384 = 32768 and ends one
    // short of the next cell, at 49151; row 1 runs from 16384 to 32767.
    const std::int32_t cell6[8] = {32768, 16384, 49151, 16384, 49151, 32767, 32768, 32767};
    EXPECT_TRUE(std::equal(uv, uv + 8, cell6));
}

TEST_F(Explosions, FastFireballsSpinAndMovingOnesDrift)
{
    const Object_id id = bang(2, EXPLODE_FIRE_TRAIL, {80, -16, 0});  // frame time 4
    sExplode* e = explode_of(id);
    // Starting from 0 makes the angle after the update equal to one step.
    e->spin_angle = 0;
    frame_step = 40;
    send_msg0(id, engine_sel.update);
    // With a step of 40 this is 728000 >> 3 = 91000, then / 100 = 910. The drift works the same
    // way: x moves 3200 >> 3 = 400 and y moves -640 >> 3 = -80, while prev keeps the place before
    // the move.
    EXPECT_EQ(e->spin_angle, ((40 * 18200) >> 3) / 100);
    EXPECT_EQ(e->pos.x, (80 * 40) >> 3);
    EXPECT_EQ(e->pos.y, (-16 * 40) >> 3);
    EXPECT_EQ(e->prev.x, 0);
    GMatrix turned = gview.viewer_matrix;
    matrix_rotate_z(&turned, static_cast<GAngle>(e->spin_angle));
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(e->matrix->m[i], turned.m[i]);
}

TEST_F(Explosions, APendingScaleIsAppliedOnceAndAFlatShapeKeepsItsCoordinates)
{
    // At size 50 the pending scale is exactly 50, with no random part, so the radius to expect is
    // known.
    const Object_id id = bang(50);
    sExplode* e = explode_of(id);
    frame();
    const std::int32_t radius = e->render_node->radius;
    // A countdown at 0 makes the next update step the animation, and the waiting scale is applied
    // with that step.
    e->countdown = 0;
    send_msg0(id, engine_sel.update);
    EXPECT_EQ(e->pending_scale, 0.0f);
    EXPECT_NEAR(e->render_node->radius, radius * 50, radius);
    e->countdown = 0;
    send_msg0(id, engine_sel.update);
    // Applied a second time, the scale would bring the radius to 2500 times the first one.
    EXPECT_NEAR(e->render_node->radius, radius * 50, radius) << "scaled once";

    // A flat first polygon has no texture window to write.
    add_shape("FLAT.FSD", Test_mesh::quad(-2048, -2048, 2048, 2048));
    e->shape = &shapes["FLAT.FSD"]->shape;
    // The node was built from the old shape. It is taken out and the pointer cleared, so that the
    // next drawn frame builds a new node from the flat one.
    remove_element(e->render_node);
    e->render_node = nullptr;
    frame();
    e->countdown = 0;
    send_msg0(id, engine_sel.update);
    EXPECT_EQ(e->render_node->shape()->chain->tex[0].u, 0);
}

TEST_F(Explosions, StateLinesRestoreTheAnimationAndKeepFrameAndKindOnTheGrid)
{
    const Object_id id = bang(7, EXPLODE_FIREBALL, {0, 0, 0}, 1);
    sExplode* e = explode_of(id);
    // Frame, countdown, size and angle all differ, so a field restored into the wrong place would
    // show.
    e->frame = 9;
    e->countdown = 3;
    e->spin_angle = 1234;
    const std::string lines = save(id);
    const Object_id copy = load_copy(id);
    const sExplode* c = explode_of(copy);
    EXPECT_EQ(c->frame, 9);
    EXPECT_EQ(c->countdown, 3);
    EXPECT_EQ(c->size, 7);
    EXPECT_EQ(c->kind, EXPLODE_FIREBALL);
    EXPECT_FLOAT_EQ(c->pending_scale, e->pending_scale);
    EXPECT_EQ(c->unrecorded, 1);
    EXPECT_EQ(c->reserved_a, 160);
    EXPECT_EQ(c->spin_angle, 0) << "the spin restarts";
    EXPECT_EQ(explosion_count(), 2) << "a loaded explosion counts under the limit";
    expect_round_trip(id);

    // A state file's frame and kind beyond the grid and the table are kept on them.
    std::string bad = lines;
    // The end of the saved lines: the reserved 160, then the frame, and the kind last. The
    // replacement writes 99 and -5 in those two places. They come back as 15, the last of the 16
    // cells, and 0.
    const std::string tail = "\n160\r\n9\r\n3\r\n7\r\n0\r\n0\r\n1\r\n";
    const auto at = bad.find(tail);
    // If the order of the saved fields changes, the test stops here rather than replacing text it
    // did not find.
    ASSERT_NE(at, std::string::npos);
    bad.replace(at, tail.size(), "\n160\r\n99\r\n3\r\n7\r\n0\r\n0\r\n-5\r\n");
    write("bad.txt", bad);
    const Object_id clamped = load_copy(id, "bad.txt");
    EXPECT_EQ(explode_of(clamped)->frame, 15);
    EXPECT_EQ(explode_of(clamped)->kind, 0);
}

TEST_F(Explosions, TheNetworkRecordCarriesTheFieldsAndARemoteOneIsKeptInRange)
{
    std::vector<Explosion_record> announced;
    // The hook's lambda captures nothing, so it reaches the local vector through this static
    // pointer, which is set anew on each run.
    static std::vector<Explosion_record>* sink;
    sink = &announced;
    explosion_announce_hook = [](Object_id, const Explosion_record& r) { sink->push_back(r); };
    const GVector at{1, -2, 3}, v{4, 5, -6};
    ASSERT_NE(new_explosion(&at, &v, 3, EXPLODE_PHOTON, 1, 0), 0);
    ASSERT_NE(new_explosion(&at, &v, 3, EXPLODE_PHOTON, 0, 0), 0);
    ASSERT_EQ(announced.size(), 1u) << "only an announced explosion is sent";
    unsigned char bytes[EXPLOSION_RECORD_BYTES];
    write_explosion_record(announced[0], bytes);
    // Each coordinate takes four bytes, so y starts at byte 4. -2 is FFFFFFFE, stored with its low
    // byte FE first and FF in byte 7.
    EXPECT_EQ(bytes[4], 0xFE);  // -2, little-endian
    EXPECT_EQ(bytes[7], 0xFF);
    Explosion_record r{};
    EXPECT_EQ(read_explosion_record(bytes, EXPLOSION_RECORD_BYTES - 1, &r), 0) << "short";
    ASSERT_EQ(read_explosion_record(bytes, EXPLOSION_RECORD_BYTES, &r), 1);
    EXPECT_EQ(r.position.y, -2);
    EXPECT_EQ(r.velocity.z, -6);
    EXPECT_EQ(r.size, 3);
    EXPECT_EQ(r.kind, EXPLODE_PHOTON);

    struct Case {
        std::int32_t size, kind;
        std::int32_t kept_size, kept_kind;
    };
    // What comes over the network is clamped, not refused: size -7 becomes 0, a huge size becomes
    // EXPLODE_SIZE_MAX, and kinds 1000 and -1 become EXPLODE_KIND_MAX and 0.
    const Case cases[] = {{-7, 1, 0, 1}, {INT32_MAX, 1, EXPLODE_SIZE_MAX, 1}, {3, 1000, 3, EXPLODE_KIND_MAX},
                          {3, -1, 3, 0}};
    announced.clear();
    for (const Case& c : cases) {
        // With none alive before each case, an id of 0 cannot come from the explosion limit.
        world_kill_all();
        world_flush_queues();
        const Object_id id = receive_explosion({at, v, c.size, c.kind});
        ASSERT_NE(id, 0) << c.size;
        EXPECT_EQ(explode_of(id)->size, c.kept_size);
        EXPECT_EQ(explode_of(id)->kind, c.kept_kind);
        EXPECT_LE(explode_of(id)->pending_scale, float(EXPLODE_SIZE_MAX));
    }
    EXPECT_TRUE(announced.empty()) << "a received explosion is not sent on";
}

// A recorded and an unrecorded explosion: the replay holds the recorded one's
// frames and no item of the other; playing it back gives the same frames, and
// an explosion made during playback animates itself.
TEST_F(Explosions, AReplayOfARunWithExplosionsPlaysBackTheRecordedFrames)
{
    // Saved before the recording starts, since playback has to begin from the same objects.
    ASSERT_EQ(save_objects_file_cwd("start.sav"), 1);
    ASSERT_NE(video_open_record("run.rpl"), nullptr);
    Object_id recorded = 0, local = 0;
    struct Seen {
        bool alive;
        std::int32_t frame;
        GVector pos;
    };
    constexpr std::int32_t frames_run = 22;  // past the recorded explosion's end
    // Copies what is compared later, because the explosion itself will be gone by then. Before the
    // explosion is made the id is 0 and this reports it as not alive.
    auto look = [&] {
        const sExplode* e = explode_of(recorded);
        return e ? Seen{true, e->frame, e->pos} : Seen{false, 0, {}};
    };
    std::vector<Seen> seen_frames;
    for (std::int32_t n = 1; n <= frames_run; ++n) {
        video_record_frame_start(n);
        frame();
        world_update(frame_time);
        // Made after the world's update and before the flush, so the new explosions are already
        // part of this frame when its record is closed.
        if (n == 2) {
            recorded = bang(2, EXPLODE_PHOTON, {64, 0, 0});
            local = bang(2, EXPLODE_PHOTON, {0, 64, 0}, 1);
        }
        world_flush_queues();
        video_record_frame_end();
        seen_frames.push_back(look());
    }
    video_close();
    // The run has to reach past the explosion's end, or the search for its removal item below
    // would prove nothing.
    ASSERT_FALSE(seen_frames.back().alive);
    const std::string frames = read("run.rpl");
    EXPECT_NE(frames.find("(" + std::to_string(recorded) + " Explode"), std::string::npos);
    EXPECT_NE(frames.find("(-" + std::to_string(recorded) + ")"), std::string::npos);
    // The character after the id is part of each search, so that a local id of 12 is not found in
    // an item for 120.
    EXPECT_EQ(frames.find("(" + std::to_string(local) + " "), std::string::npos);
    EXPECT_EQ(frames.find("(" + std::to_string(local) + "\n"), std::string::npos);
    EXPECT_EQ(frames.find("(-" + std::to_string(local) + ")"), std::string::npos) << "nor its end";

    // Clears the recorded run away, so an explosion seen during playback must come from the replay
    // or from the bang below.
    world_kill_all();
    world_flush_queues();
    EXPECT_EQ(explosion_count(), 0);
    ASSERT_EQ(load_objects_file_cwd("start.sav"), 1);
    ASSERT_NE(video_open_replay("run.rpl"), nullptr);
    Object_id made_in_playback = 0;
    std::vector<std::int32_t> silent_frames;
    for (std::int32_t n = 1; n <= frames_run; ++n) {
        SCOPED_TRACE(n);
        frame();
        ASSERT_EQ(video_replay_frame(), n);
        if (n == 3)
            made_in_playback = bang(2, EXPLODE_PHOTON, {0, 0, 0}, 1);
        if (explode_of(made_in_playback))
            silent_frames.push_back(explode_of(made_in_playback)->frame);
        world_flush_queues();
        // Frame n of the playback is held against entry n - 1, as the recording loop counted from
        // 1 too.
        const Seen now = look(), then = seen_frames[static_cast<std::size_t>(n - 1)];
        ASSERT_EQ(now.alive, then.alive);
        EXPECT_EQ(now.frame, then.frame);
        EXPECT_EQ(now.pos.x, then.pos.x);
        // The recorded explosion and the one made during playback account for all that exist. The
        // local one of the recorded run would raise the number by one.
        EXPECT_EQ(explosions().size(), (now.alive ? 1u : 0u) + (explode_of(made_in_playback) ? 1u : 0u))
            << "the local one is not made again";
    }
    video_close();
    // Two samples are needed before they are compared. They come from successive frames, so
    // different numbers show that the animation moved on.
    ASSERT_GE(silent_frames.size(), 2u);
    EXPECT_NE(silent_frames[0], silent_frames[1]) << "a local effect runs its own update in playback";
}

}  // namespace
