// The timed refresh cache driven through a clock the test sets.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "cache/CacheCollection.h"
#include "tests/cache/TestClock.h"

namespace {

constexpr std::uint32_t kKey = 18;
constexpr std::uint32_t kPeriodMs = 10;

// The owner the callbacks see: what they were asked for and what to answer.
struct Source {
  int nCalls = 0;
  bool bSucceed = true;
  int nNextValue = 1;
};

bool RefreshFromSource(void* pOwner, std::shared_ptr<void>& spValue) {
  auto* pSource = static_cast<Source*>(pOwner);
  if (pSource == nullptr) {
    return false;
  }
  ++pSource->nCalls;
  if (!pSource->bSucceed) {
    return false;
  }
  spValue = std::make_shared<int>(pSource->nNextValue++);
  return true;
}

class CacheCollectionTest : public ::testing::Test {
 protected:
  // The value Get hands out, or -1 when Get fails; the output is checked to
  // stay untouched on failure.
  int Read(std::uint32_t dwKey = kKey) {
    auto spSentinel = std::make_shared<int>(-1);
    std::shared_ptr<void> spOut = spSentinel;
    if (!m_cache.Get(dwKey, spOut)) {
      EXPECT_EQ(spOut, spSentinel) << "a failed Get changed its output";
      return -1;
    }
    return spOut ? *std::static_pointer_cast<int>(spOut) : 0;
  }

