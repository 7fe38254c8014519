/*
 * Draws the full-screen stages around play: still pictures, the loading bar, films and mission
 * briefings, and runs the dialog that picks a replay file. A film goes from play_video or
 * play_intro_video, which choose and open it, to run_film, which steps it, presents new pictures,
 * types mission lines over them and polls the typed keys. show_briefing picks by the ending of the
 * mission picture's name between a film and a still picture with typed text. Both ways of typing
 * share one sound instance and its start time, which set the pace. Drawing goes to the back buffer
 * and is seen only after present, so still drawings are made twice, once for each buffer of a
 * flipping display.
 */
#include "Code/shell/screens.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <strings.h>

#include "Code/objects/gamedef.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/sounds.h"
#include "Code/objects/utils.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/levelframe.h"
#include "core/fileio.h"
#include "core/input.h"
#include "core/stop.h"
#include "core/tokens.h"
#include "framework/app.h"
#include "framework/app_loop.h"
#include "framework/app_window.h"
#include "framework/movie.h"
#include "Graph/draw2d.h"
#include "Graph/gdriver.h"
#include "Graph/gsurface.h"
#include "Graph/image.h"
#include "Graph/texfile.h"
#include "Graph/ufn.h"
#include "platform/dialog.h"
#include "platform/strings.h"
#include "platform/window.h"
#include "Sstage/sstage.h"
#include "World/class.h"

// Active from loading_screen_begin to loading_screen_end. Outside that span progress_step and
// loading_screen_end return at once, so code that reports steps needs no check of its own.
Loading_bar loading_bar{};
// Overwritten by each apply_film_config with the configuration in force just before that change.
GConfig film_restore_config{};

// A replaceable plain function pointer: whoever sets it receives the notices of missing films in
// place of the platform's box.
Screens_message_box screens_message_box = [](const char* caption, const char* text) {
    plat_message_box(caption, text, Plat_box::information);
};

namespace {

constexpr sColour green{0, 255, 0, 255};
constexpr sColour black{0, 0, 0, 255};
constexpr std::int32_t PICTURE_WIDTH = 640, PICTURE_HEIGHT = 480;
constexpr std::int32_t KEY_ESC = 27;
constexpr std::uint32_t TYPING_STEP_MS = 40;  // one typed character, without a typing sound
// A character waits for its typing sound, but never longer than this (a
// mixer that never reports the end of a sound does not stop the typing).
constexpr std::uint32_t TYPING_SOUND_MAX_MS = 250;
constexpr std::int32_t OBJECT_COUNT_TOKEN = 33;
// Bounds the count in world_file_object_count should the reader keep giving the same token without
// reaching the end of the file.
constexpr int SAME_TOKEN_LIMIT = 500;

// Does not own the film: the playing function closes it through its own pointer. run_film must
// update this when a restart answers another film, and close_film clears it.
sMovie* film_playing = nullptr;

// The typing sample's instance of the character typed last.
std::uint32_t typing_instance = 0;
std::uint32_t typing_started = 0;

// Starts the typing sample for one character (not positional, volume 1.0);
// false when there is no typing sample.
bool start_typing_sound()
{
    // Noted even when there is no sample, because typing_sound_live then measures the fixed 40 ms
    // step from it.
    typing_started = plat_tick_count();
    typing_instance = game_sounds.bip ? sstage_make_inst(game_sounds.bip, SSTAGE_NOT_POSITIONAL, 0, 1.0f, nullptr, 9, 0)
                                      : 0;
    if (typing_instance)
        sstage_play_inst(typing_instance);
    return typing_instance != 0;
}

// Whether the next character must still wait for the last one's sound.
bool typing_sound_live()
{
    // Instance 0 means the last character had no sound, so time alone sets the pace: at most 25
    // characters a second.
    if (!typing_instance)
        return plat_tick_count() - typing_started < TYPING_STEP_MS;
    return sstage_inst_exists(typing_instance) && plat_tick_count() - typing_started < TYPING_SOUND_MAX_MS;
}

// Only the name is folded to lower case, so the tail must be given in lower case: "A.SUR" matches
// "sur", but nothing matches a tail "SUR".
bool ends_with(const char* name, const char* tail)
{
    const std::size_t n = std::strlen(name), t = std::strlen(tail);
    if (n < t)
        return false;
    for (std::size_t i = 0; i < t; ++i)
        if (std::tolower(static_cast<unsigned char>(name[n - t + i])) != tail[i])
            return false;
    return true;
}

bool english() { return language_letter == 'e' || language_letter == 'E'; }

void present() { show_frame(); }

void clear_black()
{
    // An empty driver slot makes this do nothing; the rows cleared run from 0 to height - 1.
    if (gfx_driver_slots.drv_clear)
        gfx_driver_slots.drv_clear(0, gscreen.height - 1, &black);
}

void fill_rect(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, const sColour* colour)
{
    if (gfx_driver_slots.drv_fill_rect)
        gfx_driver_slots.drv_fill_rect(x0, y0, x1, y1, colour);
}

void load_font(const char* name)
{
    if (!ufn_load(current_dir_path, name))
        stop("Font load failed.");
}

void select_font(const char* name)
{
    if (!ufn_select(name))
        stop("Font set default failed.");
}

// Without a film folder every film counts as missing.
bool film_exists(const char* name) { return film_spath && file_exists(film_spath, name); }

// 16 bits per pixel for films: full screen on and the device identity, the
// flags 0x4 and 0x8 and the whole-shape Gouraud flag off; with `keep_flags`
// only the device identity is dropped.
void film_depth(GConfig& c, bool keep_flags)
{
    c.depth = 16;
    if (keep_flags) {
        c.flags &= ~std::uint32_t{GCF_IDENTITY};
    } else {
        c.flags |= GCF_FULL_SCREEN;
        c.flags &= ~(GCF_IDENTITY | 0x4u | 0x8u | GCF_SHAPE_GOURAUD);
    }
}

// Keeps the configuration in force to restore, then applies 640 by 480.
void apply_film_config(GConfig& c)
{
    // Read from the driver and not copied from c, which film_depth may already have altered.
    get_graphics_config(film_restore_config);
    c.width = PICTURE_WIDTH;
    c.height = PICTURE_HEIGHT;
    c.flags |= 0x80;
    if (!config_graphics(c))
        stop("Error!!!!Graphics Configuration Failed");
    graphics_change_pending = 1;
}

// The mission lines typed over a film or a briefing, one character at a time.
struct Typed_lines {
    std::int32_t episode = 0, level = 0;
    std::int32_t count = 0;   // lines of the level
    std::int32_t line = 0;    // being typed; count when done
    std::size_t chars = 0;    // typed of that line
    std::string typed[32];
    std::int32_t first_y = 0, step = 16;
    std::string caption;

