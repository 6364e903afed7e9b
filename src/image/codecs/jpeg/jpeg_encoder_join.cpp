// Joining two encodings into one: the state that an encoding keeps behind its EOI, and the
// second's coded data appended to the first's.
#include <cstring>

#include "image/codecs/jpeg/jpeg_decoder.h"
#include "image/codecs/jpeg/jpeg_encoder.h"
#include "portrix/stream.h"

namespace portrix::jpeg {
namespace {

// The join state behind an encoding's EOI, checked against the encoding's own bytes.
struct JoinTail {
  const uint8_t* state;
  uint32_t blocks, start, end;  // bit positions after the first MCU and of the data's end
};

bool ReadTail(const uint8_t* data, uint32_t size, JoinTail* t) {
  if (size < 6) return false;
  const uint32_t s = GetLe32(data + size - 4);
  if (s < kJoinHeader || s > size - 6) return false;
  const uint32_t eoi = size - 6 - s;
  if (data[eoi] != 0xFF || data[eoi + 1] != 0xD9) return false;
  t->state = data + eoi + 2;
  if (GetLe32(t->state) != s || GetLe32(t->state + 8) != 0) return false;
  t->blocks = GetLe32(t->state + 4);
  if (t->blocks < 1 || t->blocks > uint32_t(kMaxBlocks) || s != kJoinHeader + 128 * t->blocks)
    return false;
  t->start = GetLe32(t->state + 24);
  t->end = GetLe32(t->state + 28);
  return t->start <= t->end && uint64_t(t->end) <= uint64_t(eoi) * 8;
}

// A decoder of an encoding, to learn its frame and tables.
struct Parsed {
  MSTREAM_HANDLE stream = nullptr;
  JPG_DECODER decoder = nullptr;
  ~Parsed() {
    if (decoder) kjlJpgDecoderDestroy(decoder);
    if (stream) MStreamClose(stream);
  }
  JpgResult Open(const uint8_t* data, uint32_t size) {
    stream = MStreamOpenFromMemoryBlock(const_cast<uint8_t*>(data), size);
    if (!stream) return JPG_ERR_MEMORY;
    JpgDecCreateParam param{};
    param.stream = stream;
    return kjlJpgDecoderCreate(&decoder, &param);
  }
  const Decoder* operator->() const { return static_cast<const Decoder*>(decoder); }
  const Decoder& operator*() const { return *static_cast<const Decoder*>(decoder); }
};

// Appends bits [from, to) of entropy-coded data, leaving out its stuffing and stuffing anew.
void AppendBits(BitWriter& w, const uint8_t* data, uint64_t from, uint64_t to) {
  for (uint64_t pos = from; pos < to;) {
    const uint64_t byte = pos / 8;
    const int bit = int(pos % 8);
    if (bit == 0 && byte > 0 && data[byte] == 0 && data[byte - 1] == 0xFF) {
      pos += 8;
      continue;
    }
    const int n = int(to - pos < uint64_t(8 - bit) ? to - pos : uint64_t(8 - bit));
    w.Put((data[byte] >> (8 - bit - n)) & ((1u << n) - 1), n);
    pos += uint64_t(n);
    if (w.used >= w.capacity) w.Flush();
  }
}

}  // namespace

JpgResult SetAttacher(Encoder* e, bool on) {
  e->attacher = on;
  if (!on) return JPG_OK;
  if (!e->joinState) {
    const uint32_t size = kJoinHeader + 128 * uint32_t(kMaxBlocks);
    e->joinState = static_cast<uint8_t*>(e->memory.AllocZeroed(size));
    if (!e->joinState) {
      e->attacher = false;
      return JPG_ERR_MEMORY;
    }
    PutLe32(e->joinState, kJoinHeader + 128 * uint32_t(e->blocks));
    PutLe32(e->joinState + 4, uint32_t(e->blocks));
    e->toCapture = uint32_t(e->blocks);
    PutLe32(e->joinState + 8, e->toCapture);
  }
  // Encodings meant for joining carry no restart markers.
  e->restartInterval = 0;
  e->restartToGo = 0;
  return JPG_OK;
}

JpgResult AttachSecond(Encoder* e, const uint8_t* second, uint32_t stateOffset) {
  if (!e || !second) return JPG_ERR_ARGUMENT;
  // The state follows the encoding's EOI; its bit positions lie in the data before it.
  const uint8_t* state = second + stateOffset;
  const uint32_t size = kJoinHeader + 128 * uint32_t(e->blocks);
  if (stateOffset < 2 || second[stateOffset - 2] != 0xFF || second[stateOffset - 1] != 0xD9 ||
      GetLe32(state) != size || GetLe32(state + 4) != uint32_t(e->blocks) ||
      GetLe32(state + 8) != 0)
    return JPG_ERR_DATA;
  const uint32_t start = GetLe32(state + 24), end = GetLe32(state + 28);
  if (start > end || uint64_t(end) > uint64_t(stateOffset - 2) * 8) return JPG_ERR_DATA;
  if (!e->headerWritten) WriteHeader(e);
  // The second encoding's first MCU again, its DC relative to the predictors in hand.
  for (int32_t i = 0; i < e->blocks; ++i) {
    int16_t block[64];
    std::memcpy(block, state + kJoinHeader + 128 * i, 128);
    if (const JpgResult r = EncodeBlock(e, block, e->comp[e->places[i].component])) return r;
  }
  AppendBits(e->writer, second, start, end);
  // A join state written later records where the second encoding left its predictors.
  if (e->attacher) {
    for (int c = 0; c < e->components; ++c) {
      int16_t dc;
      std::memcpy(&dc, state + 16 + 2 * c, 2);
      e->comp[c].predictor = dc;
    }
  }
  return e->writer.error;
}

JpgResult Join(uint8_t* first, uint32_t* firstSize, uint32_t attach, const uint8_t* second,
               uint32_t secondSize) {
  JoinTail a, b;
  if (!ReadTail(first, *firstSize, &a) || !ReadTail(second, secondSize, &b)) return JPG_ERR_DATA;
  if (uint64_t(*firstSize) + secondSize > 0x7FFFFFFF) return JPG_ERR_ARGUMENT;
  Parsed one, two;
  JpgResult result = one.Open(first, *firstSize);
  if (!result) result = two.Open(second, secondSize);
  if (result) return result;
  // Single-scan encodings of one shape, whose first MCU follows their header.
  if (one->mode != DecodeMode::kSingleScan || two->mode != DecodeMode::kSingleScan)
    return JPG_ERR_DATA;
  if (uint32_t(one->blocksPerMcu) != a.blocks || uint32_t(two->blocksPerMcu) != b.blocks ||
      a.blocks != b.blocks || a.start < one->reader.scanStart || b.start < two->reader.scanStart)
    return JPG_ERR_DATA;
  MSTREAM_HANDLE out = MStreamOpenFromMemoryBlock(first, *firstSize + secondSize);
  if (!out) return JPG_ERR_MEMORY;
  // Code with the first encoding's frame and tables, from its last DC values on.
  Encoder* e = nullptr;
  result = CreateFromDecoder(&e, &*one, out, 1);
  if (result) {
    MStreamClose(out);
    return result == JPG_ERR_ARGUMENT ? JPG_ERR_DATA : result;
  }
  if (e->blocks != int32_t(a.blocks)) result = JPG_ERR_DATA;
  for (int c = 0; c < e->components; ++c) {
    int16_t dc;
    std::memcpy(&dc, a.state + 16 + 2 * c, 2);
    e->comp[c].predictor = dc;
  }
  // Nothing of the first encoding's restart interval: joinable encodings have none.
  e->restartInterval = e->restartToGo = 0;
  BitWriter& w = e->writer;
  if (!result && StreamSeek(out, 0, int32_t(a.end / 8), nullptr)) result = JPG_ERR_DATA;
  if (!result) {
    w.flushed = a.end / 8;
    w.bits = int32_t(a.end % 8);
    w.acc = w.bits ? uint32_t(first[a.end / 8] >> (8 - w.bits)) : 0;
    e->headerWritten = true;
    if (attach) {
      result = SetAttacher(e, true);
      if (!result) {
        // The joined stream's first MCU is the first encoding's.
        std::memcpy(e->joinState + kJoinHeader, a.state + kJoinHeader, 128 * a.blocks);
        e->toCapture = 0;
        PutLe32(e->joinState + 8, 0);
        PutLe32(e->joinState + 24, a.start);
      }
    }
  }
  if (!result) result = AttachSecond(e, second, uint32_t(b.state - second));
  if (!result) result = WriteTrailer(e);
  if (!result) *firstSize = uint32_t(w.Position());
  e->trailerWritten = true;
  Release(e);
  MStreamClose(out);
  return result;
}

}  // namespace portrix::jpeg
