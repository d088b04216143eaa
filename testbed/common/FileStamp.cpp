/*
 * Turns a stat result into a value that can be compared, so a caller can tell whether a file it
 * has read is still the same one. Equality alone is not proof, so the caller also keeps the time
 * it took the stamp and passes it to StampIsSettled.
 */
#include "testbed/common/FileStamp.h"

#include <sys/stat.h>

namespace testbed {
namespace {

// Well above the step of file times (one kernel tick, at most 10 ms).
constexpr long long kSettleNs = 100LL * 1000 * 1000;

long long Ns(const timespec& ts) { return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec; }

bool Same(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

bool FileStamp::operator==(const FileStamp& other) const {
  if (bExists != other.bExists) return false;
  // Two absent files match, whatever the other fields hold.
  if (!bExists) return true;
  return device == other.device && inode == other.inode && size == other.size && Same(modified, other.modified) &&
         Same(changed, other.changed);
}

FileStamp StampFile(const std::string& strPath) {
  FileStamp stamp;
  struct stat st {};
  if (::stat(strPath.c_str(), &st) != 0) return stamp;
  stamp.bExists = true;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = st.st_size;
  stamp.modified = st.st_mtim;
  stamp.changed = st.st_ctim;
  return stamp;
}

timespec FileClockNow() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return ts;
}

// Both times must be more than 100 ms older than tTaken: with a change at 5.00 s, a stamp taken at
// 5.10 s is unsettled, one at 5.11 s is settled.
bool StampIsSettled(const FileStamp& stamp, const timespec& tTaken) {
  if (!stamp.bExists) return true;
  const long long llTaken = Ns(tTaken);
  return Ns(stamp.modified) + kSettleNs < llTaken && Ns(stamp.changed) + kSettleNs < llTaken;
}

}  // namespace testbed
