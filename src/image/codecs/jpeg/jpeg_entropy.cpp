/*
 * Decodes Huffman-coded JPEG coefficients one block at a time, for sequential and progressive
 * scans, and finds the place again at restart markers. Sequential blocks run on a local copy of
 * the reader's bit state that is written back at the end, while progressive blocks work on the
 * reader directly. DC differences accumulate in the caller's predictor, and end-of-band runs carry
 * over from block to block in the reader. ProcessRestart clears both, so it has to run between the
 * last block of one restart interval and the first of the next.
 */
#include "image/codecs/jpeg/jpeg_entropy.h"

#include "image/codecs/jpeg/jpeg_tables.h"

namespace portrix::jpeg {

namespace {

// The reader's accumulator, bit count and position held in locals while a block is decoded:
// byte reads may alias the reader's members, so members would go through memory at every
// byte. The slow paths work on the reader itself, in step with the locals.
struct LocalBits {
  // Its accumulator, count and position are stale while the locals advance, so Store must come
  // before a call on it and Load after.
  BitReader& r;
  uint32_t acc;
  int32_t bits;
  const uint8_t* ptr;
  const uint8_t* end;
  bool clean;  // no pending marker

  explicit LocalBits(BitReader& reader) : r(reader) { Load(); }
  void Load() {
    acc = r.acc, bits = r.bits, ptr = r.ptr, end = r.end;
    clean = !r.marker;
  }
  void Store() const { r.acc = acc, r.bits = bits, r.ptr = ptr; }

