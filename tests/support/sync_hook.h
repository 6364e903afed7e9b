// Seeing and failing the syncs of a test program.
//
// Every test program is linked with fsync wrapped: while a hook is set, each fsync of the
// process goes to it instead (from whatever thread makes it), and the hook calls RealSync
// where the sync is to happen after all. With no hook, every sync goes through.
#pragma once

#include <functional>

namespace portrix::test {

using SyncHook = std::function<int(int descriptor)>;

// Sets the hook, or clears it with an empty one. Set and clear it while no other thread syncs.
void SetSyncHook(SyncHook hook);

// The system's fsync.
int RealSync(int descriptor);

// A hook set for the life of the object.
class ScopedSyncHook {
 public:
  explicit ScopedSyncHook(SyncHook hook) { SetSyncHook(std::move(hook)); }
  ~ScopedSyncHook() { SetSyncHook(nullptr); }
  ScopedSyncHook(const ScopedSyncHook&) = delete;
  ScopedSyncHook& operator=(const ScopedSyncHook&) = delete;
};

}  // namespace portrix::test
