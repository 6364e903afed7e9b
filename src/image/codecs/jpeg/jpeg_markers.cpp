// The decoder's marker parser: frame, tables, restart interval and scans.
#include <cstring>

#include "image/codecs/jpeg/jpeg_decoder.h"
#include "image/codecs/jpeg/jpeg_tables.h"

namespace portrix::jpeg {
namespace {

constexpr uint8_t kSoi = 0xD8, kEoi = 0xD9, kSof0 = 0xC0, kSof1 = 0xC1, kSof2 = 0xC2;
constexpr uint8_t kDht = 0xC4, kDqt = 0xDB, kDri = 0xDD, kSos = 0xDA, kDnl = 0xDC;
constexpr uint8_t kDac = 0xCC, kCom = 0xFE;

// Rounds up, for a >= 0 and b > 0: 101 pixels in blocks of 8 are (101 + 7) / 8 = 13. The 64-bit
// operands leave room for products of factor and size.
int32_t CeilDiv(int64_t a, int64_t b) { return static_cast<int32_t>((a + b - 1) / b); }

// Reads the 16-bit length of a segment and checks that it covers itself.
JpgResult SegmentLength(BitReader& r, uint32_t* length) {
  if (!r.ReadU16(length)) return JPG_ERR_DATA;
  return JPG_OK;
}

// Checks the frame header and derives the geometry that ReadScan builds on: the largest sampling
// factors, component sizes, block places, layout and MCU counts. A second frame header fails.
JpgResult ReadFrame(Decoder* d, bool progressive) {
  BitReader& r = d->reader;
  if (d->sof) return JPG_ERR_DATA;
  uint32_t length, height, width;
  uint8_t precision, count;
  if (SegmentLength(r, &length) || !r.ReadByte(&precision) || !r.ReadU16(&height) ||
      !r.ReadU16(&width) || !r.ReadByte(&count))
    return JPG_ERR_DATA;
  // The length must match the component count exactly: three components make 8 + 9 = 17. A zero
  // height is refused here, so a later DNL cannot supply a missing height, only lower a given one.
  if (precision != 8 || length != 8u + 3u * count || width == 0 || height == 0 || count < 1 ||
      count > 4)
    return JPG_ERR_DATA;
  // Four-component frames, and two-component ones that no output layout describes.
  if (count == 4 || count == 2) return JPG_ERR_UNSUPPORTED;
  for (int k = 0; k < count; ++k) {
    Component& c = d->components[k];
    uint8_t id, factors, tq;
    if (!r.ReadByte(&id) || !r.ReadByte(&factors) || !r.ReadByte(&tq)) return JPG_ERR_DATA;
    if (tq > 3) return JPG_ERR_DATA;
    c.id = id;
    c.index = k;
    c.h = factors >> 4;
    c.v = factors & 15;
    c.tq = tq;
  }
  d->sof = true;
  d->precision = precision;
  d->width = int32_t(width);
  d->height = int32_t(height);
  d->componentCount = count;
  if (progressive) d->mode = DecodeMode::kProgressive;
  // Setting bit 0x20 folds ASCII upper case to lower, so the ids 'R', 'G', 'B' match as well as
  // 'r', 'g', 'b'.
  d->rgb = count == 3 && (d->components[0].id | 0x20) == 'r' &&
           (d->components[1].id | 0x20) == 'g' && (d->components[2].id | 0x20) == 'b';

  // A lone component is coded one block at a time whatever its factors say. Forcing 1 x 1 before
  // the range check also lets a stream with odd factors through.
  if (count == 1) d->components[0].h = d->components[0].v = 1;
  int hmax = 0, vmax = 0;
  for (int k = 0; k < count; ++k) {
    const Component& c = d->components[k];
    if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4) return JPG_ERR_UNSUPPORTED;
    hmax = c.h > hmax ? c.h : hmax;
    vmax = c.v > vmax ? c.v : vmax;
  }
  // The first component must have the largest factors, and the other two must share factors that
  // divide them, so the chroma ratios below are whole numbers.
  if (d->components[0].h != hmax || d->components[0].v != vmax) return JPG_ERR_UNSUPPORTED;
  if (count == 3) {
    const Component &c1 = d->components[1], &c2 = d->components[2];
    if (c1.h != c2.h || c1.v != c2.v || hmax % c1.h || vmax % c1.v) return JPG_ERR_UNSUPPORTED;
  }
  d->hmax = hmax;
  d->vmax = vmax;
  int blocks = 0;
  for (int k = 0; k < count; ++k) {
    Component& c = d->components[k];
    c.firstBlock = blocks;
    // A frame 101 pixels wide with h = 1 and hmax = 2 gives this component ceil(101 / 2) = 51
    // samples.
    c.width = CeilDiv(int64_t(c.h) * width, hmax);
    c.height = CeilDiv(int64_t(c.v) * height, vmax);
    for (int y = 0; y < c.v; ++y) {
      for (int x = 0; x < c.h; ++x) {
        // The offsets are samples within the component's part of the MCU, and blocks are numbered
        // component by component. Factors 2 x 2, 1 x 1 and 1 x 1 give blocks 0-3, 4 and 5.
        d->frameBlocks[blocks] = {uint8_t(k), uint8_t(8 * x), uint8_t(8 * y), uint8_t(blocks)};
        ++blocks;
      }
    }
  }
  d->blocksPerMcu = blocks;
  // The layout follows from the chroma ratios, so that 4:4:4 written with doubled factors
  // everywhere stays 4:4:4.
  if (count == 1) {
    d->layout = 4;
  } else if (hmax <= 2 && vmax <= 2) {
    // Both ratios can only be 1 or 2 here. Layout 0 has chroma halved both ways, 1 across only, 2
    // down only, 3 not at all; factors of 2 x 2 for all three components give ratios 1 and 1, so
    // layout 3.
    const int hr = hmax / d->components[1].h, vr = vmax / d->components[1].v;
    d->layout = hr == 2 ? (vr == 2 ? 0 : 1) : (vr == 2 ? 2 : 3);
  } else {
    d->layout = 5;
  }
  // Partial MCUs at the right and bottom edges count as whole ones: 100 pixels with hmax = 2 need
  // ceil(100 / 16) = 7.
  d->mcusAcross = uint32_t(CeilDiv(width, 8 * hmax));
  d->mcuRows = uint32_t(CeilDiv(height, 8 * vmax));
  return JPG_OK;
}

// One segment may carry several tables, each a byte of precision and slot followed by 64 values of
// one or two bytes. Redefining a slot does not touch components that already took their copy in
// LatchQuant.
JpgResult ReadQuantTables(Decoder* d) {
  BitReader& r = d->reader;
  uint32_t length;
  if (SegmentLength(r, &length) || length < 2) return JPG_ERR_DATA;
  int32_t remaining = int32_t(length) - 2;
  while (remaining > 0) {
    uint8_t pqtq;
    if (!r.ReadByte(&pqtq)) return JPG_ERR_DATA;
    const int tq = pqtq & 15, wide = pqtq >> 4;
    if (tq > 3 || wide > 1) return JPG_ERR_DATA;
    for (int k = 0; k < 64; ++k) {
      uint32_t value;
      if (wide) {
        if (!r.ReadU16(&value)) return JPG_ERR_DATA;
      } else {
        uint8_t byte;
        if (!r.ReadByte(&byte)) return JPG_ERR_DATA;
        value = byte;
      }
      // Values arrive in zigzag order and are stored in natural order.
      d->quant[tq][kNaturalOrder[k]] = static_cast<uint16_t>(value);
    }
    d->quantDefined[tq] = true;
    remaining -= wide ? 129 : 65;
  }
  // A table that runs past the segment's length leaves this negative: length 40 gives 38 - 65 =
  // -27.
  if (remaining != 0) return JPG_ERR_DATA;
  d->dqt = true;
  return JPG_OK;
}

JpgResult ReadHuffmanTables(Decoder* d) {
  BitReader& r = d->reader;
  uint32_t length;
  if (SegmentLength(r, &length) || length < 2) return JPG_ERR_DATA;
  int32_t remaining = int32_t(length) - 2;
  // A table takes at least 17 bytes, the class byte and 16 counts. A shorter remainder ends the
  // loop, and anything but 0 then fails the check after it.
  while (remaining > 16) {
    uint8_t tcth;
    if (!r.ReadByte(&tcth)) return JPG_ERR_DATA;
    const int tc = tcth >> 4, th = tcth & 15;
    if (tc > 1 || th > 3) return JPG_ERR_DATA;
    HuffmanSpec spec{};
    int sum = 0;
    for (int l = 1; l <= 16; ++l) {
      if (!r.ReadByte(&spec.counts[l])) return JPG_ERR_DATA;
      sum += spec.counts[l];
    }
    // The second bound keeps the symbols inside the segment: with length 31, 29 bytes remain and
    // at most 12 symbols fit after the 17 fixed bytes.
    if (sum > 256 || sum > remaining - 17) return JPG_ERR_DATA;
    for (int i = 0; i < sum; ++i)
      if (!r.ReadByte(&spec.symbols[i])) return JPG_ERR_DATA;
    auto* table = d->memory.New<HuffmanDecodeTable>();
    if (!table) return JPG_ERR_MEMORY;
    const JpgResult built = BuildDecodeTable(spec, tc == 0, table);
    if (built) {
      d->memory.Free(table);
      return built;
    }
    // The slot has one hold on the table and each scan record adds its own. Replacing a slot gives
    // up just the slot's hold, so a table that a recorded scan still needs lives on.
    table->holders = 1;
    (tc == 0 ? d->dcSpecs[th] : d->acSpecs[th]) = spec;
    HuffmanDecodeTable*& slot = tc == 0 ? d->dcTables[th] : d->acTables[th];
    ReleaseTable(d, slot);
    slot = table;
    remaining -= 17 + sum;
  }
  if (remaining != 0) return JPG_ERR_DATA;
  d->dht = true;
  return JPG_OK;
}

// Freezes the component's quantization table at its first scan, so a later DQT for the same slot
// cannot change it. The dequant products depend on the current shift; SetDequantTables makes them
// again for another one.
void LatchQuant(Decoder* d, Component& c) {
  if (c.quantLatched) return;
  std::memcpy(c.quant, d->quant[c.tq], sizeof(c.quant));
  c.quantLatched = true;
  for (int i = 0; i < 64; ++i)
    c.dequant[i] = int32_t(uint32_t(c.quant[i]) * uint32_t(int32_t(kIdctScale[d->shift][i])));
}

// Checks a scan header against the frame and the tables, then takes one of two paths. In
// single-scan mode it sets up the decoder's own reader; otherwise it appends a ScanRecord with a
// reader of its own, and ReadHeader goes on to the next marker.
JpgResult ReadScan(Decoder* d) {
  BitReader& r = d->reader;
  if (!d->sof) return JPG_ERR_DATA;
  uint32_t length;
  uint8_t ns;
  if (SegmentLength(r, &length) || !r.ReadByte(&ns)) return JPG_ERR_DATA;
  if (ns < 1 || ns > 4 || length != 6u + 2u * ns) return JPG_ERR_DATA;
  if (ns > d->componentCount) return JPG_ERR_DATA;
  int order[4], td[4], ta[4];
  for (int k = 0; k < ns; ++k) {
    uint8_t id, tables;
    if (!r.ReadByte(&id) || !r.ReadByte(&tables)) return JPG_ERR_DATA;
    int found = -1;
    for (int c = 0; c < d->componentCount; ++c)
      if (d->components[c].id == id) found = c;
    if (found < 0) return JPG_ERR_DATA;
    for (int j = 0; j < k; ++j)
      if (order[j] == found) return JPG_ERR_DATA;  // a component named twice
    order[k] = found;
    td[k] = tables >> 4;
    ta[k] = tables & 15;
    // The limit is 2 after SOF0 and 4 after SOF1 or SOF2.
    if (td[k] >= d->tableLimit || ta[k] >= d->tableLimit) return JPG_ERR_DATA;
  }
  uint8_t ss, se, ahal;
  if (!r.ReadByte(&ss) || !r.ReadByte(&se) || !r.ReadByte(&ahal)) return JPG_ERR_DATA;
  const int ah = ahal >> 4, al = ahal & 15;
  const bool progressive = d->mode == DecodeMode::kProgressive;
  BlockKind kind = BlockKind::kSequential;
  if (progressive) {
    // In progressive mode a scan that starts at coefficient 0 carries DC alone, and a band of AC
    // coefficients belongs to one component.
    if (se > 63 || ss > se || al > 13 || (ss == 0 && se != 0) || (ss > 0 && ns > 1))
      return JPG_ERR_DATA;
    kind = ss == 0 ? (ah == 0 ? BlockKind::kDcFirst : BlockKind::kDcRefine)
                   : (ah == 0 ? BlockKind::kAcFirst : BlockKind::kAcRefine);
  } else {
    // A sequential scan starts at coefficient 0 whatever its header says, and an end beyond 63 is
    // clamped.
    ss = 0;
    if (se > 63) se = 63;
  }
  // Only the tables that this scan reads must exist.
  const bool needsDc = kind == BlockKind::kSequential || kind == BlockKind::kDcFirst;
  // A DC refinement scan needs neither table, as its bits are not Huffman coded.
  const bool needsAc = kind == BlockKind::kSequential || ss > 0;
  for (int k = 0; k < ns; ++k) {
    if ((needsDc && !d->dcTables[td[k]]) || (needsAc && !d->acTables[ta[k]])) return JPG_ERR_DATA;
    Component& c = d->components[order[k]];
    if (!c.quantLatched && !d->quantDefined[c.tq]) return JPG_ERR_DATA;
  }
  if (++d->scanCount > kMaxScans) return JPG_ERR_UNSUPPORTED;
  for (int k = 0; k < ns; ++k) {
    Component& c = d->components[order[k]];
    LatchQuant(d, c);
    c.td = td[k];
    c.ta = ta[k];
  }
  // A scan with fewer components than the frame leaves others to come, so it must be recorded
  // instead of being decoded directly.
  if (d->mode == DecodeMode::kSingleScan && ns < d->componentCount)
    d->mode = DecodeMode::kMultiScan;

  // Where the entropy-coded data starts.
  const uint64_t start = r.BytePosition() * 8;
  r.ss = ss, r.se = se, r.ah = ah, r.al = al;
  r.eobRun = 0;
  r.restartCounter = 0;
  r.restartToGo = r.restartInterval;
  r.scanStart = start;

  // Scan geometry: an interleaved scan's MCU is the frame's; a one-component scan codes the
  // component's blocks one by one, only those inside the component.
  BlockPlace places[kMaxBlocksPerMcu];
  int blocks = 0;
  uint32_t across, rows;
  if (ns == 1) {
    const Component& c = d->components[order[0]];
    places[blocks++] = {uint8_t(order[0]), 0, 0, uint8_t(c.firstBlock)};
    // This can differ from the interleaved count: a component 100 samples wide with h = 2 has 13
    // blocks across here, while 7 frame MCUs hold 14.
    across = uint32_t(CeilDiv(c.width, 8));
    rows = uint32_t(CeilDiv(c.height, 8));
  } else {
    for (int k = 0; k < ns; ++k) {
      const Component& c = d->components[order[k]];
      for (int y = 0; y < c.v; ++y)
        for (int x = 0; x < c.h; ++x)
          places[blocks++] = {uint8_t(order[k]), uint8_t(8 * x), uint8_t(8 * y),
                              uint8_t(c.firstBlock + y * c.h + x)};
    }
    across = d->mcusAcross;
    rows = d->mcuRows;
  }
  d->sos = true;
  d->state = State::kScanReady;

  if (d->mode == DecodeMode::kSingleScan) {
    d->scanComponents = ns;
    for (int k = 0; k < ns; ++k) {
      Component& c = d->components[order[k]];
      d->scanOrder[k] = order[k];
      c.dcPredictor = 0;
      c.blocksAcross = ns == 1 ? 1 : c.h;
      c.blocksDown = ns == 1 ? 1 : c.v;
    }
    d->scanBlocks = blocks;
    std::memcpy(d->scanPlaces, places, sizeof(places[0]) * blocks);
    d->scanMcusAcross = across;
    d->scanMcuRows = rows;
    d->column = d->row = 0;
    r.cutoff = d->scaleSet ? kScaleCutoff[d->shift] : se;
    // These pointers take no hold, so they are good only while the slots keep their tables.
    for (int k = 0; k < 4; ++k) {
      r.dc[k] = d->dcTables[k];
      r.ac[k] = d->acTables[k];
    }
    return JPG_OK;
  }

  // Progressive or multi-scan: record the scan and its own reader.
  auto* scan = d->memory.New<ScanRecord>();
  if (!scan) return JPG_ERR_MEMORY;
  if (scan->reader.Init(d->memory, &d->shared, kScanWindow)) {
    d->memory.Free(scan);
    return JPG_ERR_MEMORY;
  }
  // Appending at the tail keeps the scans in stream order, which refinement scans depend on.
  if (d->lastScan)
    d->lastScan->next = scan;
  else
    d->firstScan = scan;
  d->lastScan = scan;
  scan->kind = kind;
  scan->ns = ns;
  for (int k = 0; k < ns; ++k) {
    scan->components[k] = order[k];
    scan->dc[k] = needsDc ? d->dcTables[td[k]] : nullptr;
    scan->ac[k] = needsAc ? d->acTables[ta[k]] : nullptr;
    // The record's own hold, because a later DHT may replace the slot before this scan is decoded.
    if (scan->dc[k]) ++scan->dc[k]->holders;
    if (scan->ac[k]) ++scan->ac[k]->holders;
  }
  scan->blocksPerMcu = blocks;
  std::memcpy(scan->blocks, places, sizeof(places[0]) * blocks);
  scan->mcusAcross = across;
  scan->mcuRows = rows;
  scan->total = uint64_t(across) * rows;
  BitReader& sr = scan->reader;
  sr.ss = ss, sr.se = se, sr.ah = ah, sr.al = al;
  sr.cutoff = se;
  // Copied now, since a later DRI changes the interval in the main reader for the scans after it.
  sr.restartInterval = r.restartInterval;
  sr.restartToGo = r.restartInterval;
  sr.scanStart = start;
  return JPG_OK;
}

JpgResult ReadRestartInterval(Decoder* d) {
  uint32_t length, interval;
  if (!d->reader.ReadU16(&length)) return JPG_ERR_DATA;
  if (length != 4) return JPG_ERR_DATA;
  if (!d->reader.ReadU16(&interval)) return JPG_ERR_DATA;
  d->reader.restartInterval = interval;
  return JPG_OK;
}

// Zero, or a count that is not below the present height, is accepted and ignored, as is a DNL
// before the first scan. Widths stay as they are.
JpgResult ReadLineCount(Decoder* d) {
  uint32_t length, lines;
  if (!d->reader.ReadU16(&length)) return JPG_ERR_DATA;
  if (length != 4) return JPG_ERR_DATA;
  if (!d->reader.ReadU16(&lines)) return JPG_ERR_DATA;
  // A line count may only lower the height that the buffers were made for.
  if (d->sos && lines >= 1 && int32_t(lines) < d->height) {
    d->height = int32_t(lines);
    for (int k = 0; k < d->componentCount; ++k) {
      Component& c = d->components[k];
      c.height = CeilDiv(int64_t(c.v) * d->height, d->vmax);
    }
    d->mcuRows = uint32_t(CeilDiv(d->height, 8 * d->vmax));
    // Recorded scans shrink with the frame. Going from 100 to 60 lines with v = vmax = 2, a
    // one-component scan drops from 13 rows to 8 and an interleaved one from 7 to 4.
    for (ScanRecord* s = d->firstScan; s; s = s->next) {
      if (s->ns == 1) {
        const Component& c = d->components[s->components[0]];
        s->mcuRows = uint32_t(CeilDiv(c.height, 8));
      } else {
        s->mcuRows = d->mcuRows;
      }
      const uint64_t total = uint64_t(s->mcusAcross) * s->mcuRows;
      if (total < s->total) s->total = total;
    }
  }
  return JPG_OK;
}

}  // namespace

