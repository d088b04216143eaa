// The Linux DCB service's answers. A kernel stand-in answers the DCB
// netlink requests with messages in the kernel's layout and checks the
// requests as the kernel does (a device name, the nested attributes each
// command needs); no test machine has a DCB-capable device, so this is the
// only way to see IEEE and CEE answers. The real netlink path runs in a
// network namespace of its own on devices without DCB support.
#include <gtest/gtest.h>
#include <libmnl/libmnl.h>
#include <linux/dcbnl.h>
#include <linux/rtnetlink.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "linux/kaveldcbd/DcbNetlinkAnswers.h"
#include "linux/kaveldcbd/MnlDcbTransport.h"

// The cases name only the driver operations they set (designated
// initializers); GCC 12 warns about every member left to its default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using kaveldcb::DcbNetlinkAnswers;
using Words = std::vector<std::uint32_t>;

// What a driver offers through its DCB operations; an empty optional is an
// operation the driver does not have.
struct FakeDevice {
  bool bDcbOps = true;
  // When this is empty, FillIeee leaves DCB_ATTR_DCBX out of its reply, so the answers have to be
  // worked out from what else the device reports.
  std::optional<std::uint8_t> dcbx;
  // A bitmap with bit n for priority n: 0x08 is priority 3 and 0x10 is priority 4.
  std::optional<std::uint8_t> ieeePfcEnabled;
  std::vector<dcb_app> vecIeeeApps;
  // An empty value makes DCB_CMD_GSTATE fail with -EOPNOTSUPP, which is not the same as a state of
  // 0 (DCB present but off).
  std::optional<std::uint8_t> ceeState;
  // One value per priority, indexed by the priority, unlike the single bitmap of the IEEE form.
  std::optional<std::array<std::uint8_t, 8>> ceePfc;
  // When empty, DCB_CMD_GFEATCFG is refused. The cases still expect an application answer of 0
  // then, so a driver without this operation does not count as having the feature off.
  std::optional<std::uint8_t> ceeAppFlags;
  std::uint8_t bCeeFcoeUp = 0;  // the kernel's answer for an APP entry it does not have is 0
};

using Attrs = std::map<std::uint16_t, const nlattr*>;

// libmnl calls this once per attribute. The map keeps pointers into the message itself, so it is
// valid only as long as the message buffer, and a repeated type keeps only its last attribute.
int Collect(const nlattr* pAttr, void* pData) {
  (*static_cast<Attrs*>(pData))[mnl_attr_get_type(pAttr)] = pAttr;
  return MNL_CB_OK;
}

// A null attribute gives an empty map, so a caller can treat a missing nest and a nest without the
// wanted members in the same way.
Attrs Nested(const nlattr* pAttr) {
  Attrs attrs;
  if (pAttr != nullptr) mnl_attr_parse_nested(pAttr, Collect, &attrs);
  return attrs;
}

// The kernel's side of RTM_GETDCB for a table of devices.
class FakeKernel final : public kaveldcb::DcbTransport {
 public:
  // Keyed by the device name that the request carries in DCB_ATTR_IFNAME.
  std::map<std::string, FakeDevice> mapDevices;
  // A negative errno value. Exchange returns it before it looks at the request, so no device or
  // command matters while it is set.
  int nTransportError = 0;               // the socket fails with this
  // Only the command in the reply's header changes. The attributes are still those of the command
  // that was asked, so the header alone makes the reply wrong.
  std::optional<std::uint8_t> replyCmd;  // a reply for another command
  std::vector<std::uint8_t> vecCommands;

