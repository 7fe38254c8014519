// Fuzzes the parameter-block reader with every reader over arbitrary text.
#include "World/param.h"

#include <cstring>

// Four readers take turns on one block, so each starts where the last left the position, on text
// that may not suit it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    sParam_block block{};
    // The string adds the terminating zero that the raw input lacks.
    std::string text(reinterpret_cast<const char*>(data), size);
    param_set_text(&block, text.c_str());
    char out[16];
    std::int32_t i;
    float f;
    for (int pass = 0; pass < 4096; ++pass) {
        int more = 0;
        switch (pass % 4) {
        case 0: more = param_read_int(&block, &i); break;
        case 1: more = param_read_float(&block, &f); break;
        case 2: more = param_read_string(&block, out, sizeof out); break;
        case 3: more = param_find_key(&block, ":a") ? 1 : param_next_token(&block, out, sizeof out); break;
        }
        // A failed read before the end only passes the turn on; the pass limit ends the loop if no
        // reader advances.
        if (!more && block.pos >= block.size)
            break;
    }
    return 0;
}
