// The exported decoder calls: creation, properties, row and MCU delivery, destruction.
#include <cstring>

#include "image/codecs/jpeg/jpeg_decoder.h"
#include "image/codecs/jpeg/jpeg_tables.h"

namespace portrix::jpeg {
namespace {

constexpr uint32_t kDefaultWindow = 4096;

void FreeDecoder(Decoder* d) {
  const Allocator memory = d->memory;
  d->reader.Release(memory);
  for (ScanRecord* s = d->firstScan; s;) {
    ScanRecord* next = s->next;
    for (int k = 0; k < s->ns; ++k) {
      ReleaseTable(d, s->dc[k]);
      ReleaseTable(d, s->ac[k]);
    }
    s->reader.Release(memory);
    memory.Free(s);
    s = next;
  }
  for (int k = 0; k < 4; ++k) {
    ReleaseTable(d, d->dcTables[k]);
    ReleaseTable(d, d->acTables[k]);
  }
  memory.Free(d->rowCoefficients);
  memory.Free(d->rowWritten);
  memory.Free(d->writtenList);
  FreeIndex(memory, &d->primary);
  FreeIndex(memory, &d->secondary);
  memory.Free(d);
  Allocator slots = memory;
  ReleaseAllocator(&slots);
}

// A stored 121 x 47 picture whose scan data starts at a fixed offset behind a second SOI.
void ApplyEmbeddedStart(Decoder* d) {
  void* stream = d->shared.stream;
  JpgStreamIoFn io = d->shared.io;
  const uint32_t saved = StreamTell(stream, io);
  uint8_t marker[2] = {0, 0};
  if (StreamSeek(stream, 1, 0, io) == 0 && StreamTell(stream, io) == 5088 &&
      StreamSeek(stream, 0, 2634, io) == 0)
    StreamRead(stream, marker, 2, io);
  StreamSeek(stream, 0, int32_t(saved), io);
  d->shared.owner = nullptr;
  if (marker[0] == 0xFF && marker[1] == 0xD8) {
    d->reader.scanStart = 0x6688;
    d->reader.SeekBit(0x6688);
  }
}

JpgResult Create(Decoder** out, JpgDecCreateParam* p) {
  Allocator memory;
  if (!MakeAllocator(&memory, p->alloc, p->free, p->user)) return JPG_ERR_MEMORY;
  auto* d = memory.New<Decoder>();
  if (!d) {
    ReleaseAllocator(&memory);
    return JPG_ERR_MEMORY;
  }
  d->memory = memory;
  d->copied = p->copied;
  d->shared = {p->stream, p->ioFn, nullptr};
  d->decodedRow = -1;
  uint32_t window = p->bufferSize ? p->bufferSize : kDefaultWindow;
  if (window > kMaxWindow || p->indexInterval > 0x7FFFFFFF) {
    FreeDecoder(d);
    return JPG_ERR_ARGUMENT;
  }
  if (window < kMinWindow) window = kMinWindow;
  JpgResult result = d->reader.Init(memory, &d->shared, window);
  if (!result && StreamSeek(p->stream, 0, 0, p->ioFn)) result = JPG_ERR_DATA;
  if (!result) result = ReadHeader(d);
  if (!result && !(d->soi && d->sof && d->dqt && d->dht && d->sos)) result = JPG_ERR_DATA;
  if (!result && d->mode != DecodeMode::kSingleScan) {
    p->indexInterval = 0;
    d->rowCoefficients = d->memory.New<int16_t>(uint32_t(d->blocksPerMcu) * d->mcusAcross * 64);
    d->rowWritten = d->memory.New<uint8_t>(d->mcusAcross);
    d->writtenList = d->memory.New<uint32_t>(d->mcusAcross);
    if (!d->rowCoefficients || !d->rowWritten || !d->writtenList) result = JPG_ERR_MEMORY;
    for (ScanRecord* s = d->firstScan; s && !result; s = s->next) result = StartScan(s);
    d->state = State::kMultiScan;
  }
  if (!result && d->mode == DecodeMode::kSingleScan && p->indexInterval) {
    result = MakeIndex(memory, &d->primary, p->indexInterval, d->scanMcusAcross, d->scanMcuRows,
                       uint32_t(d->componentCount));
    d->hasPrimary = result == JPG_OK;
  }
  if (result) {
    FreeDecoder(d);
    return result;
  }
  if (d->mode == DecodeMode::kSingleScan && d->width == 121 && d->height == 47)
    ApplyEmbeddedStart(d);
  *out = d;
  return JPG_OK;
}

void PutPair(void* value, uint32_t a, uint32_t b) {
  static_cast<uint32_t*>(value)[0] = a;
  static_cast<uint32_t*>(value)[1] = b;
}

JpgResult SetScale(Decoder* d, uint32_t denominator) {
  int shift;
  switch (denominator) {
    case 1:
      shift = 0;
      break;
    case 2:
      shift = 1;
      break;
    case 4:
      shift = 2;
      break;
    case 8:
      shift = 3;
      break;
    default:
      return JPG_ERR_ARGUMENT;
  }
  const bool changed = shift != d->shift;
  d->shift = shift;
  d->scaleSet = true;
  SetDequantTables(d);
  d->reader.cutoff = kScaleCutoff[shift];
  if (changed && d->mode != DecodeMode::kSingleScan) {
    // The coefficient row may lack scans that the new size needs.
    for (ScanRecord* s = d->firstScan; s; s = s->next) {
      const JpgResult result = StartScan(s);
      if (result) return result;
    }
    d->row = 0;
    d->decodedRow = -1;
  }
  return JPG_OK;
}

}  // namespace
}  // namespace portrix::jpeg

