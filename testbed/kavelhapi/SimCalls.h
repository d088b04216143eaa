// Helpers shared by the exported entry points: the exception barrier, the
// current view of an adapter and the SCSI command path.
#pragma once

#include <algorithm>
#include <cstdio>
#include <exception>

#include "testbed/kavelhapi/ScsiResponder.h"
#include "testbed/kavelhapi/SimLibrary.h"
#include "testbed/kavelhapi/SimView.h"

#define KAVELSIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace kavelsim {

// Runs fn and turns an escaping exception into fallback plus a line on stderr:
// nothing may unwind through the C boundary.
template <typename R, typename F>
R Guarded(const char* pszFunction, R fallback, F&& fn) noexcept {
  try {
    return fn();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kavelhapi: %s: %s\n", pszFunction, e.what());
  } catch (...) {
    std::fprintf(stderr, "kavelhapi: %s: unknown exception\n", pszFunction);
  }
  return fallback;
}

// The adapter of the call as the state file shows it now, kept by the call.
// REQUIRES: call.pAdapter.
inline const SimView& CurrentView(const SimCall& call) {
  if (!call.spView) {
    const auto nAdapter = static_cast<size_t>(call.pAdapter - call.spTopology->adapters.data());
    call.spView = CSimLibrary::Instance().View(call.spTopology, nAdapter);
  }
  return *call.spView;
}

// The list protocol: dwCount holds the caller's capacity on entry and the
// number of entries the adapter has on return; fnFill(i) writes entry i for
// each i below both. HBA_STATUS_ERROR_MORE_DATA when the entries do not fit.
// pFault (the call's active fault, may be null) can distort the answer.
template <typename F>
HBA_STATUS FillList(const SimFault* pFault, HBA_UINT32& dwCount, size_t nHave, F&& fnFill) {
  const HBA_UINT32 dwCapacity = dwCount;
  uint64_t ullReported = nHave;
  bool bMoreData = false;
  if (pFault) {
    if (pFault->eMoreData == SimFault::MoreData::ZeroCount) {
      dwCount = 0;
      return HBA_STATUS_ERROR_MORE_DATA;
    }
    if (pFault->reportedCount) ullReported = *pFault->reportedCount;
    if (pFault->eMoreData == SimFault::MoreData::Always) {
      ullReported = std::max<uint64_t>(ullReported, uint64_t{dwCapacity} + 1);
      bMoreData = true;
    }
  }
  const uint64_t ullFill = std::min<uint64_t>({dwCapacity, nHave, ullReported});
  for (uint64_t i = 0; i < ullFill; ++i) fnFill(static_cast<size_t>(i));
  dwCount = static_cast<HBA_UINT32>(std::min<uint64_t>(ullReported, 0xFFFFFFFFu));
  if (pFault && pFault->eMoreData == SimFault::MoreData::Unflagged) return HBA_STATUS_OK;
  return (bMoreData || ullReported > dwCapacity) ? HBA_STATUS_ERROR_MORE_DATA : HBA_STATUS_OK;
}

enum class ScsiOp { Inquiry, ReportLuns, ReadCapacity10, ReadCapacity16 };

struct ScsiResult {
  HBA_STATUS status = HBA_STATUS_OK;
  Bytes data;   // parameter data on HBA_STATUS_OK
  Bytes sense;  // sense data on HBA_STATUS_SCSI_CHECK_CONDITION
};

// Sends one command to the LUN of the target with port WWN wwnTarget.
// pHbaPort, when given and not zero, must be a port of the adapter.
ScsiResult RunScsi(const SimCall& call, const HBA_WWN* pHbaPort, const HBA_WWN& wwnTarget, HBA_UINT64 ullFcpLun,
                   ScsiOp op, bool bEvpd = false, uint8_t bPage = 0);

// Answer of a command with fixed-size buffers: the data on success, the sense
// data on CHECK CONDITION, each cut to its buffer.
HBA_STATUS ReplyFixed(const ScsiResult& r, void* pRsp, HBA_UINT32 dwRspSize, void* pSense, HBA_UINT32 dwSenseSize);

// SCSI status byte for a result (GOOD or CHECK CONDITION).
inline HBA_UINT8 ScsiStatusByte(const ScsiResult& r) {
  return r.status == HBA_STATUS_SCSI_CHECK_CONDITION ? 0x02 : 0x00;
}

}  // namespace kavelsim
