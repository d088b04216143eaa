// Where fcoeagent's results and failures go: tables or JSON on standard
// output, failures for people on standard error.
#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "tools/fcoeagent/SetupCheck.h"
#include "tools/fcoeagent/ToolError.h"

// Exit statuses: 0 success, 1 the agent or its set-up failed, 2 bad usage.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The document as JSON text (nIndent -1: one line), never failing on text
// that is not UTF-8.
std::string JsonText(const nlohmann::ordered_json& document, int nIndent);

class Reporter {
 public:
  // pCheck names the trace in setup and operation failures; null leaves
  // the trace out (no agent library was loaded).
  Reporter(std::ostream& out, std::ostream& err, bool bJson, const SetupCheck* pCheck);

  bool Json() const { return m_bJson; }
  std::ostream& Out() { return m_out; }
  std::ostream& Err() { return m_err; }

  // The error as the "error" member of a JSON answer.
  nlohmann::ordered_json ErrorJson(const ToolError& error, bool bWithTrace) const;
  // Writes the error to standard error: the cause, the fix and, when
  // bWithTrace, where the agent's trace is.
  void Tell(const ToolError& error, bool bWithTrace);
  // Tell, and for --json {"ok": false, "error": ...} on standard output.
  // Returns kExitFailure.
  int Fail(const ToolError& error, bool bWithTrace = true);
  // Writes one JSON document.
  void Print(const nlohmann::ordered_json& document);
  // Writes document, whose last member is an empty array, as Print would
  // with the nElements elements that fnElement(i) makes in that array. Each
  // element is made and written in turn: a document of a large machine's
  // records would take several times the memory of the records themselves.
  void PrintWithArray(const nlohmann::ordered_json& document, size_t nElements,
                      const std::function<nlohmann::ordered_json(size_t)>& fnElement);
  // The same with each element's text given, written as JsonText(element, 2)
  // would be with every line after its first kElementIndent spaces deeper.
  static constexpr size_t kElementIndent = 4;
  void PrintWithArrayText(const nlohmann::ordered_json& document, size_t nElements,
                          const std::function<std::string(size_t)>& fnElementText);

 private:
  std::ostream& m_out;
  std::ostream& m_err;
  bool m_bJson;
  const SetupCheck* m_pCheck;
};
