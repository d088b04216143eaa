// The process-wide trace of the string, copy and scope tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "FcoeAgent/TovDebug.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "tests/support/TraceCapture.h"

namespace tov::test {

using testsupport::Message;
using testsupport::ReadFile;
using testsupport::ReadLines;
using testsupport::TempDir;
using testsupport::TraceMark;
using testsupport::WriteFile;

inline void SetEnv(const char* pszName, const std::string& strValue) { ::setenv(pszName, strValue.c_str(), 1); }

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
