// A fixture with a fresh scratch directory per test, removed afterwards:
// <temp>/<prefix><test name>_<pid>.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include <unistd.h>

#include <gtest/gtest.h>

class ScratchDirTest : public testing::Test {
protected:
  explicit ScratchDirTest(std::string prefix) : m_prefix(std::move(prefix)) {}

  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    m_dir = std::filesystem::temp_directory_path() /
            (m_prefix + std::string(info->name()) + "_" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  /// `name` inside the scratch directory.
  std::string path(const std::string& name) const { return (m_dir / name).string(); }

  /// The whole content of `file`; empty when it cannot be read.
  static std::string slurp(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::string m_prefix;
  std::filesystem::path m_dir;
};
