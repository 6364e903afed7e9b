/*
 * Decodes GIF frames from a stream into rows of 8-bit palette indices and answers queries about
 * screen, palette, looping and frame count. GIF_DecodeInit reads the screen and global table,
 * GIF_DecodeGetFrameInfo selects a frame, and GifDecodeRows then delivers its rows, starting the
 * LZW state on its first call. Scanning for frames and decoding share one buffered reader, so each
 * seeks to a noted file offset before it begins. The queries that take a stream instead of a
 * decoder move that stream themselves, and some leave it moved, so they must not run on a stream
 * whose decoder is in use.
 */
#include "image/codecs/gif/gif_decoder.h"

#include "portrix/memory.h"

namespace portrix::codecs {

namespace {

// The window must hold the largest piece asked for at once, a colour table of 256 entries or 768
// bytes.
constexpr uint32_t kWindowBytes = 4096;
constexpr uint32_t kScreenDescriptorEnd = 13;  // 6-byte signature and 7-byte screen descriptor
constexpr uint32_t kMaxCodes = 4096;           // 12-bit codes
constexpr uint32_t kNoRow = 0xFFFFFFFF;
constexpr uint8_t kExtension = 0x21, kImage = 0x2C, kTrailer = 0x3B, kGraphicControl = 0xF9;

// Interlaced rows come in four passes.
constexpr uint8_t kPassStart[4] = {0, 4, 2, 1}, kPassStep[4] = {8, 8, 4, 2};

// Letters pass in either case but the digits must match: "gif89A" is accepted, "GIF88a" is not.
bool SignatureIs(const uint8_t* p) {
  auto upper = [](uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c; };
  if (upper(p[0]) != 'G' || upper(p[1]) != 'I' || upper(p[2]) != 'F' || p[3] != '8' ||
      upper(p[5]) != 'A')
    return false;
  return p[4] == '7' || p[4] == '9';
}

// A frame as found in the file, before clipping and scaling.
struct FoundFrame {
  uint32_t left, top, width, height;
  uint8_t packed;
  uint32_t delay, disposal, transparent, transparentIndex;
  int64_t tableOffset;  // the local table, when there is one
  int64_t dataOffset;   // the LZW code size byte
  int64_t endOffset;    // the first byte after the frame's data
};

// Negative values cannot collide with a real code, which has at most 12 bits and is zero or more.
enum : int32_t { kCodeEnd = -1, kCodeError = -2 };

}  // namespace
}  // namespace portrix::codecs

// NewRecord zeroes all of this, so GIF_DecodeInit sets only what starts otherwise. The block is
// freed without a destructor call: a new member that owns memory must be released by hand in
// GIF_DecodeUninit and on the failure path of GIF_DecodeInit.
struct GIF_DECODE_CTX {
  portrix::codecs::BufferedReader reader;
  int64_t streamSize;
  GIF_SCREEN_INFO screen;
  uint8_t globalTable[256 * 3];
  uint32_t globalEntries;
  int64_t firstBlock;  // where the blocks after the screen and global table begin
  int64_t scanOffset;  // the frame scan goes on from here,
  int32_t scanIndex;   // meeting this frame next
  bool redFirst;
  double factor;  // output size / screen size, 1 until reduced

  // The selected frame.
  bool selected;
  int32_t frameIndex;
  portrix::codecs::FoundFrame frame;
  uint32_t visibleWidth, visibleHeight;  // clipped to the screen
  uint8_t localTable[256 * 3];
  uint32_t localEntries;  // 0 without a local table
  uint32_t outputWidth, outputHeight;

  // Decoding of the selected frame.
  bool started, done;
  uint32_t sourceRow, pass;
  uint8_t* row;       // one frame row
  uint32_t* columns;  // source column of each output column
  uint32_t* rowMap;   // output row of each source row, or kNoRow
  uint32_t mapSize;

  // LZW state.
  uint16_t prefix[portrix::codecs::kMaxCodes];
  uint8_t suffix[portrix::codecs::kMaxCodes];
  // Following prefixes yields a string's last pixel first; the stack turns it round.
  uint8_t stack[portrix::codecs::kMaxCodes];
  uint32_t stackTop;
  int32_t previous;  // -1 right after a clear code
  uint32_t minimumSize, codeSize, clear, nextFree;
  uint8_t firstByte;
  bool ended;       // the end code or the data's terminator was met
  bool rowCleared;  // the row buffer holds only index 0 since the end
  uint32_t bits, bitCount, blockLeft;

