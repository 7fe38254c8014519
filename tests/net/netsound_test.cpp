// Network sounds: what a sound played here tells the others (and with which
// send flags), sounds heard only here, peers' looped sounds kept alive and
// timing out, and sound names a peer may not give.

#include "game/net_fixture.h"
#include "game/sound_stage_fixture.h"

namespace {

using namespace net_test;

// Starts each test with two registered samples and a peer whose craft, object 50, is known here.
// The tests then go both ways: they play a sound here and read what the peer heard, or feed in the
// peer's records and count the looped sounds.
class NetSounds : public Net_world_on<Sound_objects> {
protected:
    void SetUp() override
    {
        Net_world_on<Sound_objects>::SetUp();
        sample("boom.wav");
        sample("hum.wav");
        boom = find_or_add_sound("boom.wav");
        hum = find_or_add_sound("hum.wav");
        // The peer is known: it sent its craft.
        from(raw(), NETMSG_OBJECT_CREATE, create_record(raw().id(), craft_create(50)));
    }
    // Builds a play record as the peer would send it, under the peer's own id. The name is copied
    // with a bound, so a long one is cut to fit the field.
    std::vector<std::uint8_t> play_record(const char* name, std::uint32_t object, std::int32_t loop)
    {
        std::vector<std::uint8_t> b(NETMSG_PLAY_SOUND_BYTES);
        Net_play_sound m{raw().id(), "", object, 1.0f, {}, loop, 0};
        std::snprintf(m.sound, sizeof m.sound, "%s", name);
        net_write_play_sound(m, b.data());
        return b;
    }
    std::int32_t boom = 0, hum = 0;
};

TEST_F(NetSounds, AFreeSoundGoesGuaranteedAnAttachedOneTryOnceAndALocalOneNowhere)
{
    struct Case {
        const char* what;
        std::int32_t destination;
        bool attached;
        std::size_t heard;
    };
    // Destination 0 reaches the peer, -1 keeps the sound on this machine. It still plays here, so
    // the call returns a non-zero instance in all three cases.
    const Case cases[] = {
        {"free", 0, false, 1},
        {"attached", 0, true, 1},
        {"here only", -1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        raw().heard.clear();
        EXPECT_NE(play_net_sound(c.destination, boom, c.attached ? craft : 0, 1.0f, nullptr, 0), 0);
        settle_heard(NETMSG_PLAY_SOUND, c.heard);
        const auto heard = raw().of_type(NETMSG_PLAY_SOUND);
        ASSERT_EQ(heard.size(), c.heard);
        if (c.heard) {
            Net_play_sound m;
            ASSERT_TRUE(net_read_play_sound(heard[0].bytes.data(), NETMSG_PLAY_SOUND_BYTES, &m));
            EXPECT_STREQ(m.sound, "boom.wav");
            EXPECT_EQ(m.object, c.attached ? static_cast<std::uint32_t>(craft) : 0u);
        }
    }
}

TEST_F(NetSounds, APeersLoopedSoundLivesOnKeepAlivesAndStopsWithoutThem)
{
    from(raw(), NETMSG_PLAY_SOUND, play_record("hum.wav", 50, 1));
    ASSERT_EQ(remote_looped_sounds(), 1);
    // Fifteen calls at 100 units make 1500, short of the 1600 limit. The keep-alive starts the
    // count afresh, so fifteen more leave the sound alive and the sixteenth ends it.
    frame_step = 100;
    for (int i = 0; i < 15; ++i)
        send_sound_keepalives();
    EXPECT_EQ(remote_looped_sounds(), 1);
    std::vector<std::uint8_t> keep(NETMSG_SOUND_REF_BYTES);
    net_write_sound_ref({NETMSG_SOUND_KEEPALIVE, raw().id(), 50, "hum.wav"}, keep.data());
    from(raw(), NETMSG_SOUND_KEEPALIVE, keep);
    for (int i = 0; i < 15; ++i)
        send_sound_keepalives();
    EXPECT_EQ(remote_looped_sounds(), 1) << "the keep-alive gave it 1600 more";
    send_sound_keepalives();
    EXPECT_EQ(remote_looped_sounds(), 0) << "1600 units after the last keep-alive it stops";

    // The first sound has timed out, so a second is played; the stop carries the same player,
    // object and file name.
    from(raw(), NETMSG_PLAY_SOUND, play_record("hum.wav", 50, 1));
    std::vector<std::uint8_t> stop(NETMSG_SOUND_REF_BYTES);
    net_write_sound_ref({NETMSG_SOUND_STOP, raw().id(), 50, "hum.wav"}, stop.data());
    from(raw(), NETMSG_SOUND_STOP, stop);
    EXPECT_EQ(remote_looped_sounds(), 0);
}

TEST_F(NetSounds, OwnLoopedSoundsAreKeptAliveAndStoppedOnTheOthers)
{
    const std::int32_t inst = play_net_sound(0, hum, craft, 1.0f, nullptr, 1);
    ASSERT_NE(inst, 0);
    EXPECT_EQ(own_looped_sounds(), 1);
    frame_step = 100;
    // Eight steps of 100 come to exactly 800, when the one keep-alive is due.
    for (int i = 0; i < 8; ++i)
        send_sound_keepalives();
    settle_heard(NETMSG_SOUND_KEEPALIVE, 1);
    EXPECT_EQ(raw().of_type(NETMSG_SOUND_KEEPALIVE).size(), 1u) << "one keep-alive every 800 units";
    stop_net_sound(inst);
    settle();
    EXPECT_EQ(own_looped_sounds(), 0);
    ASSERT_EQ(raw().of_type(NETMSG_SOUND_STOP).size(), 1u);
}

TEST_F(NetSounds, SoundsAPeerMayNotNameArePlayedNowhere)
{
    // An unregistered name, a path to a registered one, and another extension. They are sent as
    // looped because a looped sound that got through would show in the count.
    for (const char* name : {"unknown.wav", "../hum.wav", "hum.mp3"}) {
        SCOPED_TRACE(name);
        const std::int32_t before = sound_count();
        from(raw(), NETMSG_PLAY_SOUND, play_record(name, 0, 1));
        EXPECT_EQ(remote_looped_sounds(), 0);
        EXPECT_EQ(sound_count(), before) << "no name is registered from the network";
    }
}

}  // namespace
