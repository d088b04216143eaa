#include "FcoeAgent/TovDebug.h"

#include <cwchar>
#include <iterator>
#include <new>
#include <string>

#include "Common/Src/TovSecure.h"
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
const wchar_t* const kLineHead = L"%s\tPID:%x\tTID:%x\t%02.2d:%02.2d:%02.2d.%03.3d\t(%I64X)\tTIER %d\t\t";
const wchar_t* const kPrintFailed = L"CTovDebug::Error - EXCEPTION DURING DEBUG PRINT.";
// Folder and file name are joined with the Linux separator.
const wchar_t* const kSeparator = L"/";
constexpr size_t kMaxFileNameLength = 245;
constexpr size_t kMaxErrorText = 1023;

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

FILE* OpenPath(const wchar_t* pszPath, int nAppend) {
  std::string strPath;
  if (pszPath[0] == L'\0' || !tov::platform::utf8::Encode(pszPath, std::wcslen(pszPath), strPath, false))
    return nullptr;
  return tov::platform::GetTraceEnv().OpenTraceFile(strPath, nAppend != 0);
}

}  // namespace

CTovDebug::CTovDebug()
    : m_dwTier(0),
      m_pszModule(nullptr),
      m_pLogFile(nullptr),
      m_csLock(new (std::nothrow) std::recursive_mutex),
      m_bConfigured(false),
      m_dwLevel(0),
      m_dwMaxFileSize(0) {}

CTovDebug::~CTovDebug() {
  std::recursive_mutex* pLock = m_csLock;
  if (pLock != nullptr) pLock->lock();
  // Leave the object in the "writes nothing" state for late callers.
  m_bConfigured = false;
  m_dwLevel = 0;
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
  FILE* pFile = OpenWithFallback(szPath, nAppend, bFailed);
  if (bFailed) return -1;

  if (m_csLock != nullptr) m_csLock->lock();
  FILE* pOld = m_pLogFile;
  m_pLogFile = pFile;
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
FILE* CTovDebug::OpenWithFallback(const wchar_t (&szPath)[1024], int nAppend, bool& bFailed) {
  bFailed = false;
  FILE* pFile = OpenPath(szPath, nAppend);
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
  pFile = OpenPath(szTempPath, nAppend);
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
    if (m_pLogFile == nullptr || AtSizeLimitLocked()) return;
    try {
      CTovString strMessage;
      if (strMessage.FormatString(pszFormat, args) < 0) return;
      EmitLocked(dwLevel, strMessage);
    } catch (...) {
      EmitLocked(dwLevel, kPrintFailed);
    }
  } catch (...) {
  }
}

bool CTovDebug::AtSizeLimitLocked() {
  if (m_dwMaxFileSize == 0) return false;
  std::uint64_t ullLength = 0;
  if (!tov::platform::GetTraceEnv().FileLength(m_pLogFile, ullLength)) return false;
  return ullLength >= m_dwMaxFileSize;
}

void CTovDebug::EmitLocked(DWORD dwLevel, const wchar_t* pszMessage) {
  tov::platform::TraceEnv& env = tov::platform::GetTraceEnv();
  const tov::platform::LocalTime now = env.Now();
  const unsigned long long ullCounter = tov::platform::GetClock().PerformanceCounter();
  CTovString strHead;
  if (strHead.FormatString(kLineHead, m_pszModule != nullptr ? m_pszModule : L"", env.ProcessId(), env.ThreadId(),
                           now.nHour, now.nMinute, now.nSecond, now.nMillisecond, ullCounter,
                           static_cast<unsigned int>(m_dwTier.load())) < 0) {
    return;
  }
  std::wstring strLine = strHead.Str();
  strLine += pszMessage;
  strLine += L'\n';
  std::string strBytes;
  tov::platform::utf8::Encode(strLine.data(), strLine.size(), strBytes, true);
  std::fwrite(strBytes.data(), 1, strBytes.size(), m_pLogFile);
  std::fflush(m_pLogFile);
  if (dwLevel == 4) env.DebugOutput(strBytes);
}
