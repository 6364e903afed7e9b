#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "portrix/sync.h"

namespace {

TEST(Event, AutoResetSignal) {
  MEVENT_HANDLE event = MEventCreate();
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(MEventWait(event, 0), MERR_FAILED);
  EXPECT_EQ(MEventSignal(event), MOK);
  EXPECT_EQ(MEventWait(event, 0), MOK);
  EXPECT_EQ(MEventWait(event, 0), MERR_FAILED);
  MEventSignal(event);
  EXPECT_EQ(MEventReset(event), MOK);
  EXPECT_EQ(MEventWait(event, 0), MERR_FAILED);
  EXPECT_EQ(MEventWait(event, 20), MERR_FAILED);
  EXPECT_EQ(MEventDestroy(event), MOK);

  EXPECT_EQ(MEventWait(nullptr, 0), MERR_INVALID_PARAM);
  EXPECT_EQ(MEventSignal(nullptr), MERR_INVALID_PARAM);
  EXPECT_EQ(MEventReset(nullptr), MERR_INVALID_PARAM);
  EXPECT_EQ(MEventDestroy(nullptr), MERR_INVALID_PARAM);
}

TEST(Event, WaiterIsWokenByASignalFromAnotherThread) {
  MEVENT_HANDLE event = MEventCreate();
  for (MUInt32 timeout : {MEVENT_WAIT_FOREVER, 60000u}) {
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = MEventWait(event, timeout); });
    MEventSignal(event);
    waiter.join();
    EXPECT_EQ(result.load(), MOK);
    EXPECT_EQ(MEventWait(event, 0), MERR_FAILED);  // the wait consumed the signal
  }
  MEventDestroy(event);
}

TEST(Mutex, LocksAndChecksNull) {
  MMUTEX_HANDLE mutex = MMutexCreate();
  ASSERT_NE(mutex, nullptr);
  int counter = 0;
  std::thread other([&] {
    for (int i = 0; i < 10000; ++i) {
      MMutexLock(mutex);
      ++counter;
      MMutexUnlock(mutex);
    }
  });
  for (int i = 0; i < 10000; ++i) {
    EXPECT_EQ(MMutexLock(mutex), MOK);
    ++counter;
    EXPECT_EQ(MMutexUnlock(mutex), MOK);
  }
  other.join();
  EXPECT_EQ(counter, 20000);
  EXPECT_EQ(MMutexDestroy(mutex), MOK);
  EXPECT_EQ(MMutexDestroy(nullptr), MOK);
  EXPECT_EQ(MMutexLock(nullptr), MERR_INVALID_PARAM);
  EXPECT_EQ(MMutexUnlock(nullptr), MERR_INVALID_PARAM);
}

TEST(Clock, DeadlineCarriesNanosecondsAndTimeStampRoundsHalfUp) {
  const timespec deadline = portrix::DeadlineAfter(timeval{100, 700000}, 1500);
  EXPECT_EQ(deadline.tv_sec, 102);
  EXPECT_EQ(deadline.tv_nsec, 200000000);
  const timespec whole = portrix::DeadlineAfter(timeval{5, 0}, 0xFFFFFFFEu);
  EXPECT_EQ(whole.tv_sec, 5 + 4294967);
  EXPECT_EQ(whole.tv_nsec, 294000000);
  EXPECT_EQ(portrix::MillisecondsOf(timeval{10, 1500}), 10002u);
  EXPECT_EQ(portrix::MillisecondsOf(timeval{10, 1499}), 10001u);
  EXPECT_EQ(portrix::MillisecondsOf(timeval{4294968, 0}), 704u);  // modulo 2^32
}

}  // namespace
