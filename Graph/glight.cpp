/*
 * Lights vertices in software: a sun or ambient base term plus the point lights gives the colour,
 * and depth gives the fog byte. Once per frame the sun and lights are turned into view space,
 * which also yields a mask of visible lights; that mask is then narrowed per element, and the
 * shaders read the results through the shared glights and gshade. Lights are kept packed in slots,
 * and handles map to slot + 1, so a handle survives the removal of other lights. Without true
 * colour, the blue channel alone carries intensity throughout.
 */
#include "Graph/glight.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Graph/gdriver.h"
#include "Graph/gmatrix.h"
#include "Graph/gscreen.h"

// Filled during static initialisation, so shading has usable defaults before init_lights runs. The
// fall-off drops from 256 at index 0 to 1 at index 255.
GLight_state glights = [] {
    GLight_state s{};
    s.gamma = 1.0f;
    s.sun = {0, 4096, 0};
    s.sun_colour = {128, 128, 128, 255};
    s.sun_red = s.sun_green = s.sun_blue = 128;
    s.coloured_sun = 1;
    s.soft_sun = 1;
    s.point_shader = shade_point_sun;
    s.line_shader = shade_line_sun;
    for (int i = 0; i < FALLOFF_ENTRIES; ++i)
        s.default_profile[i] = 256 - i;
    return s;
}();

GShade_state gshade;

