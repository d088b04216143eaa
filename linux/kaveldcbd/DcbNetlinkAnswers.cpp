/*
 * Answers questions about a device's DCB settings by exchanging RTM_GETDCB messages over the
 * transport. Each public getter starts with ReadIeee, which collects the IEEE values and also
 * settles which form the device speaks; only the CEE form needs further requests. Ask builds and
 * checks the messages, and AskNested wraps one nest around what it sends and unwraps the reply's.
 * Errors travel up as negative errnos, and the getters turn them into an unknown adapter, a
 * switched-off answer or a failure. The last logged reasons are the one thing remembered between
 * calls.
 */
#include "linux/kaveldcbd/DcbNetlinkAnswers.h"

#include <libmnl/libmnl.h>
#include <linux/dcbnl.h>
#include <linux/if.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace kaveldcb {
namespace {

// Room for the headers, a device name below IFNAMSIZ and one small nest. The mnl put calls used
// here do not check the space left, so a builder that adds more needs a larger value.
constexpr std::size_t kRequestBytes = 512;
constexpr int kCeePfcFull = 1;  // PFC on for both directions

struct ParseTarget {
  std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>>* pAttributes;
};

int CollectAttribute(const nlattr* pAttr, void* pData) {
  auto* pTarget = static_cast<ParseTarget*>(pData);
  const auto* pPayload = static_cast<const std::uint8_t*>(mnl_attr_get_payload(pAttr));
  // mnl_attr_get_type strips the nested and byte-order flags, so Find can compare plain type
  // numbers. The payload is copied because the list outlives the reply buffer in Ask.
  pTarget->pAttributes->emplace_back(mnl_attr_get_type(pAttr),
                                     std::vector<std::uint8_t>(pPayload, pPayload + mnl_attr_get_payload_len(pAttr)));
  return MNL_CB_OK;
}

// The attributes inside a payload (a nested attribute's or a message's).
bool ParseAttributes(const std::vector<std::uint8_t>& vecPayload, std::size_t nOffset,
                     std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>>& attributes) {
  attributes.clear();
  // The subtraction below is unsigned and would wrap for a payload shorter than the offset.
  if (vecPayload.size() < nOffset) return false;
  ParseTarget target{&attributes};
  return mnl_attr_parse_payload(vecPayload.data() + nOffset, vecPayload.size() - nOffset, CollectAttribute, &target) >=
         MNL_CB_STOP;
}

// Returns the first match, as a pointer into the list, so the list must outlive it unchanged. A
// repeated type, as in the APP table, has to be walked instead.
template <typename List>
const std::vector<std::uint8_t>* Find(const List& attributes, std::uint16_t wType) {
  for (const auto& [wFound, vecPayload] : attributes) {
    if (wFound == wType) return &vecPayload;
  }
  return nullptr;
}

// Accepts the result of Find directly, so a missing attribute and an empty one look the same to
// the callers.
std::optional<std::uint8_t> U8(const std::vector<std::uint8_t>* pPayload) {
  if (pPayload == nullptr || pPayload->empty()) return std::nullopt;
  return (*pPayload)[0];
}

std::string Hex(unsigned int uValue) {
  char sz[8];
  std::snprintf(sz, sizeof sz, "0x%02x", uValue);
  return sz;
}

}  // namespace

