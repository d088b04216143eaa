// CTovDebug: line format, levels and the key store switch, the file's
// placement and safety, size limit, and concurrent writers.
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
// GCC 12 with -O2 and AddressSanitizer reports a false "may be used
// uninitialized" inside libstdc++'s std::regex (GCC bug 105562); the warning
// is about the library's own std::function member, not about this test.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Common/Src/TovTraceLine.h"
#include "FcoeAgent/TovDebug.h"
#include "FcoeAgent/TovRegKey.h"
#include "platform/TraceEnv.h"
#include "tests/common/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using tov::test::ReadFile;
using tov::test::ReadLines;
using tov::test::SetEnv;
using tov::test::TempDir;

// The tests put "InstalledDir", "TRACE" and "TraceMaxFileSize" under this key, and Configure acts
// on them.
const wchar_t* const kSettingsKey = L"SOFTWARE\\KAVEL\\Network_Services\\TOV2";

std::string Utf8(const fs::path& path) { return path.string(); }
std::wstring Wide(const fs::path& path) { return path.wstring(); }

// Every test gets its own key store file, temporary folder and
// installation folder; the environment is put back afterwards.
class TraceTest : public ::testing::Test {
 protected:
  // The old values are saved before they are replaced. gtest builds a new fixture for each test,
  // so m_dir and with it the key store start empty every time.
  void SetUp() override {
    m_oldRegistry = Get("TOV_REGISTRY");
    m_oldTmp = Get("TMPDIR");
    fs::create_directory(TempFolder());
    fs::create_directory(InstallFolder());
    SetEnv("TOV_REGISTRY", Utf8(m_dir / "registry.db"));
    SetEnv("TMPDIR", Utf8(TempFolder()));
  }
  void TearDown() override {
    Restore("TOV_REGISTRY", m_oldRegistry);
    Restore("TMPDIR", m_oldTmp);
  }

  fs::path TempFolder() const { return m_dir / "tmp"; }
  fs::path InstallFolder() const { return m_dir / "install"; }

  // Creates the settings key with an installation folder and, optionally,
  // the TRACE switch.
  void WriteSettings(std::optional<DWORD> dwTrace, bool bInstalledDir = true) {
    // The key is created even when no value is written, since its mere presence matters at level
    // 1. Values are only added: a call with nullopt does not remove a TRACE switch written
    // earlier, so tests that need it gone delete registry.db.
    CTovRegKey key;
    ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, CTovString(kSettingsKey), true, false));
    if (bInstalledDir) {
      ASSERT_TRUE(key.SetValue(CTovString(L"InstalledDir"), CTovString(Wide(InstallFolder()).c_str()), false));
    }
    if (dwTrace) {
      ASSERT_TRUE(key.SetValue(CTovString(L"TRACE"), *dwTrace));
    }
  }

  TempDir m_dir;

 private:
  // An unset variable is kept apart from an empty one so that Restore can unset it again. The text
  // is copied because a later setenv may invalidate the pointer getenv returned.
  static std::optional<std::string> Get(const char* pszName) {
    const char* psz = std::getenv(pszName);
    return psz != nullptr ? std::optional<std::string>(psz) : std::nullopt;
  }
  static void Restore(const char* pszName, const std::optional<std::string>& value) {
    if (value) {
      SetEnv(pszName, *value);
    } else {
      ::unsetenv(pszName);
    }
  }
  std::optional<std::string> m_oldRegistry;
  std::optional<std::string> m_oldTmp;
};

// The tier is set directly on the object and must show up in both lines. The message is the
// regular expression's only group, so a match also proves the order and the tabs of all head
// fields.
TEST_F(TraceTest, LineHasTheHeadFieldsAndEndsInALineFeed) {
  CTovDebug trace;
  ASSERT_EQ(trace.Configure(L"FCOEAGENT", L"t.txt", 3, 0, 0, L""), 0);
  trace.m_dwTier = 2;
  trace.Print(L"ENTRY:  %s", L"CHBAAPIInt::GetAdapterHandle");
  trace.Print(L"gr\u00fc\u00df %d", 7);

  const std::string strFile = ReadFile(TempFolder() / "t.txt");
  EXPECT_EQ(strFile.find('\r'), std::string::npos);
  const std::regex head(
      "FCOEAGENT\tPID:[0-9a-f]+\tTID:[0-9a-f]+\t[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\.[0-9]{3}\t"
      "\\([0-9A-F]+\\)\tTIER 2\t\t(.*)");
  const std::vector<std::string> vecLines = ReadLines(TempFolder() / "t.txt");
  ASSERT_EQ(vecLines.size(), 2u);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(vecLines[0], match, head)) << vecLines[0];
  EXPECT_EQ(match[1], "ENTRY:  CHBAAPIInt::GetAdapterHandle");
  ASSERT_TRUE(std::regex_match(vecLines[1], match, head)) << vecLines[1];
  EXPECT_EQ(match[1], "gr\xc3\xbc\xc3\x9f 7");  // UTF-8 in the file
}

// The real system with ids chosen by the test: real ids need not hold a
// hex letter or differ from their decimal form, so they cannot show how the
// head writes them. Everything else is the real system's.
class KnownIds final : public tov::platform::TraceEnv {
 public:
  // m_real is bound before this object installs itself. The other way round it would refer to this
  // object, and each forwarded call would recurse without end.
  KnownIds(std::uint32_t dwProcess, std::uint32_t dwThread)
      : m_real(tov::platform::GetTraceEnv()), m_dwProcess(dwProcess), m_dwThread(dwThread) {
    m_pPrevious = tov::platform::SetTraceEnv(this);
  }
  // Puts back whatever was installed before. An instance must therefore be declared before the
  // trace that uses it, so that it is destroyed after it.
  ~KnownIds() override { tov::platform::SetTraceEnv(m_pPrevious); }
  // SetTraceEnv holds this object's address, and a copy's destructor would put the previous
  // environment back too early.
  KnownIds(const KnownIds&) = delete;
  KnownIds& operator=(const KnownIds&) = delete;

