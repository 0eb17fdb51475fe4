// Times whole processes on the same files: `dovrel` beside the physical
// limit of each run (dovrel_limit for IPS, dovrel_decode_limit for BPS and
// UPS) and beside the same program with the C++ runtime linked in, in turns
// within each round, and prints the medians, their spread, the ratio
// against the target and each program's peak memory; then the start of
// `dovrel --version` with the C++ runtime linked in and shared.
//   dovrel_bench [--keep] [ROUNDS [FOLDER]]   (default 15 rounds, /dev/shm)
// --keep leaves the ROMs and patches in the folder, for a closer look.
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "bench/patch_makers.h"
#include "bench/whole_files.h"

extern char** environ;

namespace {

using bench::bytes;

constexpr size_t HEADERED_ROM = 0x300200, GROWN_ROM = 0x600200;
constexpr size_t PLAIN_ROM = 0x300000, PLAIN_TARGET = 0x600000;
// The IPS patches' sizes: a small hack, a common one, a large one.
constexpr int IPS_RECORDS[] = {1000, 20000, 100000};
constexpr int STARTS = 200;

// The target the figures are held to.
constexpr double LIMIT_RATIO_TARGET = 1.15;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "dovrel_bench: %s\n", what.c_str());
  std::exit(1);
}

uint32_t zlib_crc(const unsigned char* data, size_t size) {
  return static_cast<uint32_t>(crc32(0, data, static_cast<uInt>(size)));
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

struct finished_run {
  double ms = 0;
  long peak_kib = 0;
  int status = 0;  // the exit status, or 128 + the signal
};

// Runs the program with its output thrown away. Timed runs are spawned,
// which costs the same whatever this process holds. For its peak memory the
// child is forked instead: a spawned child shares this process's pages until
// its exec, and they would count in its peak.
finished_run run_process(const std::vector<std::string>& command,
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
      int null = open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execv(argv[0], argv.data());
      _exit(127);
    }
  } else {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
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
  finished_run run;
  run.ms = spent.count();
  run.peak_kib = usage.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

void sync_path(const std::string& path, bool whole_file_system) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) fail("cannot open " + path);
  if (whole_file_system ? syncfs(fd) != 0 : fsync(fd) != 0)
    fail("cannot sync " + path);
  close(fd);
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

// dovrel as built, the same program with the C++ runtime linked in (what
// the shared runtime costs a whole run), and the limit.
enum program { DOVREL, LINKED, LIMIT };
const program PROGRAMS[] = {DOVREL, LINKED, LIMIT};
const char* const PROGRAM_NAMES[] = {"dovrel", "dovrel, runtime linked in",
                                     "limit"};

struct bench_case {
  std::string name;
  std::string pristine;  // the ROM as each run finds it
  std::string patch;
  bool backup;
  std::vector<std::string> limit_arguments;  // after the program
  std::vector<double> times[3];
  long peak_kib[3] = {0, 0, 0};
  int dovrel_failed = 0;  // its exit status when it refused the case
  bytes reference;        // what the first run left
};

struct files {
  std::string folder, rom, backup;
};

// Puts the case's ROM in place, removes what a run made and syncs it all,
// so that no run pays for the one before; untimed.
void reset(const files& f, const bench_case& c) {
  for (const std::string& name :
       {f.rom, f.backup, f.rom + ".new", f.backup + ".new"})
    unlink(name.c_str());
  write_whole(f.rom, read_or_fail(c.pristine));
  sync_path(f.rom, false);
  sync_path(f.folder, true);
}

std::vector<std::string> command_for(program p, const bench_case& c,
                                     const files& f) {
  if (p != LIMIT)
    return {p == DOVREL ? DOVREL_BINARY : STATIC_RUNTIME_BINARY,
            c.backup ? "--backup" : "--no-backup", f.rom, c.patch};
  std::vector<std::string> command = {c.limit_arguments[0]};
  if (c.backup) command.push_back("--backup");
  command.push_back(f.rom);
  command.push_back(c.patch);
  command.insert(command.end(), c.limit_arguments.begin() + 1,
                 c.limit_arguments.end());
  return command;
}

