#include "FcoeAgent/TovDebug.h"

#include <cwchar>
#include <iterator>
#include <new>
#include <string>

#include "Common/Src/TovFormat.h"
#include "Common/Src/TovSecure.h"
#include "Common/Src/TovTraceLine.h"
#include "FcoeAgent/TovRegKey.h"
#include "FcoeAgent/TovString.h"
#include "platform/Clock.h"
#include "platform/TraceEnv.h"
#include "platform/Utf8.h"

// Built before every other static object of the library (the agent object
// uses priority 102), so that their constructors and destructors can trace.
__attribute__((init_priority(101))) CTovDebug g_TovDebug;

namespace {

const wchar_t* const kThisModule = L"..\\..\\Common\\Src\\TovDebug";
const wchar_t* const kSettingsKey = L"SOFTWARE\\KAVEL\\NETWORK_SERVICES\\TOV2";
const wchar_t* const kPrintFailed = L"CTovDebug::Error - EXCEPTION DURING DEBUG PRINT.";
// Folder and file name are joined with the Linux separator.
const wchar_t* const kSeparator = L"/";
constexpr size_t kMaxFileNameLength = 245;
constexpr size_t kMaxErrorText = 1023;
constexpr std::uint64_t kDefaultMaxFileKiB = 65536;

bool IsOff(DWORD dwLevel) { return dwLevel == 0; }

// The key store may switch tracing for levels 1 and 2. Returns false when
// the settings key cannot be opened. The value is taken as 4 raw bytes,
// whatever type it was stored with.
bool ApplyLevelOverride(DWORD& dwLevel) {
  CTovRegKey key;
  if (!key.Open(HKEY_LOCAL_MACHINE, CTovString(kSettingsKey), false)) return false;
  DWORD dwValue = 0;
  DWORD dwSize = sizeof(dwValue);
  if (key.GetValue(CTovString(L"TRACE"), reinterpret_cast<BYTE*>(&dwValue), dwSize)) dwLevel = dwValue;
  key.Close();
  return true;
}

// The installation folder from the open settings key; empty when unread.
void ReadInstalledDir(CTovRegKey& key, wchar_t (&szFolder)[1024]) {
  DWORD dwSize = sizeof(szFolder);
  if (!key.GetValue(CTovString(L"InstalledDir"), reinterpret_cast<BYTE*>(szFolder), dwSize)) {
    szFolder[0] = L'\0';
  }
  szFolder[1023] = L'\0';  // a value that fills the buffer carries no terminator
}

void ReadTempFolder(wchar_t (&szFolder)[260]) {
  szFolder[0] = L'\0';
  const std::string strTemp = tov::platform::GetTraceEnv().TempFolder();
  std::wstring strWide;
  if (!tov::platform::utf8::Decode(strTemp.data(), strTemp.size(), strWide)) return;
  TovSafeCopy(kThisModule, __LINE__, szFolder, strWide.c_str());
}

FILE* OpenPath(const wchar_t* pszPath, int nAppend, std::string& strPath) {
  strPath.clear();
  if (pszPath[0] == L'\0' || !tov::platform::utf8::Encode(pszPath, std::wcslen(pszPath), strPath, false))
    return nullptr;
  return tov::platform::GetTraceEnv().OpenTraceFile(strPath, nAppend != 0);
}

// Bytes one trace file may hold before the next is started; 0: no limit.
// The key store's setting (KiB) wins over the size the caller configured.
std::uint64_t RotationLimit(DWORD dwMaxFileSize) {
  CTovRegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, CTovString(kSettingsKey), false)) {
    DWORD dwKiB = 0;
    DWORD dwSize = sizeof(dwKiB);
    const bool bRead = key.GetValue(CTovString(L"TraceMaxFileSize"), reinterpret_cast<BYTE*>(&dwKiB), dwSize);
    key.Close();
    if (bRead) return std::uint64_t{dwKiB} * 1024;
  }
  return dwMaxFileSize != 0 ? dwMaxFileSize : kDefaultMaxFileKiB * 1024;
}

}  // namespace

