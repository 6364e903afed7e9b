// Banded coding for callers that hold part of an image at a time: an encoder taking bands of
// 16 lines, a decoder handing out a JPEG band by band at a chosen size, strips of one image
// encoded apart and joined, and the rectangle of a JPEG written into a new file band by band.
#include <cstdint>

#include "image/common/result_codes.h"
#include "image/toolkit/codec_components.h"
#include "image/toolkit/decode_session.h"
#include "image/toolkit/stream_io.h"
#include "platform/file_save.h"
#include "portrix/kjl_jpeg.h"
#include "portrix/memory.h"
#include "portrix/strings.h"

// An encoding in progress. written counts the lines the codec has taken, and each new band is
// measured against it; the image is complete when it reaches height.
struct MD_ENCODER {
  MCODEC_HANDLE* session;
  int32_t width, height;
  uint32_t colorId;
  int32_t written;
};

// nextLine is the first output line not yet handed out, so bands come strictly from top to bottom.
// position is where the caller's stream stood before the decoder rewound it, or -1 when there is
// nothing to go back to. The stream must stay open as long as the decoder lives.
struct MD_DECODER {
  MCODEC_HANDLE* session;
  MSTREAM_HANDLE stream;
  int32_t outputWidth, outputHeight;
  int32_t imageWidth, imageHeight;
  uint32_t colorId;
  int32_t nextLine;
  int32_t position;
};

// Holds parameters only. Each MdMultiThread_Encode call opens and closes a codec session of its
// own and does not write to this struct, so one can serve several strips.
struct MD_STRIP_ENCODER {
  uint32_t width, height, quality;
};

namespace portrix {
namespace {

constexpr uint32_t kPropQuality = 0x2101;
constexpr uint32_t kPropInputColour = 0x2002;
constexpr uint32_t kPropJoinOutput = 0x1609;
// Lines in a full band. In JPEG, 16 lines are one row of coding units when chroma is halved
// vertically, so a cut at another height could split such a row.
constexpr int32_t kBandLines = 16;

// Gives a session ready for its first lines, or an error with no session left open: a failure
// after the create destroys what was made.
uint32_t CreateJpegEncoder(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t w, uint32_t h,
                           uint32_t colorId, uint32_t quality, MCODEC_HANDLE** out) {
  MCODEC_ENCODE_INFO info = {stream, w, h, MdUtilPixelFormatNew2Old(colorId), {1000, 1000}};
  if (uint32_t r = MCodec_EncodeCreate(cm, &info, MD_FILE_JPEG, 0, out)) return r;
  uint32_t r = MCodec_SetProp(*out, kPropQuality, &quality, 4);
  if (r == 0) r = SetCallerColour(*out, colorId);
  if (r != 0) {
    MCodec_Destroy(*out);
    *out = nullptr;
  }
  return r;
}

// Reads a whole stream from its start into a new block of at most limit bytes.
uint32_t ReadWhole(MSTREAM_HANDLE s, uint8_t** out, uint32_t* size, uint32_t capacity) {
  *out = nullptr;
  const int32_t n = MStreamGetSize(s);
  if (n <= 0 || static_cast<uint32_t>(n) > capacity) return 2;
  if (MStreamSeek(s, MSTREAM_SEEK_BEGIN, 0) != 0) return kSeekFailed;
  *out = static_cast<uint8_t*>(MMemAlloc(nullptr, capacity));
  // The block has the full capacity rather than n bytes, because MdMultiThread_AttachStream
  // appends the second strip to the first in place.
  if (!*out) return 4;
  if (MStreamRead(s, *out, static_cast<uint32_t>(n)) != n) {
    MMemFree(nullptr, *out);
    *out = nullptr;
    return kShortRead;
  }
  *size = static_cast<uint32_t>(n);
  return 0;
}

}  // namespace
}  // namespace portrix

using namespace portrix;