  // Checks the request, finds the device, then has Fill build the reply in m_buffer and copies it
  // out. Failures are returned as negative errno values, and vecReply is then left as it was.
  int Exchange(std::vector<std::uint8_t>& vecRequest, std::vector<std::uint8_t>& vecReply) override {
    if (nTransportError != 0) return nTransportError;
    const auto* pRequest = reinterpret_cast<const nlmsghdr*>(vecRequest.data());
    // The length in the header must equal the bytes handed over, so a request with a length never
    // finished or with stray bytes at its end is refused.
    if (pRequest->nlmsg_type != RTM_GETDCB || (pRequest->nlmsg_flags & NLM_F_REQUEST) == 0 ||
        pRequest->nlmsg_len != vecRequest.size()) {
      return -EINVAL;
    }
    const auto* pDcb = static_cast<const dcbmsg*>(mnl_nlmsg_get_payload(pRequest));
    vecCommands.push_back(pDcb->cmd);
    Attrs attrs;
    // Attributes start after the fixed dcbmsg that follows the netlink header, hence the offset.
    mnl_attr_parse(pRequest, sizeof(dcbmsg), Collect, &attrs);
    if (attrs.count(DCB_ATTR_IFNAME) == 0) return -EINVAL;
    auto it = mapDevices.find(mnl_attr_get_str(attrs[DCB_ATTR_IFNAME]));
    // An absent device and a device without DCB operations need different errors: the first must
    // end as an empty optional, the second as an answer of "off".
    if (it == mapDevices.end()) return -ENODEV;
    if (!it->second.bDcbOps) return -EOPNOTSUPP;
    // The buffer is reused by every exchange, so it is cleared to keep bytes of an earlier, longer
    // reply out of this one.
    m_buffer.fill(0);
    nlmsghdr* pReply = mnl_nlmsg_put_header(m_buffer.data());
    pReply->nlmsg_type = RTM_GETDCB;
    // A netlink reply carries the sequence number of its request, which is how a reader matches
    // the two.
    pReply->nlmsg_seq = pRequest->nlmsg_seq;
    auto* pReplyDcb = static_cast<dcbmsg*>(mnl_nlmsg_put_extra_header(pReply, sizeof(dcbmsg)));
    pReplyDcb->dcb_family = AF_UNSPEC;
    pReplyDcb->cmd = replyCmd.value_or(pDcb->cmd);
    // Fill receives the real command, not replyCmd. It appends through pReply, and each attribute
    // added raises nlmsg_len.
    const int r = Fill(pDcb->cmd, it->second, attrs, pReply);
    if (r < 0) return r;
    // Only the nlmsg_len bytes in use are copied, not the whole buffer. The caller gets its own
    // copy, so the next exchange may overwrite m_buffer.
    vecReply.assign(m_buffer.data(), m_buffer.data() + pReply->nlmsg_len);
    return 0;
  }

 private:
  // Returns 0 once the attributes are in place or a negative errno for a refusal. A message half
  // built at that point does no harm, because Exchange drops it.
  static int Fill(std::uint8_t bCmd, const FakeDevice& dev, Attrs& attrs, nlmsghdr* pReply) {
    switch (bCmd) {
      case DCB_CMD_IEEE_GET:
        return FillIeee(dev, pReply);
      case DCB_CMD_GSTATE:
        if (!dev.ceeState) return -EOPNOTSUPP;
        mnl_attr_put_u8(pReply, DCB_ATTR_STATE, *dev.ceeState);
        return 0;
      case DCB_CMD_PFC_GCFG:
        return FillCeePfc(dev, attrs, pReply);
      case DCB_CMD_GFEATCFG: {
        if (!dev.ceeAppFlags) return -EOPNOTSUPP;
        // A request that does not name the features it wants is malformed, which is reported apart
        // from a driver that lacks the operation.
        if (attrs.count(DCB_ATTR_FEATCFG) == 0) return -EINVAL;
        const Attrs asked = Nested(attrs[DCB_ATTR_FEATCFG]);
        nlattr* pNest = mnl_attr_nest_start(pReply, DCB_ATTR_FEATCFG);
        // The flags are given only when the request asks for APP or for everything. Otherwise the
        // nest goes back empty, so a request for the wrong feature shows up as a missing answer.
        if (asked.count(DCB_FEATCFG_ATTR_APP) != 0 || asked.count(DCB_FEATCFG_ATTR_ALL) != 0) {
          mnl_attr_put_u8(pReply, DCB_FEATCFG_ATTR_APP, *dev.ceeAppFlags);
        }
        mnl_attr_nest_end(pReply, pNest);
        return 0;
      }
      case DCB_CMD_GAPP: {
        // A request without the APP nest becomes an empty map here and fails the next check, the
        // same as a nest lacking its type or ID.
        const Attrs app = Nested(attrs.count(DCB_ATTR_APP) != 0 ? attrs[DCB_ATTR_APP] : nullptr);
        if (app.count(DCB_APP_ATTR_IDTYPE) == 0 || app.count(DCB_APP_ATTR_ID) == 0) return -EINVAL;
        const std::uint8_t bType = mnl_attr_get_u8(app.at(DCB_APP_ATTR_IDTYPE));
        const std::uint16_t wId = mnl_attr_get_u16(app.at(DCB_APP_ATTR_ID));
        nlattr* pNest = mnl_attr_nest_start(pReply, DCB_ATTR_APP);
        mnl_attr_put_u8(pReply, DCB_APP_ATTR_IDTYPE, bType);
        mnl_attr_put_u16(pReply, DCB_APP_ATTR_ID, wId);
        // The priority is a bitmap in this form, so 0x08 means priority 3. Only the FCoE EtherType
        // 0x8906 has an entry; any other ID still succeeds, with a bitmap of 0.
        mnl_attr_put_u8(pReply, DCB_APP_ATTR_PRIORITY,
                        bType == DCB_APP_IDTYPE_ETHTYPE && wId == 0x8906 ? dev.bCeeFcoeUp : 0);
        mnl_attr_nest_end(pReply, pNest);
        return 0;
      }
      default:
        return -EOPNOTSUPP;
    }
  }

