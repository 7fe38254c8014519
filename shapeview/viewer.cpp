/*
 * Runs the viewer as callbacks in the framework's app record, all working on the shared state vs.
 * Options and the file word are only noted in vs; viewer_start later builds the paths, palette,
 * lights and mouse and then loads the shape. Every load goes through viewer_load_shape, whether it
 * comes from the file word or from the registered reload message. Each frame turns the shape,
 * picks its element, places it and draws it, while mouse events change the same angles and
 * position between frames. The two matrices exist only after a successful load, so the frame does
 * its drawing behind a test for a loaded shape.
 */
#include "shapeview/viewer.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/fileio.h"
#include "core/input.h"
#include "core/mouse.h"
#include "core/stop.h"
#include "framework/app.h"
#include "framework/app_loop.h"
#include "framework/app_window.h"
#include "Graph/Drivers/dxquirks.h"
#include "Graph/fpsread.h"
#include "Graph/glight.h"
#include "Graph/gscreen.h"
#include "Graph/gview.h"
#include "Graph/image.h"
#include "Graph/ufn.h"
#include "platform/strings.h"
#include "platform/window.h"
#include "shapeview/viewdisp.h"
#include "World/shape.h"
#include "World/shptex.h"

namespace {

constexpr const char* APP_NAME = "Zobex Object Viewer";
constexpr std::int32_t ITEM_NO_SYSTEM_MEMORY = 4001;
constexpr std::int32_t ITEM_SYSTEM_MEMORY = 4002;
constexpr std::int32_t ITEM_EXIT = 40001;
// The two memory flags exclude each other: viewer_set_renderer clears one whenever it sets the
// other, and the menu's check marks are read from them.
constexpr std::uint32_t FLAG_SHAPE_GOURAUD = 0x10, FLAG_SYSTEM_MEMORY = 0x40, FLAG_NO_SYSTEM_MEMORY = 0x80;
constexpr std::uint32_t DISPLAY_CAN_WINDOW = 0x40;  // the display's flag word: it can run in a window
constexpr std::size_t FILE_NAME_MAX = 255;

Viewer_state vs;
sColour background{0, 0, 0, 0};
const sColour sun_white{255, 255, 255, 255};
GVector camera_position{0, 0, 0};
GAngles camera_angles{0, 0, 0};
// Both matrices stay null until the first successful load creates them; later loads refill the
// same storage.
GMatrix* object_matrix = nullptr;
GMatrix* camera_matrix = nullptr;
sShape* view_tmp_shape = nullptr;  // the last "~view.tmp" read, freed at the next reload

void error_box(const char* text)
{
    vs.last_message = text;
    plat_message_box(APP_NAME, text, Plat_box::error);
}

// The slash stays on the result, so a file name can be appended directly: "a/b.shp" gives "a/",
// and a bare "b.shp" gives an empty string.
std::string folder_of(const std::string& path)
{
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string base_of(const std::string& path)
{
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A search path of a folder named by the user: absolute as given, relative
// under the current folder.
spath* user_spath(const std::string& folder)
{
    return new_spath(folder.c_str(), is_absolute_path(folder.c_str()) ? nullptr : fileio_current_dir());
}

// The shape path and the texture path need an object each, because each is freed on its own when
// it is replaced.
void replace_paths(const std::string& folder)
{
    spath* a = user_spath(folder);
    spath* b = user_spath(folder);
    if (!a || !b) {  // keep the old paths: a later load still has somewhere to look
        free_spath(a);
        free_spath(b);
        return;
    }
    // Setting a path hands back the one it displaces, which must be freed here.
    free_spath(set_shape_dir(a));
    free_spath(set_shape_texture_dir(b));
}

// The temporary shape, with its companions, is read from the temporary
// folder when it is there, else found by name through the shape search path.
void load_view_tmp(const std::string& folder)
{
    std::string path = folder + "~view.tmp";
    spath* tmp = user_spath(folder);
    // Opened only to learn whether the file is there; the real read happens in viewer_load_shape,
    // which finds the file again through the search path.
    sfile* probe = tmp ? sfopen(tmp, "~view.tmp", "rb") : nullptr;
    if (!probe) {
        free_spath(tmp);
        viewer_load_shape(path.c_str());
        return;
    }
    sfclose(probe);
    // viewer_load_shape keeps just the base name of its argument, so the temporary folder has to
    // be the search path while it runs.
    spath* own = set_shape_dir(tmp);
    viewer_load_shape(path.c_str());
    // The viewer's own path goes back before the temporary one is freed, so the shape library is
    // not left holding a freed path.
    set_shape_dir(own);
    free_spath(tmp);
}

std::uint32_t flags_now()
{
    GConfig c;
    get_graphics_config(c);
    return c.flags;
}

// Pins a 64-bit result to the 32-bit range instead of letting it wrap: 3,000,000,000 becomes
// 2,147,483,647.
std::int32_t clamp32(std::int64_t v)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

const Viewer_state& viewer_state() { return vs; }

void viewer_reset_state()
{
    vs = Viewer_state{};
    object_matrix = camera_matrix = nullptr;
    view_tmp_shape = nullptr;
    reset_frame_rate();
}

// Only places hooks and settings; the work happens when the framework calls them. The option and
// file hooks fill vs before viewer_start reads it.
std::int32_t viewer_setup()
{
    app.name = APP_NAME;
    app.option_hook = viewer_option;
    app.argument_hook = viewer_file_arg;
    app.pre_init = viewer_init;
    app.post_init = viewer_start;
    app.post_tidyup = viewer_shutdown;  // before graphics go: it frees a texture
    app.frame_hook = viewer_frame;
    app.window_message_hook = viewer_window_message;
    app.menu_build_hook = viewer_menu_build;
    app.menu_state_hook = viewer_menu_state;
    app.menu_command_hook = viewer_menu_command;
    app.pause_hook = [] {};
    app.resume_hook = [] {};
    app.alt_enter_hook = viewer_toggle_fullscreen;
    app.no_startup_picture = 1;
    set_card_quirks_viewer(true);  // before the command line is read
    // The viewer runs in the data folder, whose string tables lie in "strings"
    // (the platform's default, "data/strings", is the one seen from above it).
    std::error_code ignored;
    // The error_code form makes a missing folder a plain false, not an exception, and the
    // platform's default then stands.
    if (std::filesystem::is_directory("strings", ignored))
        plat_strings_set_folder("strings");
    vs.view_load_message = plat_register_message("ZRQ_VIEWLOAD");
    return 1;
}

// The first letter decides, in either case. A lone "L" is harmless: text[1] is then the terminator
// and the library stays as it was. Unknown options are ignored and still return 1.
std::int32_t viewer_option(const char* text)
{
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (c == 'L') {
        switch (std::toupper(static_cast<unsigned char>(text[1]))) {
        case 'D': vs.string_library = "stringd.dll"; break;
        case 'E': vs.string_library = "string.dll"; break;
        case 'F': vs.string_library = "stringf.dll"; break;
        default: break;
        }
    } else if (c == 'O') {
        vs.sorted = 1;
    } else if (c == 'S') {
        vs.per_poly = 1;
    }
    return 1;
}

// Keeps the name for viewer_start and loads nothing yet. A word that opens with a quote loses its
// first and last characters: "my.shp" in quotes is 8 long, and substr(1, 6) leaves my.shp.
std::int32_t viewer_file_arg(const char* word)
{
    std::string w = word;
    if (!w.empty() && w[0] == '"')  // a lone quote names nothing
        w = w.size() < 2 ? std::string() : w.substr(1, w.size() - 2);
    vs.file_name = w.substr(0, FILE_NAME_MAX);
    return 1;
}

void viewer_init()
{
    background = system_palette.entries ? system_palette.entries[0] : sColour{0, 0, 0, 255};
    viewer_colour_defaults();
    viewer_select_colour(2);
}

// Order matters here. The project file may replace the texture path, so it is read before
// load_digits_surface uses that path, and the light list must exist before a light is added. A
// file word comes last and overrides the project's folder, with the current folder when the word
// names none.
void viewer_start()
{
    std::string folder = folder_of(vs.file_name);
    setup_shape(folder.c_str());
    mouse_setup();
    mouse_clip_cursor(0);
    set_mouse_event_callback(viewer_mouse);
    viewer_read_project();
    viewer_refresh_colours();
    viewer_new_light_list();
    load_digits_surface(shape_texture_dir());
    if (spath* p = folder.empty() ? nullptr : user_spath(folder)) {
        load_palette_file(p, "COLS.FCD", 0, 255);
        free_spath(p);
    } else {
        load_palette_file(current_dir_path, "COLS.FCD", 0, 255);
    }
    const sColour blue{255, 0, 0, 255};
    // With the default position the light starts at (102400, 0, 102400). The returned record is
    // never null, but its handle is 0 when the library's table is full, which is why viewer_mouse
    // checks the handle's range before using it.
    Viewer_light* l = viewer_add_light(GVector{vs.position.z, 0, vs.position.z}, &blue, 10, nullptr);
    vs.light = l->handle;
    light_set_colour(vs.light, blue);
    if (!vs.file_name.empty()) {
        if (folder.empty())
            replace_paths(fileio_current_dir());
        else
            replace_paths(folder);
        viewer_load_shape(vs.file_name.c_str());
    }
    plat_set_cursor_hidden(false);  // the arrow, also in full screen
    set_background_colour(1, &background);
    // The library's own lighting, so that faces show their palette colours
    // shaded by the sun and the movable light (the viewer's flat colour
    // table, modes 2 and 3, would show every face alike).
    viewer_colour_mode(1);
}

// Takes the last of up to three words as the folder for shapes and textures: "a b c" gives c, and
// a single word gives that word. Words end at white space, so a folder name with a space is split.
// Returns 1 once the file opens, even if it is empty.
std::int32_t viewer_read_project()
{
    std::FILE* f = std::fopen("project.dat", "r");
    if (!f)
        return 0;
    char word[256] = "";
    char last[256] = "";
    // The width of 255 leaves room for the terminator in the 256-byte buffer.
    for (int i = 0; i < 3 && std::fscanf(f, "%255s", word) == 1; ++i)
        std::snprintf(last, sizeof last, "%s", word);
    std::fclose(f);
    if (last[0])
        replace_paths(last);
    return 1;
}

// Looks the shape up by base name alone, so the search path must be set beforehand. Returns 0 when
// no shape could be loaded; an unreadable texture is reported but the load still succeeds.
std::int32_t viewer_load_shape(const char* path)
{
    if (!path || !path[0]) {
        error_box("No shape file specified");
        return 0;
    }
    viewer_set_title("Loading...");
    vs.file_name = base_of(path).substr(0, FILE_NAME_MAX);
    // The old element goes first, since it was made from the shape that may be freed just below.
    if (vs.element) {
        remove_element(vs.element);
        vs.element = nullptr;
    }
    // loaded keeps its 1 from an earlier load, so this null is what stops viewer_frame from
    // drawing if the new file fails.
    vs.shape = nullptr;
    if (view_tmp_shape) {
        shape_free(view_tmp_shape);
        view_tmp_shape = nullptr;
    }
    // A missing or unreadable file is the user's to fix: the viewer keeps
    // running, and a texture picture it cannot read leaves its polygons untextured.
    Soft_image_faults textures;
    vs.shape = shape_try_find(vs.file_name.c_str());
    if (!vs.shape) {
        char text[320];
        std::snprintf(text, sizeof text, "Unable to read shape file: %s", vs.file_name.c_str());
        error_box(text);
        return 0;
    }
    if (!textures.messages().empty()) {
        char text[320];
        std::snprintf(text, sizeof text, "Unable to read texture %s", textures.messages().front().c_str());
        error_box(text);
    }
    // Only a shape with "~view" in its name is remembered for freeing at the next load; other
    // shapes are not freed here.
    if (std::strstr(vs.file_name.c_str(), "~view"))
        view_tmp_shape = vs.shape;
    // The two matrices are reused from load to load.
    if (!object_matrix)
        object_matrix = new_angle_matrix(GAngles{0, 0, 0});
    else
        init_angle_matrix(GAngles{0, 0, 0}, object_matrix);
    if (!camera_matrix)
        camera_matrix = new_angle_matrix(camera_angles);
    else
        init_angle_matrix(camera_angles, camera_matrix);
    GConfig c;
    get_graphics_config(c);
    // Leaves a border of four pixels on each side: a width of 640 gives columns 4 to 635.
    set_clip_and_view_window(4, c.width - 5, 4, c.height - 5);
    const sShape_mesh* mesh = vs.shape->mesh;
    // Three radii away, in 64 bits so that the shift cannot overflow before the clamp. A radius of
    // 1000 with shift 4 gives 3000 << 4 = 48000.
    std::int32_t distance = clamp32((3 * static_cast<std::int64_t>(mesh->radius)) << mesh->shift);
    set_view_range(distance);
    set_far_distance(10240000);
    // Keeps the shape nearer than its switch distance: with 40000 there, 48000 becomes 34880. The
    // view range set above keeps the larger value.
    if (distance > vs.shape->switch_distance)
        distance = vs.shape->switch_distance - 5120;
    // Only z is set, so a sideways pan made with the mouse survives a reload, while the angles
    // start again from zero.
    vs.position.z = distance;
    set_sun_colour(sun_white);
    vs.angles = GAngles{0, 0, 0};
    vs.loaded = 1;
    viewer_update_title();
    return 1;
}

void viewer_set_title(const char* text)
{
    char title[128];
    std::snprintf(title, sizeof title, "%s - %s", APP_NAME, text);
    vs.title = title;
    plat_window_set_title(app_main_window, title);
}

void viewer_update_title()
{
    viewer_set_title(strcasecmp(vs.file_name.c_str(), "~view.tmp") == 0 ? "Varuv32 File" : vs.file_name.c_str());
}

void viewer_window_message(std::uint32_t message, std::uintptr_t, std::intptr_t)
{
    // The test against 0 keeps a failed registration from matching message 0.
    if (message == vs.view_load_message && message != 0) {
        shape_textures_forget_list();
        // $TMPDIR, else this user's private runtime folder (never the
        // shared /tmp), else the shape search path.
        const char* tmp = std::getenv("TMPDIR");
        const std::string& runtime = plat_runtime_dir();
        load_view_tmp(tmp && tmp[0] ? std::string(tmp) + "/" : runtime.empty() ? std::string() : runtime + "/");
    } else if (message == WM_CLOSE) {
        app_quit = 1;
    }
}

// Handles at most one waiting window message per call, then draws. Without a shape nothing is
// drawn or shown, but messages and the Esc key still work.
void viewer_frame()
{
    Plat_strings* strings = plat_strings_load(vs.string_library.c_str());
    Plat_msg msg;
    if (plat_peek_message(&msg, true)) {
        if (msg.message == WM_QUIT)  // the main loop's to take: the program ends through it
            plat_post_quit(static_cast<std::int32_t>(msg.wparam));
        else
            plat_dispatch_message(msg);
    }
    if (typed_char_get() == 27)
        app_quit = 1;
    if (vs.loaded && vs.shape) {
        if (viewer_current_colour_mode() == 3)
            viewer_pulse_colour();
        // The mask wraps the angle to 16 bits, so it never grows: a heading of 65500 plus 350
        // becomes 314.
        vs.angles.pitch = (vs.angles.pitch + frame_time * 150) & 0xFFFF;
        vs.angles.heading = (vs.angles.heading + frame_time * 350) & 0xFFFF;
        angles_to_matrix(vs.angles, object_matrix);
        // The pick needs the matrix just built. It is given the last element and returns the one
        // to use now, which can be null.
        vs.element = vs.per_poly
                         ? shape_pick_level_per_poly(vs.shape, vs.position, object_matrix, vs.element)
                         : shape_pick_level_own_points(vs.shape, vs.position, object_matrix, vs.element);
        // Repeated each frame because the pick may have returned a different element.
        viewer_set_sorted_draw(vs.sorted, vs.element);
        if (vs.element)
            move_element(vs.element, vs.position, object_matrix);
        angles_to_matrix(camera_angles, camera_matrix);
        move_viewer(camera_position, camera_matrix);
        draw_view_elements(nullptr, viewer_fps_frame);
        GConfig c;
        get_graphics_config(c);
        const char* font = c.width <= 400 ? "8x8" : "srf30";
        ufn_setup(current_dir_path);
        ufn_load(current_dir_path, font);
        ufn_select(font);
        const sColour green{0, 255, 0, 255};
        char text[64];
        if (c.flags & FLAG_SYSTEM_MEMORY) {
            plat_strings_get(strings, 279, text, sizeof text);
            ufn_draw_text(text, 0, 0, &green);
        }
        if (c.flags & FLAG_NO_SYSTEM_MEMORY) {
            plat_strings_get(strings, 278, text, sizeof text);
            ufn_draw_text(text, 0, 0, &green);
        }
        show_frame();
    }
    plat_strings_free(strings);
}

void viewer_fps_frame() { draw_frame_rate(32, 32); }

// The first argument of app_append_menu_item is the popup's place in the bar, so the popups must
// be added in this order: Exit goes under 0, the renderer choices under 1.
void viewer_menu_build()
{
    Plat_strings* strings = plat_strings_load(vs.string_library.c_str());
    char text[64], item[80];
    plat_strings_get(strings, 115, text, sizeof text);
    app_append_popup(text);
    plat_strings_get(strings, 6, text, sizeof text);
    std::snprintf(item, sizeof item, "%s \tEsc", text);
    app_append_menu_item(0, ITEM_EXIT, item);
    plat_strings_get(strings, 277, text, sizeof text);
    app_append_popup(text);
    plat_strings_get(strings, 279, text, sizeof text);
    app_append_menu_item(1, ITEM_SYSTEM_MEMORY, text);
    plat_strings_get(strings, 278, text, sizeof text);
    app_append_menu_item(1, ITEM_NO_SYSTEM_MEMORY, text);
    plat_strings_free(strings);
    app_draw_menu_bar();
}

// Without FLAG_SHAPE_GOURAUD the system memory item is disabled and the other one checked,
// matching the fallback in viewer_set_renderer.
void viewer_menu_state()
{
    std::uint32_t f = flags_now();
    app_enable_menu_item(ITEM_NO_SYSTEM_MEMORY, 1);
    app_enable_menu_item(ITEM_SYSTEM_MEMORY, (f & FLAG_SHAPE_GOURAUD) ? 1 : 0);
    app_check_menu_item(ITEM_NO_SYSTEM_MEMORY, ((f & FLAG_NO_SYSTEM_MEMORY) || !(f & FLAG_SHAPE_GOURAUD)) ? 1 : 0);
    app_check_menu_item(ITEM_SYSTEM_MEMORY, (f & FLAG_SYSTEM_MEMORY) ? 1 : 0);
}

void viewer_menu_command(std::uint32_t id)
{
    if (id == ITEM_NO_SYSTEM_MEMORY)
        viewer_set_renderer(0);
    else if (id == ITEM_SYSTEM_MEMORY)
        viewer_set_renderer(1);
    else if (id == ITEM_EXIT)
        app_quit = 1;
}

// Choice 1 without FLAG_SHAPE_GOURAUD is treated like choice 0. If the wanted flag is already set
// it returns 1 without reconfiguring; a failed reconfiguration ends in stop.
std::int32_t viewer_set_renderer(std::int32_t choice)
{
    GConfig c;
    get_graphics_config(c);
    if (choice == 1 && (c.flags & FLAG_SHAPE_GOURAUD)) {
        if (c.flags & FLAG_SYSTEM_MEMORY)
            return 1;
        c.flags = (c.flags | FLAG_SYSTEM_MEMORY) & ~FLAG_NO_SYSTEM_MEMORY;
    } else {
        if (c.flags & FLAG_NO_SYSTEM_MEMORY)
            return 1;
        c.flags = (c.flags | FLAG_NO_SYSTEM_MEMORY) & ~FLAG_SYSTEM_MEMORY;
    }
    std::int32_t r = config_graphics(c);
    if (!r)
        stop("Graphics config failed");
    return r;
}

void viewer_toggle_fullscreen()
{
    GConfig c;
    get_graphics_config(c);
    if (!(c.flags & GCF_FULL_SCREEN))
        c.flags |= GCF_FULL_SCREEN;
    else if (gscreen.caps & DISPLAY_CAN_WINDOW)  // else it stays in full screen
        c.flags &= ~GCF_FULL_SCREEN;
    config_graphics(c);
    if (app_main_window)
        plat_invalidate(app_main_window);
}

// Messages 513 and 516 begin a drag, 514 and 517 end it, and 512 moves it. Releasing either button
// ends the drag, even if the other is still down.
std::int32_t viewer_mouse(Mouse_event* e)
{
    switch (e->message) {
    case 513:
    case 516:
        vs.last_x = e->x;
        vs.last_y = e->y;
        vs.dragging = 1;
        app_cursor_hide = 0;
        plat_set_cursor_hidden(false);
        break;
    case 514:
    case 517:
        vs.dragging = 0;
        plat_set_cursor_hidden(true);
        app_cursor_hide = 1;
        break;
    case 512: {
        if (!vs.dragging)
            break;
        bool left = e->bits & MOUSE_LEFT, right = e->bits & MOUSE_RIGHT;
        if (left && right) {
            Plat_rect r = app_client_rect();
            std::int32_t w = r.right - r.left, h = r.bottom - r.top;
            // Each pixel from the window's centre is worth a hundredth of the shape's distance: at
            // 102400 a step is 1024, so 50 pixels right puts the light at x = 51200. Screen y
            // grows downward, hence the reversed difference.
            std::int64_t step = vs.position.z / 100;
            GVector p{clamp32(step * (e->x - w / 2)), clamp32(step * (h / 2 - e->y)), 0};
            std::int32_t handle = vs.light;
            // The handle table holds a light's index plus one, so 0 means no light. The light
            // keeps its own depth, as the mouse moves it only in x and y.
            if (handle >= 1 && handle <= MAX_LIGHTS && glights.handles[handle] > 0)
                p.z = glights.lights[glights.handles[handle] - 1].position.z;
            light_set_position(vs.light, p);
        } else if (left) {
            // Forty angle units per pixel. The mask also wraps negative results: 100 - 400 = -300
            // becomes 65236.
            vs.angles.heading = (vs.angles.heading + (e->x - vs.last_x) * 40) & 0xFFFF;
            vs.angles.pitch = (vs.angles.pitch + (e->y - vs.last_y) * 40) & 0xFFFF;
        } else if (right) {
            vs.position.x += (e->x - vs.last_x) * 40;
            vs.position.y += (vs.last_y - e->y) * 40;
        } else {
            break;
        }
        // Moves the reference point, so the next event adds only the new movement and not the
        // whole drag again.
        vs.last_x = e->x;
        vs.last_y = e->y;
        break;
    }
    default:
        break;
    }
    return 0;
}

void viewer_shutdown()
{
    viewer_free_lights();
    free_digits_surface();
    ufn_tidyup();  // the read-out's fonts, loaded by the first frame
    mouse_tidyup();
}
