// Small helpers shared by the string, copy and trace tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace tov::test {

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
      m_path = base / ("fcoeagent-test-" + std::to_string(rd()));
      if (std::filesystem::create_directory(m_path)) break;
    }
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  std::filesystem::path operator/(const std::string& strName) const { return m_path / strName; }

 private:
  std::filesystem::path m_path;
};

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

// The message part of a trace line: what follows the head's final two tabs.
inline std::string Message(const std::string& strLine) {
  const size_t nPos = strLine.find("\t\t");
  return nPos == std::string::npos ? std::string() : strLine.substr(nPos + 2);
}

// Lines appended to a trace file after the moment the mark was taken.
class TraceMark {
 public:
  explicit TraceMark(std::filesystem::path path) : m_path(std::move(path)), m_nOffset(ReadFile(m_path).size()) {}
  std::vector<std::string> NewMessages() const {
    std::vector<std::string> vecMessages;
    std::istringstream in(ReadFile(m_path).substr(m_nOffset));
    for (std::string strLine; std::getline(in, strLine);) vecMessages.push_back(Message(strLine));
    return vecMessages;
  }

 private:
  std::filesystem::path m_path;
  size_t m_nOffset;
};

inline void SetEnv(const char* pszName, const std::string& strValue) { ::setenv(pszName, strValue.c_str(), 1); }

}  // namespace tov::test

#include <gtest/gtest.h>

#include "FcoeAgent/TovDebug.h"

namespace tov::test {

// Points the temporary folder and the key store at a private folder and
// configures the process's trace object (level 3: the key store is not
// consulted) into a file there. Register it once per test program.
class GlobalTrace : public ::testing::Environment {
 public:
  void SetUp() override {
    s_pDir = new TempDir();
    SetEnv("TMPDIR", s_pDir->Path().string());
    SetEnv("TOV_REGISTRY", (*s_pDir / "registry.db").string());
    ASSERT_EQ(g_TovDebug.Configure(L"TESTS", L"global.txt", 3, 0, 0, L""), 0);
  }
  void TearDown() override {
    // g_TovDebug keeps its file open until the process ends; the folder
    // goes with the last test.
    delete s_pDir;
    s_pDir = nullptr;
  }
  static std::filesystem::path TraceFile() { return *s_pDir / "global.txt"; }
  static const TempDir& Dir() { return *s_pDir; }

 private:
  static inline TempDir* s_pDir = nullptr;
};

}  // namespace tov::test
