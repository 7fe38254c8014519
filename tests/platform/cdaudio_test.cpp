/*
 * Sends command strings to the platform's CD player, with a folder of test data as the disc, and
 * checks the replies, error codes, notices and sound that come back. The mci() helper passes the
 * address of the shared notices vector as the window, and record(), installed by the fixture,
 * appends what the player posts to that vector. Tests that need sound open a loopback device and
 * render it in steps, so playing time is simulated. The device has to be opened under its alias
 * before a command can use that alias.
 */
#include "platform/cdaudio.h"

#include "media_loopback.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Three tracks: track 1 answers as "other", and tracks 2 and 3 are audio of 1.5 s and 1.2 s.
const std::string disc = std::string(KORV_TEST_DATA_DIR) + "/media/disc";
// Five tracks, with 3 answering as "other" and 5 as one whose length cannot be told.
const std::string gapdisc = std::string(KORV_TEST_DATA_DIR) + "/media/gapdisc";
constexpr std::uint32_t ok = 0;

// One posted message. The fields stand in the order of the poster's parameters, because record()
// fills them by position.
struct Notice {
    void* window;
    std::uint32_t message;
    std::uintptr_t flag;
    // Compared with mci_last_notify_tag() to tell which play a notice belongs to.
    std::intptr_t tag;
};
// Does two jobs: it holds the notices, and its address is the window value passed by mci().
// Clearing it leaves that address as it was.
std::vector<Notice> notices;

void record(void* window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam)
{
    notices.push_back({window, message, wparam, lparam});
}

// Returns the error code and, if asked, copies the reply out even when the command failed, so a
// test can check that a failure answers with an empty string.
std::uint32_t mci(const char* command, std::string* reply = nullptr)
{
    char buffer[256];
    std::uint32_t err = plat::mci_send_string(command, buffer, sizeof buffer, &notices);
    if (reply)
        *reply = buffer;
    return err;
}

// Mci_error does not compare with the plain number the command call returns, hence the cast.
std::uint32_t err(plat::Mci_error e) { return static_cast<std::uint32_t>(e); }

class CdAudio : public ::testing::Test {
protected:
    void SetUp() override
    {
        notices.clear();
        plat::mci_set_poster(record);
        plat::cd_set_disc_folder(disc.c_str());
    }
    void TearDown() override
    {
        // The result is ignored because a test may have closed the device itself or never opened
        // it. A notice posted here still finds the poster installed, and the next SetUp clears it.
        mci("close cdaudio");
        plat::cd_set_disc_folder(disc.c_str());  // a test may have taken the disc out:
        plat::aux_set_volume(0, 0xFFFFFFFFu);    // without one the volume cannot be set
        plat::mci_set_poster(nullptr);
    }
    // Plays simulated time on the loopback device, feeding the stream as the
    // program's frames would, until a notice arrives or max_ms have passed.
    void play_for(Al_loopback& al, int max_ms, double* loudest = nullptr)
    {
        // A notice left over from before ends the loop before its first step, so callers clear the
        // vector first.
        for (int t = 0; t < max_ms && notices.empty(); t += 50) {
            double rms = al.render(50);
            if (loudest && rms > *loudest)
                *loudest = rms;
            plat::cd_service();
        }
    }
};