extern "C" {

uint32_t MdEncoder_Create(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t fileType,
                          const int32_t size[2], uint32_t colorId, MD_ENCODER** out) {
  // The results differ: 2 for a missing file type, 3 for a type other than JPEG.
  if (!cm || !stream || fileType == 0 || !size) return 2;
  if (fileType != MD_FILE_JPEG) return 3;
  if (!out) return 2;
  *out = nullptr;
  if (size[0] < 1 || size[1] < 1) return 2;
  auto* e = static_cast<MD_ENCODER*>(MMemAlloc(nullptr, sizeof(MD_ENCODER)));
  if (!e) return 4;
  *e = {nullptr, size[0], size[1], colorId, 0};
  // Quality is fixed at 85 here, whereas the strip encoder takes it from its caller.
  const uint32_t r = CreateJpegEncoder(cm, stream, static_cast<uint32_t>(size[0]),
                                       static_cast<uint32_t>(size[1]), colorId, 85, &e->session);
  if (r != 0) {
    MMemFree(nullptr, e);
    return FilterResult(r, kSaveReturn);
  }
  *out = e;
  return 0;
}

uint32_t MdEncoder_Scanlines(MD_ENCODER* e, MBITMAP* band) {
  if (!e || !band) return 2;
  // Bands before the last must be a multiple of 16 lines. For a height of 40 they may be 16, 16
  // and 8; a band of 8 at the start gives 3, because 0 + 8 < 40.
  if (band->height % kBandLines != 0 && e->written + band->height < e->height) return 3;
  if (!e->session || band->width != e->width || e->written >= e->height ||
      band->colorId != e->colorId || band->height < 1) {
    return 2;
  }
  const int32_t missing = e->height - e->written;
  // A band may reach past the image: with 8 lines missing, a band of 16 passes 8 to the codec.
  uint32_t count = static_cast<uint32_t>(band->height < missing ? band->height : missing);
  const uint32_t r = MCodec_EncodeScanlines(e->session, band->plane, band->pitch, &count);
  if (r == 0) e->written += static_cast<int32_t>(count);
  return r;
}

uint32_t MdEncoder_Destroy(MD_ENCODER* e) {
  if (!e) return 2;
  // The result of closing is passed on, but the struct is freed either way, so the handle must not
  // be used again.
  const uint32_t r = e->session ? OldDestroy(e->session) : 0;
  MMemFree(nullptr, e);
  return r;
}

uint32_t MdDecoder_Create(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t fileType,
                          const int32_t* size, uint32_t colorId, MD_DECODER** out) {
  if (!cm || !stream || colorId == 0) return 2;
  if (fileType == 0) {
    if (uint32_t r = MdGetImgFileFormat(cm, stream, &fileType)) return r;
  }
  if (fileType != MD_FILE_JPEG || !out) return 2;
  *out = nullptr;
  auto* d = static_cast<MD_DECODER*>(MMemAlloc(nullptr, sizeof(MD_DECODER)));
  if (!d) return 4;
  MMemSet(d, 0, sizeof(*d));
  d->stream = stream;
  // Taken before the rewind, since decoding starts at offset 0 and the caller's position has to be
  // put back at the end.
  d->position = MStreamTell(stream);
  MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0);
  uint32_t r = MCodec_DecodeCreate(cm, stream, 0, &d->session);
  // Runs once; it lets each failing step break to the one cleanup below.
  do {
    if (r) break;
    int32_t image[2] = {};
    if ((r = MCodec_GetProp(d->session, MCODEC_PROP_IMAGE_SIZE, image, 8))) break;
    d->imageWidth = image[0], d->imageHeight = image[1];
    d->outputWidth = size ? size[0] : image[0];
    d->outputHeight = size ? size[1] : image[1];
    if (d->outputWidth < 1 || d->outputHeight < 1) {
      r = 2;
      break;
    }
    // The region is given in pixels of the scaled output, not of the stored image.
    // MdDecoder_Scanlines later narrows it to one band at a time.
    MRECT whole = {0, 0, d->outputWidth, d->outputHeight};
    if ((r = MCodec_SetProp(d->session, MCODEC_PROP_ZOOM_REGION, &whole, sizeof(whole)))) break;
    int32_t wh[2] = {d->outputWidth, d->outputHeight};
    if ((r = MCodec_SetProp(d->session, MCODEC_PROP_OUTPUT_SIZE, wh, 8))) break;
    uint32_t resize = 2;
    if ((r = MCodec_SetProp(d->session, MCODEC_PROP_RESIZE, &resize, 4))) break;
    if ((r = SetCallerColour(d->session, colorId))) break;
  } while (false);
  if (r != 0) {
    MCodec_Destroy(d->session);
    if (d->position != -1) MStreamSeek(stream, MSTREAM_SEEK_BEGIN, d->position);
    MMemFree(nullptr, d);
    return FilterResult(r, kLoadReturn);
  }
  d->colorId = colorId;
  *out = d;
  return 0;
}

