// Verification of new faces with the dense LUT Haar cascade of their pose, on a 50 x 50
// patch around the face at five window scales.
#include "engines/base/bilinear_sampler.h"
#include "engines/base/integral_image.h"
#include "engines/detect/detector_context.h"

namespace portrix::detect {

namespace {

// Decides which active faces not yet held stay in the caller's list. A patch is resampled around
// each such face and scanned one window scale at a time; hits are mapped back to working image
// coordinates, collected in the rotation's sequence and grouped against the old rectangle. The
// first scale that yields a group ends the search, and the face is then held with the new
// rectangle, or dropped if that overlaps another active face too much. A face confirmed at no
// scale is cleared. Patch buffers, cascade scale and sequence sit in the context and are reused,
// so faces must be handled one after another.
struct VerifyScale {
  int32_t index;  // cascade scale slot, 0 the largest
  double factor;
  int32_t window;
};
// Tried in this order; window = (int)(20 x factor + 0.5).
constexpr VerifyScale kVerifyScales[] = {
    {2, 1.44, 29}, {1, 1.728, 35}, {3, 1.2, 24}, {0, 2.0736, 41}, {4, 1.0, 20}};

constexpr int32_t kHalfPatch = kPatchSide / 2;

// Rectangle bounds are inclusive: left 0 and right 9 are 10 columns, and a zeroed rectangle still
// has area 1.
int32_t Area(const FDRect& r) { return (r.right + 1 - r.left) * (r.bottom + 1 - r.top); }

int32_t Overlap(const FDRect& a, const FDRect& b) {
  const int32_t w =
      (a.right < b.right ? a.right : b.right) - (a.left > b.left ? a.left : b.left) + 1;
  const int32_t h =
      (a.bottom < b.bottom ? a.bottom : b.bottom) - (a.top > b.top ? a.top : b.top) + 1;
  return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

bool VerifyFaces(FDEngine* ctx, FDFaceList* faces, FDCallback callback, void* userData) {
  const int32_t rotation = ctx->rotation;
  Seq* detections = ctx->rotFaces[rotation - 1];
  fpkf_kfClearSeq(detections);
  for (int32_t i = 0; i < faces->count; ++i) {
    if (!faces->active[i] || faces->held[i]) continue;
    const FDRect face = faces->rects[i];
    // A code is 16 x rotation + pose. Pose -1 is accepted and runs the frontal cascade, but the
    // hits keep -1 in their code.
    const int32_t pose = faces->codes[i] - 16 * rotation;
    if (pose < -1 || pose > kProfileMirror) continue;
    LutCascade* cascade = ctx->lut[pose < 0 ? kFrontal : pose];
    // A face 58 wide gives s = 2 and f = 2048, in 1024ths. Faces narrower than 29 are sampled at
    // scale 1 and not enlarged.
    float s = static_cast<float>(face.right + 1 - face.left) / 29.0f;
    int32_t f;
    if (s < 1.0f) {
      s = 1.0f;
      f = 1024;
    } else {
      f = static_cast<int32_t>(1024.0f * s);
    }
    const int32_t cx = (face.left + 1 + face.right) >> 1, cy = (face.top + 1 + face.bottom) >> 1;
    CropPatch(ctx->patch->data, ctx->patch->step, ctx->workImage->data, ctx->workImage->step,
              ctx->workWidth, ctx->workHeight, kPatchSide, kPatchSide, s, cx, cy);
    // The patch's own squares: the level's are still needed by the next rotation.
    SmallIntegral(ctx->patch->data, ctx->patch->step, kPatchSide, kPatchSide,
                  reinterpret_cast<int32_t*>(ctx->patchSum), kPatchGuarded, ctx->patchSq,
                  kPatchSide + 1);
    GuardedPatchIntegral(ctx->patch->data, ctx->patch->step, kPatchSide, kPatchSide,
                         ctx->patchSum - kPatchGuarded - 1);
    bool grouped = false;
    for (const VerifyScale& vs : kVerifyScales) {
      const int32_t w = vs.window;
      const bool coarse = vs.index <= 1;
      int32_t step = coarse ? 1536 : 1024;
      if (pose == kRoll30 && rotation == 2) step = coarse ? 3072 : 1536;
      // Window corners stay within about a quarter window of the centred position. For w = 29 they
      // run from 5 up to but not including 18; for w = 41 the patch edge cuts the range to 0 to 9.
      const int32_t from = kHalfPatch - (w >> 2) - (w >> 1) + 1;
      const int32_t reach = kHalfPatch + (w >> 2) - (w >> 1);
      const int32_t start = from > 0 ? from : 0;
      const int32_t end = reach < kPatchSide - w ? reach : kPatchSide - w;
      SetLutScale(cascade, vs.factor);
      for (int32_t vy = start << 10; vy < end << 10; vy += step) {
        const int32_t py = (vy + 512) >> 10;
        for (int32_t vx = start << 10; vx < end << 10; vx += step) {
          const int32_t px = (vx + 512) >> 10;
          int32_t confidence = 0;
          if (RunLutCascade(*cascade, px, py, rotation, vs.index, &confidence) <= 0) continue;
          // Undoes the patch scaling: with f = 2048, a hit at px = 11 with w = 29 lands at cx - 28
          // with side 58.
          int32_t x = (((px - kHalfPatch) * f + 512) >> 10) + cx;
          int32_t y = (((py - kHalfPatch) * f + 512) >> 10) + cy;
          int32_t side = (f * w + 512) >> 10;
          if (x < 0) x = 0;
          if (x + side >= ctx->workWidth) side = ctx->workWidth - 1 - x;
          if (y < 0) y = 0;
          if (y + side >= ctx->workHeight && ctx->workHeight - 1 - y < side)
            side = ctx->workHeight - 1 - y;
          if (!Push(detections, {confidence, 16 * rotation + pose, x, y, side, 0, 1}, ctx->memory))
            return false;
        }
      }
      FDCandidate reference{0,
                            faces->codes[i],
                            face.left,
                            face.top,
                            face.right + 1 - face.left,
                            face.right + 1 - face.left,
                            0};
      const int32_t minimum = pose == kProfile || pose == kProfileMirror ? 3 : 2;
      // A failed grouping does not clear the sequence here, so the next scale adds its hits to it.
      if (!GroupSeqElement(ctx, detections, &reference, minimum)) continue;
      grouped = true;
      // Halving and doubling makes the inclusive width odd: widths 58 and 59 both give right = x +
      // 58.
      const int32_t hw = reference.width >> 1;
      FDRect confirmed{reference.x, reference.y, reference.x + 2 * hw, reference.y + 2 * hw};
      if (confirmed.left < 0) confirmed.left = 0;
      if (confirmed.top < 0) confirmed.top = 0;
      if (confirmed.right > ctx->inWidth - 1) confirmed.right = ctx->inWidth - 1;
      if (confirmed.bottom > ctx->inHeight - 1) confirmed.bottom = ctx->inHeight - 1;
      faces->rects[i] = confirmed;
      fpkf_kfClearSeq(detections);
      bool overlapped = false;
      for (int32_t j = 0; j < faces->count && !overlapped; ++j) {
        if (j == i || !faces->active[j]) continue;
        const int32_t ai = Area(confirmed), aj = Area(faces->rects[j]);
        const int32_t large = ai > aj ? ai : aj, small = ai > aj ? aj : ai;
        const int32_t o = Overlap(confirmed, faces->rects[j]);
        // Areas must differ by less than five times, and the shared part must exceed a quarter of
        // either face.
        overlapped = small > 0 && large / small < 5 && (4 * o > ai || 4 * o > aj);
      }
      if (overlapped) {
        faces->active[i] = faces->held[i] = 0;
        break;
      }
      faces->held[i] = 1;
      ClearMask(ctx, confirmed);
      // A nonzero callback result stops the pass early but still returns true; false means that a
      // hit could not be stored.
      if (callback && callback(nullptr, userData) != 0) return true;
      break;
    }
    if (!grouped) {
      fpkf_kfClearSeq(detections);
      faces->active[i] = faces->held[i] = 0;
      faces->rects[i] = {0, 0, 0, 0};
      if (callback && callback(nullptr, userData) != 0) return true;
    }
  }
  return true;
}

}  // namespace portrix::detect