    // Does not empty typed, and type() appends to it, so an instance serves one run only;
    // play_video makes a new one for each film.
    void begin(std::int32_t e, std::int32_t l)
    {
        episode = e;
        level = l;
        // typed has 32 entries, so the lines of a level past the 32nd are neither typed nor drawn.
        count = std::min<std::int32_t>(mission_line_count(e, l), 32);
        line = 0;
        chars = 0;
        const bool wide = gscreen.width > 400;
        select_font(wide ? "srf30" : "8x8");
        // Leaves room for four lines in either font. On a 480-high wide screen the first is at 416
        // and the fourth at 464; with the small font they start 32 pixels up and step by 8.
        first_y = gscreen.height - (wide ? 64 : 32);
        step = wide ? 16 : 8;
        caption = library_text(LOADING_CAPTION_TEXT + e, 63);
    }
    bool any() const { return count > 0; }
    bool left() const { return line < count; }
    void draw() const
    {
        // The finished lines and the one being typed. Once typing is done, line equals count, and
        // the min keeps the index on the last line.
        for (std::int32_t j = 0; j <= std::min(line, count - 1); ++j)
            ufn_draw_text(typed[j].c_str(), 8, first_y + j * step, &green);
        std::int32_t w = 0, h = 0;
        ufn_measure_text(caption.c_str(), &w, &h);
        ufn_draw_text(caption.c_str(), gscreen.width / 2 - w / 2, 16, &green);
    }
    // The next character, when its time has come.
    void type()
    {
        // Adds at most one character per call and never waits, so the film loop keeps stepping the
        // film between characters.
        if (!left() || typing_sound_live())
            return;
        const char* text = mission_line(episode, level, line);
        // An absent or empty line has n = 0: nothing is added, no sound starts, and the test below
        // moves to the next line in the same call.
        const std::size_t n = text ? std::strlen(text) : 0;
        if (chars < n) {
            typed[line] += text[chars++];
            start_typing_sound();
        }
        // Tested after the character is added, so the last character also closes its line: with
        // "AB" the second call adds B, reaches 2 and moves on.
        if (chars >= n) {
            ++line;
            chars = 0;
        }
    }
};

struct Placement {
    std::int32_t x, y;
};

Placement place_film(const sMovie* film, std::int32_t flags)
{
    // A doubled film covers twice its frame size, so half of what it covers is the frame size
    // itself. On a 640-wide screen a 320-wide film starts at x 0 when doubled and at x 160 when
    // not.
    if (flags & movie_flag_double)
        return {gscreen.width / 2 - film->frame_width, gscreen.height / 2 - film->frame_height};
    return {gscreen.width / 2 - film->frame_width / 2, gscreen.height / 2 - film->frame_height / 2};
}

// One pass of a film loop's message and activity handling: false when the
// pass ends there (inactive), with quit set on a quit request.
bool film_pass_ready(bool& quit)
{
    app_frame_timing();
    if (!app_active) {
        // Waits up to 50 ms for a message, so an inactive program does not spin.
        plat_wait_message_timeout(50);
        quit = app_pump_messages() != 0;
        return false;
    }
    quit = app_pump_messages() != 0;
    // Activity is tested again because the messages just handled may have changed it.
    if (quit || !app_active)
        return false;
    frame_functions_update();
    // False here leaves quit unset, so run_film skips the pass and tries again instead of drawing
    // to surfaces that were not restored.
    return gfx_driver_slots.drv_restore_surfaces && gfx_driver_slots.drv_restore_surfaces();
}

// Runs an open film to its end or to a typed key. Answers true when Esc was
// typed. With `any_key_ends` every character ends it, else only Esc.
bool run_film(sMovie*& film, std::int32_t flags, std::int32_t loop, Typed_lines* lines, bool any_key_ends)
{
    // Taken once from the first opening and kept when a looping film restarts.
    const Placement at = place_film(film, flags);
    sMovie_surface target = movie_surface_of(gscreen.screen);
    bool output_set = false, esc = false;
    for (;;) {
        bool quit = false;
        if (!film_pass_ready(quit)) {
            if (quit)
                break;
            continue;
        }
        // The output is set on the first pass that is ready, when the surfaces are restored, and
        // again after a restart, which may give a different film object.
        if (!output_set) {
            movie_set_output(film, &target, 0, at.x, at.y, film->frame_width, film->frame_height, flags);
            output_set = true;
            if (!lines)
                clear_black();
            continue;
        }
        // Noted before the step, so that a changed number afterwards tells that the step drew a
        // new picture.
        const std::int32_t shown = movie_frame(film);
        const std::int32_t playing = movie_play_step(film);
        // The film draws into the back buffer: a new picture is presented, with
        // the typed lines over it when there are some. A step that drew nothing
        // presents nothing, or a flipping display would show the other buffer.
        if (movie_frame(film) != shown) {
            if (lines && lines->any())
                lines->draw();
            present();
        }
        // Typed after the picture is presented, so a new character is seen with the film's next
        // picture.
        if (lines && lines->any())
            lines->type();
        sstage_update_replay();
        const std::int32_t c = typed_char_get();
        if (c == KEY_ESC) {
            esc = true;
            // Drops the keys typed behind Esc, which would otherwise act on whatever reads the
            // queue next.
            typed_char_flush();
            break;
        }
        if (c >= 0 && any_key_ends)
            break;
        if (!playing) {
            if (!loop)
                break;
            clear_black();
            present();
            // film is a reference to the caller's pointer: a restart replaces it there, and a
            // failed one leaves it null, which is why callers test it again before using it.
            film = movie_restart(film);
            film_playing = film;
            if (!film)
                break;
            output_set = false;
        }
    }
    return esc;
}

void close_film(sMovie* film)
{
    // Null comes from a failed restart; film_playing is cleared either way.
    if (film)
        movie_close(film);
    film_playing = nullptr;
}

}  // namespace