  // As the kernel fills it: the name, the IEEE nest (PFC only when the
  // driver has it, the APP table always), then the DCBX mode when known.
  static int FillIeee(const FakeDevice& dev, nlmsghdr* pReply) {
    // The name is deliberately not that of the device asked for, so an answer that relied on it
    // would fail the cases.
    mnl_attr_put_strz(pReply, DCB_ATTR_IFNAME, "ignored");
    nlattr* pIeee = mnl_attr_nest_start(pReply, DCB_ATTR_IEEE);
    if (dev.ieeePfcEnabled) {
      ieee_pfc pfc{};
      pfc.pfc_cap = 8;
      pfc.pfc_en = *dev.ieeePfcEnabled;
      mnl_attr_put(pReply, DCB_ATTR_IEEE_PFC, sizeof pfc, &pfc);
    }
    // All entries share the type DCB_ATTR_IEEE_APP, so a reader has to walk the table; a map by
    // type, such as Collect builds, would keep only the last one.
    nlattr* pTable = mnl_attr_nest_start(pReply, DCB_ATTR_IEEE_APP_TABLE);
    for (const dcb_app& app : dev.vecIeeeApps) mnl_attr_put(pReply, DCB_ATTR_IEEE_APP, sizeof app, &app);
    mnl_attr_nest_end(pReply, pTable);
    mnl_attr_nest_end(pReply, pIeee);
    // The mode sits beside the IEEE nest, not inside it.
    if (dev.dcbx) mnl_attr_put_u8(pReply, DCB_ATTR_DCBX, *dev.dcbx);
    return 0;
  }

  // The request is checked before the driver: without the PFC nest the error is -EINVAL even for a
  // device that has no PFC operation.
  static int FillCeePfc(const FakeDevice& dev, Attrs& attrs, nlmsghdr* pReply) {
    if (attrs.count(DCB_ATTR_PFC_CFG) == 0) return -EINVAL;
    if (!dev.ceePfc) return -EOPNOTSUPP;
    const Attrs asked = Nested(attrs[DCB_ATTR_PFC_CFG]);
    const bool bAll = asked.count(DCB_PFC_UP_ATTR_ALL) != 0;
    nlattr* pNest = mnl_attr_nest_start(pReply, DCB_ATTR_PFC_CFG);
    // The attribute types for the eight priorities follow one another, so priority 3 is
    // DCB_PFC_UP_ATTR_0 + 3. Priorities not asked for are left out unless the request has
    // DCB_PFC_UP_ATTR_ALL.
    for (int n = 0; n < 8; ++n) {
      const auto wType = static_cast<std::uint16_t>(DCB_PFC_UP_ATTR_0 + n);
      if (bAll || asked.count(wType) != 0) mnl_attr_put_u8(pReply, wType, (*dev.ceePfc)[static_cast<size_t>(n)]);
    }
    mnl_attr_nest_end(pReply, pNest);
    return 0;
  }

  // Replies are built in place here. The put calls used do not check for room, so the size has to
  // cover the largest device in the tests; one APP entry takes 8 bytes, 4 of header and 4 of
  // dcb_app.
  std::array<std::uint8_t, 4096> m_buffer{};
};

