// Binding to the simulated vendor library: load, initialise, adapter names
// and handles, unload.
#include <chrono>
#include <string>
#include <thread>

#include "platform/NamedMutex.h"
#include "tests/hbaapi/HbaApiTestSupport.h"
#include "tests/support/DynamicLibraryWrapper.h"

namespace hbaapitest {
namespace {

TEST_F(HbaApiTest, BindsAdapterOpensAndClosesHandleAndUnloads) {
  CHBAAPIInt hba;
  // Without arguments only the library as a whole is initialised. The call with a device path then
  // binds one adapter and fills in its name.
  ASSERT_TRUE(hba.InitHBAAPIMod());
  EXPECT_TRUE(hba.IsLibInited());
  EXPECT_TRUE(hba.AreEntryPointsInited());

  wchar_t szName[CHBAAPIInt::kAdapterNameChars] = {};
  ASSERT_TRUE(hba.InitHBAAPIMod(L"\\DEVICE\\eth2", true, szName));
  // The name and the controller id 7 come from the default topology, not from the device path.
  EXPECT_STREQ(szName, L"kavel-eth2");
  EXPECT_EQ(hba.GetControllerId(), 7u);
  EXPECT_TRUE(Traced("LoadLibrary of kavelhapi.dll succeeded"));

  HBA_HANDLE hAdapter = 0;
  ASSERT_TRUE(hba.GetAdapterHandle(szName, &hAdapter));
  EXPECT_NE(hAdapter, 0u);
  EXPECT_TRUE(Traced("Succeeded getting Adapter Handle - " + std::to_string(hAdapter)));
  // The count is taken from the simulator itself, so it shows whether the handle was really opened
  // and later closed there.
  EXPECT_EQ(Sim::OpenHandles(), 1u);

  EXPECT_TRUE(hba.CloseAdapHandle(&hAdapter));
  EXPECT_EQ(hAdapter, 0u);
  EXPECT_EQ(Sim::OpenHandles(), 0u);

  EXPECT_TRUE(hba.DeInitHBAAPIMod());
  EXPECT_FALSE(hba.IsLibraryLoaded());
  EXPECT_FALSE(Sim::Loaded());
}

// Every binding loads the library again; the references must not pile up,
// or unloading would leave it in memory.
TEST_F(HbaApiTest, RepeatedBindingStillUnloadsAndRebinds) {
  CHBAAPIInt hba;
  wchar_t szName[CHBAAPIInt::kAdapterNameChars] = {};
  ASSERT_TRUE(hba.InitHBAAPIMod());
  ASSERT_TRUE(hba.InitHBAAPIMod());
  ASSERT_TRUE(hba.InitHBAAPIMod(L"\\DEVICE\\eth2", true, szName));
  // One unload stands against three bindings. If each had kept its own reference, two would remain
  // and the library would stay loaded.
  hba.DeInitHBAAPIMod();
  EXPECT_FALSE(Sim::Loaded());
  EXPECT_FALSE(hba.AreEntryPointsInited());

  // The same object must be usable again after its unload, which needs both the library and its
  // entry points restored.
  ASSERT_TRUE(hba.InitHBAAPIMod(L"\\DEVICE\\eth2", true, szName));  // loads again
  EXPECT_TRUE(Sim::Loaded());
  HBA_HANDLE hAdapter = 0;
  EXPECT_TRUE(hba.GetAdapterHandle(szName, &hAdapter));
  hba.CloseAdapHandle(&hAdapter);
  hba.DeInitHBAAPIMod();
  EXPECT_FALSE(Sim::Loaded());
}

TEST_F(HbaApiTest, NotAnEthernetInstanceReturnsAtOnceWithoutMutexOrLoad) {
  // Another thread holds the library mutex: a call that waited would block.
  tov::platform::NamedMutexLock held(L"Global\\CHBAAPINTMUT", 1000);
  ASSERT_TRUE(held.Owned());
  // Starts as true, so the false expected below can come only from the call.
  bool bResult = true;
  std::thread caller([&] {
    CHBAAPIInt hba;
    wchar_t szName[CHBAAPIInt::kAdapterNameChars] = {};
    bResult = hba.InitHBAAPIMod(L"\\DEVICE\\eth2", false, szName);
  });
  caller.join();
  EXPECT_FALSE(bResult);
  EXPECT_TRUE(Traced("CHBAAPIInt::InitHBAAPIMod bEthInst = false hence returning"));
  EXPECT_FALSE(Sim::Loaded());
}

TEST_F(HbaApiTest, AdapterNameFillingTheWholeBufferIsCutTo259Bytes) {
  // With 260 characters there is no room left for a terminator, so the binding has to supply it.
  const std::string strLong(260, 'n');  // the library copies it without terminator
  UseTopology(Topology("{}", strLong));
  CHBAAPIInt hba;
  wchar_t szName[CHBAAPIInt::kAdapterNameChars];
  // The filler makes a missing terminator visible: zeros already in the buffer would hide it.
  std::fill(std::begin(szName), std::end(szName), L'#');
  ASSERT_TRUE(hba.InitHBAAPIMod(L"\\DEVICE\\eth2", true, szName));
  // Of 260 characters 259 are kept, and the terminator takes the place of the last.
  EXPECT_EQ(std::wstring(szName), std::wstring(259, L'n'));
  hba.DeInitHBAAPIMod();
}

TEST_F(HbaApiTest, BindingFailuresReportTheirLines) {
  struct Case {
    const char* pszWhat;
    std::string strTopology;
    const wchar_t* pszDevice;
    bool bInitOk;         // per-adapter InitHBAAPIMod
    const char* pszLine;  // written by the failing step
  };
  // The first two cases fail while binding. In the third the fault lies in the adapter's handle
  // call, so binding succeeds and only GetAdapterHandle fails.
  const Case aCases[] = {
      {"unknown device", Topology(), L"\\DEVICE\\eth9", false, "Error Getting Handle"},
      {"InitializeLibrary fails", Topology("{}", "kavel-eth2", R"({"KAVEL_InitializeLibrary": {"status": 2}})"),
       L"\\DEVICE\\eth2", false, "CHBAAPIInt::InitHBAAPIMod InitializeLibrary failed - Status - 2"},
      {"no handle", Topology(R"({"KAVEL_GetFCoEControllerHandle": {"status": 1}})"), L"\\DEVICE\\eth2", true,
       "Error Getting Handle"},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.pszWhat);
    UseTopology(c.strTopology);
    // Two cases expect the same line, so without a new mark the first one's trace could satisfy
    // the last.
    TraceFile::Instance().Mark();
    CHBAAPIInt hba;
    wchar_t szName[CHBAAPIInt::kAdapterNameChars] = {};
    ASSERT_EQ(hba.InitHBAAPIMod(c.pszDevice, true, szName), c.bInitOk);
    if (c.bInitOk) {
      // A recognisable value, neither zero nor a handle from the library, shows whether a failed
      // lookup writes to its output.
      HBA_HANDLE hAdapter = 0x55;
      EXPECT_FALSE(hba.GetAdapterHandle(szName, &hAdapter));
      EXPECT_EQ(hAdapter, 0x55u);  // untouched
    }
    EXPECT_TRUE(Traced(c.pszLine));
    // The topology is read when the library loads, so it has to be unloaded before the next case
    // can take effect.
    hba.DeInitHBAAPIMod();
  }
}

TEST_F(HbaApiTest, LibraryWideInitFailureLeavesTableUnregistered) {
  UseTopology(Topology("{}", "kavel-eth2", R"({"KAVEL_InitializeLibrary": {"status": 3}})"));
  CHBAAPIInt hba;
  EXPECT_FALSE(hba.InitHBAAPIMod());
  EXPECT_TRUE(Traced("CHBAAPIInt::InitHBAAPIMod InitializeLibrary failed - Status - 3"));
  EXPECT_FALSE(hba.AreEntryPointsInited());
  // A failed initialisation must end the sequence before the function table is registered.
  EXPECT_EQ(Sim::Calls("HBA_RegisterLibraryV2"), 0u);
  hba.DeInitHBAAPIMod();
}

TEST_F(HbaApiTest, HandleLookupWithoutBindingFailsQuietly) {
  CHBAAPIInt hba;
  HBA_HANDLE hAdapter = 0;
  EXPECT_FALSE(hba.GetAdapterHandle(L"kavel-eth2", &hAdapter));
  // Comparing rfind from position 0 with 0 tests for a prefix: only entry and exit lines are
  // allowed, so no error may be reported.
  for (const std::string& strLine : TraceFile::Instance().Messages()) {
    EXPECT_TRUE(strLine.rfind("ENTRY:", 0) == 0 || strLine.rfind("EXIT:", 0) == 0) << strLine;
  }
  hAdapter = 12;
  EXPECT_TRUE(hba.CloseAdapHandle(&hAdapter));  // nothing registered: only resets
  EXPECT_EQ(hAdapter, 0u);
}

// The library as built, with one export reported missing: every build of
// the simulator has all of them or none of its own, so only the loader can
// make a single one disappear.
class HiddenExport final : public testsupport::DynamicLibraryWrapper {
 public:
  explicit HiddenExport(const char* pszHidden) : m_strHidden(pszHidden) {}
  void* Symbol(tov::platform::ModuleHandle hModule, const char* pszSymbol) override {
    // Only the one name is answered with null, compared by its text; other lookups go on to the
    // wrapped loader.
    return m_strHidden == pszSymbol ? nullptr : DynamicLibraryWrapper::Symbol(hModule, pszSymbol);
  }

