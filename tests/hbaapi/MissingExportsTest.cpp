// The agent against vendor libraries that lack exports, or that cannot be
// found at all. Built once per library variant (HBAAPI_VARIANT_*), each test
// binary finding its variant as "kavelhapi.dll" by bare name.
#include <vector>

#include "tests/hbaapi/HbaApiTestSupport.h"

namespace hbaapitest {
namespace {

// Buffers of one entry, for operations that should not get as far as the call.
struct Buffers {
  // Sixteen 64-bit words give 128 zeroed bytes. The word type also keeps the storage aligned for
  // the list structures laid over it, which a plain byte array would not promise. Every list view
  // shares this one block, so a new view overwrites the count of the one before.
  std::vector<std::uint64_t> vecList = std::vector<std::uint64_t>(16, 0);
  unsigned char abRsp[64] = {};
  unsigned char abSense[32] = {};
  KAVEL_TARGET_LIST* Targets() {
    // The count is written on each call, so the capacity is 1 again even if an earlier operation
    // changed it. The entries are not cleared.
    auto* p = reinterpret_cast<KAVEL_TARGET_LIST*>(vecList.data());
    p->dwNumberOfEntries = 1;
    return p;
  }
  KAVEL_PORT_LIST* Ports() {
    auto* p = reinterpret_cast<KAVEL_PORT_LIST*>(vecList.data());
    p->dwNumberOfEntries = 1;
    return p;
  }
};

#if defined(HBAAPI_VARIANT_NOLIB)
TEST_F(HbaApiTest, MissingLibraryFailsBindingAndLeavesOperationsHarmless) {
  CHBAAPIInt hba;
  EXPECT_FALSE(hba.InitHBAAPIMod());
  wchar_t szName[CHBAAPIInt::kAdapterNameChars] = {};
  EXPECT_FALSE(hba.InitHBAAPIMod(L"\\DEVICE\\eth2", true, szName));
  // One line per InitHBAAPIMod call: the second call tries the load again instead of remembering
  // the first failure.
  EXPECT_EQ(TraceCount("LoadLibrary of kavelhapi.dll failed - 126"), 2u);
  EXPECT_FALSE(hba.AreEntryPointsInited());

  // The mark drops the binding lines, otherwise the exact count of two messages below could not
  // hold.
  TraceFile::Instance().Mark();
  HBA_HANDLE h = 0;
  EXPECT_FALSE(hba.GetAdapterHandle(L"kavel-eth2", &h));
  EXPECT_EQ(TraceFile::Instance().Messages().size(), 2u);  // ENTRY and EXIT only

  Buffers b;
  HBA_ADAPTERATTRIBUTES attrs = {};
  EXPECT_FALSE(hba.GetAdapterAtrributes(1, &attrs));  // nothing was read: the zeroed record stays
  EXPECT_EQ(attrs.Manufacturer[0], '\0');
  bool bMore = false;
  DWORD dwCount = 0;
  // The handle 1 is made up, since no library is there to give one out. The operation has to fail
  // before the handle matters.
  EXPECT_FALSE(hba.GetTargetList(1, b.Targets(), bMore, dwCount));
  EXPECT_TRUE(Traced("CHBAAPIInt::GetTargetList pFnGetTargetList == NULL"));
  EXPECT_FALSE(hba.RefreshTargetInfo(1)) << "nothing was rescanned";
  // Both buffers are present and have a length, so the refusal comes from the absent library and
  // not from the buffer check.
  EXPECT_FALSE(hba.RetrieveLUNCapacityV2(1, {}, {}, 0, b.abRsp, 8, b.abSense, 32));
  // This method has no separate status, so a failure shows as 0 ports.
  EXPECT_EQ(hba.GetPortsCount(1), 0);
  EXPECT_TRUE(hba.DeInitHBAAPIMod());
}
#endif

#if defined(HBAAPI_VARIANT_NOINIT)
TEST_F(HbaApiTest, LibraryWithoutInitializeStillRegistersAndBinds) {
  CHBAAPIInt hba;
  EXPECT_TRUE(hba.InitHBAAPIMod());
  EXPECT_TRUE(hba.AreEntryPointsInited());
  // Having the entry points and being initialized are two states. The call without arguments
  // reaches only the first, and the adapter overload below brings the second.
  EXPECT_FALSE(hba.IsLibInited());
  wchar_t szName[CHBAAPIInt::kAdapterNameChars] = {};
  ASSERT_TRUE(hba.InitHBAAPIMod(L"\\DEVICE\\eth2", true, szName));
  EXPECT_TRUE(hba.IsLibInited());
  HBA_HANDLE h = 0;
  ASSERT_TRUE(hba.GetAdapterHandle(szName, &h));
  HBA_ADAPTERATTRIBUTES attrs = {};
  EXPECT_TRUE(hba.GetAdapterAtrributes(h, &attrs));
  EXPECT_STREQ(attrs.Manufacturer, "Kavel");
  hba.CloseAdapHandle(&h);
  hba.DeInitHBAAPIMod();
}
#endif

#if defined(HBAAPI_VARIANT_NOREGISTER)
// Registration "ran" but left every slot empty: the table operations must
// behave as without a table (fail, having read nothing) instead of calling
// through a null pointer.
TEST_F(HbaApiTest, LibraryWithoutRegistrationNeverCallsEmptySlots) {
  CHBAAPIInt hba;
  EXPECT_TRUE(hba.InitHBAAPIMod());
  // True says only that registration went through, not that a slot is filled, so each table
  // operation must test its own slot before calling.
  EXPECT_TRUE(hba.AreEntryPointsInited());
  wchar_t szName[CHBAAPIInt::kAdapterNameChars] = {};
  ASSERT_TRUE(hba.InitHBAAPIMod(L"\\DEVICE\\eth2", true, szName));
  HBA_HANDLE h = 0;
  ASSERT_TRUE(hba.GetAdapterHandle(szName, &h));

  Buffers b;
  HBA_ADAPTERATTRIBUTES attrs = {};
  HBA_PORTATTRIBUTES port = {};
  HBA_PORTSTATISTICS stats = {};
  EXPECT_FALSE(hba.GetAdapterAtrributes(h, &attrs));
  EXPECT_FALSE(hba.GetAdapterPortAttributes(h, &port));
  EXPECT_FALSE(hba.GetPortStatistics(h, &stats));
  EXPECT_FALSE(hba.RetrieveSCSIInfo(h, {}, 0, 0, 0, b.abRsp, 64, b.abSense, 32));
  EXPECT_FALSE(hba.RetrieveLUNCapacityV2(h, {}, {}, 0, b.abRsp, 8, b.abSense, 32));
  bool bMore = false;
  DWORD dwCount = 0;
  // The mapping lies over the same words that Targets() uses. Its capacity is set by hand here,
  // and the later Targets() call writes its own.
  auto* pMapping = reinterpret_cast<HBA_FCPTARGETMAPPING*>(b.vecList.data());
  pMapping->NumberOfEntries = 1;
  EXPECT_FALSE(hba.GetTargetsInfo(h, pMapping, bMore, dwCount));
  // A list longer than the one entry returns false with bMore set, which also proves that the
  // export was reached. The call stands left of the || so that bMore is read after it.
  EXPECT_TRUE(hba.GetTargetList(h, b.Targets(), bMore, dwCount) || bMore);  // by name: still works
  hba.CloseAdapHandle(&h);
  // Closing takes the handle by address and zeroes it, so a stale value cannot be used again.
  EXPECT_EQ(h, 0u);
  hba.DeInitHBAAPIMod();
}
#endif

#if defined(HBAAPI_VARIANT_SNIAONLY)
TEST_F(HbaApiTest, LibraryWithoutExtensionsFailsAdapterBindingAndNamedOperations) {
  CHBAAPIInt hba;
  EXPECT_TRUE(hba.InitHBAAPIMod());
  wchar_t szName[CHBAAPIInt::kAdapterNameChars] = {};
  // Registration alone satisfied the first step. Binding an adapter also needs an export that is
  // looked up by name, and that lookup fails here.
  EXPECT_FALSE(hba.InitHBAAPIMod(L"\\DEVICE\\eth2", true, szName));
  EXPECT_TRUE(Traced("GetProcAddress of KAVEL_GetControllerHandle failed with error 127"));
  HBA_HANDLE h = 0;
  EXPECT_FALSE(hba.GetAdapterHandle(L"kavel-eth2", &h));
  // The second line comes from GetAdapterHandle, which looks the export up again after the failed
  // binding.
  EXPECT_EQ(TraceCount("GetProcAddress of KAVEL_GetControllerHandle failed with error 127"), 2u);

  Buffers b;
  bool bMore = false;
  DWORD dwCount = 0;
  EXPECT_FALSE(hba.GetTargetList(1, b.Targets(), bMore, dwCount));
  // A target list can stand in for a VLAN list because the call is refused before any entry is
  // touched.
  EXPECT_FALSE(hba.GetVLANList(1, reinterpret_cast<KAVEL_VLAN_LIST*>(b.Targets()), bMore, dwCount));
  EXPECT_TRUE(Traced("CHBAAPIInt::GetVLANList pFnVlanIdList == NULL"));
  EXPECT_FALSE(hba.GetPorts(1, b.Ports(), dwCount));
  EXPECT_EQ(hba.GetPortsCount(1), 0);
  EXPECT_FALSE(hba.RefreshTargetInfo(1));
  EXPECT_TRUE(Traced("CHBAAPIInt::RefreshTargetInfo the library has no rescan function"));
  EXPECT_FALSE(hba.RetrieveLUNCapacity16(1, {}, 0, b.abRsp, 32, b.abSense, 32));
  HBA_WWN wwpn = {};
  EXPECT_FALSE(hba.GenerateVportWwpn(1, &wwpn));
  KAVEL_FC_NIC_PROPERTIES props = {};
  EXPECT_FALSE(hba.GetFCEthernetProperties(1, &props));
  EXPECT_TRUE(Traced("GetFCEthernetProperties GetProcAddress failed"));
  hba.DeInitHBAAPIMod();
}
#endif

}  // namespace
}  // namespace hbaapitest
