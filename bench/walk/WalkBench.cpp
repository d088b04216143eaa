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
// --trace_file=PATH (the agent's trace file, for its growth per walk),
// --expect=NxVxTxL (the generated machine: record counts are checked),
// --floor: also both floors: the check that the fair floor's records
//   (FairFloor.h) equal the agent's, field by field, then rounds of three
//   cold walks, the agent's, the fair floor's and the bare floor's
//   (FloorWalk.h), in an order that rotates from round to round (kinds
//   "paired", "fair" and "floor"); the ratios agent / fair floor of wall
//   and CPU time are taken per round and their medians reported, so that
//   they hold however busy the machine is. Records that differ: no ratio.
//   --series=TEXT names the series in the rows; --fair_summary=FILE and
//   --fair_calls=FILE get tab-separated rows appended.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "bench/walk/FairComparison.h"
#include "bench/walk/FloorWalk.h"
#include "bench/walk/TopologyGenerator.h"
#include "bench/walk/WalkHost.h"

namespace fcoebench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kColdPause = std::chrono::milliseconds(20);  // twice the cache period

struct Options {
  int nColdWalks = 20;
  std::string strLabel = "walk";
  std::string strSummary;
  std::string strCalls;
  std::string strTraceFile;
  std::optional<TopologySize> expected;
  bool bFloor = false;
  std::string strSeries = "-";
  std::string strFairSummary;
  std::string strFairCalls;
};

// What one kind of walk measured: the last run Google Benchmark made of it.
struct WalkFigures {
  unsigned long long ullWalks = 0;
  double dTotalMs = 0.0;
  std::array<double, kEnumerationCount> adTotalMs{};
  WalkOutcome last;
  std::vector<std::pair<std::string, unsigned long long>> vecCalls;
  unsigned long long ullTraceBytes = 0;
  bool bRecordsCounted = true;  // false for the rounds: their check compared every record

  double PerWalk(double dValue) const { return dValue / static_cast<double>(std::max(1ull, ullWalks)); }
};

CWalkHost g_host;
CFloorWalk g_floor;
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

// Counts one timed walk into the figures and returns its milliseconds.
double TimedWalk(WalkFigures& figures) {
  const auto start = Clock::now();
  figures.last = g_host.Walk();
  const double dMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  ++figures.ullWalks;
  figures.dTotalMs += dMs;
  for (size_t i = 0; i < kEnumerationCount; ++i) figures.adTotalMs[i] += figures.last.adMs[i];
  return dMs;
}

// Vendor counters were reset before the walks and are read after them, so
// they cover exactly these walks (the pauses between cold walks call no one).
void Finish(benchmark::State& state, const char* pszKind, WalkFigures& figures, unsigned long long ullTraceStart) {
  figures.vecCalls = g_host.VendorCounters();
  figures.ullTraceBytes = TraceBytes() - ullTraceStart;
  state.counters["vendor_calls"] = figures.PerWalk(static_cast<double>(TotalCalls(figures.vecCalls)));
  for (size_t i = 0; i < kEnumerationCount; ++i) {
    state.counters[kEnumerationNames[i]] = static_cast<double>(figures.last.anRecords[i]);
  }
  state.counters["failed"] = figures.last.nFailedCalls;
  state.counters["trace_KiB"] = figures.PerWalk(static_cast<double>(figures.ullTraceBytes) / 1024.0);
  state.counters["peak_MiB"] = static_cast<double>(ReadMemoryUse().ullPeakKiB) / 1024.0;
  g_mapFigures[pszKind] = std::move(figures);
}

void BM_ColdWalk(benchmark::State& state) {
  std::this_thread::sleep_for(kColdPause);  // whatever an earlier run cached expires
  g_host.ResetVendorCounters();
  const unsigned long long ullTraceStart = TraceBytes();
  WalkFigures figures;
  for (auto _ : state) {
    state.SetIterationTime(TimedWalk(figures) / 1000.0);
    std::this_thread::sleep_for(kColdPause);
  }
  Finish(state, "cold", figures, ullTraceStart);
}

void BM_WarmWalk(benchmark::State& state) {
  g_host.Walk();  // fills the cache; the first timed walk follows at once
  g_host.ResetVendorCounters();
  const unsigned long long ullTraceStart = TraceBytes();
  WalkFigures figures;
  for (auto _ : state) state.SetIterationTime(TimedWalk(figures) / 1000.0);
  Finish(state, "warm", figures, ullTraceStart);
}

