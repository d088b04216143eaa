// Run as an unprivileged user against a root agent's library mutex. Given the
// path of root's object, it does what such a user could: it makes the
// shared-memory object of the mutex's name, mode 0666, and holds a mutex in
// it; it tries to make or open root's object to hold or overwrite it; and it
// holds the same mutex name through the agent's own code. It prints one line
// per attempt, then "ready", and stays until it is killed.
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/NamedMutex.h"

namespace {

void Report(const char* pszWhat, const std::string& strResult) { std::printf("%s %s\n", pszWhat, strResult.c_str()); }

std::string Errno() { return std::strerror(errno); }

// A file shaped like a mutex object: a magic word, then a robust, shared,
// recursive pthread mutex, locked by this process.
bool HoldAMutexIn(int fd) {
  if (ftruncate(fd, 4096) != 0) return false;
  void* pMem = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (pMem == MAP_FAILED) return false;
  auto* pMutex = reinterpret_cast<pthread_mutex_t*>(static_cast<char*>(pMem) + 8);
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(pMutex, &attr);
  *static_cast<std::uint32_t*>(pMem) = 0x544D5831;
  return pthread_mutex_lock(pMutex) == 0;
}

// Keeps writing junk over whatever the file holds.
void KeepOverwriting(int fd) {
  void* pMem = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (pMem == MAP_FAILED || ftruncate(fd, 4096) != 0) return;
  std::thread([pMem] {
    for (unsigned char c = 0;; ++c) {
      std::memset(static_cast<char*>(pMem) + 8, c, 64);
      usleep(100);
    }
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string strRootObject = argv[1];
  const std::string strShm = "/dev/shm/" + strRootObject.substr(strRootObject.rfind('/') + 1);

  const int fdShm = open(strShm.c_str(), O_RDWR | O_CREAT, 0666);
  Report("shm", fdShm >= 0 && fchmod(fdShm, 0666) == 0 && HoldAMutexIn(fdShm) ? "held" : Errno());

  const std::string strRootFolder = strRootObject.substr(0, strRootObject.rfind('/'));
  Report("folder", mkdir(strRootFolder.c_str(), 0777) == 0 ? "made" : Errno());
  const int fdRoot = open(strRootObject.c_str(), O_RDWR | O_CREAT, 0666);
  if (fdRoot >= 0) KeepOverwriting(fdRoot);
  Report("root", fdRoot >= 0 ? "opened" : Errno());

  auto spOwn = tov::platform::OpenNamedMutex(L"Global\\CHBAAPINTMUT");
  const bool bHeld = spOwn != nullptr && spOwn->Wait(0) == tov::platform::MutexWait::Acquired;
  Report("own", bHeld ? "held " + tov::platform::NamedMutexObjectName(L"Global\\CHBAAPINTMUT") : "failed");

  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) pause();
}
