/*
 * Keeps the table of game info slots: it is written to a text file and read back, and slot 0, the
 * game being played, changes when a game starts or a level ends. The file carries no field names,
 * so reader and writer must keep the same order. start_new_game only prepares slot 0 and posts a
 * request, while next_level advances the slot and calls the loader itself through a function
 * pointer.
 */
#include "Code/shell/gameinfo.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "Code/objects/gamedef.h"
#include "Code/shell/cheats.h"
#include "Code/shell/dispatch.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/savegame.h"
#include "Code/shell/settings.h"
#include "core/fileio.h"
#include "framework/app_loop.h"
#include "World/param.h"

namespace {

// Names lose any '"', which would end the quoted text early and spoil every
// later slot of the file.
std::string unquoted(const char* name)
{
    std::string out;
    for (const char* c = name; *c; ++c)
        if (*c != '"')
            out += *c;
    return out;
}

// Reading into a signed 64-bit number lets negative values and those above 4294967295 be refused
// instead of wrapped. The target changes only on success.
bool read_u32(std::FILE* f, std::uint32_t* out)
{
    std::int64_t v;
    if (std::fscanf(f, "%" SCNd64, &v) != 1 || v < 0 || v > INT64_C(0xFFFFFFFF))
        return false;
    *out = std::uint32_t(v);
    return true;
}

// The fields of one used slot after its "n: used" line.
bool read_slot(sfile* file, sGameinfo* s)
{
    std::FILE* f = file->stream;
    if (read_quoted_string(s->name, GAMEINFO_NAME_MAX, file) < 0)
        return false;
    // The same order as the line of eight numbers in write_game_info; a change to one needs the
    // same change in the other.
    std::uint32_t* order[] = {&s->kills, &s->level_start, &s->total_kills, &s->game_start,
                              &s->score, &s->secrets, &s->total_score, &s->total_secrets};
    for (std::uint32_t* field : order)
        if (!read_u32(f, field))
            return false;
    std::int64_t type;
    if (std::fscanf(f, "%" SCNd64, &type) != 1)
        return false;
    s->ship_type = checked_ship_type(type);
    if (read_quoted_string(s->second_name, GAMEINFO_NAME_MAX, file) < 0)
        return false;
    return read_u32(f, &s->episode) && read_u32(f, &s->level) && read_u32(f, &s->extra);
}

// The counts are zeroed once added, so a second call adds nothing. The present clock becomes the
// next level's start.
void add_level_to_totals(sGameinfo* s)
{
    s->total_kills += s->kills;
    s->total_score += s->score;
    s->total_secrets += s->secrets;
    s->kills = s->score = s->secrets = 0;
    s->level_start = std::uint32_t(game_clock);
}

// When the value is missing or is not a number, the target keeps the default the caller put there.
std::int32_t registry_number(const char* section, const char* name, std::int32_t* out)
{
    char text[REGISTRY_VALUE_MAX];
    return read_registry_value(section, name, text) && registry_text_counts(text) &&
           std::sscanf(text, "%" SCNd32, out) == 1;
}

}  // namespace

// Slots the file does not mention end up unused. A malformed slot ends the reading with 0, but the
// slots read before it stay.
std::int32_t read_game_info(const char* name)
{
    for (sGameinfo& s : game_info_slots)
        s.used = 0;
    sfile* file = save_spath && name ? sfopen(save_spath, name, "r") : nullptr;
    if (!file)
        return 0;
    std::FILE* f = file->stream;
    bool ok = true;
    std::int32_t slot = -1;
    while (ok && slot < GAMEINFO_SLOTS - 1) {
        std::int64_t number, used;
        const int got = std::fscanf(f, "%" SCNd64 ": %" SCNd64, &number, &used);
        // The end of the file is accepted only between slots; inside a used slot read_slot fails.
        if (got == EOF && std::feof(f))
            break;  // the file may hold fewer slots
        if (got != 2 || number < 0 || number >= GAMEINFO_SLOTS) {
            ok = false;
            break;
        }
        slot = std::int32_t(number);
        // Filled as a copy, so a slot that breaks off halfway leaves the table's entry unused and
        // otherwise unchanged.
        sGameinfo s = game_info_slots[slot];
        s.used = used != 0;
        if (s.used && !read_slot(file, &s)) {
            ok = false;
            break;
        }
        game_info_slots[slot] = s;
    }
    if (std::ferror(f))
        ok = false;
    sfclose(file);
    return ok ? 1 : 0;
}

