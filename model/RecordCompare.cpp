/*
 * Decides whether two target or LUN records are equal by comparing them field by field through
 * tuples of references, which copies no text. The size assertions tie the comparisons to the
 * record layouts, so a record that grows stops the build until its comparison is looked at again.
 */
#include "model/RecordCompare.h"

#include <cstring>
#include <tuple>

namespace tov::model {

namespace {

// A field added to a record changes its size: it must then be added to the
// comparison below as well.
static_assert(sizeof(TOV_FCOE_TARGET) == 9 * sizeof(CTovString) + 6 * sizeof(DWORD) + 8,
              "compare every field of TOV_FCOE_TARGET");
// The sum counts the 13 texts and 7 numbers compared below and leaves no room for padding, so even
// a small added field changes the size.
static_assert(sizeof(TOV_FCOE_LUN) == 13 * sizeof(CTovString) + 4 * sizeof(DWORD) + 3 * sizeof(ULONGLONG),
              "compare every field of TOV_FCOE_LUN");

}  // namespace

bool SameRecord(const TOV_FCOE_TARGET& a, const TOV_FCOE_TARGET& b) {
  // The WWN bytes go through memcmp because == on two arrays would compare their addresses. The
  // numbers come first, so differing ones settle the result before any text is compared.
  return std::tie(a.dwFcId, a.dwScsiBus, a.dwScsiTarget, a.dwPortType, a.dwValue, a.dwLUNCount) ==
             std::tie(b.dwFcId, b.dwScsiBus, b.dwScsiTarget, b.dwPortType, b.dwValue, b.dwLUNCount) &&
         std::memcmp(a.abLocalPortWWN, b.abLocalPortWWN, sizeof a.abLocalPortWWN) == 0 &&
         std::tie(a.strNodeWWN, a.strPortWWN, a.strAdapterName, a.strAdapterInfo, a.strFabricName, a.strLocalPortWWN,
                  a.strVendorId, a.strProductId, a.strSerialNumber) ==
             std::tie(b.strNodeWWN, b.strPortWWN, b.strAdapterName, b.strAdapterInfo, b.strFabricName,
                      b.strLocalPortWWN, b.strVendorId, b.strProductId, b.strSerialNumber);
}

bool SameRecord(const TOV_FCOE_LUN& a, const TOV_FCOE_LUN& b) {
  // Both ties must list the fields in the same order: two swapped fields of one type would still
  // compile but compare the wrong pairs.
  return std::tie(a.dwFcId, a.dwScsiBus, a.dwScsiTarget, a.dwScsiOSLun, a.ullFcpLun, a.ullCapacity, a.ullBlockSize) ==
             std::tie(b.dwFcId, b.dwScsiBus, b.dwScsiTarget, b.dwScsiOSLun, b.ullFcpLun, b.ullCapacity,
                      b.ullBlockSize) &&
         std::tie(a.strTargetPortWWN, a.strTargetNodeWWN, a.strLUN, a.strOSDeviceName, a.strAdapterName,
                  a.strAdapterInfo, a.strFabricName, a.strLocalPortWWN, a.strCapacity, a.strBlockSize, a.strVendorId,
                  a.strProductId, a.strSerialNumber) ==
             std::tie(b.strTargetPortWWN, b.strTargetNodeWWN, b.strLUN, b.strOSDeviceName, b.strAdapterName,
                      b.strAdapterInfo, b.strFabricName, b.strLocalPortWWN, b.strCapacity, b.strBlockSize,
                      b.strVendorId, b.strProductId, b.strSerialNumber);
}

}  // namespace tov::model
