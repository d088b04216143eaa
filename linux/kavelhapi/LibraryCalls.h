// What every exported function of the Linux vendor library shares: the
// export mark, a guard that keeps exceptions inside the library, list
// filling by the vendor list protocol and SCSI replies.
#pragma once

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>

#include "linux/kavelhapi/LinuxLibrary.h"

#define KAVEL_LINUX_EXPORT extern "C" __attribute__((visibility("default")))

namespace kavel::linuxlib {

// Runs fn; an exception (out of memory, a broken tree) gives fallback.
template <typename T, typename F>
T Guarded(T fallback, F&& fn) noexcept {
  try {
    return fn();
  } catch (...) {
    return fallback;
  }
}

// Runs fn(adapter) for an open handle with its adapter as the tree shows it
// (its ports; WithTargets: its targets and LUNs too).
template <typename Lookup, typename F>
HBA_STATUS WithAdapterFrom(HBA_HANDLE hAdapter, const void* pArg, Lookup&& lookup, F&& fn) noexcept {
  return Guarded(HBA_STATUS(HBA_STATUS_ERROR), [&]() -> HBA_STATUS {
    HBA_STATUS status = HBA_STATUS_OK;
    const auto spAdapter = lookup(CLinuxLibrary::Instance(), hAdapter, status);
    if (!spAdapter) return status;
    if (pArg == nullptr) return HBA_STATUS_ERROR_ARG;
    return fn(*spAdapter);
  });
}

template <typename F>
HBA_STATUS WithAdapter(HBA_HANDLE hAdapter, const void* pArg, F&& fn) noexcept {
  return WithAdapterFrom(
      hAdapter, pArg, [](CLinuxLibrary& l, HBA_HANDLE h, HBA_STATUS& s) { return l.AdapterOf(h, s); }, fn);
}

template <typename F>
HBA_STATUS WithTargets(HBA_HANDLE hAdapter, const void* pArg, F&& fn) noexcept {
  return WithAdapterFrom(
      hAdapter, pArg, [](CLinuxLibrary& l, HBA_HANDLE h, HBA_STATUS& s) { return l.AdapterWithTargetsOf(h, s); }, fn);
}

// The list protocol: dwCount holds the capacity on entry and the number of
// entries on return; fill(i) writes entry i for each i below both.
template <typename F>
HBA_STATUS FillList(HBA_UINT32& dwCount, size_t nEntries, F&& fill) {
  const size_t nFill = std::min<size_t>(dwCount, nEntries);
  for (size_t i = 0; i < nFill; ++i) fill(i);
  dwCount = static_cast<HBA_UINT32>(nEntries);
  return nEntries > nFill ? HBA_STATUS_ERROR_MORE_DATA : HBA_STATUS_OK;
}

inline HBA_UINT32 CopyOut(const ScsiBytes& data, void* pBuf, HBA_UINT32 dwSize) {
  const HBA_UINT32 n = static_cast<HBA_UINT32>(std::min<size_t>(data.size(), dwSize));
  if (pBuf != nullptr && n > 0) std::memcpy(pBuf, data.data(), n);
  return n;
}

// Fixed-size form: the data on success, the sense on CHECK CONDITION.
inline HBA_STATUS ReplyFixed(const ScsiResult& r, void* pRsp, HBA_UINT32 dwRsp, void* pSense, HBA_UINT32 dwSense) {
  if (r.status == HBA_STATUS_OK) CopyOut(r.data, pRsp, dwRsp);
  if (r.status == HBA_STATUS_SCSI_CHECK_CONDITION) CopyOut(r.sense, pSense, dwSense);
  return r.status;
}

// Runs a SCSI command for a target of an open handle. Unknown target:
// HBA_STATUS_ERROR_ILLEGAL_WWN.
template <typename F>
ScsiResult RunOnTarget(HBA_HANDLE hAdapter, const HBA_WWN* pLocalPort, const HBA_WWN& wwnTarget, F&& fn) {
  ScsiResult result;
  HBA_STATUS status = HBA_STATUS_OK;
  CLinuxLibrary& library = CLinuxLibrary::Instance();
  const auto spAdapter = library.AdapterWithTargetsOf(hAdapter, status);
  if (!spAdapter) {
    result.status = status;
    return result;
  }
  const FcTarget* pTarget = FindTarget(*spAdapter, wwnTarget, pLocalPort);
  if (pTarget == nullptr) {
    result.status = HBA_STATUS_ERROR_ILLEGAL_WWN;
    return result;
  }
  CScsiUnit unit = library.Scsi();
  return fn(unit, *pTarget);
}

// The same for (target, LUN); an unknown LUN is HBA_STATUS_ERROR_INVALID_LUN.
template <typename F>
ScsiResult RunOnLun(HBA_HANDLE hAdapter, const HBA_WWN* pLocalPort, const HBA_WWN& wwnTarget, HBA_UINT64 ullFcpLun,
                    F&& fn) {
  return RunOnTarget(hAdapter, pLocalPort, wwnTarget, [&](CScsiUnit& unit, const FcTarget& target) {
    const FcLun* pLun = FindLun(target, ullFcpLun);
    if (pLun == nullptr) {
      ScsiResult result;
      result.status = HBA_STATUS_ERROR_INVALID_LUN;
      return result;
    }
    return fn(unit, target, *pLun);
  });
}

}  // namespace kavel::linuxlib
