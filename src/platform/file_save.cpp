#include "platform/file_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/stream_object.h"
#include "portrix/memory.h"

namespace portrix {
namespace {

// The new file is named ".save-<8 hex digits>.part" in the destination's folder: short and of
// one length whatever the destination's name, so that any name the folder takes can be saved.
constexpr char kTemporaryName[] = ".save-00000000.part";
constexpr size_t kTagAt = 6;
constexpr int kTagDigits = 8;
constexpr int kNameAttempts = 64;
// Links followed from the destination before a save gives up on it, as the system does.
constexpr int kMaxLinks = 40;

std::atomic<uint32_t> g_names{0};

// A tag that differs between calls, threads and processes; a clash is retried.
uint32_t NextTag() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (g_names.fetch_add(1) * 0x9E3779B1u) ^ static_cast<uint32_t>(now.tv_nsec) ^
         (static_cast<uint32_t>(getpid()) << 12);
}

// The first `head` bytes of one text followed by a whole other, in a new heap block; null
// when memory runs out.
char* JoinTexts(const char* first, size_t head, const char* second) {
  const size_t tail = std::strlen(second);
  auto* joined = static_cast<char*>(MMemAlloc(nullptr, static_cast<MUInt32>(head + tail + 1)));
  if (joined == nullptr) return nullptr;
  MMemCpy(joined, first, static_cast<MUInt32>(head));
  MMemCpy(joined + head, second, static_cast<MUInt32>(tail + 1));
  return joined;
}

// Writes a tag into the digits of a temporary name.
void PutTag(char* name, uint32_t tag) {
  constexpr char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < kTagDigits; ++i) name[kTagAt + i] = kDigits[(tag >> (4 * i)) & 15];
}

// Bytes of path up to and with its last '/': its folder's part, empty for a bare name.
size_t FolderLength(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
}

// The file that the link at path names, in a new heap block: its target, taken from the
// link's folder when relative. size is the link's size as lstat gives it. Null when it cannot
// be read or memory runs out, with the reason in error.
char* FollowLink(const char* link, off_t size, int* error) {
  // Some file systems give links no size.
  const size_t room = size > 0 ? static_cast<size_t>(size) + 1 : PATH_MAX;
  auto* target = static_cast<char*>(MMemAlloc(nullptr, static_cast<MUInt32>(room)));
  *error = ENOMEM;
  if (target == nullptr) return nullptr;
  const ssize_t length = readlink(link, target, room);
  char* file = nullptr;
  if (length < 0) {
    *error = errno;
  } else if (static_cast<size_t>(length) >= room) {
    *error = ENAMETOOLONG;
  } else {
    target[length] = 0;
    file = JoinTexts(link, target[0] == '/' ? 0 : FolderLength(link), target);
  }
  MMemFree(nullptr, target);
  return file;
}

// The file that a save to path writes, in a new heap block: path itself, or the file that the
// link there names, followed from link to link, whether or not that file exists yet. info and
// exists tell about that file. Null when memory runs out (errno ENOMEM), the links loop
// (ELOOP) or a link cannot be read.
char* FileNamedBy(const char* path, struct stat* info, bool* exists) {
  char* file = JoinTexts(path, 0, path);
  int error = ENOMEM;
  for (int links = 0; file != nullptr; ++links) {
    *exists = lstat(file, info) == 0;
    if (!*exists || !S_ISLNK(info->st_mode)) return file;
    char* next = nullptr;
    error = ELOOP;
    if (links < kMaxLinks) next = FollowLink(file, info->st_size, &error);
    MMemFree(nullptr, file);
    file = next;
  }
  errno = error;
  return nullptr;
}

// Whether the caller may write the existing file at path: it is opened as a write would open
// it, without cutting it.
bool MayWrite(const char* path) {
  const int descriptor = open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return false;
  close(descriptor);
  return true;
}

// The new file takes the owner and group of the file it replaces where the caller may give
// them (root; a group it belongs to), and its permission bits, but no set-user or set-group
// bit: those were granted to the old bytes, and perhaps to another owner.
void TakeOwnerAndMode(int descriptor, const struct stat& replaced) {
  if (fchown(descriptor, replaced.st_uid, replaced.st_gid) != 0) {
    static_cast<void>(fchown(descriptor, static_cast<uid_t>(-1), replaced.st_gid));
  }
  static_cast<void>(fchmod(descriptor, replaced.st_mode & 0777));
}

// Makes the rename that put file in place durable. The folder is named by the part of file
// up to its last '/', which is cut off for it. Not reported: the new file is in place, and
// a folder the caller cannot read cannot be synced.
void SyncFolderOf(char* file) {
  const size_t length = FolderLength(file);
  file[length] = 0;
  const int folder = open(length > 0 ? file : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  fsync(folder);
  close(folder);
}

FILE* FileOf(MSTREAM_HANDLE stream) { return static_cast<FILE*>(AsStream(stream)->data); }

}  // namespace

