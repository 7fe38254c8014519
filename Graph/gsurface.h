// Colours, palettes and surfaces: the device-independent picture records of
// the graphics library.
//
// Every picture (texture, loaded picture, glyph sheet, the display itself) is
// an sSurface. Its driver part (`driver`) is made and freed by the display
// driver through the driver slots; pixels are written only through the
// surface's encoder and row routines (gpixfmt.h), so one loader serves every
// display depth. Single thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/fileio.h"

struct sList_node;
struct sSurface;

// Four bytes in this order: blue, green, red, flag. The flag is 0 for a
// transparent colour, 0xFF for an opaque one, or the alpha of alpha surfaces.
struct sColour {
    std::uint8_t blue;
    std::uint8_t green;
    std::uint8_t red;
    std::uint8_t flag;
};
static_assert(sizeof(sColour) == 4);

constexpr int PALETTE_ENTRIES = 256;
constexpr std::size_t PALETTE_TABLE_BYTES = 32768;  // one index per 15-bit colour

struct sPalette {
    std::uint16_t entry_count;      // always 256
    sColour* entries;               // own_entries, or a separate array (system palette)
    std::uint8_t* inverse_table;    // PALETTE_TABLE_BYTES, or null
    sSurface* owner;                // null for the system palette
    void* driver_palette;           // the driver's part
    sColour own_entries[PALETTE_ENTRIES];
};

// Transparency kinds (surface flags bits 0..1).
enum : std::uint16_t {
    SURF_OPAQUE = 0,
    SURF_COLOUR_KEY = 1,
    SURF_ALPHA = 2,
    SURF_TRANSPARENCY_MASK = 3,
    SURF_TEXTURE = 0x4,  // texture with mip levels
    SURF_NO_EVICT = 0x8, // a texture that stays in video memory once there
};

// Pixel flags (low 6 bits: bits per pixel).
enum : std::uint32_t {
    PIXF_BPP_MASK = 0x3F,
    PIXF_DIRECT16 = 0x10,
    PIXF_PALETTISED = 0x40,
    PIXF_COLOUR_KEY = 0x80,
    PIXF_ALPHA_BIT = 0x100,
    PIXF_ALPHA_CHANNEL = 0x200,
};

// Channel layout bytes, in this order.
enum : int {
    LAYOUT_ALPHA_SHIFT,
    LAYOUT_ALPHA_BITS,
    LAYOUT_RED_SHIFT,
    LAYOUT_RED_BITS,
    LAYOUT_GREEN_SHIFT,
    LAYOUT_GREEN_BITS,
    LAYOUT_BLUE_SHIFT,
    LAYOUT_BLUE_BITS,
    LAYOUT_BYTES
};

struct sLock_descriptor;

using Pixel_encoder = std::uint32_t (*)(const sSurface* surface, const sColour* colour);
using Pixel_decoder = sColour (*)(const sSurface* surface, std::uint32_t pixel);

// Row routines: a run of `count` pixels of row y from column x of a locked
// surface, to or from an array of colours or of palette indices. The caller
// keeps the run inside the locked rectangle.
struct GPixel_rows {
    void (*write_colours)(const sLock_descriptor* lock, std::int32_t x, std::int32_t y, std::int32_t count,
                          const sColour* colours);
    void (*read_colours)(const sLock_descriptor* lock, std::int32_t x, std::int32_t y, std::int32_t count,
                         sColour* colours);
    void (*write_indices)(const sLock_descriptor* lock, std::int32_t x, std::int32_t y, std::int32_t count,
                          const std::uint8_t* indices);
    void (*read_indices)(const sLock_descriptor* lock, std::int32_t x, std::int32_t y, std::int32_t count,
                         std::uint8_t* indices);
};

// Called once after the driver part exists; non-zero on success.
using Surface_loader = std::int32_t (*)(sSurface* surface, void* loader_record);

