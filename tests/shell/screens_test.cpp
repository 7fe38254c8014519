#include "Code/shell/screens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Code/objects/gamedef.h"
#include "Code/objects/sounds.h"
#include "Code/shell/gamesetup.h"
#include "core/fileio.h"
#include "core/input.h"
#include "core/symbol.h"
#include "framework/app.h"
#include "framework/movie.h"
#include "game/app_fixture.h"
#include "Graph/image.h"
#include "Graph/memory_driver.h"
#include "Graph/texfile.h"
#include "Graph/ufn.h"
#include "platform/dialog.h"
#include "platform/strings.h"
#include "platform/window.h"
#include "Sstage/fake_mixer.h"
#include "Sstage/sstage.h"
#include "tools/lib/toolkit.h"
#include "World/class.h"
#include "World/object.h"

namespace {

namespace fs = std::filesystem;
using korv_test::Stopped;

// What the screens hand to the driver, in order.
struct Screen_call {
    std::string slot;
    std::int32_t a, b, c, d;
};
std::vector<Screen_call>& screen_calls()
{
    static std::vector<Screen_call> calls;
    return calls;
}
std::vector<std::string>& boxes()
{
    static std::vector<std::string> texts;
    return texts;
}

// A picture of w x h in one grey, as the picture tools write it.
std::vector<std::uint8_t> grey_picture(int w, int h)
{
    tk::SurFile f;
    f.version = 3;
    f.width = w;
    f.height = h;
    tk::SurFormat format;
    format.levels.push_back(std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, 0x80));
    f.formats.push_back(format);
    return tk::build_ssurface(f);
}

struct Screens : testing::Test, korv_test::Game_folders {
    fs::path dir, old;
    sSurface screen{};
    Screens_message_box platform_box = screens_message_box;
    std::int32_t was_active = app_active;