// One timed walk of a round: wall and CPU milliseconds.
struct RoundTime {
  double dWallMs = 0.0;
  double dCpuMs = 0.0;
};

template <typename Walk>
RoundTime TimeWalk(Walk&& walk) {
  std::this_thread::sleep_for(kColdPause);  // the agent's cache expires
  const std::clock_t cpuStart = std::clock();
  const auto start = Clock::now();
  walk();
  const auto end = Clock::now();
  const std::clock_t cpuEnd = std::clock();
  return {std::chrono::duration<double, std::milli>(end - start).count(),
          1000.0 * static_cast<double>(cpuEnd - cpuStart) / CLOCKS_PER_SEC};
}

double Median(std::vector<double> vecValues) {
  if (vecValues.empty()) return 0.0;
  std::sort(vecValues.begin(), vecValues.end());
  const size_t n = vecValues.size();
  return n % 2 == 1 ? vecValues[n / 2] : (vecValues[n / 2 - 1] + vecValues[n / 2]) / 2.0;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string strOne;
  in >> strOne;
  return strOne.empty() ? "?" : strOne;
}

unsigned long long Total(const CallCounts& calls) {
  unsigned long long ullTotal = 0;
  for (const auto& [strFunction, ullCalls] : calls) ullTotal += ullCalls;
  return ullTotal;
}

// What the rounds measured, by walker: agent, fair floor, bare floor.
struct Rounds {
  std::array<std::vector<RoundTime>, 3> times;
  CallCounts agentCalls;
  CallCounts fairCalls;
};

void FillFigures(const std::vector<RoundTime>& vecTimes, WalkFigures& figures) {
  for (const RoundTime& t : vecTimes) figures.dTotalMs += t.dWallMs;
  figures.ullWalks = vecTimes.size();
  figures.bRecordsCounted = false;
}

// The rows of the fair comparison: label, series, rounds, median ms of the
// agent, the fair floor and the bare floor, median ratios agent / fair
// floor of wall and CPU time, LUNs, vendor calls per walk of the agent and
// the fair floor, load average before and after, check.
void WriteFairRow(const Rounds& rounds, size_t nLUNs, const std::string& strLoadBefore, bool bEqual) {
  std::vector<double> vecWall;
  std::vector<double> vecCpu;
  std::array<std::vector<double>, 3> aMs;
  for (size_t r = 0; r < rounds.times[0].size(); ++r) {
    vecWall.push_back(rounds.times[0][r].dWallMs / std::max(1e-9, rounds.times[1][r].dWallMs));
    vecCpu.push_back(rounds.times[0][r].dCpuMs / std::max(1e-9, rounds.times[1][r].dCpuMs));
    for (size_t k = 0; k < 3; ++k) aMs[k].push_back(rounds.times[k][r].dWallMs);
  }
  const double dRounds = static_cast<double>(std::max<size_t>(1, rounds.times[0].size()));
  char szRow[512];
  std::snprintf(szRow, sizeof szRow, "%s\t%s\t%zu\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%zu\t%.0f\t%.0f\t%s\t%s\t%s\n",
                g_options.strLabel.c_str(), g_options.strSeries.c_str(), rounds.times[0].size(), Median(aMs[0]),
                Median(aMs[1]), Median(aMs[2]), bEqual ? Median(vecWall) : 0.0, bEqual ? Median(vecCpu) : 0.0, nLUNs,
                static_cast<double>(Total(rounds.agentCalls)) / dRounds,
                static_cast<double>(Total(rounds.fairCalls)) / dRounds, strLoadBefore.c_str(), LoadAverage().c_str(),
                bEqual ? "equal" : "DIFFER");
  std::printf("fair: %s", szRow);
  if (g_options.strFairSummary.empty()) return;
  if (std::FILE* pFile = std::fopen(g_options.strFairSummary.c_str(), "a")) {
    std::fputs(szRow, pFile);
    std::fclose(pFile);
  }
}

