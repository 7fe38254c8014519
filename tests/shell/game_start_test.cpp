// The game program as a whole: started through WinMain on the demo data.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "Code/objects/gamedef.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/notices.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/screens.h"
#include "core/map.h"
#include "framework/app.h"
#include "framework/movie.h"
#include "framework/netdialog.h"
#include "game/app_fixture.h"
#include "platform/dialog.h"
#include "platform/display.h"
#include "platform/film.h"
#include "platform/mixer.h"
#include "platform/window.h"
#include "Sstage/sstage.h"
#include "support/raster_png.h"
#include "World/base.h"

namespace {

int frames_run = 0;
std::int32_t first_frame_world = 0;  // the world in play after the first frame
Object_id first_frame_craft = 0;     // and the player's craft in it
float first_frame_gamma = 0.0f;      // and the lighting's gamma
std::uint32_t centre_pixel = 0xFFFFFFFF;
std::string instance_name;  // ctest runs cases in parallel processes: one instance name each

// The films the start played, as the clock saw them while each was in play:
// its name and the frames it had shown by its last look.
struct Seen_film {
    std::string name;
    std::int32_t frames = 0;
};
std::vector<Seen_film> films_seen;
std::int32_t esc_at_frame = 0;  // Esc goes in when the first film shows this frame; 0 never
bool esc_pushed = false;

void watch_films()
{
    const sMovie* f = film_in_play();
    if (!f)
        return;
    if (films_seen.empty() || films_seen.back().name != f->name)
        films_seen.push_back({f->name, 0});
    films_seen.back().frames = movie_frame(f);
    if (esc_at_frame && !esc_pushed && films_seen.back().frames >= esc_at_frame) {
        korv_test::push_key(SDL_SCANCODE_ESCAPE, true);
        korv_test::push_key(SDL_SCANCODE_ESCAPE, false);
        esc_pushed = true;
    }
}

// The frames of a demo film, decoded on its own.
std::int32_t frames_of(const char* name)
{
    plat::Film* f = nullptr;
    if (plat::film_open(&f, (std::string(KORV_SOURCE_DIR) + "/data/video/" + name).c_str()) != plat::film_ok)
        return -1;
    while (plat::film_decode(f, 1, nullptr) == plat::film_ok) {
    }
    const std::int32_t frames = plat::film_frame(f);
    plat::film_close(f);
    return frames;
}

std::uint32_t watching_clock()
{
    watch_films();
    return korv_test::clock_through_films();
}

std::int32_t counting_setup()
{
    game_setup();
    instance_name = "Korvastel test " + std::to_string(getpid());
    app.name = instance_name.c_str();
    app.frame_hook = [] {
        game_frame();
        const plat::Disp_shown shown = plat::disp_last_shown();
        if (shown.pixels && shown.bpp == 16)
            centre_pixel = *reinterpret_cast<const std::uint16_t*>(shown.pixels + (shown.height / 2) * shown.pitch +
                                                                   shown.width);
        if (++frames_run == 1) {
            first_frame_gamma = lighting_gamma;
            first_frame_world = current_world;
            first_frame_craft = player_id;
        }
        if (frames_run >= 5)
            app_quit = 1;
    };
    return 1;
}

struct GameStart : testing::Test, korv_test::Game_folders {
    void SetUp() override
    {
        ASSERT_TRUE(run_from_source_folder());
        app = sApplication{};
        frames_run = 0;
        films_seen.clear();
        esc_at_frame = 0;
        esc_pushed = false;
        // Fresh settings: "Intro" is on, as every logo film is there.
        plat_set_tick_source(watching_clock);
    }
    void TearDown() override
    {
        plat_set_tick_source(nullptr);
        plat_video_quit();
    }
};

TEST_F(GameStart, StartsOnTheDemoDataRunsFramesAndLeavesItsFilesInTheUserFolders)
{
    const std::uint32_t presented = plat_window_presented();
    EXPECT_EQ(0, WinMain(counting_setup, nullptr, "", PLAT_SW_SHOWNORMAL));
    EXPECT_EQ(5, frames_run);
    EXPECT_NE(0u, centre_pixel) << "the front-end hall is drawn";
    EXPECT_GE(plat_window_presented() - presented, 5u);
    EXPECT_EQ(0, episode_count()) << "the rules are freed at the end";
    EXPECT_TRUE(std::filesystem::exists(user / "saves" / "game.inf"));
    EXPECT_TRUE(std::filesystem::exists(user / "video.inf"));
    EXPECT_TRUE(std::filesystem::exists(user / "classes.txt"));
    EXPECT_EQ(KORV_SOURCE_DIR, std::filesystem::current_path().string()) << "the start folder is put back";
    EXPECT_NE(std::string::npos, read(settings_folder / "Korvstel.cfg").find("[Current]"));
    EXPECT_NE(std::string::npos, read(settings_folder / "settings.ini").find("gamma=\"0.700000\""));
    EXPECT_EQ(std::string::npos, read(settings_folder / "settings.ini").find("Explosion_Limit"))
        << "the game's own quit saves the settings where it decides to";
}

std::int32_t quit_message_setup()
{
    counting_setup();
    app.frame_hook = [] {
        game_frame();
        ++frames_run;
        plat_post_quit(0);  // as a signal's termination request ends the loop
    };
    return 1;
}

// A player who watches the logo films sees each to its end, in their order,
// and then the front end with its craft; Esc in the first leaves the others
// unplayed.
TEST_F(GameStart, TheStartBoundsAStoredGammaAndClearsWhatAKilledSaveLeft)
{
    write(settings_folder / "settings.ini", "[Options]\r\ngamma=\"2147483647999.7\"\r\n");
    write(user / "saves" / ".save1.sav.Ab12Cd", "half a state file");
    write(user / "saves" / "save1.sav.new", "a slot without its marker");
    write(user / ".video.inf.x1Y2z3", "half a folder name");
    EXPECT_EQ(0, WinMain(counting_setup, nullptr, "", PLAT_SW_SHOWNORMAL));
    EXPECT_FLOAT_EQ(1.1f, first_frame_gamma);
    for (const char* left : {"saves/.save1.sav.Ab12Cd", "saves/save1.sav.new", ".video.inf.x1Y2z3"})
        EXPECT_FALSE(std::filesystem::exists(user / left)) << left;
}

TEST_F(GameStart, TheLogoFilmsPlayInTheirOrderUntilEscThenTheFrontEndFollows)
{
    struct Case {
        std::int32_t esc_at;  // the first film's frame Esc is typed at; 0 none
        std::vector<std::string> played;
    };
    const Case cases[] = {
        {0, {std::begin(INTRO_FILMS), std::end(INTRO_FILMS)}},
        {5, {INTRO_FILMS[0]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.esc_at);
        plat_video_quit();
        game_reset_state();
        app = sApplication{};
        frames_run = 0;
        centre_pixel = 0;
        first_frame_world = first_frame_craft = 0;
        films_seen.clear();
        esc_at_frame = c.esc_at;
        esc_pushed = false;
        EXPECT_EQ(0, WinMain(counting_setup, nullptr, "", PLAT_SW_SHOWNORMAL));
        ASSERT_EQ(films_seen.size(), c.played.size());
        for (std::size_t i = 0; i < c.played.size(); ++i) {
            EXPECT_EQ(films_seen[i].name, c.played[i]);
            const std::int32_t whole = frames_of(c.played[i].c_str());
            if (c.esc_at) {
                EXPECT_LT(films_seen[i].frames, whole) << "cut short";
            } else {
                EXPECT_EQ(films_seen[i].frames, whole) << c.played[i] << " to its end";
            }
        }
        EXPECT_EQ(5, frames_run);
        EXPECT_EQ(WORLD_GUI, first_frame_world) << "the front end follows";
        EXPECT_NE(0, first_frame_craft);
        EXPECT_NE(0u, centre_pixel) << "its hall is drawn";
    }
}

// A start with -N goes to the session dialog without the logo films first:
// the player asked for a network game, and what he clicks on the way to it
// reaches the dialog rather than a film.
TEST_F(GameStart, ANetworkStartShowsTheSessionDialogWithoutTheLogoFilms)
{
    plat_video_quit();
    game_reset_state();
    Dlg_script script;
    script.actions = {dlg_press(DLG_CANCEL, NETDLG_SESSION_TEMPLATE)};
    plat_dialog_set_script(&script);
    EXPECT_EQ(0, WinMain(counting_setup, nullptr, "-N", PLAT_SW_SHOWNORMAL));
    plat_dialog_set_script(nullptr);
    EXPECT_TRUE(script.error.empty()) << script.error;
    ASSERT_FALSE(script.shown.empty());
    EXPECT_EQ(NETDLG_SESSION_TEMPLATE, script.shown.front());
    std::vector<std::string> played;
    for (const Seen_film& f : films_seen)
        played.push_back(f.name);
    EXPECT_EQ(played, std::vector<std::string>{});
}

TEST_F(GameStart, AQuitMessageEndsTheGameAsAConfirmedQuitSavingTheSettings)
{
    EXPECT_EQ(0, WinMain(quit_message_setup, nullptr, "", PLAT_SW_SHOWNORMAL));
    EXPECT_EQ(1, frames_run);
    EXPECT_NE(std::string::npos, read(settings_folder / "settings.ini").find("Explosion_Limit=\"6\""));
    EXPECT_TRUE(std::filesystem::exists(user / "saves" / "game.inf"));
}

// The logo films are heard: the game's sound is mixed on a loopback device
// in step with the clock (20 ms at every look while a film plays), and each
// film's loudest 20 ms must carry its soundtrack.
struct Heard_film {
    std::string name;
    double loudest = 0.0;  // RMS of the loudest 20 ms
};
std::vector<Heard_film> films_heard;
constexpr std::int32_t heard_rate = 22050;

std::uint32_t listening_clock()
{
    const sMovie* f = film_in_play();
    if (f && sstage_mixer_session()) {
        std::vector<float> out(heard_rate / 50 * 2);
        const std::int32_t got = mixer_render(sstage_mixer_session(), out.data(), heard_rate / 50);
        double sum = 0;
        for (std::int32_t i = 0; i < got * 2; ++i)
            sum += double(out[std::size_t(i)]) * out[std::size_t(i)];
        if (films_heard.empty() || films_heard.back().name != f->name)
            films_heard.push_back({f->name, 0.0});
        if (got > 0)
            films_heard.back().loudest = std::max(films_heard.back().loudest, std::sqrt(sum / (got * 2)));
    }
    return korv_test::clock_through_films();
}

TEST_F(GameStart, TheLogoFilmsAreHeard)
{
    films_heard.clear();
    mixer_use_loopback(heard_rate);
    plat_set_tick_source(listening_clock);
    EXPECT_EQ(0, WinMain(counting_setup, nullptr, "", PLAT_SW_SHOWNORMAL));
    mixer_use_loopback(0);
    ASSERT_EQ(films_heard.size(), std::size(INTRO_FILMS));
    for (std::size_t i = 0; i < films_heard.size(); ++i) {
        EXPECT_EQ(films_heard[i].name, INTRO_FILMS[i]);
        // The soundtracks peak near -10 dB: their loudest stretch is far above -40 dB.
        EXPECT_GT(films_heard[i].loudest, 0.01) << films_heard[i].name;
    }
}

// A first start (no graphics configuration) asks whether to configure the
// graphics before anything is shown; OK keeps the hardware device, and the
// options sheet opens as the game starts. (Cancel's software device is the
// graphics configuration tests' case.)
TEST_F(GameStart, AFirstStartAsksWhetherToConfigureTheGraphicsAndOpensTheSheet)
{
    std::filesystem::remove(settings_folder / "Korvstel.cfg");
    Dlg_script script;
    script.actions = {dlg_press(DLG_OK, 116), dlg_press(DLG_CANCEL)};  // the question, then the sheet
    plat_dialog_set_script(&script);
    EXPECT_EQ(0, WinMain(counting_setup, nullptr, "", PLAT_SW_SHOWNORMAL));
    plat_dialog_set_script(nullptr);
    EXPECT_TRUE(script.error.empty()) << script.error;
    EXPECT_FALSE(script.ran_out);
    ASSERT_EQ(2u, script.shown.size());
    EXPECT_EQ(116, script.shown[0]) << "asked first";
    EXPECT_EQ(5, frames_run) << "the game then runs";
    EXPECT_NE(std::string::npos, read(settings_folder / "Korvstel.cfg").find("vidmode=\"640 480 16\""));
}

// The command bindings' single-step mode: no step left, no frame.
std::int32_t stepping_setup()
{
    counting_setup();
    app.frame_hook = [] {
        game_frame();  // the dispatcher's first selection starts the game, presenting nothing
        single_step_mode = 1;
        step_count = 0;
        const std::uint32_t before = plat_window_presented();
        EXPECT_EQ(0, game_frame_step());
        EXPECT_EQ(before, plat_window_presented());
        step_count = 2;
        EXPECT_EQ(1, game_frame_step());
        EXPECT_EQ(before + 1, plat_window_presented());
        frames_run = 1;
        app_quit = 1;
    };
    return 1;
}

TEST_F(GameStart, SingleStepModeRunsAFrameOnlyWhileStepsAreLeft)
{
    EXPECT_EQ(0, WinMain(stepping_setup, nullptr, "", PLAT_SW_SHOWNORMAL));
    EXPECT_EQ(1, frames_run);
}

// What the game shows after its first frames with a clock of 50 ms a frame,
// as the real-window test runs it (KORV_TEST_CLOCK=50 KORV_TEST_FRAMES=n):
// after the first, the start picture, which the first frame (the start of the
// game, the logo films played) leaves on the screen; after the eighth, the front end's hall with the
// normal game's item ahead, selected. The window of the game under an X
// server must show the same.
std::uint32_t clock_ticks = 0;
korv_test::RgbImage clocked_frame;
int clocked_frames = 1;
bool clocked_briefings_passed = false;  // a level's briefing passed by, as a key there ends it

std::int32_t clocked_setup()
{
    counting_setup();
    clock_ticks = 100000;
    // The clock runs on by itself only while a film plays, as it does for a
    // player who watches the logo films to their ends.
    plat_set_tick_source([] {
        watch_films();
        return film_in_play() ? (clock_ticks += 20) : clock_ticks;
    });
    app.frame_hook = [] {
        if (frames_run == 0 && clocked_briefings_passed)
            korv_test::pass_level_briefings_by();
        game_frame();
        clock_ticks += 50;
        if (++frames_run == clocked_frames) {
            const plat::Disp_shown s = plat::disp_last_shown();
            if (s.pixels && s.bpp == 16)
                clocked_frame = korv_test::rgb_from_565(s.pixels, s.width, s.height, s.pitch);
            else if (s.pixels && s.bpp == 8 && s.palette)
                clocked_frame = korv_test::rgb_from_8(s.pixels, s.width, s.height, s.pitch, s.palette);
            app_quit = 1;
        }
    };
    return 1;
}

void expect_clocked_frame(int frames, const char* reference, const char* command_line = "",
                          bool briefings_passed = false)
{
    clocked_briefings_passed = briefings_passed;
    clocked_frame = {};
    clocked_frames = frames;
    EXPECT_EQ(0, WinMain(clocked_setup, nullptr, command_line, PLAT_SW_SHOWNORMAL));
    plat_set_tick_source(nullptr);
    ASSERT_EQ(640, clocked_frame.width);
    EXPECT_EQ("", korv_test::compare_with_reference(clocked_frame, reference));
}

TEST_F(GameStart, FirstClockedFrameShowsTheStartPicture)
{
    expect_clocked_frame(1, "app/game_start.png");
    EXPECT_EQ(std::size(INTRO_FILMS), films_seen.size()) << "the logo films came first";
}

TEST_F(GameStart, EighthClockedFrameShowsTheFrontEndWithTheNormalGameSelected)
{
    expect_clocked_frame(8, "app/front_end.png");
}

// The spinning items read cleanly from every side: the normal game's item
// turned aside, and turned away (read from behind, its right edge nearer),
// with no stroke of the other face and no plate colour through the letters.
struct Turned_item {
    int frames;
    const char* reference;
};
struct GameStartTurnedItem : GameStart, testing::WithParamInterface<Turned_item> {};

TEST_P(GameStartTurnedItem, ReadsCleanly)
{
    expect_clocked_frame(GetParam().frames, GetParam().reference);
}

INSTANTIATE_TEST_SUITE_P(FrontEnd, GameStartTurnedItem,
                         testing::Values(Turned_item{50, "app/front_end_aside.png"},
                                         Turned_item{60, "app/front_end_turned.png"}));

// The same in the 8-bit colour mode (references of its own, in the
// palette's colours), as the real-window test shows them: the hall after the
// eighth frame, and demo level 1 started with -kg after its sixth (its
// briefing, ended by a key there, passed by here).
struct GameStartEightBit : GameStart {
    void SetUp() override
    {
        GameStart::SetUp();
        std::string cfg = read(settings_folder / "Korvstel.cfg");
        const std::string mode = "vidmode=\"640 480 16\"";
        ASSERT_NE(std::string::npos, cfg.find(mode));
        cfg.replace(cfg.find(mode), mode.size(), "vidmode=\"640 480 8\"");
        write(settings_folder / "Korvstel.cfg", cfg);
    }
};

TEST_F(GameStartEightBit, EighthClockedFrameShowsTheFrontEnd)
{
    expect_clocked_frame(8, "app/front_end_8.png");
}

TEST_F(GameStartEightBit, SixthClockedFrameOfLevelOneShowsItsStart)
{
    expect_clocked_frame(6, "app/level1_start_8.png", "-kg", true);
}

// The game started on a data folder of its own: every demo file linked in,
// one table of them emptied. A table the game cannot go without stops it, a
// message naming the file; one it can go without is said on screen, and the
// game runs on into the level.
std::vector<std::string> notices_seen;
std::int32_t last_frame_world = 0;
std::int32_t last_frame_buttons = 0;  // the key map's buttons then

std::int32_t notice_watching_setup()
{
    counting_setup();
    app.frame_hook = [] {
        if (frames_run == 0)
            korv_test::pass_level_briefings_by();
        game_frame();
        for (std::int32_t i = 0; i < notice_count(); ++i)
            if (std::find(notices_seen.begin(), notices_seen.end(), notice_text(i)) == notices_seen.end())
                notices_seen.emplace_back(notice_text(i));
        last_frame_world = current_world;
        last_frame_buttons = map_button_count();
        if (++frames_run >= 3)
            app_quit = 1;
    };
    return 1;
}

struct EmptiedDataFile : GameStart {
    // Moves into a game folder whose data/ is the demo data's with `emptied`
    // empty, or missing when told.
    void enter_game_folder_with_empty(const char* emptied, bool missing = false)
    {
        const std::filesystem::path game = root / "game", data = game / "data";
        std::filesystem::remove_all(game);
        std::filesystem::create_directories(data);
        for (const auto& e : std::filesystem::directory_iterator(KORV_SOURCE_DIR "/data"))
            if (e.path().filename() != emptied)
                std::filesystem::create_symlink(e.path(), data / e.path().filename());
        if (!missing)
            write(data / emptied, "");
        ASSERT_EQ(0, chdir(game.c_str()));
    }
};

TEST_F(EmptiedDataFile, ATableTheGameCannotGoWithoutStopsTheStartNamingIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* emptied;
        const char* message;  // a regular expression
    } cases[] = {
        {"weaps.dat", "No shape defined for weapon 0 in weapons file.\\(weaps.dat is empty\\)"},
        // The robots' weapon kinds then have no speed to aim by.
        {"delivery.dat", "The weapon table delivery.dat is empty.*delivery.dat gives weapon 8 no speed at level 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.emptied);
        enter_game_folder_with_empty(c.emptied);
        EXPECT_EXIT(WinMain(counting_setup, nullptr, "-kg", PLAT_SW_SHOWNORMAL), testing::ExitedWithCode(1),
                    c.message);
    }
}

// A data file the level needs, or a user folder the game cannot make its
// save folder in, stops the start with a message naming the file, the line
// or the folder and what is wrong with it.
TEST_F(EmptiedDataFile, ADataFileOrFolderTheGameCannotGoWithoutStopsNamingItAndWhatIsWrong)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        void (*make)(EmptiedDataFile&);
        const char* message;  // a regular expression
    } cases[] = {
        {"an empty surfaces.dat, the first level naming a type",
         [](EmptiedDataFile& t) { t.enter_game_folder_with_empty("surfaces.dat"); },
         "Illegal surface_type : 3, check surfaces.dat\n\\(demo1.dat line [0-9]+ names it; surfaces.dat defines no "
         "types: it is empty or holds only comments\\)"},
        {"a file where the user folder should be",
         [](EmptiedDataFile& t) { write(t.user, "not a folder"); },
         "Could not create SAV path, does it exist\\?\n.*/share/korvastel is a file, not a folder\\."},
        {"a file where the save folder should be",
         [](EmptiedDataFile& t) { write(t.user / "saves", "not a folder"); },
         "Could not create SAV path, does it exist\\?\n.*/share/korvastel/saves is a file, not a folder\\."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        std::filesystem::remove_all(user, ignored);
        ASSERT_EQ(0, chdir(KORV_SOURCE_DIR));
        c.make(*this);
        EXPECT_EXIT(WinMain(counting_setup, nullptr, "-kg", PLAT_SW_SHOWNORMAL), testing::ExitedWithCode(1),
                    c.message);
    }
    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
}

// The sound folder is looked for beside the program too, where the build
// makes the demo samples: the game without one runs in a copy of this test
// program in a folder of its own, on a game folder whose data/ has no wavs/.
// The level plays without its sounds, and says so.
TEST_F(EmptiedDataFile, AMissingSoundFolderIsSaidOnScreenAndTheLevelPlays)
{
    if (std::getenv("KORV_TEST_COPY_WITHOUT_SAMPLES")) {  // the copy
        notices_reset_state();
        enter_game_folder_with_empty("wavs", true);
        EXPECT_EQ(0, WinMain(notice_watching_setup, nullptr, "-kg", PLAT_SW_SHOWNORMAL));
        EXPECT_EQ(3, frames_run);
        EXPECT_EQ(WORLD_SIM, last_frame_world) << "the level plays";
        EXPECT_EQ(notices_seen,
                  std::vector<std::string>{"The sound folder wavs/ is missing: the game plays without its sounds."});
        notices_reset_state();
        return;
    }
    const std::filesystem::path copy = root / "bin" / "test_shell", told = root / "copy.txt";
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy_file("/proc/self/exe", copy);
    const std::string run = "KORV_TEST_COPY_WITHOUT_SAMPLES=1 '" + copy.string() + "' --gtest_filter=" +
                            testing::UnitTest::GetInstance()->current_test_suite()->name() + "." +
                            testing::UnitTest::GetInstance()->current_test_info()->name() + " >'" + told.string() +
                            "' 2>&1";
    EXPECT_EQ(0, std::system(run.c_str())) << read(told);
    EXPECT_NE(read(told).find("[  PASSED  ] 1 test"), std::string::npos) << read(told);
}

// A file the game can go without, missing or empty: said on screen, and the
// game runs on into the front end or the level. (An empty front-end world
// has not even a world file's first line: it is not read at all.)
TEST_F(EmptiedDataFile, AFileTheGameCanGoWithoutIsSaidOnScreenAndTheGameRuns)
{
    struct Case {
        const char* emptied;
        bool missing;
        const char* notice;
        std::int32_t world;  // the game's world after its first frames: -kg starts the first level
    } cases[] = {
        {"roco.dat", false, "The robot coefficient file roco.dat is empty: the robots act on their built-in values.",
         WORLD_SIM},
        {"player.dat", false, "The craft constants file player.dat is empty: the craft flies on its built-in values.",
         WORLD_SIM},
        {"blast.dat", false, "The weapon table blast.dat is empty: the blasts have no reach or damage.", WORLD_SIM},
        {"gui.dat", true, "The front-end world gui.dat is missing: the front end is empty.", WORLD_GUI},
        {"gui.dat", false, "The front-end world gui.dat holds no objects: the front end is empty.", WORLD_GUI},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice);
        game_reset_state();
        notices_reset_state();
        app = sApplication{};
        frames_run = 0;
        notices_seen.clear();
        last_frame_world = 0;
        enter_game_folder_with_empty(c.emptied, c.missing);
        EXPECT_EQ(0, WinMain(notice_watching_setup, nullptr, c.world == WORLD_SIM ? "-kg" : "", PLAT_SW_SHOWNORMAL));
        EXPECT_EQ(3, frames_run);
        EXPECT_EQ(c.world, last_frame_world) << "the game runs";
        EXPECT_EQ(notices_seen, std::vector<std::string>{c.notice});
    }
    notices_reset_state();
}

