// CHelper: the agent's questions to, and requests of, its host machine.
#pragma once

#include <cstdint>

#include "FcoeAgent/TovString.h"
#include "FcoeAgent/TovWinTypes.h"
#include "platform/DynamicLibrary.h"

// Module handle returned by CHelper::QoraLoadLibrary; free it with
// tov::platform::GetDynamicLibrary().Free.
using HMODULE = tov::platform::ModuleHandle;

// Services CHelper can query (all three) and start or stop (the first two).
constexpr DWORD TOV_SERVICE_KAVEL_DCB = 0;       // "KavelDCB"
constexpr DWORD TOV_SERVICE_KAVEL_FCOE_DCB = 1;  // "KavelFCoEDCB"
constexpr DWORD TOV_SERVICE_MS_ISCSI = 2;        // "MSiSCSI", query only

// Stateless: create one on the stack where needed. Every answer is read
// afresh from the key store, the service scripts or the loader, so any
// thread may use its own instance at any time. Nothing throws.
class CHelper {
 public:
  CHelper();

  // Installation state of the maker's components (the Qora key).
  virtual bool IsDcbInstalled();
  virtual bool IsFcoeInstalled();
  virtual bool IsIscsiInstalled();
  virtual ~CHelper();

  // Whether the operating system's own DCB agent is installed (see
  // docs/host.md for what that means on Linux).
  bool IsMicrosoftDcbInstalled();
  // The "Debugging" DWORD of the TOV2 key is 1.
  bool IsDebugEnbled();
  // With debugging on, reads the DWORD setting of the Debug key into
  // dwValue. dwValue is untouched when debugging is off, 0 when the read
  // fails; true only when the setting was read.
  bool IsSettingDebugable(CTovString strSetting, DWORD& dwValue);

  // dwService is one of the TOV_SERVICE_ selectors; any other is false. A
  // status run that takes longer than kStatusLimitMs counts as not running.
  bool IsServiceRunning(DWORD dwService);
  // Run the start or stop request, then poll every 500 ms until the service
  // is in the state asked for or 25.5 s have passed on
  // tov::platform::GetClock(), status runs included: each status run gets
  // the time left, at most kStatusLimitMs.
  bool TovStartService(DWORD dwService);
  bool TovStopService(DWORD dwService);

  // Longest one status run of a service may take.
  static constexpr std::uint32_t kStatusLimitMs = 3000;

  // Finds the library's folder from the key store by its role or file name
  // and loads it; null when it cannot be loaded. The caller owns the handle.
  HMODULE QoraLoadLibrary(CTovString strLibrary);
  // Reads a string value of a key under HKEY_LOCAL_MACHINE.
  bool GetPathFromRegistry(CTovString strKey, CTovString strValue, CTovString& strPath);
  // "InstalledDir" of the agent's key: the full path of its library.
  bool GetAgentInstalledDir(const CTovString& strAgent, CTovString& strPath);
  // File name without folder and ".DLL", and that name without the trailing
  // installed language code. Always true.
  bool StripLibraryName(CTovString strLibrary, CTovString& strBaseName, CTovString& strResourceName);
  // 0 when the language code was read into strLanguage, -1 otherwise.
  int GetInstalledLanguage(CTovString& strLanguage);
  int GetLocalLanguage(CTovString& strLanguage);
};
