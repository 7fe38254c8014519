/*
 * Checks film playback against a tick count the tests move by hand, a 16-bit memory surface that
 * takes the pictures and a loopback that renders the sound. A test opens a fixture film, gives it
 * an output, then repeats a step and an advance of the clock, and reads the frame number back out
 * of a pixel. The mute film has ten frames at ten a second, so frame k is due k x 100 ms after the
 * first step. The fixture resets the shared clock for each test. A film opened with sound stays
 * silent unless movie_sound_init ran first.
 */
#include "framework/movie.h"

#include "core/fileio.h"
#include "Graph/gsurface.h"
#include "platform/window.h"

#include "media_film_fixture.h"
#include "media_loopback.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Fills a new surface, so a pixel that still holds it counts as never drawn.
constexpr std::uint16_t canary = 0xBEEF;

// The tick count that test_clock hands out. It stands still unless a test moves it, and being 32
// bits wide it wraps to 0 after 0xFFFFFFFF.
std::uint32_t now_ms = 0;
std::uint32_t test_clock() { return now_ms; }

// A 16-bit memory surface.
struct Surface {
    Surface(std::int32_t w, std::int32_t h) : width(w), height(h), pixels(w * h, canary) {}
    std::int32_t width, height;
    std::vector<std::uint16_t> pixels;
    // Counts the locks granted. A refused one is left out, so 0 means nobody was given pixels to
    // draw into.
    int locks = 0;
    bool refuse_lock = false;

    std::uint16_t at(int x, int y) const { return pixels[y * width + x]; }
    bool untouched() const
    {
        for (std::uint16_t p : pixels)
            if (p != canary)
                return false;
        return true;
    }
    // The target carries this surface's address as its user pointer, so the surface must stay in
    // place for as long as a film may draw on it.
    sMovie_surface target()
    {
        return sMovie_surface{width, height, rgb565, this, lock, unlock};
    }
    // Hands out a view of the pixels, not a copy: the address is that of the rectangle's first
    // pixel, and the row step stays that of the whole surface, in bytes. On a 64-wide surface (8,
    // 4) is pixel 4 x 64 + 8 = 264 and the step is 128. The rectangle must already lie within the
    // surface.
    static std::int32_t lock(void* user, std::int32_t x, std::int32_t y, std::int32_t w,
                             std::int32_t h, plat::Film_buffer* out)
    {
        auto* s = static_cast<Surface*>(user);
        if (s->refuse_lock)
            return 0;
        ++s->locks;
        *out = plat::Film_buffer{&s->pixels[y * s->width + x], s->width * 2, w, h, rgb565};
        return 1;
    }
    // Nothing to give back: the drawing went straight into pixels.
    static void unlock(void*) {}
};

// Puts the tests on the replaced clock and holds the open, output and step sequences they share. A
// film opened through it belongs to the test, which closes it itself.
class Movie : public ::testing::Test {
protected:
    void SetUp() override
    {
        now_ms = 100000;
        plat_set_tick_source(test_clock);
    }
    void TearDown() override
    {
        // Runs after each test, also where movie_sound_init was not called, so that sound set up
        // by one test does not reach the next. The test of the silent film depends on that.
        movie_sound_free();
        plat_set_tick_source(nullptr);
    }
    sMovie* open(const char* name)
    {
        return movie_open(nullptr, film_fixture(name).c_str(), 0);
    }
    // The film opened with its 32x16 picture going to (x, y) of the screen;
    // null (a failure of the test) when it does not open or take the output.
    sMovie* open_on(Surface& screen, const char* name, std::int32_t flags, std::int32_t x = 0, std::int32_t y = 0)
    {
        sMovie* m = open(name);
        const sMovie_surface target = screen.target();
        if (!m || movie_set_output(m, &target, 0, x, y, 32, 16, flags) != 1) {
            // ADD_FAILURE does not leave the function, so the film can still be closed here. The
            // caller's own check for null then ends the test.
            ADD_FAILURE() << name << " does not play onto the screen";
            if (m)
                movie_close(m);
            return nullptr;
        }
        return m;
    }
    // Steps every 10 ms of the replaced clock (and of the loopback's sound)
    // until the clock has moved on by ms; answers the last step's result.
    std::int32_t run(sMovie* m, int ms, Al_loopback* al = nullptr, double* loudest = nullptr)
    {
        std::int32_t r = 1;
        for (int t = 0; t < ms; t += 10) {
            // The step comes before the clock moves, so run(m, 510) makes 51 steps, at 0, 10 and
            // so on up to 500 ms, and leaves the clock at 510.
            r = movie_play_step(m);
            if (al) {
                // Sound is rendered in the same 10 ms portions as the clock, which keeps the two
                // level.
                double rms = al->render(10);
                if (loudest && rms > *loudest)
                    *loudest = rms;
            }
            now_ms += 10;
        }
        return r;
    }
};

