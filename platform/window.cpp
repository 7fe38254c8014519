// Windows and the message queue on SDL2, with the local sockets that carry
// registered messages and raise requests between programs of one user.

#include "platform/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <fcntl.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <dirent.h>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/boxfocus.h"
#include "platform/keymap.h"
#include "platform/menu.h"

struct Plat_window {
    SDL_Window* sdl = nullptr;
    // Where the pointer last moved in the window (window pixels); -1 before.
    std::int32_t pointer_x = -1, pointer_y = -1;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* frame = nullptr;  // the last frame shown
    std::int32_t frame_w = 0, frame_h = 0;
    Uint32 frame_format = 0;
    // A 16-bit frame shown by the software renderer: kept here and turned
    // into the texture's format on the CPU (see convert_frame); `converted`
    // says by which of SDL's tables it was last turned, -1 when stale.
    Uint32 frame16_format = 0;
    std::vector<std::uint16_t> frame16;
    int converted = -1;
    // Which frame column and row each window pixel of the stretched frame
    // shows (see stretch_maps), for the sizes in `stretch_key`.
    std::vector<std::int32_t> stretch_cols, stretch_rows;
    std::array<std::int32_t, 4> stretch_key{};
    bool stretch_double = false;  // each frame column shown in two window columns, in order
    // The window shows the kept frame as it is, drawn straight into its
    // surface at this size with nothing over it: a frame the same as the
    // kept one need not be drawn again.
    bool shown_plain = false;
    int shown_w = 0, shown_h = 0;
    SDL_Rect shown_dst{};  // where the frame was drawn plainly
    // Per row of the kept 16-bit frame: whether the last frame kept changed
    // it; empty when the frame before had another size.
    std::vector<std::uint8_t> frame16_changed;
    bool damaged = false;  // exposed or asked to repaint since the window was last drawn
    std::string class_name;
    unsigned style = 0;
    Plat_wndproc proc = nullptr;
    bool paint_pending = false;
    bool destroying = false;
    bool full_screen = false;  // desktop full screen, the frame letterboxed
    // Full screen made by covering the screen ourselves (no window manager
    // to honour the request), with the windowed placement to go back to.
    bool covering = false;
    SDL_Rect windowed{};
    bool minimised = false;  // seen minimised and not yet restored
};

namespace {

bool video_up = false;
std::vector<Plat_window*> windows;  // in creation order
Plat_window* main_window = nullptr;
std::deque<Plat_msg> queue;
Plat_tick_source tick_source = nullptr;
Plat_time_source time_source = nullptr;
std::uint32_t presented = 0;
bool in_render = false;
bool imgui_up = false;
// ImGui reads the keys' state once a frame (its SDL back end holds only mouse
// presses), so a key pressed and released between two frames would never be
// seen pressed. Keys that went down since the last frame are noted; a release
// of one of them is held back and handed over once that frame is drawn.
std::vector<bool> imgui_down_unseen(SDL_NUM_SCANCODES, false);
std::vector<SDL_Event> imgui_held_releases;
bool cursor_hidden = false;
// One quit request, however often posted: the last code wins, and it comes
// out after the posted messages.
bool quit_pending = false;
std::int32_t quit_code = 0;

// SIGINT and SIGTERM: the handler only counts; the queue turns a request into
// WM_QUIT. A second signal before the first was taken ends the process.
volatile sig_atomic_t termination_requests = 0;
volatile sig_atomic_t termination_taken = 0;
// A termination request was taken since the video came up: the program is
// on its way out, and no message box may hold it.
std::atomic<bool> terminating{false};

// Frame pacing: the last present on a real display, in SDL ticks.
std::uint64_t last_present_ms = 0;

struct Overlay {
    std::int32_t id;
    Plat_overlay draw;
    void* user;
    bool continuous;
};
std::vector<Overlay> overlays;
std::int32_t next_overlay = 1;

std::map<std::string, std::uint32_t> registered;  // by lower-cased name
std::uint32_t next_registered = WM_REGISTERED_FIRST;

// ---- local sockets: one datagram socket per process in a per-user folder

constexpr char MSG_MAGIC[] = "KORVMSG1";
constexpr char RAISE_MAGIC[] = "KORVRAISE1";

int sock_fd = -1;
std::string sock_path;
std::map<std::string, int> instance_locks;  // class name -> its lock file

std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

const std::string& plat_runtime_dir()
{
    static std::string dir;
    static bool tried = false;
    if (tried)
        return dir;
    tried = true;
    std::string base;
    if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x)
        base = std::string(x) + "/korvastel";
    else
        base = "/tmp/korvastel-" + std::to_string(getuid());
    mkdir(base.c_str(), 0700);
    struct stat st;
    if (lstat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077) != 0)
        return dir;  // not ours, or open to others: no messages between programs
    if (base.size() + 24 >= sizeof(sockaddr_un{}.sun_path))
        return dir;
    dir = base;
    return dir;
}

namespace {

const std::string& runtime_dir() { return plat_runtime_dir(); }

void remove_own_socket()
{
    if (sock_fd >= 0) {
        close(sock_fd);
        sock_fd = -1;
    }
    if (!sock_path.empty()) {
        unlink(sock_path.c_str());
        sock_path.clear();
    }
}

bool make_address(const std::string& path, sockaddr_un* addr)
{
    if (path.size() >= sizeof addr->sun_path)
        return false;
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

void open_own_socket()
{
    if (sock_fd >= 0 || runtime_dir().empty())
        return;
    std::string path = runtime_dir() + "/" + std::to_string(getpid()) + ".sock";
    sockaddr_un addr;
    if (!make_address(path, &addr))
        return;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    unlink(path.c_str());  // a leftover of a dead process with our pid
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return;
    }
    sock_fd = fd;
    sock_path = path;
    static bool registered_exit = false;
    if (!registered_exit) {
        registered_exit = true;
        std::atexit(remove_own_socket);
    }
}

// Sends a datagram to every other program's socket; sockets of dead
// processes are removed on the way.
void send_to_others(const std::vector<unsigned char>& datagram)
{
    const std::string& dir = runtime_dir();
    if (dir.empty())
        return;
    DIR* d = opendir(dir.c_str());
    if (!d)
        return;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const std::string own = std::to_string(getpid()) + ".sock";
    while (fd >= 0) {
        dirent* e = readdir(d);
        if (!e)
            break;
        std::string name = e->d_name;
        if (name.size() < 6 || name.compare(name.size() - 5, 5, ".sock") != 0 || name == own)
            continue;
        std::string path = dir + "/" + name;
        sockaddr_un addr;
        if (!make_address(path, &addr))
            continue;
        if (sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&addr),
                   sizeof addr) < 0 &&
            errno == ECONNREFUSED) {
            long pid = std::strtol(name.c_str(), nullptr, 10);
            if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
                unlink(path.c_str());
        }
    }
    if (fd >= 0)
        close(fd);
    closedir(d);
}

