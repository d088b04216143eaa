// fcoeagent: a command-line host of the FCoE agent. It loads the agent
// library as a management host does and shows what the agent reports.
#include <CLI/CLI.hpp>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "FcoeAgentVersion.h"
#include "tools/fcoeagent/AgentLoader.h"
#include "tools/fcoeagent/Commands.h"
#include "tools/fcoeagent/MetricsView.h"
#include "tools/fcoeagent/NameMatch.h"
#include "tools/fcoeagent/RecordView.h"
#include "tools/fcoeagent/SniaCommand.h"
#include "tools/fcoeagent/WwnText.h"

namespace {

// Options of the program as a whole, next to the per-command ones in Request. Run binds them to
// CLI11 by reference, so the object must outlive the parse.
struct Settings {
  std::string strLibrary = AgentLoader::DefaultLibraryPath();
  bool bJson = false;
};

// Name, help text and example of each list command. Run compares these names to attach the extra
// options and hands the name to Commands::List, so a renamed entry must be changed there too.
const char* const kLists[][3] = {
    {"hbas", "list the FCoE adapters (HBAs)", "fcoeagent hbas"},
    {"fabrics", "list the fabrics", "fcoeagent fabrics --adapter eth2"},
    {"ports", "list the physical and virtual ports", "fcoeagent ports --virtual"},
    {"targets", "list the targets", "fcoeagent targets --port 20:00:00:1B:21:00:02:00"},
    {"luns", "list the LUNs with their SCSI address, OS device and capacity",
     "fcoeagent luns --target 50:00:00:00:00:02:00:01"},
    {"vlans", "list the FCoE VLANs", "fcoeagent vlans"},
    {"stats", "show the port statistics", "fcoeagent stats --adapter eth2 --interval 5 --count 3"},
};

constexpr const char* kWWPNForm =
    "A WWPN (or WWNN) is 16 hexadecimal digits, in any case: 20:00:00:1B:21:AA:BB:CC,\n"
    "0x2000001b21aabbcc (as the kernel and lsscsi print it) or 2000001b21aabbcc.";
constexpr const char* kExitStatuses =
    "Exit status: 0 success; 1 the agent or its set-up failed (the message says why and what to do); 2 bad usage.";

// The example is indented by two spaces here; a caller with several examples puts "\n  " between
// them itself.
std::string Footer(const std::string& strExample) {
  return "\nExample:\n  " + strExample + "\n\n" + kWWPNForm + "\n" + kExitStatuses;
}

// A CLI11 validator returns an empty string to accept the value, otherwise the error text. UTF-8
// is demanded here because nlohmann's dump throws by default on strings that are not.
const CLI::Validator kAdapterName(
    [](std::string& str) -> std::string {
      if (str.empty()) return "the adapter name is empty";
      if (!IsValidUtf8(str)) return "the adapter name is not valid UTF-8";
      return {};
    },
    "NAME");

const CLI::Validator kNotEmpty([](std::string& str) { return str.empty() ? std::string("the value is empty") : ""; },
                               "FILE");

// A WWN in any of its forms becomes the agent's; any other text is left for
// the agent to judge, which names the form it wants.
const CLI::Validator kWWPN(
    [](std::string& str) -> std::string {
      if (str.empty()) return "the WWPN is empty";
      // The rewritten text reaches the option only through transform(); with check() CLI11
      // validates a copy. Text such as GENERATE is no WWN and passes unchanged.
      if (const auto normalised = WwnText::Normalised(str)) str = *normalised;
      return {};
    },
    "WWPN");

// The strict counterpart of kWWPN, for the filters and the node WWN: text in none of the forms is
// a usage error here and never reaches the agent. It also rewrites its value, so it must be
// attached with transform().
const CLI::Validator kWWNForm(
    [](std::string& str) -> std::string {
      const auto normalised = WwnText::Normalised(str);
      if (!normalised) return "'" + str + "' is not a WWN (such as " + WwnText::Forms() + ")";
      str = *normalised;
      return {};
    },
    "WWN");

// CLI11's own texts name no unit; these say what is wanted.
const CLI::Validator kSeconds(
    [](std::string& str) -> std::string {
      double dValue = 0;
      // The cast serves only to judge the text; CLI11 converts the value again for the option. "5"
      // and "0.5" pass, while "0", "-1" and "abc" get the message.
      return CLI::detail::lexical_cast(str, dValue) && dValue > 0 ? "" : "a number of seconds above 0";
    },
    "SECONDS");

const CLI::Validator kCount(
    [](std::string& str) -> std::string {
      int nValue = 0;
      return CLI::detail::lexical_cast(str, nValue) && nValue > 0 ? "" : "a whole number above 0";
    },
    "N");

// Adds a command with the --adapter option that these commands share. They all write into the one
// Request, which works because only one command can be given per run; the Request must outlive the
// parse. The parent owns the returned command.
CLI::App* AddAdapterCommand(CLI::App& parent, const char* pszName, const char* pszHelp, const std::string& strExample,
                            Request& request, bool bAdapterRequired) {
  CLI::App* pCommand = parent.add_subcommand(pszName, pszHelp);
  // Options the command does not know are passed up to its parent, which is what lets --json stand
  // after the command.
  pCommand->fallthrough();
  pCommand->footer(Footer(strExample));
  CLI::Option* pAdapter = pCommand->add_option("--adapter", request.strAdapter, "adapter name")->check(kAdapterName);
  if (bAdapterRequired) {
    pAdapter->required();
  } else {
    pAdapter->description("adapter name (default: every FCoE adapter)");
  }
  return pCommand;
}

// Looks at the raw arguments, because a parse that failed may not have set the --json flag's
// variable yet.
bool AsksForJson(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--json") return true;
  }
  return false;
}

