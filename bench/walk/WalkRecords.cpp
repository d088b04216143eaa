#include "bench/walk/WalkRecords.h"

#include <cstring>
#include <string_view>

namespace fcoebench {
namespace {

// The differences found so far; only the first nMax are written out.
class CDifferences {
 public:
  explicit CDifferences(size_t nMax) : m_nMax(nMax) {}

  void Add(const std::string& strWhat) {
    if (m_vecLines.size() < m_nMax) m_vecLines.push_back(strWhat);
    ++m_nTotal;
  }
  std::vector<std::string> Take() { return std::move(m_vecLines); }
  size_t Total() const { return m_nTotal; }

 private:
  size_t m_nMax;
  size_t m_nTotal = 0;
  std::vector<std::string> m_vecLines;
};

std::string Shown(const CTovString& str) {
  std::string strOut = "\"";
  for (wchar_t c : str.Str()) strOut += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  return strOut + "\"";
}
std::string Shown(unsigned long long ullValue) { return std::to_string(ullValue); }
std::string Shown(const BYTE (&ab)[8]) {
  std::string strOut;
  for (BYTE b : ab) strOut += std::to_string(b) + ' ';
  return strOut;
}

bool Same(const CTovString& a, const CTovString& b) { return a.Str() == b.Str(); }
bool Same(unsigned long long a, unsigned long long b) { return a == b; }
bool Same(const BYTE (&a)[8], const BYTE (&b)[8]) { return std::memcmp(a, b, sizeof a) == 0; }

// Compares one field of one record pair.
class CFieldCheck {
 public:
  CFieldCheck(CDifferences& differences, std::string_view strKind, size_t nIndex)
      : m_differences(differences), m_strWhere(std::string(strKind) + "[" + std::to_string(nIndex) + "].") {}

  void operator()(const char* pszField, const CTovString& expected, const CTovString& actual) {
    Field(pszField, expected, actual);
  }
  void operator()(const char* pszField, unsigned long long expected, unsigned long long actual) {
    Field(pszField, expected, actual);
  }
  void operator()(const char* pszField, const BYTE (&expected)[8], const BYTE (&actual)[8]) {
    Field(pszField, expected, actual);
  }

 private:
  template <typename Value>
  void Field(const char* pszField, const Value& expected, const Value& actual) {
    if (Same(expected, actual)) return;
    m_differences.Add(m_strWhere + pszField + ": " + Shown(expected) + " / " + Shown(actual));
  }