// What a run left: the ROM, and the backup after it.
bytes result_of(const bench_case& c, const files& f) {
  bytes result = read_or_fail(f.rom);
  if (c.backup) {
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

std::string scratch_folder(const char* wanted) {
  std::string base = wanted ? wanted : "/dev/shm";
  struct stat status;
  if (stat(base.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
    fail("no folder " + base);
  std::string pattern = base + "/dovrel-bench-XXXXXX";
  if (!mkdtemp(pattern.data())) fail("cannot make a scratch folder");
  return pattern;
}

// Medians of `--version` of each program, started in turns.
void time_starts(const std::vector<std::string>& programs) {
  std::vector<std::vector<double>> times(programs.size());
  for (int start = 0; start < STARTS; ++start)
    for (size_t p = 0; p < programs.size(); ++p) {
      finished_run run = run_process({programs[p], "--version"});
      if (run.status != 0) fail(programs[p] + " --version failed");
      times[p].push_back(run.ms);
    }
  std::printf("\nstart of `--version`, %d times each, ms:\n", STARTS);
  for (size_t p = 0; p < programs.size(); ++p)
    std::printf("  %-28s %s\n",
                programs[p].substr(programs[p].rfind('/') + 1).c_str(),
                figure(times[p]).c_str());
}

// Records with commas, as the case names and the files have them.
std::string records_text(int records) {
  std::string text = std::to_string(records);
  for (size_t at = text.size(); at > 3; at -= 3) text.insert(at - 3, ",");
  return text;
}

std::string ips_name(const char* layout, int records) {
  return std::string(layout) + "-" + std::to_string(records) + ".ips";
}

// The input files' names in the folder.
std::vector<std::string> input_names() {
  std::vector<std::string> names = {"headered.smc", "plain.sfc", "grown.bps",
                                    "grown.ups"};
  for (int records : IPS_RECORDS)
    for (const char* layout : {"plain", "grown"})
      names.push_back(ips_name(layout, records));
  return names;
}

// The two ROMs and the patches, written to the folder.
void write_inputs(const std::string& folder) {
  write_whole(folder + "/headered.smc", bench::random_bytes(HEADERED_ROM, 1));
  const bytes source = bench::random_bytes(PLAIN_ROM, 2);
  write_whole(folder + "/plain.sfc", source);
  for (int records : IPS_RECORDS) {
    write_whole(folder + "/" + ips_name("plain", records),
                bench::make_ips_patch(records, HEADERED_ROM, 3));
    write_whole(folder + "/" + ips_name("grown", records),
                bench::make_ips_patch(records, GROWN_ROM, 4));
  }
  bytes target;
  write_whole(folder + "/grown.bps",
              bench::make_bps_patch(source, PLAIN_TARGET, 5, target, zlib_crc));
  write_whole(folder + "/grown.ups",
              bench::make_ups_patch(source, target, zlib_crc));
}

}  // namespace

int main(int argc, char** argv) {
  const bool keep = argc > 1 && std::string(argv[1]) == "--keep";
  if (keep) --argc, ++argv;
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  if (rounds < 1 || argc > 3)
    fail("usage: dovrel_bench [--keep] [ROUNDS [FOLDER]]");

  files f;
  f.folder = scratch_folder(argc > 2 ? argv[2] : nullptr);
  f.rom = f.folder + "/game.smc";
  f.backup = f.rom + ".bak";
  auto in_folder = [&](const std::string& name) {
    return f.folder + "/" + name;
  };

  // The headered ROM for IPS; the ROM without a header for BPS and UPS, as
  // their patches are nearly always made. Their memory is given back before
  // the peaks are measured.
  write_inputs(f.folder);
  malloc_trim(0);
  const std::string headered = in_folder("headered.smc");
  const std::string plain = in_folder("plain.sfc");
  const std::string grown = std::to_string(GROWN_ROM);
  std::vector<bench_case> cases;
  auto add_case = [&](const std::string& name, const std::string& pristine,
                      const std::string& patch, bool backup,
                      const std::vector<std::string>& limit_arguments) {
    cases.emplace_back();
    bench_case& c = cases.back();
    c.name = name;
    c.pristine = pristine;
    c.patch = in_folder(patch);
    c.backup = backup;
    c.limit_arguments = limit_arguments;
  };
  for (int records : IPS_RECORDS)
    add_case("IPS, 3 MiB, " + records_text(records) + " records", headered,
             ips_name("plain", records), false, {LIMIT_BINARY});
  for (int records : IPS_RECORDS)
    add_case("IPS, 3 MiB grown to 6 MiB, " + records_text(records) + " records",
             headered, ips_name("grown", records), false,
             {LIMIT_BINARY, grown});
  add_case("IPS, 3 MiB grown to 6 MiB, 20,000 records, with backup", headered,
           ips_name("grown", 20000), true, {LIMIT_BINARY, grown});
  add_case("BPS, 3 MiB to a 6 MiB target", plain, "grown.bps", false,
           {DECODE_LIMIT_BINARY});
  add_case("UPS, 3 MiB to a 6 MiB target", plain, "grown.ups", false,
           {DECODE_LIMIT_BINARY});

  // Peak memory first, while this process holds little.
  const long own_kib = resident_kib();
  for (bench_case& c : cases)
    for (program p : PROGRAMS) {
      reset(f, c);
      finished_run run = run_process(command_for(p, c, f), true);
      c.peak_kib[p] = run.peak_kib;
      if (run.status != 0 && p == LIMIT) fail("the limit failed on " + c.name);
      if (run.status != 0) c.dovrel_failed = run.status;
    }

  for (int round = 0; round < rounds; ++round) {
    for (bench_case& c : cases) {
      std::vector<program> programs(std::begin(PROGRAMS), std::end(PROGRAMS));
      if (c.dovrel_failed) programs = {LIMIT};
      // Each round starts with another program, so none always runs first.
      for (size_t turn = 0; turn < programs.size(); ++turn) {
        program p = programs[(turn + round) % programs.size()];
        reset(f, c);
        finished_run run = run_process(command_for(p, c, f));
        if (run.status != 0)
          fail(std::string(PROGRAM_NAMES[p]) + " failed on " + c.name);
        c.times[p].push_back(run.ms);
        // Every program must leave the same bytes.
        if (round == 0 || p != LIMIT) {
          bytes result = result_of(c, f);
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
      "%s; %d rounds; ms: median (25th to 75th percentile) of whole "
      "processes\n\n",
      f.folder.c_str(), rounds);
  std::printf(
      "| case | dovrel ms | physical limit ms | dovrel / limit | runtime "
      "linked in: ms | / limit | peak KiB, dovrel / limit |\n"
      "|---|---:|---:|---:|---:|---:|---:|\n");
  bool met = true;
  for (const bench_case& c : cases) {
    char ratio[32] = "—", linked_ratio[32] = "—";
    if (c.dovrel_failed) {
      met = false;
      std::snprintf(ratio, sizeof ratio, "dovrel failed (exit %d)",
                    c.dovrel_failed);
    } else {
      const double limit = median(c.times[LIMIT]);
      const double to_limit = median(c.times[DOVREL]) / limit;
      met &= to_limit <= LIMIT_RATIO_TARGET;
      std::snprintf(ratio, sizeof ratio, "%.2f", to_limit);
      std::snprintf(linked_ratio, sizeof linked_ratio, "%.2f",
                    median(c.times[LINKED]) / limit);
    }
    std::printf("| %s | %s | %s | %s | %s | %s | %ld / %ld |\n", c.name.c_str(),
                figure(c.times[DOVREL]).c_str(), figure(c.times[LIMIT]).c_str(),
                ratio, figure(c.times[LINKED]).c_str(), linked_ratio,
                c.peak_kib[DOVREL], c.peak_kib[LIMIT]);
  }

  std::printf(
      "(a forked child's peak counts the driver's %ld KiB as it forked)\n",
      own_kib);

  time_starts({DOVREL_BINARY, STATIC_RUNTIME_BINARY, SHARED_RUNTIME_BINARY});

  std::printf("\ntarget (dovrel at most %.2fx the limit in every case): %s\n",
              LIMIT_RATIO_TARGET, met ? "met" : "NOT met");

  if (keep) {
    std::printf("the files are in %s\n", f.folder.c_str());
    return met ? 0 : 1;
  }
  for (const std::string& name : input_names()) unlink(in_folder(name).c_str());
  for (const std::string& name :
       {f.rom, f.backup, f.rom + ".new", f.backup + ".new"})
    unlink(name.c_str());
  rmdir(f.folder.c_str());
  return met ? 0 : 1;
}