  int32_t headerFrame;  // the frame that GIF_DecodeGetInfoHeader describes
};

namespace portrix::codecs {
namespace {

void FreeFrameBuffers(GifDecoder* d) {
  HeapFree(d->row);
  HeapFree(d->columns);
  HeapFree(d->rowMap);
  d->row = nullptr;
  d->columns = d->rowMap = nullptr;
}

// Expects the reader at a sub-block size byte and leaves it after the zero-size terminator. False
// means that the file ended inside the chain.
bool SkipSubBlocks(BufferedReader& in) {
  for (;;) {
    uint8_t size;
    if (!in.Byte(&size)) return false;
    if (size == 0) return true;
    if (!in.Ensure(size)) return false;
    in.Skip(size);
  }
}

// Walks the blocks from `offset`, where frame `index` is met next, to frame `n`. 1 when the
// file has no such frame.
MSTATUS FindFrame(GifDecoder* d, int64_t offset, int32_t index, int32_t n, FoundFrame* out) {
  BufferedReader& in = d->reader;
  if (in.SeekTo(offset)) return MERR_FAILED;
  FoundFrame f{};
  for (;;) {
    uint8_t b;
    if (!in.Byte(&b) || b == kTrailer) return MERR_FAILED;
    if (b == kExtension) {
      uint8_t label;
      if (!in.Byte(&label)) return MERR_FAILED;
      // The six bytes are the size, the flags, two of delay, the transparent index and the
      // terminator. They are only looked at, not passed, because SkipSubBlocks must start at the
      // size byte. Flags of 0x09 give disposal 2 and transparent 1.
      if (label == kGraphicControl && in.Ensure(6) && in.Data()[0] >= 4) {
        const uint8_t* p = in.Data();
        f.disposal = p[1] >> 2 & 7;
        f.transparent = p[1] & 1;
        f.delay = U16Le(p + 2);
        f.transparentIndex = p[4];
      }
      if (!SkipSubBlocks(in)) return MERR_FAILED;
      continue;
    }
    // Scanning simply goes on with the next byte, so padding between blocks does no harm.
    if (b != kImage) continue;  // a stray byte
    if (!in.Ensure(9)) return MERR_FAILED;
    const uint8_t* p = in.Data();
    f.left = U16Le(p);
    f.top = U16Le(p + 2);
    f.width = U16Le(p + 4);
    f.height = U16Le(p + 6);
    f.packed = p[8];
    in.Skip(9);
    f.tableOffset = in.Offset();
    if (f.packed & 0x80) {
      // The low three bits hold the table's depth less one: 0x81 means 4 entries and 3 << 2 = 12
      // bytes.
      const uint32_t bytes = 3u << ((f.packed & 7) + 1);
      if (!in.Ensure(bytes)) return MERR_FAILED;
      in.Skip(bytes);
    }
    f.dataOffset = in.Offset();
    uint8_t codeSize;
    // A frame whose data breaks off is still returned when it is the one asked for, so its
    // existing rows can be decoded. It is an error only when a later frame is wanted.
    const bool complete = in.Byte(&codeSize) && SkipSubBlocks(in);
    f.endOffset = in.Offset();
    if (index == n) {
      // An empty frame is refused only as the target; on the way to another frame it still takes
      // up an index.
      if (f.width == 0 || f.height == 0) return MERR_FAILED;
      *out = f;
      return MOK;
    }
    if (!complete) return MERR_FAILED;
    ++index;
    // A graphic control extension belongs to the one image that follows it.
    f = FoundFrame{};
  }
}

// Reads from the file's start past the screen descriptor and the global table, once the
// signature passes `accepts`; `refusal` when it does not.
MSTATUS PassScreen(BufferedReader& in, bool (*accepts)(const uint8_t*), MSTATUS refusal) {
  if (MSTATUS r = in.SeekTo(0)) return r;
  if (!in.Ensure(kScreenDescriptorEnd)) return MERR_READ;
  if (!accepts(in.Data())) return refusal;
  const uint8_t packed = in.Data()[10];
  in.Skip(kScreenDescriptorEnd);
  const uint32_t table = packed & 0x80 ? 3u << ((packed & 7) + 1) : 0;
  if (!in.Ensure(table)) return MERR_READ;
  in.Skip(table);
  return MOK;
}

// Rounds to the nearest whole number, halves upwards: 101 at factor 0.5 gives 51. The result can
// be 0 for small values, so callers that need a size raise it to 1.
uint32_t Scaled(uint32_t value, double factor) { return uint32_t(value * factor + 0.5); }

// Reads the next code; kCodeEnd at the data's terminator, kCodeError when the file ends first.
int32_t ReadCode(GifDecoder* d) {
  // Codes are packed from the lowest bit up and may straddle bytes and sub-blocks. A 9-bit code on
  // an empty store takes two bytes and leaves 7 bits for the next. At most 11 + 8 bits are held,
  // so 32 are enough.
  while (d->bitCount < d->codeSize) {
    if (d->blockLeft == 0) {
      uint8_t size;
      if (!d->reader.Byte(&size)) return kCodeError;
      if (size == 0) return kCodeEnd;
      d->blockLeft = size;
    }
    uint8_t b;
    if (!d->reader.Byte(&b)) return kCodeError;
    d->bits |= uint32_t(b) << d->bitCount;
    d->bitCount += 8;
    --d->blockLeft;
  }
  const int32_t code = int32_t(d->bits & ((1u << d->codeSize) - 1));
  d->bits >>= d->codeSize;
  d->bitCount -= d->codeSize;
  return code;
}

void ResetCodes(GifDecoder* d) {
  // A minimum size of 8 gives 9-bit codes, clear code 256, end code 257 and the first free entry
  // 258. Older table entries need no wiping, since codes above nextFree are refused.
  d->codeSize = d->minimumSize + 1;
  d->nextFree = d->clear + 2;
  d->previous = -1;
}

// Decodes one code onto the stack, or latches the end of the data.
MSTATUS DecodeCode(GifDecoder* d) {
  for (;;) {
    const int32_t code = ReadCode(d);
    if (code == kCodeError) return MERR_FAILED;
    const uint32_t end = d->clear + 1;
    if (code == kCodeEnd || uint32_t(code) == end) {
      d->ended = true;
      return MOK;
    }
    if (uint32_t(code) == d->clear) {
      ResetCodes(d);
      continue;
    }
    if (d->previous < 0) {
      // No string is defined right after a clear, so only a plain pixel value can come here. It
      // adds no table entry, because there is no previous string to extend.
      if (uint32_t(code) >= d->clear) return MERR_FAILED;
      d->stack[d->stackTop++] = uint8_t(code);
      d->firstByte = uint8_t(code);
      d->previous = code;
      return MOK;
    }
    if (d->nextFree >= kMaxCodes || uint32_t(code) > d->nextFree) return MERR_FAILED;
    uint32_t c = uint32_t(code);
    // The code names the very entry this step will define: the previous string followed by its own
    // first pixel. That pixel is pushed first so that it comes out last. If the previous code was
    // pixel 5 and 258 is next free, code 258 gives 5, 5.
    if (c == d->nextFree) {
      d->stack[d->stackTop++] = d->firstByte;
      c = uint32_t(d->previous);
    }
    // Table entries begin above the end code, so the walk stops at a plain pixel value, which is
    // the first pixel of the string.
    while (c > end) {
      if (d->stackTop >= kMaxCodes) return MERR_FAILED;
      d->stack[d->stackTop++] = d->suffix[c];
      c = d->prefix[c];
    }
    if (d->stackTop >= kMaxCodes) return MERR_FAILED;
    d->stack[d->stackTop++] = uint8_t(c);
    d->firstByte = uint8_t(c);
    d->prefix[d->nextFree] = uint16_t(d->previous);
    d->suffix[d->nextFree] = d->firstByte;
    // The width grows as soon as the next free entry no longer fits: when nextFree reaches 512,
    // codes go from 9 to 10 bits. It stays at 12 after that.
    if (++d->nextFree == 1u << d->codeSize && d->codeSize < 12) ++d->codeSize;
    d->previous = code;
    return MOK;
  }
}

// Fills one frame row. Pixels after an early end of the data are index 0.
MSTATUS DecodeRow(GifDecoder* d) {
  const uint32_t width = d->frame.width;
  for (uint32_t x = 0; x < width;) {
    // A string may run past the end of a row; what is left on the stack opens the next row.
    if (d->stackTop > 0) {
      d->row[x++] = d->stack[--d->stackTop];
      continue;
    }
    if (d->ended) {
      // Once the data has ended every row is index 0; a row already cleared stays so, which
      // keeps a header that claims a huge frame cheap.
      if (x > 0 || !d->rowCleared) MMemSet(d->row + x, 0, width - x);
      // Only a row cleared from its first pixel counts. After a row that began with real pixels
      // the flag is false, so the next one is cleared in full.
      d->rowCleared = x == 0;
      return MOK;
    }
    if (MSTATUS r = DecodeCode(d)) return r;
  }
  return MOK;
}

// Moves to the next source row; marks the frame done after its last one.
void NextRow(GifDecoder* d) {
  const uint32_t height = d->frame.height;
  if (!(d->frame.packed & 0x40)) {
    if (++d->sourceRow >= height) d->done = true;
    return;
  }
  d->sourceRow += kPassStep[d->pass];
  // A short image can miss whole passes, so this loops until a pass has a row. Height 5 gives the
  // order 0, 4, 2, 1, 3; height 1 gives row 0 and then runs through all passes to the end.
  while (d->sourceRow >= height) {
    if (++d->pass == 4) {
      d->done = true;
      return;
    }
    d->sourceRow = kPassStart[d->pass];
  }
}

// Sets up buffers, maps and LZW state for the selected frame from its noted data offset. It may
// run again after a failure, so it first frees what an earlier attempt left.
MSTATUS StartFrame(GifDecoder* d) {
  FreeFrameBuffers(d);
  BufferedReader& in = d->reader;
  uint8_t size, blockSize;
  if (in.SeekTo(d->frame.dataOffset)) return MERR_SEEK;
  if (!in.Byte(&size) || size < 1 || size > 8) return MERR_NO_MEMORY;
  // Looks at the first sub-block size without passing it, to refuse a frame with no data at all.
  if (!in.Ensure(1) || in.Data()[0] == 0) return MERR_NO_MEMORY;
  in.Byte(&blockSize);
  d->blockLeft = blockSize;
  d->bits = d->bitCount = 0;
  d->minimumSize = size;
  d->clear = 1u << size;
  d->stackTop = 0;
  d->ended = false;
  d->rowCleared = false;
  ResetCodes(d);
  d->sourceRow = 0;
  d->pass = 0;
  d->done = false;
  // The row has the full frame width, even if part of it lies outside the screen, because the LZW
  // data covers those pixels too.
  d->row = HeapArray<uint8_t>(d->frame.width);
  if (!d->row) return MERR_NO_MEMORY;
  if (d->factor != 1.0) {
    // One loop over the longer side fills both maps. For an 8 by 8 frame at factor 0.5, k is 4 and
    // output 0, 1, 2, 3 takes source 0, 2, 4, 6; the odd entries of rowMap stay kNoRow.
    const uint32_t m = d->frame.width > d->frame.height ? d->frame.width : d->frame.height;
    uint32_t k = Scaled(m, d->factor);
    if (k < 1) k = 1;
    d->columns = HeapArray<uint32_t>(k);
    d->rowMap = HeapArray<uint32_t>(m);
    if (!d->columns || !d->rowMap) return MERR_NO_MEMORY;
    d->mapSize = m;
    for (uint32_t s = 0; s < m; ++s) d->rowMap[s] = kNoRow;
    for (uint32_t j = k; j-- > 0;) {
      uint32_t s = uint32_t(j / d->factor + 0.5);
      // A row past the frame is left unmapped, while a column past it is held to the last one, so
      // that every entry of columns can be used as an index into the row.
      if (s < d->frame.height) d->rowMap[s] = j;
      if (s >= d->frame.width) s = d->frame.width - 1;
      d->columns[j] = s;
    }
  }
  // Set last, so that a failed start is tried again from the beginning by the next call.
  d->started = true;
  return MOK;
}

void Describe(const GifDecoder* d, GifFrameInfo* info) {
  const FoundFrame& f = d->frame;
  info->left = uint16_t(Scaled(f.left, d->factor));
  info->top = uint16_t(Scaled(f.top, d->factor));
  info->width = uint16_t(d->outputWidth);
  info->height = uint16_t(d->outputHeight);
  // Frames without a local table report the depth of the global one. The two flags below are
  // assigned as masked bits, so test them for nonzero and not for 1.
  info->tableBits = uint16_t(f.packed & 0x80 ? (f.packed & 7) + 1 : d->screen.globalTableBits);
  info->delay = uint16_t(f.delay);
  info->disposal = f.disposal;
  info->localTableFlag = f.packed & 0x80;
  info->interlaceFlag = f.packed & 0x40;
  info->transparent = f.transparent;
  info->transparentIndex = f.transparentIndex;
}

}  // namespace
}  // namespace portrix::codecs

