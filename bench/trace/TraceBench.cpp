// Cost of a trace line and of a scope tracer, with tracing off and on, and
// of one write(2) of the bytes of such a line, the floor under a written
// line. Lines go to files in a private temporary folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "FcoeAgent/TovDebug.h"
#include "FcoeAgent/TovTraceScope.h"

namespace {

namespace fs = std::filesystem;

// Set up once: a private temporary folder and key store for the process.
const fs::path& BenchFolder() {
  static const fs::path folder = [] {
    std::random_device rd;
    fs::path path = fs::temp_directory_path() / ("fcoeagent-bench-" + std::to_string(rd()));
    fs::create_directories(path);
    ::setenv("TMPDIR", path.c_str(), 1);
    ::setenv("TOV_REGISTRY", (path / "registry.db").c_str(), 1);
    return path;
  }();
  return folder;
}

struct FolderCleanup {
  ~FolderCleanup() {
    std::error_code ec;
    fs::remove_all(BenchFolder(), ec);
  }
};

void BM_PrintOff(benchmark::State& state) {
  BenchFolder();
  CTovDebug trace;  // never configured
  for (auto _ : state) trace.Print(L"CHBAAPIInt::GetAdapterHandle %d %s", 7, L"eth2");
}
BENCHMARK(BM_PrintOff);

void BM_PrintOn(benchmark::State& state) {
  BenchFolder();
  CTovDebug trace;
  if (trace.Configure(L"BENCH", L"print.txt", 3, 0, 0, L"") != 0) {
    state.SkipWithError("trace could not be configured");
    return;
  }
  for (auto _ : state) trace.Print(L"CHBAAPIInt::GetAdapterHandle %d %s", 7, L"eth2");
}
BENCHMARK(BM_PrintOn);

// One write(2) per line of the bytes BM_PrintOn writes per line.
void BM_WriteOfALine(benchmark::State& state) {
  BenchFolder();
  std::string strLine;
  {
    CTovDebug trace;
    if (trace.Configure(L"BENCH", L"line.txt", 3, 0, 0, L"") != 0) {
      state.SkipWithError("trace could not be configured");
      return;
    }
    trace.Print(L"CHBAAPIInt::GetAdapterHandle %d %s", 7, L"eth2");
  }
  std::getline(std::ifstream(BenchFolder() / "line.txt"), strLine);
  strLine += '\n';
  const int fd = ::open((BenchFolder() / "write.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    state.SkipWithError("cannot open the file");
    return;
  }
  for (auto _ : state) {
    if (::write(fd, strLine.data(), strLine.size()) != static_cast<ssize_t>(strLine.size())) {
      state.SkipWithError("write failed");
      break;
    }
  }
  ::close(fd);
  state.counters["line_bytes"] = static_cast<double>(strLine.size());
}
BENCHMARK(BM_WriteOfALine);

void RunScopes(benchmark::State& state) {
  for (auto _ : state) {
    bool bResult = true;
    CTovTraceScope scope(L"CTovFcoeHBA::GetHBARecord", &bResult);
    benchmark::DoNotOptimize(bResult);
  }
}

// The scope tracer always reports to the process's trace object, so the
// cases run in registration order: before it is configured (a scope counts
// the tier and keeps its name), once configured off (the agent with
// tracing off: a scope does nothing) and on.
void BM_ScopeUnconfigured(benchmark::State& state) {
  if (g_TovDebug.IsConfigured() || g_TovDebug.IsSilent()) {
    state.SkipWithError("the process trace is already configured");
    return;
  }
  RunScopes(state);
}
BENCHMARK(BM_ScopeUnconfigured);

void BM_ScopeOff(benchmark::State& state) {
  if (g_TovDebug.IsConfigured()) {
    state.SkipWithError("the process trace is already on");
    return;
  }
  g_TovDebug.Configure(L"BENCH", L"scope.txt", 0, 0, 0, L"");  // level 0: off from now on
  RunScopes(state);
}
BENCHMARK(BM_ScopeOff);

void BM_ScopeOn(benchmark::State& state) {
  BenchFolder();
  if (!g_TovDebug.IsConfigured() && g_TovDebug.Configure(L"BENCH", L"scope.txt", 3, 0, 0, L"") != 0) {
    state.SkipWithError("trace could not be configured");
    return;
  }
  RunScopes(state);
}
BENCHMARK(BM_ScopeOn);

}  // namespace

int main(int argc, char** argv) {
  FolderCleanup cleanup;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
