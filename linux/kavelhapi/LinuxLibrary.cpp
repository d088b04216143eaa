#include "linux/kavelhapi/LinuxLibrary.h"

#include <type_traits>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace kavel::linuxlib {
namespace {

// The state lives on the heap behind a trivially destructible pointer, so no
// destructor of this library tears it down on its own: a host may close its
// adapters from its own exit handlers, after this library's finalisers ran.
CLinuxLibrary* g_pLibrary = nullptr;  // guarded by g_csInstance
std::mutex g_csInstance;
static_assert(std::is_trivially_destructible_v<std::mutex>, "g_csInstance must stay usable during exit");

// Unloaded (dlclose, or the end of the process) with no adapter open, the
// library frees its state, so a host that loads and unloads it leaks
// nothing; with adapters still open it keeps the state for their late
// closing, and tells the leak checker so.
__attribute__((destructor)) void ReleaseLibraryState() {
  std::lock_guard lock(g_csInstance);
  if (g_pLibrary == nullptr) return;
  if (g_pLibrary->OpenHandleCount() == 0) {
    delete g_pLibrary;
    g_pLibrary = nullptr;
  } else {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_ignore_object(g_pLibrary);
#endif
  }
}

}  // namespace

CLinuxLibrary& CLinuxLibrary::Instance() {
  std::lock_guard lock(g_csInstance);
  if (g_pLibrary == nullptr) g_pLibrary = new CLinuxLibrary();
  return *g_pLibrary;
}

size_t CLinuxLibrary::OpenHandleCount() {
  std::lock_guard lock(m_mutex);
  return m_handles.size();
}

CLinuxLibrary::CLinuxLibrary() : m_machine(m_tree), m_index(m_machine), m_spPass(MakeSgIoPassThrough(&m_tree)) {}

HBA_HANDLE CLinuxLibrary::Open(const std::string& strAdapterName) {
  if (!m_index.Adapter(strAdapterName)) return HBA_HANDLE_INVALID;
  std::lock_guard lock(m_mutex);
  if (m_hNext == HBA_HANDLE_INVALID) ++m_hNext;
  const HBA_HANDLE hAdapter = m_hNext++;
  m_handles[hAdapter] = strAdapterName;
  return hAdapter;
}

void CLinuxLibrary::Close(HBA_HANDLE hAdapter) {
  std::lock_guard lock(m_mutex);
  m_handles.erase(hAdapter);
}

void CLinuxLibrary::CloseAll() {
  std::lock_guard lock(m_mutex);
  m_handles.clear();
}

std::optional<std::string> CLinuxLibrary::NameOf(HBA_HANDLE hAdapter) {
  std::lock_guard lock(m_mutex);
  const auto it = m_handles.find(hAdapter);
  if (it == m_handles.end()) return std::nullopt;
  return it->second;
}

std::shared_ptr<const FcAdapter> CLinuxLibrary::AdapterOf(HBA_HANDLE hAdapter, HBA_STATUS& status) {
  const auto name = NameOf(hAdapter);
  auto spAdapter = name ? m_index.Adapter(*name) : nullptr;
  status = !name ? HBA_STATUS_ERROR_INVALID_HANDLE : (spAdapter ? HBA_STATUS_OK : HBA_STATUS_ERROR_UNAVAILABLE);
  return spAdapter;
}

std::shared_ptr<const IndexedAdapter> CLinuxLibrary::AdapterWithTargetsOf(HBA_HANDLE hAdapter, HBA_STATUS& status) {
  const auto name = NameOf(hAdapter);
  auto spAdapter = name ? m_index.AdapterWithTargets(*name) : nullptr;
  status = !name ? HBA_STATUS_ERROR_INVALID_HANDLE : (spAdapter ? HBA_STATUS_OK : HBA_STATUS_ERROR_UNAVAILABLE);
  return spAdapter;
}

}  // namespace kavel::linuxlib
