// Aligned text tables for people.
#pragma once

#include <ostream>
#include <string>
#include <vector>

class TablePrinter {
 public:
  explicit TablePrinter(std::vector<std::string> vecHeadings);

  void AddRow(std::vector<std::string> vecCells);
  // Writes the headings, a rule and the rows, each column as wide as its
  // widest cell. Writes "(none)" under the headings when there is no row.
  void Print(std::ostream& out) const;

 private:
  std::vector<std::string> m_vecHeadings;
  std::vector<std::vector<std::string>> m_vecRows;
};

// Display width of UTF-8 text (code points; every character counts as one).
size_t DisplayWidth(const std::string& strText);
