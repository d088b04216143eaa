// CDCX_ServiceInterface against the real service: started and checked
// through its init script (CHelper's service control), reached over a
// private bus, with the installation state in a key store of the test's own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "Common/Src/Helper.h"
#include "DcbTestBed.h"
#include "FcoeAgent/TovDebug.h"
#include "FcoeAgent/TovRegKey.h"
#include "host/DCX_ServiceInterface.h"
#include "tests/support/TraceCapture.h"

namespace dcbtest {
namespace {

// Appears in two roles: as ulErrCode it marks a failed query, while ulDetail is expected to hold
// it even when ulErrCode is 0.
constexpr std::uint32_t kNotDone = 0xFFFFFFFFu;
const wchar_t* const kQoraKey = L"SOFTWARE\\KAVEL\\Network_Services\\Qora\\";

using testsupport::Wide;

// A failed ASSERT_TRUE returns only from this helper. The calling SetUp() carries on with the
// failure recorded.
void SetString(const wchar_t* pszKey, const wchar_t* pszName, const std::wstring& strValue) {
  CTovRegKey key;
  ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, pszKey, true, false));
  ASSERT_TRUE(key.SetValue(pszName, CTovString(strValue.c_str()), false));
}

using Trace = testsupport::TraceCapture;

class DcbLinkStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Trace::Instance();
    // TOV_REGISTRY has to be set before the first SetString(), so that the installation flags land
    // in this test's store and not in another one.
    setenv("TOV_REGISTRY", (m_dir.Path() / "store.db").c_str(), 1);
    SetString(kQoraKey, L"InstalledQora_FCOE", L"1");
    SetString(kQoraKey, L"InstalledQora_ISCSI", L"1");
    const fs::path initd = m_dir.Path() / "initd";
    fs::create_directories(initd);
    // The link carries the service's script name inside a private folder, and TOV_INITD_DIR then
    // points the service control at that folder.
    fs::create_symlink(InitScriptPath(), initd / "kaveldcb");
    setenv("TOV_INITD_DIR", initd.c_str(), 1);
    setenv("KAVELDCB_RUNDIR", (m_dir.Path() / "run").c_str(), 1);
    setenv("KAVELDCBD", DaemonPath().c_str(), 1);
    // These tests use their own topology, not the default.json that UseTestbedService() selects,
    // because the adapter ids in the cases below depend on it.
    setenv("KAVELHAPI_TOPOLOGY", SourcePath("tests/dcb/linkstatus.json").c_str(), 1);
    ASSERT_TRUE(m_bus.Start());
    // Since() is read relative to the last Mark(), so the checks leave out whatever setting up has
    // traced.
    Trace::Instance().Mark();
  }

  void TearDown() override {
    // The service is stopped while its bus is still running. The result is ignored, as some tests
    // never start the service.
    CHelper().TovStopService(TOV_SERVICE_KAVEL_DCB);
    m_bus.Stop();
  }

  // A failure here ends only this helper, so tests that need the service check IsInstanceCreated()
  // themselves before going on.
  static void StartService() { ASSERT_TRUE(CHelper().TovStartService(TOV_SERVICE_KAVEL_DCB)); }

  // The answer of a client that learnt nothing: DCB disabled, status
  // unknown, and no error.
  static void ExpectNothingKnown(CDCX_ServiceInterface& dcx) {
    // Both outputs start with values other than the expected ones, so a call that leaves them
    // untouched fails the checks.
    bool bDcbEnabled = true;
    DWORD dwLinkStatus = 0;
    const TOV_RESULT result = dcx.GetDCB_FcoeLinkStatus(bDcbEnabled, dwLinkStatus);
    EXPECT_EQ(result.ulErrCode, 0u);
    EXPECT_EQ(result.ulDetail, kNotDone);
    EXPECT_FALSE(bDcbEnabled);
    EXPECT_EQ(dwLinkStatus, TOV_DCB_LINK_UNKNOWN);
  }

  // The service vanished: the DCB query itself fails, which is reported as
  // a failure rather than as DCB switched off.
  static void ExpectQueryFailed(CDCX_ServiceInterface& dcx) {
    bool bDcbEnabled = true;
    DWORD dwLinkStatus = 0;
    const TOV_RESULT result = dcx.GetDCB_FcoeLinkStatus(bDcbEnabled, dwLinkStatus);
    EXPECT_EQ(result.ulErrCode, kNotDone);
    EXPECT_FALSE(bDcbEnabled);
    EXPECT_EQ(dwLinkStatus, TOV_DCB_LINK_UNKNOWN);
  }

  // Looks only at the trace since the last Mark() and says nothing about order. The table test
  // does its own ordered search.
  static bool Traced(const std::string& str) { return Trace::Instance().Since().find(str) != std::string::npos; }

  TempDir m_dir;
  PrivateBus m_bus{m_dir.Path()};
};