void put_u64(std::vector<unsigned char>& out, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

std::uint64_t get_u64(const unsigned char* p)
{
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

void post_to_own_windows(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam)
{
    for (Plat_window* w : windows)
        if (w->style & PLAT_WS_OVERLAPPED)
            queue.push_back({w, message, wparam, lparam});
}

// A datagram from another program: checked field by field, dropped when malformed.
void receive_datagram(const unsigned char* data, std::size_t size)
{
    auto starts = [&](const char* magic) {
        std::size_t n = std::strlen(magic) + 1;
        return size >= n && std::memcmp(data, magic, n) == 0;
    };
    if (starts(MSG_MAGIC)) {
        std::size_t at = sizeof MSG_MAGIC;
        const void* end = std::memchr(data + at, 0, size - at);
        if (!end)
            return;
        std::string name(reinterpret_cast<const char*>(data + at));
        at += name.size() + 1;
        if (size - at != 16)
            return;
        auto it = registered.find(lower(name));
        if (it == registered.end())
            return;
        post_to_own_windows(it->second, static_cast<std::uintptr_t>(get_u64(data + at)),
                            static_cast<std::intptr_t>(get_u64(data + at + 8)));
    } else if (starts(RAISE_MAGIC)) {
        std::size_t at = sizeof RAISE_MAGIC;
        if (!std::memchr(data + at, 0, size - at))
            return;
        std::string cls(reinterpret_cast<const char*>(data + at));
        for (Plat_window* w : windows)
            if (w->class_name == cls)
                plat_window_raise(w);
    }
}

void poll_socket()
{
    if (sock_fd < 0)
        return;
    unsigned char buf[1024];
    for (;;) {
        ssize_t n = recv(sock_fd, buf, sizeof buf, 0);
        if (n < 0)
            break;
        receive_datagram(buf, static_cast<std::size_t>(n));
    }
}

// ---- windows

Plat_window* find_window(Uint32 sdl_id)
{
    SDL_Window* sdl = SDL_GetWindowFromID(sdl_id);
    for (Plat_window* w : windows)
        if (w->sdl == sdl)
            return w;
    return nullptr;
}

bool alive(Plat_window* window)
{
    for (Plat_window* w : windows)
        if (w == window)
            return true;
    return false;
}

bool menu_bar_drawn(Plat_window* w)
{
    Plat_menu bar = w ? plat_window_menu(w) : 0;
    return bar && plat_window_menu_bar_shown(w) && plat_menu_valid(bar) &&
           (!w->full_screen || plat_window_menu_drawn_over_full_screen(w));
}

// The rows the menu bar takes from the frame. In full screen the screen is all
// frame and a shown bar is drawn over its top.
std::int32_t bar_height(Plat_window* w)
{
    if (!w || w->full_screen)
        return 0;
    return menu_bar_drawn(w) ? plat_menu_bar_height() : 0;
}

// Where the frame goes in the window, in window pixels: below the menu bar
// over the whole client area, or in full screen as large as it fits with its
// shape kept, centred between black bars.
SDL_Rect frame_rect(Plat_window* w)
{
    int ww = 0, wh = 0;
    if (w->renderer)
        SDL_GetRendererOutputSize(w->renderer, &ww, &wh);
    else
        SDL_GetWindowSize(w->sdl, &ww, &wh);
    const std::int32_t top = bar_height(w);
    if (!w->full_screen || w->frame_w <= 0 || w->frame_h <= 0 || ww <= 0 || wh <= 0)
        return {0, top, ww, wh - top};
    const std::int64_t fw = w->frame_w, fh = w->frame_h;
    std::int32_t dw = ww, dh = static_cast<std::int32_t>(fh * ww / fw);
    if (dh > wh) {
        dh = wh;
        dw = static_cast<std::int32_t>(fw * wh / fh);
    }
    return {(ww - dw) / 2, (wh - dh) / 2, dw, dh};
}

// The pixel of a `to`-pixel line under the centre of pixel p of a `from`-pixel
// line over the same length; scaling up and back gives p again.
std::int32_t scale_centre(std::int32_t p, std::int32_t to, std::int32_t from)
{
    return static_cast<std::int32_t>(std::floor((double(p) + 0.5) * to / from));
}

// A point in window pixels as frame pixels. Only full screen scales: a
// windowed client area is the frame's own size, as the display driver sizes it.
void window_to_frame(Plat_window* w, std::int32_t& x, std::int32_t& y)
{
    if (!w->full_screen || w->frame_w <= 0 || w->frame_h <= 0) {
        y -= bar_height(w);
        return;
    }
    const SDL_Rect r = frame_rect(w);
    if (r.w <= 0 || r.h <= 0)
        return;
    x = scale_centre(x - r.x, w->frame_w, r.w);
    y = scale_centre(y - r.y, w->frame_h, r.h);
}

// False on a display without a window manager (a bare X server such as the
// one the real-window tests start): nobody there honours a full-screen
// request, though SDL takes it as done. Other systems answer true.
bool window_manager_runs(SDL_Window* sdl)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11)
        return true;
    Display* d = info.info.x11.display;
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == 0)
        return false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format,
                                          &count, &after, &data) == 0 &&
                       type == XA_WINDOW && count == 1;
    if (data)
        XFree(data);
    return found;
}

// Full screen without a window manager: the window itself, borderless, is
// placed over its display; leaving puts it back where it was. False when the
// display's place is unknown (nothing changes).
bool cover_display(Plat_window* w, bool on)
{
    if (on) {
        SDL_Rect b{};
        if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(w->sdl)), &b) != 0)
            return false;
        SDL_GetWindowPosition(w->sdl, &w->windowed.x, &w->windowed.y);
        SDL_GetWindowSize(w->sdl, &w->windowed.w, &w->windowed.h);
        SDL_SetWindowBordered(w->sdl, SDL_FALSE);
        SDL_SetWindowPosition(w->sdl, b.x, b.y);
        SDL_SetWindowSize(w->sdl, b.w, b.h);
        SDL_RaiseWindow(w->sdl);
    } else {
        SDL_SetWindowBordered(w->sdl, SDL_TRUE);
        SDL_SetWindowSize(w->sdl, w->windowed.w, w->windowed.h);
        SDL_SetWindowPosition(w->sdl, w->windowed.x, w->windowed.y);
    }
    w->covering = on;
    return true;
}

bool real_display()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
}

// Frames on a real display come at most at its refresh rate (60 when it
// reports none): a renderer without vsync would otherwise draw a still
// picture as fast as it can. Headless runs are not held back.
void pace_to_display(Plat_window* w)
{
    if (!w->renderer || !real_display())
        return;
    SDL_DisplayMode mode{};
    int hz = 60;
    if (SDL_GetCurrentDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(w->sdl)), &mode) == 0 &&
        mode.refresh_rate > 0)
        hz = mode.refresh_rate;
    const std::uint64_t period = 1000 / static_cast<std::uint64_t>(hz);
    const std::uint64_t now = SDL_GetTicks64();
    if (last_present_ms != 0 && now - last_present_ms < period)
        SDL_Delay(static_cast<Uint32>(period - (now - last_present_ms)));
    last_present_ms = SDL_GetTicks64();
}

// Whether OpenGL in this window would be drawn on the processor: an X
// server without direct rendering (a virtual frame buffer, a remote display),
// or software rendering asked for. The driver itself is not tried: loading
// it starts a drawing thread a core and takes some 90 MB, to the end.
bool gl_on_processor(SDL_Window* sdl)
{
    if (const char* soft = std::getenv("LIBGL_ALWAYS_SOFTWARE"); soft && *soft && std::strcmp(soft, "0") != 0)
        return true;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    int opcode = 0, event = 0, error = 0;
    Display* d = info.info.x11.display;
    // Direct rendering is offered through DRI, or by a vendor's own GLX.
    for (const char* direct : {"DRI3", "DRI2", "NV-GLX"})
        if (XQueryExtension(d, direct, &opcode, &event, &error))
            return false;
    return true;
}