using namespace portrix::codecs;

MSTATUS GIF_DecodeInit(MSTREAM_HANDLE stream, GifDecoder** out) {
  if (!stream || !out) return MERR_INVALID_PARAM;
  *out = nullptr;
  // The reader counts its offsets from 0, so the stream has to be at its start before the first
  // read.
  if (MStreamSeek(stream, 0, 0) != 0) return MERR_SEEK;
  GifDecoder* d = NewRecord<GifDecoder>();
  if (!d) return MERR_NO_MEMORY;
  auto fail = [d](MSTATUS r) {
    d->reader.Close();
    HeapFree(d);
    return r;
  };
  if (!d->reader.Open(stream, kWindowBytes)) return fail(MERR_NO_MEMORY);
  d->streamSize = MStreamGetSize(stream);
  BufferedReader& in = d->reader;
  if (!in.Ensure(kScreenDescriptorEnd) || !SignatureIs(in.Data())) return fail(MERR_UNSUPPORTED);
  const uint8_t* p = in.Data();
  GifScreenInfo& s = d->screen;
  s.width = uint16_t(U16Le(p + 6));
  s.height = uint16_t(U16Le(p + 8));
  const uint8_t packed = p[10];
  // Flags of 0xF7 give 8 bits here, and so 256 entries and 768 bytes for the global table below.
  s.globalTableBits = (packed & 7u) + 1;
  s.globalTableFlag = packed & 0x80u;
  s.sortFlag = packed & 8u;
  s.colourResolution = uint8_t(packed >> 4 & 7);
  s.background = p[11];
  if (s.width == 0 || s.height == 0) return fail(MERR_UNSUPPORTED);
  in.Skip(kScreenDescriptorEnd);
  if (s.globalTableFlag) {
    d->globalEntries = 1u << s.globalTableBits;
    if (!in.Ensure(3 * d->globalEntries)) return fail(MERR_NO_MEMORY);
    MMemCpy(d->globalTable, in.Data(), 3 * d->globalEntries);
    in.Skip(3 * d->globalEntries);
  }
  // Blocks begin here for every later scan; scanIndex is already 0 from the zeroed record.
  d->firstBlock = d->scanOffset = in.Offset();
  d->factor = 1.0;
  d->outputWidth = s.width;
  d->outputHeight = s.height;
  *out = d;
  return MOK;
}

