// A host that loads the agent only through a plug-in and unloads it again:
//
//   unload_host PLUGIN STEP...
//
// dlopens PLUGIN (libAgentPlugin.so, which links libFcoeAgnt.so), runs the
// steps there, dlcloses it and prints which of the agent's libraries are
// still mapped ("mapped ..."). Nothing of the agent is linked here, so
// after dlclose only a library that refuses to unload stays in the maps.
#include <dlfcn.h>

#include <cstdio>

#include "tests/agent_lifecycle/MappedLibraries.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: unload_host PLUGIN STEP...\n");
    return 2;
  }
  void* hPlugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (hPlugin == nullptr) {
    std::fprintf(stderr, "unload_host: %s\n", dlerror());
    return 2;
  }
  using RunFn = int (*)(int, char**);
  auto pfnRun = reinterpret_cast<RunFn>(dlsym(hPlugin, "RunAgentSteps"));
  if (pfnRun == nullptr || pfnRun(argc - 2, argv + 2) != 0) {
    std::fprintf(stderr, "unload_host: the plug-in could not run the steps\n");
    return 3;
  }
  dlclose(hPlugin);
  std::printf("%s\n", fcoetest::MappedLibraries().c_str());
  return 0;
}
