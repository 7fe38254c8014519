// The screens between game states: full-screen pictures from the film folder
// (640 by 480 surface texture files stretched over the screen), the loading
// progress bar that world loading advances object by object, the credits
// table of the end of the game, films with typed mission lines, the logo
// films and the level briefings.
//
// A missing picture is skipped (the frame is still presented); a missing film
// shows a box naming "video.inf" and plays nothing. Font and graphics
// failures stop the program. Main thread only.
#pragma once

#include <cstdint>

#include "Graph/gdriver.h"
#include "Graph/gscreen.h"

struct sMovie;
struct sSurface;
struct spath;

// ---- pictures

// Copies the 640 by 480 rectangle of the surface (or the surface, when it is
// smaller) stretched over the whole target (null: the screen). A null
// surface draws nothing.
void show_surface_fullscreen(sSurface* surface, sSurface* target);
// A ".sur" picture of the film folder, or null when the name does not end in
// "sur" or the picture cannot be loaded. Free it with free_screen_picture.
sSurface* load_screen_picture(const char* name);
void free_screen_picture(sSurface* picture);
// Shows the picture stretched and presents (also when nothing was shown).
void show_picture_once(const char* name);
// As show_picture_once, twice, so that both screen buffers hold it.
void show_picture(const char* name);

// ---- loading bar

constexpr std::int32_t LOADING_BAR_HEIGHT = 8;
constexpr std::int32_t LOADING_TICK_STEP = 9;
constexpr int LOADING_CAPTION_MAX = 32;
constexpr std::int32_t LOADING_CAPTION_TEXT = 350;  // of the string library

struct Loading_bar {
    std::int32_t active, total, progress;
};
extern Loading_bar loading_bar;

void loading_screen_begin(std::int32_t total);
// Called by every object read from a world or objects file.
void progress_step();
void loading_screen_end();
// The object entries of a world or objects file: tokens naming a registered
// class. Stops with "World file %s not found" when the file is missing.
std::int32_t world_file_object_count(const spath* folder, const char* name);

// ---- credits

constexpr int CREDITS_ROWS = 50;
constexpr int CREDITS_ROW_BYTES = 48;
constexpr int CREDITS_TOKEN_BYTES = 40;  // 39 characters kept
constexpr int CREDITS_STARS = 64;
constexpr std::uint32_t CREDITS_FRAME_MS = 100;

struct Credits_screen {
    char rows[CREDITS_ROWS][CREDITS_ROW_BYTES];
    std::int32_t row_count;
    std::int32_t scroll;
    // Two star layers: the far one grey, moving 4 pixels a frame, the near
    // one white, moving 8.
    GPoint2D stars[2][CREDITS_STARS];
    sSurface* picture;     // "complete.sur", null when missing
    bool first_frame_done; // apart from the picture, which may be missing
    std::uint32_t last_frame_tick;
};

// One quoted or plain token per line (the rest of the line skipped), at most
// CREDITS_ROWS rows; a missing file gives 0 rows. Answers the row count.
std::int32_t read_credits_file(const spath* folder, const char* name, Credits_screen* credits);
// The first frame's set-up: scroll 0, the stars scattered, the picture
// loaded and the credits read (first_frame_done set). Nothing on later calls.
void credits_begin(Credits_screen* credits, const spath* folder, const char* credits_name);
std::int32_t credits_line_height();
// All text has passed: the scroll has reached rows x line height + screen height.
bool credits_finished(const Credits_screen* credits);
// Draws one frame of the scroll (picture, stars, rows), presents, waits for
// the frame time and advances the scroll by 1.
void credits_frame(Credits_screen* credits);
// Frees the picture and forgets the set-up.
void credits_end(Credits_screen* credits);

// ---- films and briefings

// The configuration to restore after a film; when graphics_change_pending is
// set the next frame of play applies it.
extern GConfig film_restore_config;
extern std::int32_t graphics_change_pending;
// The film playing now (for the pause hook), null when none.
sMovie* film_in_play();

// Where the film-missing box goes (the platform's message box by default;
// tests put a recorder here).
using Screens_message_box = void (*)(const char* caption, const char* text);
extern Screens_message_box screens_message_box;

void switch_to_film_mode(GConfig& config);
// 1 when a film played.
std::int32_t play_video(const char* name, std::int32_t episode, std::int32_t level, std::int32_t extra_seconds,
                        std::int32_t loop, std::int32_t flags, std::int32_t buffer_size);
// 0 when the player cut the film short with Esc, else 1.
std::int32_t play_intro_video(const char* name, std::int32_t flags);
void show_briefing(std::int32_t episode, std::int32_t level);
void show_current_briefing();
