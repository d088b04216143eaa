/*
 * Puts the snia subcommands on the command line and carries them out through SniaRegistration,
 * which does the file work, while Reporter writes the result as text or JSON. The constructor must
 * run before the command line is parsed, and Run after it. NoteWhenUnregistered stands apart: it
 * needs no object and only reads.
 */
#include "tools/fcoeagent/SniaCommand.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "tools/fcoeagent/SniaRegistration.h"

namespace {

// libHBAAPI's list of vendor libraries.
constexpr const char* kHbaConf = "/etc/hba.conf";

}  // namespace

// The default is set before add_option so that capture_default_str can show it in the help. CLI11
// keeps a reference to m_strLibrary, so this object must stay in place until parsing is done.
SniaCommand::SniaCommand(CLI::App& app) : m_strLibrary(FCOEAGENT_VENDOR_LIBRARY) {
  m_pSnia = app.add_subcommand("snia", "register the vendor library with SNIA HBA API clients (/etc/hba.conf)");
  m_pSnia->fallthrough();
  // Exactly one subcommand is required, which lets Run take "not register" as unregister.
  m_pSnia->require_subcommand(1, 1);
  m_pSnia->footer(
      "\nThe line \"com.kavel.linux <library>\" in /etc/hba.conf lets SNIA HBA API clients load the\n"
      "vendor library. Only that line is added or taken out; the file's other bytes, owner and mode\n"
      "stay, and a symbolic link is followed to the file it names. Needs root.\n\nExample:\n"
      "  fcoeagent snia register");
  m_pRegister = m_pSnia->add_subcommand("register", "add the vendor library's line to /etc/hba.conf");
  CLI::App* pUnregister = m_pSnia->add_subcommand("unregister", "take the vendor library's line out of /etc/hba.conf");
  for (CLI::App* pCommand : {m_pRegister, pUnregister}) {
    pCommand->fallthrough();
    pCommand->add_option("--vendor-library", m_strLibrary, "the vendor library the line names")->capture_default_str();
  }
}

int SniaCommand::Run(Reporter& reporter) const {
  const bool bRegister = m_pRegister->parsed();
  const SniaRegistration registration(kHbaConf, m_strLibrary);
  const SniaRegistration::Outcome outcome = bRegister ? registration.Register() : registration.Unregister();
  if (!outcome.bOk) {
    // The false leaves out the trace, as the agent plays no part in this change.
    return reporter.Fail(
        {bRegister ? "snia-register-failed" : "snia-unregister-failed",
         "cannot change " + std::string(kHbaConf) + ": " + outcome.strError, "run it as root (the file is root's)"},
        false);
  }
  if (reporter.Json()) {
    // "registered" is the state asked for, while "changed" tells whether the file was written:
    // registering twice gives true and false the second time.
    reporter.Print({{"ok", true},
                    {"file", outcome.strFile},
                    {"line", registration.Line()},
                    {"registered", bRegister},
                    {"changed", outcome.bChanged}});
    return kExitOk;
  }
  std::string strWhat = bRegister ? (outcome.bChanged ? "registered" : "already registered")
                                  : (outcome.bChanged ? "unregistered" : "not registered");
  reporter.Out() << SniaRegistration::kLibraryName << " " << strWhat << " in " << outcome.strFile << "\n";
  return kExitOk;
}

void SniaCommand::NoteWhenUnregistered(Reporter& reporter) {
  std::error_code ec;
  // With ec the test does not throw; a path that cannot be examined counts as absent and gives no
  // note.
  if (!std::filesystem::exists(FCOEAGENT_VENDOR_LIBRARY, ec)) return;
  // Looks for the built-in path, so a line of the same name with another path still brings the
  // note.
  if (SniaRegistration(kHbaConf, FCOEAGENT_VENDOR_LIBRARY).IsRegistered()) return;
  reporter.Err() << "fcoeagent: note: SNIA HBA API clients do not see the vendor library (no line for it in "
                 << kHbaConf << "); `fcoeagent snia register` adds it\n";
}
