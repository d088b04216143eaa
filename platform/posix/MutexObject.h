// Where a named mutex's object lives and what it holds. Shared by the mutex
// itself and by tools that report who holds a mutex without taking it.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <string>

namespace tov::platform {

constexpr std::uint32_t kMutexBlockMagic = 0x544D5831;  // "TMX1": layout version 1

// The object's content. dwMagic is written last, while the creating process
// holds the object's file lock, so a process that sees it set under the same
// lock sees an initialised mutex.
struct MutexBlock {
  std::uint32_t dwMagic;
  std::uint32_t dwReserved;
  pthread_mutex_t mutex;
};

// The folder of the effective user's mutex objects.
std::string MutexObjectFolder();
// The file name of the mutex's object in that folder; empty when the name
// has none.
std::string MutexObjectFile(const std::wstring& strName);

}  // namespace tov::platform
