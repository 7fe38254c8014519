// The string tables of the game's three languages.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/strings.h"

namespace {

// The numbers the game shell, its menus, dialogs and notices ask for.
std::vector<std::uint32_t> needed()
{
    // The loops below add further runs to this list, both ends included, so 120 to 126 adds seven
    // numbers. The test checks no number outside the result: one the game newly asks for has to be
    // added here.
    std::vector<std::uint32_t> ids = {
        1,   2,   3,   4,   5,   6,   8,   9,   10,  11,  16,  17,  20,  25,  26,  27,  28,  29,  30,  31,
        32,  33,  34,  45,  46,  48,  52,  54,  55,  58,  59,  60,  67,  68,  69,  71,  72,  73,  82,  83,
        84,  85,  86,  87,  88,  94,  99,  100, 105, 113, 115, 116, 117, 118, 119, 127, 129, 130, 136, 137,
        207, 209, 255, 256, 257, 258, 276, 277, 280, 281, 282, 283, 284, 285, 286, 287, 288, 289, 290, 291,
        292, 294, 295, 296, 327, 328, 329, 343, 345, 346, 347, 350, 351, 352, 360, 361,
    };
    for (std::uint32_t id = 120; id <= 126; ++id)
        ids.push_back(id);
    for (std::uint32_t id = 131; id <= 135; ++id)
        ids.push_back(id);
    for (std::uint32_t id = 210; id <= 223; ++id)
        ids.push_back(id);
    for (std::uint32_t id : {230u, 231u, 232u, 233u, 234u, 235u, 236u, 237u, 250u, 251u, 252u, 253u, 254u})
        ids.push_back(id);
    for (std::uint32_t id = 259; id <= 274; ++id)
        ids.push_back(id);
    for (std::uint32_t id = 297; id <= 326; ++id)
        ids.push_back(id);
    return ids;
}

TEST(StringTables, EveryLanguageAnswersEveryNumberTheGameAsksFor)
{
    // Set before the first load, because the libraries below are given by bare file name.
    plat_strings_set_folder(KORV_SOURCE_DIR "/data/strings");
    for (const char* library : {"STRING.DLL", "STRINGD.DLL", "STRINGF.DLL"}) {
        Plat_strings* s = plat_strings_load(library);
        ASSERT_NE(nullptr, s) << library;
        for (std::uint32_t id : needed()) {
            const char* text = plat_strings_text(s, id);
            // A null pointer and an empty string both fail, and the message names the library and
            // the number.
            EXPECT_TRUE(text && *text) << library << " " << id;
        }
        // Formats with one text put in: exactly one "%s" and no other '%'.
        for (std::uint32_t id : {300u, 301u, 327u}) {
            // A std::string must not be built from a null pointer, so a text that is not there
            // becomes an empty string and fails both checks below.
            const std::string text = plat_strings_text(s, id) ? plat_strings_text(s, id) : "";
            // Together the two checks leave one placeholder: "%s of %d" has two percent signs, and
            // "100%" has one but no "%s".
            EXPECT_EQ(1u, std::count(text.begin(), text.end(), '%')) << library << " " << id;
            EXPECT_NE(std::string::npos, text.find("%s")) << library << " " << id;
        }
        plat_strings_free(s);
    }
    // The setting outlives the test, so the path is withdrawn for whatever runs next.
    plat_strings_set_folder(nullptr);
}

}  // namespace