// The accelerated renderer with vsync where graphics hardware draws it, else
// SDL's software renderer on the window's own surface: the same pixels at a
// fraction of the processor time and memory of OpenGL drawn in software.
SDL_Renderer* create_renderer(SDL_Window* sdl)
{
    SDL_Renderer* r = nullptr;
    if (gl_on_processor(sdl)) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    } else {
        r = SDL_CreateRenderer(sdl, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (!r)
            r = SDL_CreateRenderer(sdl, -1, 0);
    }
    if (!r)
        r = SDL_CreateRenderer(sdl, -1, SDL_RENDERER_SOFTWARE);
    return r;
}

void start_imgui(Plat_window* w)
{
    if (imgui_up || !w->renderer)
        return;
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no layout file in the working folder
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    if (!ImGui_ImplSDL2_InitForSDLRenderer(w->sdl)) {
        ImGui::DestroyContext();
        return;
    }
    if (!ImGui_ImplSDLRenderer_Init(w->renderer)) {
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
        return;
    }
    imgui_up = true;
}

void stop_imgui()
{
    if (!imgui_up)
        return;
    ImGui_ImplSDLRenderer_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    imgui_up = false;
    std::fill(imgui_down_unseen.begin(), imgui_down_unseen.end(), false);
    imgui_held_releases.clear();
}

// A key event for ImGui, a release held back when ImGui has not yet drawn a
// frame with the key down; a new press of the key drops its held release.
void imgui_key_event(const SDL_Event& ev)
{
    // ImGui repeats a held key itself; the system's repeats would bring back a
    // key it was told to forget as a dialog opened.
    if (ev.type == SDL_KEYDOWN && ev.key.repeat)
        return;
    const auto code = static_cast<std::size_t>(ev.key.keysym.scancode);
    if (code < imgui_down_unseen.size()) {
        if (ev.type == SDL_KEYUP && imgui_down_unseen[code]) {
            imgui_held_releases.push_back(ev);
            return;
        }
        if (ev.type == SDL_KEYDOWN) {
            imgui_down_unseen[code] = true;
            std::erase_if(imgui_held_releases, [code](const SDL_Event& e) {
                return static_cast<std::size_t>(e.key.keysym.scancode) == code;
            });
        }
    }
    ImGui_ImplSDL2_ProcessEvent(&ev);
}

// After an ImGui frame: every key down so far has been seen.
void imgui_frame_done()
{
    std::fill(imgui_down_unseen.begin(), imgui_down_unseen.end(), false);
    std::vector<SDL_Event> releases;
    releases.swap(imgui_held_releases);
    for (const SDL_Event& ev : releases)
        ImGui_ImplSDL2_ProcessEvent(&ev);
}

Uint32 sdl_format(Plat_pixels f)
{
    switch (f) {
    case Plat_pixels::rgb565: return SDL_PIXELFORMAT_RGB565;
    case Plat_pixels::rgb555: return SDL_PIXELFORMAT_RGB555;
    case Plat_pixels::indexed8:
    case Plat_pixels::xrgb8888: return SDL_PIXELFORMAT_RGB888;
    }
    return 0;
}

std::int32_t bytes_per_pixel(Plat_pixels f)
{
    switch (f) {
    case Plat_pixels::rgb565:
    case Plat_pixels::rgb555: return 2;
    case Plat_pixels::indexed8: return 1;
    case Plat_pixels::xrgb8888: return 4;
    }
    return 0;
}

// SDL's software renderer stretches a frame whose format is not the window's
// pixel by pixel through its general blitter (some 7 ms for 640x480 shown at
// 1024x768). So a 16-bit frame is turned into the window's own format first
// and SDL only stretches it. The tables come from SDL itself: its unscaled
// and its scaled conversions differ in some values, and the window shows
// exactly what SDL's own conversion would have shown.
const std::vector<std::uint32_t>& conversion_table(Uint32 fmt, bool scaled);

bool cpu_converts(Plat_window* w, Uint32 fmt)
{
    if (fmt != SDL_PIXELFORMAT_RGB565 && fmt != SDL_PIXELFORMAT_RGB555)
        return false;
    SDL_RendererInfo info{};
    return SDL_GetRendererInfo(w->renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) &&
           SDL_GetWindowPixelFormat(w->sdl) == SDL_PIXELFORMAT_RGB888 && !conversion_table(fmt, false).empty() &&
           !conversion_table(fmt, true).empty();
}

// Every 16-bit value of `fmt` as SDL turns it into RGB888, scaled or not;
// empty when SDL could not make the surfaces.
const std::vector<std::uint32_t>& conversion_table(Uint32 fmt, bool scaled)
{
    static std::map<std::pair<Uint32, bool>, std::vector<std::uint32_t>> tables;
    std::vector<std::uint32_t>& table = tables[{fmt, scaled}];
    if (!table.empty())
        return table;
    std::vector<std::uint16_t> all(65536);
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<std::uint16_t>(i);
    const int k = scaled ? 2 : 1;  // twice the size: every value lands on an even pixel
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(all.data(), 256, 256, 16, 512, fmt);
    SDL_Surface* dst = SDL_CreateRGBSurfaceWithFormat(0, 256 * k, 256 * k, 32, SDL_PIXELFORMAT_RGB888);
    if (src && dst) {
        SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
        const int rc = scaled ? SDL_BlitScaled(src, nullptr, dst, nullptr) : SDL_BlitSurface(src, nullptr, dst, nullptr);
        if (rc == 0) {
            table.resize(all.size());
            for (int y = 0; y < 256; ++y) {
                const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(dst->pixels) +
                                                                         std::ptrdiff_t(y) * k * dst->pitch);
                for (int x = 0; x < 256; ++x)
                    table[std::size_t(y) * 256 + x] = row[x * k];
            }
        }
    }
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
    return table;
}

// Fills the window's texture from its kept 16-bit frame by the table for a
// scaled or an unscaled copy, unless it already holds that.
void convert_frame(Plat_window* w, bool scaled)
{
    if (w->converted == int(scaled))
        return;
    const std::vector<std::uint32_t>& table = conversion_table(w->frame16_format, scaled);
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(w->frame, nullptr, &pixels, &pitch) != 0)
        return;
    const std::uint16_t* src = w->frame16.data();
    for (std::int32_t y = 0; y < w->frame_h; ++y, src += w->frame_w) {
        auto* out = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + std::ptrdiff_t(y) * pitch);
        for (std::int32_t x = 0; x < w->frame_w; ++x)
            out[x] = table[src[x]];
    }
    SDL_UnlockTexture(w->frame);
    w->converted = int(scaled);
}

// The frame column under each of `to` window columns when SDL stretches
// `from` columns over them (the same for rows): read back from SDL's own
// stretch of a line whose pixels hold their own index.
std::vector<std::int32_t> stretch_map(std::int32_t from, std::int32_t to)
{
    std::vector<std::int32_t> map;
    std::vector<std::uint32_t> index(static_cast<std::size_t>(from));
    for (std::int32_t i = 0; i < from; ++i)
        index[std::size_t(i)] = static_cast<std::uint32_t>(i);
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(index.data(), from, 1, 32, from * 4, SDL_PIXELFORMAT_RGB888);
    SDL_Surface* dst = SDL_CreateRGBSurfaceWithFormat(0, to, 1, 32, SDL_PIXELFORMAT_RGB888);
    if (src && dst) {
        SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
        if (SDL_BlitScaled(src, nullptr, dst, nullptr) == 0) {
            const auto* row = static_cast<const std::uint32_t*>(dst->pixels);
            map.assign(row, row + to);
            for (std::int32_t& m : map)
                if ((m &= 0xFFFFFF) >= from) {
                    map.clear();
                    break;
                }
        }
    }
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
    return map;
}