    void SetUp() override
    {
        bind_memory_driver(false);
        GDriver_slots& s = gfx_driver_slots;
        s.drv_present = []() -> std::int32_t {
            screen_calls().push_back({"present", 0, 0, 0, 0});
            return 1;
        };
        s.drv_fill_rect = [](std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, const sColour*) {
            screen_calls().push_back({"fill", x0, y0, x1, y1});
        };
        s.drv_line = [](std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, const sColour*) {
            screen_calls().push_back({"line", x0, y0, x1, y1});
        };
        s.drv_pixel = [](std::int32_t x, std::int32_t y, const sColour*) {
            screen_calls().push_back({"pixel", x, y, 0, 0});
        };
        s.drv_clear = [](std::int32_t first, std::int32_t last, const sColour*) {
            screen_calls().push_back({"clear", first, last, 0, 0});
        };
        s.drv_blit_stretch = [](sSurface* src, std::int32_t, const GRect* sr, sSurface*, std::int32_t,
                                const GRect* dr) -> std::int32_t {
            screen_calls().push_back({"stretch", sr->width, sr->height, dr->width, dr->height});
            (void)src;
            return 1;
        };
        screen_calls().clear();
        boxes().clear();
        screens_message_box = [](const char*, const char* text) { boxes().push_back(text); };

        dir = root / "screens";
        fs::create_directories(dir);
        for (const char* font : {"san8.ufn", "srf30.ufn", "8x8.ufn"})
            fs::copy_file(fs::path(KORV_SOURCE_DIR) / "data" / font, dir / font);
        old = fs::current_path();
        fs::current_path(dir);
        fileio_setup();
        alloc_colour_buffers();
        set_texture_detail(0);
        set_min_texture_width(1);
        set_texture_class(-1);
        gscreen.caps = 0x4000;
        film_spath = data_spath = working_spath = current_dir_path;
        ufn_setup(current_dir_path);
        plat_strings_set_folder((std::string(KORV_SOURCE_DIR) + "/data/strings").c_str());
        set_screen(640, 480);
        gscreen.depth = 16;
        gscreen.flags = 2;
        loading_bar = {};
    }
    void TearDown() override
    {
        app_active = was_active;
        screens_message_box = platform_box;
        free_game_def();
        ufn_tidyup();
        free_all_surfaces();
        fileio_tidyup();
        fs::current_path(old);
        film_spath = data_spath = working_spath = nullptr;
        reset_driver_slots();
        gscreen.screen = nullptr;
    }
    void set_screen(std::int32_t w, std::int32_t h)
    {
        gscreen.width = w;
        gscreen.height = h;
        screen.width = static_cast<std::uint16_t>(w);
        screen.height = static_cast<std::uint16_t>(h);
        gscreen.screen = &screen;
        gscreen.clip_left = gscreen.clip_top = 0;
        gscreen.clip_right = w - 1;
        gscreen.clip_bottom = h - 1;
    }
    // Films play: the window is active and the display's surfaces come back after a film.
    static void let_films_play()
    {
        gfx_driver_slots.drv_restore_surfaces = []() -> std::int32_t { return 1; };
        app_active = 1;
    }
    // The demo data's folders, for its rules, pictures and films.
    static fs::path use_demo_data()
    {
        const fs::path data = fs::path(KORV_SOURCE_DIR) / "data";
        data_spath = new_spath(data.c_str(), nullptr);
        film_spath = new_spath((data / "video").c_str(), nullptr);
        EXPECT_NE(data_spath, nullptr);
        EXPECT_NE(film_spath, nullptr);
        return data;
    }
    // One episode of one level whose mission line is `mission` (picture, lines).
    void rules_with_mission(const std::string& mission)
    {
        korv_test::Game_folders::write(dir / "GAME.DEF",
                                       "Episode \"Demo\" 1\n\"Demo\"\n\tLevel \"One\" \"demo1.dat\"\n"
                                       "MISSION 1 1 " + mission + "\n");
        read_game_def("GAME.DEF");
    }
    static std::vector<Screen_call> calls_of(const std::string& slot)
    {
        std::vector<Screen_call> out;
        for (const Screen_call& c : screen_calls())
            if (c.slot == slot)
                out.push_back(c);
        return out;
    }
    void write_file(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

TEST_F(Screens, LoadingBarTicksEveryNinePixelsAndEndsFull)
{
    loading_screen_begin(200);
    EXPECT_EQ(calls_of("present").size(), 1u);  // the caption, drawn into both buffers
    EXPECT_FALSE(calls_of("pixel").empty());
    screen_calls().clear();
    for (int i = 0; i < 150; ++i)
        progress_step();  // some objects of the world never call it
    const auto fills = calls_of("fill");
    ASSERT_EQ(fills.size(), 150u);
    EXPECT_EQ(fills[0].c, 3);          // 1 * 640 / 200
    EXPECT_EQ(fills[149].c, 480);      // 150 * 640 / 200
    EXPECT_EQ(fills[149].b, 472);
    EXPECT_EQ(fills[149].d, 479);
    EXPECT_EQ(calls_of("present").size(), 150u);

    screen_calls().clear();
    loading_screen_end();
    const auto end_fill = calls_of("fill");
    ASSERT_EQ(end_fill.size(), 1u);
    EXPECT_EQ(end_fill[0].a, 0);
    EXPECT_EQ(end_fill[0].c, 639);
    const auto ticks = calls_of("line");
    ASSERT_EQ(ticks.size(), 72u);  // 0, 9, ... 639
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_EQ(ticks[i].a, static_cast<std::int32_t>(i) * 9);
        EXPECT_EQ(ticks[i].b, 472);
        EXPECT_EQ(ticks[i].d, 479);
    }
    EXPECT_EQ(loading_bar.active, 0);
    screen_calls().clear();
    progress_step();  // inactive: nothing
    loading_screen_end();
    EXPECT_TRUE(screen_calls().empty());
}

TEST_F(Screens, ProgressNeverPassesTheTotalAndAZeroTotalStops)
{
    loading_screen_begin(2);
    for (int i = 0; i < 5; ++i)
        progress_step();
    EXPECT_EQ(loading_bar.progress, 2);
    EXPECT_EQ(calls_of("fill").back().c, 639);  // width at most width - 1

    loading_screen_begin(0);
    try {
        progress_step();
        FAIL() << "no stop";
    } catch (const Stopped& s) {
        EXPECT_STREQ(s.what(), "Full progress is 0!!!!");
    }
}

TEST_F(Screens, APictureIsStretchedOverTheScreenAndAMissingOneSkipped)
{
    write_file("korv.sur", grey_picture(640, 480));
    write_file("small.sur", grey_picture(64, 32));
    struct Case {
        const char* name;
        std::int32_t width, height;  // 0: nothing drawn
    };
    const Case cases[] = {
        {"korv.sur", 640, 480},
        {"KORV.SUR", 640, 480},
        {"small.sur", 64, 32},
        {"missing.sur", 0, 0},
        {"korv.pcx", 0, 0},
    };
    set_screen(1024, 768);
    for (const Case& c : cases) {
        screen_calls().clear();
        show_picture_once(c.name);
        const auto stretches = calls_of("stretch");
        ASSERT_EQ(stretches.size(), c.width ? 1u : 0u) << c.name;
        if (c.width) {
            EXPECT_EQ(stretches[0].a, c.width) << c.name;
            EXPECT_EQ(stretches[0].b, c.height) << c.name;
            EXPECT_EQ(stretches[0].c, 1024) << c.name;
            EXPECT_EQ(stretches[0].d, 768) << c.name;
        }
        EXPECT_EQ(calls_of("present").size(), 1u) << c.name;  // presented in every case
    }
    screen_calls().clear();
    show_picture("korv.sur");
    EXPECT_EQ(calls_of("stretch").size(), 2u);
    EXPECT_EQ(calls_of("present").size(), 2u);
    show_surface_fullscreen(nullptr, nullptr);
    EXPECT_EQ(calls_of("stretch").size(), 2u);
}

TEST_F(Screens, ABriefingWithAMissingFilmShowsItsBoxAndGoesOn)
{
    rules_with_mission("\"brief.rpl\" \"Go.\"");
    show_briefing(1, 1);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].find("brief.rpl or bri640.rpl"), std::string::npos);
    EXPECT_NE(boxes()[0].find("video.inf"), std::string::npos);
    EXPECT_EQ(boxes()[0].find("video.dat"), std::string::npos);
    EXPECT_EQ(film_in_play(), nullptr);
    EXPECT_GE(calls_of("clear").size(), 4u);  // the screen cleared before and after
}

