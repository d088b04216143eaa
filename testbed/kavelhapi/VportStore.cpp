/*
 * Keeps the virtual-port changes as JSON text in one file guarded by flock. Read takes the text
 * through ReadText, which holds a shared lock only while reading, and then parses it; Update holds
 * one exclusive lock from its read, through the callback, to the write. ParseText and Format are
 * the two directions of the conversion and must agree on the key names. Failed system calls and
 * JSON errors reach the caller as std::runtime_error with the path in front.
 */
#include "testbed/kavelhapi/VportStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace kavelsim {
namespace {

using nlohmann::json;

// An open descriptor holding a flock; both are released when it goes.
class CLockedFile final {
 public:
  CLockedFile(const std::string& strPath, bool bWrite) {
    // There is no O_TRUNC because the lock is not held yet: truncating here would wipe text
    // another process is still using.
    m_fd = ::open(strPath.c_str(), bWrite ? (O_RDWR | O_CREAT | O_CLOEXEC) : (O_RDONLY | O_CLOEXEC), 0644);
    if (m_fd < 0) {
      // m_fd stays -1, which ReadText turns into empty text. A reader thus never creates the file.
      if (!bWrite && errno == ENOENT) return;
      Fail(strPath, "open");
    }
    while (::flock(m_fd, bWrite ? LOCK_EX : LOCK_SH) != 0) {
      if (errno != EINTR) Fail(strPath, "flock");
    }
  }
  ~CLockedFile() {
    if (m_fd >= 0) ::close(m_fd);
  }
  CLockedFile(const CLockedFile&) = delete;
  CLockedFile& operator=(const CLockedFile&) = delete;

  bool IsOpen() const { return m_fd >= 0; }

  std::string ReadAll(const std::string& strPath) const {
    std::string strText;
    char buf[4096];
    if (::lseek(m_fd, 0, SEEK_SET) < 0) Fail(strPath, "lseek");
    for (;;) {
      const ssize_t n = ::read(m_fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail(strPath, "read");
      if (n == 0) return strText;
      strText.append(buf, static_cast<size_t>(n));
    }
  }

  void WriteAll(const std::string& strPath, const std::string& strText) const {
    // Rewritten in place, so the lock on this open file still covers the path. ReadAll left the
    // offset at the old end; without the lseek the new text would follow a gap of zero bytes.
    if (::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) < 0) Fail(strPath, "truncate");
    size_t nDone = 0;
    while (nDone < strText.size()) {
      // write may take only part of the text, so the next turn continues at nDone.
      const ssize_t n = ::write(m_fd, strText.data() + nDone, strText.size() - nDone);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail(strPath, "write");
      nDone += static_cast<size_t>(n);
    }
    if (::fsync(m_fd) != 0) Fail(strPath, "fsync");
  }

 private:
  [[noreturn]] static void Fail(const std::string& strPath, const char* pszWhat) {
    throw std::runtime_error(strPath + ": " + pszWhat + ": " + std::strerror(errno));
  }
  int m_fd = -1;
};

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
  CLockedFile file(m_strPath, false);
  return file.IsOpen() ? file.ReadAll(m_strPath) : std::string();
}

VportState CVportStore::Parse(const std::string& strText) const {
  try {
    return ParseText(strText);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(m_strPath + ": " + e.what());
  }
}

// fnChange must not call Read, ReadText or Update on the same file: each opens its own descriptor,
// whose flock would wait forever for the one held here.
HBA_STATUS CVportStore::Update(const std::function<HBA_STATUS(VportState&)>& fnChange) const {
  CLockedFile file(m_strPath, true);
  VportState state = Parse(file.ReadAll(m_strPath));
  const HBA_STATUS status = fnChange(state);
  // With any other status the modified copy is dropped and the file keeps its old text.
  if (status == HBA_STATUS_OK) file.WriteAll(m_strPath, Format(state));
  return status;
}

}  // namespace kavelsim