// A kept 16-bit frame shown by the software renderer is turned into the
// window's format and stretched in one pass straight into the window's
// surface, which that renderer draws on, and only the bars around it are
// cleared: the same pixels as SDL stretching the converted texture over a
// cleared window, at under half the passes over the window. False (nothing
// drawn) where the surface is not the window's plain 32-bit one. With
// `changed_only`, over a window that shows the frame before plainly at this
// size, only the window rows of frame rows that changed are drawn: the rest
// already hold what they would be drawn with.
bool draw_frame16(Plat_window* w, const SDL_Rect& dst, int ww, int wh, bool changed_only = false)
{
    SDL_Surface* surface = SDL_GetWindowSurface(w->sdl);
    if (!surface || !surface->pixels || surface->format->format != SDL_PIXELFORMAT_RGB888 || surface->w != ww ||
        surface->h != wh || dst.w <= 0 || dst.h <= 0 || dst.x < 0 || dst.y < 0 || dst.x + dst.w > ww ||
        dst.y + dst.h > wh || w->frame16.size() != std::size_t(w->frame_w) * w->frame_h)
        return false;
    const std::array<std::int32_t, 4> key{w->frame_w, w->frame_h, dst.w, dst.h};
    if (w->stretch_key != key) {
        w->stretch_cols = stretch_map(w->frame_w, dst.w);
        w->stretch_rows = stretch_map(w->frame_h, dst.h);
        w->stretch_key = key;
        w->stretch_double = w->stretch_cols.size() == std::size_t(dst.w) && dst.w == 2 * w->frame_w;
        for (std::size_t x = 0; w->stretch_double && x < w->stretch_cols.size(); ++x)
            w->stretch_double = w->stretch_cols[x] == std::int32_t(x / 2);
    }
    if (w->stretch_cols.size() != std::size_t(dst.w) || w->stretch_rows.size() != std::size_t(dst.h)) {
        w->stretch_key = {};
        return false;
    }
    if (changed_only && (w->frame16_changed.size() != std::size_t(w->frame_h) || dst.x != w->shown_dst.x ||
                         dst.y != w->shown_dst.y || dst.w != w->shown_dst.w || dst.h != w->shown_dst.h))
        return false;
    w->shown_dst = dst;
    const bool scaled = dst.w != w->frame_w || dst.h != w->frame_h;
    const std::vector<std::uint32_t>& table = conversion_table(w->frame16_format, scaled);
    const SDL_Rect bars[] = {{0, 0, ww, dst.y},
                             {0, dst.y + dst.h, ww, wh - dst.y - dst.h},
                             {0, dst.y, dst.x, dst.h},
                             {dst.x + dst.w, dst.y, ww - dst.x - dst.w, dst.h}};
    // The renderer leaves the surface clipped to where the menus last drew,
    // and a clipped fill would leave the rest of what they drew in the bars.
    SDL_SetClipRect(surface, nullptr);
    for (const SDL_Rect& bar : bars)
        if (bar.w > 0 && bar.h > 0 && !changed_only)
            SDL_FillRect(surface, &bar, 0);
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)
        return false;
    const std::int32_t* cols = w->stretch_cols.data();
    static std::vector<std::uint32_t> line;
    line.resize(std::size_t(w->frame_w));
    const std::uint32_t* to_rgb = table.data();
    const std::uint32_t* done = nullptr;  // the last window row drawn, and its frame row
    std::int32_t done_row = -1;
    for (std::int32_t y = 0; y < dst.h; ++y) {
        auto* out = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) +
                                                     std::ptrdiff_t(dst.y + y) * surface->pitch) + dst.x;
        const std::int32_t row = w->stretch_rows[std::size_t(y)];
        if (changed_only && !w->frame16_changed[std::size_t(row)])
            continue;
        if (row == done_row) {
            std::memcpy(out, done, std::size_t(dst.w) * 4);
            continue;
        }
        const std::uint16_t* src = &w->frame16[std::size_t(row) * w->frame_w];
        if (dst.w == w->frame_w) {
            for (std::int32_t x = 0; x < dst.w; ++x)
                out[x] = to_rgb[src[x]];
        } else if (w->stretch_double) {
            // Twice the width: each pixel converted and stored to its two
            // columns at once.
            auto* pair = reinterpret_cast<std::uint64_t*>(out);
            for (std::int32_t x = 0; x < w->frame_w; ++x) {
                const std::uint64_t v = to_rgb[src[x]];
                std::uint64_t two = v | v << 32;
                std::memcpy(pair + x, &two, 8);
            }
        } else {
            // Each frame pixel converted once, then spread over its columns.
            for (std::int32_t x = 0; x < w->frame_w; ++x)
                line[std::size_t(x)] = to_rgb[src[x]];
            for (std::int32_t x = 0; x < dst.w; ++x)
                out[x] = line[std::size_t(cols[x])];
        }
        done = out;
        done_row = row;
    }
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    return true;
}

// Copies a frame into the window's kept texture; false on bad arguments.
// `same` (when given) tells whether a kept 16-bit frame was already this one.
bool keep_frame(Plat_window* w, const void* pixels, std::int32_t fw, std::int32_t fh,
                std::int32_t pitch, Plat_pixels format, const std::uint32_t* palette, bool* same = nullptr)
{
    if (same)
        *same = false;
    const std::int32_t bpp = bytes_per_pixel(format);
    if (!pixels || fw <= 0 || fh <= 0 || fw > 16384 || fh > 16384 || bpp == 0 ||
        pitch < fw * bpp || (format == Plat_pixels::indexed8 && !palette))
        return false;
    if (!w->renderer)
        return true;
    const Uint32 fmt = sdl_format(format);
    if (!w->frame || w->frame_w != fw || w->frame_h != fh || w->frame_format != fmt) {
        if (w->frame)
            SDL_DestroyTexture(w->frame);
        w->frame16_format = cpu_converts(w, fmt) ? fmt : 0;
        w->frame = SDL_CreateTexture(w->renderer, w->frame16_format ? Uint32(SDL_PIXELFORMAT_RGB888) : fmt,
                                     SDL_TEXTUREACCESS_STREAMING, fw, fh);
        w->frame_w = fw;
        w->frame_h = fh;
        w->frame_format = fmt;
        w->frame16.clear();
        if (!w->frame)
            return true;
    }
    if (w->frame16_format) {
        const std::size_t row = static_cast<std::size_t>(fw) * 2;
        const bool kept_before = w->frame16.size() == static_cast<std::size_t>(fw) * fh;
        bool unchanged = kept_before;
        w->frame16.resize(static_cast<std::size_t>(fw) * fh);
        w->frame16_changed.assign(kept_before ? static_cast<std::size_t>(fh) : 0, 1);
        for (std::int32_t y = 0; y < fh; ++y) {
            std::uint16_t* kept = &w->frame16[static_cast<std::size_t>(y) * fw];
            const auto* in = static_cast<const std::uint8_t*>(pixels) + std::ptrdiff_t(y) * pitch;
            if (kept_before && std::memcmp(kept, in, row) == 0) {
                w->frame16_changed[static_cast<std::size_t>(y)] = 0;
                continue;
            }
            unchanged = false;
            std::memcpy(kept, in, row);
        }
        if (!unchanged)
            w->converted = -1;
        if (same)
            *same = unchanged;
    } else if (format == Plat_pixels::indexed8) {
        std::vector<std::uint32_t> rgb(static_cast<std::size_t>(fw) * fh);
        const auto* src = static_cast<const std::uint8_t*>(pixels);
        for (std::int32_t y = 0; y < fh; ++y)
            for (std::int32_t x = 0; x < fw; ++x)
                rgb[static_cast<std::size_t>(y) * fw + x] = palette[src[static_cast<std::size_t>(y) * pitch + x]] & 0xFFFFFF;
        SDL_UpdateTexture(w->frame, nullptr, rgb.data(), fw * 4);
    } else {
        SDL_UpdateTexture(w->frame, nullptr, pixels, pitch);
    }
    return true;
}