CTovDebug::CTovDebug()
    : m_dwTier(0),
      m_pszModule(nullptr),
      m_pLogFile(nullptr),
      m_csLock(new (std::nothrow) std::recursive_mutex),
      m_bConfigured(false),
      m_dwLevel(0),
      m_dwMaxFileSize(0),
      m_bSettled(false),
      m_ullFileBytes(0),
      m_ullRotateBytes(0),
      m_ullRotateRetry(0) {}

CTovDebug::~CTovDebug() {
  std::recursive_mutex* pLock = m_csLock;
  if (pLock != nullptr) pLock->lock();
  // Leave the object in the "writes nothing" state for late callers.
  m_bConfigured = false;
  m_dwLevel = 0;
  m_bSettled = true;
  FILE* pFile = m_pLogFile;
  m_pLogFile = nullptr;
  if (pFile != nullptr) std::fclose(pFile);
  delete[] m_pszModule;
  m_pszModule = nullptr;
  m_csLock = nullptr;
  if (pLock != nullptr) {
    pLock->unlock();
    delete pLock;
  }
}

int CTovDebug::Configure(const wchar_t* pszModule, const wchar_t* pszFileName, DWORD dwLevel, int nAppend,
                         DWORD dwMaxFileSize, const wchar_t* /*pszRegKeyPath*/) {
  // Whatever comes of it, the level is the one in force from now on.
  m_bSettled = true;
  if (IsOff(dwLevel)) {
    m_dwLevel = 0;
    return -1;
  }
  if (dwLevel == 1 || dwLevel == 2) {
    if (!ApplyLevelOverride(dwLevel) || IsOff(dwLevel)) return -1;
  }
  const size_t nNameLength = pszFileName != nullptr ? std::wcslen(pszFileName) : 0;
  if (nNameLength == 0 || nNameLength > kMaxFileNameLength) return -1;

  StoreModule(pszModule);
  m_dwMaxFileSize = dwMaxFileSize;

  wchar_t szPath[1024] = L"";
  BuildPath(pszModule, pszFileName, szPath);
  bool bFailed = false;
  std::string strOpened;
  FILE* pFile = OpenWithFallback(szPath, nAppend, bFailed, strOpened);
  if (bFailed) return -1;
  const std::uint64_t ullRotateBytes = RotationLimit(dwMaxFileSize);
  std::uint64_t ullFileBytes = 0;
  if (pFile != nullptr) tov::platform::GetTraceEnv().FileLength(pFile, ullFileBytes);

  if (m_csLock != nullptr) m_csLock->lock();
  FILE* pOld = m_pLogFile;
  m_pLogFile = pFile;
  m_strFilePath = strOpened;
  m_ullFileBytes = ullFileBytes;
  m_ullRotateBytes = ullRotateBytes;
  m_ullRotateRetry = 0;
  m_bConfigured = true;
  m_dwLevel = dwLevel;
  if (m_csLock != nullptr) m_csLock->unlock();
  if (pOld != nullptr) std::fclose(pOld);
  return 0;
}

void CTovDebug::StoreModule(const wchar_t* pszModule) {
  const size_t nLength = pszModule != nullptr ? std::wcslen(pszModule) : 0;
  wchar_t* pszCopy = new (std::nothrow) wchar_t[nLength + 1];
  if (pszCopy != nullptr) TovSafeCopy(kThisModule, __LINE__, pszCopy, nLength + 1, pszModule);
  if (m_csLock != nullptr) m_csLock->lock();
  wchar_t* pszOld = m_pszModule;
  m_pszModule = pszCopy;
  m_strModuleUtf8.clear();
  if (pszCopy != nullptr) tov::platform::utf8::Encode(pszCopy, std::wcslen(pszCopy), m_strModuleUtf8, true);
  if (m_csLock != nullptr) m_csLock->unlock();
  delete[] pszOld;
}

