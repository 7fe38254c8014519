#include "Code/actors/actors_links.h"
#include "Code/net/network_links.h"
#include "Code/objects/objects_links.h"
#include "Code/objects/slots.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/winshell.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "Code/actors/roco.h"
#include "Code/actors/steering.h"
#include "Code/actors/weapons.h"
#include "Code/net/netgame.h"
#include "Code/net/netrep.h"
#include "Code/objects/gamedef.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/k_anim.h"
#include "Code/objects/light.h"
#include "Code/objects/notices.h"
#include "Code/objects/sounds.h"
#include "Code/objects/starfield.h"
#include "Code/objects/utils.h"
#include "Code/shell/controls.h"
#include "Code/shell/dispatch.h"
#include "Code/shell/frontend.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/gfxconfig.h"
#include "Code/shell/levelframe.h"
#include "Code/shell/options.h"
#include "Code/shell/registry_list.h"
#include "Code/shell/savegame.h"
#include "Code/shell/screens.h"
#include "Code/shell/settings.h"
#include "core/fastfile.h"
#include "core/fileio.h"
#include "core/fileio_temp.h"
#include "core/stop.h"
#include "framework/app.h"
#include "framework/app_loop.h"
#include "framework/cdaudio.h"
#include "framework/movie.h"
#include "Graph/fixfont.h"
#include "Graph/fpsread.h"
#include "Graph/glight.h"
#include "Graph/gmatrix.h"
#include "Graph/gscreen.h"
#include "Graph/gview.h"
#include "Graph/image.h"
#include "Graph/texfile.h"
#include "Graph/ufn.h"
#include "platform/cdaudio.h"
#include "platform/settings.h"
#include "platform/strings.h"
#include "platform/window.h"
#include "platform/winmsg.h"
#include "Sstage/sstage.h"
#include "World/base.h"
#include "World/replay.h"
#include "World/worldfile.h"

std::int32_t replay_frame_dump = 0;
std::int32_t frame_dump = 0;
std::int32_t hit_flash_fog = 1;
std::int32_t developer_quick_start = 0;
Replay_queue_entry replay_queue[REPLAY_QUEUE_MAX];
std::int32_t replay_queue_count = 0;
char frontend_world_file[FRONTEND_FILE_MAX + 1] = "gui.dat";
std::int32_t single_step_mode = 0;
std::int32_t step_count = 0;
std::int32_t replay_frame_finished = 0;
std::int32_t replay_record_frame = 0;
float lighting_gamma = 0.7f;
std::int32_t coloured_lighting = 0;
const char* hud_font_name = "font69";