// changed_only: the window shows the frame before plainly (still_shown), and
// only the rows the kept frame changed need drawing.
void draw_window(Plat_window* w, bool with_imgui, bool changed_only = false)
{
    if (!w->renderer || in_render)
        return;
    in_render = true;
    const SDL_Rect dst = w->frame ? frame_rect(w) : SDL_Rect{};
    int ww = 0, wh = 0;
    SDL_GetRendererOutputSize(w->renderer, &ww, &wh);
    w->damaged = false;
    w->shown_plain = w->frame && w->frame16_format &&
                     (draw_frame16(w, dst, ww, wh, changed_only) || (changed_only && draw_frame16(w, dst, ww, wh)));
    w->shown_w = ww;
    w->shown_h = wh;
    if (!w->shown_plain) {
        // The software renderer's clear costs a pass over the window: skipped
        // where the opaque frame covers all of it.
        if (!w->frame16_format || dst.x != 0 || dst.y != 0 || dst.w != ww || dst.h != wh) {
            SDL_SetRenderDrawColor(w->renderer, 0, 0, 0, 255);
            SDL_RenderClear(w->renderer);
        }
        if (w->frame) {
            if (w->frame16_format)
                convert_frame(w, dst.w != w->frame_w || dst.h != w->frame_h);
            SDL_RenderCopy(w->renderer, w->frame, nullptr, &dst);
        }
    }
    if (with_imgui && imgui_up && (menu_bar_drawn(w) || !overlays.empty() || plat_menu_open()))
        w->shown_plain = false;
    if (with_imgui && imgui_up) {
        ImGui_ImplSDLRenderer_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        // The back end places the pointer only over a window that has the
        // mouse or keyboard focus; where the window system gives none (the
        // headless driver), the window's last pointer motion places it.
        ImGuiIO& io = ImGui::GetIO();
        if (!ImGui::IsMousePosValid(&io.MousePos) && !SDL_GetMouseFocus() && !SDL_GetKeyboardFocus() &&
            w->pointer_x >= 0)
            io.MousePos = ImVec2(float(w->pointer_x), float(w->pointer_y));
        ImGui::NewFrame();
        if (menu_bar_drawn(w))
            plat_menu_draw_bar(w, plat_window_menu(w));
        // Overlays may remove themselves while drawing: walk a copy.
        std::vector<Overlay> now = overlays;
        for (const Overlay& o : now)
            o.draw(o.user);
        ImGui::Render();
        ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
        imgui_frame_done();
    }
    SDL_RenderPresent(w->renderer);
    in_render = false;
}

// Whether presenting the kept frame again would change nothing in the
// window: it was drawn plainly at the window's present size, nothing has
// exposed or invalidated it since, and no menu or overlay is drawn over it.
bool still_shown(Plat_window* w)
{
    if (!w->shown_plain || w->damaged || menu_bar_drawn(w) || !overlays.empty() || plat_menu_open())
        return false;
    int ww = 0, wh = 0;
    SDL_GetRendererOutputSize(w->renderer, &ww, &wh);
    return ww == w->shown_w && wh == w->shown_h;
}

bool wants_redraw()
{
    if (plat_menu_open())
        return true;
    for (const Overlay& o : overlays)
        if (o.continuous)
            return true;
    return false;
}

// ---- SDL events into messages

std::uintptr_t mouse_keys(Uint32 buttons)
{
    std::uintptr_t k = 0;
    if (buttons & SDL_BUTTON_LMASK) k |= MK_LBUTTON;
    if (buttons & SDL_BUTTON_RMASK) k |= MK_RBUTTON;
    if (buttons & SDL_BUTTON_MMASK) k |= MK_MBUTTON;
    const SDL_Keymod mods = SDL_GetModState();
    if (mods & KMOD_SHIFT) k |= MK_SHIFT;
    if (mods & KMOD_CTRL) k |= MK_CONTROL;
    return k;
}

void post(Plat_window* w, std::uint32_t m, std::uintptr_t wp, std::intptr_t lp) { queue.push_back({w, m, wp, lp}); }

// Mouse buttons whose press went to the program: their release goes there as
// well, wherever it happens, so that no button stays held in the program.
Uint32 program_buttons = 0;

// Whether a press at (x, y) of the window (window pixels) is the menus': on
// the drawn bar or while one of its popups is open. ImGui learns where the
// pointer is only as it starts a frame, so a press that comes with the move
// onto the bar would otherwise be taken for the program's.
bool press_for_menus(Plat_window* w, std::int32_t y)
{
    return plat_menu_open() || (menu_bar_drawn(w) && y >= 0 && y < plat_menu_bar_height());
}

// Latin-1 characters of a UTF-8 text; others are dropped.
void post_text(Plat_window* w, const char* text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        std::uint32_t cp;
        int extra;
        if (*p < 0x80) { cp = *p; extra = 0; }
        else if ((*p & 0xE0) == 0xC0) { cp = *p & 0x1F; extra = 1; }
        else if ((*p & 0xF0) == 0xE0) { cp = *p & 0x0F; extra = 2; }
        else if ((*p & 0xF8) == 0xF0) { cp = *p & 0x07; extra = 3; }
        else { ++p; continue; }
        ++p;
        bool ok = true;
        for (int i = 0; i < extra; ++i, ++p) {
            if ((*p & 0xC0) != 0x80) { ok = false; break; }
            cp = (cp << 6) | (*p & 0x3F);
        }
        if (ok && cp < 256 && cp >= 32 && cp != 127)
            post(w, WM_CHAR, cp, 1);
    }
}

