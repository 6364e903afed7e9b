/*
 * Reads Windows and OS/2 bitmaps from a stream and hands out their rows in the stored pixel
 * format. BMP_DecodeInit parses headers and palette into one context; size and row order may then
 * be changed until the first call for rows. That call builds the column map and, for RLE data, an
 * index of row starts, after which each output row is located, read into a single row buffer,
 * sampled and optionally has red and blue exchanged. Successive calls continue where the last one
 * stopped. The header functions near the end work on the stream directly and need no context.
 */
#include "image/codecs/bmp/bmp_decoder.h"

#include <climits>

#include "portrix/memory.h"

namespace portrix::codecs {

namespace {

// The largest block asked of Ensure at once is a palette of 256 four-byte entries, 1024 bytes, so
// it fits well within the buffer.
constexpr uint32_t kBufferBytes = 10240;
constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kCoreHeaderBytes = 12;
// Widths and heights are kept to 16 bits, as the OS/2 header stores them.
constexpr int32_t kMaxSide = 65535;

enum Compression : uint32_t { kNone = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3 };

}  // namespace
}  // namespace portrix::codecs

// One decoding session. The reader's position is shared by all steps, so each step seeks before it
// reads. Fields from `columns` on are owned here and released by Free.
struct BMP_DECODE_CTX {
  portrix::codecs::BufferedReader reader;
  uint32_t fileSize, dataOffset;
  BMP_INFO_HEADER info;  // width and height positive, colours used after defaulting
  // Four bytes an entry (blue, green, red, 0), also when the file stores three.
  uint8_t palette[256 * 4];
  uint32_t paletteEntries;
  uint32_t masks[3];
  bool coreHeader;
  bool topDown;
  bool swapRedBlue;
  // Set by the first call for rows; from then on the size and order are fixed, because the column
  // map and the rows already delivered depend on them.
  bool started;
  uint32_t delivered;  // output rows
  int64_t dataPosition;
  uint32_t storedBits;  // bits per stored pixel: 12-bit pixels take 16
  uint32_t rowBytes;    // of a stored row (or a decoded RLE row)
  int32_t outputWidth, outputHeight;
  double factor;         // image size / output size, 1 until reduced
  uint32_t* columns;     // source column of each output column
  uint32_t* rleOffsets;  // file offset where each stored RLE row starts, 0 when never reached
  uint32_t* rleStarts;   // the pixel at which a row reached by a delta resumes
  uint8_t* row;          // one stored or decoded row
};

