// Notices: short lines of text that the game shows over the level and the
// front end for a few seconds, for what a player must know at once and no
// other screen tells (a save that failed, a save or replay that was refused, a
// data file that is missing). Each line also goes to standard error.
//
// At most NOTICE_LINES are held; a further one pushes out the oldest. They
// are drawn in the "8x8" font (else the current one) at the bottom left, the
// oldest highest, and count down by the frame's time. Main thread only.
#pragma once

#include <cstdint>

constexpr int NOTICE_LINES = 4;
constexpr int NOTICE_TEXT = 120;          // characters of a line and its NUL; longer ones are cut
constexpr std::int32_t NOTICE_TIME = 600;  // hundredths of a second

void notice_post(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::int32_t notice_count();
// Line i (0 the oldest), or "" past the last.
const char* notice_text(std::int32_t i);
// Counts the lines down by the last frame's time and draws those left.
void draw_notices(std::int32_t screen_w, std::int32_t screen_h);
void notices_reset_state();
