// Image files: PCX and TARGA pictures read into locked surface levels, the
// screen written as a PCX file, and the text palette file ("COLS.FCD") with
// its inverse table (".FPI").
//
// Every size in a header is checked against the file and the work buffers
// before a row is decoded; a header this code cannot read stops the program
// with a message naming the fault, and a file that cannot be opened answers 0.
#pragma once

#include <cstdint>
#include <vector>

struct spath;
struct sSurface;
struct sLock_descriptor;

// Work-buffer limits: one decoded PCX line, and the pixels of one row.
constexpr std::size_t IMAGE_LINE_BYTES = 16408;
constexpr std::size_t IMAGE_ROW_PIXELS = 4098;

void alloc_colour_buffers();  // once; later calls do nothing
void free_colour_buffers();

// Loader of surfaces made by create_file_surface: reads every mip level from
// one image in which the levels lie side by side.
std::int32_t load_surface_callback(sSurface* surface, void* loader_record);

// Both write the image rectangle at (x, y) of at most width x height pixels
// into the locked rectangle `lock` (the latest lock of the surface when null),
// from its top-left corner. 0 when the file cannot be opened, else 1.
std::int32_t read_pcx_image(const spath* path, const char* name, sSurface* surface, std::int32_t x,
                            std::int32_t y, std::int32_t width, std::int32_t height,
                            sLock_descriptor* lock = nullptr);
std::int32_t read_targa_image(const spath* path, const char* name, sSurface* surface, std::int32_t x,
                              std::int32_t y, std::int32_t width, std::int32_t height,
                              sLock_descriptor* lock = nullptr);

// Writes the screen surface as a 24-bit three-plane PCX file.
void save_screen_pcx(const spath* path, const char* name);

// Loads entries first..last of the system palette; 0 when the file is missing.
std::int32_t load_palette_file(const spath* path, const char* name, std::int32_t first, std::int32_t last);

// PCX run-length coding of a sequence of bytes (a line, or the planes of one
// line as a single sequence): a lone byte below 192 stands for itself, other
// bytes and runs are written as {0xC0 + count, byte} with counts up to 63.
void pcx_encode_runs(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);
