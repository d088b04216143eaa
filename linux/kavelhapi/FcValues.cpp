/*
 * Parses attribute texts into numbers and bit masks, and turns WWNs and LUNs from integers into
 * byte order and back. HexOf and DecimalOf take a text only as a whole; the numeric converters
 * build on them, some with a range limit of their own. Names go through Find, an exact match
 * against a constant table, and comma lists are split and trimmed first. Nothing here keeps
 * mutable state, so the functions need no order of calls.
 */
#include "linux/kavelhapi/FcValues.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace kavel::linuxlib {
namespace {

struct Named {
  const char* psz;
  HBA_UINT32 dwValue;
};

// Speeds as the FC transport writes them, with the SNIA bits.
constexpr Named kSpeeds[] = {
    {"1 Gbit", HBA_PORTSPEED_1GBIT},
    {"2 Gbit", HBA_PORTSPEED_2GBIT},
    {"4 Gbit", 8},
    {"8 Gbit", 0x10},
    {"10 Gbit", HBA_PORTSPEED_10GBIT},
    {"16 Gbit", 0x20},
    {"20 Gbit", 0x80},
    {"32 Gbit", 0x40},
    {"40 Gbit", 0x100},
    {"50 Gbit", 0x200},
    {"64 Gbit", 0x400},
    {"100 Gbit", 0x800},
};

constexpr Named kStates[] = {
    {"Online", HBA_PORTSTATE_ONLINE},     {"Offline", HBA_PORTSTATE_OFFLINE},
    {"Bypassed", HBA_PORTSTATE_BYPASSED}, {"Diagnostics", HBA_PORTSTATE_DIAGNOSTICS},
    {"Linkdown", HBA_PORTSTATE_LINKDOWN}, {"Error", HBA_PORTSTATE_ERROR},
    {"Loopback", HBA_PORTSTATE_LOOPBACK},
};

constexpr Named kTypes[] = {
    {"NPort (fabric via point-to-point)", HBA_PORTTYPE_NPORT},
    {"NLPort (fabric via loop)", HBA_PORTTYPE_NLPORT},
    {"LPort (private loop)", HBA_PORTTYPE_LPORT},
    {"Point-To-Point (direct nport connection)", HBA_PORTTYPE_PTP},
    {"NPIV VPORT", HBA_PORTTYPE_NPORT},
    {"Other", HBA_PORTTYPE_OTHER},
    {"Not Present", HBA_PORTTYPE_NOTPRESENT},
};

// The match is exact and case-sensitive, so "10 gbit" or a trailing space finds nothing; callers
// supply their own default for that.
template <size_t N>
std::optional<HBA_UINT32> Find(const Named (&table)[N], const std::string& str) {
  for (const Named& named : table) {
    if (str == named.psz) return named.dwValue;
  }
  return std::nullopt;
}

std::string Stripped(const std::string& str) {
  const size_t nBegin = str.find_first_not_of(" \t");
  if (nBegin == std::string::npos) return "";
  const size_t nEnd = str.find_last_not_of(" \t");
  return str.substr(nBegin, nEnd - nBegin + 1);
}

}  // namespace

// Takes "0x" and 1 to 16 digits, hence the sizes 3 to 18; 16 digits fill exactly 64 bits, so
// strtoull cannot overflow. The end check refuses trailing characters such as "0x12 ".
std::optional<std::uint64_t> HexOf(const Text& text) {
  if (!text || text->size() < 3 || text->size() > 18 || text->compare(0, 2, "0x") != 0) return std::nullopt;
  char* pEnd = nullptr;
  const unsigned long long ull = std::strtoull(text->c_str() + 2, &pEnd, 16);
  if (pEnd == nullptr || *pEnd != '\0') return std::nullopt;
  return ull;
}

// Needs the empty check because strtoll would read "" as 0 and stop at the terminator, which looks
// like success.
std::optional<long long> DecimalOf(const Text& text) {
  if (!text || text->empty()) return std::nullopt;
  char* pEnd = nullptr;
  const long long ll = std::strtoll(text->c_str(), &pEnd, 10);
  if (pEnd == nullptr || *pEnd != '\0') return std::nullopt;
  return ll;
}

HBA_WWN WwnOf(const Text& text) { return WwnFromValue(HexOf(text).value_or(0)); }

// FC addresses have 24 bits; a larger value such as 0x1000000 becomes 0 instead of being cut to a
// wrong address.
HBA_UINT32 FcIdOf(const Text& text) {
  const auto value = HexOf(text);
  return value && *value <= 0xFFFFFF ? static_cast<HBA_UINT32>(*value) : 0;
}

HBA_PORTSPEED SpeedOf(const Text& text) {
  if (!text) return HBA_PORTSPEED_UNKNOWN;
  if (*text == "Not Negotiated") return HBA_PORTSPEED_NOT_NEGOTIATED;
  return Find(kSpeeds, *text).value_or(HBA_PORTSPEED_UNKNOWN);
}

