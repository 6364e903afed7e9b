// The eye locator's engine and its per-face driver: coarse search, fine search and, when
// they place nothing, the proportional placement, on upright faces; a turned face is first
// turned upright into a 300-pixel grey work image and its eyes turned back.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>

#include "engines/base/base_library.h"
#include "engines/eyes/eye_engine.h"
#include "engines/eyes/eye_image.h"
#include "portrix/memory.h"

using portrix::eyes::kWorkSide;

namespace portrix::eyes {
namespace {

// Q15 positions and steps; 64-bit so that no image size can wrap them.
struct Q15Point {
  int64_t x, y;
};

// A sample also reads the pixels to its right and below, so the last usable column is width - 2:
// with width 100, position 98.5 is usable and 99 is not. The shift rounds down, so -0.5 becomes
// column -1 and fails.
bool Usable(int64_t x, int64_t y, int32_t width, int32_t height) {
  const int64_t c = x >> 15, r = y >> 15;
  return c >= 0 && c <= width - 2 && r >= 0 && r <= height - 2;
}

// Steps from column 0, which the caller has already tested, and returns the first usable column
// from 1 to n. When there is none it returns n + 1, which lies past the row's end.
int32_t FindStart(int64_t x, int64_t y, int64_t dx, int64_t dy, int32_t n, int32_t width,
                  int32_t height) {
  if (n < 1) return 1;
  for (int32_t k = 1; k <= n; ++k) {
    x += dx, y -= dy;
    if (Usable(x, y, width, height)) return k;
  }
  return n + 1;
}

// The counterpart from the right: x and y belong to column ww - 1, already tested by the caller,
// so the walk begins at ww - 2. If no column down to first is usable the result is below first,
// which makes the run empty.
int32_t FindEnd(int64_t x, int64_t y, int64_t dx, int64_t dy, int32_t first, int32_t ww,
                int32_t width, int32_t height) {
  int32_t k = ww - 2;
  if (k < first) return k;
  while (k >= first) {
    x -= dx, y += dy;
    if (Usable(x, y, width, height)) return k;
    --k;
  }
  return first - 1;
}

// Grey value of pixel (c, r) for the turned-image sampler.
template <uint32_t kFormat>
int32_t TurnedGrey(const uint8_t* plane, intptr_t pitch, int64_t c, int64_t r) {
  const uint8_t* row = plane + r * pitch;
  if constexpr (kFormat == FD_FMT_BGR24 || kFormat == FD_FMT_RGB24) {
    const uint8_t* p = row + 3 * c;
    const int32_t red = kFormat == FD_FMT_BGR24 ? p[2] : p[0];
    const int32_t blue = kFormat == FD_FMT_BGR24 ? p[0] : p[2];
    // The weights add up to 32768, so white stays 255.
    return (6969 * red + 23434 * p[1] + 2365 * blue) >> 15;
  } else if constexpr (kFormat == FD_FMT_YUYV) {
    return row[2 * c];
  } else {
    return row[c];
  }
}

// Writes only columns first[j] to last[j] of each row and leaves the others as they were.
// Positions are not clamped here, so the runs must hold only columns that Usable accepts.
template <uint32_t kFormat>
void FillTurned(const uint8_t* plane, intptr_t pitch, uint8_t* dst, int32_t dstStep, int32_t rows,
                const int32_t* first, const int32_t* last, int64_t cf, int64_t sf, int64_t x0,
                int64_t y0) {
  for (int32_t j = 0; j < rows; ++j) {
    uint8_t* out = dst + intptr_t(j) * dstStep;
    // Work pixel (i, j) lies at x0 + i cf + j sf, y0 - i sf + j cf. LocateTurned uses the same
    // formula to bring the eyes back, so the two have to change together.
    int64_t x = x0 + first[j] * cf + j * sf;
    int64_t y = y0 - first[j] * sf + j * cf;
    for (int32_t i = first[j]; i <= last[j]; ++i, x += cf, y -= sf) {
      const int64_t c = x >> 15, r = y >> 15;
      const int32_t fx = int32_t(x & 0x7FFF), fy = int32_t(y & 0x7FFF);
      const int32_t gx = 32768 - fx, gy = 32768 - fy;
      // Each weight is cut off on its own, so the four can add up to slightly less than 32768.
      // With fx and fy both 1 they give 32766, and the rounding below still keeps white at 255.
      const int32_t w00 = (gx * gy) >> 15, w10 = (fx * gy) >> 15;
      const int32_t w01 = (gx * fy) >> 15, w11 = (fx * fy) >> 15;
      const int32_t v = w00 * TurnedGrey<kFormat>(plane, pitch, c, r) +
                        w10 * TurnedGrey<kFormat>(plane, pitch, c + 1, r) +
                        w01 * TurnedGrey<kFormat>(plane, pitch, c, r + 1) +
                        w11 * TurnedGrey<kFormat>(plane, pitch, c + 1, r + 1);
      out[i] = uint8_t((v + 16384) >> 15);
    }
  }
}

int32_t FillTurnedImage(const uint8_t* plane, int32_t pitch, uint32_t format, uint8_t* dst,
                        int32_t dstStep, int32_t rows, const int32_t* first, const int32_t* last,
                        int64_t cf, int64_t sf, int64_t x0, int64_t y0) {
  if (!TurnReads(format)) return kUnsupported;
  if (rows < 1) return 0;
  switch (format) {
    case FD_FMT_BGR24:
      FillTurned<FD_FMT_BGR24>(plane, pitch, dst, dstStep, rows, first, last, cf, sf, x0, y0);
      break;
    case FD_FMT_RGB24:
      FillTurned<FD_FMT_RGB24>(plane, pitch, dst, dstStep, rows, first, last, cf, sf, x0, y0);
      break;
    case FD_FMT_YUYV:
      FillTurned<FD_FMT_YUYV>(plane, pitch, dst, dstStep, rows, first, last, cf, sf, x0, y0);
      break;
    // Covers I420 and NV12 besides grey. These are the formats TurnReads lets through that have no
    // case above, and plane 0 of each holds one byte per pixel.
    default:
      FillTurned<FD_FMT_GREY>(plane, pitch, dst, dstStep, rows, first, last, cf, sf, x0, y0);
      break;
  }
  return 0;
}

// Coarse, fine and, when they place nothing, the fallback, on one upright face.
ENGINE_RESULT LocateUpright(MMEM_HANDLE memory, ELEngine* engine, const FDOffscreen& image,
                            int32_t* rect, int32_t* orientation, ELEyeList* inner,
                            ELCallback callback, void* userData) {
  // Tested first because the coarse search does not look at the cropper's status.
  if (!CropReads(image.format)) return kUnsupported;
  ELFaceList face{rect, orientation, 1};
  // This points inner at the coarse engine's own arrays. The fine search and the fallback continue
  // from there, and the next face overwrites them.
  ENGINE_RESULT r = LocateCoarse(memory, engine->coarse, &image, &face, inner);
  if (r != FD_OK) return r;
  r = LocateFine(memory, engine->fine, &image, &face, inner, callback, userData);
  if (r != FD_OK) return r;
  // The fallback runs only when both searches succeeded without placing the eyes. It is given the
  // upright code because both callers pass an upright face.
  if (inner->found == 0)
    r = PlaceFallback(image, rect[0], rect[1], rect[2], rect[3], FACE_ORIENT_0, inner, memory);
  return r;
}

// Angles in radians, indexed by orientation code. The codes are not in order of angle: 3 is 270
// degrees and 4 is 180. Entry 0 is not used, since FaceIsValid refuses code 0.
constexpr float kTurn[13] = {0.0f,
                             0.0f,
                             float(std::numbers::pi / 2),
                             float(3 * std::numbers::pi / 2),
                             float(std::numbers::pi),
                             float(std::numbers::pi / 6),
                             float(std::numbers::pi / 3),
                             float(2 * std::numbers::pi / 3),
                             float(5 * std::numbers::pi / 6),
                             float(7 * std::numbers::pi / 6),
                             float(4 * std::numbers::pi / 3),
                             float(5 * std::numbers::pi / 3),
                             float(11 * std::numbers::pi / 6)};

ENGINE_RESULT LocateTurned(MMEM_HANDLE memory, ELEngine* engine, const FDOffscreen& image,
                           const int32_t* rect, int32_t orientation, ELEyeList* inner,
                           ELCallback callback, void* userData) {
  if (!TurnReads(image.format)) return kUnsupported;
  const int32_t l = rect[0], t = rect[1], r = rect[2], b = rect[3];
  // The corners are inclusive, so 150 to 249 is 100 pixels.
  const int32_t W = r - l + 1, H = b - t + 1;
  const float theta = kTurn[orientation];
  const double c = std::cos(double(theta)), s = std::sin(double(theta));
  const int32_t cx = (l + r) / 2, cy = (t + b) / 2;
  auto clampX = [&](double v) {
    const int32_t i = int32_t(v + 0.5);
    return i < 0 ? 0 : (i >= image.width ? image.width - 1 : i);
  };
  auto clampY = [&](double v) {
    const int32_t i = int32_t(v + 0.5);
    return i < 0 ? 0 : (i >= image.height ? image.height - 1 : i);
  };
  // (ax, ay) and (bx, by) are the upright face's top left and top right corners in the image. For
  // a face from 150 to 249 both ways at 90 degrees they are (149, 249) and (149, 149), so its top
  // edge runs up the image. Corners outside the image are pulled onto its border.
  const int32_t ax = clampX(cx - 0.5 * W * c - 0.5 * H * s);
  const int32_t ay = clampY(cy + 0.5 * W * s - 0.5 * H * c);
  const int32_t bx = clampX(cx + 0.5 * W * c - 0.5 * H * s);
  const int32_t by = clampY(cy - 0.5 * W * s - 0.5 * H * c);

  const int32_t side = W > H ? W : H;
  // A face thinner than 2 in 300 still gets a work image of two columns or rows, so that it is
  // searched as the same face upright is.
  const int32_t ww = std::max(int32_t(int64_t{W} * kWorkSide / side), 2);
  const int32_t wh = std::max(int32_t(int64_t{H} * kWorkSide / side), 2);
  // Rows are padded to a multiple of 4, so a width of 150 gives a step of 152. Neither side
  // exceeds 300, itself a multiple of 4, so the image fits in workPixels.
  const int32_t step = (ww + 3) & ~3;
  ImageHeader& work = engine->workHeader;
  work.width = ww;
  work.height = wh;
  work.step = step;

  auto* first = static_cast<int32_t*>(base::Alloc(uint32_t(wh) * 4u, memory));
  // last is only requested once first is there, so one test covers both failures.
  auto* last = first ? static_cast<int32_t*>(base::Alloc(uint32_t(wh) * 4u, memory)) : nullptr;
  if (!last) {
    base::Free(reinterpret_cast<void**>(&first), memory);
    return FD_ERR_NO_MEMORY;
  }
  const float cf = float(c), sf = float(s);
  const int32_t c15 = int32_t(32768 * cf), s15 = int32_t(32768 * sf);
  // Image pixels per work pixel: the length of the top edge along the face's own x direction,
  // divided by ww. The 100 pixel face above gives 100 / 300, and at 90 degrees Cf = 0 and Sf =
  // 10922. A corner pulled in by the clamp changes this scale.
  const float k = float((double(c15) * (bx - ax) - double(s15) * (by - ay)) / (ww * 32768.0));
  const int64_t Cf = int64_t(32768 * (cf * k)), Sf = int64_t(32768 * (sf * k));
  const int64_t X0 = int64_t(32768) * ax, Y0 = int64_t(32768) * ay;
  for (int32_t j = 0; j < wh; ++j) {
    const int64_t lx = X0 + j * Sf, ly = Y0 + j * Cf;
    const int64_t rx = lx + (ww - 1) * Cf, ry = ly - (ww - 1) * Sf;
    // The usable positions form a rectangle and a work row is a straight line through it, so
    // testing the two ends of the run is enough for all columns between. A row that misses the
    // image gets first = ww and last = ww - 2, which is empty.
    first[j] = Usable(lx, ly, image.width, image.height)
                   ? 0
                   : FindStart(lx, ly, Cf, Sf, ww - 1, image.width, image.height);
    last[j] = Usable(rx, ry, image.width, image.height)
                  ? ww - 1
                  : FindEnd(rx, ry, Cf, Sf, first[j], ww, image.width, image.height);
  }
  // Whatever falls outside the image stays white. The clear is also needed because the buffer
  // still holds the previous turned face.
  MMemSet(engine->workPixels, 255, MUInt32(wh * step));
  const int32_t fill = FillTurnedImage(image.plane[0], image.pitch[0], image.format,
                                       engine->workPixels, step, wh, first, last, Cf, Sf, X0, Y0);
  base::Free(reinterpret_cast<void**>(&last), memory);
  base::Free(reinterpret_cast<void**>(&first), memory);
  if (fill != 0) return fill;

  FDOffscreen upright{};
  upright.format = FD_FMT_GREY;
  upright.width = ww;
  upright.height = wh;
  upright.plane[0] = engine->workPixels;
  upright.pitch[0] = step;
  // The face fills the whole work image. The minimum of two columns and rows keeps left below
  // right and top below bottom, as FaceIsValid demands.
  int32_t face[4] = {0, 0, ww - 1, wh - 1};
  int32_t up = FACE_ORIENT_0;
  const ENGINE_RESULT result =
      LocateUpright(memory, engine, upright, face, &up, inner, callback, userData);
  if (result != FD_OK) return result;
  ELEyeResult& eyes = inner->results[0];
  for (int32_t* eye : {eyes.first, eyes.second}) {
    // Only the centre is turned back, and the box stays parallel to the image axes around it. In
    // the 90 degree example the work centre (150, 150) lands on (198, 199), and an eye 60 wide
    // becomes 60 * 100 / 300 = 20.
    const int64_t u = eye[0] + (eye[2] >> 1), v = eye[1] + (eye[3] >> 1);
    const int32_t w2 = eye[2] * side / kWorkSide, h2 = eye[3] * side / kWorkSide;
    const int32_t X = int32_t((u * Cf + v * Sf + X0) >> 15);
    const int32_t Y = int32_t((v * Cf - u * Sf + Y0) >> 15);
    eye[0] = X - (w2 >> 1);
    eye[1] = Y - (h2 >> 1);
    eye[2] = w2;
    eye[3] = h2;
  }
  return FD_OK;
}

bool ArgumentsValid(const ELEngine* engine, const FDOffscreen* image, const ELFaceList* faces,
                    const ELEyeList* eyes) {
  if (!engine || !image || !faces || !eyes || image->width < 1 || image->height < 1 ||
      image->format == 0 || !image->plane[0] || image->pitch[0] < 1 || faces->count < 1 ||
      faces->count > KVEL_MAX_FACES || !faces->rects || !faces->orientations)
    return false;
  // All faces are checked before any search, so one bad face fails the call with eyes untouched.
  for (int32_t i = 0; i < faces->count; ++i) {
    if (!FaceIsValid(*image, *faces, i)) return false;
  }
  return true;
}

// Also called on an engine that is only partly built. The sub-engines go first, because their
// pointers are stored in the block freed last.
void ReleaseEngine(MMEM_HANDLE memory, ELEngine* engine) {
  ReleaseCoarse(memory, engine->coarse);
  ReleaseFine(memory, engine->fine);
  base::Free(reinterpret_cast<void**>(&engine), memory);
}

}  // namespace
}  // namespace portrix::eyes