namespace portrix::codecs {
namespace {

// Also used by BMP_DecodeInit on a context that is only partly built, so any array added to the
// context has to be released here as well.
void Free(BmpDecoder* d) {
  d->reader.Close();
  HeapFree(d->columns);
  HeapFree(d->rleOffsets);
  HeapFree(d->rleStarts);
  HeapFree(d->row);
  HeapFree(d);
}

bool ValidDepth(uint32_t bits) {
  switch (bits) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 12:
    case 16:
    case 24:
    case 32:
      return true;
    default:
      return false;
  }
}

MSTATUS ReadHeaders(BmpDecoder* d) {
  BufferedReader& in = d->reader;
  // Four bytes more than the file header, because the size of the following header selects its
  // layout.
  if (!in.Ensure(kFileHeaderBytes + 4)) return MERR_READ;
  const uint8_t* p = in.Data();
  if (p[0] != 'B' || p[1] != 'M') return MERR_UNSUPPORTED;
  d->fileSize = U32Le(p + 2);
  d->dataOffset = U32Le(p + 10);
  const uint32_t headerSize = U32Le(p + 14);
  BitmapInfoHeader& info = d->info;
  // 64 bits wide, so that a stored height of -2147483648 can be negated below without overflow.
  int64_t height;
  if (headerSize == kCoreHeaderBytes) {
    if (!in.Ensure(kFileHeaderBytes + kCoreHeaderBytes)) return MERR_READ;
    p = in.Data() + kFileHeaderBytes;
    d->coreHeader = true;
    // The short header is presented in the 40-byte form. Its height is an unsigned 16-bit value,
    // so such a file is never top-down.
    info.size = 40;
    info.width = int32_t(U16Le(p + 4));
    height = U16Le(p + 6);
    info.planes = uint16_t(U16Le(p + 8));
    info.bitCount = uint16_t(U16Le(p + 10));
  } else if (headerSize == 40 || headerSize == 56 || headerSize == 108 || headerSize == 124) {
    // Bit-field masks sit at header bytes 40 to 51, inside the longer headers or after the
    // 40-byte one.
    if (!in.Ensure(kFileHeaderBytes + (headerSize < 52 ? 52 : headerSize))) {
      // The first request reaches to the end of possible masks, 66 bytes for a 40-byte header. A
      // tiny valid file can be shorter: one 24-bit pixel takes 54 + 4 = 58 bytes. The second
      // request therefore asks for the header alone.
      if (!in.Ensure(kFileHeaderBytes + headerSize)) return MERR_READ;
    }
    p = in.Data() + kFileHeaderBytes;
    ParseInfoHeader(p, &info);
    height = info.height;
    if (info.compression == kBitFields) {
      // The shorter request above may have been the one that succeeded, so the masks must be
      // checked for separately.
      if (in.Available() < kFileHeaderBytes + 52) return MERR_READ;
      for (int k = 0; k < 3; ++k) d->masks[k] = U32Le(p + 40 + 4 * k);
    }
  } else {
    return MERR_UNSUPPORTED;
  }
  if (height < 0) {
    height = -height;
    d->topDown = true;
  }
  // Limiting both sides here also makes the narrowing of height below lossless and keeps the row
  // size in 32 bits.
  if (info.width < 1 || info.width > kMaxSide || height < 1 || height > kMaxSide)
    return MERR_UNSUPPORTED;
  info.height = int32_t(height);
  const uint32_t bits = info.bitCount;
  if (!ValidDepth(bits)) return MERR_UNSUPPORTED;
  // Each RLE kind is tied to its own depth, which the row decoder relies on when it picks 4-bit or
  // 8-bit pixels from the compression alone.
  const bool readable = info.compression == kNone || info.compression == kBitFields ||
                        (info.compression == kRle8 && bits == 8) ||
                        (info.compression == kRle4 && bits == 4);
  if (!readable) return MERR_UNSUPPORTED;

  // Depths above 8 bits have no palette, whatever the colours-used field says.
  if (bits <= 8) {
    // The limit, at most 256 entries, keeps the palette loop inside the fixed array. A count of 0
    // means a full table, so 4-bit files get 16 entries.
    if (info.coloursUsed > (1u << bits)) return MERR_UNSUPPORTED;
    if (info.coloursUsed == 0) info.coloursUsed = 1u << bits;
    d->paletteEntries = info.coloursUsed;
  } else if (bits >= 24 && info.coloursUsed != 0) {
    return MERR_UNSUPPORTED;
  }
  const uint32_t entryBytes = d->coreHeader ? 3 : 4;
  int64_t paletteOffset = kFileHeaderBytes + (d->coreHeader ? kCoreHeaderBytes : headerSize);
  // Masks after a 40-byte header push the palette back by three 32-bit words, from offset 54 to
  // 66.
  if (headerSize == 40 && info.compression == kBitFields) paletteOffset += 12;
  if (d->paletteEntries) {
    if (MSTATUS r = in.SeekTo(paletteOffset)) return r;
    if (!in.Ensure(d->paletteEntries * entryBytes)) return MERR_READ;
    const uint8_t* e = in.Data();
    for (uint32_t i = 0; i < d->paletteEntries; ++i, e += entryBytes) {
      d->palette[4 * i] = e[0];
      d->palette[4 * i + 1] = e[1];
      d->palette[4 * i + 2] = e[2];
      d->palette[4 * i + 3] = 0;
    }
  }
  // The OS/2 header's rows follow its palette whatever the data offset says.
  d->dataPosition = d->coreHeader ? paletteOffset + 3 * d->paletteEntries : d->dataOffset;
  return MOK;
}

// Finds where every stored row of RLE data starts, in one scan. Codes that would move past the
// last row end the scan, as does the end of the data.
MSTATUS ScanRle(BmpDecoder* d) {
  const uint32_t height = uint32_t(d->info.height);
  d->rleOffsets = HeapArray<uint32_t>(height);
  d->rleStarts = HeapArray<uint32_t>(height);
  if (!d->rleOffsets || !d->rleStarts) return MERR_NO_MEMORY;
  MMemSet(d->rleOffsets, 0, height * 4);
  MMemSet(d->rleStarts, 0, height * 4);
  // Row offsets are kept in 32 bits, so data starting further in is refused before any offset is
  // stored.
  if (d->dataPosition > INT32_MAX) return MERR_READ;
  BufferedReader& in = d->reader;
  if (MSTATUS r = in.SeekTo(d->dataPosition)) return r;
  const bool four = d->info.compression == kRle4;
  // Runs may reach into the row padding. A 4-bit row 5 pixels wide takes 4 bytes after padding, so
  // the limit is 8 pixels.
  const uint32_t limit = d->rowBytes * (four ? 2 : 1);  // pixels in a padded row
  uint32_t row = 0, x = 0;
  d->rleOffsets[0] = uint32_t(d->dataPosition);
  for (;;) {
    uint8_t c, v;
    if (!in.Byte(&c)) return MOK;
    if (!in.Byte(&v)) return MERR_UNSUPPORTED;
    // An encoded run only moves x. The pixels themselves are produced later, when DecodeRleRow
    // reads the row.
    if (c > 0) {
      x = x + c < limit ? x + c : limit;
      continue;
    }
    if (v == 0) {
      // The next row starts right after its predecessor's end code, at pixel 0, which rleStarts
      // already holds from the clearing.
      if (++row >= height) return MOK;
      d->rleOffsets[row] = uint32_t(in.Offset());
      x = 0;
    } else if (v == 1) {
      return MOK;
    } else if (v == 2) {
      uint8_t dx, dy;
      if (!in.Byte(&dx) || !in.Byte(&dy)) return MERR_UNSUPPORTED;
      x = x + dx < limit ? x + dx : limit;
      // A delta that moves down enters its target row part way. From row 4 at x = 10, a delta of 3
      // and 2 records row 6 with start 13, while row 5 keeps offset 0 and decodes as blank. A
      // delta with dy = 0 stays in the current row and needs no entry.
      if (dy > 0) {
        row += dy;
        if (row >= height) return MOK;
        d->rleOffsets[row] = uint32_t(in.Offset());
        d->rleStarts[row] = x;
      }
    } else {
      // Literal pixels are padded to an even number of bytes: 5 pixels take 3 bytes, padded to 4,
      // in RLE4, and 5 bytes, padded to 6, in RLE8.
      const uint32_t bytes = four ? (v + 1u) / 2 : v;
      const uint32_t skip = bytes + (bytes & 1);
      if (!in.Ensure(skip)) return MERR_UNSUPPORTED;
      in.Skip(skip);
      x = x + v < limit ? x + v : limit;
    }
  }
}

// In 4-bit rows the even pixel is the high half of its byte. Pixel 5 goes to the low half of byte
// 2, and the neighbour in the high half is kept.
void PutPixel(uint8_t* row, uint32_t x, uint32_t value, bool four) {
  if (!four) {
    row[x] = uint8_t(value);
    return;
  }
  uint8_t& b = row[x / 2];
  b = x % 2 ? uint8_t((b & 0xF0) | (value & 15)) : uint8_t((b & 0x0F) | value << 4);
}

// Decodes the stored RLE row `s` into the row buffer, from its start to its end code.
MSTATUS DecodeRleRow(BmpDecoder* d, uint32_t s) {
  // Pixels skipped by a delta or left out by an early end code stay at index 0, so the previous
  // row's content must be cleared first.
  MMemSet(d->row, 0, d->rowBytes);
  if (d->rleOffsets[s] == 0) return MOK;
  BufferedReader& in = d->reader;
  if (MSTATUS r = in.SeekTo(d->rleOffsets[s])) return r;
  const bool four = d->info.compression == kRle4;
  const uint32_t limit = d->rowBytes * (four ? 2 : 1);
  uint32_t x = d->rleStarts[s] < limit ? d->rleStarts[s] : limit;
  for (;;) {
    uint8_t c, v;
    // As in the scan, the data may end between two codes.
    if (!in.Byte(&c)) return MOK;
    if (!in.Byte(&v)) return MERR_UNSUPPORTED;
    // For example, c = 5 with v = 0x27 writes the indices 2, 7, 2, 7, 2. Pixels beyond the limit
    // are dropped, so a run cannot write past the row buffer.
    if (c > 0) {
      // An encoded run of 4-bit pixels alternates the two halves of its byte, high first.
      for (uint32_t i = 0; i < c && x + i < limit; ++i)
        PutPixel(d->row, x + i, four ? (i % 2 ? v & 15 : v >> 4) : v, four);
      x += c;
      continue;
    }
    if (v == 0 || v == 1) return MOK;
    if (v == 2) {
      uint8_t dx, dy;
      if (!in.Byte(&dx) || !in.Byte(&dy)) return MERR_UNSUPPORTED;
      // The rest belongs to a lower row, and ScanRle has recorded where that row resumes.
      if (dy > 0) return MOK;
      x = x + dx < limit ? x + dx : limit;
      continue;
    }
    const uint32_t bytes = four ? (v + 1u) / 2 : v;
    // The whole run with its pad byte is made available first, since the loop reads it in place
    // before Skip moves on.
    if (!in.Ensure(bytes + (bytes & 1))) return MERR_UNSUPPORTED;
    const uint8_t* p = in.Data();
    for (uint32_t i = 0; i < v && x + i < limit; ++i)
      PutPixel(d->row, x + i, four ? (i % 2 ? p[i / 2] & 15 : p[i / 2] >> 4) : p[i], four);
    in.Skip(bytes + (bytes & 1));
    x = x + v < limit ? x + v : limit;
  }
}

MSTATUS ReadStoredRow(BmpDecoder* d, uint32_t s) {
  if (d->info.compression == kRle8 || d->info.compression == kRle4) return DecodeRleRow(d, s);
  // Uncompressed rows have a fixed stride, so any row can be read directly: 5 pixels of 24 bits
  // take 15 bytes, padded to 16, and row 3 lies 48 bytes into the data.
  const int64_t offset = d->dataPosition + int64_t(s) * d->rowBytes;
  if (offset > INT32_MAX) return MERR_READ;
  if (MSTATUS r = d->reader.SeekTo(offset)) return r;
  // The padding counts as part of the row, so the last row must have its padding too.
  return d->reader.Read(d->row, d->rowBytes) == d->rowBytes ? MOK : MERR_READ;
}

// The bytes of one output row, padded to 32 bits.
uint32_t OutputRowBytes(const BmpDecoder* d) {
  return uint32_t(PaddedRowBytes(d->storedBits, uint32_t(d->outputWidth)));
}

// Works in place on an output row after sampling, hence the output width. Palette formats fall to
// the default case, as their colours are exchanged in BmpCopyPalette.
void SwapRedBlue(const BmpDecoder* d, uint8_t* row) {
  const uint32_t n = uint32_t(d->outputWidth);
  switch (d->storedBits) {
    case 24:
    case 32: {
      const uint32_t step = d->storedBits / 8;
      for (uint32_t i = 0; i < n; ++i) {
        uint8_t* p = row + i * step;
        const uint8_t t = p[0];
        p[0] = p[2];
        p[2] = t;
      }
      break;
    }
    case 16: {
      // 5-5-5 keeps red in bits 10 to 14, bit-field 5-6-5 in bits 11 to 15.
      const uint32_t redShift =
          d->info.compression == kBitFields && (d->masks[0] | d->masks[1] | d->masks[2]) ? 11 : 10;
      // Bit-field files whose masks are all zero are handled as 5-5-5. With a red shift of 11,
      // 0xF800 becomes 0x001F, and the green bits between the two fields stay in place.
      for (uint32_t i = 0; i < n; ++i) {
        uint32_t v = U16Le(row + 2 * i);
        v = (v & ~(31u | 31u << redShift)) | (v & 31) << redShift | (v >> redShift & 31);
        row[2 * i] = uint8_t(v);
        row[2 * i + 1] = uint8_t(v >> 8);
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace
}  // namespace portrix::codecs

using namespace portrix::codecs;

// The output pointer is cleared first and set only on success, so a caller never receives a partly
// built decoder. The stream is read from offset 0, wherever it stood.
MSTATUS BMP_DecodeInit(MSTREAM_HANDLE stream, BmpDecoder** out) {
  if (!stream || !out) return MERR_INVALID_PARAM;
  *out = nullptr;
  BmpDecoder* d = NewRecord<BmpDecoder>();
  if (!d) return MERR_NO_MEMORY;
  if (!d->reader.Open(stream, kBufferBytes)) {
    Free(d);
    return MERR_NO_MEMORY;
  }
  MSTATUS r = d->reader.SeekTo(0);
  if (!r) r = ReadHeaders(d);
  if (!r) {
    // Twelve-bit pixels occupy two bytes each, so all row sizes use the stored width rather than
    // the header's bit count.
    d->storedBits = d->info.bitCount == 12 ? 16 : d->info.bitCount;
    d->rowBytes = uint32_t(PaddedRowBytes(d->storedBits, uint32_t(d->info.width)));
    d->row = HeapArray<uint8_t>(d->rowBytes);
    if (!d->row) r = MERR_NO_MEMORY;
  }
  // Failures in the headers and in the row allocation meet here, so the context is released once
  // for all of them.
  if (r) {
    Free(d);
    return r;
  }
  d->outputWidth = d->info.width;
  d->outputHeight = d->info.height;
  d->factor = 1.0;
  *out = d;
  return MOK;
}

MSTATUS BMP_DecodeUninit(BmpDecoder* d) {
  if (!d) return MERR_INVALID_PARAM;
  Free(d);
  return MOK;
}

MSTATUS BMP_DecodeSetDimension(BmpDecoder* d, int32_t* width, int32_t* height) {
  if (!d || !width || !height) return MERR_INVALID_PARAM;
  if (d->started) return MERR_EXISTS_OR_NO_MORE;
  const int32_t w = d->info.width, h = d->info.height;
  // Starting from full size makes each call independent of earlier ones, and it is also the answer
  // when the request asks for no reduction.
  d->outputWidth = w;
  d->outputHeight = h;
  d->factor = 1.0;
  if (*width > 0 && *height > 0 && (*width < w || *height < h)) {
    const double rw = double(w) / *width, rh = double(h) / *height;
    int32_t ow, oh;
    // The side with the larger ratio keeps its request. For a 400 by 300 image and a request of
    // 100 by 100 the ratios are 4 and 3, so the output is 100 by 75 with factor 4. Doubles are
    // used because products of two sides can exceed 32 bits.
    if (rw > rh) {
      ow = *width;
      oh = int32_t(double(*width) * h / w + 0.5);
      d->factor = rw;
    } else {
      oh = *height;
      ow = int32_t(double(*height) * w / h + 0.5);
      d->factor = rh;
    }
    // Rounding can give 0 for very flat images: 1000 by 1 reduced to width 100 computes a height
    // of 0, which becomes 1.
    d->outputWidth = ow < 1 ? 1 : ow > w ? w : ow;
    d->outputHeight = oh < 1 ? 1 : oh > h ? h : oh;
  }
  *width = d->outputWidth;
  *height = d->outputHeight;
  return MOK;
}

MSTATUS portrix::codecs::BmpDecodeRows(BmpDecoder* d, uint8_t* to, int32_t pitch, int32_t rows,
                                       uint32_t* first, uint32_t* count) {
  if (!d || !to || !first || !count) return MERR_INVALID_PARAM;
  const uint32_t rowBytes = OutputRowBytes(d);
  if (pitch < 0 || uint32_t(pitch) < rowBytes) return MERR_INVALID_PARAM;
  const uint32_t left = uint32_t(d->outputHeight) - d->delivered;
  // Once every row has been delivered n is 0, and the call succeeds with a count of 0.
  const uint32_t n = rows < 0 ? 0 : uint32_t(rows) < left ? uint32_t(rows) : left;
  *count = n;
  *first = d->delivered;
  // The destination rows are cleared before any decoding, so rows not reached after an error hold
  // zeros.
  for (uint32_t i = 0; i < n; ++i) MMemSet(to + int64_t(i) * pitch, 0, rowBytes);
  if (!d->started) {
    d->started = true;
    const uint32_t w = uint32_t(d->outputWidth);
    d->columns = HeapArray<uint32_t>(w);
    if (!d->columns) return MERR_NO_MEMORY;
    // Maps each output column to its source column once, so that rows need no floating-point work
    // per pixel.
    MapToSource(d->columns, w, uint32_t(d->info.width),
                [d](uint32_t i) { return uint32_t(i * d->factor); });
    if (d->info.compression == kRle8 || d->info.compression == kRle4) {
      if (MSTATUS r = ScanRle(d)) return r;
    }
  }
  // `started` is set before the allocation, so if the map could not be allocated, later calls stop
  // here.
  if (!d->columns) return MERR_NO_MEMORY;
  const uint32_t start = d->delivered;
  // The position advances before decoding, so after an error the next call goes on behind this
  // batch and does not repeat it.
  d->delivered += n;
  for (uint32_t i = 0; i < n; ++i) {
    // Output rows run from the last stored row back, or forwards once the order is toggled
    // from that of a top-down file.
    const uint32_t r = start + i;
    const uint32_t k = d->topDown ? uint32_t(d->outputHeight) - 1 - r : r;
    // The factor is applied to the output row and truncated: with factor 4 and 75 output rows, a
    // top-down file begins at k = 74, stored row 296. The clamp below keeps the index within the
    // image.
    uint32_t s = uint32_t(k * d->factor);
    if (s >= uint32_t(d->info.height)) s = uint32_t(d->info.height) - 1;
    if (MSTATUS result = ReadStoredRow(d, s)) return result;
    uint8_t* out = to + int64_t(i) * pitch;
    if (d->outputWidth == d->info.width)
      MMemCpy(out, d->row, rowBytes);
    else
      SampleRow(d->row, out, d->columns, uint32_t(d->outputWidth), d->storedBits);
    if (d->swapRedBlue) SwapRedBlue(d, out);
  }
  return MOK;
}

MSTATUS BMP_DecodeScanLines(BmpDecoder* d, uint8_t* to, int32_t rows, uint32_t* first,
                            uint32_t* count) {
  // Tested here because OutputRowBytes reads the context before BmpDecodeRows can check it.
  if (!d) return MERR_INVALID_PARAM;
  return BmpDecodeRows(d, to, int32_t(OutputRowBytes(d)), rows, first, count);
}

MSTATUS BMP_DecodeSetInvertion(BmpDecoder* d, int32_t flag) {
  if (!d) return MERR_INVALID_PARAM;
  if (d->started) return MERR_EXISTS_OR_NO_MORE;
  // The flag toggles rather than sets, so two non-zero calls cancel each other.
  if (flag) d->topDown = !d->topDown;
  return MOK;
}

MSTATUS BMP_DecodeSetRGBInvert(BmpDecoder* d) {
  if (!d) return MERR_INVALID_PARAM;
  // Allowed at any time and not reversible; it affects rows and palettes handed out from then on.
  d->swapRedBlue = true;
  return MOK;
}

MSTATUS BMP_DecodeGetBmpType(BmpDecoder* d, uint32_t* type) {
  if (!d || !type) return MERR_INVALID_PARAM;
  *type = d->coreHeader ? 1 : 0;
  return MOK;
}

MSTATUS BMP_DecodeGetMask(BmpDecoder* d, uint32_t masks[3]) {
  if (!d || !masks) return MERR_INVALID_PARAM;
  if (d->info.compression != kBitFields) return MERR_EXISTS_OR_NO_MORE;
  for (int k = 0; k < 3; ++k) masks[k] = d->masks[k];
  return MOK;
}

MSTATUS BMP_DecodeGetInfoHeader(BmpDecoder* d, BMP_INFO_HEADER* header) {
  if (!d || !header) return MERR_INVALID_PARAM;
  *header = d->info;
  // Only these three fields are replaced. The others, the image size among them, still describe
  // the file and not a reduced output.
  header->size = 40;
  header->width = d->outputWidth;
  header->height = d->outputHeight;
  return MOK;
}

MSTATUS portrix::codecs::BmpCopyPalette(BmpDecoder* d, uint8_t* buffer, uint32_t capacity,
                                        uint32_t* size) {
  if (!d || !size) return MERR_INVALID_PARAM;
  *size = d->paletteEntries * 4;
  if (buffer && *size) {
    const PaletteSource source{d->palette, d->paletteEntries, 4, true, nullptr, 0};
    // The exchange flag is passed along so that the palette agrees with what SwapRedBlue does to
    // direct colour rows. `*size` is the full table size even when the capacity is smaller.
    WritePalette(source, d->swapRedBlue, FourthByte::kZero, buffer, capacity);
  }
  return MOK;
}

MSTATUS BMP_DecodeGetColorTab(BmpDecoder* d, uint8_t* buffer, uint32_t* size) {
  return CopyWholePalette(BmpCopyPalette, d, buffer, size);
}

uint32_t portrix::codecs::BMP_BitCount(const BmpDecoder* d) { return d->info.bitCount; }

MSTATUS BMP_GetFileInfo(MSTREAM_HANDLE stream, BMP_INFO_HEADER* header) {
  if (!stream || !header) return MERR_INVALID_PARAM;
  MMemSet(header, 0, sizeof(*header));
  uint8_t sizeField[4];
  if (MStreamSeek(stream, 0, kFileHeaderBytes) != 0) return MERR_SEEK;
  if (MStreamRead(stream, sizeField, 4) != 4) return MERR_INVALID_PARAM;
  // The size field belongs to the header read next, so the stream goes back to offset 14 after the
  // peek.
  if (MStreamSeek(stream, 0, kFileHeaderBytes) != 0) return MERR_SEEK;
  const uint32_t size = U32Le(sizeField);
  if (size == 40 || size == 56 || size == 108 || size == 124) {
    if (ReadBmpInfoHeader(stream, header) != 40) return MERR_READ;
    // The most negative height has no positive counterpart in 32 bits, so it is mapped to the
    // largest value.
    if (header->height < 0)
      header->height = header->height == INT32_MIN ? INT32_MAX : -header->height;
    return MOK;
  }
  // Any other size is read as the OS/2 core header, whose sides are 16 bits.
  uint8_t core[kCoreHeaderBytes];
  if (MStreamRead(stream, core, kCoreHeaderBytes) != int32_t(kCoreHeaderBytes)) return MERR_READ;
  // The size is kept as read, whereas ReadHeaders reports 40 for the same layout.
  header->size = size;
  header->width = int32_t(U16Le(core + 4));
  header->height = int32_t(U16Le(core + 6));
  header->planes = uint16_t(U16Le(core + 8));
  header->bitCount = uint16_t(U16Le(core + 10));
  header->imageSize =
      ImageBytes(header->bitCount, uint32_t(header->width), uint32_t(header->height));
  return MOK;
}

MSTATUS BMP_GetInfoFromFile(MSTREAM_HANDLE stream, int32_t* width, int32_t* height, int32_t* bits) {
  BMP_INFO_HEADER header;
  // Nothing is written to the caller's variables unless the header was read.
  if (MSTATUS r = BMP_GetFileInfo(stream, &header)) return r;
  if (width) *width = header.width;
  if (height) *height = header.height;
  if (bits) *bits = header.bitCount;
  return MOK;
}

MSTATUS FlipBmpInfoHeader(BMP_INFO_HEADER* h) {
  if (!h) return MERR_INVALID_PARAM;
  // Reverses the bytes within one field, whose own size sets the length, so 16-bit and 32-bit
  // fields share the code. 0x00000028 becomes 0x28000000, and a second flip restores the header.
  auto flip = [](auto& field) {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&field);
    for (size_t i = 0, j = sizeof(field) - 1; i < j; ++i, --j) {
      const uint8_t t = bytes[i];
      bytes[i] = bytes[j];
      bytes[j] = t;
    }
  };
  flip(h->size);
  flip(h->width);
  flip(h->height);
  flip(h->planes);
  flip(h->bitCount);
  flip(h->compression);
  flip(h->imageSize);
  flip(h->xResolution);
  flip(h->yResolution);
  flip(h->coloursUsed);
  flip(h->coloursImportant);
  return MOK;
}

namespace {

// Reads `n` bytes and, when they all came, hands them to `decode`; the count read, 0 on an
// error of the stream.
template <uint32_t n, typename Decode>
int32_t ReadField(MSTREAM_HANDLE stream, Decode decode) {
  uint8_t p[n];
  // A short read returns its count without calling `decode`, so the caller's value stays as it
  // was; callers detect this by comparing the result with n.
  const int32_t got = MStreamRead(stream, p, n);
  if (got == int32_t(n)) decode(p);
  return got < 0 ? 0 : got;
}

}  // namespace

int32_t ReadBmpInfoHeader(MSTREAM_HANDLE stream, BMP_INFO_HEADER* h) {
  if (!stream || !h) return 0;
  return ReadField<40>(stream, [h](const uint8_t* p) { ParseInfoHeader(p, h); });
}

int32_t ReadDWordFromBmpStream(MSTREAM_HANDLE stream, uint32_t* value) {
  if (!stream || !value) return 0;
  return ReadField<4>(stream, [value](const uint8_t* p) { *value = U32Le(p); });
}

int32_t ReadWordFromBmpStream(MSTREAM_HANDLE stream, uint16_t* value) {
  if (!stream || !value) return 0;
  return ReadField<2>(stream, [value](const uint8_t* p) { *value = uint16_t(U16Le(p)); });
}
