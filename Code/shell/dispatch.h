// The game state dispatcher: a small state machine that the frame hook runs
// once per frame. A selection says what the frame does (start the program,
// start a game, run the front end or the level, load, save, replay, the
// game-over and game-complete screens, end the program); every frame function
// answers the selection of the next frame. Other modules never switch state
// themselves: they post a request (pending_request), which the dispatcher
// takes at the start of its next run.
//
// The game keeps two worlds, the front end "GUI" and the level "SIM", each
// with its own Gamectrl controller; switch_sim_vars moves the globals of the
// world being left into its controller and those of the world being entered
// out of its own.
//
// What the dispatcher and the frames call of modules built elsewhere (the
// screens, the controls, the save games, the craft, the network game) goes
// through the table shell_hooks. An empty slot does nothing and answers 0;
// bind_engine_hooks() fills the slots the engine and this shell already
// serve, and each later module fills its own. The tests fill every slot with
// recorders. Main thread only.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "World/object.h"

enum Selection : std::int32_t {
    SWITCH_SIM = -1,
    NO_SELECTION = 0,
    START_GAME = 1,
    NEW_GAME = 2,
    NEW_NET_GAME = 3,
    REPLAY_LOAD = 4,
    REPLAY_END = 5,
    ENTER_GUI = 6,
    ENTER_SIM = 7,
    ENTER_NETWORK = 8,
    LOAD = 9,
    SAVE = 10,
    SAVE_THEN_SIM = 11,
    EXIT = 12,
    GAME_OVER = 13,
    GAME_COMPLETE = 14,
    FINAL_SCREEN = 15,
};

// Worlds: none, the front end, the level, the network level.
constexpr std::int32_t WORLD_NONE = 0;
constexpr std::int32_t WORLD_GUI = 6;
constexpr std::int32_t WORLD_SIM = 7;
constexpr std::int32_t WORLD_NET = 8;

// What a controller is asked to do.
enum Controller_op : std::int32_t { CTRL_GET_VARS, CTRL_SET_VARS, CTRL_INIT_LISTS, CTRL_RESET, CTRL_GET_RESET_BASE };

constexpr std::int32_t KEY_ESC = 27;
constexpr std::int32_t CREDITS_ROWS = 50;
constexpr std::int32_t CREDITS_ROW_CHARS = 48;
constexpr std::int32_t CREDITS_FRAME_MS = 100;

struct Screen_point {
    std::int32_t x, y;
};