std::int32_t write_game_info(const char* name)
{
    if (!save_spath || !name)
        return 0;
    // An old file that was made read-only is written over all the same.
    std::error_code ignored;
    std::filesystem::permissions(std::filesystem::path(save_spath->directory) / name,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ignored);
    sfile* file = sfopen(save_spath, name, "w");
    if (!file)
        return 0;
    std::FILE* f = file->stream;
    for (int n = 0; n < GAMEINFO_SLOTS; ++n) {
        const sGameinfo& s = game_info_slots[n];
        std::fprintf(f, "%d:\t%" PRId32 "\n", n, s.used);
        // An unused slot is just its number line, and the reader likewise looks for no fields
        // after a 0.
        if (!s.used)
            continue;
        std::fputc('\t', f);
        write_quoted_string(unquoted(s.name).c_str(), file);
        std::fprintf(f, "\t%" PRIu32 " %" PRIu32 " %" PRIu32 " %" PRIu32 " %" PRIu32 " %" PRIu32 " %" PRIu32
                        " %" PRIu32 "\n",
                     s.kills, s.level_start, s.total_kills, s.game_start, s.score, s.secrets, s.total_score,
                     s.total_secrets);
        std::fprintf(f, "\t%" PRId32 " ", s.ship_type);
        write_quoted_string(unquoted(s.second_name).c_str(), file);
        std::fprintf(f, "\t%" PRIu32 " %" PRIu32 "\n", s.episode, s.level);
        std::fprintf(f, "\t%" PRIu32 "\n", s.extra);
    }
    return sfclose(file) ? 1 : 0;
}

// Drops saved games whose level no longer has a file. Episode 0 with level 0 is kept, since
// next_level leaves that pair when no level follows. The range test comes first because level_file
// takes signed numbers.
void check_game_info_levels()
{
    for (sGameinfo& s : game_info_slots) {
        if (!s.used || (s.episode == 0 && s.level == 0))
            continue;
        if (s.episode > INT32_MAX || s.level > INT32_MAX ||
            !level_file(std::int32_t(s.episode), std::int32_t(s.level)))
            s.used = 0;
    }
}

// While this is null, next_level still advances the slot and the progress but loads nothing.
void (*next_level_loader)() = nullptr;
void (*next_level_menus)() = [] {};

// Moves slot 0 to the following level: after the last level of episode 1 comes episode 2, level 1.
// Answers the new level number, or 0 when there is no further episode or the next is a network
// one; episode and level are then both 0. The level's counts join the totals in either case, but
// nothing changes if the current episode has no levels.
std::int32_t next_level()
{
    sGameinfo& s = game_info_slots[0];
    const std::int32_t e = std::int32_t(s.episode);
    const std::int32_t n = episode_level_count(e);
    if (n == 0)
        return 0;
    std::int32_t result = 0;
    if (std::int32_t(s.level) < n) {
        ++s.level;
    } else {
        ++s.episode;
        s.level = 1;
    }
    const std::int32_t ne = std::int32_t(s.episode), nl = std::int32_t(s.level);
    if (ne > episode_count() || episode_is_network(ne)) {
        s.episode = s.level = 0;
    } else {
        level_complete = 0;
        const char* file = level_file(ne, nl);
        if (file && *file && next_level_loader)
            next_level_loader();
        std::int32_t fe = 1, fl = 1;
        registry_number("Options", "Episode", &fe);
        registry_number("Options", "Level", &fl);
        // Stored progress only moves forward: episode 2, level 5 stays when level 3 is reached
        // again, and episode 3, level 1 replaces it. Missing values count as 1.
        if (ne > fe || (ne == fe && nl > fl)) {
            write_registry_number("Options", "Episode", ne);
            write_registry_number("Options", "Level", nl);
            furthest_episode = ne;
            furthest_level = nl;
        }
        if (next_level_loader)
            next_level_menus();
        result = nl;
    }
    add_level_to_totals(&s);
    return result;
}

// Loads nothing itself: the level is loaded when the dispatcher takes the request. Negative
// numbers become 0, and the answer is always 0.
std::int32_t start_new_game(std::int32_t episode, std::int32_t level)
{
    // A replay that plays ends, and is not chosen again.
    if (SHELL_HOOK(replay_playing)) {
        SHELL_HOOK(end_recording);
        chosen_replay = 0;
        replay_entry_flag = 0;
    }
    // The craft flying a level hands its HUD mode to the next game's craft.
    if (current_world != WORLD_GUI && SHELL_HOOK(player_exists))
        if (const std::int32_t mode = SHELL_HOOK(player_hud_mode))
            next_game_hud_mode = mode;
    // A new game starts from zero totals: the new-game selection zeroes them
    // in any case.
    sGameinfo& s = game_info_slots[0];
    s.total_kills = s.total_score = s.total_secrets = 0;
    s.episode = std::uint32_t(episode < 0 ? 0 : episode);
    s.level = std::uint32_t(level < 0 ? 0 : level);
    s.kills = s.score = s.secrets = 0;
    s.level_start = std::uint32_t(game_clock);
    if (s.ship_type == 0)
        s.ship_type = 2;
    pending_request = REQUEST_NEW_GAME;
    in_game = 0;
    return 0;
}

std::int32_t start_first_game()
{
    cheat_mark = 0;  // a new game earns its high score afresh
    return start_new_game(1, 1);
}

void gameinfo_reset_state()
{
    for (sGameinfo& s : game_info_slots)
        s = sGameinfo{};
    quick_save_slot = sGameinfo{};
    in_game = level_complete = pending_request = 0;
    next_game_hud_mode = 2;
    furthest_episode = furthest_level = 1;
}
