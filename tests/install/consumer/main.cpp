// A host built against the installed headers and library only.
#include <FcoeAgent/FcoeAgentIntf.h>
#include <FcoeAgent/TovFcoeRecords.h>

int main() {
  CTovString strName(L"eth2");
  TOV_FCOE_HBA record;
  record.strAdapterName = strName;
  return record.strAdapterName.CompareI(CTovString(L"ETH2")) ? 0 : 1;
}
