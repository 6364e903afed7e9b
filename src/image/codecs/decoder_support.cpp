/*
 * Gives the decoder cores checked heap blocks, a sliding window over a stream, pixel sampling for
 * reduced rows, and the writing of info headers and palettes. In the reader, start_ ties
 * buffer_[0] to a file offset; refills, direct reads and seeks change it together with valid_ and
 * position_, so that Offset stays true.
 */
#include "image/codecs/decoder_support.h"

#include <climits>

#include "portrix/memory.h"

namespace portrix::codecs {

void* HeapAlloc(uint64_t count, uint32_t elementSize) {
  const uint64_t bytes = count * elementSize;
  // Dividing back finds a product that wrapped in 64 bits: 2^62 elements of 4 bytes give 0, and 0
  // / 4 is not 2^62.
  if (count == 0 || bytes / elementSize != count || bytes > UINT32_MAX) return nullptr;
  return MMemAlloc(nullptr, uint32_t(bytes));
}

void HeapFree(void* block) {
  if (block) MMemFree(nullptr, block);
}

bool BufferedReader::Open(MSTREAM_HANDLE stream, uint32_t capacity) {
  stream_ = stream;
  buffer_ = HeapArray<uint8_t>(capacity);
  capacity_ = buffer_ ? capacity : 0;
  valid_ = position_ = 0;
  // Offsets count from 0, so the stream must stand at its start, or the first move must be a
  // SeekTo.
  start_ = 0;
  return buffer_ != nullptr;
}

void BufferedReader::Close() {
  HeapFree(buffer_);
  buffer_ = nullptr;
  capacity_ = valid_ = position_ = 0;
}

bool BufferedReader::Ensure(uint32_t n) {
  if (valid_ - position_ >= n) return true;
  if (n > capacity_) return false;
  const uint32_t tail = valid_ - position_;
  // Moving the tail invalidates pointers taken from Data(). With 4096 valid bytes and position
  // 4090, Ensure(9) moves 6 bytes to the front, raises start_ by 4090 and asks the stream for 4090
  // more.
  MMemMove(buffer_, buffer_ + position_, tail);
  start_ += position_;
  position_ = 0;
  valid_ = tail;
  const int32_t got = MStreamRead(stream_, buffer_ + tail, capacity_ - tail);
  if (got > 0) valid_ += uint32_t(got);
  return valid_ >= n;
}

bool BufferedReader::Byte(uint8_t* out) {
  if (!Ensure(1)) return false;
  *out = buffer_[position_++];
  return true;
}

uint32_t BufferedReader::Read(void* to, uint32_t n) {
  auto* out = static_cast<uint8_t*>(to);
  uint32_t done = valid_ - position_ < n ? valid_ - position_ : n;
  MMemCpy(out, buffer_ + position_, done);
  position_ += done;
  if (done == n) return n;
  if (n - done <= capacity_) {
    // The result is not needed: when the data ends early, the bytes that did arrive are copied and
    // counted.
    Ensure(n - done);
    const uint32_t more = valid_ - position_ < n - done ? valid_ - position_ : n - done;
    MMemCpy(out + done, buffer_ + position_, more);
    position_ += more;
    return done + more;
  }
  // Longer than the window: straight from the stream, leaving the window empty after it.
  const int32_t got = MStreamRead(stream_, out + done, n - done);
  start_ += valid_ + (got > 0 ? got : 0);
  valid_ = position_ = 0;
  return done + (got > 0 ? uint32_t(got) : 0);
}

MSTATUS BufferedReader::SeekTo(int64_t offset) {
  // Within the window (a fresh one holds nothing and knows no stream position yet).
  if (valid_ > 0 && offset >= start_ && offset <= start_ + valid_) {
    // The offset just past the last valid byte also lands here; the next Ensure then reads on from
    // where the stream stands.
    position_ = uint32_t(offset - start_);
    return MOK;
  }
  if (offset < 0 || offset > INT32_MAX || MStreamSeek(stream_, 0, int32_t(offset)) != 0)
    return MERR_SEEK;
  start_ = offset;
  valid_ = position_ = 0;
  return MOK;
}

void SampleRow(const uint8_t* from, uint8_t* to, const uint32_t* columns, uint32_t count,
               uint32_t bits, uint32_t first, uint32_t step) {
  if (bits >= 8) {
    const uint32_t bytes = bits / 8;
    for (uint32_t j = 0; j < count; ++j) {
      const uint32_t c = columns[j];
      if (c % step != first) continue;
      for (uint32_t b = 0; b < bytes; ++b) to[j * bytes + b] = from[c * bytes + b];
    }
    return;
  }
  const uint32_t mask = (1u << bits) - 1;
  for (uint32_t j = 0; j < count; ++j) {
    const uint32_t c = columns[j];
    if (c % step != first) continue;
    // Pixels fill a byte from its most significant bits down.
    const uint32_t fromShift = 8 - bits - (c * bits) % 8;
    const uint32_t toShift = 8 - bits - (j * bits) % 8;
    // With 2-bit pixels, column 5 starts at bit 10: byte 1, shifted right by 8 - 2 - 2 = 4.
    const uint32_t value = (from[c * bits / 8] >> fromShift) & mask;
    uint8_t& out = to[j * bits / 8];
    // Only the target pixel's bits are cleared, so its neighbours in the byte survive.
    out = uint8_t((out & ~(mask << toShift)) | value << toShift);
  }
}

void ParseInfoHeader(const uint8_t* p, BitmapInfoHeader* h) {
  h->size = U32Le(p);
  h->width = int32_t(U32Le(p + 4));
  h->height = int32_t(U32Le(p + 8));
  h->planes = uint16_t(U16Le(p + 12));
  h->bitCount = uint16_t(U16Le(p + 14));
  h->compression = U32Le(p + 16);
  h->imageSize = U32Le(p + 20);
  h->xResolution = int32_t(U32Le(p + 24));
  h->yResolution = int32_t(U32Le(p + 28));
  h->coloursUsed = U32Le(p + 32);
  h->coloursImportant = U32Le(p + 36);
}

void DescribeOutput(BitmapInfoHeader* h, int32_t width, int32_t height, uint32_t bits) {
  MMemSet(h, 0, sizeof(*h));
  h->size = 40;
  h->width = width;
  h->height = height;
  h->planes = 1;
  h->bitCount = uint16_t(bits);
  h->imageSize = ImageBytes(bits, uint32_t(width), uint32_t(height));
}

void WritePalette(const PaletteSource& source, bool redFirst, FourthByte fourth, uint8_t* to,
                  uint32_t capacity) {
  for (uint32_t i = 0; i < source.count && capacity > 0; ++i) {
    const uint8_t* e = source.entries + i * source.stride;
    const uint8_t red = source.blueFirst ? e[2] : e[0], blue = source.blueFirst ? e[0] : e[2];
    uint8_t entry[4] = {redFirst ? red : blue, e[1], redFirst ? blue : red, 0};
    if (fourth == FourthByte::kAlpha) entry[3] = i < source.alphaCount ? source.alphas[i] : 255;
    const uint32_t n = capacity < 4 ? capacity : 4;
    // The caller's byte is fetched before the copy overwrites it. An entry cut short by the
    // capacity has no fourth byte: a capacity of 6 writes one whole entry and two bytes of the
    // next.
    if (fourth == FourthByte::kKeep && n == 4) entry[3] = to[3];
    MMemCpy(to, entry, n);
    to += n;
    capacity -= n;
  }
}

}  // namespace portrix::codecs
