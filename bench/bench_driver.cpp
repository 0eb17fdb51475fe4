// Times whole processes on the same files, in memory: `dovrel` beside the
// physical limit (dovrel_limit) and the whole-file rewrite (dovrel_rewrite),
// in turns within each round, and prints the medians, their spread, the
// ratios against the targets, the cost of each added record and the peak
// memory of the 6 MiB run.
//   dovrel_bench [ROUNDS]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/whole_files.h"

extern char** environ;

namespace {

using bytes = std::vector<unsigned char>;

constexpr size_t ROM_LENGTH = 0x300200;
constexpr size_t GROWN_LENGTH = 0x600200;
constexpr size_t FIRST_OFFSET = 0x200;
constexpr int RUNS_PER_PATCH = 500;

// The targets the figures are held to.
constexpr double LIMIT_RATIO_TARGET = 2.0;
constexpr double REWRITE_RATIO_TARGET = 0.9;
constexpr double NS_PER_RECORD_TARGET = 100;
constexpr double MEMORY_OVER_SPAN_TARGET_KIB = 2048;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "dovrel_bench: %s\n", what.c_str());
  std::exit(1);
}

bytes read_or_fail(const std::string& path) {
  bytes content;
  if (!read_whole(path.c_str(), content)) fail("cannot read " + path);
  return content;
}

void write_whole(const std::string& path, const bytes& content) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 ||
      write(fd, content.data(), content.size()) !=
          static_cast<ssize_t>(content.size()) ||
      close(fd) != 0)
    fail("cannot write " + path);
}

void put_big_endian(bytes& into, uint32_t value, int count) {
  for (int shift = 8 * (count - 1); shift >= 0; shift -= 8)
    into.push_back(static_cast<unsigned char>(value >> shift));
}

// records data records of 1 to 48 random bytes at random offsets in
// [FIRST_OFFSET, end), and RUNS_PER_PATCH runs of up to 1,000 bytes among
// them.
bytes make_patch(int records, size_t end, uint32_t seed) {
  std::mt19937 random(seed);
  bytes patch = {'P', 'A', 'T', 'C', 'H'};
  const int total = records + RUNS_PER_PATCH;
  for (int i = 0; i < total; ++i) {
    bool run = i % (total / RUNS_PER_PATCH) == 0;
    uint32_t length = run ? 1 + random() % 1000 : 1 + random() % 48;
    uint32_t offset =
        FIRST_OFFSET + random() % (end - FIRST_OFFSET - length + 1);
    put_big_endian(patch, offset, 3);
    if (run) {
      put_big_endian(patch, 0, 2);
      put_big_endian(patch, length, 2);
      patch.push_back(static_cast<unsigned char>(random()));
    } else {
      put_big_endian(patch, length, 2);
      for (uint32_t b = 0; b < length; ++b)
        patch.push_back(static_cast<unsigned char>(random()));
    }
  }
  patch.insert(patch.end(), {'E', 'O', 'F'});
  return patch;
}

struct timed_run {
  double ms;
  long peak_kib;
};

// Runs the program with its output thrown away; fails unless it exits 0.
// Timed runs are spawned, which costs the same whatever this process holds.
// For its peak memory the child is forked instead: a spawned child shares
// this process's pages until its exec, and they would count in its peak.
timed_run run_process(const std::vector<std::string>& command,
                      bool for_memory = false) {
  std::vector<char*> argv;
  for (const std::string& arg : command)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t child = -1;
  if (for_memory) {
    child = fork();
    if (child == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execv(argv[0], argv.data());
      _exit(127);
    }
  } else {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null",
                                     O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null",
                                     O_WRONLY, 0);
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) !=
        0)
      child = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  if (child < 0) fail("cannot start " + command[0]);
  int status = 0;
  rusage usage;
  if (wait4(child, &status, 0, &usage) != child) fail("lost " + command[0]);
  std::chrono::duration<double, std::milli> spent =
      std::chrono::steady_clock::now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    fail(command[0] + " failed on " + command[command.size() - 2]);
  return {spent.count(), usage.ru_maxrss};
}

// This process's resident size now: a forked child's peak is never below it.
long resident_kib() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  char line[256];
  long kib = -1;
  while (status && std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmRSS: %ld", &kib) == 1) break;
  if (status) std::fclose(status);
  return kib;
}

struct files {
  std::string folder, pristine, rom, backup, out;
};

