#include "face/face_data_cache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "face/face_records.h"
#include "portrix/memory.h"
#include "portrix/sync.h"
#include "portrix/types.h"

namespace portrix::face {
namespace {

constexpr char kFileName[] = "facedata";

// Holds a file's mutex for one seek and transfer; a file always has one (FDC_OpenFile
// refuses to make a file without it).
class RecordLock {
 public:
  explicit RecordLock(FACEDATA_FILE* file) : mutex_(file->mutex) { MMutexLock(mutex_); }
  ~RecordLock() { MMutexUnlock(mutex_); }
  RecordLock(const RecordLock&) = delete;
  RecordLock& operator=(const RecordLock&) = delete;

 private:
  void* mutex_;
};

// Holds the whole file for one save against saves through other handles on it. Each handle
// opened on a file (a cache whose two folders are one, two caches on one folder, another
// process) has its own open file description, and whole-file locks exclude each other across
// descriptions, so no other save runs while a failing one takes back what it added; threads
// on one handle share its description and are kept apart by its mutex. A filesystem without
// such locks saves without it.
class SaveLock {
 public:
  explicit SaveLock(int descriptor) : descriptor_(descriptor) {
    while (flock(descriptor_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~SaveLock() { flock(descriptor_, LOCK_UN); }
  SaveLock(const SaveLock&) = delete;
  SaveLock& operator=(const SaveLock&) = delete;

 private:
  int descriptor_;
};

int64_t RecordOffset(int32_t id) { return static_cast<int64_t>(id) * FACEDATA_RECORD_SIZE; }

// Writes bytes at offset until all are written or a write fails.
void WriteBack(int descriptor, const uint8_t* bytes, ssize_t count, off_t offset) {
  for (ssize_t done = 0; done < count;) {
    const ssize_t n = pwrite(descriptor, bytes + done, static_cast<size_t>(count - done),
                             offset + static_cast<off_t>(done));
    if (n <= 0) return;
    done += n;
  }
}

// A record that is not written whole must not stay half-written, where it would read as a
// record once the file grows past it. Its room is reserved first, so that a full disk fails
// the save before a byte is written; a write that fails all the same puts back what the slot
// held and cuts the file back to where it ended. The end seen before stays the file's end
// until the save is over: no other handle saves meanwhile.
int32_t SaveRecord(int descriptor, const uint8_t* record, int64_t offset) {
  const SaveLock lock(descriptor);
  struct stat before {};
  if (fstat(descriptor, &before) != 0) return MERR_READ;
  const auto at = static_cast<off_t>(offset);
  uint8_t old[FACEDATA_RECORD_SIZE];
  ssize_t kept = 0;
  if (at < before.st_size && (kept = pread(descriptor, old, sizeof(old), at)) < 0) return MERR_READ;
  const auto cut_back = [&] {
    struct stat now {};
    if (fstat(descriptor, &now) == 0 && now.st_size > before.st_size)
      ftruncate(descriptor, before.st_size);
  };
  // Filesystems that cannot reserve room leave it to the write.
  const int reserved = posix_fallocate(descriptor, at, FACEDATA_RECORD_SIZE);
  if (reserved != 0 && reserved != EOPNOTSUPP && reserved != ENOSYS && reserved != EINVAL) {
    cut_back();
    return MERR_READ;
  }
  if (FR_FileSeek(descriptor, offset) == MOK &&
      FR_FileWrite(descriptor, record, FACEDATA_RECORD_SIZE) == FACEDATA_RECORD_SIZE) {
    return MOK;
  }
  WriteBack(descriptor, old, kept, at);
  cut_back();
  fsync(descriptor);
  return MERR_READ;
}

// Copies directory into its slot and opens "facedata" inside it.
bool OpenInDirectory(const char* directory, char (&slot)[kPathCapacity], FACEDATA_FILE** file) {
  const size_t length = std::strlen(directory);
  if (length >= sizeof(slot)) return false;
  std::memcpy(slot, directory, length + 1);
  char path[kPathCapacity];
  const int written = std::snprintf(path, sizeof(path), "%s/%s", directory, kFileName);
  if (written < 0 || written >= static_cast<int>(sizeof(path))) return false;
  return FDC_OpenFile(file, path) == MOK;
}

}  // namespace

FACEDATA_CACHE_MGR* CreateFaceDataCache(const char* directory1, const char* directory2) {
  if (!directory1 || !directory2) return nullptr;
  auto* cache = static_cast<FACEDATA_CACHE_MGR*>(MMemAlloc(nullptr, sizeof(FACEDATA_CACHE_MGR)));
  if (!cache) return nullptr;
  MMemSet(cache, 0, sizeof(*cache));
  if (!OpenInDirectory(directory1, cache->directory1, &cache->file1) ||
      !OpenInDirectory(directory2, cache->directory2, &cache->file2)) {
    DestroyFaceDataCache(cache);
    return nullptr;
  }
  return cache;
}

void DestroyFaceDataCache(FACEDATA_CACHE_MGR* cache) {
  if (!cache) return;
  FDC_CloseFile(cache->file1);
  FDC_CloseFile(cache->file2);
  MMemFree(nullptr, cache);
}

void AddAsKeyFace(FACEDATA_CACHE_MGR* cache, int32_t source_id, int32_t destination_id) {
  if (!cache) return;
  auto* record = static_cast<uint8_t*>(MMemAlloc(nullptr, FACEDATA_RECORD_SIZE));
  if (!record) return;
  // A never-written slot inside the file reads as zeros; copying it would wipe a good key
  // face.
  if (FDC_GetFaceData(cache->file1, source_id, record) == MOK &&
      !IsAllZero(record, FACEDATA_RECORD_SIZE)) {
    FDC_SaveFaceData(cache->file2, record, destination_id);
  }
  MMemFree(nullptr, record);
}

}  // namespace portrix::face

using portrix::face::RecordLock;

extern "C" {

int32_t FDC_OpenFile(FACEDATA_FILE** file, const char* path) {
  if (!file || !path) return MERR_INVALID_PARAM;
  auto* opened = static_cast<FACEDATA_FILE*>(MMemAlloc(nullptr, sizeof(FACEDATA_FILE)));
  if (!opened) return MERR_NO_MEMORY;
  MMemSet(opened, 0, sizeof(*opened));
  // Without its mutex, two threads could interleave a seek and a transfer and put a record
  // in another face's slot.
  opened->mutex = MMutexCreate();
  if (!opened->mutex) {
    MMemFree(nullptr, opened);
    return MERR_NO_MEMORY;
  }
  opened->descriptor = FR_FileOpen(path);
  if (opened->descriptor == 0) {
    MMutexDestroy(opened->mutex);
    MMemFree(nullptr, opened);
    return MERR_OPEN;
  }
  *file = opened;
  return MOK;
}

int32_t FDC_GetFaceData(FACEDATA_FILE* file, int32_t id, uint8_t* buffer) {
  if (!file || file->descriptor == 0 || !buffer) return MERR_INVALID_PARAM;
  RecordLock lock(file);
  if (id < 0) return MERR_INVALID_PARAM;
  if (id > FACEDATA_MAX_ID) return MERR_SEEK;
  if (FR_FileSeek(file->descriptor, portrix::face::RecordOffset(id)) != MOK) return MERR_SEEK;
  const int32_t got = FR_FileRead(file->descriptor, buffer, FACEDATA_RECORD_SIZE);
  return got == FACEDATA_RECORD_SIZE ? MOK : MERR_READ;
}

int32_t FDC_SaveFaceData(FACEDATA_FILE* file, const uint8_t* buffer, int32_t id) {
  if (!file || file->descriptor == 0 || !buffer) return MERR_INVALID_PARAM;
  RecordLock lock(file);
  if (id < 0 || id > FACEDATA_MAX_ID) return MERR_SEEK;
  if (FR_FileSeek(file->descriptor, portrix::face::RecordOffset(id)) != MOK) return MERR_SEEK;
  // A short write is reported as the read code: callers of the record files know one code
  // for "the record did not go through".
  return portrix::face::SaveRecord(file->descriptor, buffer, portrix::face::RecordOffset(id));
}

int32_t FDC_RemoveFaceData(void) { return MOK; }

int32_t FDC_CloseFile(FACEDATA_FILE* file) {
  // Only FDC_OpenFile makes a handle with a descriptor; any other was not made here.
  if (!file || file->descriptor == 0) return MOK;
  FR_FileClose(file->descriptor);
  MMutexDestroy(file->mutex);
  MMemFree(nullptr, file);
  return MOK;
}

}  // extern "C"
