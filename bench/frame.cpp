// Whole-driver frame speed: the rasteriser benchmark's scene (bench/raster_scene.h)
// handed to the DirectX driver's 3D slots as projected vertices, one texture
// selection and one polygon call per quad, through the execute buffers and
// the 3D device into the software rasteriser, without presentation. The same
// polygons are also drawn by the bare rasteriser, and the driver's overhead
// over it is printed (target: under 30%).
//
// Only quads wholly inside the frame are drawn, by both paths: the library's
// clipper never hands the driver anything else.
//
//   bench_frame [frames at 640x480, default 200]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/raster_scene.h"
#include "Graph/Drivers/dx3d.h"
#include "Graph/Drivers/dxdriver.h"
#include "Graph/Drivers/dxsurface.h"
#include "Graph/Drivers/dxtexture.h"
#include "Graph/Drivers/gdevice.h"
#include "Graph/gdriver.h"
#include "Graph/gscreen.h"
#include "Graph/gsurface.h"

using namespace plat;
using namespace raster_scene;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kGameRenderFlags = 0x1BFF;

struct Driver_poly {
    int texture;
    GVertex v[4];
};

bool inside(const Poly& p, int width, int height)
{
    for (const R3Vertex& v : p.v)
        if (!(v.sx >= 0 && v.sy >= 0 && v.sx < float(width) && v.sy < float(height)))
            return false;
    return true;
}

// The scene's vertex as the library projects one: quarter pixels, depth in
// view units (the scene's z x 1000), 16.16 texture coordinates.
GVertex projected(const R3Vertex& r)
{
    GVertex v{};
    v.x = std::int32_t(std::lround(r.sx * 4.0f));
    v.y = std::int32_t(std::lround(r.sy * 4.0f));
    v.z = std::int32_t(std::lround(1000.0f / r.rhw));
    v.u = std::uint32_t(std::int32_t(std::lround(r.tu * 65536.0f)));
    v.v = std::uint32_t(std::int32_t(std::lround(r.tv * 65536.0f)));
    v.colour = r.color;
    v.specular = r.specular;
    v.flags = VERTEX_LIT_TEXTURE;
    return v;
}

struct Texture_source {
    const std::vector<std::uint16_t>* pixels;
};

std::int32_t load_scene_texture(sSurface* s, void* record)
{
    const auto& px = *static_cast<const Texture_source*>(record)->pixels;
    sLock_descriptor lock{};
    lock.flags = LOCK_WRITE_ONLY | LOCK_WHOLE_LEVEL;
    if (!s->rows || !lock_surface(s, &lock))
        return 0;
    std::vector<sColour> row(std::size_t(lock.width));
    for (std::int32_t y = 0; y < lock.height; ++y) {
        for (std::int32_t x = 0; x < lock.width; ++x) {
            const std::uint16_t p = px[std::size_t(y) * kTexSize + std::size_t(x)];
            row[std::size_t(x)] = {std::uint8_t((p & 31) << 3), std::uint8_t(((p >> 5) & 63) << 2),
                                   std::uint8_t((p >> 11) << 3), 255};
        }
        s->rows->write_colours(&lock, 0, y, lock.width, row.data());
    }
    unlock_surface(&lock);
    return 1;
}

struct Result {
    double driver_ms, raster_ms;
    std::size_t polygons;
};