  std::uint32_t ProcessId() override { return m_dwProcess; }
  std::uint32_t ThreadId() override { return m_dwThread; }
  // From here on the calls go to the real system unchanged, so files, time and rotation behave as
  // they do outside the test.
  tov::platform::LocalTime Now() override { return m_real.Now(); }
  std::string GetEnvironment(const char* pszName) override { return m_real.GetEnvironment(pszName); }
  std::string TempFolder() override { return m_real.TempFolder(); }
  void DebugOutput(const std::string& strLine) override { m_real.DebugOutput(strLine); }
  FILE* OpenTraceFile(const std::string& strPath, bool bAppend) override {
    return m_real.OpenTraceFile(strPath, bAppend);
  }
  bool FileLength(FILE* pFile, std::uint64_t& ullLength) override { return m_real.FileLength(pFile, ullLength); }
  bool WriteWhole(FILE* pFile, const char* p, std::size_t nBytes) override {
    return m_real.WriteWhole(pFile, p, nBytes);
  }
  bool RotateTraceFile(FILE* pFile, const std::string& strPath, const std::string& strOldPath) override {
    return m_real.RotateTraceFile(pFile, strPath, strOldPath);
  }

 private:
  tov::platform::TraceEnv& m_real;
  tov::platform::TraceEnv* m_pPrevious = nullptr;
  std::uint32_t m_dwProcess;
  std::uint32_t m_dwThread;
};

// Both ids contain letters, which tells lower from upper case and hex from decimal. They have four
// and five digits, so padding to a fixed width would show as well.
TEST_F(TraceTest, HeadWritesTheIdsInLowerCaseHex) {
  const KnownIds ids(0x1A2Bu, 0xC0DE5u);
  CTovDebug trace;
  ASSERT_EQ(trace.Configure(L"FCOEAGENT", L"ids.txt", 3, 0, 0, L""), 0);
  trace.Print(L"line");
  const std::vector<std::string> vecLines = ReadLines(TempFolder() / "ids.txt");
  ASSERT_EQ(vecLines.size(), 1u);
  EXPECT_EQ(vecLines[0].rfind("FCOEAGENT\tPID:1a2b\tTID:c0de5\t", 0), 0u) << vecLines[0];
}

// The head is written without the wide printf; it must read exactly as the
// head format prints it, at the edges of every field too.
TEST(TraceLineHead, ReadsAsTheHeadFormatPrintsIt) {
  // The rows cover zero padding (09:05:07.042), all zeros, the largest ids with second 60 and a
  // negative tier, and a counter with only its top bit set.
  const tov::trace::LineHead kHeads[] = {
      {0x1f40, 0x2a8, {9, 5, 7, 42}, 0x1D2C3B4A59ULL, 2},
      {0, 0, {0, 0, 0, 0}, 0, 0},
      {0xFFFFFFFFu, 0x7FFFFFFFu, {23, 59, 60, 999}, ~0ULL, -1},
      {1, 0x10, {10, 10, 10, 100}, 0x8000000000000000ULL, 0x7FFFFFFF},
  };
  for (const tov::trace::LineHead& head : kHeads) {
    CTovString strExpected;
    // The format string is the reference here; the code under test is AppendLineHead, whose result
    // is compared with it.
    ASSERT_GE(
        strExpected.FormatString(L"%s\tPID:%x\tTID:%x\t%02.2d:%02.2d:%02.2d.%03.3d\t(%I64X)\tTIER %d\t\t", L"FCOEAGENT",
                                 head.dwProcessId, head.dwThreadId, head.time.nHour, head.time.nMinute,
                                 head.time.nSecond, head.time.nMillisecond, head.ullCounter, head.nTier),
        0);
    std::string strHead;
    tov::trace::AppendLineHead(strHead, "FCOEAGENT", head);
    // The head is plain ASCII, so widening it byte by byte is enough for the comparison.
    EXPECT_EQ(std::wstring(strHead.begin(), strHead.end()), strExpected.Str());
  }
}

// The ids are read once, so a forked child must not show its parent's.
TEST_F(TraceTest, LinesShowTheIdsOfTheirOwnProcessAndThread) {
  CTovDebug trace;
  ASSERT_EQ(trace.Configure(L"FCOEAGENT", L"ids.txt", 3, 0, 0, L""), 0);
  trace.Print(L"parent");
  // The message carries the thread's own id, which the test could not know beforehand; it is
  // compared with the TID in the head. Joining at once fixes the order of the lines and leaves no
  // second thread running when the process forks.
  std::thread([&trace] { trace.Print(L"thread %x", static_cast<unsigned>(gettid())); }).join();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    trace.Print(L"child");
    std::thread([&trace] { trace.Print(L"thread %x", static_cast<unsigned>(gettid())); }).join();
    // Leaves without running destructors or returning into gtest, so the child neither goes on
    // with the remaining tests nor reports a result of its own.
    _exit(0);
  }
  int nStatus = -1;
  // Waiting here puts both lines of the child before the last "parent" line, which the order in
  // kExpected depends on.
  ASSERT_EQ(waitpid(child, &nStatus, 0), child);
  trace.Print(L"parent");

  // Each line: its process, and its thread where the message does not name it.
  const std::regex line("FCOEAGENT\tPID:([0-9a-f]+)\tTID:([0-9a-f]+)\t.*\t\t(parent|child|thread ([0-9a-f]+))");
  const auto Hex = [](long n) {
    char sz[16];
    std::snprintf(sz, sizeof sz, "%lx", n);
    return std::string(sz);
  };
  const pid_t parent = getpid();
  const std::pair<const char*, pid_t> kExpected[] = {
      {"parent", parent}, {"thread", parent}, {"child", child}, {"thread", child}, {"parent", parent}};
  const std::vector<std::string> vecLines = ReadLines(TempFolder() / "ids.txt");
  ASSERT_EQ(vecLines.size(), 5u);
  for (size_t i = 0; i < vecLines.size(); ++i) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(vecLines[i], match, line)) << vecLines[i];
    // Six characters are compared because the thread lines go on with an id: "thread 1f40" is cut
    // to "thread", while "parent" and "child" stay whole.
    EXPECT_EQ(match[3].str().substr(0, 6), std::string(kExpected[i].first).substr(0, 6)) << vecLines[i];
    EXPECT_EQ(match[1], Hex(kExpected[i].second)) << vecLines[i];
    // A process's first thread has the process's id.
    EXPECT_EQ(match[2], match[4].matched ? match[4].str() : Hex(kExpected[i].second)) << vecLines[i];
  }
}