std::vector<std::string> CommandNames(const CLI::App& app) {
  std::vector<std::string> vecNames;
  // With a filter, get_subcommands goes through the defined commands; without one it returns only
  // those that were parsed. Both uses occur in these helpers, so the filter must stay.
  for (const CLI::App* pCommand : app.get_subcommands([](const CLI::App*) { return true; })) {
    vecNames.push_back(pCommand->get_name());
  }
  return vecNames;
}

// The deepest command the command line named, whose commands an unknown
// word was meant to be.
const CLI::App* DeepestParsed(const CLI::App& app) {
  // The loop returns in its first round and serves as "the first parsed command, if there is one".
  // For "vport create" it goes from the program to vport to create.
  for (const CLI::App* pCommand : app.get_subcommands()) {
    return DeepestParsed(*pCommand);
  }
  return &app;
}

// CLI11's text of unexpected arguments ends with them, in reverse order.
std::string FirstExtra(const std::string& strWhat) {
  // As the list is reversed, its last word is the first one typed: a text ending in ": b a" gives
  // "a".
  const size_t nSpace = strWhat.rfind(' ');
  return nSpace == std::string::npos ? strWhat : strWhat.substr(nSpace + 1);
}

// "unknown command 'hbs' (did you mean 'hbas'?)" among the commands of pCommand.
std::string UnknownCommand(const CLI::App& command, const std::string& strWord) {
  const std::string strClosest = ClosestName(strWord, CommandNames(command));
  return "unknown command '" + strWord + "'" + (strClosest.empty() ? "" : " (did you mean '" + strClosest + "'?)");
}

// The first word left over that is no option; empty when none. Words a
// command does not take fall through to the program's own list.
std::string LeftOverWord(const CLI::App& app) {
  // The argument true also collects the words left over in subcommands.
  for (const std::string& strWord : app.remaining(true)) {
    if (strWord.rfind('-', 0) != 0) return strWord;
  }
  return {};
}

// CLI11's message in the words of GNU tools: "unknown command 'hbs' (did you mean 'hbas'?)".
std::string UsageText(const CLI::App& app, const CLI::ParseError& e) {
  std::string strWhat = e.what();
  const CLI::App* pDeepest = DeepestParsed(app);
  // True when the deepest command has commands of its own but none was given. For "fcoeagent
  // vport" this holds, as create or another must follow; for "fcoeagent hba" it does not.
  const bool bCommandAwaited = !CommandNames(*pDeepest).empty() && pDeepest->get_subcommands().empty();
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
    const std::string strExtra = FirstExtra(strWhat);
    if (strExtra.rfind('-', 0) == 0) return "unknown option '" + strExtra + "'";
    return bCommandAwaited ? UnknownCommand(*pDeepest, strExtra) : "unexpected argument '" + strExtra + "'";
  }
  // CLI11 raises the same error for a missing required option, such as hba without --adapter. No
  // command is awaited then, so that case falls through to CLI11's text.
  if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr && bCommandAwaited) {
    if (const std::string strWord = LeftOverWord(app); !strWord.empty()) return UnknownCommand(*pDeepest, strWord);
    std::string strNames;
    for (const std::string& strName : CommandNames(*pDeepest)) strNames += (strNames.empty() ? "" : ", ") + strName;
    return "a command is needed: " + strNames;
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr && strWhat.find(" missing") != std::string::npos) {
    // CLI11's text starts with the option's name and a colon, so the part before the first colon
    // is kept: "--adapter: 1 required NAME missing" becomes "--adapter: a value is needed".
    return strWhat.substr(0, strWhat.find(':')) + ": a value is needed";
  }
  return strWhat;
}

