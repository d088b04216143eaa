// Prints the setting named by its argument as the agent reads it, or with
// --adapters the adapters the Linux core agent finds, one "name=status" a
// line.
#include <cstdio>
#include <string>

#include "linux/coreagent/NetAdapters.h"
#include "platform/Environment.h"

namespace {

int PrintAdapters() {
  using kavel::coreagent::NetAdapters;
  for (const std::string& strName : NetAdapters::List().value_or(std::vector<std::string>{})) {
    const auto record = NetAdapters::Read(strName);
    std::printf("%s=%s\n", strName.c_str(), record ? record->strStatus.c_str() : "?");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  if (std::string(argv[1]) == "--adapters") return PrintAdapters();
  std::printf("[%s]\n", tov::platform::EnvironmentSetting(argv[1]).c_str());
  return 0;
}