// The rows of the table are one session, not separate cases: the alias opened by one row stays
// open for those below it, so their order matters.
TEST_F(CdAudio, CommandStringsAnswerAsTheDiscHolds)
{
    Al_loopback al;
    ASSERT_TRUE(al.ok());
    struct Case {
        const char* folder;
        const char* command;
        std::uint32_t error;
        const char* reply;
    };
    // Lengths read minutes:seconds:frames. 1.5 s is 112.5 frames, which gives 1 s and 37 frames
    // with the half dropped; 1.2 s is 90 frames, or 1 s and 15. A position puts the track in
    // front, so 2:00:01:37 is the end of track 2.
    const Case cases[] = {
        {disc.c_str(), "status ZOBEX_CD number of tracks", err(plat::Mci_error::unknown_device), ""},
        {disc.c_str(), "open cdaudio alias ZOBEX_CD", ok, "1"},
        {disc.c_str(), "OPEN cdaudio alias ZOBEX_CD", err(plat::Mci_error::duplicate_alias), ""},
        {disc.c_str(), "set ZOBEX_CD time format tmsf", ok, ""},
        {disc.c_str(), "set ZOBEX_CD time format bytes", err(plat::Mci_error::unsupported), ""},
        {disc.c_str(), "status ZOBEX_CD number of tracks", ok, "3"},
        {disc.c_str(), "status zobex_cd type track 1", ok, "other"},
        {disc.c_str(), "status ZOBEX_CD type track 2", ok, "audio"},
        {disc.c_str(), "status ZOBEX_CD type track 4", err(plat::Mci_error::out_of_range), ""},
        {disc.c_str(), "status ZOBEX_CD type track x", err(plat::Mci_error::bad_integer), ""},
        // 1.5 s and 1.2 s at 75 frames a second
        {disc.c_str(), "status ZOBEX_CD length track 2", ok, "00:01:37"},
        {disc.c_str(), "status ZOBEX_CD length track 3", ok, "00:01:15"},
        {disc.c_str(), "status ZOBEX_CD length track 1", err(plat::Mci_error::out_of_range), ""},
        {disc.c_str(), "play ZOBEX_CD from 1 to 1:00:01:00 notify", err(plat::Mci_error::out_of_range), ""},
        {disc.c_str(), "play ZOBEX_CD from 2 to 3:00:01:00", err(plat::Mci_error::unsupported), ""},
        {disc.c_str(), "play ZOBEX_CD to 2:00:01:00", err(plat::Mci_error::missing_parameter), ""},
        {disc.c_str(), "play ZOBEX_CD from 2 to 2:00:01:37 notify", ok, ""},
        {disc.c_str(), "status ZOBEX_CD mode", ok, "playing"},
        {disc.c_str(), "stop ZOBEX_CD", ok, ""},
        {disc.c_str(), "status ZOBEX_CD mode", ok, "stopped"},
        {disc.c_str(), "eject ZOBEX_CD", err(plat::Mci_error::unrecognized_command), ""},
        {disc.c_str(), "", err(plat::Mci_error::unrecognized_command), ""},
        {disc.c_str(), "status OTHER number of tracks", err(plat::Mci_error::unknown_device), ""},
        {disc.c_str(), "close ZOBEX_CD", ok, ""},
        {disc.c_str(), "status ZOBEX_CD number of tracks", err(plat::Mci_error::unknown_device), ""},
        // A missing track file is a data track; an undecodable one has no length.
        {gapdisc.c_str(), "open cdaudio alias ZOBEX_CD", ok, "1"},
        {gapdisc.c_str(), "status ZOBEX_CD number of tracks", ok, "5"},
        {gapdisc.c_str(), "status ZOBEX_CD type track 3", ok, "other"},
        {gapdisc.c_str(), "status ZOBEX_CD type track 4", ok, "audio"},
        {gapdisc.c_str(), "status ZOBEX_CD length track 5", err(plat::Mci_error::hardware), ""},
        {gapdisc.c_str(), "play ZOBEX_CD from 5 to 5:00:01:00", err(plat::Mci_error::hardware), ""},
        {gapdisc.c_str(), "close ZOBEX_CD", ok, ""},
        // No folder: this machine has no CD.
        {"/nonexistent/korv/music", "open cdaudio alias ZOBEX_CD", err(plat::Mci_error::no_device), ""},
        {"", "open cdaudio alias ZOBEX_CD", err(plat::Mci_error::no_device), ""},
        {"", "status ZOBEX_CD number of tracks", err(plat::Mci_error::unknown_device), ""},
    };
    for (const Case& c : cases) {
        // Set again for every row, also while a play is running: the row after the play still
        // expects "playing", so naming the same folder again must not stop it.
        plat::cd_set_disc_folder(c.folder);
        // A filler no row expects, so an empty reply passes only if the call really wrote one.
        std::string reply = "unset";
        EXPECT_EQ(mci(c.command, &reply), c.error) << c.command;
        EXPECT_EQ(reply, c.reply) << c.command;
    }
    // Only the play with notify was cut short, by the stop: one aborted notice.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].flag, plat::mci_notify_aborted);
}

TEST_F(CdAudio, DemoDiscHasItsMusicFromTrackTwo)
{
    plat::cd_set_disc_folder((std::string(KORV_SOURCE_DIR) + "/data/music").c_str());
    ASSERT_EQ(mci("open cdaudio alias ZOBEX_CD"), ok);
    std::string reply;
    EXPECT_EQ(mci("status ZOBEX_CD number of tracks", &reply), ok);
    EXPECT_EQ(reply, "4");
    EXPECT_EQ(mci("status ZOBEX_CD type track 1", &reply), ok);
    EXPECT_EQ(reply, "other");
    // Ten seconds each: 0 minutes, 10 seconds, 0 frames.
    for (const char* n : {"2", "3", "4"}) {
        EXPECT_EQ(mci((std::string("status ZOBEX_CD length track ") + n).c_str(), &reply), ok);
        EXPECT_EQ(reply, "00:10:00") << n;
    }
}

TEST_F(CdAudio, ReplyIsCutToItsBuffer)
{
    ASSERT_EQ(mci("open cdaudio alias ZOBEX_CD"), ok);
    // Room for three characters and the terminator, so "00:01:37" comes back as "00:" and the
    // command still succeeds.
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(plat::mci_send_string("status ZOBEX_CD length track 2", small, sizeof small, nullptr), ok);
    EXPECT_STREQ(small, "00:");
}

