// Guns and muzzle flashes. A Gun is one weapon of a craft in one slot of its
// weapon state: it shows its barrels on the craft while it is mounted in a
// row, lowers and raises them while mounting and unmounting, pushes them back
// or spins them when it fires, and makes the shots of its kind (projectiles,
// the instant ray, the guided and homing missiles, the cloak switch). Guns are
// never on the world list: the weapon state drives them with cs_update,
// mount_gun_sym, cs_fire and cloak. A Muzzle is the short flash at the muzzle
// of a gun that fired, following the craft. Main thread only.
#pragma once

#include "Code/objects/kbase.h"
#include "Code/objects/kmobile.h"
#include "Graph/gmatrix.h"

#include <cstdint>

struct Weapon_record;
struct Weapon_state;
struct GElement;

enum Mount_state : std::int32_t {
    GUN_UNMOUNTED = 0,
    GUN_MOUNTING = 1,
    GUN_UNMOUNTING = 2,
    GUN_MOUNTED = 4,
};

constexpr std::int32_t GUN_MOUNT_TIME = 400;  // step units

struct sGun : sK_base {
    Weapon_record* record;  // null for kinds a craft does not carry
    std::int32_t kind;
    std::int32_t level;
    std::int32_t reload_left;  // step units; fires when at most one frame step
    std::int32_t word_1;
    Object_id owner;
    GElement* barrel_element[2];  // level 2 shows both, other levels barrel 1
    GVector barrel_position[2];
    GMatrix* barrel_matrix_ptr[2];
    GMatrix barrel_matrix[2];
    std::int32_t recoil_left;
    std::int32_t spin_angle;  // barrel 0's, a signed 16-bit angle
    std::int32_t owned;
    std::int32_t mount_state;
    std::int32_t mount_timer;
    std::int32_t row;
    std::int32_t refresh_fade;
    std::int32_t outside_shapes;
    // Not in state files: the barrels' places in the craft's frame and the
    // weapon state the gun belongs to.
    GVector barrel_local[2];
    Weapon_state* state;
};

struct sMuzzle : sK_mobile {
    std::int32_t life;  // step units
    Object_id gun;
    Object_id light;
    std::int32_t spin_divisor;
    std::int32_t spin_angle;
    Weapon_state* state;
    std::int32_t row;
    std::int32_t slot;
};

extern sClass* gun_class;
extern sClass* muzzle_class;

sClass* define_gun_class();
sClass* define_muzzle_class();

sGun* gun_of(Object_id id);
sMuzzle* muzzle_of(Object_id id);

// A new gun of the kind and level with its record's shapes loaded.
Object_id create_gun(std::int32_t kind, std::int32_t level);
std::int32_t spawn_muzzle_flash(Object_id gun, std::int32_t with_light, Weapon_state* state, std::int32_t slot,
                                std::int32_t row);
// The barrels' elements: made when missing (and the craft shows its guns),
// or removed.
void make_barrel_elements(sGun* g);
void remove_barrel_elements(sGun* g);
// The cloak gun's switch goes off: the craft and the shown guns are told.
void switch_cloak_off(Weapon_state* state);
// The muzzle point of a slot fired from a row, in the craft's frame.
GVector muzzle_offset(std::int32_t slot, std::int32_t row, std::int32_t kind);
// The distance a shot of the record travels in its life, position units.
std::int32_t weapon_travel(const Weapon_record* record, std::int32_t kind);
