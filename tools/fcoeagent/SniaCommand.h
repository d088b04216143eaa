// `fcoeagent snia register|unregister`: the administrator's step that lets
// SNIA HBA API clients load the Linux edition's vendor library, and the
// note `show` gives while they cannot.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "tools/fcoeagent/Reporter.h"

class SniaCommand {
 public:
  // Adds "snia" with its two subcommands to app.
  explicit SniaCommand(CLI::App& app);

  // Whether the command line asked for snia.
  bool Parsed() const { return m_pSnia->parsed(); }
  // Runs what was asked; the exit status.
  int Run(Reporter& reporter) const;

  // For `show`: a note on standard error when the installed vendor library
  // is there but SNIA clients are not told of it.
  static void NoteWhenUnregistered(Reporter& reporter);

 private:
  CLI::App* m_pSnia;
  CLI::App* m_pRegister;
  std::string m_strLibrary;
};
