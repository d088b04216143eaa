// The key store's folder, asked about only once a store call failed: a
// missing folder is the usual fault of an installation, and "not found"
// alone does not tell the administrator which folder to make.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/KeyStore.h"

namespace tov::platform {

std::string KeyStoreFolderProblem(const std::string& strPath) {
  const size_t nSlash = strPath.find_last_of('/');
  if (nSlash == std::string::npos) return {};  // the current folder
  const std::string strFolder = nSlash == 0 ? std::string("/") : strPath.substr(0, nSlash);
  struct stat st {};
  if (stat(strFolder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return "the key store folder " + strFolder + " does not exist: " + std::strerror(ENOTDIR);
  }
  const int nError = errno;
  const char* pszState = nError == ENOENT || nError == ENOTDIR ? " does not exist: " : " cannot be reached: ";
  return "the key store folder " + strFolder + pszState + std::strerror(nError);
}

std::string KeyStoreDeniedText(const std::string& strPath) {
  if (faccessat(AT_FDCWD, strPath.c_str(), R_OK | W_OK, AT_EACCESS) == 0) return {};
  const int nError = errno;
  return nError == EACCES || nError == EPERM ? std::strerror(nError) : std::string();
}

}  // namespace tov::platform