namespace {

constexpr char APP_NAME[] = "Korvastel";
constexpr std::size_t VIDEO_INF_LINE_MAX = 100;
constexpr char VIDEO_INF_FILE[] = "video.inf";

// The game's DirectPlay application identifier.
constexpr std::uint8_t SESSION_GUID[16] = {0x4b, 0x6f, 0x72, 0x76, 0x61, 0x73, 0x74, 0x65,
                                           0x6c, 0x20, 0x31, 0x39, 0x39, 0x37, 0x00, 0x01};

std::string user_root_text, install_root_text;
spath* engine_current_path = nullptr;  // the file layer's own current folder, put back at tidy-up
std::filesystem::path start_folder;    // the process's folder at start, put back at tidy-up
// The sound stage's sample folder. It goes with the file layer at tidy-up:
// held on, a later start would free whatever path came to live at its address.
spath* sample_folder = nullptr;

// The options are read before the file layer starts: a queued replay's files
// are looked for in the user folder and the install's data folder directly.
// A replay left out of the queue is said on screen; the game starts as usual.
bool replay_file_exists(const std::string& name)
{
    std::error_code ignored;
    const std::filesystem::path file(name);
    if (name.empty() || file.is_absolute())
        return false;
    for (const std::string& root : {user_data_folder(), std::string("data")})
        if (!root.empty() && std::filesystem::is_regular_file(std::filesystem::path(root) / file, ignored))
            return true;
    return false;
}

void queue_replay(const char* name, std::int32_t upper)
{
    if (replay_queue_count >= REPLAY_QUEUE_MAX)
        return;
    const std::string base = std::string(name).substr(0, REPLAY_NAME_MAX);
    Replay_queue_entry e{base + ".rpl", base + ".sav", base + ".dat", upper};
    for (const std::string* file : {&e.rpl, &e.sav, &e.dat})
        if (!replay_file_exists(*file)) {
            notice_post("Replay %s refused: %s is missing.", e.rpl.c_str(), file->c_str());
            return;
        }
    replay_queue[replay_queue_count++] = e;
}

std::string first_line_of(spath* path, const char* name, bool* found)
{
    *found = false;
    sfile* f = path ? sfopen(path, name, "r") : nullptr;
    if (!f)
        return "";
    *found = true;
    std::string line;
    int c;
    while ((c = sfgetc(f)) >= 0 && c != '\n' && c != '\r' && line.size() < VIDEO_INF_LINE_MAX)
        line += char(c);
    sfclose(f);
    return line;
}

// The film folder, first success wins; "video.inf" then names it.
void find_film_folder()
{
    bool have_inf = false;
    std::string named;
    film_spath = film_folder_named(working_spath, &named, &have_inf);
    std::string folder = film_spath ? film_spath->directory : "";
    if (!film_spath && (film_spath = game_spath("video"))) {
        std::string full;
        for (const char* root : film_spath->roots)
            if (std::filesystem::is_directory(std::string(root) + film_spath->directory)) {
                full = std::string(root) + film_spath->directory;
                break;
            }
        folder = full;
    }
    // The folder "korvstel/video" on each CD-ROM drive comes next: there are
    // no drives of that type here. Then the player is asked for the film
    // "logoqmb.rpl"; the folder is that of the chosen file.
    if (!film_spath) {
        plat_message_box("Korvastel", film_search_notice("logoqmb.rpl").c_str(), Plat_box::information);
        std::error_code ignored;
        char name[260], title[512];
        std::snprintf(name, sizeof name, "%s/logoqmb.rpl", std::filesystem::current_path(ignored).c_str());
        if (run_replay_file_dialog(name, sizeof name, title, sizeof title)) {
            folder = film_folder_of(name);
            film_spath = new_spath(folder.c_str(), nullptr);
        }
    }
    if (!film_spath)
        stop("Could not find VIDEO path, does it exist?\n");
    if (folder.empty())
        return;
    if (!have_inf || named != folder) {
        sfile* f = sfopen(working_spath, VIDEO_INF_FILE, "w");
        if (f) {
            std::fprintf(f->stream, "%s\n", folder.c_str());
            sfclose(f);
        }
    }
}

}  // namespace

spath* film_folder_named(spath* folder, std::string* line, bool* found)
{
    *line = first_line_of(folder, VIDEO_INF_FILE, found);
    return !line->empty() && is_absolute_path(line->c_str()) ? new_spath(line->c_str(), nullptr) : nullptr;
}

std::string film_folder_of(const std::string& chosen_path)
{
    const std::size_t slash = chosen_path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : chosen_path.substr(0, slash + 1);
}

std::int32_t game_setup()
{
    plat_settings_forget_refusals();  // each run says a refused file again
    app.name = APP_NAME;
    app.option_hook = game_option;
    app.argument_hook = game_file_argument;
    app.pre_init = pre_graphics_init;
    app.pre_tidyup = pre_graphics_tidyup;
    app.graphics_config = choose_graphics_config;
    set_confirm_options_dialog(confirm_options_dialog_run);  // asked when no configuration fits
    app.mode_failure = next_fallback_mode;
    app.post_init = post_graphics_init;
    app.post_tidyup = post_graphics_tidyup;
    app.idle_hook = replay_frame_hook;
    app.frame_hook = game_frame;
    app.session_guid = SESSION_GUID;
    app.session_guid_size = 16;
    app.window_message_hook = game_window_hook;
    app.menu_build_hook = build_menus;
    app.menu_state_hook = update_menus;
    app.menu_command_hook = menu_command;
    app.pause_hook = game_pause_hook;
    app.resume_hook = game_resume_hook;
    app.no_startup_picture = 1;
    cpu_identify();
    return 1;
}