// Both modes have the host bit, so what tells them apart is the version bit alone. The host bit
// without either version bit is the "neither form" case below.
constexpr std::uint8_t kIeeeMode = DCB_CAP_DCBX_HOST | DCB_CAP_DCBX_VER_IEEE;
constexpr std::uint8_t kCeeMode = DCB_CAP_DCBX_HOST | DCB_CAP_DCBX_VER_CEE;
// The middle field is a priority number here, whereas bCeeFcoeUp is a bitmap. Both forms must end
// in the same map: number 3 becomes 1 << 3 = 0x08.
constexpr dcb_app kFcoeOn3{IEEE_8021QAZ_APP_SEL_ETHERTYPE, 3, 0x8906};
constexpr dcb_app kFcoeOn5{IEEE_8021QAZ_APP_SEL_ETHERTYPE, 5, 0x8906};
// Same selector and priority as kFcoeOn3, so only the protocol number keeps it from being taken
// for FCoE.
constexpr dcb_app kFipOn3{IEEE_8021QAZ_APP_SEL_ETHERTYPE, 3, 0x8914};
constexpr dcb_app kIscsiOn4{IEEE_8021QAZ_APP_SEL_STREAM, 4, 3260};
constexpr std::array<std::uint8_t, 8> kCeePfcOn3{0, 0, 0, 1, 0, 0, 0, 0};
// Priority 3 has the value for sending only and priority 7 the value for both directions. Only 7
// is expected to be reported as on.
constexpr std::array<std::uint8_t, 8> kCeePfcTxOnlyOn3{0, 0, 0, 2, 0, 0, 0, 1};

// Builds the eight words of a PFC answer, one per priority: {3} gives 0 0 0 1 0 0 0 0. The
// priorities must be 0 to 7, as they index the vector directly.
Words PfcOn(std::initializer_list<int> priorities) {
  Words words(8, 0u);
  for (int n : priorities) words[static_cast<size_t>(n)] = 1;
  return words;
}

// What the three queries should give for one device. An answer of 0 means the values are usable.
// In the cases below, nApp is 1 for a feature that is off and 2 for one in error, and nPfc is 2
// when the driver has no PFC to report; the map or words are then all zero.
struct Expected {
  std::int32_t nConfig;
  bool bEnabled;
  std::int32_t nApp;
  std::uint8_t bMap;
  std::int32_t nPfc;
  Words words;
};

struct Case {
  const char* pszName;
  FakeDevice device;
  Expected expected;
};

// GoogleTest finds this by its name and prints the case's title with a failure instead of the raw
// bytes of the struct.
void PrintTo(const Case& c, std::ostream* pOut) { *pOut << c.pszName; }

class DcbNetlinkAnswersTest : public testing::TestWithParam<Case> {};

// One object answers all three queries for a device. None of the cases is "reported as switched
// off" for want of support, so nothing may be logged, not even for the CEE device whose state is
// 0.
TEST_P(DcbNetlinkAnswersTest, AnswersFromTheKernelsReplies) {
  const Case& c = GetParam();
  FakeKernel kernel;
  kernel.mapDevices["eth0"] = c.device;
  std::vector<std::string> vecLog;
  DcbNetlinkAnswers answers(kernel, [&](const std::string& str) { vecLog.push_back(str); });
  const auto config = answers.GetDcbConfig("eth0");
  const auto app = answers.GetAppOperState("eth0", false);
  const auto pfc = answers.GetPfcState("eth0");
  // The optionals are dereferenced below, so the test has to stop here if one is empty.
  ASSERT_TRUE(config && app && pfc);
  EXPECT_EQ(config->nAnswer, c.expected.nConfig);
  EXPECT_EQ(config->bDcbEnabled, c.expected.bEnabled);
  EXPECT_EQ(app->nAnswer, c.expected.nApp);
  EXPECT_EQ(app->bFcoePriorityMap, c.expected.bMap);
  EXPECT_EQ(pfc->nAnswer, c.expected.nPfc);
  EXPECT_EQ(pfc->vecPfcWords, c.expected.words);
  // The message is evaluated only when the check fails, and then the log has a first line to show.
  EXPECT_TRUE(vecLog.empty()) << vecLog.front();
}

