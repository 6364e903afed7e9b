// The glasses detector's engine and its detection pass: three eye bands at eye distances
// 15, 13 and 17, nine windows each; the third passing window that agrees with two earlier
// ones means glasses.
#include "portrix/glasses_detector.h"

#include <cmath>

#include "engines/base/base_library.h"
#include "engines/base/integral_image.h"
#include "engines/base/table_sqrt.h"
#include "engines/glasses/eye_band.h"
#include "engines/glasses/glasses_cascade.h"
#include "engines/glasses/glasses_engine.h"
#include "engines/glasses/model_table.h"
#include "portrix/memory.h"

namespace portrix::glasses {
namespace {

// Decides from two eye boxes whether an image shows glasses and, if so, reports one rectangle
// around the eyes. Init allocates the settings, the tracker and the rectangle buffer and loads the
// cascade. Detection checks the eye centres, clears what the call before left, and runs Search,
// which leaves its finding in the tracker's slot for Output to copy to the result. The band levels
// and integrals lie in the settings and are overwritten in every pass, so one engine can't serve
// two detections at the same time.
constexpr int32_t kDistances[3] = {15, 13, 17};
constexpr int32_t kStride = kBandWidth + 1;  // entries per integral row
constexpr int32_t kStabilityDefault = 716;   // Q10

// A passing window in band coordinates, whichever of the three passes found it; size is the
// window's width and stands for its height too.
struct Hit {
  int32_t x, y, size;
};

struct Span {
  int32_t first, end;  // window origins first .. end - 1
};

// The window origins searched along one side of the band: about the band's middle, within
// the window's half side.
constexpr Span Origins(int32_t band, int32_t window) {
  // For a band of 32 and a window of 29, a = 16 - 28 + 1 = -11 is raised to 0 and b = 44 is cut to
  // 32 - 29 = 3, so origins 0, 1 and 2 are searched.
  const int32_t a = (band >> 1) - 2 * (window >> 1) + 1, b = (band >> 1) + 2 * (window >> 1);
  return {a > 0 ? a : 0, b < band - window ? b : band - window};
}

// The most origins along one side, over every window side a table may have.
constexpr int32_t MostOrigins(int32_t band) {
  // Worked out at compile time to size the hit array: at most 15 origins along 32 (side 8 gives 9
  // to 23) and 9 along 19 (side 6 gives 4 to 12), so kMaxHits is 3 * 15 * 9 = 405.
  int32_t most = 0;
  for (int32_t window = kMinWindowSide; window <= band; ++window) {
    const Span s = Origins(band, window);
    most = s.end - s.first > most ? s.end - s.first : most;
  }
  return most;
}

// Every window of the three passes can be a hit (27 for the 29 x 16 window of the model).
constexpr int32_t kMaxHits = 3 * MostOrigins(kBandWidth) * MostOrigins(kBandHeight);

// Forgets the finding but keeps the stability setting and the histograms.
void ResetSlots(GDTracker& tracker) {
  tracker.slot = GDSlot{};
  tracker.modelInUse = 0;
  tracker.active = 0;
}

// Callers keep the present run mode when this gives -1. Search runs in run mode 1 alone.
int32_t RunModeOf(int32_t mode) { return mode < 4 ? 1 : mode == 4 ? 2 : mode == 5 ? 3 : -1; }

// Whether two hits mark the same spectacles: centres within a quarter of the larger size,
// and sizes less than 1.5 apart.
bool Agree(const Hit& n, const Hit& e) {
  // Search gives its hits one common size, so the size test holds there. At size 29 centres may
  // lie 29 >> 2 = 7 apart; the model's origins differ by 2 at most, so its hits all agree and the
  // third one decides.
  const int32_t big = n.size >= e.size ? n.size : e.size;
  const int32_t small = n.size >= e.size ? e.size : n.size;
  const int32_t dx = (n.x + n.size / 2) - (e.x + e.size / 2);
  const int32_t dy = (n.y + n.size / 2) - (e.y + e.size / 2);
  return (dx < 0 ? -dx : dx) <= big >> 2 && (dy < 0 ? -dy : dy) <= big >> 2 &&
         big < (small * 3) >> 1;
}

}  // namespace
}  // namespace portrix::glasses

