// Typed characters for the dispatcher and frame tests: a queue the case fills.
#pragma once

#include <cstdint>
#include <deque>

namespace korv_test {

inline std::deque<std::int32_t> typed_keys;

inline std::int32_t next_typed_key()
{
    if (typed_keys.empty())
        return -1;
    const std::int32_t c = typed_keys.front();
    typed_keys.pop_front();
    return c;
}

}  // namespace korv_test