int UsageError(CLI::App& app, const CLI::ParseError& e, bool bJson) {
  // CLI11 reports --help and --version as exceptions with exit code 0, and --cli-definition throws
  // CLI::Success. They come through here too, and app.exit prints what belongs to them.
  if (e.get_exit_code() == 0) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;  // --help, --version
  }
  const std::string strText = UsageText(app, e);
  std::cerr << "fcoeagent: " << strText << "\nTry 'fcoeagent --help' for more information.\n";
  // With --json the error also goes to standard output as an object, so a program reading it finds
  // JSON there even for bad usage; people still get the text on standard error.
  if (bJson) {
    std::cout << nlohmann::ordered_json{{"ok", false},
                                        {"error",
                                         {{"code", "usage"},
                                          {"message", strText},
                                          {"fix", nullptr},
                                          {"trace", nullptr},
                                          {"traceNote", nullptr}}}}
                     .dump(2)
              << "\n";
  }
  return kExitUsage;
}

// metrics without an agent to walk: the failure is told, and the metrics
// still say that the walk failed, so that a monitor sees it.
int MetricsWithoutAgent(const Request& request, Reporter& reporter, const ToolError& error,
                        std::chrono::steady_clock::time_point start) {
  reporter.Tell(error, true);
  MetricsView view;
  view.AddScrape(false, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  view.Emit(request.strOutput, reporter);
  // The status is failure even when the metrics were written, since the walk itself did not take
  // place.
  return kExitFailure;
}

// Each command with its options, one line each ("fcoeagent vport create:
// --adapter= ..."), so that a test holds the manual page and the completion
// to the program itself. A name list ending in '=' takes a value.
void PrintDefinition(const CLI::App& command, const std::string& strPath) {
  std::cout << strPath << ':';
  for (const CLI::Option* pOption : command.get_options()) {
    // In CLI11 an empty group name hides an option from the help; the same mark keeps it out of
    // this list.
    if (pOption->get_group().empty()) continue;  // hidden, as this one
    // A flag expects no value, so its maximum is 0 and it gets no '=': "--json" but "--adapter=".
    std::cout << ' ' << pOption->get_name(false, true) << (pOption->get_expected_max() > 0 ? "=" : "");
  }
  std::cout << '\n';
  // Each level adds its name to the path, from "fcoeagent" to "fcoeagent vport" to "fcoeagent
  // vport create".
  for (const CLI::App* pSub : command.get_subcommands([](const CLI::App*) { return true; })) {
    if (!pSub->get_group().empty()) PrintDefinition(*pSub, strPath + ' ' + pSub->get_name());
  }
}

}  // namespace

