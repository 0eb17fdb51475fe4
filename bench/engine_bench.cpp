// Each engine operation, the whole command and the whole `dovrel` process,
// each timed in turns with its floor (the same bytes moved with plain 1 MiB
// block reads and writes), plus the peak memory of a small and a large run.
// Prints a table of median times and ratios at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_files.h"
#include "command/messages.h"
#include "command/patch_command.h"
#include "command/selections.h"
#include "engine/ips_patch.h"
#include "engine/rom_expand.h"
#include "engine/rom_file.h"
#include "floors.h"

extern char** environ;
extern std::string bench_last_box_text;

namespace {

constexpr uint64_t KiB = 1024;
constexpr uint64_t MiB = 1024 * KiB;
constexpr double MEMORY_GROWTH_LIMIT_KIB = 1024;

// One line of the closing table.
struct result_row {
  std::string name;
  double engine_ms;
  double floor_ms;
  double target;
};
std::vector<result_row> result_rows;

struct memory_row {
  std::string name;
  long peak_kib;
};
std::vector<memory_row> memory_rows;

// An operation and its floor. prepare runs untimed before each side, to put
// the files back as the operation expects them.
struct paired_case {
  std::string name;
  double target;
  int iterations;
  std::function<void()> prepare;
  std::function<bool()> engine;  // false when the result was wrong
  std::function<void()> floor;
};

double seconds_of(const std::function<void()>& run) {
  auto start = std::chrono::steady_clock::now();
  run();
  std::chrono::duration<double> spent =
      std::chrono::steady_clock::now() - start;
  return spent.count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle]
                           : (values[middle - 1] + values[middle]) / 2;
}

// Times the engine and the floor in turns, swapping which goes first, so
// both see the same moment of a noisy machine.
void run_paired(benchmark::State& state, const paired_case& c) {
  std::vector<double> engine_times, floor_times;
  bool engine_first = true;
  for (auto _ : state) {
    bool ok = true;
    double engine_time = 0, floor_time = 0;
    auto time_engine = [&] {
      c.prepare();
      engine_time = seconds_of([&] { ok = c.engine(); });
    };
    auto time_floor = [&] {
      c.prepare();
      floor_time = seconds_of(c.floor);
    };
    if (engine_first) {
      time_engine();
      time_floor();
    } else {
      time_floor();
      time_engine();
    }
    engine_first = !engine_first;
    if (!ok) {
      state.SkipWithError("the engine's result was not the expected one");
      return;
    }
    engine_times.push_back(engine_time);
    floor_times.push_back(floor_time);
    state.SetIterationTime(engine_time);
  }
  double engine_ms = median(engine_times) * 1e3;
  double floor_ms = median(floor_times) * 1e3;
  state.counters["engine_ms"] = engine_ms;
  state.counters["floor_ms"] = floor_ms;
  state.counters["ratio"] = engine_ms / floor_ms;
  state.counters["target"] = c.target;
  result_rows.push_back({c.name, engine_ms, floor_ms, c.target});
}

void register_paired(const paired_case& c) {
  benchmark::RegisterBenchmark(
      c.name.c_str(), [c](benchmark::State& state) { run_paired(state, c); })
      ->UseManualTime()
      ->Iterations(c.iterations)
      ->Unit(benchmark::kMillisecond);
}

std::string hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX",
                static_cast<unsigned long long>(value));
  return text;
}

std::string size_name(uint64_t bytes) {
  if (bytes % MiB == 0) return std::to_string(bytes / MiB) + "MiB";
  return std::to_string(bytes / KiB) + "KiB";
}

void nothing() {}

void restore_rom(const std::string& pristine, const std::string& rom) {
  floor_copy(pristine, rom);
  std::remove(backup_path_for(rom).c_str());
}

bool run_command(const std::string& rom, const std::string& patch) {
  rom_path = rom;
  patch_path = patch;
  bench_last_box_text.clear();
  run_patch_command();
  return bench_last_box_text == MSG_DONE.text;
}

// Runs program with args, its output thrown away; true when it exits 0.
bool run_process(const std::string& program,
                 const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null",
                                   O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null",
                                   O_WRONLY, 0);
  pid_t child;
  int failed = posix_spawn(&child, program.c_str(), &actions, nullptr,
                           argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) return false;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The ROM image a 6 MiB layout's passes run over, with patches of three
