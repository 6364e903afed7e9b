// Candidate search over one pyramid level: the window positions under the colour mask, their
// inverse deviations, and the sparse pose cascades over them, cheap stages first. On levels
// searched in pairs the positions that survive the first level are carried, scaled by 1.2,
// to the next finer level, where only the later stages run.
#include "engines/detect/detector_context.h"
#include "engines/detect/inverse_deviation.h"

namespace portrix::detect {

namespace {

constexpr int32_t kPositionShift = 9;  // position = x + 512 y
constexpr int32_t kPositionMask = 511;

int32_t Px(uint32_t position) { return static_cast<int32_t>(position & kPositionMask); }
int32_t Py(uint32_t position) { return static_cast<int32_t>(position >> kPositionShift); }

bool Padded(const FDEngine* ctx) {
  return static_cast<int32_t>(ctx->workWidth / ctx->factor) <= 24 ||
         static_cast<int32_t>(ctx->workHeight / ctx->factor) <= 24;
}

const uint8_t* WindowPixel(const FDEngine* ctx, uint32_t position) {
  return ctx->levelImages[0]->data +
         static_cast<intptr_t>(Py(position)) * ctx->levelImages[0]->step + Px(position);
}

int32_t Evaluate(FDEngine* ctx, SparseCascade* cascade, uint32_t position, uint32_t invSD,
                 int32_t firstStage, int32_t* confidence) {
  return RunSparseCascade(*cascade, WindowPixel(ctx, position), static_cast<int32_t>(invSD),
                          ctx->rotation - 1, firstStage, confidence);
}

// The window of a level position in working pixels; false when it is smaller than the model.
bool WindowRect(const FDEngine* ctx, int32_t x, int32_t y, bool padded, FDCandidate* c) {
  const int32_t f = ctx->levelFactor1024;
  int32_t X, Y, S;
  if (!padded) {
    X = (x * f + 512) >> 10;
    Y = (y * f + 512) >> 10;
    S = (kWindow * f + 512) >> 10;
  } else {
    const int32_t b = ctx->border;
    const int32_t x0 = ((x - b) * f + 512) >> 10, y0 = ((y - b) * f + 512) >> 10;
    const int32_t s0 = (kWindow * f + 512) >> 10;
    X = x0 > 0 ? x0 : 0;
    Y = y0 > 0 ? y0 : 0;
    const int32_t right = x0 + s0 < ctx->workWidth - 1 ? x0 + s0 : ctx->workWidth - 1;
    const int32_t bottom = y0 + s0 < ctx->workHeight - 1 ? y0 + s0 : ctx->workHeight - 1;
    S = right - X < bottom - Y ? right - X : bottom - Y;
    if (S < kWindow) return false;
  }
  c->x = X;
  c->y = Y;
  c->width = S;
  c->height = S;
  return true;
}

// Records a passing window and tries one neighbour (right, else below) at once, with the
// window's normaliser. `next` is the next entry of the list, or null after the last.
bool Greedy(FDEngine* ctx, const PositionEntry& e, const PositionEntry* next,
            SparseCascade* cascade, int32_t confidence, int32_t pose, int32_t rotation) {
  const int32_t x = Px(e.position), y = Py(e.position);
  FDCandidate c{confidence, 16 * rotation + pose, 0, 0, 0, 0, 1};
  if (!WindowRect(ctx, x, y, ctx->border != 0, &c)) return true;
  FDCandidate* same = FindCandidate(ctx->candidates, [&c](const FDCandidate& o) {
    return o.x == c.x && o.y == c.y && o.width == c.width && o.code == c.code;
  });
  if (same) {
    if (confidence > same->score) same->score = confidence;
  } else if (!Push(ctx->candidates, c, ctx->memory)) {
    return false;
  }
  const auto tryNeighbour = [&](int32_t nx, int32_t ny, bool* passed) {
    *passed = false;
    // A neighbour past the level's last window would read pixels of no level.
    if (nx > ctx->levelWidth - kWindow || ny > ctx->levelHeight - kWindow) return true;
    int32_t conf = 0;
    const uint32_t position = static_cast<uint32_t>(nx + (ny << kPositionShift));
    if (Evaluate(ctx, cascade, position, e.invSD, 0, &conf) <= 0) return true;
    *passed = true;
    FDCandidate n{conf, 16 * rotation + pose, 0, 0, 0, 0, 1};
    if (!WindowRect(ctx, nx, ny, Padded(ctx), &n)) return true;
    return Push(ctx->candidates, n, ctx->memory);
  };
  bool passed = false;
  const uint32_t right = static_cast<uint32_t>(x + 1 + (y << kPositionShift));
  if (!next || next->position != right) {
    if (!tryNeighbour(x + 1, y, &passed)) return false;
    if (passed) return true;
  }
  return tryNeighbour(x, y + 1, &passed);
}

// The active faces of the list in level pixels, into `known`.
bool RebuildKnown(FDEngine* ctx, FDFaceList* faces) {
  fpkf_kfClearSeq(ctx->known);
  const int32_t k = static_cast<int32_t>(1024.0f / ctx->levelFactor);
  for (int32_t i = 0; i < faces->count; ++i) {
    if (!faces->active[i]) continue;
    const FDRect& r = faces->rects[i];
    const FDCandidate c{0,
                        0,
                        (k * r.left) >> 10,
                        (k * r.top) >> 10,
                        ((r.right + 1 - r.left) * k) >> 10,
                        ((r.bottom + 1 - r.top) * k) >> 10,
                        0};
    if (!Push(ctx->known, c, ctx->memory)) return false;
  }
  return true;
}

bool InsideKnown(FDEngine* ctx, uint32_t position) {
  const int32_t px = Px(position) + 10, py = Py(position) + 10;
  for (int32_t i = 0; i < ctx->known->total; ++i) {
    const FDCandidate* k = At(ctx->known, i);
    if (k->x < px && px < k->x + k->width && k->y < py && py < k->y + k->height) return true;
  }
  return false;
}

// Runs stages [first, end) of the cascade: the first pass of a search stops early and needs
// no confidence (null).
int32_t EvaluateUntil(FDEngine* ctx, SparseCascade* cascade, const PositionEntry& e, int32_t first,
                      int32_t end, int32_t* confidence) {
  const int32_t all = cascade->stageCount;
  if (end < all) cascade->stageCount = end;
  const int32_t result = Evaluate(ctx, cascade, e.position, e.invSD, first, confidence);
  cascade->stageCount = all;
  return result;
}

int32_t PairBlockEntries(const FDEngine* ctx) { return kRotations * ctx->candCapacity; }

constexpr int32_t kBatch = 256;  // windows handed to the cascade at once

// Windows gathered for one call of the batch evaluator, with its results by index.
struct WindowBatch {
  int32_t window[kBatch];
  int32_t invSD[kBatch];
  int32_t result[kBatch];
  int32_t confidence[kBatch];
  int32_t count = 0;