// The check, then the rounds (see --floor above). False when the records
// differ: no ratio is taken then.
bool FairRounds(CFairComparison& comparison) {
  const std::string strLoadBefore = LoadAverage();
  Rounds rounds;
  if (!comparison.Check(stdout)) {
    std::printf("the fair floor's records differ from the agent's: no ratio\n");
    WriteFairRow(rounds, comparison.LUNs(), strLoadBefore, false);
    return false;
  }
  const std::array<std::function<void()>, 3> aWalks = {[&] { comparison.AgentWalk(rounds.agentCalls); },
                                                       [&] { comparison.FloorWalk(rounds.fairCalls); },
                                                       [&] { g_floor.Walk(); }};
  for (int r = 0; r < g_options.nColdWalks; ++r) {
    std::array<RoundTime, 3> aTimes;
    for (size_t i = 0; i < 3; ++i) {
      const size_t k = (static_cast<size_t>(r) + i) % 3;
      aTimes[k] = TimeWalk(aWalks[k]);
    }
    for (size_t k = 0; k < 3; ++k) rounds.times[k].push_back(aTimes[k]);
  }
  WriteFairRow(rounds, comparison.LUNs(), strLoadBefore, true);
  std::FILE* pRows = g_options.strFairCalls.empty() ? nullptr : std::fopen(g_options.strFairCalls.c_str(), "a");
  const double dRounds = static_cast<double>(g_options.nColdWalks);
  comparison.PrintCalls(rounds.agentCalls, dRounds, rounds.fairCalls, dRounds,
                        g_options.strLabel + "\t" + g_options.strSeries, stdout, pRows);
  if (pRows != nullptr) std::fclose(pRows);
  FillFigures(rounds.times[0], g_mapFigures["paired"]);
  FillFigures(rounds.times[1], g_mapFigures["fair"]);
  FillFigures(rounds.times[2], g_mapFigures["floor"]);
  return true;
}

void FirstWalk() {
  g_host.ResetVendorCounters();
  const unsigned long long ullTraceStart = TraceBytes();
  WalkFigures figures;
  TimedWalk(figures);
  figures.vecCalls = g_host.VendorCounters();
  figures.ullTraceBytes = TraceBytes() - ullTraceStart;
  g_mapFigures["first"] = std::move(figures);
}

template <typename Value, typename Format>
std::string Joined(const std::array<Value, kEnumerationCount>& aValues, Format format) {
  std::string strText;
  for (size_t i = 0; i < kEnumerationCount; ++i) {
    if (i != 0) strText += '/';
    strText += format(aValues[i]);
  }
  return strText;
}

// The records a walk of the generated machine must return where the count
// follows from the topology alone (fabrics and statistics records depend on
// how the agent groups them). Empty when they match.
std::string RecordMismatch(const WalkOutcome& outcome) {
  if (!g_options.expected) return "";
  const TopologySize& s = *g_options.expected;
  const std::pair<size_t, size_t> kExpected[] = {{0, s.nAdapters},
                                                 {2, size_t{s.nAdapters} * (s.nVports + 1)},
                                                 {3, size_t{s.nAdapters} * s.nTargets},
                                                 {4, size_t{s.nAdapters} * 2},
                                                 {5, size_t{s.nAdapters} * s.nTargets * s.nLunsPerTarget}};
  std::string strMismatch;
  for (const auto& [nKind, nCount] : kExpected) {
    if (outcome.anRecords[nKind] == nCount) continue;
    if (!strMismatch.empty()) strMismatch += ", ";
    strMismatch += kEnumerationNames[nKind];
    strMismatch += ' ' + std::to_string(outcome.anRecords[nKind]);
    strMismatch += " (expected " + std::to_string(nCount) + ")";
  }
  return strMismatch;
}

