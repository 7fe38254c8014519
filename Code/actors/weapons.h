// The weapon tables: one Projectile_kind and one Blast_kind per projectile
// kind (0..17) and one Weapon_record per weapon kind and level (0..3), filled
// from the three text files "weaps.dat", "delivery.dat" and "blast.dat" of the
// data folder. Guns, projectiles, blasts and robots read the tables at each
// use and never write them, so a re-read takes effect at once.
//
// Each file is read line by line: fields separated by white space, '#' starts
// a comment, a line must carry its file's full count of fields (a comment or
// blank line carries none). Any bad line, missing file or missing shape stops
// the program (see read_weapon_files). The tables own their strings; a re-read
// replaces them. Main thread only.
#pragma once

#include "core/fileio.h"
#include "core/symbol.h"
#include "Graph/gmath.h"

#include <cstdint>

struct sShape;
struct sColour;
struct GMatrix;

constexpr std::int32_t WEAPON_KINDS = 18;
constexpr std::int32_t WEAPON_LEVELS = 4;
constexpr std::int32_t WEAPON_COUNT_MAX = 256;  // projectiles per shot
constexpr std::int32_t WEAPON_LIFE_MAX = 50000;  // hundredths of a second

// The data types of read_cs_data, one per file.
enum : std::int32_t {
    CS_WEAPS = 0,
    CS_BLAST = 1,
    CS_DELIVERY = 2,
};

// How a projectile ends (see projectile_dies).
enum : std::int32_t {
    NEVER_EXPLODE = 0,
    ON_CONTACT = 1,
    ON_OBJECTS = 2,
    ON_DEATH = 3,
};

struct Projectile_kind {
    std::int32_t damage;
    std::int32_t kind;
    std::int32_t flag_8;             // render flag 8 on the projectile
    std::int32_t bounces;            // reflects off walls instead of dying
    std::int32_t fixed_orientation;  // identity orientation at launch and every update
    std::int32_t prox_start;         // proximity range at launch, 0 none
    std::int32_t prox_max;
    std::int32_t prox_growth;        // per hundredth of a second after the delay
    std::int32_t prox_delay;         // hundredths of a second
    std::int32_t life;               // step units (hundredths x 8)
    std::int32_t trail;              // particle streak behind it
    std::int32_t detonation;         // NEVER_EXPLODE .. ON_DEATH
    char* shape_name;
    sShape* shape;
};

struct Blast_kind {
    char* name;
    std::int32_t inner_radius;  // position units; full damage inside
    std::int32_t outer_radius;  // nothing beyond
    std::int32_t full_damage;
    std::int32_t edge_damage;
};

struct Weapon_record {
    char* name;
    char* gun_shape_name;     // barrel of every level, or null
    char* second_shape_name;  // forward barrel of level 2, or null; its stem names the voice
    char* flash_shape_name;   // muzzle flash, or null
    std::int32_t reload;      // step units between shots
    std::int32_t speed;       // position units per hundredth of a second
    std::int32_t count;       // projectiles per shot
    std::int32_t column_9;
    std::int32_t cost_1, cost_2, cost_3;
    sShape* second_shape;
    sShape* gun_shape;
    sShape* second_shape_alt;
    sShape* gun_shape_alt;
    sShape* flash_shape;
    std::int32_t voice;
};

// The selectors of the weapon family, interned by read_weapon_files.
struct Weapon_selectors {
    sSymbol *accept_blast, *add_weapon, *change_weapon, *cs_update, *mount_gun_sym, *gun_video_record_data,
        *gun_video_replay, *cs_fire, *new_gun, *null_method, *display_message, *cloak;
};
extern Weapon_selectors weapon_sel;

// The bomb shapes of kind 6 at levels 1 and 2.
extern sShape* blakbomb_shape;
extern sShape* telebomb_shape;

// The record of a kind and level; null outside 0..17 and 0..3.
Weapon_record* weapon_record(std::int32_t kind, std::int32_t level);
// The kind's projectile and blast; null outside 0..17.
Projectile_kind* projectile_kind(std::int32_t kind);
Blast_kind* blast_kind(std::int32_t kind);
// The most damage one projectile or blast of the tables does.
std::int32_t largest_weapon_damage();
// Kinds 0..7, 15 and 17: the kinds a craft carries, with 'x' barrel shapes.
bool is_gun_kind(std::int32_t kind);
// The 'x' form of a shape name: the first character replaced by 'x'.
void alternative_shape_name(const char* name, char* out, int size);

// Start-up: interns the selectors, reads the three files, loads every kind's
// shape and the two bomb shapes. Stops on any failure.
void read_weapon_files();
// Fills the module's slots of the link tables (the actors binding step calls it).
void bind_weapons_links();
// The three files again over the tables as they stand.
void reread_weapon_files();
void free_weapon_tables();

// The file name of a data type ("weaps.dat", "blast.dat", "delivery.dat").
const char* weapon_table_name(std::int32_t data_type);
// The reader of one open file (answers the lines that held a record, neither
// blank nor a comment) and the scanner of one line (1 accepted).
std::int32_t read_cs_data(sfile* file, std::int32_t data_type);
std::int32_t parse_cs_line(char* line, std::int32_t data_type);
std::int32_t set_weapon_kind_field(const char* text, std::int32_t field, std::int32_t kind);
std::int32_t set_delivery_field(const char* text, std::int32_t field, std::int32_t kind, std::int32_t level);

// What the weapon family reaches of the player's craft. The modules fill their slots when they are registered;
// every slot may be empty, and then the call does nothing and answers 0
// (tests put stand-ins in the slots).
struct Weapon_hooks {
    // The craft's projectile set off by the detonate command, and the guided
    // missile it steers: fields of the player's craft, null for anything else.
    Object_id* (*detonatable_of)(Object_id craft);
    Object_id* (*guided_missile_of)(Object_id craft);
    // The craft's weapon state (see weapon_state.h), null for anything else.
    struct Weapon_state* (*weapons_of)(Object_id craft);
    // 1 while the craft is posed for an outside camera.
    std::int32_t (*posed_for_camera)(Object_id craft);
};
extern Weapon_hooks weapon_hooks;

// A sample of the sound registry played on an object at a volume (the
// sample's name, "flare.wav"), through the shell's network sounds.
void play_weapon_sound(const char* name, Object_id owner, float volume);
// A shot's sound, played here only: the other players learn of the shot from
// its create and make no sound of their own for it.
void play_firing_sound(const char* name, Object_id owner, float volume);
// An explosion through the shell's link, announced; 0 without one.
Object_id weapon_explosion(const GVector& position, std::int32_t size, std::int32_t kind);
// The object announced to the other players through the shell's link.
void announce_object(Object_id id);
