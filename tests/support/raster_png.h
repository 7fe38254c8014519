// Reference-picture helpers for rendering tests: a frame is turned into RGB
// bytes, compared with a stored PNG with a small tolerance, and (with
// KORV_UPDATE_REFERENCES=1 in the environment) written as the new reference.
// The real-window tests compare window captures with the same pictures
// (compare_capture).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace korv_test {

struct RgbImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // 3 bytes per pixel, rows top down
};

// 565 pixels, pitch in bytes.
RgbImage rgb_from_565(const void* pixels, int width, int height, int pitch);
// 555 pixels, pitch in bytes.
RgbImage rgb_from_555(const void* pixels, int width, int height, int pitch);
// 8-bit indices through 256 ARGB entries.
RgbImage rgb_from_8(const void* pixels, int width, int height, int pitch, const std::uint32_t* palette);

// Empty string when img matches tests/data/<name> within tolerance, else why not.
// A channel may differ by up to 24; at most 1% of the pixels may differ more.
std::string compare_with_reference(const RgbImage& img, const std::string& name);
// The same tolerance between two pictures; `name` goes into the answer.
std::string compare_images(const RgbImage& img, const RgbImage& ref, const std::string& name);

// An empty image when the file cannot be read.
RgbImage read_png(const std::string& path);
bool write_png(const RgbImage& img, const std::string& path);

// The width x height frame that a capture of a real window shows: a window
// as wide as the frame holds it below its menu bar (the rows above it); any
// other capture is a full screen that shows it as large as it fits with its
// shape kept, centred, and the frame's pixels are read back at their centres.
RgbImage frame_in_capture(const RgbImage& capture, int width, int height);

}  // namespace korv_test
