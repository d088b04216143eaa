#include "Common/Src/TovCommonTexts.h"

#include <algorithm>
#include <iterator>

namespace tov::texts {
namespace {

struct CommonText {
  unsigned int uId;
  const wchar_t* pszText;
};

// Sorted by id. Format texts name their arguments in the comment; they use
// the agent's printf conventions (see Common/Src/TovFormat.h).
constexpr CommonText kTexts[] = {
    // WWN: eight unsigned ints (the bytes, first byte first).
    {1112, L"%02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X"},
    // Port speeds.
    {1113, L"2 Gbit/s"},
    {1117, L"1 Gbit/s"},
    {1122, L"4 Gbit/s"},
    {1123, L"10 Gbit/s"},
    // PCI location: bus, device, function (unsigned ints).
    {1124, L"PCI bus %u, device %u, function %u"},
    // Fabric names: the fabric number (unsigned int).
    {1142, L"Fabric %u"},
    {1143, L"NPIV Fabric %u"},
    {1144, L"FCoE Host Bus Adapter"},
    // VLAN name: the VLAN id (unsigned int).
    {1145, L"VLAN %u"},
    {1146, L"Active"},
    {1147, L"Inactive"},
    // LUN capacity: one double, already scaled to the unit.
    {1148, L"%.2f MiB"},
    {1149, L"%.2f GiB"},
    {1150, L"%.2f TiB"},
    // LUN block size: one 64-bit unsigned integer.
    {1151, L"%I64u bytes"},
    {1152, L"Not available"},
    // The word a host passes instead of a WWPN to have one generated.
    {1153, L"GENERATE"},
    {1154, L"Physical port fabric"},
    {1155, L"NPIV virtual port fabric"},
    {1156, L"Physical port"},
    {1157, L"Virtual port"},
    // FCoE link status.
    {1166, L"Link up, PFC enabled for FCoE"},
    {1167, L"Link down"},
    {1168, L"Link status not available"},
    {1169, L"Unknown: the DCB service did not answer"},
    {1170, L"DCB negotiation in progress"},
    {1171, L"Peer PFC configuration is unknown"},
    {1172, L"No user priority configured for FCoE"},
    {1173, L"DCB disabled"},
    {1174, L"FCoE application not negotiated"},
    {1175, L"PFC not negotiated"},
    {1176, L"PFC disabled for the FCoE priority"},
    {1177, L"FCoE application disabled on the remote side"},
    {1178, L"PFC disabled locally"},
    {1179, L"FCoE application disabled locally"},
    // Port statistics labels.
    {1180, L"Seconds since last reset"},
    {1181, L"Transmitted frames"},
    {1182, L"Transmitted words"},
    {1183, L"Received frames"},
    {1184, L"Received words"},
    {1185, L"LIP count"},
    {1186, L"NOS count"},
    {1187, L"Error frames"},
    {1188, L"Dumped frames"},
    {1189, L"Link failures"},
    {1190, L"Loss of sync"},
    {1191, L"Loss of signal"},
    {1192, L"Primitive sequence protocol errors"},
    {1193, L"Invalid transmission words"},
    {1194, L"Invalid CRC count"},
    {1195, L"Received FCoE frames dropped"},
    {1196, L"FIP keep-alive frames sent"},
    {2020, L"Unknown speed"},
};

static_assert(std::is_sorted(std::begin(kTexts), std::end(kTexts),
                             [](const CommonText& a, const CommonText& b) { return a.uId < b.uId; }));

}  // namespace

const wchar_t* FindCommonText(unsigned int uId) {
  const auto* it = std::lower_bound(std::begin(kTexts), std::end(kTexts), uId,
                                    [](const CommonText& entry, unsigned int id) { return entry.uId < id; });
  return (it != std::end(kTexts) && it->uId == uId) ? it->pszText : nullptr;
}

}  // namespace tov::texts