TEST_F(TraceTest, LevelAndTheTraceSwitch) {
  // nResult and dwLevelAfter describe Configure, the last two columns what Print and Error write
  // afterwards. At level 2 Print is dropped and Error kept. A failed Configure leaves level 0, and
  // then neither writes.
  const struct {
    const char* pszName;
    DWORD dwLevel;
    bool bKey;
    std::optional<DWORD> dwTrace;
    int nResult;
    DWORD dwLevelAfter;
    bool bPrintWritten;
    bool bErrorWritten;
  } kCases[] = {
      {"level 1 without the key", 1, false, std::nullopt, -1, 0, false, false},
      {"level 1, key without switch", 1, true, std::nullopt, 0, 1, true, true},
      {"switch 2 keeps error lines only", 1, true, 2, 0, 2, false, true},
      {"switch replaces level 2", 2, true, 1, 0, 1, true, true},
      {"switch 0 turns tracing off", 1, true, 0, -1, 0, false, false},
      {"level 3 ignores the switch and the key", 3, false, std::nullopt, 0, 3, true, true},
      {"level 3 with switch 0", 3, true, 0, 0, 3, true, true},
      {"any other level writes everything", 9, false, std::nullopt, 0, 9, true, true},
      {"level 0", 0, true, 1, -1, 0, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pszName);
    // WriteSettings only adds values, so without this a switch from an earlier row would still be
    // in force. The trace files are removed from both folders for the same reason.
    fs::remove(m_dir / "registry.db");
    for (const fs::path& folder : {TempFolder(), InstallFolder()}) fs::remove(folder / "f.txt");
    if (c.bKey) WriteSettings(c.dwTrace);

    CTovDebug trace;
    EXPECT_EQ(trace.Configure(L"FCOEAGENT", L"f.txt", c.dwLevel, 0, 0, L"ignored"), c.nResult);
    EXPECT_EQ(trace.IsConfigured(), c.nResult == 0);
    EXPECT_EQ(trace.GetCurrentLogLevel(), c.dwLevelAfter);
    trace.Print(L"print line");
    trace.Error(L"..\\..\\Common\\Src\\TovRegKey", 12, L"error %d", 5);

    // A key written by WriteSettings names the installation folder, so the file goes there;
    // without a key it goes to the temporary folder.
    const fs::path file = (c.bKey ? InstallFolder() : TempFolder()) / "f.txt";
    std::vector<std::string> vecExpected;
    if (c.bPrintWritten) vecExpected.push_back("print line");
    if (c.bErrorWritten) vecExpected.push_back("..\\..\\Common\\Src\\TovRegKey (12): error 5");
    std::vector<std::string> vecMessages;
    for (const std::string& strLine : ReadLines(file)) vecMessages.push_back(tov::test::Message(strLine));
    EXPECT_EQ(vecMessages, vecExpected);
    // A refused configuration must not leave even an empty file behind.
    if (c.nResult != 0) {
      EXPECT_FALSE(fs::exists(file));
    }
  }
}

// The value is stored through the overload that takes raw bytes, not the one for a DWORD; its four
// bytes must still be read as level 4.
TEST_F(TraceTest, SwitchIsReadAsFourBytesWhateverItsType) {
  CTovRegKey key;
  ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, CTovString(kSettingsKey), true, false));
  const DWORD dwFour = 4;
  ASSERT_TRUE(key.SetValue(CTovString(L"TRACE"), reinterpret_cast<const BYTE*>(&dwFour), sizeof(dwFour)));
  CTovDebug trace;
  ASSERT_EQ(trace.Configure(L"FCOEAGENT", L"b.txt", 1, 0, 0, L""), 0);
  EXPECT_EQ(trace.GetCurrentLogLevel(), 4u);
}

// Capturing starts after Configure, so standard error should hold exactly the bytes of the file,
// heads included.
TEST_F(TraceTest, LevelFourMirrorsEveryLineToStandardError) {
  WriteSettings(4);
  CTovDebug trace;
  ASSERT_EQ(trace.Configure(L"FCOEAGENT", L"m.txt", 1, 0, 0, L""), 0);
  ::testing::internal::CaptureStderr();
  trace.Print(L"mirrored %s", L"print");
  trace.Error(L"src", 3, L"mirrored error");
  const std::string strErr = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(strErr, ReadFile(InstallFolder() / "m.txt"));
  EXPECT_NE(strErr.find("\t\tmirrored print\n"), std::string::npos);
  EXPECT_NE(strErr.find("\t\tsrc (3): mirrored error\n"), std::string::npos);
}

// The limit applies to the formatted text alone: the "src (1): " in front is not counted, so the
// message is 9 + 1023 characters long.
TEST_F(TraceTest, ErrorTextIsCutAt1023Characters) {
  CTovDebug trace;
  ASSERT_EQ(trace.Configure(L"FCOEAGENT", L"e.txt", 3, 0, 0, L""), 0);
  const std::wstring strLong(2000, L'e');
  trace.Error(L"src", 1, L"%s", strLong.c_str());
  trace.Error(L"src", 2, L"Failure: %l", 5);  // a bad format still gives a line
  const std::vector<std::string> vecLines = ReadLines(TempFolder() / "e.txt");
  ASSERT_EQ(vecLines.size(), 2u);
  EXPECT_EQ(tov::test::Message(vecLines[0]), "src (1): " + std::string(1023, 'e'));
  EXPECT_EQ(tov::test::Message(vecLines[1]), "src (2): ");
}

// 245 characters is the longest name accepted. 246, an empty name and a null name each make
// Configure return -1.
TEST_F(TraceTest, FileNameLengthLimit) {
  const struct {
    size_t nLength;
    int nResult;
  } kCases[] = {{245, 0}, {246, -1}, {0, -1}};
  for (const auto& c : kCases) {
    const std::wstring strName(c.nLength, L'n');
    CTovDebug trace;
    EXPECT_EQ(trace.Configure(L"FCOEAGENT", strName.c_str(), 3, 0, 0, L""), c.nResult) << c.nLength;
    if (c.nResult == 0) {
      EXPECT_TRUE(fs::exists(TempFolder() / std::string(c.nLength, 'n')));
    }
  }
  CTovDebug trace;
  EXPECT_EQ(trace.Configure(L"FCOEAGENT", nullptr, 3, 0, 0, L""), -1);
}

