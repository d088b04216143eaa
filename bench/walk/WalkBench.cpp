// A walk of the seven enumerations over every adapter, as a management host
// makes it, timed with the agent loaded through dlopen. One process measures
// one machine (the topology given by KAVELHAPI_TOPOLOGY) with the tracing
// the key store asks for; run_walk_bench.sh runs each case in a fresh
// process and prints the tables.
//
// Three kinds of walk:
//   first  the very first walk: HBA objects are created and adapters opened
//   cold   every cached value has expired (the walk starts 20 ms after the
//          previous one, the cache keeps timed values for 10 ms)
//   warm   walks back to back; what is still younger than 10 ms comes from
//          the cache
// Options besides Google Benchmark's: --cold_walks=N (default 20),
// --label=TEXT, --summary=FILE, --calls=FILE (tab-separated rows appended),
// --trace_file=PATH (the agent's trace file, for its growth per walk).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "bench/walk/WalkHost.h"

namespace fcoebench {
namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  int nColdWalks = 20;
  std::string strLabel = "walk";
  std::string strSummary;
  std::string strCalls;
  std::string strTraceFile;
};

// What one kind of walk measured: the last run Google Benchmark made of it.
struct WalkFigures {
  unsigned long long ullWalks = 0;
  double dMsPerWalk = 0.0;
  std::vector<std::pair<std::string, unsigned long long>> vecCalls;
  WalkOutcome outcome;  // of the last walk
  double dTraceKiBPerWalk = 0.0;
};

CWalkHost g_host;
Options g_options;
std::map<std::string, WalkFigures> g_mapFigures;

unsigned long long TraceBytes() {
  std::error_code ec;
  if (g_options.strTraceFile.empty()) return 0;
  const auto ullSize = std::filesystem::file_size(g_options.strTraceFile, ec);
  return ec ? 0 : ullSize;
}

unsigned long long TotalCalls(const std::vector<std::pair<std::string, unsigned long long>>& vecCalls) {
  unsigned long long ullTotal = 0;
  for (const auto& [strName, ullCalls] : vecCalls) ullTotal += ullCalls;
  return ullTotal;
}

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Counters are read after the loop, so they cover exactly this run's walks
// (plus nothing else: the pause between cold walks calls no one).
void Finish(benchmark::State& state, const char* pszKind, double dTotalMs, const WalkOutcome& outcome,
            unsigned long long ullTraceStart) {
  WalkFigures figures;
  figures.ullWalks = state.iterations();
  const double dWalks = static_cast<double>(figures.ullWalks);
  figures.dMsPerWalk = dTotalMs / dWalks;
  figures.vecCalls = g_host.VendorCounters();
  figures.outcome = outcome;
  figures.dTraceKiBPerWalk = static_cast<double>(TraceBytes() - ullTraceStart) / 1024.0 / dWalks;
  state.counters["vendor_calls"] =
      benchmark::Counter(static_cast<double>(TotalCalls(figures.vecCalls)), benchmark::Counter::kAvgIterations);
  for (size_t i = 0; i < kEnumerationCount; ++i) {
    state.counters[kEnumerationNames[i]] = static_cast<double>(outcome.anRecords[i]);
  }
  state.counters["failed"] = outcome.nFailedCalls;
  state.counters["trace_KiB"] = figures.dTraceKiBPerWalk;
  state.counters["peak_MiB"] = static_cast<double>(ReadMemoryUse().ullPeakKiB) / 1024.0;
  g_mapFigures[pszKind] = std::move(figures);
}

void BM_ColdWalk(benchmark::State& state) {
  // Let whatever an earlier run cached expire before counting starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  g_host.ResetVendorCounters();
  const unsigned long long ullTraceStart = TraceBytes();
  WalkOutcome outcome;
  double dTotalMs = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    outcome = g_host.Walk();
    const double dMs = MsSince(start);
    dTotalMs += dMs;
    state.SetIterationTime(dMs / 1000.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Finish(state, "cold", dTotalMs, outcome, ullTraceStart);
}

void BM_WarmWalk(benchmark::State& state) {
  g_host.Walk();  // fills the cache; the first timed walk follows at once
  g_host.ResetVendorCounters();
  const unsigned long long ullTraceStart = TraceBytes();
  WalkOutcome outcome;
  double dTotalMs = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    outcome = g_host.Walk();
    const double dMs = MsSince(start);
    dTotalMs += dMs;
    state.SetIterationTime(dMs / 1000.0);
  }
  Finish(state, "warm", dTotalMs, outcome, ullTraceStart);
}

void FirstWalk() {
  g_host.ResetVendorCounters();
  const unsigned long long ullTraceStart = TraceBytes();
  const auto start = Clock::now();
  WalkFigures figures;
  figures.outcome = g_host.Walk();
  figures.dMsPerWalk = MsSince(start);
  figures.ullWalks = 1;
  figures.vecCalls = g_host.VendorCounters();
  figures.dTraceKiBPerWalk = static_cast<double>(TraceBytes() - ullTraceStart) / 1024.0;
  g_mapFigures["first"] = std::move(figures);
}

