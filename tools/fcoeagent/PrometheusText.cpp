#include "tools/fcoeagent/PrometheusText.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace {

std::string Escaped(const std::string& str, bool bQuote) {
  std::string strOut;
  strOut.reserve(str.size());
  for (const char c : str) {
    if (c == '\\') {
      strOut += "\\\\";
    } else if (c == '\n') {
      strOut += "\\n";
    } else if (c == '"' && bQuote) {
      strOut += "\\\"";
    } else {
      strOut += c;
    }
  }
  return strOut;
}

// The shortest text that reads back as the same double; the format's own
// words for what has no digits.
std::string DoubleText(double dValue) {
  if (std::isnan(dValue)) return "NaN";
  if (std::isinf(dValue)) return dValue > 0 ? "+Inf" : "-Inf";
  char szBuffer[32];
  const auto result = std::to_chars(szBuffer, szBuffer + sizeof szBuffer, dValue);
  return std::string(szBuffer, result.ptr);
}

}  // namespace

std::string PrometheusText::EscapeLabel(const std::string& strValue) { return Escaped(strValue, true); }

std::string PrometheusText::EscapeHelp(const std::string& strHelp) { return Escaped(strHelp, false); }

void PrometheusText::Declare(const std::string& strName, Type type, const std::string& strHelp) {
  for (const Family& family : m_vecFamilies) {
    if (family.strName == strName) return;
  }
  m_vecFamilies.push_back({strName, type, strHelp, {}});
}

void PrometheusText::Add(const std::string& strName, const Labels& labels, double dValue) {
  AddLine(strName, labels, DoubleText(dValue));
}

void PrometheusText::AddLine(const std::string& strName, const Labels& labels, const std::string& strValue) {
  std::string strLine = strName;
  if (!labels.empty()) {
    strLine += '{';
    for (size_t i = 0; i < labels.size(); ++i) {
      strLine += (i == 0 ? "" : ",") + labels[i].first + "=\"" + EscapeLabel(labels[i].second) + '"';
    }
    strLine += '}';
  }
  strLine += ' ' + strValue;
  for (Family& family : m_vecFamilies) {
    if (family.strName == strName) {
      family.vecSamples.push_back(std::move(strLine));
      return;
    }
  }
  // A sample of a family never declared would go out without HELP and TYPE.
  throw std::logic_error("metric family " + strName + " is not declared");
}

void PrometheusText::Write(std::ostream& out) const {
  for (const Family& family : m_vecFamilies) {
    if (family.vecSamples.empty()) continue;
    out << "# HELP " << family.strName << ' ' << EscapeHelp(family.strHelp) << '\n';
    out << "# TYPE " << family.strName << ' ' << (family.type == Type::kCounter ? "counter" : "gauge") << '\n';
    for (const std::string& strSample : family.vecSamples) out << strSample << '\n';
  }
}