// sizes spread over all of it.
void register_engine_cases(const std::string& folder) {
  const std::string rom6 = folder + "/pass.smc";
  write_rom_image(rom6, 0x600200);
  for (uint64_t patch_size : {64 * KiB, 1 * MiB, 4 * MiB}) {
    const std::string patch =
        folder + "/pass_" + size_name(patch_size) + ".ips";
    patch_plan plan = write_patch(patch, {patch_size, 0x200, 0x600200, 1});
    for (bool write : {false, true}) {
      register_paired({std::string(write ? "write_pass/" : "dry_pass/") +
                           size_name(patch_size),
                       2.0, write ? 31 : 101, nothing,
                       [=] {
                         return apply_ips_patch(rom6, patch, write) ==
                                plan.largest_offset;
                       },
                       [=] { floor_patch_pass(rom6, patch, plan, write); }});
    }
  }

  const std::string rom3 = folder + "/measure.smc";
  write_rom_image(rom3, 0x300200);
  for (const std::string& rom : {rom3, rom6}) {
    const int32_t length = rom == rom3 ? 0x300200 : 0x600200;
    register_paired({"measure_file_size/" + hex(length), 1.5, 101, nothing,
                     [=] { return measure_file_size(rom) == length; },
                     [=] { floor_read(rom); }});
  }

  const std::string backup = backup_path_for(rom6);
  register_paired({"make_backup/0x600200", 1.5, 31,
                   [=] {
                     std::remove(backup.c_str());
                     std::remove((backup + ".tmp").c_str());
                   },
                   [=] { return make_backup(rom6) == BACKUP_MADE; },
                   [=] { floor_copy(rom6, backup); }});

  const std::string grown = folder + "/grown.smc";
  write_rom_image(grown, 0x300200);
  for (uint32_t target : {0x400200u, 0x600200u}) {
    const bool exhirom = target == 0x600200;
    register_paired({"expand_rom/0x300200_to_" + hex(target), 1.5, 31,
                     [=] { truncate(grown.c_str(), 0x300200); },
                     [=] {
                       return expand_rom(grown, target - 0x300200, exhirom) ==
                              EXPAND_DONE;
                     },
                     [=] { floor_append(grown, target - 0x300200, exhirom); }});
  }
}

// The command from its dry pass to its write pass: the ROM grows from
// 0x300200 to 0x600200 under a 1 MiB patch.
const patch_shape GROWING_PATCH{1 * MiB, 0x200, 0x600200, 7};

void register_command_cases(const std::string& folder) {
  const std::string pristine = folder + "/command_pristine.smc";
  const std::string rom = folder + "/command.smc";
  const std::string patch = folder + "/command.ips";
  write_rom_image(pristine, 0x300200);
  patch_plan plan = write_patch(patch, GROWING_PATCH);
  register_paired(
      {"whole_command/1MiB_patch_0x300200_to_0x600200", 2.0, 21,
       [=] { restore_rom(pristine, rom); },
       [=] { return run_command(rom, patch); },
       [=] { floor_whole_command(rom, patch, plan, 0x300200, 0x600200); }});

  // How the cost grows with the result: ROMs of 64 KiB to 16 MiB, each under
  // a patch of a quarter of its length spread over all of it.
  for (uint64_t length : {64 * KiB, 256 * KiB, 1 * MiB, 4 * MiB, 16 * MiB}) {
    const std::string name = size_name(length);
    const std::string scaled_pristine = folder + "/scaled_pristine_" + name;
    const std::string scaled_rom = folder + "/scaled_" + name + ".smc";
    const std::string scaled_patch = folder + "/scaled_" + name + ".ips";
    write_rom_image(scaled_pristine, length);
    patch_plan scaled_plan = write_patch(
        scaled_patch, {length / 4, 0, static_cast<uint32_t>(length), 3});
    // The command grows a ROM of 4 MiB of bytes to 0x400200 (the patch
    // reaches past 0x300200); the floor appends the same bytes.
    uint64_t grown = length == 4 * MiB ? 0x400200 : length;
    register_paired({"whole_command_scaling/" + name, 2.0,
                     length >= 16 * MiB ? 7 : 15,
                     [=] { restore_rom(scaled_pristine, scaled_rom); },
                     [=] { return run_command(scaled_rom, scaled_patch); },
                     [=] {
                       floor_whole_command(scaled_rom, scaled_patch,
                                           scaled_plan, length, grown);
                     }});
  }

  // The terminal front end as a whole process against a floor process.
  const std::string process_rom = folder + "/process.smc";
  auto shape_args = [=](const patch_shape& s) {
    return std::vector<std::string>{process_rom,
                                    patch,
                                    std::to_string(s.data_bytes),
                                    std::to_string(s.first),
                                    std::to_string(s.end),
                                    std::to_string(s.seed),
                                    std::to_string(0x300200),
                                    std::to_string(0x600200)};
  };
  register_paired(
      {"dovrel_process/--backup_0x300200_to_0x600200", 3.0, 21,
       [=] { restore_rom(pristine, process_rom); },
       [=] {
         return run_process(DOVREL_BINARY, {"--backup", process_rom, patch});
       },
       [=] {
         if (!run_process(FLOOR_PROCESS_BINARY, shape_args(GROWING_PATCH)))
           throw std::runtime_error("the floor process failed");
       }});
}

