// The decode loop: MCUs of a single scan straight from the stream into the caller's planes,
// MCU rows of progressive and multi-scan images through a one-row coefficient buffer, and the
// random-access delivery by MCU.
#include <cstring>

#include "image/codecs/jpeg/jpeg_decoder.h"
#include "image/codecs/jpeg/jpeg_entropy.h"
#include "image/codecs/jpeg/jpeg_idct.h"
#include "image/codecs/jpeg/jpeg_tables.h"

namespace portrix::jpeg {
namespace {

// Where one block goes: its size in output pixels and how much of it lies inside the
// component. `inside` false: nothing is written.
struct BlockTarget {
  int32_t validWidth, validHeight;
  bool inside, whole;
};

BlockTarget Classify(const Decoder* d, const Component& c, int64_t x, int64_t y) {
  const int32_t scale = 1 << d->shift, n = 8 >> d->shift;
  const int64_t w = c.width < scale ? scale : c.width;
  const int64_t h = c.height < scale ? scale : c.height;
  BlockTarget t{};
  if (x >= w || y >= h) return t;
  t.inside = true;
  const int64_t vw = (scale - 1 + w - x) >> d->shift, vh = (scale - 1 + h - y) >> d->shift;
  t.validWidth = vw < n ? int32_t(vw) : n;
  t.validHeight = vh < n ? int32_t(vh) : n;
  t.whole = t.validWidth == n && t.validHeight == n;
  return t;
}

// Writes one decoded block at output position (ox, oy) of the component's plane.
void PlaceBlock(Decoder* d, const Component& c, const BlockTarget& t, uint8_t* out,
                const int16_t* block, int last, bool cut) {
  const int32_t n = 8 >> d->shift;
  if (cut) {
    for (int y = 0; y < t.validHeight; ++y) std::memset(out + y * c.pitch, 128, t.validWidth);
    return;
  }
  if (t.whole) {
    kIdcts[d->shift](out, c.pitch, block, c.dequant, last);
    return;
  }
  kIdcts[d->shift](d->edge, n, block, c.dequant, last);
  for (int y = 0; y < t.validHeight; ++y)
    std::memcpy(out + y * c.pitch, d->edge + y * n, t.validWidth);
}

void RestartIfDue(Decoder* d) {
  BitReader& r = d->reader;
  if (!r.restartInterval) return;
  if (r.restartToGo == 0) {
    int32_t* predictors[4];
    for (int k = 0; k < d->scanComponents; ++k)
      predictors[k] = &d->components[d->scanOrder[k]].dcPredictor;
    ProcessRestart(r, predictors, d->scanComponents);
  }
  --r.restartToGo;
}

enum class Sink { kDiscard, kCoefficients, kPlanes };

IndexRecord* FillingIndex(Decoder* d) {
  if (d->hasSecondary) return &d->secondary;
  return d->hasPrimary ? &d->primary : nullptr;
}

void IndexUpdate(Decoder* d) {
  IndexRecord* r = FillingIndex(d);
  if (!r || !r->toFill || d->column % r->interval) return;
  uint64_t position;
  if (!d->reader.BitPosition(&position)) return;
  int32_t predictors[4];
  for (int k = 0; k < d->componentCount; ++k) predictors[k] = d->components[k].dcPredictor;
  UpdateIndex(r, d->column, d->row, position, predictors);
}

// The restart state before MCU p of the scan.
void SetRestartState(Decoder* d, uint64_t p) {
  BitReader& r = d->reader;
  const uint64_t ri = r.restartInterval;
  if (!ri) return;
  r.restartCounter = p ? uint32_t(((p - 1) / ri) & 7) : 0;
  r.restartToGo = p % ri ? uint32_t(ri - p % ri) : (p ? 0 : uint32_t(ri));
}

// One MCU of the single scan at the decoder's current position, placed at (callColumn,
// callRow) of the caller's buffers.
void DecodeMcu(Decoder* d, Sink sink, uint32_t callColumn, uint32_t callRow) {
  BitReader& r = d->reader;
  IndexUpdate(d);
  RestartIfDue(d);
  const int32_t savedCutoff = r.cutoff;
  // An MCU of an interleaved scan inside the image covers whole blocks of every component.
  const bool interior = d->scanComponents == d->componentCount &&
                        int64_t(d->column + 1) * 8 * d->hmax <= d->width &&
                        int64_t(d->row + 1) * 8 * d->vmax <= d->height;
  if (sink == Sink::kDiscard) r.cutoff = 0;
  if (sink == Sink::kCoefficients) r.cutoff = 63;
  d->mcuCut = false;
  for (int b = 0; b < d->scanBlocks; ++b) {
    const BlockPlace& place = d->scanPlaces[b];
    Component& c = d->components[place.component];
    int16_t* block = d->block;
    if (sink == Sink::kCoefficients) {
      block = reinterpret_cast<int16_t*>(c.plane) +
              (int64_t(callRow) * c.pitch + int64_t(callColumn) * d->blocksPerMcu * 64 +
               int64_t(place.frameBlock) * 64);
      std::memset(block, 0, 128);
    } else if (sink == Sink::kPlanes) {
      ClearReadCoefficients(block, d->shift);
    }
    int last;
    const bool cut = DecodeSequentialBlock(r, block, r.dc[c.td], r.ac[c.ta], &c.dcPredictor, &last);
    d->mcuCut |= cut;
    if (sink != Sink::kPlanes) continue;
    if (interior && !cut) {
      // The whole MCU lies inside the image: straight into the plane.
      const int64_t ox = (int64_t(8) * c.blocksAcross * callColumn + place.x) >> d->shift;
      const int64_t oy = (int64_t(8) * c.blocksDown * callRow + place.y) >> d->shift;
      kIdcts[d->shift](c.plane + oy * c.pitch + ox, c.pitch, block, c.dequant, last);
      continue;
    }
    const int64_t x = int64_t(8) * c.blocksAcross * d->column + place.x;
    const int64_t y = int64_t(8) * c.blocksDown * d->row + place.y;
    const BlockTarget t = Classify(d, c, x, y);
    if (!t.inside) continue;
    const int64_t ox = (int64_t(8) * c.blocksAcross * callColumn + place.x) >> d->shift;
    const int64_t oy = (int64_t(8) * c.blocksDown * callRow + place.y) >> d->shift;
    PlaceBlock(d, c, t, c.plane + oy * c.pitch + ox, block, last, cut);
  }
  r.cutoff = savedCutoff;
}

void Advance(Decoder* d) {
  if (++d->column >= d->scanMcusAcross) {
    d->column = 0;
    ++d->row;
  }
}

// Back to the start of the single scan.
JpgResult Rewind(Decoder* d) {
  BitReader& r = d->reader;
  const JpgResult result = r.SeekBit(r.scanStart);
  if (result) return result;
  r.restartCounter = 0;
  r.restartToGo = r.restartInterval;
  for (int k = 0; k < d->componentCount; ++k) d->components[k].dcPredictor = 0;
  d->column = d->row = 0;
  if (d->state == State::kComplete) d->state = State::kDecoding;
  return JPG_OK;
}

// ---- Progressive and multi-scan images ----

int16_t* RowBlock(Decoder* d, uint32_t mcuColumn, int frameBlock) {
  return d->rowCoefficients + (int64_t(mcuColumn) * d->blocksPerMcu + frameBlock) * 64;
}

void ScanRestartIfDue(ScanRecord* s) {
  BitReader& r = s->reader;
  if (!r.restartInterval) return;
  if (r.restartToGo == 0) {
    int32_t* predictors[4];
    for (int k = 0; k < s->ns; ++k) predictors[k] = &s->dcPredictor[k];
    ProcessRestart(r, predictors, s->ns);
  }
  --r.restartToGo;
}

}  // namespace

JpgResult StartScan(ScanRecord* s) {
  s->column = s->row = 0;
  s->done = 0;
  for (int k = 0; k < 4; ++k) s->dcPredictor[k] = 0;
  BitReader& r = s->reader;
  r.eobRun = 0;
  r.restartCounter = 0;
  r.restartToGo = r.restartInterval;
  return r.SeekBit(r.scanStart);
}

namespace {

// Decodes scan s's share of MCU row `row` into the coefficient row.
void DecodeScanRow(Decoder* d, ScanRecord* s, uint32_t row) {
  // At 1/8 size only the DC terms matter.
  if (d->shift == 3 && d->mode == DecodeMode::kProgressive &&
      (s->kind == BlockKind::kAcFirst || s->kind == BlockKind::kAcRefine))
    return;
  const bool single = s->ns == 1;
  const Component& c0 = d->components[s->components[0]];
  // A one-component scan holds V block rows of each MCU row.
  const uint32_t firstRow = single ? row * uint32_t(c0.v) : row;
  const uint32_t rows = single ? uint32_t(c0.v) : 1;
  for (uint32_t sub = 0; sub < rows; ++sub) {
    const uint32_t scanRow = firstRow + sub;
    if (scanRow >= s->mcuRows) break;
    if (s->row != scanRow) continue;  // behind or ahead: the caller rewinds
    for (uint32_t column = 0; column < s->mcusAcross; ++column) {
      if (s->done >= s->total) return;
      ScanRestartIfDue(s);
      for (int b = 0; b < s->blocksPerMcu; ++b) {
        const BlockPlace& place = s->blocks[b];
        int k = 0;
        while (s->components[k] != place.component) ++k;
        int16_t* block;
        if (single) {
          const Component& c = d->components[place.component];
          const uint32_t mcuColumn = column / uint32_t(c.h);
          const int frameBlock = c.firstBlock + int(sub) * c.h + int(column % uint32_t(c.h));
          block = RowBlock(d, mcuColumn, frameBlock);
        } else {
          block = RowBlock(d, column, place.frameBlock);
        }
        if (s->kind == BlockKind::kSequential) {
          std::memset(block, 0, 128);
          int last;
          BitReader& r = s->reader;
          r.cutoff = 63;
          DecodeSequentialBlock(r, block, s->dc[k], s->ac[k], &s->dcPredictor[k], &last);
        } else if (DecodeProgressiveBlock(s->reader, s->kind, block, s->dc[k], s->ac[k],
                                          &s->dcPredictor[k])) {
          s->total = s->done;  // this scan contributes nothing further
          return;
        }
      }
      ++s->done;
    }
    ++s->row;
  }
}

// Makes the coefficient row hold MCU row `row`, decoding every scan in step; rewinds them
// all when the row lies behind.
JpgResult LoadRow(Decoder* d, uint32_t row) {
  if (d->decodedRow == int64_t(row)) return JPG_OK;
  if (row < d->row) {
    for (ScanRecord* s = d->firstScan; s; s = s->next) {
      const JpgResult result = StartScan(s);
      if (result) return result;
    }
    d->row = 0;
    d->decodedRow = -1;
  }
  const size_t bytes = size_t(d->blocksPerMcu) * d->mcusAcross * 128;
  for (uint32_t r = d->row; r <= row; ++r) {
    std::memset(d->rowCoefficients, 0, bytes);
    for (ScanRecord* s = d->firstScan; s; s = s->next) DecodeScanRow(d, s, r);
    d->decodedRow = r;
    d->row = r + 1;
  }
  return JPG_OK;
}

// Writes MCU `column` of the coefficient row as planes at (callColumn, callRow).
void OutputMcu(Decoder* d, uint32_t column, uint32_t row, uint32_t callColumn, uint32_t callRow) {
  for (int b = 0; b < d->blocksPerMcu; ++b) {
    const BlockPlace& place = d->frameBlocks[b];
    const Component& c = d->components[place.component];
    const int64_t x = int64_t(8) * c.h * column + place.x;
    const int64_t y = int64_t(8) * c.v * row + place.y;
    const BlockTarget t = Classify(d, c, x, y);
    if (!t.inside) continue;
    std::memcpy(d->block, RowBlock(d, column, b), 128);
    int last = 0;
    for (int i = 1; i < 64; ++i)
      if (d->block[i]) {
        last = 63;
        break;
      }
    const int64_t ox = (int64_t(8) * c.h * callColumn + place.x) >> d->shift;
    const int64_t oy = (int64_t(8) * c.v * callRow + place.y) >> d->shift;
    PlaceBlock(d, c, t, c.plane + oy * c.pitch + ox, d->block, last, false);
  }
}

void OutputCoefficients(Decoder* d, uint32_t column, uint32_t callColumn, uint32_t callRow) {
  const Component& c = d->components[0];
  int16_t* out = reinterpret_cast<int16_t*>(c.plane) + int64_t(callRow) * c.pitch +
                 int64_t(callColumn) * d->blocksPerMcu * 64;
  std::memcpy(out, RowBlock(d, column, 0), size_t(d->blocksPerMcu) * 128);
}

bool ReportProgress(Decoder* d, uint32_t done, uint32_t total) {
  return d->progress && d->progress(done * 100 / total, d->progressUser) != 0;
}

}  // namespace

void PointComponents(Decoder* d, uint8_t* planes[3], const int32_t pitches[3]) {
  const int count = d->layout == 4 ? 1 : 3;
  for (int k = 0; k < count && k < d->componentCount; ++k) {
    d->components[k].plane = planes[k];
    d->components[k].pitch = pitches[k];
  }
}

JpgResult DecodeRows(Decoder* d, uint32_t rows) {
  const uint32_t mcuHeight = 8 * uint32_t(d->vmax);
  uint32_t n = (rows + mcuHeight - 1) / mcuHeight;
  if (d->state == State::kMultiScan) {
    const uint32_t remaining = d->mcuRows > d->row ? d->mcuRows - d->row : 0;
    if (n > remaining) n = remaining;
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t row = d->row;
      const JpgResult result = LoadRow(d, row);
      if (result) return result;
      for (uint32_t column = 0; column < d->mcusAcross; ++column)
        OutputMcu(d, column, row, column, k);
      if (ReportProgress(d, k, n)) return JPG_ERR_STOPPED;
    }
    return JPG_OK;
  }
  if (d->state == State::kScanReady) d->state = State::kDecoding;
  if (d->state == State::kComplete) return JPG_OK;
  if (d->state != State::kDecoding) return JPG_ERR_DATA;
  for (uint32_t k = 0; k < n; ++k) {
    for (uint32_t column = 0; column < d->scanMcusAcross; ++column) {
      DecodeMcu(d, d->components[0].plane ? Sink::kPlanes : Sink::kDiscard, column, k);
      Advance(d);
    }
    if (d->row >= d->scanMcuRows) {
      // The end of the only scan ends the image; nothing after it is parsed.
      d->state = State::kComplete;
      return JPG_OK;
    }
    if (ReportProgress(d, k + 1, n)) return JPG_ERR_STOPPED;
  }
  return JPG_OK;
}