namespace {

bool true_colour()
{
    return (gscreen.caps & SCAP_TRUE_COLOUR) != 0;
}

// Gamma is a linear factor here, not an exponent: 1.5 turns 128 into 192, and 200 into 300, which
// is capped at 255.
std::uint8_t gamma_byte(std::int32_t channel)
{
    // Compared as a float first: a gamma of any size gives a byte.
    const float v = glights.gamma * static_cast<float>(channel);
    return v >= 255.0f ? 255 : v > 0.0f ? static_cast<std::uint8_t>(v) : 0;
}

void apply_sun_colour()
{
    const sColour& c = glights.sun_colour;
    if (true_colour()) {
        glights.sun_red = gamma_byte(c.red);
        glights.sun_green = gamma_byte(c.green);
        glights.sun_blue = gamma_byte(c.blue);
    } else {
        glights.sun_red = glights.sun_green = 0;
        // The brightest channel stands for the whole colour: 100, 200, 50 gives 200 at gamma 1.
        glights.sun_blue = gamma_byte(std::max({c.red, c.green, c.blue}));
    }
}

// The accumulators: red, green, blue, from 0 to 65280 and beyond.
struct Term {
    // Full light is 65280, which is 255 << 8, so a shift right by 8 gives a channel byte. Sums of
    // several lights may exceed it and are capped only when the colour is written.
    std::int64_t r, g, b;
};

Term base;                     // the sun or ambient term between vertices
std::uint32_t ambient_frame = 0;
bool ambient_valid = false;

// Takes a brightness of 0 to 256. An uncoloured sun acts like an intensity of 256 in all three
// channels, so 128 gives 32768, while a coloured channel of 128 gives 16384.
void set_base(std::int64_t b)
{
    if (glights.coloured_sun)
        base = {b * glights.sun_red, b * glights.sun_green, b * glights.sun_blue};
    else
        base = {b << 8, b << 8, b << 8};
}

std::int64_t clamp_s(const GVector& n)
{
    const std::int64_t s = std::int64_t{n.x} * glights.sun_view.x + std::int64_t{n.y} * glights.sun_view.y +
                           std::int64_t{n.z} * glights.sun_view.z;
    // Both vectors use 4096 as 1.0, so a full match is 4096 * 4096 = 0x1000000. Rounded vectors
    // can pass that slightly, and the clamp keeps the brightness within its range.
    return std::clamp<std::int64_t>(s, -0x1000000, 0x1000000);
}

void point_sun_term(const GVector& n)
{
    // The term depends on the normal alone, so vertices sharing one reuse base. The flag must be
    // set again whenever the normal changes.
    if (!gshade.recompute)
        return;
    gshade.recompute = 0;
    // Maps the dot product to 0..8192, so even normals facing away get a graded value. At right
    // angles to the sun b is 4096, which the next line turns into 160 when soft and 128 when hard.
    // The soft form never drops below 64, the hard one reaches 0, and both peak at 256.
    std::int64_t b = (clamp_s(n) + 0x1000000) >> 12;
    b = glights.soft_sun ? (b + b / 2 + 4096) >> 6 : b >> 5;
    set_base(b);
}

void line_sun_term(const GVector& n)
{
    const std::int64_t s = clamp_s(n);
    // A line has no facing side, so only the angle counts: brightest with n at right angles to the
    // sun, darkest with n along it either way. The soft result runs from 64 to 256, the hard one
    // from 0 to 256.
    std::int64_t b = (0x1000000 - (s < 0 ? -s : s)) >> 12;
    b = glights.soft_sun ? (3 * b + 4096) >> 6 : b >> 4;
    set_base(b);
}

void ambient_term()
{
    if (ambient_valid && ambient_frame == gscreen.frame_counter)
        return;
    ambient_valid = true;
    ambient_frame = gscreen.frame_counter;
    // Equal to set_base(64), a quarter of full light and the same floor that the soft sun has.
    if (glights.coloured_sun)
        base = {std::int64_t{glights.sun_red} << 6, std::int64_t{glights.sun_green} << 6,
                std::int64_t{glights.sun_blue} << 6};
    else
        base = {0x4000, 0x4000, 0x4000};
}

// A negative s shifts left instead, which lets callers combine several unit shifts into one signed
// amount.
std::int64_t shift_by(std::int64_t v, std::int32_t s)
{
    return s >= 0 ? v >> s : v << -s;
}

// Adds the lights of the element's mask reaching point q (light units).
void add_lights(Term& t, const GVector& q, const GVector* facing_normal)
{
    if (glights.count <= 0 || !gshade.light_mask)
        return;
    const bool tc = true_colour();
    for (int i = 0; i < glights.count; ++i) {
        if (!(gshade.light_mask & (1u << i)))
            continue;
        const GLight& l = glights.lights[i];
        GVector rel;
        point_distance(l.view, q, rel);
        // Turns the distance into world units and then into a profile index. A length of 50 at
        // coordinate shift 2 and fall-off shift 3 gives 200 >> 3 = 25, where the default profile
        // holds 231. Past 255 the table ends and the light has no effect.
        const std::int64_t d = shift_by(std::int64_t{approx_length(rel)} << gview.coord_shift, l.falloff_shift);
        if (d > 255)
            continue;
        if (facing_normal) {
            const std::int64_t dot = std::int64_t{rel.x} * facing_normal->x + std::int64_t{rel.y} * facing_normal->y +
                                     std::int64_t{rel.z} * facing_normal->z;
            // A light behind the surface adds nothing; lines pass no normal and skip this test.
            if (dot >= 0)
                continue;
        }
        if (l.directed) {
            GVector u = rel;
            normalise_vector(u);
            const std::int64_t c = std::int64_t{l.view_direction.x} * u.x + std::int64_t{l.view_direction.y} * u.y +
                                   std::int64_t{l.view_direction.z} * u.z;
            // The threshold is half of 0x1000000, the cosine of 60 degrees, so the point must lie
            // less than 60 degrees off the light's axis.
            if (c <= 0x800000)
                continue;
        }
        const std::int64_t k = l.profile[d];
        if (tc) {
            t.r += k * l.red;
            t.g += k * l.green;
        }
        t.b += k * l.blue;
    }
}

// Light scales the vertex's own channel and cannot raise it above that: 200 with 32768 gives 100,
// and 65280 or more leaves 200.
std::uint32_t shade_channel_untextured(std::uint32_t c, std::int64_t acc)
{
    return acc < 65280 ? static_cast<std::uint32_t>((c * acc) >> 16) : c;
}

std::uint32_t shade_channel_textured(std::int64_t acc)
{
    return acc <= 65280 ? static_cast<std::uint32_t>(acc >> 8) : 255;
}

// Untextured colours are scaled in place, so the vertex must hold its unlit colour on entry, and a
// second call would darken it again. A textured vertex takes the light itself as its colour. Alpha
// is kept in both cases.
void write_colour(GVertex* v, const Term& t, bool textured)
{
    std::uint32_t c = v->colour;
    std::uint32_t a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    const bool tc = true_colour();
    if (textured) {
        if (tc) {
            r = shade_channel_textured(t.r);
            g = shade_channel_textured(t.g);
        }
        b = shade_channel_textured(t.b);
        v->flags |= VERTEX_LIT_TEXTURE;
    } else {
        if (tc) {
            r = shade_channel_untextured(r, t.r);
            g = shade_channel_untextured(g, t.g);
        }
        b = shade_channel_untextured(b, t.b);
    }
    v->colour = a << 24 | r << 16 | g << 8 | b;
}

void write_fog(GVertex* v)
{
    // A top byte of 255 means no fog, and it stays so on the early returns below.
    v->specular = 0xFF000000u;
    if ((gshade.element_flags & EF_NO_FOG) || !(gscreen.driver_flags & RF_FOG) || !glights.vertex_fog)
        return;
    const std::int64_t a = shift_by(v->z, -gscreen.depth_shift);
    const std::int64_t start = glights.fog_start, end = glights.fog_end, density = glights.fog_density;
    if (a <= start)
        return;
    std::int64_t f = density;
    // Falls linearly from 255 at the start to density at the end, so a lower density means thicker
    // fog. With start 1000, end 3000 and density 55, depth 2000 gives 55 + 1000 * 200 / 2000 =
    // 155. The two depth tests guarantee end > start, so the divisor is positive.
    if (a < end)
        f = density + (end - a) * (255 - density) / (end - start);
    v->specular = static_cast<std::uint32_t>(std::clamp<std::int64_t>(f, 0, 255)) << 24;
}

// Unlit elements: the colour stays, a textured vertex goes white with the
// polygon's alpha kept.
bool unlit(GVertex* v, bool textured)
{
    if (!(gshade.element_flags & EF_UNLIT))
        return false;
    if (textured)
        v->colour = 0x00FFFFFFu | (v->colour & 0xFF000000u);
    return true;
}

enum class Model { sun, lights, ambient };

void shade_point(Model model, const GPoint* p, const GVector& n, GVertex* v)
{
    const bool textured = !gshade.untextured;
    if (!unlit(v, textured)) {
        if (model == Model::sun)
            point_sun_term(n);
        else if (model == Model::ambient)
            ambient_term();
        // Works on a copy, so the point lights of this vertex do not leak into base, which the
        // next vertex may reuse.
        Term t = model == Model::lights ? Term{0, 0, 0} : base;
        // Drops the 12 fraction bits, applies the point's shift and converts to light units in one
        // go. With point shift 2 and coordinate shift 4, s is 14, and a view value of 1 << 20
        // becomes 64.
        const std::int32_t s = 12 + gview.coord_shift - p->shift;
        const GVector q{narrow32(shift_by(p->view.x, s)), narrow32(shift_by(p->view.y, s)),
                        narrow32(shift_by(p->view.z, s))};
        add_lights(t, q, &n);
        write_colour(v, t, textured);
    }
    // Unlit elements still receive fog, which has its own element flag.
    write_fog(v);
}

void shade_line(Model model, const GPoint* a, const GPoint* b, const GVector& n, GVertex* va, GVertex* vb)
{
    if (!(gshade.element_flags & EF_UNLIT)) {
        if (model == Model::sun)
            line_sun_term(n);
        else if (model == Model::ambient)
            ambient_term();
        for (int end = 0; end < 2; ++end) {
            const GPoint* p = end ? b : a;
            GVertex* v = end ? vb : va;
            Term t = model == Model::lights ? Term{0, 0, 0} : base;
            auto units = [p](std::int64_t c) {
                return narrow32(shift_by(shift_by(c >> 12, -p->shift), gview.coord_shift));
            };
            add_lights(t, {units(p->view.x), units(p->view.y), units(p->view.z)}, nullptr);
            write_colour(v, t, false);
        }
    }
    write_fog(va);
    write_fog(vb);
}

}  // namespace