// The FCoE map does not depend on PFC: with FCoE on 3 and PFC bitmap 0x10, the map is 0x08 and the
// words have only priority 4 set. Several entries are joined, so priorities 5 and 3 give 0x20 |
// 0x08 = 0x28. Without a DCBX mode, IEEE PFC in the reply is enough for the IEEE reading; without
// that too, the CEE commands are expected. An IEEE mode without IEEE PFC stays IEEE and gives PFC
// answer 2.
INSTANTIATE_TEST_SUITE_P(
    , DcbNetlinkAnswersTest,
    testing::Values(Case{"IEEE, FCoE on 3, PFC on for 3",
                         {.dcbx = kIeeeMode, .ieeePfcEnabled = 0x08, .vecIeeeApps = {kIscsiOn4, kFcoeOn3}},
                         {0, true, 0, 0x08, 0, PfcOn({3})}},
                    Case{"IEEE, FCoE on 3, PFC on for 4 only",
                         {.dcbx = kIeeeMode, .ieeePfcEnabled = 0x10, .vecIeeeApps = {kFcoeOn3}},
                         {0, true, 0, 0x08, 0, PfcOn({4})}},
                    Case{"IEEE, FCoE on 3 and 5",
                         {.dcbx = kIeeeMode, .ieeePfcEnabled = 0x20, .vecIeeeApps = {kFcoeOn5, kFcoeOn3}},
                         {0, true, 0, 0x28, 0, PfcOn({5})}},
                    Case{"IEEE, no APP entry for FCoE (FIP and iSCSI only)",
                         {.dcbx = kIeeeMode, .ieeePfcEnabled = 0x08, .vecIeeeApps = {kFipOn3, kIscsiOn4}},
                         {0, true, 0, 0, 0, PfcOn({3})}},
                    Case{"IEEE PFC without a DCBX mode",
                         {.ieeePfcEnabled = 0x08, .vecIeeeApps = {kFcoeOn3}},
                         {0, true, 0, 0x08, 0, PfcOn({3})}},
                    Case{"IEEE mode, driver without IEEE PFC",
                         {.dcbx = kIeeeMode, .vecIeeeApps = {kFcoeOn3}},
                         {0, true, 0, 0x08, 2, Words(8, 0u)}},
                    Case{"CEE only, FCoE on 3, PFC on for 3",
                         {.ceeState = 1, .ceePfc = kCeePfcOn3, .ceeAppFlags = DCB_FEATCFG_ENABLE, .bCeeFcoeUp = 0x08},
                         {0, true, 0, 0x08, 0, PfcOn({3})}},
                    Case{"CEE mode, PFC of 3 sending only",
                         {.dcbx = kCeeMode, .ceeState = 1, .ceePfc = kCeePfcTxOnlyOn3, .bCeeFcoeUp = 0x08},
                         {0, true, 0, 0x08, 0, PfcOn({7})}},
                    Case{"CEE, no APP entry",
                         {.dcbx = kCeeMode, .ceeState = 1, .ceePfc = kCeePfcOn3},
                         {0, true, 0, 0, 0, PfcOn({3})}},
                    Case{"CEE, DCB off",
                         {.dcbx = kCeeMode, .ceeState = 0, .ceePfc = kCeePfcOn3, .bCeeFcoeUp = 0x08},
                         {0, false, 0, 0x08, 0, PfcOn({3})}},
                    Case{"CEE, APP feature off here",
                         {.dcbx = kCeeMode, .ceeState = 1, .ceePfc = kCeePfcOn3, .ceeAppFlags = DCB_FEATCFG_ADVERTISE},
                         {0, true, 1, 0, 0, PfcOn({3})}},
                    Case{"CEE, APP feature failed with the peer",
                         {.dcbx = kCeeMode,
                          .ceeState = 1,
                          .ceePfc = kCeePfcOn3,
                          .ceeAppFlags = DCB_FEATCFG_ENABLE | DCB_FEATCFG_ERROR,
                          .bCeeFcoeUp = 0x08},
                         {0, true, 2, 0, 0, PfcOn({3})}},
                    Case{"CEE, driver without PFC configuration",
                         {.dcbx = kCeeMode, .ceeState = 1},
                         {0, true, 0, 0, 2, Words(8, 0u)}}));

