// fcoeagent: a command-line host of the FCoE agent.
#include <CLI/CLI.hpp>

#include <iostream>
#include <string>

#include "tools/fcoeagent/AgentLoader.h"

namespace {

// Exit statuses: 0 success, 1 the agent reported a failure, 2 bad usage.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int RunInit(AgentLoader& loader) {
  CTovFcoeAgentIntf* pAgent = loader.GetAgent();
  if (pAgent == nullptr) {
    std::cout << "agent: not available (GetFcoeAgent returned null; see the trace)\n";
    return kExitFailure;
  }
  std::cout << "agent: ready\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"fcoeagent - view and manage the FCoE side of Ethernet adapters"};
  std::string strLibrary = AgentLoader::DefaultLibraryPath();
  app.add_option("--library", strLibrary, "agent library to load")->capture_default_str();
  app.require_subcommand(1);
  CLI::App* pInit = app.add_subcommand("init", "load the agent and report whether it is ready");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : kExitUsage;
  }

  AgentLoader loader;
  std::string strError;
  if (!loader.Load(strLibrary, strError)) {
    std::cerr << "fcoeagent: " << strError << "\n";
    return kExitFailure;
  }
  if (pInit->parsed()) {
    return RunInit(loader);
  }
  return kExitUsage;
}
