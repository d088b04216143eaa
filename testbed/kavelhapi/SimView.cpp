/*
 * Lays the virtual-port changes held in a VportState over the read-only topology and answers
 * lookups on the merged result. BuildView does the merging; the WWPN search, creation and removal
 * work on a fresh view, so a change made in the state shows in the next one built. The state is
 * changed in place and is neither loaded nor saved here. The last two functions stand apart and
 * convert LUN numbers to and from the FCP field.
 */
#include "testbed/kavelhapi/SimView.h"

#include <algorithm>
#include <cstring>

namespace kavelsim {
namespace {

std::uint64_t WwnKey(const HBA_WWN& wwn) {
  std::uint64_t ullKey = 0;
  std::memcpy(&ullKey, wwn.wwn, sizeof ullKey);
  return ullKey;
}

// Uses find because operator[] would need a mutable state; the static empty object keeps the
// returned reference valid for an adapter without changes.
const VportChanges& ChangesOf(const SimAdapter& a, const VportState& state) {
  static const VportChanges s_none;
  auto it = state.find(a.strHbaName);
  return it == state.end() ? s_none : it->second;
}

// Targets are checked on the full topology list, so one hidden because its local port is gone
// still blocks its WWPN. A removed virtual port is absent from the view, which frees its WWPN.
bool InUse(const SimTopology& topo, const VportState& state, const HBA_WWN& wwpn) {
  for (const SimAdapter& a : topo.adapters) {
    const SimView view = BuildView(a, state);
    if (view.FindPort(wwpn)) return true;
    for (const SimTarget& t : a.targets) {
      if (WwnEqual(t.wwnPort, wwpn)) return true;
    }
  }
  return false;
}

}  // namespace

const SimPort* SimView::FindPort(const HBA_WWN& wwpn) const {
  auto it = portByWwn.find(WwnKey(wwpn));
  return it == portByWwn.end() ? nullptr : &ports[it->second];
}

const SimTarget* SimView::FindTarget(const HBA_WWN& wwpn) const {
  auto it = targetByWwn.find(WwnKey(wwpn));
  return it == targetByWwn.end() ? nullptr : targets[it->second];
}

SimView BuildView(const SimAdapter& a, const VportState& state) {
  const VportChanges& changes = ChangesOf(a, state);
  SimView view;
  view.ports.push_back(a.physical);
  for (const SimPort& v : a.vports) {
    if (changes.removed.empty() || !changes.removed.count(FormatWwn(v.wwnPort))) view.ports.push_back(v);
  }
  // CreateVport leaves the fabric at its defaults, so a created port takes the physical port's
  // here, on a copy.
  for (SimPort v : changes.created) {
    v.fabric = a.physical.fabric;
    view.ports.push_back(v);
  }
  // On a duplicate WWPN emplace keeps the first entry. This map must be complete before the target
  // loop, which calls FindPort.
  for (size_t i = 0; i < view.ports.size(); ++i) view.portByWwn.emplace(WwnKey(view.ports[i].wwnPort), i);
  for (const SimTarget& t : a.targets) {
    if (!view.FindPort(t.wwnLocalPort)) continue;
    view.targetByWwn.emplace(WwnKey(t.wwnPort), view.targets.size());
    view.targets.push_back(&t);
  }
  return view;
}

std::optional<size_t> FindAdapterByName(const SimTopology& topo, const char* pszName) {
  if (!pszName) return std::nullopt;
  const std::string strName(pszName, strnlen(pszName, KAVEL_ADAPTER_NAME_BYTES));
  for (size_t i = 0; i < topo.adapters.size(); ++i) {
    const std::string& strHba = topo.adapters[i].strHbaName;
    if (strHba == strName ||
        (strName.size() == KAVEL_ADAPTER_NAME_BYTES - 1 && strHba.compare(0, strName.size(), strName) == 0)) {
      return i;
    }
  }
  return std::nullopt;
}

bool GenerateWwpn(const SimTopology& topo, const SimAdapter& a, const VportState& state, HBA_WWN& wwpn) {
  for (unsigned n = 1; n <= 0xFF; ++n) {
    HBA_WWN candidate = a.physical.wwnPort;
    // For 20:00:00:1B:21:AA:BB:CC the tries run from 20:01:00:1B:... to 20:FF:00:1B:...; wwpn is
    // left unchanged when all are taken.
    candidate.wwn[1] = static_cast<HBA_UINT8>(n);
    if (!InUse(topo, state, candidate)) {
      wwpn = candidate;
      return true;
    }
  }
  return false;
}

HBA_STATUS CreateVport(const SimTopology& topo, const SimAdapter& a, VportState& state,
                       const KAVEL_VPORT_RECORD& record) {
  if (WwnIsZero(record.wwnPort)) return HBA_STATUS_ERROR_ARG;
  if (InUse(topo, state, record.wwnPort)) return KAVEL_STATUS_VPORT_WWPN_IN_USE;
  const SimView view = BuildView(a, state);
  if (view.ports.size() - 1 >= a.dwMaxVports) return KAVEL_STATUS_VPORT_LIMIT;
  uint32_t dwIndex = 0;
  for (const SimPort& p : view.ports) dwIndex = std::max(dwIndex, p.dwIndex);
  // Removed topology ports count too, so their indexes are not given out again: with 1 and 2
  // defined and 2 removed, the new port gets 3.
  for (const SimPort& p : a.vports) dwIndex = std::max(dwIndex, p.dwIndex);
  SimPort v;
  v.wwnPort = record.wwnPort;
  v.wwnNode = WwnIsZero(record.wwnNode) ? a.physical.wwnNode : record.wwnNode;
  v.bType = KAVEL_PORT_TYPE_VIRTUAL_CREATED;
  v.dwIndex = dwIndex + 1;
  // Index 3 on a physical id of 0x010200 gives 0x010500.
  v.dwFcId = a.physical.dwFcId + (v.dwIndex << 8);
  state[a.strHbaName].created.push_back(v);
  return HBA_STATUS_OK;
}

HBA_STATUS RemoveVport(const SimAdapter& a, VportState& state, const KAVEL_VPORT_RECORD& record) {
  if (WwnEqual(record.wwnPort, a.physical.wwnPort)) return HBA_STATUS_ERROR;
  const SimView view = BuildView(a, state);
  if (!view.FindPort(record.wwnPort)) return HBA_STATUS_ERROR_ILLEGAL_WWN;
  VportChanges& changes = state[a.strHbaName];
  auto it = std::find_if(changes.created.begin(), changes.created.end(),
                         [&](const SimPort& p) { return WwnEqual(p.wwnPort, record.wwnPort); });
  // A created port is simply dropped; one from the topology cannot be erased there, so its WWPN is
  // noted and BuildView leaves it out.
  if (it != changes.created.end()) {
    changes.created.erase(it);
  } else {
    changes.removed.insert(FormatWwn(record.wwnPort));
  }
  return HBA_STATUS_OK;
}

// LUN 5 becomes 00 05; LUN 300 (0x12C) becomes 41 2C, with 0x40 marking flat addressing.
HBA_UINT64 EncodeFcpLun(uint32_t dwLun) {
  uint8_t ab[8] = {};
  if (dwLun < 256) {
    ab[1] = static_cast<uint8_t>(dwLun);
  } else {
    ab[0] = static_cast<uint8_t>(0x40 | ((dwLun >> 8) & 0x3F));
    ab[1] = static_cast<uint8_t>(dwLun & 0xFF);
  }
  HBA_UINT64 ull = 0;
  std::memcpy(&ull, ab, sizeof ull);
  return ull;
}

bool DecodeFcpLun(HBA_UINT64 ullFcpLun, uint32_t& dwLun) {
  uint8_t ab[8];
  std::memcpy(ab, &ullFcpLun, sizeof ab);
  for (int i = 2; i < 8; ++i) {
    if (ab[i] != 0) return false;
  }
  // The top two bits choose the form: 41 2C gives (1 << 8) | 0x2C = 300. On false dwLun is not
  // written.
  switch (ab[0] >> 6) {
    case 0:
      if (ab[0] != 0) return false;
      dwLun = ab[1];
      return true;
    case 1:
      dwLun = (static_cast<uint32_t>(ab[0] & 0x3F) << 8) | ab[1];
      return true;
    default:
      return false;
  }
}

}  // namespace kavelsim
