// Virtual ports of the HBA against the simulated library, and the message
// vector rules the failures are reported through.
#include <gtest/gtest.h>

#include "HbaFixture.h"
#include "model/FcoePort.h"

namespace hbatest {
namespace {

constexpr DWORD kInvalidWWPN = 0x370000CB;
constexpr DWORD kSummary = 0x31000005;
// Where both summaries meet, this one stays and kSummary is dropped, whichever of them came first.
constexpr DWORD kSummaryOverride = 0x31000047;

// Runs the tests against two adapters: eth2 with a physical and a virtual port, and eth3 with a
// physical port of its own WWPN. The clock is held by the fixture and not advanced by the tests,
// so a port list that is read again must have been invalidated and cannot simply have expired.
class HbaVPortTest : public HbaTest {
 protected:
  void SetUp() override {
    HbaTest::SetUp();
    json adapter = Adapter("eth2");
    adapter["hba"]["vports"] = {{{"wwpn", "20:01:00:1B:21:AA:BB:CC"}}};
    // One of the two places is taken by the port above, so exactly one more virtual port can be
    // created before the limit is reached.
    adapter["hba"]["maxVports"] = 2;
    json second = Adapter("eth3");
    second["hba"]["port"]["wwpn"] = "20:00:00:1B:21:DD:EE:FF";
    UseAdapters(json::array({adapter, second}));
  }

  // Reads through the cached lists, which lets the tests use it both to fill the caches and to
  // find out whether they are still valid.
  std::vector<std::string> PortWWNs(CTovFcoeHBA& hba) {
    std::vector<std::string> vec;
    for (const auto& sp : List(hba, &CTovFcoeHBA::GetPorts)) {
      TOV_FCOE_PORT record;
      EXPECT_TRUE(sp->Get(record));
      vec.push_back(Narrow(record.strWWN2));
    }
    return vec;
  }

  static bool Has(const std::vector<std::string>& vec, const std::string& str) {
    return std::find(vec.begin(), vec.end(), str) != vec.end();
  }

