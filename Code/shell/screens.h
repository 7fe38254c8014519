// The screens between game states: full-screen pictures from the film folder
// (640 by 480 surface texture files stretched over the screen), the loading
// progress bar that world loading advances object by object, films with
// typed mission lines, the logo films and the level briefings.
//
// A missing picture is skipped (the frame is still presented); a missing film
// shows a box naming "video.inf" and plays nothing. Font and graphics
// failures stop the program. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Graph/gscreen.h"

struct Plat_dialog;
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
// The flags a film of the film folder plays with: a 320-pixel film doubled,
// every film with its sound; a film that cannot be opened has only the sound.
std::int32_t film_flags(const char* name);
// 0 when the player cut the film short with Esc, else 1.
std::int32_t play_intro_video(const char* name, std::int32_t flags);
void show_briefing(std::int32_t episode, std::int32_t level);
// The logo films of the start, in their order.
constexpr const char* INTRO_FILMS[] = {"logoqmb.rpl", "zbx.rpl", "int.rpl", "logokorv.rpl"};
// Every logo film is in the film folder (the "Intro" setting's default).
bool intro_films_present();
// The start of a normal run: the menu bar hidden, "korv.sur" on both
// buffers, then, with `intro`, the logo films at 640 by 480, each only when
// the one before was not cut short with Esc.
void play_start_films(std::int32_t intro);
// The film folder's open-file dialog: replay files ("*.rpl") and folders of
// the folder of the path in `name` (its file name is the one offered). OK
// needs an existing file: its full path goes into `name` and its file name
// into `title` (both cut to their sizes). 1 when a file was chosen, 0 for
// Cancel.
std::int32_t run_replay_file_dialog(char* name, std::size_t name_size, char* title, std::size_t title_size);
// The film-missing text 327 with the film's name in place of its "%s" (the
// text is data, never a format).
std::string film_search_notice(const char* film);
// A dialog window's background picture: a ".bmp" file (the extension without
// regard to case) of the current folder. Anything else, or a file that is no
// readable bitmap, shows the stop box "Cannot Load Bitmap" ("Bitmap Loader")
// and answers 0.
std::int32_t load_window_bitmap(Plat_dialog* dialog, const char* name);
void show_current_briefing();
