// One full look at the machine through the Linux library: every adapter,
// its ports, targets and LUNs, and for each LUN its capacity and standard
// INQUIRY as sysfs holds them (no SCSI node). Compared in the same run with
// opening and reading the same files and folders directly. The tree is 4
// adapters x 16 virtual ports x 64 targets x 8 LUNs (target t seen through
// port t mod 17), made once in a temporary folder by the tests' generator.
//
// Counters: luns; opens_per_lun (open and opendir calls); reads_per_lun
// (read system calls of the process, from /proc/self/io, so every read the
// walk makes is counted, the C library's directory reads too).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "linux/kavelhapi/FcMachine.h"
#include "linux/kavelhapi/ScsiPassThrough.h"
#include "linux/kavelhapi/ScsiUnit.h"
#include "tests/linux/support/FcSysfsTree.h"

namespace {

namespace fs = std::filesystem;
using namespace kavel::linuxlib;
using fcoetest::linux_tree::FcSysfsTree;

constexpr int kAdapters = 4;
constexpr int kVports = 16;
constexpr int kTargets = 64;
constexpr int kLuns = 8;

class NoPassThrough final : public ScsiPassThrough {
 public:
  bool Send(const std::string&, const ScsiBytes&, std::uint32_t, ScsiCompletion&) override { return false; }
};

std::uint64_t ReadSyscalls() {
  std::ifstream in("/proc/self/io");
  for (std::string strKey; in >> strKey;) {
    std::uint64_t ull = 0;
    in >> ull;
    if (strKey == "syscr:") return ull;
  }
  return 0;
}

fs::path BuildTree() {
  const char* pszTmp = std::getenv("TMPDIR");
  const fs::path root = fs::path(pszTmp && *pszTmp ? pszTmp : "/tmp") / ("linux-walk-" + std::to_string(getpid()));
  fs::remove_all(root);
  FcSysfsTree tree(root);
  std::uint32_t dwFcId = 0x010000;
  for (int a = 0; a < kAdapters; ++a) {
    const std::string strEth = "eth" + std::to_string(a);
    char szMac[24];
    std::snprintf(szMac, sizeof szMac, "00:1b:21:aa:%02x:00", a);
    tree.AddEthernet(strEth, szMac, "0000:0" + std::to_string(5 + a) + ":00.0");
    tree.AddVlan(strEth + ".1002", strEth);
    fcoetest::linux_tree::HostLayout host;
    const std::uint64_t ullBase = 0x001b21aa0000ull | (static_cast<std::uint64_t>(a) << 8);
    host.ullWwpn = 0x2000000000000000ull | ullBase;
    host.ullWwnn = 0x1000000000000000ull | ullBase;
    host.dwFcId = ++dwFcId;
    host.nMaxVports = 64;
    fcoetest::linux_tree::FcfLayout fcf;
    fcf.nVlan = 1002;
    std::vector<int> hosts{tree.AddController(strEth + ".1002", host, fcf)};
    for (int v = 1; v <= kVports; ++v) {
      hosts.push_back(tree.AddVport(hosts[0], host.ullWwpn | (static_cast<std::uint64_t>(v) << 48),
                                    host.ullWwnn | (static_cast<std::uint64_t>(v) << 48), ++dwFcId));
    }
    for (int t = 0; t < kTargets; ++t) {
      fcoetest::linux_tree::TargetLayout target;
      target.ullWwpn = 0x5006016000000000ull | (static_cast<std::uint64_t>(a) << 16) | static_cast<std::uint64_t>(t);
      target.ullWwnn = target.ullWwpn | 0x80000000ull;
      target.dwFcId = ++dwFcId;
      for (int l = 0; l < kLuns; ++l) {
        target.luns.push_back({static_cast<std::uint64_t>(l), (64ull << 20) << l, 512, "ArrayOne", "S"});
      }
      tree.AddTarget(hosts[static_cast<size_t>(t) % hosts.size()], target);
    }
  }
  return root;
}

// The library's walk; the number of LUNs it saw.
size_t Walk(CFcMachine& machine, CScsiUnit& unit) {
  size_t nLuns = 0;
  for (FcAdapter& adapter : machine.Adapters()) {
    machine.ReadTargets(adapter);
    benchmark::DoNotOptimize(machine.Vlans(adapter));
    for (const FcTarget& target : adapter.targets) {
      for (const FcLun& lun : target.luns) {
        benchmark::DoNotOptimize(unit.CapacityFromSysfs(lun, true));
        benchmark::DoNotOptimize(unit.InquiryFromSysfs(lun, false, 0));
        ++nLuns;
      }
    }
  }
  return nLuns;
}

struct Fixture {
  Fixture() : root(BuildTree()) { setenv("SYSFS_PATH", root.c_str(), 1); }
  ~Fixture() { fs::remove_all(root); }
  fs::path root;
};

Fixture& Machine() {
  static Fixture fixture;
  return fixture;
}

void Report(benchmark::State& state, size_t nLuns, std::uint64_t ullOpens, std::uint64_t ullReads) {
  const double dWalks = static_cast<double>(state.iterations());
  state.counters["luns"] = static_cast<double>(nLuns);
  state.counters["opens_per_lun"] = static_cast<double>(ullOpens) / dWalks / static_cast<double>(nLuns);
  state.counters["reads_per_lun"] = static_cast<double>(ullReads) / dWalks / static_cast<double>(nLuns);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(nLuns));
}