// A settings file in the configuration folder that is no regular file (a
// FIFO, whose open would wait for a writer, a folder, a device) or is far
// larger than any: said on screen, read as empty, and the game starts on the
// defaults, into the front end. Without its graphics configuration it is a
// first start, and asks whether to configure (Cancel: the software device).
TEST_F(EmptiedDataFile, ASettingsFileThatIsNoneOrFarTooLargeIsSaidOnScreenAndTheDefaultsAreUsed)
{
    enum Kind { fifo, folder, device, huge };
    struct Case {
        const char* file;
        Kind kind;
        const char* notice;
    } cases[] = {
        {"settings.ini", fifo, "The settings file settings.ini is not a regular file: its defaults are used."},
        {"settings.ini", folder, "The settings file settings.ini is not a regular file: its defaults are used."},
        {"settings.ini", device, "The settings file settings.ini is not a regular file: its defaults are used."},
        {"settings.ini", huge,
         "The settings file settings.ini is 67108864 bytes, far larger than any: its defaults are used."},
        {"Korvstel.cfg", fifo, "The settings file Korvstel.cfg is not a regular file: its defaults are used."},
        {"Korvstel.cfg", device, "The settings file Korvstel.cfg is not a regular file: its defaults are used."},
        {"Korvstel.cfg", huge,
         "The settings file Korvstel.cfg is 67108864 bytes, far larger than any: its defaults are used."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice + std::string(" (case ") + std::to_string(&c - cases) + ")");
        game_reset_state();
        notices_reset_state();
        app = sApplication{};
        frames_run = 0;
        notices_seen.clear();
        last_frame_world = 0;
        std::error_code ignored;
        std::filesystem::remove_all(settings_folder, ignored);
        give_graphics_config();
        const std::filesystem::path file = settings_folder / c.file;
        std::filesystem::remove(file, ignored);
        switch (c.kind) {
        case fifo: ASSERT_EQ(0, mkfifo(file.c_str(), 0600)); break;
        case folder: std::filesystem::create_directories(file / "inside"); break;
        case device: std::filesystem::create_symlink("/dev/zero", file); break;
        case huge:
            write(file, "[Options]\nIntro=\"0\"\n");
            std::filesystem::resize_file(file, 64 << 20);
            break;
        }
        ASSERT_EQ(0, chdir(KORV_SOURCE_DIR));
        Dlg_script script;
        script.actions = {dlg_press(DLG_CANCEL, 116)};
        const bool first_start = std::string(c.file) == "Korvstel.cfg";
        plat_dialog_set_script(&script);
        EXPECT_EQ(0, WinMain(notice_watching_setup, nullptr, "", PLAT_SW_SHOWNORMAL));
        plat_dialog_set_script(nullptr);
        EXPECT_TRUE(script.error.empty()) << script.error;
        EXPECT_EQ(script.shown, first_start ? std::vector<std::int32_t>{116} : std::vector<std::int32_t>{})
            << "a first start asks whether to configure";
        EXPECT_EQ(3, frames_run);
        EXPECT_EQ(WORLD_GUI, last_frame_world) << "the game runs";
        EXPECT_EQ(notices_seen, std::vector<std::string>{c.notice});
    }
    notices_reset_state();
}