void translate(const SDL_Event& ev)
{
    bool imgui_keys = false, imgui_mouse = false;
    if (imgui_up) {
        if (ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP)
            imgui_key_event(ev);
        else
            ImGui_ImplSDL2_ProcessEvent(&ev);
        const ImGuiIO& io = ImGui::GetIO();
        // An open menu takes every key: Esc closes it, and nothing typed
        // meanwhile reaches the program.
        imgui_keys = io.WantCaptureKeyboard || io.WantTextInput || plat_menu_open();
        imgui_mouse = io.WantCaptureMouse;
    }
    switch (ev.type) {
    case SDL_WINDOWEVENT: {
        Plat_window* w = find_window(ev.window.windowID);
        if (!w)
            return;
        switch (ev.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED: post(w, WM_ACTIVATE, 1, 0); post(w, WM_ACTIVATEAPP, 1, 0); break;
        case SDL_WINDOWEVENT_FOCUS_LOST: post(w, WM_ACTIVATE, 0, 0); post(w, WM_ACTIVATEAPP, 0, 0); break;
        case SDL_WINDOWEVENT_EXPOSED: w->paint_pending = w->damaged = true; break;
        // A minimised window is inactive (the minimised state in the high
        // word), so the program waits for events instead of drawing frames.
        case SDL_WINDOWEVENT_MINIMIZED:
            w->minimised = true;
            post(w, WM_ACTIVATE, 0x10000, 0);
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            if (w->minimised)
                post(w, WM_ACTIVATE, 1, 0);
            w->minimised = false;
            break;
        case SDL_WINDOWEVENT_MOVED: {
            Plat_rect r = plat_window_client_rect(w);
            post(w, WM_MOVE, 0, plat_pack_xy(r.left, r.top));
            break;
        }
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            Plat_rect r = plat_window_client_rect(w);
            post(w, WM_SIZE, 0, plat_pack_xy(r.right - r.left, r.bottom - r.top));
            w->paint_pending = w->damaged = true;
            break;
        }
        case SDL_WINDOWEVENT_CLOSE: post(w, WM_CLOSE, 0, 0); break;
        default: break;
        }
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        Plat_window* w = find_window(ev.key.windowID);
        if (!w)
            w = main_window;
        if (!w || imgui_keys)
            return;
        Plat_key_msg out[2];
        int n = plat_keymap_messages(ev.key.keysym.scancode, ev.type == SDL_KEYDOWN, ev.key.repeat != 0,
                                     ev.key.keysym.mod, out);
        for (int i = 0; i < n; ++i)
            post(w, out[i].message, out[i].wparam, static_cast<std::intptr_t>(out[i].lparam));
        break;
    }
    case SDL_TEXTINPUT: {
        Plat_window* w = find_window(ev.text.windowID);
        if (!w)
            w = main_window;
        if (w && !imgui_keys)
            post_text(w, ev.text.text);
        break;
    }
    case SDL_MOUSEMOTION: {
        Plat_window* w = find_window(ev.motion.windowID);
        if (w) {
            w->pointer_x = ev.motion.x;
            w->pointer_y = ev.motion.y;
        }
        if (!w || imgui_mouse)
            return;
        post(w, WM_SETCURSOR, 0, 0);
        std::int32_t x = ev.motion.x, y = ev.motion.y;
        window_to_frame(w, x, y);
        post(w, WM_MOUSEMOVE, mouse_keys(ev.motion.state), plat_pack_xy(x, y));
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        Plat_window* w = find_window(ev.button.windowID);
        if (!w)
            return;
        const bool down = ev.type == SDL_MOUSEBUTTONDOWN;
        const Uint32 mask = SDL_BUTTON(ev.button.button);
        if (down) {
            if (imgui_mouse || press_for_menus(w, ev.button.y))
                return;
            program_buttons |= mask;
        } else {
            if (!(program_buttons & mask))
                return;  // its press was the menus' or a dialog's
            program_buttons &= ~mask;
        }
        const bool dbl = down && ev.button.clicks == 2;
        std::uint32_t m;
        switch (ev.button.button) {
        case SDL_BUTTON_LEFT: m = down ? (dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN) : WM_LBUTTONUP; break;
        case SDL_BUTTON_RIGHT: m = down ? (dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN) : WM_RBUTTONUP; break;
        case SDL_BUTTON_MIDDLE: m = down ? (dbl ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN) : WM_MBUTTONUP; break;
        default: return;
        }
        std::int32_t x = ev.button.x, y = ev.button.y;
        window_to_frame(w, x, y);
        post(w, m, mouse_keys(SDL_GetMouseState(nullptr, nullptr)), plat_pack_xy(x, y));
        break;
    }
    case SDL_QUIT: plat_request_termination(); break;
    default: break;
    }
}

void take_events()
{
    if (termination_requests != termination_taken) {
        termination_taken = termination_requests;
        terminating = true;
        plat_post_quit(0);
    }
    if (!video_up)
        return;
    SDL_Event ev;
    while (SDL_PollEvent(&ev))
        translate(ev);
    poll_socket();
}

bool message_waiting()
{
    if (!queue.empty() || quit_pending)
        return true;
    for (Plat_window* w : windows)
        if (w->paint_pending)
            return true;
    return false;
}

bool wait_for(std::int32_t timeout_ms)  // -1: no limit
{
    plat_video_init();
    std::uint32_t start = SDL_GetTicks();
    for (;;) {
        take_events();
        if (message_waiting())
            return true;
        const bool redraw = main_window && wants_redraw();
        if (redraw)
            draw_window(main_window, true);
        std::int32_t slice = redraw ? 16 : 100;  // the local socket is polled between slices
        if (timeout_ms >= 0) {
            std::uint32_t spent = SDL_GetTicks() - start;
            if (spent >= static_cast<std::uint32_t>(timeout_ms))
                return false;
            slice = std::min<std::int32_t>(slice, timeout_ms - static_cast<std::int32_t>(spent));
        }
        SDL_Event ev;
        if (SDL_WaitEventTimeout(&ev, slice))
            translate(ev);
    }
}

void on_termination_signal(int sig)
{
    if (termination_requests != termination_taken) {
        signal(sig, SIG_DFL);  // the first request was never taken: the program is stuck
        raise(sig);
        return;
    }
    termination_requests = termination_requests + 1;
}

}  // namespace

void plat_catch_termination_signals()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // SDL's own handlers would turn the signals into a quit event that
    // nothing reads before the window is up, nor while a box is shown.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct sigaction sa{};
    sa.sa_handler = on_termination_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

void plat_request_termination()
{
    if (termination_requests == termination_taken)
        termination_requests = termination_requests + 1;
}

bool plat_video_init()
{
    if (video_up)
        return true;
    // SIGINT and SIGTERM are ours (they become WM_QUIT); SDL's quit event then
    // comes only from the system, never from closing the last window.
    plat_catch_termination_signals();
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        // No display reachable: run as without one.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0)
            return false;
    }
    SDL_DisableScreenSaver();
    video_up = true;
    return true;
}

void plat_video_quit()
{
    while (!windows.empty())
        plat_window_destroy(windows.back());
    stop_imgui();
    queue.clear();
    quit_pending = false;
    terminating = false;
    overlays.clear();
    program_buttons = 0;
    if (video_up)
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER);
    video_up = false;
}

Plat_window* plat_window_create(const char* class_name, const char* title, std::int32_t x,
                                std::int32_t y, std::int32_t w, std::int32_t h, unsigned style,
                                Plat_wndproc proc)
{
    if (!plat_video_init() || w <= 0 || h <= 0)
        return nullptr;
    Uint32 flags = (style & PLAT_WS_VISIBLE) ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (style & PLAT_WS_POPUP)
        flags |= SDL_WINDOW_BORDERLESS;
    if (style & PLAT_WS_TOPMOST)
        flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    if (style & PLAT_WS_OVERLAPPED)
        flags |= SDL_WINDOW_RESIZABLE;
    const int sx = x == PLAT_CENTRED ? SDL_WINDOWPOS_CENTERED : x;
    const int sy = y == PLAT_CENTRED ? SDL_WINDOWPOS_CENTERED : y;
    SDL_Window* sdl = SDL_CreateWindow(title ? title : "", sx, sy, w, h, flags);
    if (!sdl)
        return nullptr;
    auto* win = new Plat_window;
    win->sdl = sdl;
    win->class_name = class_name ? class_name : "";
    win->style = style;
    win->proc = proc;
    win->renderer = create_renderer(sdl);
    SDL_SetWindowMinimumSize(sdl, 10, 10);
    windows.push_back(win);
    if (!main_window && (style & PLAT_WS_OVERLAPPED)) {
        main_window = win;
        start_imgui(win);
    }
    if (style & PLAT_WS_OVERLAPPED)
        open_own_socket();
    return win;
}