  CDifferences& m_differences;
  std::string m_strWhere;
};

void Fields(CFieldCheck& f, const TOV_FCOE_HBA& a, const TOV_FCOE_HBA& b) {
  f("strDescription", a.strDescription, b.strDescription);
  f("strAdapterName", a.strAdapterName, b.strAdapterName);
  f("strAdapterInfo", a.strAdapterInfo, b.strAdapterInfo);
  f("strPortWWN", a.strPortWWN, b.strPortWWN);
  f("strNodeWWN", a.strNodeWWN, b.strNodeWWN);
  f("dwPortFcId", a.dwPortFcId, b.dwPortFcId);
  f("strPciLocation", a.strPciLocation, b.strPciLocation);
  f("strPortSpeed", a.strPortSpeed, b.strPortSpeed);
  f("strLinkStatus", a.strLinkStatus, b.strLinkStatus);
  f("strHbaName", a.strHbaName, b.strHbaName);
  f("strModel", a.strModel, b.strModel);
}

void Fields(CFieldCheck& f, const TOV_FCOE_FABRIC& a, const TOV_FCOE_FABRIC& b) {
  f("strName", a.strName, b.strName);
  f("strFabricWWN1", a.strFabricWWN1, b.strFabricWWN1);
  f("strFabricWWN2", a.strFabricWWN2, b.strFabricWWN2);
  f("strFabricWWN3", a.strFabricWWN3, b.strFabricWWN3);
  f("dwFabricValue", a.dwFabricValue, b.dwFabricValue);
  f("strAdapterName", a.strAdapterName, b.strAdapterName);
  f("strAdapterInfo", a.strAdapterInfo, b.strAdapterInfo);
  f("strKind", a.strKind, b.strKind);
  f("dwKind", a.dwKind, b.dwKind);
  f("dwFabricFlag", a.dwFabricFlag, b.dwFabricFlag);
  f("dwFabricNumber", a.dwFabricNumber, b.dwFabricNumber);
}

void Fields(CFieldCheck& f, const TOV_FCOE_PORT& a, const TOV_FCOE_PORT& b) {
  f("strWWN1", a.strWWN1, b.strWWN1);
  f("strWWN2", a.strWWN2, b.strWWN2);
  f("dwPortType", a.dwPortType, b.dwPortType);
  f("strPortType", a.strPortType, b.strPortType);
  f("dwValueA", a.dwValueA, b.dwValueA);
  f("dwValueB", a.dwValueB, b.dwValueB);
  f("strAdapterName", a.strAdapterName, b.strAdapterName);
  f("strAdapterInfo", a.strAdapterInfo, b.strAdapterInfo);
  f("strFabricWWN", a.strFabricWWN, b.strFabricWWN);
  f("strFabricName", a.strFabricName, b.strFabricName);
}

void Fields(CFieldCheck& f, const TOV_FCOE_TARGET& a, const TOV_FCOE_TARGET& b) {
  f("strNodeWWN", a.strNodeWWN, b.strNodeWWN);
  f("strPortWWN", a.strPortWWN, b.strPortWWN);
  f("dwFcId", a.dwFcId, b.dwFcId);
  f("dwScsiBus", a.dwScsiBus, b.dwScsiBus);
  f("dwScsiTarget", a.dwScsiTarget, b.dwScsiTarget);
  f("dwPortType", a.dwPortType, b.dwPortType);
  f("dwValue", a.dwValue, b.dwValue);
  f("dwLUNCount", a.dwLUNCount, b.dwLUNCount);
  f("strAdapterName", a.strAdapterName, b.strAdapterName);
  f("strAdapterInfo", a.strAdapterInfo, b.strAdapterInfo);
  f("strFabricName", a.strFabricName, b.strFabricName);
  f("strLocalPortWWN", a.strLocalPortWWN, b.strLocalPortWWN);
  f("abLocalPortWWN", a.abLocalPortWWN, b.abLocalPortWWN);
  f("strVendorId", a.strVendorId, b.strVendorId);
  f("strProductId", a.strProductId, b.strProductId);
  f("strSerialNumber", a.strSerialNumber, b.strSerialNumber);
}

void Fields(CFieldCheck& f, const TOV_FCOE_VLAN& a, const TOV_FCOE_VLAN& b) {
  f("strVlanName", a.strVlanName, b.strVlanName);
  f("dwVlanId", a.dwVlanId, b.dwVlanId);
  f("dwVlanState", a.dwVlanState, b.dwVlanState);
  f("strVlanState", a.strVlanState, b.strVlanState);
  f("strAdapterName", a.strAdapterName, b.strAdapterName);
  f("strAdapterInfo", a.strAdapterInfo, b.strAdapterInfo);
}

void Fields(CFieldCheck& f, const TOV_FCOE_LUN& a, const TOV_FCOE_LUN& b) {
  f("strTargetPortWWN", a.strTargetPortWWN, b.strTargetPortWWN);
  f("strTargetNodeWWN", a.strTargetNodeWWN, b.strTargetNodeWWN);
  f("dwFcId", a.dwFcId, b.dwFcId);
  f("dwScsiBus", a.dwScsiBus, b.dwScsiBus);
  f("dwScsiTarget", a.dwScsiTarget, b.dwScsiTarget);
  f("dwScsiOSLun", a.dwScsiOSLun, b.dwScsiOSLun);
  f("ullFcpLun", a.ullFcpLun, b.ullFcpLun);
  f("strLUN", a.strLUN, b.strLUN);
  f("strOSDeviceName", a.strOSDeviceName, b.strOSDeviceName);
  f("strAdapterName", a.strAdapterName, b.strAdapterName);
  f("strAdapterInfo", a.strAdapterInfo, b.strAdapterInfo);
  f("strFabricName", a.strFabricName, b.strFabricName);
  f("strLocalPortWWN", a.strLocalPortWWN, b.strLocalPortWWN);
  f("ullCapacity", a.ullCapacity, b.ullCapacity);
  f("strCapacity", a.strCapacity, b.strCapacity);
  f("ullBlockSize", a.ullBlockSize, b.ullBlockSize);
  f("strBlockSize", a.strBlockSize, b.strBlockSize);
  f("strVendorId", a.strVendorId, b.strVendorId);
  f("strProductId", a.strProductId, b.strProductId);
  f("strSerialNumber", a.strSerialNumber, b.strSerialNumber);
}

void Fields(CFieldCheck& f, const TOV_FCOE_STATISTICS& a, const TOV_FCOE_STATISTICS& b) {
  f("strAdapterName", a.strAdapterName, b.strAdapterName);
  f("strAdapterInfo", a.strAdapterInfo, b.strAdapterInfo);
  f("dwStatisticId", a.dwStatisticId, b.dwStatisticId);
  f("strName", a.strName, b.strName);
  f("ullValue", a.ullValue, b.ullValue);
  f("strValue", a.strValue, b.strValue);
}

// A field added to a record changes its size: it must then be compared
// above as well.
constexpr size_t kText = sizeof(CTovString);
constexpr size_t kWord = sizeof(DWORD);
static_assert(sizeof(TOV_FCOE_HBA) == 10 * kText + 8, "compare every field of TOV_FCOE_HBA");
static_assert(sizeof(TOV_FCOE_FABRIC) == 7 * kText + 4 * kWord + 8, "compare every field of TOV_FCOE_FABRIC");
static_assert(sizeof(TOV_FCOE_PORT) == 7 * kText + 3 * kWord + 4, "compare every field of TOV_FCOE_PORT");
static_assert(sizeof(TOV_FCOE_TARGET) == 9 * kText + 6 * kWord + 8, "compare every field of TOV_FCOE_TARGET");
static_assert(sizeof(TOV_FCOE_VLAN) == 4 * kText + 2 * kWord, "compare every field of TOV_FCOE_VLAN");
static_assert(sizeof(TOV_FCOE_LUN) == 13 * kText + 4 * kWord + 3 * 8, "compare every field of TOV_FCOE_LUN");
static_assert(sizeof(TOV_FCOE_STATISTICS) == 4 * kText + 2 * 8, "compare every field of TOV_FCOE_STATISTICS");

template <typename Record>
void CompareKind(std::string_view strKind, const std::vector<Record>& vecExpected, const std::vector<Record>& vecActual,
                 CDifferences& differences) {
  if (vecExpected.size() != vecActual.size()) {
    differences.Add(std::string(strKind) + ": " + std::to_string(vecExpected.size()) + " records / " +
                    std::to_string(vecActual.size()));
  }
  for (size_t i = 0; i < vecExpected.size() && i < vecActual.size(); ++i) {
    CFieldCheck check(differences, strKind, i);
    Fields(check, vecExpected[i], vecActual[i]);
  }
}

}  // namespace

std::vector<std::string> CompareRecords(const WalkRecords& expected, const WalkRecords& actual, size_t nMax,
                                        size_t& nTotal) {
  CDifferences differences(nMax);
  CompareKind("HBAs", expected.vecHBAs, actual.vecHBAs, differences);
  CompareKind("Fabrics", expected.vecFabrics, actual.vecFabrics, differences);
  CompareKind("Ports", expected.vecPorts, actual.vecPorts, differences);
  CompareKind("Targets", expected.vecTargets, actual.vecTargets, differences);
  CompareKind("VLANs", expected.vecVLANs, actual.vecVLANs, differences);
  CompareKind("LUNs", expected.vecLUNs, actual.vecLUNs, differences);
  CompareKind("Statistics", expected.vecStatistics, actual.vecStatistics, differences);
  nTotal = differences.Total();
  return differences.Take();
}

}  // namespace fcoebench
