// The enumeration and virtual-port operations. The model objects they walk
// are not part of the library yet, so every operation reports failure.
#include "agent/FcoeAgentWin.h"

#include "FcoeAgent/TovDebug.h"
#include "FcoeAgent/TovTraceScope.h"

namespace {

bool NotAvailable(const wchar_t* pszOperation) {
  bool bResult = false;
  CTovTraceScope trace(pszOperation, &bResult);
  g_TovDebug.Print(L"%s - the adapter model is not available", pszOperation);
  return bResult;
}

}  // namespace

bool CTovFcoeAgentWin::EnumerateHBAs(const CTovString&, std::vector<TOV_FCOE_HBA>&, TOV_LOCK_INFO*) {
  return NotAvailable(L"CTovFcoeAgentWin::EnumerateHBAs");
}

bool CTovFcoeAgentWin::EnumerateFabrics(const CTovString&, std::vector<TOV_FCOE_FABRIC>&,
                                        TOV_LOCK_INFO*) {
  return NotAvailable(L"CTovFcoeAgentWin::EnumerateFabrics");
}

bool CTovFcoeAgentWin::EnumeratePorts(const CTovString&, std::vector<TOV_FCOE_PORT>&, TOV_LOCK_INFO*) {
  return NotAvailable(L"CTovFcoeAgentWin::EnumeratePorts");
}

bool CTovFcoeAgentWin::EnumerateTargets(const CTovString&, std::vector<TOV_FCOE_TARGET>&,
                                        TOV_LOCK_INFO*) {
  return NotAvailable(L"CTovFcoeAgentWin::EnumerateTargets");
}

bool CTovFcoeAgentWin::EnumerateVLANs(const CTovString&, std::vector<TOV_FCOE_VLAN>&, TOV_LOCK_INFO*) {
  return NotAvailable(L"CTovFcoeAgentWin::EnumerateVLANs");
}

bool CTovFcoeAgentWin::EnumerateLUNs(const CTovString&, std::vector<TOV_FCOE_LUN>&, TOV_LOCK_INFO*) {
  return NotAvailable(L"CTovFcoeAgentWin::EnumerateLUNs");
}

bool CTovFcoeAgentWin::EnumerateStatistics(const CTovString&, std::vector<TOV_FCOE_STATISTICS>&,
                                           TOV_LOCK_INFO*) {
  return NotAvailable(L"CTovFcoeAgentWin::EnumerateStatistics");
}

bool CTovFcoeAgentWin::CreateVPort(const CTovString&, CTovString&, std::vector<TOV_MESSAGE>&,
                                   TOV_LOCK_INFO*) {
  return NotAvailable(L"CTovFcoeAgentWin::CreateVPort");
}

bool CTovFcoeAgentWin::DeleteVPort(const CTovString&, const CTovString&, std::vector<TOV_MESSAGE>&,
                                   TOV_LOCK_INFO*) {
  return NotAvailable(L"CTovFcoeAgentWin::DeleteVPort");
}

bool CTovFcoeAgentWin::GenerateVPortWWPN(const CTovString&, CTovString&, CTovString&,
                                         TOV_LOCK_INFO*) {
  return NotAvailable(L"CTovFcoeAgentWin::GenerateVPortWWPN");
}

bool CTovFcoeAgentWin::RefreshTargets(const CTovString&, TOV_LOCK_INFO*) {
  return NotAvailable(L"CTovFcoeAgentWin::RefreshTargets");
}
