// The stage's logic on the fake mixer: life cycle, priorities, attenuation,
// listener and the values pushed to the channels.
#include <cmath>
#include <cstring>
#include <filesystem>

#include "fake_mixer.h"
#include "stage_fixture.h"

namespace {

using Stage = Stage_test;

// The result starts at -1, outside the 0 to 32767 that the tests expect, so a call that fills
// nothing in cannot pass for a channel muted to 0.
std::int32_t channel_volume(int channel)
{
    std::int32_t v = -1;
    sstage_channel_info(channel, nullptr, nullptr, nullptr, nullptr, &v);
    return v;
}

// The id starts at 0, the value a failed make or play returns, so 0 here stands for a channel with
// no instance on it.
std::uint32_t channel_id(int channel)
{
    std::uint32_t id = 0;
    sstage_channel_info(channel, &id, nullptr, nullptr, nullptr, nullptr);
    return id;
}

// Runs one long script against a single stage, so each row depends on the state left by those
// before it. Instances are named by the order of their MAKE rows, not by id, because ids start
// again after FREE_ALL: index 3 is the fourth one made, yet its id is 1.
TEST_F(Stage, InstanceLifeCycleAsATableOfCalls)
{
    enum Op { MAKE, PLAY, UPDATE, KILL, EXISTS, FINISH, FRAME, FILL, FREE_ALL, LOAD };
    struct Case {
        Op op;
        int arg;  // MAKE: loop count; FINISH: channel; others: index of the made id
        // Ops that return nothing leave the result at 0, so FINISH, FRAME, FILL and FREE_ALL rows
        // must expect 0.
        std::uint32_t expect;
    };
    // The ids count up across FILL as well. Two instances are made by then, the eight from FILL
    // take 3 to 10, and the next MAKE gets 11. That one is not played by any row; the FRAME after
    // it finds no channel for it and drops it, so its KILL and UPDATE answer 0.
    const Case cases[] = {
        {LOAD, 0, 1},     {MAKE, -1, 1},   {EXISTS, 0, 1},  {PLAY, 0, 1},   {UPDATE, 0, 1},
        {FRAME, 0, 0},    {EXISTS, 0, 1},  {KILL, 0, 1},    {EXISTS, 0, 0}, {KILL, 0, 0},
        {PLAY, 0, 0},     {UPDATE, 0, 0},
        // A one-shot that ends by itself is gone after the next frame.
        {MAKE, 0, 2},     {PLAY, 1, 2},    {FINISH, 0, 0},  {FRAME, 0, 0},  {EXISTS, 1, 0},
        // Eight playing; a finite ninth of no more weight is dropped whole.
        {FILL, 0, 0},     {MAKE, 0, 11},   {FRAME, 0, 0},   {EXISTS, 2, 0}, {KILL, 2, 0},
        {UPDATE, 2, 0},   {FRAME, 0, 0},
        // After free_all the ids start again, and nothing stale ends the new ones.
        {FREE_ALL, 0, 0}, {EXISTS, 2, 0},  {LOAD, 0, 1},    {MAKE, -1, 1},  {PLAY, 3, 1},
        {FRAME, 0, 0},    {FRAME, 0, 0},   {EXISTS, 3, 1},
    };
    std::vector<std::uint32_t> ids;
    std::int32_t handle = 0;
    int step = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(step++);
        std::uint32_t got = 0;
        // Only ops whose argument is an index may look it up. The first LOAD comes while the list
        // is empty, and a MAKE argument of -1 would turn into a huge index, so at() would throw
        // for either.
        const std::uint32_t id = c.op == MAKE || c.op == LOAD || c.op == FILL || c.op == FRAME ||
                                         c.op == FINISH || c.op == FREE_ALL
                                     ? 0
                                     : ids.at(static_cast<std::size_t>(c.arg));
        const GVector p = {1024, 0, 0};
        switch (c.op) {
        case LOAD: got = static_cast<std::uint32_t>(handle = load("a.wav")); break;
        case MAKE:
            got = sstage_make_inst(handle, 0, 0, 1.0f, &p, 1, c.arg);
            ids.push_back(got);
            break;
        case PLAY: got = sstage_play_inst(id); break;
        case UPDATE: got = static_cast<std::uint32_t>(sstage_update_inst(id, &p, &p, nullptr)); break;
        case KILL: got = static_cast<std::uint32_t>(sstage_kill_inst(id)); break;
        case EXISTS: got = static_cast<std::uint32_t>(sstage_inst_exists(id)); break;
        // This ends the sound in the fake mixer alone. The stage notices at the next FRAME, which
        // is why the script puts one before it checks that the instance is gone.
        case FINISH: fake.finish(c.arg); break;
        case FRAME: sstage_update_replay(); break;
        // These ids are not kept in the list, so later rows cannot name the eight fillers. They
        // have priority 5 against the 1 that MAKE gives, and loop endlessly so that they hold
        // their channels.
        case FILL:
            for (int k = 0; k < 8; ++k) at(handle, 1, 0, 0, 5, -1);
            break;
        case FREE_ALL: sstage_free_all(); break;
        }
        EXPECT_EQ(got, c.expect);
    }
}

