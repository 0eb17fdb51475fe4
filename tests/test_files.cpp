#include "test_files.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

void temp_folder_test::SetUp() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "dovrel-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  folder_ = pattern;
}

void temp_folder_test::TearDown() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string temp_folder_test::path(const std::string& name) const {
  return folder_ + "/" + name;
}

void write_file(const std::string& path, const bytes& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.data()),
            static_cast<std::streamsize>(content.size()));
  ASSERT_TRUE(out.good()) << path;
}

bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), {});
}

bool file_exists(const std::string& path) {
  return std::filesystem::exists(path);
}

bytes patterned(size_t size, unsigned seed) {
  bytes content(size);
  for (size_t i = 0; i < size; ++i)
    content[i] = static_cast<unsigned char>(i * 7 + seed);
  return content;
}

namespace {
void put_be(bytes& into, uint32_t value, int count) {
  for (int shift = (count - 1) * 8; shift >= 0; shift -= 8)
    into.push_back(static_cast<unsigned char>(value >> shift));
}
}  // namespace

ips_builder::ips_builder() { raw({'P', 'A', 'T', 'C', 'H'}); }

ips_builder& ips_builder::record(uint32_t offset, const bytes& content) {
  put_be(data, offset, 3);
  put_be(data, static_cast<uint32_t>(content.size()), 2);
  data.insert(data.end(), content.begin(), content.end());
  return *this;
}

ips_builder& ips_builder::run(uint32_t offset, uint16_t count,
                              unsigned char value) {
  put_be(data, offset, 3);
  put_be(data, 0, 2);
  put_be(data, count, 2);
  data.push_back(value);
  return *this;
}

ips_builder& ips_builder::raw(const bytes& content) {
  data.insert(data.end(), content.begin(), content.end());
  return *this;
}

ips_builder& ips_builder::end() { return raw({'E', 'O', 'F'}); }

bool drop_root_privileges() {
  return geteuid() != 0 ||
         (setgroups(0, nullptr) == 0 && setgid(UNPRIVILEGED_ID) == 0 &&
          setuid(UNPRIVILEGED_ID) == 0);
}

int run_unprivileged(const std::function<int()>& check) {
  std::fflush(nullptr);
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (!drop_root_privileges()) _exit(126);
    _exit(check());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool can_open_for_writing(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  if (!file) return false;
  std::fclose(file);
  return true;
}
