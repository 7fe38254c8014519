// Lights, shading and fog: vertices are lit by the library, not the driver.
//
// A directional sun with an optional colour, up to ten point lights (each
// optionally directed into a 60-degree cone) with a 256-entry fall-off
// profile, and a fog factor per vertex when the driver does not fog by itself.
// The raster dispatch calls the installed point shader for each polygon vertex
// and the line shader for the two ends of a line; they write the vertex colour
// and the fog byte (the top byte of the specular word). The game installs one
// of three shader pairs (sun, lights only, ambient) and sets the sun, gamma and
// fog. Single thread only.
#pragma once

#include <cstdint>

#include "Graph/gmath.h"
#include "Graph/gsurface.h"
#include "Graph/gview.h"

constexpr int MAX_LIGHTS = 10;
constexpr int FALLOFF_ENTRIES = 256;

struct GLight {
    GVector position;       // world
    GVector view;           // (position - viewer) >> coordinate shift, in view space; every frame
    GVector direction;      // 4096 = 1.0, world; directed lights only
    GVector view_direction; // the direction in view space, every frame
    std::uint8_t blue, green, red, flag;  // gamma applied
    std::int32_t falloff_shift;
    std::int32_t reach;     // (256 << falloff shift) >> coordinate shift
    std::int32_t directed;
    std::int32_t profile[FALLOFF_ENTRIES];  // 0..256
};

struct GLight_state {
    float gamma;
    GVector sun;               // world, 4096 = 1.0
    GVector sun_view;
    sColour sun_colour;
    std::int32_t sun_red, sun_green, sun_blue;  // intensities, gamma applied
    std::int32_t coloured_sun;
    std::int32_t soft_sun;
    Point_shader point_shader; // the installed pair
    Line_shader line_shader;
    GLight lights[MAX_LIGHTS];
    std::int32_t count;
    std::int32_t handles[MAX_LIGHTS + 1];  // handle -> slot + 1, 0 when free
    std::int32_t default_profile[FALLOFF_ENTRIES];
    std::int32_t fog_mode;
    sColour fog_colour;
    std::int32_t fog_start, fog_end;  // world units
    std::int32_t fog_density;         // 0..255
    std::int32_t vertex_fog;
};
extern GLight_state glights;

// Per-primitive state written by the view draw and the raster dispatch.
struct GShade_state {
    std::uint32_t element_flags;  // of the element being drawn
    std::uint32_t visible_lights; // bit i: light slot i lies in the view this frame
    std::uint32_t light_mask;     // bit i: light slot i reaches the element
    std::int32_t untextured;      // 1 while an untextured polygon is shaded
    std::int32_t recompute;       // recompute the sun term at the next vertex
};
extern GShade_state gshade;

// Handle 1..10, 0 when ten lights exist. A null direction makes the light
// omnidirectional.
std::int32_t add_light(const GVector& position, const sColour& colour, std::int32_t falloff_shift,
                       const GVector* direction);
std::int32_t remove_light(std::int32_t handle);
void light_set_profile(std::int32_t handle, const std::int32_t* table);  // null: the default
void clear_lights();
void set_gamma(float gamma);
void set_sun_colour(const sColour& colour);
void set_sun_direction(const GVector& direction);
void sun_to_view();
// mode 0 switches fog off; density is clamped to 0..255.
void set_fog(std::int32_t mode, const sColour& colour, std::int32_t start, std::int32_t end,
             std::int32_t density);
void init_lights();
void set_shaders(Point_shader point, Line_shader line);

// Per frame, with the current matrix taking world to view orientation:
// refreshes view positions and answers the visible-light mask.
std::uint32_t lights_to_view();
// The lights of the visible mask that reach an element whose centre (element
// units, view space) and radius are given.
std::uint32_t element_light_mask(const GVector64& centre, std::int32_t radius, std::int32_t shift);

void shade_point_sun(const GPoint* p, const GVector& n, GVertex* v);
void shade_point_lights(const GPoint* p, const GVector& n, GVertex* v);
void shade_point_ambient(const GPoint* p, const GVector& n, GVertex* v);
void shade_line_sun(const GPoint* a, const GPoint* b, const GVector& n, GVertex* va, GVertex* vb);
void shade_line_lights(const GPoint* a, const GPoint* b, const GVector& n, GVertex* va, GVertex* vb);
void shade_line_ambient(const GPoint* a, const GPoint* b, const GVector& n, GVertex* va, GVertex* vb);

// The colour word of a vertex: 0xAARRGGBB.
inline std::uint32_t colour_word(const sColour& c)
{
    return std::uint32_t{c.flag} << 24 | std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue;
}
