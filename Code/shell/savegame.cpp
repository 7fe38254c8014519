// Save games (see savegame.h).

#include "Code/shell/savegame.h"
#include "Code/objects/slots.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "Code/actors/droidgen.h"
#include "Code/objects/gamectrl.h"
#include "Code/objects/gamedef.h"
#include "Code/objects/k_anim.h"
#include "Code/objects/notices.h"
#include "Code/objects/objlists.h"
#include "Code/objects/room.h"
#include "Code/shell/controls.h"
#include "Code/shell/dispatch.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/levelframe.h"
#include "Code/shell/screens.h"
#include "Code/shell/settings.h"
#include "core/fileio.h"
#include "core/list.h"
#include "core/stop.h"
#include "framework/app_loop.h"
#include "platform/strings.h"
#include "platform/window.h"
#include "Sstage/sjournal.h"
#include "Sstage/sstage.h"
#include "World/base.h"
#include "World/class.h"
#include "World/objfile.h"
#include "World/replay.h"
#include "World/shape.h"

Savegame_message_box savegame_message_box = [](const char* caption, const char* text) {
    plat_message_box(caption, text, Plat_box::error);
};

std::int32_t recording_on = 0;
char last_record_sav[REPLAY_FILE_NAME_MAX + 1] = "";
// The rules file's message a good save shows on the craft's message lines.
constexpr std::int32_t MESSAGE_GAME_SAVED = 3007;

std::int32_t chosen_replay = 0;
std::int32_t replay_round_robin = 0;
std::int32_t play_last_recording = 0;
std::int32_t replay_entry_flag = 0;
std::int32_t replayed_frames = 0;

Savegame_progress savegame_progress = {loading_screen_begin, loading_screen_end};

namespace {

Replay_names last_record;
std::string playing_replay;  // the frame stream of the replay started last
std::string playing_journal;  // and its sound journal
std::int32_t last_played_frame = 0;  // its frame played last, 0 before the first

#define H(...) SHELL_HOOK(__VA_ARGS__)

constexpr const char* GAME_INFO_FILE = "game.inf";

void save_trace(const char* format, const char* name) { std::fprintf(stderr, format, name); }

void save_missing_notice()
{
    savegame_message_box("Korvastel", library_text(SAVE_MISSING_TEXT, 255).c_str());
}

// A save that failed kept the old one; the player is told on screen.
void save_failed_notice(const char* name)
{
    notice_post("The game was NOT saved: %s could not be written. The old save is kept.", name);
}

void save_refused_notice(const char* name, const char* why)
{
    char text[256];
    std::snprintf(text, sizeof text, "The saved game %s cannot be loaded: %s.", name, why);
    std::fprintf(stderr, "%s\n", text);
    savegame_message_box("Korvastel", text);
}

bool save_exists(const char* name)
{
    sfile* f = save_spath ? sfopen(save_spath, name, "rb") : nullptr;
    if (!f)
        return false;
    sfclose(f);
    return true;
}

// The objects an objects data file holds (its records that name a class,
// each at the start of a line), not its capacity: the loading bar's total.
std::int32_t objects_file_entries(const spath* folder, const char* name)
{
    sfile* f = folder ? sfopen(folder, name, "rb") : nullptr;
    if (!f)
        return 0;
    std::int32_t n = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f->stream)) {
        int id = 0;
        char word[32] = "";
        if (line[0] == '(' && std::sscanf(line, "(%d %31s", &id, word) == 2 && find_class(word))
            ++n;
        // The rest of a line longer than the buffer is no record's start.
        while (!std::strchr(line, '\n') && std::fgets(line, sizeof line, f->stream)) {
        }
    }
    sfclose(f);
    return n;
}

// Kills every volume. A head that the kill does not take off the list (an id
// already dead, or not a volume) is unlinked here, so the walk always ends.
void kill_volumes()
{
    if (!volumes_list)
        return;
    while (volumes_list->next != volumes_list) {
        sList_node* head = volumes_list->next;
        const auto id = static_cast<Object_id>(head->data);
        send_msg0(id, engine_sel.kill);
        if (volumes_list->next == head && head->data == static_cast<std::uintptr_t>(id))
            list_unlink(head);
    }
}

