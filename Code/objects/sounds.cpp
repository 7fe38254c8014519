// The game sound registry and the voice lines (see sounds.h).

#include "Code/objects/sounds.h"

#include "Code/objects/gamevars.h"
#include "Code/objects/utils.h"
#include "core/stop.h"
#include "Sstage/sstage.h"
#include "World/base.h"
#include "World/replay.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <strings.h>

Standard_sounds game_sounds{};
Weapon_sound_walk weapon_sound_walk = nullptr;
std::int32_t voices_on = 1;

namespace {

struct Sound_name {
    char name[SOUND_NAME_CHARS + 1];
    std::int32_t sound;
};

std::array<Sound_name, SOUND_NAMES_MAX> names{};
// Indexed by sound id, with one extra element so that id 512 itself is a valid index. The stored
// value is shifted by one so that a zero-filled table means "no name".
std::array<std::int32_t, SOUND_NAMES_MAX + 1> index_of_sound{};  // name index + 1, 0 none
std::int32_t count = 0;
std::int32_t standard_sounds_loaded = 0;
// The instance of the last voice line started, 0 when none was made; play_voice asks the sound
// stage whether it still exists.
std::uint32_t voice_instance = 0;

void add_voice(std::int32_t* list, std::int32_t* n, const char* name)
{
    // The name is registered even when the list is full. A sample with id 0 is left out of the
    // list, so a random pick cannot land on a silent line.
    const std::int32_t id = find_or_add_sound(name);
    if (*n < VOICE_LIST_MAX && id)
        list[(*n)++] = id;
}

void play_from_list(const std::int32_t* list, std::int32_t n)
{
    if (n <= 0)
        return;
    const std::int32_t pick = rand_percent_of(n);
    // The clamp keeps the index inside the list whatever the draw gives, n itself included.
    play_voice(list[std::clamp(pick, 0, n - 1)]);
}

}  // namespace

std::int32_t find_or_add_sound(const char* name)
{
    if (!name || !name[0])
        return 0;
    // Names are kept whole up to 19 characters; a longer one is compared by
    // its first 19, so it is found again instead of being loaded twice.
    for (std::int32_t i = 0; i < count; ++i)
        if (::strncasecmp(names[static_cast<std::size_t>(i)].name, name, SOUND_NAME_CHARS) == 0 &&
            (std::strlen(name) >= SOUND_NAME_CHARS ||
             names[static_cast<std::size_t>(i)].name[std::strlen(name)] == '\0'))
            return names[static_cast<std::size_t>(i)].sound;
    // A full registry still finds the names it holds; a new name gets 0 and is not opened.
    if (count >= SOUND_NAMES_MAX)
        return 0;
    const std::int32_t sound = sstage_open_file(name);
    // The id is about to index index_of_sound, whose last element is SOUND_NAMES_MAX, so a larger
    // one must stop here before the write.
    if (sound > SOUND_NAMES_MAX)
        stop("Too many sounds!!! (sound no %d)", sound);
    Sound_name& slot = names[static_cast<std::size_t>(count)];
    // Cuts the name to 19 characters and a terminator, which is the length the search above
    // compares.
    std::snprintf(slot.name, sizeof slot.name, "%s", name);
    slot.sound = sound;
    // Must run before count is raised: the first name sits at index 0 and stores 1. An id of 0 or
    // less gets no reverse entry, though its name stays registered, so a sample that failed to
    // load is not opened again on each request.
    if (sound > 0)
        index_of_sound[static_cast<std::size_t>(sound)] = count + 1;
    ++count;
    return sound;
}

const char* get_sound_name(std::int32_t sound)
{
    // The range tests come first because the last test uses the id as an index.
    if (sound <= 0 || sound > SOUND_NAMES_MAX || !index_of_sound[static_cast<std::size_t>(sound)])
        return nullptr;
    return names[static_cast<std::size_t>(index_of_sound[static_cast<std::size_t>(sound)] - 1)].name;
}

std::int32_t sound_count()
{
    return count;
}

void reset_sound_registry()
{
    // The names themselves can stay, since the search stops at count. The reverse table is looked
    // up by id without regard to count, so it has to be wiped.
    count = 0;
    standard_sounds_loaded = 0;
    index_of_sound.fill(0);
    game_sounds = {};
}

