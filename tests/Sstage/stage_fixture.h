// Shared set-up of the sound-stage tests: a folder of generated mono samples
// and a stage opened on the fake mixer or on the OpenAL loopback device.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/fileio.h"
#include "Sstage/sstage.h"

// A 16-bit mono PCM wave file of a sine tone (silence when hz is 0).
std::vector<std::uint8_t> tone_wave(double seconds, double hz = 440.0, std::int32_t rate = 22050);

// A fresh folder under the system's temporary folder, removed at destruction.
struct Temp_folder {
    std::string path;  // ends in '/'
    Temp_folder();
    ~Temp_folder();
    void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
    void write(const std::string& name, const std::string& text) const
    {
        write(name, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    std::string read(const std::string& name) const;
};

class Stage_test : public ::testing::Test {
protected:
    Temp_folder folder;
    spath* samples = nullptr;
    bool real = false;  // the OpenAL loopback device instead of the fake

    void SetUp() override;
    void TearDown() override;
    std::int32_t load(const char* name) { return sstage_open_file(name); }
    // Instance of a loaded handle at world units (x, y, z), played at once.
    std::uint32_t at(std::int32_t handle, std::int32_t x, std::int32_t y, std::int32_t z,
                     std::int32_t priority = 5, std::int32_t loops = -1, std::int32_t flags = 0);
};
