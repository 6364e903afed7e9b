/*
 * Turns rectangle shapes on a 20 by 20 grid into weighted pixel boxes at five window scales, and
 * scores windows with them from integral images. DrawHaar and MutateHaar propose shapes, and both
 * go through Prepare, which fills the boxes and refuses shapes that do not fit. HaarSamples keeps
 * one integral per training window, while PatchIntegral keeps one per patch, on which RunHaar and
 * HaarStageSums score a window at a given position. Evaluation reads only the prepared boxes, so
 * Prepare must have succeeded first.
 */
#include "haar_pool.h"

#include <algorithm>

#include "fixed_point.h"

namespace train {
namespace {

// Rounds to the nearest pixel: R(7, 1474) = (10318 + 512) >> 10 = 10.
inline int R(int c, int s) { return (c * s + 512) >> 10; }

void AddBox(HaarFeature* f, int k, int& n, int x, int y, int w, int h, int weight) {
  f->box[k][n++] = {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w),
                    static_cast<int16_t>(h), static_cast<int16_t>(weight)};
}

// The fields are unsigned bytes, so only the far edges need a test: a position that wrapped below
// zero to 255 fails as 255 + w > 20.
bool Inside(const Rect& r) { return r.w > 0 && r.h > 0 && r.x + r.w <= 20 && r.y + r.h <= 20; }

}  // namespace

// In every shape the weights times the box areas sum to zero, so an even surface gives 0 whatever
// its brightness. A false result can leave the boxes of earlier scales filled in, so the feature
// must then be dropped.
bool Prepare(HaarFeature* f) {
  const Rect& a = f->rect[0];
  const Rect& b = f->rect[1];
  const Rect& c = f->rect[2];
  if (!Inside(a) || !Inside(b)) return false;
  for (int k = 0; k < kScales; ++k) {
    const int s = kScale1024[k];
    int n = 0;
    switch (f->type) {
      case 0: {
        // The anchor is the seam between the halves, not the left edge. With a.x = 3, a.w = 8, b.w
        // = 4 and s = 1474 the width scales to 12, hw is 6, the seam is R(7) = 10, and the boxes
        // start at 4 and 10.
        const int hw = (R(a.w, s) + 1) >> 1, hh = R(a.h, s);
        const int x = R(a.x + b.w, s) - hw, y = R(a.y, s);
        AddBox(f, k, n, x, y, hw, hh, 1);
        AddBox(f, k, n, x + hw, y, hw, hh, -1);
        break;
      }
      case 1: {
        const int hh = (R(a.h, s) + 1) >> 1, wd = R(b.w, s);
        const int x = R(a.x, s), y = R(a.y + b.h, s) - hh;
        AddBox(f, k, n, x, y, wd, hh, 1);
        AddBox(f, k, n, x, y + hh, wd, hh, -1);
        break;
      }
      case 2: {
        // 1365 / 4096 is just under a third, and 2048 rounds: a width scaled to 11 gives (15015 +
        // 2048) >> 12 = 4. The whole is then taken as 3 * t = 12, not 11, so that the middle at
        // weight 3 balances it exactly.
        const int t = (R(a.w, s) * 1365 + 2048) >> 12, hh = R(a.h, s);
        const int x = R(b.x, s) - t, y = R(b.y, s);
        AddBox(f, k, n, x + t, y, t, hh, 3);
        AddBox(f, k, n, x, y, 3 * t, hh, -1);
        break;
      }
      case 3: {
        const int t = (R(a.h, s) * 1365 + 2048) >> 12, wd = R(b.w, s);
        const int x = R(b.x, s), y = R(b.y, s) - t;
        AddBox(f, k, n, x, y + t, wd, t, 3);
        AddBox(f, k, n, x, y, wd, 3 * t, -1);
        break;
      }
      case 4: {
        if (!Inside(c)) return false;
        // The anchor is the point where the four quadrants meet, taken from rect[2], which Prepare
        // reads for this shape alone.
        const int hw = (R(a.w, s) + 1) >> 1, hh = (R(a.h, s) + 1) >> 1;
        const int x = R(c.x, s) - hw, y = R(c.y, s) - hh;
        AddBox(f, k, n, x, y, hw, hh, 1);
        AddBox(f, k, n, x + hw, y, hw, hh, -1);
        AddBox(f, k, n, x, y + hh, hw, hh, -1);
        AddBox(f, k, n, x + hw, y + hh, hw, hh, 1);
        break;
      }
      case 5: {
        // Only boxes in one row or column are drawn.
        if (a.x != b.x && a.y != b.y) return false;
        // Both boxes take their size from rect[0], so they balance. Halving the scaled double can
        // round up further than R alone: width 1 at 1474 gives R(2) = 3 and then 2, where R(1) is
        // 1.
        const int wa = (R(2 * a.w, s) + 1) >> 1, ha = (R(2 * a.h, s) + 1) >> 1;
        AddBox(f, k, n, R(b.x, s), R(b.y, s), wa, ha, 1);
        AddBox(f, k, n, R(a.x, s), R(a.y, s), wa, ha, -1);
        break;
      }
      case 7: {
        const int t = (R(a.w, s) * 1365 + 2048) >> 12, hh = R(a.h, s);
        AddBox(f, k, n, R(b.x, s), R(a.y, s), t, hh, 3);
        AddBox(f, k, n, R(a.x, s), R(a.y, s), 3 * t, hh, -1);
        break;
      }
      case 8: {
        const int t = (R(a.h, s) * 1365 + 2048) >> 12, wd = R(b.w, s);
        AddBox(f, k, n, R(a.x, s), R(b.y, s), wd, t, 3);
        AddBox(f, k, n, R(a.x, s), R(a.y, s), wd, 3 * t, -1);
        break;
      }
      case 9: {
        // Adding 512 before a shift by 12 rounds up only from seven eighths: width 4 at 1769 gives
        // 7588 >> 12 = 1, though the exact quarter is 1.73.
        const int q = (a.w * s + 512) >> 12, hh = R(a.h, s);
        // The -1 box covers only the other three quarters, so it starts q further right when the
        // band is the left quarter.
        const int x = R(a.x, s) + (a.x == b.x ? q : 0);
        AddBox(f, k, n, R(b.x, s), R(a.y, s), q, hh, 3);
        AddBox(f, k, n, x, R(a.y, s), 3 * q, hh, -1);
        break;
      }
      case 10: {
        const int q = (a.h * s + 512) >> 12, wd = R(b.w, s);
        // Unlike case 9, the -1 box covers the whole shape, band included, so the band needs
        // weight 4 to balance 4 * q rows.
        AddBox(f, k, n, R(a.x, s), R(b.y, s), wd, q, 4);
        AddBox(f, k, n, R(a.x, s), R(a.y, s), wd, 4 * q, -1);
        break;
      }
      default:
        return false;
    }
    for (int i = 0; i < n; ++i) {
      // A box may reach one pixel into the margin: -1 maps to the first entry of an integral row
      // and side + 1 to the last, so at scale 0 the right edge may be 42. The evaluators do no
      // bounds checks of their own and depend on this one.
      const ScaledBox& x = f->box[k][i];
      if (x.w <= 0 || x.h <= 0 || x.x < -1 || x.y < -1 || x.x + x.w > kScaleSide[k] + 1 ||
          x.y + x.h > kScaleSide[k] + 1)
        return false;
    }
    f->boxes = static_cast<uint8_t>(n);
  }
  return true;
}