// ---- pictures

void show_surface_fullscreen(sSurface* surface, sSurface* target)
{
    if (!surface)
        return;
    // At most the top left 640 by 480 of the surface is used, stretched over the whole screen; a
    // smaller surface is stretched from its own size.
    const std::int32_t w = std::min<std::int32_t>(surface->width, PICTURE_WIDTH);
    const std::int32_t h = std::min<std::int32_t>(surface->height, PICTURE_HEIGHT);
    stretch_blit_surface(surface, 0, 0, w, h, target, 0, 0, gscreen.width, gscreen.height);
}

// The caller owns the result and must hand it to free_screen_picture. Null means no name, no film
// folder, an ending other than "sur" or "pcx", or a picture that could not be loaded.
sSurface* load_screen_picture(const char* name)
{
    if (!name || !film_spath)
        return nullptr;
    if (ends_with(name, "sur"))
        return load_texture_file(film_spath, name, 0);
    if (!ends_with(name, "pcx"))
        return nullptr;
    // A PCX picture (the network game's session-lost one) fills the picture's
    // size from its top left; one that cannot be read shows nothing.
    Soft_image_faults faults;
    sSurface* picture = create_file_surface(0, PICTURE_WIDTH, PICTURE_HEIGHT, 0, 0, film_spath, name, 0, 0);
    // An unreadable file can still give a surface, only marked as such, so it must be freed here
    // before null is answered.
    if (picture && picture->unreadable) {
        free_file_surface(picture);
        return nullptr;
    }
    return picture;
}

void free_screen_picture(sSurface* picture)
{
    // The two loaders of load_screen_picture need different release calls; the surface's loader
    // field tells which one made it. Null is accepted.
    if (picture && picture->loader == file_surface_loader)
        free_file_surface(picture);
    else if (picture)
        free_texture_file(picture);
}