JpgResult ReadMcus(Decoder* d, JpgReadMCURequest* q) {
  if (q->mode > 3) return JPG_ERR_ARGUMENT;
  if (q->mode == 3) return JPG_ERR_UNSUPPORTED;
  if (q->column >= d->mcusAcross || q->row >= d->mcuRows || q->count <= 0) return JPG_ERR_ARGUMENT;
  if (q->mode != 0) {
    if (!q->buffers || !q->buffers->planes || !q->buffers->pitches) return JPG_ERR_ARGUMENT;
    const int planes = q->mode == 1 || d->layout == 4 ? 1 : 3;
    for (int k = 0; k < planes; ++k)
      if (!q->buffers->planes[k]) return JPG_ERR_ARGUMENT;
    if (q->mode == 1) {
      for (int k = 0; k < d->componentCount; ++k) {
        d->components[k].plane = q->buffers->planes[0];
        d->components[k].pitch = q->buffers->pitches[0];
      }
    } else {
      PointComponents(d, q->buffers->planes, q->buffers->pitches);
    }
  }
  d->rowsDelivered = 0;
  const uint64_t left = uint64_t(d->mcuRows - q->row) * d->mcusAcross - q->column;
  if (uint64_t(q->count) > left) q->count = int32_t(left);

  if (d->mode != DecodeMode::kSingleScan) {
    if (q->mode == 0) return JPG_ERR_UNSUPPORTED;
    uint32_t row = q->row, column = q->column, callRow = 0;
    while (q->count > 0) {
      const JpgResult result = LoadRow(d, row);
      if (result) return result;
      uint32_t k = d->mcusAcross - column;
      if (uint32_t(q->count) < k) k = uint32_t(q->count);
      for (uint32_t i = 0; i < k; ++i) {
        if (q->mode == 1)
          OutputCoefficients(d, column + i, i, callRow);
        else
          OutputMcu(d, column + i, row, i, callRow);
      }
      q->count -= int32_t(k);
      column = 0;
      ++row;
      ++callRow;
    }
    return JPG_OK;
  }

  // Single scan: position by rewinding or skipping, then deliver.
  if (d->state == State::kScanReady) d->state = State::kDecoding;
  const uint64_t target = uint64_t(q->row) * d->scanMcusAcross + q->column;
  uint64_t current = uint64_t(d->row) * d->scanMcusAcross + d->column;
  if (target != current || d->state == State::kComplete) {
    // An index entry at or before the target, when it saves decoding.
    IndexRecord* records[2] = {d->hasSecondary ? &d->secondary : nullptr,
                               d->hasPrimary ? &d->primary : nullptr};
    for (IndexRecord* r : records) {
      if (!r) continue;
      const uint32_t e = r->EntryOf(q->column, q->row);
      if (e >= r->Entries() || !*r->Position(e)) continue;
      const uint32_t column = q->column / r->interval * r->interval;
      const uint64_t at = uint64_t(q->row) * d->scanMcusAcross + column;
      if (at <= current && target >= current && d->state != State::kComplete) break;
      const int64_t position = int64_t(*r->Position(e)) + r->delta;
      if (position <= 0) continue;
      const JpgResult result = d->reader.SeekBit(uint64_t(position));
      if (result) return result;
      const int16_t* dc = r->Predictors(e);
      for (int k = 0; k < d->componentCount; ++k) d->components[k].dcPredictor = dc[k];
      d->column = column;
      d->row = q->row;
      d->state = State::kDecoding;
      SetRestartState(d, at);
      current = at;
      break;
    }
  }
  if (target < current || d->state == State::kComplete) {
    const JpgResult result = Rewind(d);
    if (result) return result;
    current = 0;
  }
  for (; current < target; ++current) {
    DecodeMcu(d, Sink::kDiscard, 0, 0);
    Advance(d);
  }
  if (q->mode == 0) {
    q->count = 0;
    return JPG_OK;
  }
  const Sink sink = q->mode == 1 ? Sink::kCoefficients : Sink::kPlanes;
  uint32_t callColumn = 0, callRow = 0;
  while (q->count > 0) {
    DecodeMcu(d, sink, callColumn, callRow);
    --q->count;
    ++callColumn;
    const uint32_t before = d->row;
    Advance(d);
    if (d->row != before) {
      callColumn = 0;
      ++callRow;
    }
  }
  if (d->row >= d->scanMcuRows) d->state = State::kComplete;
  return JPG_OK;
}

