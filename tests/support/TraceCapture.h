// The trace lines a test program's code wrote, read back by the tests.
//
// The process-wide trace object is configured once per process, into a
// temporary folder named by the key store; each test marks the file's end
// and reads what was written after its mark.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FcoeAgent/TovDebug.h"
#include "FcoeAgent/TovRegKey.h"

namespace testsupport {

namespace fs = std::filesystem;

inline fs::path MakeTempDir(const char* pszTag) {
  std::string strTemplate = (fs::temp_directory_path() / (std::string(pszTag) + "-XXXXXX")).string();
  EXPECT_NE(mkdtemp(strTemplate.data()), nullptr);
  return fs::path(strTemplate);
}

inline std::wstring Wide(const std::string& str) { return std::wstring(str.begin(), str.end()); }

class TraceCapture {
 public:
  static TraceCapture& Instance() {
    static TraceCapture trace;
    return trace;
  }

  void Mark() { m_nMark = Read().size(); }
  // Everything written after the mark.
  std::string Since() const {
    const std::string strAll = Read();
    return strAll.substr(std::min(m_nMark, strAll.size()));
  }
  bool Contains(const std::string& strText) const { return Since().find(strText) != std::string::npos; }

  // The message parts (after the line head's two tabs) of the lines since
  // the mark.
  std::vector<std::string> Messages() const {
    std::vector<std::string> vec;
    std::istringstream in(Since());
    for (std::string strLine; std::getline(in, strLine);) {
      const size_t nPos = strLine.find("\t\t");
      vec.push_back(nPos == std::string::npos ? strLine : strLine.substr(nPos + 2));
    }
    return vec;
  }
  size_t Count(const std::string& strMessage) const {
    const auto vec = Messages();
    return static_cast<size_t>(std::count(vec.begin(), vec.end(), strMessage));
  }
  bool Has(const std::string& strMessage) const { return Count(strMessage) > 0; }

 private:
  // Leaves TOV_REGISTRY pointing at the trace's own store; fixtures point it
  // at a store of their own afterwards.
  TraceCapture() {
    m_dir = MakeTempDir("fcoe-trace");
    setenv("TOV_REGISTRY", (m_dir / "trace-store.db").c_str(), 1);
    CTovRegKey key;
    EXPECT_TRUE(key.Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\KAVEL\\Network_Services\\TOV2", true, false));
    EXPECT_TRUE(key.SetValue(L"InstalledDir", CTovString(Wide(m_dir.string()).c_str()), false));
    key.Close();
    EXPECT_EQ(g_TovDebug.Configure(L"FCOETEST", L"test.txt", 3, 0, 0, L""), 0);
    for (const auto& entry : fs::directory_iterator(m_dir)) {
      if (entry.path().extension() == ".txt") m_path = entry.path();
    }
    EXPECT_FALSE(m_path.empty()) << "trace file not found in " << m_dir;
  }
  ~TraceCapture() {
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  std::string Read() const {
    std::ifstream in(m_path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  fs::path m_dir;
  fs::path m_path;
  size_t m_nMark = 0;
};

}  // namespace testsupport