// Being switched off is a successful answer (0 with bDcbEnabled false), not an error, so the log
// line is the only place where the reason shows.
TEST(DcbNetlinkAnswers, DeviceWithoutDcbSupportAnswersOffAndSaysWhyOnce) {
  struct OffCase {
    const char* pszName;
    FakeDevice device;
    const char* pszWhy;
  };
  // The second device has IEEE PFC data as well, which must not count: a DCBX mode that is present
  // decides over the data.
  const OffCase cases[] = {
      {"driver without DCB operations",
       {.bDcbOps = false},
       "eth0: DCB is reported as switched off: its driver has no DCB support"},
      {"DCBX mode of neither form",
       {.dcbx = DCB_CAP_DCBX_HOST, .ieeePfcEnabled = 0x08},
       "eth0: DCB is reported as switched off: its DCBX mode 0x01 is neither IEEE nor CEE"},
      {"CEE without a state",
       {.ceePfc = kCeePfcOn3},
       "eth0: DCB is reported as switched off: its driver reports no DCB state"},
  };
  for (const OffCase& c : cases) {
    SCOPED_TRACE(c.pszName);
    FakeKernel kernel;
    kernel.mapDevices["eth0"] = c.device;
    std::vector<std::string> vecLog;
    DcbNetlinkAnswers answers(kernel, [&](const std::string& str) { vecLog.push_back(str); });
    // The second round gives the same answer but must not add a second log line.
    for (int n = 0; n < 2; ++n) {
      const auto config = answers.GetDcbConfig("eth0");
      ASSERT_TRUE(config);
      EXPECT_EQ(config->nAnswer, 0);
      EXPECT_FALSE(config->bDcbEnabled);
    }
    EXPECT_EQ(vecLog, std::vector<std::string>{c.pszWhy});
    // A device without any DCB operations also has fixed answers for the other queries: the
    // application feature is off (1), and PFC is answered (0) with no priority on.
    if (!c.device.bDcbOps) {
      EXPECT_EQ(answers.GetAppOperState("eth0", false)->nAnswer, 1);
      const auto pfc = answers.GetPfcState("eth0");
      EXPECT_EQ(pfc->nAnswer, 0);
      EXPECT_EQ(pfc->vecPfcWords, Words(8, 0u));
    }
  }
}

// Two kinds of failure are kept apart: a device that does not exist gives an empty optional, while
// any other failure gives a filled one whose nAnswer is the negative errno. That is why the later
// checks may dereference without testing.
TEST(DcbNetlinkAnswers, UnknownDeviceIsAnErrorAndFailuresAreNegativeAnswers) {
  FakeKernel kernel;
  kernel.mapDevices["eth0"] = {.dcbx = kIeeeMode, .ieeePfcEnabled = 0x08};
  std::vector<std::string> vecLog;
  DcbNetlinkAnswers answers(kernel, [&](const std::string& str) { vecLog.push_back(str); });
  // None of these names is in the table. The last has 30 characters, more than the 15 that Linux
  // allows for an interface name.
  for (const char* psz : {"eth9", "", "a-name-too-long-for-any-device"}) {
    SCOPED_TRACE(psz);
    EXPECT_FALSE(answers.GetDcbConfig(psz));
    EXPECT_FALSE(answers.GetAppOperState(psz, false));
    EXPECT_FALSE(answers.GetPfcState(psz));
  }
  kernel.replyCmd = DCB_CMD_GSTATE;  // a reply that is not to this request
  EXPECT_EQ(answers.GetDcbConfig("eth0")->nAnswer, -EBADMSG);
  kernel.replyCmd.reset();
  kernel.nTransportError = -ETIMEDOUT;
  EXPECT_EQ(answers.GetDcbConfig("eth0")->nAnswer, -ETIMEDOUT);
  EXPECT_EQ(answers.GetAppOperState("eth0", false)->nAnswer, -ETIMEDOUT);
  EXPECT_EQ(answers.GetPfcState("eth0")->nAnswer, -ETIMEDOUT);
  EXPECT_TRUE(vecLog.empty());  // a failure is not "switched off"
}

// What fnRun returns, run in a child process in a network namespace of its
// own, where loopback and a veth pair exist and no driver has DCB support.
std::string InOwnNetworkNamespace(const std::function<std::string()>& fnRun) {
  // The pipe carries the result back as text. A GoogleTest check that failed in the child would
  // not reach the parent's results, so fnRun returns a string for the parent to compare.
  int aPipe[2];
  if (pipe(aPipe) != 0) return "no pipe";
  // The namespace is changed in a child so that the test process itself stays in its own.
  const pid_t pid = fork();
  if (pid < 0) return "no child";
  if (pid == 0) {
    close(aPipe[0]);
    std::string strOut = "no namespace";
    // The order matters: the veth pair must be created only after unshare has succeeded, or it
    // would appear in the machine's own namespace. If either step fails, "no namespace" is
    // returned and shows up in the comparison.
    if (unshare(CLONE_NEWNET) == 0 && std::system("ip link add v0 type veth peer name v1") == 0) strOut = fnRun();
    (void)!write(aPipe[1], strOut.data(), strOut.size());
    // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
    // otherwise run or be written twice.
    _exit(0);
  }
  // The parent's copy of the write end must be closed, or the read loop below would never see the
  // end of the data.
  close(aPipe[1]);
  std::string strOut;
  char sz[512];
  // Reading comes before waitpid, so a child whose output fills the pipe can still finish.
  for (ssize_t n; (n = read(aPipe[0], sz, sizeof sz)) > 0;) strOut.append(sz, static_cast<size_t>(n));
  close(aPipe[0]);
  int nStatus = 0;
  // A child ended by a signal leaves a mark in the result, so a crash cannot pass for a short
  // answer.
  if (waitpid(pid, &nStatus, 0) != pid || !WIFEXITED(nStatus)) strOut += "[the child did not exit]";
  return strOut;
}