std::int32_t game_option(const char* text)
{
    switch (text[0]) {
    case '&': replay_frame_dump = 1; return 1;
    case '0':
        if (text[1] == 'T' || text[1] == 'V')
            return 1;
        break;
    case 'A':
        alternative_cockpit = 1;
        if (text[1] == 't' || text[1] == 'T')
            throttle_axis_on = 1;
        return 1;
    case 'H': use_hat = !use_hat; return 1;
    case 'L':
        if (text[1]) {
            language_override = 1;
            language_override_letter = text[1];
        }
        return 1;
    case 'P':
    case 'p': queue_replay(text + 1, text[0] == 'P'); return 1;
    case 'S': hit_flash_fog = 0; return 1;
    case 'Y': return 1;
    case '^': frame_dump = 1; return 1;
    case 'k':
        if (std::strcmp(text, "kd") == 0)
            shapes_one_folder = 1;
        else if (std::strcmp(text, "kg") == 0)
            developer_quick_start = 1;
        else
            stop("command line problem on -d? ");
        return 1;
    default: break;
    }
    stop("Unrecognised command line option -%s", text);
}

std::int32_t game_file_argument(const char* word)
{
    std::string w = word;
    if (w.size() >= 2 && w.front() == '"' && w.back() == '"')  // quoted by the command-line joiner
        w = w.substr(1, w.size() - 2);
    std::snprintf(frontend_world_file, sizeof frontend_world_file, "%s", w.c_str());
    return 1;
}

namespace {

// What stands in the way of the save folder under the user folder.
std::string save_folder_fault(const std::string& user, std::error_code made)
{
    if (user.empty())
        return "No user data folder is known (HOME and XDG_DATA_HOME are not set).";
    std::error_code ignored;
    for (const std::string& folder : {user, user + "/saves"})
        if (std::filesystem::exists(folder, ignored) && !std::filesystem::is_directory(folder, ignored))
            return folder + " is a file, not a folder.";
    return user + "/saves could not be made: " + (made ? made.message() : std::string("it is not a folder")) + ".";
}

}  // namespace

void pre_graphics_init()
{
    // -N goes through the game's own session dialog once the front end runs,
    // which names the level and the session's creator.
    if (app_network) {
        app_network = 0;
        net_start_requested = 1;
    }
    allow_s3_driver(1);
    // The game's own draws (the network start positions, the moving lights)
    // differ from run to run, as the run-time generator's do.
    seed_game_rand15(plat_time_seconds());
    set_fastfile_name("korvstel.zap");
    // The install's data folder is read-only; the user folder takes every write.
    install_root = new_dir_string("data", fileio_current_dir());
    if (!install_root)
        stop("%s, %d: Could not create DATA path, does it exist?\n", __FILE_NAME__, __LINE__);
    const std::string user = user_data_folder();
    std::error_code made;
    if (!user.empty())
        std::filesystem::create_directories(user + "/saves", made);
    user_root = user.empty() ? nullptr : new_dir_string(user.c_str(), nullptr);
    if (!user_root || !(save_spath = new_spath((user + "/saves").c_str(), nullptr)))
        stop("%s, %d: Could not create SAV path, does it exist?\n%s\n", __FILE_NAME__, __LINE__,
             save_folder_fault(user, made).c_str());
    // What a killed save or write left behind is of no use to anyone.
    remove_stale_temporaries(save_spath->directory);
    remove_stale_temporaries(user_root);
    finish_slot_commits();
    data_spath = game_spath("");
    if (!data_spath)
        stop("%s, %d: Could not create DATA path, does it exist?\n", __FILE_NAME__, __LINE__);
    working_spath = game_spath("");
    if (!working_spath)
        stop("%s, %d: Could not create working path, does it exist?\n", __FILE_NAME__, __LINE__);
    engine_current_path = current_dir_path;
    current_dir_path = working_spath;
    find_film_folder();
    read_game_info("game.inf");
    std::int32_t mip;
    if (read_registry_number("Render", "Mip_level", &mip)) {
        mip = std::clamp(mip, 0, 2);  // the options' three choices
        settings.mip_level = mip;
        set_texture_detail(mip);
    }
    read_registry_number("Render", "Mip_warning", &settings.mip_warning);
    read_language("LANG.DAT");
    plat_strings_set_folder((install_root_text = std::string(install_root) + "strings").c_str());
    if (!read_game_def(rules_file_name()))
        stop("%s, %d: could not read in the gameplay data file!", __FILE_NAME__, __LINE__);
    if (!episode_count())
        stop("%s, %d: could not read in the gameplay data file!\n%s holds no Episode line: it is empty or "
             "not a rules file.",
             __FILE_NAME__, __LINE__, rules_file_name());
    check_game_info_levels();
    hud_font_name = "font69";
    step_clock = 0;
    // Files that engine modules write by bare name (the class list) land in
    // the user folder too.
    std::error_code ignored;
    start_folder = std::filesystem::current_path(ignored);
    // The music folder is looked for where the game was started; the CD is
    // opened after the move into the user folder.
    for (const char* music : {"music", "data/music"})
        if (std::filesystem::is_directory(start_folder / music, ignored)) {
            plat::cd_set_disc_folder((start_folder / music).c_str());
            break;
        }
    std::filesystem::current_path(user, ignored);
}

