// What the world objects read of the game shell: the frame's motion step, the
// environment of the view, the view border, the player's craft, the
// look-around angles and the view's render hook, the craft settings the
// moving objects clamp by, and a table of the shell's services.
//
// The services are a table of functions that the game shell (and the later
// modules of rooms, sounds, lights, animations and the cockpit) fill when they
// are set up; every slot may be empty, and an empty slot does nothing (or
// answers the neutral value given beside it), so the world objects run and are
// tested before those modules exist. Main thread only.
#pragma once

#include "core/fileio.h"
#include "core/symbol.h"

#include <cstdint>

struct sParam_block;
struct sShape;
struct GMatrix;
struct GElement;
struct GVector;
struct GAngles;

// Difficulty words of the world file's ":levels" lists.
enum Difficulty : std::int32_t {
    DIFFICULTY_NETWORKED = 0,
    DIFFICULTY_EASY = 1,
    DIFFICULTY_NORMAL = 2,
    DIFFICULTY_HARD = 3,
    DIFFICULTY_IMPOSSIBLE = 4,
};

// Environments of the view and the objects' environment masks.
constexpr std::int32_t ENV_INSIDE = 1;
constexpr std::int32_t ENV_SPACE = 2;
constexpr std::int32_t ENV_ALL = 3;

// Shape folder kinds of set_directories.
constexpr std::int32_t SHAPES_COMMON = 0;
constexpr std::int32_t SHAPES_LEVEL = 1;
constexpr std::int32_t SHAPES_FRONT_END = 3;

extern std::int32_t frame_step;           // 8 per hundredth of a second, 8..144
extern std::int32_t step_clock;           // running sum of frame_step (wraps)
extern std::int32_t current_environment;  // ENV_INSIDE or ENV_SPACE
extern std::int32_t view_border;          // 0..7 sixteenths of the screen
extern Object_id player_id;               // the player's craft, 0 none
extern std::int32_t view_angles[3];       // look-around pitch, heading, roll
extern std::int32_t shell_spare[3];       // kept by the controllers, read by nobody
extern std::int32_t net_game;             // a network game runs
extern std::int32_t net_start_requested;  // -N: the first frame starts a network game
// The shell's room check (the debug switch volume_room_check, 1 at start):
// while set, volumes and objects that have a room act only while their room
// is drawn.
extern std::int32_t& rooms_in_use;
extern std::int32_t net_player_count;     // entries of the network game's player table

// Settings of the player's craft that every moving object obeys.
extern std::int32_t absolute_maximum_velocity;  // 200 until the craft data say otherwise
extern std::int32_t robot_elasticity;           // 130, 0..256

using Render_hook = void (*)();
extern Render_hook view_render_hook;  // called after the view is drawn; none by default