// "lo=0/0;" for each device, then the lines logged.
std::string ConfigAnswers(DcbNetlinkAnswers& answers, const std::vector<std::string>& vecLog,
                          std::initializer_list<const char*> devices) {
  std::string strOut;
  for (const char* psz : devices) {
    // The queries come before the log is read: vecLog is the caller's vector, which the answers
    // object fills through its callback during these calls.
    const auto config = answers.GetDcbConfig(psz);
    strOut += std::string(psz) + "=" +
              (config ? std::to_string(config->nAnswer) + "/" + std::to_string(config->bDcbEnabled) : "unknown") + ";";
  }
  for (const auto& str : vecLog) strOut += str + ";";
  return strOut;
}

// The same path over a real socket. The missing device gives "unknown" and no log line, while the
// other two each log their reason.
TEST(DcbNetlinkKernel, DevicesWithoutDcbSupportAnswerOffAndAMissingOneIsUnknown) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
  const std::string strOut = InOwnNetworkNamespace([] {
    // Created inside the child, because a socket belongs to the network namespace in which it was
    // opened.
    kaveldcb::MnlDcbTransport transport;
    std::vector<std::string> vecLog;
    DcbNetlinkAnswers answers(transport, [&](const std::string& str) { vecLog.push_back(str); });
    return ConfigAnswers(answers, vecLog, {"lo", "v0", "nosuch0"});
  });
  EXPECT_EQ(strOut,
            "lo=0/0;v0=0/0;nosuch0=unknown;"
            "lo: DCB is reported as switched off: its driver has no DCB support;"
            "v0: DCB is reported as switched off: its driver has no DCB support;");
}

// Another user of the namespace sends to the service's port, before the
// kernel's reply, a message whose length claims 2 GiB and a forged reply
// with the right sequence number saying DCB is on. Neither is taken: the
// kernel's own reply (no DCB support) is the answer. The kernel lets only
// a process with CAP_NET_ADMIN over the namespace send to another's route
// socket, so that user has it (as a network tool or service may).
TEST(DcbNetlinkKernel, OnlyTheKernelsRepliesAreTaken) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace and the other user";
  const std::string strSpoofer = std::string(std::getenv("FCOEAGENT_BUILD_DIR")) + "/tests/linux/netlink_spoofer";
  const std::string strOut = InOwnNetworkNamespace([&] {
    kaveldcb::MnlDcbTransport transport;
    // The socket is opened ahead of the first query so that its port number exists and can be
    // given to the sender.
    if (transport.Open() != 0) return std::string("no socket");
    // The first request is number 1.
    const std::string strCommand =
        "setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=+net_admin --ambient-caps=+net_admin " +
        strSpoofer + " " + std::to_string(transport.PortId()) + " 1 lo";
    std::string strSent;
    // Reading to the end and closing the pipe waits for the sender to finish, so its messages are
    // already queued when the first request goes out.
    if (FILE* pPipe = popen(strCommand.c_str(), "r"); pPipe != nullptr) {
      char sz[64];
      while (fgets(sz, sizeof sz, pPipe) != nullptr) strSent += sz;
      pclose(pPipe);
    }
    std::vector<std::string> vecLog;
    DcbNetlinkAnswers answers(transport, [&](const std::string& str) { vecLog.push_back(str); });
    // The sender's own output leads the result, so the expected "sent" shows that the test did not
    // pass merely because nothing was sent.
    return strSent + ConfigAnswers(answers, vecLog, {"lo"});
  });
  EXPECT_EQ(strOut, "sent\nlo=0/0;lo: DCB is reported as switched off: its driver has no DCB support;");
}

