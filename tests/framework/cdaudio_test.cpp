#include "framework/cdaudio.h"

#include "platform/cdaudio.h"
#include "platform/window.h"

#include "media_loopback.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string media = std::string(KORV_TEST_DATA_DIR) + "/media";

// The main window's procedure hands every message to the CD module, as the
// game's window hook does.
std::intptr_t main_proc(Plat_window* window, std::uint32_t message, std::uintptr_t wparam,
                        std::intptr_t lparam)
{
    cdaudio_notify(message, wparam, lparam);
    return plat_default_proc(window, message, wparam, lparam);
}

bool notice_waiting()
{
    Plat_msg msg{};
    return plat_peek_message(&msg, false) && msg.message == MM_MCINOTIFY;
}

std::vector<std::intptr_t> ended;   // arguments of end-of-track callbacks

void on_end(std::intptr_t argument, std::int32_t zero)
{
    EXPECT_EQ(zero, 0);
    ended.push_back(argument);
}

// A disc folder of its own made from the fixture tracks: copies[n] names the
// fixture file that becomes track n.
class Disc {
public:
    explicit Disc(const std::vector<std::pair<int, const char*>>& tracks)
    {
        dir_ = fs::temp_directory_path() /
               ("korv_cd_" + std::to_string(::getpid()) + "_" + std::to_string(serial_++));
        fs::create_directories(dir_);
        for (auto [n, file] : tracks)
            add(n, file);
    }
    ~Disc() { fs::remove_all(dir_); }
    void add(int n, const char* file)
    {
        fs::path from = fs::path(media) / "disc" / file;
        char name[32];
        std::snprintf(name, sizeof name, "track%02d%s", n, from.extension().string().c_str());
        fs::copy_file(from, dir_ / name, fs::copy_options::overwrite_existing);
    }
    std::string path() const { return dir_.string(); }

private:
    fs::path dir_;
    static inline int serial_ = 0;
};

class CdMusic : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(al.ok());
        ASSERT_TRUE(plat_video_init());
        window = plat_window_create("CD test", "CD test", PLAT_CENTRED, PLAT_CENTRED, 320, 240,
                                    PLAT_WS_OVERLAPPED, main_proc);
        ASSERT_NE(window, nullptr);
        ended.clear();
    }
    void TearDown() override
    {
        cdaudio_close();
        cdaudio_set_random(nullptr);
        plat_video_quit();
    }
    bool open(const std::string& folder)
    {
        plat::cd_set_disc_folder(folder.c_str());
        if (!cdaudio_open())
            return false;
        cdaudio_set_end_callback(on_end, 77);
        return true;
    }
    // One pass of the main loop: messages first, then the frame, then 20 ms of sound.
    void frame()
    {
        Plat_msg msg{};
        while (plat_peek_message(&msg, true))
            plat_dispatch_message(msg);
        cdaudio_update();
        al.render(20);
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            frame();
    }

    Al_loopback al;
    Plat_window* window = nullptr;
};

