// The names of the named mutexes' objects: one file per mutex in a folder of
// the effective user's own (see PosixNamedMutex.cpp for the rules).
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Environment.h"
#include "platform/NamedMutex.h"
#include "platform/Utf8.h"
#include "platform/posix/MutexObject.h"

namespace tov::platform {
namespace {

constexpr std::size_t kMaxObjectName = 255;  // NAME_MAX: one file name
constexpr const char* kRootFolder = "/run/fcoeagent";

void AppendEscaped(std::string& strOut, const std::string& strUtf8) {
  static const char kHex[] = "0123456789ABCDEF";
  for (char c : strUtf8) {
    const auto byte = static_cast<unsigned char>(c);
    strOut += '%';
    strOut += kHex[byte >> 4];
    strOut += kHex[byte & 0x0F];
  }
}

// Maps a name to characters that are valid in one file name.
// The mapping is one-to-one, so different names never share an object. False
// for a name that is not Unicode text (it has no UTF-8 form to escape).
bool MapName(const std::wstring& strName, std::string& strOut) {
  for (wchar_t wc : strName) {
    if ((wc >= L'A' && wc <= L'Z') || (wc >= L'a' && wc <= L'z') || (wc >= L'0' && wc <= L'9') || wc == L'_' ||
        wc == L'-') {
      strOut += static_cast<char>(wc);
    } else if (wc == L'\\') {
      strOut += '.';
    } else {
      std::string strUtf8;
      if (!utf8::Encode(&wc, 1, strUtf8, false)) return false;
      AppendEscaped(strOut, strUtf8);
    }
  }
  return true;
}

std::wstring NamespaceFromEnvironment() {
  const std::string strSetting = EnvironmentSetting("TOV_MUTEX_NAMESPACE");
  std::wstring strNs;
  for (char c : strSetting) {
    strNs += static_cast<wchar_t>(static_cast<unsigned char>(c));
  }
  return strNs;
}

}  // namespace

std::string MutexObjectFolder() {
  const uid_t uid = geteuid();
  if (uid == 0) {
    return kRootFolder;
  }
  const std::string strRuntime = "/run/user/" + std::to_string(uid);
  struct stat st {};
  if (stat(strRuntime.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid) {
    return strRuntime + "/fcoeagent";
  }
  return "/tmp/fcoeagent-" + std::to_string(uid);
}

std::string MutexObjectFile(const std::wstring& strName) {
  if (strName.empty()) {
    return {};
  }
  std::string strFile = "tovmtx.";
  const std::wstring strNs = NamespaceFromEnvironment();
  if (!strNs.empty()) {
    if (!MapName(strNs, strFile)) {
      return {};
    }
    strFile += '@';
  }
  if (!MapName(strName, strFile) || strFile.size() > kMaxObjectName) {
    return {};
  }
  return strFile;
}

std::string NamedMutexObjectName(const std::wstring& strName) {
  const std::string strFile = MutexObjectFile(strName);
  return strFile.empty() ? std::string() : MutexObjectFolder() + "/" + strFile;
}

}  // namespace tov::platform
