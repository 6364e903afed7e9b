// Loading, feature geometry, window scan and hit grouping of the coarse cascade.
#include "engines/eyes/coarse_cascade.h"

#include <new>

#include "engines/base/base_library.h"
#include "engines/base/model_table.h"
#include "engines/base/table_sqrt.h"
#include "engines/eyes/eye_image.h"
#include "portrix/memory.h"

namespace portrix::eyes {
namespace {

// Finds objects in a grey image by sliding a boosted cascade of box features over its integral
// images, at scales from the largest down. Loading checks a binary table and unpacks it into one
// memory block. Each detection call then writes the feature offsets for its image's stride into
// that cascade, runs the stages at each window position and merges neighbouring hits into averaged
// ones. The cascade therefore holds per-call state: it cannot serve two detections at once, and a
// window can be evaluated only while the detection has its integral images attached.
constexpr uint32_t kStageBytes = 52;
// Eight rectangle bytes, a lookup table of 192 bytes, then the bin offset and the bin scale make
// 208. Type 4 has four more bytes ahead of its lookup table.
constexpr uint32_t kWeakBytes = 208;
constexpr uint32_t kWeakBytesType4 = 212;
constexpr int32_t kMaxWindow = 64;
// The smallest scale; each larger one is 1.2 times the last.
constexpr double kSmallestScale = 1.3225;

// Sums that may wrap are done unsigned, because signed overflow is undefined in C++.
constexpr uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }
constexpr int32_t S32(uint32_t v) { return static_cast<int32_t>(v); }

}  // namespace

// Slot 0 is the largest scale. With three scales the factors are about 1.9044, 1.587 and 1.3225.
// Loading and detection both call this, so their rounded window sizes agree.
double CoarseScaleFactor(int32_t scaleCount, int32_t k) {
  double f = kSmallestScale;
  for (int32_t i = 1; i < scaleCount; ++i) f *= 1.2;
  for (int32_t i = 0; i < k; ++i) f *= 0.8333333333333334;
  return f;
}

