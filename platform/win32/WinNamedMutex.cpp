#include <windows.h>

#include <memory>
#include <string>

#include "platform/NamedMutex.h"
#include "platform/Utf8.h"

namespace tov::platform {
namespace {

// A kernel mutex: Windows itself shares it across processes by name, hands
// it to the next waiter as abandoned when its owner dies, and counts the
// owner's recursive waits.
class WinNamedMutex final : public NamedMutex {
 public:
  explicit WinNamedMutex(HANDLE hMutex) : m_hMutex(hMutex) {}
  ~WinNamedMutex() override { CloseHandle(m_hMutex); }
  WinNamedMutex(const WinNamedMutex&) = delete;
  WinNamedMutex& operator=(const WinNamedMutex&) = delete;

  MutexWait Wait(std::uint32_t dwTimeoutMs) override {
    switch (WaitForSingleObject(m_hMutex, dwTimeoutMs)) {
      case WAIT_OBJECT_0:
        return MutexWait::Acquired;
      case WAIT_ABANDONED:
        return MutexWait::Abandoned;
      case WAIT_TIMEOUT:
        return MutexWait::TimedOut;
      default:
        return MutexWait::Failed;
    }
  }

  bool Release() override { return ReleaseMutex(m_hMutex) != FALSE; }

 private:
  HANDLE m_hMutex;
};

}  // namespace

std::unique_ptr<NamedMutex> OpenNamedMutex(const std::wstring& strName) {
  if (strName.empty()) return nullptr;
  HANDLE hMutex = CreateMutexW(nullptr, FALSE, strName.c_str());
  if (hMutex == nullptr) return nullptr;
  return std::make_unique<WinNamedMutex>(hMutex);
}

// The kernel object's own name, which is what diagnostics can show.
std::string NamedMutexObjectName(const std::wstring& strName) {
  std::string strOut;
  if (strName.empty() || !utf8::Encode(strName.data(), strName.size(), strOut, false)) return {};
  return strOut;
}

}  // namespace tov::platform
