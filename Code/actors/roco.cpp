// Robot coefficients and robot pickup tables (see roco.h).

#include "Code/actors/roco.h"

#include "Code/actors/walker.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/notices.h"
#include "Code/objects/objlists.h"
#include "Code/objects/utils.h"
#include "core/fileio.h"
#include "core/stop.h"
#include "World/shape.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Words of a data file with the line each starts on; "#" comments skipped.
class Word_reader {
public:
    // The reader keeps a reference to the text, not a copy, so the string must outlive the reader.
    explicit Word_reader(const std::string& text) : text_(text) {}
    // Gives the next word that is not part of a comment, or false at the end of the text. The line
    // counter moves only while white space is skipped, which is why a comment is skipped up to its
    // newline but not past it.
    bool next(std::string& word)
    {
        for (;;) {
            while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) {
                if (text_[pos_] == '\n')
                    ++line_;
                ++pos_;
            }
            if (pos_ >= text_.size())
                return false;
            const std::size_t start = pos_;
            while (pos_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[pos_])))
                ++pos_;
            word.assign(text_, start, pos_ - start);
            // The line is noted per word, because line_ moves on as soon as the white space before
            // the next word is skipped.
            word_line_ = line_;
            // Only a "#" at the start of a word opens a comment; "a#b" is an ordinary word. The
            // word has at least one character here, so word[0] exists.
            if (word[0] != '#')
                return true;
            while (pos_ < text_.size() && text_[pos_] != '\n')
                ++pos_;
        }
    }
    int line() const { return word_line_; }

private:
    const std::string& text_;
    std::size_t pos_ = 0;
    int line_ = 1;
    int word_line_ = 1;
};

