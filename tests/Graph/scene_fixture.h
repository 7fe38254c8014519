// Meshes built in code and a set-up graphics system on the recording driver,
// shared by the view pipeline tests.
#pragma once

#include "support/stopped.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/stop.h"
#include "Graph/glight.h"
#include "Graph/gmatrix.h"
#include "Graph/gscreen.h"
#include "Graph/gview.h"
#include "Graph/recording_driver.h"

// A mesh and the records it points into.
struct Test_mesh {
    // Handed out by finish() and made of pointers into the vectors below, so it is valid only
    // while this object lives and until the vectors change again.
    sShape_mesh mesh{};
    std::vector<GVector> points;
    std::vector<std::vector<std::int32_t>> indices;
    std::vector<sShape_polygon> polys;
    std::vector<sShape_polygon*> poly_ptrs;
    std::vector<sShape_texture_rec> textures;
    // Shared by all the polygons, which point at it. A Test_mesh must therefore not be moved or
    // copied once polygons are added; the factories return it by unique_ptr, which keeps its
    // address.
    sColour colour{40, 80, 160, 255};

    // Only collects data; finish() must run before the mesh is used. A texture record is stored
    // even without a surface, so that indices, polys and textures share one numbering. Coordinates
    // past the fourth are ignored and absent ones stay zero.
    void add_polygon(std::vector<std::int32_t> idx, GVector normal, sSurface* texture = nullptr,
                     std::vector<GTexpair> tex = {})
    {
        indices.push_back(std::move(idx));
        sShape_polygon p{};
        p.colour = &colour;
        p.normal = normal;
        polys.push_back(p);
        sShape_texture_rec t{};
        t.surface = texture;
        for (std::size_t i = 0; i < tex.size() && i < 4; ++i)
            t.tex[i] = tex[i];
        textures.push_back(t);
    }

    // Sets the pointers only now because the vectors may move their contents while they grow. Call
    // it again after adding anything.
    const sShape_mesh* finish(std::int32_t shift = 0)
    {
        poly_ptrs.clear();
        for (std::size_t i = 0; i < polys.size(); ++i) {
            polys[i].indices = indices[i].data();
            polys[i].count = static_cast<std::int32_t>(indices[i].size());
            polys[i].texture = textures[i].surface ? &textures[i] : nullptr;
            poly_ptrs.push_back(&polys[i]);
        }
        mesh.point_count = static_cast<std::int32_t>(points.size());
        mesh.points = points.data();
        mesh.polygon_count = static_cast<std::int32_t>(polys.size());
        mesh.polygons = poly_ptrs.data();
        // Box and radius are measured from the origin, so the box contains it even if no point is
        // near: x from 100 to 200 gives 0 to 200.
        GVector lo{0, 0, 0}, hi{0, 0, 0};
        std::int32_t r = 0;
        for (const GVector& p : points) {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
            r = std::max(r, approx_length(p));
        }
        mesh.box_min = lo;
        mesh.box_max = hi;
        mesh.shift = shift;
        // A quarter is added to the largest approximate length, so 1000 becomes 1250.
        mesh.radius = r + r / 4;
        return &mesh;
    }

    // A cube of six outward-facing quads, corners at +-h.
    static std::unique_ptr<Test_mesh> cube(std::int32_t h, sSurface* texture = nullptr)
    {
        auto m = std::make_unique<Test_mesh>();
        // The bits of i choose the signs of x, y and z, so corner 5 is (h, -h, h).
        for (int i = 0; i < 8; ++i)
            m->points.push_back({(i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h});
        const std::vector<GTexpair> uv = {{0, 0}, {0x10000, 0}, {0x10000, 0x10000}, {0, 0x10000}};
        // Normals have length 4096. In each face the cross product of the first two edges points
        // along the normal, an order to keep when changing indices.
        m->add_polygon({0, 2, 3, 1}, {0, 0, -4096}, texture, uv);  // front (z = -h), faces the viewer
        m->add_polygon({4, 5, 7, 6}, {0, 0, 4096}, texture, uv);   // back
        m->add_polygon({0, 1, 5, 4}, {0, -4096, 0}, texture, uv);  // bottom
        m->add_polygon({2, 6, 7, 3}, {0, 4096, 0}, texture, uv);   // top
        m->add_polygon({0, 4, 6, 2}, {-4096, 0, 0}, texture, uv);  // left
        m->add_polygon({1, 3, 7, 5}, {4096, 0, 0}, texture, uv);   // right
        m->finish();
        return m;
    }

    // One quad in the plane z = 0 facing -z, from (x0, y0) to (x1, y1).
    static std::unique_ptr<Test_mesh> quad(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                                           sSurface* texture = nullptr)
    {
        auto m = std::make_unique<Test_mesh>();
        // The corners run in the same sense as the cube's front face, provided x0 < x1 and y0 <
        // y1.
        m->points = {{x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}};
        m->add_polygon({0, 1, 2, 3}, {0, 0, -4096}, texture,
                       {{0, 0}, {0, 0x10000}, {0x10000, 0x10000}, {0x10000, 0}});
        m->finish();
        return m;
    }
};

inline void throwing_stop_sink(const char* title, const char* message, int code)
{
    throw_on_stop(title, message, code);
}

// Graphics set up at 640 x 480 on the recording driver, the viewer at the
// origin looking along +z.
class Scene_test : public ::testing::Test {
protected:
    Recording_driver rd;
    GMatrix viewer = identity_matrix;
    Stop_sink previous_sink = nullptr;

    void SetUp() override
    {
        // The sink comes first so that a stop during set-up is thrown too, and the driver is
        // replaced before setup_graphics uses it. The last clear drops the calls made by set-up.
        previous_sink = stop_set_sink(throwing_stop_sink);
        set_screen_driver(SCREEN_DX, Recording_driver::screen_driver());
        GConfig c;
        ASSERT_EQ(setup_graphics(c), 1);
        move_viewer({0, 0, 0}, &viewer);
        rd.clear();
    }
    void TearDown() override
    {
        // Undoes SetUp backwards: elements go while graphics still run, and the recording driver
        // stays until they are tidied up.
        remove_all_elements();
        tidyup_graphics();
        reset_screen_drivers();
        stop_set_sink(previous_sink);
        stop_reset();
    }
    void frame()
    {
        // Cleared first, so polygons() returns just this frame's calls.
        rd.clear();
        draw_view_elements(nullptr, nullptr);
        show_frame();
    }
    std::vector<Recorded_call> polygons() const { return rd.of("drv_polygon_3d"); }

    // Screen x of a view-space point at zoom 2 (shifting: d = z * 4096 >> 11).
    static std::int32_t screen_x(std::int64_t x, std::int64_t z)
    {
        // Results are in quarter pixels, and 1282 is the centre, 320 * 4 + 2. For x = 100 and z =
        // 2048 the divisor is 4096 and the result 1382. The divisor is 2 * z, so z must not be 0.
        return static_cast<std::int32_t>(1282 + (x * 4096) / ((z * 4096) >> 11));
    }
    static std::int32_t screen_y(std::int64_t y, std::int64_t z)
    {
        // Subtracted because screen rows count downwards; 962 is 240 * 4 + 2.
        return static_cast<std::int32_t>(962 - (y * 4096) / ((z * 4096) >> 11));
    }
};