// Defines the commands, parses, loads the agent and hands the request to the command that was
// given. The order matters: usage errors end the run before a library is loaded, and the adapter
// name is checked before a command uses it. The objects are declared so that each outlives those
// that refer to it: loader before commands, check before reporter.
int Run(int argc, char** argv) {
  // Taken before anything else, so that the duration a failed metrics run reports includes the
  // attempt to load the library.
  const auto start = std::chrono::steady_clock::now();
  CLI::App app{"fcoeagent - view and manage the FCoE side of Ethernet adapters", "fcoeagent"};
  app.footer(Footer("fcoeagent show\n  fcoeagent --json luns --adapter eth2\n  fcoeagent vport create --adapter eth2"));
  Settings settings;
  Request request;
  app.set_version_flag("--version", "fcoeagent " FCOEAGENT_VERSION);
  app.add_option("--library", settings.strLibrary,
                 "agent library to load (default: the agent library's soname, found through the loader's search path)")
      ->capture_default_str();
  app.add_flag("--json", settings.bJson, "print JSON for programs instead of tables (before or after the command)");
  // Exactly one command per run; the shared Request and the dispatch below rely on it.
  app.require_subcommand(1, 1);
  // Prints once the flag is seen, as trigger_on_parse runs the callback during the parse.
  // CLI::Success then ends the parse before the missing command could be reported as an error. The
  // command tree is complete by then, although the flag is defined before the commands.
  app.add_flag_callback("--cli-definition",
                        [&app] {
                          PrintDefinition(app, "fcoeagent");
                          throw CLI::Success();
                        })
      ->trigger_on_parse()
      ->group("");

  // Keeps each list command with its name, so that the dispatch can pass the name on to
  // Commands::List.
  std::vector<std::pair<std::string, CLI::App*>> vecListCommands;
  CLI::App* pStats = nullptr;
  for (const auto& list : kLists) {
    CLI::App* pCommand = AddAdapterCommand(app, list[0], list[1], list[2], request, false);
    vecListCommands.emplace_back(list[0], pCommand);
    if (std::string(list[0]) == "ports") {
      pCommand->add_flag("--virtual", request.bVirtualOnly, "only the virtual ports");
    } else if (std::string(list[0]) == "targets" || std::string(list[0]) == "luns") {
      pCommand->add_option("--port", request.strPort, "only those seen through this local port WWPN")
          ->transform(kWWNForm);
      pCommand->add_option("--target", request.strTarget, "only those of this target WWPN")->transform(kWWNForm);
      if (std::string(list[0]) == "luns") {
        pCommand->add_option("--device", request.strDevice, "only the LUN behind this OS device (/dev/sda or sda)")
            ->check(kNotEmpty);
      }
    } else if (std::string(list[0]) == "stats") {
      pStats = pCommand;
      CLI::Option* pInterval = pCommand
                                   ->add_option("--interval", request.dInterval,
                                                "repeat every SECONDS, with the change since the last sample")
                                   ->check(kSeconds);
      // Because of needs, --count without --interval is a usage error.
      pCommand->add_option("--count", request.nCount, "stop after N samples (default: until interrupted)")
          ->check(kCount)
          ->needs(pInterval);
    }
  }
  CLI::App* pHba =
      AddAdapterCommand(app, "hba", "show one adapter's details", "fcoeagent hba --adapter eth2", request, true);
  CLI::App* pShow =
      AddAdapterCommand(app, "show", "show the whole tree of adapters, fabrics, ports, targets, LUNs and VLANs",
                        "fcoeagent show --adapter eth2", request, false);
  CLI::App* pVPort = app.add_subcommand("vport", "create, delete or name virtual ports");
  // Options pass up one level at a time: for --json after "vport create" to reach the program,
  // vport must let it through as well.
  pVPort->fallthrough();
  pVPort->require_subcommand(1, 1);
  pVPort->footer(Footer("fcoeagent vport create --adapter eth2 --wwpn 20:01:00:1B:21:00:02:00"));
  CLI::App* pCreate = AddAdapterCommand(*pVPort, "create", "create a virtual port and print its WWPN",
                                        "fcoeagent vport create --adapter eth2", request, true);
  // The lenient kWWPN is needed here, as kWWNForm would refuse the word GENERATE.
  pCreate
      ->add_option("--wwpn", request.strWWPN, "WWPN of the new port (default, or GENERATE: one the adapter generates)")
      ->transform(kWWPN);
  pCreate->add_option("--wwnn", request.strWWNN, "node WWN of the new port (only the adapter's own can be given)")
      ->transform(kWWNForm);
  CLI::App* pDelete =
      AddAdapterCommand(*pVPort, "delete", "delete a virtual port",
                        "fcoeagent vport delete --adapter eth2 --wwpn 20:01:00:1B:21:00:02:00", request, true);
  pDelete->add_option("--wwpn", request.strWWPN, "WWPN of the port to delete")->required()->transform(kWWPN);
  CLI::App* pGenerate = AddAdapterCommand(*pVPort, "generate", "have the adapter generate a WWPN, creating nothing",
                                          "fcoeagent vport generate --adapter eth2", request, true);
  CLI::App* pRescan = AddAdapterCommand(app, "rescan", "ask the adapter to rescan its targets",
                                        "fcoeagent rescan --adapter eth2", request, true);
  CLI::App* pMetrics =
      AddAdapterCommand(app, "metrics", "print the adapters, ports, targets, LUNs and counters as Prometheus metrics",
                        "fcoeagent metrics --output /var/lib/prometheus/node-exporter/fcoeagent.prom", request, false);
  pMetrics
      ->add_option("--output", request.strOutput,
                   "replace FILE with the metrics in one step instead of printing them (the folder must exist)")
      ->check(kNotEmpty);
  // Built on the app before the parse, as its Parsed() is asked afterwards.
  const SniaCommand snia(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return UsageError(app, e, AsksForJson(argc, argv));
  }

  // This reporter has no SetupCheck, since the path of the loaded library that a check is built
  // from is not known yet.
  Reporter plain(std::cout, std::cerr, settings.bJson, nullptr);
  // Runs before the agent library is loaded, so this command works without one.
  if (snia.Parsed()) return snia.Run(plain);
  AgentLoader loader;
  std::string strError;
  if (!loader.Load(settings.strLibrary, strError)) {
    const ToolError error{"library-load-failed", "the agent library cannot be loaded: " + strError,
                          "name the agent library with --library PATH"};
    // metrics takes its own way out on both failures below, as its output must be written even
    // when there is no agent; the other commands only report the error.
    if (pMetrics->parsed()) return MetricsWithoutAgent(request, plain, error, start);
    return plain.Fail(error);
  }
  // The file the loader found: a soname alone says nothing about which one.
  const SetupCheck check(loader.LoadedPath());
  Reporter reporter(std::cout, std::cerr, settings.bJson, &check);
  CTovFcoeAgentIntf* pAgent = loader.GetAgent();
  if (pAgent == nullptr) {
    if (pMetrics->parsed()) return MetricsWithoutAgent(request, reporter, check.WhyNoAgent(), start);
    return reporter.Fail(check.WhyNoAgent());
  }
  Commands commands(*pAgent, check, reporter);
  // Commands without --adapter pass the name just as the Request holds it when the option was not
  // given.
  if (const int nExit = commands.CheckAdapter(request.strAdapter); nExit != kExitOk) {
    return nExit;
  }
  // stats is among vecListCommands too, so it must be tested before the loop, which would
  // otherwise send it to List without its interval and count.
  if (pStats->parsed()) {
    return commands.Stats(request);
  }
  for (const auto& [strName, pCommand] : vecListCommands) {
    if (pCommand->parsed()) {
      return commands.List(strName, request);
    }
  }
  if (pHba->parsed()) return commands.Hba(request.strAdapter);
  if (pShow->parsed()) {
    const int nExit = commands.Show(request.strAdapter);
    // The note is for people only, so --json leaves it out, and it does not change the exit status
    // of show.
    if (!settings.bJson) SniaCommand::NoteWhenUnregistered(reporter);
    return nExit;
  }
  if (pCreate->parsed()) return commands.CreateVPort(request);
  if (pDelete->parsed()) return commands.DeleteVPort(request);
  if (pGenerate->parsed()) return commands.GenerateWWPN(request.strAdapter);
  if (pRescan->parsed()) return commands.Rescan(request.strAdapter);
  if (pMetrics->parsed()) return commands.Metrics(request);
  return kExitUsage;
}

// Output that could not be written is a failure like any other: a full disk
// or a closed pipe must not look like an empty answer.
int main(int argc, char** argv) {
  // Run has returned before the output is checked, so whatever its objects print, even while being
  // destroyed, is covered by the check.
  int nExit = Run(argc, argv);
  errno = 0;
  std::cout.flush();
  // Three tests are needed: fflush sees a failure of the last write, ferror one that stdio
  // recorded earlier, and cout.fail() one that the stream noticed.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || std::cout.fail()) {
    // The write that failed may lie far back: one more byte gets the
    // kernel's reason again.
    std::clearerr(stdout);
    errno = 0;
    // The byte only enters the buffer, so the flush is what forces a real write. If this one
    // succeeds, nError is 0 and the message gives no reason, but the run still counts as failed.
    const int nError = std::fputc('\n', stdout) == EOF || std::fflush(stdout) != 0 ? errno : 0;
    std::cerr << "fcoeagent: cannot write to standard output"
              << (nError != 0 ? std::string(": ") + std::strerror(nError) : "") << "\n";
    // Replaces whatever Run returned, even success, since the reader did not get the whole answer.
    nExit = kExitFailure;
  }
  return nExit;
}
