// The loads that reach every format the manager can decode: the listed formats through the
// load pipeline, SVG and SWF through a MIDec session, and the load that reports its rows to a
// callback as they come.
#include <cstdint>

#include "image/common/result_codes.h"
#include "image/toolkit/bitmap_load.h"
#include "image/toolkit/stream_io.h"
#include "portrix/codec.h"
#include "portrix/toolkit.h"

namespace portrix {
namespace {

// The callback of a load told the rows done; it ends the load by answering non-zero or by
// setting its stop flag.
struct CallbackReport {
  MD_LOAD_CALLBACK callback;
  uint32_t user;
  bool stopped;  // the callback ended the load, or has been told its failure
};

bool ReportRows(void* context, uint32_t rows, uint32_t* code) {
  auto* c = static_cast<CallbackReport*>(context);
  uint32_t stop = 0;
  *code = c->callback(1, rows, c->user, &stop);
  c->stopped = *code != 0 || stop != 0;
  return c->stopped;
}

// Tells the callback, once, that the load failed with `r`. A failed load keeps its own code
// when the callback has nothing to say.
uint32_t ReportFailure(CallbackReport* c, uint32_t r) {
  if (r == 0 || !c->callback || c->stopped) return r;
  c->stopped = true;
  uint32_t stop = 0;
  const uint32_t answer = c->callback(2, r, c->user, &stop);
  return answer != 0 ? answer : r;
}

// Sizes `bmp` from the session's image where the caller left its size open, allocates its planes
// when it has none (*ownsPlanes tells), and makes it the session's output.
uint32_t SetUpOutput(MIDEC_HANDLE* dec, MBITMAP* bmp, bool* ownsPlanes) {
  int32_t size[2] = {};
  if (uint32_t r = MIDec_GetProp(dec, MCODEC_PROP_IMAGE_SIZE, size, 8)) return r;
  if (bmp->width <= 0 || bmp->height <= 0) bmp->width = size[0], bmp->height = size[1];
  if (!bmp->plane[0]) {
    if (uint32_t r = MdBitmapAlloc(bmp)) return r;
    *ownsPlanes = true;
  }
  if (uint32_t r = MIDec_SetProp(dec, MCODEC_PROP_OUTPUT_COLOR, &bmp->colorId, 4)) return r;
  const int32_t wh[2] = {bmp->width, bmp->height};
  return MIDec_SetProp(dec, MCODEC_PROP_OUTPUT_SIZE, wh, 8);
}

// A decode in chunks of 32 lines through a MIDec session, each chunk reported to the callback,
// which may stop the load; a failure is left for the caller to report.
uint32_t LoadInChunks(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t type, MBITMAP* bmp,
                      CallbackReport* report) {
  StreamPositionGuard keep(stream);
  MIDEC_HANDLE* dec = nullptr;
  bool ownsPlanes = false;
  uint32_t r = MIDec_Create(cm, stream, type, &dec);
  do {
    if (r || (r = SetUpOutput(dec, bmp, &ownsPlanes))) break;
    uint32_t vSub = 1, planes = 1;
    MdUtilsFormatColorID(bmp->colorId, nullptr, &vSub, nullptr, &planes);
    for (int32_t line = 0; line < bmp->height;) {
      const uint32_t chunk =
          static_cast<uint32_t>(bmp->height - line < 32 ? bmp->height - line : 32);
      uint8_t* at[3] = {bmp->plane[0] + int64_t{line} * bmp->pitch[0], nullptr, nullptr};
      if (planes == 3) {
        for (int p = 1; p < 3; ++p)
          at[p] = bmp->plane[p] + int64_t{line / static_cast<int32_t>(vSub)} * bmp->pitch[p];
      }
      uint32_t start = static_cast<uint32_t>(line), count = chunk;
      if ((r = MIDec_Scanlines(dec, at, bmp->pitch, &start, &count))) break;
      if (report->callback && ReportRows(report, static_cast<uint32_t>(line) + count, &r)) {
        break;
      }
      if (count == 0) {
        r = kShortRead;
        break;
      }
      line += static_cast<int32_t>(count);
    }
  } while (false);
  if (r != 0 && ownsPlanes) MdBitmapFree(bmp);
  MIDec_Destroy(dec);
  return r;
}

}  // namespace
}  // namespace portrix