TEST_F(Movie, OpenRefusesOtherNamesAndFilesThatCannotPlay)
{
    struct Case {
        std::string name;
        bool opens;
    };
    const Case cases[] = {
        {film_fixture("test.rpl"), true},
        {film_fixture("mute.rpl"), true},
        {film_fixture("missing.rpl"), false},
        {film_fixture("corrupt.rpl"), false},
        {film_fixture("still.rpl"), false},   // no frame rate to time it by
        {std::string(KORV_TEST_DATA_DIR) + "/media/disc/track02.ogg", false},   // not "rpl"
        {"/" + std::string(300, 'a') + ".rpl", false},
        {"rpl", false},
    };
    for (const Case& c : cases) {
        sMovie* m = movie_open(nullptr, c.name.c_str(), 0);
        EXPECT_EQ(m != nullptr, c.opens) << c.name;
        if (m) {
            EXPECT_EQ(m->state, 1);
            EXPECT_EQ(m->frame_width, 32);
            EXPECT_EQ(m->frame_height, 16);
            EXPECT_FLOAT_EQ(m->frame_rate, 10.0f);
            EXPECT_EQ(m->buffer_size, movie_default_buffer);
        }
        // Also reached with null for the refused names, which movie_close has to accept.
        movie_close(m);
    }
    // A copy under another extension is refused by name, whatever it holds.
    fs::path copy = fs::temp_directory_path() / "korv_film_copy.avi";
    // mute.rpl opens under its own name above, so only the extension can be the reason for the
    // refusal. Overwriting copes with a copy left behind by an interrupted run.
    fs::copy_file(film_fixture("mute.rpl"), copy, fs::copy_options::overwrite_existing);
    EXPECT_EQ(movie_open(nullptr, copy.c_str(), 0), nullptr);
    fs::remove(copy);
}

TEST_F(Movie, OpenFindsTheFilmUnderTheSearchPathsLastRoot)
{
    const std::string data = std::string(KORV_TEST_DATA_DIR) + "/media";
    const char* media_root = new_dir_string(data.c_str(), nullptr);
    const char* disc_root = new_dir_string((data + "/disc").c_str(), nullptr);
    ASSERT_NE(media_root, nullptr);
    ASSERT_NE(disc_root, nullptr);
    spath* absolute = new_spath((data + "/films").c_str(), nullptr);
    spath* rooted = new_spath("films", media_root);
    ASSERT_NE(absolute, nullptr);
    ASSERT_NE(rooted, nullptr);
    // This copy and the next differ from rooted only in their roots. They are plain locals, so
    // only the two paths made by new_spath are freed at the end.
    spath two_roots = *rooted;
    two_roots.roots = {disc_root, media_root};
    // The films folder lies under media and not under media/disc, so with disc_root last the same
    // name is not found.
    spath wrong_last = *rooted;
    wrong_last.roots = {media_root, disc_root};

    struct Case {
        const spath* path;
        const char* name;
        bool opens;
    };
    // The name that climbs through .. leads back to a film that exists, so it is the climb that is
    // refused and not a missing file.
    const Case cases[] = {
        {absolute, "test.rpl", true},
        {absolute, "TEST.RPL", true},       // names are found without regard to case
        {rooted, "mute.rpl", true},
        {&two_roots, "mute.rpl", true},
        {&wrong_last, "mute.rpl", false},   // only the last root is looked in
        {rooted, "..\\films\\mute.rpl", false},
        {rooted, "/etc/mute.rpl", false},
        {rooted, "missing.rpl", false},
    };
    for (const Case& c : cases) {
        sMovie* m = movie_open(c.path, c.name, 0);
        EXPECT_EQ(m != nullptr, c.opens) << c.name;
        if (m) {
            // The film holds the address of the path it was opened through, so the path has to
            // outlive the film.
            EXPECT_EQ(m->path, c.path);
        }
        movie_close(m);
    }
    free_spath(absolute);
    free_spath(rooted);
}