struct sSurface {
    std::uint16_t flags;            // transparency kind, SURF_TEXTURE, driver and loader bits
    std::uint16_t width;            // level 0
    std::uint16_t height;
    Surface_loader loader;
    void* loader_record;
    sPalette* palette;
    std::uint16_t width_shift;      // int_log2(width), textures only
    std::uint16_t top_mip_level;    // textures only
    std::int32_t mip_switch;        // depth at which level 1 starts; doubles per level
    std::uint32_t last_used_frame;  // frame counter of the last texture selection
    std::uint32_t pixel_flags;
    std::uint8_t layout[LAYOUT_BYTES];
    Pixel_encoder encoder;
    Pixel_decoder decoder;
    sList_node* lock_list;          // the sLock_descriptors locked on this surface
    void* driver;                   // the driver's part; null until created
    const GPixel_rows* rows;        // chosen with the encoder by set_pixel_format_funcs
    std::uint8_t unreadable;        // its image could not be read: no pixels, drawn untextured
};

// Lock flags.
enum : std::uint32_t {
    LOCK_READ_ONLY = 1,
    LOCK_WRITE_ONLY = 2,
    LOCK_WHOLE_LEVEL = 8,
    LOCK_NOT_LOCKED = 0x10,  // set by the driver while not locked
};

struct sLock_descriptor {
    std::uint32_t flags;
    std::int32_t mip_level;
    std::int32_t x, y, width, height;  // filled by the caller
    // Filled by the lock.
    std::uint8_t* data;
    std::int32_t pitch;                // bytes per row
    std::uint32_t pixel_flags;
    std::uint8_t layout[LAYOUT_BYTES];
    std::uint32_t spare;
    sSurface* surface;
};

// {x, y, width, height}
struct GRect {
    std::int32_t x, y, width, height;
};

// --- Palettes and surfaces ---

extern sPalette system_palette;

void init_palettes();      // fills the system palette; its inverse table null
void init_surface_list();  // a new, empty surface list
// A new surface with its own 256-entry palette and, when given, its loader
// run once after the driver part exists. Null when the driver cannot make the
// surface or the loader answers 0 (nothing is left behind). Stops with "No
// memory for new surface" or "Unable to create palette".
sSurface* create_surface(std::uint16_t flags, std::int32_t width, std::int32_t height, std::int32_t top_mip,
                         std::int32_t mip_switch, std::int32_t palette_size, Surface_loader loader,
                         void* loader_record);
void free_surface(sSurface* surface);  // null and the screen surface are ignored
void free_all_surfaces();
// The surfaces of the list, newest first (tests and drivers that walk them).
sList_node* surface_list();

// Loader record of file surfaces: the pixels come from a PCX or TARGA file
// through the loader the image module installs in file_surface_loader. It
// keeps a copy of the search path, read again whenever the display's surfaces
// are made anew, so that the creator may free its path at once.
struct sFile_surface_record {
    spath path;
    char name[128];  // whole: a longer name makes no file surface
    std::int32_t value1, value2;
};
extern Surface_loader file_surface_loader;
sSurface* create_file_surface(std::uint16_t flags, std::int32_t width, std::int32_t height, std::int32_t top_mip,
                              std::int32_t mip_switch, const spath* path, const char* name, std::int32_t value1,
                              std::int32_t value2);
void free_file_surface(sSurface* surface);

// Stops with "Attempt to set out of range palette entries".
void set_palette_entries(sSurface* surface, std::int32_t first, std::int32_t count, const sColour* source);
void palette_changed(sPalette* palette, std::int32_t first, std::int32_t count);
std::int32_t alloc_palette_table(sPalette* palette);
void free_palette_table(sPalette* palette);

// Clipped copies through the blit slots; a null surface is the screen.
std::int32_t blit_surface(sSurface* source, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                          sSurface* dest, std::int32_t dest_x, std::int32_t dest_y, std::int32_t flags);
std::int32_t stretch_blit_surface(sSurface* source, std::int32_t x, std::int32_t y, std::int32_t width,
                                  std::int32_t height, sSurface* dest, std::int32_t dest_x, std::int32_t dest_y,
                                  std::int32_t dest_width, std::int32_t dest_height);
// 1 when locked. The whole rectangle must lie inside the mip level; the
// library keeps the descriptor in the surface's lock list until unlocked.
std::int32_t lock_surface(sSurface* surface, sLock_descriptor* lock);
std::int32_t unlock_surface(sLock_descriptor* lock);
void count_surface_memory(const sSurface* surface);
extern std::int64_t texture_memory_count;
