// Paths: a file's extension, and a full path split into directory, name and extension.
#include <cstdint>
#include <cstring>

#include "portrix/kit.h"
#include "portrix/memory.h"

namespace portrix {
namespace {

constexpr MUInt32 kPathBytes = 256;

// Copies a piece of the work path, which is shorter than kPathBytes, with its terminator.
void CopyPiece(MChar* destination, const MChar* source) {
  std::memcpy(destination, source, std::strlen(source) + 1);
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace
}  // namespace portrix

using namespace portrix;

MChar* KDK_GetFileExt(const MChar* path) {
  if (path == nullptr || path[0] == 0) return nullptr;
  const size_t length = std::strlen(path);
  const MChar last = path[length - 1];
  if (last == '.') return const_cast<MChar*>(path + length - 1);
  if (IsSeparator(last)) return nullptr;
  for (size_t i = length - 1; i-- > 0;) {
    if (path[i] == '.') return const_cast<MChar*>(path + i);
    if (IsSeparator(path[i])) return nullptr;
  }
  return nullptr;
}

MSTATUS KDK_SplitFullPath(MMEM_HANDLE memory, const MChar* path, MChar* directory, MChar* name,
                          MChar* extension) {
  if (directory != nullptr) directory[0] = 0;
  if (name != nullptr) name[0] = 0;
  if (extension != nullptr) extension[0] = 0;
  if (path == nullptr || path[0] == 0) return MERR_INVALID_PARAM;
  const size_t length = std::strlen(path);
  if (length >= kPathBytes) return MERR_INVALID_PARAM;
  auto* work = static_cast<MChar*>(MMemAlloc(memory, kPathBytes));
  if (work == nullptr) return MERR_NO_MEMORY;
  std::memcpy(work, path, length + 1);

  // Only the last dot before any separator starts the extension.
  bool extension_done = false;
  size_t i = length;
  bool at_separator = false;
  while (i-- > 0) {
    if (IsSeparator(work[i])) {
      at_separator = true;
      break;
    }
    if (work[i] == '.' && !extension_done) {
      if (extension != nullptr) CopyPiece(extension, work + i);
      work[i] = 0;
      extension_done = true;
    }
  }
  if (at_separator) {
    if (work[i + 1] != 0 && name != nullptr) CopyPiece(name, work + i + 1);
    work[i + 1] = 0;
    if (directory != nullptr) CopyPiece(directory, work);
  } else if (work[0] != 0 && name != nullptr && name[0] == 0) {
    CopyPiece(name, work);
  }
  MMemFree(memory, work);
  return MOK;
}