int DcbNetlinkAnswers::Ask(const std::string& strDevice, std::uint8_t bCommand, const Builder& addAttributes,
                           Attributes& attributes) {
  // No device has a longer name; the kernel would not find it either.
  if (strDevice.empty() || strDevice.size() >= IFNAMSIZ) return -ENODEV;
  std::vector<std::uint8_t> vecRequest(kRequestBytes, 0);
  nlmsghdr* pMsg = mnl_nlmsg_put_header(vecRequest.data());
  pMsg->nlmsg_type = RTM_GETDCB;
  pMsg->nlmsg_flags = NLM_F_REQUEST;
  auto* pDcb = static_cast<dcbmsg*>(mnl_nlmsg_put_extra_header(pMsg, sizeof(dcbmsg)));
  pDcb->dcb_family = AF_UNSPEC;
  pDcb->cmd = bCommand;
  mnl_attr_put_strz(pMsg, DCB_ATTR_IFNAME, strDevice.c_str());
  if (addAttributes) addAttributes(pMsg);
  // Each put call has raised nlmsg_len, so the buffer can be cut to the true length only after the
  // builder has run.
  vecRequest.resize(pMsg->nlmsg_len);

  std::vector<std::uint8_t> vecReply;
  const int r = m_transport.Exchange(vecRequest, vecReply);
  if (r < 0) return r;
  // A reply to this command, in the layout the kernel writes.
  if (vecReply.size() < NLMSG_HDRLEN + sizeof(dcbmsg)) return -EBADMSG;
  const auto* pReply = reinterpret_cast<const nlmsghdr*>(vecReply.data());
  const auto* pReplyDcb = reinterpret_cast<const dcbmsg*>(vecReply.data() + NLMSG_HDRLEN);
  // The length must match the whole buffer, so exactly one message is accepted, and the command
  // must be the one asked for.
  if (pReply->nlmsg_type != RTM_GETDCB || pReply->nlmsg_len != vecReply.size() || pReplyDcb->cmd != bCommand) {
    return -EBADMSG;
  }
  vecReply.resize(pReply->nlmsg_len);
  // The attributes begin after the 16-byte netlink header and the 4-byte dcbmsg, at offset 20.
  return ParseAttributes(vecReply, NLMSG_HDRLEN + MNL_ALIGN(sizeof(dcbmsg)), attributes) ? 0 : -EBADMSG;
}

int DcbNetlinkAnswers::ReadIeee(const std::string& strDevice, IeeeView& view) {
  Attributes top;
  const int r = Ask(strDevice, DCB_CMD_IEEE_GET, nullptr, top);
  if (r < 0) return r;
  Attributes ieee;
  if (const auto* pIeee = Find(top, DCB_ATTR_IEEE); pIeee == nullptr || !ParseAttributes(*pIeee, 0, ieee)) {
    return -EBADMSG;
  }
  // A missing PFC attribute leaves the optional empty, which differs from a present one with all
  // bits 0: the choice of form below and GetPfcState both depend on that. A missing APP table
  // merely leaves the FCoE map at 0.
  if (const auto* pPfc = Find(ieee, DCB_ATTR_IEEE_PFC); pPfc != nullptr) {
    if (pPfc->size() < sizeof(ieee_pfc)) return -EBADMSG;
    view.pfcEnabled = (*pPfc)[offsetof(ieee_pfc, pfc_en)];
  }
  Attributes table;
  if (const auto* pTable = Find(ieee, DCB_ATTR_IEEE_APP_TABLE);
      pTable != nullptr && !ParseAttributes(*pTable, 0, table)) {
    return -EBADMSG;
  }
  for (const auto& [wType, vecApp] : table) {
    if (wType != DCB_ATTR_IEEE_APP || vecApp.size() < sizeof(dcb_app)) continue;
    dcb_app app{};
    // Copied out because a byte payload promises no alignment for the structure.
    std::memcpy(&app, vecApp.data(), sizeof app);
    // The bound on the priority keeps the shift inside the 8-bit map. Entries for priorities 3 and
    // 4 give 0x08 | 0x10 = 0x18.
    if (app.selector == IEEE_8021QAZ_APP_SEL_ETHERTYPE && app.protocol == kFcoeEthertype && app.priority < 8) {
      view.bFcoeMap |= static_cast<std::uint8_t>(1u << app.priority);
    }
  }
  const auto dcbx = U8(Find(top, DCB_ATTR_DCBX));
  // IEEE is tested first, so a mode with both version bits counts as IEEE. A mode with neither
  // keeps the initial Off and gets a reason; the PFC attribute decides only when no mode was
  // reported.
  if (dcbx && (*dcbx & DCB_CAP_DCBX_VER_IEEE) != 0) {
    view.eForm = Form::Ieee;
  } else if (dcbx && (*dcbx & DCB_CAP_DCBX_VER_CEE) != 0) {
    view.eForm = Form::Cee;
  } else if (dcbx) {
    view.strWhyOff = "its DCBX mode " + Hex(*dcbx) + " is neither IEEE nor CEE";
  } else {
    view.eForm = view.pfcEnabled ? Form::Ieee : Form::Cee;
  }
  return 0;
}

int DcbNetlinkAnswers::ReadCeeState(const std::string& strDevice, bool& bEnabled) {
  Attributes top;
  const int r = Ask(strDevice, DCB_CMD_GSTATE, nullptr, top);
  if (r < 0) return r;
  const auto state = U8(Find(top, DCB_ATTR_STATE));
  if (!state) return -EBADMSG;
  bEnabled = *state != 0;
  return 0;
}