MSTATUS GIF_DecodeUninit(GifDecoder* d) {
  if (!d) return MERR_INVALID_PARAM;
  FreeFrameBuffers(d);
  d->reader.Close();
  HeapFree(d);
  return MOK;
}

// Selects a frame and prepares its output size. Decoding is reset even if the frame is already
// selected, so a repeated call starts again at its first row.
MSTATUS GIF_DecodeGetFrameInfo(GifDecoder* d, GifFrameInfo* info, int32_t index) {
  if (!d || !info || index < 0) return MERR_INVALID_PARAM;
  d->started = false;
  FreeFrameBuffers(d);
  if (!d->selected || index != d->frameIndex) {
    // Cleared before anything is replaced, so a failure below leaves no half-read frame selected.
    d->selected = false;
    // Blocks can only be walked forwards. After frame 3 scanIndex is 4: asking for 5 passes one
    // frame, asking for 2 starts over at the first block.
    if (index < d->scanIndex) {
      d->scanOffset = d->firstBlock;
      d->scanIndex = 0;
    }
    FoundFrame f;
    if (MSTATUS r = FindFrame(d, d->scanOffset, d->scanIndex, index, &f)) return r;
    d->frame = f;
    d->frameIndex = index;
    d->scanOffset = f.endOffset;
    d->scanIndex = index + 1;
    // The screen's own left and top edges hold frames placed outside it.
    if (d->frame.left >= d->screen.width) d->frame.left = 0;
    if (d->frame.top >= d->screen.height) d->frame.top = 0;
    d->localEntries = 0;
    if (f.packed & 0x80) {
      const uint32_t entries = 1u << ((f.packed & 7) + 1);
      BufferedReader& in = d->reader;
      if (in.SeekTo(f.tableOffset) || !in.Ensure(3 * entries)) return MERR_NO_MEMORY;
      MMemCpy(d->localTable, in.Data(), 3 * entries);
      d->localEntries = entries;
    }
    d->selected = true;
  }
  // Left and top are now inside the screen, so the room is at least 1 each way. On a screen 100
  // wide, a frame at 60 with width 50 shows 40 columns.
  const uint32_t roomWidth = d->screen.width - d->frame.left;
  const uint32_t roomHeight = d->screen.height - d->frame.top;
  d->visibleWidth = d->frame.width < roomWidth ? d->frame.width : roomWidth;
  d->visibleHeight = d->frame.height < roomHeight ? d->frame.height : roomHeight;
  // Computed on every call, also for a frame already selected, because the factor may have changed
  // since.
  d->outputWidth = Scaled(d->visibleWidth, d->factor);
  d->outputHeight = Scaled(d->visibleHeight, d->factor);
  if (d->outputWidth < 1) d->outputWidth = 1;
  if (d->outputHeight < 1) d->outputHeight = 1;
  Describe(d, info);
  return MOK;
}

