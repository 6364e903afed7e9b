// What the BMP, GIF and PNG decoder cores share: heap blocks, a buffered reader over a platform
// stream, the maps and row sampler of reduced output, the palette writer and the info header.
#pragma once

#include <cstdint>
#include <new>

#include "portrix/bmp_decoder.h"
#include "portrix/stream.h"
#include "portrix/types.h"

namespace portrix::codecs {

// The cores take their memory from the process heap whatever handle their component has.
// Null for a zero count or one whose byte size does not fit 32 bits.
void* HeapAlloc(uint64_t count, uint32_t elementSize);
void HeapFree(void* block);

template <typename T>
T* HeapArray(uint64_t count) {
  return static_cast<T*>(HeapAlloc(count, sizeof(T)));
}

// A decoder record on the heap, value-initialised (all zero for a plain record); null when out
// of memory. Freed with HeapFree, its members first.
template <typename T>
T* NewRecord() {
  void* block = HeapArray<T>(1);
  return block ? new (block) T() : nullptr;
}

// A window of a stream, refilled by keeping its unread tail. Every read position is known as a
// file offset, so that a parser can return to any place it has noted.
class BufferedReader {
 public:
  // Allocates the window; false when out of memory. The stream is borrowed.
  bool Open(MSTREAM_HANDLE stream, uint32_t capacity);
  void Close();

  // Makes `n` bytes available at the read position; false when `n` exceeds the window or the
  // data ends first (the bytes that exist stay available).
  bool Ensure(uint32_t n);
  uint32_t Available() const { return valid_ - position_; }
  const uint8_t* Data() const { return buffer_ + position_; }
  // Passes `n` available bytes.
  void Skip(uint32_t n) { position_ += n; }
  // The next byte, refilling first; false at the end of the data.
  bool Byte(uint8_t* out);
  // Copies `n` bytes to `to`, reading past the window directly from the stream; the count copied.
  uint32_t Read(void* to, uint32_t n);
  // Moves to a file offset; MERR_SEEK when the stream cannot go there.
  MSTATUS SeekTo(int64_t offset);
  int64_t Offset() const { return start_ + position_; }

 private:
  MSTREAM_HANDLE stream_ = nullptr;
  uint8_t* buffer_ = nullptr;
  uint32_t capacity_ = 0, valid_ = 0, position_ = 0;
  int64_t start_ = 0;  // file offset of buffer_[0]
};

// Fills map[i], for i below `count`, with the source index that `source` gives output index i,
// held below `limit`. Each decoder keeps its own rounding in `source`.
template <typename Source>
void MapToSource(uint32_t* map, uint32_t count, uint32_t limit, Source source) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t s = source(i);
    map[i] = s < limit ? s : limit - 1;
  }
}

// Samples a row of `bits`-bit pixels (1, 2, 4, 8, 16, 24 or 32): output pixel j takes source
// pixel columns[j], for `count` output pixels. Only output pixels whose source column c has
// c % step == first are stored; every other pixel of `to`, down to single bits, is left as it was.
void SampleRow(const uint8_t* from, uint8_t* to, const uint32_t* columns, uint32_t count,
               uint32_t bits, uint32_t first = 0, uint32_t step = 1);

// How the decoders hand out palettes: 4 bytes an entry, blue, green, red (red, green, blue with
// `redFirst`) and a fourth byte.
enum class FourthByte { kZero, kAlpha, kKeep };
struct PaletteSource {
  const uint8_t* entries;  // red, green, blue (blue, green, red with blueFirst), `stride` apart
  uint32_t count;
  uint32_t stride;
  bool blueFirst;
  const uint8_t* alphas;  // kAlpha: alphas of the first alphaCount entries, 255 for the rest
  uint32_t alphaCount;
};
// Writes at most `capacity` bytes of entries into `to`.
void WritePalette(const PaletteSource& source, bool redFirst, FourthByte fourth, uint8_t* to,
                  uint32_t capacity);

// The exported palette calls over a core's bounded copy: *size receives the palette's bytes
// and, with a buffer, that many bytes are written into it.
template <typename Core>
MSTATUS CopyWholePalette(MSTATUS (*copy)(Core*, uint8_t*, uint32_t, uint32_t*), Core* core,
                         uint8_t* buffer, uint32_t* size) {
  if (!core || !size) return MERR_INVALID_PARAM;
  copy(core, nullptr, 0, size);
  return copy(core, buffer, *size, size);
}

// The 40-byte bitmap info header that the BMP, GIF and PNG decoders hand out.
using BitmapInfoHeader = ::BMP_INFO_HEADER;

// Little-endian and big-endian fields of file headers.
inline uint32_t U16Le(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t U32Le(const uint8_t* p) { return U16Le(p) | U16Le(p + 2) << 16; }
inline uint32_t U32Be(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The bytes of a row of `width` pixels of `bits` bits, padded to whole 32-bit words.
inline uint64_t PaddedRowBytes(uint64_t bits, uint64_t width) {
  return (bits * width + 31) / 32 * 4;
}

// The image size field of an info header: `height` padded rows, held to 32 bits.
inline uint32_t ImageBytes(uint32_t bits, uint32_t width, uint32_t height) {
  const uint64_t bytes = uint64_t(height) * PaddedRowBytes(bits, width);
  return bytes > UINT32_MAX ? UINT32_MAX : uint32_t(bytes);
}

// The 40 bytes of a BITMAPINFOHEADER, little-endian, into `h`; sizes as stored.
void ParseInfoHeader(const uint8_t* p, BitmapInfoHeader* h);

// An info header for decoded output: zeroed, then 40 bytes, the size, one plane, `bits` and
// the padded image size.
void DescribeOutput(BitmapInfoHeader* h, int32_t width, int32_t height, uint32_t bits);

}  // namespace portrix::codecs