// 1 when the rules hold level l of episode e and the episode is not a network one.
bool single_player_level(std::int64_t e, std::int64_t l)
{
    return e >= 1 && e <= episode_count() && !episode_is_network(std::int32_t(e)) && l >= 1 &&
           l <= episode_level_count(std::int32_t(e));
}

// Why a state file cannot be loaded whole, or "" when it can: it must read
// through and hold a game controller (the dispatcher takes the controllers
// again from the file).
std::string state_file_fault(const spath* folder, const char* name)
{
    const Objects_file_check check = check_objects_file(folder, name);
    if (!check.fault.empty())
        return check.fault;
    const auto controllers = check.records.find(gamectrl_class);
    if (!gamectrl_class || controllers == check.records.end() || controllers->second < 1)
        return "holds no game controller";
    return "";
}

// Why a file of the current folder is unfit to play, or "" (it opens and,
// when asked, is not empty).
std::string replay_file_fault(const char* name, bool needs_bytes)
{
    sfile* f = sfopen(current_dir_path, name, "rb");
    if (!f)
        return std::string(name) + " is missing or cannot be read";
    const bool empty = std::fgetc(f->stream) == EOF;
    sfclose(f);
    return needs_bytes && empty ? std::string(name) + " is empty" : "";
}

// A file of one or two numbers in the current folder; the count read.
int read_numbers(const char* name, std::int64_t* first, std::int64_t* second)
{
    sfile* f = sfopen(current_dir_path, name, "rb");
    if (!f)
        return 0;
    const int got = second ? std::fscanf(f->stream, "%" SCNd64 " %" SCNd64, first, second)
                           : std::fscanf(f->stream, "%" SCNd64, first);
    sfclose(f);
    return got < 0 ? 0 : got;
}

void remove_dead_play_ids()
{
    if (lights_list)
        prune_dead_ids(lights_list);
    if (collvols_list)
        prune_dead_ids(collvols_list);
}

}  // namespace

std::int32_t save_name(std::int32_t slot, char (&out)[SAVE_NAME_SIZE])
{
    out[0] = '\0';
    if (slot >= 1 && slot <= 8) {
        std::snprintf(out, sizeof out, "save%d.sav", slot);
        return 1;
    }
    if (slot == GAMEINFO_QUICK_SAVE) {
        std::snprintf(out, sizeof out, "temp.sav");
        return 1;
    }
    return 0;
}

std::int32_t save_state_file(const char* name)
{
    return save_spath && save_objects_file(save_spath, name) ? 1 : 0;
}

namespace {

// A state file names each object's shape but not the folder it came from, so
// a load looks in every shape folder, the level's first; the folders in use
// before come back afterwards.
class Every_shape_folder {
public:
    Every_shape_folder() : old_shapes_(shape_dir()), old_textures_(shape_texture_dir())
    {
        for (const std::int32_t kind : {SHAPES_LEVEL, SHAPES_COMMON, 2, 4, SHAPES_FRONT_END}) {
            shell_set_directories(kind);
            add(&shapes_, shape_dir());
            add(&textures_, shape_texture_dir());
        }
        set_shape_dir(shapes_.roots.empty() ? old_shapes_ : &shapes_);
        set_shape_texture_dir(textures_.roots.empty() ? old_textures_ : &textures_);
    }
    ~Every_shape_folder()
    {
        set_shape_dir(old_shapes_);
        set_shape_texture_dir(old_textures_);
    }
    Every_shape_folder(const Every_shape_folder&) = delete;
    Every_shape_folder& operator=(const Every_shape_folder&) = delete;

private:
    static void add(spath* all, const spath* one)
    {
        if (!one)
            return;
        for (const char* root : one->roots) {
            const std::string full = std::string(root) + one->directory;
            if (std::none_of(all->roots.begin(), all->roots.end(), [&](const char* r) { return full == r; }))
                if (const char* folder = new_dir_string(one->directory, root))
                    all->roots.push_back(folder);
        }
    }
    spath* old_shapes_;
    spath* old_textures_;
    spath shapes_{}, textures_{};
};

// The controllers outlive every reset, whatever first dynamic id the file
// records: none in a file the quick start wrote (which marks only the two
// controllers as lasting), or one below them in a damaged file.
Object_id first_id_past_controllers()
{
    return std::max(H(listed_controller, 0), H(listed_controller, 1)) + 1;
}

}  // namespace

