// The glasses engine's dense LUT Haar cascade (loader and per-scale corner set-up) and its
// edge-sum map. No table of the engine is in the dense format; the operations are exported
// as they stand.
#include "engines/glasses/dense_cascade.h"
#include "engines/base/base_library.h"
#include "engines/base/model_table.h"
#include "engines/glasses/glasses_engine.h"
#include "engines/glasses/model_table.h"
#include "portrix/memory.h"

namespace portrix::glasses {
namespace {

// Unpacks a byte table into a cascade held in a single memory block, then turns its rectangles
// into corner offsets for a given integral image. LoadDenseCascade must come first;
// KVGD_kfInitialCascade then has to run again for an integral with another address, size or
// stride, since the stored pointer and offsets depend on them. DenseRects does the scaling between
// the two. The edge-sum map is independent of the cascade and turns an integral into a small 8-bit
// response image.
constexpr uint32_t kStageHeaderBytes = 32;
constexpr int kDenseTypes = 6;
constexpr int32_t kMaxDenseScales = 16;
constexpr int32_t kMaxDenseWindow = 64;

// Four bytes per rectangle, 48 votes of two bytes and two 4-byte values: 8 + 96 + 8 = 112, or 116
// for type 2 with its third rectangle.
uint32_t WeakBytes(int type) { return type == 2 ? 116 : 112; }

struct Rect {
  int32_t left, top, right, bottom;  // [left, right) x [top, bottom)
};

}  // namespace
}  // namespace portrix::glasses

// The third rectangle is filled for type 2 only and stays zero for the others.
struct GDDenseWeak {
  int32_t type;
  uint8_t r[3][4];  // rectangles x, y, w, h
};

// Classifiers are stored in runs by type, with typeCount giving the run lengths. The four pointers
// lead into the cascade's own block and must not be freed singly.
struct GDDenseStage {
  int32_t threshold;  // the table's value - 358
  int32_t count;
  int32_t typeCount[portrix::glasses::kDenseTypes];
  GDDenseWeak* weak;
  int32_t* corners;  // per scale, 12 corner offsets per weak classifier
  int32_t* ab;       // per weak, 8192 - a and b
  int32_t* lut;      // per weak, 48 votes
};

struct GDDenseCascade {
  int32_t stages;
  int32_t scales;
  int32_t windowWidth, windowHeight;
  // Index 0 belongs to the largest scale, the same order as the corners.
  int64_t scaleArea[portrix::glasses::kMaxDenseScales];
  GDDenseStage* stage;
  const int32_t* sum;
  int32_t stride;  // elements per row of the bound integral
};

