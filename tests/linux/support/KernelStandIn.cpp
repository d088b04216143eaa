/*
 * Plays the kernel's part on a background thread: inotify reports a file closed after writing,
 * Handle finds out which host and file it was, changes the tree, empties the file and logs the
 * text. The mutex covers the watches, the settings and the log but not the tree, so a test should
 * use WaitForWrites before it touches or reads the tree itself.
 */
#include "tests/linux/support/KernelStandIn.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fcoetest::linux_tree {
namespace {

// Trailing newlines and blanks are dropped, so text written with or without a newline is treated
// alike. A file that cannot be opened reads as empty.
std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  std::string str = text.str();
  while (!str.empty() && (str.back() == '\n' || str.back() == ' ')) str.pop_back();
  return str;
}

// "2001001b21aabbcc:1000001b21aabbcc", the form the library writes.
bool ParseVportText(const std::string& strText, std::uint64_t& ullWwpn, std::uint64_t& ullWwnn) {
  // 16 digits, a colon and 16 digits make 33. The digits are checked separately because strtoull
  // would accept a sign or "0x" and stop silently at a bad character.
  if (strText.size() != 33 || strText[16] != ':') return false;
  const std::string strPort = strText.substr(0, 16);
  const std::string strNode = strText.substr(17);
  if (strPort.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos ||
      strNode.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return false;
  }
  ullWwpn = std::strtoull(strPort.c_str(), nullptr, 16);
  ullWwnn = std::strtoull(strNode.c_str(), nullptr, 16);
  return true;
}

}  // namespace

KernelStandIn::KernelStandIn(FcSysfsTree& tree, const std::vector<int>& physicalHosts) : m_tree(tree) {
  m_fdNotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  m_fdStop = eventfd(0, EFD_CLOEXEC);
  for (int nHost : physicalHosts) {
    Watch(nHost, "vport_create", true);
    Watch(nHost, "vport_delete", true);
    Watch(nHost, "scan", false);
  }
  // Started last, when both descriptors and the first watches are in place.
  m_thread = std::thread([this] { Run(); });
}

KernelStandIn::~KernelStandIn() {
  // Any nonzero count makes the eventfd readable and wakes poll. The join must come before the
  // closes, as the thread still uses both descriptors.
  const std::uint64_t ullOne = 1;
  (void)!write(m_fdStop, &ullOne, sizeof ullOne);
  m_thread.join();
  close(m_fdNotify);
  close(m_fdStop);
}

void KernelStandIn::Watch(int nHost, const char* pszFile, bool bFcHost) {
  const auto file = (bFcHost ? m_tree.FcHost(nHost) : m_tree.ScsiHost(nHost)) / pszFile;
  // Waiting for the close rather than for each change means the text is complete when it is read.
  const int nWatch = inotify_add_watch(m_fdNotify, file.c_str(), IN_CLOSE_WRITE);
  std::lock_guard lock(m_mutex);
  if (nWatch >= 0) m_watches[nWatch] = {nHost, pszFile};
}

void KernelStandIn::SetNewVportState(const std::string& strState) {
  std::lock_guard lock(m_mutex);
  m_strNewVportState = strState;
}

void KernelStandIn::SetIgnoreDeletes(bool bIgnore) {
  std::lock_guard lock(m_mutex);
  m_bIgnoreDeletes = bIgnore;
}

void KernelStandIn::AddOnScan(int nHost, const LunLayout& lun) {
  std::lock_guard lock(m_mutex);
  m_onScan[nHost].push_back(lun);
}

std::vector<std::string> KernelStandIn::Writes() {
  std::lock_guard lock(m_mutex);
  return m_writes;
}

bool KernelStandIn::WaitForWrites(size_t n) {
  std::unique_lock lock(m_mutex);
  // n counts all writes since construction, not since this call.
  return m_handled.wait_for(lock, std::chrono::seconds(20), [&] { return m_writes.size() >= n; });
}

void KernelStandIn::Run() {
  for (;;) {
    pollfd fds[2] = {{m_fdNotify, POLLIN, 0}, {m_fdStop, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    // Checked before the events, so writes still queued at shutdown are not handled.
    if (fds[1].revents & POLLIN) return;
    alignas(inotify_event) char ab[4096];
    const ssize_t nRead = read(m_fdNotify, ab, sizeof ab);
    for (ssize_t nAt = 0; nAt < nRead;) {
      const auto* pEvent = reinterpret_cast<const inotify_event*>(ab + nAt);
      Handle(pEvent->wd);
      // Events vary in size: len bytes of name may follow the fixed part.
      nAt += static_cast<ssize_t>(sizeof(inotify_event) + pEvent->len);
    }
  }
}

void KernelStandIn::Handle(int nWatch) {
  int nHost = 0;
  std::string strFile;
  {
    // Held only for the lookup: Create and Delete lock the same mutex, which is not recursive.
    std::lock_guard lock(m_mutex);
    const auto it = m_watches.find(nWatch);
    if (it == m_watches.end()) return;
    std::tie(nHost, strFile) = it->second;
  }
  const bool bFcHost = strFile != "scan";
  const auto file = (bFcHost ? m_tree.FcHost(nHost) : m_tree.ScsiHost(nHost)) / strFile;
  const std::string strText = ReadAll(file);
  if (strText.empty()) return;  // our own emptying of the file
  if (strFile == "vport_create") {
    Create(nHost, strText);
  } else if (strFile == "vport_delete") {
    Delete(nHost, strText);
  } else {
    std::vector<LunLayout> luns;
    {
      std::lock_guard lock(m_mutex);
      // Taking the whole list means a second scan does not add the same LUNs again.
      luns.swap(m_onScan[nHost]);
    }
    for (const LunLayout& lun : luns) m_tree.AddLun(nHost, lun);
  }
  // Emptied before the write is logged, so once WaitForWrites returns, both the change and the
  // emptying are done.
  m_tree.Set(file, "");
  std::lock_guard lock(m_mutex);
  m_writes.push_back("host" + std::to_string(nHost) + " " + strFile + " " + strText);
  m_handled.notify_all();
}

void KernelStandIn::Create(int nHost, const std::string& strText) {
  std::uint64_t ullWwpn = 0;
  std::uint64_t ullWwnn = 0;
  if (!ParseVportText(strText, ullWwpn, ullWwnn)) return;  // the kernel: EINVAL
  const int nVports = static_cast<int>(m_tree.VportHosts(nHost).size());
  std::string strState;
  {
    std::lock_guard lock(m_mutex);
    strState = m_strNewVportState;
  }
  // Port ids follow the number of existing vports: 0x010201 for the first, 0x010202 for the
  // second.
  const int nVport =
      m_tree.AddVport(nHost, ullWwpn, ullWwnn, 0x010200u + static_cast<std::uint32_t>(nVports) + 1, strState);
  Watch(nVport, "scan", false);
}

void KernelStandIn::Delete(int nHost, const std::string& strText) {
  std::uint64_t ullWwpn = 0;
  std::uint64_t ullWwnn = 0;
  {
    std::lock_guard lock(m_mutex);
    // Handle still empties the file and logs the write.
    if (m_bIgnoreDeletes) return;
  }
  if (ParseVportText(strText, ullWwpn, ullWwnn)) m_tree.RemoveVport(nHost, ullWwpn);
}

}  // namespace fcoetest::linux_tree