HaarFeature Mirrored(const HaarFeature& f, bool* negated) {
  HaarFeature m = f;
  auto flip = [](Rect r) {
    r.x = static_cast<uint8_t>(20 - r.x - r.w);
    return r;
  };
  *negated = false;
  if (f.type == 0) {
    // Prepare always gives the left half weight 1, so the mirrored shape keeps that layout and its
    // value changes sign instead. A whole with x = 3, w = 8 flips to x = 9, and its seam moves
    // from 7 to 13.
    m.rect[0] = flip(f.rect[0]);
    m.rect[1] = {m.rect[0].x, f.rect[1].y, f.rect[1].w, f.rect[1].h};
    *negated = true;
  } else if (f.type == 4) {
    m.rect[0] = flip(f.rect[0]);
    m.rect[1] = {m.rect[0].x, f.rect[1].y, f.rect[1].w, f.rect[1].h};
    m.rect[2] = {static_cast<uint8_t>(m.rect[0].x + f.rect[1].w), f.rect[2].y, f.rect[2].w,
                 f.rect[2].h};
    *negated = true;
  } else {
    // In these shapes the weighted part moves along with its own rectangle, so the sign stays.
    m.rect[0] = flip(f.rect[0]);
    m.rect[1] = flip(f.rect[1]);
  }
  Prepare(&m);
  return m;
}