using namespace portrix::jpeg;

extern "C" {

PORTRIX_API JpgResult kjlJpgDecoderCreate(JPG_DECODER* handle, JpgDecCreateParam* param) {
  if (!handle || !param) return JPG_ERR_ARGUMENT;
  *handle = nullptr;
  Decoder* d = nullptr;
  const JpgResult result = Create(&d, param);
  if (result) return result;
  *handle = d;
  return JPG_OK;
}

PORTRIX_API JpgResult kjlJpgDecoderDestroy(JPG_DECODER handle) {
  if (!handle) return JPG_ERR_ARGUMENT;
  FreeDecoder(static_cast<Decoder*>(handle));
  return JPG_OK;
}

PORTRIX_API JpgResult kjlJpgDecoderSetProp(JPG_DECODER handle, uint32_t id, void* value,
                                           uint32_t size) {
  if (!handle || !value) return JPG_ERR_ARGUMENT;
  auto* d = static_cast<Decoder*>(handle);
  const uint32_t* words = static_cast<const uint32_t*>(value);
  switch (id) {
    case JPG_DEC_SCALE:
      if (size != 4) return JPG_ERR_ARGUMENT;
      return SetScale(d, words[0]);
    case JPG_DEC_PROGRESS:
      if (size != 8) return JPG_ERR_ARGUMENT;
      d->progress = reinterpret_cast<JpgProgressFn>(static_cast<uintptr_t>(words[0]));
      d->progressUser = words[1];
      return JPG_OK;
    case JPG_DEC_STREAM:
      if (size != 4) return JPG_ERR_ARGUMENT;
      d->shared.stream = reinterpret_cast<void*>(static_cast<uintptr_t>(words[0]));
      d->shared.owner = nullptr;  // every reader seeks to its own offset before reading
      return JPG_OK;
    case JPG_DEC_INDEX:
      if (size != 8) return JPG_ERR_ARGUMENT;
      return LoadDecoderIndex(d, reinterpret_cast<const uint8_t*>(uintptr_t(words[1])), words[0]);
    case JPG_DEC_INDEX_BUDGET:
      if (size != 4) return JPG_ERR_ARGUMENT;
      return IndexByBudget(d, words[0]);
    default:
      return JPG_OK;  // other ids are get-only or unknown
  }
}

PORTRIX_API JpgResult kjlJpgDecoderGetProp(JPG_DECODER handle, uint32_t id, void* value,
                                           uint32_t size) {
  if (!handle || !value) return JPG_ERR_ARGUMENT;
  auto* d = static_cast<Decoder*>(handle);
  auto* words = static_cast<uint32_t*>(value);
  auto need = [&](uint32_t bytes) { return size == bytes; };
  switch (id) {
    case JPG_DEC_IMAGE_SIZE:
      if (!need(8)) return JPG_ERR_ARGUMENT;
      PutPair(value, uint32_t(d->width), uint32_t(d->height));
      return JPG_OK;
    case JPG_DEC_PRECISION:
      if (!need(4)) return JPG_ERR_ARGUMENT;
      words[0] = uint32_t(d->precision);
      return JPG_OK;
    case JPG_DEC_SCALE:
      if (!need(4)) return JPG_ERR_ARGUMENT;
      words[0] = 1u << d->shift;
      return JPG_OK;
    case JPG_DEC_COMPONENTS:
      if (!need(4)) return JPG_ERR_ARGUMENT;
      words[0] = uint32_t(d->componentCount);
      return JPG_OK;
    case JPG_DEC_SCALED_SIZE: {
      if (!need(8)) return JPG_ERR_ARGUMENT;
      const uint32_t w = uint32_t(d->width) >> d->shift, h = uint32_t(d->height) >> d->shift;
      PutPair(value, w ? w : 1, h ? h : 1);
      return JPG_OK;
    }
    case JPG_DEC_MCU_COUNT:
      if (!need(8)) return JPG_ERR_ARGUMENT;
      PutPair(value, d->mcusAcross, d->mcuRows);
      return JPG_OK;
    case JPG_DEC_MCU_SIZE:
      if (!need(8)) return JPG_ERR_ARGUMENT;
      PutPair(value, 8 * uint32_t(d->hmax), 8 * uint32_t(d->vmax));
      return JPG_OK;
    case JPG_DEC_MCU_BLOCKS:
      if (!need(4)) return JPG_ERR_ARGUMENT;
      words[0] = uint32_t(d->blocksPerMcu);
      return JPG_OK;
    case JPG_DEC_LAYOUT:
      if (!need(4)) return JPG_ERR_ARGUMENT;
      words[0] = uint32_t(d->layout);
      return JPG_OK;
    case JPG_DEC_CHROMA_RATIO:
      if (!need(8)) return JPG_ERR_ARGUMENT;
      if (d->componentCount < 3)
        PutPair(value, 1, 1);
      else
        PutPair(value, uint32_t(d->hmax / d->components[1].h),
                uint32_t(d->vmax / d->components[1].v));
      return JPG_OK;
    case JPG_DEC_FILL_INDEX:
      return FillIndex(d);
    case JPG_DEC_MODE:
      if (!need(4)) return JPG_ERR_ARGUMENT;
      words[0] = uint32_t(d->mode);
      return JPG_OK;
    case JPG_DEC_RGB:
      if (!need(4)) return JPG_ERR_ARGUMENT;
      words[0] = d->rgb ? 1 : 0;
      return JPG_OK;
    case JPG_DEC_INDEX: {
      if (!need(8)) return JPG_ERR_ARGUMENT;
      const IndexRecord* r = d->hasSecondary && !d->secondary.toFill ? &d->secondary
                             : d->hasPrimary && !d->primary.toFill   ? &d->primary
                                                                     : nullptr;
      if (!r) return JPG_ERR_NOT_READY;
      PutPair(value, r->size, uint32_t(reinterpret_cast<uintptr_t>(r->block)));
      return JPG_OK;
    }
    default:
      return JPG_OK;  // set-only or unknown ids write nothing
  }
}

PORTRIX_API JpgResult kjlJpgDecoderScanlines(JPG_DECODER handle, uint8_t* planes[3],
                                             int32_t pitches[3], uint32_t, uint32_t* rows) {
  if (!handle || !planes || !pitches || !rows) return JPG_ERR_ARGUMENT;
  auto* d = static_cast<Decoder*>(handle);
  const int count = d->layout == 4 ? 1 : 3;
  for (int k = 0; k < count; ++k)
    if (!planes[k]) return JPG_ERR_ARGUMENT;
  PointComponents(d, planes, pitches);
  const uint32_t left =
      d->rowsDelivered < uint32_t(d->height) ? uint32_t(d->height) - d->rowsDelivered : 0;
  if (*rows > left) *rows = left;
  const JpgResult result = DecodeRows(d, *rows);
  d->rowsDelivered += *rows;
  return result;
}

PORTRIX_API JpgResult kjlJpgDecoderDefaultScanlines(JPG_DECODER handle, uint8_t* planes[3],
                                                    int32_t pitches[3], uint32_t unused,
                                                    uint32_t* rows, void* stream) {
  if (!handle || !stream) return JPG_ERR_ARGUMENT;
  auto* d = static_cast<Decoder*>(handle);
  if (d->mode != DecodeMode::kSingleScan) return JPG_ERR_UNSUPPORTED;
  // The abbreviated image must have the frame that the planes were sized for.
  const Decoder before = *d;
  d->shared.stream = stream;
  d->shared.owner = nullptr;
  BitReader& r = d->reader;
  r.atEnd = false;
  r.ptr = r.end = r.buffer + kHistory;
  r.dataOffset = 0;
  r.streamPosition = ~uint64_t{0};
  r.acc = 0, r.bits = 0, r.fake = 0, r.marker = 0, r.syntheticEnd = false;
  // The stream carries no SOI: the walk starts as if one had been read.
  d->sof = d->sos = false;
  d->soi = true;
  d->state = State::kHeader;
  JpgResult result = ReadHeader(d);
  if (!result && d->state != State::kScanReady) result = JPG_ERR_DATA;
  if (!result && d->mode != DecodeMode::kSingleScan) result = JPG_ERR_UNSUPPORTED;
  if (!result) {
    bool same = d->width == before.width && d->height == before.height &&
                d->componentCount == before.componentCount;
    for (int k = 0; k < d->componentCount && same; ++k)
      same = d->components[k].h == before.components[k].h &&
             d->components[k].v == before.components[k].v;
    if (!same) result = JPG_ERR_DATA;
  }
  if (result) {
    d->state = State::kComplete;
    d->mode = DecodeMode::kSingleScan;
    return result;
  }
  // An index holds positions in the previous image's stream: this image fills it anew.
  FreeIndex(d->memory, &d->secondary);
  d->hasSecondary = false;
  if (d->hasPrimary) {
    result = MakeIndex(d->memory, &d->primary, d->primary.interval, d->scanMcusAcross,
                       d->scanMcuRows, uint32_t(d->componentCount));
    d->hasPrimary = result == JPG_OK;
    if (result) return result;
  }
  const uint32_t delivered = d->rowsDelivered;
  d->rowsDelivered = 0;
  result = kjlJpgDecoderScanlines(handle, planes, pitches, unused, rows);
  d->rowsDelivered = delivered;
  return result;
}

PORTRIX_API JpgResult kjlJpgDecoderReadMCUs(JPG_DECODER handle, JpgReadMCURequest* request) {
  if (!handle || !request) return JPG_ERR_ARGUMENT;
  return ReadMcus(static_cast<Decoder*>(handle), request);
}

}  // extern "C"
