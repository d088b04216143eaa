#include "tools/fcoeagent/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

namespace {

// A name the textfile collector skips (it reads only *.prom), unique
// enough that two writers never share it.
std::string TemporaryName(const std::string& strPath) {
  std::random_device random;
  return strPath + "." + std::to_string(random()) + ".tmp";
}

bool WriteNew(const std::string& strPath, const std::string& strText, std::string& strError) {
  // "x": created here, never an existing file or a link someone left.
  std::FILE* pFile = std::fopen(strPath.c_str(), "wx");
  if (pFile == nullptr) {
    strError = std::strerror(errno);
    return false;
  }
  const bool bWritten = std::fwrite(strText.data(), 1, strText.size(), pFile) == strText.size();
  const int nError = errno;
  const bool bClosed = std::fclose(pFile) == 0;
  if (!bWritten || !bClosed) {
    strError = std::strerror(bWritten ? errno : nError);
    std::error_code ignored;
    std::filesystem::remove(strPath, ignored);
    return false;
  }
  return true;
}

}  // namespace

bool AtomicFile::Replace(const std::string& strPath, const std::string& strText, std::string& strError) {
  const std::string strTemporary = TemporaryName(strPath);
  if (!WriteNew(strTemporary, strText, strError)) {
    return false;
  }
  std::error_code error;
  std::filesystem::rename(strTemporary, strPath, error);
  if (error) {
    strError = error.message();
    std::filesystem::remove(strTemporary, error);
    return false;
  }
  return true;
}