// What a new start does with the file and the older file an earlier run
// left: appending keeps both; otherwise the earlier run's lines become the
// older file, as at a rotation, unless there are none or another writer
// holds the older file (which is never replaced): then the file is emptied.
TEST_F(TraceTest, AtTheOpenAnEarlierRunsLinesBecomeTheOlderFileUnlessAppending) {
  struct Case {
    const char* pszName;
    int nAppend;
    const char* pszEarlier;  // the file the earlier run left
    bool bOlderHeld;         // a writer holds the older file
    std::vector<std::string> vecCurrent;
    std::string strOlder;  // the older file afterwards ("" when it keeps its lines)
  };
  const Case kCases[] = {
      {"append", 1, "old line\n", false, {"old line", "new line"}, ""},
      {"start afresh", 0, "old line\n", false, {"new line"}, "old line\n"},
      {"an empty file stays", 0, "", false, {"new line"}, ""},
      {"the older file is held", 0, "old line\n", true, {"new line"}, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszName);
    const fs::path file = TempFolder() / "a.txt";
    const fs::path older = TempFolder() / "a.txt.1";
    tov::test::WriteFile(file, c.pszEarlier);
    fs::remove(older);
    std::optional<CTovDebug> holder;
    if (c.bOlderHeld) {
      ASSERT_EQ(holder.emplace().Configure(L"FCOEAGENT", L"a.txt.1", 3, 0, 0, L""), 0);
    } else {
      tov::test::WriteFile(older, "older line\n");
    }
    const std::string strOlderBefore = ReadFile(older);
    {
      CTovDebug trace;
      ASSERT_EQ(trace.Configure(L"FCOEAGENT", L"a.txt", 3, c.nAppend, 0, L""), 0);
      trace.Print(L"new line");
    }
    std::vector<std::string> vecCurrent;
    for (const std::string& strLine : ReadLines(file)) vecCurrent.push_back(tov::test::Message(strLine));
    EXPECT_EQ(vecCurrent, c.vecCurrent);
    EXPECT_EQ(ReadFile(older), c.strOlder.empty() ? strOlderBefore : c.strOlder);
  }
}

// The numbers of the "line N ..." messages of a file, in order; fails the
// test on any line that is not a whole trace line.
std::vector<int> LineNumbers(const fs::path& file) {
  // Group 2 is the line number and the optional group 1 the place that Error adds. The padding may
  // be empty, which is why the expression ends in "x*". Being static, it is compiled only once.
  static const std::regex line(
      "FCOEAGENT\tPID:[0-9a-f]+\tTID:[0-9a-f]+\t[0-9:.]+\t\\([0-9A-F]+\\)\tTIER 0\t\t"
      "(src \\([0-9]+\\): )?line ([0-9]+) x*");
  std::vector<int> vecNumbers;
  // A missing file gives an empty list and no failure; the callers decide whether the file had to
  // exist.
  if (!fs::exists(file)) return vecNumbers;
  const std::string strAll = ReadFile(file);
  EXPECT_TRUE(strAll.empty() || strAll.back() == '\n') << file << " ends inside a line";
  for (const std::string& strLine : ReadLines(file)) {
    std::smatch match;
    EXPECT_TRUE(std::regex_match(strLine, match, line)) << file << ": " << strLine;
    // A line that did not match has already failed the test. Its groups are empty, and std::stoi
    // would throw on them.
    if (!match.empty()) vecNumbers.push_back(std::stoi(match[2]));
  }
  return vecNumbers;
}

struct RotationCase {
  const char* pszName;
  // nullopt means the value is absent and the size given to Configure counts; a stored 0 is a
  // setting of its own and lifts the limit.
  std::optional<DWORD> dwSettingKiB;  // "TraceMaxFileSize"
  DWORD dwConfiguredBytes;            // the size given to Configure
  std::uint64_t ullLimit;             // what one file may hold; 0: no limit
};

// Lines of varied length, well past two limits, then the two files: the
// renamed one full up to the limit, the current one going on with the very
// next line, every line whole, nothing left out between them.
TEST_F(TraceTest, FileIsRenamedAtItsLimitAndANewOneStarted) {
  const RotationCase kCases[] = {
      {"setting in KiB", 1, 0, 1024},
      {"size given to Configure", std::nullopt, 1000, 1000},
      {"setting wins over the size given", 2, 100000, 2048},
      {"setting 0 means no limit", 0, 1000, 0},
  };
  for (const RotationCase& c : kCases) {
    SCOPED_TRACE(c.pszName);
    WriteSettings(std::nullopt);
    CTovRegKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, CTovString(kSettingsKey), true));
    if (c.dwSettingKiB) {
      ASSERT_TRUE(key.SetValue(CTovString(L"TraceMaxFileSize"), *c.dwSettingKiB));
    } else {
      key.DeleteValue(CTovString(L"TraceMaxFileSize"));
    }
    const fs::path file = InstallFolder() / "r.txt";
    const fs::path older = InstallFolder() / "r.txt.1";
    // Each case starts with no trace: the last case's file would become the
    // older one at the open.
    fs::remove(file);
    fs::remove(older);
    constexpr int kLines = 100;
    {
      CTovDebug trace;
      ASSERT_EQ(trace.Configure(L"FCOEAGENT", L"r.txt", 3, 0, c.dwConfiguredBytes, L""), 0);
      for (int i = 0; i < kLines; ++i) {
        const std::wstring strPad(static_cast<size_t>(i % 7) * 5, L'x');
        if (i % 5 == 0) {
          trace.Error(L"src", i, L"line %d %s", i, strPad.c_str());
        } else {
          trace.Print(L"line %d %s", i, strPad.c_str());
        }
      }
    }
    const std::vector<int> vecOlder = LineNumbers(older);
    const std::vector<int> vecCurrent = LineNumbers(file);
    ASSERT_FALSE(vecCurrent.empty());
    EXPECT_EQ(vecCurrent.back(), kLines - 1);
    if (c.ullLimit == 0) {
      EXPECT_FALSE(fs::exists(older));
      EXPECT_EQ(vecCurrent.size(), static_cast<size_t>(kLines));
      continue;
    }
    ASSERT_FALSE(vecOlder.empty()) << "the file never reached its limit";
    EXPECT_LE(fs::file_size(older), c.ullLimit);
    EXPECT_LE(fs::file_size(file), c.ullLimit);
    const std::string strFirstCurrent = ReadLines(file).front() + "\n";
    EXPECT_GT(fs::file_size(older) + strFirstCurrent.size(), c.ullLimit) << "renamed before it was full";
    std::vector<int> vecBoth = vecOlder;
    vecBoth.insert(vecBoth.end(), vecCurrent.begin(), vecCurrent.end());
    for (size_t i = 1; i < vecBoth.size(); ++i) EXPECT_EQ(vecBoth[i], vecBoth[i - 1] + 1) << "at " << i;
  }
}