TEST_F(CdMusic, OpenReadsTheAudioTracksOfTheDisc)
{
    struct Case {
        std::string folder;
        std::int32_t opened;
        std::vector<std::int32_t> tracks;
    };
    const Case cases[] = {
        {media + "/disc", 1, {2, 3}},
        // track 3 is a data track; track 5 cannot be decoded
        {media + "/gapdisc", 1, {2, 4}},
        {media + "/no such folder", 0, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(open(c.folder), c.opened != 0) << c.folder;
        std::int32_t count = 0;
        const sCD_track* table = cdaudio_tracks(&count);
        std::vector<std::int32_t> numbers;
        for (std::int32_t i = 0; table && i < count; ++i) {
            numbers.push_back(table[i].track);
            EXPECT_EQ(table[i].flags, static_cast<std::int32_t>(cdtrack_enabled));
            EXPECT_STREQ(table[i].name, "");
        }
        EXPECT_EQ(numbers, c.tracks) << c.folder;
        cdaudio_close();
    }
    ASSERT_TRUE(open(media + "/disc"));
    const sCD_track* table = cdaudio_tracks(nullptr);
    EXPECT_EQ(table[0].minutes, 0);
    EXPECT_EQ(table[0].seconds, 1);
    EXPECT_EQ(table[0].frames, 37);
}

TEST_F(CdMusic, EndOfTrackCallsTheCallbackOncePerPlay)
{
    ASSERT_TRUE(open(media + "/disc"));
    cdaudio_play_track(3);
    frame();
    EXPECT_EQ(cdaudio_playing_track(), 3);
    frames(100);   // 2 s of the 1.2 s track
    EXPECT_EQ(ended, std::vector<std::intptr_t>{77});
    frames(50);
    EXPECT_EQ(ended.size(), 1u);

    // The callback's next request plays; its own end is reported once again.
    cdaudio_play_next();
    frame();
    EXPECT_EQ(cdaudio_playing_track(), 2);   // wrapped past the last track
    frames(120);
    EXPECT_EQ(ended.size(), 2u);
}

TEST_F(CdMusic, StopThenPlayInOneFrameKeepsTheNewTrack)
{
    ASSERT_TRUE(open(media + "/disc"));
    cdaudio_play_track(2);
    frames(3);
    ASSERT_EQ(cdaudio_playing_track(), 2);
    // One frame: the program stops the music and asks for another track; the
    // update starts it before the old play's notice is pumped.
    cdaudio_stop(1);
    cdaudio_play_track(3);
    cdaudio_update();
    ASSERT_EQ(cdaudio_playing_track(), 3);
    ASSERT_TRUE(notice_waiting());   // the aborted notice of track 2
    frames(10);
    EXPECT_TRUE(ended.empty());
    EXPECT_EQ(cdaudio_playing_track(), 3);
}

TEST_F(CdMusic, StopCallsTheCallbackUnlessSuppressed)
{
    struct Case {
        std::int32_t suppress;
        bool playing;   // else only requested
        std::size_t calls;
    };
    const Case cases[] = {{0, true, 1}, {1, true, 0}, {0, false, 1}, {1, false, 0}};
    ASSERT_TRUE(open(media + "/disc"));
    for (const Case& c : cases) {
        ended.clear();
        cdaudio_play_track(2);
        if (c.playing)
            frame();
        cdaudio_stop(c.suppress);
        frames(5);
        EXPECT_EQ(ended.size(), c.calls) << c.suppress << c.playing;
        EXPECT_EQ(cdaudio_playing_track(), 0);
    }
    // Nothing playing or requested: nothing happens.
    ended.clear();
    cdaudio_stop(0);
    frames(3);
    EXPECT_TRUE(ended.empty());
}

TEST_F(CdMusic, DataTrackIsRetriedAfterAReadThenGivenUp)
{
    ASSERT_TRUE(open(media + "/gapdisc"));
    cdaudio_play_track(3);
    int updates = 0;
    while (ended.empty() && updates < 1000) {
        frame();
        ++updates;
    }
    // try, wait 100, re-read, try again, give up, call back
    EXPECT_EQ(updates, 105);
    EXPECT_EQ(ended, std::vector<std::intptr_t>{77});
    EXPECT_EQ(cdaudio_requested_track(), 0);
    EXPECT_EQ(cdaudio_playing_track(), 0);
}

TEST_F(CdMusic, EachRequestGetsTheFullRetries)
{
    Disc disc({{2, "track02.ogg"}, {4, "track03.flac"}});
    ASSERT_TRUE(open(disc.path()));
    // Track 3 is missing at first and arrives before the re-read: the retry
    // after the re-read plays it.
    cdaudio_play_track(3);
    frame();
    disc.add(3, "track02.ogg");
    frames(103);
    ASSERT_EQ(cdaudio_playing_track(), 3);
    ASSERT_TRUE(ended.empty());
    // A later failing request is retried in full again, not given up at once.
    cdaudio_play_track(9);
    frames(20);
    EXPECT_TRUE(ended.empty());
    frames(100);
    EXPECT_EQ(ended.size(), 1u);
}

TEST_F(CdMusic, NextAndRandomPickEnabledTracks)
{
    Disc disc({{2, "track02.ogg"}, {3, "track02.ogg"}, {4, "track02.ogg"}, {5, "track02.ogg"}});
    ASSERT_TRUE(open(disc.path()));

    struct Case {
        const char* what;
        std::int32_t playing;          // played first
        std::vector<std::int32_t> disabled;
        std::int32_t random;           // -1: cdaudio_play_next
        std::int32_t expected;
    };
    const Case cases[] = {
        {"next", 2, {}, -1, 3},
        {"next wraps", 5, {}, -1, 2},
        {"next skips disabled", 3, {4}, -1, 5},
        {"next wraps past disabled", 5, {2}, -1, 3},
        {"random 43 % 4", 2, {}, 43, 3},
        {"random 0", 4, {}, 0, 2},
        {"random skips disabled", 2, {3, 4}, 43, 5},
        {"random wraps", 2, {3, 4, 5}, 99, 2},
    };
    static std::int32_t value = 0;
    cdaudio_set_random([] { return value; });
    for (const Case& c : cases) {
        for (std::int32_t n = 2; n <= 5; ++n)
            cdaudio_set_track_flag(n, 0);
        cdaudio_play_track(c.playing);
        frame();
        ASSERT_EQ(cdaudio_playing_track(), c.playing) << c.what;
        for (std::int32_t n : c.disabled)
            cdaudio_set_track_flag(n, 1);
        value = c.random;
        if (c.random < 0)
            cdaudio_play_next();
        else
            cdaudio_play_random();
        frame();
        EXPECT_EQ(cdaudio_playing_track(), c.expected) << c.what;
    }
}

TEST_F(CdMusic, TrackFlagsOfThePlayingTrack)
{
    ASSERT_TRUE(open(media + "/disc"));
    EXPECT_EQ(cdaudio_set_track_flag(7, 1), 0);
    EXPECT_EQ(cdaudio_set_track_flag(0, 1), 0);   // nothing plays
    cdaudio_play_track(2);
    frame();
    EXPECT_EQ(cdaudio_set_track_flag(0, 1), 1);
    cdaudio_play_next();
    frame();
    EXPECT_EQ(cdaudio_playing_track(), 3);
    cdaudio_play_next();                   // 2 is disabled: wraps to 3 itself
    frame();
    EXPECT_EQ(cdaudio_playing_track(), 3);
    EXPECT_EQ(cdaudio_set_track_flag(2, 2), 1);   // toggled back on
    cdaudio_play_next();
    frame();
    EXPECT_EQ(cdaudio_playing_track(), 2);

    // A disabled request is given up at once.
    cdaudio_set_track_flag(3, 1);
    ended.clear();
    cdaudio_play_track(3);
    frames(3);
    EXPECT_EQ(ended.size(), 1u);
}

} // namespace