MSTATUS GIF_DecodeSetDimension(GifDecoder* d, int32_t* width, int32_t* height) {
  if (!d || !width || !height) return MERR_INVALID_PARAM;
  // Looking for the first frame moves the shared reader, so its place is noted and restored
  // whether or not the frame is found.
  const int64_t back = d->reader.Offset();
  FoundFrame f;
  const MSTATUS found = FindFrame(d, d->firstBlock, 0, 0, &f);
  d->reader.SeekTo(back);
  if (found) return found;
  const uint32_t sw = d->screen.width, sh = d->screen.height;
  double factor = 1.0;
  // The smaller ratio keeps the proportions, and the image is never enlarged. A 200 by 100 screen
  // asked for 100 by 80 gets factor 0.5, and 100 by 50 is written back. A size that is not
  // positive selects full size.
  if (*width > 0 && *height > 0) {
    const double fx = double(*width) / sw, fy = double(*height) / sh;
    factor = fx < fy ? fx : fy;
    if (factor > 1.0) factor = 1.0;
  }
  // The selected frame's output size and maps still follow the old factor. GIF_DecodeGetFrameInfo
  // must be called again before more rows are read.
  d->factor = factor;
  uint32_t ow = Scaled(sw, factor), oh = Scaled(sh, factor);
  *width = int32_t(ow < 1 ? 1 : ow);
  *height = int32_t(oh < 1 ? 1 : oh);
  return MOK;
}

