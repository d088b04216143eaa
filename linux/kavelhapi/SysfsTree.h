// Read access to sysfs for the Linux vendor library, with a cache.
//
// The root is SYSFS_PATH when set (else /sys), checked at every call so that
// a test can point the library at a tree of its own; a new root drops the
// cache. Every attribute is read with one open and one read of at most one
// page (sysfs hands an attribute over whole in the first read), and each
// path is read at most once per cache period: a walk that asks for the same
// attribute again gets the kept text. Folder listings and link targets are
// kept the same way. Thread-safe: one mutex guards the cache.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kavel::linuxlib {

class CSysfsTree {
 public:
  // dwPeriodMs: how long a read value is kept (KAVELHAPI_CACHE_MS, default 1000).
  CSysfsTree();

  // The attribute's text without its trailing line feed and blanks; empty
  // when the file is missing or cannot be read.
  std::optional<std::string> Text(const std::string& strPath);
  // The attribute's bytes as they are (binary attributes such as "inquiry").
  std::optional<std::string> Bytes(const std::string& strPath);
  // Names in the folder, in ascending order; empty when it cannot be read.
  std::vector<std::string> List(const std::string& strPath);
  // The path, relative to the root and without "." or "..", that strPath
  // resolves to through its links; empty when it does not exist.
  std::optional<std::string> Resolve(const std::string& strPath);
  // True when strPath names a folder (or a link to one).
  bool IsFolder(const std::string& strPath);

  // Writes strText to the attribute with one open and one write; 0 or the
  // errno of the failing call. Drops the whole cache: the kernel may have
  // changed anything.
  int Write(const std::string& strPath, const std::string& strText);
  // Forgets every kept value (a caller waiting for the kernel re-reads).
  void Invalidate();

  // When something was built from what the tree read: whatever is built in
  // one walk may be kept while StillCurrent(its stamp) holds, that is within
  // one cache period and until the cache is next emptied (a write, an
  // Invalidate, a new root).
  struct Stamp {
    std::uint64_t ullEmptied = 0;  // how often the cache had been emptied
    std::uint64_t ullMs = 0;
  };
  Stamp Now();
  bool StillCurrent(const Stamp& stamp);

  // The root in use, without a trailing slash.
  std::string Root();
  // The number of open(2) and opendir(3) calls made so far, the number of
  // values handed out (read or kept), and the paths of the files and folders
  // read within the cache period (for the tests and the benchmark).
  std::uint64_t OpenCount();
  std::uint64_t ServedCount();
  void KeptPaths(std::vector<std::string>& files, std::vector<std::string>& folders);

 private:
  struct Entry {
    std::uint64_t ullReadMs = 0;
    std::optional<std::string> value;
    std::vector<std::string> names;
  };

  std::string CheckRootLocked();
  void EmptyLocked();
  Entry* FreshLocked(const std::string& strKey);
  Entry& StoreLocked(const std::string& strKey);
  std::optional<std::string> ReadLocked(const std::string& strPath);

  std::mutex m_mutex;
  std::string m_strRoot;                 // guarded by m_mutex
  std::map<std::string, Entry> m_cache;  // guarded by m_mutex
  std::uint64_t m_ullOpens = 0;          // guarded by m_mutex
  std::uint64_t m_ullEmptied = 0;        // guarded by m_mutex
  std::uint64_t m_ullServed = 0;         // guarded by m_mutex
  std::uint64_t m_ullPeriodMs;
};

// The folder of device nodes: KAVELHAPI_DEV_PATH when set, else /dev.
std::string DeviceNodeRoot();

}  // namespace kavel::linuxlib
