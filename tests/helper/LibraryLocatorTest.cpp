// Library location and loading against real shared libraries and a real key
// store. The probe libraries are built beside this test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "Common/Src/Helper.h"
#include "HelperTestSupport.h"
#include "platform/DynamicLibrary.h"

namespace helpertest {
namespace {

using tov::platform::GetDynamicLibrary;
using tov::platform::NativeLibraryName;

constexpr const wchar_t* kTov2 = L"SOFTWARE\\KAVEL\\Network_Services\\TOV2";
constexpr const wchar_t* kQora = L"SOFTWARE\\KAVEL\\Network_Services\\Qora";
constexpr const char* kNoPathLine = "ERROR:  Unable to find path to library!  Defaulting to no path ";

fs::path ProbePath() { return fs::path(PROBE_DIR) / "libTovHelperProbe.so"; }

// The system's search order for a bare name starts with the libraries already
// loaded, matched by soname. Tests of bare-name loads put the probe there:
// the test program's own run path is not used when the sanitizers wrap
// dlopen, and LD_LIBRARY_PATH is fixed before the test starts.
HMODULE Preload(const char* pszFile) {
  HMODULE hModule = GetDynamicLibrary().Load(Wide((fs::path(PROBE_DIR) / pszFile).string()));
  EXPECT_NE(hModule, nullptr) << pszFile;
  return hModule;
}

int CallProbe(HMODULE hModule) {
  using Answer = int (*)();
  auto pfn = reinterpret_cast<Answer>(GetDynamicLibrary().Symbol(hModule, "TovProbeAnswer"));
  return pfn != nullptr ? pfn() : -1;
}

class LibraryLocatorTest : public HelperTest {
 protected:
  void TearDown() override {
    for (HMODULE hModule : m_loaded) GetDynamicLibrary().Free(hModule);
    HelperTest::TearDown();
  }

  // Puts a copy of the probe where a rule should find it.
  void PlaceProbe(const fs::path& file) {
    fs::create_directories(file.parent_path());
    fs::copy_file(ProbePath(), file, fs::copy_options::overwrite_existing);
  }

  HMODULE Load(const std::wstring& strName) {
    HMODULE hModule = CHelper().QoraLoadLibrary(strName.c_str());
    if (hModule != nullptr) m_loaded.push_back(hModule);
    return hModule;
  }

