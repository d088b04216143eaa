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

namespace helpertest {

namespace fs = std::filesystem;

inline fs::path MakeTempDir(const char* pszTag) {
  std::string strTemplate = (fs::temp_directory_path() / (std::string(pszTag) + "-XXXXXX")).string();
  char* pszDir = mkdtemp(strTemplate.data());
  EXPECT_NE(pszDir, nullptr);
  return fs::path(strTemplate);
}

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

inline std::wstring Wide(const std::string& str) { return std::wstring(str.begin(), str.end()); }

// One trace file for the whole test program (the trace object is configured
// once per process); tests read what was appended after their mark.
class TraceFile {
 public:
  static TraceFile& Instance() {
    static TraceFile trace;
    return trace;
  }

  void Mark() { m_nMark = Size(); }

  std::string Since() const {
    std::ifstream in(m_path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(m_nMark));
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  bool Contains(const std::string& strText) const { return Since().find(strText) != std::string::npos; }

 private:
  TraceFile() {
    m_dir = MakeTempDir("helper-trace");
    fs::path store = m_dir / "trace-store.db";
    setenv("TOV_REGISTRY", store.c_str(), 1);
    SetString(L"SOFTWARE\\KAVEL\\Network_Services\\TOV2", L"InstalledDir", Wide(m_dir.string()).c_str());
    EXPECT_EQ(g_TovDebug.Configure(L"HELPERTEST", L"helper.txt", 3, 0, 0, L""), 0);
    for (const auto& entry : fs::directory_iterator(m_dir)) {
      if (entry.path().extension() == ".txt") m_path = entry.path();
    }
    EXPECT_FALSE(m_path.empty()) << "trace file not found in " << m_dir;
  }

  ~TraceFile() {
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }

  size_t Size() const {
    std::error_code ec;
    auto nSize = fs::file_size(m_path, ec);
    return ec ? 0 : static_cast<size_t>(nSize);
  }

  fs::path m_dir;
  fs::path m_path;
  size_t m_nMark = 0;
};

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