// A walk with the cache emptied first: every attribute read once.
void BM_LibraryWalkCold(benchmark::State& state) {
  Machine();
  CSysfsTree tree;
  CFcMachine machine(tree);
  NoPassThrough pass;
  CScsiUnit unit(tree, pass);
  size_t nLuns = 0;
  const std::uint64_t ullOpens = tree.OpenCount();
  const std::uint64_t ullReads = ReadSyscalls();
  for (auto _ : state) {
    tree.Invalidate();
    nLuns = Walk(machine, unit);
  }
  Report(state, nLuns, tree.OpenCount() - ullOpens, ReadSyscalls() - ullReads);
}

// Walks within one cache period: nothing is read again.
void BM_LibraryWalkWarm(benchmark::State& state) {
  Machine();
  setenv("KAVELHAPI_CACHE_MS", "3600000", 1);
  CSysfsTree tree;
  unsetenv("KAVELHAPI_CACHE_MS");
  CFcMachine machine(tree);
  NoPassThrough pass;
  CScsiUnit unit(tree, pass);
  size_t nLuns = Walk(machine, unit);
  const std::uint64_t ullOpens = tree.OpenCount();
  const std::uint64_t ullReads = ReadSyscalls();
  for (auto _ : state) nLuns = Walk(machine, unit);
  Report(state, nLuns, tree.OpenCount() - ullOpens, ReadSyscalls() - ullReads);
}

// The files and folders a cold walk reads, opened and read directly.
void BM_DirectReads(benchmark::State& state) {
  const std::string strRoot = Machine().root.string() + "/";
  std::vector<std::string> files;
  std::vector<std::string> folders;
  size_t nLuns = 0;
  {
    CSysfsTree tree;
    CFcMachine machine(tree);
    NoPassThrough pass;
    CScsiUnit unit(tree, pass);
    nLuns = Walk(machine, unit);
    tree.KeptPaths(files, folders);
  }
  for (std::string& str : files) str.insert(0, strRoot);
  for (std::string& str : folders) str.insert(0, strRoot);
  std::uint64_t ullOpens = 0;
  const std::uint64_t ullReads = ReadSyscalls();
  char ab[4096];
  for (auto _ : state) {
    for (const std::string& strFile : files) {
      const int fd = open(strFile.c_str(), O_RDONLY | O_CLOEXEC);
      ++ullOpens;
      if (fd < 0) continue;
      benchmark::DoNotOptimize(read(fd, ab, sizeof ab));
      close(fd);
    }
    for (const std::string& strFolder : folders) {
      DIR* pDir = opendir(strFolder.c_str());
      ++ullOpens;
      if (pDir == nullptr) continue;
      while (const dirent* pEntry = readdir(pDir)) benchmark::DoNotOptimize(pEntry);
      closedir(pDir);
    }
  }
  Report(state, nLuns, ullOpens, ReadSyscalls() - ullReads);
}

BENCHMARK(BM_LibraryWalkCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryWalkWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectReads)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