// One adapter and the answer expected for it. vecLines and vecAbsent hold fragments of trace
// lines, which show the path taken where several paths end in the same status, such as the many
// cases ending in 10.
struct LinkCase {
  const char* pszAdapter;
  std::uint32_t dwErrCode;
  bool bDcbEnabled;
  DWORD dwLinkStatus;
  std::vector<std::string> vecLines;   // written, in this order
  std::vector<std::string> vecAbsent;  // not written
};

TEST_F(DcbLinkStatusTest, ServiceAnswersReduceToLinkStatus) {
  StartService();
  const std::string kEnabled = "GetDCB_FcoeLinkStatus::GetDCBStatus get_dcb_config() DCB Enabled";
  const std::string kMatch = "PFC cfg matches App:FCoE cfg: PFC enabled";
  const std::string kMismatch = "PFC cfg doesn't match App:FCoE cfg: PFC disabled";
  const std::string kNoPriority = "App:FCoE cfg has not configured a User Priority";
  const std::string kCompare = "compare against PFC cfg";
  // For eth-p35-pfc5 the trace must name bit 3 and must not name bit 5, and the mismatch gives
  // status 8. In eth-pfc1 the absent fragment "PFC cfg " ends in a space on purpose: it rules out
  // both the match and the mismatch line, yet does not hit the expected line ending in "PFC cfg".
  // eth-noprio-pfc5 drops the space and so excludes the comparison line too. Failures keep what
  // was already found: eth-noprio-pfc-fail reports an error with DCB enabled and status 4.
  const LinkCase cases[] = {
      {"eth-p3", 0, true, 0, {kEnabled, "App:FCoE cfg (bit 3) - compare against PFC cfg", kMatch}, {}},
      {"eth-p3-word2", 0, true, 8, {kMismatch}, {}},
      {"eth-p35-pfc5", 0, true, 8, {"App:FCoE cfg (bit 3) - compare against PFC cfg", kMismatch}, {"(bit 5)"}},
      // A reply of seven words is malformed: no word may be read for priority 7.
      {"eth-p7-short-pfc",
       kNotDone,
       true,
       10,
       {"App:FCoE cfg (bit 7) - compare against PFC cfg",
        "GetDCB_FcoeLinkStatus() - call to GetPfcState() - failed - exiting!  hr=0xffffffb6"},
       {kMismatch, kMatch}},
      {"eth-app1", 0, true, 7, {"APP feature is disabled locally"}, {kCompare}},
      {"eth-app2", 0, true, 9, {"APP feature is disabled on remote side"}, {kCompare, "GetPfcState"}},
      {"eth-app-fail",
       kNotDone,
       true,
       10,
       {"GetDCB_FcoeLinkStatus() - call to get_app_oper_state() - failed - exiting!  hr=0x80004005"},
       {}},
      {"eth-noprio", 0, true, 0, {kNoPriority, kMatch}, {kCompare}},
      {"eth-noprio-pfc5", 0, true, 4, {kNoPriority}, {"PFC cfg"}},
      {"eth-noprio-pfc-fail",
       kNotDone,
       true,
       4,
       {kNoPriority, "GetDCB_FcoeLinkStatus() - call to GetPfcState() - failed - exiting!  hr=0x80004005"},
       {}},
      {"eth-pfc1", 0, true, 3, {"App:FCoE cfg (bit 0) - compare against PFC cfg"}, {"PFC cfg "}},
      {"eth-pfc-peer", 0, true, 10, {"Peer PFC configuration is unknown"}, {kMatch}},
      {"eth-dcb-off", 0, false, 10, {"Exiting GetDCB_FcoeLinkStatus() - DCB Disabled"}, {"App:FCoE"}},
      {"eth-config-fail", kNotDone, false, 10, {}, {kEnabled, "DCB Disabled"}},
      {"eth-not-in-topology", kNotDone, false, 10, {}, {kEnabled, "DCB Disabled"}},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.pszAdapter);
    Trace::Instance().Mark();
    CDCX_ServiceInterface dcx(Wide(c.pszAdapter).c_str(), true);
    ASSERT_TRUE(dcx.IsInstanceCreated());
    // Starting from the opposite flag, and from 99, which no case expects, proves that the call
    // wrote both outputs.
    bool bDcbEnabled = !c.bDcbEnabled;
    DWORD dwLinkStatus = 99;
    const TOV_RESULT result = dcx.GetDCB_FcoeLinkStatus(bDcbEnabled, dwLinkStatus);
    EXPECT_EQ(result.ulErrCode, c.dwErrCode);
    EXPECT_EQ(result.ulDetail, kNotDone);
    EXPECT_EQ(bDcbEnabled, c.bDcbEnabled);
    EXPECT_EQ(dwLinkStatus, c.dwLinkStatus);
    const std::string strTrace = Trace::Instance().Since();
    size_t nAt = 0;
    for (const std::string& strLine : c.vecLines) {
      const size_t nFound = strTrace.find(strLine, nAt);
      EXPECT_NE(nFound, std::string::npos) << "missing or out of order: " << strLine;
      // The next search starts at the beginning of this match, not after it, so two fragments may
      // come from one trace line. After a miss the position stays put, and the remaining fragments
      // are still checked.
      nAt = nFound == std::string::npos ? nAt : nFound;
    }
    for (const std::string& strLine : c.vecAbsent) {
      EXPECT_EQ(strTrace.find(strLine), std::string::npos) << "unexpected: " << strLine;
    }
  }
}