uint32_t MdDecoder_Scanlines(MD_DECODER* d, MBITMAP* band) {
  if (!d || !band || !d->session) return 2;
  if (band->colorId != d->colorId || band->width != d->outputWidth ||
      d->nextLine >= d->outputHeight || band->height < 1 || !band->plane[0]) {
    return 2;
  }
  // The last band is cut to what is left. With 100 output lines and bands of 40, the regions are 0
  // to 40, 40 to 80 and 80 to 100.
  const int32_t left = d->outputHeight - d->nextLine;
  const int32_t count = band->height < left ? band->height : left;
  MRECT rows = {0, d->nextLine, d->outputWidth, d->nextLine + count};
  if (uint32_t r = MCodec_SetProp(d->session, MCODEC_PROP_ZOOM_REGION, &rows, sizeof(rows))) {
    return r;
  }
  uint32_t line = static_cast<uint32_t>(d->nextLine), n = static_cast<uint32_t>(count);
  const uint32_t r = MCodec_DecodeScanlines(d->session, band->plane, band->pitch, &line, &n);
  // Moves on by the count the codec leaves in n, so after a short decode the next call starts at
  // the first line not delivered.
  if (r == 0) d->nextLine += static_cast<int32_t>(n);
  return r;
}

uint32_t MdDecoder_Destroy(MD_DECODER* d) {
  if (!d) return 0;
  if (d->session) {
    if (uint32_t r = MCodec_Destroy(d->session)) return r;
  }
  // Done after the session is closed, so that closing it cannot move the stream again.
  if (d->position != -1) MStreamSeek(d->stream, MSTREAM_SEEK_BEGIN, d->position);
  MMemFree(nullptr, d);
  return 0;
}

uint32_t MdMultiThread_CreateEncoder(uint32_t width, uint32_t height, uint32_t fileType,
                                     uint32_t quality, MD_STRIP_ENCODER** out) {
  // A quality above 100 is refused, while 0 to 2 is accepted and raised to 3.
  if (!out || fileType != MD_FILE_JPEG || quality > 100 || width == 0 || height == 0) return 2;
  auto* e = static_cast<MD_STRIP_ENCODER*>(MMemAlloc(nullptr, sizeof(MD_STRIP_ENCODER)));
  if (!e) return 4;
  *e = {width, height, quality < 3 ? 3 : quality};
  *out = e;
  return 0;
}

