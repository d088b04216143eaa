// The Prometheus text exposition format, version 0.0.4, written by hand:
// Debian 12 packages no C++ client library of Prometheus, and what the
// command needs (gauges and counters, HELP and TYPE lines, escaped labels)
// is small. Samples are grouped under their family whatever order they are
// added in, as the format requires.
#pragma once

#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

class PrometheusText {
 public:
  enum class Type { kGauge, kCounter };
  using Labels = std::vector<std::pair<std::string, std::string>>;

  // Declares a family: its name, type and help text. Families are written
  // in the order they were declared; one without samples is left out.
  void Declare(const std::string& strName, Type type, const std::string& strHelp);
  // One sample of a declared family.
  template <typename Integer>
  requires std::is_integral_v<Integer>
  void Add(const std::string& strName, const Labels& labels, Integer value) {
    AddLine(strName, labels, std::to_string(value));
  }
  void Add(const std::string& strName, const Labels& labels, double dValue);
  void Write(std::ostream& out) const;

  // A label value with backslash, double quote and line feed escaped.
  static std::string EscapeLabel(const std::string& strValue);
  // A help text with backslash and line feed escaped.
  static std::string EscapeHelp(const std::string& strHelp);

 private:
  struct Family {
    std::string strName;
    Type type;
    std::string strHelp;
    std::vector<std::string> vecSamples;  // "name{labels} value" lines
  };
  void AddLine(const std::string& strName, const Labels& labels, const std::string& strValue);

  std::vector<Family> m_vecFamilies;
};