// A key map the key window wrote into the user folder that does not read
// (cut short, or a bit flipped): said on screen, and the game's own map from
// data/ is used; the game runs into the front end or the level.
TEST_F(EmptiedDataFile, ADamagedKeyMapInTheUserFolderIsSaidOnScreenAndTheGamesOwnIsUsed)
{
    const auto cut = [](const std::string& map) {
        const std::size_t line = map.find("\nBUTTON ");
        return map.substr(0, map.find(" NORMAL", line));  // the last line without its type
    };
    const auto flipped = [](const std::string& own) {
        std::string map = own;
        map[map.find("\nBUTTON ") + 1] ^= 0x01;
        return map;
    };
    // Whole, but far larger than any map: refused unread.
    const auto padded = [](const std::string& map) { return map + std::string(1 << 20, '\n'); };
    struct Case {
        const char* map;
        std::string (*damage)(const std::string&);
        std::int32_t world;
        const char* fault;  // a part of the notice's fault, or null
    } cases[] = {
        {"base.iom", cut, WORLD_SIM, nullptr},
        {"base.iom", flipped, WORLD_SIM, nullptr},
        {"sim.iom", flipped, WORLD_SIM, nullptr},
        {"gui.iom", cut, WORLD_GUI, nullptr},
        {"sim.iom", padded, WORLD_SIM, "(over 65536 bytes, larger than any map)"},
    };
    // The buttons of the game's own maps, in the level and in the front end.
    const auto start = [](std::int32_t world) {
        game_reset_state();
        notices_reset_state();
        app = sApplication{};
        frames_run = last_frame_world = last_frame_buttons = 0;
        notices_seen.clear();
        ASSERT_EQ(0, chdir(KORV_SOURCE_DIR));
        EXPECT_EQ(0, WinMain(notice_watching_setup, nullptr, world == WORLD_SIM ? "-kg" : "", PLAT_SW_SHOWNORMAL));
    };
    std::map<std::int32_t, std::int32_t> own_buttons;
    for (const std::int32_t world : {WORLD_SIM, WORLD_GUI}) {
        start(world);
        own_buttons[world] = last_frame_buttons;
        ASSERT_GT(last_frame_buttons, 0);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.map) + " case " + std::to_string(&c - cases));
        const std::string own = read(std::filesystem::path(KORV_SOURCE_DIR) / "data" / c.map);
        std::filesystem::create_directories(user);
        write(user / c.map, c.damage(own));
        start(c.world);
        EXPECT_EQ(3, frames_run);
        EXPECT_EQ(c.world, last_frame_world) << "the game runs";
        ASSERT_EQ(notices_seen.size(), 1u);
        EXPECT_EQ(notices_seen[0].rfind(std::string("The key map ") + c.map + " in the user folder is damaged (", 0),
                  0u)
            << notices_seen[0];
        if (c.fault) {
            EXPECT_NE(notices_seen[0].find(c.fault), std::string::npos) << notices_seen[0];
        }
        EXPECT_EQ(last_frame_buttons, own_buttons[c.world]) << "the game's own map is bound";
        std::filesystem::remove(user / c.map);
    }
    notices_reset_state();
}

}  // namespace
