/*
 * Picks the CD track to play from the music mode and from whether the front end is showing. The
 * choice lives in the end-of-track callback: set_music_mode installs one, and it starts the next
 * track when the current one ends. The in-order and random callbacks look at current_world at that
 * moment, so they stay right when the world changes during a track.
 */
#include "Code/shell/music.h"

#include "Code/shell/dispatch.h"
#include "Code/shell/settings.h"
#include "framework/cdaudio.h"

namespace {

constexpr std::int32_t FRONT_END_TRACK = 2, FIRST_LEVEL_TRACK = 3;

bool in_front_end() { return current_world == WORLD_GUI; }
bool music_on() { return settings.cd_player != 0; }

void restart(CDaudio_end_callback callback, bool front_end_track, std::int32_t track)
{
    cdaudio_stop(1);
    cdaudio_set_end_callback(callback, 0);
    // Set before playing starts, so that a random pick already respects it. A track of 0 asks for
    // that random pick.
    cdaudio_set_track_flag(FRONT_END_TRACK, front_end_track ? 0 : 1);  // 0 enables, 1 disables
    if (track > 0)
        cdaudio_play_track(track);
    else
        cdaudio_play_random();
}

}  // namespace

void music_repeat_front_end(std::intptr_t, std::int32_t) { cdaudio_play_track(FRONT_END_TRACK); }

void music_next_in_order(std::intptr_t, std::int32_t)
{
    if (in_front_end())
        cdaudio_play_track(FRONT_END_TRACK);
    else
        cdaudio_play_next();
}

void music_next_at_random(std::intptr_t, std::int32_t)
{
    if (in_front_end())
        cdaudio_play_track(FRONT_END_TRACK);
    else
        cdaudio_play_random();
}

void set_music_mode(std::int32_t mode)
{
    const bool was_on = music_on();
    const std::int32_t playing = cdaudio_playing_track();
    switch (mode) {
    case 1:
        if (in_front_end() && !(was_on && playing == 1)) {
            restart(music_repeat_front_end, true, FRONT_END_TRACK);
        } else if (was_on && (playing > 0 || cdaudio_requested_track() > 0)) {
            cdaudio_set_end_callback(music_next_in_order, 0);
        } else {
            restart(music_next_in_order, false, FIRST_LEVEL_TRACK);
        }
        break;
    case 2:
        if (in_front_end()) {
            // Track 2 runs on undisturbed. The random callback repeats it while the front end
            // shows and picks freely once a level is on.
            if (was_on && playing == FRONT_END_TRACK)
                cdaudio_set_end_callback(music_next_at_random, 0);
            else
                restart(music_repeat_front_end, true, FRONT_END_TRACK);
        } else if (was_on && playing > 0) {
            cdaudio_set_end_callback(music_next_at_random, 0);
        } else {
            restart(music_next_at_random, false, 0);
        }
        break;
    default:
        cdaudio_stop(1);
        mode = 0;
        break;
    }
    // Stored last, since was_on needs the old mode. Unknown modes are stored as 0.
    settings.cd_player = mode;
}

void music_front_end()
{
    cdaudio_set_end_callback(music_repeat_front_end, 0);
    // Starting level music may have disabled track 2, so it is enabled again before it is played.
    cdaudio_set_track_flag(FRONT_END_TRACK, 0);
    cdaudio_play_track(FRONT_END_TRACK);
}

void music_stop() { cdaudio_stop(1); }
