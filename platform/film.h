// Films on FFmpeg: whatever file FFmpeg can open at a name, whatever its
// extension, with its first video stream drawn into a locked surface in the
// surface's own pixel format and its first audio stream played through OpenAL
// (platform/alshare.h) as the film's clock.
//
// Nothing runs behind the caller's back: pictures are decoded by film_decode,
// and the soundtrack is decoded and queued by film_sound_feed, both from the
// caller's loop. About a second of sound is kept queued.
//
// Result codes follow the film libraries the programs were written for: 0 is
// success, 29 a warning (success), 32 the end of the film; every other code is
// a failure, named by film_result_text.
#pragma once

#include <cstdint>

namespace plat {

enum Film_result : std::int32_t {
    film_ok = 0,
    film_failed = 1,          // anything not named below
    film_cannot_open = 3,     // no such file, or not a container FFmpeg knows
    film_not_a_film = 12,     // no video stream, or no decoder for it
    film_no_memory = 15,
    film_bad_data = 17,       // a stream's data cannot be decoded
    film_bad_output = 25,     // the output format or buffer cannot take the pictures
    film_warning = 29,
    film_end = 32,
    film_no_library = 33,     // FFmpeg's libraries are missing (said on standard error)
};

const char* film_result_text(std::int32_t code);

// A pixel layout of a surface: bits per pixel and the channel masks.
struct Film_pixel_format {
    std::int32_t bits;
    std::uint32_t r_mask, g_mask, b_mask;
};

// A locked piece of a surface: the film's picture goes at pixels, rows pitch
// bytes apart, at most width by height pixels.
struct Film_buffer {
    void* pixels;
    std::int32_t pitch;
    std::int32_t width, height;
    Film_pixel_format format;
};

struct Film;

std::int32_t film_open(Film** out, const char* path);
void film_close(Film* film);

std::int32_t film_width(const Film* film);
std::int32_t film_height(const Film* film);
double film_rate(const Film* film);          // frames a second; 0 when unknown
std::int32_t film_frame(const Film* film);   // frames decoded so far

// Pictures are scaled to width by height (the film's size, or twice it) and
// written in the format given; film_bad_output for a format it cannot write.
std::int32_t film_set_output(Film* film, std::int32_t width, std::int32_t height,
                             const Film_pixel_format& format);
// Decodes frames pictures and writes the last of them into target (null: none
// is written). film_end once the pictures have run out. A target smaller than
// the output, or in another format, is refused with film_bad_output.
std::int32_t film_decode(Film* film, std::int32_t frames, const Film_buffer* target);

// The soundtrack as decoded: 0 channels when the film has none.
std::int32_t film_sound_channels(const Film* film);
std::int32_t film_sound_bits(const Film* film);   // always 16 once decoded
std::int32_t film_sound_rate(const Film* film);

// Opens the OpenAL stream and queues the first second; a film without sound
// answers film_not_a_film.
std::int32_t film_sound_open(Film* film);
// Keeps the stream queued, decoding as much of the soundtrack as it needs.
std::int32_t film_sound_feed(Film* film);
void film_sound_play(Film* film);      // starts, resumes, or restarts a dry stream
void film_sound_pause(Film* film);
void film_sound_stop(Film* film);      // stops and drops what is queued
bool film_sound_playing(Film* film);
// The stream stopped for want of data while the soundtrack has more to give.
bool film_sound_starved(Film* film);
// True once every sample of the soundtrack has been played.
bool film_sound_finished(Film* film);
// Milliseconds of the soundtrack played so far.
double film_sound_ms(Film* film);

} // namespace plat
