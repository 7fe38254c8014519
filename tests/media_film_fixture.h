// Test support: the fixture films, and reading back which of their frames a
// 16-bit (5:6:5) picture shows. Frame k of test.rpl and mute.rpl is a grey of
// luma 20 + 20k (studio range), so the frame shown can be told from any pixel.
#pragma once

#include "platform/film.h"

#include <cmath>
#include <cstdint>
#include <string>

inline std::string film_fixture(const char* name)
{
    return std::string(KORV_TEST_DATA_DIR) + "/media/films/" + name;
}

constexpr plat::Film_pixel_format rgb565{16, 0xF800, 0x07E0, 0x001F};

inline int frame_of_pixel(std::uint16_t pixel)
{
    double grey = ((pixel >> 5) & 63) * 255.0 / 63.0;
    double luma = grey * 219.0 / 255.0 + 16.0;
    return static_cast<int>(std::lround((luma - 20.0) / 20.0));
}