// Setup programs trace to the current folder; the agents to the folder the
// key store names, or the temporary folder. An unknown folder never turns
// into the file system's root, and one too long for the path buffer never
// turns tracing off: both are replaced by the temporary folder.
void CTovDebug::BuildPath(const wchar_t* pszModule, const wchar_t* pszFileName, wchar_t (&szPath)[1024]) {
  const CTovString strModule(pszModule);
  if (strModule.CompareI(CTovString(L"QoraSetup"))) {
    TovSafeCat(kThisModule, __LINE__, szPath, pszFileName);
    return;
  }
  wchar_t szFolder[1024] = L"";
  CTovRegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, CTovString(kSettingsKey), false) && !strModule.CompareI(CTovString(L"Tov2Setp"))) {
    ReadInstalledDir(key, szFolder);
  }
  key.Close();
  // A folder too long to take the file name in the buffer counts as none.
  const size_t nJoined = std::wcslen(szFolder) + std::wcslen(kSeparator) + std::wcslen(pszFileName);
  if (nJoined >= std::size(szPath)) szFolder[0] = L'\0';
  if (szFolder[0] == L'\0') {
    wchar_t szTemp[260];
    ReadTempFolder(szTemp);
    if (szTemp[0] == L'\0') return;  // no folder at all: the path stays empty
    TovSafeCopy(kThisModule, __LINE__, szFolder, szTemp);
  }
  TovSafeCat(kThisModule, __LINE__, szPath, szFolder);
  TovSafeCat(kThisModule, __LINE__, szPath, kSeparator);
  TovSafeCat(kThisModule, __LINE__, szPath, pszFileName);
}

// Opens szPath; if that fails and the path names a folder, the same file
// name in the temporary folder. bFailed tells that tracing must stay off; a
// path without a folder that cannot be opened leaves tracing on, fileless.
FILE* CTovDebug::OpenWithFallback(const wchar_t (&szPath)[1024], int nAppend, bool& bFailed, std::string& strOpened) {
  bFailed = false;
  FILE* pFile = OpenPath(szPath, nAppend, strOpened);
  if (pFile != nullptr) return pFile;
  const wchar_t* pszTail = std::wcsrchr(szPath, kSeparator[0]);
  if (pszTail == nullptr && szPath[0] != L'\0') return nullptr;
  wchar_t szTempPath[260];
  ReadTempFolder(szTempPath);
  if (pszTail == nullptr || szTempPath[0] == L'\0') {
    bFailed = true;
    return nullptr;
  }
  TovSafeCat(kThisModule, __LINE__, szTempPath, pszTail);
  pFile = OpenPath(szTempPath, nAppend, strOpened);
  bFailed = pFile == nullptr;
  return pFile;
}

void CTovDebug::Print(const wchar_t* pszFormat, ...) {
  // Tested before any lock or formatting: an inactive trace costs this test.
  if (m_dwLevel == 0 || m_dwLevel == 2 || !m_bConfigured || m_pLogFile == nullptr) return;
  va_list args;
  va_start(args, pszFormat);
  WriteLine(m_dwLevel, pszFormat, args);
  va_end(args);
}

void CTovDebug::Error(const wchar_t* pszSourceFile, int nLine, const wchar_t* pszFormat, ...) {
  if (m_dwLevel == 0 || m_pLogFile == nullptr || m_csLock == nullptr) return;
  try {
    std::lock_guard<std::recursive_mutex> guard(*m_csLock);
    CTovString strText;
    va_list args;
    va_start(args, pszFormat);
    const int nLength = strText.FormatString(pszFormat, args);
    va_end(args);
    std::wstring strCut = nLength < 0 ? std::wstring() : strText.Str().substr(0, kMaxErrorText);
    // Error lines are written at level 2 as well; the level itself is not
    // touched, so concurrent Print calls keep being filtered.
    const DWORD dwLevel = m_dwLevel == 2 ? 1 : m_dwLevel;
    WriteLineF(dwLevel, L"%s (%d): %s", pszSourceFile != nullptr ? pszSourceFile : L"", nLine, strCut.c_str());
  } catch (...) {
  }
}