uint32_t portrix::codecs::GIF_OutputRowBytes(const GifDecoder* d) {
  // One byte a pixel, padded to 4: a width of 5 takes 8 bytes.
  return uint32_t(PaddedRowBytes(8, d->outputWidth));
}

// Plain full-size frames fill up to `rows` rows a call. Others write one row at `to` and report
// its place in *first, since their rows may come out of order or be dropped. MOK with a count of 0
// means the frame is finished, or that no rows were asked for.
MSTATUS portrix::codecs::GifDecodeRows(GifDecoder* d, uint8_t* to, int32_t pitch, int32_t rows,
                                       uint32_t* first, uint32_t* count) {
  if (!d || !to || !first || !count) return MERR_INVALID_PARAM;
  *count = 0;
  if (!d->selected) return MERR_NO_MEMORY;
  if (!d->started) {
    if (MSTATUS r = StartFrame(d)) return r;
  }
  const bool interlaced = d->frame.packed & 0x40;
  if (d->factor == 1.0 && !interlaced) {
    *first = d->sourceRow;
    while (*count < uint32_t(rows > 0 ? rows : 0) && !d->done) {
      // Rows below the screen's edge are the last ones here, so decoding can stop at the first of
      // them.
      if (d->sourceRow >= d->visibleHeight) {
        d->done = true;
        break;
      }
      if (MSTATUS r = DecodeRow(d)) return r;
      // The offset is formed in 64 bits with the sign of `pitch`, so a negative pitch steps back
      // from `to`.
      MMemCpy(to + int64_t(*count) * pitch, d->row, d->visibleWidth);
      ++*count;
      NextRow(d);
    }
    return MOK;
  }
  // Interlaced or reduced: one output row a call, skipping the rows that no output row takes.
  while (!d->done) {
    const uint32_t s = d->sourceRow;
    // Dropped rows must be decoded as well, because each LZW string depends on those before it.
    // The row number was saved above since NextRow moves it on.
    if (MSTATUS r = DecodeRow(d)) return r;
    NextRow(d);
    if (s >= d->visibleHeight) continue;
    if (d->factor == 1.0) {
      MMemCpy(to, d->row, d->visibleWidth);
      *first = s;
      *count = 1;
      return MOK;
    }
    const uint32_t j = d->rowMap[s];
    // The second test drops rows that would fall below the clipped output height.
    if (j == kNoRow || j >= d->outputHeight) continue;
    for (uint32_t x = 0; x < d->outputWidth; ++x) to[x] = d->row[d->columns[x]];
    *first = j;
    *count = 1;
    return MOK;
  }
  return MOK;
}

