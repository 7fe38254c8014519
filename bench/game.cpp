// The whole game frame of demo level 1: the game started as `-kg` starts it
// (straight into level 1, 640x480 through the Direct3D path on the software
// device, headless so nothing is presented on a screen), flown by a fixed
// key script of the play-through's opening (through the bay door and the
// corridor into the hall, firing, turning among the hall's robots), with the
// clock stepping 50 ms a frame. Timed: each game frame after the level's
// first (simulation, robots, effects and drawing), the level load (the world
// file and its robnav), and the process's peak resident memory at the end.
// The frames and the load are also given without their presentations (the
// finished frame handed to the headless window, which SDL's software renderer
// stretches to the window's 1024x768; the load presents the loading bar once
// an object): the link wraps the window's present to time it.
//
//   bench_game [frames, default 600]
//   BENCH_FRAME_LOG=file bench_game ...   also writes each frame's figures to file
//
// Run it from the build folder or anywhere: it changes to the source folder
// for the data. Settings and saves go to a temporary folder.
#include <SDL.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/support/headless_game.h"
#include "../tests/support/push_key.h"
#include "bench/game_folder.h"
#include "Code/shell/dispatch.h"
#include "Code/shell/gameinfo.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/levelframe.h"
#include "core/random.h"
#include "framework/app.h"
#include "platform/display.h"
#include "platform/settings.h"
#include "platform/window.h"

namespace {

using Clock = std::chrono::steady_clock;

int frames_wanted = 600;
int frame = 0;
std::uint32_t fake_ticks = 100000;
std::vector<double> frame_ms, drawn_ms;  // with and without presentation
std::vector<double> cpu_ms;                // the frame's processor time (this thread's)
std::vector<long> faults;                  // the frame's page faults (minor and major)
double load_ms = 0;
double load_present_ms = 0;  // the loading bar's presentations during the load
double present_ms = 0;       // of the frame being timed
std::int32_t (*real_load_level)(const char*) = nullptr;
void (*real_after_level)() = nullptr;

// Keys held over frame ranges: [from, to) with the key down.
struct Hold {
    int from, to;
    SDL_Scancode key;
};
const Hold script[] = {
    {5, 60, SDL_SCANCODE_A},        {70, 110, SDL_SCANCODE_A},     {112, 122, SDL_SCANCODE_LEFT},
    {125, 175, SDL_SCANCODE_A},     {180, 205, SDL_SCANCODE_RIGHT}, {210, 260, SDL_SCANCODE_A},
    {265, 300, SDL_SCANCODE_LEFT},  {300, 340, SDL_SCANCODE_A},    {345, 390, SDL_SCANCODE_RIGHT},
    {390, 450, SDL_SCANCODE_A},     {455, 500, SDL_SCANCODE_LEFT}, {500, 560, SDL_SCANCODE_Z},
    {560, 600, SDL_SCANCODE_RIGHT},
};

using korv_test::push_key;

double thread_cpu_ms()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

long page_faults()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt + u.ru_majflt;
}

std::uint32_t ticks() { return frame <= 1 || level_complete ? (fake_ticks += 100) : fake_ticks; }

void frame_hook()
{
    ++frame;
    if (frame == 1) {
        random_seed(1);
        std::srand(1);
        frame_hooks.wait_ms = [](std::uint32_t) {};
        shell_hooks.wait_ms = [](std::uint32_t) {};
        shell_hooks.show_briefing = [](std::int32_t, std::int32_t) {};
        real_load_level = shell_hooks.load_level_file;
        real_after_level = shell_hooks.after_level_file;
        shell_hooks.load_level_file = [](const char* file) {
            const double presented_before = present_ms;
            const auto t0 = Clock::now();
            const std::int32_t r = real_load_level ? real_load_level(file) : 0;
            load_ms += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            load_present_ms += present_ms - presented_before;
            return r;
        };
        shell_hooks.after_level_file = [] {
            const double presented_before = present_ms;
            const auto t0 = Clock::now();
            if (real_after_level)
                real_after_level();
            load_ms += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            load_present_ms += present_ms - presented_before;
        };
    }
    for (const Hold& h : script) {
        if (frame == h.from)
            push_key(h.key, true);
        if (frame == h.to)
            push_key(h.key, false);
    }
    if (frame % 8 == 0)
        push_key(SDL_SCANCODE_SPACE, true);
    if (frame % 8 == 2)
        push_key(SDL_SCANCODE_SPACE, false);
    present_ms = 0;
    const long faults0 = page_faults();
    const double cpu0 = thread_cpu_ms();
    const auto t0 = Clock::now();
    game_frame();
    if (frame > 1) {
        frame_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        drawn_ms.push_back(frame_ms.back() - present_ms);
        cpu_ms.push_back(thread_cpu_ms() - cpu0);
        faults.push_back(page_faults() - faults0);
    }
    fake_ticks += 50;
    if (frame >= frames_wanted || level_complete)
        app_quit = 1;
}

