// The stream calls: file streams over stdio and the dispatch to the memory back end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/regular_file_stream.h"
#include "platform/stream_object.h"
#include "portrix/memory.h"

namespace portrix {

MSTREAM_HANDLE OpenMemoryStream(void* block, MUInt32 size);

namespace {

constexpr MInt32 kCopyChunkBytes = 131072;

const char* ModeText(MUInt16 mode) {
  constexpr const char* kModes[] = {"rb", "rb", "wb", "ab", "rb+", "wb+", "ab+"};
  return mode <= 6 ? kModes[mode] : kModes[0];
}

FILE* FileOf(const StreamObject* s) { return static_cast<FILE*>(s->data); }

// Whether bytes written to the file were lost: stdio keeps no buffer of what it could not
// write, so only the error flag knows. A stream opened for reading has written nothing.
bool LostWrites(FILE* file) {
  if (std::ferror(file) == 0) return false;
  const int flags = fcntl(fileno(file), F_GETFL);
  return flags < 0 || (flags & O_ACCMODE) != O_RDONLY;
}

bool IsFile(const StreamObject* s) { return s != nullptr && s->kind == MSTREAM_KIND_FILE; }
bool IsMemory(const StreamObject* s) { return s != nullptr && s->kind == MSTREAM_KIND_MEMORY; }

// A file stream over what open_file opens, or null. The object comes first: opening for
// writing truncates the file, which a failed allocation afterwards could not undo.
template <typename OpenFile>
MSTREAM_HANDLE OpenFileStream(OpenFile open_file) {
  auto* s = static_cast<StreamObject*>(MMemAlloc(nullptr, sizeof(StreamObject)));
  if (s == nullptr) return nullptr;
  FILE* file = open_file();
  if (file == nullptr) {
    MMemFree(nullptr, s);
    return nullptr;
  }
  MMemSet(s, 0, sizeof(*s));
  s->data = file;
  s->kind = MSTREAM_KIND_FILE;
  return s;
}

// Opening without waiting makes a named pipe (which would wait for a writer) and a device
// come back at once; once the descriptor is known to be a regular file, it is made blocking
// again, as stdio opens it.
FILE* OpenRegularFile(const char* path) {
  const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  struct stat info {};
  const int flags = fcntl(descriptor, F_GETFL);
  FILE* file = nullptr;
  if (fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && flags >= 0 &&
      fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0) {
    file = fdopen(descriptor, "rb");
  }
  if (file == nullptr) close(descriptor);
  return file;
}

}  // namespace

MSTREAM_HANDLE OpenRegularFileStream(const char* path) {
  if (path == nullptr) return nullptr;
  return OpenFileStream([path] { return OpenRegularFile(path); });
}

bool NarrowPath(const MWChar* path, char (&bytes)[256]) {
  if (path == nullptr) return false;
  for (size_t i = 0;; ++i) {
    const MWChar unit = path[i];
    if (unit == 0) {
      bytes[i] = 0;
      return true;
    }
    if (i == sizeof(bytes) - 1) return false;
    if (unit > 0x00FF && unit < 0xFF80) return false;
    bytes[i] = static_cast<char>(unit & 0xFF);
  }
}

}  // namespace portrix

using namespace portrix;

MSTREAM_HANDLE MStreamOpenFromFileS(const MChar* path, MUInt16 mode) {
  if (path == nullptr) return nullptr;
  return OpenFileStream([path, mode] { return std::fopen(path, ModeText(mode)); });
}

MSTREAM_HANDLE MStreamOpenFromFileW(const MWChar* path, MUInt16 mode) {
  char narrow[256];
  if (!NarrowPath(path, narrow)) return nullptr;
  return MStreamOpenFromFileS(narrow, mode);
}

MSTREAM_HANDLE MStreamOpenFromMemoryBlock(void* block, MUInt32 size) {
  return OpenMemoryStream(block, size);
}

MInt32 MStreamClose(MSTREAM_HANDLE stream) {
  StreamObject* s = AsStream(stream);
  if (IsMemory(s)) return MStreamMemClose(stream);
  if (!IsFile(s)) return 0;
  const bool clean = !LostWrites(FileOf(s));
  const int closed = std::fclose(FileOf(s));
  MMemFree(nullptr, s);
  return closed == 0 && clean ? 1 : 0;
}

MInt32 MStreamRead(MSTREAM_HANDLE stream, void* buffer, MUInt32 count) {
  StreamObject* s = AsStream(stream);
  if (IsMemory(s)) return MStreamMemRead(stream, buffer, count);
  if (!IsFile(s) || buffer == nullptr) return 0;
  return static_cast<MInt32>(std::fread(buffer, 1, count, FileOf(s)));
}

MInt32 MStreamWrite(MSTREAM_HANDLE stream, const void* buffer, MUInt32 count) {
  StreamObject* s = AsStream(stream);
  if (IsMemory(s)) return MStreamMemWrite(stream, buffer, count);
  if (!IsFile(s) || buffer == nullptr) return 0;
  return static_cast<MInt32>(std::fwrite(buffer, 1, count, FileOf(s)));
}

MInt32 MStreamSeek(MSTREAM_HANDLE stream, MUInt16 origin, MInt32 offset) {
  StreamObject* s = AsStream(stream);
  if (IsMemory(s)) return MStreamMemSeek(stream, origin, offset);
  if (!IsFile(s)) return -1;
  const int whence = origin == MSTREAM_SEEK_END       ? SEEK_END
                     : origin == MSTREAM_SEEK_CURRENT ? SEEK_CUR
                                                      : SEEK_SET;
  return std::fseek(FileOf(s), offset, whence);
}

MInt32 MStreamTell(MSTREAM_HANDLE stream) {
  StreamObject* s = AsStream(stream);
  if (IsMemory(s)) return MStreamMemTell(stream);
  if (!IsFile(s)) return -1;
  return static_cast<MInt32>(std::ftell(FileOf(s)));
}

MInt32 MStreamGetSize(MSTREAM_HANDLE stream) {
  StreamObject* s = AsStream(stream);
  if (IsMemory(s)) return MStreamMemGetSize(stream);
  if (!IsFile(s)) return 0;
  FILE* file = FileOf(s);
  const long position = std::ftell(file);
  if (position < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(file);
  std::fseek(file, position, SEEK_SET);
  return static_cast<MInt32>(size);
}

MInt32 MStreamFlush(MSTREAM_HANDLE stream) {
  StreamObject* s = AsStream(stream);
  if (IsMemory(s)) return 1;
  if (!IsFile(s)) return 0;
  return std::fflush(FileOf(s)) == 0 && !LostWrites(FileOf(s)) ? 1 : 0;
}

MInt32 MStreamCopy(MSTREAM_HANDLE source, MSTREAM_HANDLE destination, MInt32 count) {
  if (count <= 0) return 0;
  auto* buffer = static_cast<MUInt8*>(MMemAlloc(nullptr, kCopyChunkBytes));
  if (buffer == nullptr) return 0;
  MInt32 total = 0;
  for (MInt32 left = count; left > 0;) {
    const MInt32 read = MStreamRead(
        source, buffer, static_cast<MUInt32>(left < kCopyChunkBytes ? left : kCopyChunkBytes));
    if (read <= 0) break;
    const MInt32 written = MStreamWrite(destination, buffer, static_cast<MUInt32>(read));
    if (written <= 0) break;
    total += written;
    left -= written;
    if (written < read) break;
  }
  MMemFree(nullptr, buffer);
  return total;
}