std::int32_t load_state_file(const char* name, std::int32_t from_replay)
{
    const Every_shape_folder every_shape_folder;
    sList_node* list = list_new();
    kill_volumes();
    const Object_id old_first = object_first_dynamic();
    set_object_first_dynamic(1);
    H(world_kill_all);
    H(destroy_dynamic_objects);
    release_deferred_shapes();
    clear_world_lists();

    // The bar counts the objects the file names, where it is read.
    const spath* folder = from_replay ? current_dir_path : save_spath;
    savegame_progress.begin(objects_file_entries(folder, name));
    use_world_list(list);
    // A file the dry check passed may still be damaged where an object's own
    // items are read: that answers 0 here, not a stop; a shape it names that
    // is not there (a save of another data set) leaves its object without it.
    std::string fault;
    int result = 0;
    if (folder) {
        const Shape_finds_forgiving forgiving;
        result = try_load_objects_file(folder, name, &fault);
    }
    // Each object attached itself as it was read; a generator's robots wait out of the world.
    put_out_held_robots();
    // The objects attach to this list as they are read; the lists that count
    // come back with the controllers (switch_sim_vars), so it goes.
    use_world_list(nullptr);
    list_free(list);
    savegame_progress.end();

    if (developer_quick_start)
        set_object_first_dynamic(old_first);
    else
        set_object_first_dynamic(std::max(Object_id(send_msg0(gui_controller, getsym("set_reset_base"))),
                                          first_id_past_controllers()));
    free_anim_cache();
    return result;
}

std::int32_t run_load_game()
{
    if (H(replay_active))
        return current_world;
    char name[SAVE_NAME_SIZE];
    if (!save_name(chosen_save_slot, name))
        return ENTER_GUI;
    finish_slot_commits();  // a save that was killed before its renames
    if (!save_exists(name)) {
        save_missing_notice();
        return current_world;
    }
    // The slot is checked whole before anything of the game being played
    // goes: a refused one leaves that game as it was.
    const sGameinfo playing = *get_game_info(0);
    const bool table_read = read_game_info(GAME_INFO_FILE);
    *get_game_info(0) = playing;
    if (!table_read) {
        save_refused_notice(name, "the saved games' table game.inf is damaged");
        return current_world;
    }
    sGameinfo* slot = get_game_info(chosen_save_slot);
    if (!slot || !slot->used) {
        save_missing_notice();
        return current_world;
    }
    if (!(slot->episode == 0 && slot->level == 0) && !single_player_level(slot->episode, slot->level)) {
        char why[96];
        std::snprintf(why, sizeof why, "it names episode %u level %u, which the game does not have", slot->episode,
                      slot->level);
        save_refused_notice(name, why);
        return current_world;
    }
    if (const std::string fault = state_file_fault(save_spath, name); !fault.empty()) {
        save_refused_notice(name, ("its state file " + fault).c_str());
        return current_world;
    }
    *get_game_info(0) = *slot;

    H(world_reset);
    H(clear_screens);
    replay_episode = 0;
    H(show_picture, "load.sur");
    const bool from_front_end = current_world == WORLD_GUI;
    // Damaged past what the check sees (in an object's record, or a room's
    // exclusion naming what the level lacks), after the world went: the
    // front end made afresh, with word of why.
    const auto refused_after_the_world_went = [name] {
        start_first_game();
        pending_request = 0;
        char why[SAVE_NAME_SIZE + 96];
        std::snprintf(why, sizeof why, "The saved game %s could not be loaded: its state file is damaged.", name);
        savegame_message_box("Korvastel", why);
        return dispatch_start_afresh();
    };
    if (!load_state_file(name, 0))
        return refused_after_the_world_went();

    H(clear_screen);
    H(present);
    // The state file makes the two controllers again; one without them
    // leaves the world without its lists. (Only where the controllers are
    // listed, as the game's binding does: a shell without them keeps its own.)
    if (!dispatch_retake_controllers() && shell_hooks.listed_controller)
        return refused_after_the_world_went();
    switch_sim_vars(WORLD_NONE, WORLD_SIM);
    remove_dead_play_ids();
    mark_list_members();
    previous_world = WORLD_GUI;
    current_world = WORLD_SIM;
    in_game = saved_flag = 1;
    H(recreate_player, 0, 1);
    H(setup_sim_controls);
    if (!room_exclude_fault().empty())
        return refused_after_the_world_went();
    H(force_textures);
    reset_overlay_state();
    if (control_links.update_menus)
        control_links.update_menus();
    // The front end's track ends here; a level's plays on.
    if (H(music_mode_set)) {
        if (from_front_end)
            H(music_stop);
        H(music_reapply);
    }
    return ENTER_SIM;
}