TEST_F(Movie, PicturesFollowTheClock)
{
    Surface screen(64, 32);
    sMovie* m = open_on(screen, "mute.rpl", 0, 8, 4);
    ASSERT_NE(m, nullptr);

    struct Case {
        int at_ms;   // since the first step
        int frame;   // frame shown
    };
    const Case cases[] = {{0, 0}, {90, 0}, {100, 1}, {250, 2}, {500, 5}, {990, 9}};
    // The tick count wraps at 32 bits during the film.
    now_ms = 0xFFFFFFFFu - 300;
    // Carried on from case to case, so the film is stepped straight through. The step at 300 ms
    // reads 0xFFFFFFFF, the last tick before the wrap, and the one at 310 ms reads 9.
    int t = 0;
    for (const Case& c : cases) {
        for (; t <= c.at_ms; t += 10) {
            ASSERT_EQ(movie_play_step(m), 1) << t;
            now_ms += 10;
        }
        EXPECT_EQ(frame_of_pixel(screen.at(8, 4)), c.frame) << c.at_ms;
        // The rectangle is 32x16 from (8, 4), so its last pixel is (8 + 31, 4 + 15) = (39, 19).
        EXPECT_EQ(frame_of_pixel(screen.at(39, 19)), c.frame) << c.at_ms;
    }
    // Only the output rectangle is drawn.
    EXPECT_EQ(screen.at(7, 4), canary);
    EXPECT_EQ(screen.at(40, 19), canary);
    EXPECT_EQ(screen.at(8, 3), canary);
    EXPECT_EQ(screen.at(8, 20), canary);
    // The film runs out after its tenth frame.
    EXPECT_EQ(run(m, 300), 0);
    movie_close(m);
}

TEST_F(Movie, PauseResumesAtTheFrameWhereItStopped)
{
    Surface screen(32, 16);
    sMovie* m = open_on(screen, "mute.rpl", 0);
    ASSERT_NE(m, nullptr);
    // The last step of this run falls at 500 ms, where frame 5 is due.
    run(m, 510);
    EXPECT_EQ(frame_of_pixel(screen.at(0, 0)), 5);
    ASSERT_EQ(movie_pause(m), 1);
    now_ms += 10000;
    // The resuming step shows the next frame, not one ten seconds on.
    ASSERT_EQ(movie_play_step(m), 1);
    EXPECT_EQ(frame_of_pixel(screen.at(0, 0)), 6);
    // The first of these steps falls on the same tick as the resuming one, so the last is 190 ms
    // after it. Frame 7 came at 100 ms and frame 8 would need 200.
    run(m, 200);
    EXPECT_EQ(frame_of_pixel(screen.at(0, 0)), 7);
    movie_close(m);
}

// With the clock never moved, only the number of steps can bring up the next picture. The eleventh
// step finds the film over.
TEST_F(Movie, EveryStepFlagDecodesOneFramePerStep)
{
    Surface screen(32, 16);
    sMovie* m = open_on(screen, "mute.rpl", movie_flag_every_step);
    ASSERT_NE(m, nullptr);
    for (int k = 0; k < 10; ++k) {
        ASSERT_EQ(movie_play_step(m), 1);   // the clock stands still
        EXPECT_EQ(frame_of_pixel(screen.at(0, 0)), k);
    }
    EXPECT_EQ(movie_play_step(m), 0);
    movie_close(m);
}