uint32_t MdMultiThread_Encode(KMCM_MANAGER* cm, MD_STRIP_ENCODER* e, MSTREAM_HANDLE stream,
                              MBITMAP* image, uint32_t* firstRow, uint32_t* rowCount) {
  if (!cm || !e || !stream || !image || !firstRow || !rowCount || !image->plane[0]) return 2;
  // The strip must lie inside the image.
  if (uint64_t{*firstRow} + *rowCount >
      static_cast<uint64_t>(image->height < 0 ? 0 : image->height)) {
    return 2;
  }
  const uint32_t colour = MdUtilPixelFormatNew2Old(image->colorId);
  MCODEC_HANDLE* session = nullptr;
  uint32_t r = CreateJpegEncoder(cm, stream, e->width, e->height, colour, e->quality, &session);
  if (r == 0) {
    uint32_t join = 1;
    r = MCodec_SetProp(session, kPropJoinOutput, &join, 4);
  }
  if (r == 0) {
    uint32_t hSub = 1, vSub = 1, bits = 8, planes = 1;
    r = MdUtilsFormatColorIDEx(image->colorId, &hSub, &vSub, &bits, &planes, nullptr);
    // Each plane starts at the strip's first row. Chroma planes have fewer rows by the factor
    // vSub: with vSub 2, row 32 of the image is row 16 there. The division drops a remainder, so
    // firstRow should be a multiple of vSub. Formats without three planes leave the other two
    // pointers null.
    uint8_t* start[3] = {image->plane[0] + int64_t{*firstRow} * image->pitch[0], nullptr, nullptr};
    if (r == 0 && planes == 3) {
      for (int p = 1; p < 3; ++p) {
        start[p] = image->plane[p] + int64_t{*firstRow / vSub} * image->pitch[p];
      }
    }
    if (r == 0) r = MCodec_EncodeScanlines(session, start, image->pitch, rowCount);
  }
  // The session is closed even after a failure. An error from closing counts only if nothing
  // failed before it, so the first cause is the one reported.
  if (session) {
    const uint32_t ending = OldDestroy(session);
    if (r == 0) r = ending;
  }
  return FilterResult(r, kSaveReturn);
}

uint32_t MdMultiThread_AttachStream(MD_STRIP_ENCODER* e, MSTREAM_HANDLE output,
                                    MSTREAM_HANDLE first, MSTREAM_HANDLE second) {
  // second may be null; first is then copied to output unchanged.
  if (!e || !output || !first) return 2;
  // Room for both strips; strips that do not fit are refused, not cut.
  const uint64_t room = uint64_t{e->width} * e->height * 2;
  const int32_t secondSize = second ? MStreamGetSize(second) : 0;
  const uint64_t capacity = room + (secondSize > 0 ? uint32_t(secondSize) : 0);
  // The byte count is compared as int32_t at the write below, so a larger buffer is refused like a
  // failed allocation.
  if (capacity > INT32_MAX) return 4;
  uint8_t* joined = nullptr;
  uint32_t size = 0;
  if (uint32_t r = ReadWhole(first, &joined, &size, static_cast<uint32_t>(capacity))) return r;
  // ReadWhole only checked against the capacity for both strips. For 640 x 480, room is 614400;
  // with a second strip of 50000 bytes the capacity is 664400, so a first strip of 620000 gets
  // this far and would take space meant for the second.
  if (size > room) {
    MMemFree(nullptr, joined);
    return 2;
  }
  uint32_t r = 0;
  if (second) {
    uint8_t* tail = nullptr;
    uint32_t tailSize = 0;
    r = ReadWhole(second, &tail, &tailSize, static_cast<uint32_t>(secondSize > 0 ? secondSize : 1));
    if (r == 0) {
      // The call is given no capacity, so joined must already have room for the tail. size goes in
      // as the length of the first strip and comes back as that of the joined data.
      r = MdUtilsEncodeConvertResult(kjlJpgEncoderAttachStream(joined, &size, 0, tail, tailSize));
    }
    MMemFree(nullptr, tail);
  }
  if (r == 0 && MStreamWrite(output, joined, size) != static_cast<int32_t>(size)) r = kWriteFailed;
  MMemFree(nullptr, joined);
  return r;
}

// The struct owns nothing else. Null gives 2, as in MdEncoder_Destroy, while MdDecoder_Destroy
// answers null with 0.
uint32_t MdMultiThread_DestoryEncoder(MD_STRIP_ENCODER* e) {
  if (!e) return 2;
  MMemFree(nullptr, e);
  return 0;
}