// start_, inv_, scale_ and labels_ run in parallel, one entry per window, and start_ holds offsets
// into integral_, so all five must be emptied together.
void HaarSamples::Clear() {
  integral_.clear();
  start_.clear();
  inv_.clear();
  scale_.clear();
  labels_.clear();
}

void HaarSamples::Add(const uint8_t* pixels, int scale, int label) {
  const int side = kScaleSide[scale] + 2, pitch = side + 1;
  const size_t base = integral_.size();
  // The new entries start as zero, which provides the empty first row and column that sums at the
  // edge subtract. An offset is stored instead of a pointer because later growth may move the
  // storage.
  integral_.resize(base + static_cast<size_t>(pitch) * pitch, 0);
  int32_t* j = integral_.data() + base;
  for (int y = 0; y < side; ++y) {
    int32_t row = 0;
    for (int x = 0; x < side; ++x) {
      row += pixels[y * side + x];
      j[(y + 1) * pitch + x + 1] = j[y * pitch + x + 1] + row;
    }
  }
  int64_t sum = 0, squares = 0;
  for (int y = kInnerBegin[scale]; y < kInnerEnd[scale]; ++y)
    for (int x = kInnerBegin[scale]; x < kInnerEnd[scale]; ++x) {
      // The inner bounds count from the window but the pixels from the margin, hence the added 1.
      // The region must hold exactly kScaleArea pixels: at scale 0, columns 2 to 38 give 37 * 37 =
      // 1369.
      const int v = pixels[(y + 1) * side + x + 1];
      sum += v;
      squares += v * v;
    }
  start_.push_back(base);
  inv_.push_back(InverseDeviation(kScaleArea[scale], sum, squares));
  scale_.push_back(static_cast<int8_t>(scale));
  labels_.push_back(static_cast<int8_t>(label));
}

// Copies the finished integral and normaliser without recomputing them; the pitch must match the
// one in Add. `other` must be a different object, as a vector may not insert a range of its own
// elements.
void HaarSamples::Append(const HaarSamples& other, int index) {
  const int pitch = kScaleSide[other.scale_[index]] + 3;
  const size_t base = integral_.size();
  integral_.insert(
      integral_.end(), other.integral_.begin() + other.start_[index],
      other.integral_.begin() + other.start_[index] + static_cast<size_t>(pitch) * pitch);
  start_.push_back(base);
  inv_.push_back(other.inv_[index]);
  scale_.push_back(other.scale_[index]);
  labels_.push_back(other.labels_[index]);
}