  void Add(const FDEngine* ctx, const PositionEntry& e) {
    window[count] = Py(e.position) * ctx->levelImages[0]->step + Px(e.position);
    invSD[count] = static_cast<int32_t>(e.invSD);
    ++count;
  }
  // Stages [first, end) of the cascade, cut to its stage count.
  void Run(const FDEngine* ctx, const SparseCascade* cascade, int32_t first, int32_t end,
           bool withConfidence) {
    if (end > cascade->stageCount) end = cascade->stageCount;
    RunSparseBatch(*cascade, {ctx->levelImages[0]->data, window, invSD, count}, ctx->rotation - 1,
                   first, end, result, withConfidence ? confidence : nullptr);
    count = 0;
  }
};

// Where the neighbour rule of a first pass stands: the last evaluated position and its
// result. A position right after an evaluated one that failed the first pass (at any of its
// stages) is not evaluated; the first position of a list counts as following a failure at -1.
struct NeighbourRule {
  int32_t previous = -1;
  int32_t previousResult = 0;
  bool Skips(int32_t position) const { return position - previous < 2 && previousResult <= 0; }
};

// The first pass (stages [0, stages)) over list[0, count), with the positions evaluated that a
// walk in list order evaluates: keep(entry) is called in list order for each that passes, and
// the pass ends early when it returns false. Entries inside a known face, and with skipFlat
// those without a normaliser, are not evaluated and do not count as evaluated.
//
// Where the cascade runs several windows at once, every entry is evaluated ahead in batches of
// neighbouring positions, and the rule then picks, in list order, the results a walk would
// have produced; the other results are dropped.
template <typename Keep>
bool FirstPass(FDEngine* ctx, const SparseCascade* cascade, const PositionEntry* list,
               int32_t count, bool skipFlat, int32_t stages, NeighbourRule* rule, Keep keep) {
  const auto considered = [&](const PositionEntry& e) {
    return !(skipFlat && e.invSD == 0) && !InsideKnown(ctx, e.position);
  };
  if (!SparseBatchVectorised()) {
    for (int32_t i = 0; i < count; ++i) {
      const PositionEntry& e = list[i];
      const int32_t position = static_cast<int32_t>(e.position);
      if (!considered(e) || rule->Skips(position)) continue;
      *rule = {position,
               EvaluateUntil(ctx, const_cast<SparseCascade*>(cascade), e, 0, stages, nullptr)};
      if (rule->previousResult > 0 && !keep(e)) return false;
    }
    return true;
  }
  WindowBatch batch;
  int32_t index[kBatch];
  for (int32_t i = 0; i < count;) {
    int32_t n = 0;
    for (; i < count && n < kBatch; ++i)
      if (considered(list[i])) {
        index[n++] = i;
        batch.Add(ctx, list[i]);
      }
    batch.Run(ctx, cascade, 0, stages, false);
    for (int32_t j = 0; j < n; ++j) {
      const PositionEntry& e = list[index[j]];
      const int32_t position = static_cast<int32_t>(e.position);
      if (rule->Skips(position)) continue;
      *rule = {position, batch.result[j]};
      if (batch.result[j] > 0 && !keep(e)) return false;
    }
  }
  return true;
}

// The masked positions of a level, chunk by chunk into the input part of a list: the list as
// it was filled when the level's positions fit it, else collected again from the start.
class PositionChunks {
 public:
  PositionChunks(FDEngine* ctx, PositionEntry* list, int32_t filled, bool partial,
                 const WindowBounds& b, int32_t step)
      : ctx_(ctx),
        list_(list),
        filled_(filled),
        partial_(partial),
        b_(b),
        step_(step),
        at_{b.y0, b.x0} {}
  // The next chunk's entry count, 0 when the level is done.
  int32_t Next() {
    if (!partial_) {
      const int32_t n = done_ ? 0 : filled_;
      done_ = true;
      return n;
    }
    if (at_.y > b_.y1) return 0;
    const int32_t n = CollectPositions(ctx_, list_, filled_, b_, step_, &at_);
    ComputeInverseDeviations(ctx_, list_, n);
    return n;
  }

