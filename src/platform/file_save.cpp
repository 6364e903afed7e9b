#include "platform/file_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/stream_object.h"
#include "portrix/memory.h"

namespace portrix {
namespace {

// The new file is named "<destination>.<8 hex digits>.part".
constexpr char kSuffix[] = ".00000000.part";
constexpr int kTagDigits = 8;
constexpr int kNameAttempts = 64;

std::atomic<uint32_t> g_names{0};

// A tag that differs between calls, threads and processes; a clash is retried.
uint32_t NextTag() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (g_names.fetch_add(1) * 0x9E3779B1u) ^ static_cast<uint32_t>(now.tv_nsec) ^
         (static_cast<uint32_t>(getpid()) << 12);
}

char* CopyText(const char* text, size_t extra) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  auto* copy = static_cast<char*>(MMemAlloc(nullptr, static_cast<MUInt32>(length + extra + 1)));
  if (copy != nullptr) MMemCpy(copy, text, static_cast<MUInt32>(length + 1));
  return copy;
}

// Writes the tag into the suffix at the end of name.
void PutTag(char* name, size_t length, uint32_t tag) {
  constexpr char kDigits[] = "0123456789abcdef";
  MMemCpy(name + length, kSuffix, sizeof(kSuffix));
  for (int i = 0; i < kTagDigits; ++i) name[length + 1 + i] = kDigits[(tag >> (4 * i)) & 15];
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
  bool exists = lstat(destination, &info) == 0;
  char* resolved = nullptr;
  if (exists && S_ISLNK(info.st_mode)) {
    resolved = realpath(destination, nullptr);
    if (resolved == nullptr && errno == ENOMEM) {
      out_of_memory_ = true;
      return;
    }
    exists = resolved != nullptr && stat(resolved, &info) == 0;
  }
  if (exists && !S_ISREG(info.st_mode)) {
    std::free(resolved);
    stream_ = MStreamOpenFromFileS(destination, MSTREAM_MODE_WRITE);
    out_of_memory_ = stream_ == nullptr && errno == ENOMEM;
    return;
  }
  const char* target = resolved != nullptr ? resolved : destination;
  size_t length = 0;
  while (target[length] != 0) ++length;
  target_ = CopyText(target, 0);
  temporary_ = CopyText(target, sizeof(kSuffix));
  std::free(resolved);
  auto* object = static_cast<StreamObject*>(MMemAlloc(nullptr, sizeof(StreamObject)));
  if (target_ == nullptr || temporary_ == nullptr || object == nullptr) {
    MMemFree(nullptr, object);
    out_of_memory_ = true;
    return;
  }
  int descriptor = -1;
  for (int attempt = 0; attempt < kNameAttempts && descriptor < 0; ++attempt) {
    PutTag(temporary_, length, NextTag());
    // Created as stdio creates files (0666 before the umask); a file it replaces passes on
    // its permissions.
    descriptor = open(temporary_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0 && errno != EEXIST) break;
  }
  FILE* file = nullptr;
  if (descriptor >= 0) {
    if (exists) fchmod(descriptor, info.st_mode & 07777);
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
  if (whole && std::rename(temporary_, target_) == 0) return true;
  unlink(temporary_);
  return false;
}

}  // namespace portrix
