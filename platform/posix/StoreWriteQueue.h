// The queue of the writers of one key store file, across processes.
// Internal to the Linux key store.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace tov::platform::posix {

struct WriteQueueBlock;

// A robust, process-shared mutex in a small file beside the store
// ("<store>-lock"), taken before SQLite's write lock. A waiting writer sleeps
// in the kernel and is woken as soon as the holder lets go; SQLite's own lock
// is only polled, and under load a poller can miss its turn for seconds. A
// holder that dies hands the mutex on.
//
// The queue file also names the store file that the log files beside it
// belong to (ClaimLogFiles).
//
// The file is made with read and write access for exactly the classes
// (owner, group, others) that may write the store, so nobody who can only
// read the store can hold up its writers; root gives it the store's owner.
// A writer that cannot open or make the file (a folder it may not write)
// goes unqueued and relies on SQLite's lock alone.
//
// Thread-safety: not thread-safe; the owning connection serialises its
// calls. The mutex belongs to the thread that entered.
class StoreWriteQueue {
 public:
  enum class Turn {
    Taken,     // this thread now holds the queue: call Leave
    Hung,      // no writer got through for dwHangMs: the holder hangs
    Unqueued,  // no queue: the file is unusable
    HeldHere,  // this thread holds the queue already, through another
               // connection to the same file: do not call Leave
  };

  explicit StoreWriteQueue(std::string strStorePath) : m_strStore(std::move(strStorePath)) {}
  ~StoreWriteQueue();
  StoreWriteQueue(const StoreWriteQueue&) = delete;
  StoreWriteQueue& operator=(const StoreWriteQueue&) = delete;

  // Waits for the turn as long as other writers keep getting through;
  // gives up only after dwHangMs in which none did.
  Turn Enter(std::uint32_t dwHangMs);
  // REQUIRES: the last Enter returned Turn::Taken.
  void Leave();

  // Makes sure that the log files beside the store ("-wal", "-shm") belong
  // to the store file of this identity: when the queue file names another
  // one (a file since replaced at the same path), they are removed, so that
  // SQLite makes new ones instead of reading the other file's changes into
  // this one. Those who still have the other file open keep the old log
  // files open too. A writing connection calls this before its first read.
  // False when stale files could not be removed.
  bool ClaimLogFiles(std::uint64_t uDev, std::uint64_t uIno, std::uint32_t dwHangMs);

 private:
  bool Map();

  std::string m_strStore;
  WriteQueueBlock* m_pBlock = nullptr;  // mapped on first use, until destruction
  bool m_bHeld = false;
};

}  // namespace tov::platform::posix
