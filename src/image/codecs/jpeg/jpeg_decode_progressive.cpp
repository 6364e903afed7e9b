// Decoding a progressive or multi-scan image: every scan keeps its own reader and position,
// and all of them decode their share of one MCU row into a coefficient row, which is then
// delivered as planes or as coefficients.
#include <algorithm>
#include <cstring>

#include "image/codecs/jpeg/jpeg_decoder.h"
#include "image/codecs/jpeg/jpeg_entropy.h"

namespace portrix::jpeg {
namespace {

int16_t* RowBlock(Decoder* d, uint32_t mcuColumn, int frameBlock) {
  return d->rowCoefficients + (int64_t(mcuColumn) * d->blocksPerMcu + frameBlock) * 64;
}

void MarkWritten(Decoder* d, uint32_t mcuColumn) {
  if (d->rowWritten[mcuColumn]) return;
  d->rowWritten[mcuColumn] = 1;
  d->writtenList[d->writtenCount++] = mcuColumn;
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

// False when scan s leaves every block still to come as it is: at 1/8 size only the DC terms
// matter, and a scan that failed or whose data is over adds nothing.
bool Contributes(const Decoder* d, const ScanRecord* s) {
  if (d->shift == 3 && d->mode == DecodeMode::kProgressive &&
      (s->kind == BlockKind::kAcFirst || s->kind == BlockKind::kAcRefine))
    return false;
  return s->done < s->total && !s->reader.ScanOver();
}

// The scan rows of scan s in MCU row `row`: a one-component scan holds V block rows of each.
void ScanRows(const Decoder* d, const ScanRecord* s, uint32_t row, uint32_t* first,
              uint32_t* count) {
  const uint32_t v = s->ns == 1 ? uint32_t(d->components[s->components[0]].v) : 1;
  *first = row * v;
  *count = *first >= s->mcuRows ? 0 : s->mcuRows - *first < v ? s->mcuRows - *first : v;
}

// Decodes scan s's share of MCU row `row` into the coefficient row.
void DecodeScanRow(Decoder* d, ScanRecord* s, uint32_t row) {
  if (!Contributes(d, s)) return;
  const bool single = s->ns == 1;
  uint32_t firstRow, rows;
  ScanRows(d, s, row, &firstRow, &rows);
  BitReader& r = s->reader;
  for (uint32_t sub = 0; sub < rows; ++sub) {
    const uint32_t scanRow = firstRow + sub;
    if (s->row != scanRow) continue;  // behind or ahead: the caller rewinds
    for (uint32_t column = 0; column < s->mcusAcross; ++column) {
      if (s->done >= s->total) return;
      if (r.restartInterval && r.restartToGo && r.Exhausted()) {
        // Waiting at a marker: the MCUs before the next restart add nothing.
        uint64_t k = s->mcusAcross - column;
        if (r.restartToGo < k) k = r.restartToGo;
        if (s->total - s->done < k) k = s->total - s->done;
        r.restartToGo -= uint32_t(k);
        s->done += k;
        column += uint32_t(k) - 1;
        continue;
      }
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
          MarkWritten(d, mcuColumn);
        } else {
          block = RowBlock(d, column, place.frameBlock);
          MarkWritten(d, column);
        }
        if (s->kind == BlockKind::kSequential) {
          std::memset(block, 0, 128);
          int last;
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
  const size_t bytes = size_t(d->blocksPerMcu) * 128;
  for (uint32_t r = d->row; r <= row; ++r) {
    // Only the MCUs that scans wrote into need clearing.
    for (uint32_t i = 0; i < d->writtenCount; ++i) {
      std::memset(RowBlock(d, d->writtenList[i], 0), 0, bytes);
      d->rowWritten[d->writtenList[i]] = 0;
    }
    d->writtenCount = 0;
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
    const int32_t x = int32_t(8 * c.h * column + place.x);
    const int32_t y = int32_t(8 * c.v * row + place.y);
    const BlockTarget t = Classify(d, c, x, y);
    if (!t.inside) continue;
    std::memcpy(d->block, RowBlock(d, column, b), 128);
    int last = 0;
    for (int i = 1; i < 64; ++i)
      if (d->block[i]) {
        last = 63;
        break;
      }
    const int32_t ox = int32_t(8 * c.h * callColumn + place.x) >> d->shift;
    const int32_t oy = int32_t(8 * c.v * callRow + place.y) >> d->shift;
    PlaceBlock(d, c, t, c.plane + int64_t(oy) * c.pitch + ox, d->block, last, false);
  }
}

// Writes `count` MCUs of the coefficient row from `column` on as planes at call column 0 of
// callRow: those that no scan wrote into are grey, painted together.
void OutputMcus(Decoder* d, uint32_t column, uint32_t count, uint32_t row, uint32_t callRow) {
  if (d->writtenCount == d->mcusAcross) {
    for (uint32_t i = 0; i < count; ++i) OutputMcu(d, column + i, row, i, callRow);
    return;
  }
  // The written MCUs in order, grey spans between them.
  std::sort(d->writtenList, d->writtenList + d->writtenCount);
  uint32_t at = column;
  const uint32_t end = column + count;
  for (uint32_t i = 0; i <= d->writtenCount; ++i) {
    const uint32_t next = i < d->writtenCount ? d->writtenList[i] : end;
    if (next < at) continue;
    const uint32_t stop = next < end ? next : end;
    if (stop > at) PaintGrey(d, {at, row, stop - at, at - column, callRow}, true);
    if (next >= end) break;
    OutputMcu(d, next, row, next - column, callRow);
    at = next + 1;
  }
}

void OutputCoefficients(Decoder* d, uint32_t column, uint32_t callColumn, uint32_t callRow) {
  const Component& c = d->components[0];
  int16_t* out = reinterpret_cast<int16_t*>(c.plane) + int64_t(callRow) * c.pitch +
                 int64_t(callColumn) * d->blocksPerMcu * 64;
  std::memcpy(out, RowBlock(d, column, 0), size_t(d->blocksPerMcu) * 128);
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

JpgResult DecodeMultiScanRows(Decoder* d, uint32_t n) {
  const uint32_t remaining = d->mcuRows > d->row ? d->mcuRows - d->row : 0;
  if (n > remaining) n = remaining;
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t row = d->row;
    const JpgResult result = LoadRow(d, row);
    if (result) return result;
    OutputMcus(d, 0, d->mcusAcross, row, k);
    if (ReportProgress(d, k, n)) return JPG_ERR_STOPPED;
  }
  return JPG_OK;
}

JpgResult ReadMultiScanMcus(Decoder* d, JpgReadMCURequest* q) {
  if (q->mode == 0) return JPG_ERR_UNSUPPORTED;
  uint32_t row = q->row, column = q->column, callRow = 0;
  while (q->count > 0) {
    const JpgResult result = LoadRow(d, row);
    if (result) return result;
    uint32_t k = d->mcusAcross - column;
    if (uint32_t(q->count) < k) k = uint32_t(q->count);
    if (q->mode == 2) {
      OutputMcus(d, column, k, row, callRow);
    } else {
      for (uint32_t i = 0; i < k; ++i) OutputCoefficients(d, column + i, i, callRow);
    }
    q->count -= int32_t(k);
    column = 0;
    ++row;
    ++callRow;
  }
  return JPG_OK;
}

}  // namespace portrix::jpeg