void pre_graphics_tidyup()
{
    if (replay_recording || replay_playing)
        video_close();
    // The game's key maps go before the input layer ends, so that its record
    // of what is bound ends with them.
    tidyup_sim_controls();
    tidyup_gui_controls();
    tidyup_base_controls();
    write_game_info("game.inf");
    GConfig c;
    get_graphics_config(c);
    write_graphics_config("Current", &c);
    write_registry_float("Options", "gamma", "%f", lighting_gamma);
    movie_sound_free();
    if (current_dir_path == working_spath)
        current_dir_path = engine_current_path;
    if (!start_folder.empty()) {
        std::error_code ignored;
        std::filesystem::current_path(start_folder, ignored);
        start_folder.clear();
    }
    free_spath(data_spath);
    free_spath(save_spath);
    free_spath(film_spath);
    free_spath(working_spath);
    data_spath = save_spath = film_spath = working_spath = nullptr;
    free_pickup_tables();
    free_game_def();
    cdaudio_close();
    sstage_shutdown();
    free_spath(sample_folder);
    sample_folder = nullptr;
}

spath* sample_spath(char language)
{
    std::vector<std::string> roots;
    if (user_root)
        roots.emplace_back(user_root);
    if (install_root)
        roots.emplace_back(install_root);
    std::error_code ignored;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path();
    if (!program.empty())
        for (const std::filesystem::path& p : {program / "data", program.parent_path() / "data"})
            roots.push_back(p.string() + "/");
    auto holding = [&](const std::string& folder, const char* file) {
        spath* path = nullptr;
        for (const std::string& root : roots) {
            const std::string dir = root + folder;
            if (!std::filesystem::is_directory(dir, ignored) ||
                (file && !std::filesystem::is_regular_file(dir + file, ignored)))
                continue;
            const char* kept = new_dir_string(root.c_str(), nullptr);
            if (!kept)
                continue;
            if (!path)
                path = new_spath(folder.c_str(), kept);
            if (path && std::find(path->roots.begin(), path->roots.end(), kept) == path->roots.end())
                path->roots.push_back(kept);
        }
        return path;
    };
    if (language && language != 'e' && language != 'E')
        if (spath* p = holding(std::string("wavs") + language + "/", "phot_sin.wav"))
            return p;
    return holding("wavs/", nullptr);
}

void open_game_sound()
{
    sstage_open_session();
    sstage_activate();
    // The films' soundtracks share the device the stage has just opened.
    movie_sound_init();
    free_spath(sample_folder);
    sample_folder = sample_spath(language_letter);
    if (sample_folder)
        sstage_set_sample_dir(sample_folder);
    else
        notice_post("The sound folder wavs/ is missing: the game plays without its sounds.");
    sstage_set_volume(settings.saved_volume);
    sstage_set_velocity_scale(settings.saved_doppler);
    sstage_set_3d(settings.sound_uses_3d);
    load_game_sounds();
}

