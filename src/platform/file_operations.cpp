// Whole-file operations and the 64-bit file streams over POSIX descriptors.
#define _FILE_OFFSET_BITS 64

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/file_save.h"
#include "platform/stream_object.h"
#include "portrix/memory.h"

namespace portrix {
namespace {

constexpr size_t kFileCopyChunkBytes = 1024;

int OpenFlags(MUInt16 mode) {
  switch (mode) {
    case MSTREAM_MODE_WRITE:
      return O_WRONLY | O_CREAT | O_TRUNC;
    case MSTREAM_MODE_APPEND:
      return O_WRONLY | O_CREAT | O_APPEND;
    case MSTREAM_MODE_READ_UPDATE:
      return O_RDWR;
    case MSTREAM_MODE_WRITE_UPDATE:
      return O_RDWR | O_CREAT | O_TRUNC;
    case MSTREAM_MODE_APPEND_UPDATE:
      return O_RDWR | O_CREAT | O_APPEND;
    default:
      return O_RDONLY;
  }
}

Stream64Object* AsStream64(MSTREAM_HANDLE handle) { return static_cast<Stream64Object*>(handle); }

int Descriptor(const Stream64Object* s) { return static_cast<int>(s->descriptor); }

bool CopyFileContents(FILE* source, MSTREAM_HANDLE destination) {
  char chunk[kFileCopyChunkBytes];
  for (;;) {
    const size_t read = std::fread(chunk, 1, sizeof(chunk), source);
    if (read == 0) break;
    if (MStreamWrite(destination, chunk, static_cast<MUInt32>(read)) != static_cast<MInt32>(read))
      return false;
  }
  return std::ferror(source) == 0;
}

}  // namespace
}  // namespace portrix

using namespace portrix;

MInt32 MStreamFileGetSizeS(const MChar* path) {
  struct stat info;
  if (path == nullptr || stat(path, &info) != 0) return -1;
  return static_cast<MInt32>(static_cast<uint64_t>(info.st_size) & 0xFFFFFFFFu);
}

MBool MStreamFileCopyS(const MChar* destination, const MChar* source) {
  if (destination == nullptr || source == nullptr) return 0;
  // The source opens first, so that a missing source leaves the destination alone, and a
  // copy onto itself is refused before the destination would be truncated.
  FILE* in = std::fopen(source, "rb");
  if (in == nullptr) return 0;
  struct stat source_info;
  struct stat destination_info;
  if (fstat(fileno(in), &source_info) != 0 ||
      (stat(destination, &destination_info) == 0 && destination_info.st_dev == source_info.st_dev &&
       destination_info.st_ino == source_info.st_ino)) {
    std::fclose(in);
    return 0;
  }
  // The copy replaces the destination only once it is whole.
  ReplacingFile out(destination);
  const bool copied = out && CopyFileContents(in, out.stream());
  std::fclose(in);
  return copied && out.Commit() ? 1 : 0;
}

MBool MStreamFileExistsS(const MChar* path) {
  if (path == nullptr) return 0;
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return 0;
  std::fclose(file);
  return 1;
}

MBool MStreamFileExistsW(const MWChar* path) {
  char narrow[256];
  return NarrowPath(path, narrow) ? MStreamFileExistsS(narrow) : 0;
}

MSTREAM_HANDLE MStreamFileCreateS(const MChar* path) {
  return MStreamOpenFromFileS(path, MSTREAM_MODE_WRITE);
}

MSTREAM_HANDLE MStreamFileCreateW(const MWChar* path) {
  return MStreamOpenFromFileW(path, MSTREAM_MODE_WRITE);
}

MBool MStreamFileRenameS(const MChar* old_path, const MChar* new_path) {
  if (old_path == nullptr || new_path == nullptr) return 0;
  return std::rename(old_path, new_path) == 0 ? 1 : 0;
}

MBool MStreamFileMoveS(const MChar* destination, const MChar* source) {
  return MStreamFileRenameS(source, destination);
}

MBool MStreamFileDeleteS(const MChar* path) {
  if (path == nullptr) return 0;
  return std::remove(path) == 0 ? 1 : 0;
}

MInt64 MStreamFileGetSize64S(const MChar* path) {
  struct stat info;
  if (path == nullptr || stat(path, &info) != 0) return -1;
  return static_cast<MInt64>(info.st_size);
}

