// The exported encoder calls: each checks its arguments and hands over to the encoder's stages.
#include <cstring>

#include "image/codecs/jpeg/jpeg_decoder.h"
#include "image/codecs/jpeg/jpeg_encoder.h"
#include "image/codecs/jpeg/jpeg_index.h"

using namespace portrix::jpeg;

namespace {

// Makes an encoder through `make` and gives it to the caller's handle, which stays null when
// making it fails.
template <typename Make>
JpgResult HandOver(JPG_ENCODER* handle, Make make) {
  *handle = nullptr;
  portrix::jpeg::Encoder* e = nullptr;
  const JpgResult result = make(&e);
  if (result) return result;
  *handle = e;
  return JPG_OK;
}

}  // namespace

extern "C" {

// The null check must come before HandOver, which writes to *handle at once. Ranges, colour format
// and buffer size are checked in Create.
PORTRIX_API JpgResult kjlJpgEncoderCreate(JPG_ENCODER* handle, const JpgEncCreateParam* param) {
  if (!handle || !param) return JPG_ERR_ARGUMENT;
  return HandOver(handle, [&](Encoder** e) { return Create(e, param); });
}

// The decoder is only read: its frame, tables and restart interval are copied or carried over.
// huffmanMode 0 takes the standard Huffman tables, 2 the reduced ones, and other values the
// decoder's own. A precision other than 8 bits is refused.
PORTRIX_API JpgResult kjlJpgEncoderCreateFromDecoder(JPG_ENCODER* handle, JPG_DECODER decoder,
                                                     void* stream, uint32_t huffmanMode) {
  if (!handle || !decoder) return JPG_ERR_ARGUMENT;
  return HandOver(handle, [&](Encoder** e) {
    return CreateFromDecoder(e, static_cast<const Decoder*>(decoder), stream, huffmanMode);
  });
}

// The quantisation tables are copied as they stand, not rebuilt from the quality. A source that
// counts its height yields an encoder that counts too. Index, thumbnail, attacher and
// header-at-creation settings are not carried over.
PORTRIX_API JpgResult kjlJpgEncoderCreateFromEncoder(JPG_ENCODER* handle, JPG_ENCODER source,
                                                     void* stream, uint32_t huffmanMode) {
  if (!handle || !source) return JPG_ERR_ARGUMENT;
  return HandOver(handle, [&](Encoder** e) {
    return CreateFromEncoder(e, static_cast<const Encoder*>(source), stream, huffmanMode);
  });
}

PORTRIX_API JpgResult kjlJpgEncoderDestroy(JPG_ENCODER handle) {
  if (!handle) return JPG_ERR_ARGUMENT;
  auto* e = static_cast<Encoder*>(handle);
  JpgResult result = JPG_OK;
  // Images after a header made at creation end with their own trailer.
  if (e->headerWritten && !e->headerAtCreate) result = Finish(e);
  // The encoder is released even when Finish fails, so the handle is dead after this call whatever
  // it returns.
  Release(e);
  return result;
}

PORTRIX_API JpgResult kjlJpgEncoderSetProp(JPG_ENCODER handle, uint32_t id, const void* value,
                                           uint32_t size) {
  // A null value is meaningful for JPG_ENC_HEADER_BYTES alone, where it clears the extra bytes.
  // The other cases read through words and need the pointer.
  if (!handle || (!value && id != JPG_ENC_HEADER_BYTES)) return JPG_ERR_ARGUMENT;
  auto* e = static_cast<Encoder*>(handle);
  const auto* words = static_cast<const uint32_t*>(value);
  // Settings that shape the header cannot change under a header already written.
  const bool shapesHeader = id == JPG_ENC_QUALITY || id == JPG_ENC_HEADER_BYTES ||
                            id == JPG_ENC_IMAGE_SIZE || id == JPG_ENC_RESTART ||
                            id == JPG_ENC_SAMPLING || id == JPG_ENC_BUFFER || id == JPG_ENC_ROTATE;
  // With the tables written at creation, a new quality writes them again.
  const bool tablesAgain = id == JPG_ENC_QUALITY && e->headerAtCreate;
  if (shapesHeader && e->headerWritten && !tablesAgain) return JPG_ERR_ARGUMENT;
  switch (id) {
    case JPG_ENC_QUALITY:
      if (size < 4) return JPG_ERR_ARGUMENT;
      // This test precedes the tablesOnly one, so repeating the current quality succeeds at any
      // time. An encoder made from a decoder holds quality 0, so asking for 85 there does not
      // match and goes on to SetQuality.
      if (int32_t(words[0]) == e->quality) return JPG_OK;
      // tablesOnly is set when the header is made at creation, and kjlJpgEncoderDefaultScanlines
      // clears it. From then on a different quality is refused.
      if (tablesAgain && !e->tablesOnly) return JPG_ERR_ARGUMENT;
      SetQuality(e, int32_t(words[0]));
      return tablesAgain ? RewriteTableHeader(e) : JPG_OK;
    case JPG_ENC_HEADER_BYTES:
      if (size && !value) return JPG_ERR_ARGUMENT;
      // The pointer is kept, not the bytes, so the caller's memory must stay valid until the
      // header has been written.
      e->headerBytes = static_cast<const uint8_t*>(value);
      e->headerSize = value ? size : 0;
      return JPG_OK;
    case JPG_ENC_PROGRESS:
      if (size != 8) return JPG_ERR_ARGUMENT;
      e->progress = reinterpret_cast<JpgProgressFn>(static_cast<uintptr_t>(words[0]));
      e->progressUser = words[1];
      return JPG_OK;
    case JPG_ENC_IMAGE_SIZE:
      if (size != 8) return JPG_ERR_ARGUMENT;
      // Height 0, which asks for counted rows at creation, is not accepted here.
      if (words[0] < 1 || words[0] > kMaxDimension || words[1] < 1 || words[1] > kMaxDimension)
        return JPG_ERR_ARGUMENT;
      e->width = int32_t(words[0]);
      e->height = int32_t(words[1]);
      // An explicit size ends height counting, which also lifts the refusal that the index
      // settings give while rows are counted.
      e->countHeight = false;
      return Regeometry(e, e->mode);
    case JPG_ENC_RESTART:
      if (size != 4) return JPG_ERR_ARGUMENT;
      // Restart markers would break a join.
      if (words[0] > kMaxDimension || (e->attacher && words[0])) return JPG_ERR_ARGUMENT;
      // SetAttacher zeroes the interval from its side, so the two settings stay consistent
      // whichever is made first.
      e->restartInterval = words[0];
      return JPG_OK;
    case JPG_ENC_SAMPLING: {
      if (size != 4) return JPG_ERR_ARGUMENT;
      const uint32_t mode = words[0];
      // Mode 4 belongs to single-component encoders and modes 0 to 3 to the others, so a switch
      // between grey and colour fails here.
      if (mode > 4 || (mode == 4) != (e->components == 1)) return JPG_ERR_ARGUMENT;
      // Planar input follows the mode; coefficient input is laid out by it. Packed 4:2:2 is
      // read as 4:2:0 or 4:2:2; other layouts hold one sampling only.
      if (e->format <= kI444) {
        e->format = PlanarFormat(mode);
      } else if (e->format >= kYuyv && e->format <= kVyuy) {
        if (mode > 1) return JPG_ERR_ARGUMENT;
      } else if (e->format != kCoefficients && mode != e->mode) {
        return JPG_ERR_ARGUMENT;
      }
      return Regeometry(e, mode);
    }
    case JPG_ENC_BUFFER: {
      if (size != 4) return JPG_ERR_ARGUMENT;
      // The upper limit is 67108864 bytes, the same as Create applies.
      if (words[0] < 1 || words[0] > (1u << 26)) return JPG_ERR_ARGUMENT;
      if (words[0] == e->writer.capacity) return JPG_OK;
      // The kReserve bytes lie beyond the capacity because the writer may pass it slightly before
      // a flush: AppendBits, for one, tests used after putting its bits. Allocating before freeing
      // leaves the old buffer in place if memory runs out.
      auto* buffer = static_cast<uint8_t*>(e->memory.AllocZeroed(words[0] + kReserve));
      if (!buffer) return JPG_ERR_MEMORY;
      e->memory.Free(e->writer.buffer);
      e->writer.buffer = buffer;
      e->writer.capacity = words[0];
      e->writer.used = 0;
      return JPG_OK;
    }
    case JPG_ENC_ROTATE:
      if (size != 4) return JPG_ERR_ARGUMENT;
      // A quarter turn swaps horizontal and vertical frequencies, so the tables are transposed and
      // the scale tables derived from them made again. The angle is not stored: 90 followed by 270
      // transposes twice and restores the tables. 0 and 180 change nothing.
      if (words[0] == 90 || words[0] == 270) {
        for (uint16_t* table : e->quant) Transpose(table);
        MakeScaleTables(e);
      } else if (words[0] != 0 && words[0] != 180) {
        return JPG_ERR_ARGUMENT;
      }
      return JPG_OK;
    case JPG_ENC_DCT_MODE:
      if (size != 4 || words[0] > 1) return JPG_ERR_ARGUMENT;
      e->rounding = words[0] == 1;
      return JPG_OK;
    case JPG_ENC_REWRITE_SIZE:
      if (size != 8) return JPG_ERR_ARGUMENT;
      // Unlike JPG_ENC_IMAGE_SIZE, this needs a header already written, since it changes the size
      // recorded there.
      if (!e->headerWritten) return JPG_ERR_ARGUMENT;
      if (words[0] < 1 || words[0] > kMaxDimension || words[1] < 1 || words[1] > kMaxDimension)
        return JPG_ERR_ARGUMENT;
      return RewriteSize(e, words[0], words[1]);
    case JPG_ENC_INDEX_INTERVAL: {
      if (size != 4) return JPG_ERR_ARGUMENT;
      const int32_t interval = int32_t(words[0]);
      if (interval < 0 || e->countHeight) return JPG_ERR_ARGUMENT;
      // Once an index exists, another interval is accepted but has no effect; JPG_ENC_INDEX_BUDGET
      // is the setting that can replace it.
      if (e->hasIndex || interval == 0) return JPG_OK;
      const JpgResult result = MakeIndex(e->memory, &e->index, uint32_t(interval), e->mcusAcross,
                                         e->mcuRows, uint32_t(e->components));
      e->hasIndex = result == JPG_OK;
      return result;
    }
    case JPG_ENC_INDEX_BUDGET: {
      if (size != 4) return JPG_ERR_ARGUMENT;
      // The index is laid out from the number of MCU rows, so that must be known and not still
      // being counted.
      if (!e->mcuRows || e->countHeight) return JPG_ERR_ARGUMENT;
      const uint32_t interval =
          IntervalForBudget(words[0], e->mcusAcross, e->mcuRows, uint32_t(e->components));
      if (e->hasIndex && e->index.interval == interval) return JPG_OK;
      const JpgResult result = MakeIndex(e->memory, &e->index, interval, e->mcusAcross, e->mcuRows,
                                         uint32_t(e->components));
      e->hasIndex = result == JPG_OK;
      return result;
    }
    case JPG_ENC_ATTACHER:
      if (size != 4) return JPG_ERR_ARGUMENT;
      // The join state captures the blocks of the first MCU, so capturing cannot begin once the
      // header is out. Switching off, or repeating on, is still allowed.
      if (e->headerWritten && words[0] && !e->attacher) return JPG_ERR_ARGUMENT;
      return SetAttacher(e, words[0] != 0);
    case JPG_ENC_THUMBNAIL_SCALE: {
      if (size < 4) return JPG_ERR_ARGUMENT;
      const uint32_t v = words[0];
      if (v != 0 && v != 1 && v != 2 && v != 4 && v != 8) return JPG_ERR_ARGUMENT;
      if (e->rowsDone) return JPG_ERR_ARGUMENT;  // a thumbnail covers the whole image
      // The scale becomes a shift: 1 gives 0, 4 gives 2, 8 gives 3. Zero is handled apart, as
      // __builtin_ctz is undefined for it, and -1 means no thumbnail.
      e->thumbShift = v == 0 ? -1 : __builtin_ctz(v);
      if (v == 0) e->thumbPlanes = false;
      return JPG_OK;
    }
    case JPG_ENC_THUMBNAIL_PLANES:
      if (size != 8) return JPG_ERR_ARGUMENT;
      return SetThumbnailPlanes(e, words);
    default:
      // An id without a case succeeds and changes nothing, so JPG_OK does not prove that a setting
      // took effect.
      return JPG_OK;
  }
}

PORTRIX_API JpgResult kjlJpgEncoderGetProp(JPG_ENCODER handle, uint32_t id, void* value,
                                           uint32_t size) {
  if (!handle || !value) return JPG_ERR_ARGUMENT;
  auto* e = static_cast<Encoder*>(handle);
  auto* words = static_cast<uint32_t*>(value);
  switch (id) {
    case JPG_ENC_QUALITY:
      if (size != 4) return JPG_ERR_ARGUMENT;
      words[0] = uint32_t(e->quality);
      return JPG_OK;
    case JPG_ENC_DCT_MODE:
      if (size != 4) return JPG_ERR_ARGUMENT;
      words[0] = e->rounding ? 1 : 0;
      return JPG_OK;
    // This query acts: it writes the header if there is none yet, ends the stream, and then
    // reports the writer's position, which Join likewise takes as the encoding's size in bytes.
    case JPG_ENC_FINISH: {
      if (size != 4) return JPG_ERR_ARGUMENT;
      if (!e->headerWritten) WriteHeader(e);
      const JpgResult result = Finish(e);
      if (result) return result;
      words[0] = uint32_t(e->writer.Position());
      return JPG_OK;
    }
    case JPG_ENC_INDEX:
      if (size != 8) return JPG_ERR_ARGUMENT;
      // The index can be read once toFill has dropped to zero. Its block remains the encoder's and
      // is freed with it.
      if (!e->hasIndex || e->index.toFill) return JPG_ERR_NOT_READY;
      words[0] = e->index.size;
      words[1] = uint32_t(reinterpret_cast<uintptr_t>(e->index.block));
      return JPG_OK;
    case JPG_ENC_THUMBNAIL_SIZE:
      if (size != 8) return JPG_ERR_ARGUMENT;
      // With no thumbnail set the call succeeds and leaves the caller's words untouched.
      if (e->thumbShift < 0) return JPG_OK;
      // The size covers whole MCUs, not the exact image: 7 MCUs across with hmax 2 give 112
      // samples, and a shift of 1 makes that 56.
      words[0] = (e->mcusAcross * 8 * uint32_t(e->hmax)) >> e->thumbShift;
      words[1] = (e->mcuRows * 8 * uint32_t(e->vmax)) >> e->thumbShift;
      return JPG_OK;
    default:
      return JPG_OK;
  }
}

PORTRIX_API JpgResult kjlJpgEncoderScanlines(JPG_ENCODER handle, uint8_t* planes[3],
                                             int32_t pitches[3], uint32_t* firstRow,
                                             int32_t* rows) {
  if (!handle || !planes || !pitches || !rows || *rows <= 0 || !planes[0]) return JPG_ERR_ARGUMENT;
  auto* e = static_cast<Encoder*>(handle);
  if (e->format >= kFromDecoder && e->format <= kNoRows + 1) return JPG_ERR_UNSUPPORTED;
  const JpgResult result = EncodeRows(e, planes, pitches, firstRow ? *firstRow : 0, *rows);
  // The last declared row ends the stream here, so that a failed write is reported.
  if (!result && !e->countHeight && !e->headerAtCreate && e->rowsDone >= uint32_t(e->height))
    return Finish(e);
  // The stream may still be open here. With a counted height, JPG_ENC_FINISH or
  // kjlJpgEncoderDestroy ends it; with a header made at creation, Destroy writes no trailer.
  return result;
}

// Codes one image per call into its own stream, from reset through rows to Finish, so all its rows
// must come in this call.
PORTRIX_API JpgResult kjlJpgEncoderDefaultScanlines(JPG_ENCODER handle, uint8_t* planes[3],
                                                    int32_t pitches[3], uint32_t* firstRow,
                                                    int32_t* rows, void* stream) {
  if (!handle || !stream || !planes || !pitches || !rows || *rows <= 0 || !planes[0])
    return JPG_ERR_ARGUMENT;
  auto* e = static_cast<Encoder*>(handle);
  // Refusing before the writer is touched leaves the previous image's state as it was.
  if (e->format >= kFromDecoder && e->format <= kNoRows + 1) return JPG_ERR_UNSUPPORTED;
  // Whatever the previous image left unwritten goes to its own stream first.
  BitWriter& w = e->writer;
  w.Flush();
  w.stream = stream;
  w.used = 0;
  w.flushed = 0;
  w.acc = 0;
  w.bits = 0;
  w.error = JPG_OK;
  const uint32_t start = StreamTell(stream, w.io);
  // A start of 0xFFFFFFFF means that the position could not be told, and counts as 0, as in
  // Create.
  e->streamStart = start == 0xFFFFFFFFu ? 0 : start;
  // Each image starts afresh: position, restarts, predictors, its own headers and trailer.
  e->column = e->row = 0;
  e->rowsDone = 0;
  e->trailerWritten = false;
  e->sizeRewritten = false;
  e->scanOpen = false;
  e->tablesOnly = false;
  // A header made at creation serves the images that follow, so it stays marked as written.
  if (!e->headerAtCreate) e->headerWritten = false;
  if (e->countHeight) {
    e->height = 0;
    e->mcuRows = 0;
  }
  // DC values are coded as differences, and a decoder starts a scan from zero.
  for (EncComponent& c : e->comp) c.predictor = 0;
  if (e->attacher) {
    // The first MCU of this image must be captured anew. The count at offset 8 of the state must
    // reach zero, or ReadTail and AttachSecond reject the state.
    e->toCapture = uint32_t(e->blocks);
    PutLe32(e->joinState + 8, e->toCapture);
  }
  // The index describes the image in hand, so each image fills it anew.
  if (e->hasIndex && e->mcuRows) {
    const JpgResult made = MakeIndex(e->memory, &e->index, e->index.interval, e->mcusAcross,
                                     e->mcuRows, uint32_t(e->components));
    if (made) return made;
  }
  const JpgResult result = EncodeRows(e, planes, pitches, firstRow ? *firstRow : 0, *rows);
  // Finish runs even after failed rows; the rows' error is then the one reported.
  const JpgResult finished = Finish(e);
  return result ? result : finished;
}

// The result is built in place, so first must have room for firstSize plus secondSize bytes, and
// its contents may have changed after a failure. *firstSize is updated on success. A nonzero
// attach writes a new join state, so that the result can be joined again.
PORTRIX_API JpgResult kjlJpgEncoderAttachStream(uint8_t* first, uint32_t* firstSize,
                                                uint32_t attach, const uint8_t* second,
                                                uint32_t secondSize) {
  if (!first || !firstSize || !second) return JPG_ERR_ARGUMENT;
  return Join(first, firstSize, attach, second, secondSize);
}

// stateOffset is the byte offset in second of the join state, directly behind the EOI. The whole
// state must be readable there. AttachSecond does the null checks, and the stream is left
// unfinished.
PORTRIX_API JpgResult kjlJpgEncoderAttachStreamInternal(JPG_ENCODER handle, const uint8_t* second,
                                                        uint32_t stateOffset) {
  return AttachSecond(static_cast<Encoder*>(handle), second, stateOffset);
}

PORTRIX_API JpgResult kjlJpgGetVersionInfo(uint32_t* major, uint32_t* minor, uint32_t* build,
                                           char* text, uint32_t textLength) {
  // Eight characters and the terminating null need 9 bytes. The check comes first, so a refusal
  // writes none of the outputs.
  if (text && textLength < 9) return JPG_ERR_ARGUMENT;
  if (major) *major = 4;
  if (minor) *minor = 2;
  if (build) *build = 0;
  if (text) std::memcpy(text, "09172010", 9);
  return JPG_OK;
}

PORTRIX_API JpgResult kjlJpgEncoderWriteMCUs(JPG_ENCODER handle, JpgWriteMCURequest* request) {
  if (!handle || !request) return JPG_ERR_ARGUMENT;
  auto* e = static_cast<Encoder*>(handle);
  if (request->mode > 3) return JPG_ERR_ARGUMENT;
  if (request->mode == 0) {
    // MCUs are coded strictly in sequence, so a request must start at the encoder's next position.
    // In mode 0 the buffers field carries a Decoder instead of planes.
    if (request->column != e->column || request->row != e->row) return JPG_ERR_DATA;
    return WriteDecoderMcus(e, reinterpret_cast<Decoder*>(request->buffers), request->count);
  }
  // 5-6-5 pixels are taken only from requests of their own mode, and only by that format.
  if ((request->mode == 3) != (e->format == kRgb565)) return JPG_ERR_UNSUPPORTED;
  if (request->column != e->column || request->row != e->row) return JPG_ERR_DATA;
  if (!request->buffers || !request->buffers->planes || !request->buffers->pitches ||
      request->count <= 0)
    return JPG_ERR_ARGUMENT;
  // This refuses further MCUs after the last row, and also while mcuRows is 0, as when a counted
  // height has just been reset.
  if (e->row >= e->mcuRows) return JPG_ERR_ARGUMENT;
  uint8_t** planes = request->buffers->planes;
  const int32_t* pitches = request->buffers->pitches;
  if (request->mode == 2) {
    const uint32_t f = e->format;
    if (!(f <= kI444 || f == kYuyv || f == kPacked440 || f == kSemiPlanar ||
          f == kSemiPlanarSwapped))
      return JPG_ERR_UNSUPPORTED;
    for (int c = 0; c < (Packed(f) ? 1 : e->components); ++c)
      if (!planes[c]) return JPG_ERR_ARGUMENT;
    PointSamples(e, planes, pitches, 0);
  } else if (!planes[0]) {
    return JPG_ERR_ARGUMENT;
  } else if (request->mode == 3) {
    // A 5-6-5 pixel packs its three colours together, so all three pointers share one plane.
    e->rgb[0] = e->rgb[1] = e->rgb[2] = planes[0];
    e->rgbPitch = pitches[0];
  }
  BeginImage(e);
  // With 5 rows of 7 MCUs and the position at row 3, column 2, 2 * 7 - 2 = 12 remain, so a request
  // for 20 is cut to 12. The 64-bit product avoids overflow.
  const uint64_t left = uint64_t(e->mcuRows - e->row) * e->mcusAcross - e->column;
  uint32_t count = uint64_t(request->count) > left ? uint32_t(left) : uint32_t(request->count);
  CallPosition at;
  while (count--) {
    JpgResult result;
    if (request->mode == 3) {
      // The call's pixels reach down to the image's last row.
      const uint32_t rows = uint32_t(e->height) - 8 * uint32_t(e->vmax) * (e->row - at.row);
      result = EncodeRgbMcu(e, at.column, at.row, rows);
    } else if (request->mode == 1) {
      result = EncodeCoefficientMcu(e, reinterpret_cast<const int16_t*>(planes[0]), pitches[0],
                                    at.column, at.row);
    } else {
      // Edges are judged against the image from the call's first MCU.
      for (int c = 0; c < e->components; ++c) {
        EncComponent& k = e->comp[c];
        // Rounds up: width 101 with h 1 and hmax 2 gives 51 samples.
        const int64_t w = (int64_t(e->width) * k.h + e->hmax - 1) / e->hmax;
        const int64_t h = (int64_t(e->height) * k.v + e->vmax - 1) / e->vmax -
                          (k.oddRows && e->height % 2 ? 1 : 0);
        // Call-relative positions of this MCU map onto the image at these offsets.
        const int64_t x0 = int64_t(8) * k.h * (int64_t(e->column) - at.column);
        const int64_t y0 = int64_t(8) * k.v * (int64_t(e->row) - at.row);
        // With 51 samples across, h 1, image column 3 and call column 0, x0 is 24 and 27 samples
        // remain before the right edge.
        k.width = int32_t(w - x0);
        k.rows = int32_t(h - y0);
      }
      result = EncodeSampleMcu(e, at.column, at.row);
    }
    // Returning before Advance leaves the encoder's position on the MCU that failed.
    if (result) return result;
    Advance(e, &at);
  }
  if (e->row >= e->mcuRows && !e->headerAtCreate) return Finish(e);
  // Reports a write failure that the coding calls did not return themselves.
  return e->writer.error;
}

}  // extern "C"