namespace {

constexpr const char* NEW_SUFFIX = ".new";
constexpr const char* COMMIT_SUFFIX = ".commit";

std::string save_folder() { return save_spath ? save_spath->directory : ""; }

bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Writes the slot's state file and game.inf as one: both whole beside their
// names first, then the marker that says so, then the renames. 1 when the
// slot is in place; the name of the file that failed otherwise.
std::int32_t write_slot(const char* state, const char** failed)
{
    const std::string new_state = std::string(state) + NEW_SUFFIX;
    const std::string new_table = std::string(GAME_INFO_FILE) + NEW_SUFFIX;
    *failed = state;
    if (!save_state_file(new_state.c_str()))
        return 0;
    *failed = GAME_INFO_FILE;
    if (!write_game_info(new_table.c_str()))
        return 0;
    const std::string marker = std::string(state) + COMMIT_SUFFIX;
    sfile* f = sfopen(save_spath, marker.c_str(), "w");
    if (!f)
        return 0;
    std::fprintf(f->stream, "%s\n%s\n", state, GAME_INFO_FILE);
    if (!sfclose(f))
        return 0;
    std::string stuck;
    if (finish_slot_commits(&stuck) >= 1 && stuck.empty()) {
        *failed = nullptr;
        return 1;
    }
    *failed = stuck == state ? state : GAME_INFO_FILE;
    return 0;
}

// The game in play into save slot `slot`, its state file and the slot table
// as one; false when either could not be written (the old slot stands, and
// *failed names the file).
bool write_save_slot(std::int32_t slot, const char** failed)
{
    char name[SAVE_NAME_SIZE];
    *failed = nullptr;
    if (!save_name(slot, name))
        return false;
    const Object_id controller = current_world == WORLD_GUI ? gui_controller : sim_controller;
    H(controller_send, controller, CTRL_GET_VARS);
    if (collvols_list)
        prune_dead_ids(collvols_list);
    sGameinfo* record = get_game_info(slot);
    const sGameinfo old_record = *record;
    *record = *get_game_info(0);
    if (!write_slot(name, failed)) {
        *record = old_record;
        if (!*failed)
            *failed = GAME_INFO_FILE;
        static std::string failed_name;
        failed_name = *failed;  // write_slot may name the local buffer
        *failed = failed_name.c_str();
        finish_slot_commits();
        return false;
    }
    return true;
}

// A replay asked for during a game in play (its key) keeps that game: it is
// quick-saved first, and the replay's end loads it again (the resume flag).
void quick_save_before_replay()
{
    if (replay_resume_flag || current_world != WORLD_SIM || !in_game || player_dead)
        return;
    const char* failed = nullptr;
    replay_resume_flag = write_save_slot(GAMEINFO_QUICK_SAVE, &failed) ? 1 : 0;
    if (!replay_resume_flag)
        save_failed_notice(failed);
}

}  // namespace

std::int32_t finish_slot_commits(std::string* failed)
{
    namespace fs = std::filesystem;
    const std::string folder = save_folder();
    if (folder.empty())
        return 0;
    std::error_code error;
    std::vector<std::string> markers, pending;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, error)) {
        const std::string name = e.path().filename().string();
        if (ends_with(name, COMMIT_SUFFIX))
            markers.push_back(name);
        else if (ends_with(name, NEW_SUFFIX))
            pending.push_back(name);
    }
    std::int32_t finished = 0;
    for (const std::string& marker : markers) {
        // The marker names the files of its slot, one a line.
        std::ifstream in(folder + marker);
        std::string name;
        bool ok = true;
        while (std::getline(in, name)) {
            while (!name.empty() && (name.back() == '\r' || name.back() == ' '))
                name.pop_back();
            if (name.empty() || name.find('/') != std::string::npos || name[0] == '.')
                continue;
            if (fs::exists(folder + name + NEW_SUFFIX, error))
                fs::rename(folder + name + NEW_SUFFIX, folder + name, error);
            if (error && failed && failed->empty())
                *failed = name;
            ok = ok && !error;
        }
        in.close();
        if (ok && fs::remove(folder + marker, error))
            ++finished;
    }
    // What no marker names was never complete: the old files stand.
    for (const std::string& name : pending)
        fs::remove(folder + name, error);
    return finished;
}