int DcbNetlinkAnswers::AskNested(const std::string& strDevice, std::uint8_t bCommand, std::uint16_t wNest,
                                 const Builder& fillNest, Attributes& nested) {
  Attributes top;
  const int r = Ask(
      strDevice, bCommand,
      [&](void* pMsg) {
        // The nest is closed after fillNest because closing writes its final length. Capturing by
        // reference is fine, since Ask runs the builder before it returns.
        auto* pHeader = static_cast<nlmsghdr*>(pMsg);
        nlattr* pNest = mnl_attr_nest_start(pHeader, wNest);
        fillNest(pHeader);
        mnl_attr_nest_end(pHeader, pNest);
      },
      top);
  if (r < 0) return r;
  const auto* pNested = Find(top, wNest);
  return pNested != nullptr && ParseAttributes(*pNested, 0, nested) ? 0 : -EBADMSG;
}

int DcbNetlinkAnswers::ReadCeePfc(const std::string& strDevice, std::vector<std::uint32_t>& vecWords) {
  Attributes cfg;
  const int r = AskNested(
      strDevice, DCB_CMD_PFC_GCFG, DCB_ATTR_PFC_CFG,
      [](void* pMsg) { mnl_attr_put(static_cast<nlmsghdr*>(pMsg), DCB_PFC_UP_ATTR_ALL, 0, nullptr); }, cfg);
  if (r < 0) return r;
  vecWords.assign(8, 0u);
  for (int n = 0; n < 8; ++n) {
    const auto value = U8(Find(cfg, static_cast<std::uint16_t>(DCB_PFC_UP_ATTR_0 + n)));
    // One missing priority fails the whole read, with the words before it already filled in;
    // GetPfcState clears them.
    if (!value) return -EBADMSG;
    vecWords[static_cast<std::size_t>(n)] = *value == kCeePfcFull ? 1u : 0u;
  }
  return 0;
}

int DcbNetlinkAnswers::ReadCeeAppFlags(const std::string& strDevice, std::optional<std::uint8_t>& flags) {
  Attributes features;
  const int r = AskNested(
      strDevice, DCB_CMD_GFEATCFG, DCB_ATTR_FEATCFG,
      [](void* pMsg) { mnl_attr_put(static_cast<nlmsghdr*>(pMsg), DCB_FEATCFG_ATTR_APP, 0, nullptr); }, features);
  if (r < 0) return r;
  // Success with empty flags is possible when the reply lacks the attribute; GetAppOperState then
  // goes on without them.
  flags = U8(Find(features, DCB_FEATCFG_ATTR_APP));
  return 0;
}

int DcbNetlinkAnswers::ReadCeeFcoeMap(const std::string& strDevice, std::uint8_t& bMap) {
  Attributes app;
  const int r = AskNested(
      strDevice, DCB_CMD_GAPP, DCB_ATTR_APP,
      [](void* pMsg) {
        // The id type and the id together select the APP entry, here by ethertype.
        mnl_attr_put_u8(static_cast<nlmsghdr*>(pMsg), DCB_APP_ATTR_IDTYPE, DCB_APP_IDTYPE_ETHTYPE);
        mnl_attr_put_u16(static_cast<nlmsghdr*>(pMsg), DCB_APP_ATTR_ID, kFcoeEthertype);
      },
      app);
  if (r < 0) return r;
  const auto priority = U8(Find(app, DCB_APP_ATTR_PRIORITY));
  if (!priority) return -EBADMSG;
  // Passed on unshifted, since it is a bitmap already: 0x08 means priority 3.
  bMap = *priority;
  return 0;
}

// Compares with the last reason alone, so repeated polling stays quiet while a changed reason is
// logged. The entry remains when DCB comes back on, so the same reason later is not logged again.
void DcbNetlinkAnswers::LogOff(const std::string& strDevice, const std::string& strWhy) {
  auto it = m_mapLogged.find(strDevice);
  if (it != m_mapLogged.end() && it->second == strWhy) return;
  m_mapLogged[strDevice] = strWhy;
  m_log(strDevice + ": DCB is reported as switched off: " + strWhy);
}

