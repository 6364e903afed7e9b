// The decoder's buffered reader: bytes for the marker parser, bits for the entropy decoder.
//
// Bits are taken from a 32-bit accumulator. A marker met in entropy-coded data stays pending
// and zero bits are fed behind it; a block counts as cut only when it needed bits past the
// marker (`RanOut`). The end of the stream reads as an EOI marker.
#pragma once

#include <cstdint>

#include "image/codecs/jpeg/jpeg_huffman.h"
#include "image/codecs/jpeg/jpeg_platform.h"

namespace portrix::jpeg {

// Bytes kept in front of a refilled window, so that the reader can step back over the bytes
// its accumulator holds (at most four, doubled for stuffing) to tell its exact bit position.
constexpr uint32_t kHistory = 16;
constexpr uint8_t kMarkerEoi = 0xD9;

// The stream shared by every reader of one decoder: the reader that last moved it.
struct SharedStream {
  void* stream = nullptr;
  JpgStreamIoFn io = nullptr;
  const void* owner = nullptr;
};

struct BitReader {
  SharedStream* source = nullptr;
  uint8_t* buffer = nullptr;  // kHistory + window bytes
  uint32_t window = 0;
  uint64_t dataOffset = 0;      // stream offset of the byte at buffer + kHistory
  uint64_t streamPosition = 0;  // where the stream stands after this reader's last read
  const uint8_t* ptr = nullptr;
  const uint8_t* end = nullptr;
  bool atEnd = false;  // the stream has no more bytes

  uint32_t acc = 0;
  int32_t bits = 0;           // valid low bits of acc
  int32_t fake = 0;           // zero bits fed behind a pending marker, at the bottom of acc
  uint8_t marker = 0;         // pending marker code; 0 none
  bool syntheticEnd = false;  // the pending marker is the end of the data, not a real one

  // Scan parameters.
  int32_t cutoff = 63;  // last zig-zag index stored (Se, or the scale's cut-off)
  int32_t ss = 0, se = 63, ah = 0, al = 0;
  uint32_t eobRun = 0;
  uint32_t restartInterval = 0, restartCounter = 0, restartToGo = 0;
  uint64_t scanStart = 0;  // bit position of the scan's first entropy-coded byte
  HuffmanDecodeTable* dc[4] = {};
  HuffmanDecodeTable* ac[4] = {};

  JpgResult Init(const Allocator& memory, SharedStream* shared, uint32_t windowSize);
  void Release(const Allocator& memory);

  // Byte access for the marker parser. False at the end of the data.
  bool Refill();
  bool ReadByte(uint8_t* out) {
    if (ptr >= end && !Refill()) return false;
    *out = *ptr++;
    return true;
  }
  bool ReadU16(uint32_t* out) {
    uint8_t hi, lo;
    if (!ReadByte(&hi) || !ReadByte(&lo)) return false;
    *out = uint32_t(hi) << 8 | lo;
    return true;
  }
  bool Skip(uint32_t count);
  uint64_t BytePosition() const { return dataOffset + uint64_t(ptr - (buffer + kHistory)); }

  // Positions the reader at an absolute bit of the stream; JPG_ERR_DATA when the seek fails.
  JpgResult SeekBit(uint64_t bitPosition);
  // The bit position of the next unread bit; false when it cannot be told (a pending marker).
  bool BitPosition(uint64_t* out) const;
  // Drops the bits of the current byte (entropy data ends on a byte boundary).
  void AlignToByte();
  // Reads up to and including the next marker and leaves it pending; false at the end.
  bool NextMarker();
  // Consumes the pending marker's two bytes (nothing for the synthetic end).
  void ConsumeMarker() {
    if (marker && !syntheticEnd) ptr += 2;
    marker = 0;
    syntheticEnd = false;
    acc = 0, bits = 0, fake = 0;
  }

  // Entropy bits.
  void FillSlow();
  inline void Fill() {
    if (bits > 24) return;
    // Fast path: four bytes without an FF and inside the window.
    while (bits <= 24 && ptr < end && *ptr != 0xFF && !marker) {
      acc = acc << 8 | *ptr++;
      bits += 8;
    }
    if (bits <= 24) FillSlow();
  }
  inline uint32_t Peek(int n) const { return (acc >> (bits - n)) & ((1u << n) - 1); }
  inline void Consume(int n) { bits -= n; }
  inline uint32_t GetBits(int n) {
    if (bits < n) Fill();
    const uint32_t v = Peek(n);
    bits -= n;
    return v;
  }
  // True when the bits taken so far ran into a pending marker.
  inline bool RanOut() const { return bits < fake; }
  bool Exhausted() const { return marker && bits <= fake; }
  // True when no later block of the scan can read data: the reader ran into the end of the
  // data or into a marker that no restart will consume, so every block still to come is empty.
  bool ScanOver() const {
    if (!Exhausted()) return false;
    const bool restart = marker >= 0xD0 && marker <= 0xD7;
    return !restartInterval || (marker >= 0xC0 && !restart);
  }
  // Drops the fake bits; call after a block.
  inline void SettleFake() {
    if (bits < fake) fake = bits;
  }

  inline int DecodeSymbol(const HuffmanDecodeTable* table) {
    Fill();
    const uint16_t entry = table->fast[Peek(kFastBits)];
    if (entry) {
      bits -= entry >> 8;
      return entry & 0xFF;
    }
    return DecodeSlow(table);
  }
  int DecodeSlow(const HuffmanDecodeTable* table);
  // What a code that no table entry holds reads as: symbol 0, and the data of the scan (or of
  // the restart interval) ends there, at the next marker, as if the stream were cut.
  int EndAtInvalidCode();
};

inline int32_t Extend(uint32_t value, int size) {
  return value < (1u << (size - 1)) ? int32_t(value) + 1 - (1 << size) : int32_t(value);
}

}  // namespace portrix::jpeg