// A rotation that fails (a folder holds the older file's name) is tried
// again once another limit's worth of lines went into the file: not on the
// next line, and not later than that.
TEST_F(TraceTest, AFailedRotationIsTriedAgainAfterAnotherLimitsWorth) {
  constexpr std::uint64_t kLimit = 1024;
  const fs::path file = TempFolder() / "f.txt";
  const fs::path older = TempFolder() / "f.txt.1";
  fs::create_directories(older / "taken");
  CTovDebug trace;
  ASSERT_EQ(trace.Configure(L"FCOEAGENT", L"f.txt", 3, 0, static_cast<DWORD>(kLimit), L""), 0);
  // The file's length before each line; the rotation shows as a shrink.
  std::vector<std::uint64_t> vecBefore;
  std::uint64_t ullFailedAt = 0;
  for (int i = 0; i < 200 && !fs::is_regular_file(older); ++i) {
    vecBefore.push_back(fs::file_size(file));
    trace.Print(L"line %d %s", i, std::wstring(static_cast<size_t>(i % 5) * 9, L'x').c_str());
    const std::uint64_t ullAfter = fs::file_size(file);
    if (ullFailedAt == 0 && vecBefore.back() > 0 && ullAfter > kLimit) {
      ullFailedAt = vecBefore.back();  // the line that would pass the limit: the attempt failed
      fs::remove_all(older);
    }
  }
  ASSERT_NE(ullFailedAt, 0u);
  ASSERT_TRUE(fs::is_regular_file(older)) << "never tried again";
  ASSERT_GE(vecBefore.size(), 2u);
  EXPECT_GE(vecBefore.back(), ullFailedAt + kLimit) << "tried again too early";
  EXPECT_LT(vecBefore[vecBefore.size() - 2], ullFailedAt + kLimit) << "not tried at the first chance";
  EXPECT_EQ(fs::file_size(older), vecBefore.back());
  std::vector<int> vecAll = LineNumbers(older);
  const std::vector<int> vecCurrent = LineNumbers(file);
  vecAll.insert(vecAll.end(), vecCurrent.begin(), vecCurrent.end());
  ASSERT_EQ(vecAll.size(), vecBefore.size());
  for (size_t i = 0; i < vecAll.size(); ++i) EXPECT_EQ(vecAll[i], static_cast<int>(i));
}

// Someone moved the trace away while it was written. At its limit the
// writer renames nothing (what the name holds now is not its file): it
// takes the name up again, or, when another writer holds the file there,
// leaves that file alone and goes on in its own.
TEST_F(TraceTest, ATraceMovedAwayIsNotRotatedButTheNameTakenUp) {
  for (const bool bNameHeld : {false, true}) {
    SCOPED_TRACE(bNameHeld ? "another writer holds the name" : "the name is free");
    const fs::path file = TempFolder() / "m.txt";
    const fs::path moved = TempFolder() / "m-moved.txt";
    const fs::path older = TempFolder() / "m.txt.1";
    for (const fs::path& path : {file, moved, older}) fs::remove(path);
    CTovDebug trace;
    ASSERT_EQ(trace.Configure(L"FCOEAGENT", L"m.txt", 3, 0, 1024, L""), 0);
    const std::wstring strPad(40, L'x');
    trace.Print(L"line 0 %s", strPad.c_str());
    fs::rename(file, moved);
    std::optional<CTovDebug> other;
    if (bNameHeld) {
      ASSERT_EQ(other.emplace().Configure(L"FCOEAGENT", L"m.txt", 3, 0, 0, L""), 0);
      other->Print(L"line 0 of the other");
    }
    constexpr int kLines = 12;  // past the limit once
    for (int i = 1; i < kLines; ++i) trace.Print(L"line %d %s", i, strPad.c_str());
    EXPECT_FALSE(fs::exists(older));
    std::vector<int> vecOurs = LineNumbers(moved);
    if (bNameHeld) {
      EXPECT_EQ(ReadLines(file).size(), 1u);
    } else {
      const std::vector<int> vecTakenUp = LineNumbers(file);
      ASSERT_FALSE(vecTakenUp.empty()) << "the name was not taken up";
      vecOurs.insert(vecOurs.end(), vecTakenUp.begin(), vecTakenUp.end());
    }
    ASSERT_EQ(vecOurs.size(), static_cast<size_t>(kLines));
    for (int i = 0; i < kLines; ++i) EXPECT_EQ(vecOurs[i], i);
  }
}

// Threads writing while the file is renamed under them: every line lands
// whole in one of the two files.
TEST_F(TraceTest, ConcurrentWritersAcrossARenameLoseNoLine) {
  WriteSettings(std::nullopt);
  CTovRegKey key;
  ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, CTovString(kSettingsKey), true));
  // 64 KiB is chosen so that the 600 lines pass the limit once but not twice. With a second rename
  // the older file would be replaced, and the count of all lines could not come out.
  ASSERT_TRUE(key.SetValue(CTovString(L"TraceMaxFileSize"), DWORD{64}));
  constexpr int kThreads = 4;
  constexpr int kLinesEach = 150;  // about 100 KiB in all: one rename
  {
    CTovDebug trace;
    ASSERT_EQ(trace.Configure(L"FCOEAGENT", L"cr.txt", 3, 0, 0, L""), 0);
    std::vector<std::thread> vecThreads;
    for (int t = 0; t < kThreads; ++t) {
      vecThreads.emplace_back([&trace, t] {
        // t * 150 + i gives every line of the four threads its own number, from 0 to 599.
        for (int i = 0; i < kLinesEach; ++i)
          trace.Print(L"line %d %s", t * kLinesEach + i, std::wstring(100, L'x').c_str());
      });
    }
    for (std::thread& th : vecThreads) th.join();
  }
  std::vector<int> vecAll = LineNumbers(InstallFolder() / "cr.txt.1");
  ASSERT_FALSE(vecAll.empty()) << "no rename happened";
  const std::vector<int> vecCurrent = LineNumbers(InstallFolder() / "cr.txt");
  vecAll.insert(vecAll.end(), vecCurrent.begin(), vecCurrent.end());
  // The set shows that no number is missing, the vector's size that none was written twice.
  // Neither check would do alone.
  EXPECT_EQ(std::set<int>(vecAll.begin(), vecAll.end()).size(), static_cast<size_t>(kThreads * kLinesEach));
  EXPECT_EQ(vecAll.size(), static_cast<size_t>(kThreads * kLinesEach));
}

// Runs fnChild in a child process that ends with its result as exit code.
pid_t Spawn(const std::function<int()>& fnChild) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) _exit(fnChild());
  return pid;
}

int ExitCode(pid_t pid) {
  int nStatus = 0;
  if (waitpid(pid, &nStatus, 0) != pid) return -1;
  return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
}

// The messages of a file by writer ("long", "proc K") and line number;
// fails the test on any line that is not a whole trace line.
void CollectLines(const fs::path& file, std::map<std::string, std::vector<int>>& mapLines) {
  static const std::regex line(
      "FCOEAGENT\tPID:[0-9a-f]+\tTID:[0-9a-f]+\t[0-9:.]+\t\\([0-9A-F]+\\)\tTIER 0\t\t"
      "(long|proc [0-9]+) line ([0-9]+)( x*)?");
  if (!fs::exists(file)) return;
  const std::string strAll = ReadFile(file);
  EXPECT_TRUE(strAll.empty() || strAll.back() == '\n') << file << " ends inside a line";
  for (const std::string& strLine : ReadLines(file)) {
    std::smatch match;
    EXPECT_TRUE(std::regex_match(strLine, match, line)) << file << ": " << strLine;
    if (!match.empty()) mapLines[match[1]].push_back(std::stoi(match[2]));
  }
}

