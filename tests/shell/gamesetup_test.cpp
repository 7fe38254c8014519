#include "Code/shell/gamesetup.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "Code/actors/weapons.h"
#include "Code/objects/gamedef.h"
#include "Code/objects/light.h"
#include "Code/objects/starfield.h"
#include "Code/objects/utils.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/registry_list.h"
#include "core/fileio.h"
#include "core/list.h"
#include "core/pool.h"
#include "core/symbol.h"
#include "framework/app.h"
#include "game/app_fixture.h"
#include "Graph/gscreen.h"
#include "Graph/recording_driver.h"
#include "platform/dialog.h"
#include "platform/window.h"
#include "World/base.h"
#include "World/class.h"
#include "World/object.h"
#include "World/shape.h"
#include "World/shape_hooks.h"

namespace {

using korv_test::Game_folders;
using korv_test::Stopped;

struct GameSetup : testing::Test, Game_folders {
    void SetUp() override { ASSERT_EQ(0, chdir(KORV_SOURCE_DIR)); }
    // The message of the stop the call ends in; empty when it returns.
    template <class F>
    static std::string stop_message(F f)
    {
        try {
            f();
        } catch (const Stopped& s) {
            return s.what();
        }
        return "";
    }
};

TEST_F(GameSetup, EveryOptionHasItsEffect)
{
    struct Case {
        const char* option;
        std::int32_t* flag;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"&", &replay_frame_dump, 1},   {"^", &frame_dump, 1},
        {"A", &alternative_cockpit, 1}, {"A", &throttle_axis_on, 0},
        {"At", &throttle_axis_on, 1},   {"AT", &throttle_axis_on, 1},
        {"H", &use_hat, 0},             {"S", &hit_flash_fog, 0},
        {"kd", &shapes_one_folder, 1},  {"kg", &developer_quick_start, 1},
        {"L", &language_override, 0},   {"LD", &language_override, 1},
    };
    for (const Case& c : cases) {
        game_reset_state();
        EXPECT_EQ(1, game_option(c.option));
        EXPECT_EQ(c.expected, *c.flag) << c.option;
    }
    game_reset_state();
    game_option("H");
    game_option("H");
    EXPECT_EQ(1, use_hat) << "-H toggles";
    game_option("LD");
    EXPECT_EQ('D', language_override_letter);
    for (const char* accepted : {"0T", "0V", "Y"})
        EXPECT_EQ(1, game_option(accepted)) << accepted;
    EXPECT_EQ(1, game_file_argument("front_end_world_with_a_long_name.dat"));
    EXPECT_STREQ("front_end_world_with_a_long_nam", frontend_world_file);
}