// These wrappers give each model a plain function that set_shaders can install. Sun and ambient
// add the point lights on top of their base, while the lights model starts from black.
void shade_point_sun(const GPoint* p, const GVector& n, GVertex* v) { shade_point(Model::sun, p, n, v); }
void shade_point_lights(const GPoint* p, const GVector& n, GVertex* v) { shade_point(Model::lights, p, n, v); }
void shade_point_ambient(const GPoint* p, const GVector& n, GVertex* v) { shade_point(Model::ambient, p, n, v); }

void shade_line_sun(const GPoint* a, const GPoint* b, const GVector& n, GVertex* va, GVertex* vb)
{
    shade_line(Model::sun, a, b, n, va, vb);
}
void shade_line_lights(const GPoint* a, const GPoint* b, const GVector& n, GVertex* va, GVertex* vb)
{
    shade_line(Model::lights, a, b, n, va, vb);
}
void shade_line_ambient(const GPoint* a, const GPoint* b, const GVector& n, GVertex* va, GVertex* vb)
{
    shade_line(Model::ambient, a, b, n, va, vb);
}

std::int32_t add_light(const GVector& position, const sColour& colour, std::int32_t falloff_shift,
                       const GVector* direction)
{
    if (glights.count >= MAX_LIGHTS)
        return 0;
    GLight& l = glights.lights[glights.count];
    // Slots are reused, so this wipes the direction and colours a removed light may have left
    // behind.
    l = GLight{};
    l.position = position;
    if (direction) {
        l.directed = 1;
        l.direction = *direction;
    }
    if (true_colour()) {
        l.red = gamma_byte(colour.red);
        l.green = gamma_byte(colour.green);
        l.blue = gamma_byte(colour.blue);
    } else {
        l.blue = gamma_byte(std::max({colour.red, colour.green, colour.blue}));
    }
    l.flag = colour.flag;
    l.falloff_shift = falloff_shift;
    // The distance at which the profile index would reach 256, in light units: fall-off shift 3
    // and coordinate shift 2 give 2048 >> 2 = 512. Capping the shift at 22 keeps 256 << 22 within
    // 32 bits.
    l.reach = static_cast<std::int32_t>((std::int64_t{256} << std::clamp(falloff_shift, 0, 22)) >> gview.coord_shift);
    std::memcpy(l.profile, glights.default_profile, sizeof l.profile);
    ++glights.count;
    for (int h = 1; h <= MAX_LIGHTS; ++h)
        if (!glights.handles[h]) {
            // The count has already grown, so it equals the new slot + 1. Index 0 is never handed
            // out, which leaves 0 free to report failure.
            glights.handles[h] = glights.count;
            return h;
        }
    return 0;
}

