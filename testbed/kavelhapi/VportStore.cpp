#include "testbed/kavelhapi/VportStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace kavelsim {
namespace {

using nlohmann::json;

[[noreturn]] void Fail(const std::string& strPath, const char* pszWhat) {
  throw std::runtime_error(strPath + ": " + pszWhat + ": " + std::strerror(errno));
}

// Owns a descriptor.
class CFd final {
 public:
  explicit CFd(int fd = -1) : m_fd(fd) {}
  ~CFd() { Reset(); }
  CFd(const CFd&) = delete;
  CFd& operator=(const CFd&) = delete;

  int Get() const { return m_fd; }
  // Gives up ownership without closing.
  int Release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }
  void Reset() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

 private:
  int m_fd;
};

std::string ReadAll(int fd, const std::string& strPath) {
  std::string strText;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(strPath, "read");
    if (n == 0) return strText;
    strText.append(buf, static_cast<size_t>(n));
  }
}

void WriteAll(int fd, const std::string& strPath, const std::string& strText) {
  size_t nDone = 0;
  while (nDone < strText.size()) {
    const ssize_t n = ::write(fd, strText.data() + nDone, strText.size() - nDone);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(strPath, "write");
    nDone += static_cast<size_t>(n);
  }
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The state file, opened (created when missing) and locked exclusively.
// Writers replace the file by renaming, so the file a waiting writer locked
// may no longer be the one the name refers to when it gets the lock: it
// then locks the file that replaced it. *pst: the locked file's status.
int LockCurrentFile(const std::string& strPath, struct stat* pst) {
  for (;;) {
    CFd file(::open(strPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (file.Get() < 0) Fail(strPath, "open");
    while (::flock(file.Get(), LOCK_EX) != 0) {
      if (errno != EINTR) Fail(strPath, "flock");
    }
    if (::fstat(file.Get(), pst) != 0) Fail(strPath, "fstat");
    struct stat stNamed {};
    const int nNamed = ::stat(strPath.c_str(), &stNamed);
    if (nNamed == 0 && SameFile(*pst, stNamed)) return file.Release();
    if (nNamed != 0 && errno != ENOENT) Fail(strPath, "stat");
  }
}

std::string FolderOf(const std::string& strPath) {
  const size_t n = strPath.rfind('/');
  if (n == std::string::npos) return ".";
  return n == 0 ? "/" : strPath.substr(0, n);
}

// Puts strText in place of the file at strPath in one step: it is written
// to a temporary file beside it, synced and renamed over the old one, and
// the folder is synced so that the rename itself is on disk. Whatever kills
// the writer, the name refers either to the old file or to the new one,
// each whole. Caller holds the lock of the current file, whose mode the new
// one keeps. The temporary name is fixed: only the lock holder writes it,
// and one left by a killed writer is overwritten by the next.
void ReplaceFile(const std::string& strPath, const std::string& strText, mode_t mode) {
  const std::string strTemp = strPath + ".tmp";
  CFd temp(::open(strTemp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (temp.Get() < 0) Fail(strTemp, "open");
  try {
    if (::fchmod(temp.Get(), mode & 07777) != 0) Fail(strTemp, "fchmod");
    WriteAll(temp.Get(), strTemp, strText);
    if (::fsync(temp.Get()) != 0) Fail(strTemp, "fsync");
    if (::rename(strTemp.c_str(), strPath.c_str()) != 0) Fail(strPath, "rename");
  } catch (...) {
    ::unlink(strTemp.c_str());
    throw;
  }
  const std::string strFolder = FolderOf(strPath);
  CFd folder(::open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() < 0 || ::fsync(folder.Get()) != 0) Fail(strFolder, "fsync");
}

VportState ParseText(const std::string& strText) {
  VportState state;
  // Update creates a missing file with no content, and json::parse would throw on that.
  if (strText.find_first_not_of(" \t\r\n") == std::string::npos) return state;
  const json j = json::parse(strText);
  const json jAdapters = j.value("adapters", json::object());
  for (const auto& [strHba, ja] : jAdapters.items()) {
    VportChanges& c = state[strHba];
    for (const auto& jp : ja.value("created", json::array())) {
      SimPort p;
      p.wwnPort = ParseWwn(jp.at("wwpn").get<std::string>());
      p.wwnNode = ParseWwn(jp.at("wwnn").get<std::string>());
      p.dwIndex = jp.at("index").get<uint32_t>();
      p.dwFcId = jp.value("fcId", 0u);
      // Not stored in the file: every port in "created" has this type.
      p.bType = KAVEL_PORT_TYPE_VIRTUAL_CREATED;
      c.created.push_back(p);
    }
    for (const auto& jr : ja.value("removed", json::array())) c.removed.insert(jr.get<std::string>());
  }
  return state;
}

std::string Format(const VportState& state) {
  json jAdapters = json::object();
  for (const auto& [strHba, c] : state) {
    json jCreated = json::array();
    for (const SimPort& p : c.created) {
      jCreated.push_back(
          {{"wwpn", FormatWwn(p.wwnPort)}, {"wwnn", FormatWwn(p.wwnNode)}, {"index", p.dwIndex}, {"fcId", p.dwFcId}});
    }
    jAdapters[strHba] = {{"created", jCreated}, {"removed", c.removed}};
  }
  return json{{"adapters", jAdapters}}.dump(2) + "\n";
}

}  // namespace

VportState CVportStore::Read() const { return Parse(ReadText()); }

std::string CVportStore::ReadText() const {
  CFd file(::open(m_strPath.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0) {
    if (errno == ENOENT) return std::string();
    Fail(m_strPath, "open");
  }
  return ReadAll(file.Get(), m_strPath);
}

VportState CVportStore::Parse(const std::string& strText) const {
  try {
    return ParseText(strText);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(m_strPath + ": " + e.what());
  }
}

HBA_STATUS CVportStore::Update(const std::function<HBA_STATUS(VportState&)>& fnChange) const {
  struct stat st {};
  const CFd file(LockCurrentFile(m_strPath, &st));
  VportState state = Parse(ReadAll(file.Get(), m_strPath));
  const HBA_STATUS status = fnChange(state);
  if (status == HBA_STATUS_OK) ReplaceFile(m_strPath, Format(state), st.st_mode);
  return status;
}

}  // namespace kavelsim
