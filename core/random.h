// The run-time random generator: 15-bit values 0..32767, the range the game's
// ranges and shifts assume. Seeded once at start-up with the time in seconds;
// the same seed always gives the same sequence. Single thread only.
#pragma once

#include <cstdint>

constexpr std::int32_t RANDOM_MAX = 32767;

void random_seed(std::uint32_t seed);
std::int32_t random_next();  // 0..RANDOM_MAX
