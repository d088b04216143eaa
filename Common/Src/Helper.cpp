// CHelper: installation and debug checks.
#include "Common/Src/Helper.h"

#include "FcoeAgent/TovDebug.h"
#include "FcoeAgent/TovRegKey.h"
#include "FcoeAgent/TovTraceScope.h"
#include "platform/ServiceControl.h"

namespace {

// Answers yes-or-no questions about the host from three registry keys and the service manager. The
// three component checks share one routine, and a table row for each supplies the value to read
// and the lines to log. The debug checks form a chain: the "Debugging" switch in the TOV2 key must
// be on before a setting is read from the Debug key. Each check starts from false and returns it
// at the first step that fails, so a key or value that can't be read counts as a no, and the log
// line tells which step it was.
constexpr const wchar_t* kQoraKey = L"SOFTWARE\\KAVEL\\Network_Services\\Qora\\";
constexpr const wchar_t* kTov2Key = L"SOFTWARE\\KAVEL\\Network_Services\\TOV2";
constexpr const wchar_t* kDebugKey = L"SOFTWARE\\KAVEL\\Network_Services\\Debug";

// The operating system's own DCB agent on Linux: Open-LLDP's lldpad, known
// to the service manager when installed.
constexpr const wchar_t* kOsDcbService = L"lldpad";

// One installation flag of the Qora key and the lines its check writes.
struct ComponentCheck {
  // Names the public method, so the trace shows the question asked and not the shared routine.
  const wchar_t* pszTracer;
  const wchar_t* pszValue;
  const wchar_t* pszNoKey;
  const wchar_t* pszNoValue;
  const wchar_t* pszNotInstalled;
};

// The rows are filled by position and all five fields have the same type, so two swapped strings
// would still compile.
const ComponentCheck kDcbCheck = {
    L"CHelper::IsDcbInstalled", L"InstalledQora_DCB",
    L"IsDcbInstalled() - Unable to open the Qora registry key - exiting",
    L"IsDcbInstalled() - Unable to open the DCB installation status registry value - exiting",
    L"IsDcbInstalled() - DCB was not installed - exiting"};
const ComponentCheck kFcoeCheck = {
    L"CHelper::IsFcoeInstalled", L"InstalledQora_FCOE",
    L"IsFcoeInstalled() - Unable to open the Qora registry key - exiting",
    L"IsFcoeInstalled() - Unable to open the Fcoe installation status registry value - exiting",
    L"IsFcoeInstalled() - fcoe was not installed - exiting"};
const ComponentCheck kIscsiCheck = {
    L"CHelper::IsIscsiInstalled", L"InstalledQora_ISCSI",
    L"IsIscsiInstalled() - Unable to open the Qora registry key - exiting",
    L"IsIscsiInstalled() - Unable to open the iSCSI installation status registry value - exiting",
    L"IsIscsiInstalled() - iSCSI was not installed - exiting"};

// Installed only when the flag is the exact text "1".
bool IsComponentInstalled(const ComponentCheck& check) {
  bool bResult = false;
  // The scope is given the address of bResult, so bResult is declared first and outlives it, and
  // the result is set there before returning.
  CTovTraceScope trace(check.pszTracer, &bResult);
  CTovRegKey key;
  if (!key.Open(HKEY_LOCAL_MACHINE, kQoraKey, false)) {
    // The text goes in as an argument, so a percent sign in a table row would not be read as a
    // format.
    g_TovDebug.Print(L"%s", check.pszNoKey);
    return bResult;
  }
  CTovString strInstalled;
  if (!key.GetValue(check.pszValue, strInstalled)) {
    g_TovDebug.Print(L"%s", check.pszNoValue);
    return bResult;
  }
  // A flag of "0" or "01" gives false, just as a missing one does; only the logged line differs.
  bResult = strInstalled == L"1";
  if (!bResult) g_TovDebug.Print(L"%s", check.pszNotInstalled);
  return bResult;
}

}  // namespace

CHelper::CHelper() = default;

CHelper::~CHelper() = default;

bool CHelper::IsDcbInstalled() { return IsComponentInstalled(kDcbCheck); }

bool CHelper::IsFcoeInstalled() { return IsComponentInstalled(kFcoeCheck); }

bool CHelper::IsIscsiInstalled() { return IsComponentInstalled(kIscsiCheck); }

// Like the Windows check, this asks whether the system knows its DCB agent,
// not whether that agent runs or has configured any link.
bool CHelper::IsMicrosoftDcbInstalled() {
  bool bResult = false;
  CTovTraceScope trace(L"CHelper::IsMicrosoftDcbInstalled", &bResult);
  bResult = tov::platform::GetServiceControl().Exists(kOsDcbService);
  if (bResult) {
    g_TovDebug.Print(L"IsMicrosoftDcbInstalled() - the system DCB agent %s is installed", kOsDcbService);
  } else {
    g_TovDebug.Print(L"IsMicrosoftDcbInstalled() - the system DCB agent %s is not installed", kOsDcbService);
  }
  return bResult;
}

bool CHelper::IsDebugEnbled() {
  bool bResult = false;
  CTovTraceScope trace(L"CHelper::IsDebugEnbled", &bResult);
  CTovRegKey key;
  if (!key.Open(HKEY_LOCAL_MACHINE, kTov2Key, false)) {
    g_TovDebug.Print(L"IsDebugEnbled() - Unable to open the TOV2 registry key - exiting");
    return bResult;
  }
  DWORD dwDebugging = 0;
  if (!key.GetValue(L"Debugging", dwDebugging)) {
    g_TovDebug.Print(L"IsDebugEnbled() - Unable to open the debug registry value - exiting");
    return bResult;
  }
  // Any value other than 1, such as 2, leaves the result false, and no line is printed here for
  // it.
  if (dwDebugging == 1) {
    g_TovDebug.Print(L"IsDebugEnbled() - debugging is enabled - exiting");
    bResult = true;
  }
  return bResult;
}

bool CHelper::IsSettingDebugable(CTovString strSetting, DWORD& dwValue) {
  bool bResult = false;
  CTovTraceScope trace(L"CHelper::IsSettingDebugable", &bResult);
  // Tested before dwValue is written, so a caller can preload a default that survives while
  // debugging is off.
  if (!IsDebugEnbled()) {
    g_TovDebug.Print(L"IsSettingDebugable() - debugging is not turned on - exiting");
    return bResult;
  }
  CTovRegKey key;
  // A failed open also leaves dwValue alone: a caller that passed in 7 still has 7, whereas a
  // failed read further down leaves 0.
  if (!key.Open(HKEY_LOCAL_MACHINE, kDebugKey, false)) {
    g_TovDebug.Print(L"IsSettingDebugable() - Unable to open the Debug registry key - exiting");
    return bResult;
  }
  dwValue = 0;
  if (!key.GetValue(strSetting, dwValue)) {
    // A failed read may have left part of a value behind.
    dwValue = 0;
    g_TovDebug.Print(L"IsSettingDebugable() - Unable to open the debug registry value - exiting");
    return bResult;
  }
  // A stored 0 also ends here with true, so the return value, not dwValue, tells it from a failed
  // read.
  bResult = true;
  return bResult;
}
