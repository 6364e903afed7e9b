// Loading, per-scale preparation and window evaluation of the fine path's cascades.
#include "engines/eyes/fine_cascade.h"

#include <new>

#include "engines/base/base_library.h"
#include "engines/base/model_table.h"
#include "engines/base/table_sqrt.h"
#include "portrix/memory.h"

namespace portrix::eyes {
namespace {

// Turns a compiled-in table into a boosted cascade and scores image windows with it. Loading
// checks the table's structure and copies it into one memory block. A search then binds its
// integral images, prepares one scale at a time and runs windows at that scale; the order matters,
// because preparation turns geometry into element offsets using the bound strides. The prepared
// offsets are stored in the cascade itself, so preparing another scale replaces them.
constexpr uint32_t kHeaderBytes = 20;
constexpr uint32_t kStageHeaderBytes = 60;
// A pair, 48 votes and 8 geometry bytes make 208 bytes per classifier. A stage keeps them in three
// separate runs, so this measures space and is not the distance between records.
constexpr uint32_t kWeakBytes = 8 + 4 * kFineBins + 8;
constexpr int32_t kMaxWindow = 64;

// Products that may exceed 31 bits are formed unsigned, where overflow wraps by definition, and
// then read back as signed.
constexpr uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }
constexpr int32_t S(uint32_t v) { return static_cast<int32_t>(v); }

// The columns and rows of a window that a weak classifier of this kind reads, in table
// pixels, from its geometry bytes.
void Extent(int32_t kind, const int32_t* g, int32_t* ex, int32_t* ey) {
  auto fit = [&](int32_t x, int32_t y, int32_t w, int32_t h) {
    if (x + w > *ex) *ex = x + w;
    if (y + h > *ey) *ey = y + h;
  };
  switch (kind) {
    case 1:
      fit(g[0], g[1], 2 * g[6], g[7]);
      break;
    case 2:
      fit(g[0], g[1], g[6], 2 * g[7]);
      break;
    case 3:
      fit(g[4] - g[6], g[5], 3 * g[6], g[7]);
      break;
    case 4:
      fit(g[4], g[5] - g[7], g[6], 3 * g[7]);
      break;
    case 5:
      fit(g[0], g[1], 2 * g[6], 2 * g[7]);
      break;
    case 6:
      fit(g[0], g[1], g[2], g[3]), fit(g[4], g[5], g[2], g[3]);
      break;
    case 7:
      fit(g[0], g[1], g[2], g[3]), fit(g[4], g[5], g[3], g[2]);
      break;
    case 8:
      fit(g[0], g[1], 3 * g[6], g[7]), fit(g[4], g[1], g[6], g[7]);
      break;
    case 9:
      fit(g[0], g[1], g[6], 3 * g[7]), fit(g[0], g[5], g[6], g[7]);
      break;
    case 10:
      fit(g[0], g[1], 4 * g[6], g[7]), fit(g[4], g[1], g[6], g[7]);
      break;
    case 11:
      fit(g[0], g[1], g[6], 4 * g[7]), fit(g[0], g[5], g[6], g[7]);
      break;
    case 12:
      fit(g[0], g[1], 2 * g[6], g[7]), fit(g[4], g[1], g[6], g[7]);
      break;
    default:
      fit(g[0], g[1], g[6], 2 * g[7]), fit(g[0], g[5], g[6], g[7]);
      break;
  }
}

}  // namespace

