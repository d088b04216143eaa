#include "linux/kavelhapi/SysfsTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "platform/Environment.h"

namespace kavel::linuxlib {
namespace {

constexpr std::uint64_t kDefaultPeriodMs = 1000;
constexpr size_t kPageBytes = 4096;

std::uint64_t NowMs() {
  timespec ts{};
  // The monotonic clock keeps a change of the wall clock from ageing or reviving entries.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000;
}

std::uint64_t PeriodFromEnvironment() {
  const std::string str = tov::platform::EnvironmentSetting("KAVELHAPI_CACHE_MS");
  if (str.empty()) return kDefaultPeriodMs;
  char* pEnd = nullptr;
  const unsigned long long ull = std::strtoull(str.c_str(), &pEnd, 10);
  return *pEnd == '\0' ? ull : kDefaultPeriodMs;
}

std::string Trimmed(std::string str) {
  while (!str.empty() && (str.back() == '\n' || str.back() == ' ' || str.back() == '\t' || str.back() == '\0')) {
    str.pop_back();
  }
  return str;
}

std::string RootFromEnvironment() {
  std::string str = tov::platform::EnvironmentSetting("SYSFS_PATH");
  if (str.empty()) str = "/sys";
  while (str.size() > 1 && str.back() == '/') str.pop_back();
  return str;
}

}  // namespace

std::string DeviceNodeRoot() {
  std::string str = tov::platform::EnvironmentSetting("KAVELHAPI_DEV_PATH");
  if (str.empty()) str = "/dev";
  while (str.size() > 1 && str.back() == '/') str.pop_back();
  return str;
}

CSysfsTree::CSysfsTree() : m_ullPeriodMs(PeriodFromEnvironment()) {}

std::string CSysfsTree::CheckRootLocked() {
  std::string strRoot = RootFromEnvironment();
  if (strRoot != m_strRoot) {
    EmptyLocked();
    m_strRoot = strRoot;
  }
  return strRoot;
}

void CSysfsTree::EmptyLocked() {
  m_cache.clear();
  ++m_ullEmptied;
}

CSysfsTree::Entry* CSysfsTree::FreshLocked(const std::string& strKey) {
  ++m_ullServed;
  const auto it = m_cache.find(strKey);
  if (it == m_cache.end() || NowMs() - it->second.ullReadMs >= m_ullPeriodMs) return nullptr;
  return &it->second;
}

CSysfsTree::Entry& CSysfsTree::StoreLocked(const std::string& strKey) {
  Entry& entry = m_cache[strKey];
  entry = Entry{};
  entry.ullReadMs = NowMs();
  return entry;
}

std::optional<std::string> CSysfsTree::ReadLocked(const std::string& strPath) {
  const std::string strKey = "r:" + strPath;
  // A hit may hold no value: a failed read is remembered, so an attribute that appears later is
  // seen only after the period or a clearing.
  if (Entry* pEntry = FreshLocked(strKey)) return pEntry->value;
  ++m_ullOpens;
  std::optional<std::string> value;
  const int fd = open((m_strRoot + "/" + strPath).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char ab[kPageBytes];
    // One read takes at most 4096 bytes; anything beyond that is not returned.
    const ssize_t nRead = read(fd, ab, sizeof ab);
    if (nRead >= 0) value = std::string(ab, static_cast<size_t>(nRead));
    close(fd);
  }
  StoreLocked(strKey).value = value;
  return value;
}

std::optional<std::string> CSysfsTree::Text(const std::string& strPath) {
  std::lock_guard lock(m_mutex);
  CheckRootLocked();
  auto value = ReadLocked(strPath);
  // Trims a copy. The cache keeps the raw bytes, so Text and Bytes can share one entry.
  if (value) *value = Trimmed(*value);
  return value;
}

std::optional<std::string> CSysfsTree::Bytes(const std::string& strPath) {
  std::lock_guard lock(m_mutex);
  CheckRootLocked();
  return ReadLocked(strPath);
}

std::vector<std::string> CSysfsTree::List(const std::string& strPath) {
  std::lock_guard lock(m_mutex);
  CheckRootLocked();
  const std::string strKey = "l:" + strPath;
  if (Entry* pEntry = FreshLocked(strKey)) return pEntry->names;
  std::vector<std::string> names;
  ++m_ullOpens;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir((m_strRoot + "/" + strPath).c_str()), closedir);
  if (dir) {
    while (const dirent* pEntry = readdir(dir.get())) {
      const std::string strName = pEntry->d_name;
      if (strName != "." && strName != "..") names.push_back(strName);
    }
  }
  // readdir promises no order, so sorting keeps results stable. The comparison is by character:
  // host10 comes before host2.
  std::sort(names.begin(), names.end());
  StoreLocked(strKey).names = names;
  return names;
}

