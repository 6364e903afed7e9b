/* A mutex, an auto-reset event and a millisecond time stamp over POSIX threads and the
 * system clock. They start no threads. */
#ifndef PORTRIX_SYNC_H
#define PORTRIX_SYNC_H

#include "portrix/types.h"

PORTRIX_BEGIN_DECLS

typedef void* MMUTEX_HANDLE;
typedef void* MEVENT_HANDLE;

/* A time-out that never expires. */
#define MEVENT_WAIT_FOREVER 0xFFFFFFFFu

/* A non-recursive mutex; NULL when it cannot be made. */
PORTRIX_API MMUTEX_HANDLE MMutexCreate(void);
PORTRIX_API MSTATUS MMutexDestroy(MMUTEX_HANDLE mutex); /* NULL accepted; 0 */
PORTRIX_API MSTATUS MMutexLock(MMUTEX_HANDLE mutex);    /* 2 for NULL, else 0 */
PORTRIX_API MSTATUS MMutexUnlock(MMUTEX_HANDLE mutex);  /* 2 for NULL, else 0 */

/* An auto-reset event, made clear: each successful wait consumes one signal, and a signal
 * given before the wait is not lost. */
PORTRIX_API MEVENT_HANDLE MEventCreate(void);
PORTRIX_API MSTATUS MEventDestroy(MEVENT_HANDLE event);
/* Sets the event and wakes one waiter; 1 when the wake-up failed. */
PORTRIX_API MSTATUS MEventSignal(MEVENT_HANDLE event);
PORTRIX_API MSTATUS MEventReset(MEVENT_HANDLE event);
/* 0 when the event was signalled, 1 on a time-out or failure, 2 for NULL. A time-out of 0
 * only tests the event. */
PORTRIX_API MSTATUS MEventWait(MEVENT_HANDLE event, MUInt32 timeout_ms);

/* Milliseconds of the wall clock, modulo 2^32, half-milliseconds rounded up. */
PORTRIX_API MUInt32 MGetCurTimeStamp(void);

PORTRIX_END_DECLS

#endif /* PORTRIX_SYNC_H */