namespace portrix::glasses {
namespace {

// The rectangles of one weak classifier at the 1/1024 scale k, by type.
int32_t DenseRects(const GDDenseWeak& w, int32_t k, Rect* out) {
  auto S = [k](int32_t v) { return (v * k + 512) >> 10; };
  // Rounds the doubled value before halving, so it can exceed half of nothing but a finer
  // fraction: v = 7 at k = 1228 gives 17 and then 9, where S gives 8.
  auto half2 = [k](int32_t v) { return (((2 * v * k + 512) >> 10) + 1) >> 1; };
  const int32_t x1 = w.r[0][0], y1 = w.r[0][1], w1 = w.r[0][2], h1 = w.r[0][3];
  const int32_t x2 = w.r[1][0], y2 = w.r[1][1], w2 = w.r[1][2], h2 = w.r[1][3];
  switch (w.type) {
    case 0:
      if (h1 == h2) {
        // The dividing edge X is scaled once and both halves are laid out from it, with the width
        // rounded up to even so that they stay equal. A scaled width of 9 gives W = 10 and two
        // halves of 5.
        const int32_t X = S(x1 + w2), W = S(w1) + 1, L = X - (W >> 1);
        out[0] = {L, S(y1), L + (W & ~1), S(y1) + S(h2)};
        out[1] = {L, S(y1), X, S(y1) + S(h2)};
      } else {
        const int32_t Y = S(y1 + h2), H = S(h1) + 1, T = Y - (H >> 1);
        out[0] = {S(x1), T, S(x1) + S(w2), T + (H & ~1)};
        out[1] = {S(x1), T, S(x1) + S(w2), Y};
      }
      return 2;
    case 1:
      if (h1 != h2) {
        // 1365 / 4096 stands for one third: a scaled height of 9 or 10 gives t = 3, and 11 gives
        // 4. The whole is built as exactly three bands around the middle one, so the area ratio
        // holds at every scale.
        const int32_t t = (S(h1) * 1365 + 2048) >> 12;
        out[0] = {S(x2), S(y2) - t, S(x2) + S(w2), S(y2) + 2 * t};
        out[1] = {S(x2), S(y2), S(x2) + S(w2), S(y2) + t};
      } else {
        const int32_t t = (S(w1) * 1365 + 2048) >> 12;
        out[0] = {S(x2) - t, S(y2), S(x2) + 2 * t, S(y2) + S(h2)};
        out[1] = {S(x2), S(y2), S(x2) + t, S(y2) + S(h2)};
      }
      return 2;
    case 2: {
      const int32_t hw = (S(w1) + 1) >> 1, hh = (S(h1) + 1) >> 1;
      // The third rectangle's corner is the centre of the figure; the whole and its upper-left and
      // lower-right quarters are all measured from it.
      const int32_t X = S(w.r[2][0]), Y = S(w.r[2][1]);
      out[0] = {X - hw, Y - hh, X + hw, Y + hh};
      out[1] = {X - hw, Y - hh, X, Y};
      out[2] = {X, Y, X + hw, Y + hh};
      return 3;
    }
    case 3: {
      // Unequal widths mean the second rectangle is the first one turned, so width and height swap
      // places. Both are drawn from one shared corner, so rounding cannot part them.
      if (w1 != w2) {
        const int32_t Wd = S(w1), Hd = S(h1), Y = S(y2);
        if (x2 > x1) {
          const int32_t X = S(x2);
          out[0] = {X - Wd, Y - Hd, X, Y};
          out[1] = {X, Y, X + Hd, Y + Wd};
        } else {
          const int32_t X = S(x2 + w2);
          out[0] = {X, Y - Hd, X + Wd, Y};
          out[1] = {X - Hd, Y, X, Y + Wd};
        }
        return 2;
      }
      const int32_t hw = half2(w1), hh = half2(h1);
      // The order of these tests matters: a sideways pair offset by half its height must be caught
      // before the diagonal cases, which would force both rectangles onto a shared corner.
      if (x2 != x1 && y2 - y1 == h1 >> 1) {
        out[0] = {S(x1), S(y1), S(x1) + hw, S(y1) + hh};
        out[1] = {S(x2), S(y2), S(x2) + hw, S(y2) + hh};
      } else if (x2 < x1 && y2 != y1) {
        const int32_t X = S(x2 + w1), Y = S(y2);
        out[0] = {X, Y - hh, X + hw, Y};
        out[1] = {X - hw, Y, X, Y + hh};
      } else if (x2 > x1 && y2 != y1) {
        const int32_t X = S(x2), Y = S(y2);
        out[0] = {X - hw, Y - hh, X, Y};
        out[1] = {X, Y, X + hw, Y + hh};
      } else {
        out[0] = {S(x1), S(y1), S(x1) + hw, S(y1) + hh};
        out[1] = out[0];
        if (x2 != x1) {
          out[1].left = S(x2), out[1].right = S(x2) + hw;
        } else {
          out[1].top = S(y2), out[1].bottom = S(y2) + hh;
        }
      }
      return 2;
    }
    default: {  // 4 thirds, 5 quarters
      const int32_t X1 = S(x1), Y1 = S(y1);
      const bool fourth = w.type == 5;
      if (h1 != h2) {
        // The whole is again a multiple of the band: h1 = 8 at k = 1228 gives t = 2 and a whole of
        // 8 rows for quarters, although S(8) is 10.
        const int32_t t = fourth ? (h1 * k + 512) >> 12 : (S(h1) * 1365 + 2048) >> 12;
        out[0] = {X1, Y1, X1 + S(w2), Y1 + (fourth ? 4 : 3) * t};
        out[1] = {X1, S(y2), X1 + S(w2), S(y2) + t};
      } else {
        const int32_t t = fourth ? (w1 * k + 512) >> 12 : (S(w1) * 1365 + 2048) >> 12;
        out[0] = {X1, Y1, X1 + (fourth ? 4 : 3) * t, Y1 + S(h2)};
        out[1] = {S(x2), Y1, S(x2) + t, Y1 + S(h2)};
      }
      return 2;
    }
  }
}

}  // namespace

// Works in two passes: the first checks every stage against the table's length and counts the
// classifiers, the second unpacks without further checks. Returns null on a malformed table or
// when memory runs out.
GDDenseCascade* LoadDenseCascade(MMEM_HANDLE memory, const uint8_t* table, uint32_t table_bytes,
                                 int32_t scales) {
  if (!table || table_bytes < kModelHeaderBytes || scales < 1 || scales > kMaxDenseScales)
    return nullptr;
  const int32_t stages = ReadTableI32(table + 4);
  const int32_t width = ReadTableI32(table + 8), height = ReadTableI32(table + 12);
  if (stages < 1 || stages > kMaxModelStages || width < 3 || height < 3 ||
      width > kMaxDenseWindow || height > kMaxDenseWindow)
    return nullptr;
  uint32_t at = kModelHeaderBytes;
  uint64_t weakTotal = 0;
  for (int32_t s = 0; s < stages; ++s) {
    // at never passes table_bytes, because each advance is checked first, so this unsigned
    // difference cannot wrap.
    if (table_bytes - at < kStageHeaderBytes) return nullptr;
    const int32_t n = ReadTableI32(table + at);
    int64_t sum = 0;
    uint64_t need = 0;
    for (int t = 0; t < kDenseTypes; ++t) {
      const int32_t c = ReadTableI32(table + at + 4 + 4 * t);
      if (c < 0 || c > kMaxStageWeak) return nullptr;
      sum += c;
      need += uint64_t(c) * WeakBytes(t);
    }
    if (n != sum) return nullptr;
    at += kStageHeaderBytes;
    if (need > table_bytes - at) return nullptr;
    at += uint32_t(need);
    weakTotal += uint64_t(n);
  }
  // With 10 scales a classifier takes 16 + 200 + 480 = 696 bytes. The total is kept in 64 bits
  // until it has been compared with the allocation limit.
  const uint64_t perWeak = sizeof(GDDenseWeak) + 4 * (2 + 48) + 4 * 12 * uint64_t(scales);
  const uint64_t bytes =
      sizeof(GDDenseCascade) + sizeof(GDDenseStage) * uint64_t(stages) + perWeak * weakTotal;
  if (bytes > base::kMaxAllocSize) return nullptr;
  auto* block = static_cast<uint8_t*>(base::Alloc(uint32_t(bytes), memory));
  if (!block) return nullptr;
  MMemSet(block, 0, uint32_t(bytes));
  auto* c = reinterpret_cast<GDDenseCascade*>(block);
  c->stages = stages;
  c->scales = scales;
  c->windowWidth = width;
  c->windowHeight = height;
  double g = 1.0;
  for (int32_t k = 0; k < scales; ++k, g *= 1.2) {
    // For width 20 and three scales the sides are 18, 22 and 26, stored in reverse as 676, 484,
    // 324.
    const int64_t side = int64_t(g * (width - 2) + 0.5);
    c->scaleArea[scales - 1 - k] = side * side;
  }
  c->stage = reinterpret_cast<GDDenseStage*>(block + sizeof(GDDenseCascade));
  // The cursor hands out weak, ab, lut and corners for each stage in turn. Their sizes must add up
  // to perWeak per classifier, and all are multiples of 4, which keeps the integers aligned.
  uint8_t* cursor = block + sizeof(GDDenseCascade) + sizeof(GDDenseStage) * uint32_t(stages);
  at = kModelHeaderBytes;
  for (int32_t s = 0; s < stages; ++s) {
    GDDenseStage& stage = c->stage[s];
    stage.count = ReadTableI32(table + at);
    for (int t = 0; t < kDenseTypes; ++t) stage.typeCount[t] = ReadTableI32(table + at + 4 + 4 * t);
    // Unsigned subtraction wraps for extreme table values, where a signed one would be undefined.
    stage.threshold = int32_t(uint32_t(ReadTableI32(table + at + 28)) - 358u);
    at += kStageHeaderBytes;
    stage.weak = reinterpret_cast<GDDenseWeak*>(cursor);
    cursor += sizeof(GDDenseWeak) * uint32_t(stage.count);
    stage.ab = reinterpret_cast<int32_t*>(cursor);
    cursor += 8 * uint32_t(stage.count);
    stage.lut = reinterpret_cast<int32_t*>(cursor);
    cursor += 4 * 48 * uint32_t(stage.count);
    stage.corners = reinterpret_cast<int32_t*>(cursor);
    cursor += 4 * 12 * uint32_t(stage.count) * uint32_t(scales);
    int32_t index = 0;
    for (int t = 0; t < kDenseTypes; ++t) {
      for (int32_t j = 0; j < stage.typeCount[t]; ++j, ++index) {
        const uint8_t* p = table + at;
        GDDenseWeak& w = stage.weak[index];
        w.type = t;
        const int words = t == 2 ? 3 : 2;
        for (int r = 0; r < words; ++r)
          for (int b = 0; b < 4; ++b) w.r[r][b] = p[4 * r + b];
        const uint8_t* scores = p + 4 * words;
        // Votes are signed 16-bit values with the low byte first, so the bytes FE FF read as -2.
        for (int bin = 0; bin < 48; ++bin)
          stage.lut[48 * index + bin] = int16_t(scores[2 * bin] | scores[2 * bin + 1] << 8);
        stage.ab[2 * index] = int32_t(8192u - uint32_t(ReadTableI32(scores + 96)));
        stage.ab[2 * index + 1] = ReadTableI32(scores + 100);
        at += WeakBytes(t);
      }
    }
  }
  return c;
}

}  // namespace portrix::glasses