// Feature geometry of one weak classifier at the scale s (1/1024), stride L. Writes the
// words and the columns and rows it reads past the window's corner; false when the record
// does not fit its type's rule.
bool CoarseGeometry(const CoarseWeak& w, int32_t s, int32_t L, PlacedBoxes* g, int32_t* reachX,
                    int32_t* reachY) {
  // All of these round in their own way, and the parts need not add up to the whole. At s = 1354 a
  // side of 10 scales to 13, its half to 7, its third to 4 and its quarter to 3. Two halves then
  // cover 14 columns, which is why the reach below is taken from the parts.
  auto Sc = [s](int32_t v) { return (v * s + 512) >> 10; };
  auto Half = [&](int32_t v) { return (Sc(v) + 1) >> 1; };
  auto Half2 = [s](int32_t v) { return (((2 * v * s + 512) >> 10) + 1) >> 1; };
  auto Third = [&](int32_t v) { return (Sc(v) * 1365 + 2048) >> 12; };
  auto Quarter = [s](int32_t v) { return (v * s + 512) >> 12; };
  const int32_t ax = w.a[0], ay = w.a[1], aw = w.a[2], ah = w.a[3];
  const int32_t bx = w.b[0], by = w.b[1], bw = w.b[2], bh = w.b[3];
  int32_t x0 = Sc(ax), y0 = Sc(ay), cols = 0, rows = 0, x3 = 0, y3 = 0, cols2 = 0, rows2 = 0;
  bool second = false;
  // Box extents in blocks of (cols x rows) read from (x0, y0), by value formula.
  int32_t spanX = 1, spanY = 1;
  switch (w.type) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 7:
    case 8:
    case 9:
    case 10: {
      // When b is as high as a, the feature is split across: the width is the divided side and the
      // height comes from b. Otherwise the roles are swapped.
      const bool wide = bh == ah;
      const int32_t across = w.type <= 1 ? Half(aw) : w.type >= 9 ? Quarter(aw) : Third(aw);
      const int32_t down = w.type <= 1 ? Half(ah) : w.type >= 9 ? Quarter(ah) : Third(ah);
      const int32_t part = wide ? across : down;
      cols = wide ? part : Sc(bw);
      rows = wide ? Sc(bh) : part;
      if (w.type >= 7) {
        second = true;
        x3 = wide ? Sc(bx) : x0;
        y3 = wide ? y0 : Sc(by);
      }
      const int32_t n = w.type == 2 || w.type == 3 || w.type == 7 || w.type == 8 ? 3
                        : w.type >= 9                                            ? 4
                                                                                 : 2;
      // Type 0, 2, 7, 9 reach across, 1, 3, 8, 10 down.
      if (w.type == 0 || w.type == 2 || w.type == 7 || w.type == 9)
        spanX = n;
      else
        spanY = n;
      break;
    }
    case 4:
      cols = Half(aw), rows = Half(ah), spanX = spanY = 2;
      break;
    case 5: {
      // Both boxes share one size, so records with unequal widths are refused. The branches then
      // place the second box below, beside or diagonally. In the last one it starts exactly at the
      // first box's lower right corner, so separate rounding cannot open a gap.
      if (aw != bw) return false;
      const int32_t u = Half2(aw), v = Half2(ah);
      cols = u, rows = v, second = true;
      if (bx == ax) {
        x3 = x0, y3 = Sc(by);
      } else if (by == ay) {
        x3 = Sc(bx), y3 = y0;
      } else if (by - ay == ah >> 1) {
        x3 = Sc(bx), y3 = Sc(by);
      } else if (bx < ax) {
        x0 = Sc(bx) + v, x3 = Sc(bx), y3 = y0 + v;
      } else {
        x3 = x0 + u, y3 = y0 + v;
      }
      break;
    }
    default: {  // 6
      if (aw == bw) return false;
      const int32_t pw = Sc(aw), ph = Sc(ah);
      // The second box is the first one turned: 4 x 12 becomes 12 x 4. It is placed to touch the
      // first box's lower corner, on the right or on the left.
      cols = pw, rows = ph, cols2 = ph, rows2 = pw, second = true;
      if (bx > ax) {
        x3 = x0 + pw, y3 = y0 + ph;
      } else {
        x0 = Sc(bx) + ph, x3 = Sc(bx), y3 = y0 + ph;
      }
      break;
    }
  }
  if (cols2 == 0) cols2 = cols, rows2 = rows;
  if (x0 < 0 || y0 < 0 || x3 < 0 || y3 < 0) return false;
  // The reach is the furthest integral image column and row that the feature reads, kept as a
  // running maximum over all features of the scale.
  int32_t rx = x0 + spanX * cols, ry = y0 + spanY * rows;
  if (second) {
    rx = rx > x3 + cols2 ? rx : x3 + cols2;
    ry = ry > y3 + rows2 ? ry : y3 + rows2;
  }
  if (rx > *reachX) *reachX = rx;
  if (ry > *reachY) *reachY = ry;
  *g = {y0 * L + x0, cols, rows * L, y3 * L + x3, cols2, rows2 * L};
  return true;
}

namespace {

int32_t CandidatesEqual(const void* pa, const void* pb, void*) {
  const CoarseHit& a = *static_cast<const CoarseHit*>(pa);
  const CoarseHit& b = *static_cast<const CoarseHit*>(pb);
  // The tolerance is a fifth of a's size: for width 20 the corners may differ by 4, and widths 20
  // and 24 still match while 20 and 25 do not. Heights are not compared.
  const int32_t dx = int32_t(0.2 * a.width + 0.5), dy = int32_t(0.2 * a.height + 0.5);
  return a.x - dx <= b.x && b.x <= a.x + dx && a.y - dy <= b.y && b.y <= a.y + dy &&
         b.width <= int32_t(1.2 * a.width + 0.5) && a.width <= int32_t(1.2 * b.width + 0.5);
}

bool Encloses(const CoarseHit& j, const CoarseHit& i) {
  const int32_t dx = int32_t(0.2 * j.width + 0.5), dy = int32_t(0.2 * j.height + 0.5);
  return i.x >= j.x - dx && i.y >= j.y - dy && i.x + i.width <= j.x + j.width + dx &&
         i.y + i.height <= j.y + j.height + dy;
}

}  // namespace

