// Named mutexes as robust, recursive, process-shared pthread mutexes, each in
// a file of its own that every process maps into memory.
//
// The files live in a folder that only the effective user can write: root's
// in /run/fcoeagent, another user's in /run/user/UID/fcoeagent when that user
// has a runtime folder, else in /tmp/fcoeagent-UID. So the processes of one
// user (root's among them) share a mutex, and no other user can create, hold
// or overwrite it. A folder or file that belongs to someone else, or that
// group or others may write, a symbolic link or anything but a regular file
// is refused, and the mutex cannot be opened (OpenMutexObject).
//
// File name: "tovmtx." followed by the mutex name, where letters, digits,
// '_' and '-' stay, a backslash becomes '.', and every other character is
// written as %XX per UTF-8 byte (so "Global\CHBAAPINTMUT" is
// "tovmtx.Global.CHBAAPINTMUT"). A name with a character that is not
// Unicode text (a surrogate, a value above U+10FFFF) has no object. When the
// environment variable TOV_MUTEX_NAMESPACE is set, its mapped value and '@'
// come before the mutex name: tests use it to get mutexes of their own.
//
// Each process maps an object once and keeps the mapping until it exits:
// the robust-list entries the C library keeps for an owned mutex point into
// the mapping, so it must never go away while a thread could own it. The
// object is never unlinked; /run is emptied at the next boot.
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/KeptForProcess.h"
#include "platform/NamedMutex.h"
#include "platform/posix/MutexObject.h"
#include "platform/posix/SharedMutexClock.h"

namespace tov::platform {
namespace {

using SharedBlock = MutexBlock;
constexpr std::uint32_t kBlockMagic = kMutexBlockMagic;

bool InitMutex(pthread_mutex_t* pMutex) {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) {
    return false;
  }
  bool bOk = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
             pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
             pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 && pthread_mutex_init(pMutex, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  return bOk;
}

// Holds the descriptor and its exclusive file lock; both are let go on every
// way out. The lock is dropped explicitly: a mapping of the object keeps the
// open file alive, and with it a lock that closing alone would not release.
class LockedFd {
 public:
  explicit LockedFd(int fd) : m_fd(fd) {
    while (m_fd >= 0 && !m_bLocked) {
      if (flock(m_fd, LOCK_EX) == 0) {
        m_bLocked = true;
      } else if (errno != EINTR) {
        break;
      }
    }
  }
  ~LockedFd() {
    if (m_bLocked) {
      flock(m_fd, LOCK_UN);
    }
    if (m_fd >= 0) {
      close(m_fd);
    }
  }
  LockedFd(const LockedFd&) = delete;
  LockedFd& operator=(const LockedFd&) = delete;
  int Get() const { return m_fd; }
  bool Locked() const { return m_bLocked; }

