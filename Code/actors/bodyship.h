// The player's craft Bodyship: the one object the person at the keyboard
// flies. This module holds the class with its registration, fields, reset,
// state and replay lines, the craft constants of "player.dat", the creation
// of the player's craft and its re-binding by the shell. The flight and hits
// are in flight.cpp, the cockpit and 2D HUD in hud.cpp.
//
// The weapons live in a Weapon_state record that the weapon module owns: the
// craft keeps a pointer to it and reaches it through weapon_links, whose
// empty slots do nothing (no guns), so the craft flies before the weapons
// exist. Main thread only.
#pragma once

#include "Code/actors/ship.h"
#include "Code/objects/gameslots.h"
#include "Code/objects/slots.h"
#include "core/list.h"

#include <cstdint>

struct Weapon_state;

// The constants of "player.dat", at their defaults.
struct Bodyship_constants {
    std::int32_t thrust = 600, pitch = 80, roll = 80, yaw = 80, joy_sensitivity = 64;
    std::int32_t proportional_damping = 10, proportional_damping_outside = 12, proportional_damping_liquid = 15;
    std::int32_t abs_damping = 4, abs_damping_outside = 0, abs_damping_liquid = 7;
    std::int32_t proportional_damping_turn = 20, abs_damping_turn = 2;
    std::int32_t ald_pitch = 60, ald_roll = 65, ald_p_r = 6, ald_r_r = 10;
    std::int32_t strafe_mul = 8, strafe_div = 8;
    std::int32_t elasticity = 128, robot_elasticity = 130;
    std::int32_t vulnerable = 1;
    std::int32_t space_rev_mul = 16, space_rev_div = 32;
    std::int32_t recharge_rate = 60, link_max_length = 75, mass = 10;
    std::int32_t min_gun_res = 0, max_gun_res = 100, min_gun_val = 400, max_gun_val = 4000;
    std::int32_t min_push_res = 20, max_push_res = 250, min_push_val = 50, max_push_val = 500;
    std::int32_t min_twist_res = 100, max_twist_res = 1500, min_twist_val = 50, max_twist_val = 500;
    std::int32_t gun_mount_speed = 700, ray_delay = 4000, shotgun_extra_delay = 48;
    std::int32_t thrust_deadzone = 10000, rudder_deadzone = 10000, joy_deadzone = 1000;
    std::int32_t absolute_maximum_velocity = 200;
    std::int32_t pickup_speed_mul = 48, pickup_speed_div = 32;
};
extern Bodyship_constants bodyship_constants;

// Values derived from the constants for the weapons: the projectile re-check
// interval and the burst stagger (step units), the gun mount drop.
extern std::int32_t projectile_recheck_interval;  // 100
extern std::int32_t burst_stagger;                // 50
extern std::int32_t gun_mount_drop;               // GUN_MOUNT_SPEED

// Reads "player.dat" from the data folder. Keys missing from the file keep
// their values. Stops with "Could not open bodyship variables file %s \n %s",
// "Line %d of %s not understood:%s" (an unknown name, a name without a value,
// a zero divisor), "bodyship has no mass" (MASS 0 while a player exists) or
// "gun mount_speed cant be less than 2 centiseconds %d".
void read_bodyship_variables(const char* file_name = "player.dat");

constexpr int HUD_PARTS = 5;
constexpr int PURSUIT_MAX = 44;

struct sBodyship : sShip {
    std::int32_t unlweapons_on, defyg_on, unlshield_on, engoff_on;
    Weapon_state* weapons;  // the weapon module's, null without it
    Object_id pickup_target;
    std::int32_t pickup_timer;  // step units
    std::int32_t pickup_range;
    std::int32_t pickup_time;
    std::int32_t upgrade_flags;
    std::int32_t level_panel_value, level_panel_timer;
    std::int32_t message_timer, message_number;
    sGameinfo level_record;  // the player slot record shown by the level panel
    GVector momentum;  // 128 times the velocity
    std::int32_t ignore_gravity;
    Object_id guided_missile;
    Object_id robnav_node;
    sList_node* pursuit_list;  // navigation node ids, newest first
    std::int32_t pursuit_count;
    std::int32_t flash_on, flash_timer;
    Object_id detonatable;
    std::int32_t streak_timer;
    Object_id hud_parts[HUD_PARTS];
    std::int32_t alerts;  // bit 0: damage taken this frame
    std::int32_t homing_lock_time;
    Object_id homing_target_id;
};

extern sClass* bodyship_class;
extern sList_node* player_pursuit_list;
// The fog words of the hit flash (on, start, end, density, colour); the
// level frame fills the rest from the viewer's visuals and applies it.
extern View_visuals hit_flash_visuals;
// The fog words of the hit flash for the craft's flash timer (red fading to
// black over its 20 hundredths; off once the timer ran out or no flash runs).
void set_hit_flash_fog(const sBodyship* craft);