  std::vector<HMODULE> m_loaded;
};

TEST(NativeLibraryNameTest, WindowsNamesBecomeLinuxFiles) {
  struct Row {
    const wchar_t* pszName;
    const wchar_t* pszExpected;
  };
  const Row kRows[] = {
      {L"CoreAgnt.DLL", L"libCoreAgnt.so"},
      {L"kavelhapi.dll", L"libkavelhapi.so"},
      {L"/opt/kavel/lib/FcoeAgnt.Dll", L"/opt/kavel/lib/libFcoeAgnt.so"},
      {L"libFcoeAgnt.so", L"libFcoeAgnt.so"},
      {L"/usr/lib/libhbaapi.so.2", L"/usr/lib/libhbaapi.so.2"},
      {L"plain", L"plain"},
      {L"/odd.dll/name", L"/odd.dll/name"},
  };
  for (const Row& row : kRows) EXPECT_EQ(NativeLibraryName(row.pszName), row.pszExpected);
}

TEST(DynamicLibraryTest, LoadLookUpFreeAndAskWithoutLoading) {
  tov::platform::DynamicLibrary& loader = GetDynamicLibrary();
  const std::wstring strPath = Wide(ProbePath().string());
  // Asking does not load it; asking again still finds it absent.
  EXPECT_FALSE(loader.IsLoaded(strPath));
  EXPECT_FALSE(loader.IsLoaded(strPath));

  HMODULE hModule = loader.Load(strPath);
  ASSERT_NE(hModule, nullptr) << std::string(loader.LastError().begin(), loader.LastError().end());
  EXPECT_TRUE(loader.IsLoaded(strPath));
  EXPECT_EQ(CallProbe(hModule), 1);
  EXPECT_EQ(loader.Symbol(hModule, "NoSuchSymbol"), nullptr);
  EXPECT_FALSE(loader.LastError().empty());

  // IsLoaded gave back the reference it took: one Free unloads the library.
  EXPECT_TRUE(loader.Free(hModule));
  EXPECT_FALSE(loader.IsLoaded(strPath));
  EXPECT_FALSE(loader.Free(nullptr));
}

TEST(DynamicLibraryTest, FailuresGiveNullAndAReason) {
  tov::platform::DynamicLibrary& loader = GetDynamicLibrary();
  EXPECT_EQ(loader.Load(L"/nonexistent/libNothing.so"), nullptr);
  EXPECT_NE(loader.LastError().find(L"libNothing"), std::wstring::npos);
  EXPECT_EQ(loader.Load(L""), nullptr) << "an empty name must not hand out the main program";
  EXPECT_FALSE(loader.IsLoaded(L""));
  EXPECT_EQ(loader.Symbol(nullptr, "TovProbeAnswer"), nullptr);
}

TEST_F(LibraryLocatorTest, StripLibraryNameRemovesFolderExtensionAndLanguage) {
  struct Row {
    const wchar_t* pszName;
    const wchar_t* pszInstalledLang;  // nullptr = not set
    const wchar_t* pszLocalLang;
    const wchar_t* pszBase;
    const wchar_t* pszResource;
  };
  const Row kRows[] = {
      {L"C:\\x\\y\\CoreAgnt.dll", nullptr, nullptr, L"CoreAgnt", L"CoreAgnt"},
      {L"/opt/kavel/lib/CoreAgnt.DLL", nullptr, nullptr, L"CoreAgnt", L"CoreAgnt"},
      {L"SampleResENU.DLL", L"ENU", nullptr, L"SampleResENU", L"SampleRes"},
      {L"sampleresenu", L"ENU", nullptr, L"sampleresenu", L"sampleres"},
      {L"SampleResDEU.dll", nullptr, L"DEU", L"SampleResDEU", L"SampleRes"},
      {L"SampleResDEU.dll", L"ENU", L"DEU", L"SampleResDEU", L"SampleResDEU"},
      {L"libFcoeAgnt.so", nullptr, nullptr, L"libFcoeAgnt.so", L"libFcoeAgnt.so"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(row.pszName, row.pszName + wcslen(row.pszName)));
    setenv("TOV_REGISTRY", (m_dir / (std::to_string(&row - kRows) + ".db")).c_str(), 1);
    if (row.pszInstalledLang != nullptr) SetString(kTov2, L"InstalledLangShortString", row.pszInstalledLang);
    if (row.pszLocalLang != nullptr) SetString(kQora, L"LocalLanguage", row.pszLocalLang);
    CTovString strBase;
    CTovString strResource;
    EXPECT_TRUE(CHelper().StripLibraryName(row.pszName, strBase, strResource));
    EXPECT_EQ(strBase.Str(), row.pszBase);
    EXPECT_EQ(strResource.Str(), row.pszResource);
  }
}

TEST_F(LibraryLocatorTest, RegistryPathLookups) {
  CHelper helper;
  CTovString strPath = L"untouched";
  EXPECT_FALSE(helper.GetPathFromRegistry(kTov2, L"ResourcePath", strPath));
  EXPECT_TRUE(Traced("GetPathFromRegistry() - Unable to open the registry key - exiting"));

  SetString(kTov2, L"InstalledDir", L"/opt/kavel");
  TraceFile::Instance().Mark();
  EXPECT_FALSE(helper.GetPathFromRegistry(kTov2, L"ResourcePath", strPath));
  EXPECT_TRUE(Traced("GetPathFromRegistry() - Unable to open the registry value - exiting"));
  EXPECT_EQ(strPath.Str(), L"untouched");
  EXPECT_TRUE(helper.GetPathFromRegistry(kTov2, L"InstalledDir", strPath));
  EXPECT_EQ(strPath.Str(), L"/opt/kavel");

  EXPECT_FALSE(helper.GetAgentInstalledDir(L"FcoeAgnt", strPath));
  SetString(L"SOFTWARE\\KAVEL\\Network_Services\\TOV2\\Agents\\FcoeAgnt", L"InstalledDir",
            L"/opt/kavel/libFcoeAgnt.so");
  EXPECT_TRUE(helper.GetAgentInstalledDir(L"FcoeAgnt", strPath));
  EXPECT_EQ(strPath.Str(), L"/opt/kavel/libFcoeAgnt.so");
}

// Every location rule, each with the probe placed where that rule looks.
TEST_F(LibraryLocatorTest, EachGroupFindsItsFolder) {
  struct Row {
    const char* pszGroup;
    const wchar_t* pszKey;
    const wchar_t* pszValue;
    const char* pszValueDir;  // below the test folder
    const wchar_t* pszName;
    const char* pszFile;  // where the probe must lie, below the test folder
  };
  const Row kRows[] = {
      {"agent library", L"SOFTWARE\\KAVEL\\Network_Services\\TOV2\\Agents\\CoreAgnt", L"InstalledDir",
       "lib/CoreAgnt.dll", L"CoreAgnt", "lib/libCoreAgnt.so"},
      {"agent folder", kTov2, L"InstalledDir", "tov2", L"FcoeAgent.dll", "tov2/Agent/libFcoeAgent.so"},
      {"services", kQora, L"InstallDir", "qora", L"QoraSvc", "qora/Qora/libQoraSvc.so"},
      {"resource libraries", kTov2, L"ResourcePath", "res/", L"FcoeAgntResENU.DLL", "res/libFcoeAgntResENU.so"},
      {"common resources", kQora, L"InstallDir", "qora", L"TovCommonResENU",
       "qora/Orvane/Resource/libTovCommonResENU.so"},
      {"help", kQora, L"InstallDir", "qora", L"c:\\setup\\FcoeAgntHlpENU.dll", "qora/Orvane/Hlp/libFcoeAgntHlpENU.so"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.pszGroup);
    setenv("TOV_REGISTRY", (m_dir / (std::to_string(&row - kRows) + ".db")).c_str(), 1);
    SetString(kTov2, L"InstalledLangShortString", L"ENU");
    SetString(row.pszKey, row.pszValue, Wide((m_dir / row.pszValueDir).string()).c_str());
    TraceFile::Instance().Mark();
    EXPECT_EQ(Load(row.pszName), nullptr) << "loaded before the probe was placed";
    PlaceProbe(m_dir / row.pszFile);
    HMODULE hModule = Load(row.pszName);
    ASSERT_NE(hModule, nullptr);
    EXPECT_EQ(CallProbe(hModule), 1);
    EXPECT_FALSE(Traced(kNoPathLine));
  }
}

TEST_F(LibraryLocatorTest, UnregisteredNamesLoadByBareName) {
  m_loaded.push_back(Preload("libTovHelperProbe.so"));
  // Not in any group: loaded by bare name, ".dll" not appended twice.
  HMODULE hModule = Load(L"TovHelperProbe.dll");
  ASSERT_NE(hModule, nullptr);
  EXPECT_EQ(CallProbe(hModule), 1);
  EXPECT_TRUE(Traced(std::string(kNoPathLine) + "TovHelperProbe.dll"));

  // A Linux file name is taken as it is.
  EXPECT_NE(Load(L"libTovHelperProbe.so"), nullptr);

  // The vendor library: no group, bare name, not on this run path.
  TraceFile::Instance().Mark();
  EXPECT_EQ(Load(L"kavelhapi.dll"), nullptr);
  EXPECT_TRUE(Traced(std::string(kNoPathLine) + "kavelhapi.dll"));

  // An agent library without its key falls through every group.
  TraceFile::Instance().Mark();
  EXPECT_EQ(Load(L"CoreAgnt"), nullptr);
  EXPECT_TRUE(Traced(std::string(kNoPathLine) + "CoreAgnt"));

  // A group whose folder value is missing also falls back.
  TraceFile::Instance().Mark();
  EXPECT_EQ(Load(L"FcoeAgent"), nullptr);
  EXPECT_TRUE(Traced(std::string(kNoPathLine) + "FcoeAgent"));
}

TEST_F(LibraryLocatorTest, SystemLibrariesUseTheSearchOrderWithoutComplaint) {
  m_loaded.push_back(Preload("libTovColib.so"));
  // Given in the row's own spelling: Linux file names keep their case.
  HMODULE hModule = Load(L"TovColib");
  ASSERT_NE(hModule, nullptr);
  EXPECT_EQ(CallProbe(hModule), 2);
  EXPECT_FALSE(Traced(kNoPathLine));
}

TEST_F(LibraryLocatorTest, OverlongRegistryTextIsRefused) {
  // A registered path longer than the 260-character path buffer.
  std::wstring strLong = Wide(m_dir.string()) + L"/" + std::wstring(300, L'd') + L"/CoreAgnt.dll";
  SetString(L"SOFTWARE\\KAVEL\\Network_Services\\TOV2\\Agents\\CoreAgnt", L"InstalledDir", strLong.c_str());
  EXPECT_EQ(Load(L"CoreAgnt"), nullptr);
  EXPECT_TRUE(Traced("QoraLoadLibrary() - the path of CoreAgnt does not fit - not loaded"));

  // A folder that fits alone but not with the file name appended.
  SetString(kTov2, L"InstalledDir", (L"/" + std::wstring(250, L'f')).c_str());
  TraceFile::Instance().Mark();
  EXPECT_EQ(Load(L"FcoeAgent"), nullptr);
  EXPECT_TRUE(Traced("does not fit"));
}

}  // namespace
}  // namespace helpertest
