#include "core/random.h"

namespace {

// A linear congruential generator; the high bits of the state are the output,
// since its low bits cycle with short periods.
std::uint32_t state = 1;

}  // namespace

void random_seed(std::uint32_t seed) { state = seed; }

std::int32_t random_next()
{
    state = state * 1103515245u + 12345u;
    return static_cast<std::int32_t>((state >> 16) & 0x7FFF);
}