// One contest for a channel: eight sounds playing, one waiter, and who is left after a single
// update. A loop count of -1 is endless and 0 plays once, which decides whether a loser is kept
// waiting or dropped.
struct Rob_case {
    const char* what;
    std::int32_t playing_priority[8];
    std::int32_t playing_loops[8];
    std::int32_t waiter_priority, waiter_loops;
    int robbed;          // channel the waiter takes, -1 none
    bool victim_waits;   // the robbed one is still alive, waiting
    bool waiter_alive;
};

// A waiter takes a channel only from a sound of strictly lower priority, and from the lowest of
// them. In the last row priorities 4, 3, 5, 3 leave channels 1 and 3 tied at 3, and channel 1 is
// taken.
TEST_F(Stage, PrioritiesDecideWhoTakesAChannel)
{
    const Rob_case cases[] = {
        {"lower looping waiter waits", {5, 5, 5, 5, 5, 5, 5, 5}, {-1, -1, -1, -1, -1, -1, -1, -1}, 1, -1,
         -1, false, true},
        {"lower finite waiter is dropped", {5, 5, 5, 5, 5, 5, 5, 5}, {-1, -1, -1, -1, -1, -1, -1, -1}, 1, 0,
         -1, false, false},
        {"equal ones never rob", {5, 5, 5, 5, 5, 5, 5, 5}, {-1, -1, -1, -1, -1, -1, -1, -1}, 5, -1, -1,
         false, true},
        {"robbed looper waits", {5, 5, 2, 5, 5, 5, 5, 5}, {-1, -1, -1, -1, -1, -1, -1, -1}, 5, 0, 2, true,
         true},
        {"robbed one-shot is gone", {5, 5, 2, 5, 5, 5, 5, 5}, {-1, -1, 0, -1, -1, -1, -1, -1}, 5, 0, 2,
         false, true},
        {"lowest of several, lower channel on ties", {4, 3, 5, 3, 5, 5, 5, 5}, {-1, -1, -1, -1, -1, -1, -1, -1},
         9, -1, 1, true, true},
    };
    for (const Rob_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the sounds of the previous row. Handles go too and their numbers start again, so
        // the sample has to be loaded afresh after this.
        sstage_free_all();
        std::int32_t h = load("a.wav");
        std::uint32_t ids[8];
        for (int k = 0; k < 8; ++k) ids[k] = at(h, 0, 0, 1, c.playing_priority[k], c.playing_loops[k]);
        // The table names the robbed sound by channel number, which holds only if the k-th sound
        // started on channel k.
        for (int k = 0; k < 8; ++k) ASSERT_EQ(channel_id(k), ids[k]);
        std::uint32_t w = sstage_make_inst(h, 0, 0, 1.0f, nullptr, c.waiter_priority, c.waiter_loops);
        // Playing does not rob by itself: it gives 0 when all channels are busy and leaves the
        // instance waiting. The contest is settled in the update that follows.
        EXPECT_EQ(sstage_play_inst(w), 0u);  // no channel is free
        sstage_update_replay();
        EXPECT_EQ(sstage_inst_exists(w), c.waiter_alive ? 1 : 0);
        if (c.robbed >= 0) {
            EXPECT_EQ(channel_id(c.robbed), w);
            EXPECT_EQ(sstage_inst_exists(ids[c.robbed]), c.victim_waits ? 1 : 0);
            // The count covers waiting instances only, not playing ones. A robbed looper goes back
            // among them and makes it 1; a robbed one-shot is gone and leaves it at 0.
            EXPECT_EQ(sstage_inst_count(), c.victim_waits ? 1 : 0);
        } else {
            for (int k = 0; k < 8; ++k) EXPECT_EQ(channel_id(k), ids[k]);
        }
    }
}

