// Reading a value of the key store through CTovRegKey, as the agent does
// for every setting: with a fresh Open each time, and on a key kept open.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "FcoeAgent/TovRegKey.h"

namespace {

constexpr const wchar_t* kKeyPath = L"SOFTWARE\\KAVEL\\Network_Services\\TOV2\\Agents\\FcoeAgnt";

// A store file of the benchmark's own, with the key and value read below.
class BenchStore {
 public:
  BenchStore() {
    m_dir = std::filesystem::temp_directory_path() / ("regkey-bench-" + std::to_string(std::rand()));
    std::filesystem::create_directories(m_dir);
    setenv("TOV_REGISTRY", (m_dir / "registry.db").c_str(), 1);
    CTovRegKey key;
    key.Create(HKEY_LOCAL_MACHINE, kKeyPath, true, false);
    key.SetValue(L"InstalledDir", CTovString(L"/usr/lib/fcoeagent/libFcoeAgnt.so"), false);
    key.SetValue(L"TRACE", static_cast<DWORD>(1));
  }
  ~BenchStore() {
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }

 private:
  std::filesystem::path m_dir;
};

void BM_OpenAndGetString(benchmark::State& state) {
  BenchStore store;
  for (auto _ : state) {
    CTovRegKey key;
    CTovString strValue;
    bool bOk = key.Open(HKEY_LOCAL_MACHINE, kKeyPath, false) && key.GetValue(L"InstalledDir", strValue);
    benchmark::DoNotOptimize(bOk);
  }
}
BENCHMARK(BM_OpenAndGetString);

void BM_GetDwordOnOpenKey(benchmark::State& state) {
  BenchStore store;
  CTovRegKey key;
  key.Open(HKEY_LOCAL_MACHINE, kKeyPath, false);
  for (auto _ : state) {
    DWORD dwValue = 0;
    benchmark::DoNotOptimize(key.GetValue(L"TRACE", dwValue));
  }
}
BENCHMARK(BM_GetDwordOnOpenKey);

void BM_GetStringOnOpenKey(benchmark::State& state) {
  BenchStore store;
  CTovRegKey key;
  key.Open(HKEY_LOCAL_MACHINE, kKeyPath, false);
  for (auto _ : state) {
    CTovString strValue;
    benchmark::DoNotOptimize(key.GetValue(L"InstalledDir", strValue));
  }
}
BENCHMARK(BM_GetStringOnOpenKey);

}  // namespace

BENCHMARK_MAIN();