HBA_PORTSPEED SupportedSpeedsOf(const Text& text) {
  if (!text) return HBA_PORTSPEED_UNKNOWN;
  HBA_PORTSPEED dwSpeeds = 0;
  std::stringstream stream(*text);
  for (std::string strPart; std::getline(stream, strPart, ',');) {
    // An unlisted speed adds no bit and the rest still count: "4 Gbit, 8 Gbit" gives 8 | 0x10 =
    // 0x18.
    dwSpeeds |= Find(kSpeeds, Stripped(strPart)).value_or(0);
  }
  return dwSpeeds;
}

HBA_PORTSTATE PortStateOf(const Text& text) {
  return text ? Find(kStates, *text).value_or(HBA_PORTSTATE_UNKNOWN) : HBA_PORTSTATE_UNKNOWN;
}

HBA_PORTTYPE PortTypeOf(const Text& text) {
  return text ? Find(kTypes, *text).value_or(HBA_PORTTYPE_UNKNOWN) : HBA_PORTTYPE_UNKNOWN;
}

// Cuts the text at " bytes", so "2048 bytes" and plain "2048" both give 2048. Values outside 1 to
// 0xFFFF give 0.
HBA_UINT32 FrameSizeOf(const Text& text) {
  if (!text) return 0;
  const size_t nSpace = text->find(" bytes");
  const auto value = DecimalOf(nSpace == std::string::npos ? *text : text->substr(0, nSpace));
  return value && *value > 0 && *value <= 0xFFFF ? static_cast<HBA_UINT32>(*value) : 0;
}

HBA_COS ClassesOf(const Text& text) {
  if (!text) return 0;
  HBA_COS dwClasses = 0;
  std::stringstream stream(*text);
  for (std::string strPart; std::getline(stream, strPart, ',');) {
    const std::string str = Stripped(strPart);
    if (str.compare(0, 6, "Class ") != 0) continue;
    const auto nClass = DecimalOf(str.substr(6));
    // The class number is the bit position: "Class 2, Class 3" gives 4 | 8 = 0xC. The range check
    // also keeps the shift within the type.
    if (nClass && *nClass >= 1 && *nClass <= 6) dwClasses |= 1u << *nClass;
  }
  return dwClasses;
}

// All or nothing: one bad byte or fewer than 32 of them gives an all-zero map, never a partly
// filled one. Text after the last byte is ignored.
HBA_FC4TYPES Fc4TypesOf(const Text& text) {
  HBA_FC4TYPES types{};
  if (!text) return types;
  std::stringstream stream(*text);
  size_t i = 0;
  for (std::string strByte; stream >> strByte && i < sizeof types.bits; ++i) {
    const auto value = HexOf(strByte);
    if (!value || *value > 0xFF) return HBA_FC4TYPES{};
    types.bits[i] = static_cast<HBA_UINT8>(*value);
  }
  return i == sizeof types.bits ? types : HBA_FC4TYPES{};
}

HBA_INT64 CounterOf(const Text& text) {
  const auto value = HexOf(text);
  return value ? static_cast<HBA_INT64>(*value) : -1;
}

std::uint64_t WwnValue(const HBA_WWN& wwn) {
  std::uint64_t ull = 0;
  for (HBA_UINT8 b : wwn.wwn) ull = (ull << 8) | b;
  return ull;
}

// Fills from the last byte back, so the most significant byte lands in wwn[0], the order WwnValue
// reads.
HBA_WWN WwnFromValue(std::uint64_t ullValue) {
  HBA_WWN wwn{};
  for (int i = 7; i >= 0; --i, ullValue >>= 8) wwn.wwn[i] = static_cast<HBA_UINT8>(ullValue & 0xFF);
  return wwn;
}

bool WwnEqual(const HBA_WWN& a, const HBA_WWN& b) { return std::memcmp(a.wwn, b.wwn, sizeof a.wwn) == 0; }
bool WwnIsZero(const HBA_WWN& wwn) { return WwnValue(wwn) == 0; }

// Each 16-bit piece of the number, lowest first, is stored high byte first: LUN 1 gives bytes 00
// 01 00 00 00 00 00 00. The memcpy keeps that memory order whatever the host's endianness.
HBA_UINT64 FcpLunOf(std::uint64_t ullLinuxLun) {
  std::uint8_t ab[8] = {};
  for (size_t i = 0; i < sizeof ab; i += 2) {
    ab[i] = static_cast<std::uint8_t>((ullLinuxLun >> 8) & 0xFF);
    ab[i + 1] = static_cast<std::uint8_t>(ullLinuxLun & 0xFF);
    ullLinuxLun >>= 16;
  }
  HBA_UINT64 ull = 0;
  std::memcpy(&ull, ab, sizeof ull);
  return ull;
}

std::uint64_t LinuxLunOf(HBA_UINT64 ullFcpLun) {
  std::uint8_t ab[8];
  std::memcpy(ab, &ullFcpLun, sizeof ab);
  std::uint64_t ull = 0;
  for (size_t i = 0; i < sizeof ab; i += 2) {
    // With i stepping by 2, the shift i * 8 puts the pieces at bits 0, 16, 32 and 48.
    ull |= static_cast<std::uint64_t>((ab[i] << 8) | ab[i + 1]) << (i * 8);
  }
  return ull;
}

}  // namespace kavel::linuxlib