FineCascade* LoadFineCascade(const uint8_t* table, uint32_t bytes, int32_t scales,
                             MMEM_HANDLE memory) {
  if (!table || bytes < kHeaderBytes || scales < 1 || scales > kFineMaxScales) return nullptr;
  const int32_t stageCount = ReadTableI32(table + 4);
  const int32_t weakCount = ReadTableI32(table + 8);
  const int32_t width = ReadTableI32(table + 12);
  const int32_t height = ReadTableI32(table + 16);
  // The window loses a one-pixel border on each side when its variance is taken, so a side below 3
  // would leave nothing inside.
  if (stageCount < 1 || stageCount > kMaxModelStages || weakCount < 0 ||
      weakCount > kMaxStageWeak || width < 3 || height < 3 || width > kMaxWindow ||
      height > kMaxWindow)
    return nullptr;
  // Walk the stages once to check that the table holds what its header says.
  uint32_t at = kHeaderBytes;
  int32_t total = 0;
  for (int32_t s = 0; s < stageCount; ++s) {
    // The offset never passes the end of the table, because each advance is checked first; the
    // unsigned difference therefore cannot wrap.
    if (bytes - at < kStageHeaderBytes) return nullptr;
    const int32_t n = ReadTableI32(table + at);
    int32_t kinds = 0;
    for (int k = 0; k < kFineKinds; ++k) {
      const int32_t c = ReadTableI32(table + at + 4 + 4 * k);
      if (c < 0 || c > n) return nullptr;
      kinds += c;
    }
    if (n < 0 || kinds != n || n > weakCount - total) return nullptr;
    at += kStageHeaderBytes;
    // Dividing the remaining bytes avoids overflow in n x 208. With 1000 bytes left, 4 classifiers
    // fit and a count of 5 is refused.
    if ((bytes - at) / kWeakBytes < uint32_t(n)) return nullptr;
    at += uint32_t(n) * kWeakBytes;
    total += n;
  }
  if (total != weakCount) return nullptr;

  // Cascade, stages and weak classifiers share one allocation in that order, so freeing the
  // cascade pointer releases everything.
  const uint32_t need = sizeof(FineCascade) + sizeof(FineStage) * uint32_t(stageCount) +
                        sizeof(FineWeak) * uint32_t(weakCount);
  auto* block = static_cast<uint8_t*>(base::Alloc(need, memory));
  if (!block) return nullptr;
  MMemSet(block, 0, need);
  auto* cascade = new (block) FineCascade{};
  cascade->stagesInUse = cascade->stageCount = stageCount;
  cascade->scaleCount = scales;
  cascade->windowWidth = width;
  cascade->windowHeight = height;
  cascade->stages = reinterpret_cast<FineStage*>(block + sizeof(FineCascade));
  auto* weak = reinterpret_cast<FineWeak*>(block + sizeof(FineCascade) +
                                           sizeof(FineStage) * uint32_t(stageCount));
  at = kHeaderBytes;
  for (int32_t s = 0; s < stageCount; ++s) {
    const uint8_t* header = table + at;
    FineStage& stage = cascade->stages[s];
    stage.count = ReadTableI32(header);
    stage.threshold = ReadTableI32(header + 4 + 4 * kFineKinds);
    stage.weak = weak;
    // The three runs follow one another: for 3 classifiers the votes start 24 bytes after the
    // pairs and the geometry 576 bytes after the votes. The walk above has already checked that
    // they fit.
    const uint8_t* pairs = header + kStageHeaderBytes;
    const uint8_t* luts = pairs + 8 * stage.count;
    const uint8_t* geometry = luts + 4 * kFineBins * stage.count;
    int32_t index = 0;
    for (int k = 0; k < kFineKinds; ++k) {
      const int32_t c = ReadTableI32(header + 4 + 4 * k);
      for (int32_t j = 0; j < c; ++j, ++index) {
        FineWeak& w = weak[index];
        // The kind is not stored with the classifier but follows from its position: counts 2, 0, 1
        // give kinds 1, 1, 3.
        w.kind = k + 1;
        w.a = ReadTableI32(pairs + 8 * index);
        w.b = ReadTableI32(pairs + 8 * index + 4);
        for (int bin = 0; bin < kFineBins; ++bin)
          w.lut[bin] = ReadTableI32(luts + 4 * (kFineBins * index + bin));
        int32_t g[8], ex = 0, ey = 0;
        for (int i = 0; i < 8; ++i) g[i] = w.g[i] = geometry[8 * index + i];
        Extent(w.kind, g, &ex, &ey);
        // Every feature lies inside the window, so no scaled window reads past its own.
        if ((w.kind == 3 && g[4] < g[6]) || (w.kind == 4 && g[5] < g[7]) || ex > width ||
            ey > height) {
          base::Free(reinterpret_cast<void**>(&block), memory);
          return nullptr;
        }
      }
    }
    weak += stage.count;
    at += kStageHeaderBytes + uint32_t(stage.count) * kWeakBytes;
  }
  return cascade;
}

void FreeFineCascade(FineCascade** cascade, MMEM_HANDLE memory) {
  base::Free(reinterpret_cast<void**>(cascade), memory);
}

// Stores the pointers without copying, so the images must outlive the search. New strides require
// the scale to be prepared again.
void BindFineCascade(FineCascade* cascade, const int32_t* sum, int32_t sumStride,
                     const uint32_t* squareSum, int32_t squareStride) {
  cascade->sum = sum;
  cascade->sumStride = sumStride;
  cascade->squareSum = squareSum;
  cascade->squareStride = squareStride;
}