std::int32_t run_save_game(std::int32_t then_sim)
{
    const std::int32_t after = then_sim ? ENTER_SIM : current_world;
    if (current_world == WORLD_NET) {
        save_trace("%s", "Network games are not saved\n");
        return current_world;
    }
    if (!in_game || H(replay_active))
        return current_world;
    const char* failed = nullptr;
    if (!write_save_slot(chosen_save_slot, &failed)) {
        save_failed_notice(failed);
        return after;
    }
    last_save_slot = chosen_save_slot;
    write_registry_number("Options", "Last_save", chosen_save_slot);
    settings.last_save = chosen_save_slot;  // the quick save and load keys use it from now on
    saved_flag = 1;
    if (current_world == WORLD_SIM && player_id)
        send_msg2(player_id, getsym("display_message"), 0, MESSAGE_GAME_SAVED);
    else if (chosen_save_slot == GAMEINFO_QUICK_SAVE)
        notice_post("Game saved (quick save).");
    else
        notice_post("Game saved in slot %d.", chosen_save_slot);
    return after;
}

std::int32_t replay_companion(const char* sav, const char* ext, char (&out)[REPLAY_FILE_NAME_MAX + 1])
{
    out[0] = '\0';
    const std::size_t n = sav ? std::strlen(sav) : 0;
    if (n < 5 || n > static_cast<std::size_t>(REPLAY_FILE_NAME_MAX) || std::strlen(ext) != 3)
        return 0;
    std::memcpy(out, sav, n - 3);
    std::memcpy(out + n - 3, ext, 4);
    return 1;
}

std::int32_t start_video_record(const char* sav, const char* rpl, const char* dat, std::string* failed)
{
    replay_record_frame = 1;
    const std::size_t rpl_length = rpl ? std::strlen(rpl) : 0;
    char gin[REPLAY_FILE_NAME_MAX + 1];
    const auto fail = [failed](const char* name) {
        if (failed)
            *failed = name ? name : "";
        return 0;
    };
    if (rpl_length < 5 || rpl_length > 16 || !replay_companion(sav, "gin", gin))
        return fail(rpl);
    sfile* f = sfopen(current_dir_path, gin, "w");
    if (!f)
        return fail(gin);
    const sGameinfo* g = get_game_info(0);
    std::fprintf(f->stream, "\t%u %u\n", g->episode, g->level);
    if (!sfclose(f))
        return fail(gin);
    if (!save_objects_file_cwd(sav))
        return fail(sav);
    if (!video_open_record(rpl))
        return fail(rpl);
    sstage_stop_journal();
    sstage_start_record(current_dir_path, dat);
    std::snprintf(last_record_sav, sizeof last_record_sav, "%s", sav);
    last_record = {rpl, sav, dat ? dat : ""};
    replay_frame_finished = 0;
    recording_on = video_record_frame_start(1);
    replay_record_frame = 2;
    return recording_on;
}

void do_stop()
{
    recording_on = 0;
    if (!replay_recording)
        return;
    char hwm[REPLAY_FILE_NAME_MAX + 1];
    sfile* f = replay_companion(last_record_sav, "hwm", hwm) ? sfopen(current_dir_path, hwm, "w") : nullptr;
    if (f) {
        std::fprintf(f->stream, "%d", set_reserved_id_base(0));
        if (sfclose(f))
            return;
    }
    // Without its mark the replay still plays (a mark of 0 is made up then).
    save_trace("do_stop couldnt write file %s\n", hwm);
}