void load_standard_sounds()
{
    // A repeated call does nothing until reset_sound_registry or load_game_sounds clears the flag.
    // The order of the calls below is the order of registration, so moving or inserting a line can
    // shift the ids of the sounds after it.
    if (standard_sounds_loaded)
        return;
    Standard_sounds& s = game_sounds;
    auto add = find_or_add_sound;
    s.bo_sing = add("bo_sing.wav");
    s.bo_mult = add("bo_mult.wav");
    s.bomb_sin = add("bomb_sin.wav");
    s.bomb_mul = add("bomb_mul.wav");
    s.gmissile = add("gmissile.wav");
    s.rock_sin = add("rock_sin.wav");
    s.rock_mul = add("rock_mul.wav");
    s.pell_sin = add("pell_sin.wav");
    s.pell_mul = add("pell_mul.wav");
    s.phot_sin = add("phot_sin.wav");
    s.sphot = add("sphot.wav");
    s.phot_mul = add("phot_mul.wav");
    s.flare = add("flare.wav");
    // Registered without keeping the id: the sample takes its place in the order and can be found
    // later by name. The other bare add calls work the same way.
    add("robot.wav");
    s.sbeam = add("sbeam.wav");
    s.teleport = add("teleport.wav");
    s.pickup = add("pickup.wav");
    s.bounce = add("bounce.wav");
    s.engine = add("engine.wav");
    s.side_eng = add("side_eng.wav");
    s.wind = add("wind.wav");
    s.explode = add("explode.wav");
    for (const char* r : {"ricko1.wav", "ricko2.wav", "ricko3.wav", "ricko4.wav", "ricko5.wav", "ricko6.wav"})
        add(r);
    s.phot_exp = add("phot_exp.wav");
    s.death = add("death.wav");
    s.entry = add("entry.wav");
    s.key_ack = add("key_ack.wav");
    s.key_ill = add("key_ill.wav");
    s.loaded = add("loaded.wav");
    s.door_1 = add("door_1.wav");
    add("door_2.wav");
    s.mount = add("mount.wav");
    s.dismount = add("dismount.wav");
    s.no_ammo = add("no_ammo.wav");
    add("sonor.wav");
    s.wang_1 = add("wang_1.wav");
    s.fanhit = add("fanhit.wav");
    const char* hits[PLAYER_HIT_SOUNDS] = {"blast.wav",  "Bombhit.wav", "Bombhit2.wav",
                                           "Phohit.wav", "Rockhit.wav", "phsl0.wav"};
    for (int i = 0; i < PLAYER_HIT_SOUNDS; ++i)
        s.player_hit[i] = add(hits[i]);
    for (int i = 0; i < 9; ++i) {
        char name[16];
        // taunt[0] holds taunt1.wav and taunt[8] holds taunt9.wav; ten characters and the
        // terminator fit the buffer.
        std::snprintf(name, sizeof name, "taunt%d.wav", i + 1);
        s.taunt[i] = add(name);
    }
    s.war_loe = add("war_loe.wav");
    s.bip = add("bip.wav");
    // add_voice appends at the count, so it is set to 0 first; otherwise a second load would add
    // the same lines behind the old ones.
    s.level_start_count = 0;
    for (const char* v : {"goodluck.wav", "hapyhunt.wav", "erthcont.wav", "korvvert.wav", "enmyrang.wav",
                          "watchbak.wav"})
        add_voice(s.level_start, &s.level_start_count, v);
    s.level_complete_count = 0;
    for (const char* v : {"levcomp.wav", "levcomp2.wav", "levcomp3.wav", "levcomp4.wav", "levcomp5.wav",
                          "levcomp6.wav", "misacomp.wav"})
        add_voice(s.level_complete, &s.level_complete_count, v);
    s.arm_inc = add("arm_inc.wav");
    s.wepm_inc = add("wepm_inc.wav");
    s.munsinc = add("munsinc.wav");
    s.batp_inc = add("batp_inc.wav");
    s.bull_col = add("bull_col.wav");
    add("guid_det.wav");
    s.blak_hole = add("blak_hole.wav");
    s.sec_area = add("sec_area.wav");
    s.piknrang = add("piknrang.wav");
    s.war_dis = add("war_dis.wav");
    s.war_crit = add("war_crit.wav");
    s.gameover = add("gameover.wav");
    standard_sounds_loaded = 1;
}

void load_game_sounds()
{
    count = 0;
    // Without this load_standard_sounds would return at once, leaving game_sounds with the ids of
    // the emptied registry. game_sounds needs no clearing here, as every id and both counts are
    // assigned again.
    standard_sounds_loaded = 0;
    index_of_sound.fill(0);
    load_standard_sounds();
    // Runs after the standard sounds, so the number of weapon sounds cannot shift the standard
    // ids. The lambda captures nothing, which lets it convert to the plain function pointer the
    // walk takes.
    if (weapon_sound_walk)
        weapon_sound_walk([](const char* shape_name, std::int32_t* voice) {
            if (!shape_name || !voice)
                return;
            const char* dot = std::strchr(shape_name, '.');
            if (!dot)
                return;
            // Keeps the part before the first dot: "abc.x.y" gives "abc.wav". A name without a dot
            // has returned above, with its voice id left as it was.
            std::string name(shape_name, static_cast<std::size_t>(dot - shape_name));
            name += ".wav";
            *voice = find_or_add_sound(name.c_str());
        });
}

void play_voice(std::int32_t sound)
{
    // A line asked for while another still exists is dropped, not queued. If no instance could be
    // made, voice_instance is 0 and the next request is free to try.
    if (!voices_on || replay_playing || (voice_instance && sstage_inst_exists(voice_instance)))
        return;
    voice_instance = sstage_make_inst(sound, SSTAGE_NOT_POSITIONAL, 0, 1.0f, nullptr, 9, 0);
    if (voice_instance)
        sstage_play_inst(voice_instance);
}

void play_level_start_voice()
{
    // Drawn apart from the world's random sequence: the voice heard as a
    // level loads must not change how its robots then play.
    static std::minstd_rand draw;
    // The generator is default-seeded and static, so each run of the program steps through the
    // same sequence. The test for n also keeps the modulo from dividing by zero.
    const std::int32_t n = game_sounds.level_start_count;
    if (n > 0)
        play_voice(game_sounds.level_start[draw() % static_cast<std::uint32_t>(n)]);
}

void play_level_complete_voice()
{
    play_from_list(game_sounds.level_complete, game_sounds.level_complete_count);
}

