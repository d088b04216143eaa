// The object is the agent's own named mutex file (docs/hbaapi.md), whose
// robust process-shared pthread mutex keeps the owning thread id in its
// owner field.
#include "tools/fcoeagent/MutexOwner.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "platform/NamedMutex.h"
#include "platform/posix/MutexObject.h"

namespace {

// The thread id of the owner; 0 when the object is missing, free or not
// usable (strProblem then says why). It is opened through the mutex's own
// checks, so a FIFO or another user's file in its place is refused without
// waiting on it.
pid_t ReadOwner(const std::wstring& strMutexName, std::string& strProblem) {
  const std::string strFile = tov::platform::MutexObjectFile(strMutexName);
  if (strFile.empty()) {
    return 0;
  }
  const int fd = tov::platform::OpenMutexObject(tov::platform::MutexObjectFolder(), strFile, false, strProblem);
  if (fd < 0) {
    return 0;
  }
  struct stat st {};
  pid_t tid = 0;
  if (fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) >= sizeof(tov::platform::MutexBlock)) {
    void* pMap = mmap(nullptr, sizeof(tov::platform::MutexBlock), PROT_READ, MAP_SHARED, fd, 0);
    if (pMap != MAP_FAILED) {
      const auto* pBlock = static_cast<const tov::platform::MutexBlock*>(pMap);
      if (pBlock->dwMagic == tov::platform::kMutexBlockMagic) {
        tid = __atomic_load_n(&pBlock->mutex.__data.__owner, __ATOMIC_ACQUIRE);
      }
      munmap(pMap, sizeof(tov::platform::MutexBlock));
    }
  }
  close(fd);
  return tid;
}

// The process of a thread from /proc: its Tgid and command name.
pid_t ProcessOfThread(pid_t tid, std::string& strCommand) {
  std::ifstream status("/proc/" + std::to_string(tid) + "/status");
  std::string strLine;
  pid_t pid = 0;
  while (std::getline(status, strLine)) {
    if (strLine.rfind("Name:", 0) == 0) {
      strCommand = strLine.substr(strLine.find_first_not_of(" \t", 5));
    } else if (strLine.rfind("Tgid:", 0) == 0) {
      pid = static_cast<pid_t>(std::atol(strLine.c_str() + 5));
    }
  }
  return pid;
}

}  // namespace

MutexOwner::MutexOwner(const std::wstring& strMutexName)
    : m_strObject(tov::platform::NamedMutexObjectName(strMutexName)) {
  m_tidOwner = ReadOwner(strMutexName, m_strProblem);
  if (m_tidOwner > 0) {
    m_pidOwner = ProcessOfThread(m_tidOwner, m_strCommand);
  }
}

std::string MutexOwner::Holder() const {
  if (m_pidOwner == 0) {
    return "thread " + std::to_string(m_tidOwner) + ", which has ended";
  }
  return "process " + std::to_string(m_pidOwner) + (m_strCommand.empty() ? "" : " (" + m_strCommand + ")");
}