// The reply reader on datagrams as the kernel could deliver them: every
// length is held against the bytes received.
TEST(MnlDcbTransport, ReplyLengthsAreCheckedAgainstWhatWasReceived) {
  constexpr std::uint32_t kSeq = 7;
  constexpr std::uint32_t kPort = 4242;
  // The length claimed in the header and the bytes really present are separate arguments, so that
  // they can disagree. nBytes must be at least the 16 bytes of the header that is copied in.
  auto Message = [](std::uint32_t dwLength, std::uint16_t wType, std::uint32_t dwSeq, std::size_t nBytes) {
    std::vector<std::uint8_t> vec(nBytes, 0);
    nlmsghdr header{};
    header.nlmsg_len = dwLength;
    header.nlmsg_type = wType;
    header.nlmsg_seq = dwSeq;
    std::memcpy(vec.data(), &header, sizeof header);
    return vec;
  };
  // Puts two messages into one datagram. No padding is added, so the first part has to end on a
  // multiple of 4, as 20 does.
  auto Joined = [](std::vector<std::uint8_t> vecFirst, const std::vector<std::uint8_t>& vecSecond) {
    vecFirst.insert(vecFirst.end(), vecSecond.begin(), vecSecond.end());
    return vecFirst;
  };
  // 16 bytes of header and 20 of nlmsgerr make 36. The error number is the first field of
  // nlmsgerr, so it is copied in directly after the header.
  std::vector<std::uint8_t> vecError = Message(NLMSG_HDRLEN + sizeof(nlmsgerr), NLMSG_ERROR, kSeq, 36);
  const int nEnodev = -ENODEV;
  std::memcpy(vecError.data() + NLMSG_HDRLEN, &nEnodev, sizeof nEnodev);
  struct Case {
    const char* pszWhat;
    std::vector<std::uint8_t> vecReceived;
    // 0 is a reply taken, 1 means the datagram held nothing for this request, and a negative value
    // is an error.
    int nResult;
    std::size_t nReplyBytes;
  };
  // Lengths of 2^31 and above turn negative when taken as a signed int (0xFFFFFFFF becomes -1), so
  // a signed "longer than received" check alone would let them through. In the last case, 20 of
  // the 24 bytes are a late message and the 4 left cannot hold a header, so the result is -EBADMSG
  // and not 1.
  const Case aCases[] = {
      {"a reply", Message(24, RTM_GETDCB, kSeq, 24), 0, 24},
      {"a late reply, then this one", Joined(Message(20, RTM_GETDCB, kSeq - 1, 20), Message(24, RTM_GETDCB, kSeq, 24)),
       0, 24},
      {"only a late reply", Message(20, RTM_GETDCB, kSeq - 1, 20), 1, 0},
      {"the kernel's error", vecError, -ENODEV, 0},
      {"a length of 2^31", Message(0x80000000u, RTM_GETDCB, kSeq, 64), -EBADMSG, 0},
      {"a length of 2^32 - 1", Message(0xFFFFFFFFu, RTM_GETDCB, kSeq, 64), -EBADMSG, 0},
      {"a length past the datagram", Message(80, RTM_GETDCB, kSeq, 64), -EBADMSG, 0},
      {"a length shorter than a header", Message(8, RTM_GETDCB, kSeq, 64), -EBADMSG, 0},
      {"a late reply whose length runs past the datagram",
       Joined(Message(20, RTM_GETDCB, kSeq - 1, 20), Message(0x80000000u, RTM_GETDCB, kSeq, 24)), -EBADMSG, 0},
      {"an error message too short for its error", Message(NLMSG_HDRLEN, NLMSG_ERROR, kSeq, NLMSG_HDRLEN), -EBADMSG, 0},
      {"bytes left after the last message", Joined(Message(20, RTM_GETDCB, kSeq - 1, 20), {1, 2, 3, 4}), -EBADMSG, 0},
  };
  for (const Case& c : aCases) {
    std::vector<std::uint8_t> vecReply;
    EXPECT_EQ(kaveldcb::MnlDcbTransport::TakeReply(c.vecReceived.data(), c.vecReceived.size(), kSeq, kPort, vecReply),
              c.nResult)
        << c.pszWhat;
    // The size shows what was copied: of the 44 bytes in the late-then-current case only the
    // current 24, and nothing at all when the result is not 0.
    EXPECT_EQ(vecReply.size(), c.nReplyBytes) << c.pszWhat;
  }
}

}  // namespace