DWORD CTovDebug::GetCurrentLogLevel() { return m_dwLevel; }

bool CTovDebug::IsConfigured() { return m_bConfigured; }

void CTovDebug::WriteLineF(DWORD dwLevel, const wchar_t* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  WriteLine(dwLevel, pszFormat, args);
  va_end(args);
}

void CTovDebug::WriteLine(DWORD dwLevel, const wchar_t* pszFormat, va_list args) {
  if (m_csLock == nullptr) return;
  try {
    std::lock_guard<std::recursive_mutex> guard(*m_csLock);
    if (m_pLogFile == nullptr) return;
    try {
      // The message is formatted straight after the head, in UTF-8.
      StartLineLocked();
      if (!AppendMessageLocked(pszFormat, args)) return;
      FinishLineLocked(dwLevel);
    } catch (...) {
      EmitLocked(dwLevel, kPrintFailed, std::wcslen(kPrintFailed));
    }
  } catch (...) {
  }
}

// A message that cannot be formatted writes no line, as before, whatever
// the reason (an invalid format, a text too long, no memory for it).
bool CTovDebug::AppendMessageLocked(const wchar_t* pszFormat, va_list args) {
  try {
    return tov::format::FormatUtf8(m_strLine, pszFormat, args) >= 0;
  } catch (...) {
    return false;
  }
}

void CTovDebug::EmitLocked(DWORD dwLevel, const wchar_t* pszMessage, size_t nLength) {
  StartLineLocked();
  tov::platform::utf8::Encode(pszMessage, nLength, m_strLine, true);
  FinishLineLocked(dwLevel);
}

void CTovDebug::StartLineLocked() {
  tov::platform::TraceEnv& env = tov::platform::GetTraceEnv();
  const tov::trace::LineHead head{env.ProcessId(), env.ThreadId(), env.Now(),
                                  tov::platform::GetClock().PerformanceCounter(), static_cast<int>(m_dwTier.load())};
  m_strLine.clear();
  tov::trace::AppendLineHead(m_strLine, m_strModuleUtf8, head);
}

// One write per line, straight to the file: the stream's buffer is never
// used, so nothing waits in it and no flush is needed.
void CTovDebug::FinishLineLocked(DWORD dwLevel) {
  tov::platform::TraceEnv& env = tov::platform::GetTraceEnv();
  m_strLine += '\n';
  RotateIfFullLocked(m_strLine.size());
  if (env.WriteWhole(m_pLogFile, m_strLine.data(), m_strLine.size())) {
    m_ullFileBytes += m_strLine.size();
  } else {
    env.FileLength(m_pLogFile, m_ullFileBytes);
  }
  if (dwLevel == 4) env.DebugOutput(m_strLine);
}

// A file that cannot be renamed or replaced keeps taking lines (none is
// lost); the next attempt waits until another limit's worth was written.
void CTovDebug::RotateIfFullLocked(size_t nLineBytes) {
  if (m_ullRotateBytes == 0 || m_ullFileBytes == 0 || m_ullFileBytes + nLineBytes <= m_ullRotateBytes) return;
  if (m_ullFileBytes < m_ullRotateRetry || m_strFilePath.empty()) return;
  tov::platform::TraceEnv& env = tov::platform::GetTraceEnv();
  if (env.RotateTraceFile(m_pLogFile, m_strFilePath, m_strFilePath + tov::platform::kOlderTraceSuffix)) {
    // Usually a new, empty file; one that was already at the name (taken up
    // after the trace had been moved away) keeps what it holds.
    if (!env.FileLength(m_pLogFile, m_ullFileBytes)) m_ullFileBytes = 0;
    m_ullRotateRetry = 0;
  } else {
    m_ullRotateRetry = m_ullFileBytes + m_ullRotateBytes;
  }
}