// Such an output is still accepted with the answer 1, but the film gets no decoder and its steps
// only let the time pass. A caller looping on movie_play_step therefore waits as long as it would
// for a visible film.
TEST_F(Movie, OutputThatDoesNotFitDrawsNothingButTheFilmRuns)
{
    struct Case {
        const char* what;
        std::int32_t surface_w, surface_h, shift, x, y, flags;
    };
    // Most cases miss by a single pixel: 32 columns on 31, 9 + 32 = 41 on 40, 5 + 16 = 21 rows on
    // 20, a doubled width of 64 on 63. The last one would fit and is turned down for its shift
    // alone.
    const Case cases[] = {
        {"surface too small", 31, 16, 0, 0, 0, 0},
        {"past the right edge", 40, 16, 0, 9, 0, 0},
        {"past the bottom", 32, 20, 0, 0, 5, 0},
        {"left of the surface", 64, 32, -0, -1, 0, 0},
        {"above the surface", 64, 32, 0, 0, -1, 0},
        {"doubled is too big", 63, 32, 0, 0, 0, movie_flag_double},
        {"level shift", 64, 32, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Surface screen(c.surface_w, c.surface_h);
        sMovie* m = open("mute.rpl");
        ASSERT_NE(m, nullptr);
        sMovie_surface target = screen.target();
        EXPECT_EQ(movie_set_output(m, &target, c.shift, c.x, c.y, 32, 16, c.flags), 1) << c.what;
        EXPECT_FALSE(m->decoder) << c.what;
        int steps = 0;
        // The limit of 500 ends the loop should the film never finish. One step each 10 ms gives
        // about 1000 / 10 = 100.
        while (movie_play_step(m) && steps < 500) {
            now_ms += 10;
            ++steps;
        }
        EXPECT_NEAR(steps, 100, 3) << c.what;   // a one-second film
        EXPECT_TRUE(screen.untouched()) << c.what;
        EXPECT_EQ(screen.locks, 0) << c.what;
        movie_close(m);
    }
}

TEST_F(Movie, DoubleSizeFillsTwiceTheRectangle)
{
    Surface screen(64, 32);
    sMovie* m = open_on(screen, "mute.rpl", movie_flag_double);
    ASSERT_NE(m, nullptr);
    // The output was set as 32x16. The flag doubles both sides, which fills this screen up to its
    // last pixel at (63, 31).
    EXPECT_EQ(m->output_width, 64);
    EXPECT_EQ(m->output_height, 32);
    ASSERT_EQ(movie_play_step(m), 1);
    EXPECT_EQ(frame_of_pixel(screen.at(63, 31)), 0);
    movie_close(m);
}

TEST_F(Movie, SoundtrackPlaysAndLeadsThePictureClock)
{
    Al_loopback al;
    ASSERT_TRUE(al.ok());
    // Has to come before the film gets its output, or the sound flag is taken off it.
    ASSERT_EQ(movie_sound_init(), 1);
    Surface screen(32, 16);
    sMovie* m = open_on(screen, "test.rpl", movie_flag_sound);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->flags & movie_flag_sound, movie_flag_sound);
    EXPECT_EQ(m->sound_channels, 1);
    EXPECT_EQ(m->sound_bits, 16);
    EXPECT_EQ(m->sound_rate, 8000);

    double loudest = 0;
    run(m, 300, &al, &loudest);
    EXPECT_GT(loudest, 0.03);   // the soundtrack's tone reached the output
    // Sound and clock in step: the picture clock stays within a few steps of it.
    EXPECT_LE(std::abs(m->time_offset), 40);

    // The sound runs ahead (twice the clock): the picture clock creeps after
    // it by 4 ms a step.
    std::int64_t before = m->time_offset;
    // Each pass renders 20 ms of sound for 10 ms of clock, so the sound gains 100 ms over the ten
    // passes. The offset moves by one fixed step a pass, 40 ms in all, and does not jump to catch
    // up.
    for (int i = 0; i < 10; ++i) {
        movie_play_step(m);
        al.render(20);
        now_ms += 10;
    }
    EXPECT_EQ(m->time_offset - before, 10 * movie_sync_step_ms);
    movie_close(m);
}

TEST_F(Movie, WithoutTheSoundObjectTheFilmPlaysSilently)
{
    Al_loopback al;
    ASSERT_TRUE(al.ok());
    Surface screen(32, 16);
    sMovie* m = open_on(screen, "test.rpl", movie_flag_sound);
    ASSERT_NE(m, nullptr);
    // The output was accepted all the same; only the flag is gone, and the pictures go on. The
    // last step of the run below falls at 490 ms, hence frame 4.
    EXPECT_EQ(m->flags & movie_flag_sound, 0);
    double loudest = 0;
    run(m, 500, &al, &loudest);
    EXPECT_LT(loudest, 1e-4);
    EXPECT_EQ(frame_of_pixel(screen.at(0, 0)), 4);
    movie_close(m);
}

TEST_F(Movie, EscStopsTheFilmAndItsSound)
{
    Al_loopback al;
    ASSERT_TRUE(al.ok());
    ASSERT_EQ(movie_sound_init(), 1);
    Surface screen(32, 16);
    sMovie* m = open_on(screen, "test.rpl", movie_flag_sound);
    ASSERT_NE(m, nullptr);
    // The caller's loop: one step, then one typed character, until Esc.
    std::deque<char> typed = {'a', 'b'};
    // Pads with zeros, which stand for no key. Esc becomes the 31st character and is read after
    // 310 ms of film and sound.
    typed.resize(30, 0);
    typed.push_back('\x1b');
    double loudest = 0;
    bool esc = false;
    while (!esc && movie_play_step(m)) {
        loudest = std::max(loudest, al.render(10));
        now_ms += 10;
        char c = typed.empty() ? 0 : typed.front();
        if (!typed.empty())
            typed.pop_front();
        esc = c == '\x1b';
    }
    ASSERT_TRUE(esc);
    EXPECT_GT(loudest, 0.03);
    // The sound has to fall silent here already, while the film is still open, and stay so after
    // the close.
    EXPECT_EQ(movie_stop_sound(m), 1);
    EXPECT_LT(al.render(50), 1e-4);
    EXPECT_EQ(movie_close(m), 1);
    EXPECT_LT(al.render(50), 1e-4);
}

