// CPU time of one game detection pass over 500 processes: reading a /proc
// folder of 500 process entries (executable links and command lines, in the
// temporary folder) and matching them against the built-in rules, and the
// matching alone. A pass over the machine's real /proc is shown beside it.
// Run by hand:  bench/session_games_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "os/processes.h"
#include "session/activity.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;
constexpr int kProcesses = 500;

// 500 processes of which every tenth runs under a compatibility layer with a
// Windows path as its first argument; none is a known game.
struct FakeProc {
  fs::path root;
  FakeProc() {
    root = fs::temp_directory_path() / ("lumeko-games-bench-" + std::to_string(::getpid()));
    fs::create_directories(root);
    std::ofstream(root / "stat") << "btime 1700000000\n";
    for (int i = 0; i < kProcesses; ++i) {
      const fs::path dir = root / std::to_string(1000 + i);
      fs::create_directories(dir);
      std::string exe = "/usr/lib/program-" + std::to_string(i) + "/bin/worker";
      std::string cmdline = exe + '\0' + "--option=" + std::to_string(i) + '\0' + "more" + '\0';
      if (i % 10 == 0) {
        exe = "/usr/bin/wine64-preloader";
        cmdline =
            "C:\\Program Files\\Tool " + std::to_string(i) + "\\tool.exe" + '\0' + "/x" + '\0';
        cmdline = exe + '\0' + cmdline;
      }
      fs::create_symlink(exe, dir / "exe");
      std::ofstream(dir / "cmdline", std::ios::binary) << cmdline;
    }
  }
  ~FakeProc() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

void BM_DetectionPass500Processes(benchmark::State& state) {
  FakeProc proc;
  const std::vector<Rule> rules = detectable_rules(builtin_rules());
  std::size_t listed = 0;
  for (auto _ : state) {
    const auto list = os::list_processes({proc.root});
    listed = list.size();
    benchmark::DoNotOptimize(find_running_game(rules, list));
  }
  state.counters["processes"] = double(listed);
}
BENCHMARK(BM_DetectionPass500Processes)->Unit(benchmark::kMicrosecond);

void BM_Matching500Processes(benchmark::State& state) {
  FakeProc proc;
  const std::vector<Rule> rules = detectable_rules(builtin_rules());
  const auto list = os::list_processes({proc.root});
  for (auto _ : state)
    benchmark::DoNotOptimize(find_running_game(rules, list));
  state.counters["processes"] = double(list.size());
}
BENCHMARK(BM_Matching500Processes)->Unit(benchmark::kMicrosecond);

void BM_DetectionPassRealProc(benchmark::State& state) {
  const std::vector<Rule> rules = detectable_rules(builtin_rules());
  std::size_t listed = 0;
  for (auto _ : state) {
    const auto list = os::list_processes();
    listed = list.size();
    benchmark::DoNotOptimize(find_running_game(rules, list));
  }
  state.counters["processes"] = double(listed);
}
BENCHMARK(BM_DetectionPassRealProc)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lumeko

BENCHMARK_MAIN();
