#include "image/codecs/png/png_decoder.h"

#include <png.h>
#include <setjmp.h>

#include "portrix/memory.h"

struct PNG_DECODE_CTX {
  png_structp png;
  png_infop info;
  MSTREAM_HANDLE stream;
  uint32_t xResolution, yResolution;
  double factor;  // output size / image size, 1 until reduced
  uint32_t width, height;
  uint32_t passes;
  uint32_t pass;        // the pass being read
  uint32_t sourceRow;   // rows of the pass read so far
  uint32_t outputPass;  // the pass of the reduced output rows being delivered
  uint32_t outputRow;   // reduced output rows of that pass delivered so far
  uint32_t pixelDepth;  // after the transformations
  uint8_t* rowBuffer;   // one source row, reduced output only
  uint32_t* columns;    // source column of each output column
  uint32_t* rows;       // source row of each output row
  uint32_t outputWidth, outputHeight;
  bool redFirst;
  bool started;   // the first row was asked for
  bool finished;  // every row of every pass was read
  bool failed;    // libpng reported an error
};

namespace portrix::codecs {
namespace {

// Adam7: where each pass starts and how far it steps, in rows and in columns.
constexpr uint8_t kRowStart[7] = {0, 0, 4, 0, 2, 0, 1}, kRowStep[7] = {8, 8, 8, 4, 4, 2, 2};
constexpr uint8_t kColumnStart[7] = {0, 4, 0, 2, 0, 1, 0}, kColumnStep[7] = {8, 8, 4, 4, 2, 2, 1};

// Ancillary chunks larger than this are refused rather than allocated.
constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;

[[noreturn]] void OnError(png_structp png, png_const_charp) { longjmp(png_jmpbuf(png), 1); }
void OnWarning(png_structp, png_const_charp) {}

void ReadFromStream(png_structp png, png_bytep data, png_size_t length) {
  auto* decoder = static_cast<PngDecoder*>(png_get_io_ptr(png));
  if (length > 0x7FFFFFFF ||
      MStreamRead(decoder->stream, data, uint32_t(length)) != int32_t(length))
    png_error(png, "Read Error");
}

// Nothing libpng needs for a picture within its size limits comes near this; a chunk that
// claims more is refused as out of memory.
constexpr png_alloc_size_t kMaxBlockBytes = 64u << 20;

png_voidp Allocate(png_structp, png_alloc_size_t size) {
  return size <= kMaxBlockBytes ? MMemAlloc(nullptr, uint32_t(size)) : nullptr;
}
void Release(png_structp, png_voidp block) { HeapFree(block); }

void FreeMaps(PngDecoder* d) {
  HeapFree(d->rowBuffer);
  HeapFree(d->columns);
  HeapFree(d->rows);
  d->rowBuffer = nullptr;
  d->columns = d->rows = nullptr;
}

void FreeDecoder(PngDecoder* d) {
  if (d->png) png_destroy_read_struct(&d->png, d->info ? &d->info : nullptr, nullptr);
  FreeMaps(d);
  HeapFree(d);
}

// Reads one row of the current pass into `to`, moving to the next pass after the last row.
// Called only under a jump point.
void ReadRow(PngDecoder* d, uint8_t* to) {
  png_read_row(d->png, to, nullptr);
  if (++d->sourceRow < d->height) return;
  d->sourceRow = 0;
  if (++d->pass == d->passes) d->finished = true;
}

uint32_t Scaled(uint32_t size, double factor) {
  const uint32_t n = uint32_t(size * factor + 0.5);
  return n < 1 ? 1 : n;
}

}  // namespace
}  // namespace portrix::codecs

using namespace portrix::codecs;

MSTATUS PNG_DecodeInit(MSTREAM_HANDLE stream, PngDecoder** out) {
  if (!stream || !out) return MERR_INVALID_PARAM;
  *out = nullptr;
  PngDecoder* d = NewRecord<PngDecoder>();
  if (!d) return MERR_NO_MEMORY;
  d->stream = stream;
  uint8_t signature[4];
  if (MStreamSeek(stream, 0, 0) != 0) {
    HeapFree(d);
    return MERR_SEEK;
  }
  if (MStreamRead(stream, signature, 4) != 4 || png_sig_cmp(signature, 0, 4) != 0) {
    HeapFree(d);
    return MERR_UNSUPPORTED;
  }
  d->png =
      png_create_read_struct_2(PNG_LIBPNG_VER_STRING, d, OnError, OnWarning, d, Allocate, Release);
  if (d->png) d->info = png_create_info_struct(d->png);
  if (!d->info) {
    FreeDecoder(d);
    return MERR_NO_MEMORY;
  }
  if (setjmp(png_jmpbuf(d->png))) {
    FreeDecoder(d);
    return MERR_FAILED;
  }
  png_set_read_fn(d->png, d, ReadFromStream);
  png_set_chunk_malloc_max(d->png, kMaxChunkBytes);
  png_set_sig_bytes(d->png, 4);
  png_read_info(d->png, d->info);
  png_uint_32 width, height;
  int bitDepth, colourType, interlace;
  png_get_IHDR(d->png, d->info, &width, &height, &bitDepth, &colourType, &interlace, nullptr,
               nullptr);
  png_uint_32 x, y;
  int unit;
  if (png_get_pHYs(d->png, d->info, &x, &y, &unit)) {
    d->xResolution = unit == 2 ? 72 : x;
    d->yResolution = unit == 2 ? 72 : y;
  }
  if (bitDepth == 16) png_set_strip_16(d->png);
  d->passes = uint32_t(png_set_interlace_handling(d->png));
  png_read_update_info(d->png, d->info);
  d->width = d->outputWidth = width;
  d->height = d->outputHeight = height;
  d->pixelDepth = uint32_t(png_get_channels(d->png, d->info)) * png_get_bit_depth(d->png, d->info);
  d->factor = 1.0;
  *out = d;
  return MOK;
}

