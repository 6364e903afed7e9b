// The face list turned into the engine's output block: orientation codes, clamped and
// squared rectangles in working pixels.
#include "engines/detect/detector_context.h"

namespace portrix::detect {

namespace {

constexpr int32_t kUpright[kRotations] = {FACE_ORIENT_0, FACE_ORIENT_90, FACE_ORIENT_270,
                                          FACE_ORIENT_180};
constexpr int32_t kRollPlus[kRotations] = {FACE_ORIENT_30, FACE_ORIENT_120, FACE_ORIENT_300,
                                           FACE_ORIENT_210};
constexpr int32_t kRollMinus[kRotations] = {FACE_ORIENT_330, FACE_ORIENT_60, FACE_ORIENT_240,
                                            FACE_ORIENT_150};

bool IsRoll(int32_t code) {
  const int32_t pose = code - 16 * ((code + 1) >> 4);
  return code >= 15 && code <= 70 && (pose == kRoll30 || pose == kRollN30);
}

// The square about the rectangle's centre whose half side is half its width times factor.
FDRect ResizeRectangle(const FDRect& r, float factor) {
  const int32_t cx = (r.left + 1 + r.right) >> 1, cy = (r.top + 1 + r.bottom) >> 1;
  const float half = static_cast<float>((r.right + 1 - r.left) >> 1) * factor;
  const int32_t h = static_cast<int32_t>(static_cast<double>(half) + 0.5);
  return {cx - h, cy - h, cx + h, cy + h};
}

}  // namespace

int32_t OrientationOf(int32_t code) {
  if (code < 15 || code > 70) return FACE_ORIENT_NONE;
  const int32_t rotation = (code + 1) >> 4;
  const int32_t pose = code - 16 * rotation;
  switch (pose) {
    case -1:
    case kYaw60:
    case kYawN60:
    case kProfile:
    case kProfileMirror:
      return kUpright[rotation - 1];
    case kRoll30:
      return kRollPlus[rotation - 1];
    case kRollN30:
      return kRollMinus[rotation - 1];
  }
  return FACE_ORIENT_NONE;
}

// Reports the active slots: dropped slots are no faces.
void ExportFaces(FDEngine* ctx, FDFaceList* faces) {
  int32_t n = 0;
  for (int32_t i = 0; i < faces->count && n < ctx->maxOut; ++i) {
    if (!faces->active[i]) continue;
    if (faces->active[i] == 1) faces->active[i] = 2;
    FDRect r = faces->rects[i];
    if (r.left < 0) r.left = 0;
    if (r.right >= ctx->workWidth) r.right = ctx->workWidth - 1;
    if (r.top < 0) r.top = 0;
    if (r.bottom >= ctx->workHeight) r.bottom = ctx->workHeight - 1;
    const int32_t code = faces->codes[i];
    ctx->out.orients[n] = OrientationOf(code);
    ctx->out.rects[n] = IsRoll(code) ? r : ResizeRectangle(r, 1.0f);
    ++n;
  }
  ctx->out.count = n;
}

}  // namespace portrix::detect