TEST_F(DcbLinkStatusTest, StoppedServiceIsNotContactedAndInstallStateIsStillRead) {
  // Nothing owns the service's name and its init script says it is
  // stopped: the client makes no bus connection for the service at all.
  const struct {
    bool bCheckFcoe;
    // SetUp() marks both FCoE and iSCSI as installed, so the count is 2 when FCoE is checked and 1
    // when only iSCSI is.
    DWORD dwInstalled;
  } cases[] = {{true, 2}, {false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bCheckFcoe);
    Trace::Instance().Mark();
    {
      // The inner scope destroys the client before the trace is searched, since the destructor's
      // EXIT line is among those expected.
      CDCX_ServiceInterface dcx(L"eth-p3", c.bCheckFcoe);
      EXPECT_FALSE(dcx.IsInstanceCreated());
      EXPECT_EQ(dcx.GetInstalledCount(), c.dwInstalled);
      EXPECT_EQ(dcx.IsFcoeInstalled(), c.bCheckFcoe);
      EXPECT_TRUE(dcx.IsIscsiInstalled());
      ExpectNothingKnown(dcx);
      // Asking again explicitly does not help while the service is stopped.
      EXPECT_FALSE(dcx.Initialize(true));
    }
    for (const char* pszLine : {"ERROR:  Kavel DCB service is not running - skipping CoInitialize attempt",
                                "ENTRY:  CDCX_ServiceInterface::CDCX_ServiceInterface",
                                "EXIT:  CDCX_ServiceInterface::Initialize, bReturn=false",
                                "EXIT:  CDCX_ServiceInterface::GetDCB_FcoeLinkStatus, res.ulErrCode=0",
                                "EXIT:  CDCX_ServiceInterface::UnInitialize, bReturn=true",
                                "EXIT:  CDCX_ServiceInterface::~CDCX_ServiceInterface"}) {
      EXPECT_TRUE(Traced(pszLine)) << pszLine;
    }
    EXPECT_FALSE(Traced("DCB Enabled"));
  }
}