// One host keeps writing with a small limit, so that its trace rotates
// every few lines, while short-lived hosts start one after another and
// open the same trace (each starts the trace many times over, so that many
// opens fall into rotations). A newcomer never takes the name in the
// middle of a rotation, where the rotating host would put its file back
// over the newcomer's: it finds the file taken and writes into the
// temporary folder's. Afterwards every line of every newcomer is in one of
// the files, the long-lived host's newest lines are in the current file
// and the older one with none missing between them, and every line is
// whole.
TEST_F(TraceTest, HostsStartingDuringRotationsLoseNoLine) {
  WriteSettings(std::nullopt);
  constexpr int kNewcomers = 60;
  constexpr int kStartsEach = 20;
  constexpr int kNewcomerLines = 4;
  int aStop[2];
  int aCount[2];
  ASSERT_EQ(pipe(aStop), 0);
  ASSERT_EQ(pipe(aCount), 0);
  const pid_t pidLong = Spawn([&] {
    close(aStop[1]);
    CTovDebug trace;
    if (trace.Configure(L"FCOEAGENT", L"mp.txt", 3, 0, 1024, L"") != 0) return 2;
    int nLines = 0;
    trace.Print(L"long line %d", nLines++);
    // The newcomers start once the file is taken.
    if (write(aCount[1], &nLines, sizeof nLines) != sizeof nLines) return 3;
    pollfd stop{aStop[0], POLLIN, 0};
    // Until the test closes the pipe.
    while (poll(&stop, 1, 0) == 0) {
      trace.Print(L"long line %d %s", nLines, std::wstring(static_cast<size_t>(nLines % 9) * 11, L'x').c_str());
      ++nLines;
    }
    return write(aCount[1], &nLines, sizeof nLines) == sizeof nLines ? 0 : 3;
  });
  close(aStop[0]);
  int nLongLines = 0;
  ASSERT_EQ(read(aCount[0], &nLongLines, sizeof nLongLines), static_cast<ssize_t>(sizeof nLongLines));
  for (int k = 0; k < kNewcomers; ++k) {
    const pid_t pid = Spawn([k] {
      // Each start of the trace in turn, as if the library were loaded anew.
      for (int nStart = 0; nStart < kStartsEach; ++nStart) {
        CTovDebug trace;
        if (trace.Configure(L"FCOEAGENT", L"mp.txt", 3, 1, 0, L"") != 0) return 4;
        for (int i = 0; i < kNewcomerLines; ++i) trace.Print(L"proc %d line %d", k * kStartsEach + nStart, i);
      }
      return 0;
    });
    EXPECT_EQ(ExitCode(pid), 0) << "newcomer " << k;
  }
  close(aStop[1]);
  EXPECT_EQ(ExitCode(pidLong), 0);
  ASSERT_EQ(read(aCount[0], &nLongLines, sizeof nLongLines), static_cast<ssize_t>(sizeof nLongLines));
  close(aCount[0]);
  close(aCount[1]);

  std::map<std::string, std::vector<int>> mapInstalled;
  CollectLines(InstallFolder() / "mp.txt.1", mapInstalled);
  CollectLines(InstallFolder() / "mp.txt", mapInstalled);
  const std::vector<int>& vecLong = mapInstalled["long"];
  ASSERT_TRUE(fs::exists(InstallFolder() / "mp.txt.1")) << "no rotation happened";
  ASSERT_FALSE(vecLong.empty());
  EXPECT_EQ(vecLong.back(), nLongLines - 1);
  for (size_t i = 1; i < vecLong.size(); ++i) EXPECT_EQ(vecLong[i], vecLong[i - 1] + 1) << "at " << i;
  std::map<std::string, std::vector<int>> mapAll = mapInstalled;
  CollectLines(TempFolder() / "mp.txt.1", mapAll);
  CollectLines(TempFolder() / "mp.txt", mapAll);
  for (int k = 0; k < kNewcomers * kStartsEach; ++k) {
    std::vector<int> vecLines = mapAll["proc " + std::to_string(k)];
    std::sort(vecLines.begin(), vecLines.end());
    std::vector<int> vecExpected(kNewcomerLines);
    std::iota(vecExpected.begin(), vecExpected.end(), 0);
    EXPECT_EQ(vecLines, vecExpected) << "newcomer " << k;
  }
}

// A full file system takes part of a line and refuses the rest: the part is
// cut off again, so that once there is room the next line starts a line of
// its own. A small tmpfs in a mount namespace of the test's own.
TEST_F(TraceTest, AFullDiskLeavesNoPartOfALine) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a tmpfs";
  constexpr int kNoNamespace = 77;
  const fs::path copy = m_dir / "full-copy.txt";
  const pid_t pid = Spawn([&] {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", TempFolder().c_str(), "tmpfs", 0, "size=64k") != 0) {
      return kNoNamespace;
    }
    // A filler that makes room again once the trace has filled the rest.
    tov::test::WriteFile(TempFolder() / "filler", std::string(16384, 'f'));
    CTovDebug trace;
    if (trace.Configure(L"FCOEAGENT", L"full.txt", 3, 0, 0, L"") != 0) return 2;
    int nLine = 0;
    for (; nLine < 600; ++nLine) {
      trace.Print(L"long line %d %s", nLine, std::wstring(static_cast<size_t>(nLine % 13) * 17, L'x').c_str());
    }
    fs::remove(TempFolder() / "filler");
    for (int i = 0; i < 5; ++i) trace.Print(L"long line %d", nLine + i);
    std::error_code ec;
    fs::copy_file(TempFolder() / "full.txt", copy, ec);
    return ec ? 3 : 0;
  });
  const int nCode = ExitCode(pid);
  if (nCode == kNoNamespace) GTEST_SKIP() << "no mount namespace";
  ASSERT_EQ(nCode, 0);
  std::map<std::string, std::vector<int>> mapLines;
  CollectLines(copy, mapLines);
  const std::vector<int>& vecLines = mapLines["long"];
  ASSERT_GT(vecLines.size(), 5u);
  ASSERT_LT(vecLines.size(), 605u) << "the file system never filled up";
  EXPECT_TRUE(std::is_sorted(vecLines.begin(), vecLines.end()));
  EXPECT_EQ(std::vector<int>(vecLines.end() - 5, vecLines.end()), (std::vector<int>{600, 601, 602, 603, 604}));
}

