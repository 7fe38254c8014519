/*
 * Checks the generator's range, its spread, its low bit, and that equal seeds give equal sequences
 * while neighbouring seeds do not.
 */
#include "core/random.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Random, ValuesStayInFifteenBitsAndCoverTheRange)
{
    random_seed(12345);
    std::int32_t low = RANDOM_MAX, high = 0;
    int odd = 0;
    for (int i = 0; i < 20000; ++i) {
        std::int32_t r = random_next();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, RANDOM_MAX);
        low = std::min(low, r);
        high = std::max(high, r);
        odd += r & 1;
    }
    // The seed is fixed above, so these bounds on the extremes and on the odd count judge the same
    // 20000 draws in each run.
    EXPECT_LT(low, 100);
    EXPECT_GT(high, RANDOM_MAX - 100);
    EXPECT_GT(odd, 9000);  // the low bit does not alternate or stick
    EXPECT_LT(odd, 11000);
}

TEST(Random, SameSeedSameSequence)
{
    auto draw = [](std::uint32_t seed) {
        random_seed(seed);
        std::vector<std::int32_t> v;
        for (int i = 0; i < 16; ++i)
            v.push_back(random_next());
        return v;
    };
    EXPECT_EQ(draw(977), draw(977));
    EXPECT_NE(draw(977), draw(978));
}

}  // namespace