using namespace portrix;
using namespace portrix::eyes;

extern "C" {

const ELVersion EL16_3000_8_RELEASE_FR_KVEL_Version = {
    1, 6, 3000, 10, "1.6.3000.10", "05/25/2012", "Eye centre locator"};

PORTRIX_API const ELVersion* Kelvor_Eye_Center_Location_GetVersion(void) {
  return &EL16_3000_8_RELEASE_FR_KVEL_Version;
}

PORTRIX_API ENGINE_RESULT KVEL_InitialEngine(MMEM_HANDLE memory, ELEngine** out) {
  if (!out) return FD_ERR_INVALID_PARAM;
  // A trial allocation, returned at once: creation fails here when the memory handle cannot supply
  // this many bytes.
  void* probe = MMemAlloc(memory, KVEL_ENGINE_PROBE_BYTES);
  if (!probe) return FD_ERR_NO_MEMORY;
  MMemFree(memory, probe);
  auto* engine = static_cast<ELEngine*>(base::Alloc(sizeof(ELEngine), memory));
  if (!engine) return FD_ERR_NO_MEMORY;
  // The zeroes matter for the failure path: InitCoarse sets its pointer only on success, so
  // ReleaseEngine finds null for a part that was not made.
  MMemSet(engine, 0, sizeof(ELEngine));
  engine->work = &engine->workHeader;
  // The pixels lie inside the engine block and need no release of their own. LocateTurned rewrites
  // width, height and step for each face.
  engine->workHeader = {28, kWorkSide, kWorkSide, 8, 1, kWorkSide, engine->workPixels};
  engine->output = &engine->outputBlock;
  engine->outputBlock = {engine->results, engine->flags, 0, 0};
  ENGINE_RESULT r = InitCoarse(memory, &engine->coarse);
  if (r == FD_OK) r = InitFine(memory, &engine->fine);
  if (r != FD_OK) {
    ReleaseEngine(memory, engine);
    return r;
  }
  *out = engine;
  return FD_OK;
}

PORTRIX_API ENGINE_RESULT KVEL_UnInitialEngine(MMEM_HANDLE memory, ELEngine* engine) {
  if (!engine) return FD_ERR_INVALID_PARAM;
  ReleaseEngine(memory, engine);
  return FD_OK;
}

PORTRIX_API ENGINE_RESULT KVEL_EyeCenterLocation(MMEM_HANDLE memory, ELEngine* engine,
                                                 FDOffscreen* image, ELFaceList* faces,
                                                 ELEyeList* eyes, ELCallback callback,
                                                 void* userData) {
  if (!ArgumentsValid(engine, image, faces, eyes)) return FD_ERR_INVALID_PARAM;
  // The caller's list will point at these arrays, so results of an earlier call are lost here and
  // must be copied beforehand if still needed.
  MMemSet(engine->flags, 0, sizeof(engine->flags));
  MMemSet(engine->results, 0, sizeof(engine->results));
  *eyes = {engine->results, engine->flags, faces->count, 0};
  for (int32_t i = 0; i < faces->count; ++i) {
    // The search functions take pointers they could write through, so they get copies and the
    // caller's list stays as it is.
    int32_t rect[4] = {faces->rects[4 * i], faces->rects[4 * i + 1], faces->rects[4 * i + 2],
                       faces->rects[4 * i + 3]};
    int32_t orientation = faces->orientations[i];
    ELEyeResult none{};
    int32_t noFlag = 0;
    ELEyeList inner{&none, &noFlag, 1, 0};
    const ENGINE_RESULT r =
        orientation == FACE_ORIENT_0
            ? LocateUpright(memory, engine, *image, rect, &orientation, &inner, callback, userData)
            : LocateTurned(memory, engine, *image, rect, orientation, &inner, callback, userData);
    // An error ends the call. Faces already done keep their results, while count still gives the
    // full number asked for.
    if (r != FD_OK) return r;
    eyes->found += inner.found;
    // inner may point at the coarse engine's arrays by now, so its values have to be copied before
    // the next face reuses them.
    eyes->flags[i] = inner.flags[0];
    eyes->results[i] = inner.results[0];
  }
  // The engine's own list already points at the same arrays, so only the counts need bringing up
  // to date.
  engine->outputBlock.count = eyes->count;
  engine->outputBlock.found = eyes->found;
  return FD_OK;
}

// The 32-bit arguments are widened on the call, so the stepping inside cannot wrap.
PORTRIX_API int32_t KVML_FindStartX(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t n,
                                    int32_t width, int32_t height) {
  return FindStart(x, y, dx, dy, n, width, height);
}

PORTRIX_API int32_t KVML_FindEndX(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t first,
                                  int32_t ww, int32_t width, int32_t height) {
  return FindEnd(x, y, dx, dy, first, ww, width, height);
}

// Takes height before width, and the sampling uses neither. The caller's runs alone must keep each
// sample and its right and lower neighbours inside the plane, as FindStart and FindEnd do for
// LocateTurned.
PORTRIX_API ENGINE_RESULT KVEL_CvtSetDstImg(const uint8_t* plane, int32_t pitch, int32_t height,
                                            int32_t width, uint32_t format, uint8_t* dst,
                                            int32_t dstStep, int32_t rows, const int32_t* first,
                                            const int32_t* last, int32_t cf, int32_t sf, int32_t x0,
                                            int32_t y0) {
  return FillTurnedImage(plane, pitch, format, dst, dstStep, rows, first, last, cf, sf, x0, y0);
}

}  // extern "C"