// Puts the ROM back as it was and removes what a run made; untimed.
void reset(const files& f) {
  unlink(f.rom.c_str());
  unlink(f.backup.c_str());
  unlink(f.out.c_str());
  int from = open(f.pristine.c_str(), O_RDONLY);
  int to = open(f.rom.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (from < 0 || to < 0) fail("cannot put the ROM back");
  if (!copy_bytes(from, to, ROM_LENGTH)) fail("cannot put the ROM back");
  close(from);
  close(to);
}

enum program { DOVREL, LIMIT, REWRITE };
const char* const PROGRAM_NAMES[] = {"dovrel", "limit", "rewrite"};

struct bench_case {
  std::string name;
  std::string patch;
  int records;
  bool whole_run;  // backup and growth to GROWN_LENGTH
  std::vector<program> programs;
  std::vector<double> times[3];
  bytes reference;  // what the first run left
};

std::vector<std::string> command_for(program p, const bench_case& c,
                                     const files& f) {
  switch (p) {
    case DOVREL:
      return {DOVREL_BINARY, c.whole_run ? "--backup" : "--no-backup", f.rom,
              c.patch};
    case LIMIT:
      if (c.whole_run)
        return {LIMIT_BINARY, f.rom, c.patch, std::to_string(GROWN_LENGTH)};
      return {LIMIT_BINARY, f.rom, c.patch};
    case REWRITE: return {REWRITE_BINARY, f.rom, c.patch, f.out};
  }
  return {};
}

// What a run left: the patched ROM (the rewrite's new file), and the backup.
bytes result_of(program p, const bench_case& c, const files& f) {
  bytes result = read_or_fail(p == REWRITE ? f.out : f.rom);
  if (c.whole_run) {
    bytes backup = read_or_fail(f.backup);
    result.insert(result.end(), backup.begin(), backup.end());
  }
  return result;
}

double quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  double at = q * static_cast<double>(values.size() - 1);
  size_t below = static_cast<size_t>(at);
  size_t above = std::min(below + 1, values.size() - 1);
  return values[below] + (values[above] - values[below]) * (at - below);
}

double median(const std::vector<double>& values) {
  return quantile(values, 0.5);
}

std::string figure(const std::vector<double>& times) {
  if (times.empty()) return "—";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f (%.2f–%.2f)", median(times),
                quantile(times, 0.25), quantile(times, 0.75));
  return text;
}

