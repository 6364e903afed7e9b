// Writes that run out of room, for the tests of every call that writes a file: a small tmpfs
// that really fills (mounting needs root; the tests skip themselves elsewhere), a file size
// limit that cuts every file at a chosen byte, and a look at what a folder holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace portrix::test {

// A tmpfs of the given size mounted on a fresh folder, unmounted again at destruction.
class SmallDisk {
 public:
  explicit SmallDisk(uint32_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& path() const { return path_; }
  // Takes all the room but `room` bytes (rounded down to whole pages) with a filler file.
  void Fill(uint32_t room = 0);
  // Removes the filler.
  void Free();

 private:
  std::string path_;
  bool mounted_ = false;
};

// While it lives, no file of this process grows beyond `bytes`: a write past it fails
// (EFBIG) instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  uint64_t previous_;
  void (*previous_handler_)(int);
};

// The names in a folder, sorted; "." and ".." and the small disk's filler left out.
std::vector<std::string> FolderNames(const std::string& folder);

// Writes bytes to path, replacing what was there; false when it could not.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace portrix::test

// Skips the current test where the small disk could not be mounted (not root).
#define PORTRIX_REQUIRE_SMALL_DISK(disk)                                        \
  do {                                                                          \
    if (!(disk).mounted()) GTEST_SKIP() << "needs root to mount a small tmpfs"; \
  } while (0)