TEST_F(Movie, RestartPlaysFromTheStartAgain)
{
    Surface screen(32, 16);
    sMovie* m = open_on(screen, "mute.rpl", 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(run(m, 1200), 0);
    EXPECT_EQ(frame_of_pixel(screen.at(0, 0)), 9);
    // The answer takes the place of the old pointer. The output carries over: the next step draws
    // on the screen without another movie_set_output.
    m = movie_restart(m);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(movie_play_step(m), 1);
    EXPECT_EQ(frame_of_pixel(screen.at(0, 0)), 0);
    movie_close(m);
}

TEST_F(Movie, FailedRestartAnswersNullAndNullStepsAnswerZero)
{
    fs::path copy = fs::temp_directory_path() / "korv_film_restart.rpl";
    fs::copy_file(film_fixture("mute.rpl"), copy, fs::copy_options::overwrite_existing);
    sMovie* m = movie_open(nullptr, copy.c_str(), 0);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(movie_set_output(m, nullptr, 0, 0, 0, 32, 16, 0), 1);
    // With the file gone the restart cannot open it again and answers null. The calls below are
    // then made with that null.
    fs::remove(copy);
    m = movie_restart(m);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(movie_play_step(m), 0);
    EXPECT_EQ(movie_pause(m), 0);
    EXPECT_EQ(movie_stop_sound(m), 0);
    EXPECT_EQ(movie_close(m), 0);
}

TEST_F(Movie, FailedLockEndsTheStepAndTheRecordStaysSafe)
{
    Surface screen(32, 16);
    sMovie* m = open_on(screen, "mute.rpl", 0);
    ASSERT_NE(m, nullptr);
    // The output was accepted, so the refusal is met only when a step wants to draw. The film must
    // still close normally afterwards.
    screen.refuse_lock = true;
    EXPECT_EQ(movie_play_step(m), 0);
    EXPECT_NE(std::string(movie_error_text()), "");
    EXPECT_TRUE(screen.untouched());
    EXPECT_EQ(movie_close(m), 1);
}

// The depth comes out of pixel_flags, which also holds a PIXF flag. The masks follow from pairs of
// shift and width in the layout: 10 and 5 give 0x1F << 10 = 0x7C00 for red in the second case. The
// palettised surface has no masks.
TEST_F(Movie, GraphicsSurfaceGivesItsSizeAndChannelMasks)
{
    struct Case {
        std::uint32_t pixel_flags;
        std::uint8_t layout[LAYOUT_BYTES];
        plat::Film_pixel_format format;
    };
    const Case cases[] = {
        {16 | PIXF_DIRECT16, {0, 0, 11, 5, 5, 6, 0, 5}, rgb565},
        {16 | PIXF_DIRECT16, {15, 1, 10, 5, 5, 5, 0, 5}, {16, 0x7C00, 0x03E0, 0x001F}},
        {32, {24, 8, 16, 8, 8, 8, 0, 8}, {32, 0xFF0000, 0x00FF00, 0x0000FF}},
        {8 | PIXF_PALETTISED, {0, 0, 0, 0, 0, 0, 0, 0}, {8, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        sSurface s{};
        s.width = 640;
        s.height = 480;
        s.pixel_flags = c.pixel_flags;
        std::memcpy(s.layout, c.layout, LAYOUT_BYTES);
        sMovie_surface t = movie_surface_of(&s);
        EXPECT_EQ(t.width, 640);
        EXPECT_EQ(t.height, 480);
        EXPECT_EQ(t.format.bits, c.format.bits);
        EXPECT_EQ(t.format.r_mask, c.format.r_mask);
        EXPECT_EQ(t.format.g_mask, c.format.g_mask);
        EXPECT_EQ(t.format.b_mask, c.format.b_mask);
    }
    // A surface the driver never made cannot be locked: the step ends.
    sSurface bare{};
    bare.width = 32;
    bare.height = 16;
    bare.pixel_flags = 16 | PIXF_DIRECT16;
    const std::uint8_t layout565[LAYOUT_BYTES] = {0, 0, 11, 5, 5, 6, 0, 5};
    std::memcpy(bare.layout, layout565, LAYOUT_BYTES);
    sMovie_surface target = movie_surface_of(&bare);
    sMovie* m = open("mute.rpl");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(movie_set_output(m, &target, 0, 0, 0, 32, 16, 0), 1);
    // Size and format are enough for the output to be accepted; the lock is first tried by the
    // step.
    EXPECT_TRUE(m->decoder);
    EXPECT_EQ(movie_play_step(m), 0);
    movie_close(m);
}

} // namespace
