// Object sounds follow their owners to the sound stage, keep their spacing,
// fall silent in the other environment and end with their owners.

#include "game/sound_stage_fixture.h"

#include "Code/objects/kmobile.h"

namespace {

// Position units in one world unit.
constexpr std::int32_t U = 1024;

// Registers two samples before each test: hum mostly plays as a loop, bang as a one-shot or as a
// different sound beside hum.
class Object_sounds : public Sound_objects {
protected:
    void SetUp() override
    {
        Sound_objects::SetUp();
        sample("hum.wav");
        sample("bang.wav");
        hum = find_or_add_sound("hum.wav");
        bang = find_or_add_sound("bang.wav");
        ASSERT_NE(hum, 0);
    }
    Object_id mobile_at(GVector p)
    {
        Object_id id = new_object(k_mobile_class);
        k_mobile_of(id)->pos = p;
        return id;
    }
    // Goes from the sound object through its instance number to the stage's record. Null can mean
    // that the object is gone or that the stage has no such instance, so tests that care which
    // look at objsound_of too.
    static const sSound_inst* inst_of(Object_id sound)
    {
        const sObjSound* s = objsound_of(sound);
        return s ? sstage_find_inst(static_cast<std::uint32_t>(s->instance)) : nullptr;
    }
    // Object sounds are updated first so that the stage works with this frame's positions. For the
    // same reason, an instance that the stage ends is noticed by its object only in the next
    // frame.
    void frame()
    {
        update_object_sounds();
        sstage_update_replay();
    }
    std::int32_t hum = 0, bang = 0;
};

TEST_F(Object_sounds, FollowsAMovingOwnerToTheMixer)
{
    const Object_id robot = mobile_at({0, 0, 10 * U});
    k_mobile_of(robot)->velocity = {0, 0, 512};
    const Object_id s = add_object_sound(robot, hum, 1.0f, 8, -1, -1, 0);
    ASSERT_NE(s, 0);
    ASSERT_NE(inst_of(s), nullptr);
    struct Step {
        std::int32_t x, z;
    };
    const Step steps[] = {{0, 10}, {3, 12}, {-4, 20}, {8, 5}};
    for (const Step& st : steps) {
        k_mobile_of(robot)->pos = {st.x * U, 0, st.z * U};
        frame();
        const sSound_inst* in = inst_of(s);
        ASSERT_NE(in, nullptr);
        EXPECT_FLOAT_EQ(in->position[0], static_cast<float>(st.x));
        EXPECT_FLOAT_EQ(in->position[2], static_cast<float>(st.z));
        // 512 / 1024 units a hundredth, times 100, is 50 a second.
        EXPECT_FLOAT_EQ(in->velocity[2], 50.0f) << "512 units a hundredth: 50 world units a second";
        // The channel number is used as an index just below, so the test must stop here if the
        // sound is not playing.
        ASSERT_TRUE(in->playing);
        const Fake_channel& ch = fake.channels[static_cast<std::size_t>(in->channel)];
        // The mixer gets (x, z, y) over the far distance.
        EXPECT_NEAR(ch.position[0] * in->far, static_cast<float>(st.x), 1e-3);
        EXPECT_NEAR(ch.position[1] * in->far, static_cast<float>(st.z), 1e-3);
    }
}

TEST_F(Object_sounds, SameSoundNearbyIsRefusedAtThreeUnitsItIsNot)
{
    struct Case {
        std::int32_t dx;
        bool second_made;
    };
    // The limit is 3 * 1024 = 3072 position units: 3071 is still too near, 3072 is far enough, and
    // the direction does not matter.
    const Case cases[] = {{2 * U, false}, {3071, false}, {3 * U, true}, {-3 * U, true}};
    for (const Case& c : cases) {
        // Without this, the hum left over from the case before would refuse the first sound of
        // this one.
        reset_object_sounds();
        const Object_id a = mobile_at({0, 0, 0}), b = mobile_at({c.dx, 0, 0});
        EXPECT_NE(add_object_sound(a, hum, 1.0f, 8, -1, -1, 0), 0);
        EXPECT_EQ(add_object_sound(b, hum, 1.0f, 8, -1, -1, 0) != 0, c.second_made) << c.dx;
        EXPECT_NE(add_object_sound(b, bang, 1.0f, 8, 0, -1, 0), 0) << "another sound is always taken";
    }
    // A sound needs an owner: object 0 gets none.
    EXPECT_EQ(add_object_sound(0, hum, 1.0f, 8, -1, -1, 0), 0);
}

TEST_F(Object_sounds, LoopingSoundWaitsOutsideItsEnvironmentAndOneShotEnds)
{
    const Object_id robot = mobile_at({0, 0, 4 * U});
    k_mobile_of(robot)->env_mask = ENV_SPACE;
    current_environment = ENV_INSIDE;
    // The loop is accepted although it can't be heard. Its object lives on with instance 0 and
    // waits for the environment to change.
    const Object_id loop = add_object_sound(robot, hum, 1.0f, 8, -1, -1, 0);
    ASSERT_NE(loop, 0);
    EXPECT_EQ(objsound_of(loop)->instance, 0) << "unheard from the start";
    const Object_id once = add_object_sound(robot, bang, 1.0f, 8, 0, -1, 0);
    frame();
    EXPECT_EQ(objsound_of(once), nullptr) << "a one-shot sound without an instance ends";
    EXPECT_NE(objsound_of(loop), nullptr);

    current_environment = ENV_SPACE;
    frame();
    ASSERT_NE(inst_of(loop), nullptr);
    current_environment = ENV_INSIDE;
    frame();
    EXPECT_EQ(objsound_of(loop)->instance, 0);
    // Leaving the environment removes the instance from the stage instead of only muting it, so
    // the return below has to start a new one.
    EXPECT_EQ(sstage_inst_count(), 0);
    current_environment = ENV_SPACE;
    frame();
    EXPECT_NE(inst_of(loop), nullptr) << "started again on reaching space";
}

TEST_F(Object_sounds, OwnersDeathEndsLoopsButOneShotsPlayOut)
{
    const Object_id robot = mobile_at({0, 0, 4 * U});
    const Object_id loop = add_object_sound(robot, hum, 1.0f, 8, -1, -1, 0);
    // The loop count of 0 plays the sound once, where -1 repeats it. The near distance is given in
    // position units and reaches the stage in world units: 2 * 1024 becomes 2.0.
    const Object_id once = add_object_sound(robot, bang, 1.0f, 8, 0, 2 * U, 40 * U);
    ASSERT_NE(inst_of(once), nullptr);
    EXPECT_FLOAT_EQ(inst_of(once)->near, 2.0f);
    frame();
    destroy_object(robot);
    frame();
    // With the owner gone, the loop would have nothing to end it, so its object goes in the next
    // update.
    EXPECT_EQ(objsound_of(loop), nullptr);
    ASSERT_NE(objsound_of(once), nullptr) << "the explosion plays to its end";
    const sSound_inst* in = inst_of(once);
    ASSERT_NE(in, nullptr);
    fake.finish(in->channel);
    // Two frames are needed: in the first the stage drops the instance after the objects were
    // updated, in the second the object finds it missing and ends.
    frame();  // the stage notices the end
    frame();
    EXPECT_EQ(objsound_of(once), nullptr);
    EXPECT_EQ(list_count(object_sounds_list), 0);
}

TEST_F(Object_sounds, StateFilesLeaveNoObjectSounds)
{
    const Object_id robot = mobile_at({0, 0, 0});
    const Object_id s = add_object_sound(robot, hum, 1.0f, 8, -1, -1, 0);
    save(s);
    const Object_id copy = load_copy(s);
    // Loading a saved sound leaves no object behind, so the copy's id leads to nothing.
    EXPECT_EQ(object_instance(copy), nullptr);
    sfile* f = sfopen(path, "replay.txt", "w");
    EXPECT_EQ(send_msg1(s, engine_sel.video_record, to_msg(f)), 0);
    sfclose(f);
}

TEST_F(Object_sounds, LoopingSoundKeyStartsThroughTheShellLinks)
{
    const Object_id robot = mobile_at({0, 0, 0});
    // The key spells the name in capitals, yet the sound found below is the one registered as
    // "hum.wav".
    read_block(robot, "( :sound HUM.wav :sound_vol 64 )");
    send0(robot, "switching_worlds");
    ASSERT_EQ(list_count(object_sounds_list), 1);
    const sObjSound* s = objsound_of(static_cast<Object_id>(object_sounds_list->next->data));
    EXPECT_EQ(s->owner, robot);
    EXPECT_EQ(s->sound, hum);
    // A sound started from the key loops.
    EXPECT_EQ(s->loop_count, -1);
}

}  // namespace
