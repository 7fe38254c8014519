// Notices (see notices.h).

#include "Code/objects/notices.h"

#include <array>
#include <cstdarg>
#include <cstdio>

#include "framework/app_loop.h"
#include "Graph/gsurface.h"
#include "Graph/ufn.h"

namespace {

// Keeps a short list of timed messages, oldest first. notice_post adds to the end and also prints
// to stderr; draw_notices ages the lines, drops expired ones and draws the rest.
struct Line {
    char text[NOTICE_TEXT];
    std::int32_t time;
};

std::array<Line, NOTICE_LINES> lines;
std::int32_t count = 0;

const sColour notice_colour = {96, 224, 255, 255};  // blue, green, red: a warm yellow

}  // namespace

void notice_post(const char* format, ...)
{
    // A full list loses its oldest line to make room.
    if (count == NOTICE_LINES) {
        for (int i = 1; i < NOTICE_LINES; ++i)
            lines[i - 1] = lines[i];
        --count;
    }
    Line& l = lines[count++];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(l.text, sizeof l.text, format, args);
    va_end(args);
    l.time = NOTICE_TIME;
    std::fprintf(stderr, "%s\n", l.text);
}

std::int32_t notice_count() { return count; }

const char* notice_text(std::int32_t i) { return i >= 0 && i < count ? lines[i].text : ""; }

void draw_notices(std::int32_t screen_w, std::int32_t screen_h)
{
    (void)screen_w;
    std::int32_t kept = 0;
    // Survivors move down over expired lines, which keeps their order.
    for (std::int32_t i = 0; i < count; ++i) {
        lines[i].time -= frame_time;
        if (lines[i].time > 0)
            lines[kept++] = lines[i];
    }
    count = kept;
    if (!count)
        return;
    ufn_select("8x8");
    // The newest line is lowest: on a 480-high screen two notices are drawn at 444 and 454.
    for (std::int32_t i = 0; i < count; ++i)
        ufn_draw_text(lines[i].text, 8, screen_h - 16 - 10 * (count - i), &notice_colour);
}

void notices_reset_state()
{
    count = 0;
}