// Only the owner may read and write. The mask leaves out the set-id and sticky bits, so just the
// nine access bits are compared.
TEST_F(TraceTest, FileIsCreatedPrivate) {
  CTovDebug trace;
  ASSERT_EQ(trace.Configure(L"FCOEAGENT", L"p.txt", 3, 0, 0, L""), 0);
  EXPECT_EQ(fs::status(TempFolder() / "p.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// The trap is a symlink to a file the process could write, or a directory of the same name. Append
// is 0 in the loop, so following the link would empty the victim; the last Configure tries append
// 1.
TEST_F(TraceTest, ASymlinkOrNonRegularFileIsNeverWrittenThrough) {
  WriteSettings(std::nullopt);
  tov::test::WriteFile(m_dir / "victim", "precious\n");
  fs::create_symlink(m_dir / "victim", InstallFolder() / "link.txt");
  fs::create_directory(InstallFolder() / "dir.txt");
  for (const wchar_t* pszName : {L"link.txt", L"dir.txt"}) {
    CTovDebug trace;
    // The open in the installation folder is refused; the trace moves to
    // the temporary folder.
    ASSERT_EQ(trace.Configure(L"FCOEAGENT", pszName, 1, 0, 0, L""), 0);
    trace.Print(L"moved");
    EXPECT_EQ(ReadLines(TempFolder() / pszName).size(), 1u);
  }
  EXPECT_EQ(ReadFile(m_dir / "victim"), "precious\n");

  // When the temporary folder holds the same trap, tracing stays off.
  fs::create_symlink(m_dir / "victim", TempFolder() / "both.txt");
  fs::create_symlink(m_dir / "victim", InstallFolder() / "both.txt");
  CTovDebug trace;
  EXPECT_EQ(trace.Configure(L"FCOEAGENT", L"both.txt", 1, 1, 0, L""), -1);
  EXPECT_FALSE(trace.IsConfigured());
  EXPECT_EQ(ReadFile(m_dir / "victim"), "precious\n");
}

// The temporary folder is writable by everyone: a file put there by another
// user, or a hard link to a file elsewhere, is never used, neither as the
// first choice nor as the fallback, and tracing then stays off.
TEST_F(TraceTest, TempFileOfAnotherUserOrWithASecondLinkIsRefused) {
  // Giving a file to another owner needs root.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  // World-writable with the sticky bit, as a shared temporary folder usually is.
  fs::permissions(TempFolder(), fs::perms::all | fs::perms::sticky_bit);
  tov::test::WriteFile(m_dir / "victim", "precious\n");
  const fs::path others = TempFolder() / "others.txt";
  tov::test::WriteFile(others, "");
  ASSERT_EQ(chown(others.c_str(), 65534, 65534), 0);
  // Everyone may write to the file, so a refusal has to come from its owner and not from its
  // access bits.
  fs::permissions(others, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
  fs::create_hard_link(m_dir / "victim", TempFolder() / "linked.txt");
  struct Case {
    const wchar_t* pszName;
    bool bInstallTrap;  // the installation folder is refused first, so Temp is the fallback
  };
  // The rows without the installation trap must come first: WriteSettings never removes
  // InstalledDir, so once a later row has stored it, the temporary folder would no longer be the
  // first choice.
  for (const Case& c :
       {Case{L"others.txt", false}, Case{L"linked.txt", false}, Case{L"others.txt", true}, Case{L"linked.txt", true}}) {
    WriteSettings(std::nullopt, c.bInstallTrap);
    // A directory with the trace's name blocks the installation folder, so the trapped file in the
    // temporary folder is reached as the fallback.
    if (c.bInstallTrap) fs::create_directory(InstallFolder() / c.pszName);
    for (int nAppend : {0, 1}) {
      CTovDebug trace;
      EXPECT_EQ(trace.Configure(L"FCOEAGENT", c.pszName, 1, nAppend, 0, L""), -1) << Utf8(c.pszName);
      trace.Print(L"secret");
    }
    fs::remove(InstallFolder() / c.pszName);
  }
  // Neither file may have been emptied or written to, and the other user's file must keep its
  // access bits, so a refusal changes nothing.
  EXPECT_EQ(ReadFile(others), "");
  EXPECT_EQ(ReadFile(m_dir / "victim"), "precious\n");
  EXPECT_EQ(fs::status(others).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write |
                                                                   fs::perms::group_read | fs::perms::group_write |
                                                                   fs::perms::others_read | fs::perms::others_write);
}

// The folder "/dev" and the name "null" lead to a device that can be opened and written, yet it is
// not a regular file. TearDown puts TMPDIR back.
TEST_F(TraceTest, DeviceFileIsRefused) {
  CTovDebug trace;
  SetEnv("TMPDIR", "/dev");
  EXPECT_EQ(trace.Configure(L"FCOEAGENT", L"null", 3, 0, 0, L""), -1);
}

// All objects stay alive to the end, so each keeps its file. The second is turned away from the
// installation folder and uses the temporary one; the third finds both in use and fails.
TEST_F(TraceTest, ASecondWriterNeitherEmptiesNorSharesTheFile) {
  WriteSettings(std::nullopt);
  CTovDebug first;
  ASSERT_EQ(first.Configure(L"FCOEAGENT", L"w.txt", 1, 0, 0, L""), 0);
  first.Print(L"first");
  CTovDebug second;
  ASSERT_EQ(second.Configure(L"FCOEAGENT", L"w.txt", 1, 0, 0, L""), 0);
  second.Print(L"second");
  EXPECT_EQ(ReadLines(InstallFolder() / "w.txt").size(), 1u);
  EXPECT_EQ(ReadLines(TempFolder() / "w.txt").size(), 1u);

  CTovDebug third;  // both places are taken
  EXPECT_EQ(third.Configure(L"FCOEAGENT", L"w.txt", 1, 0, 0, L""), -1);
  // Append was 0 in every call, so a file emptied before the check for another writer would have
  // lost its line here.
  EXPECT_EQ(ReadLines(InstallFolder() / "w.txt").size(), 1u);
  EXPECT_EQ(ReadLines(TempFolder() / "w.txt").size(), 1u);
}

// The first tag is in mixed case to show that case is ignored when it is compared. It selects the
// current folder, the second tag the temporary one, and the third leaves the installation folder
// in force.
TEST_F(TraceTest, ModuleTagChoosesTheFolder) {
  WriteSettings(std::nullopt);
  const fs::path oldCwd = fs::current_path();
  const fs::path cwd = m_dir / "cwd";
  fs::create_directory(cwd);
  // The current folder belongs to the whole process and must be put back at the end. The loop uses
  // EXPECT, which does not leave the test, so a failed row still gets there.
  fs::current_path(cwd);
  const struct {
    const wchar_t* pszModule;
    fs::path folder;
  } kCases[] = {
      {L"qOrAsEtUp", cwd},
      {L"TOV2SETP", TempFolder()},
      {L"FCOEAGENT", InstallFolder()},
  };
  int i = 0;
  for (const auto& c : kCases) {
    // Each row has its own file name, so a file from one row cannot satisfy the check of another.
    const std::wstring strName = L"m" + std::to_wstring(i++) + L".txt";
    CTovDebug trace;
    EXPECT_EQ(trace.Configure(c.pszModule, strName.c_str(), 1, 0, 0, L""), 0);
    EXPECT_TRUE(fs::exists(c.folder / strName)) << c.folder;
  }
  fs::current_path(oldCwd);
}

// Two ways to have no usable folder: the key exists without InstalledDir, or it names a folder
// that has been removed. Configure succeeds in both, with the file in the temporary folder.
TEST_F(TraceTest, MissingOrUnusableInstallFolderFallsBackToTemp) {
  WriteSettings(std::nullopt, false);  // no InstalledDir: never the root folder
  {
    CTovDebug trace;
    EXPECT_EQ(trace.Configure(L"FCOEAGENT", L"x.txt", 1, 0, 0, L""), 0);
    EXPECT_TRUE(fs::exists(TempFolder() / "x.txt"));
  }
  fs::remove_all(InstallFolder());
  WriteSettings(std::nullopt);  // the folder named does not exist
  CTovDebug trace;
  EXPECT_EQ(trace.Configure(L"FCOEAGENT", L"y.txt", 1, 0, 0, L""), 0);
  EXPECT_TRUE(fs::exists(TempFolder() / "y.txt"));
}

// The path is built in a buffer of 1023 characters: a folder that leaves no
// room for "/FcoeAgnt.txt" is passed over like a missing one.
TEST_F(TraceTest, InstallFolderTooLongForThePathFallsBackToTemp) {
  struct Case {
    size_t nFolderLength;
    bool bInInstallFolder;
  };
  // "/FcoeAgnt.txt" has 13 characters: 1010 + 13 = 1023 just fits, and 1011 + 13 = 1024 is one too
  // many. At 1023 the folder alone fills the buffer.
  const Case aCases[] = {{1010, true}, {1011, false}, {1023, false}};
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.nFolderLength);
    fs::path folder = InstallFolder();
    while (Utf8(folder).size() < c.nFolderLength) {
      // One separator and at least one character per name.
      const size_t nLeft = c.nFolderLength - Utf8(folder).size() - 1;
      // Names stay at 200 characters or less, below the usual limit of 255 for one name. Taking
      // 150 when more than 200 are left always leaves room for another name: with 201 left, the
      // next round has 201 - 151 = 50.
      folder /= std::string(nLeft <= 200 ? nLeft : 150, 'd');
    }
    ASSERT_EQ(Utf8(folder).size(), c.nFolderLength);
    // The folder really exists, so only its length can be the reason to pass it over.
    fs::create_directories(folder);
    CTovRegKey key;
    ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, CTovString(kSettingsKey), true, false));
    ASSERT_TRUE(key.SetValue(CTovString(L"InstalledDir"), CTovString(Wide(folder).c_str()), false));
    // The second row leaves its file in the temporary folder; without the removal the third would
    // find two lines.
    fs::remove(TempFolder() / "FcoeAgnt.txt");

    CTovDebug trace;
    ASSERT_EQ(trace.Configure(L"FCOEAGENT", L"FcoeAgnt.txt", 1, 0, 0, L""), 0);
    trace.Print(L"a line");
    EXPECT_EQ(ReadLines((c.bInInstallFolder ? folder : TempFolder()) / "FcoeAgnt.txt").size(), 1u);
    EXPECT_EQ(fs::exists(TempFolder() / "FcoeAgnt.txt"), !c.bInInstallFolder);
  }
}

