/*
 * Sends wrapped fsync calls to a global hook while one is set; RealSync bypasses it, so a hook can
 * sync without re-entering itself.
 */
#include "support/sync_hook.h"

#include <utility>

extern "C" int __real_fsync(int descriptor);

namespace {
portrix::test::SyncHook g_hook;
}  // namespace

extern "C" int __wrap_fsync(int descriptor) {
  return g_hook ? g_hook(descriptor) : __real_fsync(descriptor);
}

namespace portrix::test {

void SetSyncHook(SyncHook hook) { g_hook = std::move(hook); }

int RealSync(int descriptor) { return __real_fsync(descriptor); }

}  // namespace portrix::test