struct Game_shell_links {
    // The difficulty of the current game (the player slot's ship-type word);
    // empty: DIFFICULTY_NORMAL.
    std::int32_t (*difficulty)();
    void (*progress_step)();
    void (*set_directories)(std::int32_t kind);
    void (*send_object_remove)(Object_id id);
    void (*size_window_to_screen)();
    void (*save_settings)();  // every setting written to the settings store
    // Sound registry and object sounds: a sound id (0 none) and a sound
    // started on an object, answering its sound-stage instance (0 none).
    std::int32_t (*find_or_add_sound)(const char* name);
    std::int32_t (*add_object_sound)(Object_id owner, std::int32_t sound, float volume, std::int32_t priority,
                             std::int32_t loops, std::int32_t fade_start, std::int32_t fade_end);
    // Room tracking: updates the object's room and second room.
    void (*track_object_room)(Object_id id, Object_id* room, Object_id* second_room);
    // The inertial cockpit's spring state, six floats.
    void (*cockpit_spring_get)(float state[6]);
    void (*cockpit_spring_set)(const float state[6]);
    // The ":light" key of a moving object: makes its light from the block.
    void (*attach_light)(Object_id owner, sParam_block* block);
    // Animation and morph records of moving objects (opaque here).
    void* (*attach_anim_list)(const char* name, Object_id owner);
    void (*free_object_anim)(void* anims);
    void (*free_morph)(void* morph);
    void (*save_anim)(void* anims, sfile* f);
    void* (*load_anim)(Object_id owner, sfile* f);
    void (*save_morph)(void* morph, sfile* f);
    void* (*load_morph)(Object_id owner, sfile* f);
    // Their replay items (record, and play back answering 0 on a bad item).
    void (*record_anim)(void* anims, Object_id owner, sfile* f);
    std::int32_t (*replay_anim)(void* anims, sfile* f);
    void (*record_morph)(void* morph, sfile* f);
    std::int32_t (*replay_morph)(void* morph, sfile* f);
    // setanim (0 for a bad slot) and the queries of ANIM_QUERY_* (-1 none).
    std::int32_t (*set_anim)(void* anims, std::int32_t slot, std::int32_t start_now, std::int32_t restart);
    std::int32_t (*anim_query)(void* anims, std::int32_t query, std::int32_t frame);
    // The draw parts: the animation's, answering 1 when it built the node
    // (the animation runs), and the morph's.
    std::int32_t (*draw_anim)(void* anims, Object_id owner);
    void (*draw_morph)(void* morph, Object_id owner, std::int32_t reset_matches);
    // Flag words of the craft family: the object's `alerts` or `booster`
    // word, null for an object that is no craft.
    std::int32_t* (*craft_alerts)(Object_id id);
    std::int32_t* (*craft_booster)(Object_id id);
    // The network game's full-state record of an object (to every player).
    void (*send_object_create)(Object_id id);
    // A teleport effect at the point facing the angles, announced to the
    // network; 0 when it could not be made.
    std::int32_t (*spawn_teleport_effect)(const GVector* at, const GAngles* angles);
    // Empties the player craft's pursuit trail (robots stop following it).
    void (*clear_pursuit_list)();
    // Set when a control zone ends the network game (the network frame reads it).
    void (*net_quit)();
    // A sound played on an object (owner 0: not positional), passed to the
    // other players when player is 0 or more; answers the instance, 0 none.
    std::int32_t (*play_net_sound)(std::int32_t player, std::int32_t sound, Object_id owner, float volume,
                                   Object_id position, std::int32_t loops);
    // An explosion at pos; announce passes it to the other players, and an
    // unrecorded one stays out of a replay being recorded.
    Object_id (*new_explosion)(const GVector* pos, const GVector* velocity, std::int32_t size, std::int32_t kind,
                               std::int32_t announce, std::int32_t unrecorded);
    // Breaks a render node's polygons into debris owned by owner.
    std::int32_t (*shatter_shape_nodes)(GElement* node, std::int32_t speed, std::int32_t spin, std::int32_t life,
                                        Object_id owner);
    // The two Robgravity volumes on the faces of a shape (consecutive ids):
    // answers the first.
    Object_id (*create_robgravity_volumes)(Object_id object, const GMatrix* matrix, const sShape* shape,
                                           std::int32_t depth);
    // The message and numbers of a "pickups.dat" entry (stops on a missing name).
    void (*find_pickup_table)(const char* name, sSymbol** message, std::int32_t* first, std::int32_t* second);
    // Damps a vector in place by the frame time (proportional and absolute factors).
    void (*damp_motion)(GVector* v, std::int32_t proportional, std::int32_t absolute);
    // The named blast from an object, damaging what it reaches.
    void (*apply_blast)(Object_id from, const char* blast);
    void (*forget_object_update)(Object_id id);
    // The network game's HUD (fixed cameras show it in a network game).
    void (*draw_net_hud)();
    // Opens the network game's quit prompt (the craft's `escape_hit`).
    void (*net_quit_prompt)();
};
enum Anim_query : std::int32_t {
    ANIM_QUERY_FRAME = 0,
    ANIM_QUERY_SET_FRAME = 1,
    ANIM_QUERY_CURRENT = 2,
    ANIM_QUERY_NEXT = 3,
};
extern Game_shell_links shell_links;

// Calls through the table, each safe while its slot is empty (the shell's own
// progress_step, set_directories and send_object_remove fill the slots).
std::int32_t current_difficulty();
void shell_progress_step();
void shell_set_directories(std::int32_t kind);
void shell_send_object_remove(Object_id id);
std::int32_t shell_play_net_sound(std::int32_t sound, Object_id owner, float volume);
// The same played on this machine only: nothing goes to the other players.
std::int32_t shell_play_local_sound(std::int32_t sound, Object_id owner, float volume);

// Back to the values of a new game (the tests use it between cases).
void reset_game_vars();