void show_picture_once(const char* name)
{
    if (sSurface* picture = load_screen_picture(name)) {
        show_surface_fullscreen(picture, nullptr);
        free_screen_picture(picture);
    }
    // Presents even when no picture was loaded, so whatever the back buffer holds is shown.
    present();
}

void show_picture(const char* name)
{
    sSurface* picture = load_screen_picture(name);
    // Drawn and presented twice, so that both buffers of a flipping display hold the picture and a
    // later present does not bring back an older screen.
    for (int i = 0; i < 2; ++i) {
        show_surface_fullscreen(picture, nullptr);
        present();
    }
    free_screen_picture(picture);
}

// ---- loading bar

void loading_screen_begin(std::int32_t total)
{
    loading_bar = {1, total, 0};
    load_font("srf30");
    load_font("8x8");
    select_font("srf30");
    const std::string caption = library_text(LOADING_CAPTION_TEXT, LOADING_CAPTION_MAX);
    // Puts the caption into both buffers with one present between them; the second copy is shown
    // by the first present of the bar.
    for (int i = 0; i < 2; ++i) {
        ufn_draw_text(caption.c_str(), 8, gscreen.height - 32, &green);
        if (i == 0)
            present();
    }
}

namespace {

void draw_bar(std::int32_t x)
{
    const std::int32_t top = gscreen.height - LOADING_BAR_HEIGHT, bottom = gscreen.height - 1;
    // Drawn from the left edge on each call, not just the part that grew, because the other buffer
    // still holds an earlier state.
    fill_rect(0, top, x, bottom, &green);
    for (std::int32_t n = 0; n <= x; n += LOADING_TICK_STEP)
        clip_vline(top, bottom, n, &black);
    present();
}

}  // namespace

void progress_step()
{
    if (!loading_bar.active)
        return;
    // Steps reported past the total keep the bar full instead of running on.
    loading_bar.progress = std::min(loading_bar.progress + 1, loading_bar.total);
    // Must come before the division below.
    if (loading_bar.total == 0)
        stop("Full progress is 0!!!!");
    // Multiplied in 64 bits so that a large count cannot overflow. Step 50 of 200 on a 640-wide
    // screen gives x 160; the last step gives 640, which is cut to column 639.
    const std::int64_t x = std::int64_t{loading_bar.progress} * gscreen.width / loading_bar.total;
    draw_bar(static_cast<std::int32_t>(std::min<std::int64_t>(x, gscreen.width - 1)));
}

void loading_screen_end()
{
    if (!loading_bar.active)
        return;
    // Fills the bar even when fewer steps were reported than the total announced.
    draw_bar(gscreen.width - 1);
    loading_bar.active = 0;
}

// Counts the tokens that name a known class rather than parsing objects, so a class name standing
// anywhere in the file adds one. A missing file goes to stop.
std::int32_t world_file_object_count(const spath* folder, const char* name)
{
    sfile* f = sfopen(folder, name, "r");
    if (!f)
        stop("World file %s not found", name);
    std::int32_t count = 0;
    char token[OBJECT_COUNT_TOKEN] = {};
    std::string previous;
    int same = 0;
    while (!sfeof(f) && sfread_token(f, token, sizeof token)) {
        // same holds the length of the current run, 1 for a new token. The 500th equal token in a
        // row ends the loop before it is counted.
        if (previous == token) {
            if (++same >= SAME_TOKEN_LIMIT)
                break;
        } else {
            previous = token;
            same = 1;
        }
        if (find_class(token))
            ++count;
    }
    sfclose(f);
    return count;
}

// ---- films

sMovie* film_in_play() { return film_playing; }

// Leaves the film's configuration in config, while the previous one goes to film_restore_config.
// Only an 8-bit depth is raised to 16; other depths are kept.
void switch_to_film_mode(GConfig& config)
{
    get_graphics_config(config);
    if (config.depth == 8)
        film_depth(config, false);
    apply_film_config(config);
}