TEST_F(GameSetup, BadOptionsStopWithTheirMessages)
{
    struct Case {
        const char* option;
        const char* message;
    };
    const Case cases[] = {
        {"kx", "command line problem on -d? "},
        {"k", "command line problem on -d? "},
        {"kdx", "command line problem on -d? "},
        {"a", "Unrecognised command line option -a"},
        {"l", "Unrecognised command line option -l"},
        {"Q", "Unrecognised command line option -Q"},
        {"0X", "Unrecognised command line option -0X"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.message, stop_message([&] { game_option(c.option); })) << c.option;
}

TEST_F(GameSetup, ReplaysAreQueuedOnlyWithAllThreeFilesAndAtMostThirtyTwo)
{
    for (const char* ext : {".rpl", ".sav", ".dat"})
        write(user / (std::string("whole") + ext), "x");
    write(user / "half.rpl", "x");
    write(user / "half.sav", "x");
    game_option("Phalf");
    EXPECT_EQ(0, replay_queue_count) << "a replay with a missing file is dropped";
    game_option("Pwhole");
    game_option("pwhole");
    ASSERT_EQ(2, replay_queue_count);
    EXPECT_EQ("whole.rpl", replay_queue[0].rpl);
    EXPECT_EQ("whole.sav", replay_queue[0].sav);
    EXPECT_EQ("whole.dat", replay_queue[0].dat);
    EXPECT_EQ(1, replay_queue[0].upper);
    EXPECT_EQ(0, replay_queue[1].upper);
    const std::string long_name(70, 'r');
    for (const char* ext : {".rpl", ".sav", ".dat"})
        write(user / (long_name.substr(0, REPLAY_NAME_MAX) + ext), "x");
    game_option(("P" + long_name).c_str());
    ASSERT_EQ(3, replay_queue_count) << "a name is cut to 59 characters before its extension";
    EXPECT_EQ(long_name.substr(0, REPLAY_NAME_MAX) + ".rpl", replay_queue[2].rpl);
    for (int i = 3; i < 40; ++i)
        game_option("Pwhole");
    EXPECT_EQ(REPLAY_QUEUE_MAX, replay_queue_count) << "the 33rd -P is ignored";
}

TEST_F(GameSetup, ProjectionScaleFollowsTheScreenSize)
{
    struct Case {
        std::int32_t width, height;
        double scale;
    };
    const Case cases[] = {
        {800, 600, 2.4},  {640, 400, 1.6666666}, {320, 200, 0.8333333}, {1024, 768, 3.4},
        {640, 480, 2.0},  {320, 240, 1.0},       {512, 384, 1.6},       {400, 300, 1.25},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(c.scale, projection_scale(c.width, c.height)) << c.width << "x" << c.height;
}

TEST_F(GameSetup, TheFilmFolderIsTheChosenFilesFolder)
{
    EXPECT_EQ("/films/", film_folder_of("/films/logoqmb.rpl"));
    EXPECT_EQ("/media/cd/korvstel/video/", film_folder_of("/media/cd/korvstel/video/intro.rpl"));
    EXPECT_EQ("", film_folder_of("a.rpl")) << "no folder, no underflow";
}

// The set-up before graphics, on its own, with the file layer running.
struct PreGraphics : GameSetup {
    void SetUp() override
    {
        GameSetup::SetUp();
        chdir(root.c_str());
    }
    // The file layer's tidy-up freed the game's folders: later tests in this
    // process must not find them.
    void TearDown() override { game_reset_state(); }
    std::string run()
    {
        fileio_setup();
        std::string message = stop_message([] { pre_graphics_init(); });
        fileio_tidyup();
        return message;
    }
    void install(const std::string& files)
    {
        std::filesystem::create_directories(root / "data");
        for (const char* name : {"video", "strings"})
            std::filesystem::create_directories(root / "data" / name);
        if (!files.empty())
            write(root / "data" / "GAME.DEF", files);
    }
};

TEST_F(PreGraphics, EachFatalFolderCaseStopsWithItsMessage)
{
    EXPECT_NE(std::string::npos, run().find("Could not create DATA path, does it exist?\n"));

    install("Episode \"Demo\" 1\n\"Demo\"\nLevel \"One\" \"one.dat\"\n");
    write(data, "a file where the user folder's parent should be");
    setenv("XDG_DATA_HOME", (data / "sub").c_str(), 1);
    EXPECT_NE(std::string::npos, run().find("Could not create SAV path, does it exist?\n"));
    std::filesystem::remove(data);
    setenv("XDG_DATA_HOME", data.c_str(), 1);

    // Without a film folder the player is asked for the first logo film:
    // Cancel stops; a film picked gives its folder.
    std::filesystem::remove_all(root / "data" / "video");
    Dlg_script cancel;
    cancel.actions = {dlg_press(DLG_CANCEL, 9200)};
    plat_dialog_set_script(&cancel);
    EXPECT_EQ("Could not find VIDEO path, does it exist?\n", run());
    EXPECT_TRUE(cancel.error.empty()) << cancel.error;
    const std::filesystem::path here = std::filesystem::current_path();  // where the dialog starts
    write(here / "logoqmb.rpl", "film");
    Dlg_script pick;
    pick.actions = {dlg_press(DLG_OK, 9200)};
    plat_dialog_set_script(&pick);
    EXPECT_EQ("", run());
    plat_dialog_set_script(nullptr);
    std::filesystem::current_path(here);  // a start that went through moved into the user folder
    EXPECT_EQ(here.string() + "/\r\n", read(user / "video.inf"));
    std::filesystem::remove(here / "logoqmb.rpl");
    std::filesystem::remove(user / "video.inf");

    std::filesystem::create_directories(root / "data" / "video");
    std::filesystem::remove(root / "data" / "GAME.DEF");
    EXPECT_NE(std::string::npos, run().find("Could not open GAME.DEF file!\n"));
}

TEST_F(PreGraphics, TheFilmFolderIsRememberedInTheUserFolderAndAStaleOneIsPassedOver)
{
    install("Episode \"Demo\" 1\n\"Demo\"\nLevel \"One\" \"one.dat\"\n");
    write(root / "data" / "video.inf", "/no/such/folder\n");  // the install's copy is never written
    EXPECT_EQ("", run());
    EXPECT_EQ((root / "data" / "video").string() + "/\r\n", read(user / "video.inf"));
    EXPECT_EQ("/no/such/folder\n", read(root / "data" / "video.inf"));
    EXPECT_TRUE(std::filesystem::is_directory(user / "saves"));
}

TEST_F(PreGraphics, TheLanguageChoosesTheRulesFile)
{
    install("");
    write(root / "data" / "GAMED.DEF", "Episode \"Vorf\" 1\n\"Vorf\"\nLevel \"Eins\" \"eins.dat\"\n");
    write(root / "data" / "LANG.DAT", "d");
    EXPECT_EQ("", run());
    EXPECT_EQ('D', language_letter);
    EXPECT_STREQ("GAMED.DEF", rules_file_name());
}

// The samples the build makes beside the game: a German or French player's
// game takes its language's folder, whose announcements are its own and whose
// other samples are the English folder's.
TEST_F(PreGraphics, EachLanguageHearsItsOwnAnnouncementsFromTheBuildsSamples)
{
    install("Episode \"Demo\" 1\n\"Demo\"\nLevel \"One\" \"one.dat\"\n");
    fileio_setup();
    ASSERT_EQ("", stop_message([] { pre_graphics_init(); }));
    struct Language {
        char letter;
        const char* folder;
        std::vector<std::uint8_t> gameover, photon;
    };
    Language languages[] = {{'E', "wavs/", {}, {}}, {'D', "wavsD/", {}, {}}, {'F', "wavsF/", {}, {}}};
    for (Language& l : languages) {
        spath* samples = sample_spath(l.letter);
        ASSERT_NE(samples, nullptr) << l.letter;
        EXPECT_STREQ(samples->directory, l.folder);
        EXPECT_EQ(sfread_whole(samples, "gameover.wav", l.gameover), 1) << l.letter;
        EXPECT_EQ(sfread_whole(samples, "phot_sin.wav", l.photon), 1) << l.letter;
        free_spath(samples);
    }
    fileio_tidyup();
    EXPECT_NE(languages[0].gameover, languages[1].gameover);
    EXPECT_NE(languages[0].gameover, languages[2].gameover);
    EXPECT_NE(languages[1].gameover, languages[2].gameover);
    EXPECT_EQ(languages[0].photon, languages[1].photon);
    EXPECT_EQ(languages[0].photon, languages[2].photon);
}

// The demo's star map is shipped only in the data folder's packed archive,
// which the game's set-up names; a loose star map beside it is read instead.
TEST_F(PreGraphics, TheStarMapComesFromThePackedArchiveUnlessALooseOneLies)
{
    install("Episode \"Demo\" 1\n\"Demo\"\nLevel \"One\" \"one.dat\"\n");
    const std::filesystem::path data = std::filesystem::path(KORV_SOURCE_DIR) / "data";
    ASSERT_FALSE(std::filesystem::exists(data / STARMAP_FILE)) << "the demo's star map lies loose";
    std::filesystem::copy_file(data / "korvstel.zap", root / "data" / "korvstel.zap");
    fileio_setup();
    ASSERT_EQ("", stop_message([] { pre_graphics_init(); }));
    auto stars = [] {
        std::int32_t all = 0, n = 0;
        for (std::int32_t k = 0; k < STARMAP_OCTANTS; ++k) {
            star_octant(k, &n);
            all += n;
        }
        return all;
    };
    ASSERT_EQ(load_starmap(data_spath, STARMAP_FILE), 1) << starmap_error();
    EXPECT_GT(stars(), 100);
    write(root / "data" / STARMAP_FILE, "STARMAP 2\n1\n1 2 3 0\n0\n0\n0\n0\n0\n0\n0\n");
    ASSERT_EQ(load_starmap(data_spath, STARMAP_FILE), 1) << starmap_error();
    EXPECT_EQ(stars(), 1);
    free_starmap();
    fileio_tidyup();
}

// The game's own draws (the network start positions among them) are seeded
// with the time in seconds, so that two games do not draw alike.
TEST_F(PreGraphics, TheGamesDrawsAreSeededWithTheTime)
{
    install("Episode \"Vorf\" 1\n\"Vorf\"\nLevel \"Eins\" \"eins.dat\"\n");
    seed_game_rand15(1);
    const std::uint32_t before = static_cast<std::uint32_t>(std::time(nullptr));
    EXPECT_EQ("", run());
    const std::int32_t drawn = game_rand15();
    const std::uint32_t after = static_cast<std::uint32_t>(std::time(nullptr));
    bool seeded = false;
    for (std::uint32_t t = before; t <= after && !seeded; ++t) {
        seed_game_rand15(t);
        seeded = game_rand15() == drawn;
    }
    EXPECT_TRUE(seeded);
}

// The time of day comes from the platform: a run whose time is fixed draws as
// every other run at that time (two whole-game runs of a test start alike).
TEST_F(PreGraphics, TheTimeThePlatformGivesSeedsTheDraws)
{
    install("Episode \"Vorf\" 1\n\"Vorf\"\nLevel \"Eins\" \"eins.dat\"\n");
    plat_set_time_source([] { return std::uint32_t{4242}; });
    seed_game_rand15(1);
    const std::string ran = run();
    const std::int32_t drawn = game_rand15();
    plat_set_time_source(nullptr);
    EXPECT_EQ("", ran);
    seed_game_rand15(4242);
    EXPECT_EQ(game_rand15(), drawn);
}

TEST_F(PreGraphics, ShapeFoldersFollowTheKindAndTheEpisode)
{
    install("Episode \"Demo\" 1\n\"Demo\"\nLevel \"One\" \"one.dat\"\n"
            "Episode \"Two\" 1\n\"Two\"\nLevel \"One\" \"two.dat\"\n");
    for (const char* dir : {"shapes/required", "shapes/levels/Demo", "shapes/gui", "shapes/robots"})
        std::filesystem::create_directories(root / "data" / dir);
    fileio_setup();
    ASSERT_EQ("", stop_message([] { pre_graphics_init(); }));
    struct Case {
        std::int32_t kind;
        std::uint32_t episode;
        const char* folder;
    };
    const Case cases[] = {
        {0, 1, "shapes/required/"}, {2, 1, "shapes/required/"}, {1, 1, "shapes/levels/Demo/"},
        {3, 1, "shapes/gui/"},      {4, 1, "shapes/robots/"},
        {1, 2, "shapes/"},  // no folder for the episode: the shapes folder
        {1, 9, "shapes/"},  // an episode that does not exist keeps the folder there is
    };
    for (const Case& c : cases) {
        get_game_info(0)->episode = c.episode;
        set_directories(c.kind);
        EXPECT_STREQ(c.folder, shape_dir()->directory) << c.kind << " " << c.episode;
        EXPECT_STREQ(c.folder, shape_texture_dir()->directory) << c.kind << " " << c.episode;
    }
    EXPECT_NE(std::string::npos, stop_message([] { set_directories(5); }).find("illegal type 5 set_directories"));
    gamedef_reset_state();  // forgets the folders made
    shapes_one_folder = 1;
    set_directories(4);
    EXPECT_STREQ("shapes/", shape_dir()->directory) << "-kd: every kind from one folder";
    pre_graphics_tidyup();
    shape_tidyup();  // the folders set go with the file layer: none is left for a later test
    fileio_tidyup();
}

// Every class the game registers, in its order, with the classes named as
// made together with another ("with ...") at their place after it.
const char* const CLASS_ORDER[] = {
    "K_base", "Light", "Gamectrl", "ObjSound", "K_world", "Wall", "BigShip", "ThruWall", "GuiWall",
    "GuiThruWall", "CompLev", "Room", "GuiRoom", "CollVol", "Navaid", "TportObj", "Volume", "Excvol",
    "K_mobile", "K_transient", "Netobj", "Deadobj", "Realobj", "Ship", "Bodyship", "Guiship", "GuiMenu",
    "Project", "Blast", "Homing", "Guided", "Pickup", "Explode", "BigExplode", "Muzzle", "Surface", "Door",
    "MorpDoor", "Stardust", "Gun", "Particle", "Partline", "Gravity", "Robgravity", "Pgravity", "Blkhole",
    "Visual", "Transit", "Teleport", "Telebomb", "Message", "Wind", "Damping", "HudObj", "Booster",
    "Waypoint", "Guivol", "Netcntl", "Fixedcam", "Trailcam", "Fallcam", "Startcam", "CtfBase", "Reporter",
    "Keybot", "Robot", "Reaper", "Nreaper", "Killer", "Wasp", "Assasin", "AssaJr", "Zarn", "Troop",
    "Turret", "Walker", "Ed", "EdJr", "Ed2", "Edjr2", "Stillbot", "Brain", "Sled", "DroidGen", "RotStand",
    "Robnav", "F_door", "Fan", "F_doorFan", "Tracker", "Switch", "Ctfflag", "MovLight", "VarLight",
    "MovWall", "MovWallD",
};

// Classes of CLASS_ORDER not built yet: the test says which are missing.
const std::vector<std::string> STILL_MISSING = {};
constexpr int TROOP_SUBCLASSES = 20;

int order_of(const char* name)
{
    for (std::size_t i = 0; i < std::size(CLASS_ORDER); ++i)
        if (std::strcmp(CLASS_ORDER[i], name) == 0)
            return int(i);
    return -1;
}

// In a scratch folder of its own, where the class list is written.
struct ClassRegistration : PreGraphics {};

TEST_F(ClassRegistration, RegisteredClassesStandInTheGamesOrder)
{
    std::int32_t count = 0;
    const Class_registration* list = class_registrations(&count);
    int last = -1;
    for (std::int32_t i = 0; i < count; ++i) {
        if (!list[i].name)
            continue;
        const int at = order_of(list[i].name);
        EXPECT_GT(at, last) << list[i].name << " is out of order or not a class of the game";
        last = at;
    }
    // The classes the list makes, variants included, in the order they were made
    // (the steps between them read data files and are left out here).
    mem_init();
    list_init_pools();
    sym_setup();
    reset_object_table();
    object_system_init();
    // The craft's registration reads its data file, rules texts and shapes.
    fileio_setup();
    data_spath = new_spath(KORV_SOURCE_DIR "/data", nullptr);
    read_game_def("GAME.DEF");
    spath* shapes = new_spath(KORV_SOURCE_DIR "/data/shapes/", nullptr);
    set_shape_dir(shapes);
    // The cockpit panels are textured: their textures need a display driver.
    set_shape_texture_dir(shapes);
    Recording_driver rd;
    rd.texture_rows = true;
    set_screen_driver(SCREEN_DX, Recording_driver::screen_driver());
    GConfig config;
    ASSERT_EQ(setup_graphics(config), 1);
    for (std::int32_t i = 0; i < count; ++i)
        if (list[i].define)
            list[i].define();
    tidyup_graphics();
    reset_screen_drivers();
    free_game_def();
    free_spath(data_spath);
    data_spath = nullptr;
    shape_tidyup();  // with the shapes folder
    fileio_tidyup();
    last = -1;
    for (int i = 1; i < class_count(); ++i) {
        const int at = order_of(class_at(i)->name);
        if (at < 0)
            continue;  // the engine's own classes, unnamed variants
        if (std::strcmp(class_at(i)->name, class_at(i - 1)->name) == 0)
            continue;  // a class made from the one before under its name (the second Wasp)
        EXPECT_GT(at, last) << class_at(i)->name;
        last = at;
    }
    // Every class of the whole list is made, in the list's order.
    std::vector<std::string> made;
    for (int i = 1; i < class_count(); ++i)
        made.push_back(class_at(i)->name);
    std::vector<std::string> missing;
    std::size_t from = 0;
    for (const char* name : CLASS_ORDER) {
        const auto at = std::find(made.begin() + std::ptrdiff_t(from), made.end(), name);
        if (at != made.end()) {
            from = std::size_t(at - made.begin()) + 1;
        } else if (std::find(made.begin(), made.end(), name) != made.end()) {
            ADD_FAILURE() << name << " is made out of the list's order";
        } else {
            missing.push_back(name);
        }
    }
    EXPECT_EQ(missing, STILL_MISSING) << "the classes of the list not made (left: missing now; right: listed as "
                                         "not built yet)";
    // Troop's variants are made right after it, before Turret.
    const auto troop = std::find(made.begin(), made.end(), "Troop"), turret = std::find(troop, made.end(), "Turret");
    if (turret != made.end()) {
        EXPECT_EQ(turret - troop - 1, TROOP_SUBCLASSES) << "Troop's variants";
    }
    // The two steps between classes: the weapon files after Stardust, the
    // window shell's selectors after MovLight.
    const auto entry = [&](const char* name) {
        for (std::int32_t i = 0; i < count; ++i)
            if (list[i].name && std::strcmp(list[i].name, name) == 0)
                return i;
        return std::int32_t{-1};
    };
    for (const char* before : {"Stardust", "MovLight"}) {
        const std::int32_t i = entry(before);
        ASSERT_GE(i, 0) << before;
        ASSERT_LT(i + 1, count);
        EXPECT_EQ(list[i + 1].name, nullptr) << "a step follows " << before;
        EXPECT_NE(list[i + 1].step, nullptr) << "a step follows " << before;
    }
    EXPECT_EQ(list[entry("Stardust") + 1].step, read_weapon_files);
}

}  // namespace