std::vector<HaarFeature> DrawHaar(std::mt19937& rng, int count) {
  // Types 0, 1 and 4 are listed twice, so each comes up with chance 2/13 and the others with 1/13.
  static const int kTypes[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 0, 1, 4};
  std::uniform_int_distribution<int> type_of(
      0, static_cast<int>(sizeof kTypes / sizeof kTypes[0]) - 1);
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<HaarFeature> out;
  while (static_cast<int>(out.size()) < count) {
    HaarFeature f;
    f.type = static_cast<uint8_t>(kTypes[type_of(rng)]);
    int u, v, w, h, x, y;
    auto u8 = [](int value) { return static_cast<uint8_t>(value); };
    switch (f.type) {
      case 0:
        // The comma operator fixes the order of the draws: u must be known before the range of x,
        // and a new order would change what a seed yields.
        u = uni(1, 10), h = uni(1, 20), x = uni(0, 20 - 2 * u), y = uni(0, 20 - h);
        f.rect[0] = {u8(x), u8(y), u8(2 * u), u8(h)};
        f.rect[1] = {u8(x), u8(y), u8(u), u8(h)};
        break;
      case 1:
        u = uni(1, 10), w = uni(1, 20), x = uni(0, 20 - w), y = uni(0, 20 - 2 * u);
        f.rect[0] = {u8(x), u8(y), u8(w), u8(2 * u)};
        f.rect[1] = {u8(x), u8(y), u8(w), u8(u)};
        break;
      case 2:
        u = uni(1, 6), h = uni(1, 20), x = uni(0, 20 - 3 * u), y = uni(0, 20 - h);
        f.rect[0] = {u8(x), u8(y), u8(3 * u), u8(h)};
        f.rect[1] = {u8(x + u), u8(y), u8(u), u8(h)};
        break;
      case 3:
        u = uni(1, 6), w = uni(1, 20), x = uni(0, 20 - w), y = uni(0, 20 - 3 * u);
        f.rect[0] = {u8(x), u8(y), u8(w), u8(3 * u)};
        f.rect[1] = {u8(x), u8(y + u), u8(w), u8(u)};
        break;
      case 4:
        u = uni(1, 10), v = uni(1, 10), x = uni(0, 20 - 2 * u), y = uni(0, 20 - 2 * v);
        f.rect[0] = {u8(x), u8(y), u8(2 * u), u8(2 * v)};
        f.rect[1] = {u8(x), u8(y), u8(u), u8(v)};
        f.rect[2] = {u8(x + u), u8(y + v), u8(u), u8(v)};
        break;
      case 5:
        w = uni(1, 10), h = uni(1, 10), x = uni(0, 20 - w), y = uni(0, 20 - h);
        f.rect[0] = {u8(x), u8(y), u8(w), u8(h)};
        if (uni(0, 1)) {
          f.rect[1] = {u8(uni(0, 20 - w)), u8(y), u8(w), u8(h)};
        } else {
          f.rect[1] = {u8(x), u8(uni(0, 20 - h)), u8(w), u8(h)};
        }
        // Two coinciding boxes would cancel to 0 on every window. The continue restarts the outer
        // loop, so the type is drawn again too.
        if (f.rect[1].x == f.rect[0].x && f.rect[1].y == f.rect[0].y) continue;
        break;
      case 7:
      case 9: {
        const int parts = f.type == 7 ? 3 : 4;
        u = uni(1, 20 / parts), h = uni(1, 20), x = uni(0, 20 - parts * u), y = uni(0, 20 - h);
        f.rect[0] = {u8(x), u8(y), u8(parts * u), u8(h)};
        f.rect[1] = {u8(uni(0, 1) ? x : x + (parts - 1) * u), u8(y), u8(u), u8(h)};
        break;
      }
      case 8:
      case 10: {
        const int parts = f.type == 8 ? 3 : 4;
        u = uni(1, 20 / parts), w = uni(1, 20), x = uni(0, 20 - w), y = uni(0, 20 - parts * u);
        f.rect[0] = {u8(x), u8(y), u8(w), u8(parts * u)};
        f.rect[1] = {u8(x), u8(uni(0, 1) ? y : y + (parts - 1) * u), u8(w), u8(u)};
        break;
      }
    }
    // Refused shapes do not count towards `count`. Nothing removes duplicates.
    if (Prepare(&f)) out.push_back(f);
  }
  return out;
}

// `out` is overwritten even when the result is false, so use it only on success.
bool MutateHaar(std::mt19937& rng, const HaarFeature& f, HaarFeature* out) {
  // Moving every rectangle together keeps each shape's relations; so does growing a dimension
  // in proportion, which only the simple shapes are given.
  *out = f;
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int d = uni(0, 1) ? 1 : -1;
  const int what = uni(0, 2);
  const int rects = f.type == 4 ? 3 : 2;
  for (int r = 0; r < rects; ++r) {
    Rect& x = out->rect[r];
    if (what == 0) x.x = static_cast<uint8_t>(x.x + d);
    if (what == 1) x.y = static_cast<uint8_t>(x.y + d);
  }
  if (what == 2) {
    // Height of row shapes, width of column shapes: the dimension the relations leave free.
    const bool rows = f.type == 0 || f.type == 2 || f.type == 7 || f.type == 9;
    const bool columns = f.type == 1 || f.type == 3 || f.type == 8 || f.type == 10;
    if (!rows && !columns) return false;
    // A height of 1 can shrink to 0 and a full one can grow to 21; Prepare refuses both through
    // Inside.
    for (int r = 0; r < 2; ++r) {
      if (rows)
        out->rect[r].h = static_cast<uint8_t>(out->rect[r].h + d);
      else
        out->rect[r].w = static_cast<uint8_t>(out->rect[r].w + d);
    }
  }
  // A step left or up from 0 wraps to 255 and is caught here.
  for (int r = 0; r < rects; ++r)
    if (out->rect[r].x > 19 || out->rect[r].y > 19) return false;
  return Prepare(out);
}

void PatchIntegral::Build(const uint8_t* pixels, int width, int height) {
  pitch = width + 1;
  sum.assign(static_cast<size_t>(pitch) * (height + 1), 0);
  squares.assign(sum.size(), 0);
  for (int y = 0; y < height; ++y) {
    int32_t row = 0;
    uint64_t row2 = 0;
    for (int x = 0; x < width; ++x) {
      const int v = pixels[y * width + x];
      row += v;
      row2 += static_cast<uint64_t>(v * v);
      sum[(y + 1) * pitch + x + 1] = sum[y * pitch + x + 1] + row;
      squares[(y + 1) * pitch + x + 1] = squares[y * pitch + x + 1] + row2;
    }
  }
}