using namespace portrix;
using namespace portrix::glasses;

extern "C" {

// Tables carry no length, so only the engine's compiled-in table is read, found by its
// address; it is in the sparse format, and read as dense it does not fit.
PORTRIX_API GDDenseCascade* KVGD_LoadLUTHidCascade(MMEM_HANDLE memory, const uint8_t* table,
                                                   int32_t scales) {
  const ModelBytes glasses = GlassesTable();
  if (!table || table != glasses.data) return nullptr;
  return LoadDenseCascade(memory, glasses.data, glasses.size, scales);
}

// Binds the integral image (signed 32-bit, one row and column larger than the image it sums)
// and fills every scale's corner offsets; corners are clamped into the integral.
PORTRIX_API void KVGD_kfInitialCascade(GDDenseCascade* cascade, void* sum, void* sqsum) {
  MatHeader view;
  if (!cascade || !sum || !base::GetMat(sum, &view, nullptr) || (view.type & 31u) != 3) return;
  (void)sqsum;
  // Only the address is kept, so the integral must outlive the use of the cascade.
  cascade->sum = reinterpret_cast<const int32_t*>(view.data);
  cascade->stride = view.step / 4;
  const int32_t cols = view.cols, rows = view.rows;
  double s = 1.0;
  for (int32_t i = 1; i < cascade->scales; ++i) s *= 1.2;
  // Starts at the largest scale: with three scales k = 0 uses 1.44 (1474 / 1024) and k = 1 uses
  // 1.2 (1228 / 1024).
  for (int32_t k = 0; k < cascade->scales && s > 0.99; ++k, s *= 0.8333333333333334) {
    const int32_t scale = int32_t(1024 * s);
    for (int32_t st = 0; st < cascade->stages; ++st) {
      GDDenseStage& stage = cascade->stage[st];
      for (int32_t i = 0; i < stage.count; ++i) {
        Rect rects[3] = {};
        const int32_t n = DenseRects(stage.weak[i], scale, rects);
        // Twelve offsets per classifier, grouped by scale: with 5 classifiers, k = 2 and i = 3
        // start at (10 + 3) * 12 = 156.
        int32_t* out = stage.corners + (k * stage.count + i) * 12;
        for (int32_t r = 0; r < n; ++r) {
          // A rectangle wholly outside collapses to zero area here, so its offsets still point
          // into the integral.
          auto cx = [cols](int32_t x) { return x < 0 ? 0 : (x >= cols ? cols - 1 : x); };
          auto cy = [rows](int32_t y) { return y < 0 ? 0 : (y >= rows ? rows - 1 : y); };
          const int32_t L = cx(rects[r].left), R = cx(rects[r].right);
          const int32_t T = cy(rects[r].top), B = cy(rects[r].bottom);
          const int32_t stride = cascade->stride;
          // The order is top left, top right, bottom left, bottom right, so a rectangle's sum is
          // first - second - third + fourth.
          out[4 * r + 0] = T * stride + L;
          out[4 * r + 1] = T * stride + R;
          out[4 * r + 2] = B * stride + L;
          out[4 * r + 3] = B * stride + R;
        }
      }
    }
  }
}

// One free is enough, as the stages and their arrays share the cascade's block.
PORTRIX_API void KVGD_FreeLUTHidCascade(MMEM_HANDLE memory, GDDenseCascade** cascade) {
  base::Free(reinterpret_cast<void**>(cascade), memory);
}

// Three-band edge responses of an integral (W x H entries): boxes of 6 x 4 units whose middle
// band of 2 units is taken three times from the whole; a dark middle band responds.
PORTRIX_API void KVGD_GetHaarEdgeSumMap(GDEdgeSumContext* context, int32_t direction) {
  if (!context) return;
  ImageHeader* map = context->map;
  const ImageHeader* integral = context->integral;
  ImageHeader* mapIntegral = context->mapIntegral;
  if (!map || !integral || !map->data || !integral->data) return;
  MMemSet(map->data, 0, MUInt32(map->step * map->height));
  const auto* I = reinterpret_cast<const int32_t*>(integral->data);
  const int32_t L = integral->step / 4, W = integral->width, H = integral->height;
  auto box = [I, L](int32_t top, int32_t left, int32_t bottom, int32_t right) {
    // Widening the first term makes the whole sum 64-bit, so the differences cannot overflow.
    return int64_t(I[top * L + left]) - I[top * L + right] - I[bottom * L + left] +
           I[bottom * L + right];
  };
  const bool rowsBand = direction < 2;
  // r and c are the box's bottom and right edges in the integral. Steps of half a box make
  // neighbouring boxes overlap, and r = 9 fills map row 1 when the bands are rows.
  for (int32_t r = rowsBand ? 6 : 4; r < H - 1; r += rowsBand ? 3 : 2) {
    for (int32_t c = rowsBand ? 4 : 6; c < W - 1; c += rowsBand ? 2 : 3) {
      int64_t v;
      int32_t row, column;
      if (rowsBand) {
        // An even area cancels out: 24 pixels less three times 8. With 200 outside and 50 in the
        // middle band, 3600 - 1200 = 2400, and the shift by 4 stores the difference of 150.
        v = box(r - 6, c - 4, r, c) - 3 * box(r - 4, c - 4, r - 2, c);
        row = (r - 6) / 3, column = (c - 4) / 2;
      } else {
        v = box(r - 4, c - 6, r, c) - 3 * box(r - 4, c - 4, r, c - 2);
        row = (r - 4) / 2, column = (c - 6) / 3;
      }
      // Negative responses keep the zero written at the start, and positions beyond the map are
      // dropped.
      if (v < 0 || row >= map->height || column >= map->width) continue;
      const int64_t scaled = v >> 4;
      map->data[row * map->step + column] = uint8_t(scaled > 255 ? 255 : scaled);
    }
  }
  // Comes last because it sums the finished map; the integral of the map is optional.
  if (mapIntegral) KVGD_kfIntegral(map, mapIntegral, nullptr);
}

}  // extern "C"