std::string scratch_folder() {
  struct stat status;
  std::string base = "/dev/shm";
  if (stat(base.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    const char* tmp = std::getenv("TMPDIR");
    base = tmp && *tmp ? tmp : "/tmp";
    std::printf("note: no /dev/shm; the files are in %s\n", base.c_str());
  }
  std::string pattern = base + "/dovrel-bench-XXXXXX";
  if (!mkdtemp(pattern.data())) fail("cannot make a scratch folder");
  return pattern;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  if (rounds < 1) fail("usage: dovrel_bench [ROUNDS]");

  files f;
  f.folder = scratch_folder();
  f.pristine = f.folder + "/pristine.smc";
  f.rom = f.folder + "/game.smc";
  f.backup = f.rom + ".bak";
  f.out = f.folder + "/rewritten.smc";
  {
    bytes pristine(ROM_LENGTH);
    std::mt19937 random(1);
    for (unsigned char& b : pristine) b = static_cast<unsigned char>(random());
    write_whole(f.pristine, pristine);
  }

  std::vector<bench_case> cases;
  auto add_case = [&](const std::string& name, int records, bool whole_run) {
    std::string patch = f.folder + "/" + name + ".ips";
    write_whole(patch,
                make_patch(records, whole_run ? GROWN_LENGTH : ROM_LENGTH,
                           static_cast<uint32_t>(records)));
    std::vector<program> programs = {DOVREL, LIMIT};
    if (!whole_run) programs.push_back(REWRITE);
    cases.push_back({name, patch, records, whole_run, programs, {}, {}});
  };
  add_case("apply_1000", 1000, false);
  add_case("apply_20000", 20000, false);
  add_case("apply_100000", 100000, false);
  add_case("whole_20000", 20000, true);
  add_case("whole_100000", 100000, true);
  const bench_case& six = cases[4];

  // Peak memory first, while this process holds little. The baseline is the
  // same whole run over a patch whose one byte reaches nothing else.
  const std::string one_byte = f.folder + "/one_byte.ips";
  write_whole(one_byte, {'P', 'A', 'T', 'C', 'H', 0x60, 0x00, 0x00, 0x00, 0x01,
                         0x77, 'E', 'O', 'F'});
  const long own_kib = resident_kib();
  reset(f);
  const long baseline_kib =
      run_process({DOVREL_BINARY, "--backup", f.rom, one_byte}, true).peak_kib;
  reset(f);
  const long six_kib = run_process(command_for(DOVREL, six, f), true).peak_kib;
  const long bare_kib =
      run_process({DOVREL_BINARY, "--version"}, true).peak_kib;

  for (int round = 0; round < rounds; ++round) {
    for (bench_case& c : cases) {
      // Each round starts with another program, so none always runs first.
      for (size_t turn = 0; turn < c.programs.size(); ++turn) {
        program p = c.programs[(turn + round) % c.programs.size()];
        reset(f);
        c.times[p].push_back(run_process(command_for(p, c, f)).ms);
        // Every program must leave the bytes the others left.
        if (round == 0 || p == DOVREL) {
          bytes result = result_of(p, c, f);
          if (c.reference.empty())
            c.reference = std::move(result);
          else if (result != c.reference)
            fail(std::string(PROGRAM_NAMES[p]) + " left other bytes in " +
                 c.name);
        }
      }
    }
  }

  std::printf(
      "%d rounds; ms: median (25th to 75th percentile) of whole processes\n\n",
      rounds);
  std::printf(
      "| case | dovrel | physical limit | whole-file rewrite | dovrel / limit "
      "| dovrel / rewrite |\n|---|---:|---:|---:|---:|---:|\n");
  bool met = true;
  for (const bench_case& c : cases) {
    double dovrel = median(c.times[DOVREL]);
    double to_limit = dovrel / median(c.times[LIMIT]);
    met &= to_limit <= LIMIT_RATIO_TARGET;
    std::string to_rewrite = "—";
    if (!c.times[REWRITE].empty()) {
      double ratio = dovrel / median(c.times[REWRITE]);
      met &= ratio <= REWRITE_RATIO_TARGET;
      char text[16];
      std::snprintf(text, sizeof text, "%.2f", ratio);
      to_rewrite = text;
    }
    std::printf("| %s, %d records%s | %s | %s | %s | %.2f | %s |\n",
                c.whole_run ? "whole run with backup" : "apply only", c.records,
                c.whole_run ? ", 0x300200 to 0x600200" : "",
                figure(c.times[DOVREL]).c_str(), figure(c.times[LIMIT]).c_str(),
                figure(c.times[REWRITE]).c_str(), to_limit, to_rewrite.c_str());
  }

  const bench_case& few = cases[0];
  const bench_case& many = cases[2];
  std::printf("\ncost per added record, apply only, %d to %d records:\n",
              few.records, many.records);
  for (program p : {DOVREL, LIMIT, REWRITE}) {
    double ns = (median(many.times[p]) - median(few.times[p])) * 1e6 /
                (many.records - few.records);
    if (p == DOVREL) met &= ns <= NS_PER_RECORD_TARGET;
    std::printf("  %-8s %6.1f ns\n", PROGRAM_NAMES[p], ns);
  }

  const long over = six_kib - baseline_kib;
  const long span_kib = static_cast<long>((GROWN_LENGTH - FIRST_OFFSET) / 1024);
  met &= over <= span_kib + MEMORY_OVER_SPAN_TARGET_KIB;
  std::printf(
      "\npeak resident memory of dovrel, whole run to 0x600200, KiB:\n"
      "  %d records over a span of %ld: %ld\n"
      "  one record of one byte (the baseline): %ld\n"
      "  --version alone: %ld; the measuring process as it forked: %ld\n"
      "  over the baseline: %ld (target: at most the span + %.0f)\n",
      six.records, span_kib, six_kib, baseline_kib, bare_kib, own_kib, over,
      MEMORY_OVER_SPAN_TARGET_KIB);

  std::printf(
      "\ntargets (dovrel at most %.1fx the limit and %.1fx the rewrite, "
      "%.0f ns per added record, memory): %s\n",
      LIMIT_RATIO_TARGET, REWRITE_RATIO_TARGET, NS_PER_RECORD_TARGET,
      met ? "met" : "NOT met");

  reset(f);
  for (const std::string& path : {f.rom, f.pristine, one_byte})
    unlink(path.c_str());
  for (const bench_case& c : cases) unlink(c.patch.c_str());
  rmdir(f.folder.c_str());
  return met ? 0 : 1;
}