  TestClock m_clock;
  Source m_source;
  CacheCollection m_cache{&m_source, L"HBA0"};
};

TEST_F(CacheCollectionTest, UnknownKeyFailsAndLeavesOutputAlone) {
  std::shared_ptr<void> spOut;
  EXPECT_FALSE(m_cache.Get(99, spOut));
  EXPECT_EQ(spOut, nullptr);
  EXPECT_EQ(Read(99), -1);
  EXPECT_FALSE(m_cache.Exists(99));
}

TEST_F(CacheCollectionTest, FixedEntryNeverCallsAnything) {
  auto spValue = std::make_shared<int>(42);
  m_cache.RegisterValue(12, spValue);
  for (std::uint32_t dwStep : {0u, 5000u, 0x80000000u}) {
    m_clock.Advance(dwStep);
    std::shared_ptr<void> spOut;
    ASSERT_TRUE(m_cache.Get(12, spOut));
    EXPECT_EQ(spOut, spValue) << "the same object is shared, not a copy";
  }
  m_cache.Invalidate(12);
  EXPECT_EQ(Read(12), 42) << "an invalidated fixed entry still has its value";
  EXPECT_EQ(m_source.nCalls, 0);
}

// Reads of one timed entry as time moves on: when the callback runs.
TEST_F(CacheCollectionTest, TimedEntryRefreshesOnlyWhenOlderThanItsPeriod) {
  struct Step {
    std::uint32_t dwAdvanceMs;
    int nCallsAfter;
  };
  const Step steps[] = {
      {0, 1},          // first read always fetches
      {0, 1},          // same tick
      {kPeriodMs, 1},  // exactly the period old: still current
      {1, 2},          // 11 ms old: refetched
      {5, 2},         {6, 3},
  };
  m_cache.Register(kKey, kPeriodMs, RefreshFromSource);
  for (size_t i = 0; i < std::size(steps); ++i) {
    m_clock.Advance(steps[i].dwAdvanceMs);
    EXPECT_EQ(Read(), steps[i].nCallsAfter) << "step " << i;
    EXPECT_EQ(m_source.nCalls, steps[i].nCallsAfter) << "step " << i;
  }
}

// The age is taken modulo 2^32, so a refresh just before the tick wraps ages
// normally after it.
TEST_F(CacheCollectionTest, AgeStaysRightAcrossTheTickWrap) {
  struct Case {
    std::uint32_t dwFirstRead;
    std::uint32_t dwSecondRead;
    int nCalls;
  };
  const Case cases[] = {
      {0xFFFFFFFFu, 9u, 1},   // 10 ms later, over the wrap
      {0xFFFFFFFFu, 10u, 2},  // 11 ms later
      {0xFFFFFFF8u, 2u, 1},          {0xFFFFFFF8u, 3u, 2},
      {0xFFFFFFF0u, 0xFFFFFFF5u, 1},  // before the wrap, for comparison
      {0xFFFFFFF8u, 0xFFFFFFFAu, 1},  // both before the wrap, but the period ends after it
      {5u, 0xFFFFFFF0u, 2},           // far older, not "in the future"
  };
  for (const Case& c : cases) {
    Source source;
    CacheCollection cache(&source, L"HBA0");
    cache.Register(kKey, kPeriodMs, RefreshFromSource);
    std::shared_ptr<void> spOut;
    m_clock.Set(c.dwFirstRead);
    ASSERT_TRUE(cache.Get(kKey, spOut));
    m_clock.Set(c.dwSecondRead);
    ASSERT_TRUE(cache.Get(kKey, spOut));
    EXPECT_EQ(source.nCalls, c.nCalls) << std::hex << c.dwFirstRead << " -> " << c.dwSecondRead;
  }
}

TEST_F(CacheCollectionTest, FirstFetchFailingIsRetriedAtOnce) {
  m_cache.Register(kKey, kPeriodMs, RefreshFromSource);
  m_source.bSucceed = false;
  EXPECT_EQ(Read(), -1);
  EXPECT_EQ(Read(), -1);
  EXPECT_EQ(m_source.nCalls, 2) << "an entry that never succeeded waits for nothing";
  m_source.bSucceed = true;
  EXPECT_EQ(Read(), 1);
  EXPECT_EQ(m_source.nCalls, 3);
}

TEST_F(CacheCollectionTest, FailureAfterSuccessKeepsTheOldValueForAPeriod) {
  m_cache.Register(kKey, kPeriodMs, RefreshFromSource);
  EXPECT_EQ(Read(), 1);
  m_clock.Advance(kPeriodMs + 1);
  m_source.bSucceed = false;
  EXPECT_EQ(Read(), -1);
  EXPECT_EQ(m_source.nCalls, 2);

  // The failed attempt counts as a refresh: no new call within the period,
  // and the earlier value is served.
  m_clock.Advance(kPeriodMs);
  EXPECT_EQ(Read(), 1);
  EXPECT_EQ(m_source.nCalls, 2);

  m_clock.Advance(1);
  m_source.bSucceed = true;
  EXPECT_EQ(Read(), 2);
  EXPECT_EQ(m_source.nCalls, 3);
}

TEST_F(CacheCollectionTest, InvalidateForcesARefetchWithinThePeriod) {
  m_cache.Register(kKey, kPeriodMs, RefreshFromSource);
  EXPECT_EQ(Read(), 1);
  m_cache.Invalidate(kKey);
  m_cache.Invalidate(77);  // unknown keys are ignored
  EXPECT_EQ(Read(), 2);
  EXPECT_EQ(Read(), 2);
  EXPECT_EQ(m_source.nCalls, 2);
}

TEST_F(CacheCollectionTest, PeriodZeroFetchesOnceUntilInvalidated) {
  m_cache.Register(kKey, 0, RefreshFromSource);
  EXPECT_EQ(Read(), 1);
  m_clock.Advance(0x7FFFFFFFu);
  EXPECT_EQ(Read(), 1);
  m_cache.Invalidate(kKey);
  EXPECT_EQ(Read(), 2);
  EXPECT_EQ(m_source.nCalls, 2);
}

TEST_F(CacheCollectionTest, RegisteringAKeyAgainReplacesTheEntry) {
  m_cache.Register(kKey, kPeriodMs, RefreshFromSource);
  EXPECT_EQ(Read(), 1);

  std::weak_ptr<void> wpOld;
  {
    std::shared_ptr<void> spOut;
    ASSERT_TRUE(m_cache.Get(kKey, spOut));
    wpOld = spOut;
  }
  m_cache.RegisterValue(kKey, std::make_shared<int>(500));
  EXPECT_EQ(Read(), 500);
  EXPECT_TRUE(wpOld.expired()) << "the replaced entry and its value are released";

  // And back to a timed entry, which starts not valid.
  m_cache.Register(kKey, kPeriodMs, RefreshFromSource);
  EXPECT_EQ(Read(), 2);
  EXPECT_EQ(m_source.nCalls, 2);
}

// More keys than the collection keeps in place: each one keeps its own
// entry, whichever way it was stored, replaced and invalidated.
TEST_F(CacheCollectionTest, EveryKeyOfManyKeepsItsOwnEntry) {
  constexpr std::uint32_t kKeys = 9;
  for (std::uint32_t dwKey = 0; dwKey < kKeys; ++dwKey) {
    m_cache.RegisterValue(100 + dwKey, std::make_shared<int>(static_cast<int>(dwKey) * 10));
  }
  m_cache.Register(kKey, kPeriodMs, RefreshFromSource);
  for (std::uint32_t dwKey = 0; dwKey < kKeys; ++dwKey) {
    EXPECT_TRUE(m_cache.Exists(100 + dwKey));
    EXPECT_EQ(Read(100 + dwKey), static_cast<int>(dwKey) * 10) << dwKey;
  }
  EXPECT_EQ(Read(), 1);
  m_cache.RegisterValue(100 + 1, std::make_shared<int>(-5));   // kept in place
  m_cache.RegisterValue(100 + 7, std::make_shared<int>(-70));  // kept beyond them
  m_cache.Put(100 + 8, nullptr);                               // a key without an entry
  EXPECT_EQ(Read(101), -5);
  EXPECT_EQ(Read(107), -70);
  EXPECT_TRUE(m_cache.Exists(108));
  EXPECT_EQ(Read(108), -1);
  EXPECT_EQ(Read(106), 60);
  m_cache.Invalidate(kKey);
  EXPECT_EQ(Read(), 2);
  EXPECT_FALSE(m_cache.Exists(100 + kKeys));
}

TEST_F(CacheCollectionTest, TimedEntryWithoutCallbackServesWhatItHolds) {
  m_cache.Put(kKey, std::make_shared<CacheObject>(nullptr, false, std::make_shared<int>(7), kPeriodMs, nullptr));
  EXPECT_EQ(Read(), 7);
  m_clock.Advance(kPeriodMs + 1);
  EXPECT_EQ(Read(), 7);
}

TEST_F(CacheCollectionTest, CallbackWithoutOwnerFails) {
  CacheCollection cache(nullptr, L"orphan");
  cache.Register(kKey, kPeriodMs, RefreshFromSource);
  std::shared_ptr<void> spOut;
  EXPECT_FALSE(cache.Get(kKey, spOut));
  EXPECT_EQ(spOut, nullptr);
}

}  // namespace
