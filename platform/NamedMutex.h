// A mutex known by name to every process of the same effective user.
//
// The object behind a name is created by the first process that opens it and
// then shared: a thread that owns it excludes every other thread of every
// process of that user that opened the same name. Each user has objects of
// their own, which other users can neither open nor replace; the agent runs
// as root, so every root process of the machine shares its mutexes. It is re-entrant for the owning thread
// (each successful or abandoned wait needs one Release). When the owning
// thread or process dies without releasing, the next waiter gets ownership
// together with the Abandoned result, and the object is usable again after
// that waiter's Release.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tov::platform {

enum class MutexWait {
  Acquired,   // owned normally
  Abandoned,  // owned, but the previous owner died while holding it
  TimedOut,   // not owned: another thread kept it for the whole wait
  Failed,     // not owned: the wait itself failed
};

class NamedMutex {
 public:
  virtual ~NamedMutex() = default;

  // Waits at most dwTimeoutMs for ownership. After Acquired or Abandoned the
  // calling thread owns the mutex once more and must call Release.
  virtual MutexWait Wait(std::uint32_t dwTimeoutMs) = 0;
  // REQUIRES: the calling thread owns the mutex. Returns false otherwise.
  virtual bool Release() = 0;
};

// Creates the mutex of that name, or opens it when it exists. Returns null
// when the name is empty or unusable or the shared object cannot be made or
// is not private to the effective user.
// The handle may be dropped at any time; the mutex itself lives on for the
// other processes.
std::unique_ptr<NamedMutex> OpenNamedMutex(const std::wstring& strName);

// The path of the file that stands for the mutex (for diagnostics and
// tests). Empty when the name cannot be mapped: it is empty, is not Unicode
// text, or maps to a file name longer than the system allows.
std::string NamedMutexObjectName(const std::wstring& strName);

// Opens the mutex, waits for it and, on every way out of the scope, releases
// it if this scope obtained ownership. Owned() is true only after a normal
// acquisition; an abandoned mutex is released again but not counted as owned.
class NamedMutexLock {
 public:
  NamedMutexLock(const std::wstring& strName, std::uint32_t dwTimeoutMs)
      : m_spMutex(OpenNamedMutex(strName)), m_eWait(m_spMutex ? m_spMutex->Wait(dwTimeoutMs) : MutexWait::Failed) {}
  ~NamedMutexLock() {
    if (m_eWait == MutexWait::Acquired || m_eWait == MutexWait::Abandoned) {
      m_spMutex->Release();
    }
  }
  NamedMutexLock(const NamedMutexLock&) = delete;
  NamedMutexLock& operator=(const NamedMutexLock&) = delete;

  bool Owned() const { return m_eWait == MutexWait::Acquired; }
  MutexWait Result() const { return m_eWait; }

 private:
  std::unique_ptr<NamedMutex> m_spMutex;
  MutexWait m_eWait;
};

}  // namespace tov::platform
