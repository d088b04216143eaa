#include "tools/fcoeagent/SniaRegistration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Links followed a few at a time; more means a loop.
constexpr int kMaxLinks = 40;

std::string ErrnoText(int nError) { return std::strerror(nError); }

// The file the path names once every symbolic link is followed; the final
// component need not exist. Empty with strError set on a loop or an error.
std::string Resolved(const std::string& strPath, std::string& strError) {
  fs::path path = strPath;
  for (int i = 0; i < kMaxLinks; ++i) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec && status.type() != fs::file_type::not_found) {
      strError = path.string() + ": " + ec.message();
      return {};
    }
    if (status.type() != fs::file_type::symlink) return path.string();
    fs::path target = fs::read_symlink(path, ec);
    if (ec) {
      strError = path.string() + ": " + ec.message();
      return {};
    }
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  strError = strPath + ": too many levels of symbolic links";
  return {};
}

struct ConfLine {
  std::string strText;    // without its ending
  std::string strEnding;  // "\n", "\r\n" or "" (the last line without one)
};

std::vector<ConfLine> SplitLines(const std::string& strContent) {
  std::vector<ConfLine> vecLines;
  size_t nStart = 0;
  while (nStart < strContent.size()) {
    const size_t nEnd = strContent.find('\n', nStart);
    if (nEnd == std::string::npos) {
      vecLines.push_back({strContent.substr(nStart), ""});
      break;
    }
    const bool bCr = nEnd > nStart && strContent[nEnd - 1] == '\r';
    vecLines.push_back({strContent.substr(nStart, nEnd - nStart - (bCr ? 1 : 0)), bCr ? "\r\n" : "\n"});
    nStart = nEnd + 1;
  }
  return vecLines;
}

std::vector<std::string> Fields(const std::string& strText) {
  std::istringstream in(strText);
  std::vector<std::string> vec;
  for (std::string str; in >> str;) vec.push_back(str);
  return vec;
}

bool IsOurs(const ConfLine& line) {
  const auto vec = Fields(line.strText);
  return !vec.empty() && vec[0] == SniaRegistration::kLibraryName;
}

// The file's bytes; false with strError set when it cannot be read. A
// missing file reads as empty with bExists false.
bool ReadAll(const std::string& strFile, std::string& strContent, bool& bExists, std::string& strError) {
  std::ifstream in(strFile, std::ios::binary);
  if (!in) {
    bExists = false;
    if (errno == ENOENT) return true;
    strError = strFile + ": " + ErrnoText(errno);
    return false;
  }
  bExists = true;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) {
    strError = strFile + ": cannot be read";
    return false;
  }
  strContent = content.str();
  return true;
}

bool WriteFd(int nFd, const std::string& strContent) {
  size_t nDone = 0;
  while (nDone < strContent.size()) {
    const ssize_t n = write(nFd, strContent.data() + nDone, strContent.size() - nDone);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    nDone += static_cast<size_t>(n);
  }
  return fsync(nFd) == 0;
}

// Rewrites the file where it is: for a file that cannot be replaced by a
// rename (a file mounted on its own, as containers do with /etc files).
bool WriteInPlace(const std::string& strFile, const std::string& strContent, std::string& strError) {
  const int nFd = open(strFile.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  const bool bOk = nFd >= 0 && WriteFd(nFd, strContent);
  const int nError = errno;
  if (nFd >= 0) close(nFd);
  if (!bOk) strError = strFile + ": " + ErrnoText(nError);
  return bOk;
}

// The new content replaces the file at once (a new file renamed over it),
// with the old file's owner and mode, or 0644 root's for a new one.
bool Replace(const std::string& strFile, const std::string& strContent, bool bExists, std::string& strError) {
  struct stat st {};
  if (bExists && stat(strFile.c_str(), &st) != 0) {
    strError = strFile + ": " + ErrnoText(errno);
    return false;
  }
  std::string strTemp = strFile + ".XXXXXX";
  const int nFd = mkostemp(strTemp.data(), O_CLOEXEC);
  if (nFd < 0) {
    strError = strFile + ": cannot make a file beside it: " + ErrnoText(errno);
    return false;
  }
  const mode_t mode = bExists ? (st.st_mode & 07777) : 0644;
  bool bOk = fchmod(nFd, mode) == 0 && (!bExists || fchown(nFd, st.st_uid, st.st_gid) == 0) && WriteFd(nFd, strContent);
  int nError = errno;
  close(nFd);
  if (bOk && rename(strTemp.c_str(), strFile.c_str()) != 0) {
    nError = errno;
    bOk = false;
  }
  if (bOk) return true;
  unlink(strTemp.c_str());
  if (nError == EBUSY && bExists) return WriteInPlace(strFile, strContent, strError);
  strError = strFile + ": " + ErrnoText(nError);
  return false;
}

}  // namespace

SniaRegistration::SniaRegistration(std::string strConfig, std::string strLibrary)
    : m_strConfig(std::move(strConfig)),
      m_strLibrary(std::move(strLibrary)),
      m_strLine(std::string(kLibraryName) + "\t" + m_strLibrary) {}

SniaRegistration::Outcome SniaRegistration::Register() const { return Change(true); }

SniaRegistration::Outcome SniaRegistration::Unregister() const { return Change(false); }

bool SniaRegistration::IsRegistered() const {
  std::string strError;
  const std::string strFile = Resolved(m_strConfig, strError);
  std::string strContent;
  bool bExists = false;
  if (strFile.empty() || !ReadAll(strFile, strContent, bExists, strError)) return false;
  for (const ConfLine& line : SplitLines(strContent)) {
    if (Fields(line.strText) == std::vector<std::string>{kLibraryName, m_strLibrary}) return true;
  }
  return false;
}

SniaRegistration::Outcome SniaRegistration::Change(bool bRegister) const {
  Outcome outcome;
  outcome.strFile = Resolved(m_strConfig, outcome.strError);
  if (outcome.strFile.empty()) return outcome;
  std::string strContent;
  bool bExists = false;
  if (!ReadAll(outcome.strFile, strContent, bExists, outcome.strError)) return outcome;
  if (!bExists && !bRegister) {
    outcome.bOk = true;
    return outcome;
  }
  std::vector<ConfLine> vecLines = SplitLines(strContent);
  // New lines end as the file's first line does.
  const std::string strEnding = !vecLines.empty() && vecLines[0].strEnding == "\r\n" ? "\r\n" : "\n";
  std::string strNew;
  bool bPlaced = false;
  for (const ConfLine& line : vecLines) {
    if (!IsOurs(line)) {
      strNew += line.strText + line.strEnding;
    } else if (bRegister && !bPlaced) {
      strNew += m_strLine + (line.strEnding.empty() ? strEnding : line.strEnding);
      bPlaced = true;
    }
  }
  if (bRegister && !bPlaced) {
    if (!strNew.empty() && strNew.back() != '\n') strNew += strEnding;
    strNew += m_strLine + strEnding;
  }
  if (bExists && strNew == strContent) {
    outcome.bOk = true;
    return outcome;
  }
  outcome.bOk = Replace(outcome.strFile, strNew, bExists, outcome.strError);
  outcome.bChanged = outcome.bOk;
  return outcome;
}
