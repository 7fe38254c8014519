// The stage on the real OpenAL back end, rendered through the loopback device:
// what a listener would hear.
#include <cmath>
#include <vector>

#include "stage_fixture.h"

namespace {

constexpr std::int32_t kRate = 22050;

struct Rms {
    double left = 0, right = 0;
    double both() const { return left + right; }
};

class Loopback : public Stage_test {
protected:
    Loopback() { real = true; }

    // Renders the given time in frames of about 20 ms, updating the stage
    // before each as the game does.
    Rms play_for(double seconds)
    {
        const std::int32_t step = kRate / 50;
        const auto steps = static_cast<int>(std::lround(seconds * 50));
        std::vector<float> out(static_cast<std::size_t>(step) * 2);
        Rms r;
        for (int s = 0; s < steps; ++s) {
            sstage_update_replay();
            EXPECT_EQ(mixer_render(sstage_mixer_session(), out.data(), step), 1);
            for (std::int32_t i = 0; i < step; ++i) {
                r.left += out[2 * i] * out[2 * i];
                r.right += out[2 * i + 1] * out[2 * i + 1];
            }
        }
        const double n = static_cast<double>(step) * steps;
        r.left = std::sqrt(r.left / n);
        r.right = std::sqrt(r.right / n);
        return r;
    }
};

TEST_F(Loopback, SoundsToTheRightPlayOnTheRightAndToTheLeftOnTheLeft)
{
    struct Case {
        const char* what;
        std::int32_t x, z;
        int side;  // 1 right only, -1 left only, 0 centred
    };
    const Case cases[] = {
        {"right", 20, 0, 1},
        {"left", -20, 0, -1},
        {"ahead", 0, 20, 0},
    };
    std::int32_t h = load("a.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint32_t id = at(h, c.x, 0, c.z);
        play_for(0.06);
        Rms r = play_for(0.2);
        ASSERT_GT(r.both(), 0.05);
        if (c.side > 0) {
            EXPECT_LT(r.left, 0.05 * r.right);
        } else if (c.side < 0) {
            EXPECT_LT(r.right, 0.05 * r.left);
        } else {
            EXPECT_NEAR(r.left, r.right, 0.02 * r.right);
        }
        sstage_kill_inst(id);
    }
}

TEST_F(Loopback, GainFallsWithDistanceAsTheAttenuationSays)
{
    struct Case {
        double distance;  // world units ahead; near 1, far 101
        double gain;      // relative to the sound at the listener
    };
    const Case cases[] = {{0.5, 1.0}, {26.0, 0.75}, {51.0, 0.5}, {76.0, 0.25}, {150.0, 0.0}};
    sstage_set_default_attenuation(1024, 101 * 1024);
    std::int32_t h = load("a.wav");
    std::uint32_t ref = at(h, 0, 0, 0);
    play_for(0.06);
    const double full = play_for(0.2).both();
    sstage_kill_inst(ref);
    ASSERT_GT(full, 0.05);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        const GVector p = {0, 0, static_cast<std::int32_t>(c.distance * 1024)};
        std::uint32_t id = sstage_make_inst(h, 0, 0, 1.0f, &p, 5, -1);
        sstage_play_inst(id);
        play_for(0.06);
        EXPECT_NEAR(play_for(0.2).both() / full, c.gain, 0.02);
        sstage_kill_inst(id);
    }
}

TEST_F(Loopback, ALoopedSoundLoopsTheGivenNumberOfTimesAndIsReportedFinished)
{
    struct Case {
        std::int32_t loops;
        int frames;  // 20 ms frames with sound in them: 100 ms a play
    };
    const Case cases[] = {{0, 5}, {2, 10}, {4, 20}};
    std::int32_t h = load("short.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loops);
        std::uint32_t id = at(h, 0, 0, 1, 5, c.loops);
        int loud = 0;
        for (int f = 0; f < 40; ++f)
            if (play_for(0.02).both() > 1e-3) ++loud;
        EXPECT_NEAR(loud, c.frames, 1);
        // The update after the end found the channel finished.
        EXPECT_EQ(sstage_inst_exists(id), 0);
        EXPECT_EQ(sstage_channel_info(0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    }
    // An endless loop outlasts its sample.
    std::uint32_t endless = at(h, 0, 0, 1, 5, -1);
    play_for(0.5);
    EXPECT_EQ(sstage_inst_exists(endless), 1);
    EXPECT_GT(play_for(0.1).both(), 1e-3);
}

TEST_F(Loopback, APrioritySoundTakesAChannelWhenAllEightAreBusy)
{
    folder.write("quiet.wav", tone_wave(1.0, 220.0));
    std::int32_t low = load("a.wav");
    std::int32_t high = load("quiet.wav");
    std::uint32_t ids[8];
    for (int k = 0; k < 8; ++k) ids[k] = at(low, 0, 0, 1, k == 4 ? 2 : 5, 0);
    play_for(0.06);
    std::uint32_t urgent = sstage_make_inst(high, 0, 0, 1.0f, nullptr, 7, 0);
    EXPECT_EQ(sstage_play_inst(urgent), 0u);
    play_for(0.04);
    std::uint32_t on4 = 0;
    char name[32] = "";
    ASSERT_EQ(sstage_channel_info(4, &on4, name, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(on4, urgent);
    EXPECT_STREQ(name, "quiet.wav");
    EXPECT_EQ(sstage_inst_exists(ids[4]), 0);  // a one-shot that loses its channel is gone
    EXPECT_GT(play_for(0.1).both(), 0.05);
}

}  // namespace
