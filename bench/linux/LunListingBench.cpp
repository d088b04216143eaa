// The LUN listing of a large host, as an administrator runs it: `fcoeagent
// --json luns` in a process of its own on the Linux edition (core agent,
// vendor library, key store as the package writes it, tracing off), against
// two listings that do the same work in the same run on the same tree:
//   floor   sysfs-floor, which reads just the attributes the listing shows
//           (one open and one read each) and prints a line per LUN
//   lsscsi  `lsscsi -s --sysfsroot`, Debian's general SCSI listing with sizes
// The trees are kernel-layout hosts of the tests' generator (adapters x
// targets x LUNs: 1x64x8, 4x64x8, 8x128x8); no SCSI node exists, so the
// library answers INQUIRY and READ CAPACITY from sysfs.
//
// Each iteration runs the three programs in turn; a program's time is the
// CPU time of the child (user and system, from wait4), which the load of a
// shared machine disturbs far less than its wall time (shown beside it), its
// memory the child's peak resident set. Counters per size: the medians, the
// ratios of fcoeagent to the floor and to lsscsi, and fcoeagent's cost per
// LUN. After the run a summary sets the figures against the aims: at most
// 1.5 times the floor's time, a cost per LUN within 20 % across the sizes,
// at most twice the floor's peak memory. BM_SniaReadCapacity is a SNIA
// client of the vendor library in the benchmark's own process, sending READ
// CAPACITY to every LUN; its cost per LUN is set against the same 20 %.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hbaapi/KavelVendorTypes.h"
#include "tests/linux/support/ScaledHostTree.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using fcoetest::linux_tree::HostScale;

struct ChildRun {
  double dMs = 0;     // wall time
  double dCpuMs = 0;  // user and system time of the child
  long lMaxRssKb = 0;
  int nStatus = -1;
};