// The peak resident size of this process so far, from the kernel.
long peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// In a fresh process: the whole command on the given files, then an
// expansion of another file, and the peak resident size printed.
int peak_memory_child(const std::string& rom, const std::string& patch,
                      const std::string& grow, uint32_t added) {
  if (!run_command(rom, patch)) return 1;
  if (expand_rom(grow, added, false) != EXPAND_DONE) return 1;
  std::printf("%ld\n", peak_resident_kib());
  return 0;
}

std::string self_path() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length < 0) return "";
  path[length] = 0;
  return path;
}

long peak_of_child(const std::string& rom, const std::string& patch,
                   const std::string& grow, uint32_t added) {
  std::string command = "'" + self_path() + "' --peak-memory-child '" + rom +
                        "' '" + patch + "' '" + grow + "' " +
                        std::to_string(added);
  std::FILE* child = popen(command.c_str(), "r");
  if (!child) return -1;
  long peak = -1;
  if (std::fscanf(child, "%ld", &peak) != 1) peak = -1;
  if (pclose(child) != 0) return -1;
  return peak;
}

// Peak memory must not grow with the ROM or the patch: a 64 KiB run and a
// 16 MiB run, each in its own process.
void register_memory_case(const std::string& folder) {
  benchmark::RegisterBenchmark(
      "peak_memory/64KiB_vs_16MiB",
      [folder](benchmark::State& state) {
        long peaks[2] = {0, 0};
        for (auto _ : state) {
          int i = 0;
          for (uint64_t length : {64 * KiB, 16 * MiB}) {
            const std::string name = folder + "/memory_" + size_name(length);
            write_rom_image(name + ".smc", length);
            write_patch(name + ".ips",
                        {length / 2, 0, static_cast<uint32_t>(length), 5});
            std::remove((name + ".grown").c_str());
            auto added =
                static_cast<uint32_t>(std::min<uint64_t>(length, EXPAND_LIMIT));
            peaks[i++] = peak_of_child(name + ".smc", name + ".ips",
                                       name + ".grown", added);
          }
        }
        if (peaks[0] < 0 || peaks[1] < 0)
          return state.SkipWithError("a memory run failed");
        state.counters["peak_64KiB_KiB"] = peaks[0];
        state.counters["peak_16MiB_KiB"] = peaks[1];
        state.counters["growth_KiB"] = peaks[1] - peaks[0];
        memory_rows.push_back({"64 KiB ROM, 32 KiB of patch data", peaks[0]});
        memory_rows.push_back({"16 MiB ROM, 8 MiB of patch data", peaks[1]});
      })
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

void print_table() {
  if (result_rows.empty() && memory_rows.empty()) return;
  std::printf("\n| case | engine ms | floor ms | ratio | target | met |\n");
  std::printf("|---|---:|---:|---:|---:|---|\n");
  for (const result_row& row : result_rows) {
    double ratio = row.engine_ms / row.floor_ms;
    std::printf("| %s | %.3f | %.3f | %.2f | %.1f | %s |\n", row.name.c_str(),
                row.engine_ms, row.floor_ms, ratio, row.target,
                ratio <= row.target ? "yes" : "NO");
  }
  if (memory_rows.size() == 2) {
    long growth = memory_rows[1].peak_kib - memory_rows[0].peak_kib;
    std::printf("\n| peak memory run | peak resident KiB |\n|---|---:|\n");
    for (const memory_row& row : memory_rows)
      std::printf("| %s | %ld |\n", row.name.c_str(), row.peak_kib);
    std::printf("\ngrowth %ld KiB (target: at most %.0f KiB): %s\n", growth,
                MEMORY_GROWTH_LIMIT_KIB,
                growth <= MEMORY_GROWTH_LIMIT_KIB ? "met" : "NOT met");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "--peak-memory-child") == 0)
    return peak_memory_child(argv[2], argv[3], argv[4],
                             static_cast<uint32_t>(std::stoul(argv[5])));

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  const std::string folder = make_scratch_folder();
  std::printf("scratch folder: %s\n", folder.c_str());
  register_engine_cases(folder);
  register_command_cases(folder);
  register_memory_case(folder);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  remove_scratch_folder(folder);
  print_table();
  return 0;
}