namespace portrix::glasses {
namespace {

// The window search of one pass: 0 whether or not glasses were found, or the band's 3 or 4.
int32_t Search(MMEM_HANDLE memory, GDEngine* engine, const FDOffscreen& image,
               const int32_t* eyes) {
  GDSettings& s = *engine->settings;
  GDTracker& t = *engine->tracker;
  t.slot.state = 0;
  const SparseCascade* cascade = engine->cascade;
  if (!cascade) return 0;
  // Boxes are x, y, width, height. The caller has checked in 64 bits that both centres lie inside
  // the image, so these 32-bit sums can't overflow.
  const int32_t c1x = eyes[0] + (eyes[2] >> 1), c1y = eyes[1] + (eyes[3] >> 1);
  const int32_t c2x = eyes[4] + (eyes[6] >> 1), c2y = eyes[5] + (eyes[7] >> 1);
  const int64_t ddx = int64_t(c2x) - c1x, ddy = int64_t(c2y) - c1y;
  const float d = float(std::sqrt(double(ddx * ddx + ddy * ddy)));
  const int32_t mx = int32_t((int64_t(c1x) + c2x) >> 1), my = int32_t((int64_t(c1y) + c2y) >> 1);
  const int32_t w = cascade->windowWidth, h = cascade->windowHeight;
  const Span across = Origins(kBandWidth, w), down = Origins(kBandHeight, h);
  Hit hits[kMaxHits];
  int32_t hitCount = 0;
  // hitCount runs on through the three passes, so a hit at one distance can be confirmed by hits
  // at another.
  for (int32_t distance : kDistances) {
    const int32_t cut = CutEyeBand(memory, image, s.levels, kBandWidth, kBandWidth, kBandHeight,
                                   c1x, c1y, c2x, c2y, distance);
    if (cut != 0) return cut;
    // The order matters: the integral is taken from level 0, and the three box-mean levels are
    // then built from that integral.
    SmallIntegral(s.levels, kBandWidth, kBandWidth, kBandHeight, s.sum, kStride, s.squareSum,
                  kStride);
    for (int32_t level = 1; level <= 3; ++level)
      BoxMeanLevel(s.levels + level * kLevelBytes, kBandWidth, s.sum, kStride, kBandWidth,
                   kBandHeight, level);
    for (int32_t y = down.first; y < down.end; ++y) {
      for (int32_t x = across.first; x < across.end; ++x) {
        int32_t confidence = 0;
        // The confidence isn't used. Rejection is -k, so the test is <= 0 to cover a k of 0 as
        // well.
        if (RunGlassesCascade(*cascade, s.levels, s.sum, s.squareSum, kStride, x, y, &confidence) <=
            0)
          continue;
        const Hit hit{x, y, w};
        int32_t agreeing = 0;
        // Counted before the hit is stored, or it would agree with itself.
        for (int32_t e = hitCount - 1; e >= 0; --e) agreeing += Agree(hit, hits[e]) ? 1 : 0;
        hits[hitCount++] = hit;
        if (agreeing < 2) continue;
        // The rectangle comes from the eyes, not from the hits. With the eyes 100 apart about
        // (200, 150), left is 100, top 105, width 200 and height 110, which gives the inclusive
        // corners (100, 105) and (299, 214).
        const int32_t left = int32_t(float(mx) - d);
        const int32_t top = int32_t(double(my) - 0.45 * double(d));
        const int32_t width = int32_t(d + d);
        const int32_t height = int32_t(double(d) * 1.1);
        int32_t* r = t.slot.rect;
        r[0] = left < 0 ? 0 : left;
        r[1] = top < 0 ? 0 : top;
        // Taken from the unclipped left, so clipping at the image's left edge doesn't push the
        // right edge outwards.
        r[2] = left + width - 1 >= image.width ? image.width - 1 : left + width - 1;
        r[3] = top + height - 1 >= image.height ? image.height - 1 : top + height - 1;
        t.slot.state = 1;
        t.slot.hits = 1;
        t.slot.valid = 1;
        t.active = 1;
        return 0;
      }
    }
  }
  return 0;
}

// Turns the slot into the caller's result; without an active finding the count is 0 and the old
// rectangle values stay in the buffer.
void Output(GDSettings& s, GDTracker& t, GDResult* result) {
  int32_t count = 0;
  if (t.active > 0) {
    if (t.slot.state == 1) t.slot.state = 2;
    if (t.slot.hits > 0 && t.slot.valid) {
      for (int i = 0; i < 4; ++i) result->rects[i] = t.slot.rect[i];
      count = 1;
    }
  }
  result->count = count < s.outLimit ? count : s.outLimit;
  result->mode = s.modeOverride != -1 ? s.modeOverride : s.runMode;
}

// The parts go before the engine, since they are reached through it. The pointer is a copy, so the
// caller must clear its own.
void Release(MMEM_HANDLE memory, GDEngine* engine) {
  FreeGlassesCascade(&engine->cascade, memory);
  base::Free(reinterpret_cast<void**>(&engine->settings), memory);
  base::Free(reinterpret_cast<void**>(&engine->tracker), memory);
  base::Free(reinterpret_cast<void**>(&engine), memory);
}

}  // namespace
}  // namespace portrix::glasses

