#include "support/full_disk.h"

#include <dirent.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

namespace portrix::test {
namespace {

constexpr uint32_t kPage = 4096;

std::string FillerPath(const std::string& folder) { return folder + "/.filler"; }

}  // namespace

SmallDisk::SmallDisk(uint32_t bytes) {
  char pattern[] = "/tmp/portrix-disk-XXXXXX";
  if (!mkdtemp(pattern)) return;
  path_ = pattern;
  if (geteuid() != 0) return;
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  if (path_.empty()) return;
  if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  rmdir(path_.c_str());
}

void SmallDisk::Fill(uint32_t room) {
  FILE* filler = std::fopen(FillerPath(path_).c_str(), "wb");
  ASSERT_NE(filler, nullptr);
  std::setvbuf(filler, nullptr, _IONBF, 0);
  const std::vector<uint8_t> page(kPage, 0xA5);
  while (std::fwrite(page.data(), 1, page.size(), filler) == page.size()) {
  }
  std::fclose(filler);
  // Give back whole pages until `room` is free again.
  FILE* file = std::fopen(FillerPath(path_).c_str(), "rb+");
  ASSERT_NE(file, nullptr);
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  const long keep = std::max(0L, size - static_cast<long>(room / kPage * kPage));
  ASSERT_EQ(ftruncate(fileno(file), keep), 0);
  std::fclose(file);
}

void SmallDisk::Free() { std::remove(FillerPath(path_).c_str()); }

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
  previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit {};
  getrlimit(RLIMIT_FSIZE, &limit);
  previous_ = limit.rlim_cur;
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  struct rlimit limit {};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(previous_);
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, previous_handler_);
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && name != ".filler") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace portrix::test
