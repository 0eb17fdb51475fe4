// Small files made by the tests themselves, in a fresh folder per test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using bytes = std::vector<unsigned char>;

// A folder that exists for one test and is removed after it.
class temp_folder_test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A path inside the test's folder.
  std::string path(const std::string& name) const;

  std::string folder_;
};

void write_file(const std::string& path, const bytes& content);
bytes read_file(const std::string& path);
bool file_exists(const std::string& path);
// A file of size bytes, each the low byte of (its offset * 7 + seed).
bytes patterned(size_t size, unsigned seed = 0);

// Builds IPS patches record by record.
struct ips_builder {
  bytes data;

  ips_builder();  // starts with the "PATCH" header

  ips_builder& record(uint32_t offset, const bytes& content);
  ips_builder& run(uint32_t offset, uint16_t count, unsigned char value);
  ips_builder& raw(const bytes& content);
  ips_builder& end();  // the "EOF" marker
};

// The unprivileged account (nobody) that tests run as when root would write
// any file whatever its mode.
constexpr unsigned UNPRIVILEGED_ID = 65534;

// Gives up root for UNPRIVILEGED_ID when running as root; for a forked child.
// False when the drop failed.
bool drop_root_privileges();

// Runs check in a forked child that, when the tests run as root, first drops
// to UNPRIVILEGED_ID, so that file modes really apply (give the
// test's folder a mode that lets that user in). Returns the child's exit
// status (check's result), or -1 when the child could not run.
int run_unprivileged(const std::function<int()>& check);

// True when the calling process can open path for writing.
bool can_open_for_writing(const std::string& path);
