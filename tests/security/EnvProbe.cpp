// Prints the setting named by its argument as the agent reads it.
#include <cstdio>

#include "platform/Environment.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::printf("[%s]\n", tov::platform::EnvironmentSetting(argv[1]).c_str());
  return 0;
}