MInt64 MStreamFileGetSize64W(const MWChar* path) {
  char narrow[256];
  return NarrowPath(path, narrow) ? MStreamFileGetSize64S(narrow) : -1;
}

MSTREAM_HANDLE MStreamOpenFromFile64S(const MChar* path, MUInt16 mode) {
  if (path == nullptr) return nullptr;
  // The record comes first, as for the stdio streams: the open may truncate the file.
  auto* s = static_cast<Stream64Object*>(MMemAlloc(nullptr, sizeof(Stream64Object)));
  if (s == nullptr) return nullptr;
  // Files created here get 0666 before the umask, as stdio creates them.
  const int descriptor = open(path, OpenFlags(mode), 0666);
  struct stat info;
  if (descriptor < 0 ||
      ((mode == MSTREAM_MODE_APPEND || mode == MSTREAM_MODE_APPEND_UPDATE) &&
       lseek(descriptor, 0, SEEK_END) < 0) ||
      fstat(descriptor, &info) != 0) {
    if (descriptor >= 0) close(descriptor);
    MMemFree(nullptr, s);
    return nullptr;
  }
  MMemSet(s, 0, sizeof(*s));
  s->descriptor = descriptor;
  s->kind = MSTREAM_KIND_FILE;
  s->size = static_cast<MInt64>(info.st_size);
  return s;
}

MSTREAM_HANDLE MStreamOpenFromFile64W(const MWChar* path, MUInt16 mode) {
  char narrow[256];
  return NarrowPath(path, narrow) ? MStreamOpenFromFile64S(narrow, mode) : nullptr;
}

MInt32 MStreamClose64(MSTREAM_HANDLE stream) {
  Stream64Object* s = AsStream64(stream);
  if (s == nullptr) return 0;
  if (s->kind == MSTREAM_KIND_MEMORY) return MStreamClose(stream);
  if (s->kind != MSTREAM_KIND_FILE) return 0;
  const int closed = close(Descriptor(s));
  MMemFree(nullptr, s);
  return closed == 0 ? 1 : 0;
}

MInt32 MStreamSeek64(MSTREAM_HANDLE stream, MUInt16 origin, MInt64 offset) {
  Stream64Object* s = AsStream64(stream);
  if (s == nullptr) return -1;
  if (s->kind != MSTREAM_KIND_FILE) return 0;
  const int whence = origin == MSTREAM_SEEK_END       ? SEEK_END
                     : origin == MSTREAM_SEEK_CURRENT ? SEEK_CUR
                                                      : SEEK_SET;
  return lseek(Descriptor(s), static_cast<off_t>(offset), whence) < 0 ? -1 : 0;
}

MInt64 MStreamTell64(MSTREAM_HANDLE stream) {
  Stream64Object* s = AsStream64(stream);
  if (s == nullptr) return -1;
  if (s->kind != MSTREAM_KIND_FILE) return 0;
  const off_t position = lseek(Descriptor(s), 0, SEEK_CUR);
  return position < 0 ? -1 : static_cast<MInt64>(position);
}

MInt64 MStreamGetSize64(MSTREAM_HANDLE stream) {
  Stream64Object* s = AsStream64(stream);
  return s == nullptr ? -1 : s->size;
}

MInt32 MStreamRead64(MSTREAM_HANDLE stream, void* buffer, MUInt32 count) {
  Stream64Object* s = AsStream64(stream);
  if (s == nullptr) return -1;
  if (s->kind != MSTREAM_KIND_FILE) return 0;
  return static_cast<MInt32>(read(Descriptor(s), buffer, count));
}

MInt32 MStreamWrite64(MSTREAM_HANDLE stream, const void* buffer, MUInt32 count) {
  Stream64Object* s = AsStream64(stream);
  if (s == nullptr) return -1;
  if (s->kind != MSTREAM_KIND_FILE) return 0;
  const ssize_t written = write(Descriptor(s), buffer, count);
  if (written < 0) return -1;
  // The position after the write counts, so a short write or an appending one is right.
  const off_t end = lseek(Descriptor(s), 0, SEEK_CUR);
  if (end > s->size) s->size = static_cast<MInt64>(end);
  return static_cast<MInt32>(written);
}
