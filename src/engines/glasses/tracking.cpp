// Colour models of the tracking component: YUV histograms of a tracked rectangle against
// its surroundings, and the six-segment window tests.
#include "engines/glasses/glasses_engine.h"
#include "portrix/memory.h"

namespace portrix::glasses {
namespace {

// Bin of an 8-bit value: floor((v >> 3) / 3), 0..10.
constexpr int32_t Bin(uint8_t v) { return (v >> 3) / 3; }

// Corners are inclusive, so a box one pixel wide has left equal to right.
struct Box {
  int32_t left, top, right, bottom;
};

// An inverted box counts as 0, so callers can skip boxes that clamping turned inside out.
int64_t Area(const Box& b) {
  return b.right < b.left || b.bottom < b.top
             ? 0
             : int64_t(b.right - b.left + 1) * (b.bottom - b.top + 1);
}

// Edges move inward only, so a box wholly outside the plane comes out inverted: at width 640,
// columns 700..720 become 700..639 and Area gives 0.
Box Clamp(Box b, int32_t width, int32_t height) {
  b.left = b.left < 0 ? 0 : b.left;
  b.top = b.top < 0 ? 0 : b.top;
  b.right = b.right > width - 1 ? width - 1 : b.right;
  b.bottom = b.bottom > height - 1 ? height - 1 : b.bottom;
  return b;
}

// Adds to the counts already in histogram, so several boxes can share one; the caller clears it
// first.
void AddRect(const Box& b, uint32_t* histogram, const ImageHeader& y, const ImageHeader& u,
             const ImageHeader& v) {
  const int32_t r[4] = {b.left, b.top, b.right, b.bottom};
  KVGD_kfGetRectHistogram(r, histogram, &y, &u, &v);
}

}  // namespace
}  // namespace portrix::glasses

using namespace portrix::glasses;