// Accepts a word only when the whole of it is a finite number: "12x", "inf" and "nan" are refused.
// On failure *out keeps its value.
bool parse_float(const std::string& word, double* out)
{
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    if (end == word.c_str() || *end || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

bool parse_int(const std::string& word, std::int32_t* out)
{
    char* end = nullptr;
    const long long v = std::strtoll(word.c_str(), &end, 10);
    // The number is read as a wider type so that values beyond 32 bits can be seen and refused.
    // Input too long even for that is held by strtoll at its limit, which this range test refuses
    // as well.
    if (end == word.c_str() || *end || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = static_cast<std::int32_t>(v);
    return true;
}

// Float to int through double, clamped to the 32-bit range.
std::int32_t clamp32(double v)
{
    // NaN is the one value not equal to itself. It must be caught here, since converting it to an
    // integer is undefined.
    if (!(v == v))
        return 0;
    return static_cast<std::int32_t>(std::clamp(std::trunc(v), double{INT32_MIN}, double{INT32_MAX}));
}

// How the number in the file becomes the integer in the record; scaled() holds the arithmetic. The
// cases differ in the factor and in whether the fraction is dropped before or after multiplying.
enum class Scale { S10, U, U100, I, D, D100, T8, CS, CS100, SPORAD };

std::int32_t scaled(Scale s, double v)
{
    // The cases that use "whole" lose the fraction before scaling, the others after it: 2.5 gives
    // 2048 with U (2 * 1024) but 25 with S10.
    const double whole = std::trunc(v);
    switch (s) {
    case Scale::S10: return clamp32(v * 10);
    case Scale::U: return clamp32(whole * 1024);
    case Scale::U100: return clamp32(whole * 1024 / 100);
    case Scale::I: return clamp32(whole);
    case Scale::D: return clamp32(v * 182);
    // Clamped to 32 bits first, then divided as an integer, so small values are coarse: 1 gives
    // 182 / 100 = 1, and 50 gives 9100 / 100 = 91.
    case Scale::D100: return clamp32(v * 182) / 100;
    case Scale::T8: return clamp32(whole * 800 / 100);
    case Scale::CS: return clamp32(v * 100);
    // The multiplication and the integer division nearly cancel out: 2.7 becomes 270 and then 2.
    // What remains is the whole part, with the clamp applied to the hundredfold value.
    case Scale::CS100: return clamp32(v * 100) / 100;
    case Scale::SPORAD: return clamp32(v * 800);
    }
    return 0;
}

// One line of a key table: the word in the file, its scaling, and a function that finds the field
// in a record. A function is used because a pointer to member cannot name a nested field such as
// gun_offset.x or an array element.
template <class C>
struct Key {
    const char* name;
    Scale scale;
    std::int32_t* (*field)(C*);
};

// A lambda without captures converts to the plain function pointer that Key holds. The macro
// serves this one table and is undefined after it.
#define F(expr) [](sRobot_class* c) -> std::int32_t* { return &c->expr; }
// The keys of any robot class. "inaccurate_fire" and "fire_slop" write the same field with
// different scales (2 is stored as 2 or as 364), so the later one in the file wins. "score" goes
// to default_kill_type. Keys that need their own checks or look up a shape are handled in
// parse_robot_coefficients instead.
const Key<sRobot_class> class_keys[] = {
    {"min_speed", Scale::S10, F(min_speed)},
    {"max_speed", Scale::S10, F(max_speed)},
    {"retreat_speed", Scale::S10, F(retreat_speed)},
    {"attack_speed", Scale::S10, F(attack_speed)},
    {"min_c_range", Scale::U, F(min_c_range)},
    {"max_c_range", Scale::U, F(max_c_range)},
    {"accel", Scale::I, F(accel)},
    {"gun_offset_x", Scale::D, F(gun_offset.x)},
    {"gun_offset_y", Scale::D, F(gun_offset.y)},
    {"gun_offset_z", Scale::D, F(gun_offset.z)},
    {"reload_time", Scale::T8, F(reload_time)},
    {"max_rot_x", Scale::D100, F(max_rot.x)},
    {"max_rot_y", Scale::D100, F(max_rot.y)},
    {"max_rot_z", Scale::D100, F(max_rot.z)},
    {"proj_type", Scale::I, F(proj_type)},
    {"patrol_range", Scale::U, F(patrol_range)},
    {"bounce_wait_time", Scale::CS, F(bounce_wait_time)},
    {"tgt_sight_range", Scale::U, F(tgt_sight_range)},
    {"attack_radius", Scale::U, F(attack_radius)},
    {"inaccurate_fire", Scale::I, F(inaccurate_fire)},
    {"fire_slop", Scale::D, F(inaccurate_fire)},
    {"max_strafe_x", Scale::S10, F(max_strafe.x)},
    {"max_strafe_y", Scale::S10, F(max_strafe.y)},
    {"max_strafe_z", Scale::S10, F(max_strafe.z)},
    {"limit_strafe_x", Scale::S10, F(limit_strafe.x)},
    {"limit_strafe_y", Scale::S10, F(limit_strafe.y)},
    {"limit_strafe_z", Scale::S10, F(limit_strafe.z)},
    {"accel_strafe_x", Scale::I, F(accel_strafe.x)},
    {"accel_strafe_y", Scale::I, F(accel_strafe.y)},
    {"accel_strafe_z", Scale::I, F(accel_strafe.z)},
    {"spiral_rate", Scale::D100, F(spiral_rate)},
    {"polygon_shatter", Scale::I, F(polygon_shatter)},
    {"sporad_0", Scale::SPORAD, F(sporad[0])},
    {"bounce_radius", Scale::U100, F(bounce_radius)},
    {"fire_inacc", Scale::D100, F(fire_inacc)},
    {"max_damage", Scale::I, F(max_damage)},
    {"min_r_turn_x", Scale::D, F(min_r_turn.x)},
    {"min_r_turn_y", Scale::D, F(min_r_turn.y)},
    {"min_r_turn_z", Scale::D, F(min_r_turn.z)},
    {"max_r_turn_x", Scale::D, F(max_r_turn.x)},
    {"max_r_turn_y", Scale::D, F(max_r_turn.y)},
    {"max_r_turn_z", Scale::D, F(max_r_turn.z)},
    {"min_r_dam", Scale::I, F(min_r_dam)},
    {"max_r_dam", Scale::I, F(max_r_dam)},
    {"burst_size", Scale::I, F(burst_size)},
    {"burst_time", Scale::T8, F(burst_time)},
    {"fire_time_noise", Scale::T8, F(fire_time_noise)},
    {"visi_check_lag", Scale::CS100, F(visi_check_lag)},
    {"score", Scale::I, F(default_kill_type)},
    {"internal", Scale::I, F(internal)},
    {"flee_value", Scale::I, F(flee_value)},
    {"recoil_threshold", Scale::I, F(recoil_threshold)},
};
#undef F

#define A(expr) [](Gun_arm* a) -> std::int32_t* { return &a->expr; }
// The names keep their "ac_" prefix because the parser passes the word on unchanged.
// "ac_proj_shape" is not among them: the parser handles it, as it sets a shape and not a number.
const Key<Gun_arm> arm_keys[] = {
    {"ac_offset_x", Scale::U100, A(offset.x)},
    {"ac_offset_y", Scale::U100, A(offset.y)},
    {"ac_offset_z", Scale::U100, A(offset.z)},
    {"ac_reload_time", Scale::T8, A(reload_time)},
    {"ac_proj_type", Scale::I, A(proj_type)},
    {"ac_l_speed", Scale::S10, A(launch_speed)},
    {"ac_x_first", Scale::I, A(x_first)},
    {"ac_x_rate", Scale::D100, A(x_rate)},
    {"ac_y_rate", Scale::D100, A(y_rate)},
    {"ac_x_max", Scale::D, A(x_max)},
    {"ac_x_min", Scale::D, A(x_min)},
    {"ac_y_max", Scale::D, A(y_max)},
    {"ac_y_min", Scale::D, A(y_min)},
    {"ac_burst_size", Scale::I, A(burst_size)},
    {"ac_burst_time", Scale::T8, A(burst_time)},
    {"ac_fire_inacc", Scale::D100, A(fire_inacc)},
};
#undef A

// Valid weapon kinds run from 0 to 17.
constexpr std::int32_t WEAPON_KINDS = 18;

// Returns the whole file as text, or stops with missing_format, which must contain a single %s for
// the name.
std::string read_whole(const char* name, const char* missing_format)
{
    std::vector<std::uint8_t> bytes;
    if (!sfread_whole(data_spath, name, bytes))
        stop(missing_format, name);
    return std::string(bytes.begin(), bytes.end());
}

// The projectile shape named after the class: "<class><suffix>.fsd", the
// class name cut to 6 characters when the name would exceed 8.
sShape* class_projectile_shape(const sClass* cls, const char* suffix)
{
    // "Reaper" with "_w" has exactly 8 characters and is kept; a 7-letter "Walkers" would make 9,
    // so it is cut to "Walker_w". Classes that share their first 6 letters can therefore share a
    // shape.
    std::string base = std::string(cls->name) + suffix;
    if (base.size() > 8)
        base = std::string(cls->name).substr(0, 6) + suffix;
    // The shapes of the level go on being found where they were, even when
    // the coefficients are read again in the middle of a level.
    spath* const shapes = shape_dir();
    // Both directories are remembered before the switch to the common ones, and both are put back
    // together after the search. When no shape directory was set there is nothing to put back, and
    // the common ones stay.
    spath* const textures = shape_texture_dir();
    shell_set_directories(SHAPES_COMMON);
    sShape* found = shape_find((base + ".fsd").c_str());
    if (shapes) {
        set_shape_dir(shapes);
        set_shape_texture_dir(textures);
    }
    return found;
}

// The gun arm the "ac_" keys set: that of a class descending from Reaper, or
// the main arm of one descending from Ed, when the class has the record.
Gun_arm* arm_of(sRobot_class* cls)
{
    sClass* reaper = find_class("Reaper");
    // The record size is tested before the cast, because a class of the family with a smaller
    // record has no arm and reading one would run past its end.
    if (reaper && is_ancestor(cls, reaper) && cls->record_size >= std::int32_t(sizeof(sRobot_arm_class)))
        return &static_cast<sRobot_arm_class*>(static_cast<sClass*>(cls))->arm;
    sClass* ed = find_class("Ed");
    if (ed && is_ancestor(cls, ed) && cls->record_size >= std::int32_t(sizeof(sEd_class)))
        return &static_cast<sEd_class*>(static_cast<sClass*>(cls))->arm;
    return nullptr;
}

// Stops on a weapon kind outside the table, or on one without speed at level 1. Kind 0 skips the
// speed test, and so does every kind while the weapon_speed link is not bound.
void check_weapon(const char* file, int line, const sClass* cls, const char* key, std::int32_t kind)
{
    if (kind < 0 || kind >= WEAPON_KINDS)
        stop("%s line %d: bad %s %d for class %s", file, line, key, kind, cls->name);
    if (kind != 0 && robot_links.weapon_speed && robot_links.weapon_speed(kind, 1) == 0)
        stop("%s line %d: %s %d has no speed at level 1, class %s\n(delivery.dat gives weapon %d no speed at level 1)",
             file, line, key, kind, cls->name, kind);
}

// The checks made after every key line of the selected class.
void check_class(const char* file, int line, sRobot_class* cls)
{
    // This runs after each key, whichever key it was, so the fields tested here must already be
    // valid when the first key of a class is read. A class that starts with a burst_size of 0
    // needs that key before its others.
    if (cls->burst_size <= 0)
        stop("bad burst_size %d", cls->burst_size);
    check_weapon(file, line, cls, "proj_type", cls->proj_type);
    if (Gun_arm* arm = arm_of(cls)) {
        if (arm->burst_size <= 0)
            stop("%s line %d: bad ac_burst_size %d for class %s", file, line, arm->burst_size, cls->name);
        check_weapon(file, line, cls, "ac_proj_type", arm->proj_type);
    }
}

// Finds the key by its exact name, case included, and stores the scaled value. Returns false when
// no name matches; the parser ignores that result, which is how unknown keys pass.
template <class C>
bool set_key(const Key<C>* begin, const Key<C>* end, const std::string& key, double v, C* record)
{
    for (const Key<C>* k = begin; k != end; ++k)
        if (key == k->name) {
            *k->field(record) = scaled(k->scale, v);
            return true;
        }
    return false;
}

// The one list of pickup tables, built on first use. Pointers handed out by find_pickup_table
// point into it, so adding or clearing tables makes them invalid.
std::vector<Robot_pickup_table>& tables()
{
    static std::vector<Robot_pickup_table> t;
    return t;
}

// Copies at most size - 1 characters and the terminator, so size must be at least 1. Longer text
// is cut without a message.
void copy_cut(char* out, std::size_t size, const std::string& text)
{
    std::snprintf(out, size, "%.*s", int(size - 1), text.c_str());
}

}  // namespace

// The selected class is the only state carried from word to word: a class name changes it, and the
// keys that follow apply to it until the next class name.
void parse_robot_coefficients(const std::string& text, const char* file)
{
    Word_reader in(text);
    std::string word, number;
    sRobot_class* cls = nullptr;
    bool any = false;  // a class or a key was read
    while (in.next(word)) {
        // Only the first three letters are compared, so any word beginning with END stops the
        // reading, even before it is tried as a class name.
        if (word.compare(0, 3, "END") == 0)
            break;
        any = true;
        sClass* named = find_class(word.c_str());
        // A class that does not descend from Robot is not accepted here and goes on to be treated
        // as a key.
        if (named && robot_class && is_ancestor(named, robot_class)) {
            cls = static_cast<sRobot_class*>(named);
            continue;
        }
        if (!cls)
            stop("No Class chosen, read class coeff <%s>", word.c_str());
        double v = 0;
        // Each key takes a number, even where the number has no use, as with "proj_shape" or an
        // unknown key. This keeps words and numbers in step, and a misspelt class name usually
        // shows up here because a key follows it.
        if (!in.next(number) || !parse_float(number, &v))
            stop("%s line %d: <%s> is neither a robot class nor a key with a number", file, in.line(),
                 word.c_str());
        if (word == "proj_del") {
            const std::int32_t level = clamp32(v);
            // The value must be above 0 and at most 3, and its whole part is what counts: 2.9
            // gives level 2, while 0.5 gives 0 and stops.
            if (!(v > 0 && v <= 3.0) || level < 1)
                stop("bad proj_del %f", v);
            cls->proj_del = level;
        } else if (word == "mass") {
            // The test is on the truncated value, so a mass of 0.9 counts as zero and stops.
            if (clamp32(v) == 0)
                stop("mass of zero ,%s", cls->name);
            cls->class_mass = clamp32(v);
        } else if (word == "proj_shape") {
            cls->proj_shape = class_projectile_shape(cls, "_w");
        } else if (word.compare(0, 3, "ac_") == 0) {
            // For a class without an arm the number has already been consumed, so the pair is
            // skipped as a whole.
            if (Gun_arm* arm = arm_of(cls)) {
                if (word == "ac_proj_shape")
                    arm->proj_shape = class_projectile_shape(cls, "_a");
                else
                    set_key(std::begin(arm_keys), std::end(arm_keys), word, v, arm);
            }
        } else {
            set_key(std::begin(class_keys), std::end(class_keys), word, v, cls);
        }
        check_class(file, in.line(), cls);
    }
    // Without a word of it the robots keep the values their classes start
    // with: the level's tuning is lost, which the player should be told.
    if (!any)
        notice_post("The robot coefficient file %s is empty: the robots act on their built-in values.", file);
}

void read_robot_coefficients(const char* name)
{
    parse_robot_coefficients(read_whole(name, "Could not open robot variables file %s\n"), name);
}

// Replaces all tables read before, so pointers from earlier find_pickup_table calls must not be
// used after this.
void parse_robot_pickups(const std::string& text, const char* file)
{
    free_pickup_tables();
    Word_reader in(text);
    std::string word, f[5];
    while (in.next(word)) {
        if (word.compare(0, 3, "END") == 0)
            break;
        if (word != "PICKUP")
            stop("keyword PICKUP is missing line %d", in.line());
        Robot_pickup_table t{};
        std::string name, count;
        // Stays -1 when the count is missing or not a number, and the message then shows -1.
        std::int32_t n = -1;
        // The upper limit protects the fixed records array of the table.
        if (!in.next(name) || !in.next(count) || !parse_int(count, &n) || n < 0 || n > ROBOT_PICKUPS_MAX)
            stop("bad robot pickup num %d , line number %d", n, in.line());
        copy_cut(t.name, sizeof t.name, name);
        t.count = n;
        for (std::int32_t i = 0; i < n; ++i) {
            Robot_pickup& p = t.records[i];
            // All five words are read before any is used. The first three are text and only the
            // last two must be integers.
            for (std::string& w : f)
                if (!in.next(w))
                    stop("%s: table %s ends early, line number %d", file, t.name, in.line());
            if (!parse_int(f[3], &p.value1) || !parse_int(f[4], &p.value2))
                stop("%s: bad values in table %s, line number %d", file, t.name, in.line());
            p.name = getsym(f[0].c_str());
            copy_cut(p.shape, sizeof p.shape, f[1]);
            p.message = getsym(f[2].c_str());
        }
        // A table joins the list only after all its entries were read.
        tables().push_back(t);
    }
}

void read_robot_pickups()
{
    parse_robot_pickups(read_whole("pickups.dat", "read_robot_pickup Could not open robot variables file %s\n"),
                        "pickups.dat");
}

// Does not return null: without a match stop ends the program. The pointer holds until the tables
// are next read or freed.
const Robot_pickup_table* find_pickup_table(const char* name)
{
    for (const Robot_pickup_table& t : tables())
        if (std::strcmp(t.name, name) == 0)
            return &t;
    stop("failed to find pickup in pickups.dat name <%s>", name);
}

void free_pickup_tables()
{
    tables().clear();
}

std::int32_t pickup_table_count()
{
    return std::int32_t(tables().size());
}