using namespace portrix;
using namespace portrix::glasses;

extern "C" {

PORTRIX_API ENGINE_RESULT KVGD_InitGlassDetectionEngine(MMEM_HANDLE memory, GDResult* result,
                                                        GDEngine** out) {
  if (!result || !out) return FD_ERR_INVALID_PARAM;
  auto* engine = static_cast<GDEngine*>(base::Alloc(sizeof(GDEngine), memory));
  if (!engine) return FD_ERR_NO_MEMORY;
  *engine = {};
  engine->settings = static_cast<GDSettings*>(base::Alloc(sizeof(GDSettings), memory));
  engine->tracker = static_cast<GDTracker*>(base::Alloc(sizeof(GDTracker), memory));
  // Room for one rectangle of four 32-bit values. It goes to the result, not the engine, so each
  // failure path below frees it separately from Release.
  auto* rects = static_cast<int32_t*>(base::Alloc(16, memory));
  if (!engine->settings || !engine->tracker || !rects) {
    base::Free(reinterpret_cast<void**>(&rects), memory);
    Release(memory, engine);
    return FD_ERR_NO_MEMORY;
  }
  const ModelBytes table = GlassesTable();
  // An untrained model is empty: the engine then never reports glasses.
  if (table.size != 0) {
    // The cascade points into the table, which must therefore outlive the engine.
    engine->cascade = LoadGlassesCascade(table.data, table.size, memory);
    if (!engine->cascade) {
      base::Free(reinterpret_cast<void**>(&rects), memory);
      Release(memory, engine);
      return FD_ERR_MODEL;
    }
  }
  MMemSet(engine->settings, 0, sizeof(GDSettings));
  MMemSet(engine->tracker, 0, sizeof(GDTracker));
  GDSettings& s = *engine->settings;
  // The three headers point into tinyPixels of this same record: Y takes 32 * 19 = 608 bytes, U
  // starts at 608 and V at 768. A settings record copied elsewhere would still point at the old
  // pixels.
  s.tinyY = {28, 32, 19, 8, 1, 32, s.tinyPixels};
  s.tinyU = {28, 16, 10, 8, 1, 16, s.tinyPixels + 32 * 19};
  s.tinyV = {28, 16, 10, 8, 1, 16, s.tinyPixels + 32 * 19 + 16 * 10};
  s.enabled = 1;
  s.mode = 1;
  s.runMode = 1;
  s.slots = 1;
  s.modeOverride = -1;
  s.outLimit = 1;
  s.trackFrame = 2;
  // Kept so that switching the engine off can zero the count; the result must stay valid until
  // then.
  s.result = result;
  engine->tracker->stability = kStabilityDefault;
  MMemSet(rects, 0, 16);
  result->rects = rects;
  result->count = 0;
  *out = engine;
  return FD_OK;
}

PORTRIX_API ENGINE_RESULT KVGD_GlassDetection(MMEM_HANDLE memory, GDEngine* engine,
                                              FDOffscreen* image, GDResult* result,
                                              const ELEyeResult* eyes) {
  if (!engine || !image || !result || !eyes || !result->rects || !image->plane[0])
    return FD_ERR_INVALID_PARAM;
  result->count = 0;
  const int32_t* e = eyes->first;
  const int32_t* f = eyes->second;
  // Centres of boxes that reach beyond 32 bits lie outside any image.
  const int64_t c[4] = {int64_t(e[0]) + (e[2] >> 1), int64_t(e[1]) + (e[3] >> 1),
                        int64_t(f[0]) + (f[2] >> 1), int64_t(f[1]) + (f[3] >> 1)};
  // Steps over the two centres as x, y pairs.
  for (int i = 0; i < 4; i += 2) {
    if (c[i] < 0 || c[i] >= image->width || c[i + 1] < 0 || c[i + 1] >= image->height)
      return FD_ERR_INVALID_PARAM;
  }
  // Coincident eyes give no eye line to align the band on.
  if (c[0] == c[2] && c[1] == c[3]) return FD_ERR_INVALID_PARAM;
  GDSettings& s = *engine->settings;
  GDTracker& t = *engine->tracker;
  s.frameKind = 0;
  // With a frame number of 0, an active finding also makes the run mode follow the configured mode
  // again.
  if (s.trackFrame == 0 && t.active != 0) {
    ResetSlots(t);
    const int32_t run = RunModeOf(s.mode);
    if (run > 0) s.runMode = run;
  }
  if (s.enabled == 0) return FD_OK;
  // Each image is judged afresh: a finding never carries over to the next call.
  if (t.active != 0) ResetSlots(t);
  int32_t words[8];
  for (int i = 0; i < 4; ++i) words[i] = e[i], words[4 + i] = f[i];
  // Any other run mode reports no glasses. When the band can't be cut, Output is skipped and the
  // count stays at the 0 set on entry, still with FD_OK.
  const int32_t found = s.runMode == 1 ? Search(memory, engine, *image, words) : 0;
  if (found == 0) Output(s, t, result);
  return FD_OK;
}

PORTRIX_API ENGINE_RESULT KVGD_UninitialFaceEngine(MMEM_HANDLE memory, GDEngine** slot,
                                                   GDResult* result) {
  if (slot && *slot) {
    Release(memory, *slot);
    *slot = nullptr;
  }
  // Init handed this buffer to the result, so it is freed here even when there is no engine; the
  // result record itself stays the caller's.
  if (result && result->rects) base::Free(reinterpret_cast<void**>(&result->rects), memory);
  return FD_OK;
}

PORTRIX_API ENGINE_RESULT KVGD_EnableFaceTracking(GDEngine* engine, int32_t on) {
  if (!engine) return FD_ERR_INVALID_PARAM;
  GDSettings& s = *engine->settings;
  if (s.enabled == on) return FD_OK;
  s.enabled = on;
  // Switching off drops the finding and clears the stored result's count; switching on only sets
  // the flag.
  if (on == 0) {
    const int32_t run = RunModeOf(s.mode);
    if (run > 0) s.runMode = run;
    if (engine->tracker->active != 0) ResetSlots(*engine->tracker);
    if (s.result) s.result->count = 0;
  }
  return FD_OK;
}

PORTRIX_API ENGINE_RESULT KVGD_SetFaceOutPriority(GDEngine* engine, int32_t priority) {
  if (!engine) return FD_ERR_INVALID_PARAM;
  // The unsigned cast turns negative values into large ones, so one comparison sends both -1 and 4
  // to 0.
  engine->settings->priority = uint32_t(priority) <= 3u ? priority : 0;
  return FD_OK;
}

PORTRIX_API ENGINE_RESULT KVGD_SetFaceOutNumber(GDEngine* engine, int32_t count) {
  if (!engine) return FD_ERR_INVALID_PARAM;
  GDSettings& s = *engine->settings;
  // Init sets slots to 1, so whatever count is asked for, the limit becomes 1.
  s.outLimit = count >= 1 ? (count < s.slots ? count : s.slots) : s.slots;
  return FD_OK;
}

PORTRIX_API ENGINE_RESULT KVGD_SetTrackingFrameNumber(GDEngine* engine, int32_t frames) {
  if (!engine) return FD_ERR_INVALID_PARAM;
  // A negative number is ignored, yet the call still succeeds.
  if (frames >= 0) engine->settings->trackFrame = frames;
  return FD_OK;
}

PORTRIX_API ENGINE_RESULT KVGD_TuneRectangleStability(GDEngine* engine, int32_t level) {
  if (!engine) return FD_ERR_INVALID_PARAM;
  const int32_t clamped = level < 0 ? 0 : (level > 10 ? 10 : level);
  // Q10, falling by 51 a level: level 0 gives 1024, 6 gives 718, near the default, and 10 gives
  // 514.
  engine->tracker->stability = 1024 - 51 * clamped;
  return FD_OK;
}

PORTRIX_API uint32_t kvgd_kfSqrt64(uint32_t low, uint32_t high) {
  // Widened before the shift, as shifting a 32-bit value by 32 is undefined; high 1 with low 0
  // makes 2^32.
  return ExactSquareRoot(uint64_t(high) << 32 | low);
}

PORTRIX_API ENGINE_RESULT KVGD_kfCvtClr_rotate_resize_crop(MMEM_HANDLE memory,
                                                           const FDOffscreen* source,
                                                           ImageHeader* destination, int32_t x1,
                                                           int32_t y1, int32_t x2, int32_t y2,
                                                           int32_t distance) {
  if (!source || !destination || !destination->data || !source->plane[0] ||
      destination->width < 1 || destination->height < 1)
    return FD_ERR_INVALID_PARAM;
  // The same cut as Search makes, at the destination's own size; its code is returned unchanged.
  return CutEyeBand(memory, *source, destination->data, destination->step, destination->width,
                    destination->height, x1, y1, x2, y2, distance);
}

}  // extern "C"