struct Shell_hooks {
    // Worlds and objects.
    void (*world_reset)();
    void (*clear_screens)();
    void (*world_kill_all)();
    void (*destroy_dynamic_objects)();
    void (*mark_static_objects)();
    std::int32_t (*world_has_objects)();
    void (*switching_worlds)();  // `switching_worlds` to every object of the world list
    void (*flush_world_queues)();
    void (*kill_particles)();    // the Stardust objects and the liquid particles
    // Controllers: a new Gamectrl (0 when none could be made); a send.
    Object_id (*new_controller)();
    std::int32_t (*controller_send)(Object_id controller, Controller_op op);
    // After a load: the controllers of the file, GUI first (0 when missing).
    Object_id (*listed_controller)(std::int32_t index);
    // The frames.
    void (*sim_start)();
    std::int32_t (*sim_frame)();
    std::int32_t (*play_frame)();
    std::int32_t (*net_frame)();
    // Controls and menus.
    void (*setup_gui_controls)();
    void (*setup_sim_controls)();
    void (*setup_base_controls)();
    void (*load_save_slots)();
    void (*show_menu_bar)(std::int32_t on);
    // The player's craft.
    void (*recreate_player)(std::int32_t create, std::int32_t announce);
    void (*setup_cockpit)();
    void (*player_continued)();
    void (*player_setposn_zero)();
    std::int32_t (*player_exists)();
    std::int32_t (*player_hud_mode)();
    void (*set_player_hud_mode)(std::int32_t mode);
    // Replays, loads and saves: each of these answers the next selection.
    std::int32_t (*replay_active)();   // a replay is recorded or played
    std::int32_t (*replay_playing)();
    void (*end_recording)();           // journal stopped, recording finished, file closed
    std::int32_t (*replay_load)();
    std::int32_t (*load_game)();
    std::int32_t (*save_game)(std::int32_t then_sim);
    // Level loading (the level's world file from the data folder; 0 failed).
    std::int32_t (*load_level_file)(const char* name);
    void (*after_level_file)();  // anim cache, robnav, room exclusions, FORCE list, overlay reset
    void (*force_textures)();    // the level's FORCE list, after a load
    void (*build_room_neighbours)();
    void (*play_level_start_voice)();
    // Music.
    std::int32_t (*music_mode_set)();
    void (*music_reapply)();  // sets the CD music mode again
    void (*music_stop)();     // stops the CD track without its end-of-track callback
    void (*frontend_music)();
    // The network game.
    std::int32_t (*net_game_start)();
    void (*net_game_stop)();
    std::int32_t (*load_network_level)(const char* file, const char* net_file);
    // Screens (the screens module).
    void (*show_picture)(const char* name);       // both buffers
    void (*show_picture_once)(const char* name);
    void (*show_briefing)(std::int32_t episode, std::int32_t level);
    void (*progress_begin)(const char* world_file);
    void (*progress_end)();
    // Pictures, text and presenting for the closing screens. A picture that
    // cannot be loaded is null and is not drawn.
    void* (*load_picture)(const char* name);
    void (*free_picture)(void* picture);
    void (*draw_picture_fullscreen)(void* picture);
    void (*select_font)(const char* name);
    void (*draw_text)(std::int32_t x, std::int32_t y, const char* text);  // green
    void (*draw_text_centred)(std::int32_t y, const char* text);
    void (*draw_stars)(const Screen_point* points, std::int32_t count, std::int32_t white);
    void (*clear_screen)();
    void (*present)();
    void (*screen_size)(std::int32_t* width, std::int32_t* height);
    std::int32_t (*read_credits)(char rows[][CREDITS_ROW_CHARS], std::int32_t max_rows);
    // High scores and the cheat mark.
    std::int32_t (*hiscore_place)(std::uint32_t score);  // 0 no place
    void (*show_hiscore_table)(std::int32_t place);
    std::int32_t (*cheat_used)();
    void (*clear_cheat)();
    // Time and keys.
    std::uint32_t (*ticks)();
    void (*wait_ms)(std::uint32_t ms);
    std::int32_t (*typed_char)();  // 0 or -1 for none
    void (*flush_typed)();
    std::int32_t (*random)();
};
extern Shell_hooks shell_hooks;

// Calls a hook slot: an empty slot does nothing and answers 0.
template <typename R, typename... P, typename... A>
R call_hook(R (*f)(P...), A&&... a)
{
    if (f)
        return f(std::forward<A>(a)...);
    if constexpr (!std::is_void_v<R>)
        return R{};
}
#define SHELL_HOOK(name, ...) call_hook(shell_hooks.name __VA_OPT__(, ) __VA_ARGS__)

// Fills the slots that the engine and the built modules serve.
void bind_engine_hooks();

// The dispatcher's state.
extern std::int32_t current_selection;  // START_GAME at program start
extern std::int32_t current_world, previous_world;
extern std::int32_t saved_flag;
extern std::int32_t chosen_save_slot;
extern std::int32_t last_save_slot;
extern std::int32_t dispatch_profiling;  // the profiling switch, 0 or 1 (the sim_profiled command)
extern std::uint32_t final_score;
extern std::int32_t replay_episode;
extern Object_id gui_controller, sim_controller;
extern std::int32_t hud_mode_request, hud_mode_request_pending;
extern std::int32_t loading_flag;  // set while a level loads; the next frame of play clears it

void dispatch_selection();
std::int32_t switch_sim_vars(std::int32_t from, std::int32_t to);
void load_episode_level();
// The level reset, the level's load, the craft made again and the level
// world entered (a restart and the next level).
void enter_loaded_level();
// The high-score step of the game's end: the table with name entry at the
// score's place, unless a cheat was used; the cheat mark is cleared.
void offer_high_score(std::uint32_t score);
// After a load made the controllers again at the file's ids: takes the ids
// from the controllers list; 0 when either is missing.
std::int32_t dispatch_retake_controllers();
// Ends whatever a replay or load left half made: every object goes, the
// controllers are made again and the game starts over as at program start
// (the front end, or the quick start's level). Answers the next selection.
std::int32_t dispatch_start_afresh();

// Reads the credits file: the first token of each line (39 characters kept)
// into a row, at most max_rows rows; 0 rows when the file is missing.
struct spath;
std::int32_t read_credits_file(const spath* path, const char* name, char rows[][CREDITS_ROW_CHARS],
                               std::int32_t max_rows);

// The credits scroll position and rows (for the screens and the tests).
extern std::int32_t credits_scroll;
extern std::int32_t credits_row_count;

void dispatch_reset_state();  // the state at program start, the hooks emptied
