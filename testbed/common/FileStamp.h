// What a simulated component needs to keep a parsed file until the file
// changes: the file's identity, size and times, and whether they still
// prove it unchanged.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <string>

namespace testbed {

struct FileStamp {
  bool bExists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  bool operator==(const FileStamp& other) const;
};

// The stamp of the file at strPath now; bExists false when there is none.
FileStamp StampFile(const std::string& strPath);

// The clock file times are taken from.
timespec FileClockNow();

// True when the stamp, taken at tTaken, is old enough that any later change
// of the file gives a different stamp. File times advance in coarse steps,
// so a file changed just before tTaken could change again with the same
// times (and size): such a file must be read again to be sure.
bool StampIsSettled(const FileStamp& stamp, const timespec& tTaken);

}  // namespace testbed
