// The patch makers on the bench's pairs of a 3 MiB image and a hack of it:
// the BPS maker's time against building the suffix array over the two
// files alone (its limit: every other step must cost less than that build),
// the sizes of the made patches against the linear BPS patch (source reads
// where the two files agree at the same offset, target reads elsewhere),
// the IPS and UPS makers' times, and each maker's peak heap memory beyond
// the two files. Fails when the BPS maker takes more than twice its limit
// on any pair.
//   dovrel_maker_bench [ROUNDS]   (default 9)
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "bench/patch_makers.h"
#include "engine/bps_maker.h"
#include "engine/ips_maker.h"
#include "engine/rom_image.h"
#include "engine/suffix_array.h"
#include "engine/ups_maker.h"

namespace {

using bench::bytes;
constexpr size_t MIB = 1 << 20;
constexpr double TIME_LIMIT = 2.0;

struct pair_case {
  const char* name;
  bytes source, target;
};

// A hack of a 3 MiB game grown to the 6 MiB layout: the growth's filler and
// mirror, 2,000 scattered edits of 1 to 64 bytes, and the expansion filled
// in part with new data and with blocks copied from the game, as hacks
// move their data there.
bytes grown_hack(const bytes& game, uint32_t seed) {
  std::mt19937 random(seed);
  byte_vector grown(game.begin(), game.end());
  grow_image(grown, 6 * MIB, true, 0);
  bytes hack(grown.begin(), grown.end());
  for (int i = 0; i < 2000; ++i) {
    const size_t length = 1 + random() % 64;
    const size_t at = random() % (hack.size() - length);
    for (size_t b = 0; b < length; ++b)
      hack[at + b] = static_cast<unsigned char>(random());
  }
  for (size_t at = 3 * MIB + 0x10000; at + 0x20000 < hack.size();
       at += 0x40000) {
    const size_t length = 0x4000 + random() % 0x10000;
    if (random() % 2) {
      const bytes fresh = bench::random_bytes(length, random());
      std::copy(fresh.begin(), fresh.end(), hack.begin() + at);
    } else {
      const size_t from = random() % (game.size() - length);
      std::copy(game.begin() + from, game.begin() + from + length,
                hack.begin() + at);
    }
  }
  return hack;
}

// The game cut in 64 KiB blocks, put back in another order, one in eight
// twice, with an edit in each.
bytes moved_blocks(const bytes& game, uint32_t seed) {
  std::mt19937 random(seed);
  const size_t block = 0x10000;
  std::vector<size_t> order;
  for (size_t b = 0; b < game.size() / block; ++b) {
    order.push_back(b);
    if (b % 8 == 0) order.push_back(b);
  }
  std::shuffle(order.begin(), order.end(), random);
  bytes out;
  for (size_t b : order) {
    out.insert(out.end(), game.begin() + b * block,
               game.begin() + (b + 1) * block);
    out[out.size() - 1 - random() % block] ^= 0x5A;
  }
  return out;
}

bytes shifted(const bytes& game) {
  bytes out(game.begin(), game.begin() + game.size() / 2);
  out.push_back(0xA5);
  out.insert(out.end(), game.begin() + game.size() / 2, game.end());
  return out;
}

// The linear BPS patch's size: a source read where the files agree at the
// same offset for at least four bytes, else target reads.
size_t linear_bps_size(const bytes& source, const bytes& target) {
  bytes counted;
  size_t size = 4 + 3 * 4 + 12;  // marker, sizes, footer, near enough
  auto number_size = [&](uint64_t value) {
    counted.clear();
    bench::put_number(counted, value);
    return counted.size();
  };
  size_t literal = 0;
  for (size_t at = 0; at < target.size();) {
    size_t same = 0;
    while (at + same < target.size() && at + same < source.size() &&
           source[at + same] == target[at + same])
      ++same;
    if (same >= 4) {
      if (literal) size += number_size((literal - 1) << 2 | 1) + literal;
      literal = 0;
      size += number_size((same - 1) << 2);
      at += same;
    } else {
      ++literal;
      ++at;
    }
  }
  if (literal) size += number_size((literal - 1) << 2 | 1) + literal;
  return size;
}

double seconds_of(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Every heap block the program takes, counted: the bytes in use now and
// the most since the last reset.
size_t heap_in_use = 0, heap_peak = 0;

// The most heap memory run holds at once beyond what was in use before, in
// KiB.
long added_peak_kib(const std::function<void()>& run) {
  const size_t before = heap_in_use;
  heap_peak = before;
  run();
  return static_cast<long>((heap_peak - before) / 1024);
}

std::string thousands(uint64_t value) {
  std::string digits = std::to_string(value);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<size_t>(at), ",");
  return digits;
}

}  // namespace