// Summary rows: label, kind, walks, ms/walk, vendor calls/walk, records of
// the last walk (HBAs/fabrics/ports/targets/VLANs/LUNs/statistics), failed
// enumerations in the last walk, trace KiB/walk, core agent ms/walk, RSS
// after load and peak RSS in KiB, ms/walk of each enumeration, check.
// Call rows: label, kind, function, calls/walk.
bool WriteSummary(double dCoreMsPerWalk, const MemoryUse& loaded) {
  const MemoryUse peak = ReadMemoryUse();
  std::FILE* pSummary = g_options.strSummary.empty() ? nullptr : std::fopen(g_options.strSummary.c_str(), "a");
  std::FILE* pCalls = g_options.strCalls.empty() ? nullptr : std::fopen(g_options.strCalls.c_str(), "a");
  bool bAsExpected = true;
  std::printf("\n%-22s %-5s %6s %10s %11s %-28s %6s %11s %9s %9s\n", "case", "walk", "walks", "ms/walk", "calls/walk",
              "records H/F/P/T/V/L/S", "failed", "traceKiB/w", "coreMs/w", "peakKiB");
  for (const char* pszKind : {"first", "cold", "warm", "paired", "fair", "floor"}) {
    const auto it = g_mapFigures.find(pszKind);
    if (it == g_mapFigures.end()) continue;
    const WalkFigures& f = it->second;
    const double dCalls = f.PerWalk(static_cast<double>(TotalCalls(f.vecCalls)));
    const double dTraceKiB = f.PerWalk(static_cast<double>(f.ullTraceBytes) / 1024.0);
    const std::string strRecords = Joined(f.last.anRecords, [](size_t n) { return std::to_string(n); });
    const std::string strOpMs = Joined(f.adTotalMs, [&f](double d) {
      char szText[32];
      std::snprintf(szText, sizeof szText, "%.2f", f.PerWalk(d));
      return std::string(szText);
    });
    const std::string strMismatch = f.bRecordsCounted ? RecordMismatch(f.last) : "";
    if (!strMismatch.empty() || f.last.nFailedCalls != 0) bAsExpected = false;
    std::printf("%-22s %-5s %6llu %10.3f %11.1f %-28s %6u %11.1f %9.3f %9llu\n", g_options.strLabel.c_str(), pszKind,
                f.ullWalks, f.PerWalk(f.dTotalMs), dCalls, strRecords.c_str(), f.last.nFailedCalls, dTraceKiB,
                dCoreMsPerWalk, peak.ullPeakKiB);
    if (!strMismatch.empty()) std::printf("  records not as generated: %s\n", strMismatch.c_str());
    if (pSummary != nullptr) {
      std::fprintf(pSummary, "%s\t%s\t%llu\t%.3f\t%.1f\t%s\t%u\t%.1f\t%.3f\t%llu\t%llu\t%s\t%s\n",
                   g_options.strLabel.c_str(), pszKind, f.ullWalks, f.PerWalk(f.dTotalMs), dCalls, strRecords.c_str(),
                   f.last.nFailedCalls, dTraceKiB, dCoreMsPerWalk, loaded.ullCurrentKiB, peak.ullPeakKiB,
                   strOpMs.c_str(), strMismatch.empty() ? "ok" : "MISMATCH");
    }
    for (const auto& [strFunction, ullCalls] : f.vecCalls) {
      if (pCalls == nullptr) break;
      std::fprintf(pCalls, "%s\t%s\t%s\t%.2f\n", g_options.strLabel.c_str(), pszKind, strFunction.c_str(),
                   f.PerWalk(static_cast<double>(ullCalls)));
    }
  }
  if (pSummary != nullptr) std::fclose(pSummary);
  if (pCalls != nullptr) std::fclose(pCalls);
  return bAsExpected;
}

// Takes the options Google Benchmark left; false on one it does not know.
bool ParseOptions(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string strArg = argv[i];
    const auto nEquals = strArg.find('=');
    const std::string strName = strArg.substr(0, nEquals);
    const std::string strValue = nEquals == std::string::npos ? "" : strArg.substr(nEquals + 1);
    std::string strError;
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
    } else if (strName == "--floor") {
      g_options.bFloor = true;
    } else if (strName == "--series") {
      g_options.strSeries = strValue;
    } else if (strName == "--fair_summary") {
      g_options.strFairSummary = strValue;
    } else if (strName == "--fair_calls") {
      g_options.strFairCalls = strValue;
    } else if (strName == "--expect") {
      TopologySize size;
      if (!ParseTopologySize(strValue, size, strError)) {
        std::fprintf(stderr, "walk_bench: %s\n", strError.c_str());
        return false;
      }
      g_options.expected = size;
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
  bool bRecordsEqual = true;
  if (g_options.bFloor) {
    CFairComparison comparison(g_host);
    if (!g_floor.Load(strError) || !comparison.Load(strError)) {
      std::fprintf(stderr, "walk_bench: %s\n", strError.c_str());
      return 1;
    }
    bRecordsEqual = FairRounds(comparison);
  }
  // The core agent's share: it reads the topology file on every call.
  const double dCoreMsPerWalk = g_host.CoreAgentMsPerEnumeration(5) * kEnumerationCount;
  const bool bAsExpected = WriteSummary(dCoreMsPerWalk, loaded);
  benchmark::Shutdown();
  // The agent is left to the library's unload at exit, as most hosts leave it.
  return bAsExpected && bRecordsEqual ? 0 : 3;
}
