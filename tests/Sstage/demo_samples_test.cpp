// The demo samples made at build time load through the stage as they are.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/fileio.h"
#include "Sstage/sstage.h"

namespace {

TEST(DemoSamples, EveryListedSampleLoads)
{
    std::ifstream list(KORV_SOURCE_DIR "/data/wavs/sounds.txt");
    ASSERT_TRUE(list.good());
    fileio_setup();
    spath* wavs = new_spath(KORV_BINARY_DIR "/data/wavs/", nullptr);
    ASSERT_NE(wavs, nullptr);
    mixer_use_loopback(22050);
    sstage_set_mixer(nullptr);
    ASSERT_EQ(sstage_open_session(), 1);
    ASSERT_EQ(sstage_activate(), 1);
    sstage_set_sample_dir(wavs);
    int loaded = 0;
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream words(line);
        std::string name;
        // Blank lines and # lines are skipped, and words after the name are ignored. The name's
        // first letter is looked at when a word was read, not before.
        if (!(words >> name) || name[0] == '#') continue;
        SCOPED_TRACE(name);
        EXPECT_NE(sstage_open_file(name.c_str()), 0);
        ++loaded;
    }
    // Keeps an empty or cut-off list from passing without a check.
    EXPECT_GT(loaded, 100);
    sstage_free_all();
    sstage_shutdown();
    mixer_use_loopback(0);
    // The stage was given this path, so it is freed after the shutdown.
    free_spath(wavs);
}

}  // namespace
