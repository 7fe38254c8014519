/*
 * Brings raw frames, PNG files and window captures into one plain form, RGB bytes with no padding
 * between rows, and judges two such pictures by a per-pixel tolerance. compare_with_reference
 * either stores a frame as the new reference or reads the stored one and hands both to
 * compare_images. A capture goes through frame_in_capture first, because pictures of different
 * sizes are refused outright. Failures travel as values: an empty image from the reader, a
 * non-empty text from the comparisons.
 */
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

namespace {

// Expands 16-bit pixels with red, green and blue fields of the given widths
// (blue lowest) to 8 bits a channel, repeating the top bits into the low ones.
RgbImage rgb_from_16(const void* pixels, int width, int height, int pitch, int green_bits) {
    RgbImage img{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    const int bits[3] = {5, green_bits, 5};
    const int shifts[3] = {5 + green_bits, 5, 0};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint16_t p;
            // Rows start `pitch` bytes apart, which may be more than 2 * width, and memcpy reads
            // the pixel without asking for an aligned address.
            std::memcpy(&p, static_cast<const std::uint8_t*>(pixels) + y * pitch + 2 * x, 2);
            std::uint8_t* o = &img.rgb[(std::size_t(y) * width + x) * 3];
            for (int i = 0; i < 3; ++i) {
                const std::uint32_t c = (p >> shifts[i]) & ((1u << bits[i]) - 1);
                // The widest value must become 255, not 248: with 5 bits, 31 gives 248 | 7 = 255,
                // and with 6 bits, 63 gives 252 | 3 = 255.
                o[i] = std::uint8_t((c << (8 - bits[i])) | (c >> (2 * bits[i] - 8)));
            }
        }
    return img;
}

}  // namespace

RgbImage rgb_from_565(const void* pixels, int width, int height, int pitch) {
    return rgb_from_16(pixels, width, height, pitch, 6);
}

RgbImage rgb_from_555(const void* pixels, int width, int height, int pitch) {
    return rgb_from_16(pixels, width, height, pitch, 5);
}

RgbImage rgb_from_8(const void* pixels, int width, int height, int pitch, const std::uint32_t* palette) {
    RgbImage img{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The top byte of the palette entry is dropped, so alpha plays no part in a
            // comparison.
            std::uint32_t c = palette[static_cast<const std::uint8_t*>(pixels)[y * pitch + x]];
            std::uint8_t* o = &img.rgb[(std::size_t(y) * width + x) * 3];
            o[0] = std::uint8_t(c >> 16);
            o[1] = std::uint8_t(c >> 8);
            o[2] = std::uint8_t(c);
        }
    return img;
}

RgbImage read_png(const std::string& path) {
    int w = 0, h = 0, n = 0;
    // The last argument makes stb deliver three channels whatever the file holds; n receives the
    // file's own count and is not needed.
    std::uint8_t* data = stbi_load(path.c_str(), &w, &h, &n, 3);
    if (!data) return {};
    RgbImage img{w, h, std::vector<std::uint8_t>(data, data + std::size_t(w) * h * 3)};
    stbi_image_free(data);
    return img;
}

bool write_png(const RgbImage& img, const std::string& path) {
    return img.width > 0 && stbi_write_png(path.c_str(), img.width, img.height, 3, img.rgb.data(), img.width * 3);
}

std::string compare_images(const RgbImage& img, const RgbImage& ref, const std::string& name) {
    if (ref.width != img.width || ref.height != img.height) return "reference size differs";
    std::size_t bad = 0, worst = 0;
    for (std::size_t i = 0; i < std::size_t(ref.width) * ref.height; ++i) {
        std::size_t d = 0;
        for (int c = 0; c < 3; ++c) {
            int a = img.rgb[i * 3 + c], b = ref.rgb[i * 3 + c];
            d = std::max<std::size_t>(d, std::size_t(a > b ? a - b : b - a));
        }
        worst = std::max(worst, d);
        if (d > 24) ++bad;
    }
    // One percent in whole numbers: of 10000 pixels, 100 bad ones still pass and 101 fail.
    if (bad * 100 > std::size_t(ref.width) * ref.height)
        return std::to_string(bad) + " pixels differ from " + name + " (worst " + std::to_string(worst) + ")";
    return {};
}

std::string compare_with_reference(const RgbImage& img, const std::string& name) {
    const std::string path = std::string(KORV_TEST_DATA_DIR) + "/" + name;
    const char* update = std::getenv("KORV_UPDATE_REFERENCES");
    // Update mode returns before anything is read, so a reference that does not exist yet can be
    // made this way.
    if (update && *update == '1') {
        if (!write_png(img, path)) return "cannot write " + path;
        return {};
    }
    const RgbImage ref = read_png(path);
    if (ref.width == 0) return "cannot read reference " + path;
    return compare_images(img, ref, name);
}

RgbImage frame_in_capture(const RgbImage& capture, int width, int height) {
    if (width <= 0 || height <= 0 || capture.width <= 0 || capture.height <= 0) return {};
    RgbImage out{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    int left = 0, top = 0, shown_w = width, shown_h = height;
    if (capture.width == width && capture.height >= height) {
        top = capture.height - height;  // a window: its menu bar above the frame
    } else {
        // Full screen: as large as it fits with its shape kept, centred.
        shown_w = capture.width;
        // A 640 x 480 frame in a 1920 x 1080 capture would be 1440 rows high at full width, so the
        // height decides: 1440 x 1080 with left = 240.
        shown_h = int(std::int64_t(height) * capture.width / width);
        if (shown_h > capture.height) {
            shown_h = capture.height;
            shown_w = int(std::int64_t(width) * capture.height / height);
        }
        left = (capture.width - shown_w) / 2;
        top = (capture.height - shown_h) / 2;
    }
    // Doubled coordinates keep the pixel centres in whole numbers. With 640 columns shown as 1440,
    // column 0 reads 1440 / 1280 = 1 past the left edge and column 639 reads 1438, still inside;
    // unscaled, x maps to x.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The capture pixel under the centre of frame pixel (x, y).
            const int cx = left + int((std::int64_t(x) * 2 + 1) * shown_w / (2 * width));
            const int cy = top + int((std::int64_t(y) * 2 + 1) * shown_h / (2 * height));
            std::memcpy(&out.rgb[(std::size_t(y) * width + x) * 3],
                        &capture.rgb[(std::size_t(cy) * capture.width + cx) * 3], 3);
        }
    return out;
}

}  // namespace korv_test