using namespace portrix;

extern "C" {

uint32_t MdUtilsLoad(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t type, MBITMAP* bmp) {
  if (!stream || !bmp) return 2;
  if (type == 0) {
    if (uint32_t r = MdGetImgFileFormat(cm, stream, &type)) return r;
  }
  if (MdUtils_bSupportedFileFormat(static_cast<int32_t>(type))) {
    return MdBitmapLoad(cm, stream, type, bmp);
  }
  if (type != MD_FILE_SVG && type != MD_FILE_SWF) return 2;
  MIDEC_HANDLE* dec = nullptr;
  bool ownsPlanes = false;
  uint32_t r = MIDec_Create(cm, stream, type, &dec);
  if (r == 0) r = SetUpOutput(dec, bmp, &ownsPlanes);
  uint32_t line = 0, count = static_cast<uint32_t>(bmp->height);
  if (r == 0) r = MIDec_Scanlines(dec, bmp->plane, bmp->pitch, &line, &count);
  if (r != 0 && ownsPlanes) MdBitmapFree(bmp);
  MIDec_Destroy(dec);
  return FilterResult(r, kLoadReturn);
}

uint32_t MdUtilsLoad2(KMCM_MANAGER* cm, const char* path, uint32_t type, MBITMAP* bmp) {
  if (!path || !bmp) return 2;
  return LoadFromPath(path,
                      [&](MSTREAM_HANDLE stream) { return MdUtilsLoad(cm, stream, type, bmp); });
}

uint32_t MdUtilsLoadWithCallBack(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t type,
                                 MBITMAP* bmp, MD_LOAD_CALLBACK callback, uint32_t user) {
  if (!cm || !stream || !bmp || bmp->colorId == 0) return 2;
  if (type == 0) {
    if (uint32_t r = MdGetImgFileFormat(cm, stream, &type)) return r;
  }
  if (!MdUtils_bSupportedFileFormat(static_cast<int32_t>(type)) && type != MD_FILE_SVG &&
      type != MD_FILE_SWF) {
    return 2;
  }
  const uint32_t family = MCOLOR_FAMILY(bmp->colorId);
  if (type != MD_FILE_JPEG && (family == MCOLOR_FAMILY_YUV || family == MCOLOR_FAMILY_SEMIPLANAR)) {
    return 3;
  }
  CallbackReport report{callback, user, false};
  uint32_t r = 0;
  if (type != MD_FILE_JPEG && type != MD_FILE_SVG && type != MD_FILE_SWF) {
    // Other formats decode as the load pipeline does; BMP reports its rows by 32, a GIF frame
    // decoded through the row buffer every row.
    RowProgress progress{ReportRows, &report, 32, 0};
    if (type == MD_FILE_GIF) progress.chunk = 1, progress.rowBufferOnly = true;
    const bool reported = callback && (type == MD_FILE_BMP || type == MD_FILE_GIF);
    r = LoadThroughSession(cm, stream, type, bmp, false, 0, reported ? &progress : nullptr);
  } else {
    r = LoadInChunks(cm, stream, type, bmp, &report);
  }
  return FilterResult(ReportFailure(&report, r), kLoadReturn);
}

uint32_t MdUtilsLoad2WithCallBack(KMCM_MANAGER* cm, const char* path, uint32_t type, MBITMAP* bmp,
                                  MD_LOAD_CALLBACK callback, uint32_t user) {
  if (!path || !bmp) return 2;
  return LoadFromPath(path, [&](MSTREAM_HANDLE stream) {
    return MdUtilsLoadWithCallBack(cm, stream, type, bmp, callback, user);
  });
}

}  // extern "C"
