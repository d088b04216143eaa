// The .reg reader and writer and the store operations of tovreg, against
// real store files; and the tool itself for its exit codes.
#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "platform/KeyStore.h"
#include "tests/regkey/TempStore.h"
#include "tools/tovreg/RegFileReader.h"
#include "tools/tovreg/RegFileWriter.h"
#include "tools/tovreg/RegStore.h"
#include "tools/tovreg/RegText.h"

namespace {

// Every kind of value, a continuation, comments, deletions, names with
// quotes and backslashes.
const char* const kEveryKind =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "; a comment\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kavel\\All]\r\n"
    "@=\"default\"\r\n"
    "\"Text\"=\"C:\\\\dir\\\\ with \\\"quotes\\\"\"\r\n"
    "\"Ends in backslash\"=\"C:\\\\\"\r\n"
    "\"Dword\"=dword:0000002a\r\n"
    "\"Binary\"=hex:00,01,ff,\\\r\n"
    "  10,20\r\n"
    "\"Empty binary\"=hex:\r\n"
    "\"Expand\"=hex(2):25,00,50,00,41,00,54,00,48,00,25,00,00,00\r\n"
    "\"Multi\"=hex(7):61,00,00,00,3d,d8,00,de,00,00,00,00\r\n"
    "\"Qword\"=hex(b):01,02,03,04,05,06,07,08\r\n"
    "\"None\"=hex(0):\r\n"
    "\"Odd type\"=hex(abc):7f\r\n"
    "\"Short dword\"=hex(4):01\r\n"
    "\"Line break\"=hex(1):61,00,0a,00,62,00,00,00\r\n"
    "\"Gone\"=-\r\n"
    "\r\n"
    "[HKLM\\SOFTWARE\\Kavel\\All\\Empty child]\r\n"
    "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Kavel\\NotThere]\r\n"
    "[HKEY_CURRENT_USER\\Other root]\r\n"
    "\"x\"=dword:1\r\n";

std::string Utf16WithBom(const std::string& strAscii) {
  std::string strOut = "\xFF\xFE";
  for (char c : strAscii) {
    strOut += c;
    strOut += '\0';
  }
  return strOut;
}

// "k\k\..." with nLevels names.
std::string DeepPath(size_t nLevels) {
  std::string strPath = "k";
  for (size_t i = 1; i < nLevels; ++i) strPath += "\\k";
  return strPath;
}

// Runs fn on a thread with a small stack, so that a walk that recursed once
// per key level would overflow it at a depth the test can afford.
void OnSmallStack(const std::function<void()>& fn) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  pthread_t thread{};
  auto* pFn = new std::function<void()>(fn);
  const int nRc = pthread_create(
      &thread, &attr,
      [](void* pArg) -> void* {
        std::unique_ptr<std::function<void()>> spFn(static_cast<std::function<void()>*>(pArg));
        (*spFn)();
        return nullptr;
      },
      pFn);
  pthread_attr_destroy(&attr);
  ASSERT_EQ(nRc, 0);
  pthread_join(thread, nullptr);
}

// A file with one binary value spread over nLines continuation lines.
std::string LongHexFile(size_t nLines) {
  std::string strFile = "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\Long]\n\"Blob\"=hex:";
  for (size_t i = 0; i < nLines; ++i) {
    strFile += "00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,\\\n  ";
  }
  return strFile + "ff\n";
}

// The processor time this thread spent, in seconds: unlike the time on the
// clock, it does not grow while other processes have the processor.
double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The least processor time of a few runs of parsing strFile, in seconds.
double FastestParse(const std::string& strFile) {
  double dBest = 1e9;
  for (int i = 0; i < 5; ++i) {
    tovreg::RegDocument doc;
    std::string strError;
    const double dStart = ThreadCpuSeconds();
    EXPECT_TRUE(tovreg::CRegFileReader::Parse(strFile, doc, strError)) << strError;
    dBest = std::min(dBest, ThreadCpuSeconds() - dStart);
  }
  return dBest;
}

