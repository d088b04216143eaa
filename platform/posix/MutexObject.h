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

// Opens the object strFile of strFolder as the mutex itself does: the
// folder and the file must be the effective user's own, writable by no one
// else, and neither may be a symbolic link; the file must be a regular one,
// and the open never waits (a FIFO put there opens at once and is refused).
// With bCreate the folder and file are made when missing and the file is
// opened for reading and writing, else for reading only. The descriptor, or
// -1: with strProblem naming what was refused and why (whose it is), or
// with strProblem empty when, without bCreate, there is no object.
int OpenMutexObject(const std::string& strFolder, const std::string& strFile, bool bCreate, std::string& strProblem);

}  // namespace tov::platform