std::optional<std::string> CSysfsTree::Resolve(const std::string& strPath) {
  std::lock_guard lock(m_mutex);
  const std::string strRoot = CheckRootLocked();
  const std::string strKey = "p:" + strPath;
  if (Entry* pEntry = FreshLocked(strKey)) return pEntry->value;
  std::optional<std::string> value;
  char szReal[PATH_MAX];
  char szRoot[PATH_MAX];
  if (realpath((strRoot + "/" + strPath).c_str(), szReal) != nullptr && realpath(strRoot.c_str(), szRoot) != nullptr) {
    const std::string strReal = szReal;
    std::string strBase = szRoot;
    // The added slash stops a root of /sys from matching /system. A target outside the root gives
    // no value.
    if (strBase != "/") strBase += "/";
    if (strReal.compare(0, strBase.size(), strBase) == 0) value = strReal.substr(strBase.size());
  }
  StoreLocked(strKey).value = value;
  return value;
}

bool CSysfsTree::IsFolder(const std::string& strPath) {
  std::lock_guard lock(m_mutex);
  const std::string strRoot = CheckRootLocked();
  const std::string strKey = "d:" + strPath;
  if (Entry* pEntry = FreshLocked(strKey)) return pEntry->value.has_value();
  struct stat st {};
  const bool bFolder = stat((strRoot + "/" + strPath).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  // The presence of a value is the answer; its text is not used.
  StoreLocked(strKey).value = bFolder ? std::optional<std::string>("") : std::nullopt;
  return bFolder;
}

int CSysfsTree::Write(const std::string& strPath, const std::string& strText) {
  std::lock_guard lock(m_mutex);
  const std::string strRoot = CheckRootLocked();
  EmptyLocked();
  const int fd = open((strRoot + "/" + strPath).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return errno;
  const ssize_t nWritten = write(fd, strText.data(), strText.size());
  const int nError = nWritten < 0 ? errno : (static_cast<size_t>(nWritten) == strText.size() ? 0 : EIO);
  // sysfs reports some errors only when the file is closed.
  const int nClose = close(fd) != 0 ? errno : 0;
  return nError != 0 ? nError : nClose;
}

void CSysfsTree::Invalidate() {
  std::lock_guard lock(m_mutex);
  EmptyLocked();
}

CSysfsTree::Stamp CSysfsTree::Now() {
  std::lock_guard lock(m_mutex);
  CheckRootLocked();
  return Stamp{m_ullEmptied, NowMs()};
}

bool CSysfsTree::StillCurrent(const Stamp& stamp) {
  std::lock_guard lock(m_mutex);
  CheckRootLocked();
  return stamp.ullEmptied == m_ullEmptied && NowMs() - stamp.ullMs < m_ullPeriodMs;
}

std::string CSysfsTree::Root() {
  std::lock_guard lock(m_mutex);
  return CheckRootLocked();
}

void CSysfsTree::KeptPaths(std::vector<std::string>& files, std::vector<std::string>& folders) {
  std::lock_guard lock(m_mutex);
  // Appends to both lists without checking age, so expired entries and failed reads are included.
  for (const auto& [strKey, entry] : m_cache) {
    if (strKey.compare(0, 2, "r:") == 0) files.push_back(strKey.substr(2));
    if (strKey.compare(0, 2, "l:") == 0) folders.push_back(strKey.substr(2));
  }
}

// Counts cache misses in ReadLocked and List only; Resolve, IsFolder and Write do not add to it.
std::uint64_t CSysfsTree::OpenCount() {
  std::lock_guard lock(m_mutex);
  return m_ullOpens;
}

std::uint64_t CSysfsTree::ServedCount() {
  std::lock_guard lock(m_mutex);
  return m_ullServed;
}

}  // namespace kavel::linuxlib