// A clock of 50 ms a look that types 'x' once 2 s have passed, when asked to.
std::uint32_t briefing_clock_now = 0;
bool briefing_key_later = false;
std::uint32_t briefing_clock()
{
    briefing_clock_now += 50;
    if (briefing_key_later && briefing_clock_now >= 2000) {
        briefing_key_later = false;
        typed_char_put('x');
    }
    return briefing_clock_now;
}

// The same clock, with Esc typed 1.5 seconds in.
std::uint32_t film_clock()
{
    briefing_clock_now += 50;
    if (briefing_clock_now == 1500)
        typed_char_put(27);
    return briefing_clock_now;
}

// Only a key typed once the picture is up ends the briefing before its ten
// seconds; one already waiting (the key that chose the game) does not.
TEST_F(Screens, AKeyTypedOnceThePictureIsUpEndsAPictureBriefingBeforeItsTenSeconds)
{
    write_file("load.sur", grey_picture(640, 480));
    rules_with_mission("\"load.sur\" \"Go.\" \"Now.\"");
    struct Case {
        bool typed_before, typed_later;
        bool ends_early;
    };
    const Case cases[] = {{true, false, false}, {false, true, true}, {true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.typed_before) + " " + std::to_string(c.typed_later));
        typed_char_flush();
        if (c.typed_before)
            typed_char_put('x');
        briefing_clock_now = 0;
        briefing_key_later = c.typed_later;
        plat_set_tick_source(briefing_clock);
        show_briefing(1, 1);
        plat_set_tick_source(nullptr);
        if (c.ends_early)
            EXPECT_LT(briefing_clock_now, 5000u);
        else
            EXPECT_GE(briefing_clock_now, 10000u);
    }
    EXPECT_EQ(calls_of("stretch").size(), 6u);  // both buffers, each time
    EXPECT_FALSE(calls_of("pixel").empty());    // the lines were typed
}

