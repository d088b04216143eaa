// The names of the named mutexes' objects, one file per mutex in a folder of
// the effective user's own (see PosixNamedMutex.cpp for the rules), and the
// checked opening of those files that the mutex and fcoeagent share.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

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

// "user 65534 (nobody)"; the number alone when it has no name.
std::string UserText(uid_t uid) {
  std::string strText = "user " + std::to_string(uid);
  passwd entry{};
  passwd* pEntry = nullptr;
  std::vector<char> vecBuffer(4096);
  if (getpwuid_r(uid, &entry, vecBuffer.data(), vecBuffer.size(), &pEntry) == 0 && pEntry != nullptr) {
    strText += std::string(" (") + pEntry->pw_name + ")";
  }
  return strText;
}

std::string Errno(const std::string& strWhat, int nError = errno) { return strWhat + ": " + std::strerror(nError); }

// Why an opened folder or file may not hold a mutex; empty when it may.
// Another user's, or one that others may write, could have been made or
// could be held or overwritten by someone else.
std::string Refusal(const std::string& strWhat, const struct stat& st, bool bFolder) {
  if (bFolder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
    return strWhat + (bFolder ? " is not a folder" : " is not a regular file");
  }
  if (st.st_uid != geteuid()) {
    return strWhat + " belongs to " + UserText(st.st_uid) + ", not to " + UserText(geteuid());
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return strWhat + " may be written by others than its owner";
  return {};
}

// An open that failed: nothing to say when the object is simply not there.
std::string OpenFailure(int nError, const std::string& strWhat, const std::string& strPath, bool bCreate) {
  if (nError == ENOENT && !bCreate) return {};
  struct stat st {};
  if (nError == ELOOP || (lstat(strPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode))) {
    return strWhat + " is a symbolic link";
  }
  return Errno("cannot open " + strWhat, nError);
}

// The open folder or file fd when it may hold a mutex; else it is closed and
// the result is -1, with the reason in strProblem.
int Checked(int fd, const std::string& strWhat, bool bFolder, std::string& strProblem) {
  struct stat st {};
  strProblem = fstat(fd, &st) != 0 ? Errno("cannot examine " + strWhat) : Refusal(strWhat, st, bFolder);
  if (!strProblem.empty()) {
    close(fd);
    return -1;
  }
  return fd;
}

// The folder, created when missing and bCreate is set; -1 when it cannot be
// used, with the reason in strProblem.
int OpenFolder(const std::string& strFolder, bool bCreate, std::string& strProblem) {
  const std::string strWhat = "the mutex folder " + strFolder;
  if (bCreate && mkdir(strFolder.c_str(), 0700) != 0 && errno != EEXIST) {
    strProblem = Errno("cannot create " + strWhat);
    return -1;
  }
  const int fd = open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    strProblem = OpenFailure(errno, strWhat, strFolder, bCreate);
    return -1;
  }
  return Checked(fd, strWhat, true, strProblem);
}

}  // namespace

int OpenMutexObject(const std::string& strFolder, const std::string& strFile, bool bCreate, std::string& strProblem) {
  strProblem.clear();
  const int fdFolder = OpenFolder(strFolder, bCreate, strProblem);
  if (fdFolder < 0) {
    return -1;
  }
  const std::string strPath = strFolder + "/" + strFile;
  const std::string strWhat = "the mutex file " + strPath;
  const int nFlags = (bCreate ? O_RDWR | O_CREAT : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  const int fd = openat(fdFolder, strFile.c_str(), nFlags, 0600);
  const int nError = errno;
  close(fdFolder);
  if (fd < 0) {
    strProblem = OpenFailure(nError, strWhat, strPath, bCreate);
    return -1;
  }
  return Checked(fd, strWhat, false, strProblem);
}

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
