#include "image/codecs/jpeg/jpeg_bit_reader.h"

#include <cstring>

namespace portrix::jpeg {

JpgResult BitReader::Init(const Allocator& memory, SharedStream* shared, uint32_t windowSize) {
  source = shared;
  window = windowSize;
  buffer = static_cast<uint8_t*>(memory.AllocZeroed(kHistory + window));
  if (!buffer) return JPG_ERR_MEMORY;
  ptr = end = buffer + kHistory;
  return JPG_OK;
}

void BitReader::Release(const Allocator& memory) {
  memory.Free(buffer);
  buffer = nullptr;
}

bool BitReader::Refill() {
  if (atEnd) return false;
  const uint32_t kept = static_cast<uint32_t>(end - (buffer + kHistory));
  // Keep the last bytes in front of the new window, so that ptr - 1 and the bytes of the
  // accumulator stay addressable.
  const uint32_t history = kept < kHistory ? kept : kHistory;
  std::memmove(buffer + kHistory - history, end - history, history);
  const uint64_t nextOffset = dataOffset + kept;
  if (source->owner != this || streamPosition != nextOffset) {
    if (nextOffset > 0x7FFFFFFF || StreamSeek(source->stream, 0, int32_t(nextOffset), source->io)) {
      atEnd = true;
      return false;
    }
  }
  source->owner = this;
  const uint32_t n = StreamRead(source->stream, buffer + kHistory, window, source->io);
  dataOffset = nextOffset;
  streamPosition = nextOffset + n;
  ptr = buffer + kHistory;
  end = ptr + n;
  if (n == 0) {
    atEnd = true;
    return false;
  }
  return true;
}

bool BitReader::Skip(uint32_t count) {
  while (count) {
    if (ptr >= end && !Refill()) return false;
    const uint32_t available = static_cast<uint32_t>(end - ptr);
    const uint32_t step = available < count ? available : count;
    ptr += step;
    count -= step;
  }
  return true;
}

JpgResult BitReader::SeekBit(uint64_t bitPosition) {
  const uint64_t byte = bitPosition >> 3;
  acc = 0, bits = 0, fake = 0, marker = 0, syntheticEnd = false;
  const uint64_t dataLength = uint64_t(end - (buffer + kHistory));
  if (byte >= dataOffset && byte < dataOffset + dataLength) {
    ptr = buffer + kHistory + (byte - dataOffset);
  } else {
    if (byte > 0x7FFFFFFF) return JPG_ERR_DATA;
    // Start the next refill at the byte.
    atEnd = false;
    dataOffset = byte;
    ptr = end = buffer + kHistory;
    streamPosition = ~uint64_t{0};
    if (!Refill()) {
      if (StreamSeek(source->stream, 0, int32_t(byte), source->io)) return JPG_ERR_DATA;
    }
  }
  const int skip = int(bitPosition & 7);
  if (skip) {
    Fill();
    Consume(skip);
  }
  return JPG_OK;
}

bool BitReader::BitPosition(uint64_t* out) const {
  // Only the real bits of the accumulator lie before ptr; behind a marker there are none.
  const int32_t real = bits - fake;
  if (real < 0 || (marker && syntheticEnd)) return false;
  // Step back over the whole bytes still held in the accumulator.
  const uint8_t* p = ptr;
  for (int whole = real / 8; whole > 0; --whole) {
    --p;
    if (*p == 0 && p[-1] == 0xFF) --p;
  }
  *out = (dataOffset + uint64_t(p - (buffer + kHistory))) * 8 - uint64_t(real & 7);
  return true;
}

void BitReader::AlignToByte() {
  if (marker) {
    acc = 0, bits = 0, fake = 0;
    return;
  }
  // Whole bytes still in the accumulator go back to the byte stream.
  const uint8_t* p = ptr;
  for (int whole = (bits - fake) / 8; whole > 0; --whole) {
    --p;
    if (*p == 0 && p[-1] == 0xFF) --p;
  }
  ptr = p;
  acc = 0, bits = 0, fake = 0;
}

bool BitReader::NextMarker() {
  if (marker) return true;
  for (;;) {
    if (ptr >= end && !Refill()) {
      marker = kMarkerEoi;
      syntheticEnd = true;
      return false;
    }
    if (*ptr != 0xFF) {
      ++ptr;
      continue;
    }
    // An FF: look at the byte after it, past any fill bytes.
    if (ptr + 1 >= end) {
      if (!Refill()) {
        marker = kMarkerEoi;
        syntheticEnd = true;
        return false;
      }
      --ptr;  // the FF is in the history in front of the window
    }
    const uint8_t code = ptr[1];
    if (code == 0xFF) {
      ++ptr;
    } else if (code == 0) {
      ptr += 2;
    } else {
      marker = code;
      return true;
    }
  }
}

void BitReader::FillSlow() {
  while (bits <= 24) {
    if (marker) {
      acc <<= 8;
      bits += 8;
      fake += 8;
      continue;
    }
    if (ptr >= end && !Refill()) {
      marker = kMarkerEoi;
      syntheticEnd = true;
      continue;
    }
    const uint32_t byte = *ptr;
    if (byte == 0xFF) {
      if (ptr + 1 >= end) {
        const uint8_t* before = ptr;
        if (!Refill()) {
          marker = kMarkerEoi;
          syntheticEnd = true;
          ptr = before + 1;  // past the lone FF at the very end
          continue;
        }
        ptr = buffer + kHistory - 1;  // the FF now sits in the history
      }
      const uint8_t next = ptr[1];
      if (next == 0) {
        ptr += 2;
      } else if (next == 0xFF) {
        ++ptr;  // a fill byte; the marker follows
        continue;
      } else {
        marker = next;
        continue;
      }
    } else {
      ++ptr;
    }
    acc = acc << 8 | byte;
    bits += 8;
  }
}

int BitReader::DecodeSlow(const HuffmanDecodeTable* table) {
  // Codes longer than the lookahead: walk the lengths.
  int length = kFastBits + 1;
  int32_t code = int32_t(Peek(length));
  while (length <= 16 && code > table->maxCode[length]) {
    ++length;
    code = int32_t(Peek(length));
  }
  if (length > 16) return EndAtInvalidCode();
  const int index = table->valueOffset[length] + code;
  if (index < 0 || index > 255) return EndAtInvalidCode();
  bits -= length;
  return table->symbols[index];
}

int BitReader::EndAtInvalidCode() {
  // The bits held are dropped and the next marker is left pending: the rest of the scan, or
  // of its restart interval, decodes as cut and takes no time.
  acc = 0, bits = 0, fake = 0;
  NextMarker();
  return 0;
}

}  // namespace portrix::jpeg
