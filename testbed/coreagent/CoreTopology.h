// The core agent's view of the topology file: the adapters in file order,
// their FCoE capability and the "core" record of each.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

namespace coreagent {

struct CoreAdapter {
  std::string strName;
  bool bFcoe = false;
  nlohmann::json jsCore = nlohmann::json::object();  // the "core" section
};

struct CoreAdapters {
  std::vector<CoreAdapter> vecAdapters;
  std::unordered_map<std::string, size_t> mapByName;  // the first adapter of each name

  // The first adapter named strName; null when there is none.
  const CoreAdapter* Find(const std::string& strName) const;
};

// The adapters of KAVELHAPI_TOPOLOGY as the file is now. The parse is kept
// and used again until the file changes. Null when the variable is unset or
// the file cannot be read or parsed. Keys other than the core agent's are
// ignored; adapters without a name are skipped. Thread-safe.
std::shared_ptr<const CoreAdapters> LoadAdapters();

}  // namespace coreagent