// The same join on the caller's memory. firstSize is read and updated, and first needs room for
// the second strip behind its own data.
uint32_t MdUtilsJpgAttachStream(uint8_t* first, uint32_t* firstSize, uint32_t attach,
                                const uint8_t* second, uint32_t secondSize) {
  return MdUtilsEncodeConvertResult(
      kjlJpgEncoderAttachStream(first, firstSize, attach, second, secondSize));
}

uint32_t MdUtilsJpgEncoderAttachStream(uint8_t* first, uint32_t* firstSize, uint32_t attach,
                                       const uint8_t* second, uint32_t secondSize) {
  return MdUtilsJpgAttachStream(first, firstSize, attach, second, secondSize);
}

// rect is in pixels of the image scaled to refW by refH, not of the stored one: for a 4000 x 3000
// file and a reference of 1000 x 750, a rectangle 100 wide covers 400 stored columns.
uint32_t MdBitmapJpgFileCrop(KMCM_MANAGER* cm, MSTREAM_HANDLE source, int32_t refW, int32_t refH,
                             MRECT* rect, int32_t outputType, MSTREAM_HANDLE destination) {
  if (!cm || !source || !destination || !rect || refW < 1 || refH < 1 ||
      !MdUtilIsRectValid(rect, refW, refH)) {
    return 2;
  }
  if (outputType != 1 && outputType != 2 && outputType != 8) return 2;
  uint32_t type = 0;
  if (MdGetImgFileFormat(cm, source, &type) != 0 || type != MD_FILE_JPEG) return 2;
  const int32_t entry = MStreamTell(source);
  MStreamSeek(source, MSTREAM_SEEK_BEGIN, 0);
  MCODEC_HANDLE* decoder = nullptr;
  MCODEC_HANDLE* encoder = nullptr;
  MBITMAP band{};
  uint32_t r = MCodec_DecodeCreate(cm, source, 0, &decoder);
  do {
    if (r) break;
    // All four corners odd: the rectangle loses its last column and row.
    if ((rect->left & 1) && (rect->top & 1) && (rect->right & 1) && (rect->bottom & 1)) {
      // This changes the caller's rectangle: 11, 21, 101, 201 becomes 11, 21, 100, 200. It cannot
      // become empty, because with left and right both odd, right is at least left + 2.
      rect->right &= ~1;
      rect->bottom &= ~1;
    }
    if ((r = MCodec_SetProp(decoder, MCODEC_PROP_ZOOM_REGION, rect, sizeof(*rect)))) break;
    int32_t size[2] = {refW, refH};
    if ((r = MCodec_SetProp(decoder, MCODEC_PROP_OUTPUT_SIZE, size, 8))) break;
    uint32_t resize = 2;
    if ((r = MCodec_SetProp(decoder, MCODEC_PROP_RESIZE, &resize, 4))) break;
    uint32_t native = 0;
    if ((r = ComponentGetProp(decoder->component, MCODEC_PROP_COLOR_ID, &native, 4))) break;
    // JPEG output keeps the decoder's native colour format; the other types are fed RGB565.
    uint32_t colour = outputType == MD_FILE_JPEG ? native : MdUtilsNewColorID2Old(MCOLOR_RGB565);
    if ((r = MCodec_SetProp(decoder, MCODEC_PROP_OUTPUT_COLOR, &colour, 4))) break;
    const int32_t w = rect->right - rect->left;
    MCODEC_ENCODE_INFO info = {destination,
                               static_cast<uint32_t>(w),
                               static_cast<uint32_t>(rect->bottom - rect->top),
                               colour,
                               {1000, 1000}};
    if ((r = MCodec_EncodeCreate(cm, &info, static_cast<uint32_t>(outputType), 0, &encoder))) break;
    if (outputType == MD_FILE_JPEG) {
      uint32_t quality = 90;
      if ((r = MCodec_SetProp(encoder, kPropQuality, &quality, 4))) break;
    }
    band.colorId = MdUtilsOldColorID2New(colour);
    band.width = w;
    band.height = kBandLines;
    // One buffer of 16 lines serves the whole crop, so its size depends on the width of the
    // rectangle and not on its height.
    if ((r = MdBitmapAlloc(&band))) break;
    if ((r = MCodec_SetProp(encoder, kPropInputColour, &colour, 4))) break;
    MRECT part = {rect->left, rect->top, rect->right,
                  rect->top + kBandLines < rect->bottom ? rect->top + kBandLines : rect->bottom};
    uint32_t count = kBandLines;
    while (part.top < part.bottom) {
      MCodec_SetProp(decoder, MCODEC_PROP_ZOOM_REGION, &part, sizeof(part));
      uint32_t line = 0;
      uint32_t n = count;
      if ((r = MCodec_DecodeScanlines(decoder, band.plane, band.pitch, &line, &n))) break;
      // Without this test a decode that yields no lines would leave the window in place and the
      // loop would not end.
      if (n == 0) {
        r = kShortRead;
        break;
      }
      if ((r = MCodec_EncodeScanlines(encoder, band.plane, band.pitch, &n))) break;
      count = n;
      // The window moves by the lines taken, and both edges stop at rect->bottom. Rows 0 to 40 are
      // read as 0 to 16, 16 to 32 and 32 to 40; then both edges are 40 and the loop ends.
      part.top = part.top + static_cast<int32_t>(n) < rect->bottom
                     ? part.top + static_cast<int32_t>(n)
                     : rect->bottom;
      part.bottom = part.bottom + static_cast<int32_t>(n) < rect->bottom
                        ? part.bottom + static_cast<int32_t>(n)
                        : rect->bottom;
    }
  } while (false);
  MCodec_Destroy(decoder);
  if (encoder) {
    const uint32_t ending = OldDestroy(encoder);
    if (r == 0) r = ending;
  }
  MdBitmapFree(&band);
  // The source goes back to its entry position only after a failure; on success it stays where
  // decoding left it.
  if (r != 0 && entry != -1) MStreamSeek(source, MSTREAM_SEEK_BEGIN, entry);
  return FilterResult(r, kLoadReturn);
}

