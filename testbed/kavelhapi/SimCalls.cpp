/*
 * Runs one simulated SCSI command and turns the outcome into a status with data or sense bytes.
 * RunScsi obeys the early status of the call first, then resolves the local port, the target and
 * the logical unit in that order before a builder makes the answer. ReplyFixed copies that result
 * into fixed-size buffers.
 */
#include "testbed/kavelhapi/SimCalls.h"

namespace kavelsim {
namespace {

ScsiResult CheckCondition(uint8_t bKey, uint8_t bAsc, uint8_t bAscq) {
  return {HBA_STATUS_SCSI_CHECK_CONDITION, {}, FixedSense(bKey, bAsc, bAscq)};
}

// Null both for an FCP LUN that cannot be decoded and for a number the target does not have.
const SimLun* FindLun(const SimTarget& t, HBA_UINT64 ullFcpLun) {
  uint32_t dwLun = 0;
  if (!DecodeFcpLun(ullFcpLun, dwLun)) return nullptr;
  for (const SimLun& l : t.luns) {
    if (l.dwLun == dwLun) return &l;
  }
  return nullptr;
}

ScsiResult Inquiry(const SimTarget& t, const SimLun* pLun, bool bEvpd, uint8_t bPage) {
  if (!bEvpd) {
    if (bPage != 0) return CheckCondition(kSenseIllegalRequest, kAscInvalidFieldInCdb, 0);
    return {HBA_STATUS_OK, StandardInquiry(t, pLun), {}};
  }
  if (!pLun) return CheckCondition(kSenseIllegalRequest, kAscLunNotSupported, 0);
  auto page = VpdPage(*pLun, bPage);
  if (!page) return CheckCondition(kSenseIllegalRequest, kAscInvalidFieldInCdb, 0);
  return {HBA_STATUS_OK, *page, {}};
}

}  // namespace

ScsiResult RunScsi(const SimCall& call, const HBA_WWN* pHbaPort, const HBA_WWN& wwnTarget, HBA_UINT64 ullFcpLun,
                   ScsiOp op, bool bEvpd, uint8_t bPage) {
  // This also stops a call without an adapter, which CurrentView below relies on.
  if (auto early = call.EarlyStatus()) {
    if (*early == HBA_STATUS_SCSI_CHECK_CONDITION && call.pFault) {
      return CheckCondition(call.pFault->bSenseKey, call.pFault->bAsc, call.pFault->bAscq);
    }
    return {*early, {}, {}};
  }
  // The call owns the view, so pTarget and pLun stay valid as long as the call does.
  const SimView& view = CurrentView(call);
  if (pHbaPort && !WwnIsZero(*pHbaPort) && !view.FindPort(*pHbaPort)) {
    return {HBA_STATUS_ERROR_ILLEGAL_WWN, {}, {}};
  }
  const SimTarget* pTarget = view.FindTarget(wwnTarget);
  if (!pTarget) return {HBA_STATUS_ERROR_ILLEGAL_WWN, {}, {}};
  // Answered for the target as a whole, so it comes before the LUN lookup and ignores ullFcpLun.
  if (op == ScsiOp::ReportLuns) return {HBA_STATUS_OK, ReportLuns(*pTarget), {}};
  const SimLun* pLun = FindLun(*pTarget, ullFcpLun);
  // Inquiry copes with a null pLun; the capacity commands below need a real unit.
  if (op == ScsiOp::Inquiry) return Inquiry(*pTarget, pLun, bEvpd, bPage);
  if (!pLun) return {HBA_STATUS_ERROR_INVALID_LUN, {}, {}};
  return {HBA_STATUS_OK, op == ScsiOp::ReadCapacity10 ? ReadCapacity10(*pLun) : ReadCapacity16(*pLun), {}};
}

HBA_STATUS ReplyFixed(const ScsiResult& r, void* pRsp, HBA_UINT32 dwRspSize, void* pSense, HBA_UINT32 dwSenseSize) {
  if (r.status == HBA_STATUS_OK) CopyOut(r.data, pRsp, dwRspSize);
  if (r.status == HBA_STATUS_SCSI_CHECK_CONDITION) CopyOut(r.sense, pSense, dwSenseSize);
  return r.status;
}

}  // namespace kavelsim