MSTATUS PNG_DecodeUninit(PngDecoder* d) {
  if (!d) return MERR_INVALID_PARAM;
  // The end of the file is read only after the last row, never in an unsafe state.
  if (d->finished && !d->failed) {
    if (setjmp(png_jmpbuf(d->png)) == 0) png_read_end(d->png, nullptr);
  }
  FreeDecoder(d);
  return MOK;
}

MSTATUS PNG_DecodeSetDimension(PngDecoder* d, int32_t* width, int32_t* height) {
  if (!d || !width || !height) return MERR_INVALID_PARAM;
  if (d->started) return MERR_EXISTS_OR_NO_MORE;
  FreeMaps(d);
  d->factor = 1.0;
  d->outputWidth = d->width;
  d->outputHeight = d->height;
  if (*width > 0 && *height > 0 && (uint32_t(*width) < d->width || uint32_t(*height) < d->height)) {
    const uint32_t w = uint32_t(*width) < d->width ? uint32_t(*width) : d->width;
    const uint32_t h = uint32_t(*height) < d->height ? uint32_t(*height) : d->height;
    const double fx = double(w) / d->width, fy = double(h) / d->height;
    const double f = fx < fy ? fx : fy;
    const uint32_t ow = Scaled(d->width, f), oh = Scaled(d->height, f);
    d->columns = HeapArray<uint32_t>(ow);
    d->rows = HeapArray<uint32_t>(oh);
    d->rowBuffer = HeapArray<uint8_t>(PaddedRowBytes(d->pixelDepth, d->width));
    if (!d->columns || !d->rows || !d->rowBuffer) {
      FreeMaps(d);
      return MERR_NO_MEMORY;
    }
    MMemSet(d->rowBuffer, 0, uint32_t(PaddedRowBytes(d->pixelDepth, d->width)));
    const auto source = [f](uint32_t i) { return uint32_t(i / f); };
    MapToSource(d->columns, ow, d->width, source);
    MapToSource(d->rows, oh, d->height, source);
    d->factor = f;
    d->outputWidth = ow;
    d->outputHeight = oh;
  }
  *width = int32_t(d->outputWidth);
  *height = int32_t(d->outputHeight);
  return MOK;
}

MSTATUS PNG_DecodeScanLines(PngDecoder* d, uint8_t* row, int32_t rows, uint32_t* first,
                            uint32_t* count) {
  if (!d || !row || !first || !count || rows < 1) return MERR_INVALID_PARAM;
  if (d->failed) return MERR_FAILED;
  *count = 0;
  if (setjmp(png_jmpbuf(d->png))) {
    d->failed = true;
    return MERR_FAILED;
  }
  if (!d->started) {
    d->started = true;
    if (!d->redFirst) png_set_bgr(d->png);
  }
  if (!d->rows) {
    if (d->finished) return MOK;
    *first = d->sourceRow;
    ReadRow(d, row);
    *count = 1;
    return MOK;
  }
  if (d->outputPass >= d->passes) return MOK;
  // The rest of a pass whose output rows were all delivered is read and dropped.
  if (d->outputRow == d->outputHeight) {
    while (!d->finished && d->pass == d->outputPass) ReadRow(d, d->rowBuffer);
    d->outputRow = 0;
    if (++d->outputPass >= d->passes) return MOK;
  }
  const uint32_t pass = d->outputPass, source = d->rows[d->outputRow];
  while (!d->finished && d->pass == pass && d->sourceRow <= source) ReadRow(d, d->rowBuffer);
  uint32_t columnStart = 0, columnStep = 1;
  bool inPass = true;
  if (d->passes == 7) {
    inPass = source % kRowStep[pass] == kRowStart[pass];
    columnStart = kColumnStart[pass];
    columnStep = kColumnStep[pass];
  }
  if (inPass)
    SampleRow(d->rowBuffer, row, d->columns, d->outputWidth, d->pixelDepth, columnStart,
              columnStep);
  *first = d->outputRow++;
  *count = 1;
  return MOK;
}