// Each typed character of a briefing starts the typing sample once, and the
// next waits for it (a sample that never ends holds each character only a
// moment).
TEST_F(Screens, EachTypedCharacterOfABriefingPlaysTheTypingSample)
{
    write_file("load.sur", grey_picture(640, 480));
    rules_with_mission("\"load.sur\" \"Go.\" \"Up\"");
    fs::create_directories(dir / "wavs");
    std::ofstream(dir / "wavs" / "bip.wav", std::ios::binary) << "RIFF0000WAVEfmt ";
    fake.reset();
    sstage_set_mixer(&fake_mixer_ops());
    ASSERT_EQ(sstage_open_session(), 1);
    ASSERT_EQ(sstage_activate(), 1);
    spath* samples = new_spath((dir / "wavs/").c_str(), nullptr);
    sstage_set_sample_dir(samples);
    load_game_sounds();
    ASSERT_NE(game_sounds.bip, 0);
    typed_char_flush();
    typed_char_put('x');  // a key other than Esc: the typing goes on, the 10 s wait is skipped
    const std::uint32_t start = plat_tick_count();
    show_briefing(1, 1);
    EXPECT_EQ(fake.count("play "), 5) << "G o . U p";
    EXPECT_GE(plat_tick_count() - start, 5 * 200u) << "each character waits for its sound";
    sstage_free_all();
    sstage_shutdown();
    sstage_set_mixer(nullptr);
}

// A briefing's typed lines stay inside the screen: on a 512-wide screen a
// line too long for the large letters is typed in the small ones, while one
// that fits keeps the large ones.
TEST_F(Screens, ABriefingsLinesStayInsideANarrowScreen)
{
    write_file("load.sur", grey_picture(640, 480));
    struct Case {
        const char* line;
        std::int32_t rightmost_at_least;  // the line is all drawn: its last letter reaches this far
    };
    const Case cases[] = {
        {"Reach the exit gate at the far end.", 8 * 34},  // 35 letters
        {"Find the gate.", 16 * 13},
    };
    set_screen(512, 384);
    for (const Case& c : cases) {
        rules_with_mission(std::string("\"load.sur\" \"") + c.line + "\"");
        screen_calls().clear();
        typed_char_flush();
        briefing_clock_now = 0;
        briefing_key_later = true;  // ends the wait once the lines are typed
        plat_set_tick_source(briefing_clock);
        show_briefing(1, 1);
        plat_set_tick_source(nullptr);
        std::int32_t rightmost = -1;
        for (const char* slot : {"pixel", "line"})
            for (const Screen_call& d : calls_of(slot))
                rightmost = std::max({rightmost, d.a, slot[0] == 'l' ? d.c : d.a});
        EXPECT_LE(rightmost, 512 - 8) << c.line;
        EXPECT_GE(rightmost, c.rightmost_at_least) << c.line;
        free_game_def();
    }
}

