#include "platform/device3d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace plat;

namespace {

constexpr int kW = 64, kH = 48;

// 16x16 565 texels of a seed.
std::vector<std::uint16_t> texels(std::uint16_t seed) {
    std::vector<std::uint16_t> px(16 * 16);
    for (int i = 0; i < 16 * 16; ++i) px[i] = std::uint16_t(i * 0x9E37u + seed * 0x1F3u + (i >> 4));
    return px;
}

void load(R3Texture& t, std::uint16_t seed) {
    const std::vector<std::uint16_t> px = texels(seed);
    r3_texture_load(t, R3Format::rgb565, px.data(), 16, 16, 32, nullptr, false);
}

struct Tri {
    float x, y, size;
    bool textured;
};

// A device drawing into a 16-bit surface of its own, cleared grey.
struct Device {
    Disp_dd* dd = nullptr;
    D3_object* d3 = nullptr;
    Disp_surface* target = nullptr;
    D3_device* device = nullptr;
    D3_viewport* viewport = nullptr;
    D3_exec_buffer* buffer = nullptr;
    std::uint32_t texture = 0;

    explicit Device(const R3Texture& tex) {
        EXPECT_EQ(disp_create(nullptr, &dd), DISP_OK);
        Disp_surface_desc d;
        d.flags = DISP_SD_CAPS | DISP_SD_WIDTH | DISP_SD_HEIGHT | DISP_SD_PIXELFORMAT;
        d.caps = DISP_SCAPS_OFFSCREENPLAIN | DISP_SCAPS_SYSTEMMEMORY;
        d.width = kW;
        d.height = kH;
        d.format = disp_format_565();
        EXPECT_EQ(disp_create_surface(dd, d, &target), DISP_OK);
        EXPECT_EQ(d3_query(dd, &d3), DISP_OK);
        const Disp_guid hw = d3_hardware_guid();
        EXPECT_EQ(d3_create_device(&hw, target, &device), DISP_OK);
        EXPECT_EQ(d3_create_viewport(d3, &viewport), DISP_OK);
        EXPECT_EQ(d3_add_viewport(device, viewport), DISP_OK);
        D3_viewport_data v;
        v.width = kW;
        v.height = kH;
        EXPECT_EQ(d3_viewport_set_data(viewport, v), DISP_OK);
        const std::uint32_t background = d3_create_material(device);
        D3_material_desc m;
        m.diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
        EXPECT_EQ(d3_material_set(device, background, m), DISP_OK);
        EXPECT_EQ(d3_viewport_set_background(viewport, background), DISP_OK);
        EXPECT_EQ(d3_create_exec_buffer(device, 8192, 0, &buffer), DISP_OK);
        texture = d3_texture_handle(device, &tex);
    }
    ~Device() {
        d3_exec_release(buffer);
        d3_viewport_release(viewport);
        d3_device_release(device);
        d3_release(d3);
        disp_surface_release(target);
        disp_release(dd);
    }

    // A frame: the whole target cleared, then the triangles, bilinear and
    // clamped where textured, in depth and lit unevenly.
    void frame(const std::vector<Tri>& tris) {
        ASSERT_EQ(d3_viewport_clear(viewport, 0, 0, kW, kH), DISP_OK);
        std::uint8_t* data = nullptr;
        ASSERT_EQ(d3_exec_lock(buffer, &data), DISP_OK);
        std::memset(data, 0, 8192);
        std::uint8_t* p = data + 3 * 32 * tris.size();
        auto head = [&](std::uint8_t op, std::uint8_t size, std::uint16_t count) {
            p[0] = op, p[1] = size;
            std::memcpy(p + 2, &count, 2);
            p += 4;
        };
        auto u32 = [&](std::uint32_t v) { std::memcpy(p, &v, 4), p += 4; };
        auto u16 = [&](std::uint16_t v) { std::memcpy(p, &v, 2), p += 2; };
        const std::uint32_t instructions = std::uint32_t(p - data);
        head(D3_OP_PROCESSVERTICES, 16, 1);
        u32(0), u16(0), u16(0), u32(std::uint32_t(3 * tris.size())), u32(0);
        head(D3_OP_STATERENDER, 8, 3);
        u32(D3_RS_TEXTUREADDRESS), u32(r3::addr_clamp);
        u32(D3_RS_TEXTUREMAG), u32(r3::filter_linear);
        u32(D3_RS_TEXTUREMIN), u32(r3::filter_linear);
        for (std::size_t i = 0; i < tris.size(); ++i) {
            const Tri& t = tris[i];
            const R3Vertex v[3] = {{t.x, t.y, 0.5f, 1.0f, 0xFFFFC080, 0xFF000000, -0.2f, -0.1f},
                                   {t.x + t.size, t.y + 2, 0.5f, 0.5f, 0xFF80FF40, 0xFF000000, 1.3f, 0.1f},
                                   {t.x + 3, t.y + t.size, 0.5f, 0.3f, 0xFF4080FF, 0xFF000000, 0.2f, 1.2f}};
            std::memcpy(data + 3 * 32 * i, v, sizeof v);
            head(D3_OP_STATERENDER, 8, 1);
            u32(D3_RS_TEXTUREHANDLE), u32(t.textured ? texture : 0);
            head(D3_OP_TRIANGLE, 8, 1);
            u16(std::uint16_t(3 * i)), u16(std::uint16_t(3 * i + 1)), u16(std::uint16_t(3 * i + 2)), u16(0);
        }
        head(D3_OP_EXIT, 0, 0);
        ASSERT_EQ(d3_exec_unlock(buffer), DISP_OK);
        D3_exec_data ed;
        ed.vertex_count = std::uint32_t(3 * tris.size());
        ed.instruction_offset = instructions;
        ed.instruction_length = std::uint32_t(p - data) - instructions;
        ASSERT_EQ(d3_exec_set_data(buffer, ed), DISP_OK);
        ASSERT_EQ(d3_execute(device, buffer), DISP_OK);
    }