 private:
  FDEngine* ctx_;
  PositionEntry* list_;
  int32_t filled_;
  bool partial_;
  WindowBounds b_;
  int32_t step_;
  PositionCursor at_;
  bool done_ = false;
};

}  // namespace

WindowBounds SearchBounds(int32_t wl, int32_t hl, int32_t tallMargin) {
  WindowBounds b{0, wl - kWindow, 0, hl - kWindow, false};
  if (hl < wl && wl >= 60) {
    b.y0 = (5 * hl + 50) / 100 - 9;
    b.y0 = b.y0 > 0 ? b.y0 : 0;
    const int32_t y1 = (85 * hl + 50) / 100 - 9;
    b.y1 = y1 < hl - kWindow ? y1 : hl - kWindow;
  } else if (hl >= wl && hl >= 60) {
    b.x0 = (5 * wl + 50) / 100 - 9;
    b.x0 = b.x0 > 0 ? b.x0 : 0;
    const int32_t x1 = (85 * wl + 50) / 100 - tallMargin;
    b.x1 = x1 < wl - kWindow ? x1 : wl - kWindow;
  }
  b.empty = b.x1 < b.x0 || b.y1 < b.y0;
  b.x0 <<= 10;
  b.x1 <<= 10;
  b.y0 <<= 10;
  b.y1 <<= 10;
  return b;
}

void BindSparseCascades(FDEngine* ctx) {
  // The inset window at scale 1.0: rows and columns 1 and 19 of both level integrals.
  constexpr int32_t kNear = 1, kFar = kWindow - 1;
  const int32_t columns[4] = {kNear, kFar, kNear, kFar};
  const int32_t rows[4] = {kNear, kNear, kFar, kFar};
  for (SparseCascade* cascade : ctx->sparse)
    for (int i = 0; i < 4; ++i) {
      cascade->sum16Corner[i] = ctx->sum16 + rows[i] * kIntegralPitch + columns[i];
      cascade->sqSumCorner[i] = ctx->sqSum + rows[i] * kIntegralPitch + columns[i];
    }
}

int32_t CollectPositions(FDEngine* ctx, PositionEntry* list, int32_t room, const WindowBounds& b,
                         int32_t step, PositionCursor* at) {
  int32_t n = 0;
  if (b.empty) {
    at->y = b.y1 + 1;
    return 0;
  }
  const int32_t f = ctx->levelFactor1024;
  const int32_t border = Padded(ctx) ? ctx->border : 0;
  const int32_t centre = (10 * f) >> 11;
  for (; at->y <= b.y1; at->y += step, at->x = b.x0) {
    const int32_t yy = (at->y + 512) >> 10;
    if (border) {
      if (yy + 10 < border) continue;
      if (yy + 10 >= ctx->levelHeight - border) {
        at->y = b.y1 + 1;
        break;
      }
    }
    const int32_t row = ((yy + 10 - border) * f) >> 11;
    if (row < 0 || row >= ctx->maskHeight) continue;
    const uint8_t* mask = ctx->maskImage->data + static_cast<intptr_t>(row) * ctx->maskImage->step;
    for (; at->x <= b.x1; at->x += step) {
      const int32_t xx = (at->x + 512) >> 10;
      if (border) {
        if (xx + 10 < border) continue;
        if (xx + 10 >= ctx->levelWidth - border) break;
      }
      const int32_t column = centre + (((xx - border) * f) >> 11);
      if (column < 0 || column >= ctx->maskWidth || mask[column] != 1) continue;
      if (n == room) return n;
      list[n++] = {static_cast<uint32_t>(xx + (yy << kPositionShift)), 0};
    }
  }
  return n;
}

void SetUpPairPositions(FDEngine* ctx, const WindowBounds& b, int32_t step) {
  ctx->pairBounds = b;
  ctx->pairStep = step;
  PositionCursor at{b.y0, b.x0};
  ctx->candCount[0] =
      CollectPositions(ctx, ctx->candBuf[0], PairBlockEntries(ctx) / 2, b, step, &at);
  ctx->pairPartial = at.y <= b.y1;
  ComputeInverseDeviations(ctx, ctx->candBuf[0], ctx->candCount[0]);
}

void ComputeInverseDeviations(FDEngine* ctx, PositionEntry* list, int32_t count) {
  const SparseCascade* cascade = ctx->sparse[kFrontal];
  DeviationCorners corners{};
  for (int k = 0; k < 4; ++k) {
    corners.sum[k] = cascade->sum16Corner[k];
    corners.sq[k] = reinterpret_cast<const uint8_t*>(cascade->sqSumCorner[k]);
  }
  const DeviationRule rule{kPositionShift, 0, (cascade->windowHeight >> 1) * kIntegralPitch, 0,
                           cascade->scaleArea[ctx->lut[kFrontal]->scaleCount - 1]};
  FillInverseDeviations(corners, rule, list, count);
}

bool SearchTwoLevel(FDEngine* ctx, FDFaceList* faces, int32_t pose) {
  const int32_t r = ctx->rotation;
  PositionEntry* list = ctx->candBuf[0];
  const int32_t n = ctx->candCount[0];
  if (n == 0) return true;
  SparseCascade* cascade = ctx->sparse[pose];
  const int32_t stages = cascade->stageCount;
  const int32_t keep = 1 - (stages + 1) / 2 < -5 ? 1 - (stages + 1) / 2 : -5;
  int32_t start = n;
  for (int32_t rr = 0; rr < kRotations; ++rr)
    for (int32_t p = 0; p < kPoses; ++p)
      if (rr < r - 1 || (rr == r - 1 && p < pose)) start += ctx->survivors[rr][p];
  PositionEntry* survivors = list + start;
  const int32_t room = PairBlockEntries(ctx) - start;
  if (!RebuildKnown(ctx, faces)) return false;
  int32_t conf = 0;
  WindowBatch batch;
  if (ctx->secondOfPair) {
    const int32_t m = ctx->survivors[r - 1][pose];
    int32_t index[kBatch];
    for (int32_t i0 = 0; i0 < m; i0 += kBatch) {
      const int32_t i1 = m - i0 < kBatch ? m : i0 + kBatch;
      int32_t outside = 0;
      for (int32_t i = i0; i < i1; ++i)
        if (!InsideKnown(ctx, survivors[i].position)) {
          index[outside++] = i;
          batch.Add(ctx, survivors[i]);
        }
      batch.Run(ctx, cascade, kFirstPassStages, stages, true);
      for (int32_t j = 0; j < outside; ++j) {
        const int32_t i = index[j];
        if (batch.result[j] > 0 &&
            !Greedy(ctx, survivors[i], i + 1 < m ? &survivors[i + 1] : nullptr, cascade,
                    batch.confidence[j], pose, r))
          return false;
      }
    }
    return true;
  }
  // survivors[0, carried) are carried to the next level; [carried, carried + passed) passed
  // the first pass and wait for the later stages, which run when the first pass is over or
  // the list is full.
  int32_t carried = 0, passed = 0;
  const auto laterStages = [&]() {
    const int32_t end = carried + passed;
    for (int32_t i0 = carried; i0 < end; i0 += kBatch) {
      const int32_t i1 = end - i0 < kBatch ? end : i0 + kBatch;
      for (int32_t i = i0; i < i1; ++i) batch.Add(ctx, survivors[i]);
      batch.Run(ctx, cascade, kFirstPassStages, stages, true);
      for (int32_t i = i0; i < i1; ++i) {
        const PositionEntry e = survivors[i];
        const int32_t result = batch.result[i - i0];
        if (result > 0 && !Greedy(ctx, e, i + 1 < end ? &survivors[i + 1] : nullptr, cascade,
                                  batch.confidence[i - i0], pose, r))
          return false;
        if (result > 0 || result < keep) {
          // The same window centre on the next finer level: 1.2 times the corner, plus 2.
          const int32_t x = ((Px(e.position) * 78643 + 32768) >> 16) + 2;
          const int32_t y = ((Py(e.position) * 78643 + 32768) >> 16) + 2;
          survivors[carried++] = {static_cast<uint32_t>(x + (y << kPositionShift)), e.invSD};
        }
      }
    }
    passed = 0;
    return true;
  };
  const auto keepPassed = [&](const PositionEntry& e) {
    if (carried + passed == room && !laterStages()) return false;
    if (carried + passed < room) {
      survivors[carried + passed++] = e;
      return true;
    }
    // No room is left to carry it: it is searched here and not carried.
    return EvaluateUntil(ctx, cascade, e, kFirstPassStages, stages, &conf) <= 0 ||
           Greedy(ctx, e, nullptr, cascade, conf, pose, r);
  };
  PositionChunks chunks(ctx, list, n, ctx->pairPartial != 0, ctx->pairBounds, ctx->pairStep);
  NeighbourRule rule;
  const int32_t firstPass = stages < kFirstPassStages ? stages : kFirstPassStages;
  for (int32_t count = chunks.Next(); count > 0; count = chunks.Next())
    if (!FirstPass(ctx, cascade, list, count, true, firstPass, &rule, keepPassed)) return false;
  if (!laterStages()) return false;
  ctx->survivors[r - 1][pose] += carried;
  return true;
}

namespace {

bool SearchOneLevel(FDEngine* ctx, FDFaceList* faces, int32_t pose, PositionEntry* list, int32_t n,
                    bool partial, const WindowBounds& b, int32_t step) {
  if (n == 0) return true;
  SparseCascade* cascade = ctx->sparse[pose];
  const int32_t stages = cascade->stageCount;
  constexpr int32_t kSingleFirstPass = 2;
  if (!RebuildKnown(ctx, faces)) return false;
  PositionEntry* survivors = list + n;
  const int32_t room = ctx->candCapacity - n;
  int32_t passed = 0;
  WindowBatch batch;
  const auto laterStages = [&]() {
    for (int32_t i0 = 0; i0 < passed; i0 += kBatch) {
      const int32_t i1 = passed - i0 < kBatch ? passed : i0 + kBatch;
      for (int32_t i = i0; i < i1; ++i) batch.Add(ctx, survivors[i]);
      batch.Run(ctx, cascade, kSingleFirstPass, stages, true);
      for (int32_t i = i0; i < i1; ++i)
        if (batch.result[i - i0] > 0 &&
            !Greedy(ctx, survivors[i], i + 1 < passed ? &survivors[i + 1] : nullptr, cascade,
                    batch.confidence[i - i0], pose, ctx->rotation))
          return false;
    }
    passed = 0;
    return true;
  };
  const auto keepPassed = [&](const PositionEntry& e) {
    if (passed == room && !laterStages()) return false;
    survivors[passed++] = e;
    return true;
  };
  PositionChunks chunks(ctx, list, n, partial, b, step);
  NeighbourRule rule;
  const int32_t firstPass = stages < kSingleFirstPass ? stages : kSingleFirstPass;
  for (int32_t count = chunks.Next(); count > 0; count = chunks.Next())
    if (!FirstPass(ctx, cascade, list, count, false, firstPass, &rule, keepPassed)) return false;
  return laterStages();
}

}  // namespace

bool SearchSingleLevel(FDEngine* ctx, FDFaceList* faces) {
  const int32_t r = ctx->rotation;
  const int32_t step = ctx->levelFactor1024 > 1843.2 ? 1024 : 1536;
  const WindowBounds b = SearchBounds(ctx->levelWidth, ctx->levelHeight, 10);
  PositionEntry* list = ctx->candBuf[r - 1];
  ctx->candCount[r - 1] = 0;
  bool partial = false;
  if (!b.empty) {
    for (int32_t& s : ctx->survivors[r - 1]) s = 0;
    BindSparseCascades(ctx);
    PositionCursor at{b.y0, b.x0};
    // Half the list for the positions, half for the survivors of the first pass.
    ctx->candCount[r - 1] = CollectPositions(ctx, list, ctx->candCapacity / 2, b, step, &at);
    partial = at.y <= b.y1;
    ComputeInverseDeviations(ctx, list, ctx->candCount[r - 1]);
  }
  for (int32_t pose = 0; pose < kPoses; ++pose) {
    if (!SearchOneLevel(ctx, faces, pose, list, ctx->candCount[r - 1], partial, b, step))
      return false;
    if (!ReduceSearchSpace(ctx, ctx->candidates, ctx->rotFaces[r - 1])) return false;
  }
  return true;
}

void UpdateMaxFaceFactor(FDEngine* ctx, FDFaceList* faces) {
  for (int32_t i = 0; i < faces->count; ++i) {
    const int32_t width = faces->rects[i].right + 1 - faces->rects[i].left;
    if (width <= ctx->maxFaceWidth) continue;
    ctx->maxFaceWidth = width;
    const float q = static_cast<float>(width * 0.4 * 0.05);
    if (q > ctx->minFactor) ctx->minFactor = q;
  }
}

}  // namespace portrix::detect
