// A temporary data folder for shape tests: files are written into it, the
// file layer is set up with it as the current folder, and shapes are sought
// in it. Fatal stops throw their message.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/fileio.h"
#include "core/list.h"
#include "core/pool.h"
#include "core/stop.h"
#include "Graph/gmath.h"
#include "Graph/gsurface.h"
#include "Graph/gview.h"
#include "World/shape.h"

struct Stopped {
  std::string message;
};

class Shape_folder : public ::testing::Test {
 protected:
  void SetUp() override {
    mem_init();
    list_init_pools();
    init_trig_tables();
    init_palettes();
    init_view();
    dir_ = std::filesystem::temp_directory_path() /
           ("korv_shapes_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    fileio_setup();
    setup_shape("");
    stop_set_sink([](const char*, const char* message, int) { throw Stopped{message}; });
  }
  void TearDown() override {
    stop_set_sink(nullptr);
    stop_reset();
    shape_tidyup();
    fileio_tidyup();
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // The stop message of a call that must stop.
  template <typename F>
  std::string stop_of(F&& f) {
    try {
      f();
    } catch (const Stopped& s) {
      return s.message;
    }
    return "(no stop)";
  }
  std::filesystem::path dir_, old_;
};
