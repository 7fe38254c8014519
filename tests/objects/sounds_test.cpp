// The game sound registry: names without case, the limits, the fixed order of
// the standard sounds and the voice lines.

#include "game/sound_stage_fixture.h"

#include "Code/objects/kmobile.h"
#include "Code/shell/controls.h"
#include "Code/shell/dispatch.h"
#include "Code/shell/levelframe.h"
#include "World/replay.h"

namespace {

using Sound_registry = Sound_objects;

TEST_F(Sound_registry, NamesCompareWithoutCaseAndLoadOnce)
{
    sample("teleport.wav");
    const std::int32_t id = find_or_add_sound("teleport.wav");
    ASSERT_NE(id, 0);
    EXPECT_EQ(find_or_add_sound("Teleport.WAV"), id);
    EXPECT_EQ(sound_count(), 1);
    EXPECT_STREQ(get_sound_name(id), "teleport.wav");
    EXPECT_EQ(get_sound_name(id + 1), nullptr);
    // One file was opened for two lookups, so the second was answered from the registry.
    EXPECT_EQ(fake.count("open_wave"), 1);
}

TEST_F(Sound_registry, MissingSamplesStayRegisteredSilentAndLongNamesAreFoundAgain)
{
    // No sample of this name was made, so there is no file to load.
    EXPECT_EQ(find_or_add_sound("nothere.wav"), 0);
    EXPECT_EQ(find_or_add_sound("NOTHERE.wav"), 0);
    EXPECT_EQ(sound_count(), 1) << "the name is kept with id 0";
    const char* long_name = "a_rather_long_sample_name.wav";  // cut to 19 in the table
    // The table holds only the first 19 characters, so the second lookup must match against the
    // cut name; comparing the full one would add a third entry.
    find_or_add_sound(long_name);
    find_or_add_sound(long_name);
    EXPECT_EQ(sound_count(), 2);
}

TEST_F(Sound_registry, FullRegistryAnswersZeroAndAHighIdStops)
{
    // None of these names has a sample, yet each takes a place in the registry. The sample made
    // afterwards shows that the zero for "late.wav" comes from the full table and not from a
    // missing file.
    for (int i = 0; i < SOUND_NAMES_MAX; ++i)
        find_or_add_sound(("s" + std::to_string(i) + ".wav").c_str());
    ASSERT_EQ(sound_count(), SOUND_NAMES_MAX);
    sample("late.wav");
    EXPECT_EQ(find_or_add_sound("late.wav"), 0);
    EXPECT_EQ(sound_count(), SOUND_NAMES_MAX);
    EXPECT_EQ(fake.count("open_wave"), 0) << "nothing is loaded once full";

    reset_sound_registry();
    sample("high.wav");
    sample("next.wav");
    // Opening a sample directly under id 600 pushes the stage's numbering up, so the next sound
    // would be number 601 and the registry stops.
    ASSERT_EQ(sstage_open_file_replay("high.wav", 0, 600), 600);
    EXPECT_EQ(stop_message([] { find_or_add_sound("next.wav"); }), "Too many sounds!!! (sound no 601)");
}

TEST_F(Sound_registry, StandardSoundsTakeTheSameIdsInEveryWorld)
{
    for (const char* n : {"bo_sing.wav", "teleport.wav", "Bombhit.wav", "goodluck.wav", "levcomp.wav",
                          "gameover.wav"})
        sample(n);
    load_game_sounds();
    // A copy, because the second load fills game_sounds again and the ids are compared across the
    // two.
    const Standard_sounds first = game_sounds;
    const std::int32_t count = sound_count();
    EXPECT_NE(first.bo_sing, 0);
    EXPECT_LT(first.bo_sing, first.teleport);
    EXPECT_LT(first.teleport, first.player_hit[1]);
    EXPECT_LT(first.player_hit[1], first.gameover);
    EXPECT_EQ(first.level_start_count, 1) << "only loaded voices are listed";
    EXPECT_EQ(first.level_complete_count, 1);
    EXPECT_STREQ(get_sound_name(first.player_hit[1]), "Bombhit.wav");

    load_standard_sounds();  // already loaded: nothing happens
    EXPECT_EQ(sound_count(), count);

    // The registry and the stage are both emptied, as for a new world, so the second load numbers
    // its sounds from the start again.
    reset_object_sounds();
    sstage_free_all();
    load_game_sounds();
    EXPECT_EQ(game_sounds.teleport, first.teleport);
    EXPECT_EQ(game_sounds.gameover, first.gameover);
    EXPECT_EQ(sound_count(), count);
}

TEST_F(Sound_registry, WeaponRecordsGetTheirFiringSound)
{
    sample("laser.wav");
    // Static, because the walk is a plain function pointer and its lambda cannot capture locals.
    // The -1 shows which words the load left alone.
    static std::int32_t voices[3] = {-1, -1, -1};
    weapon_sound_walk = [](void (*each)(const char*, std::int32_t*)) {
        // The part after the '.' gives way to "wav", so "laser.fsd" and "LASER.x" both lead to
        // laser.wav and share one id.
        each("laser.fsd", &voices[0]);
        each("noext", &voices[1]);
        each("LASER.x", &voices[2]);
    };
    load_game_sounds();
    weapon_sound_walk = nullptr;
    EXPECT_NE(voices[0], 0);
    EXPECT_EQ(voices[1], -1) << "a name without '.' leaves the voice word";
    EXPECT_EQ(voices[2], voices[0]);
}

TEST_F(Sound_registry, AVoiceWhileAnotherPlaysIsDropped)
{
    sample("goodluck.wav");
    sample("levcomp.wav");
    const std::int32_t a = find_or_add_sound("goodluck.wav"), b = find_or_add_sound("levcomp.wav");
    auto plays = [] { return fake.count("play "); };
    play_voice(a);
    ASSERT_EQ(plays(), 1);
    play_voice(b);
    EXPECT_EQ(plays(), 1) << "dropped, not queued";
    // An update would start a waiting voice, so the unchanged count shows that nothing was queued.
    sstage_update_replay();
    EXPECT_EQ(plays(), 1);

    // The first voice is silenced here; otherwise it would itself cause the drops below, and the
    // two flags would go untested.
    sstage_kill_all();
    voices_on = 0;
    play_voice(b);
    EXPECT_EQ(plays(), 1);
    voices_on = 1;
    replay_playing = 1;
    play_voice(b);
    EXPECT_EQ(plays(), 1);
    replay_playing = 0;
    play_voice(b);
    EXPECT_EQ(plays(), 2);
}

// The voice lines, each played after the registry is filled again from the
// samples there are.
struct Voice_lines : Sound_registry {
    // Refills the registry so that samples added since the last call are found, then returns how
    // many plays the voice added. The count before the call is taken off because earlier plays
    // stay recorded.
    int plays_of(void (*voice)())
    {
        sstage_kill_all();
        reset_object_sounds();
        sstage_free_all();
        load_game_sounds();
        const int before = fake.count("play ");
        voice();
        return fake.count("play ") - before;
    }
};

// A level's loading asks for a start voice: one of those that loaded, none
// when no level-start sample did.
TEST_F(Voice_lines, TheLevelStartVoiceIsOneThatLoaded)
{
    EXPECT_EQ(0, plays_of(play_level_start_voice));
    sample("hapyhunt.wav");
    EXPECT_EQ(1, plays_of(play_level_start_voice));
    EXPECT_EQ(1, game_sounds.level_start_count);
}

// The level frame as bound to the game: the death plays "death.wav" free of
// any object once the chase camera is made (not without a craft), and the
// break-up's voice is the announcer's "gameover.wav".
TEST_F(Voice_lines, TheDeathSoundAndTheBreakUpVoiceOfTheBoundFrame)
{
    sample("death.wav");
    load_game_sounds();
    // Binding writes to hook tables that outlive the test, so copies are kept here and put back at
    // the end.
    const Shell_hooks shell_saved = shell_hooks;
    const Control_links controls_saved = control_links;
    bind_frame_engine_hooks();
    // Static for the lambda that fills it, which cannot capture; it is cleared because a static
    // keeps its contents between runs.
    static std::vector<std::string> played;
    played.clear();
    shell_links.play_net_sound = [](std::int32_t to, std::int32_t sound, Object_id owner, float volume, Object_id,
                                    std::int32_t loops) {
        played.push_back(std::to_string(to) + " " + get_sound_name(sound) + " " + std::to_string(owner) + " " +
                         std::to_string(volume) + " " + std::to_string(loops));
        return std::int32_t{1};
    };
    player_id = 0;
    frame_hooks.death_begin();
    EXPECT_TRUE(played.empty()) << "no craft: no chase camera and no sound";
    player_id = new_object(k_mobile_class);
    frame_hooks.death_begin();
    // The fields are the addressee, the sample, the owning object, the volume and the loops; owner
    // 0 is what makes the sound free of any object.
    EXPECT_EQ(std::vector<std::string>{"0 death.wav 0 1.000000 0"}, played);
    EXPECT_NE(viewer_object(), player_id) << "the chase camera took the view";

    // The voice is the game-over line, not the death sound: without its
    // sample (id 0) nothing plays.
    EXPECT_EQ(0, plays_of(frame_hooks.break_up_voice));
    sample("gameover.wav");
    EXPECT_EQ(1, plays_of(frame_hooks.break_up_voice));
    set_viewer_object(0);
    levelframe_reset_state();
    shell_hooks = shell_saved;
    control_links = controls_saved;
}

}  // namespace