std::string Records(const WalkOutcome& outcome) {
  std::string strText;
  for (size_t i = 0; i < kEnumerationCount; ++i) {
    strText += (i == 0 ? "" : "/") + std::to_string(outcome.anRecords[i]);
  }
  return strText;
}

// Rows: label, kind, walks, ms/walk, vendor calls/walk, records per kind
// (HBAs/fabrics/ports/targets/VLANs/LUNs/statistics), failed enumerations
// per walk, trace KiB/walk, core agent ms/walk, RSS after load and peak RSS
// in KiB.
void WriteSummary(double dCoreMsPerWalk, const MemoryUse& loaded) {
  const MemoryUse peak = ReadMemoryUse();
  std::FILE* pSummary = g_options.strSummary.empty() ? nullptr : std::fopen(g_options.strSummary.c_str(), "a");
  std::FILE* pCalls = g_options.strCalls.empty() ? nullptr : std::fopen(g_options.strCalls.c_str(), "a");
  std::printf("\n%-22s %-5s %6s %10s %12s %-28s %6s %10s %9s %9s %9s\n", "case", "walk", "walks", "ms/walk",
              "calls/walk", "records H/F/P/T/V/L/S", "failed", "traceKiB/w", "coreMs/w", "rssKiB", "peakKiB");
  for (const char* pszKind : {"first", "cold", "warm"}) {
    const auto it = g_mapFigures.find(pszKind);
    if (it == g_mapFigures.end()) continue;
    const WalkFigures& f = it->second;
    const double dWalks = static_cast<double>(f.ullWalks);
    const double dCalls = static_cast<double>(TotalCalls(f.vecCalls)) / dWalks;
    const std::string strRecords = Records(f.outcome);
    std::printf("%-22s %-5s %6llu %10.3f %12.1f %-28s %6u %10.1f %9.3f %9llu %9llu\n", g_options.strLabel.c_str(),
                pszKind, f.ullWalks, f.dMsPerWalk, dCalls, strRecords.c_str(), f.outcome.nFailedCalls,
                f.dTraceKiBPerWalk, dCoreMsPerWalk, loaded.ullCurrentKiB, peak.ullPeakKiB);
    if (pSummary != nullptr) {
      std::fprintf(pSummary, "%s\t%s\t%llu\t%.3f\t%.1f\t%s\t%u\t%.1f\t%.3f\t%llu\t%llu\n", g_options.strLabel.c_str(),
                   pszKind, f.ullWalks, f.dMsPerWalk, dCalls, strRecords.c_str(), f.outcome.nFailedCalls,
                   f.dTraceKiBPerWalk, dCoreMsPerWalk, loaded.ullCurrentKiB, peak.ullPeakKiB);
    }
    for (const auto& [strFunction, ullCalls] : f.vecCalls) {
      if (pCalls != nullptr) {
        std::fprintf(pCalls, "%s\t%s\t%s\t%.2f\n", g_options.strLabel.c_str(), pszKind, strFunction.c_str(),
                     static_cast<double>(ullCalls) / dWalks);
      }
    }
  }
  if (pSummary != nullptr) std::fclose(pSummary);
  if (pCalls != nullptr) std::fclose(pCalls);
}

// Takes the options Google Benchmark left; false on one it does not know.
bool ParseOptions(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string strArg = argv[i];
    const auto nEquals = strArg.find('=');
    const std::string strName = strArg.substr(0, nEquals);
    const std::string strValue = nEquals == std::string::npos ? "" : strArg.substr(nEquals + 1);
    if (strName == "--cold_walks") {
      g_options.nColdWalks = std::max(1, std::atoi(strValue.c_str()));
    } else if (strName == "--label") {
      g_options.strLabel = strValue;
    } else if (strName == "--summary") {
      g_options.strSummary = strValue;
    } else if (strName == "--calls") {
      g_options.strCalls = strValue;
    } else if (strName == "--trace_file") {
      g_options.strTraceFile = strValue;
    } else {
      std::fprintf(stderr, "walk_bench: unknown option %s\n", strArg.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace fcoebench

int main(int argc, char** argv) {
  using namespace fcoebench;
  benchmark::Initialize(&argc, argv);
  if (!ParseOptions(argc, argv)) return 2;
  std::string strError;
  if (!g_host.Load(FCOEAGENT_WALK_AGENT, FCOEAGENT_WALK_COREAGENT, strError)) {
    std::fprintf(stderr, "walk_bench: %s\n", strError.c_str());
    return 1;
  }
  const MemoryUse loaded = ReadMemoryUse();
  FirstWalk();
  benchmark::RegisterBenchmark("walk/cold", BM_ColdWalk)
      ->Iterations(g_options.nColdWalks)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("walk/warm", BM_WarmWalk)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  // The core agent's share: it reads the topology file on every call.
  const double dCoreMsPerWalk = g_host.CoreAgentMsPerEnumeration(5) * kEnumerationCount;
  WriteSummary(dCoreMsPerWalk, loaded);
  benchmark::Shutdown();
  return 0;
}
