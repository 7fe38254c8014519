// Film playback: a film opened through a search path, bound to a rectangle of
// a drawing surface, and advanced one movie_play_step per pass of the caller's
// loop. Pictures follow the clock (a frame is decoded once its presentation
// time has come); while the soundtrack plays, the picture clock creeps toward
// it by 4 ms a step.
//
// A failure closes the film's decoding but leaves the record to its owner:
// every later call on it answers 0 until movie_close frees it (or
// movie_restart replaces it). movie_play_step(null) answers 0.
//
// Time is the system tick count (plat_tick_count), in milliseconds.
#pragma once

#include <cstdint>

#include "platform/film.h"

struct spath;
struct sSurface;

// Film flags.
constexpr std::int32_t movie_flag_sound = 0x01;
constexpr std::int32_t movie_flag_double = 0x08;   // pictures at twice their size
constexpr std::int32_t movie_flag_every_step = 0x10;   // one frame every step

constexpr std::int32_t movie_default_buffer = 0x200000;
constexpr std::int32_t movie_sync_step_ms = 4;
constexpr int movie_name_max = 260;

// What a film draws into: a surface of width by height pixels in one format,
// with a lock of a rectangle that answers nonzero and fills the buffer (its
// pixels at the rectangle's top left) on success.
struct sMovie_surface {
    std::int32_t width, height;
    plat::Film_pixel_format format;
    void* user;
    std::int32_t (*lock)(void* user, std::int32_t x, std::int32_t y, std::int32_t width,
                         std::int32_t height, plat::Film_buffer* out);
    void (*unlock)(void* user);
};

struct sMovie {
    const spath* path;
    char name[movie_name_max + 1];
    std::int32_t buffer_size;
    std::int32_t state;            // 1 while the film is open
    bool has_surface;
    sMovie_surface surface;        // copy of the target as given
    std::int32_t shift;            // usable surface: width and height >> shift
    std::int32_t flags;            // as in force (sound may have been dropped)
    std::int32_t asked_flags;      // as given to movie_set_output
    bool output_set;
    std::int32_t frame_width, frame_height;
    std::int32_t output_width, output_height;
    std::int32_t x, y, width, height;
    float frame_rate;
    std::int32_t paused;
    std::int64_t start_time, pause_time, time_offset;   // milliseconds
    plat::Film* film;
    bool decoder;                  // pictures are written to the surface
    std::int32_t sound_channels, sound_bits, sound_rate;
};

// The target of a graphics-library surface: its level-0 size and pixel layout,
// locked for writing through lock_surface. One film lock at a time.
sMovie_surface movie_surface_of(sSurface* surface);

std::int32_t movie_sound_init();
void movie_sound_free();

// The name must end in "rpl" (any case). size 0 means movie_default_buffer.
sMovie* movie_open(const spath* path, const char* name, std::int32_t size);
std::int32_t movie_set_output(sMovie* film, const sMovie_surface* surface, std::int32_t shift,
                              std::int32_t x, std::int32_t y, std::int32_t width,
                              std::int32_t height, std::int32_t flags);
// 1 while the film goes on; 0 once it has ended or failed.
std::int32_t movie_play_step(sMovie* film, std::int32_t n = 1);
// Pictures decoded so far; 0 for no film.
std::int32_t movie_frame(const sMovie* film);
std::int32_t movie_pause(sMovie* film);
std::int32_t movie_stop_sound(sMovie* film);
// Closes the film and opens it again with the same name and output; null
// when that fails (the old record is freed either way).
sMovie* movie_restart(sMovie* film);
std::int32_t movie_close(sMovie* film);

// The text of the last failure or trace of the module.
const char* movie_error_text();