// The waiter has priority 1 against 5, so it cannot rob and can start only on a freed channel. One
// update both clears the finished channel 3 and gives it to the waiter.
TEST_F(Stage, AWaitingLooperStartsWhenAChannelEnds)
{
    std::int32_t h = load("a.wav");
    for (int k = 0; k < 8; ++k) at(h, 0, 0, 1, 5, -1);
    std::uint32_t w = sstage_make_inst(h, 0, 0, 1.0f, nullptr, 1, -1);
    sstage_update_replay();
    EXPECT_EQ(sstage_inst_count(), 1);
    fake.finish(3);
    sstage_update_replay();
    EXPECT_EQ(channel_id(3), w);
    EXPECT_EQ(sstage_inst_count(), 0);
}

// Volume and priority are scaled by the same factor, and the rows fit a near of 1 and a far of
// 10000 units. At 5000.5 units the factor is (10000 - 5000.5) / 9999 = 0.5, so 32767 becomes 16383
// with the fraction cut off, and priority 6 becomes 3. Past the far distance both reach 0, except
// that priority 9 stays 9.
TEST_F(Stage, DistanceLowersVolumeAndPriority)
{
    struct Case {
        float distance;  // world units, straight ahead
        std::int32_t priority;
        std::int32_t volume, effective_priority;
    };
    const Case cases[] = {
        {0.0f, 6, 32767, 6},     {0.5f, 6, 32767, 6},  {5000.5f, 6, 16383, 3},
        {7500.25f, 8, 8191, 2},  {20000.0f, 8, 0, 0},  {20000.0f, 9, 0, 9},
    };
    std::int32_t h = load("a.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        sstage_free_all();
        h = load("a.wav");
        // Positions are fixed point with 1024 to a world unit, so 5000.5 units is 5120512.
        const GVector p = {0, 0, static_cast<std::int32_t>(std::lround(c.distance * 1024.0f))};
        std::uint32_t id = sstage_make_inst(h, 0, 0, 1.0f, &p, c.priority, -1);
        ASSERT_EQ(sstage_play_inst(id), id);
        sstage_update_replay();
        std::int32_t volume = -1, eff = -1;
        ASSERT_EQ(sstage_channel_info(0, nullptr, nullptr, nullptr, &eff, &volume), 1);
        EXPECT_EQ(volume, c.volume);
        EXPECT_EQ(eff, c.effective_priority);
    }
}