// Runs argv with standard output into strOut (empty: /dev/null).
ChildRun Run(const std::vector<std::string>& args, const std::string& strOut = "") {
  std::vector<char*> argv;
  for (const std::string& str : args) argv.push_back(const_cast<char*>(str.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, strOut.empty() ? "/dev/null" : strOut.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ChildRun run;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int nStatus = 0;
    rusage usage{};
    if (wait4(pid, &nStatus, 0, &usage) == pid) {
      run.nStatus = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
      run.lMaxRssKb = usage.ru_maxrss;
      run.dCpuMs = 1000.0 * (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6);
    }
  }
  run.dMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

size_t CountLines(const fs::path& file, const std::string& strNeedle) {
  std::ifstream in(file);
  size_t n = 0;
  for (std::string strLine; std::getline(in, strLine);) n += strLine.find(strNeedle) != std::string::npos ? 1 : 0;
  return n;
}

std::string Replace(std::string str, const std::string& strFrom, const std::string& strTo) {
  for (size_t n = str.find(strFrom); n != std::string::npos; n = str.find(strFrom, n + strTo.size())) {
    str.replace(n, strFrom.size(), strTo);
  }
  return str;
}

// The folder of the run: key store, core agent state, trees. Removed at exit.
class Machine {
 public:
  Machine() {
    const char* pszTmp = std::getenv("TMPDIR");
    m_dir = fs::path(pszTmp && *pszTmp ? pszTmp : "/tmp") / ("lun-listing-" + std::to_string(getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "dev");
    fs::create_directories(m_dir / "initd");
    ImportKeys();
    setenv("KAVELHAPI_DEV_PATH", (m_dir / "dev").c_str(), 1);
    setenv("LD_LIBRARY_PATH", fs::path(KAVELHAPI_LIBRARY).parent_path().c_str(), 1);
    setenv("KAVEL_COREAGENT_RUN_DIR", (m_dir / "coreagent").c_str(), 1);
    // No DCB service and no bus: the question costs nothing and asks nothing
    // of the machine's own services.
    setenv("TOV_INITD_DIR", (m_dir / "initd").c_str(), 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (m_dir / "no-bus").string()).c_str(), 1);
    setenv("TOV_MUTEX_NAMESPACE", ("lun-listing-" + std::to_string(getpid())).c_str(), 1);
  }
  ~Machine() { fs::remove_all(m_dir); }

  // The tree of that size, made at the first call.
  fs::path Tree(const HostScale& scale) {
    const fs::path root = m_dir / (std::to_string(scale.nAdapters) + "x" + std::to_string(scale.nTargets) + "x" +
                                   std::to_string(scale.nLuns));
    if (!fs::exists(root)) {
      fcoetest::linux_tree::FcSysfsTree tree(root);
      fcoetest::linux_tree::BuildScaledHost(tree, scale);
    }
    return root;
  }
  const fs::path& Dir() const { return m_dir; }

 private:
  // The product's own registry file, its paths pointed at this build.
  void ImportKeys() {
    std::ifstream in(FCOEAGENT_REG_TEMPLATE);
    std::stringstream text;
    text << in.rdbuf();
    std::string str = text.str();
    str = Replace(str, "@CMAKE_INSTALL_FULL_LIBDIR@/libFcoeAgnt.so.@PROJECT_VERSION_MAJOR@", FCOEAGENT_LIBRARY);
    str = Replace(str, "@CMAKE_INSTALL_FULL_LIBDIR@/libCoreAgnt.so", COREAGENT_LIBRARY);
    str = Replace(str, "@CMAKE_INSTALL_FULL_LIBDIR@", fs::path(FCOEAGENT_LIBRARY).parent_path().string());
    str = Replace(str, "@FCOEAGENT_LOG_DIR@", m_dir.string());
    std::ofstream(m_dir / "fcoeagent.reg") << str;
    setenv("TOV_REGISTRY", (m_dir / "registry.db").c_str(), 1);
    Run({TOVREG_PROGRAM, "import", (m_dir / "fcoeagent.reg").string()});
  }

  fs::path m_dir;
};

Machine& TheMachine() {
  static Machine machine;
  return machine;
}

// One program's figures at one size: medians of the iterations, peak of
// the resident sets.
struct Program {
  std::vector<double> wallMs, cpuMs;
  long lMaxRssKb = 0;
  void Add(const ChildRun& run) {
    wallMs.push_back(run.dMs);
    cpuMs.push_back(run.dCpuMs);
    lMaxRssKb = std::max(lMaxRssKb, run.lMaxRssKb);
  }
  double Wall() const { return Median(wallMs); }
  double Cpu() const { return Median(cpuMs); }
  static double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
  }
};

struct Figures {
  size_t nLuns = 0;
  Program agent, floor, lsscsi;
};
std::map<size_t, Figures> g_figures;  // by number of LUNs

std::vector<std::string> AgentArgs() { return {FCOEAGENT_PROGRAM, "--library", FCOEAGENT_LIBRARY, "--json", "luns"}; }

void BM_LunListing(benchmark::State& state) {
  const HostScale scale{static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                        static_cast<int>(state.range(2))};
  const size_t nLuns = static_cast<size_t>(scale.nAdapters) * scale.nTargets * scale.nLuns;
  const fs::path root = TheMachine().Tree(scale);
  setenv("SYSFS_PATH", root.c_str(), 1);
  const bool bLsscsi = access(LSSCSI_PROGRAM, X_OK) == 0;
  const std::vector<std::string> floor{SYSFS_FLOOR_PROGRAM, root.string()};
  const std::vector<std::string> lsscsi{LSSCSI_PROGRAM, "-s", "--sysfsroot=" + root.string()};

  // Equal work: each listing shows every LUN.
  const fs::path out = TheMachine().Dir() / "out.txt";
  const size_t nAgent = (Run(AgentArgs(), out.string()), CountLines(out, "\"fcpLun\""));
  const size_t nFloor = (Run(floor, out.string()), CountLines(out, "/dev/"));
  const size_t nLsscsi = bLsscsi ? (Run(lsscsi, out.string()), CountLines(out, "[")) : nLuns;
  if (nAgent != nLuns || nFloor != nLuns || nLsscsi != nLuns) {
    state.SkipWithError(("LUNs listed: fcoeagent " + std::to_string(nAgent) + ", floor " + std::to_string(nFloor) +
                         ", lsscsi " + std::to_string(nLsscsi) + ", of " + std::to_string(nLuns))
                            .c_str());
    return;
  }

  Figures f;
  f.nLuns = nLuns;
  for (auto _ : state) {
    const ChildRun agent = Run(AgentArgs());
    const ChildRun floorRun = Run(floor);
    const ChildRun lsscsiRun = bLsscsi ? Run(lsscsi) : ChildRun{};
    if (agent.nStatus != 0 || floorRun.nStatus != 0 || (bLsscsi && lsscsiRun.nStatus != 0)) {
      state.SkipWithError("a listing failed");
      return;
    }
    state.SetIterationTime(agent.dMs / 1000.0);
    f.agent.Add(agent);
    f.floor.Add(floorRun);
    if (bLsscsi) f.lsscsi.Add(lsscsiRun);
  }
  state.counters["luns"] = static_cast<double>(nLuns);
  state.counters["cpu_ms"] = f.agent.Cpu();
  state.counters["floor_cpu_ms"] = f.floor.Cpu();
  state.counters["vs_floor"] = f.agent.Cpu() / f.floor.Cpu();
  if (bLsscsi) state.counters["vs_lsscsi"] = f.agent.Cpu() / f.lsscsi.Cpu();
  state.counters["cpu_us_per_lun"] = 1000.0 * f.agent.Cpu() / static_cast<double>(nLuns);
  state.counters["rss_vs_floor"] = static_cast<double>(f.agent.lMaxRssKb) / static_cast<double>(f.floor.lMaxRssKb);
  g_figures[nLuns] = std::move(f);
}

BENCHMARK(BM_LunListing)
    ->ArgNames({"adapters", "targets", "luns"})
    ->Args({1, 64, 8})
    ->Args({4, 64, 8})
    ->Args({8, 128, 8})
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A SNIA client of the vendor library in this process: for every adapter
// the FCP target mapping, then READ CAPACITY (ScsiReadCapacityV2) to every
// LUN of it, each walk after HBA_RefreshInformation (the cache emptied).
// The cost per LUN stays the same across the sizes when a command finds its
// LUN directly.
class SniaClient {
 public:
  SniaClient() {
    m_pLibrary = dlopen(KAVELHAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    auto* pfnRegister =
        m_pLibrary ? reinterpret_cast<HBA_STATUS (*)(HBA_ENTRYPOINTSV2*)>(dlsym(m_pLibrary, "HBA_RegisterLibraryV2"))
                   : nullptr;
    m_bReady = pfnRegister != nullptr && pfnRegister(&m_table) == HBA_STATUS_OK;
  }
  ~SniaClient() {
    if (m_pLibrary != nullptr) dlclose(m_pLibrary);
  }
  bool Ready() const { return m_bReady; }

  // The number of LUNs whose capacity was read.
  size_t Walk() {
    m_table.RefreshInformationHandler(0);
    size_t nRead = 0;
    const HBA_UINT32 dwAdapters = m_table.GetNumberOfAdaptersHandler();
    for (HBA_UINT32 i = 0; i < dwAdapters; ++i) {
      char szName[256] = {};
      if (m_table.GetAdapterNameHandler(i, szName) != HBA_STATUS_OK) continue;
      const HBA_HANDLE h = m_table.OpenAdapterHandler(szName);
      HBA_PORTATTRIBUTES port{};
      if (m_table.GetAdapterPortAttributesHandler(h, 0, &port) == HBA_STATUS_OK) nRead += ReadCapacities(h, port);
      m_table.CloseAdapterHandler(h);
    }
    return nRead;
  }

 private:
  size_t ReadCapacities(HBA_HANDLE h, const HBA_PORTATTRIBUTES& port) {
    HBA_FCPTARGETMAPPING probe{};
    m_table.GetFcpTargetMappingHandler(h, &probe);
    std::vector<std::uint8_t> buffer(sizeof(HBA_FCPTARGETMAPPING) + probe.NumberOfEntries * sizeof(HBA_FCPSCSIENTRY));
    auto* pMapping = reinterpret_cast<HBA_FCPTARGETMAPPING*>(buffer.data());
    pMapping->NumberOfEntries = probe.NumberOfEntries;
    if (m_table.GetFcpTargetMappingHandler(h, pMapping) != HBA_STATUS_OK) return 0;
    size_t nRead = 0;
    for (HBA_UINT32 e = 0; e < pMapping->NumberOfEntries; ++e) {
      const HBA_FCPSCSIENTRY& entry = pMapping->entry[e];
      std::uint8_t abData[8];
      std::uint8_t abSense[32];
      HBA_UINT32 dwData = sizeof abData;
      HBA_UINT32 dwSense = sizeof abSense;
      HBA_UINT8 bStatus = 0;
      nRead += m_table.ScsiReadCapacityV2Handler(h, port.PortWWN, entry.FcpId.PortWWN, entry.FcpId.FcpLun, abData,
                                                 &dwData, &bStatus, abSense, &dwSense) == HBA_STATUS_OK;
    }
    return nRead;
  }

  void* m_pLibrary = nullptr;
  HBA_ENTRYPOINTSV2 m_table{};
  bool m_bReady = false;
};

std::map<size_t, double> g_sniaUsPerLun;  // by number of LUNs

void BM_SniaReadCapacity(benchmark::State& state) {
  const HostScale scale{static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                        static_cast<int>(state.range(2))};
  const size_t nLuns = static_cast<size_t>(scale.nAdapters) * scale.nTargets * scale.nLuns;
  setenv("SYSFS_PATH", TheMachine().Tree(scale).c_str(), 1);
  SniaClient client;
  if (!client.Ready()) {
    state.SkipWithError("the vendor library could not be loaded");
    return;
  }
  size_t nRead = 0;
  double dSeconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    nRead = client.Walk();
    dSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (nRead != nLuns) {
    state.SkipWithError(("capacities read: " + std::to_string(nRead) + " of " + std::to_string(nLuns)).c_str());
    return;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(nLuns));
  state.counters["luns"] = static_cast<double>(nLuns);
  const double dUsPerLun = 1e6 * dSeconds / static_cast<double>(state.iterations()) / static_cast<double>(nLuns);
  state.counters["us_per_lun"] = dUsPerLun;
  g_sniaUsPerLun[nLuns] = dUsPerLun;
}

BENCHMARK(BM_SniaReadCapacity)
    ->ArgNames({"adapters", "targets", "luns"})
    ->Args({1, 64, 8})
    ->Args({4, 64, 8})
    ->Args({8, 128, 8})
    ->Unit(benchmark::kMillisecond);

struct Aim {
  const char* pszWhat;
  double dValue;
  double dLimit;
  const char* pszFormat;
};

void PrintAims(const std::vector<Aim>& aims) {
  for (const Aim& aim : aims) {
    std::printf("  %-52s ", aim.pszWhat);
    std::printf(aim.pszFormat, aim.dValue);
    std::printf("  (aim %.2f) %s\n", aim.dLimit, aim.dValue <= aim.dLimit ? "met" : "NOT met");
  }
}

// Times are CPU times of the child (user + system), which a loaded machine
// disturbs far less than wall times; the wall times stand beside them.
void PrintSummary() {
  if (g_figures.empty() && g_sniaUsPerLun.empty()) return;
  std::printf("\n%-6s | %-27s | %-16s | %-16s | %-8s | %-17s\n", "LUNs", "fcoeagent cpu / wall ms", "floor cpu / wall",
              "lsscsi cpu / wall", "us/LUN", "peak RSS MB agent/floor/lsscsi");
  double dMinPerLun = 1e300, dMaxPerLun = 0, dWorstFloor = 0, dWorstRss = 0;
  for (const auto& [nLuns, f] : g_figures) {
    const double dPerLun = 1000.0 * f.agent.Cpu() / static_cast<double>(nLuns);
    dMinPerLun = std::min(dMinPerLun, dPerLun);
    dMaxPerLun = std::max(dMaxPerLun, dPerLun);
    dWorstFloor = std::max(dWorstFloor, f.agent.Cpu() / f.floor.Cpu());
    dWorstRss = std::max(dWorstRss, static_cast<double>(f.agent.lMaxRssKb) / static_cast<double>(f.floor.lMaxRssKb));
    std::printf(
        "%-6zu | %8.1f / %8.1f (x%.2f fl, x%.2f ls) | %6.1f / %6.1f | %6.1f / %6.1f | %8.1f | %5.1f / %4.1f / %4.1f\n",
        nLuns, f.agent.Cpu(), f.agent.Wall(), f.agent.Cpu() / f.floor.Cpu(),
        f.lsscsi.Cpu() > 0 ? f.agent.Cpu() / f.lsscsi.Cpu() : 0.0, f.floor.Cpu(), f.floor.Wall(), f.lsscsi.Cpu(),
        f.lsscsi.Wall(), dPerLun, static_cast<double>(f.agent.lMaxRssKb) / 1024.0,
        static_cast<double>(f.floor.lMaxRssKb) / 1024.0, static_cast<double>(f.lsscsi.lMaxRssKb) / 1024.0);
  }
  double dSniaMin = 1e300, dSniaMax = 0;
  for (const auto& [nLuns, dUs] : g_sniaUsPerLun) {
    std::printf("SNIA READ CAPACITY to every LUN, %zu LUNs: %.1f us per LUN\n", nLuns, dUs);
    dSniaMin = std::min(dSniaMin, dUs);
    dSniaMax = std::max(dSniaMax, dUs);
  }
  std::printf("\n");
  if (!g_sniaUsPerLun.empty()) {
    PrintAims({{"SNIA cost per LUN, largest over smallest less 1", dSniaMax / dSniaMin - 1.0, 0.2, "%.2f"}});
  }
  if (g_figures.empty()) return;
  PrintAims({{"time, worst ratio to the floor (CPU)", dWorstFloor, 1.5, "%.2f"},
             {"cost per LUN, largest over smallest less 1 (CPU)", dMaxPerLun / dMinPerLun - 1.0, 0.2, "%.2f"},
             {"peak memory, worst ratio to the floor", dWorstRss, 2.0, "%.2f"}});
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  return 0;
}
