// The cache of a model object read from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "model/FcoeObject.h"
#include "tests/cache/TestClock.h"

namespace {

// A model object whose one timed entry replaces its value on every read,
// the worst case for readers on several threads.
class CountingObject : public CTovFcoeObject {
 public:
  static constexpr std::uint32_t kKey = 21;

  CountingObject() : CTovFcoeObject(nullptr, L"HBA0", L"adapter info", 0) { m_spCache->Register(kKey, 10, Refresh); }

  // Plain fields on purpose: only the object's lock keeps them consistent.
  long m_nRefreshes = 0;
  long m_nLastValue = 0;

 private:
  static bool Refresh(void* pOwner, std::shared_ptr<void>& spValue) {
    auto* pThis = static_cast<CountingObject*>(pOwner);
    if (pThis == nullptr) {
      return false;
    }
    pThis->m_nLastValue = ++pThis->m_nRefreshes;
    spValue = std::make_shared<std::vector<long>>(8, pThis->m_nLastValue);
    return true;
  }
};

TEST(FcoeObjectCacheTest, CacheBelongsToTheObject) {
  TestClock clock;
  CountingObject object;
  EXPECT_EQ(object.m_spCache->Name().Str(), L"HBA0");
  std::shared_ptr<void> spOut;
  ASSERT_TRUE(object.m_spCache->Get(CountingObject::kKey, spOut));
  EXPECT_EQ(object.m_nRefreshes, 1) << "the callback is handed the object itself";
}

// Readers, an invalidating thread and a re-registering thread on one object.
// Run under ThreadSanitizer this shows that the object's lock covers the
// callbacks and the entry map.
TEST(FcoeObjectCacheTest, ConcurrentReadsOfOneObjectAreSerialised) {
  TestClock clock;
  clock.SetStep(11);  // every read finds the entry out of date
  CountingObject object;
  object.m_spCache->RegisterValue(12, std::make_shared<long>(5));

  constexpr int kReaders = 4;
  constexpr int kReads = 2000;
  std::atomic<int> nGood{0};
  std::atomic<bool> bStop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kReaders; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kReads; ++i) {
        std::shared_ptr<void> spOut;
        if (object.m_spCache->Get(CountingObject::kKey, spOut)) {
          auto spVec = std::static_pointer_cast<std::vector<long>>(spOut);
          if (spVec->size() == 8 && spVec->front() == spVec->back() && spVec->front() > 0) {
            ++nGood;
          }
        }
      }
    });
  }
  std::thread invalidator([&] {
    while (!bStop) {
      object.m_spCache->Invalidate(CountingObject::kKey);
      object.m_spCache->RegisterValue(12, std::make_shared<long>(6));
      std::this_thread::yield();
    }
  });
  for (auto& thread : threads) {
    thread.join();
  }
  bStop = true;
  invalidator.join();

  EXPECT_EQ(nGood, kReaders * kReads);
  std::lock_guard<std::recursive_mutex> lock(object.m_cs);
  EXPECT_EQ(object.m_nRefreshes, object.m_nLastValue);
  EXPECT_EQ(object.m_nRefreshes, kReaders * kReads) << "every read of an expired entry refreshes";
}

}  // namespace
