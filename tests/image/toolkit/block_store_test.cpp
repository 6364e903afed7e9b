// The block store: spilling and reading back, spill order, stale copies, and spill files that
// never take over a file or link already in the directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "portrix/toolkit.h"

namespace {

namespace fs = std::filesystem;

struct Directory {
  Directory() {
    std::string pattern = (fs::temp_directory_path() / "blockstoreXXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~Directory() { fs::remove_all(path); }
  bool Has(const std::string& name) const { return fs::exists(fs::path(path) / name); }
  std::string path;
};

struct Store {
  explicit Store(const Directory& dir, uint32_t maxMemory) {
    EXPECT_EQ(VMM_Create(nullptr, &h), 0u);
    EXPECT_EQ(VMM_SetStoragePath(h, dir.path.c_str()), 0u);
    EXPECT_EQ(VMM_SetMaxMem(h, maxMemory), 0u);
  }
  ~Store() { VMM_Destroy(h); }
  VMM_BLOCK* Block(uint32_t size, uint32_t priority, uint8_t fill) {
    VMM_BLOCK* b = nullptr;
    EXPECT_EQ(VMM_Alloc(h, size, priority, &b), 0u);
    void* m = nullptr;
    EXPECT_EQ(VMM_Lock(h, b, &m), 0u);
    std::memset(m, fill, size);
    EXPECT_EQ(VMM_Unlock(h, b, 1), 0u);
    return b;
  }
  uint32_t Info(int i) {
    uint32_t info[5] = {};
    VMM_GetInfo(h, info);
    return info[i];
  }
  VMM_HANDLE* h = nullptr;
};

TEST(BlockStore, SpillsAndReadsBack) {
  Directory dir;
  Store s(dir, 100);
  VMM_BLOCK* first = s.Block(60, 0, 0xA1);
  VMM_BLOCK* second = s.Block(60, 0, 0xB2);  // spills the first
  EXPECT_EQ(s.Info(2), 60u);
  EXPECT_EQ(s.Info(3), 60u);
  EXPECT_TRUE(dir.Has("vmm_1.tmp"));  // index 0 went to the directory's write test
  void* m = nullptr;
  ASSERT_EQ(VMM_Lock(s.h, first, &m), 0u);  // spills the second, reads the first back
  EXPECT_EQ(static_cast<uint8_t*>(m)[59], 0xA1);
  ASSERT_EQ(VMM_Unlock(s.h, first, 1), 0u);  // modified: its file is stale and goes
  EXPECT_FALSE(dir.Has("vmm_1.tmp"));
  ASSERT_EQ(VMM_Lock(s.h, second, &m), 0u);
  EXPECT_EQ(static_cast<uint8_t*>(m)[0], 0xB2);
  VMM_Unlock(s.h, second, 0);
  uint32_t read = 0, written = 0;
  VMM_ReadWriteGetTotalBytes(s.h, &read, &written);
  EXPECT_EQ(read, 120u);
  EXPECT_EQ(written, 180u);
}

TEST(BlockStore, PriorityFourSpillsTheMostRecentFirst) {
  Directory dir;
  Store s(dir, 150);
  VMM_BLOCK* a = s.Block(50, 4, 1);
  VMM_BLOCK* b = s.Block(50, 4, 2);
  VMM_BLOCK* c = s.Block(50, 4, 3);
  VMM_BLOCK* d = nullptr;
  ASSERT_EQ(VMM_Alloc(s.h, 50, 4, &d), 0u);
  void* m = nullptr;
  ASSERT_EQ(VMM_Lock(s.h, d, &m), 0u);  // c, locked last, is written out
  ASSERT_EQ(VMM_Unlock(s.h, d, 0), 0u);
  VMM_ReadWriteReset(s.h);
  uint32_t read = 0;
  ASSERT_EQ(VMM_Lock(s.h, a, &m), 0u);
  ASSERT_EQ(VMM_Lock(s.h, b, &m), 0u);
  VMM_ReadWriteGetBytes(s.h, &read, nullptr);
  EXPECT_EQ(read, 0u);  // a and b were still in memory
  ASSERT_EQ(VMM_Lock(s.h, c, &m), 0u);
  VMM_ReadWriteGetBytes(s.h, &read, nullptr);
  EXPECT_EQ(read, 50u);
  EXPECT_EQ(static_cast<uint8_t*>(m)[0], 3);
}

TEST(BlockStore, NeverTakesOverAnotherFile) {
  Directory dir;
  // A file and a link where the first spill names would go.
  { std::ofstream(fs::path(dir.path) / "vmm_0.tmp") << "keep"; }
  { std::ofstream(fs::path(dir.path) / "target") << "target"; }
  fs::create_symlink(fs::path(dir.path) / "target", fs::path(dir.path) / "vmm_1.tmp");
  {
    Store s(dir, 100);
    s.Block(60, 0, 0xA1);
    s.Block(60, 0, 0xB2);
    EXPECT_TRUE(dir.Has("vmm_3.tmp"));  // 2 was the write test
  }
  std::ifstream keep(fs::path(dir.path) / "vmm_0.tmp"), target(fs::path(dir.path) / "target");
  std::string k, t;
  keep >> k;
  target >> t;
  EXPECT_EQ(k, "keep");
  EXPECT_EQ(t, "target");
  EXPECT_TRUE(fs::is_symlink(fs::path(dir.path) / "vmm_1.tmp"));
  EXPECT_FALSE(dir.Has("vmm_3.tmp"));  // the store removed its own files
  EXPECT_EQ(fs::status(fs::path(dir.path) / "vmm_0.tmp").type(), fs::file_type::regular);
}

TEST(BlockStore, BudgetsAndArguments) {
  Directory dir;
  VMM_HANDLE* h = nullptr;
  ASSERT_EQ(VMM_Create(nullptr, &h), 0u);
  EXPECT_EQ(VMM_IsSetStorageSpace(h), 0u);
  EXPECT_EQ(VMM_SetStoragePath(h, "/nonexistent/dir"), 0x1008u);
  EXPECT_EQ(VMM_IsSetStorageSpace(h), 0u);
  EXPECT_EQ(VMM_SetStoragePath(h, (dir.path + "\\").c_str()), 0u);  // the backslash is cut
  EXPECT_EQ(VMM_IsSetStorageSpace(h), 1u);
  EXPECT_EQ(VMM_SetStoragePath(h, dir.path.c_str()), 5u);
  VMM_BLOCK* b = nullptr;
  ASSERT_EQ(VMM_SetMaxMem(h, 100), 0u);
  EXPECT_EQ(VMM_Alloc(h, 101, 0, &b), 4u);  // larger than memory, whatever the disk holds
  EXPECT_EQ(VMM_Alloc(h, 10, 5, &b), 2u);
  EXPECT_EQ(VMM_Alloc(h, 0, 0, &b), 2u);
  // Budget sums do not wrap.
  ASSERT_EQ(VMM_SetMaxMem(h, 0xFFFFFFF0u), 0u);
  ASSERT_EQ(VMM_SetStorageSpace(h, 0xFFFFFFF0u), 0u);
  EXPECT_EQ(VMM_Alloc(h, 0x80000000u, 0, &b), 0u);
  EXPECT_EQ(VMM_Free(h, b), 0u);
  VMM_Destroy(h);
  VMM_Destroy(nullptr);
}

}  // namespace
