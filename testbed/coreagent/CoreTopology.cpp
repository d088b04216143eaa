/*
 * Loads the topology file on demand and keeps a single parse for the whole process, guarded by one
 * mutex. LoadAdapters first compares file stamps, then the text, and parses only when both fail to
 * show the kept result is current. Callers share the parsed object through a shared_ptr to const,
 * so one they still hold outlives its replacement in the cache.
 */
#include "testbed/coreagent/CoreTopology.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "testbed/common/FileStamp.h"

namespace coreagent {
namespace {

std::shared_ptr<CoreAdapters> ReadAdapters(const nlohmann::json& jsTopology) {
  auto spAdapters = std::make_shared<CoreAdapters>();
  const auto itAdapters = jsTopology.find("adapters");
  if (itAdapters == jsTopology.end() || !itAdapters->is_array()) return spAdapters;
  for (const auto& jsAdapter : *itAdapters) {
    if (!jsAdapter.is_object() || !jsAdapter.contains("name") || !jsAdapter["name"].is_string()) {
      continue;
    }
    CoreAdapter adapter;
    adapter.strName = jsAdapter["name"].get<std::string>();
    // value() falls back to false only when the key is absent; a string here throws, and Parse
    // then rejects the whole file.
    adapter.bFcoe = jsAdapter.value("fcoe", false);
    if (jsAdapter.contains("core") && jsAdapter["core"].is_object()) adapter.jsCore = jsAdapter["core"];
    // emplace leaves an existing entry alone, so names a, b, a give a=0 and b=1 beside three
    // vector entries. It must run before the push_back, which moves the adapter away and changes
    // the size used as its index.
    spAdapters->mapByName.emplace(adapter.strName, spAdapters->vecAdapters.size());
    spAdapters->vecAdapters.push_back(std::move(adapter));
  }
  return spAdapters;
}

std::shared_ptr<const CoreAdapters> Parse(const std::string& strText) {
  // With exceptions turned off, bad syntax comes back as a discarded value.
  nlohmann::json jsTopology = nlohmann::json::parse(strText, nullptr, false);
  if (jsTopology.is_discarded() || !jsTopology.is_object()) return nullptr;
  try {
    return ReadAdapters(jsTopology);
  } catch (const nlohmann::json::exception&) {
    return nullptr;  // a key of the wrong type
  }
}

// The topology file as last read and parsed.
struct TopologyCache {
  std::string strPath;
  testbed::FileStamp stamp;
  timespec tStamped{};
  std::string strText;
  std::shared_ptr<const CoreAdapters> spAdapters;  // null: nothing kept
};

std::mutex g_csCache;
TopologyCache g_cache;  // guarded by g_csCache

}  // namespace

const CoreAdapter* CoreAdapters::Find(const std::string& strName) const {
  auto it = mapByName.find(strName);
  // Points into vecAdapters, so the caller must keep the CoreAdapters alive while using it.
  return it == mapByName.end() ? nullptr : &vecAdapters[it->second];
}

// The stamp is taken before the file is read: a change in between shows as
// a different stamp next time, never as a stale parse.
std::shared_ptr<const CoreAdapters> LoadAdapters() {
  const char* pszPath = std::getenv("KAVELHAPI_TOPOLOGY");
  if (pszPath == nullptr || *pszPath == '\0') return nullptr;
  const std::string strPath(pszPath);
  std::lock_guard<std::mutex> lock(g_csCache);
  const testbed::FileStamp stamp = testbed::StampFile(strPath);
  const timespec tStamped = testbed::FileClockNow();
  const bool bKept = g_cache.spAdapters != nullptr && g_cache.strPath == strPath;
  if (bKept && stamp == g_cache.stamp && testbed::StampIsSettled(stamp, g_cache.tStamped)) return g_cache.spAdapters;
  std::ifstream file(strPath, std::ios::binary);
  if (!file) return nullptr;
  std::string strText((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return nullptr;
  if (!bKept || strText != g_cache.strText) {
    std::shared_ptr<const CoreAdapters> spAdapters = Parse(strText);
    // Returns before the cache is touched, so the earlier parse stays with its own stamp and text.
    if (spAdapters == nullptr) return nullptr;
    g_cache.spAdapters = std::move(spAdapters);
    g_cache.strText = std::move(strText);
    g_cache.strPath = strPath;
  }
  // Renewed even when the text was the same, which lets a stamp settle: a file changed at 5.00 s
  // and read at 5.05 s is read again at 5.20 s, and later calls then use the kept parse.
  g_cache.stamp = stamp;
  g_cache.tStamped = tStamped;
  return g_cache.spAdapters;
}

}  // namespace coreagent
