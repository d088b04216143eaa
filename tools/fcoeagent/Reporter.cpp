/*
 * Sends results to m_out and failure sentences to m_err, with JSON failures going to both. Print
 * serialises a whole document at once, while PrintWithArray turns elements into indented text and
 * hands them to PrintWithArrayText, which splices them one by one into an empty array. Everything
 * passes through JsonText, so the streamed and whole forms share one layout. The streams and the
 * SetupCheck are borrowed and must outlive the Reporter.
 */
#include "tools/fcoeagent/Reporter.h"

using nlohmann::ordered_json;

Reporter::Reporter(std::ostream& out, std::ostream& err, bool bJson, const SetupCheck* pCheck)
    : m_out(out), m_err(err), m_bJson(bJson), m_pCheck(pCheck) {}

ordered_json Reporter::ErrorJson(const ToolError& error, bool bWithTrace) const {
  ordered_json json = {{"code", error.strCode}, {"message", error.strCause}};
  // An empty fix becomes null, so the key is present in each error object.
  json["fix"] = error.strFix.empty() ? ordered_json() : ordered_json(error.strFix);
  const bool bTrace = bWithTrace && m_pCheck != nullptr;
  const std::string strPath = bTrace ? m_pCheck->TracePath() : std::string();
  json["trace"] = strPath.empty() ? ordered_json() : ordered_json(strPath);
  // The note is given even when "trace" is null, as it then says why there is no trace.
  json["traceNote"] = bTrace ? ordered_json(m_pCheck->TraceNote()) : ordered_json();
  return json;
}

void Reporter::Tell(const ToolError& error, bool bWithTrace) {
  m_err << "fcoeagent: " << error.strCause << "\n";
  if (!error.strFix.empty()) {
    m_err << "  what to do: " << error.strFix << "\n";
  }
  if (bWithTrace && m_pCheck != nullptr) {
    m_err << "  " << m_pCheck->TraceNote() << "\n";
  }
}

int Reporter::Fail(const ToolError& error, bool bWithTrace) {
  Tell(error, bWithTrace);
  if (m_bJson) {
    Print({{"ok", false}, {"error", ErrorJson(error, bWithTrace)}});
  }
  return kExitFailure;
}

std::string JsonText(const ordered_json& document, int nIndent) {
  // Every text from the kernel that is no UTF-8 is null by now; should one
  // slip through, its bad bytes become U+FFFD rather than end the program.
  return document.dump(nIndent, ' ', false, ordered_json::error_handler_t::replace);
}

void Reporter::Print(const ordered_json& document) { m_out << JsonText(document, 2) << "\n"; }

void Reporter::PrintWithArray(const ordered_json& document, size_t nElements,
                              const std::function<ordered_json(size_t)>& fnElement) {
  PrintWithArrayText(document, nElements, [&fnElement](size_t i) {
    std::string strElement = JsonText(fnElement(i), 2);
    // Two levels deeper; JSON strings hold no raw line feed.
    for (size_t nPos = strElement.find('\n'); nPos != std::string::npos;
         nPos = strElement.find('\n', nPos + kElementIndent + 1)) {
      // The next search starts past the inserted blanks: a line feed at 1 puts blanks at 2 to 5,
      // and the search resumes at 6.
      strElement.insert(nPos + 1, kElementIndent, ' ');
    }
    return strElement;
  });
}

void Reporter::PrintWithArrayText(const ordered_json& document, size_t nElements,
                                  const std::function<std::string(size_t)>& fnElementText) {
  const std::string strDocument = JsonText(document, 2);
  // Searching from the end passes over an earlier "[]" in another member or string. The caller
  // must make the empty array the last member, or the elements land in the wrong place.
  const size_t nArray = strDocument.rfind("[]");  // the last member's value
  m_out.write(strDocument.data(), static_cast<std::streamsize>(nArray + 1));
  const char* pszSeparator = "\n    ";
  for (size_t i = 0; i < nElements; ++i) {
    m_out << pszSeparator << fnElementText(i);
    pszSeparator = ",\n    ";
  }
  // With no elements nothing comes between the brackets, giving "[]" just as Print does.
  m_out << (nElements == 0 ? "" : "\n  ") << strDocument.substr(nArray + 1) << "\n";
}