std::int32_t remove_light(std::int32_t handle)
{
    if (handle < 1 || handle > MAX_LIGHTS || !glights.handles[handle])
        return 0;
    const int slot = glights.handles[handle] - 1;
    glights.handles[handle] = 0;
    // Closes the gap so that the slots stay packed, then lowers the handles that pointed past it.
    // With three lights, removing slot 1 moves the third to slot 1, and its handle value goes from
    // 3 to 2. Masks are indexed by slot, so those computed earlier no longer match until
    // lights_to_view runs again.
    for (int i = slot; i + 1 < glights.count; ++i)
        glights.lights[i] = glights.lights[i + 1];
    for (int h = 1; h <= MAX_LIGHTS; ++h)
        if (glights.handles[h] > slot + 1)
            --glights.handles[h];
    --glights.count;
    return 0;
}

// The table must hold 256 entries; it is copied, so the caller may release it afterwards.
void light_set_profile(std::int32_t handle, const std::int32_t* table)
{
    if (handle < 1 || handle > MAX_LIGHTS || !glights.handles[handle])
        return;
    GLight& l = glights.lights[glights.handles[handle] - 1];
    std::memcpy(l.profile, table ? table : glights.default_profile, sizeof l.profile);
}

void clear_lights()
{
    for (std::int32_t& h : glights.handles)
        h = 0;
    glights.count = 0;
}

void set_gamma(float gamma)
{
    // Written as a negated comparison so that NaN is refused too; a refused value leaves the old
    // gamma in force.
    if (!(gamma >= 0.0f) || !std::isfinite(gamma))
        return;
    glights.gamma = gamma;
    apply_sun_colour();
}

void set_sun_colour(const sColour& colour)
{
    glights.sun_colour = colour;
    apply_sun_colour();
}

// Shading reads sun_view, so a new direction shows only after the next sun_to_view.
void set_sun_direction(const GVector& direction)
{
    glights.sun = direction;
}

void sun_to_view()
{
    rotate_by_current(glights.sun, glights.sun_view);
}

void set_shaders(Point_shader point, Line_shader line)
{
    glights.point_shader = point;
    glights.line_shader = line;
}