// Ownership mutes a sound without lowering its priority: the effective value stays 5 even at
// volume 0, unlike muting by distance. A sound the listener may not hear therefore keeps its claim
// to the channel.
TEST_F(Stage, FlagsAndOwnerDecideWhatIsHeard)
{
    struct Case {
        const char* what;
        std::int32_t flags, owner;
        std::int32_t volume;
    };
    const GVector origin = {0, 0, 0}, front = {0, 0, 4096}, up = {0, 4096, 0};
    // The first argument is the id that each sound's owner is compared with. It is set once,
    // before the loop, so the rows also rely on it outlasting sstage_free_all.
    sstage_set_listener(42, &origin, &front, &up, nullptr);
    const Case cases[] = {
        {"plain", 0, 7, 32767},
        {"not owner, owned by the listener", SSTAGE_NOT_OWNER, 42, 0},
        {"not owner, owned by another", SSTAGE_NOT_OWNER, 7, 32767},
        {"owner only, owned by another", SSTAGE_OWNER_ONLY, 7, 0},
        {"owner only, owned by the listener", SSTAGE_OWNER_ONLY, 42, 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sstage_free_all();
        std::int32_t h = load("a.wav");
        std::uint32_t id = sstage_make_inst(h, c.flags, c.owner, 1.0f, nullptr, 5, -1);
        ASSERT_EQ(sstage_play_inst(id), id);
        sstage_update_replay();
        EXPECT_EQ(channel_volume(0), c.volume);
        EXPECT_EQ(fake.channels[0].volume, c.volume);  // sent even when 0
        std::int32_t eff = 0;
        sstage_channel_info(0, nullptr, nullptr, nullptr, &eff, nullptr);
        EXPECT_EQ(eff, 5);
    }
}

// The position given is 50000 units away, far enough to silence a positional sound, so any use of
// it would show as volume 0. Only the instance's own volume counts: 0.5 of 32767 is 16383.
TEST_F(Stage, NonPositionalSoundsSitOnTheListener)
{
    std::int32_t h = load("a.wav");
    const GVector far_away = {50000 * 1024, 0, 0};
    std::uint32_t id = sstage_make_inst(h, SSTAGE_NOT_POSITIONAL, 0, 0.5f, &far_away, 3, -1);
    sstage_play_inst(id);
    sstage_update_replay();
    EXPECT_EQ(channel_volume(0), 16383);
    EXPECT_EQ(fake.channels[0].position[0], 0.0f);
}

// The game's y axis becomes the mixer's z and its z becomes the mixer's y, with 4096 standing for
// 1.0 in the direction vectors. Front and up reach the mixer within sstage_set_listener, while the
// channel's position and velocity are checked after an update.
TEST_F(Stage, ListenerAxesAndVelocityReachTheMixer)
{
    const GVector origin = {0, 0, 0}, front = {0, 4096, 0}, up = {0, 0, 4096};
    const GVector moving = {1024, 0, 0};  // one unit per hundredth: 100 units a second
    sstage_set_listener(0, &origin, &front, &up, &moving);
    EXPECT_FLOAT_EQ(fake.front[2], 1.0f);
    EXPECT_FLOAT_EQ(fake.up[1], 1.0f);
    std::int32_t h = load("a.wav");
    const GVector ahead = {0, 100 * 1024, 0};
    std::uint32_t id = sstage_make_inst(h, 0, 0, 1.0f, &ahead, 5, -1);
    sstage_play_inst(id);
    sstage_update_replay();
    // Positions are sent as a fraction of the far distance: 100 units of 10000 gives 0.01. The
    // velocity below is not divided this way.
    EXPECT_FLOAT_EQ(fake.channels[0].position[2], 100.0f / 10000.0f);
    EXPECT_FLOAT_EQ(fake.channels[0].position[1], 0.0f);
    // The velocity sent is relative to the listener. The sound stands still while the listener
    // moves at +100 units a second along x, so the sound appears to move at -100.
    EXPECT_FLOAT_EQ(fake.channels[0].velocity[0], -100.0f);
    // A listener given no velocity stands still.
    sstage_set_listener(0, &origin, &front, &up, nullptr);
    sstage_update_replay();
    EXPECT_FLOAT_EQ(fake.channels[0].velocity[0], 0.0f);
    // Front and up stay when not both are given.
    sstage_set_listener(0, &origin, &front, nullptr, nullptr);
    EXPECT_FLOAT_EQ(fake.front[2], 1.0f);
}

// Covers shapes where far minus near is zero or negative, and where far itself becomes 0. Far wins
// over near: with near 8 and far 2, a sound at 3 units is silent although it lies inside near.
TEST_F(Stage, DegenerateAttenuationShapesNeverDivideByZero)
{
    struct Case {
        std::int32_t near, far;  // fixed point
        float distance;
        std::int32_t volume;
    };
    const Case cases[] = {
        {512, 512, 0.0f, 32767},    // both drop to 0 units
        {512, 512, 5.0f, 0},
        {2048, 2048, 2.0f, 32767},  // right on the step
        {2048, 2048, 2.5f, 0},
        {8192, 2048, 3.0f, 0},      // far inside near
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        sstage_free_all();
        std::int32_t h = load("a.wav");
        const GVector p = {static_cast<std::int32_t>(c.distance * 1024.0f), 0, 0};
        std::uint32_t id = sstage_make_inst(h, 0, 0, 1.0f, &p, 5, -1);
        // The shape belongs to this one instance and is set before it starts, so the very first
        // values sent to the channel already use it.
        sstage_sound_attenuation_shape(id, c.near, c.far);
        sstage_play_inst(id);
        sstage_update_replay();
        EXPECT_EQ(channel_volume(0), c.volume);
        // Positions are divided by the far distance, so a far of 0 units could give an infinity or
        // NaN here even when the volume is right.
        for (float v : fake.channels[0].position) EXPECT_TRUE(std::isfinite(v));
    }
}

// A setter returns the value that was in force before the call, and a value out of range changes
// nothing. The rows build on each other: the second expects 0.25 as its answer because the first
// one set it.
TEST_F(Stage, StageValuesIgnoreOutOfRangeSettings)
{
    struct Case {
        float (*set)(float);
        float value, answer, after;
    };
    const Case cases[] = {
        {sstage_set_volume, 0.25f, 1.0f, 0.25f},  {sstage_set_volume, 1.5f, 0.25f, 0.25f},
        {sstage_set_volume, -0.1f, 0.25f, 0.25f}, {sstage_set_velocity_scale, 2.0f, 1.0f, 2.0f},
        {sstage_set_velocity_scale, 2.5f, 2.0f, 2.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.set(c.value), c.answer);
        // Since -1 is out of range for both setters, this call serves as a plain read of the
        // current value.
        EXPECT_EQ(c.set(-1.0f), c.after);
    }
    sstage_set_volume(0.5f);
    std::int32_t h = load("a.wav");
    sstage_play_inst(sstage_make_inst(h, SSTAGE_NOT_POSITIONAL, 0, 1.0f, nullptr, 5, -1));
    sstage_update_replay();
    EXPECT_EQ(channel_volume(0), 16383);
}

// Freeing a handle only gives it up. The sample and its wave stay while an instance still plays
// them, and go in the update that finds that instance finished.
TEST_F(Stage, FreedHandlesGoOnlyOnceUnused)
{
    std::int32_t h = load("a.wav");
    std::uint32_t id = at(h, 0, 0, 1, 5, 0);
    EXPECT_EQ(sstage_free_handle(h), 1);
    EXPECT_EQ(sstage_free_handle(h), 0);   // already given up
    EXPECT_EQ(sstage_free_handle(77), 0);  // never loaded
    sstage_update_replay();
    EXPECT_NE(sstage_find_handle(h), nullptr);
    EXPECT_EQ(fake.live_waves(), 1);
    fake.finish(0);
    sstage_update_replay();
    EXPECT_EQ(sstage_inst_exists(id), 0);
    EXPECT_EQ(sstage_find_handle(h), nullptr);
    EXPECT_EQ(fake.live_waves(), 0);
}

// A start that the mixer refuses reports one message and loses nothing: the instance stays on the
// waiting list, and each update tries it again until the mixer accepts it.
TEST_F(Stage, AFailedStartLeavesTheInstanceWaiting)
{
    std::int32_t h = load("a.wav");
    std::uint32_t id = sstage_make_inst(h, 0, 0, 1.0f, nullptr, 5, -1);
    fake.fail_play = MIXER_ERR_BAD_WAVE;
    int before = sstage_message_count();
    EXPECT_EQ(sstage_play_inst(id), 0u);
    EXPECT_EQ(sstage_message_count(), before + 1);
    // Comparing the tail found by strstr with the text itself checks that the message ends with
    // the mixer's error text, with nothing after it.
    EXPECT_STREQ(std::strstr(sstage_last_message(), "fake error 5"), "fake error 5");
    EXPECT_EQ(sstage_inst_count(), 1);
    EXPECT_EQ(sstage_find_inst(id)->playing, 0);
    EXPECT_EQ(channel_id(0), 0u);
    sstage_update_replay();  // fails again, still waiting
    EXPECT_EQ(sstage_inst_count(), 1);
    fake.fail_play = 0;
    sstage_update_replay();
    EXPECT_EQ(channel_id(0), id);
    EXPECT_EQ(sstage_inst_count(), 0);
}

// No update is run here, on purpose of the check: the kill itself must stop the mixer channel and
// clear it, so that the next sound can start on channel 0 straight away.
TEST_F(Stage, AKilledInstanceFreesItsChannelAtOnce)
{
    std::int32_t h = load("a.wav");
    std::uint32_t a = at(h, 0, 0, 1);
    EXPECT_EQ(sstage_kill_inst(a), 1);
    EXPECT_EQ(fake.count("stop 0"), 1);
    EXPECT_EQ(sstage_channel_info(0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    std::uint32_t b = at(h, 0, 0, 1);
    EXPECT_EQ(channel_id(0), b);
}

// Names with a separator or a drive colon are refused even where the file they point to could
// exist. Every failure, malformed or merely missing, gives handle 0 and exactly one message that
// repeats the name as it was passed.
TEST_F(Stage, SampleNamesArePlainNames)
{
    struct Case {
        const char* name;
        bool loads;
    };
    const Case cases[] = {
        {"a.wav", true},
        {"A.WAV", true},  // found whatever its case
        {"..\\a.wav", false},
        {"../a.wav", false},
        {"sub\\a.wav", false},
        {"c:a.wav", false},
        {"", false},
        {"abcdefghijklmnopqrstuvwxyz01.wav", false},  // 32 characters
        {"missing.wav", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int before = sstage_message_count();
        std::int32_t h = load(c.name);
        EXPECT_EQ(h != 0, c.loads);
        if (!c.loads) {
            EXPECT_EQ(sstage_message_count(), before + 1);
            EXPECT_EQ(std::string(sstage_last_message()), std::string("Failed to open sample file ") + c.name);
        }
    }
    EXPECT_EQ(sstage_open_file(nullptr), 0);
}

// Once a sample folder is set, only that folder is searched: a.wav in the root above it is not
// found. A null path is refused with 0.
TEST_F(Stage, SamplesAreSoughtInTheFirstRootsFolder)
{
    std::filesystem::create_directory(folder.path + "wavs");
    folder.write("wavs/deep.wav", tone_wave(0.1));
    const char* root = new_dir_string(folder.path.c_str(), nullptr);
    ASSERT_NE(root, nullptr);
    spath* under = new_spath("wavs\\", root);
    ASSERT_NE(under, nullptr);
    EXPECT_EQ(sstage_set_sample_dir(nullptr), 0);
    ASSERT_EQ(sstage_set_sample_dir(under), 1);
    EXPECT_NE(load("deep.wav"), 0);
    EXPECT_EQ(load("a.wav"), 0);  // that one lies in the root itself
    // The fixture's folder is put back before the path is freed, so the stage is not left with a
    // freed path as its current folder.
    sstage_set_sample_dir(samples);
    free_spath(under);
}

// The third argument asks for a handle number. Plain loads continue from the highest number used,
// not from the last one: after 5 comes 6, and after a request for 3 comes 7 rather than 4. Asking
// for a taken number works only for the sample already there, which returns the same handle and
// loads no second wave, so four waves remain.
TEST_F(Stage, AskedHandleNumbersNeverTakeALiveSlotOrGoBack)
{
    EXPECT_EQ(sstage_open_file_replay("a.wav", 1, 5), 5);
    EXPECT_EQ(load("b.wav"), 6);
    EXPECT_EQ(sstage_open_file_replay("c.wav", 1, 3), 3);
    EXPECT_EQ(load("d.wav"), 7);
    EXPECT_EQ(sstage_open_file_replay("a.wav", 1, 6), 0);  // 6 holds b.wav
    EXPECT_STREQ(sstage_find_handle(6)->name, "b.wav");
    EXPECT_EQ(sstage_open_file_replay("b.wav", 1, 6), 6);  // the same sample
    EXPECT_EQ(fake.live_waves(), 4);
}

// A handle loaded before the shutdown is no use afterwards, and loading and the 3D switch are
// refused as well. Both the session and the activation are needed again before the switch is
// accepted.
TEST_F(Stage, MakingNeedsAnOpenStageAndALoadedHandle)
{
    EXPECT_EQ(sstage_make_inst(3, 0, 0, 1.0f, nullptr, 5, -1), 0u);
    EXPECT_EQ(std::string(sstage_last_message()),
              "Attempted to create instance with non-existant Sound handle 3");
    std::int32_t h = load("a.wav");
    sstage_shutdown();
    EXPECT_EQ(sstage_make_inst(h, 0, 0, 1.0f, nullptr, 5, -1), 0u);
    EXPECT_EQ(sstage_open_file("a.wav"), 0);
    EXPECT_EQ(sstage_set_3d(1), 0);
    ASSERT_EQ(sstage_open_session(), 1);
    ASSERT_EQ(sstage_activate(), 1);
    EXPECT_EQ(sstage_set_3d(1), 1);
    // The single logged call is the one made after reopening; the refused one must not add a
    // second.
    EXPECT_EQ(fake.count("3d 1"), 1);
}

// Neither play nor update is called, so both instances stay waiting although the channels are
// free. Index 0 is the one made last, an index past the end gives 0, and results that are not
// wanted may be passed as null.
TEST_F(Stage, WaitingInstancesAreListedNewestFirst)
{
    std::int32_t h = load("a.wav");
    std::uint32_t a = sstage_make_inst(h, 0, 0, 1.0f, nullptr, 1, -1);
    std::uint32_t b = sstage_make_inst(h, 0, 0, 1.0f, nullptr, 2, -1);
    EXPECT_EQ(sstage_inst_count(), 2);
    std::uint32_t id = 0;
    char name[32];
    std::int32_t pri = 0;
    ASSERT_EQ(sstage_inst_info(0, &id, name, &pri, nullptr), 1);
    EXPECT_EQ(id, b);
    EXPECT_STREQ(name, "a.wav");
    EXPECT_EQ(pri, 2);
    ASSERT_EQ(sstage_inst_info(1, &id, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(id, a);
    EXPECT_EQ(sstage_inst_info(2, &id, nullptr, nullptr, nullptr), 0);
}

}  // namespace
