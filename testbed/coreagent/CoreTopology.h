// The core agent's view of the topology file: the adapters in file order,
// their FCoE capability and the "core" record of each.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace coreagent {

struct CoreAdapter {
  std::string strName;
  bool bFcoe = false;
  nlohmann::json jsCore = nlohmann::json::object();  // the "core" section
};

// Reads KAVELHAPI_TOPOLOGY afresh. Nothing when the variable is unset or the
// file cannot be read or parsed. Keys other than the core agent's are
// ignored; adapters without a name are skipped.
std::optional<std::vector<CoreAdapter>> LoadAdapters();

}  // namespace coreagent
