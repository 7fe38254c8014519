// The inertial cockpit (see inertial.h).

#include "Code/objects/inertial.h"

#include "Code/objects/gamevars.h"
#include "Code/objects/utils.h"
#include "core/fileio.h"
#include "core/stop.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

// Runs a damped spring in three axes and turns its position into an eye offset and three view
// angles. The coefficients come from a text file of words and numbers. They are parsed into a
// local copy that replaces the live set in one assignment, and until that has happened the step
// returns at once. The spring's six floats carry over from one step to the next, and the get and
// set calls copy them as one block, so their order is part of that exchange.
GVector cockpit_offset{0, 0, 0};

namespace {

Cockpit_coefficients coefficients;
bool loaded = false;
float spring[COCKPIT_SPRING_FLOATS] = {};  // vx, vy, vz, px, py, pz

// Ties a word in the file to the coefficient it sets. A new coefficient needs a row in the table
// below, or its line in the file is passed over.
struct Key {
    const char* name;
    float Cockpit_coefficients::*field;
};
constexpr Key keys[] = {
    {"len", &Cockpit_coefficients::len}, {"txs", &Cockpit_coefficients::txs}, {"tys", &Cockpit_coefficients::tys},
    {"tzs", &Cockpit_coefficients::tzs}, {"rxs", &Cockpit_coefficients::rxs}, {"rys", &Cockpit_coefficients::rys},
    {"rzs", &Cockpit_coefficients::rzs}, {"xds", &Cockpit_coefficients::xds}, {"yds", &Cockpit_coefficients::yds},
    {"zds", &Cockpit_coefficients::zds}, {"ff", &Cockpit_coefficients::ff},
};

// The next blank-separated word of the line from i; empty at its end.
std::string_view next_word(std::string_view line, std::size_t& i)
{
    // The carriage return counts as a blank, so lines ending in CR LF give the same words as lines
    // ending in LF.
    constexpr const char* blanks = " \t\r";
    const std::size_t start = line.find_first_not_of(blanks, i);
    if (start == std::string_view::npos) {
        i = line.size();
        return {};
    }
    std::size_t end = line.find_first_of(blanks, start);
    if (end == std::string_view::npos)
        end = line.size();
    i = end;
    return line.substr(start, end - start);
}

void read_line(std::string_view line, Cockpit_coefficients& into)
{
    std::size_t i = 0;
    const std::string_view name = next_word(line, i);
    const std::string_view text = next_word(line, i);
    if (name.empty() || text.empty())
        return;
    // from_chars does not accept a leading plus, so it is stepped over: "+0.5" is read as "0.5". A
    // lone "+" leaves an empty range, which fails and drops the line.
    const char* first = text.data() + (text.front() == '+' ? 1 : 0);
    float value = 0.0f;
    const auto result = std::from_chars(first, text.data() + text.size(), value);
    if (result.ec != std::errc{} || !std::isfinite(value))
        return;
    // The comparison is exact, case included. A key given twice keeps the later value.
    for (const Key& k : keys)
        if (name == k.name)
            into.*(k.field) = value;
}

// A float offset as a whole number, bounded so that the conversion is defined.
std::int32_t whole(float v)
{
    if (!std::isfinite(v))
        return 0;
    return static_cast<std::int32_t>(std::clamp(v, -1.0e9f, 1.0e9f));
}

}  // namespace

void load_cockpit_coefficients(const char* file_name)
{
    // Starts from the defaults and not from the live set, so a second load keeps nothing from the
    // first.
    Cockpit_coefficients read{};
    std::vector<std::uint8_t> bytes;
    if (!data_spath || !sfread_whole(data_spath, file_name, bytes))
        stop("Could not open inertial cockpit coefficients file %s\n", file_name);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        read_line(text.substr(start, end - start), read);
        // A last line without a newline gives end = size, so start passes the size and the loop
        // ends.
        start = end + 1;
    }
    coefficients = read;
    loaded = true;
}

const Cockpit_coefficients& cockpit_coefficients() { return coefficients; }
bool cockpit_coefficients_loaded() { return loaded; }

void cockpit_spring_step(GVector* offset, GAngles* angles, float i1, float i2, float i3, float i4, float i5,
                         float i6)
{
    if (!loaded)
        return;
    const Cockpit_coefficients& k = coefficients;
    float& vx = spring[0];
    float& vy = spring[1];
    float& vz = spring[2];
    float& px = spring[3];
    float& py = spring[4];
    float& pz = spring[5];
    // A frame_step of 8 is one unit of time.
    const float dt = static_cast<float>(frame_step) * 0.125f;
    // The spin inputs are crossed over: i6 acts on x, i5 on y and i4 on z, scaled by the lever
    // length. The last term pulls back towards rest.
    const float ax = i1 * k.txs - i6 * k.rzs * k.len - px * k.xds;
    const float ay = i2 * k.tys - i5 * k.rys * k.len - py * k.yds;
    const float az = i3 * k.tzs - i4 * k.rxs * k.len - pz * k.zds;
    vx += ax * dt;
    vy += ay * dt;
    vz += az * dt;
    // The floor stops a long step from turning the velocity round. With ff = 0.04, a dt of 10
    // gives 0.6, and longer steps stay there.
    float f = 1.0f - k.ff * dt;
    if (f < 0.6f)
        f = 0.6f;
    vx *= f;
    vy *= f;
    vz *= f;
    px += vx * dt;
    py += vy * dt;
    pz += vz * dt;
    // Only the output is cut to whole numbers; the spring keeps its fractions for the next step.
    const GVector out{whole(px), whole(py), whole(pz)};
    const std::int32_t lever = whole(k.len);
    if (offset)
        *offset = out;
    if (angles)
        *angles = GAngles{atan2_angle(out.z, lever), atan2_angle(out.x, lever), atan2_angle(out.y, lever)};
}

void cockpit_spring_get(float state[COCKPIT_SPRING_FLOATS])
{
    if (state)
        std::memcpy(state, spring, sizeof spring);
}

void cockpit_spring_set(const float state[COCKPIT_SPRING_FLOATS])
{
    if (state)
        std::memcpy(spring, state, sizeof spring);
}

void inertial_reset_state()
{
    coefficients = Cockpit_coefficients{};
    loaded = false;
    std::memset(spring, 0, sizeof spring);
    cockpit_offset = GVector{0, 0, 0};
}