void PrepareFineWeak(FineWeak* w, int32_t factorQ24, int32_t stride, int32_t* reachX,
                     int32_t* reachY) {
  int32_t G[8];
  // Adding 2^23 rounds to the nearest pixel: 5 at a factor of 1.5 is 7.5 and becomes 8. A scaled
  // value must stay below 127.5, or the product wraps to a negative number.
  for (int k = 0; k < 8; ++k) G[k] = S(U(w->g[k]) * U(factorQ24) + (1u << 23)) >> 24;
  int32_t x0 = G[0], y0 = G[1], ww = G[6], hh = G[7], x1 = 0, y1 = 0, w1 = 0, h1 = 0;
  switch (w->kind) {
    case 3:
      x0 = G[4] - G[6], y0 = G[5];
      break;
    case 4:
      x0 = G[4], y0 = G[5] - G[7];
      break;
    case 6:
      ww = G[2], hh = G[3], x1 = G[4], y1 = G[5];
      break;
    case 7:
      ww = G[2], hh = G[3], x1 = G[4], y1 = G[5], w1 = G[3], h1 = G[2];
      break;
    case 8:
    case 10:
    case 12:
      x1 = G[4], y1 = G[1];
      break;
    case 9:
    case 11:
    case 13:
      x1 = G[0], y1 = G[5];
      break;
    default:
      break;
  }
  // Heights are multiplied by the stride here, so evaluation needs only element offsets.
  w->at = {y0 * stride + x0, ww, hh * stride, y1 * stride + x1, w1, h1 * stride};
  int32_t ex = 0, ey = 0;
  // The reach is measured again after scaling because each coordinate is rounded separately. A
  // kind 1 feature with x 1 and box width 1 ends at column 3 unscaled, but at 2 + 2 x 2 = 6 for a
  // factor of 1.5.
  Extent(w->kind, G, &ex, &ey);
  if (ex > *reachX) *reachX = ex;
  if (ey > *reachY) *reachY = ey;
}

void PrepareFineScale(FineCascade* c, double s, int32_t factorQ24) {
  // The scaled border; a window 24 wide at s = 1.5 has r = 2 and an inner width of 33.
  const int32_t r = int32_t(s + 0.5);
  const int32_t iw = int32_t((c->windowWidth - 2) * s + 0.5);
  const int32_t ih = int32_t((c->windowHeight - 2) * s + 0.5);
  c->area = iw * ih;
  const int32_t cs[4][2] = {{r, r}, {r + iw, r}, {r, r + ih}, {r + iw, r + ih}};
  int32_t reachX = r + iw, reachY = r + ih;
  for (int i = 0; i < 4; ++i) {
    c->corner[i] = cs[i][1] * c->sumStride + cs[i][0];
    c->squareCorner[i] = cs[i][1] * c->squareStride + cs[i][0];
  }
  for (int32_t st = 0; st < c->stagesInUse; ++st) {
    const FineStage& stage = c->stages[st];
    for (int32_t i = 0; i < stage.count; ++i)
      PrepareFineWeak(&stage.weak[i], factorQ24, c->sumStride, &reachX, &reachY);
  }
  // Running a window does no bounds check, so the caller has to keep x + reachX and y + reachY
  // within the image.
  c->reachX = reachX;
  c->reachY = reachY;
}

int32_t RunFineCascade(const FineCascade* c, int32_t x, int32_t y, int64_t* margin) {
  const int32_t* sum = c->sum + y * c->sumStride + x;
  const uint32_t* sq = c->squareSum + y * c->squareStride + x;
  const int64_t m1 =
      int64_t(sum[c->corner[0]]) - sum[c->corner[1]] - sum[c->corner[2]] + sum[c->corner[3]];
  // The squared sums may wrap at 32 bits; the difference is still exact as long as the window's
  // own total stays below 2^31.
  const int64_t m2 = int64_t(S(sq[c->squareCorner[0]] - sq[c->squareCorner[1]] -
                               sq[c->squareCorner[2]] + sq[c->squareCorner[3]]));
  // Area times the sum of squares less the squared sum is the variance times area squared. Pixels
  // 10, 10, 20, 20 give 4 x 1000 - 3600 = 400, so sigma is 20, four times the deviation of 5.
  const uint64_t v = uint64_t(m2 * c->area - m1 * m1);
  const uint32_t sigma = ExactSquareRoot(v);
  // A sigma of 0 would divide by zero below; *margin is left untouched on this return.
  if (sigma < 1) return 0;
  const int32_t norm = S((1u << 27) / sigma);
  int64_t total = 0;
  for (int32_t st = 0; st < c->stagesInUse; ++st) {
    const FineStage& stage = c->stages[st];
    uint32_t vote = 0;
    for (int32_t i = 0; i < stage.count; ++i) {
      const FineWeak& w = stage.weak[i];
      const uint32_t f = U(FineFeatureValue(w, sum));
      const int32_t t = S(f * U(norm) + U(w.a)) >> 14;
      int32_t bin = S(U(t) * U(w.b) + (1u << 19)) >> 20;
      // The clamp keeps the index inside the vote table for extreme or wrapped values.
      bin = bin < 0 ? 0 : (bin > kFineBins - 1 ? kFineBins - 1 : bin);
      vote += U(w.lut[bin]);
    }
    // Added before the test, so the rejecting stage counts too: votes 120 and 70 against
    // thresholds 100 and 90 give a margin of 20 - 20 = 0 and return 2. A vote equal to its
    // threshold rejects.
    total += int64_t(S(vote)) - stage.threshold;
    if (S(vote) <= stage.threshold) {
      *margin = total;
      return st + 1;
    }
  }
  *margin = total;
  return -1;
}

}  // namespace portrix::eyes