namespace {

// Sums of box sums over the patch's integral, for the window whose top-left pixel is (x, y).
struct WindowBoxes {
  const PatchIntegral& patch;
  int x, y;
  template <class Table>
  auto operator()(const Table& table, int bx, int by, int bw, int bh) const {
    // Box coordinates may be -1; the added 1 steps over the margin, so by = -1 with y = 0 reads
    // row 0.
    const size_t i = static_cast<size_t>(by + 1 + y) * patch.pitch + bx + 1 + x;
    return table[i] - table[i + bw] - table[i + static_cast<size_t>(bh) * patch.pitch] +
           table[i + static_cast<size_t>(bh) * patch.pitch + bw];
  }
  // Uses the same inner region as HaarSamples::Add, so a window gets the same normaliser in
  // training and here.
  int32_t InvSD(int scale) const {
    const int b = kInnerBegin[scale], e = kInnerEnd[scale];
    return InverseDeviation(kScaleArea[scale], (*this)(patch.sum, b, b, e - b, e - b),
                            static_cast<int64_t>((*this)(patch.squares, b, b, e - b, e - b)));
  }
  int32_t StageTotal(const HaarStage& stage, int scale, int32_t inv) const {
    int32_t total = 0;
    for (const auto& w : stage.weaks) {
      uint32_t v = 0;
      for (int i = 0; i < w.feature.boxes; ++i) {
        const ScaledBox& s = w.feature.box[scale][i];
        // Unsigned arithmetic lets negative weights wrap in a defined way; the cast back below
        // restores the signed value, as in HaarSamples::Value.
        v += static_cast<uint32_t>((*this)(patch.sum, s.x, s.y, s.w, s.h)) *
             static_cast<uint32_t>(s.weight);
      }
      total += w.lut[Bin(static_cast<int32_t>(v), inv, w.Offset(), w.scale)];
    }
    return total;
  }
};

}  // namespace

int RunHaar(const std::vector<HaarStage>& stages, const PatchIntegral& patch, int x, int y,
            int scale, int* confidence, int32_t* inv_out) {
  // Integral entry (r, c) covers margin-inclusive pixels above and left of it; window pixel
  // (0, 0) is patch pixel (1, 1).
  const WindowBoxes boxes{patch, x, y};
  const int32_t inv = boxes.InvSD(scale);
  if (inv_out) *inv_out = inv;
  // A flat window returns 0, just like a rejection by the first stage; only inv_out tells the two
  // apart.
  if (inv == 0) {
    if (confidence) *confidence = 0;
    return 0;
  }
  int32_t acc = 0;
  for (size_t k = 0; k < stages.size(); ++k) {
    const int32_t m = boxes.StageTotal(stages[k], scale, inv) - stages[k].threshold;
    // A margin of exactly 0 rejects. `confidence` is left unwritten on this path.
    if (m <= 0) return -static_cast<int>(k);
    acc += m >> 10;
  }
  // Margins of 5000 and 3000 add 4 and 2 to acc, so the confidence is 3.
  if (confidence) *confidence = stages.empty() ? 0 : acc / static_cast<int>(stages.size());
  return 1;
}

bool HaarStageSums(const std::vector<HaarStage>& stages, const PatchIntegral& patch, int x, int y,
                   int scale, int32_t* sums) {
  const WindowBoxes boxes{patch, x, y};
  const int32_t inv = boxes.InvSD(scale);
  if (inv == 0) return false;
  // `sums` needs room for one entry per stage; the thresholds are not subtracted.
  for (size_t k = 0; k < stages.size(); ++k) sums[k] = boxes.StageTotal(stages[k], scale, inv);
  return true;
}

// Keeps the window's centre within about a quarter of its side from the patch centre, 25, and the
// window inside the 50 pixels. Scale 2 with side 29 runs from 25 - 7 - 14 + 1 = 5 up to 18; scale
// 0 is clamped to 0 up to 9 and moves by 1.5 pixels.
void VerifyRange(int scale, int* first, int* end, int* step) {
  const int w = kScaleSide[scale], h = 25;
  *first = std::max(0, h - (w >> 2) - (w >> 1) + 1) << 10;
  *end = std::min(50 - w, h + (w >> 2) - (w >> 1)) << 10;
  *step = scale <= 1 ? 1536 : 1024;
}

}  // namespace train
