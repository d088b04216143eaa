/*
 * Turns the JSON topology file into plain structs that describe the simulated adapters.
 * LoadTopology walks the adapter list and hands each one that has an "hba" object to ParseAdapter,
 * which calls smaller parsers for attributes, ports, targets with their LUNs, statistics and
 * faults. Their order matters, because later parsers take defaults from fields that earlier ones
 * filled, such as the adapter names and the physical port. Errors travel up as exceptions to
 * LoadTopology, which puts the file path in front of the reason. The WWN helpers at the end
 * convert and compare the 8-byte names.
 */
#include "testbed/kavelhapi/SimTopology.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace kavelsim {
namespace {

using nlohmann::json;

// An explicit null counts as absent, so both give def. A value of the wrong kind, such as a string
// where a number is wanted, makes get throw.
template <typename T>
T Value(const json& j, const char* pszKey, T def) {
  auto it = j.find(pszKey);
  return (it == j.end() || it->is_null()) ? def : it->get<T>();
}

// Only a missing key gives def. A key that is present must hold a string ParseWwn accepts, so null
// throws here, unlike in Value.
HBA_WWN WwnValue(const json& j, const char* pszKey, const HBA_WWN& def = HBA_WWN{}) {
  auto it = j.find(pszKey);
  return it == j.end() ? def : ParseWwn(it->get<std::string>());
}

// "64MiB", "500GiB", "3TiB" (binary units) or a plain byte count.
uint64_t ParseSize(const std::string& strText) {
  size_t nUsed = 0;
  // stoull reports where the digits end, and the rest must match a unit exactly: "64MiB" splits
  // into 64 and "MiB" and gives 64 << 20 = 67108864. "64 MiB" is refused, because the space stays
  // in the unit.
  const uint64_t ullNumber = std::stoull(strText, &nUsed);
  const std::string strUnit = strText.substr(nUsed);
  static const std::pair<const char*, unsigned> kUnits[] = {{"", 0},     {"B", 0},    {"KiB", 10}, {"MiB", 20},
                                                            {"GiB", 30}, {"TiB", 40}, {"PiB", 50}};
  for (const auto& [pszUnit, nShift] : kUnits) {
    if (strUnit == pszUnit) return ullNumber << nShift;
  }
  throw std::runtime_error("unknown size unit in \"" + strText + "\"");
}

SimFault ParseFault(const json& j) {
  SimFault f;
  if (j.contains("status")) f.status = j.at("status").get<HBA_STATUS>();
  // Shorthand for a forced CHECK CONDITION on that many calls; it replaces a "status" given beside
  // it. A separate "count" is read afterwards and wins, so checkCondition 2 with count 5 affects 5
  // calls.
  if (j.contains("checkCondition")) {
    f.status = HBA_STATUS_SCSI_CHECK_CONDITION;
    f.count = j.at("checkCondition").get<uint32_t>();
  }
  if (j.contains("count")) f.count = j.at("count").get<uint32_t>();
  f.dwSkip = Value<uint32_t>(j, "skip", 0);
  f.dwLatencyMs = Value<uint32_t>(j, "latencyMs", 0);
  // Without the key the mode stays None. An unknown word throws, so a misspelt fault cannot
  // silently turn into no fault.
  const std::string strMore = Value<std::string>(j, "moreData", "");
  if (strMore == "always") {
    f.eMoreData = SimFault::MoreData::Always;
  } else if (strMore == "zeroCount") {
    f.eMoreData = SimFault::MoreData::ZeroCount;
  } else if (strMore == "unflagged") {
    f.eMoreData = SimFault::MoreData::Unflagged;
  } else if (!strMore.empty()) {
    throw std::runtime_error("moreData must be \"always\", \"zeroCount\" or \"unflagged\"");
  }
  // Stays unset unless given, so that a reported count of 0 differs from reporting the real one.
  if (j.contains("reportedCount")) f.reportedCount = j.at("reportedCount").get<uint32_t>();
  const std::string strReset = Value<std::string>(j, "reset", "");
  if (strReset == "newNumbers") {
    f.eReset = SimFault::Reset::NewNumbers;
  } else if (strReset == "sameNumbers") {
    f.eReset = SimFault::Reset::SameNumbers;
  } else if (!strReset.empty()) {
    throw std::runtime_error("reset must be \"newNumbers\" or \"sameNumbers\"");
  }
  if (j.contains("sense")) {
    const auto v = j.at("sense").get<std::vector<uint8_t>>();
    if (v.size() != 3) throw std::runtime_error("sense must be [key, asc, ascq]");
    f.bSenseKey = v[0];
    f.bAsc = v[1];
    f.bAscq = v[2];
  }
  return f;
}

// The member names become the map keys unchanged; a name is not checked against any list of
// functions here.
SimFaultMap ParseFaults(const json& j, const char* pszKey) {
  SimFaultMap faults;
  auto it = j.find(pszKey);
  if (it == j.end()) return faults;
  for (const auto& [strName, jf] : it->items()) faults[strName] = ParseFault(jf);
  return faults;
}

// Starts from a copy of def, so each key left out keeps the caller's value. For a virtual port
// that is the physical port's fabric.
SimFabric ParseFabric(const json& j, const SimFabric& def) {
  SimFabric f = def;
  f.wwnName = WwnValue(j, "name", def.wwnName);
  f.wwnSwitchPort = WwnValue(j, "switchPort", def.wwnSwitchPort);
  f.wwnFcf = WwnValue(j, "fcf", def.wwnFcf);
  f.dwValue = Value<uint32_t>(j, "value", def.dwValue);
  f.wNumber = Value<uint16_t>(j, "number", def.wNumber);
  f.bFlag = Value<uint8_t>(j, "flag", def.bFlag);
  return f;
}

// Does not read an index: dwIndex keeps def's value until the caller sets it.
SimPort ParsePort(const json& j, const SimPort& def) {
  SimPort p = def;
  p.wwnNode = WwnValue(j, "wwnn", def.wwnNode);
  p.wwnPort = WwnValue(j, "wwpn", def.wwnPort);
  p.bType = Value<uint8_t>(j, "type", def.bType);
  p.dwFcId = Value<uint32_t>(j, "fcId", def.dwFcId);
  p.fabric = ParseFabric(j.value("fabric", json::object()), def.fabric);
  return p;
}

// Reads the WWPN, product, bus and target number of t for its defaults, so these must be set
// before the first LUN is parsed.
SimLun ParseLun(const json& j, uint32_t dwDefaultLun, const SimTarget& t) {
  SimLun l;
  l.dwLun = Value<uint32_t>(j, "lun", dwDefaultLun);
  l.dwBlockSize = Value<uint32_t>(j, "blockSize", 512);
  // Must come before the division that turns a size into blocks.
  if (l.dwBlockSize == 0) throw std::runtime_error("blockSize must not be 0");
  // "blocks" wins over "size". A size is rounded down to whole blocks: "64MiB" with 512-byte
  // blocks gives 131072. It has to be a JSON string, even when it is a plain byte count.
  if (j.contains("blocks")) {
    l.ullBlocks = j.at("blocks").get<uint64_t>();
  } else {
    l.ullBlocks = ParseSize(Value<std::string>(j, "size", "0")) / l.dwBlockSize;
  }
  char szSerial[32];
  // The default serial joins the last two WWPN bytes and the LUN number in hex: a WWPN ending in
  // AA:01 with LUN 3 gives KVLAA010003. Targets that share those two bytes get equal serials for
  // equal LUN numbers unless "serial" is given.
  std::snprintf(szSerial, sizeof szSerial, "KVL%02X%02X%04X", t.wwnPort.wwn[6], t.wwnPort.wwn[7], l.dwLun);
  l.strSerial = Value<std::string>(j, "serial", szSerial);
  l.strProduct = Value<std::string>(j, "product", t.strProduct);
  l.strOsDevice = Value<std::string>(j, "osDevice", "");
  l.wBus = Value<uint16_t>(j, "bus", t.wBus);
  l.wTargetNumber = Value<uint16_t>(j, "scsiTarget", t.wTargetNumber);
  return l;
}

SimTarget ParseTarget(const json& j, uint16_t wIndex, const SimAdapter& a) {
  SimTarget t;
  t.wwnPort = ParseWwn(j.at("wwpn").get<std::string>());
  t.wwnNode = WwnValue(j, "wwnn", t.wwnPort);
  // Falls back to the physical port, which ParseAdapter must therefore have parsed already.
  t.wwnLocalPort = WwnValue(j, "port", a.physical.wwnPort);
  t.dwFcId = Value<uint32_t>(j, "fcId", 0x010200u + wIndex);
  t.wBus = Value<uint16_t>(j, "bus", 0);
  t.wTargetNumber = Value<uint16_t>(j, "scsiTarget", wIndex);
  t.strVendor = Value<std::string>(j, "vendor", "KAVEL");
  t.strProduct = Value<std::string>(j, "product", "VirtualDisk");
  t.strRevision = Value<std::string>(j, "revision", "1.0");
  // LUNs without a number continue from the one before: no number, "lun" 5, no number gives 0, 5,
  // 6.
  uint32_t dwNext = 0;
  for (const auto& jl : j.value("luns", json::array())) {
    t.luns.push_back(ParseLun(jl, dwNext, t));
    dwNext = t.luns.back().dwLun + 1;
  }
  return t;
}

void ParseStats(const json& j, SimAdapter& a) {
  HBA_PORTSTATISTICS& s = a.stats;
  // Pairs each key with the address of its counter, so one loop fills them all; a missing counter
  // becomes 0.
  const std::pair<const char*, HBA_INT64*> kFields[] = {
      {"SecondsSinceLastReset", &s.SecondsSinceLastReset},
      {"TxFrames", &s.TxFrames},
      {"TxWords", &s.TxWords},
      {"RxFrames", &s.RxFrames},
      {"RxWords", &s.RxWords},
      {"LIPCount", &s.LIPCount},
      {"NOSCount", &s.NOSCount},
      {"ErrorFrames", &s.ErrorFrames},
      {"DumpedFrames", &s.DumpedFrames},
      {"LinkFailureCount", &s.LinkFailureCount},
      {"LossOfSyncCount", &s.LossOfSyncCount},
      {"LossOfSignalCount", &s.LossOfSignalCount},
      {"PrimitiveSeqProtocolErrCount", &s.PrimitiveSeqProtocolErrCount},
      {"InvalidTxWordCount", &s.InvalidTxWordCount},
      {"InvalidCRCCount", &s.InvalidCRCCount}};
  for (const auto& [pszKey, pValue] : kFields) *pValue = Value<HBA_INT64>(j, pszKey, 0);
  a.ullFcoeRxDropped = Value<uint64_t>(j, "FcoeRxDropped", 0);
  a.ullFipKeepAliveTx = Value<uint64_t>(j, "FipKeepAliveTx", 0);
}

// Needs strName and strHbaName set already, since they go into the defaults: adapter "eth2" gets
// the serial number KV0000eth2.
void ParseAttributes(const json& j, SimAdapter& a) {
  a.strManufacturer = Value<std::string>(j, "manufacturer", "Kavel");
  a.strSerialNumber = Value<std::string>(j, "serialNumber", "KV0000" + a.strName);
  a.strModel = Value<std::string>(j, "model", "KV-FC2000");
  a.strModelDescription = Value<std::string>(j, "modelDescription", "Kavel FCoE adapter");
  a.strNodeSymbolicName = Value<std::string>(j, "nodeSymbolicName", a.strHbaName);
  a.strHardwareVersion = Value<std::string>(j, "hardwareVersion", "1");
  a.strDriverVersion = Value<std::string>(j, "driverVersion", "1.0.0");
  a.strOptionRomVersion = Value<std::string>(j, "optionRomVersion", "1.0");
  a.strFirmwareVersion = Value<std::string>(j, "firmwareVersion", "1.0.0");
  a.strDriverName = Value<std::string>(j, "driverName", "kavelfcoe");
  a.dwVendorSpecificId = Value<uint32_t>(j, "vendorSpecificId", 0);
}

void ParsePhysicalPort(const json& j, SimAdapter& a, size_t nIndex) {
  SimPort def;
  // Makes the default names and FC ID differ from adapter to adapter: index 0 gives WWPN
  // 20:00:00:1B:21:00:00:01 and FC ID 0x010101.
  const uint8_t bLow = static_cast<uint8_t>(nIndex + 1);
  def.wwnPort = HBA_WWN{{0x20, 0x00, 0x00, 0x1B, 0x21, 0x00, 0x00, bLow}};
  def.wwnNode = HBA_WWN{{0x10, 0x00, 0x00, 0x1B, 0x21, 0x00, 0x00, bLow}};
  def.dwFcId = 0x010100u + bLow;
  def.fabric.wwnName = HBA_WWN{{0x10, 0x00, 0x00, 0x05, 0x1E, 0x00, 0x00, bLow}};
  a.physical = ParsePort(j, def);
  a.physical.dwIndex = 0;
  a.dwSniaPortType = Value<HBA_PORTTYPE>(j, "sniaPortType", HBA_PORTTYPE_NPORT);
  const std::string strState = Value<std::string>(j, "state", "online");
  static const std::pair<const char*, HBA_PORTSTATE> kStates[] = {{"online", HBA_PORTSTATE_ONLINE},
                                                                  {"offline", HBA_PORTSTATE_OFFLINE},
                                                                  {"linkdown", HBA_PORTSTATE_LINKDOWN},
                                                                  {"error", HBA_PORTSTATE_ERROR},
                                                                  {"unknown", HBA_PORTSTATE_UNKNOWN}};
  // 0 marks "no match" for the check after the loop, which works only while no state in the table
  // has the value 0.
  a.dwPortState = 0;
  for (const auto& [pszName, dwState] : kStates) {
    if (strState == pszName) a.dwPortState = dwState;
  }
  if (a.dwPortState == 0) throw std::runtime_error("unknown port state \"" + strState + "\"");
  a.dwPortSpeed = Value<HBA_PORTSPEED>(j, "speed", HBA_PORTSPEED_10GBIT);
  // Defaults to the current speed, so dwPortSpeed has to be read first.
  a.dwSupportedSpeed = Value<HBA_PORTSPEED>(j, "supportedSpeed", a.dwPortSpeed);
  a.dwMaxFrameSize = Value<uint32_t>(j, "maxFrameSize", 2112);
  a.strPortSymbolicName = Value<std::string>(j, "symbolicName", a.strHbaName + " port 0");
  a.strOsDeviceName = Value<std::string>(j, "osDeviceName", "host" + std::to_string(nIndex));
}

SimAdapter ParseAdapter(const json& ja, size_t nIndex) {
  const json& j = ja.at("hba");
  SimAdapter a;
  a.strName = ja.at("name").get<std::string>();
  a.strHbaName = Value<std::string>(j, "name", "kavel-" + a.strName);
  a.strGuid = Value<std::string>(j, "interfaceGuid", "");
  a.dwControllerId = Value<uint32_t>(j, "controllerId", static_cast<uint32_t>(nIndex + 1));
  ParseAttributes(j.value("attributes", json::object()), a);
  ParsePhysicalPort(j.value("port", json::object()), a, nIndex);
  uint32_t dwVportIndex = 0;
  for (const auto& jv : j.value("vports", json::array())) {
    // A virtual port inherits the node WWN and fabric of the physical port. Its WWPN is cleared so
    // that a missing "wwpn" is caught below instead of duplicating the physical port's.
    SimPort def = a.physical;
    def.bType = KAVEL_PORT_TYPE_VIRTUAL;
    def.wwnPort = HBA_WWN{};
    SimPort v = ParsePort(jv, def);
    // Numbering starts at 1, as 0 is the physical port, and goes on from an explicit index: none,
    // 5, none gives 1, 5, 6.
    v.dwIndex = Value<uint32_t>(jv, "index", ++dwVportIndex);
    dwVportIndex = v.dwIndex;
    // ParsePort has left the physical port's FC ID here, so a distinct one is derived: 0x010101
    // with index 2 gives 0x010301.
    if (!jv.contains("fcId")) v.dwFcId = a.physical.dwFcId + (v.dwIndex << 8);
    if (WwnIsZero(v.wwnPort)) throw std::runtime_error("a virtual port needs a \"wwpn\"");
    a.vports.push_back(v);
  }
  a.dwMaxVports = Value<uint32_t>(j, "maxVports", 8);
  uint16_t wTarget = 0;
  for (const auto& jt : j.value("targets", json::array())) a.targets.push_back(ParseTarget(jt, wTarget++, a));
  for (const auto& jv : j.value("vlans", json::array())) {
    a.vlans.push_back(KAVEL_MAKE_VLAN_ENTRY(jv.at("id").get<uint16_t>(), Value<uint16_t>(jv, "state", 1)));
  }
  ParseStats(j.value("stats", json::object()), a);
  a.dwBootFlags = Value<uint32_t>(j, "bootFlags", 0);
  a.faults = ParseFaults(j, "faults");
  return a;
}

}  // namespace

