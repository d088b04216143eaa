#include "linux/kavelhapi/LinuxLibrary.h"

namespace kavel::linuxlib {

CLinuxLibrary& CLinuxLibrary::Instance() {
  // Never destroyed: a host may call in from its own exit handlers.
  static auto* pLibrary = new CLinuxLibrary();
  return *pLibrary;
}

CLinuxLibrary::CLinuxLibrary() : m_machine(m_tree), m_spPass(MakeSgIoPassThrough()) {}

HBA_HANDLE CLinuxLibrary::Open(const std::string& strAdapterName) {
  if (!m_machine.AdapterNamed(strAdapterName)) return HBA_HANDLE_INVALID;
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

std::optional<FcAdapter> CLinuxLibrary::AdapterOf(HBA_HANDLE hAdapter, HBA_STATUS& status) {
  std::string strName;
  {
    std::lock_guard lock(m_mutex);
    const auto it = m_handles.find(hAdapter);
    if (it == m_handles.end()) {
      status = HBA_STATUS_ERROR_INVALID_HANDLE;
      return std::nullopt;
    }
    strName = it->second;
  }
  auto adapter = m_machine.AdapterNamed(strName);
  status = adapter ? HBA_STATUS_OK : HBA_STATUS_ERROR_UNAVAILABLE;
  return adapter;
}

}  // namespace kavel::linuxlib