void post_graphics_init()
{
    plat_window_show(app_main_window, PLAT_SW_SHOWNORMAL);
    cdaudio_open();
    load_palette_file(working_spath, "COLS.FCD", 0, 255);
    // The display may still be coming up (a mode change, a lost surface).
    while (!svc_restore_surfaces() && !app_quit)
        if (app_pump_messages())
            break;
    show_picture_once("korv.sur");
    if (spath* shapes = game_spath("shapes")) {
        load_digits_surface(shapes);
        free_spath(shapes);
    }
    load_starmap(data_spath, STARMAP_FILE);
    GConfig c;
    get_graphics_config(c);
    set_clip_and_view_window(4, c.width - 5, 4, c.height - 5);
    set_directories(0);
    set_zoom(projection_scale(c.width, c.height));
    set_screen_centre(c.width / 2, c.height / 2);
    // The run-time heap check is left to the sanitizers.
    // Every link table is filled, each subsystem's slots by its own step, the
    // lowest first, before any class is registered.
    bind_objects_links();
    bind_actors_links();
    bind_network_links();
    bind_shell_links();
    register_game_classes();
    read_robot_coefficients("roco.dat");
    // The keys step the gamma between 0.1 and 1.1 at most; a stored one keeps to that.
    if (read_registry_float("Options", "gamma", &lighting_gamma))
        lighting_gamma = std::clamp(lighting_gamma, 0.1f, 1.1f);
    set_gamma(lighting_gamma);
    // The sun takes the colour of the light profile "DefSun" when there is one.
    const sColour white{255, 255, 255, 255};
    Light_profile sun{};
    const sColour sun_colour = find_light_profile("DefSun", &sun) ? sun.colour : white;
    set_sun_colour(sun_colour);
    coloured_lighting = !(sun_colour.red == 255 && sun_colour.green == 255 && sun_colour.blue == 255) ||
                        lighting_gamma != 1.0f;
    font_select(hud_font_name);
    set_far_distance(358400);
    set_render_flags(gscreen.requested_flags & ~4u);
    load_settings();
    // A window maximized at the last quit is maximized again when the front
    // end is first entered.
    window_maximized = settings.saved_maximized_window != 0;
    const sColour black{0, 0, 0, 0};
    set_background_colour(1, &black);
    if (c.flags & 0x10)
        hit_flash_fog = 0;
    setup_mouse_steering();
    if (!ufn_setup(working_spath))
        stop("Font init failed.");
    // The main window keeps no system menu of its own to remove here.
    // A quit taken here (a signal during the start-up question) stays posted
    // for the main loop, which ends the program through its shutdown.
    if (app_pump_messages())
        plat_post_quit(app_exit_code);
}

void post_graphics_tidyup()
{
    // A loop that ended on a quit message, not on the game's own quit (a
    // signal, the system's quit request), ends as a confirmed quit does:
    // the other machines of a network game are told the player left.
    if (!app_quit)
        quit_without_asking();
    sstage_kill_all();
    free_light_profiles();
    free_starmap();
    free_weapon_tables();
    free_frame_indicators();
    free_digits_surface();
    ufn_tidyup();  // the fonts loaded since the set-up, on every way out
    release_mouse_clip(1);
}

void replay_frame_hook()
{
    if (replay_recording && replay_frame_finished) {
        video_record_frame_start(replay_record_frame++);
        replay_frame_finished = 0;
    }
}

std::int32_t game_frame_step()
{
    if (single_step_mode && step_count == 0)
        return 0;
    dispatch_selection();
    if (step_count)
        --step_count;
    return step_count;
}

void game_frame()
{
    // A settings file refused since the last frame is said on screen.
    for (const std::string& text : plat_settings_take_refusals())
        notice_post("%s", text.c_str());
    game_frame_step();
}

void game_pause_hook()
{
    // The film resumes in its own playing loop.
    if (sMovie* film = film_in_play(); film && !film->paused)
        movie_pause(film);
}

void game_resume_hook() {}

void game_reset_state()
{
    menu_bar_over_full_screen = 0;
    replay_frame_dump = frame_dump = alternative_cockpit = throttle_axis_on = 0;
    use_hat = 1;
    hit_flash_fog = 1;
    shapes_one_folder = developer_quick_start = 0;
    for (Replay_queue_entry& e : replay_queue)
        e = Replay_queue_entry{};
    replay_queue_count = 0;
    std::snprintf(frontend_world_file, sizeof frontend_world_file, "gui.dat");
    single_step_mode = step_count = step_clock = 0;
    replay_frame_finished = replay_record_frame = 0;
    lighting_gamma = 0.7f;
    coloured_lighting = 0;
    data_spath = save_spath = working_spath = film_spath = sample_folder = nullptr;
    user_root = install_root = nullptr;
    engine_current_path = nullptr;
    start_folder.clear();
    dispatch_reset_state();
    levelframe_reset_state();
    frontend_reset_state();
    settings = Game_settings{};
    gamedef_reset_state();
    gameinfo_reset_state();
    reset_game_vars();
    netgame_reset_state();
    netrep_reset_state();
}