  TestClock m_clock;
};

// Ids, inserts and sources of the vector, for comparing whole vectors.
struct Shown {
  DWORD dwId;
  std::vector<std::wstring> vecInserts;
  std::vector<std::wstring> vecSources;
  bool operator==(const Shown&) const = default;
};

std::vector<Shown> Show(const std::vector<TOV_MESSAGE>& vec) {
  std::vector<Shown> vecShown;
  for (const TOV_MESSAGE& m : vec) vecShown.push_back({m.dwMessageId, m.vecInserts, m.vecSources});
  return vecShown;
}

// gtest finds this function by argument-dependent lookup and uses it to print a mismatch, so it
// has to stay in the namespace of Shown.
void PrintTo(const Shown& s, std::ostream* pOut) {
  *pOut << std::hex << s.dwId << std::dec << " inserts " << s.vecInserts.size() << " sources " << s.vecSources.size();
}

TEST_F(HbaVPortTest, WwpnTextInEitherCaseNamesTheSameBytes) {
  CTovFcoeHBA& hba = MakeHBA("eth2");
  std::vector<TOV_MESSAGE> vecMessages;
  CTovString strUpper(L"20:00:00:1B:21:AA:BB:D1");
  ASSERT_TRUE(hba.CreateVPort(strUpper, vecMessages));
  EXPECT_TRUE(Has(PortWWNs(hba), "20:00:00:1B:21:AA:BB:D1")) << "the caches were invalidated";

  // The same WWPN in lower case is the port just created.
  CTovString strLower(L"20:00:00:1b:21:aa:bb:d1");
  EXPECT_FALSE(hba.CreateVPort(strLower, vecMessages));
  ASSERT_EQ(vecMessages.size(), 1u);
  EXPECT_EQ(vecMessages[0].dwMessageId, 0x370000CDu) << "already in use";
  // Deleting by the lower-case text must remove the port that was created in upper case. The
  // message vector still holds the entry from the refused creation.
  ASSERT_TRUE(hba.DeleteVPort(strLower, vecMessages));
  EXPECT_FALSE(Has(PortWWNs(hba), "20:00:00:1B:21:AA:BB:D1"));
  EXPECT_TRUE(Traced("The WWPN is already in use"));
}

TEST_F(HbaVPortTest, InvalidWwpnTextIsRefusedBeforeTheLibrary) {
  CTovFcoeHBA& hba = MakeHBA("eth2");
  PortWWNs(hba);  // fills the cache
  // In turn: a byte too few, a digit that is not hexadecimal, a byte too many, a last byte of
  // three digits, no text, and the wrong separator.
  for (const wchar_t* pszText : {L"20:00:00:1B:21:AA:BB", L"20:00:00:1B:21:AA:BB:G1", L"20:00:00:1B:21:AA:BB:CC:DD",
                                 L"20:00:00:1B:21:AA:BB:CCC", L"", L"20-00-00-1B-21-AA-BB-CC"}) {
    SCOPED_TRACE(Narrow(std::wstring(pszText)));
    TraceFile::Instance().Mark();
    const auto ullPortLists = Sim::Calls("KAVEL_GetFCPortList");
    std::vector<TOV_MESSAGE> vecCreate;
    CTovString strWWPN(pszText);
    EXPECT_FALSE(hba.CreateVPort(strWWPN, vecCreate));
    EXPECT_TRUE(Traced("Invalid WWPN!"));
    std::vector<TOV_MESSAGE> vecDelete;
    // Marked again because the creation has just traced "Invalid WWPN!". Without a new mark that
    // line would be found and the check on the deletion would fail.
    TraceFile::Instance().Mark();
    EXPECT_FALSE(hba.DeleteVPort(strWWPN, vecDelete));
    EXPECT_FALSE(Traced("Invalid WWPN!"));
    const std::vector<Shown> vecExpected = {
        {kInvalidWWPN, {pszText}, {L"PCI\\VEN_8086&DEV_10FB\\0000031B21AABBCC00eth2"}}};
    EXPECT_EQ(Show(vecCreate), vecExpected);
    EXPECT_EQ(Show(vecDelete), vecExpected);
    EXPECT_EQ(vecCreate[0].dwSeverity, 0x10u);
    EXPECT_EQ(vecCreate[0].dwPlacement, 1u);
    PortWWNs(hba);
    // A refused text changes nothing on the adapter, so this read must be served from the cache,
    // unlike after a call that reached the library.
    EXPECT_EQ(Sim::Calls("KAVEL_GetFCPortList"), ullPortLists) << "the cached lists stay valid";
  }
  EXPECT_EQ(Sim::Calls("KAVEL_CreateVPort") + Sim::Calls("KAVEL_RemoveVPort"), 0u);
}

TEST_F(HbaVPortTest, GenerateWordInAnyCaseHasTheLibraryChooseTheWwpn) {
  CTovFcoeHBA& hba = MakeHBA("eth2");
  CTovString strWord;
  strWord.LoadCommonResString(1153);
  strWord.MakeLower();
  std::vector<TOV_MESSAGE> vecMessages;
  // The string goes both ways: it carries the word in and the WWPN chosen by the library out.
  CTovString strWWPN(strWord);
  ASSERT_TRUE(hba.CreateVPort(strWWPN, vecMessages));
  EXPECT_TRUE(CTovFcoeObject::ValidateWWN(strWWPN));
  EXPECT_TRUE(Has(PortWWNs(hba), Narrow(strWWPN)));
  EXPECT_TRUE(vecMessages.empty());

  CTovString strGenerated;
  CTovString strUnused(L"kept");
  // eth2 now has its maximum of two virtual ports, and generating a WWPN still succeeds because no
  // port is created.
  ASSERT_TRUE(hba.GenerateVPortWWPN(strGenerated, strUnused));
  EXPECT_TRUE(CTovFcoeObject::ValidateWWN(strGenerated));
  EXPECT_FALSE(Has(PortWWNs(hba), Narrow(strGenerated))) << "not created";
  EXPECT_EQ(Narrow(strUnused), "kept");
}

TEST_F(HbaVPortTest, LibraryFailuresBecomeMessages) {
  CTovFcoeHBA& hba = MakeHBA("eth2");
  // The order of the cases matters. The free WWPN takes the last place, which is what makes the
  // next one fail at the limit. An id of 0 marks the case that succeeds.
  const struct {
    const char* pszCase;
    const wchar_t* pszWWPN;
    DWORD dwId;
    bool bInsert;
    const char* pszLine;
  } cases[] = {
      {"status 16: in use by the physical port", L"20:00:00:1B:21:AA:BB:CC", 0x370000CD, false,
       "The WWPN is already in use"},
      {"free WWPN", L"20:00:00:1B:21:AA:BB:E1", 0, false, nullptr},
      {"status 17: limit of two reached", L"20:00:00:1B:21:AA:BB:E2", 0x370000CC, false,
       "The maximum ports has already been reached"},
      {"status 4: zero WWPN", L"00:00:00:00:00:00:00:00", 0x370000CE, true, "Unknonw error has occured in CreateVPort"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    TraceFile::Instance().Mark();
    std::vector<TOV_MESSAGE> vecMessages;
    CTovString strWWPN(c.pszWWPN);
    // The baseline is taken before the creation, and PortWWNs then shows whether the list had to
    // be read again.
    const auto ullLists = Sim::Calls("KAVEL_GetFCPortList");
    EXPECT_EQ(hba.CreateVPort(strWWPN, vecMessages), c.dwId == 0);
    PortWWNs(hba);
    EXPECT_GT(Sim::Calls("KAVEL_GetFCPortList"), ullLists) << "the caches are invalidated either way";
    if (c.dwId == 0) {
      EXPECT_TRUE(vecMessages.empty());
      continue;
    }
    ASSERT_EQ(vecMessages.size(), 1u);
    EXPECT_EQ(vecMessages[0].dwMessageId, c.dwId);
    EXPECT_EQ(vecMessages[0].vecInserts,
              c.bInsert ? std::vector<std::wstring>{c.pszWWPN} : std::vector<std::wstring>{});
    EXPECT_TRUE(Traced(c.pszLine));
  }
}

TEST_F(HbaVPortTest, FailedGenerationAddsItsMessage) {
  // Replaces the adapters from SetUp, because the fault has to be in place before the HBA object
  // is made.
  json adapter = Adapter("eth2");
  adapter["hba"]["faults"] = {{"KAVEL_GeneratePortWWN", {{"status", 1}}}};
  UseAdapters(json::array({adapter}));
  CTovFcoeHBA& hba = MakeHBA("eth2");
  CTovString strWWPN(L"GENERATE");
  std::vector<TOV_MESSAGE> vecMessages;
  EXPECT_FALSE(hba.CreateVPort(strWWPN, vecMessages));
  EXPECT_EQ(Show(vecMessages),
            (std::vector<Shown>{{0x370000CA, {}, {L"PCI\\VEN_8086&DEV_10FB\\0000031B21AABBCC00eth2"}}}));
  EXPECT_TRUE(Traced("Unable to generate the WWPN"));
  EXPECT_EQ(Sim::Calls("KAVEL_CreateVPort"), 0u);

  // Starts with a valid WWPN, so the check below proves that a failed generation clears the output
  // and does not leave the old text in it.
  CTovString strOut(L"20:00:00:1B:21:AA:BB:CC");
  CTovString strUnused;
  EXPECT_FALSE(hba.GenerateVPortWWPN(strOut, strUnused));
  EXPECT_EQ(Narrow(strOut), "");
}

TEST_F(HbaVPortTest, RefusedDeleteNamesThePhysicalPortOrTheUnknownWwpn) {
  CTovFcoeHBA& hba = MakeHBA("eth2");
  // The physical port is found despite the lower-case text and is reported without inserts. The
  // unknown WWPN is reported with its text, since the message has to name it.
  const struct {
    const wchar_t* pszWWPN;
    DWORD dwId;
    std::vector<std::wstring> vecInserts;
  } cases[] = {
      {L"20:00:00:1b:21:aa:bb:cc", 0x370000D6, {}},
      {L"20:00:00:1B:21:AA:BB:99", 0x370000CF, {L"20:00:00:1B:21:AA:BB:99"}},
  };
  for (const auto& c : cases) {
    std::vector<TOV_MESSAGE> vecMessages;
    EXPECT_FALSE(hba.DeleteVPort(c.pszWWPN, vecMessages));
    ASSERT_EQ(vecMessages.size(), 1u);
    EXPECT_EQ(vecMessages[0].dwMessageId, c.dwId);
    EXPECT_EQ(vecMessages[0].vecInserts, c.vecInserts);
  }
  std::vector<TOV_MESSAGE> vecMessages;
  // The counterpart to the refusals: a virtual port can be deleted, and the physical port alone
  // remains.
  EXPECT_TRUE(hba.DeleteVPort(L"20:01:00:1B:21:AA:BB:CC", vecMessages));
  EXPECT_EQ(PortWWNs(hba), std::vector<std::string>{"20:00:00:1B:21:AA:BB:CC"});
}

TEST_F(HbaVPortTest, SameFailureOnTwoAdaptersIsOneMessage) {
  CTovFcoeHBA& eth2 = MakeHBA("eth2");
  CTovFcoeHBA& eth3 = MakeHBA("eth3");
  std::vector<TOV_MESSAGE> vecMessages;
  // eth2 comes twice to show that neither its text nor its source is added a second time.
  for (CTovFcoeHBA* pHBA : {&eth2, &eth3, &eth2}) {
    CTovString strWWPN(L"bad");
    EXPECT_FALSE(pHBA->CreateVPort(strWWPN, vecMessages));
  }
  // Differs from "bad" in case alone, so it merges with that insert, and the first spelling is
  // kept. "worse" below is new and is appended to the same message.
  CTovString strOther(L"BAD");
  EXPECT_FALSE(eth3.CreateVPort(strOther, vecMessages));
  CTovString strThird(L"worse");
  EXPECT_FALSE(eth3.CreateVPort(strThird, vecMessages));
  const std::wstring strInfo2 = L"PCI\\VEN_8086&DEV_10FB\\0000031B21AABBCC00eth2";
  const std::wstring strInfo3 = L"PCI\\VEN_8086&DEV_10FB\\0000031B21AABBCC00eth3";
  EXPECT_EQ(Show(vecMessages), (std::vector<Shown>{{kInvalidWWPN, {L"bad", L"worse"}, {strInfo2, strInfo3}}}));
}

TEST(HbaMessages, SummaryMessagesStayLast) {
  const auto Message = [](DWORD dwId, std::vector<std::wstring> vecInserts = {}) {
    TOV_MESSAGE m;
    m.dwMessageId = dwId;
    m.dwSeverity = 0x24;
    m.dwPlacement = 2;
    m.vecInserts = std::move(vecInserts);
    m.vecSources = {L"earlier"};
    return m;
  };
  // A summary that is moved to the end loses its inserts and its earlier sources and is left with
  // a single empty source.
  const std::vector<std::wstring> vecEmptySource = {L""};
  // Placement 1 puts a new message at the front and 2 at the end, but a summary still comes after
  // it. In the first case the summary held insert "x" and source "earlier"; both are gone once it
  // has been put back behind the new failure. In the fifth case the "w" and "src" passed with the
  // call are dropped as well.
  const struct {
    const char* pszCase;
    std::vector<TOV_MESSAGE> vecBefore;
    DWORD dwId;
    DWORD dwPlacement;
    std::vector<Shown> vecAfter;
  } cases[] = {
      {"failure before a summary",
       {Message(kSummary, {L"x"})},
       kInvalidWWPN,
       1,
       {{kInvalidWWPN, {L"w"}, {L"src"}}, {kSummary, {}, vecEmptySource}}},
      {"appended failure still before the summary",
       {Message(kSummary)},
       0x370000CF,
       2,
       {{0x370000CF, {L"w"}, {L"src"}}, {kSummary, {}, vecEmptySource}}},
      {"both summaries: the override displaces the other",
       {Message(kSummaryOverride), Message(kSummary)},
       kInvalidWWPN,
       1,
       {{kInvalidWWPN, {L"w"}, {L"src"}}, {kSummaryOverride, {}, vecEmptySource}}},
      {"adding the override drops the other",
       {Message(kSummary), Message(0x370000CC)},
       kSummaryOverride,
       2,
       {{0x370000CC, {}, {L"earlier"}}, {kSummaryOverride, {L"w"}, {L"src"}}}},
      {"adding a present summary moves it last without inserts",
       {Message(kSummary, {L"x"}), Message(0x370000CC)},
       kSummary,
       2,
       {{0x370000CC, {}, {L"earlier"}}, {kSummary, {}, vecEmptySource}}},
      {"no summary: front placement",
       {Message(0x370000CC)},
       kInvalidWWPN,
       1,
       {{kInvalidWWPN, {L"w"}, {L"src"}}, {0x370000CC, {}, {L"earlier"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    std::vector<TOV_MESSAGE> vec = c.vecBefore;
    CTovFcoeHBA::AddMessage(vec, c.dwId, 0x10, c.dwPlacement, {L"w"}, L"src");
    EXPECT_EQ(Show(vec), c.vecAfter);
  }
}

TEST(HbaMessages, FindAndRemoveByIdAndMergeWithoutDuplicates) {
  std::vector<TOV_MESSAGE> vec;
  // Starts at 7 to show that a failed search overwrites the index with -1, so a caller cannot go
  // on using an old position.
  int nIndex = 7;
  EXPECT_FALSE(CTovFcoeHBA::FindMessage(vec, 1, nIndex));
  EXPECT_EQ(nIndex, -1);
  EXPECT_FALSE(CTovFcoeHBA::RemoveMessages(vec, 1));

  CTovFcoeHBA::AddMessage(vec, 1, 0x10, 2, {L"a"}, L"");
  CTovFcoeHBA::AddMessage(vec, 2, 0x10, 2, L"s");
  // "A" equals the stored "a" regardless of case and "b" is taken once, so the inserts become a,
  // b. The source "S" is added behind the empty one, which counts as a source of its own.
  CTovFcoeHBA::AddMessage(vec, 1, 0x24, 1, {L"A", L"b", L"b"}, L"S");
  CTovFcoeHBA::AddMessage(vec, 1, 0x10, 1, {}, L"");  // nothing to merge
  EXPECT_EQ(Show(vec), (std::vector<Shown>{{1, {L"a", L"b"}, {L"", L"S"}}, {2, {}, {L"s"}}}));
  EXPECT_EQ(vec[0].dwSeverity, 0x10u) << "class and placement of the first addition stay";
  EXPECT_EQ(vec[0].dwPlacement, 2u);
  EXPECT_TRUE(CTovFcoeHBA::FindMessage(vec, 2, nIndex));
  EXPECT_EQ(nIndex, 1);

  // The copy is pushed directly because AddMessage would merge it into the existing entry.
  // RemoveMessages must take out both entries with id 1, at the front and at the end.
  vec.push_back(vec[0]);
  EXPECT_TRUE(CTovFcoeHBA::RemoveMessages(vec, 1));
  EXPECT_EQ(Show(vec), (std::vector<Shown>{{2, {}, {L"s"}}}));
}

}  // namespace
}  // namespace hbatest
