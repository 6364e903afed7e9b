// Decoding a single-scan image: MCUs straight from the stream into the caller's planes, or as
// coefficients, or only to pass over them; random access through the index or by rewinding.
#include <algorithm>
#include <cstring>

#include "image/codecs/jpeg/jpeg_decoder.h"
#include "image/codecs/jpeg/jpeg_entropy.h"
#include "image/codecs/jpeg/jpeg_idct.h"
#include "image/codecs/jpeg/jpeg_mcu_walk.h"

namespace portrix::jpeg {
namespace {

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

// Passes n MCUs that decode cut, keeping the restart state as RestartIfDue would: at each
// restart the predictors clear and the pending marker stays.
void PassCutMcus(Decoder* d, uint64_t n) {
  BitReader& r = d->reader;
  if (!r.restartInterval) return;
  if (n <= r.restartToGo) {
    r.restartToGo -= uint32_t(n);
    return;
  }
  const uint64_t after = n - r.restartToGo, ri = r.restartInterval;
  const uint64_t restarts = (after + ri - 1) / ri;
  r.restartCounter = uint32_t((r.restartCounter + restarts) & 7);
  r.restartToGo = uint32_t((ri - after % ri) % ri);
  r.AlignToByte();
  r.eobRun = 0;
  for (int k = 0; k < d->scanComponents; ++k) d->components[d->scanOrder[k]].dcPredictor = 0;
}

// How many MCUs from the current one on decode cut: the rest of the scan once its data is
// over, else while the reader waits at a marker, those before the next restart.
uint64_t CutMcusAhead(const Decoder* d) {
  const BitReader& r = d->reader;
  if (r.ScanOver()) return UINT64_MAX;
  return r.Exhausted() && r.restartInterval ? r.restartToGo : 0;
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
      const int32_t ox = int32_t(8 * c.blocksAcross * callColumn + place.x) >> d->shift;
      const int32_t oy = int32_t(8 * c.blocksDown * callRow + place.y) >> d->shift;
      kIdcts[d->shift](c.plane + int64_t(oy) * c.pitch + ox, c.pitch, block, c.dequant, last);
      continue;
    }
    const int32_t x = int32_t(8 * c.blocksAcross * d->column + place.x);
    const int32_t y = int32_t(8 * c.blocksDown * d->row + place.y);
    const BlockTarget t = Classify(d, c, x, y);
    if (!t.inside) continue;
    const int32_t ox = int32_t(8 * c.blocksAcross * callColumn + place.x) >> d->shift;
    const int32_t oy = int32_t(8 * c.blocksDown * callRow + place.y) >> d->shift;
    PlaceBlock(d, c, t, c.plane + int64_t(oy) * c.pitch + ox, block, last, cut);
  }
  r.cutoff = savedCutoff;
}

void Advance(Decoder* d, CallPosition* call = nullptr) { AdvanceMcu(d, d->scanMcusAcross, call); }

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

}  // namespace

JpgResult DecodeSingleScanRows(Decoder* d, uint32_t n) {
  if (d->state == State::kScanReady) d->state = State::kDecoding;
  if (d->state == State::kComplete) return JPG_OK;
  if (d->state != State::kDecoding) return JPG_ERR_DATA;
  const bool planes = d->components[0].plane != nullptr;
  const bool whole = d->scanComponents == d->componentCount;
  const uint32_t across = d->scanMcusAcross;
  for (uint32_t k = 0; k < n; ++k) {
    for (uint32_t column = 0; column < across; ++column) {
      if (whole && CutMcusAhead(d) >= across - column) {
        // Every block to the row's end is cut: grey, with nothing to decode.
        if (planes) PaintGrey(d, {column, d->row, across - column, column, k}, false);
        PassCutMcus(d, across - column);
        d->column = across - 1;
        Advance(d);
        break;
      }
      DecodeMcu(d, planes ? Sink::kPlanes : Sink::kDiscard, column, k);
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

JpgResult ReadSingleScanMcus(Decoder* d, JpgReadMCURequest* q) {
  // Position by rewinding or skipping, then deliver.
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
    if (CutMcusAhead(d) >= target - current) {
      // Nothing to pass over: the MCUs up to the target are all cut.
      PassCutMcus(d, target - current);
      d->column = uint32_t(target % d->scanMcusAcross);
      d->row = uint32_t(target / d->scanMcusAcross);
      break;
    }
    DecodeMcu(d, Sink::kDiscard, 0, 0);
    Advance(d);
  }
  if (q->mode == 0) {
    q->count = 0;
    return JPG_OK;
  }
  const Sink sink = q->mode == 1 ? Sink::kCoefficients : Sink::kPlanes;
  CallPosition at;
  const bool whole = d->scanComponents == d->componentCount;
  while (q->count > 0) {
    const uint32_t k = std::min(uint32_t(q->count), d->scanMcusAcross - d->column);
    if (sink == Sink::kPlanes && whole && CutMcusAhead(d) >= k) {
      // The rest of the request in this row is cut: grey, with nothing to decode.
      PaintGrey(d, {d->column, d->row, k, at.column, at.row}, false);
      PassCutMcus(d, k);
      q->count -= int32_t(k);
      d->column += k - 1;
      at.column += k - 1;
      Advance(d, &at);
      continue;
    }
    DecodeMcu(d, sink, at.column, at.row);
    --q->count;
    Advance(d, &at);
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
  while (d->row < d->scanMcuRows && !d->reader.ScanOver()) {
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