uint32_t MdBitmapJpgFileCrop2(KMCM_MANAGER* cm, const char* sourcePath, int32_t refW, int32_t refH,
                              MRECT* rect, int32_t outputType, const char* destinationPath) {
  // MdBitmapJpgFileCrop makes these checks too, but here they come before a file is opened, so
  // refused arguments do not touch the destination.
  if (!cm || !sourcePath || !destinationPath || !rect || refW < 1 || refH < 1 ||
      !MdUtilIsRectValid(rect, refW, refH) ||
      (outputType != 1 && outputType != 2 && outputType != 8)) {
    return 2;
  }
  // Writing over the source would destroy it before it is read.
  if (MSCsCmp(sourcePath, destinationPath) == 0) return 2;
  MSTREAM_HANDLE source = MStreamOpenFromFileS(sourcePath, MSTREAM_MODE_READ);
  if (!source) return kShortRead;
  // Written beside the destination, which it replaces only when whole.
  ReplacingFile destination(destinationPath);
  // source is a bare handle, so each way out from here on needs its own close.
  if (!destination) {
    MStreamClose(source);
    return destination.out_of_memory() ? 4 : kWriteFailed;
  }
  uint32_t r = MdBitmapJpgFileCrop(cm, source, refW, refH, rect, outputType, destination.stream());
  MStreamClose(source);
  // Returning without Commit leaves the destination as it was. A failed write takes priority over
  // r, which would otherwise report the codec's code for it.
  if (r != 0) return destination.write_failed() ? kWriteFailed : r;
  return destination.Commit() ? 0 : kWriteFailed;
}

}  // extern "C"
