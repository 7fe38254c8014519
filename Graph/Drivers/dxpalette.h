// Palettes of the display drivers: the display palette of 8-bit modes, which
// keeps the window system's reserved colours in place; one display palette
// per palettised texture; the one texture palette that mono software devices
// without per-texture palettes share, made from the system palette; the
// nearest-colour search; and the three palette slots. The DirectX and the S3
// driver both bind these. Single thread only.
#pragma once

#include <cstdint>

#include "Graph/Drivers/dxdriver.h"
#include "Graph/gsurface.h"
#include "platform/display.h"

// The transparent entry of a texture palette holds this colour.
constexpr std::uint8_t KEY_RED = 253, KEY_GREEN = 7, KEY_BLUE = 249;

// Index of the colour nearest to `colour` by the sum of squared channel
// differences; among equal distances the lowest index wins. Texture palettes
// skip the key colour; on a shared-palette device they stand for the system
// palette's entries whose flag bit 0 is set. The system palette answers
// from its inverse table when it has one, else from its free range (entries
// 10..245 windowed, 1..254 full screen), and 0 for a colour whose flag lacks
// bit 1. Nothing within reach answers 0.
std::uint8_t nearest_palette_index(const sPalette* palette, const sColour& colour);

// True while the device in force gives all textures one palette (mono
// software device without per-texture palettes).
bool dx_shared_palette_device();

// 1 on success, also when the display is not palettised (there is none then).
std::int32_t create_display_palette();
// Puts the window system's colours back into it first.
void release_display_palette();

// Gives the driver part of a palettised surface a display palette made from
// `palette` (null: all black), or the shared one on a shared-palette device;
// 1 or 0. Nothing for the system palette.
std::int32_t create_texture_palette(const sPalette* palette, Dx_surface_part* part);
// The caller detaches the levels first. The shared palette is only unhooked.
void release_texture_palette(Dx_surface_part* part);

// Around dialogs in 8-bit modes: the window system's reserved colours in,
// and the game's colours back.
void gdi_palette();
void restore_game_palette();

// Binds the palette slots and the nearest-colour search; on a shared-palette
// device also makes the shared texture palette. 1 or 0.
std::int32_t bind_palette_slots();
void release_shared_palette();
plat::Disp_palette* dx_shared_palette();  // null when there is none