extern "C" {

// The rectangle has inclusive corners and is not clamped here, so the caller must keep it within
// the planes. The index reaches 1210 + 110 + 10 = 1330, so histogram needs 1331 entries.
PORTRIX_API void KVGD_kfGetRectHistogram(const int32_t* rect, uint32_t* histogram,
                                         const ImageHeader* y, const ImageHeader* u,
                                         const ImageHeader* v) {
  if (!rect || !histogram || !y || !u || !v) return;
  for (int32_t row = rect[1]; row <= rect[3]; ++row) {
    const uint8_t* luma = y->data + row * y->step;
    const uint8_t* cu = u->data + (row >> 1) * u->step + (rect[0] >> 1);
    const uint8_t* cv = v->data + (row >> 1) * v->step + (rect[0] >> 1);
    for (int32_t i = 0; i <= rect[2] - rect[0]; ++i) {
      // Y 100, U 128 and V 128 fall in bins 4, 5 and 5, which gives entry 484 + 55 + 5 = 544.
      ++histogram[121 * Bin(luma[rect[0] + i]) + 11 * Bin(cu[i >> 1]) + Bin(cv[i >> 1])];
    }
  }
}

PORTRIX_API void KVGD_kfGetRectHistogram_FineScale(const int32_t* rect, uint32_t* histogram,
                                                   const ImageHeader* frame, int32_t every_row) {
  if (!rect || !histogram || !frame || !frame->data) return;
  // The frame buffer holds Y (height rows of step), then U and V (height / 2 rows of step / 2).
  const uint8_t* u = frame->data + frame->height * frame->step;
  const uint8_t* v = u + (frame->height / 2) * (frame->step / 2);
  // With every_row zero, alternate rows are skipped, so the counts come to about half.
  for (int32_t row = rect[1]; row <= rect[3]; row += every_row ? 1 : 2) {
    const uint8_t* luma = frame->data + row * frame->step;
    const intptr_t chroma = (row >> 1) * (frame->step / 2) + (rect[0] >> 1);
    for (int32_t i = 0; i <= rect[2] - rect[0]; ++i) {
      ++histogram[121 * Bin(luma[rect[0] + i]) + 11 * Bin(u[chroma + (i >> 1)]) +
                  Bin(v[chroma + (i >> 1)])];
    }
  }
}

PORTRIX_API int32_t KVGD_HistogramMaintenance(GDSettings* settings, GDTracker* tracker) {
  if (!settings || !tracker) return 0;
  int32_t noModel = 0;
  // One missing plane is enough to switch all three to the tiny set, so planes of different sizes
  // never mix.
  const bool tiny =
      settings->frameKind == 0 || !settings->frameY || !settings->frameU || !settings->frameV;
  const ImageHeader& y = tiny ? settings->tinyY : *settings->frameY;
  const ImageHeader& u = tiny ? settings->tinyU : *settings->frameU;
  const ImageHeader& v = tiny ? settings->tinyV : *settings->frameV;
  // Scale is Q16: 65536 is 1.0, which leaves the slot's rectangle unchanged on the tiny planes.
  const int32_t scale = tiny ? 65536 : settings->frameScale;
  for (int32_t i = 0; i < tracker->active && i < 1; ++i) {
    GDSlot& slot = tracker->slot;
    // A slot needs hits and validity to gain its first model; once it has one, it is updated until
    // frozen.
    const bool qualifies = (slot.hits > 0 && slot.valid) || slot.model != 0;
    if (!qualifies || (slot.model != 0 && slot.frozen)) continue;
    const bool fresh = slot.model == 0;
    if (fresh) {
      // The tracker holds a single model, so a new slot is turned away while it is taken, and the
      // return value 1 reports this.
      if (tracker->modelInUse) {
        noModel = 1;
        continue;
      }
      tracker->modelInUse = 1;
      slot.model = 1;
      noModel = 0;
    }
    // A frame that is not there, or that the rectangle scales to nothing, has no model.
    if (!y.data || !u.data || !v.data || scale <= 0) continue;
    // Rounds to nearest in 64 bits: at scale 98304 (1.5), 5 becomes 7.5 and then 8.
    auto at = [scale](int32_t c) { return int32_t((int64_t(c) * scale + 32768) >> 16); };
    const Box r{at(slot.rect[0]), at(slot.rect[1]), at(slot.rect[2]), at(slot.rect[3])};
    // Both margins come from the width, also vertically. A width of 80 gives m = 10 and h = 40:
    // the object box loses 10 at the left, top and right and gains 20 below, while the outer box
    // grows by 40 on every side.
    const int32_t m = (r.right - r.left + 1) >> 3, h = (r.right - r.left + 1) >> 1;
    const Box object =
        Clamp({r.left + m, r.top + m, r.right - m, r.bottom + 2 * m}, y.width, y.height);
    const Box inner = Clamp(r, y.width, y.height);
    const Box outer = Clamp({r.left - h, r.top - h, r.right + h, r.bottom + h}, y.width, y.height);
    // AddRect accumulates, so both histograms must start from zero on each update.
    MMemSet(tracker->object, 0, sizeof tracker->object);
    MMemSet(tracker->scratch, 0, sizeof tracker->scratch);
    if (Area(object) > 0) AddRect(object, tracker->object, y, u, v);
    const Box bands[4] = {{outer.left, outer.top, outer.right, inner.top},
                          {outer.left, inner.bottom, outer.right, outer.bottom},
                          {outer.left, inner.top, inner.left, inner.bottom},
                          {inner.right, inner.top, outer.right, inner.bottom}};
    for (const Box& band : bands)
      if (Area(band) > 0) AddRect(band, tracker->scratch, y, u, v);
    // The second factor is minus the interior width, so this subtracts the inner box without its
    // edge pixels, which the bands include. An outer box of 100 x 100 around an inner one of 40 x
    // 40 leaves 10000 - 38 * 38 = 8556.
    const int64_t surround =
        Area(outer) + int64_t(inner.bottom - inner.top - 1) * (inner.left - inner.right + 1);
    // A surround that the clamping leaves empty has nothing to scale by.
    if (surround <= 0) continue;
    // Q10 factor that brings surround counts to the object's area: 2000 against 8000 pixels gives
    // 256, so a surround count of 40 compares as 10.
    const int64_t s = (Area(object) << 10) / surround;
    uint32_t ratios[kGlassesHistogramBins];
    uint32_t largest = 0;
    for (int32_t k = 0; k < kGlassesHistogramBins; ++k) {
      const uint32_t a = tracker->object[k];
      const uint32_t rr = uint32_t((int64_t(tracker->scratch[k]) * s) >> 10);
      uint32_t ratio;
      // Ratios are Q7, capped at 2048 (16.0); the added ones avoid division by zero. Counts 31
      // against 7 give 32 * 128 / 8 = 512. A tie gives 128 in a fresh model but 0 in an update.
      if (fresh ? a < rr : a <= rr)
        ratio = 0;
      else if (uint64_t(a) < (uint64_t(rr) + 1) * 16)
        ratio = uint32_t(((uint64_t(a) + 1) << 7) / (rr + 1));
      else
        ratio = 2048;
      ratios[k] = ratio;
      largest = ratio > largest ? ratio : largest;
    }
    for (int32_t k = 0; k < kGlassesHistogramBins; ++k) {
      // 522240 is 255 * 2048, so the largest ratio maps to about 255: with largest 2048, a ratio
      // of 512 becomes 63.
      const uint32_t n = largest ? (ratios[k] * (522240u / largest)) >> 11 : 0;
      // A fresh model replaces the old table; later ones average with it, so older frames fade by
      // half at each update.
      tracker->ratio[k] = fresh ? n : (tracker->ratio[k] + n) >> 1;
    }
  }
  return noModel;
}

// Six-segment tests on the corner sums at index i of twelve arrays, in wrapping arithmetic.
PORTRIX_API int32_t kfGDSixSeg1_feature(const int32_t* a0, const int32_t* a1, const int32_t* a2,
                                        const int32_t* a3, const int32_t* a4, const int32_t* a5,
                                        const int32_t* a6, const int32_t* a7, const int32_t* a8,
                                        const int32_t* a9, const int32_t* a10, const int32_t* a11,
                                        int32_t i) {
  const uint32_t A[12] = {uint32_t(a0[i]), uint32_t(a1[i]), uint32_t(a2[i]),  uint32_t(a3[i]),
                          uint32_t(a4[i]), uint32_t(a5[i]), uint32_t(a6[i]),  uint32_t(a7[i]),
                          uint32_t(a8[i]), uint32_t(a9[i]), uint32_t(a10[i]), uint32_t(a11[i])};
  // Sum of the middle column, from its four corners; unsigned arithmetic keeps any wrap defined.
  const uint32_t d = A[1] - A[2] - A[9] + A[10];
  // Rejects when the two side columns together exceed 2.25 times the middle: with a middle of 100,
  // sides of 225 pass and 226 fail.
  if (int32_t(4u * (A[0] - A[3] - A[8] + A[11] - d)) > int32_t(9u * d)) return 0;
  // The middle column cancels out, leaving the upper side segments minus the lower ones; the test
  // passes when the lower are at least as large.
  const uint32_t t =
      A[10] + (A[0] - A[1] + A[2] - A[3] + 2u * (A[5] - A[4] - A[6] + A[7]) + A[8] - A[9]) - A[11];
  return int32_t(t) < 1 ? 1 : 0;
}

PORTRIX_API int32_t kfGDSixSeg23_feature(const int32_t* a0, const int32_t* a1, const int32_t* a2,
                                         const int32_t* a3, const int32_t* a4, const int32_t* a5,
                                         const int32_t* a6, const int32_t* a7, const int32_t* a8,
                                         const int32_t* a9, const int32_t* a10, const int32_t* a11,
                                         int32_t i, int32_t form) {
  const uint32_t A[12] = {uint32_t(a0[i]), uint32_t(a1[i]), uint32_t(a2[i]),  uint32_t(a3[i]),
                          uint32_t(a4[i]), uint32_t(a5[i]), uint32_t(a6[i]),  uint32_t(a7[i]),
                          uint32_t(a8[i]), uint32_t(a9[i]), uint32_t(a10[i]), uint32_t(a11[i])};
  // Negated middle column sum, so the comparison below also runs on negated sums.
  const uint32_t e = A[2] - A[1] + A[9] - A[10];
  // The reverse of the first test: rejects when the sides fall below 2.25 times the middle, so 225
  // against 100 still passes.
  if (int32_t(4u * (A[3] - A[0] + A[8] - A[11] + A[10] - A[2] + A[1] - A[9])) > int32_t(9u * e))
    return 0;
  // Lower side segments minus the upper ones, the opposite sign to kfGDSixSeg1_feature.
  const auto t = int32_t(
      A[9] + (A[1] - A[0] - A[2] + A[3] + 2u * (A[4] - A[5] + A[6] - A[7]) - A[8]) - A[10] + A[11]);
  // Form 2 wants the upper segments at least as large, any other form the lower; equal sums pass
  // either way.
  if (form == 2 ? t > 0 : t < 0) return 0;
  return 1;
}

}  // extern "C"