// The film folder's dialog: folders are entered by a double click, only
// replay files are listed, and OK takes only a file that exists.
TEST_F(Screens, TheFilmFolderDialogWalksFoldersAndTakesAnExistingFilm)
{
    fs::create_directories(dir / "films" / "sub");
    std::ofstream(dir / "films" / "logoqmb.rpl") << "film";
    std::ofstream(dir / "films" / "notes.txt") << "text";
    const std::string start = (dir / "logoqmb.rpl").string();
    char name[260], title[512] = "";
    std::snprintf(name, sizeof name, "%s", start.c_str());
    std::int32_t listed = -1;
    Dlg_script script;
    script.actions = {dlg_press(DLG_OK),             // no such file here: a notice, the dialog stays
                      dlg_double_click(1002, 1),     // [films] after [..]
                      dlg_call([&](Plat_dialog* d) { listed = plat_dialog_count(d, 1002); }),
                      dlg_pick(1002, 2), dlg_press(DLG_OK)};
    plat_dialog_set_script(&script);
    EXPECT_EQ(1, run_replay_file_dialog(name, sizeof name, title, sizeof title));
    EXPECT_TRUE(script.error.empty()) << script.error;
    EXPECT_EQ(3, listed) << "[..], [sub] and the film, not the text file";
    EXPECT_EQ((dir / "films" / "logoqmb.rpl").string(), name);
    EXPECT_STREQ("logoqmb.rpl", title);
    ASSERT_EQ(1u, script.boxes.size());
    EXPECT_NE(std::string::npos, script.boxes[0].text.find("File not found"));
    EXPECT_EQ((dir / "films/").string(), film_folder_of(name)) << "the film folder";

    Dlg_script cancel;
    cancel.actions = {dlg_press(DLG_CANCEL)};
    plat_dialog_set_script(&cancel);
    std::snprintf(name, sizeof name, "%s", start.c_str());
    EXPECT_EQ(0, run_replay_file_dialog(name, sizeof name, title, sizeof title));
    EXPECT_EQ(start, name);
    plat_dialog_set_script(nullptr);

    const std::string notice = film_search_notice("logoqmb.rpl");
    EXPECT_NE(std::string::npos, notice.find("logoqmb.rpl"));
    EXPECT_EQ(std::string::npos, notice.find("%s"));
}

TEST_F(Screens, AQuitEndsAPictureBriefingAndStaysForTheMainLoop)
{
    write_file("load.sur", grey_picture(640, 480));
    rules_with_mission("\"load.sur\" \"A long first line to type.\" \"And a second one.\"");
    typed_char_flush();
    plat_post_quit(0);
    const std::uint32_t start = plat_tick_count();
    show_briefing(1, 1);
    EXPECT_LT(plat_tick_count() - start, 2000u);
    Plat_msg m;
    bool quit = false;
    while (plat_peek_message(&m, true))
        quit = quit || m.message == WM_QUIT;
    EXPECT_TRUE(quit) << "the main loop still gets the quit";
}

TEST_F(Screens, ALogoFilmPlaysToItsEndAndEscCutsItShort)
{
    fs::copy_file(fs::path(KORV_TEST_DATA_DIR) / "media" / "films" / "test.rpl", dir / "logo.rpl");
    let_films_play();
    typed_char_flush();
    EXPECT_EQ(play_intro_video("logo.rpl", 0), 1);
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(film_in_play(), nullptr);
    typed_char_put(27);
    EXPECT_EQ(play_intro_video("logo.rpl", 0), 0);
    EXPECT_EQ(typed_char_get(), -1);  // the queue is emptied
    EXPECT_EQ(play_intro_video("none.rpl", 0), 1);  // opens nothing, plays nothing
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].find("none.rpl"), std::string::npos);
    EXPECT_NE(boxes()[0].find("video.inf"), std::string::npos);
}

TEST_F(Screens, TheDemoPicturesLoad)
{
    const std::string data = std::string(KORV_SOURCE_DIR) + "/data";
    film_spath = new_spath((data + "/video").c_str(), nullptr);
    ASSERT_NE(film_spath, nullptr);
    for (const char* name : {"korv.sur", "load.sur", "loadnet.sur", "gameover.sur", "complete.sur", "level01e.sur",
                             "level03e.sur", "level01d.sur", "level03d.sur", "level01f.sur", "level03f.sur", "sesslost.pcx"}) {
        sSurface* picture = load_screen_picture(name);
        ASSERT_NE(picture, nullptr) << name;
        EXPECT_EQ(picture->width, 640) << name;
        EXPECT_EQ(picture->height, 480) << name;
        free_screen_picture(picture);
    }
    spath* shapes = new_spath((data + "/shapes").c_str(), nullptr);
    for (const char* name : {"cam132.sur", "cam232.sur", "rpl132.sur", "rpl232.sur"}) {
        sSurface* mark = load_texture_file(shapes, name, 0);
        ASSERT_NE(mark, nullptr) << name;
        EXPECT_EQ(mark->width, 32) << name;
        free_texture_file(mark);
    }
}

