/*
 * Drives the film player through its whole life: open a file, choose the output's size and pixel
 * format, decode frames into a caller's buffer, then close. Small fixture films carry their frame
 * number in their pixels, so a test can tell which frame was drawn as well as how many were
 * decoded. The film keeps its own position, and each decode call moves on from where the last one
 * stopped. The last two tests work as a pair: one runs the other in a child process and reads what
 * it prints.
 */
#include "platform/film.h"
#include "platform/fflib.h"

#include "media_film_fixture.h"
#include "support/helper_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// Fills a buffer before decoding, so a pixel that still holds this value was not written.
constexpr std::uint16_t canary = 0xBEEF;

TEST(Film, OpensWhatFFmpegCanPlayAsAFilm)
{
    struct Case {
        const char* file;
        std::int32_t result;
        std::int32_t width, height;
        double rate;
        std::int32_t channels;
    };
    const Case cases[] = {
        {"test.rpl", plat::film_ok, 32, 16, 10.0, 1},
        {"mute.rpl", plat::film_ok, 32, 16, 10.0, 0},
        {"still.rpl", plat::film_ok, 32, 16, 0.0, 0},   // one picture: no rate
        {"corrupt.rpl", plat::film_cannot_open, 0, 0, 0, 0},
        {"missing.rpl", plat::film_cannot_open, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Starts as a non-null value that is no film, so the null check below proves that a failed
        // open stores null itself.
        plat::Film* f = reinterpret_cast<plat::Film*>(1);
        EXPECT_EQ(plat::film_open(&f, film_fixture(c.file).c_str()), c.result) << c.file;
        // A refused file gives no film to ask or close, so the row ends here.
        if (c.result != plat::film_ok) {
            EXPECT_EQ(f, nullptr);
            continue;
        }
        EXPECT_EQ(plat::film_width(f), c.width) << c.file;
        EXPECT_EQ(plat::film_height(f), c.height) << c.file;
        EXPECT_DOUBLE_EQ(plat::film_rate(f), c.rate) << c.file;
        EXPECT_EQ(plat::film_sound_channels(f), c.channels) << c.file;
        EXPECT_EQ(plat::film_frame(f), 0);
        plat::film_close(f);
    }
    EXPECT_STRNE(plat::film_result_text(plat::film_bad_data), plat::film_result_text(1000));
}

TEST(Film, DecodesEachFrameIntoTheBufferThenEnds)
{
    plat::Film* f = nullptr;
    ASSERT_EQ(plat::film_open(&f, film_fixture("mute.rpl").c_str()), plat::film_ok);
    ASSERT_EQ(plat::film_set_output(f, 32, 16, rgb565), plat::film_ok);
    // The picture sits inside a wider buffer: rows are pitch bytes apart.
    std::vector<std::uint16_t> pixels(40 * 16, canary);
    // The pitch is 80 bytes, 40 pixels of 2 bytes, while the picture takes only 32 of them: 8
    // pixels at each row's end must stay untouched.
    plat::Film_buffer target{pixels.data(), 40 * 2, 32, 16, rgb565};
    for (int k = 0; k < 10; ++k) {
        ASSERT_EQ(plat::film_decode(f, 1, &target), plat::film_ok) << k;
        // The position counts decoded frames and the pixels number them from zero: after the first
        // call the position is 1 and the picture shows frame 0.
        EXPECT_EQ(plat::film_frame(f), k + 1);
        EXPECT_EQ(frame_of_pixel(pixels[0]), k);
        // Index 631 is the picture's last pixel, in row 15 and column 31; the next one, 632, is
        // already spare.
        EXPECT_EQ(frame_of_pixel(pixels[15 * 40 + 31]), k);
        EXPECT_EQ(pixels[15 * 40 + 32], canary);   // the pitch's spare pixels
    }
    // Asked twice, because the end has to stay the answer once it is reached.
    EXPECT_EQ(plat::film_decode(f, 1, &target), plat::film_end);
    EXPECT_EQ(plat::film_decode(f, 1, &target), plat::film_end);
    plat::film_close(f);
}

TEST(Film, SkipsFramesAndDrawsTheLastOne)
{
    plat::Film* f = nullptr;
    ASSERT_EQ(plat::film_open(&f, film_fixture("mute.rpl").c_str()), plat::film_ok);
    ASSERT_EQ(plat::film_set_output(f, 64, 32, rgb565), plat::film_ok);   // twice the size
    std::vector<std::uint16_t> pixels(64 * 32, canary);
    plat::Film_buffer target{pixels.data(), 64 * 2, 64, 32, rgb565};
    // Four frames are decoded and only the fourth is drawn: the position becomes 4 and the picture
    // shows frame 3.
    ASSERT_EQ(plat::film_decode(f, 4, &target), plat::film_ok);
    EXPECT_EQ(plat::film_frame(f), 4);
    EXPECT_EQ(frame_of_pixel(pixels[0]), 3);
    EXPECT_EQ(frame_of_pixel(pixels[64 * 32 - 1]), 3);
    // Without a target the film still moves on, and the old picture stays in the buffer.
    ASSERT_EQ(plat::film_decode(f, 2, nullptr), plat::film_ok);   // no picture wanted
    EXPECT_EQ(frame_of_pixel(pixels[0]), 3);
    // Six of the ten frames are used up, so a count of 100 runs into the end.
    EXPECT_EQ(plat::film_decode(f, 100, nullptr), plat::film_end);
    plat::film_close(f);
}

TEST(Film, RefusesOutputsItCannotWrite)
{
    plat::Film* f = nullptr;
    ASSERT_EQ(plat::film_open(&f, film_fixture("mute.rpl").c_str()), plat::film_ok);
    EXPECT_EQ(plat::film_set_output(f, 32, 16, plat::Film_pixel_format{8, 0, 0, 0}),
              plat::film_bad_output);
    EXPECT_EQ(plat::film_set_output(f, 32, 16, plat::Film_pixel_format{16, 1, 2, 4}),
              plat::film_bad_output);
    // Decoding compares each target with this accepted output, which must still be settable after
    // the two refusals.
    ASSERT_EQ(plat::film_set_output(f, 32, 16, rgb565), plat::film_ok);

    struct Case {
        const char* what;
        std::int32_t pitch, width, height;
        plat::Film_pixel_format format;
    };
    // Each row departs from the accepted output in one thing. The small pitch is 62 bytes where 32
    // pixels need 64; the other format has five green bits instead of six.
    const Case cases[] = {
        {"narrow", 32 * 2, 31, 16, rgb565},
        {"short", 32 * 2, 32, 15, rgb565},
        {"small pitch", 31 * 2, 32, 16, rgb565},
        {"other format", 32 * 2, 32, 16, plat::Film_pixel_format{16, 0x7C00, 0x03E0, 0x001F}},
    };
    std::vector<std::uint16_t> pixels(32 * 16, canary);
    for (const Case& c : cases) {
        plat::Film_buffer target{pixels.data(), c.pitch, c.width, c.height, c.format};
        EXPECT_EQ(plat::film_decode(f, 1, &target), plat::film_bad_output) << c.what;
    }
    // The refusal has to come before any pixel is written, even for a target that is wrong only in
    // its format.
    for (std::uint16_t p : pixels)
        ASSERT_EQ(p, canary);
    plat::film_close(f);
}

TEST(Film, DemoFilmsPlayToTheirEndWithSound)
{
    const char* films[] = {"logoqmb.rpl", "zbx.rpl", "int.rpl", "logokorv.rpl",
                           "d/int.rpl", "f/int.rpl", "korvafin.rpl", "outro.rpl"};
    for (const char* name : films) {
        std::string path = std::string(KORV_SOURCE_DIR) + "/data/video/" + name;
        plat::Film* f = nullptr;
        ASSERT_EQ(plat::film_open(&f, path.c_str()), plat::film_ok) << name;
        EXPECT_GT(plat::film_rate(f), 0.0) << name;
        EXPECT_EQ(plat::film_sound_channels(f), 1) << name;
        ASSERT_EQ(plat::film_set_output(f, 640, 480, rgb565), plat::film_ok);
        std::vector<std::uint16_t> screen(640 * 480);
        plat::Film_buffer target{screen.data(), 640 * 2, 640, 480, rgb565};
        std::int32_t r = plat::film_ok;
        // An error leaves the loop as well as the end does, so the check after it tells the two
        // apart.
        while (r == plat::film_ok)
            r = plat::film_decode(f, 1, &target);
        EXPECT_EQ(r, plat::film_end) << name;
        EXPECT_GE(plat::film_frame(f), 40) << name;
        plat::film_close(f);
    }
}

// FFmpeg's libraries load when the first film opens: without one the film
// is refused with its own code and the missing library is named, in a
// process whose library path finds a damaged libavformat first.
TEST(FilmWithoutFFmpeg, DISABLED_OpensAFilm)
{
    // The disabled name keeps this out of ordinary runs; the next test starts it by name and
    // searches the printed lines, so their wording must match there.
    plat::Film* f = nullptr;
    const std::int32_t r = plat::film_open(&f, film_fixture("test.rpl").c_str());
    std::string why;
    plat::ff::functions(&why);
    std::printf("result %d film %d\nwhy %s\ndone\n", r, f != nullptr, why.c_str());
    std::fflush(stdout);
    // When the open was refused, the film is null here, and the child must still exit with 0.
    plat::film_close(f);
}

TEST(FilmWithoutFFmpeg, AMissingLibraryRefusesTheFilmAndIsNamed)
{
    // The process id keeps test runs that go on side by side out of each other's directory.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("korv_no_ffmpeg_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string soname = "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR);
    std::ofstream(dir / soname) << "not a library";
    const char* old = std::getenv("LD_LIBRARY_PATH");
    // Copied, because changing the variable may invalidate the text that getenv returned.
    const std::string kept = old ? old : "";
    ::setenv("LD_LIBRARY_PATH", dir.c_str(), 1);
    int out = -1;
    // The dynamic loader reads the library path when a process starts, so the changed path needs a
    // new process to take effect.
    const pid_t child = korv_test::spawn_helper("FilmWithoutFFmpeg.DISABLED_OpensAFilm", "film", &out);
    // Restored before the first assertion that can leave the test; a variable that was unset is
    // removed again, not left empty.
    if (old)
        ::setenv("LD_LIBRARY_PATH", kept.c_str(), 1);
    else
        ::unsetenv("LD_LIBRARY_PATH");
    ASSERT_GT(child, 0);
    int status = 0;
    const std::string got = korv_test::read_until_exit(child, out, &status);
    std::filesystem::remove_all(dir);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << got;
    EXPECT_NE(got.find("result " + std::to_string(plat::film_no_library) + " film 0\n"), std::string::npos) << got;
    // The loader's own reason stands between the parentheses and is not compared, only the text on
    // both sides of it.
    EXPECT_NE(got.find("why FFmpeg's library " + soname + " cannot be loaded ("), std::string::npos) << got;
    EXPECT_NE(got.find("): films and music do not play.\ndone"), std::string::npos) << got;
    EXPECT_STREQ(plat::film_result_text(plat::film_no_library),
                 "FFmpeg's libraries, which play films, cannot be loaded");
}

} // namespace
