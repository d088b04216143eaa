#include "linux/kavelhapi/VportControl.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "linux/kavelhapi/FcValues.h"
#include "platform/Environment.h"

namespace kavel::linuxlib {
namespace {

constexpr long kDefaultWaitMs = 10000;
constexpr auto kPollInterval = std::chrono::milliseconds(10);
constexpr std::uint64_t kIeeeAddressMask = 0xFFFFFFFFFFFFull;
constexpr std::uint64_t kVendorFieldMax = 0xFFF;

long WaitMs() {
  const std::string str = tov::platform::EnvironmentSetting("KAVELHAPI_VPORT_WAIT_MS");
  if (str.empty()) return kDefaultWaitMs;
  char* pEnd = nullptr;
  const long l = std::strtol(str.c_str(), &pEnd, 10);
  return *pEnd == '\0' && l >= 0 ? l : kDefaultWaitMs;
}

// "2001001b21aabbcc:1000001b21aabbcc", the form the transport parses.
std::string VportText(const HBA_WWN& wwpn, const HBA_WWN& wwnn) {
  // Two names of 16 digits, the colon, the line feed and the terminator take 35 characters.
  char sz[40];
  std::snprintf(sz, sizeof sz, "%016llx:%016llx\n", static_cast<unsigned long long>(WwnValue(wwpn)),
                static_cast<unsigned long long>(WwnValue(wwnn)));
  return sz;
}

// The search starts at index 1 because port 0 is the physical port, which must not be found here.
// The pointer leads into adapter.ports and is good only while that vector is unchanged.
const FcPort* FindVport(const FcAdapter& adapter, const HBA_WWN& wwpn) {
  for (size_t i = 1; i < adapter.ports.size(); ++i) {
    if (WwnEqual(adapter.ports[i].wwnPort, wwpn)) return &adapter.ports[i];
  }
  return nullptr;
}

}  // namespace

// The same errno can mean different things for the two writes: EINVAL becomes "WWPN in use" after
// a create but "illegal WWN" after a delete.
HBA_STATUS StatusOfVportErrno(int nErrno, bool bCreate) {
  switch (nErrno) {
    case 0:
      return HBA_STATUS_OK;
    case ENOSPC:
      return bCreate ? KAVEL_STATUS_VPORT_LIMIT : HBA_STATUS_ERROR;
    case EINVAL:
      return bCreate ? KAVEL_STATUS_VPORT_WWPN_IN_USE : HBA_STATUS_ERROR_ILLEGAL_WWN;
    case ENODEV:
    case ENOENT:
      return bCreate ? HBA_STATUS_ERROR_UNAVAILABLE : HBA_STATUS_ERROR_ILLEGAL_WWN;
    case EBUSY:
    case EAGAIN:
      return HBA_STATUS_ERROR_BUSY;
    case EOPNOTSUPP:
      return HBA_STATUS_ERROR_NOT_SUPPORTED;
    default:
      return HBA_STATUS_ERROR;
  }
}

bool CVportControl::InUse(const HBA_WWN& wwpn) {
  const auto names = m_machine.PortNamesInUse();
  return std::find(names.begin(), names.end(), WwnValue(wwpn)) != names.end();
}

// The name is only computed, not reserved: two calls with no Create between them can return the
// same one.
HBA_STATUS CVportControl::GenerateWwpn(const FcAdapter& adapter, HBA_WWN& wwpn) {
  const std::uint64_t ullAddress = WwnValue(adapter.ports[0].wwnPort) & kIeeeAddressMask;
  if (ullAddress == 0) return HBA_STATUS_ERROR;
  m_machine.Tree().Invalidate();
  const auto names = m_machine.PortNamesInUse();
  for (std::uint64_t ullField = 1; ullField <= kVendorFieldMax; ++ullField) {
    // With the address 001b21aabbcc, field 1 gives 2001001b21aabbcc and field 2 gives
    // 2002001b21aabbcc. The 12-bit bound keeps the field from running into the NAA digit above it.
    const std::uint64_t ullCandidate = (0x2ull << 60) | (ullField << 48) | ullAddress;
    if (std::find(names.begin(), names.end(), ullCandidate) == names.end()) {
      wwpn = WwnFromValue(ullCandidate);
      return HBA_STATUS_OK;
    }
  }
  return HBA_STATUS_ERROR;
}

HBA_STATUS CVportControl::Create(const FcAdapter& adapter, const KAVEL_VPORT_RECORD& record) {
  if (WwnIsZero(record.wwnPort)) return HBA_STATUS_ERROR_ARG;
  const FcPort& physical = adapter.ports[0];
  const std::string strFcHost = adapter.FcHostPath(0);
  CSysfsTree& tree = m_machine.Tree();
  tree.Invalidate();
  if (InUse(record.wwnPort)) return KAVEL_STATUS_VPORT_WWPN_IN_USE;
  const auto llMax = DecimalOf(tree.Text(strFcHost + "/max_npiv_vports"));
  const auto llInUse = DecimalOf(tree.Text(strFcHost + "/npiv_vports_inuse"));
  // An unreadable or non-positive maximum counts as no room at all, while an unreadable in-use
  // count lets the write go ahead and leaves the decision to the kernel.
  if (!llMax || *llMax <= 0 || (llInUse && *llInUse >= *llMax)) return KAVEL_STATUS_VPORT_LIMIT;
  const HBA_WWN wwnn = WwnIsZero(record.wwnNode) ? physical.wwnNode : record.wwnNode;
  const int nErrno = tree.Write(strFcHost + "/vport_create", VportText(record.wwnPort, wwnn));
  if (nErrno != 0) {
    // EINVAL is also the answer to a malformed text, which ours never is,
    // unless the name is one the kernel knows and sysfs had not shown yet.
    if (nErrno == EINVAL && !InUse(record.wwnPort)) return HBA_STATUS_ERROR_ARG;
    return StatusOfVportErrno(nErrno, true);
  }
  // "Try again" means that the kernel accepted the write but the port did not show up in time, so
  // it may still appear later.
  return WaitForVport(physical.strHostPath, record.wwnPort, true) ? HBA_STATUS_OK : HBA_STATUS_ERROR_TRY_AGAIN;
}

HBA_STATUS CVportControl::Remove(const FcAdapter& adapter, const KAVEL_VPORT_RECORD& record) {
  const FcPort& physical = adapter.ports[0];
  // Tested before FindVport, which skips port 0 and would turn this case into an illegal WWN.
  if (WwnEqual(record.wwnPort, physical.wwnPort)) return HBA_STATUS_ERROR;
  const FcPort* pVport = FindVport(adapter, record.wwnPort);
  if (pVport == nullptr) return HBA_STATUS_ERROR_ILLEGAL_WWN;
  // The node name comes from the adapter's own entry for the port, not from the caller's record,
  // which is searched by port name alone.
  const int nErrno =
      m_machine.Tree().Write(adapter.FcHostPath(0) + "/vport_delete", VportText(pVport->wwnPort, pVport->wwnNode));
  if (nErrno != 0) return StatusOfVportErrno(nErrno, false);
  return WaitForVport(physical.strHostPath, record.wwnPort, false) ? HBA_STATUS_OK : HBA_STATUS_ERROR_TRY_AGAIN;
}

bool CVportControl::WaitForVport(const std::string& strHostPath, const HBA_WWN& wwpn, bool bPresent) {
  CSysfsTree& tree = m_machine.Tree();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs());
  for (;;) {
    tree.Invalidate();
    bool bFound = false;
    bool bSettled = true;
    for (const std::string& strName : tree.List(strHostPath)) {
      if (strName.compare(0, 6, "vport-") != 0) continue;
      const std::string strAttributes = strHostPath + "/" + strName + "/fc_vports/" + strName + "/";
      if (!WwnEqual(WwnOf(tree.Text(strAttributes + "port_name")), wwpn)) continue;
      bFound = true;
      // A new port is there at once, its login outcome a little later; the
      // wait is for the outcome, so that a listing after it shows it.
      bSettled = tree.Text(strAttributes + "vport_state").value_or("") != "Initializing";
    }
    if (bFound == bPresent && (!bPresent || bSettled)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return bFound == bPresent;
    std::this_thread::sleep_for(kPollInterval);
  }
}

HBA_STATUS CVportControl::Rescan(const FcAdapter& adapter, HBA_UINT32 dwBus) {
  // Bus 2 becomes "2 - -": channel 2 with every target and LUN.
  const std::string strText = dwBus == KAVEL_RESCAN_ALL_BUSES ? "- - -\n" : std::to_string(dwBus) + " - -\n";
  HBA_STATUS status = HBA_STATUS_OK;
  for (const FcPort& port : adapter.ports) {
    if (port.strHost.empty()) continue;
    const int nErrno = m_machine.Tree().Write("class/scsi_host/" + port.strHost + "/scan", strText);
    // The first failure decides the status, but the remaining hosts are still scanned.
    if (nErrno != 0 && status == HBA_STATUS_OK) status = nErrno == EINVAL ? HBA_STATUS_ERROR_ARG : HBA_STATUS_ERROR;
  }
  return status;
}

}  // namespace kavel::linuxlib
