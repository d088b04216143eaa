// fcoeagent: a command-line host of the FCoE agent. It loads the agent
// library as a management host does and shows what the agent reports.
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>

#include "tools/fcoeagent/AgentLoader.h"
#include "tools/fcoeagent/Commands.h"

namespace {

struct Request {
  std::string strLibrary = AgentLoader::DefaultLibraryPath();
  bool bJson = false;
  std::string strAdapter;
  std::string strWWPN;
};

const char* const kLists[][2] = {
    {"hbas", "list the FCoE adapters (HBAs)"},
    {"fabrics", "list the fabrics"},
    {"ports", "list the physical and virtual ports"},
    {"targets", "list the targets"},
    {"luns", "list the LUNs with their capacity"},
    {"vlans", "list the FCoE VLANs"},
    {"stats", "show the port statistics"},
};

CLI::App* AddAdapterCommand(CLI::App& parent, const char* pszName, const char* pszHelp, Request& request,
                            bool bAdapterRequired) {
  CLI::App* pCommand = parent.add_subcommand(pszName, pszHelp);
  CLI::Option* pAdapter = pCommand->add_option("--adapter", request.strAdapter, "adapter name");
  if (bAdapterRequired) {
    pAdapter->required();
  } else {
    pAdapter->description("adapter name (default: every FCoE adapter)");
  }
  return pCommand;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"fcoeagent - view and manage the FCoE side of Ethernet adapters"};
  Request request;
  app.add_option("--library", request.strLibrary, "agent library to load")->capture_default_str();
  app.add_flag("--json", request.bJson, "print JSON for programs instead of tables");
  app.require_subcommand(1, 1);

  std::vector<std::pair<std::string, CLI::App*>> vecListCommands;
  for (const auto& list : kLists) {
    vecListCommands.emplace_back(list[0], AddAdapterCommand(app, list[0], list[1], request, false));
  }
  CLI::App* pShow = AddAdapterCommand(
      app, "show", "show the whole tree of adapters, fabrics, ports, targets, LUNs and VLANs", request, false);
  CLI::App* pVPort = app.add_subcommand("vport", "create, delete or name virtual ports");
  pVPort->require_subcommand(1, 1);
  CLI::App* pCreate = AddAdapterCommand(*pVPort, "create", "create a virtual port", request, true);
  pCreate->add_option("--wwpn", request.strWWPN, "WWPN of the new port (default: one the adapter generates)");
  CLI::App* pDelete = AddAdapterCommand(*pVPort, "delete", "delete a virtual port", request, true);
  pDelete->add_option("--wwpn", request.strWWPN, "WWPN of the port to delete")->required();
  CLI::App* pGenerate = AddAdapterCommand(*pVPort, "generate", "have the adapter generate a WWPN", request, true);
  CLI::App* pRescan = AddAdapterCommand(app, "rescan", "ask the adapter to rescan its targets", request, true);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  }

  AgentLoader loader;
  std::string strError;
  if (!loader.Load(request.strLibrary, strError)) {
    std::cerr << "fcoeagent: " << strError << "\n";
    return kExitFailure;
  }
  CTovFcoeAgentIntf* pAgent = loader.GetAgent();
  if (pAgent == nullptr) {
    std::cerr << "fcoeagent: the agent is not available (GetFcoeAgent returned null; see its trace)\n";
    return kExitFailure;
  }
  Commands commands(*pAgent, std::cout, request.bJson);
  for (const auto& [strName, pCommand] : vecListCommands) {
    if (pCommand->parsed()) {
      return commands.List(strName, request.strAdapter);
    }
  }
  if (pShow->parsed()) {
    return commands.Show(request.strAdapter);
  }
  if (pCreate->parsed()) {
    return commands.CreateVPort(request.strAdapter, request.strWWPN);
  }
  if (pDelete->parsed()) {
    return commands.DeleteVPort(request.strAdapter, request.strWWPN);
  }
  if (pGenerate->parsed()) {
    return commands.GenerateWWPN(request.strAdapter);
  }
  if (pRescan->parsed()) {
    return commands.Rescan(request.strAdapter);
  }
  return kExitUsage;
}