  // Tops up to at least 25 bits where plain bytes allow, never above 32: from 10 bits, two bytes
  // make 26. A 0xFF may be stuffed or start a marker, so it is left to FillSlow.
  void Fill() {
    if (bits > 24) return;
    if (clean) {
      while (bits <= 24 && ptr < end && *ptr != 0xFF) {
        acc = acc << 8 | *ptr++;
        bits += 8;
      }
    }
    if (bits <= 24) {
      Store();
      r.FillSlow();
      Load();
    }
  }
  // The unread bits are the low `bits` bits of the accumulator; used ones above them are masked
  // off. Needs bits >= n.
  uint32_t Peek(int n) const { return (acc >> (bits - n)) & ((1u << n) - 1); }
  uint32_t GetBits(int n) {
    if (bits < n) Fill();
    const uint32_t v = Peek(n);
    bits -= n;
    return v;
  }
  int DecodeSymbol(const HuffmanDecodeTable* table) {
    Fill();
    // An entry holds the code length in its high byte and the symbol in its low byte: 0x0305 takes
    // 3 bits and yields 5. Zero means that the lookup cannot settle the code.
    const uint16_t entry = table->fast[Peek(kFastBits)];
    if (entry) {
      bits -= entry >> 8;
      return entry & 0xFF;
    }
    Store();
    const int symbol = r.DecodeSlow(table);
    Load();
    return symbol;
  }
};

}  // namespace

// Returns true if the data ran out. `last` receives the highest zigzag index stored, and
// coefficients past the reader's cut-off are parsed but dropped.
bool DecodeSequentialBlock(BitReader& reader, int16_t* block, const HuffmanDecodeTable* dc,
                           const HuffmanDecodeTable* ac, int32_t* predictor, int* last) {
  *last = 0;
  if (reader.Exhausted()) return true;
  LocalBits r(reader);
  const int size = r.DecodeSymbol(dc);
  int32_t diff = 0;
  if (size) diff = Extend(r.GetBits(size), size);
  *predictor = int16_t(uint32_t(*predictor) + uint32_t(diff));
  block[0] = int16_t(*predictor);
  const int cutoff = reader.cutoff;
  int k = 1;
  int stored = 0;
  // Coefficients up to the cut-off are stored.
  while (k <= cutoff) {
    r.Fill();
    // Packs the bits used in the low nibble, the zero run in the next and the signed value in the
    // high byte: 0x0325 takes 5 bits, skips 2 zeros and stores 3.
    const int16_t fast = ac->fastAc[r.Peek(kFastBits)];
    if (fast) {
      r.bits -= fast & 15;
      if (fast & ~0xFF) {
        k += (fast >> 4) & 15;
        // A run can carry k up to 15 places past the cut-off, so kNaturalOrder is indexed beyond
        // it; `last` is clamped to 63 for the same reason.
        block[kNaturalOrder[k]] = int16_t(fast >> 8);
        stored = k;
        ++k;
        continue;
      }
      // No value and no run is the end of the block; k = 64 also keeps the second loop from
      // running.
      if (!(fast & 0xF0)) {
        k = 64;
        break;
      }
      k += 16;
      continue;
    }
    const int rs = r.DecodeSymbol(ac);
    const int run = rs >> 4, s = rs & 15;
    if (s) {
      k += run;
      block[kNaturalOrder[k]] = int16_t(Extend(r.GetBits(s), s));
      stored = k;
    } else {
      if (run != 15) {
        k = 64;
        break;
      }
      k += 15;
    }
    ++k;
  }
  // The rest is decoded without storing, to keep the bit position: several symbols at a time
  // while they lie inside the block.
  while (k < 64) {
    r.Fill();
    const uint16_t step = ac->skip[r.Peek(kSkipBits)];
    if (step) {
      const int next = k + SkipAdvance(step);
      // A step that includes an end of block must stop short of 64, since a full block has no such
      // code and those bits belong to what follows. From k = 60, an advance of 4 is taken without
      // the end flag and refused with it.
      if (step & kSkipEnd ? next < 64 : next <= 64) {
        r.bits -= SkipBits(step);
        if (step & kSkipEnd) break;
        k = next;
        continue;
      }
    }
    const int16_t fast = ac->fastAc[r.Peek(kFastBits)];
    if (fast) {
      r.bits -= fast & 15;
      if (!(fast & ~0xFF) && !(fast & 0xF0)) break;
      // Covers values and runs of sixteen zeros alike: a run nibble of 15 advances by 16.
      k += ((fast >> 4) & 15) + 1;
      continue;
    }
    const int rs = r.DecodeSymbol(ac);
    const int run = rs >> 4, s = rs & 15;
    if (s) {
      k += run;
      // The value is dropped, but its bits must still be consumed.
      r.GetBits(s);
    } else {
      if (run != 15) break;
      k += 15;
    }
    ++k;
  }
  // RanOut and SettleFake work on the reader itself, so the locals go back first.
  r.Store();
  *last = stored > 63 ? 63 : stored;
  const bool cut = reader.RanOut();
  reader.SettleFake();
  return cut;
}

namespace {

void DcFirst(BitReader& r, int16_t* block, const HuffmanDecodeTable* dc, int32_t* predictor) {
  const int size = r.DecodeSymbol(dc);
  int32_t diff = 0;
  if (size) diff = Extend(r.GetBits(size), size);
  *predictor = int16_t(uint32_t(*predictor) + uint32_t(diff));
  // The predictor stays unshifted: 5 with `al` 1 is stored as 10. Shifting as unsigned keeps
  // negative values well defined.
  block[0] = int16_t(uint32_t(*predictor) << r.al);
}

void AcFirst(BitReader& r, int16_t* block, const HuffmanDecodeTable* ac) {
  // This block lies in an earlier end-of-band run, so it has no bits of its own in this scan.
  if (r.eobRun > 0) {
    --r.eobRun;
    return;
  }
  for (int k = r.ss; k <= r.se; ++k) {
    const int rs = r.DecodeSymbol(ac);
    const int run = rs >> 4, s = rs & 15;
    if (s) {
      k += run;
      block[kNaturalOrder[k]] = int16_t(uint32_t(Extend(r.GetBits(s), s)) << r.al);
    } else if (run < 15) {
      // The run counts this block, hence the minus 1: run 3 with extra bits 5 leaves 8 - 1 + 5 =
      // 12 further blocks.
      r.eobRun = (1u << run) - 1;
      if (run) r.eobRun += r.GetBits(run);
      return;
    } else {
      k += 15;
    }
  }
}

// One correction bit for a coefficient that is already non-zero.
inline void Refine(BitReader& r, int16_t* coefficient, int32_t p1) {
  if (!r.GetBits(1)) return;
  // Keeps a correction from being applied twice: with p1 = 2, 4 becomes 6 and -4 becomes -6, and
  // both then have that bit set.
  if ((*coefficient & p1) != 0) return;
  *coefficient = int16_t(*coefficient >= 0 ? *coefficient + p1 : *coefficient - p1);
}

JpgResult AcRefine(BitReader& r, int16_t* block, const HuffmanDecodeTable* ac) {
  const int32_t p1 = 1 << r.al;
  const int32_t m1 = -p1;
  int k = r.ss;
  if (r.eobRun == 0) {
    for (; k <= r.se; ++k) {
      const int rs = r.DecodeSymbol(ac);
      int run = rs >> 4;
      const int s = rs & 15;
      int32_t value = 0;
      if (s) {
        // A coefficient that first appears in a refinement scan has a magnitude of one unit, so
        // any other size is bad data.
        if (s != 1) return JPG_ERR_DATA;
        // The sign bit precedes the correction bits in the stream, so it is read before the walk.
        value = r.GetBits(1) ? p1 : m1;
      } else if (run != 15) {
        // Unlike in AcFirst nothing is subtracted, because this block still goes through the tail
        // below, which counts it off.
        r.eobRun = 1u << run;
        if (run) r.eobRun += r.GetBits(run);
        break;
      }
      // Walk the coefficients: non-zero ones take a correction bit, zero ones count the run.
      while (k <= r.se) {
        int16_t* coefficient = &block[kNaturalOrder[k]];
        if (*coefficient) {
          Refine(r, coefficient, p1);
        } else {
          // The zero reached with no run left takes the new value. For a run of sixteen `value` is
          // 0, and this is the sixteenth zero.
          if (run == 0) {
            if (value) *coefficient = int16_t(value);
            break;
          }
          --run;
        }
        ++k;
      }
    }
  }
  // Even inside an end-of-band run, the non-zero coefficients left in the band each have a
  // correction bit to read.
  if (r.eobRun > 0) {
    for (; k <= r.se; ++k) {
      int16_t* coefficient = &block[kNaturalOrder[k]];
      if (*coefficient) Refine(r, coefficient, p1);
    }
    --r.eobRun;
  }
  return JPG_OK;
}

}  // namespace

JpgResult DecodeProgressiveBlock(BitReader& r, BlockKind kind, int16_t* block,
                                 const HuffmanDecodeTable* dc, const HuffmanDecodeTable* ac,
                                 int32_t* predictor) {
  // Running out of data is no error here: the block keeps what earlier scans gave it.
  if (r.Exhausted()) return JPG_OK;
  JpgResult result = JPG_OK;
  switch (kind) {
    case BlockKind::kDcFirst:
      DcFirst(r, block, dc, predictor);
      break;
    case BlockKind::kDcRefine:
      if (r.GetBits(1)) block[0] = int16_t(block[0] | (1 << r.al));
      break;
    case BlockKind::kAcFirst:
      AcFirst(r, block, ac);
      break;
    case BlockKind::kAcRefine:
      result = AcRefine(r, block, ac);
      break;
    case BlockKind::kSequential:
      break;
  }
  r.SettleFake();
  return result;
}

// Marker numbers wrap modulo 8. With 3 expected, 4 and 5 count as ahead and stay pending, 2 and 1
// are behind and skipped, and 6, 7 and 0 are consumed as if they were the expected one.
void ProcessRestart(BitReader& r, int32_t* const* predictors, int count) {
  r.AlignToByte();
  const uint32_t expected = r.restartCounter;
  bool found = r.NextMarker();
  while (found) {
    const uint32_t code = r.marker;
    if (code == 0xD0 + expected) {
      r.ConsumeMarker();
      break;
    }
    if (code < 0xC0) {  // not a marker a writer would place here: look further
      r.ConsumeMarker();
      found = r.NextMarker();
      continue;
    }
    if (code < 0xD0 || code > 0xD7) break;  // another segment: stays pending
    const uint32_t n = code - 0xD0;
    if (n == ((expected + 1) & 7) || n == ((expected + 2) & 7)) break;  // ahead: stays pending
    if (n == ((expected + 7) & 7) || n == ((expected + 6) & 7)) {       // behind: skip it
      r.ConsumeMarker();
      found = r.NextMarker();
      continue;
    }
    r.ConsumeMarker();
    break;
  }
  // The state is reset and the count moves on whether or not a marker was found, so one lost
  // marker does not shift the numbering.
  r.restartCounter = (expected + 1) & 7;
  for (int k = 0; k < count; ++k) *predictors[k] = 0;
  r.eobRun = 0;
  r.restartToGo = r.restartInterval;
}

}  // namespace portrix::jpeg
