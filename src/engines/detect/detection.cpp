// One detection call: the working image, the pyramid walk from the coarsest level down to
// the working resolution with the candidate search of the chosen rotations, grouping,
// association and verification, the final fill of the face list, and the caller's result.
#include "engines/base/integral_image.h"
#include "engines/detect/detector_context.h"
#include "engines/detect/pyramid_top.h"

namespace portrix::detect {

namespace {

constexpr double kLastFactor = 0.9999999999999998;  // the finest level is searched
// Every level fits the level buffers with its border: an unpadded level is at most the working
// image, and a padded one has a side of at most 24, so, photos being at most 7 times as long
// as they are wide, its other side is below 7 x 25 + 2; the border adds at most 2 x 6.
static_assert(7 * 25 + 2 + 2 * 6 < kMinLevelSide + 8);

bool MultiRotation(const FDEngine* ctx) {
  return ctx->orientPriority == 2 || ctx->orientPriority == 8;
}

int32_t FixedRotation(int32_t priority) {
  switch (priority) {
    case 4:
      return 2;
    case 5:
      return 3;
    case 6:
      return 4;
  }
  return 1;
}

bool AnyActive(const FDEngine* ctx, const FDFaceList* faces) {
  for (int32_t i = 0; i < faces->count; ++i)
    if (faces->active[i]) return true;
  return false;
}

// Moves a small level to start at (b, b) and fills the border from its edges.
void PadLevel(FDEngine* ctx) {
  const int32_t w = ctx->levelWidth, h = ctx->levelHeight;
  int32_t b = (w < h ? w : h) / 4;
  if (b < 5) b = 5;
  ctx->border = b;
  const int32_t step = ctx->levelImages[0]->step;
  uint8_t* p = ctx->levelImages[0]->data;
  const auto P = [&](int32_t row, int32_t column) -> uint8_t& { return p[row * step + column]; };
  for (int32_t y = h - 1; y >= 0; --y)
    for (int32_t x = w - 1; x >= 0; --x) P(y + b, x + b) = P(y, x);
  for (int32_t j = 0; j < b; ++j)
    for (int32_t x = b; x < b + w; ++x) {
      P(j, x) = P(b, x);
      P(h + b + j, x) = P(h + b - 1, x);
    }
  for (int32_t y = b; y < b + h; ++y)
    for (int32_t j = 0; j < b; ++j) {
      P(y, j) = P(y, b);
      P(y, w + b + j) = P(y, w + b - 1);
    }
  for (int32_t j = 0; j < b; ++j) {
    const uint8_t left = static_cast<uint8_t>((P(j, b) + P(j + b, 0)) >> 1);
    const uint8_t right = static_cast<uint8_t>((P(j, w) + P(j + b, w + b)) >> 1);
    for (int32_t x = 0; x < b; ++x) {
      P(j, x) = left;
      P(j, w + b + x) = right;
    }
  }
  for (int32_t r = h + b; r < h + 2 * b; ++r) {
    const uint8_t left = static_cast<uint8_t>((P(r, b) + P(r - b, 0)) >> 1);
    const uint8_t right = static_cast<uint8_t>((P(r - b, w + b) + P(r, w)) >> 1);
    for (int32_t x = 0; x < b; ++x) {
      P(r, x) = left;
      P(r, w + b + x) = right;
    }
  }
  ctx->levelWidth += 2 * b;
  ctx->levelHeight += 2 * b;
}

void BuildLevel(FDEngine* ctx) {
  ResizeLevel(ctx);
  if (ctx->levelWidth <= 24 || ctx->levelHeight <= 24)
    PadLevel(ctx);
  else
    ctx->border = 0;
  LevelIntegral(ctx->levelImages[0]->data, ctx->levelImages[0]->step, ctx->levelWidth,
                ctx->levelHeight, ctx->sum16, kIntegralPitch,
                ctx->secondOfPair ? nullptr : ctx->sqSum, kIntegralPitch);
  for (int k = 1; k <= 3; ++k)
    BoxMeans(ctx->levelImages[k]->data, ctx->levelImages[k]->step, ctx->sum16, kIntegralPitch,
             ctx->levelWidth, ctx->levelHeight, k);
}

// The two-level search of one rotation on the current level.
bool SearchLevelPair(FDEngine* ctx, FDFaceList* faces) {
  const int32_t r = ctx->rotation;
  if (!ctx->secondOfPair && (r == 1 || ctx->foundState != 0 || !MultiRotation(ctx))) {
    const WindowBounds b = SearchBounds(ctx->levelWidth, ctx->levelHeight, 9);
    ctx->candCount[0] = 0;
    if (b.empty) return true;
    BindSparseCascades(ctx);
    for (auto& rotation : ctx->survivors)
      for (int32_t& s : rotation) s = 0;
    SetUpPairPositions(ctx, b, ctx->levelFactor1024 > 1843.2 ? 1024 : 1536);
  }
  for (int32_t pose = 0; pose < kPoses; ++pose)
    if (!SearchTwoLevel(ctx, faces, pose)) return false;
  return ReduceSearchSpace(ctx, ctx->candidates, ctx->rotFaces[r - 1]);
}

int32_t SurvivorTotal(const FDEngine* ctx) {
  int32_t total = 0;
  for (int32_t r = 0; r < kRotations; ++r)
    for (int32_t p = 0; p < kPoses; ++p)
      if (ctx->foundState == 0 || r == ctx->rotation - 1) total += ctx->survivors[r][p];
  return total;
}

bool Append(Seq* from, Seq* to, MMEM_HANDLE memory) {
  for (int32_t i = 0; i < from->total; ++i)
    if (!Push(to, *At(from, i), memory)) return false;
  return true;
}

// No rotation produced a face: the candidates left by each rotation get one more grouping.
bool Fallback(FDEngine* ctx, FDFaceList* faces, FDCallback callback, void* userData) {
  MMEM_HANDLE memory = ctx->memory;
  Seq* split[3];
  for (Seq*& s : split) {
    s = fpkf_kfCreateSeq(0, sizeof(Seq), sizeof(FDCandidate), ctx->callStorage, memory);
    if (!s) return false;
  }
  for (int32_t i = 0; i < ctx->candidates->total; ++i) {
    const FDCandidate* c = At(ctx->candidates, i);
    if (!Push(split[c->code < 31 ? 0 : (c->code <= 46 ? 1 : 2)], *c, memory)) return false;
  }
  fpkf_kfClearSeq(ctx->candidates);
  for (int32_t k = 0; k < 3; ++k) {
    Seq* grouped = ctx->rotFaces[k];
    if (!ReduceSearchSpace(ctx, split[k], grouped)) return false;
    if (!DataAssociation(ctx, faces, grouped, ctx->aside, callback, userData)) return false;
    if (grouped->total) {
      ctx->foundState = 2;
      ctx->rotation = k + 1;
      return Append(split[k], ctx->aside, memory);
    }
    if (!Append(split[k], ctx->candidates, memory)) return false;
  }
  return true;
}

bool FinalFill(FDEngine* ctx, FDFaceList* faces) {
  Seq* candidates = ctx->candidates;
  const int32_t n = candidates->total;
  Seq* unmarked =
      fpkf_kfCreateSeq(0, sizeof(Seq), sizeof(FDCandidate), ctx->callStorage, ctx->memory);
  if (!unmarked) return false;
  for (int32_t c = 0; c < n; ++c) {
    const FDCandidate* cand = At(candidates, c);
    const int32_t cx = cand->x + cand->width / 2, cy = cand->y + cand->height / 2;
    bool inside = false;
    for (int32_t i = 0; i < faces->count && !inside; ++i) {
      FDRect r = faces->rects[i];
      if (faces->active[i]) {
        const int32_t d = (r.right + 1 - r.left) / 20;
        if (ctx->rotation == 1) r.bottom += d;
        if (ctx->rotation == 2) r.right += d;
        if (ctx->rotation == 3) r.left += d;
      }
      inside = cx >= r.left && cx <= r.right && cy >= r.top && cy <= r.bottom;
    }
    if (!inside && !Push(unmarked, *cand, ctx->memory)) return false;
  }
  int32_t count = 0;
  for (int32_t i = 0; i < ctx->maxFaces; ++i) {
    if (!faces->active[i]) {
      for (int32_t j = ctx->maxFaces - 1; j > i; --j) {
        if (!faces->active[j]) continue;
        faces->active[i] = faces->active[j];
        faces->held[i] = faces->held[j];
        faces->rects[i] = faces->rects[j];
        faces->codes[i] = faces->codes[j];
        faces->active[j] = faces->held[j] = 0;
        break;
      }
    }
    if (faces->active[i]) ++count;
  }
  faces->count = count;
  if (faces->count >= ctx->maxFaces) return true;
  return SelectNewFaces(ctx, faces, unmarked, {4, false, 110}, nullptr);
}

bool Search(FDEngine* ctx, FDFaceList* faces, FDCallback callback, void* userData) {
  MMEM_HANDLE memory = ctx->memory;
  const int32_t priority = ctx->orientPriority;
  const int32_t rotations = priority == 2 ? 3 : (priority == 8 ? 4 : 1);
  ctx->rotation = MultiRotation(ctx) ? 1 : FixedRotation(priority);
  MemStorage* storage = ctx->callStorage;
  const auto create = [&] {
    return fpkf_kfCreateSeq(0, sizeof(Seq), sizeof(FDCandidate), storage, memory);
  };
  ctx->candidates = create();
  ctx->known = create();
  ctx->aside = create();
  bool created = ctx->candidates && ctx->known && ctx->aside;
  for (Seq*& s : ctx->rotFaces) created = created && (s = create()) != nullptr;
  for (Seq*& s : ctx->spare) created = created && (s = create()) != nullptr;
  if (!created) return false;
  ctx->secondOfPair = 0;
  for (auto& rotation : ctx->survivors)
    for (int32_t& s : rotation) s = 0;
  for (int32_t& c : ctx->candCount) c = 0;
  ctx->trackCounter = 1;

  float f = static_cast<float>(ctx->factor);
  while (ctx->workWidth / f <= 24 || ctx->workHeight / f <= 24) {
    ++ctx->lightLevels;
    f /= 1.2f;
  }
  if ((ctx->levelCount - ctx->lightLevels) % 2 == 1) ++ctx->lightLevels;
  ctx->levelIndex = 0;

  do {
    UpdateMaxFaceFactor(ctx, faces);
    ctx->levelFactor = static_cast<float>(ctx->factor);
    ctx->levelWidth = static_cast<int32_t>(ctx->workWidth / ctx->factor);
    ctx->levelHeight = static_cast<int32_t>(ctx->workHeight / ctx->factor);
    ctx->levelFactor1024 = static_cast<int32_t>(1024.0 * ctx->factor);
    BuildLevel(ctx);
    for (int32_t pass = 0; pass < rotations; ++pass) {
      bool last = false;
      if (MultiRotation(ctx)) {
        if (ctx->foundState == 0)
          ctx->rotation = pass + 1;
        else
          last = true;
      }
      if (ctx->levelIndex < ctx->lightLevels) {
        if (!SearchSingleLevel(ctx, faces)) return false;
      } else if (!SearchLevelPair(ctx, faces)) {
        return false;
      }
      if (!DataAssociation(ctx, faces, ctx->rotFaces[ctx->rotation - 1], ctx->aside, callback,
                           userData) ||
          !VerifyFaces(ctx, faces, callback, userData))
        return false;
      if (MultiRotation(ctx) && ctx->foundState == 0 && AnyActive(ctx, faces)) {
        ctx->foundState = 1;
        break;
      }
      if (last) break;
    }
    if (MultiRotation(ctx) && ctx->foundState == 0) ctx->rotation = 1;
    ctx->factor *= kLevelStep;
    if (ctx->levelIndex >= ctx->lightLevels) {
      ctx->secondOfPair ^= 1;
      // A pair whose first level kept nothing skips its second level.
      if (ctx->secondOfPair && SurvivorTotal(ctx) == 0) {
        ctx->secondOfPair = 0;
        ctx->factor *= kLevelStep;
      }
    }
    ++ctx->levelIndex;
  } while (ctx->minFactor <= ctx->factor);

  if (MultiRotation(ctx) && ctx->foundState == 0) {
    ctx->rotation = 1;
    if (!Fallback(ctx, faces, callback, userData)) return false;
  } else {
    const int32_t r = ctx->rotation;
    fpkf_kfClearSeq(ctx->known);
    for (int32_t i = 0; i < ctx->candidates->total; ++i) {
      const FDCandidate* c = At(ctx->candidates, i);
      if (c->code >= 16 * r - 1 && c->code <= 16 * r + 15 && !Push(ctx->known, *c, memory))
        return false;
    }
    if (!ReduceSearchSpace(ctx, ctx->known, ctx->rotFaces[r - 1])) return false;
    fpkf_kfClearSeq(ctx->candidates);
    if (!Append(ctx->known, ctx->candidates, memory) ||
        !DataAssociation(ctx, faces, ctx->rotFaces[r - 1], ctx->aside, callback, userData))
      return false;
  }
  if (!VerifyFaces(ctx, faces, callback, userData)) return false;
  if (ctx->foundState == 2 && !Append(ctx->aside, ctx->candidates, memory)) return false;
  return FinalFill(ctx, faces);
}

// The planes a format reads, with the bytes of one row of each.
bool PlanesPresent(const FDOffscreen* image) {
  const int32_t w = image->width;
  const auto plane = [&](int k, int32_t rowBytes) {
    return image->plane[k] != nullptr && image->pitch[k] >= rowBytes;
  };
  switch (image->format) {
    case FD_FMT_I420:
    case FD_FMT_I422:
      return plane(0, w) && plane(1, w >> 1) && image->plane[2] != nullptr;
    case FD_FMT_NV12:
    case FD_FMT_NV21:
    case FD_FMT_NV16:
      return plane(0, w) && plane(1, 2 * (w >> 1));
    case FD_FMT_YUYV:
      return plane(0, 2 * w);
    case FD_FMT_BGR24:
      return plane(0, 3 * w);
  }
  return false;
}

bool KnownFormat(uint32_t format) {
  switch (format) {
    case FD_FMT_I420:
    case FD_FMT_I422:
    case FD_FMT_NV12:
    case FD_FMT_NV21:
    case FD_FMT_NV16:
    case FD_FMT_YUYV:
    case FD_FMT_BGR24:
      return true;
  }
  return false;
}

}  // namespace

}  // namespace portrix::detect

