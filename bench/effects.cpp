// Effects frame speed: explosions, particle clouds and streaks updated and
// drawn each frame through the DirectX driver into a 640x480 16-bit frame,
// with the demo data's explosion shapes and atlases. The scene is kept full:
// an explosion that ends is replaced at once. Two cases: 200 particles (with
// 20 streaks and 10 explosions) and 2,000 particles, to show the growth.
//
// Counter `ms_per_frame` (printed with a trailing "s": read milliseconds).
// With KORV_EFFECTS_PNG=<file> the last frame of the first case is written
// as a PNG picture.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "Code/actors/explode.h"
#include "Code/actors/particle.h"
#include "Code/actors/partline.h"
#include "Code/objects/gamectrl.h"
#include "Code/objects/gamevars.h"
#include "Code/objects/kbase.h"
#include "Code/objects/kmobile.h"
#include "Code/objects/light.h"
#include "Code/objects/objsound.h"
#include "Code/objects/visual.h"
#include "Code/shell/gamesetup.h"
#include "Code/shell/settings.h"
#include "core/fileio.h"
#include "core/list.h"
#include "core/pool.h"
#include "core/random.h"
#include "core/symbol.h"
#include "framework/app_loop.h"
#include "Graph/Drivers/dxdriver.h"
#include "Graph/Drivers/gdevice.h"
#include "Graph/gmatrix.h"
#include "Graph/gscreen.h"
#include "Graph/gview.h"
#include "platform/display.h"
#include "World/base.h"
#include "World/shape.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

// start_world brings the engine up once for the whole process. Each benchmark run then reseeds the
// random numbers and has Scene::fill empty the world and populate it; Scene::frame draws, updates
// and replaces finished explosions. Only the calls to frame() inside the benchmark loop are timed.
// Positions are in 1024ths of a unit, hence U.
constexpr std::int32_t U = 1024;
constexpr int kStreaks = 20;
constexpr int kExplosions = 10;

// move_viewer is given its address, so it has to outlive start_world.
GMatrix viewer = identity_matrix;

// The order matters: memory, pools and symbols come first, the driver is registered before
// setup_graphics, and the classes are defined before the controller object is made. False means
// graphics failed and nothing after that was set up.
bool start_world()
{
    mem_init();
    list_init_pools();
    sym_setup();
    sym_make_constants();
    init_trig_tables();
    fileio_setup();
    dx_register_driver();
    dx_desktop.width = 1024;
    dx_desktop.height = 768;
    dx_desktop.bpp = 16;
    set_choice_desktop({1024, 768, 16});
    GConfig g;
    g.flags = 0x8 | 0x2;
    g.render_flags = 0x1BFF;
    g.mag_filter = g.min_filter = 1;
    if (!setup_graphics(g))
        return false;
    set_clip_and_view_window(4, 640 - 5, 4, 480 - 5);
    set_zoom(projection_scale(640, 480));
    set_screen_centre(320, 240);
    const sColour night{40, 20, 16, 0};
    set_background_colour(1, &night);
    setup_shape(KORV_SOURCE_DIR "/data/shapes/");
    reset_object_table();
    object_system_init();
    define_k_base_class();
    define_light_class();
    bind_light_links();
    define_gamectrl_class();
    define_objsound_class();
    bind_objsound_links();
    define_k_world_class();
    define_k_mobile_class();
    define_explode_class();
    bind_explode_links();
    define_particle_class();
    define_partline_class();
    send_msg0(new_object(gamectrl_class), getsym("set_vars"));
    move_viewer({0, 0, 0}, &viewer);
    set_view_range(358400);
    settings.explosion_limit = 1000;
    // Fixed steps: game_clock and world_update advance by 2 each frame however long it really
    // took, so a slow machine simulates the same course as a fast one.
    frame_time = 2;
    frame_step = 16;
    return true;
}

// Gives -range to range, both included: for 2, the remainder by 5 is 0 to 4, less 2 is -2 to 2.
// This relies on random_next() not being negative.
std::int32_t spread(std::int32_t range) { return random_next() % (2 * range + 1) - range; }

struct Scene {
    std::vector<Object_id> explosions;

