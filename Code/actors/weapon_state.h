// The weapon state of a craft: 22 gun slots (one Gun object each, see gun.h),
// the basic gun's row 0 and three mount rows that pickups enable one after
// another, four consumables, the safety catch; and the operations the
// craft's methods run on it: firing a row, choosing a row's gun by weapon
// group, collecting and losing guns, the guns of space, consumables, the
// state and replay lines. Also the robots' weapon routines and the shot
// fan of level-3 guns.
//
// Slots, rows and groups that come from outside (bindings, pickups, saves,
// replays, the network) are checked: an operation given one out of range
// refuses (answers 0) and changes nothing. Main thread only.
#pragma once

#include "core/fileio.h"
#include "core/symbol.h"
#include "Graph/gmatrix.h"

#include <cstdint>

struct sShape;
struct sColour;
struct Weapon_record;

constexpr std::int32_t GUN_SLOTS = 22;
constexpr std::int32_t GUN_ROWS = 4;
constexpr std::int32_t WEAPON_GROUPS = 7;
constexpr std::int32_t CONSUMABLES = 4;
constexpr std::int32_t SPACE_GUN_SLOT = 20;
constexpr std::int32_t HOMING_SLOT = 21;

struct Weapon_state {
    Object_id owner;
    void* owner_object;
    GVector* owner_velocity;
    GMatrix* owner_matrix;
    std::int32_t* owner_speed;
    Object_id guns[GUN_SLOTS];
    std::int32_t row_slot[GUN_ROWS];  // 0 in rows 1..3: empty
    GVector row_offset[3];
    std::int32_t consumable[CONSUMABLES];
    std::int32_t consumable_max[CONSUMABLES];
    std::int32_t consumable_cap[CONSUMABLES];
    std::int32_t further[6];  // kept in state files only
    std::int32_t guided_out;
    std::int32_t row_enabled[GUN_ROWS];
    std::int32_t pending_slot[GUN_ROWS];
    std::int32_t guns_visible;
    std::int32_t safety_catch;  // rows 1..3 do not fire
    std::int32_t has_homing;
};

// The fixed slot table: kind and level of each slot, and the shape of the
// pickup a lost gun of the slot leaves (null for none).
struct Gun_slot {
    std::int32_t kind, level;
    const char* pickup_shape;
};
const Gun_slot& gun_slot(std::int32_t slot);  // slots outside 0..21 answer slot 0's entry
bool valid_gun_slot(std::int32_t slot);

// Module state shared by every craft.
extern std::int32_t rows_changed;         // the network update of the player's craft reads and clears it
extern std::int32_t unlimited_munitions;  // toggled by the craft and the cheat box
extern std::int32_t recharge_rate;        // consumable 2 per hundredth of a second (player.dat)
extern std::int32_t gun_mount_speed;      // barrel drop while mounting (player.dat)
extern std::int32_t cloak_on;             // the cloak gun's switch
extern std::int32_t ray_shake_on;         // the level 2 ray gun's view shake, flipped by each of its shots
// The player's homing lock: the target and how long it has been held (step
// units); the homing gun fires at the target once the lock passes
// HOMING_LOCK_TIME.
extern Object_id homing_target_id;
extern std::int32_t homing_lock;
constexpr std::int32_t HOMING_LOCK_TIME = 240;
// How far the shots of the player's first row (or the space gun) reach,
// position units; the target brackets read it.
extern std::int32_t weapon_range;

void init_weapon_state(Object_id owner, Weapon_state* state);
void reset_weapon_state(Weapon_state* state);
void create_craft_guns(Object_id owner, std::int32_t create);
void update_weapon_state(Weapon_state* state);
std::int32_t fire_weapon(Weapon_state* state, std::int32_t row);
std::int32_t auto_select_gun(Weapon_state* state, std::int32_t row, std::int32_t basic_only);
void show_guns(Weapon_state* state);
std::int32_t select_weapon_group(Weapon_state* state, std::int32_t group, std::int32_t row);
void add_consumable(Weapon_state* state, std::int32_t index, std::int32_t amount);
void raise_consumable_max(Weapon_state* state, std::int32_t index, std::int32_t amount);
void enable_gun_row(Weapon_state* state, std::int32_t row, std::int32_t quietly = 0);
std::int32_t lose_gun(Weapon_state* state, std::int32_t row);
std::int32_t collect_gun(Weapon_state* state, std::int32_t slot);
// A craft's death in a network game: five random slots lose their guns (each
// owned one leaves its pickup), the munitions go into one pickup, and every
// gun object is killed.
void drop_death_pickups(Weapon_state* state);
void guns_enter_space(Weapon_state* state);
void guns_leave_space(Weapon_state* state);
// The slots remembered on entering space (rows 1..3).
const std::int32_t* space_slots();
std::int32_t save_weapon_state(Weapon_state* state, sfile* f);
std::int32_t load_weapon_state(Weapon_state* state, sfile* f);
std::int32_t record_weapon_state(Weapon_state* state, sfile* f);
std::int32_t replay_weapon_state(Weapon_state* state, sfile* f);
// A cloud of sparks at a point that hit, from the colour to white.
void sparks(const GVector& at, const sColour& first, std::int32_t spread_growth, std::int32_t spread);
void fan_spread(std::int32_t i, std::int32_t count, std::int32_t radius, std::int32_t jitter, GVector& v);
// The record a robot's shot of the kind uses: the kind's own for the robot
// kinds 8, 9, 10, 12, 13, 14 and 16, kind 11's for any other.
const Weapon_record* robot_weapon_record(std::int32_t kind, std::int32_t level);
Object_id robot_fire(Object_id robot, const GVector& position, const GMatrix* matrix, std::int32_t kind,
                     std::int32_t level, sShape* shape = nullptr);
void robot_ray_fire(Object_id robot, std::int32_t level, const GMatrix* matrix, const GVector& aim,
                    const GVector& position);
// A message to the craft (shown only with "pickup_messages" on unless always).
void weapon_message(const Weapon_state* state, std::int32_t number, bool always = false);
// 1 while the craft's view environment is space.
std::int32_t craft_in_space(const Weapon_state* state);
// Back to the start values of the module state (tests).
void reset_weapon_module();