void* operator new(size_t size) {
  void* block = std::malloc(size ? size : 1);
  if (!block) throw std::bad_alloc();
  heap_in_use += malloc_usable_size(block);
  heap_peak = std::max(heap_peak, heap_in_use);
  return block;
}
void operator delete(void* block) noexcept {
  if (!block) return;
  heap_in_use -= malloc_usable_size(block);
  std::free(block);
}
void operator delete(void* block, size_t) noexcept { operator delete(block); }

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const bytes game = bench::random_bytes(3 * MIB, 1);
  std::vector<pair_case> pairs;
  pairs.push_back(
      {"3 MiB grown to 6 MiB, scattered edits", game, grown_hack(game, 2)});
  pairs.push_back(
      {"3 MiB, blocks moved and repeated", game, moved_blocks(game, 3)});
  pairs.push_back({"3 MiB, a byte put in the middle", game, shifted(game)});

  bool met = true;
  std::printf(
      "| pair | suffix array ms | BPS maker ms | maker / array | BPS bytes | "
      "linear BPS bytes | linear / BPS | UPS bytes | IPS bytes | actions |\n"
      "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  std::vector<std::string> memory_rows, time_rows;
  for (const pair_case& p : pairs) {
    std::vector<double> array_times, maker_times;
    byte_vector patch;
    bps_make_report report;
    for (int r = 0; r < rounds; ++r) {
      array_times.push_back(seconds_of([&] {
        bytes text(p.source);
        text.insert(text.end(), p.target.begin(), p.target.end());
        std::vector<int32_t> sa;
        if (!build_suffix_array(text.data(), text.size(), sa)) std::abort();
      }));
      maker_times.push_back(seconds_of([&] {
        if (make_bps_patch(p.source.data(), p.source.size(), p.target.data(),
                           p.target.size(), nullptr, 0, patch,
                           report) != bps_make_result::ok)
          std::abort();
      }));
    }
    byte_vector ups, ips;
    ups_make_report ups_report;
    ips_make_report ips_report;
    bool ips_made = false;
    std::vector<double> ips_times, ups_times;
    for (int r = 0; r < rounds; ++r) {
      ups_times.push_back(seconds_of([&] {
        make_ups_patch(p.source.data(), p.source.size(), p.target.data(),
                       p.target.size(), ups, ups_report);
      }));
      ips_times.push_back(seconds_of([&] {
        ips_made = make_ips_patch(p.source.data(), p.source.size(),
                                  p.target.data(), p.target.size(), ips,
                                  ips_report) == ips_make_result::ok;
      }));
    }
    char times[256];
    std::snprintf(times, sizeof times, "| %s | %.0f | %.0f |", p.name,
                  median(ips_times) * 1000, median(ups_times) * 1000);
    time_rows.push_back(times);
    const double array_ms = median(array_times) * 1000;
    const double maker_ms = median(maker_times) * 1000;
    const size_t linear = linear_bps_size(p.source, p.target);
    met = met && maker_ms <= TIME_LIMIT * array_ms;
    std::printf("| %s | %.0f | %.0f | %.2f | %s | %s | %.0f | %s | %s | %s |\n",
                p.name, array_ms, maker_ms, maker_ms / array_ms,
                thousands(patch.size()).c_str(), thousands(linear).c_str(),
                static_cast<double>(linear) / static_cast<double>(patch.size()),
                thousands(ups.size()).c_str(),
                ips_made ? thousands(ips.size()).c_str() : "-",
                thousands(report.actions).c_str());

    const double files_kib =
        static_cast<double>(p.source.size() + p.target.size()) / 1024;
    const long bps_kib = added_peak_kib([&] {
      byte_vector out;
      bps_make_report r;
      make_bps_patch(p.source.data(), p.source.size(), p.target.data(),
                     p.target.size(), nullptr, 0, out, r);
    });
    const long array_kib = added_peak_kib([&] {
      bytes text(p.source);
      text.insert(text.end(), p.target.begin(), p.target.end());
      std::vector<int32_t> sa;
      build_suffix_array(text.data(), text.size(), sa);
    });
    const long ips_kib = added_peak_kib([&] {
      byte_vector out;
      ips_make_report r;
      make_ips_patch(p.source.data(), p.source.size(), p.target.data(),
                     p.target.size(), out, r);
    });
    const long ups_kib = added_peak_kib([&] {
      byte_vector out;
      ups_make_report r;
      make_ups_patch(p.source.data(), p.source.size(), p.target.data(),
                     p.target.size(), out, r);
    });
    char row[512];
    std::snprintf(row, sizeof row,
                  "| %s | %s | %s (%.1f×) | %s (%.1f×) | %s (%.1f×) | %s "
                  "(%.1f×) |",
                  p.name, thousands(static_cast<uint64_t>(files_kib)).c_str(),
                  thousands(array_kib).c_str(), array_kib / files_kib,
                  thousands(bps_kib).c_str(), bps_kib / files_kib,
                  thousands(ips_kib).c_str(), ips_kib / files_kib,
                  thousands(ups_kib).c_str(), ups_kib / files_kib);
    memory_rows.push_back(row);
  }
  std::printf(
      "\nThe IPS and UPS makers, ms:\n\n| pair | IPS | UPS |\n"
      "|---|---:|---:|\n");
  for (const std::string& row : time_rows) std::printf("%s\n", row.c_str());
  std::printf(
      "\nPeak heap memory each maker takes beyond the two files, KiB (× the "
      "two files):\n\n"
      "| pair | the two files | suffix array alone | BPS | IPS | UPS |\n"
      "|---|---:|---:|---:|---:|---:|\n");
  for (const std::string& row : memory_rows) std::printf("%s\n", row.c_str());
  std::printf("\nBPS maker within %.0f× its suffix array on every pair: %s\n",
              TIME_LIMIT, met ? "yes" : "NO");
  return met ? 0 : 1;
}