// Each language's rules name the demo levels' briefing pictures so that the
// language letter goes into them, and each language has its own picture (its
// title in the language): a picture the letter names and the folder lacks
// would be skipped, and no picture stretched over the screen. Level 2's
// briefing is a film (at 640 by 480, its sized name) under the typed mission
// lines of the language and the episode's caption.
TEST_F(Screens, TheDemoBriefingsShowEachLanguagesOwnPicture)
{
    let_films_play();
    const fs::path data = use_demo_data();
    const struct {
        char letter;
        const char* rules;
    } languages[] = {{'E', "GAME.DEF"}, {'D', "GAMED.DEF"}, {'F', "GAMEF.DEF"}};
    const char was = language_letter;
    for (const auto& l : languages) {
        language_letter = l.letter;
        ASSERT_EQ(read_game_def(l.rules), 1) << l.rules;
        for (std::int32_t level : {1, 3}) {
            SCOPED_TRACE(std::string(l.rules) + " level " + std::to_string(level));
            screen_calls().clear();
            typed_char_flush();
            briefing_clock_now = 0;
            briefing_key_later = true;  // a key typed two seconds in ends it
            plat_set_tick_source(briefing_clock);
            show_briefing(1, level);
            plat_set_tick_source(nullptr);
            EXPECT_EQ(calls_of("stretch").size(), 2u) << "no picture in the language";
        }
        SCOPED_TRACE(std::string(l.rules) + " level 2");
        ASSERT_STREQ(mission_picture(1, 2), "reactor.rpl");
        screen_calls().clear();
        briefing_clock_now = 0;
        plat_set_tick_source(film_clock);  // Esc once the lines are being typed
        show_briefing(1, 2);
        plat_set_tick_source(nullptr);
        EXPECT_TRUE(boxes().empty()) << boxes().front();
        EXPECT_FALSE(calls_of("pixel").empty()) << "no mission line typed over the film";
    }
    language_letter = was;
    auto bytes = [&](const std::string& name) {
        std::ifstream f(data / "video" / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    for (const char* level : {"level01", "level03"}) {
        const std::string e = bytes(std::string(level) + "e.sur"), d = bytes(std::string(level) + "d.sur"),
                          f = bytes(std::string(level) + "f.sur");
        EXPECT_FALSE(e.empty()) << level;
        EXPECT_NE(e, d) << level;
        EXPECT_NE(e, f) << level;
        EXPECT_NE(d, f) << level;
    }
}

// The film each screen width gets for level 2's briefing from the data
// folder: the 640 by 480 one ("rea640.rpl") on a screen 640 or more wide,
// the briefing's own 320 by 240 film where no film is sized for the width.
std::string film_seen;
std::int32_t film_seen_width = 0;
std::uint32_t film_watch_clock()
{
    if (const sMovie* m = film_in_play(); m && film_seen.empty()) {
        film_seen = m->name;
        film_seen_width = m->frame_width;
    }
    return film_clock();
}

TEST_F(Screens, LevelTwosBriefingPlaysTheFilmSizedForTheScreen)
{
    let_films_play();
    use_demo_data();
    ASSERT_EQ(read_game_def("GAME.DEF"), 1);
    // The screen a narrower one is switched to for the briefing's own film.
    static std::int32_t switched_to;
    set_screen_driver(SCREEN_DX, {nullptr,
                                  [](GConfig& c) -> std::int32_t {
                                      switched_to = c.width;
                                      return 1;
                                  },
                                  nullptr, nullptr, nullptr});
    const auto kept = gscreen;
    gscreen.screen_type = SCREEN_DX;
    struct Case {
        std::int32_t width, height;
        const char* film;
        std::int32_t frame_width;
        std::int32_t switched_to;  // 0: the screen stays
    };
    const Case cases[] = {{640, 480, "rea640.rpl", 640, 0},
                          {1024, 768, "rea640.rpl", 640, 0},
                          {512, 384, "reactor.rpl", 320, 640}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " wide");
        set_screen(c.width, c.height);
        switched_to = 0;
        film_seen.clear();
        film_seen_width = 0;
        screen_calls().clear();
        briefing_clock_now = 0;
        plat_set_tick_source(film_watch_clock);
        show_briefing(1, 2);
        plat_set_tick_source(nullptr);
        EXPECT_TRUE(boxes().empty()) << boxes().front();
        EXPECT_EQ(film_seen, c.film);
        EXPECT_EQ(film_seen_width, c.frame_width);
        EXPECT_EQ(switched_to, c.switched_to);
    }
    reset_screen_drivers();
    gscreen = kept;
}

TEST_F(Screens, ObjectCountCountsClassNamesAndStopsAtALongRepeat)
{
    sym_setup();
    reset_object_table();
    new_class(sizeof(sClass), "Wall", 16, nullptr);
    new_class(sizeof(sClass), "Lamp", 16, nullptr);
    std::string repeat;
    for (int i = 0; i < 600; ++i)
        repeat += "pad\n";
    struct Case {
        std::string text;
        std::int32_t count;
    };
    const Case cases[] = {
        {"Wall :posn 0 0 0\nLamp :colour 1\n# Wall in a comment\nWall\n", 3},
        {"wall Lamp Lamps \"Lamp\"\n", 3},  // class names match without case; quoted ones too
        {"Wall\n" + repeat + "Lamp\n", 1},   // the same token 500 times in a row ends the count
        {"", 0},
    };
    for (const Case& c : cases) {
        korv_test::Game_folders::write(dir / "w.dat", c.text);
        EXPECT_EQ(world_file_object_count(current_dir_path, "w.dat"), c.count) << c.text.substr(0, 40);
    }
    try {
        world_file_object_count(current_dir_path, "none.dat");
        ADD_FAILURE() << "no stop";
    } catch (const Stopped& s) {
        EXPECT_STREQ(s.what(), "World file none.dat not found");
    }
    reset_object_table();
}

TEST_F(Screens, AFilmIsSoughtFirstUnderItsSizedName)
{
    const fs::path film = fs::path(KORV_TEST_DATA_DIR) / "media" / "films" / "test.rpl";
    let_films_play();
    set_screen(800, 600);
    fs::copy_file(film, dir / "outro.rpl");
    EXPECT_EQ(play_video("outro.rpl", 0, 0, 0, 0, 0, 0), 1);  // out640.rpl missing: the given name
    EXPECT_TRUE(boxes().empty());
    fs::rename(dir / "outro.rpl", dir / "out640.rpl");
    EXPECT_EQ(play_video("outro.rpl", 0, 0, 0, 0, 0, 0), 1);
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(film_in_play(), nullptr);
}

TEST_F(Screens, ABriefingPictureTakesTheLanguageLetter)
{
    write_file("brief01D.sur", grey_picture(640, 480));
    rules_with_mission("\"brief01x.sur\" \"Go.\"");
    const char was = language_letter;
    struct Case {
        char letter;
        std::size_t stretches;
    };
    const Case cases[] = {{'D', 2}, {'E', 0}};
    for (const Case& c : cases) {
        language_letter = c.letter;
        screen_calls().clear();
        typed_char_flush();
        typed_char_put(27);  // ends the typing and the wait
        show_briefing(1, 1);
        EXPECT_EQ(calls_of("stretch").size(), c.stretches) << c.letter;
    }
    language_letter = was;
}

GConfig configured{};

TEST_F(Screens, FilmModeIs640By480AndKeepsTheModeToRestore)
{
    const GScreen_state kept = gscreen;
    set_screen_driver(SCREEN_DX, {nullptr,
                                  [](GConfig& c) -> std::int32_t {
                                      configured = c;
                                      return 1;
                                  },
                                  nullptr, nullptr, nullptr});
    gscreen.screen_type = SCREEN_DX;
    struct Case {
        std::int32_t depth;
        std::uint32_t flags;
        std::int32_t want_depth;
        std::uint32_t want_flags;
    };
    const Case cases[] = {
        {8, 0x1C, 16, 0x82},             // 8 bits: 16, full screen, flags 0x1 0x4 0x8 0x10 off
        {16, 0x0C, 16, 0x8C | 0x1},      // 16 bits: only 640 by 480 and 0x80
    };
    for (const Case& c : cases) {
        set_screen(1024, 768);
        gscreen.depth = c.depth;
        gscreen.flags = c.flags;
        graphics_change_pending = 0;
        GConfig now;
        switch_to_film_mode(now);
        EXPECT_EQ(configured.width, 640) << c.depth;
        EXPECT_EQ(configured.height, 480) << c.depth;
        EXPECT_EQ(configured.depth, c.want_depth) << c.depth;
        EXPECT_EQ(configured.flags, c.want_flags) << c.depth;
        EXPECT_EQ(film_restore_config.width, 1024) << c.depth;
        EXPECT_EQ(film_restore_config.depth, c.depth) << c.depth;
        EXPECT_EQ(graphics_change_pending, 1) << c.depth;
    }
    reset_screen_drivers();
    gscreen = kept;
}

// The start of a normal run with the logo films: each missing one shows its
// box and the rest play; Esc in one leaves the rest unplayed; with the films
// off only the start picture is shown. "Intro" is on by default only when
// every logo film is there.
TEST_F(Screens, TheStartFilmsPlayInTheirOrderUntilOneIsCutShort)
{
    const GScreen_state kept = gscreen;
    set_screen_driver(SCREEN_DX, {nullptr, [](GConfig& c) -> std::int32_t {
                                      configured = c;
                                      return 1;
                                  },
                                  nullptr, nullptr, nullptr});
    gscreen.screen_type = SCREEN_DX;
    let_films_play();
    for (const char* film : {"logoqmb.rpl", "int.rpl"})
        fs::copy_file(fs::path(KORV_TEST_DATA_DIR) / "media" / "films" / "test.rpl", dir / film);
    EXPECT_FALSE(intro_films_present());

    struct Case {
        std::int32_t intro;
        std::vector<std::int32_t> typed;
        std::vector<std::string> boxed;
    };
    const Case cases[] = {
        {1, {}, {"zbx.rpl", "logokorv.rpl"}},
        {1, {27}, {}},  // Esc cuts the first film short: nothing after it is sought
        {0, {}, {}},
    };
    for (const Case& c : cases) {
        set_screen(640, 480);
        gscreen.depth = 16;
        boxes().clear();
        configured.width = -1;
        typed_char_flush();
        for (std::int32_t k : c.typed)
            typed_char_put(k);
        play_start_films(c.intro);
        ASSERT_EQ(boxes().size(), c.boxed.size()) << c.intro;
        for (std::size_t i = 0; i < c.boxed.size(); ++i)
            EXPECT_NE(boxes()[i].find(c.boxed[i]), std::string::npos) << boxes()[i];
        EXPECT_EQ(configured.width, c.intro ? 640 : -1) << "the films switch to 640 by 480";
    }
    for (const char* film : {"zbx.rpl", "logokorv.rpl"})
        fs::copy_file(dir / "int.rpl", dir / film);
    EXPECT_TRUE(intro_films_present());
    reset_screen_drivers();
    gscreen = kept;
}

TEST_F(Screens, APlayVideoOfAnEmptyNamePlaysNothing)
{
    EXPECT_EQ(play_video("", 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(play_video(nullptr, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_TRUE(boxes().empty());
}

}  // namespace
