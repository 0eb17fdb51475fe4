// What a zip bomb costs: the peak memory of extracting an entry that
// inflates to 1 GiB, stating its size, or stating the patch limit's, and of
// the largest honest entry, each in a forked child, against a child that
// reads the directory alone. Fails when any costs more than the limit.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/crc32.h"
#include "engine/zip_archive.h"
#include "tests/zip_encoder.h"

namespace {

constexpr uint64_t GIB = uint64_t{1} << 30;

// count zero bytes deflated raw, a piece at a time, and their CRC32.
bytes deflated_zeros(uint64_t count, uint32_t& crc) {
  // Zeroed, the stream's allocator fields are null, so zlib uses its own allocator, and avail_in
  // is 0, so the first round of the loop loads input.
  z_stream stream{};
  // Negative window bits make zlib write raw deflate data, with no header or checksum of its own,
  // as a zip entry stores it. The CRC32 therefore has to be computed beside it.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9,
                   Z_DEFAULT_STRATEGY) != Z_OK)
    std::abort();
  // One block of 1 MiB is fed again and again: 1 GiB takes 1024 loads of it and never stands in
  // memory whole.
  const std::vector<unsigned char> zeros(1 << 20, 0);
  std::vector<unsigned char> piece(1 << 16);
  bytes out;
  crc = 0;
  uint64_t left = count;
  int flush = Z_NO_FLUSH;
  do {
    // New input is loaded only once deflate has used up the last. After Z_FINISH nothing more may
    // be added: the loop then just drains output until Z_STREAM_END.
    if (stream.avail_in == 0 && flush == Z_NO_FLUSH) {
      const size_t size = left < zeros.size() ? left : zeros.size();
      left -= size;
      crc = crc32(zeros.data(), size, crc);
      stream.next_in = const_cast<Bytef*>(zeros.data());
      stream.avail_in = static_cast<uInt>(size);
      // The last block goes in together with Z_FINISH. A count of 0 gets here in the first round
      // with an empty block and still gives a complete stream.
      if (left == 0) flush = Z_FINISH;
    }
    stream.next_out = piece.data();
    stream.avail_out = static_cast<uInt>(piece.size());
    const int status = deflate(&stream, flush);
    // deflate has moved next_out past what it wrote, so only that part of piece is kept.
    out.insert(out.end(), piece.data(), stream.next_out);
    if (status == Z_STREAM_END) break;
  } while (true);
  deflateEnd(&stream);
  return out;
}

struct bomb_case {
  const char* what;
  bytes archive;
  bool extract;
  zip_result expected;
};

// The child's result (its exit status) and peak resident size.
long peak_kib_of(const bomb_case& c, int& result) {
  // ru_maxrss is a high-water mark that never falls, so each case needs a process of its own to be
  // measured apart from the others.
  const pid_t child = fork();
  if (child == 0) {
    std::vector<zip_entry> entries;
    zip_result got =
        read_zip_directory(c.archive.data(), c.archive.size(), entries);
    if (got == zip_result::ok && c.extract) {
      byte_vector out;
      got = read_zip_entry(c.archive.data(), c.archive.size(), entries[0], out);
    }
    // _exit leaves without flushing the output buffers copied from the parent, which would
    // otherwise print twice. The exit status carries the result, so its number must fit in 0 to
    // 255.
    _exit(static_cast<int>(got));
  }
  int status = 0;
  rusage usage;
  if (child < 0 || wait4(child, &status, 0, &usage) != child) std::abort();
  // A child ended by a signal gives -1, which no exit status can be.
  result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return usage.ru_maxrss;
}

bytes archive_of(const bytes& stream, uint64_t stated_size, uint32_t crc) {
  zip_test_entry entry;
  entry.name = "Hack v1.ips";
  entry.deflated = true;
  entry.packed_data = stream;
  entry.stated_size = stated_size;
  entry.stated_crc32 = crc;
  // A size field of 32 bits set to all ones means that the real size is in the zip64 record, so
  // sizes from 0xFFFFFFFF up need one. 1 GiB is 0x40000000 and does without.
  entry.zip64 = stated_size >= 0xFFFFFFFF;
  zip_plan plan;
  plan.entries.push_back(entry);
  return zip_archive_of(plan);
}

}  // namespace

int main() {
  uint32_t gib_crc = 0, limit_crc = 0;
  const bytes gib = deflated_zeros(GIB, gib_crc);
  const bytes limit = deflated_zeros(PATCH_SIZE_LIMIT, limit_crc);
  // The directory case must stay first, as its peak is the baseline for the rest. It holds the
  // same archive as the case after it, so the difference between those two is the cost of
  // extraction.
  const bomb_case cases[] = {
      {"the directory alone", archive_of(gib, GIB, gib_crc), false,
       zip_result::ok},
      {"1 GiB, stating its size", archive_of(gib, GIB, gib_crc), true,
       zip_result::too_large},
      {"1 GiB, stating the limit", archive_of(gib, PATCH_SIZE_LIMIT, gib_crc),
       true, zip_result::damaged},
      {"1 GiB, stating 1 KiB", archive_of(gib, 1024, gib_crc), true,
       zip_result::damaged},
      {"the limit's size, honest",
       archive_of(limit, PATCH_SIZE_LIMIT, limit_crc), true, zip_result::ok},
  };
  std::printf(
      "zip bombs (a %llu-byte and a %llu-byte deflated stream); "
      "the limit is %llu KiB\n",
      static_cast<unsigned long long>(gib.size()),
      static_cast<unsigned long long>(limit.size()),
      static_cast<unsigned long long>(PATCH_SIZE_LIMIT >> 10));
  long baseline = 0;
  bool within = true;
  for (const bomb_case& c : cases) {
    int result = -1;
    const long peak = peak_kib_of(c, result);
    if (baseline == 0) baseline = peak;
    const long cost = peak - baseline;
    const bool right = result == static_cast<int>(c.expected);
    // Shifting by 10 turns the limit's bytes into KiB, the unit of ru_maxrss on Linux. The 1024
    // KiB on top leave room for what extraction needs besides the entry's bytes.
    const bool fits = cost <= static_cast<long>(PATCH_SIZE_LIMIT >> 10) + 1024;
    // A failed case doesn't end the loop: the other cases are still measured and printed, and the
    // exit status reports the failure.
    within = within && right && fits;
    std::printf("  %-28s peak %7ld KiB, %+7ld KiB over the directory's%s%s\n",
                c.what, peak, cost, right ? "" : ", WRONG RESULT",
                fits ? "" : ", OVER THE LIMIT");
  }
  return within ? 0 : 1;
}
