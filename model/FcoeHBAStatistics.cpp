// CTovFcoeHBA: the adapter's port statistics.
#include <cstring>
#include <mutex>

#include "FcoeAgent/TovTraceScope.h"
#include "hbaapi/HBAAPIInt.h"
#include "model/FcoeHBA.h"

namespace {

// Turns the port counters and two FCoE counters of the adapter into labelled records, read from
// the library on each call and not through the cache. GetStatistics holds m_cs throughout,
// collects both sources in one WithHandle call and then appends one record per counter through
// MakeRecord. Port statistics are required, whereas failed properties only turn the result to
// false.
constexpr unsigned int kTextNotAvailable = 1152;
// A counter the adapter does not keep reads -1 (all bits set).
constexpr ULONGLONG kNotCounted = ~ULONGLONG{0};

struct Counter {
  unsigned int uLabelId;
  ULONGLONG ullValue;
};

TOV_FCOE_STATISTICS MakeRecord(const Counter& counter, const CTovString& strAdapterName,
                               const CTovString& strAdapterInfo) {
  TOV_FCOE_STATISTICS record;
  record.strAdapterName = strAdapterName;
  record.strAdapterInfo = strAdapterInfo;
  record.dwStatisticId = counter.uLabelId;
  record.strName.LoadCommonResString(counter.uLabelId);
  record.ullValue = counter.ullValue;
  // The number stays in ullValue even when the text says that it is not available.
  if (counter.ullValue == kNotCounted) {
    record.strValue.LoadCommonResString(kTextNotAvailable);
  } else {
    record.strValue.FormatString(L"%I64u", counter.ullValue);
  }
  return record;
}

// The signed -1 converts to all bits set, which is what makes it equal kNotCounted.
ULONGLONG Raw(HBA_INT64 llValue) { return static_cast<ULONGLONG>(llValue); }

}  // namespace

bool CTovFcoeHBA::GetStatistics(std::vector<TOV_FCOE_STATISTICS>& vecStatistics) {
  bool bResult = false;
  CTovTraceScope scope(L"CTovFcoeHBA::GetStatistics", &bResult);
  std::lock_guard lock(m_cs);
  OpenLocked();
  if (m_pHBAAPI == nullptr) {
    return bResult;
  }
  HBA_PORTSTATISTICS port;
  KAVEL_FC_NIC_PROPERTIES properties;
  bool bPropertiesRead = false;
  // A failed properties read with any other status counts as success here, so the port counters
  // are kept. LastStatus has to be asked before another library call can replace it. The
  // properties are zeroed on each run so that a retry starts clean.
  const bool bPortRead = WithHandle([&](HBA_HANDLE hAdapter) {
    std::memset(&properties, 0, sizeof(properties));
    if (!m_pHBAAPI->GetPortStatistics(hAdapter, &port)) {
      return false;
    }
    bPropertiesRead = m_pHBAAPI->GetFCEthernetProperties(hAdapter, &properties);
    // Only a handle the library no longer knows is worth a second try.
    return bPropertiesRead || CHBAAPIInt::LastStatus() != HBA_STATUS_ERROR_INVALID_HANDLE;
  });
  if (!bPortRead) {
    // Nothing worth showing: the port counters are the bulk of the report.
    return bResult;
  }
  // One record per counter, the labels' text ids in ascending order.
  const Counter counters[] = {
      {1180, Raw(port.SecondsSinceLastReset)},
      {1181, Raw(port.TxFrames)},
      {1182, Raw(port.TxWords)},
      {1183, Raw(port.RxFrames)},
      {1184, Raw(port.RxWords)},
      {1185, Raw(port.LIPCount)},
      {1186, Raw(port.NOSCount)},
      {1187, Raw(port.ErrorFrames)},
      {1188, Raw(port.DumpedFrames)},
      {1189, Raw(port.LinkFailureCount)},
      {1190, Raw(port.LossOfSyncCount)},
      {1191, Raw(port.LossOfSignalCount)},
      {1192, Raw(port.PrimitiveSeqProtocolErrCount)},
      {1193, Raw(port.InvalidTxWordCount)},
      {1194, Raw(port.InvalidCRCCount)},
      {1195, properties.ullFcoeRxDropped},
      {1196, properties.ullFipKeepAliveTx},
  };
  for (const Counter& counter : counters) {
    vecStatistics.push_back(MakeRecord(counter, m_strName, m_strAdapterInfo));
  }
  // The records are already appended at this point, so false can come with a filled vector.
  bResult = bPropertiesRead;
  return bResult;
}