 private:
  std::string m_strHidden;
};

TEST_F(HbaApiTest, ExportMissingAtBindTimeFailsTheAdapterBindingAndStillUnloads) {
  // Declared before hba, so it outlives it and still serves the loader calls made while hba is
  // destroyed.
  const HiddenExport loader(KAVEL_NAME_GetFCoEControllerInfo);
  CHBAAPIInt hba;
  // This succeeds although the export is hidden: the library-wide step does not depend on it, and
  // only binding an adapter does.
  ASSERT_TRUE(hba.InitHBAAPIMod());
  wchar_t szName[CHBAAPIInt::kAdapterNameChars] = {};
  EXPECT_FALSE(hba.InitHBAAPIMod(L"\\DEVICE\\eth2", true, szName));
  EXPECT_STREQ(szName, L"");
  // 127 is the Windows error code for a procedure that was not found.
  EXPECT_TRUE(Traced("GetProcAddress of KAVEL_GetControllerHandle failed with error 127"));
  EXPECT_EQ(Sim::Calls(KAVEL_NAME_GetFCoEControllerInfo), 0u);
  // The library was loaded before the lookup failed, so the failed binding must still leave a
  // reference that can be released.
  EXPECT_TRUE(hba.DeInitHBAAPIMod());
  EXPECT_FALSE(Sim::Loaded());
}

}  // namespace
}  // namespace hbaapitest