TEST_F(DcbLinkStatusTest, MissingOrUnsendableAdapterIdIsRefusedBeforeAnyQuery) {
  StartService();
  // 0xD800 is half of a surrogate pair. On its own it has no valid UTF-8 form, and D-Bus strings
  // must be valid UTF-8.
  const wchar_t szLoneSurrogate[] = {L'e', static_cast<wchar_t>(0xD800), 0};
  for (const wchar_t* pszId : {L"", szLoneSurrogate}) {
    Trace::Instance().Mark();
    CDCX_ServiceInterface dcx(pszId, true);
    // The constructor accepts the bad id and still connects. The refusal comes from
    // GetDCB_FcoeLinkStatus(), before get_dcb_config is traced.
    EXPECT_TRUE(dcx.IsInstanceCreated());
    ExpectNothingKnown(dcx);
    EXPECT_TRUE(Traced("GetDCB_FcoeLinkStatus() - Invalid Adapter ID"));
    EXPECT_FALSE(Traced("get_dcb_config"));
  }
}

TEST_F(DcbLinkStatusTest, HungServiceGivesAFailedQueryWithinTheTimeLimit) {
  StartService();
  CDCX_ServiceInterface dcx(L"eth-hang", true);
  ASSERT_TRUE(dcx.IsInstanceCreated());
  bool bDcbEnabled = false;
  DWORD dwLinkStatus = 0;
  const std::uint64_t qwStart = NowMs();
  const TOV_RESULT result = dcx.GetDCB_FcoeLinkStatus(bDcbEnabled, dwLinkStatus);
  // Allows the client's default time limit plus two seconds of slack for the steps around the call
  // that hangs.
  EXPECT_LT(NowMs() - qwStart, tov::platform::kDcbDefaultTimeoutMs + 2000u);
  EXPECT_EQ(result.ulErrCode, kNotDone);
  // The DCB query itself was answered and a later one hung, so the flag stays true here, whereas
  // ExpectQueryFailed() wants false.
  EXPECT_TRUE(bDcbEnabled);
  EXPECT_EQ(dwLinkStatus, TOV_DCB_LINK_NO_USER_PRIORITY) << "the outputs keep what was found before the failure";
}

TEST_F(DcbLinkStatusTest, ServiceKilledBetweenTwoCallsFailsAtOnce) {
  StartService();
  CDCX_ServiceInterface dcx(L"eth-p3", true);
  ASSERT_TRUE(dcx.IsInstanceCreated());
  bool bDcbEnabled = false;
  DWORD dwLinkStatus = 99;
  // A good answer first shows that the object worked, so the failure further down can be put down
  // to the kill.
  ASSERT_EQ(dcx.GetDCB_FcoeLinkStatus(bDcbEnabled, dwLinkStatus).ulErrCode, 0u);
  ASSERT_EQ(dwLinkStatus, TOV_DCB_LINK_PFC_ENABLED);

  const std::string strPid = ReadFile(m_dir.Path() / "run" / "kaveldcbd.pid");
  // Stops the test before std::stol, which throws when the text holds no number.
  ASSERT_FALSE(strPid.empty());
  ASSERT_EQ(kill(static_cast<pid_t>(std::stol(strPid)), SIGKILL), 0);
  const std::uint64_t qwGone = NowMs() + 5000;
  // Waits until the init script no longer reports the killed daemon as running, for five seconds
  // at most.
  while (CHelper().IsServiceRunning(TOV_SERVICE_KAVEL_DCB) && NowMs() < qwGone) {
  }
  EXPECT_FALSE(CHelper().IsServiceRunning(TOV_SERVICE_KAVEL_DCB));

  const std::uint64_t qwStart = NowMs();
  ExpectQueryFailed(dcx);
  // The two-second bound tells an immediate failure from a long wait for a reply that cannot come.
  EXPECT_LT(NowMs() - qwStart, 2000u);

  // A restarted service serves the next client, not the old object.
  StartService();
  ExpectQueryFailed(dcx);
  CDCX_ServiceInterface fresh(L"eth-p3", true);
  EXPECT_EQ(fresh.GetDCB_FcoeLinkStatus(bDcbEnabled, dwLinkStatus).ulErrCode, 0u);
  EXPECT_TRUE(bDcbEnabled);
  EXPECT_EQ(dwLinkStatus, TOV_DCB_LINK_PFC_ENABLED);
}

}  // namespace
}  // namespace dcbtest
