// What a DCB service answers for one adapter, and the source of those
// answers behind the service's bus object. The testbed takes them from a
// topology file, the Linux edition from the kernel's DCB netlink interface;
// both serve them through the same DcbServer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kaveldcb {

// The status every reply starts with: negative = failure, 0 = the rest of
// the reply is valid, other positive values are answers of their own.
struct DcbConfigAnswer {
  std::int32_t nAnswer = 0;
  bool bHang = false;  // never reply (only the testbed asks for this)
  bool bDcbEnabled = false;
};

struct DcbAppAnswer {
  std::int32_t nAnswer = 0;
  bool bHang = false;
  std::uint8_t bFcoePriorityMap = 0;  // bit n: FCoE is mapped to user priority n
};

struct DcbPfcAnswer {
  std::int32_t nAnswer = 0;
  bool bHang = false;
  std::vector<std::uint32_t> vecPfcWords = std::vector<std::uint32_t>(8, 0u);  // 1: PFC on for priority n
};

// Every call runs on the thread of the service's event loop. An empty
// optional means the adapter is unknown, which the object replies as the
// UnknownAdapter error.
class DcbAnswerSource {
 public:
  virtual ~DcbAnswerSource() = default;
  virtual std::optional<DcbConfigAnswer> GetDcbConfig(const std::string& strAdapter) = 0;
  virtual std::optional<DcbAppAnswer> GetAppOperState(const std::string& strAdapter, bool bFlag) = 0;
  virtual std::optional<DcbPfcAnswer> GetPfcState(const std::string& strAdapter) = 0;
};

}  // namespace kaveldcb
