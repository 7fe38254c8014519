// A small fixed scene for whole-frame tests of any display driver: a
// checkered textured backdrop, a turned cube with a striped texture, a turned
// flat-coloured cube and a colour-keyed textured panel in front, seen by a
// fixed camera at the origin looking along +z under a fixed sun.
//
// Build it after setup_graphics; the textures are made through the driver
// slots and filled through each surface's row routines, so the scene draws
// on whatever driver is set up. Tear it down before tidyup_graphics.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Graph/glight.h"
#include "Graph/gmatrix.h"
#include "Graph/gscreen.h"
#include "Graph/gsurface.h"
#include "Graph/gview.h"
#include "scene_fixture.h"

struct Frame_scene {
    enum Pattern { CHECKER, STRIPES, KEYED_RING, PATTERNS };

    std::vector<sSurface*> textures;  // by Pattern
    std::vector<std::unique_ptr<Test_mesh>> meshes;
    std::vector<GElement*> elements;
    GMatrix viewer = identity_matrix;
    GMatrix turned_left = identity_matrix, turned_right = identity_matrix;
    Pattern patterns[PATTERNS] = {CHECKER, STRIPES, KEYED_RING};

    static constexpr std::int32_t texture_size = 32;

    // The colours of a pattern's texel; flag 0 is transparent.
    static sColour texel(Pattern p, std::int32_t x, std::int32_t y)
    {
        const sColour yellow{40, 220, 240, 255}, blue{200, 60, 30, 255}, green{60, 200, 60, 255},
            red{40, 40, 220, 255}, clear{0, 0, 0, 0}, white{250, 250, 250, 255};
        switch (p) {
            case CHECKER: return ((x / 8 + y / 8) & 1) ? yellow : blue;
            case STRIPES: return (x / 4) & 1 ? green : red;
            default: {
                const std::int32_t dx = x - 16, dy = y - 16, r2 = dx * dx + dy * dy;
                return r2 < 36 || r2 > 225 ? clear : white;
            }
        }
    }

    // Fills every level of a texture with its pattern, palette first.
    static std::int32_t load_pattern(sSurface* s, void* record)
    {
        const Pattern p = *static_cast<const Pattern*>(record);
        if (!s->rows)
            return 0;
        sColour palette[PALETTE_ENTRIES];
        palette[0] = {0, 0, 0, 0};
        std::int32_t used = 1;
        for (std::int32_t y = 0; y < texture_size; ++y)
            for (std::int32_t x = 0; x < texture_size; ++x) {
                const sColour c = texel(p, x, y);
                bool known = c.flag == 0;
                for (std::int32_t i = 1; i < used && !known; ++i)
                    known = palette[i].red == c.red && palette[i].green == c.green && palette[i].blue == c.blue;
                if (!known)
                    palette[used++] = c;
            }
        for (std::int32_t i = used; i < PALETTE_ENTRIES; ++i)
            palette[i] = palette[1];
        set_palette_entries(s, 0, PALETTE_ENTRIES, palette);
        for (std::int32_t level = 0; level <= s->top_mip_level; ++level) {
            sLock_descriptor lock{};
            lock.flags = LOCK_WRITE_ONLY | LOCK_WHOLE_LEVEL;
            lock.mip_level = level;
            if (!lock_surface(s, &lock))
                return 0;
            std::vector<sColour> row(std::size_t(lock.width));
            for (std::int32_t y = 0; y < lock.height; ++y) {
                for (std::int32_t x = 0; x < lock.width; ++x)
                    row[std::size_t(x)] = texel(p, x << level, y << level);
                s->rows->write_colours(&lock, 0, y, lock.width, row.data());
            }
            unlock_surface(&lock);
        }
        return 1;
    }

    static sSurface* make_texture(Pattern& p)
    {
        const std::uint16_t kind = p == KEYED_RING ? SURF_COLOUR_KEY : SURF_OPAQUE;
        return create_surface(SURF_TEXTURE | kind, texture_size, texture_size, 0, 1 << 30, PALETTE_ENTRIES,
                              load_pattern, &p);
    }

    GElement* place(std::unique_ptr<Test_mesh> mesh, GVector at, GMatrix* matrix)
    {
        GElement* e = add_shape_element(&mesh->mesh, at, matrix, 0, 0);
        meshes.push_back(std::move(mesh));
        elements.push_back(e);
        return e;
    }

    void build()
    {
        for (Pattern& p : patterns) {
            textures.push_back(make_texture(p));
            ASSERT_NE(textures.back(), nullptr) << "texture " << p;
        }
        viewer = turned_left = turned_right = identity_matrix;
        set_sun_colour({255, 255, 255, 255});
        set_sun_direction({1200, -2000, 3000});
        matrix_rotate_y(&turned_left, 0x1800);
        matrix_rotate_x(&turned_left, 0x0C00);
        matrix_rotate_y(&turned_right, -0x1400);
        matrix_rotate_x(&turned_right, -0x0A00);
        place(Test_mesh::quad(-15000, -11000, 15000, 11000, textures[CHECKER]), {0, 0, 30000}, nullptr);
        place(Test_mesh::cube(1600, textures[STRIPES]), {-4200, 600, 15000}, &turned_left);
        auto flat = Test_mesh::cube(1500);
        flat->colour = {60, 140, 230, 255};
        place(std::move(flat), {4200, 600, 15000}, &turned_right);
        place(Test_mesh::quad(-1800, -1800, 1800, 1800, textures[KEYED_RING]), {0, -1400, 10000}, nullptr);
        move_viewer({0, 0, 0}, &viewer);
    }

    // One frame: the view drawn in a scene, then presented.
    void draw()
    {
        draw_view_elements(nullptr, nullptr);
        show_frame();
    }

    void tear_down()
    {
        remove_all_elements();
        elements.clear();
        meshes.clear();
        for (sSurface* t : textures)
            free_surface(t);
        textures.clear();
        // The library's own sun again, for whatever runs next in this process.
        set_sun_colour({128, 128, 128, 255});
        set_sun_direction({0, 4096, 0});
    }
};
