// The OpenAL Soft mixer, rendered through a loopback device.
#include "platform/mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// The loopback device, the tones and the frame counts all use this rate, so 0.2 seconds is 4410
// frames everywhere.
constexpr std::int32_t kRate = 22050;
// The output limiter looks a millisecond ahead: the mix comes out that much
// after the sources make it. A volume change fades in over the render that
// follows it, so a span that must be silent follows a render of this length.
constexpr double kLimiterDelay = 0.005;

// Writes the low byte first, as wave files need, and drops everything above 16 bits.
void put16(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

// A 16-bit PCM wave file of a sine tone.
std::vector<std::uint8_t> tone_wave(int channels, double seconds, double hz = 440.0)
{
    const auto frames = static_cast<std::uint32_t>(seconds * kRate);
    const std::uint32_t data_bytes = frames * 2u * static_cast<std::uint32_t>(channels);
    std::vector<std::uint8_t> b = {'R', 'I', 'F', 'F'};
    // The RIFF size leaves out its own first 8 bytes: 4 for the WAVE tag, 24 for the format chunk
    // and 8 for the data chunk's head make 36, and the samples follow.
    put32(b, 36 + data_bytes);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(b, 16);
    // Format 1 is plain PCM.
    put16(b, 1);
    put16(b, static_cast<std::uint32_t>(channels));
    put32(b, kRate);
    // Bytes per second: 44100 for a mono tone at 2 bytes a sample.
    put32(b, kRate * 2u * static_cast<std::uint32_t>(channels));
    put16(b, 2u * static_cast<std::uint32_t>(channels));
    put16(b, 16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put32(b, data_bytes);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // The peak is about half of full scale, so one voice fits easily and eight in phase do
        // not. Every tone starts at phase zero.
        double s = std::sin(2.0 * M_PI * hz * i / kRate) * 16000.0;
        for (int c = 0; c < channels; ++c)
            put16(b, static_cast<std::uint32_t>(static_cast<std::int16_t>(s)) & 0xffff);
    }
    return b;
}

// The root mean square of each side, a measure of loudness that does not depend on the length of
// the span.
struct Rms {
    double left = 0, right = 0;
};

// Opens an eight-channel session on a loopback device for each test. Mixer time moves only when a
// test renders, so the results depend on the amount rendered and not on the clock.
class MixerTest : public ::testing::Test {
protected:
    const sMixer_ops& m = mixer_openal();
    std::uint32_t s = 0;

    void SetUp() override
    {
        // Has to be chosen before the session opens, or there would be nothing to render from.
        mixer_use_loopback(kRate);
        s = m.open_session(8);
        ASSERT_NE(s, 0u);
        ASSERT_EQ(m.activate(s, 1), 0);
        ASSERT_EQ(m.open_channels(s), 0);
        // Facing along y with z up puts the listener's right side at positive x, which the panning
        // cases rely on.
        const float front[3] = {0, 1, 0}, up[3] = {0, 0, 1};
        m.set_listener_orientation(s, front, up);
    }
    void TearDown() override
    {
        // This also runs after a failed set-up, when there may be no session to close.
        if (s) {
            EXPECT_EQ(m.close_session(s), 0);
        }
        mixer_use_loopback(0);
    }
    std::uint32_t load(const std::vector<std::uint8_t>& w)
    {
        return m.open_wave(s, w.data(), w.size(), 1);
    }
    // Moves the mixer on by the given time and returns the loudness of that span. Some callers
    // throw the result away just to let time pass.
    Rms render(double seconds)
    {
        const auto frames = static_cast<std::int32_t>(seconds * kRate);
        std::vector<float> out(static_cast<std::size_t>(frames) * 2);
        EXPECT_EQ(mixer_render(s, out.data(), frames), 1);
        Rms r;
        for (std::int32_t i = 0; i < frames; ++i) {
            // Samples are interleaved, left before right.
            r.left += out[2 * i] * out[2 * i];
            r.right += out[2 * i + 1] * out[2 * i + 1];
        }
        r.left = std::sqrt(r.left / frames);
        r.right = std::sqrt(r.right / frames);
        return r;
    }
    // The largest sample of either side over the span.
    float peak(double seconds)
    {
        const auto frames = static_cast<std::int32_t>(seconds * kRate);
        std::vector<float> out(static_cast<std::size_t>(frames) * 2);
        EXPECT_EQ(mixer_render(s, out.data(), frames), 1);
        float p = 0;
        for (float v : out)
            p = std::max(p, std::fabs(v));
        return p;
    }
    // Uses up the time it listens to, so two calls in a row judge two different spans.
    bool sounding(double seconds)
    {
        Rms r = render(seconds);
        return r.left + r.right > 1e-4;
    }
};

TEST_F(MixerTest, SourcesPanToTheSideTheyLieOn)
{
    struct Case {
        const char* what;
        float x, y, up_z;
        int side;  // 1 right only, -1 left only, 0 both alike
    };
    // Turning the up vector over swaps the sides: a source at x 0.5 is then heard on the left.
    const Case cases[] = {
        {"right", 0.5f, 0.0f, 1.0f, 1},
        {"left", -0.5f, 0.0f, 1.0f, -1},
        {"ahead", 0.0f, 0.5f, 1.0f, 0},
        {"right, upside down", 0.5f, 0.0f, -1.0f, -1},
        {"left, upside down", -0.5f, 0.0f, -1.0f, 1},
    };
    std::uint32_t w = load(tone_wave(1, 1.0));
    ASSERT_NE(w, 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const float front[3] = {0, 1, 0}, up[3] = {0, 0, c.up_z};
        m.set_listener_orientation(s, front, up);
        ASSERT_EQ(m.play(s, 0, w, -1), 0);
        m.set_position(s, 0, c.x, c.y, 0.0f);
        m.set_volume(s, 0, 32767);
        render(0.05);  // let the panning settle
        Rms r = render(0.2);
        // Silence on both sides would pass the equal-sides check below, so sound is required
        // first.
        ASSERT_GT(r.left + r.right, 0.05);
        if (c.side > 0) {
            EXPECT_LT(r.left, 0.05 * r.right);
        } else if (c.side < 0) {
            EXPECT_LT(r.right, 0.05 * r.left);
        } else {
            EXPECT_NEAR(r.left, r.right, 0.02 * r.right);
        }
        m.stop_channel(s, 0);
    }
}

TEST_F(MixerTest, VolumeIsLinear)
{
    std::uint32_t w = load(tone_wave(1, 1.0));
    ASSERT_EQ(m.play(s, 0, w, -1), 0);
    m.set_position(s, 0, 0.0f, 0.5f, 0.0f);
    m.set_volume(s, 0, 32767);
    render(0.05);
    Rms full = render(0.2);
    // Half of 32767, rounded down; on a linear scale the RMS halves as well.
    m.set_volume(s, 0, 16383);
    render(0.05);
    Rms half = render(0.2);
    m.set_volume(s, 0, 0);
    // Two spans are thrown away before the silence is measured: the first holds the fade to zero,
    // the second what the limiter still held back.
    render(0.05);
    render(kLimiterDelay);
    Rms none = render(0.2);
    EXPECT_NEAR(half.left / full.left, 0.5, 0.02);
    EXPECT_LT(none.left + none.right, 1e-4);
}

TEST_F(MixerTest, LoudMomentsStayWithinFullScaleWhileQuieterMixesAddUp)
{
    struct Case {
        const char* what;
        int voices;
        std::int32_t volume;
        bool loud;  // the voices sum past full scale
    };
    // The middle rows share one full volume among their voices, for example 4 times 8191, so they
    // must peak like the first row. The last row repeats it to see the limiter recover.
    const Case cases[] = {
        {"one full", 1, 32767, false},
        {"two at half", 2, 16383, false},
        {"four at a quarter", 4, 8191, false},
        {"eight full", 8, 32767, true},
        {"one full after the volley", 1, 32767, false},
    };
    // After a loud moment the limiter eases its make-up gain back over a few
    // seconds: a single sound then plays up to a few hundredths louder.
    const float after_loud = 0.05f;
    std::uint32_t w = load(tone_wave(1, 1.0));
    ASSERT_NE(w, 0u);
    float single = 0;
    bool was_loud = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Started together, the voices play in phase: their peaks add.
        for (int v = 0; v < c.voices; ++v) {
            ASSERT_EQ(m.play(s, v, w, -1), 0);
            m.set_position(s, v, 0.0f, 0.5f, 0.0f);
            m.set_volume(s, v, c.volume);
        }
        render(0.05);
        const float p = peak(0.2);
        // The first row sets the measure for all later ones, so it has to stay a single voice at
        // full volume.
        if (single == 0)
            single = p;
        ASSERT_GT(single, 0.1f);
        if (c.loud) {
            // Shows that the unlimited sum would really pass full scale, or the limit below would
            // prove nothing.
            EXPECT_GT(single * c.voices, 2.0f);
            EXPECT_LE(p, 1.0f);
            EXPECT_GT(p, 0.9f);  // held at full scale, not silenced
            was_loud = true;
        } else {
            EXPECT_NEAR(p, single, (was_loud ? after_loud : 0.002f) * single);
        }
        for (int v = 0; v < c.voices; ++v)
            m.stop_channel(s, v);
        render(1.0);  // the limiter lets go
    }
}