// Answers 1 when a film was opened and run, also when Esc cut it short, and 0 for an empty name, a
// film not found or one that does not open. Mission lines are typed only when both episode and
// level are non-zero.
std::int32_t play_video(const char* name, std::int32_t episode, std::int32_t level, std::int32_t extra_seconds,
                        std::int32_t loop, std::int32_t flags, std::int32_t buffer_size)
{
    if (!name || !*name)
        return 0;
    GConfig c;
    get_graphics_config(c);
    // A display already at 16 bits keeps its size here; the other depths are taken to 640 by 480
    // as well.
    if (c.depth != 16) {
        film_depth(c, false);
        apply_film_config(c);
    }

    const char* size_tail = gscreen.width >= 640 ? "640.rpl" : gscreen.width >= 512 ? "512.rpl" : "320.rpl";
    const std::string given = name;
    // The version for the screen's width keeps the first three characters of the name:
    // "abcdef.rpl" becomes "abc640.rpl" on a screen 640 or more wide and "abc512.rpl" on one of
    // 512.
    const std::string sized = given.substr(0, 3) + size_tail;
    app_pump_messages();
    std::string chosen;
    // Looks twice: the notice after the first miss lets the player put the disc in before the
    // second look. A second miss gives 0 without another notice.
    for (int attempt = 0; attempt < 2 && chosen.empty(); ++attempt) {
        if (film_exists(sized.c_str())) {
            chosen = sized;
        } else if (film_exists(given.c_str())) {
            chosen = given;
            // The name as given has no version for a narrow screen, so the display is raised to
            // 640 by 480, keeping its window or full-screen choice.
            if (gscreen.width < PICTURE_WIDTH) {
                get_graphics_config(c);
                film_depth(c, true);
                apply_film_config(c);
            }
        } else if (attempt == 0) {
            char text[512];
            std::snprintf(text, sizeof text,
                          "Cannot find file %s or %s in your video directory\nPlease ensure they are in your "
                          "video directory\nAnd the Korvastel Cd is in your CD player\n\nPlease Ensure the "
                          "directory pointed to in the file video.inf contains these files.",
                          given.c_str(), sized.c_str());
            screens_message_box("Korvastel", text);
        }
    }
    if (chosen.empty())
        return 0;

    sMovie* film = movie_open(film_spath, chosen.c_str(), buffer_size);
    if (!film)
        return 0;
    film_playing = film;
    // An Esc still queued from before the film would end it on its first pass.
    typed_char_flush();
    clear_black();

    Typed_lines lines;
    const bool subtitles = episode && level;
    if (subtitles) {
        load_font("srf30");
        load_font("8x8");
        lines.begin(episode, level);
    }
    const bool esc = run_film(film, flags, loop, subtitles ? &lines : nullptr, false);
    // The film stays open until close_film below; only its sound ends before the wait that
    // follows.
    if (film && (flags & movie_flag_sound))
        movie_stop_sound(film);

    // Unless Esc was typed, the last picture stays for the extra seconds, and longer while mission
    // lines are left to type.
    if (!esc && (extra_seconds || (subtitles && lines.left()))) {
        const std::uint32_t deadline = plat_tick_count() + static_cast<std::uint32_t>(extra_seconds) * 1000u;
        for (;;) {
            if (subtitles && lines.left()) {
                lines.type();
                lines.draw();
                present();
            }
            // Both must hold: with 5 extra seconds and text that needs 8, the wait lasts 8. A
            // typed key or a quit ends it earlier.
            if (plat_tick_count() >= deadline && !(subtitles && lines.left()))
                break;
            if (app_pump_messages() || typed_char_get() >= 0)
                break;
            plat_wait_message_timeout(10);
        }
    }
    close_film(film);
    clear_black();
    return 1;
}

// Answers 0 only when Esc was typed, which stops the sequence in play_start_films. A film that
// ended, was passed by another key or did not open answers 1, so the next one follows.
std::int32_t play_intro_video(const char* name, std::int32_t flags)
{
    // A 320-wide film doubled would be 640 wide and not fit this screen.
    if (gscreen.width == 320 && gscreen.height == 240)
        flags &= ~movie_flag_double;
    if (!film_exists(name)) {
        char text[512];
        std::snprintf(text, sizeof text,
                      "Cannot find file %s in your video directory\nPlease ensure they are in your video "
                      "directory\nAnd the Korvastel Cd is in your CD player\n\nPlease Ensure the directory "
                      "pointed to in the file video.inf contains these files.",
                      name);
        screens_message_box("Korvastel", text);
    }
    std::string chosen = name;
    // Seven characters ending in "int.rpl" can only be that name itself, in either case. With
    // language letter 'f' it becomes "f/int.rpl", provided that film exists; otherwise the given
    // name stays.
    if (!english() && chosen.size() == 7 && ends_with(name, "int.rpl")) {
        const std::string local = std::string(1, language_letter) + "/int.rpl";
        if (film_exists(local.c_str()))
            chosen = local;
    }
    sMovie* film = movie_open(film_spath, chosen.c_str(), 0x400000);
    if (!film)
        return 1;
    film_playing = film;
    const bool esc = run_film(film, flags, 0, nullptr, true);
    if (film && (flags & movie_flag_sound))
        movie_stop_sound(film);
    close_film(film);
    return esc ? 0 : 1;
}

// Opens the film only to read its frame width and closes it again. A width of 320 adds doubling,
// which fills 640; a film that is missing or does not open gives the sound flag alone.
std::int32_t film_flags(const char* name)
{
    std::int32_t flags = movie_flag_sound;
    if (sMovie* film = film_exists(name) ? movie_open(film_spath, name, 0x400000) : nullptr) {
        if (film->frame_width == 320)
            flags |= movie_flag_double;
        movie_close(film);
    }
    return flags;
}