class TovRegTest : public ::testing::Test {
 protected:
  std::string Import(const std::string& strFile, tov::platform::KeyStore& store) {
    tovreg::RegDocument doc;
    std::string strError;
    EXPECT_TRUE(tovreg::CRegFileReader::Parse(strFile, doc, strError)) << strError;
    int nLine = 0;
    EXPECT_EQ(tovreg::CRegStore(store).Import(doc, nLine), ERROR_SUCCESS) << "line " << nLine;
    return Export(store);
  }
  std::string Export(tov::platform::KeyStore& store) {
    tovreg::RegDocument doc;
    EXPECT_EQ(tovreg::CRegStore(store).Export(nullptr, L"", doc), ERROR_SUCCESS);
    std::string strText;
    std::string strError;
    EXPECT_TRUE(tovreg::CRegFileWriter::Write(doc, strText, strError)) << strError;
    return strText;
  }
  std::vector<BYTE> Value(tov::platform::KeyStore& store, const wchar_t* pszName, DWORD& dwType) {
    HKEY hKey = nullptr;
    EXPECT_EQ(store.OpenKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Kavel\\All", false, &hKey), ERROR_SUCCESS);
    std::vector<BYTE> vecData(256);
    DWORD cbData = 256;
    EXPECT_EQ(store.QueryValue(hKey, pszName, &dwType, vecData.data(), &cbData), ERROR_SUCCESS);
    store.CloseKey(hKey);
    vecData.resize(cbData);
    return vecData;
  }

  TempStore m_first;
  TempStore m_second;
  std::unique_ptr<tov::platform::KeyStore> m_spFirst = tov::platform::OpenKeyStore(m_first.Path());
  std::unique_ptr<tov::platform::KeyStore> m_spSecond = tov::platform::OpenKeyStore(m_second.Path());
};

TEST_F(TovRegTest, EveryValueKindSurvivesExportAndImport) {
  std::string strExported = Import(Utf16WithBom(kEveryKind), *m_spFirst);
  EXPECT_EQ(Import(strExported, *m_spSecond), strExported);

  // Text types are kept as wide characters; other data as the bytes given.
  DWORD dwType = 0;
  EXPECT_EQ(Value(*m_spSecond, L"expand", dwType), tovreg::TextToData(L"%PATH%"));
  EXPECT_EQ(dwType, REG_EXPAND_SZ);
  std::vector<BYTE> vecMulti = Value(*m_spSecond, L"Multi", dwType);
  std::wstring strMulti(reinterpret_cast<const wchar_t*>(vecMulti.data()), vecMulti.size() / sizeof(wchar_t));
  EXPECT_EQ(strMulti, std::wstring(L"a\0\U0001F600\0\0", 5));
  EXPECT_EQ(Value(*m_spSecond, L"Text", dwType), tovreg::TextToData(L"C:\\dir\\ with \"quotes\""));
  EXPECT_EQ(Value(*m_spSecond, L"Binary", dwType), (std::vector<BYTE>{0, 1, 0xFF, 0x10, 0x20}));
  EXPECT_EQ(Value(*m_spSecond, L"Odd type", dwType), std::vector<BYTE>{0x7F});
  EXPECT_EQ(dwType, 0xABCu);

  // The written form: plain texts quoted, others as typed hex lists.
  for (const char* pszLine :
       {"\"Dword\"=dword:0000002a\n", "\"Short dword\"=hex(4):01\n", "\"Line break\"=hex(1):61,00,0a,00,62,00,00,00\n",
        "@=\"default\"\n", "\"Ends in backslash\"=\"C:\\\\\"\n", "[HKEY_CURRENT_USER\\Other root]\n",
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kavel\\All\\Empty child]\n"}) {
    EXPECT_NE(strExported.find(pszLine), std::string::npos) << pszLine << "\nin\n" << strExported;
  }
  EXPECT_EQ(strExported.find("Gone"), std::string::npos);
}

// Text with a lone surrogate is not Unicode: it has no UTF-8 form for the
// quoted text of the file, so it is written as its UTF-16 units.
TEST_F(TovRegTest, TextThatIsNotUnicodeSurvivesExportAsHex) {
  HKEY hKey = nullptr;
  ASSERT_EQ(m_spFirst->CreateKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Kavel\\All", true, false, &hKey, nullptr),
            ERROR_SUCCESS);
  const std::vector<BYTE> vecLone = tovreg::TextToData(std::wstring{L'a', static_cast<wchar_t>(0xD800)});
  ASSERT_EQ(m_spFirst->SetValue(hKey, L"Lone", REG_SZ, vecLone.data(), static_cast<DWORD>(vecLone.size())),
            ERROR_SUCCESS);
  m_spFirst->CloseKey(hKey);

  const std::string strExported = Export(*m_spFirst);
  EXPECT_NE(strExported.find("\"Lone\"=hex(1):61,00,00,d8,00,00\n"), std::string::npos) << strExported;
  EXPECT_EQ(Import(strExported, *m_spSecond), strExported);
  DWORD dwType = 0;
  EXPECT_EQ(Value(*m_spSecond, L"Lone", dwType), vecLone);
  EXPECT_EQ(dwType, static_cast<DWORD>(REG_SZ));
}

TEST_F(TovRegTest, Regedit4AndUtf8WithMarkAreRead) {
  std::string strFile =
      "\xEF\xBB\xBFREGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kavel\\All]\n\"Name\"=\"Gr\xC3\xBC\xC3\x9F\"\n"
      "\"Expand\"=hex(2):25,50,25,00\n";
  Import(strFile, *m_spFirst);
  DWORD dwType = 0;
  EXPECT_EQ(Value(*m_spFirst, L"Name", dwType), tovreg::TextToData(L"Grüß"));
  EXPECT_EQ(Value(*m_spFirst, L"Expand", dwType), tovreg::TextToData(L"%P%"));
}

TEST_F(TovRegTest, BadFileNamesItsLineAndImportsNothing) {
  struct Case {
    std::string strBody;  // after a valid header and first key on lines 1 and 2
    int nLine;
  };
  const Case kCases[] = {
      {"\"a\"=dword:123456789\n", 3},
      {"\"a\"=hex:01,zz\n", 3},
      {"\"a\"=hex:01,\\\n  02,\n", 3},
      {"\"a\"=\"unterminated\n", 3},
      {"\"a\"=wat:1\n", 3},
      {"\"a\"\n", 3},
      {"; fine\n\"a\"=hex(7):61\n", 4},
      {"[HKEY_NOWHERE\\X]\n", 3},
      {"[HKEY_LOCAL_MACHINE\\X\n", 3},
      {"\n[HKEY_LOCAL_MACHINE\\\\X]\n", 4},
      {"[HKEY_LOCAL_MACHINE\\X\\\\]\n", 3},  // an empty name after X
      {std::string("[HKEY_LOCAL_MACHINE\\X\0Y]\n", 25), 3},
      {std::string("\"a\0b\"=dword:1\n", 14), 3},
      {"a=1\n", 3},
      {"\n\n[HKLM\\" + DeepPath(513) + "]\n", 5},
  };
  for (const Case& c : kCases) {
    std::string strFile = "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\Good]\n" + c.strBody;
    tovreg::RegDocument doc;
    std::string strError;
    EXPECT_FALSE(tovreg::CRegFileReader::Parse(strFile, doc, strError)) << c.strBody;
    EXPECT_EQ(strError.rfind("line " + std::to_string(c.nLine) + ":", 0), 0u) << c.strBody << " gave " << strError;
    EXPECT_TRUE(doc.vecKeys.empty());
  }
  tovreg::RegDocument doc;
  std::string strError;
  // One trailing backslash is allowed and not part of the name.
  ASSERT_TRUE(tovreg::CRegFileReader::Parse("REGEDIT4\n[HKEY_LOCAL_MACHINE\\X\\]\n", doc, strError)) << strError;
  ASSERT_EQ(doc.vecKeys.size(), 1u);
  EXPECT_EQ(doc.vecKeys[0].strPath, L"X");
  doc = {};
  EXPECT_FALSE(tovreg::CRegFileReader::Parse("REGEDIT5\n", doc, strError));
  EXPECT_EQ(strError.rfind("line 1:", 0), 0u);

  // A file that reads well but fails while applied also leaves no trace.
  std::string strFile =
      "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\Good]\n\"v\"=dword:1\n[-HKEY_LOCAL_MACHINE]\n";
  ASSERT_TRUE(tovreg::CRegFileReader::Parse(strFile, doc, strError)) << strError;
  int nLine = 0;
  EXPECT_EQ(tovreg::CRegStore(*m_spFirst).Import(doc, nLine), ERROR_ACCESS_DENIED);
  EXPECT_EQ(nLine, 4);
  HKEY hKey = nullptr;
  EXPECT_EQ(m_spFirst->OpenKey(HKEY_LOCAL_MACHINE, L"Good", false, &hKey), ERROR_FILE_NOT_FOUND);
}

// A value over many continuation lines is read in time that grows with the
// number of lines, not with its square. Sixteen times the lines cost about
// sixteen times the processor time when each line is scanned once, and
// about 256 times when the joined line is scanned at every continuation;
// the limit lies between the two, four times away from each.
TEST_F(TovRegTest, LongHexValueReadsInLinearTime) {
  constexpr size_t kSmall = 1000;
  constexpr size_t kLarge = 16 * kSmall;
  const std::string strSmall = LongHexFile(kSmall);
  const std::string strLarge = LongHexFile(kLarge);
  tovreg::RegDocument doc;
  std::string strError;
  ASSERT_TRUE(tovreg::CRegFileReader::Parse(strLarge, doc, strError)) << strError;
  ASSERT_EQ(doc.vecKeys.size(), 1u);
  ASSERT_EQ(doc.vecKeys[0].vecValues.size(), 1u);
  EXPECT_EQ(doc.vecKeys[0].vecValues[0].vecData.size(), kLarge * 24 + 1);
  const double dRatio = FastestParse(strLarge) / FastestParse(strSmall);
  EXPECT_LT(dRatio, 64.0) << "sixteen times the lines took " << dRatio << " times the processor time";
}

// Files cannot make keys deeper than the registry allows; a deeper tree made
// in the store some other way is still exported and deleted, by loops that
// keep their place on the heap.
TEST_F(TovRegTest, DeepTreesAreRefusedInFilesAndWalkedWithoutRecursion) {
  const std::string strHeader = "Windows Registry Editor Version 5.00\n";
  tovreg::RegDocument doc;
  std::string strError;
  EXPECT_TRUE(tovreg::CRegFileReader::Parse(strHeader + "[HKLM\\" + DeepPath(512) + "]\n", doc, strError)) << strError;
  EXPECT_FALSE(tovreg::CRegFileReader::Parse(strHeader + "[-HKLM\\" + DeepPath(513) + "]\n", doc, strError));
  EXPECT_EQ(strError, "line 2: the key is more than 512 levels deep");

  constexpr size_t kDepth = 3000;
  ASSERT_EQ(m_spFirst->RunAtomically(HKEY_LOCAL_MACHINE,
                                     [&] {
                                       HKEY hKey = HKEY_LOCAL_MACHINE;
                                       LONG lResult = ERROR_SUCCESS;
                                       for (size_t i = 0; lResult == ERROR_SUCCESS && i <= kDepth; ++i) {
                                         HKEY hChild = nullptr;
                                         lResult = m_spFirst->CreateKey(hKey, i == 0 ? L"Deep" : L"k", true, false,
                                                                        &hChild, nullptr);
                                         if (hKey != HKEY_LOCAL_MACHINE) m_spFirst->CloseKey(hKey);
                                         hKey = hChild;
                                       }
                                       if (hKey != nullptr) m_spFirst->CloseKey(hKey);
                                       return lResult;
                                     }),
            ERROR_SUCCESS);
  tovreg::RegDocument tree;
  LONG lExport = ERROR_BUSY;
  LONG lDelete = ERROR_BUSY;
  OnSmallStack([&] {
    tovreg::CRegStore store(*m_spFirst);
    lExport = store.Export(HKEY_LOCAL_MACHINE, L"Deep", tree);
    lDelete = store.DeleteTree(HKEY_LOCAL_MACHINE, L"Deep");
  });
  EXPECT_EQ(lExport, ERROR_SUCCESS);
  ASSERT_EQ(tree.vecKeys.size(), kDepth + 1);
  EXPECT_EQ(tree.vecKeys[1].strPath, L"Deep\\k");
  EXPECT_EQ(tree.vecKeys.back().strPath.size(), 4 + 2 * kDepth);
  EXPECT_EQ(lDelete, ERROR_SUCCESS);
  HKEY hKey = nullptr;
  EXPECT_EQ(m_spFirst->OpenKey(HKEY_LOCAL_MACHINE, L"Deep", false, &hKey), ERROR_FILE_NOT_FOUND);
}

// The tool as a user runs it.
class TovRegToolTest : public ::testing::Test {
 protected:
  int Run(const std::string& strArgs, std::string* pstrOut = nullptr) {
    std::string strOutFile = (m_temp.Dir() / "out.txt").string();
    std::string strCommand = std::string(std::getenv("FCOEAGENT_BUILD_DIR")) + "/tools/tovreg/tovreg " + strArgs +
                             " > '" + strOutFile + "' 2>&1";
    int nStatus = std::system(strCommand.c_str());
    std::ifstream file(strOutFile);
    if (pstrOut != nullptr) *pstrOut = std::string((std::istreambuf_iterator<char>(file)), {});
    return (nStatus >> 8) & 0xFF;  // the exit status, as the shell reports it
  }
  TempStore m_temp;
};

// A user the kernel refuses the store file is told so in words, and that
// the change needs root; a key the store itself refuses to delete is not
// blamed on permissions.
TEST_F(TovRegToolTest, AUserWithoutRootIsToldThatTheChangeNeedsRoot) {
  ASSERT_EQ(Run("set 'HKLM\\SOFTWARE\\K\\Sub' Level REG_DWORD 1"), 0);
  std::filesystem::permissions(m_temp.Dir(), std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);
  const std::string strOutFile = (m_temp.Dir() / "nobody.txt").string();
  const std::string strCommand =
      "setpriv --reuid=65534 --regid=65534 --clear-groups " + std::string(std::getenv("FCOEAGENT_BUILD_DIR")) +
      "/tools/tovreg/tovreg set 'HKLM\\SOFTWARE\\K' Level REG_DWORD 2 > '" + strOutFile + "' 2>&1";
  EXPECT_EQ((std::system(strCommand.c_str()) >> 8) & 0xFF, 1);
  std::ifstream file(strOutFile);
  const std::string strOut((std::istreambuf_iterator<char>(file)), {});
  EXPECT_EQ(strOut.rfind("tovreg: ", 0), 0u) << strOut;
  EXPECT_NE(strOut.find("permission denied on the store"), std::string::npos) << strOut;
  EXPECT_NE(strOut.find("needs root"), std::string::npos) << strOut;
  EXPECT_EQ(strOut.find("(5)"), std::string::npos) << strOut;
  std::string strRoot;
  EXPECT_EQ(Run("delete 'HKLM'", &strRoot), 1);
  EXPECT_EQ(strRoot.find("permission denied"), std::string::npos) << strRoot;
}

TEST_F(TovRegToolTest, CommandsAndExitCodes) {
  std::string strOut;
  EXPECT_EQ(Run("set 'HKLM\\SOFTWARE\\K' Level REG_DWORD 0x10"), 0);
  EXPECT_EQ(Run("set 'HKLM\\SOFTWARE\\K' Names REG_MULTI_SZ 'a\\0b'"), 0);
  EXPECT_EQ(Run("get 'hkey_local_machine\\software\\k' Level", &strOut), 0);
  EXPECT_EQ(strOut, "\"Level\"=dword:00000010\n");
  EXPECT_EQ(Run("list 'HKLM\\SOFTWARE'", &strOut), 0);
  EXPECT_EQ(strOut, "K\n");
  EXPECT_EQ(Run("delete 'HKLM\\SOFTWARE\\K' Level"), 0);
  EXPECT_EQ(Run("get 'HKLM\\SOFTWARE\\K' Level", &strOut), 1);
  EXPECT_NE(strOut.find("not found in the store"), std::string::npos) << strOut;
  EXPECT_EQ(Run("delete 'HKLM\\SOFTWARE'"), 0);
  EXPECT_EQ(Run("list 'HKLM\\SOFTWARE'"), 1);

  EXPECT_EQ(Run(""), 2);
  EXPECT_EQ(Run("set 'HKLM\\X' v REG_DWORD 0x100000000"), 2);
  EXPECT_EQ(Run("get 'HKEY_NOWHERE\\X'"), 2);

  std::string strBad = (m_temp.Dir() / "bad.reg").string();
  std::ofstream(strBad) << "Windows Registry Editor Version 5.00\n[HKLM\\A]\n\"ok\"=dword:1\n\"bad\"=hex:1,\n";
  EXPECT_EQ(Run("import '" + strBad + "'", &strOut), 3);
  EXPECT_NE(strOut.find("line 4:"), std::string::npos) << strOut;
  EXPECT_EQ(Run("list 'HKLM\\A'"), 1) << "nothing of the bad file was imported";
}

// Names compare without case but keep their spelling: what get and export
// print is the stored name, so an export imported elsewhere spells the same.
TEST_F(TovRegToolTest, GetAndExportPrintNamesAsStored) {
  std::string strOut;
  EXPECT_EQ(Run("set 'HKLM\\SOFTWARE\\Kavel\\MixedCase' LevelName REG_DWORD 1"), 0);
  EXPECT_EQ(Run("get 'hklm\\software\\KAVEL\\mixedcase' levelname", &strOut), 0);
  EXPECT_EQ(strOut, "\"LevelName\"=dword:00000001\n");

  const std::string strExported =
      "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kavel]\n\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kavel\\MixedCase]\n\"LevelName\"=dword:00000001\n";
  std::string strFile = (m_temp.Dir() / "kavel.reg").string();
  EXPECT_EQ(Run("export 'hklm\\software\\kavel\\' -o '" + strFile + "'"), 0);
  std::ifstream file(strFile);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(file)), {}), strExported);

  std::string strOther = "--store '" + (m_temp.Dir() / "other.db").string() + "' ";
  EXPECT_EQ(Run(strOther + "import '" + strFile + "'"), 0);
  EXPECT_EQ(Run(strOther + "export 'HKLM\\SOFTWARE\\KAVEL'", &strOut), 0);
  EXPECT_EQ(strOut, strExported);
}