std::int32_t setup()
{
    headless_game_setup("Korvastel game bench", frame_hook);
    return 1;
}

}  // namespace

extern "C" {
bool __real__Z19plat_window_presentPKviii11Plat_pixelsPKj(const void*, std::int32_t, std::int32_t, std::int32_t,
                                                          Plat_pixels, const std::uint32_t*);
bool __wrap__Z19plat_window_presentPKviii11Plat_pixelsPKj(const void* pixels, std::int32_t w, std::int32_t h,
                                                          std::int32_t pitch, Plat_pixels format,
                                                          const std::uint32_t* palette)
{
    const auto t0 = Clock::now();
    const bool ok = __real__Z19plat_window_presentPKviii11Plat_pixelsPKj(pixels, w, h, pitch, format, palette);
    present_ms += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    return ok;
}
}

int main(int argc, char** argv)
{
    if (argc > 1)
        frames_wanted = std::max(2, std::atoi(argv[1]));
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    const std::filesystem::path root = bench_game_folder("korv_bench_game");
    if (root.empty())
        return 1;
    plat_set_tick_source(ticks);
    const int rc = WinMain(setup, nullptr, "-kg", PLAT_SW_SHOWNORMAL);
    plat_video_quit();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    if (rc != 0 || frame_ms.empty()) {
        std::fprintf(stderr, "bench_game: the game ended with %d after %d frames\n", rc, frame);
        return 1;
    }
    // Each frame's figures, a line a frame, for comparing frames across runs.
    if (const char* log = std::getenv("BENCH_FRAME_LOG")) {
        if (std::FILE* f = std::fopen(log, "w")) {
            std::fprintf(f, "frame ms processor_ms page_faults\n");
            for (std::size_t i = 0; i < frame_ms.size(); ++i)
                std::fprintf(f, "%zu %.3f %.3f %ld\n", i + 2, frame_ms[i], cpu_ms[i], faults[i]);
            std::fclose(f);
        }
    }
    // The slowest frames by their number (the first timed frame is 2).
    std::vector<std::size_t> order(frame_ms.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [](std::size_t a, std::size_t b) { return frame_ms[a] > frame_ms[b]; });
    std::printf("slowest frames (number: ms, processor ms, page faults):");
    for (std::size_t i = 0; i < std::min<std::size_t>(8, order.size()); ++i)
        std::printf(" %zu: %.2f, %.2f, %ld", order[i] + 2, frame_ms[order[i]], cpu_ms[order[i]], faults[order[i]]);
    std::printf("\n");
    std::sort(frame_ms.begin(), frame_ms.end());
    std::sort(drawn_ms.begin(), drawn_ms.end());
    std::sort(cpu_ms.begin(), cpu_ms.end());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const std::size_t n = frame_ms.size();
    const std::size_t p99 = std::min(n - 1, n * 99 / 100);
    std::printf("frames %zu  median %.3f ms  99th percentile %.3f ms  worst %.3f ms  level load %.1f ms  "
                "peak resident %.1f MB\n"
                "without presentation: median %.3f ms  99th percentile %.3f ms  worst %.3f ms  level load %.1f ms\n"
                "processor time: median %.3f ms  99th percentile %.3f ms  worst %.3f ms\n",
                n, frame_ms[n / 2], frame_ms[p99], frame_ms.back(), load_ms, usage.ru_maxrss / 1024.0,
                drawn_ms[n / 2], drawn_ms[p99], drawn_ms.back(), load_ms - load_present_ms, cpu_ms[n / 2],
                cpu_ms[p99], cpu_ms.back());
    return 0;
}