TEST_F(MixerTest, FiniteLoopCountsPlayThatManyTimes)
{
    struct Case {
        std::int16_t loops;
        int plays;
    };
    // A count of 0 and a count of 1 both play once; -1, used in other tests, plays without end.
    const Case cases[] = {{0, 1}, {1, 1}, {3, 3}};
    std::uint32_t w = load(tone_wave(1, 0.1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loops);
        ASSERT_EQ(m.play(s, 2, w, c.loops), 0);
        m.set_volume(s, 2, 32767);
        // 10 ms steps: count the steps with sound in them.
        int loud = 0;
        // Sixty steps are 600 ms, twice what three plays of a 100 ms tone need, so an extra play
        // would be counted too.
        for (int step = 0; step < 60; ++step)
            if (sounding(0.01)) ++loud;
        // One step of tolerance, because the tone's ends need not fall on step borders and the
        // limiter delays the sound a little.
        EXPECT_NEAR(loud, c.plays * 10, 1);
        EXPECT_NE(m.channel_finished(s, 2), 0);
    }
}

TEST_F(MixerTest, EndlessLoopKeepsPlaying)
{
    std::uint32_t w = load(tone_wave(1, 1.0));
    ASSERT_EQ(m.play(s, 1, w, -1), 0);
    m.set_volume(s, 1, 32767);
    // Goes past the end of the one-second wave, so what sounds next comes from a second pass.
    render(1.1);
    EXPECT_TRUE(sounding(0.1));
    EXPECT_EQ(m.channel_finished(s, 1), 0);
    m.stop_channel(s, 1);
    EXPECT_NE(m.channel_finished(s, 1), 0);
    render(kLimiterDelay);  // what was mixed before the stop still comes out
    EXPECT_FALSE(sounding(0.1));
}

