/*
 * Builds a synthetic FCoE machine as a JSON document and converts its size from and to the NxVxTxL
 * text. GenerateTopology loops over the adapters and nests a core record and an HBA record for
 * each, the latter assembled from small builders for ports, fabric, targets, LUNs and statistics.
 * No state is kept between calls: names, addresses and FC ids are computed from the adapter, port
 * and target numbers, so equal sizes give equal documents. That numbering relies on the ranges
 * ParseTopologySize enforces.
 */
#include "bench/walk/TopologyGenerator.h"

#include <array>
#include <cstdio>
#include <sstream>

namespace fcoebench {
namespace {

using nlohmann::json;

std::string Wwn(unsigned b0, unsigned b1, unsigned b2, unsigned b3, unsigned b4, unsigned b5, unsigned b6,
                unsigned b7) {
  // Eight hex pairs, seven colons and the terminator fill these 24 bytes exactly. The masks below
  // matter because %02X sets only a minimum width, so an unmasked 256 would print three digits.
  char szText[24];
  std::snprintf(szText, sizeof szText, "%02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X", b0 & 0xFF, b1 & 0xFF, b2 & 0xFF,
                b3 & 0xFF, b4 & 0xFF, b5 & 0xFF, b6 & 0xFF, b7 & 0xFF);
  return szText;
}

// Port v of adapter number nAdapter (1-based); v = 0 is the physical port.
// The second byte numbers the virtual ports, as the vendor library does
// when it generates a WWPN.
std::string PortWwpn(unsigned nAdapter, unsigned v) { return Wwn(0x20, v, 0, 0x1B, 0x21, 0, 0, nAdapter); }
// Differs from the same port's WWPN only in the first byte: port 3 of adapter 2 has WWPN
// 20:03:00:1B:21:00:00:02 and WWNN 10:03:00:1B:21:00:00:02.
std::string PortWwnn(unsigned nAdapter, unsigned v) { return Wwn(0x10, v, 0, 0x1B, 0x21, 0, 0, nAdapter); }
// Adapter and port take one byte each, so port 3 of adapter 2 gets 0x010203, which the JSON holds
// as the number 66051. A port above 255 would spill into the adapter's byte.
unsigned PortFcId(unsigned nAdapter, unsigned v) { return (0x01u << 16) | (nAdapter << 8) | v; }

std::string AdapterName(unsigned nAdapter) { return "eth" + std::to_string(nAdapter); }

json Fabric(unsigned nAdapter) {
  return {{"name", Wwn(0x10, 0, 0, 0x05, 0x1E, 0, 0, nAdapter)},
          {"switchPort", Wwn(0x20, 0x11, 0, 0x05, 0x1E, 0, 0, nAdapter)},
          {"fcf", Wwn(0x20, 0, 0, 0x05, 0x1E, 0xFC, 0, nAdapter)},
          {"value", 1},
          {"number", 1}};
}

json PhysicalPort(unsigned nAdapter) {
  return {{"wwnn", PortWwnn(nAdapter, 0)},
          {"wwpn", PortWwpn(nAdapter, 0)},
          {"fcId", PortFcId(nAdapter, 0)},
          {"state", "online"},
          {"speed", 4},
          {"fabric", Fabric(nAdapter)}};
}

json VirtualPorts(unsigned nAdapter, unsigned nVports) {
  // A default json is null; starting from an array keeps the result an empty list when there are
  // no virtual ports.
  json jsPorts = json::array();
  for (unsigned v = 1; v <= nVports; ++v) {
    jsPorts.push_back(
        {{"wwpn", PortWwpn(nAdapter, v)}, {"wwnn", PortWwnn(nAdapter, v)}, {"fcId", PortFcId(nAdapter, v)}});
  }
  return jsPorts;
}

json Luns(unsigned nLuns) {
  // A mix of sizes so the LUN records show every capacity unit.
  static constexpr std::array<const char*, 4> kSizes = {"64MiB", "8GiB", "500GiB", "3TiB"};
  json jsLuns = json::array();
  for (unsigned l = 0; l < nLuns; ++l) {
    json jsLun = {{"lun", l}, {"size", kSizes[l % kSizes.size()]}};
    // LUNs 2, 6, 10 and so on, the 500GiB ones, get this key; the others have no blockSize at all.
    if (l % kSizes.size() == 2) jsLun["blockSize"] = 4096;
    jsLuns.push_back(std::move(jsLun));
  }
  return jsLuns;
}

json Targets(unsigned nAdapter, const TopologySize& size) {
  json jsTargets = json::array();
  for (unsigned t = 0; t < size.nTargets; ++t) {
    // The target number fills the last two WWN bytes: target 300 splits into 0x01 and 0x2C, so on
    // adapter 1 its WWPN ends in 01:2C.
    const unsigned nHigh = t >> 8;
    const unsigned nLow = t & 0xFF;
    // The FC id keeps the target number in its low 16 bits, with 0x10 plus the adapter above them:
    // target 300 of adapter 1 is 0x11012C, clear of the port ids, which start at 0x010000 and stay
    // below 0x020000. The modulus is at least 1, so without virtual ports each target lands on the
    // physical port.
    jsTargets.push_back({{"wwpn", Wwn(0x50, 0x06, 0x01, 0x60, nAdapter, 0, nHigh, nLow)},
                         {"wwnn", Wwn(0x50, 0x06, 0x01, 0x61, nAdapter, 0, nHigh, nLow)},
                         {"port", PortWwpn(nAdapter, t % (size.nVports + 1))},
                         {"fcId", ((0x10u + nAdapter) << 16) | t},
                         {"product", "ArrayOne"},
                         {"luns", Luns(size.nLunsPerTarget)}});
  }
  return jsTargets;
}

json Statistics(unsigned nAdapter) {
  // Widened so that the products are 64-bit; in 32-bit int, RxWords would overflow from adapter 6
  // on (370000000 * 6).
  const long long llScale = nAdapter;
  return {{"SecondsSinceLastReset", 86400}, {"TxFrames", 1250000 * llScale},
          {"TxWords", 312500000 * llScale}, {"RxFrames", 1480000 * llScale},
          {"RxWords", 370000000 * llScale}, {"ErrorFrames", 3},
          {"InvalidCRCCount", 2},           {"FcoeRxDropped", 17},
          {"FipKeepAliveTx", 10800}};
}

json CoreRecord(unsigned nAdapter) {
  char szMac[24];
  // The same six bytes end the WWNs of this adapter's ports.
  std::snprintf(szMac, sizeof szMac, "00:1B:21:00:00:%02X", nAdapter);
  char szPci[16];
  std::snprintf(szPci, sizeof szPci, "0000:%02x:00.0", 2 + nAdapter);
  return {{"displayName", "Kavel KV-FC2000 Port " + std::to_string(nAdapter)},
          {"description", "Kavel 10GbE converged network adapter"},
          {"manufacturer", "Kavel"},
          {"macAddress", szMac},
          {"driverVersion", "2.4.1"},
          {"pciLocation", szPci},
          {"adapterInstance", std::string("PCI\\VEN_8086&DEV_10FB\\") + szPci},
          {"serviceName", "kavelfc"},
          {"firmwareVersion", "5.1.7"},
          {"status", "Up"}};
}

json Hba(unsigned nAdapter, const TopologySize& size) {
  char szGuid[48];
  std::snprintf(szGuid, sizeof szGuid, "{6B29FC40-CA47-1067-B31D-00DD0106%04X}", nAdapter);
  return {{"name", "kavel-" + AdapterName(nAdapter)},
          {"interfaceGuid", szGuid},
          {"controllerId", nAdapter},
          {"attributes", {{"model", "KV-FC2000"}, {"serialNumber", "KV2000B" + std::to_string(nAdapter)}}},
          {"port", PhysicalPort(nAdapter)},
          {"vports", VirtualPorts(nAdapter, size.nVports)},
          {"maxVports", size.nVports + 8},
          {"targets", Targets(nAdapter, size)},
          {"vlans", json::array({{{"id", 1002}, {"state", 1}}, {{"id", 1003}, {"state", 2}}})},
          {"stats", Statistics(nAdapter)}};
}

bool InRange(unsigned nValue, unsigned nLow, unsigned nHigh, const char* pszWhat, std::string& strError) {
  if (nValue >= nLow && nValue <= nHigh) return true;
  strError = std::string(pszWhat) + " must be " + std::to_string(nLow) + "-" + std::to_string(nHigh);
  return false;
}

}  // namespace

bool ParseTopologySize(const std::string& strText, TopologySize& size, std::string& strError) {
  std::array<unsigned long, 4> anCount{};
  std::istringstream in(strText);
  for (size_t i = 0; i < anCount.size(); ++i) {
    char chSeparator = 'x';
    // The separator is preset to 'x' so that the first count passes the test without one being
    // read. Extraction skips blanks, so "8 x 64x256x8" parses too.
    if ((i > 0 && !(in >> chSeparator)) || chSeparator != 'x' || !(in >> anCount[i])) {
      strError = "\"" + strText + "\" is not of the form NxVxTxL";
      return false;
    }
  }
  // Rejects whatever follows the fourth count, such as a fifth field or a trailing blank.
  if (in.peek() != std::char_traits<char>::eof()) {
    strError = "\"" + strText + "\" is not of the form NxVxTxL";
    return false;
  }
  // Clamps instead of truncating: where unsigned long has 64 bits, a plain cast would turn
  // 4294967297 into 1 and let it pass the range check.
  auto narrow = [](unsigned long n) { return n > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<unsigned>(n); };
  TopologySize parsed{narrow(anCount[0]), narrow(anCount[1]), narrow(anCount[2]), narrow(anCount[3])};
  // Stops at the first count out of range, so strError names just that one. The caller's size is
  // still untouched here.
  if (!InRange(parsed.nAdapters, 1, 255, "adapters", strError) ||
      !InRange(parsed.nVports, 0, 255, "virtual ports", strError) ||
      !InRange(parsed.nTargets, 0, 65535, "targets", strError) ||
      !InRange(parsed.nLunsPerTarget, 0, 16383, "LUNs per target", strError)) {
    return false;
  }
  size = parsed;
  return true;
}

std::string FormatTopologySize(const TopologySize& size) {
  return std::to_string(size.nAdapters) + "x" + std::to_string(size.nVports) + "x" + std::to_string(size.nTargets) +
         "x" + std::to_string(size.nLunsPerTarget);
}

nlohmann::json GenerateTopology(const TopologySize& size) {
  json jsAdapters = json::array();
  // Adapters count from 1, and size is taken as given: an adapter 257 would get the WWNs of
  // adapter 1, because Wwn keeps only the low byte.
  for (unsigned a = 1; a <= size.nAdapters; ++a) {
    jsAdapters.push_back({{"name", AdapterName(a)}, {"fcoe", true}, {"core", CoreRecord(a)}, {"hba", Hba(a, size)}});
  }
  return {{"adapters", std::move(jsAdapters)}, {"faults", json::object()}};
}

}  // namespace fcoebench