MSTATUS portrix::codecs::PngCopyPalette(PngDecoder* d, uint8_t* buffer, uint32_t capacity,
                                        uint32_t* size) {
  if (!d || !size) return MERR_INVALID_PARAM;
  png_colorp palette = nullptr;
  int entries = 0;
  png_get_PLTE(d->png, d->info, &palette, &entries);
  *size = palette ? uint32_t(entries) * 4 : 0;
  if (!buffer || !*size) return MOK;
  png_bytep alphas = nullptr;
  int alphaCount = 0;
  // Only a palette image's tRNS chunk holds alphas; other images hold a colour key there.
  if (png_get_color_type(d->png, d->info) == PNG_COLOR_TYPE_PALETTE)
    png_get_tRNS(d->png, d->info, &alphas, &alphaCount, nullptr);
  const PaletteSource source{
      reinterpret_cast<const uint8_t*>(palette), uint32_t(entries), 3, false, alphas,
      alphas ? uint32_t(alphaCount) : 0};
  WritePalette(source, d->redFirst, FourthByte::kAlpha, buffer, capacity);
  return MOK;
}

MSTATUS PNG_DecodeGetColorTab(PngDecoder* d, uint8_t* buffer, uint32_t* size) {
  return CopyWholePalette(PngCopyPalette, d, buffer, size);
}

MSTATUS PNG_DecodeGetPngInfo(PngDecoder* d, PngInfo* info) {
  if (!d || !info) return MERR_INVALID_PARAM;
  info->interlaced = png_get_interlace_type(d->png, d->info) != PNG_INTERLACE_NONE;
  info->passes = d->passes;
  info->outputHeight = d->outputHeight;
  info->outputWidth = d->outputWidth;
  info->rowBytes = uint32_t(png_get_rowbytes(d->png, d->info));
  info->pixelDepth = d->pixelDepth;
  info->bitDepth = png_get_bit_depth(d->png, d->info);
  uint32_t paletteBytes = 0;
  PngCopyPalette(d, nullptr, 0, &paletteBytes);
  info->paletteEntries = paletteBytes / 4;
  info->xResolution = d->xResolution;
  info->yResolution = d->yResolution;
  info->hasTransparency = png_get_valid(d->png, d->info, PNG_INFO_tRNS) != 0;
  return MOK;
}

MSTATUS PNG_DecodeGetInfoHeader(PngDecoder* d, BMP_INFO_HEADER* h) {
  if (!d || !h) return MERR_INVALID_PARAM;
  DescribeOutput(h, int32_t(d->outputWidth), int32_t(d->outputHeight), d->pixelDepth);
  h->xResolution = int32_t(d->xResolution);
  h->yResolution = int32_t(d->yResolution);
  return MOK;
}

MSTATUS PNG_DecodeSetRGBInvert(PngDecoder* d) {
  if (!d) return MERR_INVALID_PARAM;
  if (!d->started) d->redFirst = true;
  return MOK;
}

MSTATUS PNG_GetInfoFromFile(MSTREAM_HANDLE stream, int32_t* width, int32_t* height, int32_t* bits) {
  if (!stream || !width || !height || !bits) return MERR_INVALID_PARAM;
  if (MStreamGetSize(stream) < 26) return MERR_UNSUPPORTED;
  uint8_t header[26];
  if (MStreamSeek(stream, 0, 0) != 0) return MERR_SEEK;
  const int32_t got = MStreamRead(stream, header, 26);
  if (MStreamSeek(stream, 0, 0) != 0) return MERR_SEEK;
  if (got < 4 || header[0] != 0x89 || header[1] != 'P' || header[2] != 'N' || header[3] != 'G')
    return MERR_UNSUPPORTED;
  if (got < 26) return MERR_READ;
  // The header chunk must come first: the size read here is the one libpng decodes.
  if (header[12] != 'I' || header[13] != 'H' || header[14] != 'D' || header[15] != 'R')
    return MERR_UNSUPPORTED;
  const uint32_t w = U32Be(header + 16), h = U32Be(header + 20);
  if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX) return MERR_UNSUPPORTED;
  const uint32_t depth = header[24] == 16 ? 8 : header[24];
  uint32_t channels = 3;
  switch (header[25]) {
    case 0:
    case 3:
      channels = 1;
      break;
    case 4:
      channels = 2;
      break;
    case 6:
      channels = 4;
      break;
  }
  *width = int32_t(w);
  *height = int32_t(h);
  *bits = int32_t(channels * depth);
  return MOK;
}