using namespace portrix::detect;

extern "C" ENGINE_RESULT KFD_StillImageFaceDetection(MMEM_HANDLE memory, FDEngineHandle* handle,
                                                     FDOffscreen* image, FDFaceResult* result,
                                                     FDCallback callback, void* userData) {
  if (!image || !handle || !handle->engine || !handle->faces || !result)
    return FD_ERR_INVALID_PARAM;
  FDEngine* ctx = static_cast<FDEngine*>(handle->engine);
  FDFaceList* faces = static_cast<FDFaceList*>(handle->faces);
  image->width &= ~1;
  image->height &= ~1;
  const int32_t width = image->width, height = image->height;
  if (width < 0 || height < 0) return FD_ERR_INVALID_PARAM;
  if (static_cast<int64_t>(width) > 7 * static_cast<int64_t>(height) ||
      static_cast<int64_t>(height) > 7 * static_cast<int64_t>(width))
    return FD_OK;
  if (!KnownFormat(image->format)) return FD_ERR_UNSUPPORTED;
  if (!result->rects || !result->orients || !PlanesPresent(image)) return FD_ERR_INVALID_PARAM;
  result->count = 0;
  if (width < 2 || height < 2) return FD_OK;

  const float side = static_cast<float>(20 * ctx->scale);
  const float zoom = width <= side && height <= side
                         ? 1.0f
                         : static_cast<float>(width > height ? width : height) / side;
  ctx->rotation = 1;
  ctx->inWidth = width;
  ctx->inHeight = height;
  ctx->zoom = ctx->levelFactor = zoom;
  ctx->workWidth = static_cast<int32_t>(static_cast<float>(width) / zoom + 0.5f) & ~1;
  ctx->workHeight = static_cast<int32_t>(static_cast<float>(height) / zoom + 0.5f) & ~1;
  if (ctx->workWidth < 2 || ctx->workHeight < 2) return FD_OK;
  ctx->maskWidth = ctx->workWidth >> 1;
  ctx->maskHeight = ctx->workHeight >> 1;
  ctx->maskImage->width = ctx->maskWidth;
  ctx->maskImage->height = ctx->maskHeight;

  const PyramidTop top =
      FindPyramidTop(ctx->workWidth < ctx->workHeight ? ctx->workWidth : ctx->workHeight);
  ctx->factor = top.factor;
  ctx->levelCount = top.levels;
  ctx->lightLevels = top.levels & 1;
  ctx->border = 0;
  ctx->minFactor = kLastFactor;
  ctx->maxFaceWidth = 0;
  // Nothing of an earlier call carries over.
  ctx->foundState = 0;
  ctx->memory = memory;
  ctx->callStorage = fpkf_kfCreateMemStorage(0, memory);
  if (!ctx->callStorage) return FD_ERR_NO_MEMORY;
  for (int32_t i = 0; i < ctx->maxFaces + kSpareSlots; ++i) {
    faces->active[i] = faces->held[i] = faces->codes[i] = 0;
    faces->rects[i] = {0, 0, 0, 0};
  }
  faces->count = 0;
  ctx->format = image->format;
  ctx->image = image;
  BuildWorkingImage(ctx);

  const bool searched = Search(ctx, faces, callback, userData);
  fpkf_kfReleaseMemStorage(&ctx->callStorage, memory);
  ctx->callStorage = nullptr;
  ctx->candidates = ctx->known = ctx->aside = nullptr;
  for (Seq*& s : ctx->rotFaces) s = nullptr;
  for (Seq*& s : ctx->spare) s = nullptr;
  if (!searched) return FD_ERR_NO_MEMORY;

  ExportFaces(ctx, faces);
  FDFaceResult& out = ctx->out;
  if (out.count) {
    const int32_t k = static_cast<int32_t>(1024.0f * zoom);
    for (int32_t i = 0; i < out.count; ++i) {
      FDRect& r = out.rects[i];
      r = {(r.left * k) >> 10, (r.top * k) >> 10, (r.right * k) >> 10, (r.bottom * k) >> 10};
      if (r.right >= width) r.right = width - 1;
      if (r.bottom >= height) r.bottom = height - 1;
    }
  }
  const int32_t count = out.count < ctx->maxFaces ? out.count : ctx->maxFaces;
  result->count = count;
  for (int32_t i = 0; i < count; ++i) {
    result->orients[i] = out.orients[i];
    result->rects[i] = out.rects[i];
  }
  return FD_OK;
}