MSTATUS GIF_DecodeScanLines(GifDecoder* d, uint8_t* to, int32_t rows, uint32_t* first,
                            uint32_t* count) {
  if (!d) return MERR_INVALID_PARAM;
  return GifDecodeRows(d, to, int32_t(GIF_OutputRowBytes(d)), rows, first, count);
}

MSTATUS portrix::codecs::GifCopyPalette(GifDecoder* d, uint8_t* buffer, uint32_t capacity,
                                        uint32_t* size) {
  if (!d || !size) return MERR_INVALID_PARAM;
  const bool local = d->selected && d->localEntries > 0;
  // The size is answered from the screen's depth even without a global table; only a real copy
  // fails then.
  const uint32_t entries = local ? d->localEntries : 1u << d->screen.globalTableBits;
  *size = entries * 4;
  if (!buffer) return MOK;
  if (!local && !d->globalEntries) return MERR_FAILED;
  const PaletteSource source{local ? d->localTable : d->globalTable, entries, 3, false, nullptr, 0};
  // The fourth byte of each entry stays as the caller had it.
  WritePalette(source, d->redFirst, FourthByte::kKeep, buffer, capacity);
  return MOK;
}

MSTATUS GIF_DecodeGetColorTab(GifDecoder* d, uint8_t* buffer, uint32_t* size) {
  return CopyWholePalette(GifCopyPalette, d, buffer, size);
}

MSTATUS GIF_DecodeGetGlobInfo(GifDecoder* d, GifScreenInfo* info) {
  if (!d || !info) return MERR_INVALID_PARAM;
  *info = d->screen;
  return MOK;
}

MSTATUS GIF_DecodeSetRGBInvert(GifDecoder* d) {
  if (!d) return MERR_INVALID_PARAM;
  // Nothing sets this back, so the order holds for the rest of the decoder's life.
  d->redFirst = true;
  return MOK;
}

MSTATUS GIF_DecodeSetFrameIndex(GifDecoder* d, int32_t index) {
  if (!d || index < 0) return MERR_INVALID_PARAM;
  // Only stored: a frame that does not exist shows up as an error in GIF_DecodeGetInfoHeader.
  d->headerFrame = index;
  return MOK;
}

MSTATUS GIF_DecodeGetInfoHeader(GifDecoder* d, BMP_INFO_HEADER* h) {
  if (!d || !h) return MERR_INVALID_PARAM;
  GifFrameInfo frame;
  // This selects the header's frame and resets decoding, so a call between two row calls loses the
  // place reached.
  if (MSTATUS r = GIF_DecodeGetFrameInfo(d, &frame, d->headerFrame)) return r;
  const uint32_t w = Scaled(d->screen.width, d->factor), hh = Scaled(d->screen.height, d->factor);
  DescribeOutput(h, int32_t(w < 1 ? 1 : w), int32_t(hh < 1 ? 1 : hh), 8);
  // The size describes the whole screen, not the frame, and these two colour fields carry the
  // frame's transparency flag and index instead of counts.
  h->coloursUsed = frame.transparent;
  h->coloursImportant = frame.transparentIndex;
  return MOK;
}

