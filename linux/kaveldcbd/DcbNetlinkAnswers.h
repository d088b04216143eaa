// The DCB service's answers for a network device, read from the kernel's DCB
// netlink interface (RTM_GETDCB) at every call.
//
// The device speaks one of two forms. IEEE 802.1Qaz: the DCBX mode has the
// IEEE bit, or the driver reports no mode but an IEEE PFC configuration;
// DCB counts as on, PFC is the IEEE PFC enable bits, FCoE's priorities are
// the APP table's entries for ethertype 0x8906. CEE: the DCBX mode has the
// CEE bit, or the driver reports neither a mode nor an IEEE PFC
// configuration; DCB on/off is the CEE state, PFC the per-priority CEE
// configuration (only "on in both directions" counts as on), FCoE's
// priorities the CEE APP entry for ethertype 0x8906, which is a bitmap of
// user priorities, and the APP feature flags tell whether the feature is
// off here or failed with the peer.
//
// A device whose driver has no DCB support (the kernel answers EOPNOTSUPP),
// or whose DCBX mode is neither form, answers as DCB switched off, and the
// reason is logged once per device and reason. A device the kernel does not
// know (ENODEV, a name no device can have) is an unknown adapter. Any other
// failure is the negative errno as the answer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "linux/kaveldcbd/DcbAnswerSource.h"
#include "linux/kaveldcbd/DcbTransport.h"

namespace kaveldcb {

class DcbNetlinkAnswers final : public DcbAnswerSource {
 public:
  using LogSink = std::function<void(const std::string&)>;

  // The transport and the sink outlive this object.
  DcbNetlinkAnswers(DcbTransport& transport, LogSink log) : m_transport(transport), m_log(std::move(log)) {}

  std::optional<DcbConfigAnswer> GetDcbConfig(const std::string& strDevice) override;
  std::optional<DcbAppAnswer> GetAppOperState(const std::string& strDevice, bool bFlag) override;
  std::optional<DcbPfcAnswer> GetPfcState(const std::string& strDevice) override;

  static constexpr std::uint16_t kFcoeEthertype = 0x8906;

 private:
  enum class Form { Off, Ieee, Cee };

  // What the IEEE request tells about a device.
  struct IeeeView {
    Form eForm = Form::Off;
    std::string strWhyOff;
    std::optional<std::uint8_t> pfcEnabled;  // the IEEE PFC enable bits
    std::uint8_t bFcoeMap = 0;               // priorities of FCoE's APP entries
  };

  // Netlink attributes in their order: type (without the flag bits) and
  // payload. A list, since the APP table repeats one type.
  using Attributes = std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>>;
  // Adds attributes to the request being built (a struct nlmsghdr*).
  using Builder = std::function<void(void*)>;

  // 0 with the reply's attributes parsed into view; a negative errno.
  int ReadIeee(const std::string& strDevice, IeeeView& view);
  // The CEE state, PFC configuration, APP feature flags and APP entry.
  int ReadCeeState(const std::string& strDevice, bool& bEnabled);
  int ReadCeePfc(const std::string& strDevice, std::vector<std::uint32_t>& vecWords);
  int ReadCeeAppFlags(const std::string& strDevice, std::optional<std::uint8_t>& flags);
  int ReadCeeFcoeMap(const std::string& strDevice, std::uint8_t& bMap);
  // One request with the device name and what addAttributes adds; 0 with
  // the reply's top-level attributes, or a negative errno.
  int Ask(const std::string& strDevice, std::uint8_t bCommand, const Builder& addAttributes, Attributes& attributes);
  // A request whose one further attribute is the nest wNest, filled by
  // fillNest; the reply's nest of the same type, parsed.
  int AskNested(const std::string& strDevice, std::uint8_t bCommand, std::uint16_t wNest, const Builder& fillNest,
                Attributes& nested);
  void LogOff(const std::string& strDevice, const std::string& strWhy);

  DcbTransport& m_transport;
  LogSink m_log;
  std::map<std::string, std::string> m_mapLogged;  // device -> the reason last logged
};

}  // namespace kaveldcb
