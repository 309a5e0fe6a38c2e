// A fresh directory per test, removed with everything in it afterwards.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Names in a directory, sorted, without . and ..
std::vector<std::string> entriesOf(const std::string& directory);

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string pathOf(const char* name) const { return dir + "/" + name; }
  std::vector<std::string> entries() const { return entriesOf(dir); }

  std::string dir;
};

std::vector<uint8_t> fileBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);
