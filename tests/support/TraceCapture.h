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
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "FcoeAgent/TovDebug.h"
#include "FcoeAgent/TovRegKey.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wide.h"

namespace testsupport {

namespace fs = std::filesystem;

// The message part of a trace line: what follows the head's two tabs (the
// whole line when it has no head).
inline std::string Message(const std::string& strLine) {
  const size_t nPos = strLine.find("\t\t");
  return nPos == std::string::npos ? strLine : strLine.substr(nPos + 2);
}

// What was appended to a trace file after the mark.
class TraceMark {
 public:
  TraceMark() = default;
  explicit TraceMark(fs::path path) : m_path(std::move(path)) { Mark(); }
  void Mark() { m_nMark = ReadFile(m_path).size(); }
  std::string Since() const {
    const std::string strAll = ReadFile(m_path);
    return strAll.substr(std::min(m_nMark, strAll.size()));
  }
  // The message parts of the lines since the mark.
  std::vector<std::string> Messages() const {
    std::vector<std::string> vec;
    std::istringstream in(Since());
    for (std::string strLine; std::getline(in, strLine);) vec.push_back(Message(strLine));
    return vec;
  }

 private:
  fs::path m_path;
  size_t m_nMark = 0;
};

class TraceCapture {
 public:
  static TraceCapture& Instance() {
    static TraceCapture trace;
    return trace;
  }

  void Mark() { m_mark.Mark(); }
  // Everything written after the mark.
  std::string Since() const { return m_mark.Since(); }
  bool Contains(const std::string& strText) const { return Since().find(strText) != std::string::npos; }
  std::vector<std::string> Messages() const { return m_mark.Messages(); }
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
    m_mark = TraceMark(m_path);
  }
  ~TraceCapture() {
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }

  fs::path m_dir;
  fs::path m_path;
  TraceMark m_mark;
};

}  // namespace testsupport
