/*
 * Checks two kinds of section-and-key text file: named profiles, which are read with a fallback,
 * and one registry file, which is read and written. The fixture points the platform layer at a
 * folder of its own under the system's temporary directory and removes it afterwards. Tests put
 * text there, or let the writer make it, and then look values up through the same interface. A
 * replaceable rename lets one of them make the last step of a write fail.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct SettingsFolder : testing::Test {
    // The process id keeps test programs running at the same time out of each other's folder.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("korv_settings_" + std::to_string(getpid()));
    void SetUp() override
    {
        std::filesystem::create_directories(folder);
        plat_settings_set_folder(folder.c_str());
    }
    void TearDown() override
    {
        // The setting would outlive the fixture object, so it is cleared before the folder is
        // removed.
        plat_settings_set_folder(nullptr);
        std::filesystem::remove_all(folder);
    }
    void write(const char* name, const std::string& text)
    {
        // Binary mode keeps each \r\n as written. The stream is a temporary, closed at the end of
        // the statement, so the text is in the file before a test reads it.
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
    // Section names match with the blanks inside the brackets dropped, so "[ network ]" answers to
    // "NETWORK". The search stays in the first section of that name: "later" stands in the second
    // one and gives the fallback.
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

TEST_F(SettingsFolder, RegistryValuesRoundTripKeepingBlanksAndOtherLines)
{
    write(PLAT_REGISTRY_FILE, "; kept\n[Options]\nEpisode=\"2\"\n[Render]\nFillMode=3\n");
    ASSERT_TRUE(plat_registry_write("Options", "episode", "3"));     // replaces, whatever the case
    ASSERT_TRUE(plat_registry_write("Options", "Level", " 5"));      // a leading blank is kept
    ASSERT_TRUE(plat_registry_write("Options", "blank", " "));
    ASSERT_TRUE(plat_registry_write("Options", "empty", ""));
    ASSERT_TRUE(plat_registry_write("Sound", "saved_volume", "0.50000000"));  // a new section
    ASSERT_TRUE(plat_registry_write("Render", "CD_Player", "1"));
    struct Case {
        const char* section;
        const char* name;
        bool found;
        const char* value;
    };
    const Case cases[] = {
        {"Options", "Episode", true, "3"},  {"OPTIONS", "level", true, " 5"},
        {"Options", "blank", true, " "},    {"Options", "empty", true, ""},
        {"Sound", "saved_volume", true, "0.50000000"},
        {"Render", "Cd_Player", true, "1"}, {"Render", "FillMode", true, "3"},
        {"Options", "FillMode", false, ""}, {"Missing", "Episode", false, ""},
    };
    for (const Case& c : cases) {
        // A failed lookup must leave the caller's string alone, and this starting value shows
        // whether it did.
        std::string v = "unchanged";
        EXPECT_EQ(c.found, plat_registry_read(c.section, c.name, &v)) << c.section << " " << c.name;
        EXPECT_EQ(c.found ? c.value : "unchanged", v) << c.section << " " << c.name;
    }
    std::ifstream in(folder / PLAT_REGISTRY_FILE);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ("; kept", first);
    // Written as given, this value would put a section header on a line of its own and change how
    // the lines after it are read.
    EXPECT_FALSE(plat_registry_write("Options", "Episode", "1\n[Evil]"));  // no line breaks
}

TEST_F(SettingsFolder, AFailedRenameLeavesTheOldFileWholeAndNoTemporaryFile)
{
    ASSERT_TRUE(plat_registry_write("Options", "Episode", "2"));
    // Fails the way rename(2) does, with -1, so the write gets as far as replacing the file and no
    // further. The hook stays in force until it is set to null.
    plat_settings_set_rename([](const char*, const char*) { return -1; });
    EXPECT_FALSE(plat_registry_write("Options", "Episode", "7"));
    plat_settings_set_rename(nullptr);
    std::string v;
    ASSERT_TRUE(plat_registry_read("Options", "Episode", &v));
    EXPECT_EQ("2", v);
    EXPECT_FALSE(std::filesystem::exists(folder / (std::string(PLAT_REGISTRY_FILE) + ".tmp")));
}

TEST_F(SettingsFolder, TheFolderIsMadeOnTheFirstWrite)
{
    // SetUp has already made the folder, so it is removed again to start from a missing one.
    std::filesystem::remove_all(folder);
    EXPECT_FALSE(plat_registry_read("Options", "Episode", nullptr));
    ASSERT_TRUE(plat_registry_write("Options", "Episode", "1"));
    EXPECT_TRUE(std::filesystem::exists(folder / PLAT_REGISTRY_FILE));
}

}  // namespace