// caps: the capability check's result of the running device, taken before
// any row releases the 3D layer (a release clears it).
Result run(int width, int height, std::uint32_t filter, int frames, const Dx_caps_result& caps)
{
    const Scene sc = make_scene(width, height);
    std::vector<Driver_poly> polys;
    std::vector<const Poly*> kept;
    for (const Poly& p : sc.polys)
        if (inside(p, width, height)) {
            Driver_poly d{p.texture, {}};
            for (int k = 0; k < 4; ++k)
                d.v[k] = projected(p.v[k]);
            polys.push_back(d);
            kept.push_back(&p);
        }

    // The driver draws into a system-memory 3D target of this size.
    Disp_surface_desc desc;
    desc.flags = DISP_SD_CAPS | DISP_SD_WIDTH | DISP_SD_HEIGHT;
    desc.caps = DISP_SCAPS_OFFSCREENPLAIN | DISP_SCAPS_3DDEVICE | DISP_SCAPS_SYSTEMMEMORY;
    desc.width = width;
    desc.height = height;
    Disp_surface* target = nullptr;
    if (disp_create_surface(dx.dd, desc, &target) != DISP_OK) {
        std::fprintf(stderr, "cannot make a %dx%d target\n", width, height);
        std::exit(1);
    }
    unload_all_textures();
    const Disp_guid hw = d3_hardware_guid();
    if (!dx_create_3d(&hw, target, caps) || !bind_texture_slots()) {
        std::fprintf(stderr, "cannot build the 3D layer: %s\n", dx_last_message());
        std::exit(1);
    }
    bind_3d_primitives();
    gfx_driver_slots.drv_set_depth_range(0, 0, 0, 0, 500, 20000);
    gfx_driver_slots.drv_set_render_param(RPARAM_FOG_MODE, 1);  // vertex fog, as the scene
    gfx_driver_slots.drv_set_render_param(RPARAM_FOG_COLOUR, 0x304050);
    gfx_driver_slots.drv_set_texture_filters(std::int32_t(filter), std::int32_t(filter));
    // The render flags the game asks of the hardware device: lit (modulated)
    // textures, perspective, vertex fog, Gouraud shading; no specular, as the
    // scene has none.
    gfx_driver_slots.drv_set_render_flags(kGameRenderFlags);

    std::vector<Texture_source> sources;
    std::vector<sSurface*> textures;
    sources.reserve(kTextures);
    for (int t = 0; t < kTextures; ++t) {
        sources.push_back({&sc.tex_pixels[std::size_t(t)]});
        sSurface* s = create_surface(SURF_TEXTURE, kTexSize, kTexSize, 0, 1 << 30, PALETTE_ENTRIES,
                                     load_scene_texture, &sources.back());
        if (!s) {
            std::fprintf(stderr, "cannot make texture %d\n", t);
            std::exit(1);
        }
        s->flags |= DXSF_WRAP;  // the scene's coordinates run over 0..2
        textures.push_back(s);
    }

    const sColour black{0, 0, 0, 255};
    auto driver_frame = [&] {
        gfx_driver_slots.drv_set_render_param(RPARAM_SCENE, 2);
        gfx_driver_slots.drv_clear_view(&black);
        for (const Driver_poly& p : polys) {
            gfx_driver_slots.drv_select_texture(textures[std::size_t(p.texture)], 0);
            gfx_driver_slots.drv_polygon_3d(4, p.v);
        }
        gfx_driver_slots.drv_select_texture(nullptr, 0);
        gfx_driver_slots.drv_set_render_param(RPARAM_SCENE, 3);
        ++gscreen.frame_counter;
    };

    // The bare rasteriser on the same polygons.
    std::vector<std::uint16_t> frame(std::size_t(width) * std::size_t(height));
    R3Target t;
    t.pixels = frame.data();
    t.width = width;
    t.height = height;
    t.pitch = width * 2;
    R3State st = sc.state;
    st.mag = st.min = filter;
    auto raster_frame = [&] {
        r3_clear(t, 0, 0, width, height, 0xFF000000);
        for (const Poly* p : kept) {
            st.texture = &sc.textures[std::size_t(p->texture)];
            r3_triangle(t, st, p->v[0], p->v[1], p->v[2]);
            r3_triangle(t, st, p->v[0], p->v[2], p->v[3]);
        }
    };
    // Best of three alternating rounds: other work on the machine only slows a round down.
    auto ms_per_frame = [frames](auto&& one) {
        const auto t0 = Clock::now();
        for (int i = 0; i < frames; ++i)
            one();
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / frames;
    };
    const std::int32_t drawn_before = d3_stats(dx3d.device).triangles;
    driver_frame();
    const std::int32_t drawn = d3_stats(dx3d.device).triangles - drawn_before;
    if (drawn != std::int32_t(2 * polys.size()))
        std::fprintf(stderr, "the driver drew %d of %zu triangles\n", drawn, 2 * polys.size());
    raster_frame();
    double driver_ms = 1e30, raster_ms = 1e30;
    for (int round = 0; round < 3; ++round) {
        driver_ms = std::min(driver_ms, ms_per_frame(driver_frame));
        raster_ms = std::min(raster_ms, ms_per_frame(raster_frame));
    }

    unload_all_textures();
    for (sSurface* s : textures)
        free_surface(s);
    dx_release_3d();
    disp_surface_release(target);
    return {driver_ms, raster_ms, polys.size()};
}

}  // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    disp_set_options(Disp_options{});
    dx_register_driver();
    set_choice_desktop({1024, 768, 16});
    GConfig g;
    g.width = 640;
    g.height = 480;
    g.depth = 16;
    g.flags = 0x8 | 0x2;  // hardware device, full screen
    g.render_flags = kGameRenderFlags;
    if (!setup_graphics(g)) {
        std::fprintf(stderr, "graphics set-up failed: %s\n", dx_last_message());
        return 1;
    }
    const Dx_caps_result caps = dx3d.caps;
    struct Size {
        int width, height, frames;
    };
    const Size sizes[] = {{640, 480, frames}, {1280, 960, std::max(1, frames / 4)}};
    std::printf("%-9s %-8s %8s %12s %12s %9s\n", "size", "filter", "polygons", "driver_ms", "raster_ms", "overhead");
    for (const Size& s : sizes)
        for (std::uint32_t filter : {r3::filter_nearest, r3::filter_linear}) {
            const Result r = run(s.width, s.height, filter, s.frames, caps);
            std::printf("%4dx%-4d %-8s %8zu %12.3f %12.3f %8.1f%%\n", s.width, s.height,
                        filter == r3::filter_nearest ? "nearest" : "linear", r.polygons, r.driver_ms, r.raster_ms,
                        100.0 * (r.driver_ms - r.raster_ms) / r.raster_ms);
        }
    tidyup_graphics();
    return 0;
}
