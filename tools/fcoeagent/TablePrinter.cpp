/*
 * Collects rows of text cells and prints them in aligned columns. AddRow brings each row to the
 * number of headings, and Print relies on that when it measures the widths and pads the cells
 * through PrintCells.
 */
#include "tools/fcoeagent/TablePrinter.h"

#include <algorithm>

TablePrinter::TablePrinter(std::vector<std::string> vecHeadings) : m_vecHeadings(std::move(vecHeadings)) {}

void TablePrinter::AddRow(std::vector<std::string> vecCells) {
  // Missing cells become empty and surplus ones are cut; a longer row would index past vecWidths
  // in Print.
  vecCells.resize(m_vecHeadings.size());
  for (std::string& strCell : vecCells) {
    // For a cell of blanks alone the search gives npos, and npos + 1 wraps to 0, so the whole cell
    // is erased.
    strCell.erase(strCell.find_last_not_of(' ') + 1);  // padded SCSI texts
  }
  m_vecRows.push_back(std::move(vecCells));
}

size_t DisplayWidth(const std::string& strText) {
  return static_cast<size_t>(std::count_if(strText.begin(), strText.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;  // not a continuation byte
  }));
}

namespace {

void PrintCells(std::ostream& out, const std::vector<std::string>& vecCells, const std::vector<size_t>& vecWidths) {
  std::string strLine;
  for (size_t i = 0; i < vecCells.size(); ++i) {
    strLine += vecCells[i];
    if (i + 1 < vecCells.size()) {
      // Width 5 and a text of 3 give 5 - 3 + 2 = 4 blanks. The subtraction is unsigned, so no
      // width may be below its cell's. The last column gets no padding.
      strLine.append(vecWidths[i] - DisplayWidth(vecCells[i]) + 2, ' ');
    }
  }
  out << strLine << "\n";
}

}  // namespace

void TablePrinter::Print(std::ostream& out) const {
  std::vector<size_t> vecWidths;
  for (const std::string& strHeading : m_vecHeadings) {
    vecWidths.push_back(DisplayWidth(strHeading));
  }
  for (const auto& vecRow : m_vecRows) {
    for (size_t i = 0; i < vecRow.size(); ++i) {
      vecWidths[i] = std::max(vecWidths[i], DisplayWidth(vecRow[i]));
    }
  }
  PrintCells(out, m_vecHeadings, vecWidths);
  std::vector<std::string> vecRule;
  for (size_t nWidth : vecWidths) {
    vecRule.emplace_back(nWidth, '-');
  }
  PrintCells(out, vecRule, vecWidths);
  if (m_vecRows.empty()) {
    out << "(none)\n";
  }
  for (const auto& vecRow : m_vecRows) {
    PrintCells(out, vecRow, vecWidths);
  }
}