MSTATUS GIF_GetInfoFromFile(MSTREAM_HANDLE stream, int32_t* width, int32_t* height, int32_t* bits) {
  if (!stream) return MERR_INVALID_PARAM;
  const int32_t back = MStreamTell(stream);
  if (MStreamSeek(stream, 0, 0) != 0) return MERR_SEEK;
  uint8_t p[kScreenDescriptorEnd];
  const int32_t got = MStreamRead(stream, p, kScreenDescriptorEnd);
  // The position is restored before the length is tested, so a file that is too short also leaves
  // the stream where it was.
  if (MStreamSeek(stream, 0, back) != 0) return MERR_SEEK;
  if (got < int32_t(kScreenDescriptorEnd)) return MERR_UNSUPPORTED;
  if (width) *width = int32_t(U16Le(p + 6));
  if (height) *height = int32_t(U16Le(p + 8));
  if (bits) *bits = int32_t(p[10] & 7) + 1;
  return MOK;
}

MSTATUS GIF_GetGifInfo(MSTREAM_HANDLE stream, GifLoopInfo* info) {
  if (!stream || !info) return MERR_INVALID_PARAM;
  *info = GifLoopInfo{};
  BufferedReader in;
  if (!in.Open(stream, kWindowBytes)) return MERR_NO_MEMORY;
  MSTATUS r = PassScreen(in, SignatureIs, MERR_UNSUPPORTED);
  // Only an application block that comes before every other block is looked at.
  while (!r) {
    uint8_t b, label;
    if (!in.Byte(&b)) {
      r = MERR_READ;
      break;
    }
    if (b == kTrailer || b == kImage) break;
    if (b != kExtension) continue;
    if (!in.Byte(&label)) {
      r = MERR_READ;
      break;
    }
    if (label != 0xFF) break;
    // The 17 bytes are a size, 11 name characters, a second size, an id, two bytes of loop count
    // and a terminator, which puts the count at 14.
    if (!in.Ensure(17)) {
      r = MERR_READ;
      break;
    }
    const uint8_t* p = in.Data();
    const char* name = "NETSCAPE2.0";
    bool same = true;
    for (int i = 0; i < 11; ++i) {
      const uint8_t c = p[1 + i];
      same = same && (c >= 'a' && c <= 'z' ? c - 32 : c) == uint8_t(name[i]);
    }
    if (same) {
      info->looping = 1;
      info->count = U16Le(p + 14);
    }
    break;
  }
  // BufferedReader has no destructor, so every way out of the loop has to pass here to free the
  // window.
  in.Close();
  return r;
}

MSTATUS GIF_GetFrameCount(MSTREAM_HANDLE stream, uint32_t* count) {
  if (!stream || !count) return MERR_INVALID_PARAM;
  *count = 0;
  BufferedReader in;
  if (!in.Open(stream, kWindowBytes)) return MERR_NO_MEMORY;
  // Counting asks only for the first three letters.
  auto named = [](const uint8_t* p) { return p[0] == 'G' && p[1] == 'I' && p[2] == 'F'; };
  MSTATUS r = PassScreen(in, named, MERR_EXISTS_OR_NO_MORE);
  while (!r) {
    uint8_t b, skip;
    // Data that ends between two blocks counts as a normal end, even without a trailer.
    if (!in.Byte(&b)) break;
    if (b == kExtension) {
      if (!in.Byte(&skip) || !SkipSubBlocks(in)) r = MERR_READ;
      continue;
    }
    if (b != kImage) break;  // the trailer, or a stray byte
    if (!in.Ensure(9)) {
      r = MERR_READ;
      break;
    }
    const uint8_t packed = in.Data()[8];
    in.Skip(9);
    const uint32_t table = packed & 0x80 ? 3u << ((packed & 7) + 1) : 0;
    if (!in.Ensure(table)) {
      r = MERR_READ;
      break;
    }
    in.Skip(table);
    if (!in.Byte(&skip) || !SkipSubBlocks(in)) {
      r = MERR_READ;
      break;
    }
    // Reached only after the frame's data was passed whole. In a file cut short, *count holds the
    // complete frames before the break and the call returns MERR_READ.
    ++*count;
  }
  in.Close();
  return r;
}

MSTATUS GIF_GetDuration(MSTREAM_HANDLE stream, uint32_t* duration) {
  if (!stream || !duration) return MERR_INVALID_PARAM;
  GifLoopInfo loop;
  const MSTATUS r = GIF_GetGifInfo(stream, &loop);
  *duration = loop.duration;
  return r;
}
