// The weapon tables and their three data files (see weapons.h).

#include "Code/actors/weapons.h"
#include "Code/objects/notices.h"
#include "Code/objects/slots.h"

#include "Code/objects/gamevars.h"
#include "Code/objects/sounds.h"
#include "Code/objects/utils.h"
#include "core/stop.h"
#include "core/tokens.h"
#include "World/shape_hooks.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Reads three text tables of weapon data into fixed arrays indexed by kind, or by kind and level,
// and answers lookups from them. read_file opens a table, read_cs_data takes it line by line,
// parse_cs_line cuts a line into fields, and handle_field passes each field to a setter that
// checks, scales and stores it. A refused field ends in stop with the line number.
// read_weapon_files has to run before the lookups hold file data; reread_weapon_files reads over
// the filled arrays, and free_weapon_tables empties them. The arrays and line counters are shared
// module state without locks.
Weapon_selectors weapon_sel{};
Weapon_hooks weapon_hooks{};
sShape* blakbomb_shape = nullptr;
sShape* telebomb_shape = nullptr;

namespace {

// The name strings inside these tables are owned copies, made and freed through replace_string.
// Shape pointers come from world_shape_find and are only dropped here, not freed.
Projectile_kind kinds[WEAPON_KINDS];
Blast_kind blasts[WEAPON_KINDS];
Weapon_record records[WEAPON_KINDS][WEAPON_LEVELS];

constexpr int LINE_MAX_CHARS = 256;
// Held in 64 bits so that number_field can divide and compare before it narrows the result.
constexpr std::int64_t INT32_TOP = 2147483647;

// The line of the file being read, and the weapons-file line that named each
// kind (0: none), for the messages that point at a line.
std::int32_t reading_line = 0;
std::int32_t kind_lines[WEAPON_KINDS];
// Lines that hold only a # comment are not counted either. load_kind_shapes uses a count of 0 to
// tell an empty file from a missing line.
std::int32_t weaps_records = 0;  // the lines of the weapons file that were not blank

// Takes 64 bits so that a number from a file is tested before it is narrowed: 4294967299 is
// refused here, whereas cut to 32 bits it would pass as kind 3.
bool in_kinds(std::int64_t kind)
{
    return kind >= 0 && kind < WEAPON_KINDS;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A number field times scale: a decimal integer up to the first non-digit
// (no digits read as 0); refused when it starts with a letter or when the
// scaled value falls outside 0..2^31-1.
bool number_field(const char* text, std::int64_t scale, std::int32_t* out)
{
    // The cast matters because isalpha is undefined for negative char values other than EOF, which
    // bytes above 127 can be.
    if (!text || std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    const long long v = std::strtoll(text, nullptr, 10);
    // Dividing the limit avoids overflow in the product. With scale 1024 the largest number
    // accepted is 2097151, stored as 2147482624; 2097152 is refused. On refusal *out keeps its old
    // value.
    if (errno == ERANGE || v < 0 || v > INT32_TOP / scale)
        return false;
    *out = static_cast<std::int32_t>(v * scale);
    return true;
}

// A 0-or-1 switch field.
bool switch_field(const char* text, std::int32_t* out)
{
    std::int32_t v = 0;
    if (!number_field(text, 1, &v) || v > 1)
        return false;
    *out = v;
    return true;
}

// A name field: refused when it starts with a digit.
bool name_field(const char* text)
{
    return text && !std::isdigit(static_cast<unsigned char>(text[0]));
}

// The text must not be null; the callers check that before they come here.
bool is_null_word(const char* text)
{
    return strcasecmp(text, "NULL") == 0;
}

// The field's integer for the kind and level fields that are checked later.
std::int64_t index_field(const char* text)
{
    // end stays at text when no digits were read, which gives -1, as overflow does. The range test
    // comes later, when the next field of the line is stored, so the -1 is refused there and not
    // here.
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    return end == text || errno == ERANGE ? -1 : v;
}

// Puts a fresh copy of text in the field, or null to clear it. The old string is freed before the
// copy is made, so text must not point into the field's own string.
void replace_string(char** field, const char* text)
{
    if (*field)
        free_string(*field);
    *field = text ? dup_string(text) : nullptr;
}

// Selects the directories before the lookup, and that selection remains in force after the return.
sShape* load_weapon_shape(const char* name)
{
    shell_set_directories(2);
    return world_shape_find(name);
}

// A shape-name field of a delivery record: "NULL" (any case) for none.
bool delivery_shape_field(const char* text, char** field, std::int32_t kind, bool with_alternative)
{
    if (is_null_word(text)) {
        replace_string(field, nullptr);
        return true;
    }
    if (!name_field(text))
        return false;
    replace_string(field, text);
    // The result is ignored: the call makes the lookup happen while the table is read, and a shape
    // that is not found does not refuse the field.
    load_weapon_shape(text);
    // Gun kinds have a second shape under the same name with its first letter changed, so
    // "gun.fsd" also looks up "xun.fsd". The flash shape is passed without this.
    if (with_alternative && is_gun_kind(kind)) {
        char alt[40];
        alternative_shape_name(text, alt, sizeof alt);
        load_weapon_shape(alt);
    }
    return true;
}

std::int32_t detonation_word(const char* text)
{
    // The position in this list is the value stored as the kind's detonation, so "on_objects"
    // gives 2. Reordering the words changes what the stored numbers mean; a new word also needs
    // the loop limit raised.
    static const char* const words[] = {"NEVER_EXPLODE", "ON_CONTACT", "ON_OBJECTS", "ON_DEATH"};
    for (std::int32_t i = 0; i < 4; ++i)
        if (strcasecmp(text, words[i]) == 0)
            return i;
    return -1;
}

// Stores one field of a blast.dat line; field 1, the kind, is taken by handle_field. The radii are
// scaled by 1024, so "5" is stored as 5120, while the damages are stored as written. The two radii
// are not compared with each other.
std::int32_t set_blast_field(const char* text, std::int32_t field, std::int64_t kind)
{
    if (!text || !in_kinds(kind))
        return 0;
    Blast_kind& b = blasts[kind];
    switch (field) {
    case 2:
        if (!name_field(text))
            return 0;
        replace_string(&b.name, text);
        return 1;
    case 3: return number_field(text, 1024, &b.inner_radius) ? 1 : 0;
    case 4: return number_field(text, 1024, &b.outer_radius) ? 1 : 0;
    case 5: return number_field(text, 1, &b.full_damage) ? 1 : 0;
    case 6: return number_field(text, 1, &b.edge_damage) ? 1 : 0;
    default: return 0;
    }
}

// Field 1 of each line sets the kind (and field 2 of delivery.dat the level)
// that the later fields of the line are stored under.
struct Line_keys {
    // A new pair is made for each line, so a kind or level cannot carry over from the line before.
    // The -1 makes the setters refuse until a key has been read.
    std::int64_t kind = -1;
    std::int64_t level = -1;
};

// Field 1 has to come first, since the setters need the kind it leaves in keys. In the weapons
// file a bad kind is refused at once; in the other two it is stored as read and refused at the
// first field that uses it.
bool handle_field(const char* text, std::int32_t field, std::int32_t data_type, Line_keys& keys)
{
    switch (data_type) {
    case CS_WEAPS:
        if (field == 1) {
            std::int32_t k = 0;
            if (!number_field(text, 1, &k) || !in_kinds(k))
                return false;
            keys.kind = k;
            kinds[k].kind = k;
            // When a kind is named on two lines the later one overwrites the fields, and messages
            // point at that later line.
            kind_lines[k] = reading_line;
            return true;
        }
        return set_weapon_kind_field(text, field, static_cast<std::int32_t>(keys.kind)) != 0;
    case CS_BLAST:
        if (field == 1) {
            keys.kind = index_field(text);
            return true;
        }
        return set_blast_field(text, field, keys.kind) != 0;
    case CS_DELIVERY:
        if (field == 1) {
            keys.kind = index_field(text);
            return true;
        }
        if (field == 2) {
            keys.level = index_field(text);
            return true;
        }
        // Both keys are tested in 64 bits here, which makes the narrowing casts below exact.
        if (!in_kinds(keys.kind) || keys.level < 0 || keys.level >= WEAPON_LEVELS)
            return false;
        return set_delivery_field(text, field, static_cast<std::int32_t>(keys.kind),
                                  static_cast<std::int32_t>(keys.level)) != 0;
    default:
        return false;
    }
}

// The count has to match the highest field number the setters accept: parse_cs_line ignores text
// after the last field, and a count set too high would send a field the setter refuses.
std::int32_t field_count(std::int32_t data_type)
{
    return data_type == CS_BLAST ? 6 : 13;
}

void read_file(std::int32_t data_type)
{
    const char* name = weapon_table_name(data_type);
    sfile* f = data_spath ? sfopen(data_spath, name, "r") : nullptr;
    // A null data_spath ends here too, as if the file were missing. The lines below use f without
    // another test, so they rely on stop not returning.
    if (!f)
        stop("File %s does not exist in the game directory", name);
    // Cleared before each reading so that a message cannot quote a line number from an earlier
    // one.
    if (data_type == CS_WEAPS)
        std::fill(std::begin(kind_lines), std::end(kind_lines), 0);
    const std::int32_t lines = read_cs_data(f, data_type);
    sfclose(f);
    if (data_type == CS_WEAPS)
        weaps_records = lines;
    // An empty weapons file stops at its first kind's shape; the other two
    // would leave their tables empty without a word.
    if (lines == 0 && data_type == CS_DELIVERY)
        notice_post("The weapon table %s is empty: the guns have no shapes, names or shots.", name);
    else if (lines == 0 && data_type == CS_BLAST)
        notice_post("The weapon table %s is empty: the blasts have no reach or damage.", name);
}

// Turns the shape names of the weapons file into shape pointers. With checked set, a kind without
// a name or with a shape that is not found stops the program; without it the kind just gets a null
// shape and the loop goes on.
void load_kind_shapes(bool checked)
{
    for (std::int32_t k = 0; k < WEAPON_KINDS; ++k) {
        Projectile_kind& p = kinds[k];
        const char* file = weapon_table_name(CS_WEAPS);
        if (!p.shape_name) {
            if (checked && weaps_records == 0)
                stop("No shape defined for weapon %d in weapons file\n(%s is empty)", k, file);
            if (checked)
                stop("No shape defined for weapon %d in weapons file\n(%s has no line for weapon %d)", k, file, k);
            p.shape = nullptr;
            continue;
        }
        p.shape = world_shape_find(p.shape_name);
        if (!p.shape && checked)
            stop("Unable to read shape %s for weapon %d\n(line %d of %s)", p.shape_name, k, kind_lines[k], file);
    }
}

// Hands out the address of each record's voice, so the callback can change it in place. Records
// without a second shape are passed over. Outside this file it is reached through the link slot
// set in bind_weapons_links.
void walk_weapon_voices(void (*each)(const char* shape_name, std::int32_t* voice))
{
    for (auto& kind : records)
        for (Weapon_record& r : kind)
            if (r.second_shape_name)
                each(r.second_shape_name, &r.voice);
}

}  // namespace

// Answers null for a kind or level out of range. Otherwise the pointer leads into the fixed table
// and stays valid through a reread, but the strings it holds may be freed and replaced then.
Weapon_record* weapon_record(std::int32_t kind, std::int32_t level)
{
    if (!in_kinds(kind) || level < 0 || level >= WEAPON_LEVELS)
        return nullptr;
    return &records[kind][level];
}

Projectile_kind* projectile_kind(std::int32_t kind)
{
    return in_kinds(kind) ? &kinds[kind] : nullptr;
}

Blast_kind* blast_kind(std::int32_t kind)
{
    return in_kinds(kind) ? &blasts[kind] : nullptr;
}

// Takes the highest of direct, full blast and edge damage over the whole range of kinds. It reads
// the tables at each call, so a reread shows at once, and empty tables give 0.
std::int32_t largest_weapon_damage()
{
    std::int32_t largest = 0;
    for (std::int32_t k = 0; k < WEAPON_KINDS; ++k)
        largest = std::max({largest, kinds[k].damage, blasts[k].full_damage, blasts[k].edge_damage});
    return largest;
}

void play_weapon_sound(const char* name, Object_id owner, float volume)
{
    shell_play_net_sound(find_or_add_sound(name), owner, volume);
}

void play_firing_sound(const char* name, Object_id owner, float volume)
{
    shell_play_local_sound(find_or_add_sound(name), owner, volume);
}

Object_id weapon_explosion(const GVector& position, std::int32_t size, std::int32_t kind)
{
    // Without a bound new_explosion slot nothing is created and the answer is 0, so callers must
    // be ready for an id of 0.
    return shell_links.new_explosion ? shell_links.new_explosion(&position, nullptr, size, kind, 1, 0) : 0;
}

void announce_object(Object_id id)
{
    if (shell_links.send_object_create)
        shell_links.send_object_create(id);
}

const char* weapon_table_name(std::int32_t data_type)
{
    switch (data_type) {
    case CS_WEAPS: return "weaps.dat";
    case CS_BLAST: return "blast.dat";
    case CS_DELIVERY: return "delivery.dat";
    // An unknown type still gets a printable phrase, so the messages built from it never receive a
    // null pointer.
    default: return "a weapon table";
    }
}

bool is_gun_kind(std::int32_t kind)
{
    return (kind >= 0 && kind <= 7) || kind == 15 || kind == 17;
}

// Replaces the first letter rather than adding one, and keeps at most 32 characters of the name.
// The buffer needs a size of at least 1, because out[0] is read afterwards; a null or empty name
// gives an empty string.
void alternative_shape_name(const char* name, char* out, int size)
{
    std::snprintf(out, static_cast<std::size_t>(size), "%.32s", name ? name : "");
    if (out[0])
        out[0] = 'x';
}

// Stores one field of a weaps.dat line and answers 1, or answers 0 and leaves the old value. Field
// 1 is not accepted here, as handle_field uses it to choose the kind.
std::int32_t set_weapon_kind_field(const char* text, std::int32_t field, std::int32_t kind)
{
    if (!text || !in_kinds(kind))
        return 0;
    Projectile_kind& p = kinds[kind];
    switch (field) {
    case 2: return number_field(text, 1, &p.damage) ? 1 : 0;
    case 3: return switch_field(text, &p.flag_8) ? 1 : 0;
    case 4: return switch_field(text, &p.bounces) ? 1 : 0;
    case 5: return switch_field(text, &p.fixed_orientation) ? 1 : 0;
    case 6: return number_field(text, 1, &p.prox_start) ? 1 : 0;
    case 7: return number_field(text, 1, &p.prox_max) ? 1 : 0;
    case 8: return number_field(text, 1, &p.prox_growth) ? 1 : 0;
    case 9: return number_field(text, 1, &p.prox_delay) ? 1 : 0;
    case 10: {
        std::int32_t life = 0;
        // The limit applies to the number as written, before the factor of 8: a life of 25 within
        // the limit is stored as 200. The local variable keeps a refused value out of the table.
        if (!number_field(text, 1, &life) || life > WEAPON_LIFE_MAX)
            return 0;
        p.life = life * 8;
        return 1;
    }
    case 11: return switch_field(text, &p.trail) ? 1 : 0;
    case 12: {
        const std::int32_t d = detonation_word(text);
        if (d < 0)
            return 0;
        p.detonation = d;
        return 1;
    }
    case 13:
        if (!name_field(text))
            return 0;
        replace_string(&p.shape_name, text);
        return 1;
    default: return 0;
    }
}

// Stores one field of a delivery.dat line under its kind and level. A refused field leaves the
// record as it was; fields of the line stored earlier stay.
std::int32_t set_delivery_field(const char* text, std::int32_t field, std::int32_t kind, std::int32_t level)
{
    Weapon_record* r = weapon_record(kind, level);
    if (!text || !r)
        return 0;
    switch (field) {
    case 3:
        // The word NULL clears a shape field but is refused as a name, so a line that is read in
        // full always leaves its record with a name.
        if (!name_field(text) || is_null_word(text))
            return 0;
        replace_string(&r->name, text);
        return 1;
    case 4: return delivery_shape_field(text, &r->gun_shape_name, kind, true) ? 1 : 0;
    case 5: return delivery_shape_field(text, &r->second_shape_name, kind, true) ? 1 : 0;
    case 13: return delivery_shape_field(text, &r->flash_shape_name, kind, false) ? 1 : 0;
    // Scaled on reading: a reload of "30" is stored as 240, and a speed of "50" in the next field
    // as 500.
    case 6: return number_field(text, 8, &r->reload) ? 1 : 0;
    case 7: return number_field(text, 10, &r->speed) ? 1 : 0;
    case 8: {
        std::int32_t count = 0;
        if (!number_field(text, 1, &count) || count > WEAPON_COUNT_MAX)
            return 0;
        r->count = count;
        return 1;
    }
    case 9: return number_field(text, 1, &r->column_9) ? 1 : 0;
    case 10: return number_field(text, 1, &r->cost_1) ? 1 : 0;
    case 11: return number_field(text, 1, &r->cost_2) ? 1 : 0;
    case 12: return number_field(text, 1, &r->cost_3) ? 1 : 0;
    default: return 0;
    }
}

// Cuts the line in place, writing a terminator after each field, so the caller's buffer is
// changed. The blast line "3 plasma 2 5 40 10" selects kind 3 and stores the name, radii 2048 and
// 5120, and damages 40 and 10; six fields were taken, so it answers 1.
std::int32_t parse_cs_line(char* line, std::int32_t data_type)
{
    if (!line)
        return 0;
    const std::int32_t n = field_count(data_type);
    Line_keys keys;
    std::int32_t taken = 0;
    bool rejected = false;
    char* p = line;
    while (taken < n) {
        // Tested before the comment check below, since a # after a refused field would otherwise
        // make the line count as accepted.
        if (rejected)
            return 0;
        while (*p && is_blank(*p))
            ++p;
        // Blank lines and comment lines are accepted here with nothing stored. A # after some
        // fields also ends the line as accepted, and the fields it did not reach keep their
        // earlier values.
        if (*p == '#' || *p == '\0')
            return 1;
        char* start = p;
        while (*p && !is_blank(*p))
            ++p;
        // Has to be read before the terminator is written over this character. The '\0' case
        // covers a final line without a newline.
        const bool last = *p == '\0' || *p == '\n';
        if (*p)
            *p++ = '\0';
        ++taken;
        if (!handle_field(start, taken, data_type, keys))
            rejected = true;
        if (last)
            break;
    }
    // Covers a refusal of the very last field, which the test at the top of the loop no longer
    // sees, and a line that ends directly after too few fields.
    return !rejected && taken == n ? 1 : 0;
}

std::int32_t read_cs_data(sfile* file, std::int32_t data_type)
{
    char line[LINE_MAX_CHARS];
    // This records is a local count and hides the table of the same name.
    std::int32_t number = 0, records = 0;
    while (sfgets(file, line, sizeof line)) {
        // Set before the line is parsed, because handle_field copies it into kind_lines.
        reading_line = ++number;
        const char first = line[std::strspn(line, " \t\r\n\v\f")];
        if (!parse_cs_line(line, data_type))
            stop("read_cs_data Error in line %d of data type %d file\n(line %d of %s)", number, data_type, number,
                 weapon_table_name(data_type));
        if (first != '\0' && first != '#')
            ++records;
    }
    return records;
}

void read_weapon_files()
{
    Weapon_selectors& s = weapon_sel;
    s.accept_blast = getsym("accept_blast");
    s.add_weapon = getsym("add_weapon");
    s.change_weapon = getsym("change_weapon");
    s.cs_update = getsym("cs_update");
    s.mount_gun_sym = getsym("mount_gun_sym");
    s.gun_video_record_data = getsym("gun_video_record_data");
    s.gun_video_replay = getsym("gun_video_replay");
    s.cs_fire = getsym("cs_fire");
    s.new_gun = getsym("new_gun");
    s.null_method = getsym("NULL");
    s.display_message = getsym("display_message");
    s.cloak = getsym("cloak");

    read_file(CS_WEAPS);
    // Must follow the weapons file, as it uses the names, line numbers and record count that
    // reading has just left.
    load_kind_shapes(true);
    // These two shapes have fixed names instead of a table entry, and startup stops if either is
    // not found.
    blakbomb_shape = world_shape_find("blakbomb.fsd");
    telebomb_shape = world_shape_find("telebomb.fsd");
    if (!blakbomb_shape)
        stop("Blakbomb.fsd not found");
    if (!telebomb_shape)
        stop("telebomb.fsd not found");
    read_file(CS_DELIVERY);
    read_file(CS_BLAST);
}

// Fills this module's slots of the link tables (called by the actors binding step).
void bind_weapons_links()
{
    BIND_SLOT(weapon_sound_walk = walk_weapon_voices);
}

// Reads over the current tables without clearing them, so a kind with no line any more keeps its
// old values. Shapes not found are tolerated here, but a missing file or a refused field still
// stops the program. The selectors and the two bomb shapes are left alone.
void reread_weapon_files()
{
    read_file(CS_WEAPS);
    load_kind_shapes(false);
    read_file(CS_DELIVERY);
    read_file(CS_BLAST);
}

void free_weapon_tables()
{
    for (auto& kind : records)
        for (Weapon_record& r : kind) {
            // The strings are freed before the record is reset, since the reset overwrites the
            // only pointers to them. Null fields are skipped, so a second call does no harm.
            for (char** s : {&r.name, &r.gun_shape_name, &r.second_shape_name, &r.flash_shape_name})
                replace_string(s, nullptr);
            r = Weapon_record{};
        }
    for (Blast_kind& b : blasts) {
        replace_string(&b.name, nullptr);
        b = Blast_kind{};
    }
    for (Projectile_kind& p : kinds) {
        replace_string(&p.shape_name, nullptr);
        p = Projectile_kind{};
    }
    blakbomb_shape = telebomb_shape = nullptr;
}