CoarseCascade* LoadCoarseCascade(const uint8_t* table, uint32_t bytes, int32_t scales,
                                 MMEM_HANDLE memory) {
  if (!table || bytes < kModelHeaderBytes || scales < 1 || scales > kCoarseMaxScales)
    return nullptr;
  const int32_t stageCount = ReadTableI32(table + 4);
  const int32_t width = ReadTableI32(table + 8), height = ReadTableI32(table + 12);
  // The variance area leaves out a border of one pixel on each side, so a side below 3 would leave
  // nothing to measure.
  if (stageCount < 1 || stageCount > kMaxModelStages || width < 3 || height < 3 ||
      width > kMaxWindow || height > kMaxWindow)
    return nullptr;
  uint32_t at = kModelHeaderBytes;
  int64_t weakTotal = 0;
  // The first pass checks every stage's size and adds up the weak classifiers before anything is
  // allocated. The second pass relies on it and reads without bounds checks.
  for (int32_t s = 0; s < stageCount; ++s) {
    // The offset never passes the end of the table, so this unsigned difference cannot wrap.
    if (bytes - at < kStageBytes) return nullptr;
    const int32_t n = ReadTableI32(table + at);
    int64_t sum = 0, need = 0;
    for (int t = 0; t < kCoarseTypes; ++t) {
      const int32_t c = ReadTableI32(table + at + 4 + 4 * t);
      if (c < 0 || c > kMaxStageWeak) return nullptr;
      sum += c;
      need += int64_t(c) * (t == 4 ? kWeakBytesType4 : kWeakBytes);
    }
    if (n < 0 || sum != n) return nullptr;
    at += kStageBytes;
    if (int64_t(bytes - at) < need) return nullptr;
    at += uint32_t(need);
    weakTotal += n;
  }
  const uint64_t need64 = sizeof(CoarseCascade) + sizeof(CoarseStage) * uint64_t(stageCount) +
                          sizeof(CoarseWeak) * uint64_t(weakTotal);
  // The size is summed in 64 bits and tested before it is narrowed for the allocation.
  if (need64 > base::kMaxAllocSize) return nullptr;
  const uint32_t need = uint32_t(need64);
  auto* block = static_cast<uint8_t*>(base::Alloc(need, memory));
  if (!block) return nullptr;
  // The cascade, its stages and all weak classifiers share this block, so one free releases them.
  // Zeroing leaves every feature invalid until a detection computes its geometry.
  MMemSet(block, 0, need);
  auto* cascade = new (block) CoarseCascade{};
  cascade->stageCount = cascade->tableStages = stageCount;
  cascade->scaleCount = scales;
  cascade->windowWidth = width;
  cascade->windowHeight = height;
  for (int32_t k = scales - 1; k >= 0; --k) {
    const double f = CoarseScaleFactor(scales, k);
    // This must be the same rounded area that the detection's corner offsets enclose, or the
    // variance comes out wrong. A window side of 20 at 1.3225 gives 24 x 24 = 576 for a square
    // window.
    cascade->scaleArea[k] =
        int64_t(int32_t(f * (width - 2) + 0.5) * int32_t(f * (height - 2) + 0.5));
  }
  cascade->stages = reinterpret_cast<CoarseStage*>(block + sizeof(CoarseCascade));
  auto* weak = reinterpret_cast<CoarseWeak*>(block + sizeof(CoarseCascade) +
                                             sizeof(CoarseStage) * uint32_t(stageCount));
  at = kModelHeaderBytes;
  for (int32_t s = 0; s < stageCount; ++s) {
    const uint8_t* record = table + at;
    CoarseStage& stage = cascade->stages[s];
    stage.count = ReadTableI32(record);
    // Stored one lower because a stage needs a margin above zero: a table threshold of 100 becomes
    // 99, so a sum of 100 passes and 99 fails.
    stage.threshold = S32(U(ReadTableI32(record + 48)) - 1u);
    stage.weak = weak;
    at += kStageBytes;
    int32_t index = 0;
    for (int t = 0; t < kCoarseTypes; ++t) {
      const int32_t c = ReadTableI32(record + 4 + 4 * t);
      for (int32_t j = 0; j < c; ++j, ++index) {
        CoarseWeak& w = weak[index];
        const uint8_t* p = table + at;
        w.type = t;
        for (int i = 0; i < 4; ++i) w.a[i] = p[i], w.b[i] = p[4 + i];
        const uint32_t lutAt = t == 4 ? 12 : 8;
        for (int bin = 0; bin < kCoarseBins; ++bin) w.lut[bin] = ReadTableI32(p + lutAt + 4 * bin);
        // Adding 8192, half of 1 << 14, makes the later shift round to nearest; the table's offset
        // is subtracted in the same step.
        w.binOffset = S32(8192u - U(ReadTableI32(p + lutAt + 192)));
        w.binScale = ReadTableI32(p + lutAt + 196);
        // Rectangles must lie in the window, so that no window reads past its own pixels.
        for (const uint8_t* r : {w.a, w.b}) {
          if (r[0] + r[2] > width || r[1] + r[3] > height) {
            base::Free(reinterpret_cast<void**>(&block), memory);
            return nullptr;
          }
        }
        at += t == 4 ? kWeakBytesType4 : kWeakBytes;
      }
    }
    weak += stage.count;
  }
  return cascade;
}

