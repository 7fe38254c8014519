// The world objects with the sound stage open on its recording mixer and a
// sample folder "wavs/" in the scratch folder.
#pragma once

#include "game/world_objects_fixture.h"

#include "Code/objects/objsound.h"
#include "Code/objects/sounds.h"
#include "Sstage/fake_mixer.h"
#include "Sstage/sstage.h"

class Sound_objects : public World_objects {
protected:
    void SetUp() override
    {
        World_objects::SetUp();
        std::filesystem::create_directory(dir + "wavs");
        samples = new_spath((dir + "wavs/").c_str(), nullptr);
        fake.reset();
        sstage_set_mixer(&fake_mixer_ops());
        ASSERT_EQ(sstage_open_session(), 1);
        ASSERT_EQ(sstage_activate(), 1);
        sstage_set_sample_dir(samples);
        const GVector origin = {0, 0, 0}, front = {0, 0, 4096}, up = {0, 4096, 0};
        sstage_set_listener(0, &origin, &front, &up, nullptr);
        reset_sound_registry();
        reset_object_sounds();
    }
    void TearDown() override
    {
        reset_object_sounds();
        sstage_free_all();
        sstage_shutdown();
        sstage_set_mixer(nullptr);
        free_spath(samples);
        reset_sound_registry();
        World_objects::TearDown();
    }
    // A sample file the recording mixer takes (it reads no further than the size).
    void sample(const std::string& name)
    {
        std::ofstream(dir + "wavs/" + name, std::ios::binary) << "RIFF0000WAVEfmt ";
    }

    spath* samples = nullptr;
};
