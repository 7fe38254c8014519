// What the world objects and the actors read of the game's play state: the
// dispatcher's selection and world, the level's flags, the controls' inputs
// and the craft constants, and the option flags of the command line. The
// shell writes them (its frames, the dispatcher, the command bindings, the
// set-up); the objects below it read them and set the few that they report
// (a craft's death, a choice in the front end). Main thread only.
#pragma once

#include <cstdint>

// What a frame of the dispatcher does next.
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

// The dispatcher's state.
extern std::int32_t current_selection;  // START_GAME at program start
extern std::int32_t current_world, previous_world;
extern std::int32_t saved_flag;
extern std::int32_t chosen_save_slot;
extern std::int32_t replay_episode;

// The level's flags.
extern std::int32_t controls_frozen, steering_frozen;  // the commands read them
extern std::int32_t player_dead;       // set by the craft when it is destroyed
extern std::int32_t death_timer;       // hundredths since death, 0 not started
extern std::int32_t break_up_done;
extern std::int32_t game_over;
extern std::int32_t level_loaded;      // set by load_episode_level
extern std::int32_t level_start_counter;

// The selection the front end asks for: ENTER_GUI while the player stays;
// set by the front-end craft when the player triggers a choice.
extern std::int32_t frontend_result;

// The command bindings' inputs, which the level frame and the craft turn into motion.
extern std::int32_t strafe_bits;  // 1 up, 2 down, 4 left, 8 right; cleared by the frame
extern std::int32_t yaw_left_in, yaw_right_in, pitch_key_in;
extern std::int32_t rclock_in, raclock_in;
extern std::int32_t joystrafe_held, look_around_held, roll_held;
extern std::int32_t zoom_timer;
extern std::uint32_t last_taunt_clock;
extern bool taunt_played;  // a taunt was played since the controls were reset
extern std::int32_t volume_room_check;  // 1 at start
extern std::int32_t hat_angle;          // the hat's direction, -1 centred
extern std::int32_t control_z, control_x, control_r, control_t;  // the four bound axes

// The craft constants the handlers read ("player.dat"; these are the defaults).
struct Player_constants {
    std::int32_t thrust = 600, yaw = 80, pitch = 80, roll = 80;
    std::int32_t vulnerable = 1;
    // The analog response (the steering module).
    std::int32_t joy_sensitivity = 64, joy_deadzone = 1000;
    std::int32_t thrust_deadzone = 10000, rudder_deadzone = 10000;
    std::int32_t strafe_mul = 8, strafe_div = 8;
};
extern Player_constants player_constants;

// Option flags of the command line (0 at start unless said).
extern std::int32_t alternative_cockpit;  // -A
extern std::int32_t throttle_axis_on;     // -At
extern std::int32_t use_hat;              // -H toggles; "coolie_hat"
extern std::int32_t shapes_one_folder;    // -kd