void plat_window_destroy(Plat_window* window)
{
    if (!alive(window) || window->destroying)
        return;
    window->destroying = true;
    if (window->proc)
        window->proc(window, WM_DESTROY, 0, 0);
    for (auto it = queue.begin(); it != queue.end();)
        it = it->window == window ? queue.erase(it) : it + 1;
    if (window == main_window) {
        stop_imgui();
        main_window = nullptr;
    }
    if (window->frame)
        SDL_DestroyTexture(window->frame);
    if (window->renderer)
        SDL_DestroyRenderer(window->renderer);
    SDL_DestroyWindow(window->sdl);
    plat_window_set_menu(window, 0);  // the menu itself belongs to whoever made it
    plat_window_show_menu_bar(window, true);
    std::erase(windows, window);
    delete window;
}

Plat_window* plat_main_window() { return main_window; }

void plat_window_show(Plat_window* window, int show_state)
{
    if (!alive(window))
        return;
    switch (show_state) {
    case PLAT_SW_HIDE: SDL_HideWindow(window->sdl); break;
    case PLAT_SW_SHOWMINIMIZED:
    case 6:
    case 7: SDL_ShowWindow(window->sdl); SDL_MinimizeWindow(window->sdl); break;
    case PLAT_SW_SHOWMAXIMIZED: SDL_ShowWindow(window->sdl); SDL_MaximizeWindow(window->sdl); break;
    default: SDL_ShowWindow(window->sdl); break;
    }
    window->paint_pending = show_state != PLAT_SW_HIDE;
    window->damaged = true;
}

void plat_window_focus(Plat_window* window)
{
    if (alive(window))
        SDL_SetWindowInputFocus(window->sdl);
}

void plat_window_raise(Plat_window* window)
{
    if (!alive(window))
        return;
    if (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_MINIMIZED)
        SDL_RestoreWindow(window->sdl);
    SDL_RaiseWindow(window->sdl);
}

void plat_window_set_title(Plat_window* window, const char* title)
{
    if (alive(window))
        SDL_SetWindowTitle(window->sdl, title ? title : "");
}

std::string plat_window_title(Plat_window* window)
{
    return alive(window) ? std::string(SDL_GetWindowTitle(window->sdl)) : std::string();
}

bool plat_window_minimized(Plat_window* window)
{
    return alive(window) && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_MINIMIZED);
}

bool plat_window_maximized(Plat_window* window)
{
    return alive(window) && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_MAXIMIZED);
}

void plat_window_place(Plat_window* window, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h)
{
    // A full-screen window covers the screen; its windowed place comes back
    // when it leaves full screen.
    if (!alive(window) || window->full_screen)
        return;
    SDL_SetWindowPosition(window->sdl, x, y);
    if (w > 0 && h > 0)
        SDL_SetWindowSize(window->sdl, w, h);
}

Plat_rect plat_window_client_rect(Plat_window* window)
{
    if (!alive(window))
        return {0, 0, 0, 0};
    // In full screen the client area is the frame, at the screen's origin:
    // mouse positions and cursor placements are in frame pixels there.
    if (window->full_screen && window->frame_w > 0)
        return {0, 0, window->frame_w, window->frame_h};
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window->sdl, &x, &y);
    SDL_GetWindowSize(window->sdl, &w, &h);
    const std::int32_t top = bar_height(window);
    return {x, y + top, x + w, y + std::max(h, top)};
}

Plat_rect plat_window_draw_area(Plat_window* window)
{
    if (!alive(window))
        return {0, 0, 0, 0};
    int w = 0, h = 0;
    SDL_GetWindowSize(window->sdl, &w, &h);
    const std::int32_t top = bar_height(window);
    return {0, top, w, std::max(h, top)};
}

