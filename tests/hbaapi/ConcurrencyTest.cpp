// Threads that read through the binding while another thread rebinds and
// unloads the library. Without the binding lock a reader could call into the
// table while it is being cleared, or into a library already unloaded.
#include <atomic>
#include <thread>
#include <vector>

#include "tests/hbaapi/HbaApiTestSupport.h"

namespace hbaapitest {
namespace {

TEST_F(HbaApiTest, ReadsRaceRebindingAndUnloadingSafely) {
  const HBA_HANDLE h = Open();
  std::atomic<bool> bStop{false};
  std::atomic<int> nReads{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!bStop.load()) {
        HBA_ADAPTERATTRIBUTES attrs = {};
        m_spHba->GetAdapterAtrributes(h, &attrs);
        std::uint64_t aList[4] = {};
        reinterpret_cast<KAVEL_TARGET_LIST*>(aList)->dwNumberOfEntries = 0;
        bool bMore = false;
        DWORD dwCount = 0;
        m_spHba->GetTargetList(h, reinterpret_cast<KAVEL_TARGET_LIST*>(aList), bMore, dwCount);
        KAVEL_FC_NIC_PROPERTIES props = {};
        m_spHba->GetFCEthernetProperties(h, &props);
        ++nReads;
      }
    });
  }
  for (int i = 0; i < 30; ++i) {
    wchar_t szName[CHBAAPIInt::kAdapterNameChars] = {};
    m_spHba->InitHBAAPIMod(L"\\DEVICE\\eth2", true, szName);
    std::this_thread::yield();
    m_spHba->DeInitHBAAPIMod();
  }
  bStop = true;
  for (auto& th : readers) th.join();
  EXPECT_GT(nReads.load(), 0);
  EXPECT_FALSE(m_spHba->IsLibraryLoaded());
}

}  // namespace
}  // namespace hbaapitest