bool intro_films_present()
{
    for (const char* name : INTRO_FILMS)
        if (!film_exists(name))
            return false;
    return true;
}

void play_start_films(std::int32_t intro)
{
    show_menu_bar(0);
    show_picture("korv.sur");
    if (!intro)
        return;
    GConfig c;
    switch_to_film_mode(c);
    // Shown again because the display mode was just changed.
    show_picture_once("korv.sur");
    // Taken from the first film and used for the whole sequence, so the intro films are expected
    // to share one frame width.
    const std::int32_t flags = film_flags(INTRO_FILMS[0]);
    for (const char* name : INTRO_FILMS)
        if (!play_intro_video(name, flags))
            break;  // Esc cuts the rest short
}

// ---- briefings

namespace {

// Set while a show_briefing call has the menu bar hidden, so that a call made inside another
// neither hides it again nor shows it too early.
bool menu_saved = false;

void briefing_frame_edges()
{
    // Clear, present, clear: both buffers of a flipping display end up black.
    clear_black();
    present();
    clear_black();
}

// In a window the window is sized to the screen; the menu bar is redrawn.
void fit_window()
{
    if (!(gscreen.flags & GCF_FULL_SCREEN) && shell_links.size_window_to_screen)
        shell_links.size_window_to_screen();
    app_draw_menu_bar();
}

// Waits until the tick or a key; true when a key (Esc: esc set) or a quit came.
bool wait_key(std::uint32_t until, bool& esc)
{
    // An `until` already past returns false at once without reading a key. esc is only ever set
    // here, never cleared, so one flag can serve several calls.
    while (plat_tick_count() < until) {
        if (app_pump_messages()) {
            // A quit ends the briefing as Esc does, and is posted again for
            // the main loop, which would otherwise never see it.
            plat_post_quit(app_exit_code);
            esc = true;
            return true;
        }
        const std::int32_t c = typed_char_get();
        if (c >= 0) {
            esc = esc || c == KEY_ESC;
            return true;
        }
        // If the clock passes `until` after the loop's test, the unsigned difference wraps to a
        // huge value, and the min still limits the wait to 20 ms.
        plat_wait_message_timeout(std::min<std::uint32_t>(until - plat_tick_count(), 20));
    }
    return false;
}

void type_picture_briefing(std::int32_t episode, std::int32_t level, const std::string& name)
{
    show_picture(name.c_str());
    // Only a key typed once the picture is up goes on: the one that chose the
    // game or the menu item may still wait in the queue.
    typed_char_flush();
    // The ten seconds count from before the typing: text that takes 7 seconds leaves 3 to read it,
    // and text that takes longer leaves no wait.
    const std::uint32_t deadline = plat_tick_count() + 10000;
    const std::int32_t count = mission_line_count(episode, level);
    // The large letters step 16 pixels from x 8: a screen too narrow for the
    // longest line at that step takes the small ones, so that no line runs
    // off its right edge (a 512-wide screen holds 31 large characters).
    std::size_t longest = 0;
    for (std::int32_t n = 0; n < count; ++n)
        if (const char* text = mission_line(episode, level, n))
            longest = std::max(longest, std::strlen(text));
    // The text starts at 8 and must end 8 pixels before the right edge: a 640-wide screen takes
    // the large letters up to 39 characters, since 8 + 16 * 39 = 632.
    const bool wide = gscreen.width > 400 && 8 + 16 * std::int64_t(longest) <= gscreen.width - 8;
    load_font("srf30");
    load_font("8x8");
    select_font(wide ? "srf30" : "8x8");
    const std::int32_t step = wide ? 16 : 8;
    std::int32_t y = gscreen.height - (wide ? 64 : 32);
    bool esc = false, key = false;
    for (std::int32_t n = 0; n < count && !esc; ++n) {
        const char* text = mission_line(episode, level, n);
        std::int32_t x = 8;
        for (const char* p = text ? text : ""; *p && !esc; ++p, x += step) {
            const char one[2] = {*p, 0};
            start_typing_sound();
            sstage_update_replay();
            // Nothing is cleared between characters, so each one must reach both buffers or it
            // would flicker on a flipping display. The second copy is shown by the next present,
            // the last one by that at the end of the function.
            for (int i = 0; i < 2; ++i) {
                ufn_draw_text(one, x, y, &green);
                if (i == 0)
                    present();
            }
            // While the character's sound plays (Esc ends the typing).
            while (!esc && typing_sound_live()) {
                // wait_key stands first so that it still runs once key is true. A key other than
                // Esc is only remembered: the typing goes on to its end.
                key = wait_key(plat_tick_count() + 10, esc) || key;
                sstage_update_replay();
            }
        }
        y += step;
    }
    // A key typed during the typing ends the wait at once.
    if (!esc && !key)
        wait_key(deadline, esc);
    present();
}

}  // namespace

