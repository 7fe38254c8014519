#include "game/app_fixture.h"

#include "Code/shell/dispatch.h"
#include "Code/shell/music.h"
#include "Code/shell/settings.h"
#include "Code/shell/sounddlg.h"
#include "framework/cdaudio.h"
#include "core/fileio.h"
#include "Sstage/fake_mixer.h"
#include "Sstage/sstage.h"
#include "platform/dialog.h"

#include <gtest/gtest.h>

namespace {

struct Music : testing::Test, korv_test::Game_folders {
    void SetUp() override
    {
        settings = Game_settings{};
        settings.cd_player = 0;
        cdaudio_stop(1);
    }
    void TearDown() override
    {
        // A case that opened the file layer closes it: a later game in this
        // process looks for its data folder from the folder it starts in.
        fileio_tidyup();
        plat_dialog_set_script(nullptr);
        cdaudio_stop(1);
        cdaudio_set_end_callback(nullptr, 0);
        current_world = 0;
    }
};

TEST_F(Music, ModesAskForTheirTracks)
{
    struct Case {
        const char* what;
        std::int32_t world, mode, track;
    } cases[] = {
        {"front end, in order", WORLD_GUI, 1, 2},
        {"front end, at random", WORLD_GUI, 2, 2},
        {"a level, in order, starts at track 3", WORLD_SIM, 1, 3},
    };
    for (const Case& c : cases) {
        settings.cd_player = 0;
        cdaudio_stop(1);
        current_world = c.world;
        set_music_mode(c.mode);
        EXPECT_EQ(c.mode, settings.cd_player) << c.what;
        EXPECT_EQ(c.track, cdaudio_requested_track()) << c.what;
    }
    cdaudio_play_track(5);
    set_music_mode(1);  // a track is asked for: only what follows it changes
    EXPECT_EQ(5, cdaudio_requested_track());
    set_music_mode(0);
    EXPECT_EQ(0, settings.cd_player);
}

TEST_F(Music, CdVolumeFromTheSlider)
{
    EXPECT_EQ(0xFFFFFFFFu, cd_device_volume(0));
    EXPECT_EQ(0u, cd_device_volume(16384));
    EXPECT_EQ((8192u * 4) | (8192u * 4) << 16, cd_device_volume(8192));
}

TEST_F(Music, SoundDialogKeepsItsValuesOnlyOnOk)
{
    struct Case {
        std::int32_t end;
        float volume, doppler;
    } cases[] = {{1009, 1.0f, 1.0f}, {1008, 0.75f, 1.5f}};
    for (const Case& c : cases) {
        settings.saved_volume = 1.0f;
        settings.saved_doppler = 1.0f;
        Dlg_script script;
        script.actions = {dlg_track(1012, 4096), dlg_track(1007, 15), dlg_press(c.end)};
        plat_dialog_set_script(&script);
        sound_dialog();
        EXPECT_TRUE(script.error.empty()) << script.error;
        EXPECT_FLOAT_EQ(c.volume, settings.saved_volume);
        EXPECT_FLOAT_EQ(c.doppler, settings.saved_doppler);
    }
}

// The volume slider sets the level of what plays at once, while the dialog is
// still open (the game stands still under it), and Cancel puts it back: the
// level the stage gives a playing sound's channel, on the recording mixer.
TEST_F(Music, SoundDialogsVolumeSliderActsAtOnce)
{
    fileio_setup();
    spath* wavs = new_spath(KORV_BINARY_DIR "/data/wavs/", nullptr);
    ASSERT_NE(wavs, nullptr);
    fake.reset();
    sstage_set_mixer(&fake_mixer_ops());
    ASSERT_EQ(sstage_open_session(), 1);
    ASSERT_EQ(sstage_activate(), 1);
    sstage_set_sample_dir(wavs);
    settings.saved_volume = 1.0f;
    sstage_set_volume(1.0f);
    const std::int32_t hum = sstage_open_file("Bombhit.wav");
    ASSERT_NE(hum, 0);
    const std::uint32_t id = sstage_make_inst(hum, SSTAGE_NOT_POSITIONAL, 0, 1.0f, nullptr, 5, -1);
    sstage_play_inst(id);
    sstage_update_replay();
    const sSound_inst* playing = sstage_find_inst(id);
    ASSERT_TRUE(playing && playing->playing);
    const std::size_t channel = static_cast<std::size_t>(playing->channel);
    const std::int32_t full = fake.channels[channel].volume;
    ASSERT_GT(full, 1000);

    std::int32_t while_open = -1;
    Dlg_script script;
    script.actions = {dlg_track(1012, 8192), dlg_call([&](Plat_dialog*) { while_open = fake.channels[channel].volume; }),
                      dlg_press(1009)};
    plat_dialog_set_script(&script);
    sound_dialog();
    EXPECT_TRUE(script.error.empty()) << script.error;
    EXPECT_NEAR(while_open, full / 2, 1) << "half the slider, half the level, before OK";
    sstage_update_replay();
    EXPECT_EQ(fake.channels[channel].volume, full) << "Cancel gives the level back";
    sstage_shutdown();
    sstage_set_mixer(nullptr);
    free_spath(wavs);
}

}  // namespace