std::optional<DcbConfigAnswer> DcbNetlinkAnswers::GetDcbConfig(const std::string& strDevice) {
  IeeeView view;
  int r = ReadIeee(strDevice, view);
  if (r == -ENODEV) return std::nullopt;
  if (r == -EOPNOTSUPP) view.strWhyOff = "its driver has no DCB support";
  // EOPNOTSUPP is a valid "off" answer here, not a failure. r keeps its value, which makes the CEE
  // step below be skipped.
  if (r < 0 && r != -EOPNOTSUPP) return DcbConfigAnswer{r, false, false};
  bool bEnabled = view.eForm == Form::Ieee;
  if (r == 0 && view.eForm == Form::Cee) {
    r = ReadCeeState(strDevice, bEnabled);
    if (r == -ENODEV) return std::nullopt;
    if (r == -EOPNOTSUPP) view.strWhyOff = "its driver reports no DCB state";
    if (r < 0 && r != -EOPNOTSUPP) return DcbConfigAnswer{r, false, false};
  }
  if (!view.strWhyOff.empty()) LogOff(strDevice, view.strWhyOff);
  return DcbConfigAnswer{0, false, view.strWhyOff.empty() && bEnabled};
}

// The flag only matters to a service that keeps the peer's answers apart;
// the kernel gives the operational table either way.
std::optional<DcbAppAnswer> DcbNetlinkAnswers::GetAppOperState(const std::string& strDevice, bool /*bFlag*/) {
  // Positive answers, as opposed to the negative errnos: DCB or the feature is off on this side,
  // or it failed with the peer.
  constexpr std::int32_t kOffLocally = 1;
  constexpr std::int32_t kOffAtPeer = 2;
  IeeeView view;
  int r = ReadIeee(strDevice, view);
  if (r == -ENODEV) return std::nullopt;
  if (r == -EOPNOTSUPP) return DcbAppAnswer{kOffLocally, false, 0};
  if (r < 0) return DcbAppAnswer{r, false, 0};
  if (view.eForm == Form::Off) return DcbAppAnswer{kOffLocally, false, 0};
  if (view.eForm == Form::Ieee) return DcbAppAnswer{0, false, view.bFcoeMap};
  std::optional<std::uint8_t> flags;
  r = ReadCeeAppFlags(strDevice, flags);
  if (r == -ENODEV) return std::nullopt;
  // A driver without feature flags may still have an APP entry, so EOPNOTSUPP does not end the
  // query here.
  if (r < 0 && r != -EOPNOTSUPP) return DcbAppAnswer{r, false, 0};
  // The enable bit is tested before the error bit, so a feature disabled here is reported as local
  // even if an error is flagged as well.
  if (flags && (*flags & DCB_FEATCFG_ENABLE) == 0) return DcbAppAnswer{kOffLocally, false, 0};
  if (flags && (*flags & DCB_FEATCFG_ERROR) != 0) return DcbAppAnswer{kOffAtPeer, false, 0};
  std::uint8_t bMap = 0;
  r = ReadCeeFcoeMap(strDevice, bMap);
  if (r == -ENODEV) return std::nullopt;
  if (r < 0) return DcbAppAnswer{r, false, 0};
  return DcbAppAnswer{0, false, bMap};
}

std::optional<DcbPfcAnswer> DcbNetlinkAnswers::GetPfcState(const std::string& strDevice) {
  constexpr std::int32_t kUnknown = 2;
  IeeeView view;
  int r = ReadIeee(strDevice, view);
  if (r == -ENODEV) return std::nullopt;
  DcbPfcAnswer answer;
  if (r == -EOPNOTSUPP || (r == 0 && view.eForm == Form::Off)) return answer;  // off: every word 0
  if (r < 0) {
    answer.nAnswer = r;
    return answer;
  }
  if (view.eForm == Form::Ieee) {
    // IEEE mode without a PFC configuration is answered as unknown, not as eight priorities
    // switched off.
    if (!view.pfcEnabled) {
      answer.nAnswer = kUnknown;
      return answer;
    }
    // Bit n becomes word n: enable bits 0x18 set words 3 and 4 to 1 and leave the others 0.
    for (std::size_t n = 0; n < 8; ++n) answer.vecPfcWords[n] = (*view.pfcEnabled >> n) & 1u;
    return answer;
  }
  r = ReadCeePfc(strDevice, answer.vecPfcWords);
  if (r == -ENODEV) return std::nullopt;
  if (r == -EOPNOTSUPP) r = kUnknown;
  // Comes after the mapping to kUnknown so that any answer other than 0 carries zeros, never words
  // from a read that stopped halfway.
  if (r != 0) answer.vecPfcWords.assign(8, 0u);
  answer.nAnswer = r;
  return answer;
}

}  // namespace kaveldcb