TEST_F(TraceTest, ConcurrentWritersProduceWholeLinesAndLoseNone) {
  CTovDebug trace;
  ASSERT_EQ(trace.Configure(L"FCOEAGENT", L"c.txt", 3, 0, 0, L""), 0);
  constexpr int kThreads = 8;
  constexpr int kLinesEach = 400;
  std::vector<std::thread> vecThreads;
  for (int t = 0; t < kThreads; ++t) {
    vecThreads.emplace_back([&trace, t] {
      for (int i = 0; i < kLinesEach; ++i) {
        // A quarter of the lines go through Error, so both ways of writing compete for the file.
        if (i % 4 == 0) {
          trace.Error(L"src", t, L"thread %d line %d %s", t, i, L"padding-padding-padding");
        } else {
          trace.Print(L"thread %d line %d %s", t, i, L"padding-padding-padding");
        }
      }
    });
  }
  // The threads use the trace by reference, and the file is complete only after the last of them
  // has ended.
  for (std::thread& th : vecThreads) th.join();

  const std::regex line(
      "FCOEAGENT\tPID:[0-9a-f]+\tTID:[0-9a-f]+\t[0-9:.]+\t\\([0-9A-F]+\\)\tTIER 0\t\t"
      "(src \\([0-9]+\\): )?thread ([0-9]+) line ([0-9]+) padding-padding-padding");
  std::set<std::pair<int, int>> setSeen;
  for (const std::string& strLine : ReadLines(TempFolder() / "c.txt")) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(strLine, match, line)) << strLine;
    // emplace reports false for a pair already seen, so a line written twice fails here; the final
    // count of 8 * 400 = 3200 pairs catches a lost one.
    EXPECT_TRUE(setSeen.emplace(std::stoi(match[2]), std::stoi(match[3])).second) << strLine;
  }
  EXPECT_EQ(setSeen.size(), static_cast<size_t>(kThreads * kLinesEach));
}

// Print and Error may be called before Configure. They must do nothing, and in particular not
// create a file, which the empty temporary folder shows.
TEST_F(TraceTest, UnconfiguredObjectWritesNothing) {
  CTovDebug never;
  never.Print(L"nothing %s", L"here");
  never.Error(L"src", 1, L"nothing");
  EXPECT_FALSE(never.IsConfigured());
  EXPECT_EQ(never.GetCurrentLogLevel(), 0u);
  EXPECT_TRUE(fs::is_empty(TempFolder()));
}

}  // namespace
