// This program is a host of the agent, not part of it, so it uses the
// system loader and the file system directly.
#include "tools/fcoeagent/SetupCheck.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "FcoeAgent/TovCoreAgentPvt.h"
#include "FcoeAgent/TovRegKey.h"
#include "platform/Environment.h"
#include "tools/fcoeagent/MutexOwner.h"
#include "tools/fcoeagent/RecordView.h"

namespace {

constexpr const char* kDefaultKeyStore = "/var/lib/fcoeagent/registry.db";
constexpr const char* kTov2Key = "SOFTWARE\\KAVEL\\Network_Services\\TOV2";
// Ends in a backslash because AgentKey appends the agent's name directly.
constexpr const char* kAgentsKey = "SOFTWARE\\KAVEL\\Network_Services\\TOV2\\Agents\\";
// The vendor library "kavelhapi.dll" as the Linux loader finds it.
constexpr const char* kVendorLibrary = "libkavelhapi.so";
constexpr const wchar_t* kVendorMutex = L"Global\\CHBAAPINTMUT";
constexpr const char* kTraceFile = "FcoeAgnt.txt";

// Adds the root only for messages and commands; the key constants leave it out because
// CTovRegKey::Open takes the root separately.
std::string Shown(const std::string& strKey) { return "HKLM\\" + strKey; }

// A string value under HKEY_LOCAL_MACHINE; false when the key or the value
// is missing.
bool ReadString(const std::string& strKey, const char* pszValue, std::string& strOut) {
  CTovRegKey key;
  CTovString strValue;
  if (!key.Open(HKEY_LOCAL_MACHINE, FromUtf8(strKey), false) || !key.GetValue(FromUtf8(pszValue), strValue)) {
    return false;
  }
  // strOut is written only on success, so a caller can put a default in it beforehand and ignore
  // the result.
  strOut = ToUtf8(strValue);
  return true;
}

// Compares device and inode rather than text, so two spellings of a path, or a symbolic link and
// its target, count as the same file. If either path cannot be examined the answer is false, which
// makes a missing registered library count as a different one.
bool SameFile(const std::string& strA, const std::string& strB) {
  struct stat a {};
  struct stat b {};
  return stat(strA.c_str(), &a) == 0 && stat(strB.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// stat follows symbolic links, so a link whose target is gone counts as missing.
bool FileExists(const std::string& strPath) {
  struct stat st {};
  return stat(strPath.c_str(), &st) == 0;
}

// Loads the library as the agent would and looks up one export; the
// loader's message when either fails.
bool TryLoad(const std::string& strPath, const char* pszExport, std::string& strProblem) {
  // RTLD_NOW resolves the library's functions at once, so an unresolved one is reported here
  // instead of at a later call. RTLD_LOCAL keeps its symbols from serving libraries loaded
  // afterwards.
  void* hLibrary = dlopen(strPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (hLibrary == nullptr) {
    // Read once and kept, because dlerror clears its message when it returns it.
    const char* pszError = dlerror();
    strProblem = pszError != nullptr ? pszError : strPath + ": cannot be loaded";
    return false;
  }
  const bool bFound = dlsym(hLibrary, pszExport) != nullptr;
  // Gives back only the reference taken above; a library that is also loaded elsewhere in the
  // process stays loaded.
  dlclose(hLibrary);
  if (!bFound) {
    strProblem = strPath + " does not export " + pszExport;
  }
  return bFound;
}

std::string TempFolder() {
  const std::string strTemp = tov::platform::EnvironmentSetting("TMPDIR");
  return strTemp.empty() ? "/tmp" : strTemp;
}

}  // namespace

SetupCheck::SetupCheck(std::string strLibrary) : m_strLibrary(std::move(strLibrary)) {}

std::string SetupCheck::KeyStorePath() {
  const std::string strPath = tov::platform::EnvironmentSetting("TOV_REGISTRY");
  return strPath.empty() ? kDefaultKeyStore : strPath;
}

std::string SetupCheck::AgentKey(const char* pszAgent) { return std::string(kAgentsKey) + pszAgent; }

std::string SetupCheck::RegisterCommand(const char* pszAgent, const std::string& strPath) {
  // The single quotes keep the shell from treating the key's backslashes as escapes. For FcoeAgnt
  // the key reads HKLM\SOFTWARE\KAVEL\Network_Services\TOV2\Agents\FcoeAgnt.
  return "tovreg set '" + Shown(AgentKey(pszAgent)) + "' InstalledDir REG_SZ '" + strPath + "'";
}

// The order matters: the registration checks read values from the key store, so a missing or
// unreadable store has to be named first, or it would show up as a missing registration. Each
// check fills error only when it returns true, and the first hit ends the search.
ToolError SetupCheck::WhyNoAgent() const {
  ToolError error;
  if (FindKeyStoreFault(error) || FindRegistrationFault(error) || FindCoreAgentFault(error)) {
    return error;
  }
  return {"agent-unavailable",
          "the agent did not start (GetFcoeAgent returned null) for a reason not visible from here",
          "read the agent's trace"};
}

bool SetupCheck::FindKeyStoreFault(ToolError& error) const {
  const std::string strPath = KeyStorePath();
  // Tells the reader whether the path came from the setting or the default, since a mistyped
  // setting and a store never imported need different cures.
  const std::string strSetting = !tov::platform::EnvironmentSetting("TOV_REGISTRY").empty()
                                     ? "the setting TOV_REGISTRY names it"
                                     : "the default, as TOV_REGISTRY is not set";
  if (!FileExists(strPath)) {
    error = {"no-key-store", "there is no key store at " + strPath + " (" + strSetting + ")",
             "import the product's settings with `tovreg import FILE.reg`, or set TOV_REGISTRY to the key store file"};
    return true;
  }
  // access tests the real user's permission, not the effective user's.
  if (access(strPath.c_str(), R_OK) != 0) {
    error = {"key-store-unreadable",
             "the key store " + strPath + " (" + strSetting + ") cannot be read: " + std::strerror(errno),
             "run fcoeagent as a user who may read it (the agent's settings are readable by root)"};
    return true;
  }
  return false;
}

bool SetupCheck::FindRegistrationFault(ToolError& error) const {
  std::string strRegistered;
  if (!ReadString(AgentKey("FcoeAgnt"), "InstalledDir", strRegistered)) {
    error = {"agent-not-registered",
             "the agent is not registered: the key store " + KeyStorePath() + " has no value InstalledDir under " +
                 Shown(AgentKey("FcoeAgnt")),
             "register this library: " + RegisterCommand("FcoeAgnt", m_strLibrary)};
    return true;
  }
  // InstalledDir holds the path of the library file itself here, so it is compared directly with
  // the library this host loaded.
  if (!SameFile(strRegistered, m_strLibrary)) {
    // Also selects the advice below: empty means the registered file exists, so running with that
    // library is offered as well; otherwise only registering this one is.
    const std::string strWhy = FileExists(strRegistered) ? "" : ", which does not exist";
    error = {"agent-registered-elsewhere",
             "the agent is registered as " + strRegistered + strWhy + " (InstalledDir under " +
                 Shown(AgentKey("FcoeAgnt")) + "), but this command loaded " + m_strLibrary,
             (strWhy.empty() ? "run fcoeagent --library " + strRegistered + ", or register this library: "
                             : "register the installed library: ") +
                 RegisterCommand("FcoeAgnt", m_strLibrary)};
    return true;
  }
  return false;
}

bool SetupCheck::FindCoreAgentFault(ToolError& error) const {
  std::string strCore;
  if (!ReadString(AgentKey("CoreAgnt"), "InstalledDir", strCore)) {
    error = {
        "no-core-agent",
        "no core agent is registered: the key store has no value InstalledDir under " + Shown(AgentKey("CoreAgnt")),
        "register the core agent library: " + RegisterCommand("CoreAgnt", "/PATH/TO/libCoreAgnt.so")};
    return true;
  }
  std::string strProblem;
  // Loads the library and looks for the export without calling it, so a core agent that loads but
  // then refuses to work is not caught here.
  if (!TryLoad(strCore, "GetCoreAgentPvt", strProblem)) {
    error = {"no-core-agent", "the core agent cannot be loaded: " + strProblem,
             "install the core agent at " + strCore + ", or point InstalledDir under " + Shown(AgentKey("CoreAgnt")) +
                 " at it"};
    return true;
  }
  return false;
}

bool SetupCheck::FindVendorFault(ToolError& error) const {
  std::string strProblem;
  // Where the agent loads it from: its registered path, else by name.
  std::string strVendor = kVendorLibrary;
  // The result is ignored on purpose: without a registration strVendor keeps the bare library
  // name, which has no slash and so makes dlopen search the system's library folders.
  ReadString(AgentKey("kavelhapi"), "InstalledDir", strVendor);
  if (!TryLoad(strVendor, "HBA_RegisterLibraryV2", strProblem)) {
    error = {"no-vendor-library", "the adapter vendor's library cannot be loaded: " + strProblem,
             std::string("install the vendor's ") + kVendorLibrary +
                 " where the system loader finds it (ldconfig, or a folder named in LD_LIBRARY_PATH)"};
    return true;
  }
  const MutexOwner owner(kVendorMutex);
  // A mutex that cannot be used is reported before asking who holds it.
  if (!owner.Problem().empty()) {
    error = {"vendor-mutex-unusable",
             "the vendor library's mutex Global\\CHBAAPINTMUT cannot be used: " + owner.Problem(),
             "remove it (as its owner or root): the mutex's folder and file must be this user's own and writable by "
             "no one else"};
    return true;
  }
  if (owner.HeldElsewhere()) {
    error = {
        "vendor-mutex-held",
        "the vendor library's mutex Global\\CHBAAPINTMUT (" + owner.ObjectName() + ") is held by " + owner.Holder(),
        "wait until that process has finished its adapter change, or stop it, then try again"};
    return true;
  }
  return false;
}

// Unlike the Find checks this one calls into the core agent and may briefly take its lock.
// Whatever prevents the question, such as no registration, a failed load or a missing export,
// gives false, so true means a definite refusal.
bool SetupCheck::LockDenied() const {
  constexpr std::uint32_t kErrorAccessDenied = 5;
  std::string strCore;
  if (!ReadString(AgentKey("CoreAgnt"), "InstalledDir", strCore)) return false;
  // The agent has loaded the same library, so this is its core agent too.
  void* hLibrary = dlopen(strCore.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (hLibrary == nullptr) return false;
  bool bDenied = false;
  const auto pfnGet = reinterpret_cast<PFN_GetCoreAgentPvt>(dlsym(hLibrary, "GetCoreAgentPvt"));
  CTovCoreAgentPvt* pCore = pfnGet != nullptr ? pfnGet() : nullptr;
  if (pCore != nullptr) {
    try {
      TOV_LOCK_INFO lockInfo{static_cast<std::uint32_t>(getpid()), 0u, 0u};
      bool bLocked = false;
      // Only error code 5 counts as denied; a lock refused with another code gives false.
      bDenied = pCore->StartLock(&lockInfo, &bLocked).ulErrCode == kErrorAccessDenied;
      // Released only if it was granted, and with the same lockInfo that asked for it.
      if (bLocked) pCore->DoneLock(&lockInfo);
    } catch (...) {
      bDenied = false;  // a core agent that throws tells nothing about permissions
    }
  }
  // Must come after the last use of pCore, whose code may be unmapped by this call.
  dlclose(hLibrary);
  return bDenied;
}

std::string SetupCheck::TracePath() const {
  CTovRegKey key;
  if (!FileExists(KeyStorePath()) || !key.Open(HKEY_LOCAL_MACHINE, FromUtf8(kTov2Key), false)) {
    return {};
  }
  // Tracing counts as on when TRACE is missing; only a stored 0 turns it off.
  DWORD dwLevel = 1;
  if (key.GetValue(CTovString(L"TRACE"), dwLevel) && dwLevel == 0) {
    return {};
  }
  std::string strFolder;
  // A missing and an empty InstalledDir are treated alike: the trace is looked for in the
  // temporary folder.
  if (!ReadString(kTov2Key, "InstalledDir", strFolder) || strFolder.empty()) {
    strFolder = TempFolder();
  }
  const std::string strPath = strFolder + "/" + kTraceFile;
  // A trace file another process holds sends the agent to the temporary folder.
  const std::string strFallback = TempFolder() + "/" + kTraceFile;
  // The fallback is chosen only if it exists and the usual file does not. When neither exists yet
  // the usual path is returned, so a path from here is no proof that the file is there.
  return !FileExists(strPath) && FileExists(strFallback) ? strFallback : strPath;
}

std::string SetupCheck::TraceNote() const {
  const std::string strPath = TracePath();
  if (!strPath.empty()) {
    return "the agent's trace is " + strPath;
  }
  // An empty path has two causes, a missing settings key or TRACE set to 0, so the key is opened
  // again to tell them apart.
  CTovRegKey key;
  if (!FileExists(KeyStorePath()) || !key.Open(HKEY_LOCAL_MACHINE, FromUtf8(kTov2Key), false)) {
    return "the agent writes no trace: its settings key " + Shown(kTov2Key) + " is missing";
  }
  return "the agent's trace is off: set the DWORD TRACE under " + Shown(kTov2Key) + " to 1";
}
