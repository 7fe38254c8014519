#include "support/raster_png.h"

#include <algorithm>
#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"

// Static copies, so other test files may bring their own.
#define STB_IMAGE_STATIC
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace korv_test {

RgbImage rgb_from_565(const void* pixels, int width, int height, int pitch) {
    RgbImage img{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint16_t p;
            std::memcpy(&p, static_cast<const std::uint8_t*>(pixels) + y * pitch + 2 * x, 2);
            std::uint8_t* o = &img.rgb[(std::size_t(y) * width + x) * 3];
            std::uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
            o[0] = std::uint8_t((r << 3) | (r >> 2));
            o[1] = std::uint8_t((g << 2) | (g >> 4));
            o[2] = std::uint8_t((b << 3) | (b >> 2));
        }
    return img;
}

RgbImage rgb_from_555(const void* pixels, int width, int height, int pitch) {
    RgbImage img{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint16_t p;
            std::memcpy(&p, static_cast<const std::uint8_t*>(pixels) + y * pitch + 2 * x, 2);
            std::uint8_t* o = &img.rgb[(std::size_t(y) * width + x) * 3];
            const std::uint32_t c[3] = {(p >> 10) & 31u, (p >> 5) & 31u, p & 31u};
            for (int i = 0; i < 3; ++i)
                o[i] = std::uint8_t((c[i] << 3) | (c[i] >> 2));
        }
    return img;
}

RgbImage rgb_from_8(const void* pixels, int width, int height, int pitch, const std::uint32_t* palette) {
    RgbImage img{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint32_t c = palette[static_cast<const std::uint8_t*>(pixels)[y * pitch + x]];
            std::uint8_t* o = &img.rgb[(std::size_t(y) * width + x) * 3];
            o[0] = std::uint8_t(c >> 16);
            o[1] = std::uint8_t(c >> 8);
            o[2] = std::uint8_t(c);
        }
    return img;
}

std::string compare_with_reference(const RgbImage& img, const std::string& name) {
    const std::string path = std::string(KORV_TEST_DATA_DIR) + "/" + name;
    const char* update = std::getenv("KORV_UPDATE_REFERENCES");
    if (update && *update == '1') {
        if (!stbi_write_png(path.c_str(), img.width, img.height, 3, img.rgb.data(), img.width * 3))
            return "cannot write " + path;
        return {};
    }
    int w = 0, h = 0, n = 0;
    std::uint8_t* ref = stbi_load(path.c_str(), &w, &h, &n, 3);
    if (!ref) return "cannot read reference " + path;
    std::string why;
    if (w != img.width || h != img.height) {
        why = "reference size differs";
    } else {
        std::size_t bad = 0, worst = 0;
        for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
            std::size_t d = 0;
            for (int c = 0; c < 3; ++c) {
                int a = img.rgb[i * 3 + c], b = ref[i * 3 + c];
                d = std::max<std::size_t>(d, std::size_t(a > b ? a - b : b - a));
            }
            worst = std::max(worst, d);
            if (d > 24) ++bad;
        }
        if (bad * 100 > std::size_t(w) * h)
            why = std::to_string(bad) + " pixels differ from " + name + " (worst " + std::to_string(worst) + ")";
    }
    stbi_image_free(ref);
    return why;
}

}  // namespace korv_test
