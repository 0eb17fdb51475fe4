// The whole-file rewrite, as general-purpose patchers work: read the ROM and
// the patch, apply the records in memory, write the result as a new file.
// Nothing is checked and nothing is synced.
//   dovrel_rewrite ROM PATCH OUT
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/ips_records.h"
#include "bench/whole_files.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

std::vector<unsigned char> read_or_fail(const char* path) {
  std::vector<unsigned char> content;
  if (!read_whole(path, content)) fail(path);
  return content;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: dovrel_rewrite ROM PATCH OUT\n", stderr);
    return 2;
  }
  std::vector<unsigned char> rom = read_or_fail(argv[1]);
  const std::vector<unsigned char> patch = read_or_fail(argv[2]);
  for_each_record(patch.data(), patch.size(),
                  [&](uint32_t offset, const unsigned char* data,
                      unsigned char value, uint32_t count) {
                    if (count == 0) return;
                    if (rom.size() < offset + count) rom.resize(offset + count);
                    if (data)
                      std::copy(data, data + count, rom.begin() + offset);
                    else
                      std::fill_n(rom.begin() + offset, count, value);
                  });
  int out = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) fail(argv[3]);
  if (write(out, rom.data(), rom.size()) != static_cast<ssize_t>(rom.size()))
    fail(argv[3]);
  close(out);
  return 0;
}
