// Making and releasing an encoder: from creation parameters, or like a source decoder or encoder.
#include <cstring>

#include "image/codecs/jpeg/jpeg_decoder.h"
#include "image/codecs/jpeg/jpeg_encoder.h"

namespace portrix::jpeg {

void Release(Encoder* e) {
  const Allocator memory = e->memory;
  memory.Free(e->writer.buffer);
  memory.Free(e->joinState);
  FreeIndex(memory, &e->index);
  memory.Free(e);
  Allocator slots = memory;
  ReleaseAllocator(&slots);
}

// An encoder that codes a decoder's quantised blocks again: the decoder's frame, sampling,
// quantisation tables and restart interval, and its own Huffman tables unless mode 0
// (standard) or 2 (reduced) asks for others.
JpgResult CreateFromDecoder(Encoder** out, const Decoder* d, void* stream, uint32_t huffmanMode) {
  if (d->layout > 5 || d->precision != 8) return JPG_ERR_UNSUPPORTED;
  if (d->layout == 5) return JPG_ERR_ARGUMENT;  // a sampling no encoder mode has
  static constexpr uint32_t kFormats[5] = {kI420, kI422, kI440, kI444, kGrey};
  JpgEncCreateParam param{};
  param.stream = stream;
  param.width = uint32_t(d->width);
  param.height = uint32_t(d->height);
  param.bufferSize = d->reader.window;
  param.colorFormat = kFormats[d->layout];
  param.alloc = d->memory.alloc;
  param.free = d->memory.free;
  Encoder* e = nullptr;
  JpgResult result = Create(&e, &param);
  if (result) return result;
  int32_t td[3] = {}, ta[3] = {};
  for (int c = 0; c < e->components && !result; ++c) {
    EncComponent& k = e->comp[c];
    const Component& src = d->components[c];
    k.id = src.id;
    // A single component is coded one block per MCU, whatever its factors.
    if (e->components == 3) {
      k.h = src.h;
      k.v = src.v;
    }
    k.tq = src.tq;
    td[c] = src.td;
    ta[c] = src.ta;
    const uint16_t* q = src.quantLatched ? src.quant : d->quant[src.tq];
    for (int i = 0; i < 64 && !result; ++i) {
      if (q[i] > 255) result = JPG_ERR_UNSUPPORTED;  // 8-bit tables only
      if (q[i] == 0) result = JPG_ERR_DATA;
      e->quant[k.tq][i] = q[i];
    }
  }
  if (!result) {
    Layout(e);
    if (e->blocks > kMaxBlocks) result = JPG_ERR_UNSUPPORTED;
  }
  if (!result) {
    MakeScaleTables(e);
    e->quality = e->qualityClass = 0;
    if (huffmanMode == 0 || huffmanMode == 2) {
      result = StandardHuffman(e, huffmanMode == 2);
    } else {
      const HuffmanSpec* dc[4] = {&d->dcSpecs[0], &d->dcSpecs[1], &d->dcSpecs[2], &d->dcSpecs[3]};
      const HuffmanSpec* ac[4] = {&d->acSpecs[0], &d->acSpecs[1], &d->acSpecs[2], &d->acSpecs[3]};
      result = CopyHuffman(e, td, ta, dc, ac);
    }
  }
  if (result) {
    Release(e);
    return result;
  }
  e->restartInterval = e->restartToGo = d->reader.restartInterval;
  *out = e;
  return JPG_OK;
}

// An encoder made like another: its frame, sampling, tables, quality, transform mode and
// restart interval; Huffman tables as for a decoder source.
JpgResult CreateFromEncoder(Encoder** out, const Encoder* s, void* stream, uint32_t huffmanMode) {
  JpgEncCreateParam param{};
  param.stream = stream;
  param.width = uint32_t(s->width);
  param.height = s->countHeight ? 0 : uint32_t(s->height);
  param.bufferSize = s->writer.capacity;
  param.colorFormat = s->format;
  param.samplingMode = s->mode;
  param.alloc = s->memory.alloc;
  param.free = s->memory.free;
  Encoder* e = nullptr;
  JpgResult result = Create(&e, &param);
  if (result) return result;
  int32_t td[3] = {}, ta[3] = {};
  for (int c = 0; c < 3; ++c) {
    EncComponent& k = e->comp[c];
    const EncComponent& src = s->comp[c];
    k.id = src.id;
    k.h = src.h;
    k.v = src.v;
    k.tq = src.tq;
    td[c] = src.td;
    ta[c] = src.ta;
  }
  Layout(e);
  // The tables themselves: a source fed by a decoder has no quality to rebuild them from.
  std::memcpy(e->quant, s->quant, sizeof(e->quant));
  MakeScaleTables(e);
  e->quality = s->quality;
  e->qualityClass = s->qualityClass;
  e->rounding = s->rounding;
  e->restartInterval = e->restartToGo = s->restartInterval;
  if (huffmanMode == 0 || huffmanMode == 2)
    result = StandardHuffman(e, huffmanMode == 2);
  else
    result = CopyHuffman(e, td, ta, s->dcSpec, s->acSpec);
  if (result) {
    Release(e);
    return result;
  }
  *out = e;
  return JPG_OK;
}

JpgResult Create(Encoder** out, const JpgEncCreateParam* p) {
  if (p->width < 1 || p->width > kMaxDimension || p->height > kMaxDimension)
    return JPG_ERR_ARGUMENT;
  // Id 18 stands for a sampling that no encoder mode has.
  if (p->colorFormat > 23 || p->colorFormat == kOtherSampling) return JPG_ERR_ARGUMENT;
  // A counted height is rewritten in the stream of its frame header, which a header made at
  // creation is not.
  if (p->headerAtCreate && p->height == 0) return JPG_ERR_ARGUMENT;
  uint32_t mode;
  if (!FormatMode(p->colorFormat, p->samplingMode, &mode)) return JPG_ERR_UNSUPPORTED;
  const uint32_t capacity = p->bufferSize ? p->bufferSize : kDefaultCapacity;
  if (capacity > (1u << 26)) return JPG_ERR_ARGUMENT;
  Allocator memory;
  if (!MakeAllocator(&memory, p->alloc, p->free, p->user)) return JPG_ERR_MEMORY;
  auto* e = memory.New<Encoder>();
  if (!e) {
    ReleaseAllocator(&memory);
    return JPG_ERR_MEMORY;
  }
  e->memory = memory;
  e->width = int32_t(p->width);
  e->height = int32_t(p->height);
  e->countHeight = p->height == 0;
  e->thumbShift = -1;
  e->headerAtCreate = p->headerAtCreate != 0;
  e->format = p->colorFormat;
  if (SetSampling(e, mode)) {
    Release(e);
    return JPG_ERR_ARGUMENT;
  }
  e->writer.stream = p->stream;
  e->writer.io = p->ioFn;
  e->writer.capacity = capacity;
  e->writer.buffer = static_cast<uint8_t*>(memory.AllocZeroed(capacity + kReserve));
  if (!e->writer.buffer) {
    Release(e);
    return JPG_ERR_MEMORY;
  }
  const uint32_t start = StreamTell(p->stream, p->ioFn);
  e->streamStart = start == 0xFFFFFFFFu ? 0 : start;
  SetQuality(e, 85);
  if (StandardHuffman(e, false)) {
    Release(e);
    return JPG_ERR_ARGUMENT;
  }
  if (e->headerAtCreate) {
    WriteHeader(e);
    e->scanOpen = false;
    e->tablesOnly = true;
    const JpgResult result = e->writer.Flush();
    if (result) {
      Release(e);
      return result;
    }
  }
  *out = e;
  return JPG_OK;
}

}  // namespace portrix::jpeg