bool FinishFile(MSTREAM_HANDLE stream) {
  const bool flushed = MStreamFlush(stream) == 1;
  const bool closed = MStreamClose(stream) == 1;
  return flushed && closed;
}

bool CutStream(MSTREAM_HANDLE stream, MInt32 size) {
  StreamObject* s = AsStream(stream);
  if (s == nullptr || size < 0) return false;
  if (s->kind == MSTREAM_KIND_MEMORY) return MStreamSetSize(stream, size) == size;
  if (s->kind != MSTREAM_KIND_FILE) return false;
  FILE* file = FileOf(stream);
  // What stdio could not write is gone from its buffer; only the error flag remembers it.
  std::fflush(file);
  if (ftruncate(fileno(file), size) != 0) return false;
  std::clearerr(file);
  return std::fseek(file, size, SEEK_SET) == 0;
}

bool ExtendStream(MSTREAM_HANDLE stream, MInt32 old_size, MInt32 new_size) {
  if (new_size <= old_size) return true;
  constexpr MInt32 kZeros = 4096;
  static const MUInt8 zeros[kZeros] = {};
  bool whole = MStreamSeek(stream, MSTREAM_SEEK_BEGIN, old_size) == 0;
  for (MInt32 left = new_size - old_size; whole && left > 0;) {
    const MInt32 piece = left < kZeros ? left : kZeros;
    whole = MStreamWrite(stream, zeros, static_cast<MUInt32>(piece)) == piece;
    left -= piece;
  }
  if (whole && MStreamFlush(stream) == 1) return true;
  CutStream(stream, old_size);
  return false;
}

ReplacingFile::ReplacingFile(const char* destination) {
  if (destination == nullptr) return;
  struct stat info {};
  bool exists = false;
  target_ = FileNamedBy(destination, &info, &exists);
  if (target_ == nullptr) {
    out_of_memory_ = errno == ENOMEM;
    return;
  }
  if (exists && !S_ISREG(info.st_mode)) {
    MMemFree(nullptr, target_);
    target_ = nullptr;
    stream_ = MStreamOpenFromFileS(destination, MSTREAM_MODE_WRITE);
    out_of_memory_ = stream_ == nullptr && errno == ENOMEM;
    return;
  }
  // Renaming needs only the folder's permission: a file that the caller could not have
  // written in place is not replaced either.
  if (exists && !MayWrite(target_)) return;
  const size_t folder = FolderLength(target_);
  temporary_ = JoinTexts(target_, folder, kTemporaryName);
  auto* object = static_cast<StreamObject*>(MMemAlloc(nullptr, sizeof(StreamObject)));
  if (temporary_ == nullptr || object == nullptr) {
    MMemFree(nullptr, object);
    out_of_memory_ = true;
    return;
  }
  int descriptor = -1;
  for (int attempt = 0; attempt < kNameAttempts && descriptor < 0; ++attempt) {
    PutTag(temporary_ + folder, NextTag());
    // Created as stdio creates files (0666 before the umask).
    descriptor = open(temporary_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0 && errno != EEXIST) break;
  }
  FILE* file = nullptr;
  if (descriptor >= 0) {
    if (exists) TakeOwnerAndMode(descriptor, info);
    file = fdopen(descriptor, "wb");
    if (file == nullptr) {
      out_of_memory_ = errno == ENOMEM;
      close(descriptor);
      unlink(temporary_);
    }
  }
  if (file == nullptr) {
    MMemFree(nullptr, object);
    return;
  }
  MMemSet(object, 0, sizeof(*object));
  object->data = file;
  object->kind = MSTREAM_KIND_FILE;
  stream_ = object;
}

ReplacingFile::~ReplacingFile() {
  if (stream_ != nullptr) {
    MStreamClose(stream_);
    if (target_ != nullptr) unlink(temporary_);
  }
  MMemFree(nullptr, target_);
  MMemFree(nullptr, temporary_);
}

bool ReplacingFile::write_failed() const {
  return stream_ != nullptr && std::ferror(FileOf(stream_)) != 0;
}

bool ReplacingFile::Commit() {
  if (stream_ == nullptr) return false;
  MSTREAM_HANDLE stream = stream_;
  stream_ = nullptr;
  if (target_ == nullptr) return FinishFile(stream);
  // On storage before the rename, so that a crash leaves the old file or the whole new one.
  bool whole = MStreamFlush(stream) == 1 && fsync(fileno(FileOf(stream))) == 0;
  whole = MStreamClose(stream) == 1 && whole;
  if (whole && std::rename(temporary_, target_) == 0) {
    SyncFolderOf(temporary_);
    return true;
  }
  unlink(temporary_);
  return false;
}

}  // namespace portrix