std::int32_t replay_id_mark(std::int32_t mark)
{
    std::int64_t m = mark == 0 ? std::int64_t{set_reserved_id_base(0)} + REPLAY_HWM_ROOM : mark;
    const std::int64_t low = std::int64_t{object_highest_id()} + 1, high = OBJECTS_FILE_MAX_CAPACITY;
    if (m < low)
        m = low;
    if (m > high)
        m = std::max(low, high);
    return static_cast<std::int32_t>(m);
}

std::string replay_fault(const char* sav, const char* rpl, const char* dat)
{
    char gin[REPLAY_FILE_NAME_MAX + 1], hwm[REPLAY_FILE_NAME_MAX + 1];
    if (!rpl || !replay_companion(sav, "gin", gin) || !replay_companion(sav, "hwm", hwm))
        return "its starting-state name is not a replay's";
    for (const char* name : {rpl, sav, dat, static_cast<const char*>(gin), static_cast<const char*>(hwm)})
        if (std::string fault = name ? replay_file_fault(name, name == rpl) : ""; !fault.empty())
            return fault;
    std::int64_t episode = 0, level = 0;
    if (read_numbers(gin, &episode, &level) != 2)
        return std::string(gin) + " holds no episode and level";
    if (!single_player_level(episode, level)) {
        char why[REPLAY_FILE_NAME_MAX + 96];
        std::snprintf(why, sizeof why, "%s names episode %" PRId64 " level %" PRId64 ": no level to replay",
                      gin, episode, level);
        return why;
    }
    std::int64_t mark = 0;
    if (read_numbers(hwm, &mark, nullptr) != 1)
        return std::string(hwm) + " holds no id mark";
    if (const std::string fault = state_file_fault(current_dir_path, sav); !fault.empty())
        return std::string(sav) + " " + fault;
    // The sound journal is read through as its replay would read it: a
    // record the replay would stop at refuses the replay before it starts.
    std::uint32_t whole_frames = 0;
    if (dat && !sstage_check_journal(current_dir_path, dat, &whole_frames))
        return "its sound journal " + std::string(dat) + " is damaged after frame " + std::to_string(whole_frames);
    return "";
}

std::int32_t start_video_replay(const char* sav, const char* rpl, const char* dat)
{
    H(show_picture, "load.sur");
    // Without its sound journal a replay plays silent.
    if (const std::string fault = replay_fault(sav, rpl, nullptr); !fault.empty()) {
        notice_post("Replay %s refused: %s.", rpl ? rpl : "", fault.c_str());
        return 0;
    }
    char gin[REPLAY_FILE_NAME_MAX + 1], hwm[REPLAY_FILE_NAME_MAX + 1];
    replay_companion(sav, "gin", gin);
    replay_companion(sav, "hwm", hwm);
    std::int64_t episode = 0, level = 0;
    read_numbers(gin, &episode, &level);
    replay_episode = static_cast<std::int32_t>(episode);
    if (!load_state_file(sav, 1))
        return 0;
    H(clear_screen);
    H(present);

    std::int64_t mark = 0;
    read_numbers(hwm, &mark, nullptr);
    set_reserved_id_base(replay_id_mark(static_cast<std::int32_t>(std::clamp<std::int64_t>(mark, INT32_MIN, INT32_MAX))));
    // From here on the objects the playback makes itself (before its first
    // frame too) take ids from the mark, never one the replay creates.
    set_reserved_id_mode(1);

    recording_on = 1;
    app_reset_clock();
    sstage_stop_journal();
    sstage_free_all();
    sstage_update_replay();
    sstage_start_replay(current_dir_path, dat);
    playing_replay = rpl;
    playing_journal = dat ? dat : "";
    last_played_frame = 0;
    return video_open_replay(rpl) ? 1 : 0;
}

std::int32_t play_replay_frame()
{
    // A sound journal that went bad (read before the frame) ends the replay
    // as damaged frames do: what it would play next is not to be trusted.
    if (sstage_journal_damaged()) {
        notice_post("Replay %s stopped: its sound journal %s is damaged after frame %d.", playing_replay.c_str(),
                    playing_journal.c_str(), last_played_frame);
        sstage_stop_journal();
        video_close();
        return 0;
    }
    const std::int32_t frame = video_replay_frame();
    if (frame < 1 && *video_replay_damage())
        notice_post("Replay %s stopped: %s.", playing_replay.c_str(), video_replay_damage());
    if (frame > 0)
        last_played_frame = frame;
    return frame;
}