 private:
  int m_fd;
  bool m_bLocked = false;
};

// Opens or creates the object and makes sure it holds an initialised mutex.
// The file lock serialises creators, and a creator that dies half-way leaves
// no magic behind, so the next opener simply initialises again.
SharedBlock* MapBlock(const std::string& strFolder, const std::string& strFile) {
  std::string strProblem;
  LockedFd fd(OpenMutexObject(strFolder, strFile, true, strProblem));
  if (!fd.Locked()) {
    return nullptr;
  }
  struct stat st {};
  if (fstat(fd.Get(), &st) != 0) {
    return nullptr;
  }
  if (static_cast<std::size_t>(st.st_size) < sizeof(SharedBlock) &&
      ftruncate(fd.Get(), static_cast<off_t>(sizeof(SharedBlock))) != 0) {
    return nullptr;
  }
  void* pMem = mmap(nullptr, sizeof(SharedBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd.Get(), 0);
  if (pMem == MAP_FAILED) {
    return nullptr;
  }
  auto* pBlock = static_cast<SharedBlock*>(pMem);
  std::atomic_ref<std::uint32_t> magic(pBlock->dwMagic);
  if (magic.load(std::memory_order_acquire) != kBlockMagic) {
    if (!InitMutex(&pBlock->mutex)) {
      munmap(pMem, sizeof(SharedBlock));
      return nullptr;
    }
    magic.store(kBlockMagic, std::memory_order_release);
  }
  return pBlock;
}

// The mappings of this process, one per object file, kept until exit.
SharedBlock* GetBlock(const std::string& strFolder, const std::string& strFile) {
  const std::string strObject = strFolder + "/" + strFile;
  static std::mutex s_lock;
  static std::map<std::string, SharedBlock*>* s_pBlocks = KeptForProcess(new std::map<std::string, SharedBlock*>());
  std::lock_guard<std::mutex> guard(s_lock);
  auto it = s_pBlocks->find(strObject);
  if (it != s_pBlocks->end()) {
    return it->second;
  }
  SharedBlock* pBlock = MapBlock(strFolder, strFile);
  if (pBlock != nullptr) {
    s_pBlocks->emplace(strObject, pBlock);
  }
  return pBlock;
}

using posix::kNsPerMs;
using posix::NoteAbandonedLock;
using posix::NowNs;
using posix::RealtimeAfter;

// Locks with a time limit measured on the monotonic clock. The lock call
// itself only takes real-time deadlines (the monotonic variant is invisible
// to the thread sanitizer), so the wait runs in short slices and a step of
// the wall clock can stretch or shorten one slice, never the whole wait.
// The deadline keeps the clock's full resolution: cut to whole milliseconds
// it would let a wait end up to a millisecond before its time.
int TimedLock(pthread_mutex_t* pMutex, std::uint32_t dwTimeoutMs) {
  constexpr std::uint64_t kSliceNs = 500 * kNsPerMs;
  const std::uint64_t qwEnd = NowNs(CLOCK_MONOTONIC) + dwTimeoutMs * kNsPerMs;
  for (;;) {
    const std::uint64_t qwNow = NowNs(CLOCK_MONOTONIC);
    const std::uint64_t qwLeft = qwEnd > qwNow ? qwEnd - qwNow : 0;
    const timespec deadline = RealtimeAfter(qwLeft < kSliceNs ? qwLeft : kSliceNs);
    const int nRc = pthread_mutex_timedlock(pMutex, &deadline);
    if (nRc == EINTR || (nRc == ETIMEDOUT && qwLeft > kSliceNs)) {
      continue;
    }
    if (nRc == ETIMEDOUT && NowNs(CLOCK_MONOTONIC) < qwEnd) {
      continue;  // the wall clock ran ahead of the monotonic one
    }
    return nRc;
  }
}

class PosixNamedMutex final : public NamedMutex {
 public:
  explicit PosixNamedMutex(SharedBlock* pBlock) : m_pBlock(pBlock) {}

  MutexWait Wait(std::uint32_t dwTimeoutMs) override {
    switch (TimedLock(&m_pBlock->mutex, dwTimeoutMs)) {
      case 0:
        return MutexWait::Acquired;
      case EOWNERDEAD:
        // The caller now owns a mutex whose holder died. Marking it
        // consistent keeps it usable after the caller's release.
        NoteAbandonedLock(&m_pBlock->mutex);
        if (pthread_mutex_consistent(&m_pBlock->mutex) != 0) {
          pthread_mutex_unlock(&m_pBlock->mutex);
          return MutexWait::Failed;
        }
        return MutexWait::Abandoned;
      case ETIMEDOUT:
        return MutexWait::TimedOut;
      default:
        return MutexWait::Failed;
    }
  }

  bool Release() override { return pthread_mutex_unlock(&m_pBlock->mutex) == 0; }

 private:
  SharedBlock* m_pBlock;  // owned by the process-wide table, never unmapped
};

}  // namespace

std::unique_ptr<NamedMutex> OpenNamedMutex(const std::wstring& strName) {
  const std::string strFile = MutexObjectFile(strName);
  if (strFile.empty()) {
    return nullptr;
  }
  SharedBlock* pBlock = GetBlock(MutexObjectFolder(), strFile);
  if (pBlock == nullptr) {
    return nullptr;
  }
  return std::make_unique<PosixNamedMutex>(pBlock);
}

}  // namespace tov::platform
