#include "testbed/coreagent/CoreTopology.h"

#include <cstdlib>
#include <fstream>

namespace coreagent {
namespace {

std::vector<CoreAdapter> ReadAdapters(const nlohmann::json& jsTopology) {
  std::vector<CoreAdapter> vecAdapters;
  const auto itAdapters = jsTopology.find("adapters");
  if (itAdapters == jsTopology.end() || !itAdapters->is_array()) return vecAdapters;
  for (const auto& jsAdapter : *itAdapters) {
    if (!jsAdapter.is_object() || !jsAdapter.contains("name") || !jsAdapter["name"].is_string()) {
      continue;
    }
    CoreAdapter adapter;
    adapter.strName = jsAdapter["name"].get<std::string>();
    adapter.bFcoe = jsAdapter.value("fcoe", false);
    if (jsAdapter.contains("core") && jsAdapter["core"].is_object()) adapter.jsCore = jsAdapter["core"];
    vecAdapters.push_back(std::move(adapter));
  }
  return vecAdapters;
}

}  // namespace

std::optional<std::vector<CoreAdapter>> LoadAdapters() {
  const char* pszPath = std::getenv("KAVELHAPI_TOPOLOGY");
  if (pszPath == nullptr || *pszPath == '\0') return std::nullopt;
  std::ifstream file(pszPath);
  if (!file) return std::nullopt;
  nlohmann::json jsTopology = nlohmann::json::parse(file, nullptr, false);
  if (jsTopology.is_discarded() || !jsTopology.is_object()) return std::nullopt;
  try {
    return ReadAdapters(jsTopology);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;  // a key of the wrong type
  }
}

}  // namespace coreagent
