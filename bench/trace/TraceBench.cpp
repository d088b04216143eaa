// Cost of a trace line and of a scope tracer, with tracing off and on.
// Lines go to a file in a private temporary folder (each line is flushed).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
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

void RunScopes(benchmark::State& state) {
  for (auto _ : state) {
    bool bResult = true;
    CTovTraceScope scope(L"CTovFcoeHBA::GetHBARecord", &bResult);
    benchmark::DoNotOptimize(bResult);
  }
}

// The scope tracer always reports to the process's trace object; the "off"
// case must run before the "on" case configures it (registration order).
void BM_ScopeOff(benchmark::State& state) {
  if (g_TovDebug.IsConfigured()) {
    state.SkipWithError("the process trace is already on");
    return;
  }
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
