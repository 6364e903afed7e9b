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

namespace {

// What an encoder made like a source takes from it, decoder or encoder alike: the creation
// parameters of its frame, each component's id, sampling and table numbers with its
// quantisation table, quality, transform rounding, restart interval and Huffman definitions.
struct Likeness {
  JpgEncCreateParam param{};
  struct {
    uint32_t id;
    int32_t h, v, tq, td, ta;
    const uint16_t* quant;  // natural order
  } comp[3] = {};
  int32_t quality = 0, qualityClass = 0;
  bool rounding = false;
  uint32_t restartInterval = 0;
  const HuffmanSpec* dc[4] = {};
  const HuffmanSpec* ac[4] = {};
};

// Huffman mode 0 takes the standard tables, 2 the reduced ones, any other the source's.
JpgResult CreateLike(Encoder** out, const Likeness& like, uint32_t huffmanMode) {
  Encoder* e = nullptr;
  JpgResult result = Create(&e, &like.param);
  if (result) return result;
  int32_t td[3] = {}, ta[3] = {};
  for (int c = 0; c < e->components && !result; ++c) {
    EncComponent& k = e->comp[c];
    const auto& src = like.comp[c];
    k.id = src.id;
    // A single component is coded one block per MCU, whatever its factors.
    if (e->components == 3) {
      k.h = src.h;
      k.v = src.v;
    }
    k.tq = src.tq;
    td[c] = src.td;
    ta[c] = src.ta;
    for (int i = 0; i < 64 && !result; ++i) {
      if (src.quant[i] > 255) result = JPG_ERR_UNSUPPORTED;  // 8-bit tables only
      if (src.quant[i] == 0) result = JPG_ERR_DATA;
      e->quant[k.tq][i] = src.quant[i];
    }
  }
  if (!result) {
    Layout(e);
    if (e->blocks > kMaxBlocks) result = JPG_ERR_UNSUPPORTED;
  }
  if (!result) {
    MakeScaleTables(e);
    e->quality = like.quality;
    e->qualityClass = like.qualityClass;
    e->rounding = like.rounding;
    e->restartInterval = e->restartToGo = like.restartInterval;
    result = huffmanMode == 0 || huffmanMode == 2 ? StandardHuffman(e, huffmanMode == 2)
                                                  : CopyHuffman(e, td, ta, like.dc, like.ac);
  }
  if (result) {
    Release(e);
    return result;
  }
  *out = e;
  return JPG_OK;
}

}  // namespace

// An encoder that codes a decoder's quantised blocks again: the decoder's frame, sampling,
// quantisation tables as each component latched them, and restart interval; no quality.
JpgResult CreateFromDecoder(Encoder** out, const Decoder* d, void* stream, uint32_t huffmanMode) {
  if (d->layout > 5 || d->precision != 8) return JPG_ERR_UNSUPPORTED;
  if (d->layout == 5) return JPG_ERR_ARGUMENT;  // a sampling no encoder mode has
  static constexpr uint32_t kFormats[5] = {kI420, kI422, kI440, kI444, kGrey};
  Likeness like;
  like.param.stream = stream;
  like.param.width = uint32_t(d->width);
  like.param.height = uint32_t(d->height);
  like.param.bufferSize = d->reader.window;
  like.param.colorFormat = kFormats[d->layout];
  like.param.alloc = d->memory.alloc;
  like.param.free = d->memory.free;
  for (int c = 0; c < 3; ++c) {
    const Component& src = d->components[c];
    const uint16_t* quant = src.quantLatched ? src.quant : d->quant[src.tq];
    like.comp[c] = {src.id, src.h, src.v, src.tq, src.td, src.ta, quant};
  }
  like.restartInterval = d->reader.restartInterval;
  for (int t = 0; t < 4; ++t) {
    like.dc[t] = &d->dcSpecs[t];
    like.ac[t] = &d->acSpecs[t];
  }
  return CreateLike(out, like, huffmanMode);
}

// An encoder made like another: its frame, sampling, tables, quality, transform mode and
// restart interval.
JpgResult CreateFromEncoder(Encoder** out, const Encoder* s, void* stream, uint32_t huffmanMode) {
  Likeness like;
  like.param.stream = stream;
  like.param.width = uint32_t(s->width);
  like.param.height = s->countHeight ? 0 : uint32_t(s->height);
  like.param.bufferSize = s->writer.capacity;
  like.param.colorFormat = s->format;
  like.param.samplingMode = s->mode;
  like.param.alloc = s->memory.alloc;
  like.param.free = s->memory.free;
  // The tables themselves: a source fed by a decoder has no quality to rebuild them from.
  for (int c = 0; c < 3; ++c) {
    const EncComponent& src = s->comp[c];
    like.comp[c] = {src.id, src.h, src.v, src.tq, src.td, src.ta, s->quant[src.tq]};
  }
  like.quality = s->quality;
  like.qualityClass = s->qualityClass;
  like.rounding = s->rounding;
  like.restartInterval = s->restartInterval;
  for (int t = 0; t < 4; ++t) {
    like.dc[t] = s->dcSpec[t];
    like.ac[t] = s->acSpec[t];
  }
  return CreateLike(out, like, huffmanMode);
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
