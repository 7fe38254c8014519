// A scratch folder with a "D" subfolder for font tests: the file layer is set
// up with it as the current folder and the 2D calls are recorded in a
// 200 x 100 clip window. Each font test frees its fonts in `free_fonts`.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/fileio.h"
#include "draw_recorder.h"

namespace font_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

inline const sColour green{0, 255, 0, 255};

inline void put16(Bytes& b, int v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

class Font_folder : public ::testing::Test {
 protected:
  virtual void free_fonts() = 0;
  void SetUp() override {
    bind_draw_recorder(0, 199, 0, 99);
    dir = fs::temp_directory_path() / ("korv_fonts_" + std::to_string(::getpid()));
    fs::create_directories(dir / "D");
    old_cwd = fs::current_path();
    fs::current_path(dir);
    fileio_setup();
  }
  void TearDown() override {
    free_fonts();
    fileio_tidyup();
    fs::current_path(old_cwd);
    fs::remove_all(dir);
    reset_driver_slots();
  }
  void write(const fs::path& name, const Bytes& bytes) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  fs::path dir, old_cwd;
};

}  // namespace font_test
