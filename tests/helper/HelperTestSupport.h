// Fixture pieces shared by the CHelper tests: a temporary folder, a fresh
// key store per test, and the trace lines written since a mark.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "FcoeAgent/TovDebug.h"
#include "FcoeAgent/TovRegKey.h"
#include "tests/support/TraceCapture.h"

namespace helpertest {

namespace fs = std::filesystem;
using testsupport::MakeTempDir;
using testsupport::Wide;

inline void SetString(const wchar_t* pszKey, const wchar_t* pszName, const wchar_t* pszValue) {
  CTovRegKey key;
  ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, pszKey, true, false)) << "create key";
  ASSERT_TRUE(key.SetValue(pszName, CTovString(pszValue), false));
}

inline void SetDword(const wchar_t* pszKey, const wchar_t* pszName, DWORD dwValue) {
  CTovRegKey key;
  ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, pszKey, true, false)) << "create key";
  ASSERT_TRUE(key.SetValue(pszName, dwValue));
}

using TraceFile = testsupport::TraceCapture;

// Each test gets an empty key store of its own and a trace mark.
class HelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TraceFile::Instance();
    m_dir = MakeTempDir("helper");
    setenv("TOV_REGISTRY", (m_dir / "store.db").c_str(), 1);
    TraceFile::Instance().Mark();
  }

  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }

  static bool Traced(const std::string& strText) { return TraceFile::Instance().Contains(strText); }

  fs::path m_dir;
};

}  // namespace helpertest
