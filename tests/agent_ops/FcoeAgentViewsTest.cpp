// The fcoeagent command's own pieces in-process: message texts for ids the
// testbed cannot make the agent return, the close-match rule for adapter
// names, the capacity and FC id forms, JSON listings written a record at a
// time, and reading who holds the vendor
// mutex while a real holder keeps it in another process.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>

#include "platform/NamedMutex.h"
#include "tools/fcoeagent/MessageText.h"
#include "tools/fcoeagent/MutexOwner.h"
#include "tools/fcoeagent/NameMatch.h"
#include "tools/fcoeagent/RecordView.h"
#include "tools/fcoeagent/Reporter.h"

namespace {

TOV_MESSAGE Message(std::uint32_t dwId, std::vector<std::wstring> vecInserts, std::vector<std::wstring> vecSources) {
  TOV_MESSAGE message;
  message.dwMessageId = dwId;
  message.dwSeverity = 0x24;
  message.vecInserts = std::move(vecInserts);
  message.vecSources = std::move(vecSources);
  return message;
}

TEST(FcoeAgentViews, MessagesReadWithInsertsAndAdapterNames) {
  const MessageText texts({{"PCI\\0002", "eth2"}, {"PCI\\0004", "eth4"}});
  struct Case {
    TOV_MESSAGE message;
    const char* pszLine;
  };
  const Case cases[] = {
      {Message(0x31000005, {}, {L""}), "Some of the requested changes could not be made."},
      {Message(0x31000047, {}, {L""}), "The requested changes could not be made."},
      {Message(0x370000CE, {L"20:05:00:1B:21:00:02:00"}, {L"PCI\\0002", L"PCI\\0004"}),
       "eth2, eth4: The virtual port 20:05:00:1B:21:00:02:00 could not be created."},
      {Message(0x370000CC, {}, {L"PCI\\0009"}), "PCI\\0009: No more virtual ports can be created on this adapter."},
      {Message(0x12345678, {L"a", L"b"}, {L"PCI\\0004"}), "eth4: Message 0x12345678: a, b."},
      {Message(0x370000CB, {}, {L"PCI\\0002"}),
       "eth2: The WWPN %1 is not valid: a WWPN is eight two-digit hexadecimal groups separated by colons, such as "
       "20:00:00:1B:21:AA:BB:CC."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLine);
    EXPECT_EQ(texts.Line(c.message), c.pszLine);
  }
  const nlohmann::ordered_json json = texts.Json(cases[0].message);
  EXPECT_EQ(json["id"], 0x31000005u);
  EXPECT_EQ(json["idText"], "0x31000005");
  EXPECT_EQ(json["classText"], "0x24");
  EXPECT_EQ(json["adapters"], nlohmann::ordered_json::array());
}

TEST(FcoeAgentViews, ACloseAdapterNameIsSuggestedAndAFarOneIsNot) {
  const std::vector<std::string> vecNames{"eth2", "eth4", "enp5s0f1"};
  const std::pair<const char*, const char*> cases[] = {
      {"eht2", "eth2"},        {"ETH4", "eth4"}, {"eth", "eth2"}, {"enp5s0f0", "enp5s0f1"},
      {"enp5sf1", "enp5s0f1"}, {"wlan0", ""},    {"", ""},        {"storage", ""},
  };
  for (const auto& [pszName, pszExpected] : cases) {
    EXPECT_EQ(ClosestName(pszName, vecNames), pszExpected) << pszName;
  }
}

// A listing's records are written one by one; the text must be the one the
// whole document would give, or programs parsing it line by line break.
TEST(FcoeAgentViews, AJsonListingWrittenRecordByRecordIsTheWholeDocumentsText) {
  using nlohmann::ordered_json;
  const ordered_json record = {{"adapter", "eth2"}, {"fcId", 0x010203}, {"list", {1, 2}}, {"none", nullptr}};
  const ordered_json error = {{"code", "operation-failed"}, {"message", "a\nb"}};
  for (size_t nRecords : {0u, 1u, 3u}) {
    for (bool bOk : {true, false}) {
      SCOPED_TRACE(testing::Message() << nRecords << " records, ok " << bOk);
      ordered_json document = {{"ok", bOk}};
      if (!bOk) document["error"] = error;
      document["records"] = ordered_json::array();
      std::ostringstream streamed;
      std::ostringstream whole;
      std::ostringstream err;
      Reporter(streamed, err, true, nullptr).PrintWithArray(document, nRecords, [&](size_t i) {
        ordered_json each = record;
        each["index"] = i;
        return each;
      });
      for (size_t i = 0; i < nRecords; ++i) {
        ordered_json each = record;
        each["index"] = i;
        document["records"].push_back(each);
      }
      Reporter(whole, err, true, nullptr).Print(document);
      EXPECT_EQ(streamed.str(), whole.str());
    }
  }
}

// A listing writes each record's fields as text without building a JSON
// object; the text must be what the object would print, whatever the values.
TEST(FcoeAgentViews, RecordFieldsWrittenAsTextAreTheJsonObjectsText) {
  using nlohmann::ordered_json;
  TOV_FCOE_LUN lun;
  lun.strAdapterName = L"eth2";
  lun.strSerialNumber = L"  S\"1\\\t ";
  lun.ullCapacity = 1ull << 40;
  lun.strCapacity = L"1.00 TiB";
  const Fields cases[] = {
      {},
      {{"none", nullptr}},
      {{"adapter", "eth\xff"}, {"quote\"d", "a\nb"}, {"empty", ordered_json::array()}},
      {{"speeds", ordered_json::array({"1 Gbit/s", "10 Gbit/s"})}, {"n", 4294967295u}, {"neg", -5}, {"last", ""}},
      {{"odd", "a/b\x7f\x01"}, {"utf8", "\xc3\xa9"}, {"t", true}},
      FieldsOf(lun),
      FieldsOf(TOV_FCOE_HBA{}),
  };
  for (const Fields& fields : cases) {
    std::string strExpected = JsonText(ToJson(fields), 2);
    for (size_t nPos = strExpected.find('\n'); nPos != std::string::npos; nPos = strExpected.find('\n', nPos + 5)) {
      strExpected.insert(nPos + 1, "    ");
    }
    EXPECT_EQ(ToJsonText(fields, Reporter::kElementIndent), strExpected);
  }
  ordered_json document = {{"ok", true}, {"records", ordered_json::array()}};
  std::ostringstream streamed;
  std::ostringstream whole;
  std::ostringstream err;
  Reporter(streamed, err, true, nullptr).PrintWithArrayText(document, std::size(cases), [&](size_t i) {
    return ToJsonText(cases[i], Reporter::kElementIndent);
  });
  for (const Fields& fields : cases) document["records"].push_back(ToJson(fields));
  Reporter(whole, err, true, nullptr).Print(document);
  EXPECT_EQ(streamed.str(), whole.str());
}

TEST(FcoeAgentViews, CapacitiesBelowOneMebibyteAndFcIds) {
  EXPECT_EQ(CapacityText(0, "Not available"), "Not available");
  EXPECT_EQ(CapacityText(1, "x"), "1 byte");
  EXPECT_EQ(CapacityText(1023, "x"), "1023 bytes");
  EXPECT_EQ(CapacityText(1024, "x"), "1.00 KiB");
  EXPECT_EQ(CapacityText(1024 * 1024 - 1, "x"), "1024.00 KiB");
  EXPECT_EQ(CapacityText(1024 * 1024, "1.00 MiB"), "1.00 MiB");
  EXPECT_EQ(FcIdText(0), "0x000000");
  EXPECT_EQ(FcIdText(0xABCDEF), "0xABCDEF");
  EXPECT_EQ(Trimmed("  KAVEL   "), "KAVEL");
  EXPECT_EQ(Trimmed("    "), "");
  EXPECT_FALSE(IsValidUtf8("eth\xff"));
  EXPECT_FALSE(IsValidUtf8(std::string("eth\0x", 5)));
  EXPECT_TRUE(IsValidUtf8("eth\xc3\xa9"));
}

// A process that takes the mutex, reports it on a pipe and then either
// keeps it until killed or exits holding it.
pid_t StartHolder(bool bExitHolding) {
  int anPipe[2];
  if (pipe(anPipe) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(anPipe[0]);
    auto spMutex = tov::platform::OpenNamedMutex(L"Global\\CHBAAPINTMUT");
    const bool bOwned = spMutex && spMutex->Wait(1000) == tov::platform::MutexWait::Acquired;
    const char c = bOwned ? 'y' : 'n';
    if (write(anPipe[1], &c, 1) != 1 || bExitHolding) _exit(0);
    pause();
    _exit(0);
  }
  close(anPipe[1]);
  char c = 'n';
  const bool bOwned = read(anPipe[0], &c, 1) == 1 && c == 'y';
  close(anPipe[0]);
  return bOwned ? pid : -1;
}

TEST(FcoeAgentViews, TheVendorMutexHolderIsNamedWithoutTakingTheMutex) {
  const std::string strNamespace = "fcoeagent-views-" + std::to_string(getpid());
  setenv("TOV_MUTEX_NAMESPACE", strNamespace.c_str(), 1);
  const std::wstring strMutex = L"Global\\CHBAAPINTMUT";
  EXPECT_FALSE(MutexOwner(strMutex).HeldElsewhere()) << "no object yet";

  const pid_t pidHolder = StartHolder(false);
  ASSERT_GT(pidHolder, 0);
  const MutexOwner held(strMutex);
  EXPECT_EQ(held.ObjectName(), tov::platform::NamedMutexObjectName(strMutex));
  EXPECT_TRUE(held.HeldElsewhere());
  // The command name as the kernel keeps it: cut to 15 characters.
  EXPECT_EQ(held.Holder(), "process " + std::to_string(pidHolder) + " (fcoeagent_views)");
  kill(pidHolder, SIGKILL);
  waitpid(pidHolder, nullptr, 0);

  // A holder that died leaves the mutex abandoned: still in the way of the
  // agent's next wait, and said so.
  const MutexOwner abandoned(strMutex);
  EXPECT_TRUE(abandoned.HeldElsewhere());
  EXPECT_EQ(abandoned.Holder(), "thread " + std::to_string(pidHolder) + ", which has ended");

  // Recovered by a waiter and released: free again.
  {
    tov::platform::NamedMutexLock lock(strMutex, 1000);
    EXPECT_EQ(lock.Result(), tov::platform::MutexWait::Abandoned);
  }
  EXPECT_FALSE(MutexOwner(strMutex).HeldElsewhere());
  unlink(tov::platform::NamedMutexObjectName(strMutex).c_str());
  unsetenv("TOV_MUTEX_NAMESPACE");
}

// Something other than the user's own regular file at the mutex's name is
// named as the reason, and never waited on: a FIFO would block a plain open
// until someone writes to it.
TEST(FcoeAgentViews, AMutexFileThatIsNotARegularFileIsNamedWithoutWaitingOnIt) {
  const std::string strNamespace = "fcoeagent-fifo-" + std::to_string(getpid());
  setenv("TOV_MUTEX_NAMESPACE", strNamespace.c_str(), 1);
  const std::wstring strMutex = L"Global\\CHBAAPINTMUT";
  ASSERT_NE(tov::platform::OpenNamedMutex(L"Global\\FolderMaker"), nullptr);  // makes the user's folder
  unlink(tov::platform::NamedMutexObjectName(L"Global\\FolderMaker").c_str());
  const std::string strObject = tov::platform::NamedMutexObjectName(strMutex);
  ASSERT_EQ(mkfifo(strObject.c_str(), 0600), 0);

  const MutexOwner owner(strMutex);
  EXPECT_FALSE(owner.HeldElsewhere());
  EXPECT_EQ(owner.Problem(), "the mutex file " + strObject + " is not a regular file");
  unlink(strObject.c_str());
  EXPECT_EQ(MutexOwner(strMutex).Problem(), "") << "no object is no problem";
  unsetenv("TOV_MUTEX_NAMESPACE");
}

}  // namespace