void show_briefing(std::int32_t episode, std::int32_t level)
{
    briefing_frame_edges();
    bool saved_here = false;
    if (!menu_saved) {
        show_menu_bar(0);
        menu_saved = saved_here = true;
    }
    fit_window();

    // Screen type 1 shows the second level's picture for level 1, but the typed lines still come
    // from level 1, since `level` itself is passed on below.
    const std::int32_t briefing_level = gscreen.screen_type == 1 && level == 1 ? 2 : level;
    const char* picture = mission_picture(episode, briefing_level);
    std::string name = picture ? picture : "";
    if (ends_with(name.c_str(), "rpl")) {
        clear_black();
        play_video(name.c_str(), episode, level, 5, 0, 0, 0);
    } else if (ends_with(name.c_str(), "sur")) {
        // In a twelve-character name, index 7 is the last character before ".sur": with language
        // letter 'g', "brief01e.sur" becomes "brief01g.sur".
        if (name.size() == 12 && !english())
            name[7] = language_letter;
        type_picture_briefing(episode, level, name);
    }

    briefing_frame_edges();
    // Only the call that hid the menu bar shows it again.
    if (saved_here) {
        show_menu_bar(1);
        menu_saved = false;
    }
    fit_window();
}

void show_current_briefing()
{
    // The keys pressed while it shows reach their handlers: frozen, they do
    // nothing. A freeze already in force stays after it.
    const bool freeze = !controls_frozen;
    if (freeze)
        controls_frozen = 1;
    const sGameinfo* slot = get_game_info(0);
    show_briefing(static_cast<std::int32_t>(slot->episode), static_cast<std::int32_t>(slot->level));
    if (freeze)
        controls_frozen = 0;
}

std::int32_t load_window_bitmap(Plat_dialog* dialog, const char* name)
{
    const std::size_t n = name ? std::strlen(name) : 0;
    std::vector<char> bytes;
    if (n > 4 && strcasecmp(name + n - 4, ".bmp") == 0)
        if (sfile* f = sfopen(current_dir_path, name, "rb")) {
            char chunk[4096];
            std::size_t got;
            // Stops at 64 MiB, so a huge file cannot exhaust memory; what lies beyond is not read
            // into the buffer.
            while ((got = std::fread(chunk, 1, sizeof chunk, f->stream)) > 0 && bytes.size() < (64u << 20))
                bytes.insert(bytes.end(), chunk, chunk + got);
            sfclose(f);
        }
    // A wrong ending, a file that does not open, an empty file and a refused image all leave by
    // the same message box and answer 0.
    if (!bytes.empty() && plat_dialog_set_background(dialog, bytes.data(), bytes.size()))
        return 1;
    plat_dialog_message_box(dialog, "Cannot Load Bitmap", "Bitmap Loader", DLG_BOX_ERROR);
    return 0;
}

namespace {

constexpr std::int32_t FILE_FOLDER_ID = 1001, FILE_LIST_ID = 1002, FILE_NAME_ID = 1003;

const Dlg_control file_controls[] = {
    {FILE_FOLDER_ID, Dlg_kind::static_text, 0, 6, 4, 188, 10, 0},
    {FILE_LIST_ID, Dlg_kind::list, 0, 6, 16, 188, 90, 0},
    {FILE_NAME_ID, Dlg_kind::edit, 0, 6, 110, 188, 12, DLG_TABSTOP},
    {DLG_OK, Dlg_kind::default_button, 0, 84, 128, 50, 14, DLG_TABSTOP},
    {DLG_CANCEL, Dlg_kind::button, 0, 144, 128, 50, 14, DLG_TABSTOP},
};

// Lives on the stack of run_replay_file_dialog for the length of the dialog; file_proc reaches it
// by pointer and leaves the answer in chosen.
struct File_choice {
    std::filesystem::path folder;
    std::string file;
    std::string chosen;  // the full path on OK
    // Must stay in the order of the list box rows, because file_proc uses the selected row as an
    // index into it.
    std::vector<std::pair<std::string, bool>> entries;  // name, is a folder
};

void fill_file_list(Plat_dialog* d, File_choice& c)
{
    c.entries.clear();
    std::error_code ignored;
    if (c.folder.has_parent_path() && c.folder != c.folder.root_path())
        c.entries.emplace_back("..", true);
    std::vector<std::pair<std::string, bool>> found;
    // With the error code given, a folder that cannot be opened yields no entries instead of
    // throwing, and the list shows ".." at most.
    for (const auto& e : std::filesystem::directory_iterator(c.folder, ignored)) {
        const std::string name = e.path().filename().string();
        if (e.is_directory(ignored))
            found.emplace_back(name, true);
        else if (e.is_regular_file(ignored) && ends_with(name.c_str(), ".rpl"))
            found.emplace_back(name, false);
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second : a.first < b.first;  // folders first
    });
    // Appended after the sort, so that ".." stays at the top.
    c.entries.insert(c.entries.end(), found.begin(), found.end());
    plat_dialog_reset(d, FILE_LIST_ID);
    for (const auto& [name, folder] : c.entries)
        plat_dialog_add(d, FILE_LIST_ID, (folder ? "[" + name + "]" : name).c_str());
    plat_dialog_set_text(d, FILE_FOLDER_ID, c.folder.string().c_str());
    plat_dialog_set_text(d, FILE_NAME_ID, c.file.c_str());
}

