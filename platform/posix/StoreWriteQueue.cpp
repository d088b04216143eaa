#include "platform/posix/StoreWriteQueue.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/posix/SharedMutexClock.h"

namespace tov::platform::posix {

// The queue file's content. dwMagic is written last, under the file's flock,
// so an opener that sees it set under the same lock sees a ready mutex.
struct WriteQueueBlock {
  std::uint32_t dwMagic;
  std::uint32_t dwTurns;   // counts the turns taken: waiters see the queue move
  std::uint64_t qwLogDev;  // the store file that the log files belong to,
  std::uint64_t qwLogIno;  // written under the mutex; 0 when none yet
  pthread_mutex_t mutex;
};

namespace {

constexpr std::uint32_t kQueueMagic = 0x54575131;  // "TWQ1": layout version 1
// How long one sleep of a waiter lasts before it looks whether the queue
// still moves. A step of the wall clock changes one sleep; the hang is
// measured on the monotonic clock.
constexpr std::uint64_t kSliceNs = 250 * kNsPerMs;

bool InitMutex(pthread_mutex_t* pMutex) {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return false;
  // Error-checking: a thread that already holds the queue through another
  // connection to the same file is told so instead of waiting on itself.
  bool bOk = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
             pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
             pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK) == 0 && pthread_mutex_init(pMutex, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  return bOk;
}

// Read and write access for the classes that may write the store, none for
// the others: a file lock needs no more than read access, so a reader of the
// store must not be able to open this file at all.
mode_t QueueMode(const struct stat& stStore) {
  mode_t mode = S_IRUSR | S_IWUSR;
  if ((stStore.st_mode & S_IWGRP) != 0) mode |= S_IRGRP | S_IWGRP;
  if ((stStore.st_mode & S_IWOTH) != 0) mode |= S_IROTH | S_IWOTH;
  return mode;
}

// Opens the queue file, making it when missing; -1 when that fails.
int OpenQueueFile(const std::string& strPath, const std::string& strStore) {
  struct stat stStore {};
  if (stat(strStore.c_str(), &stStore) != 0) return -1;
  const mode_t mode = QueueMode(stStore);
  const int fd = open(strPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) close(fd);
    return -1;
  }
  if (st.st_size == 0) {
    // A new file: the mode as chosen, whatever the umask, and, when root
    // makes it, the store's owner, who must still be able to write.
    if (fchmod(fd, mode) != 0 ||
        (geteuid() == 0 && st.st_uid != stStore.st_uid && fchown(fd, stStore.st_uid, stStore.st_gid) != 0)) {
      close(fd);
      return -1;
    }
  }
  return fd;
}

bool LockFile(int fd) {
  for (;;) {
    if (flock(fd, LOCK_EX) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// Maps the block of fd and sets the mutex up when no one has. The file lock
// serialises the openers; one that dies half-way leaves no magic behind.
WriteQueueBlock* MapBlock(int fd) {
  if (!LockFile(fd)) return nullptr;
  void* pMem = MAP_FAILED;
  struct stat st {};
  if (fstat(fd, &st) == 0 && (static_cast<std::size_t>(st.st_size) >= sizeof(WriteQueueBlock) ||
                              ftruncate(fd, static_cast<off_t>(sizeof(WriteQueueBlock))) == 0)) {
    pMem = mmap(nullptr, sizeof(WriteQueueBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  auto* pBlock = pMem != MAP_FAILED ? static_cast<WriteQueueBlock*>(pMem) : nullptr;
  if (pBlock != nullptr) {
    std::atomic_ref<std::uint32_t> magic(pBlock->dwMagic);
    if (magic.load(std::memory_order_acquire) != kQueueMagic) {
      if (InitMutex(&pBlock->mutex)) {
        magic.store(kQueueMagic, std::memory_order_release);
      } else {
        munmap(pMem, sizeof(WriteQueueBlock));
        pBlock = nullptr;
      }
    }
  }
  // Dropped explicitly: the mapping keeps the open file, and its lock, alive.
  flock(fd, LOCK_UN);
  return pBlock;
}

}  // namespace

StoreWriteQueue::~StoreWriteQueue() {
  if (m_bHeld) Leave();
  if (m_pBlock != nullptr) munmap(m_pBlock, sizeof(WriteQueueBlock));
}

bool StoreWriteQueue::Map() {
  const int fd = OpenQueueFile(m_strStore + "-lock", m_strStore);
  if (fd < 0) return false;
  m_pBlock = MapBlock(fd);
  close(fd);
  return m_pBlock != nullptr;
}

StoreWriteQueue::Turn StoreWriteQueue::Enter(std::uint32_t dwHangMs) {
  if (m_pBlock == nullptr && !Map()) return Turn::Unqueued;
  std::atomic_ref<std::uint32_t> turns(m_pBlock->dwTurns);
  std::uint32_t dwSeen = turns.load(std::memory_order_relaxed);
  std::uint64_t qwQuietSince = NowNs(CLOCK_MONOTONIC);
  for (;;) {
    const timespec deadline = RealtimeAfter(kSliceNs);
    int nRc = pthread_mutex_timedlock(&m_pBlock->mutex, &deadline);
    if (nRc == EOWNERDEAD) {
      // A holder died; its unfinished transaction is SQLite's to undo.
      NoteAbandonedLock(&m_pBlock->mutex);
      nRc = pthread_mutex_consistent(&m_pBlock->mutex);
      if (nRc != 0) pthread_mutex_unlock(&m_pBlock->mutex);
    }
    if (nRc == 0) {
      turns.fetch_add(1, std::memory_order_relaxed);
      m_bHeld = true;
      return Turn::Taken;
    }
    if (nRc == EDEADLK) return Turn::HeldHere;
    if (nRc != ETIMEDOUT && nRc != EINTR) return Turn::Unqueued;
    const std::uint32_t dwNow = turns.load(std::memory_order_relaxed);
    const std::uint64_t qwNow = NowNs(CLOCK_MONOTONIC);
    if (dwNow != dwSeen) {
      dwSeen = dwNow;
      qwQuietSince = qwNow;
    } else if (qwNow - qwQuietSince >= dwHangMs * kNsPerMs) {
      return Turn::Hung;
    }
  }
}

void StoreWriteQueue::Leave() {
  m_bHeld = false;
  pthread_mutex_unlock(&m_pBlock->mutex);
}

bool StoreWriteQueue::ClaimLogFiles(std::uint64_t uDev, std::uint64_t uIno, std::uint32_t dwHangMs) {
  if (m_pBlock == nullptr && !Map()) return true;  // unqueued: nothing to go by
  std::atomic_ref<std::uint64_t> dev(m_pBlock->qwLogDev);
  std::atomic_ref<std::uint64_t> ino(m_pBlock->qwLogIno);
  // The usual case, without waiting for the writers.
  if (dev.load(std::memory_order_relaxed) == uDev && ino.load(std::memory_order_relaxed) == uIno) return true;
  const Turn eTurn = Enter(dwHangMs);
  if (eTurn != Turn::Taken && eTurn != Turn::HeldHere) return true;
  bool bDone = true;
  if (dev.load(std::memory_order_relaxed) != uDev || ino.load(std::memory_order_relaxed) != uIno) {
    // A queue file without a name is new beside a store that may be in use:
    // its log files are taken to be its own.
    if (ino.load(std::memory_order_relaxed) != 0) {
      for (const char* pszSuffix : {"-wal", "-shm"}) {
        if (unlink((m_strStore + pszSuffix).c_str()) != 0 && errno != ENOENT) bDone = false;
      }
    }
    if (bDone) {
      dev.store(uDev, std::memory_order_relaxed);
      ino.store(uIno, std::memory_order_relaxed);
    }
  }
  if (eTurn == Turn::Taken) Leave();
  return bDone;
}

}  // namespace tov::platform::posix