TEST_F(MixerTest, OneShotEndsInSilenceAndReportsFinished)
{
    std::uint32_t w = load(tone_wave(1, 0.2));
    ASSERT_EQ(m.play(s, 0, w, 0), 0);
    m.set_volume(s, 0, 32767);
    // Nothing has been rendered yet, so the sound cannot have ended.
    EXPECT_EQ(m.channel_finished(s, 0), 0);
    render(0.3);
    EXPECT_NE(m.channel_finished(s, 0), 0);
    EXPECT_FALSE(sounding(0.1));
    // An idle channel counts as finished too.
    EXPECT_NE(m.channel_finished(s, 5), 0);
}

TEST_F(MixerTest, WavesFreeWhileStillAttachedAndSlotsAreReused)
{
    std::uint32_t a = load(tone_wave(1, 0.5));
    std::uint32_t b = load(tone_wave(1, 0.5));
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, a);
    ASSERT_EQ(m.play(s, 0, a, -1), 0);
    m.stop_channel(s, 0);
    // The stopped channel must let go of the wave here. Its id is then refused by play until the
    // next load is given the same id again.
    m.free_wave(s, a);  // the stopped channel still held it
    EXPECT_NE(m.play(s, 0, a, 0), 0);
    EXPECT_EQ(load(tone_wave(1, 0.5)), a);
    EXPECT_EQ(m.play(s, 0, a, 0), 0);
}

TEST_F(MixerTest, StereoWavesAreMixedToMonoAndPositioned)
{
    std::uint32_t w = load(tone_wave(2, 0.5));
    ASSERT_NE(w, 0u);
    ASSERT_EQ(m.play(s, 0, w, -1), 0);
    // OpenAL places only mono buffers in space, so a wave left in stereo would still be heard on
    // the left.
    m.set_position(s, 0, 0.5f, 0.0f, 0.0f);
    m.set_volume(s, 0, 32767);
    render(0.05);
    Rms r = render(0.1);
    EXPECT_LT(r.left, 0.05 * r.right);
}

TEST_F(MixerTest, BadCallsAnswerErrorsNotCrashes)
{
    std::vector<std::uint8_t> good = tone_wave(1, 0.1);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    // The full header takes 44 bytes, so 30 bytes end inside the format chunk.
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + 30);
    std::vector<std::uint8_t> not_riff = good;
    not_riff[0] = 'X';
    const Case cases[] = {{"cut header", cut}, {"not riff", not_riff}, {"empty", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(m.open_wave(s, c.bytes.data(), c.bytes.size(), 1), 0u);
    }
    std::uint32_t w = load(good);
    // The session has eight channels, numbered 0 to 7, so 8 is the first one past the end.
    EXPECT_EQ(m.play(s, 8, w, 0), MIXER_ERR_BAD_CHANNEL);
    EXPECT_EQ(m.play(s, -1, w, 0), MIXER_ERR_BAD_CHANNEL);
    EXPECT_EQ(m.play(s, 0, 999, 0), MIXER_ERR_BAD_WAVE);
    EXPECT_EQ(m.play(s + 1, 0, w, 0), MIXER_ERR_BAD_SESSION);
    char text[8];
    // The text is cut to the buffer: seven characters and the terminator fill its 8 bytes.
    m.error_text(MIXER_ERR_BAD_WAVE, text, sizeof text);
    EXPECT_STREQ(text, "no such");
    // A second session while one is open is refused.
    EXPECT_EQ(m.open_session(8), 0u);
}

TEST(MixerNullDevice, OpensHeadlessAndRendersNothing)
{
    // No loopback is chosen here, so the session opens and closes normally but rendering from it
    // answers 0.
    const sMixer_ops& m = mixer_openal();
    std::uint32_t s = m.open_session(8);
    ASSERT_NE(s, 0u);
    EXPECT_EQ(m.open_channels(s), 0);
    float out[4];
    EXPECT_EQ(mixer_render(s, out, 2), 0);
    EXPECT_EQ(m.close_session(s), 0);
}

}  // namespace