// The record the frame applies for the viewpoint: while the viewing craft's
// hit flash runs, its visuals with the flash's fog words; else r itself.
const View_visuals* frame_visuals(Object_id viewer, const View_visuals* r);

// What the craft asks of the weapon module; each slot may be empty.
struct Weapon_links {
    Weapon_state* (*init)(Object_id craft, Weapon_state* old);  // a fresh state (old one reused or freed)
    void (*free)(Weapon_state* ws);
    void (*enable_gun_row)(Weapon_state* ws, std::int32_t row, std::int32_t silent);
    void (*update)(Object_id craft, Weapon_state* ws);
    std::int32_t (*guided_out)(const Weapon_state* ws);
    void (*clear_guided_out)(Weapon_state* ws);
    void (*lose_gun)(Object_id craft, Weapon_state* ws, std::int32_t row);
    std::int32_t (*save)(const Weapon_state* ws, sfile* f);
    std::int32_t (*load)(Weapon_state* ws, sfile* f);  // 0 on a bad state
    void (*record)(const Weapon_state* ws, sfile* f);
    std::int32_t (*replay)(Weapon_state* ws, sfile* f);
    std::int32_t (*consumable)(const Weapon_state* ws, std::int32_t index);
    void (*set_consumable)(Weapon_state* ws, std::int32_t index, std::int32_t amount);
    void (*setup_cockpit)(Object_id craft, Weapon_state* ws);  // the guns of a level start
    void (*cloak_off)(Weapon_state* ws);  // the craft and the guns of its rows uncloaked, the switch off
};
extern Weapon_links weapon_links;

// The engine streaks of the particle module (a streak from one point to
// another, with its colours and its growth delay, life, spread growth and
// spread); none: no streaks.
using New_particle_line_hook = void (*)(Object_id owner, const GVector& from, const GVector& to,
                                        const sColour& start, const sColour& end, std::int32_t growth_delay,
                                        std::int32_t life, std::int32_t spread_growth, std::int32_t spread);
extern New_particle_line_hook new_particle_line_hook;
// The robots' navigation graph: the node nearest the craft into *node;
// answers whether it changed. None: no pursuit trail.
using Robnav_nearest_hook = std::int32_t (*)(Object_id craft, Object_id* node);
extern Robnav_nearest_hook robnav_nearest_hook;

sClass* define_bodyship_class();
// Fills the module's slots of the link tables (the actors binding step calls it).
void bind_bodyship_links();
sBodyship* bodyship_of(Object_id id);  // null unless the object is a Bodyship

// The player's craft at the position, with its light and list membership;
// 0 when it cannot be made.
Object_id new_player_ship(const GVector& position);
// Finds the craft named "player" or, with create, makes one; tells it it is
// the player and shows the level panel. Stops when the symbol is missing or,
// without create, when no craft exists.
void recreate_player(std::int32_t create, std::int32_t announce);
// What the craft reaches of the network game, filled by the network game's
// binding step; an empty slot does nothing and answers 0 (a game on this
// machine alone).
struct Craft_net_links {
    // The network game's methods of the craft class (net_reset, init_netpos,
    // leave_net_game), added where the class definition reaches them.
    void (*define_methods)(sClass* c);
    // The chat and quit prompts closed (the player made again).
    void (*clear_prompts)();
    // A sound stopped here and on every machine that plays it for this one
    // (empty: stopped here only).
    std::int32_t (*stop_sound)(std::int32_t instance);
    // The frag record of a craft that killed itself.
    void (*suicide_notice)();
    // On the machine that hosts a team game, a craft still of no team joins the
    // first, and the message lines tell of team play and of its team. While the
    // first team's craft cannot be loaded the craft stays as it is, untold.
    void (*host_team)(Object_id id);
    // The craft's death in a network game: it waits out of the world, its guns
    // shed, until it is revived; answers strength less damage.
    Msg (*net_death)(Object_id id);
    // The nearest other player's craft within half_size of the object, skipping one; 0 for none.
    Object_id (*nearest_player_ship)(Object_id object, std::int32_t half_size, Object_id skip);
};
extern Craft_net_links craft_net_links;

// A looping or one-shot sound of the craft (instance 0 when it cannot play).
std::uint32_t craft_play_sound(std::int32_t sound, Object_id owner, float volume, std::int32_t loops);
void craft_stop_sound(std::int32_t* instance);
bool craft_sound_plays(std::int32_t instance);

// Fills the dispatcher's, the level frame's and the controls' slots that the
// craft serves.
void bind_craft_hooks();

void bodyship_reset_state();  // module state as at start (the tests use it)
