// The descriptor layer under the face-data files: plain POSIX calls, descriptor 0 = none.

#include <fcntl.h>
#include <stdint.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "portrix/face_data.h"

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kInvalidArgument = 2;
constexpr int32_t kSeekFailed = 4101;

int32_t SetLock(int32_t descriptor, int32_t start, int32_t length, short type) {
  if (descriptor == 0) return kInvalidArgument;
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return fcntl(descriptor, F_SETLK, &lock) == 0 ? kOk : kInvalidArgument;
}

}  // namespace

extern "C" {

int32_t FR_FileOpen(const char* path) {
  if (!path) return 0;
  int descriptor = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (descriptor < 0) return 0;
  if (descriptor == 0) {
    // 0 stands for "no file" in the records above, so move a descriptor that happens to be
    // 0 (standard input closed) above it.
    int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, 1);
    close(descriptor);
    if (moved < 0) return 0;
    descriptor = moved;
  }
  return descriptor;
}

void FR_FileClose(int32_t descriptor) {
  if (descriptor != 0) close(descriptor);
}

int32_t FR_FileSeek(int32_t descriptor, int64_t offset) {
  if (descriptor == 0) return kInvalidArgument;
  // Record offsets are signed 32-bit: a position past that range is never reached.
  if (offset < 0 || offset > INT32_MAX) return kSeekFailed;
  const off_t reached = lseek(descriptor, static_cast<off_t>(offset), SEEK_SET);
  return reached == static_cast<off_t>(offset) ? kOk : kSeekFailed;
}

int32_t FR_FileWrite(int32_t descriptor, const void* buffer, int32_t count) {
  if (descriptor == 0 || !buffer || count < 1) return 0;
  const ssize_t written = write(descriptor, buffer, static_cast<size_t>(count));
  if (written < 0) return 0;
  // A record is promised to be on storage when the write returns.
  if (fsync(descriptor) != 0) return 0;
  return static_cast<int32_t>(written);
}

int32_t FR_FileRead(int32_t descriptor, void* buffer, int32_t count) {
  if (descriptor == 0 || !buffer || count < 1) return 0;
  const ssize_t got = read(descriptor, buffer, static_cast<size_t>(count));
  return got < 0 ? 0 : static_cast<int32_t>(got);
}

int32_t FR_FileSize(int32_t descriptor) {
  if (descriptor == 0) return kInvalidArgument;
  struct stat info {};
  if (fstat(descriptor, &info) != 0 || info.st_size <= 0) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(info.st_size));
}

int32_t FR_FileLock(int32_t descriptor, int32_t start, int32_t length) {
  return SetLock(descriptor, start, length, F_WRLCK);
}

int32_t FR_FileUnLock(int32_t descriptor, int32_t start, int32_t length) {
  return SetLock(descriptor, start, length, F_UNLCK);
}

}  // extern "C"
