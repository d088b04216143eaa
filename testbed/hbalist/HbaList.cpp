// hbalist: prints what a generic SNIA HBA API client sees of the machine:
// every adapter of every vendor library registered in /etc/hba.conf, its
// port, the ports it discovered and the LUNs of its FCP target mapping.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

// hbaapi.h uses struct tm without including <ctime>, so it comes after it.
#include <hbaapi.h>

namespace {

// The buffer fits exactly: 16 hex digits, 7 colons and the terminating zero make 24 characters. A
// longer format would be cut short by snprintf.
std::string Wwn(const HBA_WWN& w) {
  char sz[24];
  std::snprintf(sz, sizeof sz, "%02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X", w.wwn[0], w.wwn[1], w.wwn[2], w.wwn[3],
                w.wwn[4], w.wwn[5], w.wwn[6], w.wwn[7]);
  return sz;
}

// Maps the four states named here to the words of the report; any other value of the enumeration
// prints as "unknown".
const char* StateText(HBA_PORTSTATE s) {
  switch (s) {
    case HBA_PORTSTATE_ONLINE:
      return "online";
    case HBA_PORTSTATE_OFFLINE:
      return "offline";
    case HBA_PORTSTATE_LINKDOWN:
      return "linkdown";
    case HBA_PORTSTATE_ERROR:
      return "error";
    default:
      return "unknown";
  }
}

// SCSI data is big-endian, so the first byte is the highest: 00 00 02 00 gives 512. The bytes are
// widened to uint32_t before the shift, since a plain uint8_t would become a signed int and a high
// first byte would shift into its sign bit.
uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// SCSI text fields have a fixed width and no terminator, hence the explicit length. Padding is cut
// at the end only, so "DISK 01   " becomes "DISK 01" and a field of nothing but blanks becomes
// empty.
std::string Trimmed(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// The whole mapping, sized by a first call that reports the entry count.
std::vector<uint8_t> ReadMapping(HBA_HANDLE h, HBA_STATUS& status) {
  HBA_UINT32 dwCount = 1;
  for (int nTry = 0; nTry < 2; ++nTry) {
    // The mapping struct already holds one entry, so only dwCount - 1 are added: 5 entries take
    // the struct plus 4. The test for 0 keeps the unsigned subtraction from wrapping to a huge
    // size.
    std::vector<uint8_t> buf(sizeof(HBA_FCPTARGETMAPPING) + (dwCount ? dwCount - 1 : 0) * sizeof(HBA_FCPSCSIENTRY));
    auto* pMap = reinterpret_cast<HBA_FCPTARGETMAPPING*>(buf.data());
    pMap->NumberOfEntries = dwCount;
    status = HBA_GetFcpTargetMapping(h, pMap);
    if (status == HBA_STATUS_OK) return buf;
    // Only a buffer that is too small earns the second try, with the count the library wrote back.
    // If the mapping has grown again by then, the loop ends and the caller sees
    // HBA_STATUS_ERROR_MORE_DATA with an empty vector.
    if (status != HBA_STATUS_ERROR_MORE_DATA) break;
    dwCount = pMap->NumberOfEntries;
  }
  return {};
}

// Prints one line even when the unit does not answer: a failed inquiry leaves "?" and a failed
// read capacity leaves "unknown" with block size 0. Neither failure reaches the exit code.
void PrintLun(HBA_HANDLE h, const HBA_FCPSCSIENTRY& e) {
  uint8_t abInq[96] = {};
  uint8_t abCap[8] = {};
  uint8_t abSense[32] = {};
  std::string strVendor = "?", strProduct = "?";
  if (HBA_SendScsiInquiry(h, e.FcpId.PortWWN, e.FcpId.FcpLun, 0, 0, abInq, sizeof abInq, abSense, sizeof abSense) ==
      HBA_STATUS_OK) {
    // In standard inquiry data the vendor takes bytes 8 to 15 and the product bytes 16 to 31.
    strVendor = Trimmed(abInq + 8, 8);
    strProduct = Trimmed(abInq + 16, 16);
  }
  std::string strCapacity = "unknown";
  uint32_t dwBlock = 0;
  if (HBA_SendReadCapacity(h, e.FcpId.PortWWN, e.FcpId.FcpLun, abCap, sizeof abCap, abSense, sizeof abSense) ==
      HBA_STATUS_OK) {
    const uint32_t dwLast = BigEndian32(abCap);
    dwBlock = BigEndian32(abCap + 4);
    // The unit reports its last block address, not a count, hence the + 1: last block 2097151 with
    // 512-byte blocks gives 1073741824 bytes. The sum is done in 64 bits because the product
    // outgrows 32. All ones means the size does not fit this form of the command.
    strCapacity = dwLast == 0xFFFFFFFFu ? "over-2TiB" : std::to_string((uint64_t{dwLast} + 1) * dwBlock);
  }
  std::printf("  lun target=%s lun=%u os=%s vendor=%s product=%s capacity=%s blocksize=%u\n",
              Wwn(e.FcpId.PortWWN).c_str(), e.ScsiId.ScsiOSLun, e.ScsiId.OSDeviceName, strVendor.c_str(),
              strProduct.c_str(), strCapacity.c_str(), dwBlock);
}

// Returns false if the adapter, a port or the mapping could not be read, yet prints as much as it
// can. Once the adapter is open there is no early return, so the handle is closed on each path.
bool PrintAdapter(HBA_UINT32 dwIndex) {
  char szName[256] = {};
  if (HBA_GetAdapterName(dwIndex, szName) != HBA_STATUS_OK) return false;
  const HBA_HANDLE h = HBA_OpenAdapter(szName);
  if (h == 0) {
    std::printf("adapter %s open failed\n", szName);
    return false;
  }
  bool bOk = true;
  HBA_ADAPTERATTRIBUTES aa{};
  if (HBA_GetAdapterAttributes(h, &aa) == HBA_STATUS_OK) {
    std::printf("adapter %s manufacturer=%s model=%s serial=%s ports=%u\n", szName, aa.Manufacturer, aa.Model,
                aa.SerialNumber, aa.NumberOfPorts);
  } else {
    bOk = false;
  }
  // The first port that fails ends the port list, but the target mapping below is still tried.
  for (HBA_UINT32 p = 0; bOk && p < aa.NumberOfPorts; ++p) {
    HBA_PORTATTRIBUTES pa{};
    if (HBA_GetAdapterPortAttributes(h, p, &pa) != HBA_STATUS_OK) {
      bOk = false;
      break;
    }
    std::printf("  port %u wwpn=%s wwnn=%s fcid=0x%06X state=%s speed=%u discovered=%u\n", p, Wwn(pa.PortWWN).c_str(),
                Wwn(pa.NodeWWN).c_str(), pa.PortFcId, StateText(pa.PortState), pa.PortSpeed,
                pa.NumberofDiscoveredPorts);
    // A discovered port that cannot be read is left out without marking the adapter as failed.
    for (HBA_UINT32 d = 0; d < pa.NumberofDiscoveredPorts; ++d) {
      HBA_PORTATTRIBUTES da{};
      if (HBA_GetDiscoveredPortAttributes(h, p, d, &da) == HBA_STATUS_OK) {
        std::printf("    discovered %u wwpn=%s fcid=0x%06X\n", d, Wwn(da.PortWWN).c_str(), da.PortFcId);
      }
    }
  }
  HBA_STATUS status = HBA_STATUS_OK;
  const std::vector<uint8_t> map = ReadMapping(h, status);
  if (status == HBA_STATUS_OK) {
    const auto* pMap = reinterpret_cast<const HBA_FCPTARGETMAPPING*>(map.data());
    // The struct declares a single entry and the others follow it in the buffer, so they are
    // reached through a pointer. It points into map, which must outlive the loop.
    const HBA_FCPSCSIENTRY* pEntries = pMap->entry;
    for (HBA_UINT32 i = 0; i < pMap->NumberOfEntries; ++i) PrintLun(h, pEntries[i]);
  } else {
    std::printf("  mapping failed status=%u\n", status);
    bOk = false;
  }
  HBA_CloseAdapter(h);
  return bOk;
}

}  // namespace

int main() {
  if (HBA_LoadLibrary() != HBA_STATUS_OK) {
    std::fprintf(stderr, "hbalist: HBA_LoadLibrary failed\n");
    return 1;
  }
  const HBA_UINT32 dwCount = HBA_GetNumberOfAdapters();
  std::printf("adapters: %u\n", dwCount);
  bool bOk = true;
  // The call stands before bOk so that && cannot skip it: a failed adapter does not keep the later
  // ones from being printed.
  for (HBA_UINT32 i = 0; i < dwCount; ++i) bOk = PrintAdapter(i) && bOk;
  HBA_FreeLibrary();
  // Exit code 0 means everything was read, 1 that the library did not load, 2 that at least one
  // adapter was incomplete.
  return bOk ? 0 : 2;
}
