// Mutex, auto-reset event and time stamp over POSIX threads and the wall clock.
#include <pthread.h>

#include "platform/clock.h"
#include "portrix/memory.h"
#include "portrix/sync.h"

namespace portrix {
namespace {

struct Event {
  pthread_mutex_t mutex;
  pthread_cond_t condition;
  MInt32 signalled;
};

pthread_mutex_t* AsMutex(MMUTEX_HANDLE handle) { return static_cast<pthread_mutex_t*>(handle); }
Event* AsEvent(MEVENT_HANDLE handle) { return static_cast<Event*>(handle); }

}  // namespace
}  // namespace portrix

using namespace portrix;

MMUTEX_HANDLE MMutexCreate(void) {
  auto* mutex = static_cast<pthread_mutex_t*>(MMemAlloc(nullptr, sizeof(pthread_mutex_t)));
  if (mutex == nullptr) return nullptr;
  if (pthread_mutex_init(mutex, nullptr) != 0) {
    MMemFree(nullptr, mutex);
    return nullptr;
  }
  return mutex;
}

MSTATUS MMutexDestroy(MMUTEX_HANDLE mutex) {
  if (mutex == nullptr) return MOK;
  pthread_mutex_destroy(AsMutex(mutex));
  MMemFree(nullptr, mutex);
  return MOK;
}

MSTATUS MMutexLock(MMUTEX_HANDLE mutex) {
  if (mutex == nullptr) return MERR_INVALID_PARAM;
  pthread_mutex_lock(AsMutex(mutex));
  return MOK;
}

MSTATUS MMutexUnlock(MMUTEX_HANDLE mutex) {
  if (mutex == nullptr) return MERR_INVALID_PARAM;
  pthread_mutex_unlock(AsMutex(mutex));
  return MOK;
}

MEVENT_HANDLE MEventCreate(void) {
  auto* event = static_cast<Event*>(MMemAlloc(nullptr, sizeof(Event)));
  if (event == nullptr) return nullptr;
  if (pthread_mutex_init(&event->mutex, nullptr) != 0) {
    MMemFree(nullptr, event);
    return nullptr;
  }
  if (pthread_cond_init(&event->condition, nullptr) != 0) {
    pthread_mutex_destroy(&event->mutex);
    MMemFree(nullptr, event);
    return nullptr;
  }
  event->signalled = 0;
  return event;
}

MSTATUS MEventDestroy(MEVENT_HANDLE handle) {
  Event* event = AsEvent(handle);
  if (event == nullptr) return MERR_INVALID_PARAM;
  pthread_cond_destroy(&event->condition);
  pthread_mutex_destroy(&event->mutex);
  MMemFree(nullptr, event);
  return MOK;
}

MSTATUS MEventSignal(MEVENT_HANDLE handle) {
  Event* event = AsEvent(handle);
  if (event == nullptr) return MERR_INVALID_PARAM;
  pthread_mutex_lock(&event->mutex);
  event->signalled = 1;
  const int woken = pthread_cond_signal(&event->condition);
  pthread_mutex_unlock(&event->mutex);
  return woken == 0 ? MOK : MERR_FAILED;
}

MSTATUS MEventReset(MEVENT_HANDLE handle) {
  Event* event = AsEvent(handle);
  if (event == nullptr) return MERR_INVALID_PARAM;
  pthread_mutex_lock(&event->mutex);
  event->signalled = 0;
  pthread_mutex_unlock(&event->mutex);
  return MOK;
}

MSTATUS MEventWait(MEVENT_HANDLE handle, MUInt32 timeout_ms) {
  Event* event = AsEvent(handle);
  if (event == nullptr) return MERR_INVALID_PARAM;
  if (pthread_mutex_lock(&event->mutex) != 0) return MERR_FAILED;
  // Wake-ups may be spurious: only the flag tells that a signal came, also at the time-out.
  if (timeout_ms == MEVENT_WAIT_FOREVER) {
    while (event->signalled == 0) {
      if (pthread_cond_wait(&event->condition, &event->mutex) != 0) break;
    }
  } else if (event->signalled == 0 && timeout_ms != 0) {
    timeval now;
    gettimeofday(&now, nullptr);
    const timespec deadline = DeadlineAfter(now, timeout_ms);
    while (event->signalled == 0) {
      if (pthread_cond_timedwait(&event->condition, &event->mutex, &deadline) != 0) break;
    }
  }
  const bool signalled = event->signalled != 0;
  event->signalled = 0;
  const bool unlocked = pthread_mutex_unlock(&event->mutex) == 0;
  return signalled && unlocked ? MOK : MERR_FAILED;
}

MUInt32 MGetCurTimeStamp(void) {
  timeval now;
  gettimeofday(&now, nullptr);
  return MillisecondsOf(now);
}
