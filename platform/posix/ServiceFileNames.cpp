/*
 * Looks a lower-case service name up in a fixed table of exceptions to build the list of candidate
 * file names.
 */
#include "platform/posix/ServiceFileNames.h"

#include <string_view>

namespace tov::platform {
namespace {

struct InstalledName {
  std::string_view svService;  // the agent's name, in lower case
  std::string_view svInstalled;
};

constexpr InstalledName kInstalledNames[] = {
    {"kaveldcb", "kavel-dcbd"},
};

}  // namespace

std::vector<std::string> ServiceFileNames(const std::string& strLower) {
  for (const InstalledName& entry : kInstalledNames) {
    // The match is case-sensitive: "kaveldcb" gives kavel-dcbd, then kaveldcb, while "KavelDCB"
    // would match no entry and come back alone.
    if (strLower == entry.svService) return {std::string(entry.svInstalled), strLower};
  }
  return {strLower};
}

}  // namespace tov::platform