std::intptr_t file_proc(Plat_dialog* d, std::uint32_t message, std::uintptr_t wparam, std::intptr_t param)
{
    // Set at DLG_INIT and kept for the later messages, which do not carry the pointer. Being
    // static, it serves one open dialog at a time.
    static File_choice* c = nullptr;
    if (message == DLG_INIT) {
        c = reinterpret_cast<File_choice*>(param);
        plat_dialog_set_title(d, "Open");
        plat_dialog_set_text(d, DLG_OK, "OK");
        plat_dialog_set_text(d, DLG_CANCEL, "Cancel");
        fill_file_list(d, *c);
        return 1;
    }
    if (message != DLG_COMMAND || !c)
        return 0;
    // The low 16 bits of wparam are the control's id, the high 16 the notification code.
    const std::int32_t id = std::int32_t(wparam & 0xFFFF);
    const std::uint32_t code = std::uint32_t(wparam >> 16);
    if (id == FILE_LIST_ID && (code == DLG_SELCHANGE || code == DLG_DBLCLK)) {
        const std::int32_t at = plat_dialog_selection(d, FILE_LIST_ID);
        if (at < 0 || at >= std::int32_t(c->entries.size()))
            return 1;
        // Copies, not references: fill_file_list below clears entries, and `folder` is still read
        // after it.
        const auto [name, folder] = c->entries[std::size_t(at)];
        if (!folder) {
            c->file = name;
            plat_dialog_set_text(d, FILE_NAME_ID, name.c_str());  // a double click is OK too
        } else if (code == DLG_DBLCLK) {
            c->folder = name == ".." ? c->folder.parent_path() : c->folder / name;
            fill_file_list(d, *c);
        }
        // Only a double click on a file goes on to the OK branch below; its name is already in the
        // edit field, which that branch reads.
        if (code != DLG_DBLCLK || folder)
            return 1;
    }
    if (id == DLG_OK || (id == FILE_LIST_ID && code == DLG_DBLCLK)) {
        char typed[260];
        plat_dialog_get_text(d, FILE_NAME_ID, typed, sizeof typed);
        // The folder and the file must exist.
        std::error_code ignored;
        const std::filesystem::path path = c->folder / typed;
        // A '/' is refused, so the choice stays a file directly in the folder shown. An empty name
        // is refused as well.
        if (*typed && std::strchr(typed, '/') == nullptr && std::filesystem::is_regular_file(path, ignored)) {
            c->chosen = path.string();
            plat_dialog_end(d, 1);
        } else {
            plat_dialog_message_box(d, (path.string() + "\nFile not found.").c_str(), "Open", DLG_BOX_INFORMATION);
        }
        return 1;
    }
    if (id == DLG_CANCEL) {
        plat_dialog_end(d, 0);
        return 1;
    }
    return 0;
}

}  // namespace

// name is both input and output: it gives the starting folder and file, and is overwritten only
// when a file was chosen and 1 is answered. Both texts are cut to their buffers, and title may be
// null.
std::int32_t run_replay_file_dialog(char* name, std::size_t name_size, char* title, std::size_t title_size)
{
    if (!name || name_size == 0)
        return 0;
    File_choice c;
    const std::filesystem::path start(name);
    // A bare file name starts in the current folder.
    c.folder = start.has_parent_path() ? start.parent_path() : std::filesystem::current_path();
    c.file = start.filename().string();
    const Dlg_template tmpl = {9200, 0, 200, 146, file_controls,
                               std::int32_t(sizeof file_controls / sizeof file_controls[0]), nullptr};
    if (plat_dialog_run(&tmpl, nullptr, file_proc, reinterpret_cast<std::intptr_t>(&c)) != 1 || c.chosen.empty())
        return 0;
    std::snprintf(name, name_size, "%s", c.chosen.c_str());
    if (title && title_size)
        std::snprintf(title, title_size, "%s", std::filesystem::path(c.chosen).filename().c_str());
    return 1;
}

std::string film_search_notice(const char* film)
{
    std::string text = library_text(327, 255);
    // The text is filled in by replacement, not used as a format string, so other percent signs in
    // it stay as they are. Only the first "%s" is replaced, and a text without one is returned
    // unchanged.
    const std::size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, film ? film : "");
    return text;
}