void FreeCoarseCascade(CoarseCascade** cascade, MMEM_HANDLE memory) {
  base::Free(reinterpret_cast<void**>(cascade), memory);
}

// Returns 1 for an accepted window, 0 for a flat one or a rejection at stage 0, and -s for a
// rejection at stage s. The confidence is left untouched when a stage rejects.
int32_t RunCoarseCascade(const CoarseCascade* c, int32_t x, int32_t y, int32_t k,
                         int32_t* confidence) {
  const int32_t p = y * c->stride + x;
  const int32_t* corner = c->corner[k];
  const int32_t* I = c->sum + p;
  const int32_t* Q = c->squareSum + p;
  const int64_t m1 = int64_t(I[corner[0]]) - I[corner[1]] - I[corner[2]] + I[corner[3]];
  // The squares may wrap in the integral image. The 32-bit difference is still right as long as
  // the window's own sum fits in 31 bits.
  const int64_t m2 =
      int64_t(S32(U(Q[corner[0]]) - U(Q[corner[1]]) - U(Q[corner[2]]) + U(Q[corner[3]])));
  // Pixel count times sum of squares, less the squared sum, is the variance times the count
  // squared: pixels 1 and 3 give 2 x 10 - 16 = 4. Zero means a flat window, which also has no
  // usable divisor.
  const int64_t v = c->scaleArea[k] * m2 - m1 * m1;
  if (v == 0) {
    *confidence = 0;
    return 0;
  }
  const uint32_t root = DeviationRoot(uint64_t(v));
  const int32_t norm = root ? S32((1u << 28) / root) : 0;
  int32_t total = 0;
  // Lowering stageCount shortens the run, while raising it cannot read past the stages that were
  // loaded.
  for (int32_t s = 0; s < c->stageCount && s < c->tableStages; ++s) {
    const CoarseStage& stage = c->stages[s];
    uint32_t sum = 0;
    for (int32_t i = 0; i < stage.count; ++i) {
      const CoarseWeak& w = stage.weak[i];
      if (!w.valid[k]) continue;
      const int32_t f = CoarseFeatureValue(w, I, w.g[k]);
      // Brings the feature to 2^14 / root units. With f = 500, root = 1000 and a table offset of
      // 0, norm is 268435 and t is 8192.
      const int32_t t = S32(U(f) * U(norm) + U(w.binOffset)) >> 14;
      // Rounds to the nearest bin: t = 8192 with a bin scale of 2560 gives bin 10. Values outside
      // the table use its first or last bin.
      int32_t bin = S32(U(t) * U(w.binScale) + (1u << 20)) >> 21;
      bin = bin < 0 ? 0 : (bin > kCoarseBins - 1 ? kCoarseBins - 1 : bin);
      sum += U(w.lut[bin]);
    }
    const int32_t margin = S32(sum - U(stage.threshold));
    if (margin <= 0) return -s;
    total = S32(U(total) + U(margin >> 10));
  }
  *confidence = total;
  return 1;
}