std::shared_ptr<const SimTopology> LoadTopology(const std::string& strPath) {
  auto spTopology = std::make_shared<SimTopology>();
  // An empty path is no error: it gives a machine without adapters or faults.
  if (strPath.empty()) return spTopology;
  std::ifstream in(strPath);
  if (!in) throw std::runtime_error(strPath + ": cannot be read");
  try {
    const json j = json::parse(in);
    size_t nIndex = 0;
    for (const auto& ja : j.value("adapters", json::array())) {
      if (ja.contains("hba")) spTopology->adapters.push_back(ParseAdapter(ja, nIndex));
      // Counts adapters without an "hba" section too, so derived defaults follow the position in
      // the file and do not shift when another adapter gains or loses its section.
      ++nIndex;
    }
    spTopology->faults = ParseFaults(j, "faults");
  } catch (const std::exception& e) {
    throw std::runtime_error(strPath + ": " + e.what());
  }
  return spTopology;
}

HBA_WWN ParseWwn(const std::string& strText) {
  HBA_WWN wwn{};
  unsigned a[8];
  char chEnd = 0;
  // The final %c is there to fail: text after the eighth byte would fill chEnd and make the result
  // 9, so exactly 8 means that nothing follows.
  if (std::sscanf(strText.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x:%2x:%2x%c", &a[0], &a[1], &a[2], &a[3], &a[4], &a[5], &a[6],
                  &a[7], &chEnd) != 8) {
    throw std::runtime_error("bad WWN \"" + strText + "\"");
  }
  for (int i = 0; i < 8; ++i) wwn.wwn[i] = static_cast<HBA_UINT8>(a[i]);
  return wwn;
}

std::string FormatWwn(const HBA_WWN& wwn) {
  // Exactly large enough: 16 hex digits, 7 colons and the terminator make 24.
  char sz[24];
  std::snprintf(sz, sizeof sz, "%02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X", wwn.wwn[0], wwn.wwn[1], wwn.wwn[2],
                wwn.wwn[3], wwn.wwn[4], wwn.wwn[5], wwn.wwn[6], wwn.wwn[7]);
  return sz;
}

bool WwnEqual(const HBA_WWN& a, const HBA_WWN& b) { return std::memcmp(a.wwn, b.wwn, 8) == 0; }

// ParseAdapter relies on this to treat an all-zero WWPN as not given.
bool WwnIsZero(const HBA_WWN& wwn) { return WwnEqual(wwn, HBA_WWN{}); }

}  // namespace kavelsim
