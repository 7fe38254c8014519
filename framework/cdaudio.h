// CD music: a table of the disc's audio tracks, one track played at a time with
// a notice to the main window, and one end-of-track callback through which the
// program picks the next track. Requests never block: a request is noted and
// the per-frame cdaudio_update starts it, retrying when it fails (once at once,
// then after a re-read of the table 100 updates later, then it gives up and
// reports the track as ended).
#pragma once

#include <cstdint>

constexpr std::uint32_t cdaudio_max_tracks = 100;
constexpr std::uint32_t cdtrack_enabled = 0x1;

struct sCD_track {
    std::int32_t track;      // 1..100
    char name[65];           // empty
    std::int32_t flags;      // cdtrack_enabled
    std::int32_t minutes, seconds, frames;
};

using CDaudio_end_callback = void (*)(std::intptr_t argument, std::int32_t zero);

// 1 when the device opened and the track table was read, else 0.
std::int32_t cdaudio_open();
void cdaudio_close();
std::int32_t cdaudio_read_tracks();
void cdaudio_update();
// Give every window message to it; answers the message code.
std::intptr_t cdaudio_notify(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);
void cdaudio_stop(std::int32_t suppress);
void cdaudio_play_track(std::int32_t track);
void cdaudio_play_next();
void cdaudio_play_random();
// mode 0 enables, 1 disables, 2 toggles; track 0 is the playing track.
std::int32_t cdaudio_set_track_flag(std::int32_t track, std::int32_t mode);
void cdaudio_set_end_callback(CDaudio_end_callback function, std::intptr_t argument);

// The table as it is now (null without one), and the module's track numbers.
const sCD_track* cdaudio_tracks(std::int32_t* count);
std::int32_t cdaudio_playing_track();
std::int32_t cdaudio_requested_track();

// The source of cdaudio_play_random's numbers (0..99); null (the default) is
// the world's fixed percentage table, rand_percent.
void cdaudio_set_random(std::int32_t (*random)());