JpgResult FillIndex(Decoder* d) {
  if (d->mode != DecodeMode::kSingleScan || !FillingIndex(d)) return JPG_ERR_ARGUMENT;
  // One pass over the whole scan without output; afterwards the scan starts afresh.
  JpgResult result = Rewind(d);
  if (result) return result;
  d->state = State::kDecoding;
  while (d->row < d->scanMcuRows) {
    DecodeMcu(d, Sink::kDiscard, 0, 0);
    Advance(d);
  }
  result = Rewind(d);
  d->state = State::kScanReady;
  return result;
}

JpgResult LoadDecoderIndex(Decoder* d, const uint8_t* block, uint32_t size) {
  if (!block) return JPG_ERR_ARGUMENT;
  if (d->mode != DecodeMode::kSingleScan) return JPG_ERR_UNSUPPORTED;
  const uint32_t components = uint32_t(d->componentCount);
  const JpgResult result =
      LoadIndex(d->memory, &d->primary, block, size, d->scanMcusAcross, d->scanMcuRows, components);
  if (result) return result;
  d->hasPrimary = true;
  // A finer index of the old data no longer belongs.
  FreeIndex(d->memory, &d->secondary);
  d->hasSecondary = false;
  // The stored positions may come from a stream with another header length.
  const uint32_t first = d->primary.Entries() ? *d->primary.Position(0) : 0;
  d->primary.delta = first ? int64_t(d->reader.scanStart) - int64_t(first) : 0;
  return JPG_OK;
}

JpgResult IndexByBudget(Decoder* d, uint32_t budget) {
  if (d->mode != DecodeMode::kSingleScan) return JPG_OK;
  const uint32_t k = uint32_t(d->componentCount);
  if (!d->scanMcuRows) return JPG_ERR_ARGUMENT;
  const uint32_t interval = IntervalForBudget(budget, d->scanMcusAcross, d->scanMcuRows, k);
  if (d->hasPrimary) {
    if (!d->primary.toFill) {
      if (interval >= d->primary.interval) return JPG_OK;
      const JpgResult result =
          MakeIndex(d->memory, &d->secondary, interval, d->scanMcusAcross, d->scanMcuRows, k);
      if (result) return result;
      d->hasSecondary = true;
      return JPG_OK;
    }
    if (interval == d->primary.interval) return JPG_OK;
  }
  const JpgResult result =
      MakeIndex(d->memory, &d->primary, interval, d->scanMcusAcross, d->scanMcuRows, k);
  if (result) return result;
  d->hasPrimary = true;
  return JPG_OK;
}

}  // namespace portrix::jpeg