TEST_F(CdAudio, TrackPlaysToTheEndAndNoticesOnce)
{
    Al_loopback al;
    ASSERT_TRUE(al.ok());
    ASSERT_EQ(mci("open cdaudio alias ZOBEX_CD"), ok);
    ASSERT_EQ(mci("play ZOBEX_CD from 2 to 2:00:01:37 notify"), ok);
    // Read straight after the play, while this is still the last one that asked for a notice.
    std::intptr_t tag = plat::mci_last_notify_tag();
    double loudest = 0;
    play_for(al, 5000, &loudest);
    // A sine of amplitude 1/8 has an RMS level of about 0.088, well above the bound.
    EXPECT_GT(loudest, 0.03);  // the sine (amplitude 1/8) reached the output
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].message, plat::mm_mcinotify);
    EXPECT_EQ(notices[0].flag, plat::mci_notify_successful);
    EXPECT_EQ(notices[0].tag, tag);
    EXPECT_EQ(notices[0].window, &notices);
    // Nothing more arrives, and the output is silent.
    notices.clear();
    play_for(al, 500);
    EXPECT_TRUE(notices.empty());
    EXPECT_LT(al.render(100), 1e-4);
    // The play has already ended and reported, so this stop succeeds without a second notice.
    EXPECT_EQ(mci("stop ZOBEX_CD"), ok);
    EXPECT_TRUE(notices.empty());
}

TEST_F(CdAudio, PlayStopsAtItsEndPosition)
{
    Al_loopback al;
    ASSERT_TRUE(al.ok());
    ASSERT_EQ(mci("open cdaudio alias ZOBEX_CD"), ok);
    // Half a second of the 1.5 s track.
    ASSERT_EQ(mci("play ZOBEX_CD from 2 to 2:00:00:37 notify"), ok);
    int ms = 0;
    // Written out instead of using play_for() because the test needs the time that was rendered.
    // 37 frames are about 493 ms, while the whole track would take 1500, so the bound of 800 tells
    // the two apart.
    for (; ms < 3000 && notices.empty(); ms += 50) {
        al.render(50);
        plat::cd_service();
    }
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].flag, plat::mci_notify_successful);
    EXPECT_LE(ms, 800);
}

TEST_F(CdAudio, CuttingAPlayShortSendsItsOneNotice)
{
    Al_loopback al;
    ASSERT_TRUE(al.ok());
    ASSERT_EQ(mci("open cdaudio alias ZOBEX_CD"), ok);

    struct Case {
        const char* cut;
        std::uint32_t flag;   // notice of the first play
    };
    // What the first play is told depends on the cut: only a new play that itself asks for a
    // notice supersedes it, and the others abort it.
    const Case cases[] = {
        {"stop ZOBEX_CD", plat::mci_notify_aborted},
        {"play ZOBEX_CD from 3", plat::mci_notify_aborted},
        {"play ZOBEX_CD from 3 notify", plat::mci_notify_superseded},
        {"close ZOBEX_CD", plat::mci_notify_aborted},
    };
    for (const Case& c : cases) {
        notices.clear();
        // Fails as a duplicate alias while the device is still open, which is harmless; it matters
        // only for a round that follows a close.
        mci("open cdaudio alias ZOBEX_CD");
        ASSERT_EQ(mci("play ZOBEX_CD from 2 notify"), ok) << c.cut;
        std::intptr_t first = plat::mci_last_notify_tag();
        al.render(100);
        ASSERT_EQ(mci(c.cut), ok) << c.cut;
        ASSERT_EQ(notices.size(), 1u) << c.cut;
        EXPECT_EQ(notices[0].flag, c.flag) << c.cut;
        EXPECT_EQ(notices[0].tag, first) << c.cut;
        // Ends the second play, if there is one. Its own notice, when it asked for one, is dropped
        // by the clear at the start of the next round.
        mci("stop ZOBEX_CD");
    }
}

TEST_F(CdAudio, AuxVolumeScalesTheMusic)
{
    Al_loopback al;
    ASSERT_TRUE(al.ok());
    EXPECT_EQ(plat::aux_num_devs(), 1);
    EXPECT_EQ(plat::aux_get_technology(0), plat::aux_technology_cd);
    ASSERT_EQ(mci("open cdaudio alias ZOBEX_CD"), ok);
    ASSERT_EQ(mci("play ZOBEX_CD from 3"), ok);
    // The start of the play is left out of the measurement. All the renders here add up to 700 ms,
    // which keeps them inside the 1.2 s track.
    al.render(200);
    double full = al.render(200);
    // Each 16-bit half is one channel's volume, and 0x7FFF of 0xFFFF is half, hence the expected
    // ratio of 0.5.
    ASSERT_EQ(plat::aux_set_volume(0, 0x7FFF7FFFu), ok);
    plat::cd_service();
    al.render(100);  // gain changes fade in
    double half = al.render(200);
    std::uint32_t v = 0;
    ASSERT_EQ(plat::aux_get_volume(0, &v), ok);
    EXPECT_EQ(v, 0x7FFF7FFFu);
    EXPECT_NEAR(half / full, 0.5, 0.05);
    // Device 0 is the only one, so index 1 must be refused.
    EXPECT_NE(plat::aux_set_volume(1, 0), ok);

    plat::cd_set_disc_folder("");
    EXPECT_EQ(plat::aux_num_devs(), 0);
}

} // namespace