// A store in a folder that is not there (a machine where the package did
// not make its state folder): every command names the folder and the
// system's reason, and nothing is created on the way.
TEST_F(TovRegToolTest, MissingStoreFolderIsNamed) {
  const std::string strFolder = (m_temp.Dir() / "state" / "fcoeagent").string();
  const std::string strStore = "--store '" + strFolder + "/registry.db' ";
  std::string strReg = (m_temp.Dir() / "one.reg").string();
  std::ofstream(strReg) << "Windows Registry Editor Version 5.00\n[HKLM\\A]\n\"v\"=dword:1\n";
  const std::string strText = "the key store folder " + strFolder + " does not exist: No such file or directory";
  for (const std::string& strCommand : {"import '" + strReg + "'", std::string("get 'HKLM\\A' v"),
                                        std::string("set 'HKLM\\A' v REG_DWORD 2"), std::string("list HKLM")}) {
    std::string strOut;
    EXPECT_EQ(Run(strStore + strCommand, &strOut), 1) << strCommand;
    EXPECT_NE(strOut.find(strText), std::string::npos) << strCommand << ": " << strOut;
  }
  EXPECT_FALSE(std::filesystem::exists(m_temp.Dir() / "state"));
}

TEST_F(TovRegToolTest, BundledDefaultRegistryImports) {
  std::string strFile = TOVREG_DEFAULT_REG;
  std::string strOut;
  ASSERT_EQ(Run("import '" + strFile + "'", &strOut), 0) << strOut;
  EXPECT_EQ(Run("get 'HKLM\\SOFTWARE\\KAVEL\\Network_Services\\TOV2' TRACE", &strOut), 0);
  EXPECT_EQ(strOut, "\"TRACE\"=dword:00000001\n");
  EXPECT_EQ(Run("get 'HKLM\\SOFTWARE\\KAVEL\\Network_Services\\TOV2\\Agents\\FcoeAgnt' InstalledDir", &strOut), 0);
  EXPECT_EQ(strOut, "\"InstalledDir\"=\"@FCOEAGENT_LIBRARY@\"\n");
}

}  // namespace