    // The target's pixels, read through a lock.
    std::vector<std::uint16_t> pixels() {
        void* data = nullptr;
        std::int32_t pitch = 0;
        std::vector<std::uint16_t> out;
        EXPECT_EQ(disp_surface_lock(target, nullptr, DISP_LOCK_WAIT, &data, &pitch), DISP_OK);
        for (int y = 0; y < kH; ++y) {
            const auto* row = reinterpret_cast<const std::uint16_t*>(static_cast<const std::uint8_t*>(data) + y * pitch);
            out.insert(out.end(), row, row + kW);
        }
        disp_surface_unlock(target);
        return out;
    }
};

}  // namespace

// The device draws a frame late, and only the rows it changes against the
// frame before: every frame of a run in which triangles move, turn up and go,
// the texture changes and nothing does must come out as a device drawing that
// frame alone; and a texture loaded again after the frame was asked for, before
// it was read, leaves the frame as it was asked.
TEST(Device3d, EachFrameShowsWhatDrawingItAloneShows) {
    R3Texture tex;
    load(tex, 1);
    const std::vector<Tri> base = {{2, 2, 40, true},  {20, 10, 30, false}, {30, 20, 25, true},
                                   {5, 30, 12, true}, {40, 30, 20, true},  {10, 12, 18, false}};
    struct Step {
        const char* what;
        std::vector<Tri> tris;
        std::uint16_t texture;  // seed of the texture's texels for this frame
        std::uint16_t reload_after = 0;  // texels loaded after the frame is asked for, before it is read
    };
    std::vector<Step> steps = {{"first", base, 1}, {"the same again", base, 1}};
    steps.push_back({"one moved", base, 1});
    steps.back().tris[3].x += 0.75f;
    steps.push_back({"one more", steps.back().tris, 1});
    steps.back().tris.insert(steps.back().tris.begin() + 2, Tri{25, 5, 9, true});
    steps.push_back({"one fewer", base, 1});
    steps.back().tris.erase(steps.back().tris.begin() + 4);
    steps.push_back({"the texture changed", steps.back().tris, 2});
    steps.push_back({"loaded again with its texels", steps.back().tris, 2});
    steps.push_back({"one moved, the texture changed before it is read", steps.back().tris, 2, 3});
    steps.back().tris[0].y += 1.5f;
    steps.push_back({"the first again", base, 3});
    Device run(tex);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        load(tex, s.texture);
        std::vector<std::uint16_t> alone;
        {
            Device fresh(tex);
            fresh.frame(s.tris);
            alone = fresh.pixels();
        }
        run.frame(s.tris);
        if (s.reload_after) load(tex, s.reload_after);
        const std::vector<std::uint16_t> got = run.pixels();
        ASSERT_EQ(got.size(), alone.size());
        for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], alone[i]) << i % kW << "," << i / kW;
        // The picture is not only the clear.
        EXPECT_GT(std::count_if(got.begin(), got.end(), [&](std::uint16_t p) { return p != got[0]; }), kW * kH / 4);
    }
}

// Loading a texture with the texels it holds keeps its content number (its
// drawing is the same); other texels give it a new one, told beforehand.
TEST(Device3d, TexturesLoadedWithTheSameTexelsKeepTheirContent) {
    R3Texture tex;
    load(tex, 1);
    const std::uint64_t first = tex.content;
    EXPECT_NE(first, 0u);
    static int changes = 0;
    changes = 0;
    r3_on_texture_change([](const R3Texture&) { ++changes; });
    load(tex, 1);
    EXPECT_EQ(tex.content, first);
    EXPECT_EQ(changes, 0);
    load(tex, 2);
    EXPECT_NE(tex.content, first);
    EXPECT_EQ(changes, 1);
    r3_texture_load(tex, R3Format::rgb565, nullptr, 16, 16, 32, nullptr, false);
    EXPECT_EQ(tex.content, 0u);
    EXPECT_TRUE(tex.texels.empty());
    EXPECT_EQ(changes, 2);
    r3_on_texture_change(nullptr);
}

// Which way the rasteriser fetches its texels is measured when the device is
// set up, and a frame of clamped bilinear triangles (the game's own drawing)
// then draws without measuring again: the way stays as the set-up found it.
TEST(Device3d, SettingUpTheDeviceMeasuresTheTexelFetchesBeforeAnyFrame) {
    const bool wide = r3_wide_level(2) > 0;  // the sixteen-pixel routines need AVX2
    R3Texture tex;
    load(tex, 3);
    ASSERT_EQ(r3_wide_gathers(-2), -1);
    EXPECT_EQ(r3_wide_fetch(), -1);
    {
        Device dev(tex);
        const std::int32_t found = r3_wide_fetch();
        if (wide)
            EXPECT_NE(found, -1);
        else
            EXPECT_EQ(found, -1);  // nothing to measure: the eight-pixel routines have no gathers
        dev.frame({{4, 3, 40, true}, {20, 10, 30, true}, {1, 20, 25, false}});
        const std::vector<std::uint16_t> px = dev.pixels();
        EXPECT_GT(std::count_if(px.begin(), px.end(), [&](std::uint16_t p) { return p != px[0]; }), 500);
        EXPECT_EQ(r3_wide_fetch(), found);
    }
    r3_wide_gathers(-1);
}