void set_fog(std::int32_t mode, const sColour& colour, std::int32_t start, std::int32_t end, std::int32_t density)
{
    if (mode == 0) {
        gscreen.allowed_mask &= ~RF_FOG;
        return;
    }
    // Rows are the driver's abilities, columns the requested mode; 1 selects fog computed per
    // vertex here, 2 the driver's table fog, 0 none. With both abilities, mode 2 gives 2 and mode
    // 3 gives 1. A mode outside 1 to 4 also ends up as 0.
    static constexpr std::int32_t kinds[4][5] = {
        {0, 0, 0, 0, 0},  // neither
        {0, 0, 2, 2, 2},  // table fog only (0x20000)
        {0, 1, 0, 1, 1},  // vertex fog only (0x40000)
        {0, 1, 2, 1, 2},  // both
    };
    const int caps = ((gscreen.caps & SCAP_FOG_TABLE) ? 1 : 0) | ((gscreen.caps & SCAP_FOG_VERTEX) ? 2 : 0);
    const std::int32_t k = (mode >= 1 && mode <= 4) ? kinds[caps][mode] : 0;
    glights.fog_mode = mode;
    glights.fog_colour = colour;
    glights.fog_start = start;
    glights.fog_end = end;
    // A density of 256 from a world file would wrap the fog byte to full fog.
    glights.fog_density = std::clamp(density, 0, 255);
    glights.vertex_fog = k == 1;
    // The parameters are sent under render state 2, and the state found on entry is restored at
    // the end.
    const std::int32_t previous = set_render_state(2);
    gfx_driver_slots.drv_set_render_param(RPARAM_FOG_COLOUR, static_cast<std::int32_t>(colour_word(colour)));
    gfx_driver_slots.drv_set_render_param(RPARAM_FOG_START, start);
    gfx_driver_slots.drv_set_render_param(RPARAM_FOG_END, end);
    gfx_driver_slots.drv_set_render_param(RPARAM_FOG_DENSITY, glights.fog_density);
    if (k != 0) {
        gscreen.allowed_mask |= RF_FOG;
        gfx_driver_slots.drv_set_render_param(RPARAM_FOG_MODE, k);
    }
    set_render_state(previous);
}

// Restores the default profile and the sun shaders and drops all lights, but keeps the sun's
// colour and direction, the gamma and the fog. The sun intensities are derived again because they
// depend on the screen's current abilities.
void init_lights()
{
    for (int i = 0; i < FALLOFF_ENTRIES; ++i)
        glights.default_profile[i] = 256 - i;
    set_shaders(shade_point_sun, shade_line_sun);
    apply_sun_colour();
    clear_lights();
    ambient_valid = false;
}

std::uint32_t lights_to_view()
{
    const std::int32_t c = gview.coord_shift;
    std::uint32_t mask = 0;
    for (int i = 0; i < glights.count; ++i) {
        GLight& l = glights.lights[i];
        // Subtracts in 64 bits, since two far-apart world coordinates can differ by more than 32
        // bits hold, and only then scales down to light units.
        const GVector rel{narrow32((std::int64_t{l.position.x} - gview.viewer.x) >> c),
                          narrow32((std::int64_t{l.position.y} - gview.viewer.y) >> c),
                          narrow32((std::int64_t{l.position.z} - gview.viewer.z) >> c)};
        rotate_by_current(rel, l.view);
        // Cones turn with the view, as positions do.
        rotate_by_current(l.direction, l.view_direction);
        const std::int64_t r = l.reach;
        const std::int64_t z = l.view.z;
        // The light counts as a sphere of its reach, so one centred in front of the near plane is
        // still kept if the sphere crosses it.
        if (!(z + r > near_plane_distance() >> c))
            continue;
        if (!(z - r < std::int64_t{gscreen.far_distance} >> c))
            continue;
        // Only the side plane on the light's own half is tested per axis. With a reach of 100, a
        // light 60 outside that plane still counts as visible.
        const std::int64_t dx = l.view.x <= 0 ? left_plane_distance(l.view.x, z) : right_plane_distance(l.view.x, z);
        const std::int64_t dy = l.view.y <= 0 ? bottom_plane_distance(l.view.y, z) : top_plane_distance(l.view.y, z);
        if (dx > -r && dy > -r)
            mask |= 1u << i;
    }
    gshade.visible_lights = mask;
    return mask;
}

// Needs lights_to_view to have run this frame, as it reads both the view positions and the visible
// mask from there.
std::uint32_t element_light_mask(const GVector64& centre, std::int32_t radius, std::int32_t shift)
{
    if (!gshade.visible_lights)
        return 0;
    const std::int32_t c = gview.coord_shift;
    const GVector at{narrow32((centre.x << shift) >> c), narrow32((centre.y << shift) >> c),
                     narrow32((centre.z << shift) >> c)};
    const std::int64_t reach_of_element = (std::int64_t{radius} << shift) >> c;
    std::uint32_t mask = 0;
    for (int i = 0; i < glights.count; ++i) {
        if (!(gshade.visible_lights & (1u << i)))
            continue;
        GVector rel;
        point_distance(glights.lights[i].view, at, rel);
        // Two spheres meet when their centres are closer than the sum of radii: an element reach
        // of 100 and a light reach of 512 accept distances below 612.
        if (approx_length(rel) < reach_of_element + glights.lights[i].reach)
            mask |= 1u << i;
    }
    return mask;
}