bool plat_window_set_full_screen(Plat_window* window, bool on)
{
    if (!alive(window))
        return false;
    if (window->full_screen == on)
        return true;
    if (on ? !window_manager_runs(window->sdl) : window->covering) {
        if (!cover_display(window, on))
            return false;
    } else if (SDL_SetWindowFullscreen(window->sdl, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        return false;
    }
    window->full_screen = on;
    window->paint_pending = window->damaged = true;
    return true;
}

bool plat_window_full_screen(Plat_window* window) { return alive(window) && window->full_screen; }

void plat_window_frame_to_window(std::uint32_t sdl_id, std::int32_t* x, std::int32_t* y)
{
    Plat_window* w = find_window(sdl_id);
    if (!w || !w->full_screen || w->frame_w <= 0 || w->frame_h <= 0)
        return;
    const SDL_Rect r = frame_rect(w);
    *x = r.x + scale_centre(*x, r.w, w->frame_w);
    *y = r.y + scale_centre(*y, r.h, w->frame_h);
}

void plat_screen_size(std::int32_t* w, std::int32_t* h)
{
    SDL_DisplayMode mode{};
    if (plat_video_init() && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        *w = mode.w;
        *h = mode.h;
    } else {
        *w = 1024;
        *h = 768;
    }
}

Plat_wndproc plat_window_set_proc(Plat_window* window, Plat_wndproc proc)
{
    if (!alive(window))
        return nullptr;
    Plat_wndproc old = window->proc;
    window->proc = proc;
    return old;
}

std::intptr_t plat_call_proc(Plat_wndproc proc, Plat_window* window, std::uint32_t message,
                             std::uintptr_t wparam, std::intptr_t lparam)
{
    return proc ? proc(window, message, wparam, lparam) : plat_default_proc(window, message, wparam, lparam);
}

std::intptr_t plat_default_proc(Plat_window* window, std::uint32_t message, std::uintptr_t, std::intptr_t)
{
    switch (message) {
    case WM_CLOSE: plat_window_destroy(window); return 0;
    case WM_PAINT:
        if (alive(window))
            draw_window(window, window == main_window);
        return 0;
    default: return 0;
    }
}

std::intptr_t plat_send_message(Plat_window* window, std::uint32_t message, std::uintptr_t wparam,
                                std::intptr_t lparam)
{
    if (!alive(window))
        return 0;
    return plat_call_proc(window->proc, window, message, wparam, lparam);
}

void plat_invalidate(Plat_window* window)
{
    if (alive(window))
        window->paint_pending = window->damaged = true;
}

void plat_update_window(Plat_window* window)
{
    if (!alive(window) || !window->paint_pending)
        return;
    window->paint_pending = false;
    plat_send_message(window, WM_PAINT, 0, 0);
}

void plat_set_cursor_hidden(bool hidden)
{
    if (hidden == cursor_hidden || !video_up)
        return;
    cursor_hidden = hidden;
    if (imgui_up) {
        ImGuiIO& io = ImGui::GetIO();
        if (hidden)
            io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
        else
            io.ConfigFlags &= ~ImGuiConfigFlags_NoMouseCursorChange;
    }
    SDL_ShowCursor(hidden ? SDL_DISABLE : SDL_ENABLE);
}

void plat_post_message(Plat_window* window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam)
{
    queue.push_back({window, message, wparam, lparam});
}

void plat_post_quit(std::int32_t exit_code)
{
    quit_pending = true;
    quit_code = exit_code;
}

bool plat_peek_message(Plat_msg* msg, bool remove)
{
    take_events();
    if (!queue.empty()) {
        *msg = queue.front();
        if (remove)
            queue.pop_front();
        return true;
    }
    if (quit_pending) {
        *msg = {nullptr, WM_QUIT, static_cast<std::uintptr_t>(static_cast<std::uint32_t>(quit_code)), 0};
        if (remove)
            quit_pending = false;
        return true;
    }
    for (Plat_window* w : windows) {
        if (w->paint_pending) {
            *msg = {w, WM_PAINT, 0, 0};
            if (remove)
                w->paint_pending = false;
            return true;
        }
    }
    return false;
}

int plat_get_message(Plat_msg* msg)
{
    while (!plat_peek_message(msg, true))
        wait_for(-1);
    return msg->message == WM_QUIT ? 0 : 1;
}

void plat_wait_message() { wait_for(-1); }

bool plat_wait_message_timeout(std::uint32_t ms) { return wait_for(static_cast<std::int32_t>(std::min<std::uint32_t>(ms, INT32_MAX))); }

std::intptr_t plat_dispatch_message(const Plat_msg& msg)
{
    if (!msg.window)
        return 0;
    return plat_send_message(msg.window, msg.message, msg.wparam, msg.lparam);
}

std::uint32_t plat_tick_count()
{
    if (tick_source)
        return tick_source();
    return static_cast<std::uint32_t>(SDL_GetTicks64());
}

void plat_set_tick_source(Plat_tick_source source) { tick_source = source; }

std::uint32_t plat_time_seconds()
{
    return time_source ? time_source() : static_cast<std::uint32_t>(std::time(nullptr));
}

void plat_set_time_source(Plat_time_source source) { time_source = source; }

bool plat_window_present(const void* pixels, std::int32_t w, std::int32_t h, std::int32_t pitch,
                         Plat_pixels format, const std::uint32_t* palette)
{
    bool same = false;
    if (!main_window || !keep_frame(main_window, pixels, w, h, pitch, format, palette, &same))
        return false;
    ++presented;
    // A still picture is not drawn again: the window already shows it; nor
    // are the rows of a frame that did not change.
    const bool shown = main_window->renderer && still_shown(main_window);
    if (!(same && shown))
        draw_window(main_window, true, shown);
    pace_to_display(main_window);
    return true;
}

bool plat_window_show_picture(Plat_window* window, const void* pixels, std::int32_t w, std::int32_t h,
                              std::int32_t pitch, Plat_pixels format, const std::uint32_t* palette)
{
    if (!alive(window) || !keep_frame(window, pixels, w, h, pitch, format, palette))
        return false;
    draw_window(window, false);
    return true;
}

void plat_window_redraw()
{
    if (!main_window)
        return;
    draw_window(main_window, true);
    pace_to_display(main_window);
}

std::uint32_t plat_window_presented() { return presented; }

std::uint32_t plat_window_sdl_id(Plat_window* window) { return alive(window) ? SDL_GetWindowID(window->sdl) : 0; }

std::int32_t plat_add_overlay(Plat_overlay draw, void* user, bool continuous)
{
    if (!draw)
        return 0;
    overlays.push_back({next_overlay, draw, user, continuous});
    return next_overlay++;
}

void plat_remove_overlay(std::int32_t id)
{
    std::erase_if(overlays, [id](const Overlay& o) { return o.id == id; });
}

bool plat_imgui_ready() { return imgui_up; }

std::uint32_t plat_register_message(const char* name)
{
    if (!name || !*name)
        return 0;
    auto [it, fresh] = registered.try_emplace(lower(name), next_registered);
    if (fresh)
        ++next_registered;
    open_own_socket();
    return it->second;
}

void plat_window_take_datagram(const unsigned char* data, std::size_t size) { receive_datagram(data, size); }

void plat_broadcast_message(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam)
{
    post_to_own_windows(message, wparam, lparam);
    for (const auto& [name, id] : registered) {
        if (id != message)
            continue;
        std::vector<unsigned char> d(MSG_MAGIC, MSG_MAGIC + sizeof MSG_MAGIC);
        d.insert(d.end(), name.begin(), name.end());
        d.push_back(0);
        put_u64(d, wparam);
        put_u64(d, static_cast<std::uint64_t>(lparam));
        send_to_others(d);
    }
}

bool plat_instance_claim(const char* class_name)
{
    if (class_name && instance_locks.count(class_name))
        return true;
    const std::string& dir = runtime_dir();
    if (dir.empty() || !class_name)
        return true;  // no way to tell: behave as the only instance
    // The class name goes into a file name: keep letters and digits, and a hash of the whole.
    std::string safe;
    std::uint32_t hash = 2166136261u;
    for (const char* p = class_name; *p; ++p) {
        hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
        if (safe.size() < 40)
            safe += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    char tail[16];
    std::snprintf(tail, sizeof tail, "-%08x.lock", hash);
    std::string path = dir + "/" + safe + tail;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return true;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        instance_locks[class_name] = fd;
        open_own_socket();
        return true;
    }
    close(fd);
    std::vector<unsigned char> d(RAISE_MAGIC, RAISE_MAGIC + sizeof RAISE_MAGIC);
    d.insert(d.end(), class_name, class_name + std::strlen(class_name));
    d.push_back(0);
    send_to_others(d);
    return false;
}

namespace {

bool have_display()
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0))
        return false;
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

}  // namespace

namespace {

// Our own child processes, read from /proc.
std::vector<pid_t> child_processes()
{
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    if (!proc)
        return children;
    const pid_t self = getpid();
    while (const dirent* e = readdir(proc)) {
        if (!std::isdigit(static_cast<unsigned char>(e->d_name[0])))
            continue;
        char path[300], line[512];
        std::snprintf(path, sizeof path, "/proc/%s/stat", e->d_name);
        FILE* f = std::fopen(path, "r");
        if (!f)
            continue;
        const bool read = std::fgets(line, sizeof line, f) != nullptr;
        std::fclose(f);
        const char* end = read ? std::strrchr(line, ')') : nullptr;  // the name may hold anything
        char state = 0;
        int parent = 0;
        if (end && std::sscanf(end + 1, " %c %d", &state, &parent) == 2 && parent == self)
            children.push_back(static_cast<pid_t>(std::atoi(e->d_name)));
    }
    closedir(proc);
    return children;
}

}  // namespace

void plat_message_box(const char* caption, const char* text, Plat_box kind)
{
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    if (!have_display())
        return;
    plat_catch_termination_signals();
    Uint32 flags = kind == Plat_box::error         ? SDL_MESSAGEBOX_ERROR
                   : kind == Plat_box::exclamation ? SDL_MESSAGEBOX_WARNING
                                                   : SDL_MESSAGEBOX_INFORMATION;
    // The box is shown by a process of its own that SDL waits for, deaf to our
    // signals: a termination request closes it, and the program then ends
    // through its normal shutdown.
    // It takes the keyboard when it shows (Return and Esc close it), as a
    // window manager would give it; without one, the focus comes back to the
    // window that had it once the box is gone.
    std::atomic<bool> shown{true};
    Plat_box_focus* focus = plat_box_focus_begin(caption);
    std::thread watcher([&shown, focus] {
        while (shown.load()) {
            if (terminating || termination_requests != termination_taken) {
                for (const pid_t child : child_processes())
                    kill(child, SIGKILL);
            }
            plat_box_focus_poll(focus);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    // What came before the box goes to the program; the keys and clicks
    // given while it was up were the box's, and are dropped.
    take_events();
    SDL_Window* had_keys = SDL_GetKeyboardFocus();
    SDL_ShowSimpleMessageBox(flags, caption, text, nullptr);
    shown = false;
    watcher.join();
    plat_box_focus_end(focus);
    if (had_keys && !window_manager_runs(had_keys))
        SDL_SetWindowInputFocus(had_keys);
    SDL_PumpEvents();
    SDL_FilterEvents(
        [](void*, SDL_Event* e) {
            return e->type == SDL_KEYDOWN || e->type == SDL_TEXTINPUT || e->type == SDL_MOUSEBUTTONDOWN ? 0 : 1;
        },
        nullptr);
}