// Gives up one hold and frees the table with the last one. Null is allowed, for a slot that was
// never filled.
void ReleaseTable(Decoder* d, HuffmanDecodeTable* table) {
  if (table && --table->holders <= 0) d->memory.Free(table);
}

// Makes the dequant products again for the current shift. Components without a latched table are
// passed over, as LatchQuant uses the shift in force when their first scan arrives.
void SetDequantTables(Decoder* d) {
  for (int k = 0; k < d->componentCount; ++k) {
    Component& c = d->components[k];
    if (!c.quantLatched) continue;
    for (int i = 0; i < 64; ++i)
      c.dequant[i] = int32_t(uint32_t(c.quant[i]) * uint32_t(int32_t(kIdctScale[d->shift][i])));
  }
}

// Walks the markers until the image can be decoded. In single-scan mode it returns at the first
// accepted SOS, with the reader at the entropy-coded data; otherwise it collects scan records
// until an EOI, real or synthetic.
JpgResult ReadHeader(Decoder* d) {
  BitReader& r = d->reader;
  for (;;) {
    if (!r.marker && !r.NextMarker() && r.syntheticEnd) {
      // The end of the data reads as EOI.
    }
    const uint8_t code = r.marker;
    const bool synthetic = r.syntheticEnd;
    r.ConsumeMarker();
    if (!d->soi && code != kSoi) {
      // Without this the search for SOI would go on after the data has ended.
      if (synthetic) return JPG_ERR_DATA;
      continue;  // anything before the first SOI is skipped
    }
    JpgResult result = JPG_OK;
    switch (code) {
      case kSoi:
        if (d->soi) return JPG_ERR_DATA;
        d->soi = true;
        // Restarts stay off until a DRI sets an interval.
        r.restartInterval = 0;
        break;
      case kSof0:
        d->tableLimit = 2;
        result = ReadFrame(d, false);
        break;
      case kSof1:
        d->tableLimit = 4;
        result = ReadFrame(d, false);
        break;
      case kSof2:
        if (d->sof) return JPG_ERR_DATA;
        d->tableLimit = 4;
        result = ReadFrame(d, true);
        break;
      case kDht:
        result = ReadHuffmanTables(d);
        break;
      case kDqt:
        result = ReadQuantTables(d);
        break;
      case kDri:
        result = ReadRestartInterval(d);
        break;
      case kDnl:
        result = ReadLineCount(d);
        break;
      case kSos:
        result = ReadScan(d);
        if (result == JPG_OK && d->mode == DecodeMode::kSingleScan) return JPG_OK;
        break;
      case kEoi:
        // EOI completes the image only once a frame, both kinds of table and a scan have been
        // read. Before that a real EOI is passed over and parsing goes on, but a synthetic one
        // fails, since no more data can come.
        if (d->sof && d->dqt && d->dht && d->sos) {
          d->state = State::kComplete;
          return JPG_OK;
        }
        if (synthetic) return JPG_ERR_DATA;
        break;
      case 0x01:
        break;  // TEM
      default:
        if (code >= 0xD0 && code <= 0xD7) break;  // RSTn between segments
        if ((code >= 0xE0 && code <= 0xEF) || code == kCom) {
          uint32_t length;
          if (!r.ReadU16(&length)) return JPG_ERR_DATA;
          // The length counts its own two bytes, so a length of 2 leaves nothing to skip.
          if (length > 2 && !r.Skip(length - 2)) return JPG_ERR_DATA;
          break;
        }
        (void)kDac;
        return JPG_ERR_UNSUPPORTED;  // other processes and markers
    }
    if (result) return result;
  }
}

}  // namespace portrix::jpeg