    void fill(int particles)
    {
        // The previous run's objects have practically endless counts (1 << 30) and would add to
        // this run's load, so the world is emptied and the queues flushed before anything new is
        // made.
        world_kill_all();
        world_flush_queues();
        explosions.clear();
        // sColour lists blue first, so spark is a warm yellow, ember a dark orange and smoke grey.
        const sColour spark{60, 200, 255, 0}, ember{10, 40, 120, 0}, smoke{120, 120, 120, 0};
        const std::int32_t still[3] = {0, 0, 0};
        for (int i = 0; i < particles; ++i) {
            // Within 14 units sideways and 9 vertically of the viewer's axis, at depths of 16 to
            // 32 units.
            const GVector at{spread(14 * U), spread(9 * U), 24 * U + spread(8 * U)};
            const Object_id id = spawn_particles(0, &at, nullptr, still, 0, 1 << 30, &spark, &ember, 0, 1 + i % 3);
            particle_of(id)->age = random_next() % 40;  // clouds of mixed ages: fewer squares than at birth
        }
        for (int i = 0; i < kStreaks; ++i) {
            // Streaks run from y = -8 to y = 2 units, leaning at most 2 units sideways, at depths
            // of 14 to 26.
            const GVector from{spread(12 * U), -8 * U, 20 * U + spread(6 * U)};
            const GVector to{from.x + spread(2 * U), from.y + 10 * U, from.z};
            const Object_id id = new_particle_line(0, &from, &to, nullptr, still, 0, 1 << 30, &smoke, &ember, 0, 6);
            // Ages run from 1 to 100, so no streak starts at age 0.
            particle_of(id)->age = 1 + random_next() % 100;
        }
        for (int i = 0; i < kExplosions; ++i)
            explosions.push_back(bang(i));
    }
    // Of the ten, numbers 4 and 9 are photon hits and the other eight fireballs. A replacement
    // gets the same i, so the mix of kinds and sizes stays constant; only the place changes.
    // Braces evaluate left to right, which keeps the random sequence repeatable.
    Object_id bang(int i)
    {
        const GVector at{spread(10 * U), spread(6 * U), 22 * U + spread(6 * U)};
        const GVector drift{0, 0, 0};
        const std::int32_t kind = i % 5 == 4 ? EXPLODE_PHOTON_HIT : EXPLODE_FIREBALL;
        return new_explosion(&at, &drift, 1 + i % 4, kind, 0, 1);
    }
    void frame()
    {
        game_clock += frame_time;
        world_draw();
        draw_view_elements(nullptr, nullptr);
        show_frame();
        world_update(frame_time);
        // Flushed before the check below, so that explosions ended by this update are already gone
        // when explode_of looks for them.
        world_flush_queues();
        for (std::size_t i = 0; i < explosions.size(); ++i)
            if (!explode_of(explosions[i]))
                explosions[i] = bang(static_cast<int>(i));
    }
};

void write_png(const char* name)
{
    const plat::Disp_shown s = plat::disp_last_shown();
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(s.width) * s.height * 3);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            // The pitch may exceed the width in bytes, so it is applied before the cast to 16-bit
            // pixels.
            const auto* row = reinterpret_cast<const std::uint16_t*>(s.pixels + static_cast<std::ptrdiff_t>(y) * s.pitch);
            const std::uint16_t p = row[x];
            std::uint8_t* o = &rgb[(static_cast<std::size_t>(y) * s.width + x) * 3];
            // Scales 5 and 6 bits to the full 0 to 255: 31 gives 255 and 16 gives 131.
            o[0] = static_cast<std::uint8_t>((p >> 11) * 255 / 31);
            o[1] = static_cast<std::uint8_t>(((p >> 5) & 63) * 255 / 63);
            o[2] = static_cast<std::uint8_t>((p & 31) * 255 / 31);
        }
    stbi_write_png(name, s.width, s.height, 3, rgb.data(), s.width * 3);
}

void BM_effects_frame(benchmark::State& state)
{
    // The library may call this function several times per case while it settles the iteration
    // count; the static keeps set-up to the first call.
    static const bool ready = start_world();
    if (!ready) {
        state.SkipWithError("no graphics");
        return;
    }
    // The same seed before each fill gives every run of a case the same random sequence.
    random_seed(7);
    Scene scene;
    scene.fill(static_cast<int>(state.range(0)));
    // Ten untimed frames keep first-use costs, such as loading shapes, out of the figures.
    for (int i = 0; i < 10; ++i)
        scene.frame();
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        scene.frame();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // A plain value, already divided by the iterations, so no rate or average flag is set.
    state.counters["ms_per_frame"] = benchmark::Counter(seconds * 1000.0 / static_cast<double>(state.iterations()));
    // Each run of the 200 case overwrites the file, so the last run's picture remains.
    if (const char* png = std::getenv("KORV_EFFECTS_PNG"); png && state.range(0) == 200)
        write_png(png);
}
BENCHMARK(BM_effects_frame)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
