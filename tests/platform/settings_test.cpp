#include "platform/settings.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct SettingsFolder : testing::Test {
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("korv_settings_" + std::to_string(getpid()));
    void SetUp() override
    {
        std::filesystem::create_directories(folder);
        plat_settings_set_folder(folder.c_str());
    }
    void TearDown() override
    {
        plat_settings_set_folder(nullptr);
        std::filesystem::remove_all(folder);
    }
    void write(const char* name, const std::string& text)
    {
        std::ofstream(folder / name, std::ios::binary) << text;
    }
};

TEST_F(SettingsFolder, ProfileValuesAreFoundBySectionAndKeyWithoutRegardToCase)
{
    write("test.cfg",
          "; the user's own notes\r\n"
          "top=outside any section\r\n"
          "[Other]\r\n"
          "addresses=wrong section\r\n"
          "[ network ]\r\n"
          "broken line without equals\r\n"
          "  Addresses =  \"10.0.0.2, far:24641\"  \r\n"
          "empty=\r\n"
          "addresses=second of the key\r\n"
          "[Network]\n"
          "later=a second section of the name is not read\n"
          "[Unclosed\n"
          "port=1\n");
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"NETWORK", "addresses", "10.0.0.2, far:24641"},  // quotes and blanks dropped, first key counts
        {"Network", "empty", ""},
        {"Network", "later", "fallback"},
        {"Other", "ADDRESSES", "wrong section"},
        {"Other", "top", "fallback"},          // lines before the first section belong to none
        {"Unclosed", "port", "fallback"},
        {"Missing", "addresses", "fallback"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat_profile_string("test.cfg", c.section, c.key, "fallback"), c.expected)
            << c.section << " " << c.key;
    EXPECT_EQ(plat_profile_string("absent.cfg", "Network", "addresses", "fallback"), "fallback");
    EXPECT_EQ(plat_profile_string("absent.cfg", "Network", "addresses", nullptr), "");
}

}  // namespace