int32_t DetectCoarse(const ImageHeader* image, CoarseCascade* c, MemStorage* storage,
                     MMEM_HANDLE memory, int32_t minNeighbours, CoarseHit* out, int32_t capacity,
                     int32_t* count) {
  *count = 0;
  const int32_t W = image->width, H = image->height;
  ImageHeader* sum = base::CreateImage(W + 1, H + 1, kSigned32, 1, memory);
  ImageHeader* sq = base::CreateImage(W + 1, H + 1, kSigned32, 1, memory);
  // Each allocation is tried only if the ones before it succeeded, and every outcome reaches the
  // common cleanup at the end.
  MemStorage* child = sum && sq ? base::CreateChildMemStorage(storage, memory) : nullptr;
  Seq* candidates =
      child ? base::CreateSeq(0, sizeof(Seq), sizeof(CoarseHit), child, memory) : nullptr;
  int32_t result = candidates ? 0 : FD_ERR_NO_MEMORY;
  if (result == 0) {
    Integral(const_cast<ImageHeader*>(image), sum, sq);
    c->sum = reinterpret_cast<const int32_t*>(sum->data);
    c->squareSum = reinterpret_cast<const int32_t*>(sq->data);
    const int32_t L = sum->step / 4;
    c->stride = L;
    for (int32_t k = 0; k < c->scaleCount && result == 0; ++k) {
      const double f = CoarseScaleFactor(c->scaleCount, k);
      const int32_t s = int32_t(f * 1024.0);
      int32_t reachX = 0, reachY = 0;
      for (int32_t st = 0; st < c->tableStages; ++st) {
        for (int32_t i = 0; i < c->stages[st].count; ++i) {
          CoarseWeak& w = c->stages[st].weak[i];
          // Offsets contain the stride, so they are recomputed for each image. A feature that
          // fails its rule is marked invalid and adds nothing to its stage's sum.
          w.valid[k] = CoarseGeometry(w, s, L, &w.g[k], &reachX, &reachY);
        }
      }
      // Steps are in 1/1024 pixel: two pixels up to a factor of 2, then about the factor itself,
      // so 3 pixels at 3.0.
      const int32_t step = f > 2.0 ? int32_t(1024 * f) : 2048;
      const int32_t half = step >> 1;
      const int32_t winW = int32_t(c->windowWidth * f + 0.5);
      const int32_t winH = int32_t(c->windowHeight * f + 0.5);
      const int32_t rows = ((H - winH) * 1024 - half) / step;
      const int32_t cols = ((W - winW) * 1024 - half) / step;
      // The scale does not fit the image, but later ones are smaller and may.
      if (rows < 1 || cols < 1) continue;
      const int32_t off = int32_t(f + 0.5);
      const int32_t iw = int32_t((c->windowWidth - 2) * f + 0.5);
      const int32_t ih = int32_t((c->windowHeight - 2) * f + 0.5);
      const int32_t pts[4][2] = {
          {off, off}, {off + iw, off}, {off, off + ih}, {off + iw, off + ih}};
      for (int i = 0; i < 4; ++i) c->corner[k][i] = pts[i][1] * L + pts[i][0];
      // The variance corners count towards the reach too, so the two bounds tests below cover
      // every read of a window.
      if (off + iw > reachX) reachX = off + iw;
      if (off + ih > reachY) reachY = off + ih;
      for (int32_t i = 0; i < rows && result == 0; ++i) {
        const int32_t y = (i * step + 512) >> 10;
        // The integral image has H + 1 rows, so reading row H itself is still valid.
        if (y + reachY > H) break;
        for (int32_t j = 0; j < cols;) {
          const int32_t x = (j * step + 512) >> 10;
          if (x + reachX > W) break;
          int32_t confidence = 0;
          const int32_t r = RunCoarseCascade(c, x, y, k, &confidence);
          if (r == 1) {
            const CoarseHit hit{x, y, winW, winH, 0, confidence};
            if (!base::SeqPush(candidates, &hit, memory)) {
              result = FD_ERR_NO_MEMORY;
              break;
            }
          }
          // Only a window that got past the first stage moves on by one step. Early rejections,
          // flat windows and hits skip the next position.
          j += r < 0 ? 1 : 2;
        }
      }
    }
  }
  if (result == 0 && candidates->total > 0) {
    const int32_t n = candidates->total;
    if (minNeighbours <= 0) {
      for (int32_t i = 0; i < n && *count < capacity; ++i)
        out[(*count)++] = *reinterpret_cast<CoarseHit*>(base::GetSeqElem(candidates, i, nullptr));
    } else {
      Seq* labels = nullptr;
      const int32_t classes =
          base::PartitionSeq(memory, candidates, child, &labels, CandidatesEqual, nullptr, 0);
      struct Sum {
        int64_t x, y, w, h, conf;
        int32_t n;
      };
      auto* sums = classes > 0 && labels
                       ? static_cast<Sum*>(base::Alloc(uint32_t(classes) * sizeof(Sum), memory))
                       : nullptr;
      auto* hits =
          sums ? static_cast<CoarseHit*>(base::Alloc(uint32_t(classes) * sizeof(CoarseHit), memory))
               : nullptr;
      if (!hits) {
        result = FD_ERR_NO_MEMORY;
      } else {
        for (int32_t i = 0; i < classes; ++i) sums[i] = {0, 0, 0, 0, 0, 0};
        for (int32_t i = 0; i < n; ++i) {
          const auto& h = *reinterpret_cast<CoarseHit*>(base::GetSeqElem(candidates, i, nullptr));
          Sum& s = sums[*reinterpret_cast<int32_t*>(base::GetSeqElem(labels, i, nullptr))];
          s.x += h.x, s.y += h.y, s.w += h.width, s.h += h.height, s.conf += h.confidence, ++s.n;
        }
        int32_t nmax = 0, made = 0;
        for (int32_t i = 0; i < classes; ++i) nmax = sums[i].n > nmax ? sums[i].n : nmax;
        for (int32_t i = 0; i < classes; ++i) {
          const Sum& s = sums[i];
          // Only the classes with the highest count survive, ties included: counts of 5, 5 and 3
          // keep the two fives, if minNeighbours allows.
          if (s.n != nmax || s.n < minNeighbours) continue;
          // Rounds to nearest for non-negative sums: 11 over 4 hits gives 26 / 8 = 3. The
          // confidence is a plain truncated mean.
          auto avg = [&s](int64_t v) { return int32_t((2 * v + s.n) / (2 * s.n)); };
          hits[made++] = {avg(s.x), avg(s.y), avg(s.w), avg(s.h), s.n, int32_t(s.conf / s.n)};
        }
        for (int32_t i = 0; i < made && *count < capacity; ++i) {
          bool dropped = false;
          for (int32_t j = 0; j < made && !dropped; ++j) {
            if (j == i || !Encloses(hits[j], hits[i])) continue;
            const int32_t ni = hits[i].neighbours;
            dropped = hits[j].neighbours > (ni > 3 ? ni : 3) || ni <= 2;
          }
          if (!dropped) out[(*count)++] = hits[i];
        }
      }
      base::Free(reinterpret_cast<void**>(&hits), memory);
      base::Free(reinterpret_cast<void**>(&sums), memory);
    }
  }
  // These point into the images released below, so they must not outlive the call.
  c->sum = c->squareSum = nullptr;
  base::ReleaseMemStorage(&child, memory);
  base::ReleaseImage(&sq, memory);
  base::ReleaseImage(&sum, memory);
  return result;
}

}  // namespace portrix::eyes
