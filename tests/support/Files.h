// Whole-file reads and writes for tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// The file's bytes; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& strContent) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << strContent;
}

// The lines of a file, each without its "\n".
inline std::vector<std::string> ReadLines(const std::filesystem::path& path) {
  std::vector<std::string> vecLines;
  std::istringstream in(ReadFile(path));
  for (std::string strLine; std::getline(in, strLine);) vecLines.push_back(strLine);
  return vecLines;
}

}  // namespace testsupport
