// The game sound registry: sample file names ("teleport.wav") turned into the
// sound stage's sound ids, each sample loaded once, names compared without
// regard to case, and the reverse lookup from id to name for the network
// game. At every world change the registry is emptied and filled again in a
// fixed order (the standard sounds, then one firing sound per weapon record),
// so the standard sounds keep their ids from world to world.
//
// At most SOUND_NAMES_MAX names of 19 characters; a sample that does not load
// stays registered with id 0 (silent). A sound id above 512 from the sound
// stage stops with "Too many sounds!!! (sound no %d)". Also plays the
// announcer's voice lines, one at a time. Main thread only.
#pragma once

#include "core/fileio.h"

#include <cstdint>

constexpr int SOUND_NAMES_MAX = 512;
constexpr int SOUND_NAME_CHARS = 19;
constexpr int VOICE_LIST_MAX = 10;
constexpr int PLAYER_HIT_SOUNDS = 6;

// The ids the game's code plays, set by load_standard_sounds().
struct Standard_sounds {
    std::int32_t bo_sing, bo_mult, bomb_sin, bomb_mul, gmissile, rock_sin, rock_mul, pell_sin, pell_mul,
        phot_sin, sphot, phot_mul, flare;
    std::int32_t sbeam, teleport, pickup;
    std::int32_t bounce, engine, side_eng, wind;
    std::int32_t explode, phot_exp;
    std::int32_t death, entry, key_ack, key_ill, loaded;
    std::int32_t door_1, mount, dismount, no_ammo, wang_1, fanhit;
    std::int32_t player_hit[PLAYER_HIT_SOUNDS];
    std::int32_t taunt[9];
    std::int32_t war_loe, bip;
    std::int32_t arm_inc, wepm_inc, munsinc, batp_inc, bull_col, blak_hole, sec_area, piknrang, war_dis,
        war_crit, gameover;
    std::int32_t level_start[VOICE_LIST_MAX];
    std::int32_t level_start_count;
    std::int32_t level_complete[VOICE_LIST_MAX];
    std::int32_t level_complete_count;
};
extern Standard_sounds game_sounds;

// The weapon records' sample names (a record's second shape name); the
// weapon tables fill it. For each kind and level whose name is set, the name
// up to its first '.' plus ".wav" is registered and the id stored through
// voice. Null: no weapon sounds.
using Weapon_sound_walk = void (*)(void (*each)(const char* shape_name, std::int32_t* voice));
extern Weapon_sound_walk weapon_sound_walk;

std::int32_t find_or_add_sound(const char* name);
// The registered name of the id; null when no name has it.
const char* get_sound_name(std::int32_t sound);
std::int32_t sound_count();

void load_game_sounds();
void load_standard_sounds();

extern std::int32_t voices_on;  // the voices setting, 1 by default
void play_voice(std::int32_t sound);
void play_level_start_voice();
void play_level_complete_voice();

// Back to the empty registry (the tests use it between cases).
void reset_sound_registry();
