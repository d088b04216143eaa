// The DCB service's view of the simulated machine: what it answers for each
// adapter, read from the "dcb" sections of the shared topology file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "linux/kaveldcbd/DcbAnswerSource.h"

namespace kaveldcb {

// How one query is answered.
struct QueryBehaviour {
  std::int32_t nAnswer = 0;  // the status returned; negative = failure
  bool bHang = false;        // never reply (the caller's timeout must end the wait)
};

struct AdapterAnswers {
  QueryBehaviour config;
  bool bDcbEnabled = false;
  QueryBehaviour app;
  std::uint8_t bFcoePriorityMap = 0;
  QueryBehaviour pfc;
  std::array<std::uint32_t, 8> dwPfcWords{};
  // How many words the PFC reply carries: the first of dwPfcWords, then
  // zeros. Anything but 8 is a malformed reply a client must refuse.
  std::size_t nPfcReplyWords = 8;
};

// Adapters are keyed by their "name". An adapter without a "dcb" section is
// known and answers DCB disabled; unknown keys are ignored everywhere.
class DcbTopology final : public DcbAnswerSource {
 public:
  // false with a reason when the file cannot be read or a "dcb" section
  // holds a value of the wrong type or range.
  bool Load(const std::string& strPath, std::string& strError);
  // nullptr when no adapter has that name.
  const AdapterAnswers* Find(const std::string& strAdapter) const;

  std::optional<DcbConfigAnswer> GetDcbConfig(const std::string& strAdapter) override;
  std::optional<DcbAppAnswer> GetAppOperState(const std::string& strAdapter, bool bFlag) override;
  std::optional<DcbPfcAnswer> GetPfcState(const std::string& strAdapter) override;

 private:
  std::map<std::string, AdapterAnswers> m_mapAdapters;
};

}  // namespace kaveldcb