Replay_names next_replay_names()
{
    if (replay_queue_count > 0) {
        std::int32_t index;
        if (chosen_replay > 0 && chosen_replay <= replay_queue_count) {
            index = chosen_replay - 1;
        } else {
            index = replay_round_robin % replay_queue_count;
            replay_round_robin = (index + 1) % replay_queue_count;
        }
        const Replay_queue_entry& e = replay_queue[index];
        replay_entry_flag = e.upper;
        return {e.rpl, e.sav, e.dat};
    }
    if (play_last_recording)
        return last_record;
    return {"Replay.rpl", "Replay.sav", "Replay.dat"};
}

std::int32_t replay_queue_left()
{
    return static_cast<std::int32_t>(replay_queue_count > 0 && chosen_replay == 0 && replay_round_robin != 0);
}

std::int32_t run_replay_load()
{
    const bool after_a_replay = replayed_frames > 0;  // the next of queued replays
    replayed_frames = 0;
    if (H(replay_active))
        return current_world;
    const Replay_names n = next_replay_names();
    if (n.rpl.empty() || n.sav.empty() || n.dat.empty())
        return ENTER_SIM;
    // The replay is checked whole before the world goes; a refused one says
    // why. Without one of its three files the game goes on as it was.
    const std::string fault = replay_fault(n.sav.c_str(), n.rpl.c_str(), n.dat.c_str());
    if (!fault.empty())
        notice_post("Replay %s refused: %s.", n.rpl.c_str(), fault.c_str());
    for (const std::string* name : {&n.rpl, &n.sav, &n.dat})
        if (fault == *name + " is missing or cannot be read")
            return current_world;
    bool started = false;
    if (fault.empty()) {
        if (!after_a_replay)
            quick_save_before_replay();
        H(world_reset);
        H(clear_screens);
        replay_episode = 0;
        started = start_video_replay(n.sav.c_str(), n.rpl.c_str(), n.dat.c_str()) != 0;
    }
    if (started) {
        dispatch_retake_controllers();
        switch_sim_vars(WORLD_NONE, WORLD_SIM);
        remove_dead_play_ids();
        mark_list_members();
        previous_world = current_world;
        current_world = WORLD_SIM;
        H(recreate_player, 0, 0);
        H(setup_sim_controls);
        controls_frozen = steering_frozen = 1;  // a replay is not steered
        if (H(music_mode_set))
            H(music_reapply);
        return ENTER_SIM;
    }
    // Refused before anything was reset: a game in play goes on as it was.
    if (!fault.empty() && !replay_resume_flag && in_game && current_world == WORLD_SIM)
        return current_world;
    if (replay_resume_flag) {
        chosen_save_slot = GAMEINFO_QUICK_SAVE;
        chosen_replay = 0;
        replay_entry_flag = 0;
        replay_resume_flag = 0;  // as the level frame's end of a replay leaves it
        return LOAD;
    }
    // Without a quick save to go back to, a refused replay ends in a front
    // end made afresh (the world was reset, and a state file read in part has
    // taken every object with it): slot 0 is reset and no resume flag stays
    // behind (a later replay's end would load a quick save that was never made).
    start_first_game();
    pending_request = 0;
    replay_resume_flag = 0;
    savegame_message_box("Korvastel", "The replay could not be played: its files are damaged or from another game.");
    return dispatch_start_afresh();
}

void bind_savegame_hooks()
{
    BIND_SLOT(shell_hooks.replay_load = run_replay_load);
    BIND_SLOT(shell_hooks.load_game = run_load_game);
    BIND_SLOT(shell_hooks.save_game = run_save_game);
    BIND_SLOT(frame_hooks.replay_queue_left = replay_queue_left);
    // The record command: the default triple. A recording that cannot start
    // is said on screen, as a failed save is.
    BIND_SLOT(control_links.start_video_record = [] {
        std::string failed;
        if (!start_video_record("Replay.sav", "Replay.rpl", "Replay.dat", &failed))
            notice_post("The replay is NOT recorded: %s could not be written.", failed.c_str());
    });
}
