// CD music following the game's state: mode 0 off, 1 the disc's tracks in
// order, 2 at random ("CD_Player"). Track 2 belongs to the front end; play in
// the levels starts at track 3 with track 2 kept out. Main thread only.
#pragma once

#include <cstdint>

void set_music_mode(std::int32_t mode);
void music_front_end();  // track 2, repeated
void music_stop();       // without the end-of-track callback

// The end-of-track callbacks.
void music_repeat_front_end(std::intptr_t, std::int32_t);
void music_next_in_order(std::intptr_t, std::int32_t);
void music_next_at_random(std::intptr_t, std::int32_t);
