// Trains the coarse eye cascade: 20 x 20 windows of the 80 x 80 eye bands, at the six scales
// of the coarse search, on the grid positions the search visits. Positives are windows
// centred on the band's eye at about its size; negatives are the rest of the band (brows,
// the other eye's edge, frames, nostrils, hair), mined stage by stage from what the cascade
// so far still accepts.
#include "coarse_trainer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "boosting.h"
#include "engines/base/table_sqrt.h"
#include "engines/eyes/coarse_cascade.h"
#include "engines/eyes/eye_image.h"
#include "eye_samples.h"
#include "eye_training.h"
#include "table_io.h"

namespace train::eyes {
namespace {

namespace pe = portrix::eyes;

constexpr int kBand = 80;
// An integral image has one row and one column more than its picture, so a box that ends on the
// band's last pixel still has corners to read.
constexpr int kStride = kBand + 1;
constexpr int kPlane = kStride * kStride;
constexpr int kScaleCount = 6;
constexpr int kWindow = 20;
// One entry per stage, handed to PlanOf when that stage is trained; the length sets how many
// stages are trained.
constexpr int kStageSizes[] = {5, 10, 20, 30, 40, 50, 60, 70};
constexpr int kStages = sizeof kStageSizes / sizeof kStageSizes[0];
// The largest boosting vote, kMaxVote * kLutScale = 8192, is stored as 8388608, so an int32_t
// total has room for 255 of them.
constexpr int kLutFactor = 1024;  // table votes = boosting votes x this

// One scale of the search. s1024 and step are in 1/1024 pixel, the other lengths in band pixels.
// off and inner describe the inset square over which a window's deviation is measured, and area is
// its pixel count.
struct Scale {
  int s1024, step, side, rows, cols, off, inner;
  int64_t area;
};

// A scale index and the window's top-left corner in band pixels; the corner fits a byte because
// the band is 80 wide.
struct GridWindow {
  int8_t k;
  uint8_t x, y;
};

struct Grid {
  Scale scale[kScaleCount];
  std::vector<GridWindow> windows;
};

Grid MakeGrid() {
  Grid g;
  for (int k = 0; k < kScaleCount; ++k) {
    const double f = pe::CoarseScaleFactor(kScaleCount, k);
    Scale& s = g.scale[k];
    s.s1024 = static_cast<int>(f * 1024.0);
    // The step is two pixels, or f pixels once f is above 2. With f = 2.5: step 2560, side 50,
    // rows = (30 * 1024 - 1280) / 2560 = 11, and the last corner is (10 * 2560 + 512) >> 10 = 25,
    // so that window ends at 75 of 80.
    s.step = f > 2.0 ? static_cast<int>(1024 * f) : 2048;
    s.side = static_cast<int>(kWindow * f + 0.5);
    const int half = s.step >> 1;
    s.rows = ((kBand - s.side) * 1024 - half) / s.step;
    s.cols = s.rows;
    s.off = static_cast<int>(f + 0.5);
    s.inner = static_cast<int>((kWindow - 2) * f + 0.5);
    s.area = int64_t{s.inner} * s.inner;
    // A window's position in this list is the index that samples and Bands::inv use, so filling
    // and reading inv depend on one order.
    for (int i = 0; i < s.rows; ++i)
      for (int j = 0; j < s.cols; ++j)
        g.windows.push_back({static_cast<int8_t>(k), static_cast<uint8_t>((j * s.step + 512) >> 10),
                             static_cast<uint8_t>((i * s.step + 512) >> 10)});
  }
  return g;
}

// Built once at the first call, which the language makes thread-safe; CoarseSet reads it inside
// TrainStage's parallel loops.
const Grid& TheGrid() {
  static const Grid grid = MakeGrid();
  return grid;
}

// Wraps the library's own record, so that geometry and feature values come from the library's
// functions. The votes and the bin range are kept in the Weak around it.
struct CoarseFeature {
  pe::CoarseWeak w;
};

// Fills the geometry at every scale; false when a scale's boxes reach past its window.
bool Prepare(CoarseFeature* f) {
  // One feature is evaluated on windows of every scale, so it must fit at each of them. On false
  // the earlier scales are already filled in, and the caller must drop the feature.
  const Grid& g = TheGrid();
  for (int k = 0; k < kScaleCount; ++k) {
    int reach_x = 0, reach_y = 0;
    if (!pe::CoarseGeometry(f->w, g.scale[k].s1024, kStride, &f->w.g[k], &reach_x, &reach_y))
      return false;
    if (reach_x > g.scale[k].side || reach_y > g.scale[k].side) return false;
    f->w.valid[k] = true;
  }
  return true;
}

// Sets rectangle B from A by the type's rule (see the table layout in coarse_cascade.h).
void Complete(CoarseFeature* f) {
  uint8_t* a = f->w.a;
  uint8_t* b = f->w.b;
  switch (f->w.type) {
    case 0:
    case 2:
      std::memcpy(b, a, 4);  // equal heights: the boxes lie side by side
      break;
    case 1:
    case 3:
      // B is one row shorter than A: a height of 6 gives 5. A height of 1 gives 0, which Valid
      // turns away.
      b[0] = a[0], b[1] = a[1], b[2] = a[2], b[3] = static_cast<uint8_t>(a[3] - 1);
      break;
    case 4:
      std::memcpy(b, a, 4);
      break;
    default:
      break;  // type 5: B is its own block
  }
}

// Needs Complete first, as B is tested too. Both boxes must lie in the 20 x 20 window, and the
// sides must divide as the type asks: a type 2 box may be 6 wide but not 7. Prepare runs last, so
// true also means that the geometry is ready at all scales.
bool Valid(CoarseFeature* f) {
  const uint8_t* a = f->w.a;
  const uint8_t* b = f->w.b;
  for (const uint8_t* r : {a, b})
    if (r[2] < 1 || r[3] < 1 || r[0] + r[2] > kWindow || r[1] + r[3] > kWindow) return false;
  switch (f->w.type) {
    case 0:
    case 4:
      if (a[2] % 2 || (f->w.type == 4 && a[3] % 2)) return false;
      break;
    case 1:
      if (a[3] % 2 || a[3] < 2) return false;
      break;
    case 2:
      if (a[2] % 3) return false;
      break;
    case 3:
      if (a[3] % 3 || a[3] < 3) return false;
      break;
    case 5:
      if (a[2] != b[2] || a[3] != b[3] || (a[0] == b[0] && a[1] == b[1])) return false;
      // The two blocks may differ along one axis only: with A at (2, 5), B may lie at (9, 5) but
      // not at (9, 6).
      if (a[0] != b[0] && a[1] != b[1]) return false;
      break;
    default:
      return false;
  }
  return Prepare(f);
}

std::vector<CoarseFeature> Draw(std::mt19937& rng, int count) {
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<CoarseFeature> out;
  // Random boxes often break their type's rule, so drawing goes on until enough have passed Valid.
  while (static_cast<int>(out.size()) < count) {
    CoarseFeature f{};
    f.w.type = uni(0, 5);
    uint8_t* a = f.w.a;
    // The size is drawn before the position, which bounds the position: a width of 15 leaves 0 to
    // 5 for x.
    const int w = uni(1, kWindow), h = uni(1, kWindow);
    a[0] = static_cast<uint8_t>(uni(0, kWindow - w)),
    a[1] = static_cast<uint8_t>(uni(0, kWindow - h));
    a[2] = static_cast<uint8_t>(w), a[3] = static_cast<uint8_t>(h);
    if (f.w.type == 5) {
      const int bw = uni(1, 10), bh = uni(1, 10);
      a[2] = static_cast<uint8_t>(bw), a[3] = static_cast<uint8_t>(bh);
      a[0] = static_cast<uint8_t>(uni(0, kWindow - bw)),
      a[1] = static_cast<uint8_t>(uni(0, kWindow - bh));
      uint8_t* b = f.w.b;
      b[2] = a[2], b[3] = a[3];
      // One coordinate is copied to keep the blocks in line. If the other happens to match too, B
      // lies on A and Valid rejects the pair.
      if (uni(0, 1)) {
        b[0] = a[0], b[1] = static_cast<uint8_t>(uni(0, kWindow - bh));
      } else {
        b[1] = a[1], b[0] = static_cast<uint8_t>(uni(0, kWindow - bw));
      }
    }
    Complete(&f);
    if (Valid(&f)) out.push_back(f);
  }
  return out;
}

// Every attempt starts again from the given feature, so rejected steps do not add up. After false,
// to holds a rejected trial and must not be used.
bool Mutate(std::mt19937& rng, const CoarseFeature& from, CoarseFeature* to) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    *to = from;
    // Only type 5 may pick one of B's values; for the other types Complete derives B from A.
    const int which = std::uniform_int_distribution<int>(0, to->w.type == 5 ? 7 : 3)(rng);
    uint8_t* v = which < 4 ? &to->w.a[which] : &to->w.b[which - 4];
    // Sizes move by a step that keeps them divisible: a type 2 box 6 wide becomes 3 or 9.
    // Positions move by 1.
    const int step = to->w.type == 2 || to->w.type == 3     ? 3
                     : (to->w.type <= 1 || to->w.type == 4) ? 2
                                                            : 1;
    // A position of 0 moved down wraps to 255 in the byte, and Valid then rejects it as outside
    // the window.
    const int delta = (rng() & 1 ? 1 : -1) * ((which % 4) >= 2 ? step : 1);
    *v = static_cast<uint8_t>(*v + delta);
    if (to->w.type == 5) {
      // Both blocks keep one size.
      if (which == 2 || which == 3) to->w.b[which] = to->w.a[which];
      if (which == 6 || which == 7) to->w.a[which - 4] = to->w.b[which - 4];
    }
    Complete(to);
    if (Valid(to)) return true;
  }
  return false;
}

// The bands of the training tiles: integral images of the 80 x 80 crops, with the eye of
// each band and every grid window's inverse deviation.
struct Bands {
  std::vector<int32_t> sum;      // kPlane per band
  // Indexed by band * window count + window. 0 marks a flat window, which Passes rejects.
  std::vector<int32_t> inv;      // per band x grid window
  std::vector<int32_t> squares;  // the first bands' integrals of squares, for the check
  // Eye centre and wanted window side in pixels of the 80 x 80 band, one entry per band; LabelOf
  // measures windows against them.
  std::vector<float> ex, ey, side;
  int Count() const { return static_cast<int>(ex.size()); }
};

// Cuts one eye band out of a tile and appends its integral image, inverse deviations and eye. The
// checks that drop a band all come before the first append, so the arrays stay in step.
void AddBand(const std::vector<uint8_t>& tile, const int* rect, bool mirror, double eye_x,
             double eye_y, double eye_distance, Bands* bands) {
  const int W = rect[2] - rect[0], H = rect[3] - rect[1];
  // The band is three quarters of the face each way, from its top. A face 96 wide gives 72 pixels,
  // starting at 0, or at 24 when mirrored, so that the mirrored band ends at the right edge.
  const int bw = W * 18 / 24, bh = H * 18 / 24;
  if (bw < 8 || bh < 8) return;
  const int bx = mirror ? rect[0] + W / 4 : rect[0], by = rect[1];
  if (bx + bw >= kTileSide || by + bh >= kTileSide) return;
  FDOffscreen image{};
  image.format = FD_FMT_GREY;
  image.width = image.height = kTileSide;
  image.plane[0] = const_cast<uint8_t*>(tile.data());
  image.pitch[0] = kTileSide;
  std::vector<uint8_t> pixels(kBand * kBand);
  ImageHeader crop{28, kBand, kBand, 8, 1, kBand, pixels.data()};
  if (pe::CropGrey(image, &crop, bx, by, bw, bh, mirror ? 1 : 0, 1) != 0) return;
  // Kept as an offset because the resize can move the array; pointers into it are taken
  // afterwards.
  const size_t base = bands->sum.size();
  bands->sum.resize(base + kPlane);
  std::vector<int32_t> squares(kPlane);
  ImageHeader sum{28,
                  kStride,
                  kStride,
                  MInt32(0x80000020u),
                  1,
                  kStride * 4,
                  reinterpret_cast<MUInt8*>(bands->sum.data() + base)};
  ImageHeader sq{28,
                 kStride,
                 kStride,
                 MInt32(0x80000020u),
                 1,
                 kStride * 4,
                 reinterpret_cast<MUInt8*>(squares.data())};
  pe::Integral(&crop, &sum, &sq);
  // Squares are kept for the first 40 bands only. They are stored from band 0 on without gaps, so
  // band numbers match those of sum.
  if (bands->squares.size() < 40u * kPlane)
    bands->squares.insert(bands->squares.end(), squares.begin(), squares.end());
  const Grid& g = TheGrid();
  const int32_t* I = bands->sum.data() + base;
  for (const GridWindow& w : g.windows) {
    const Scale& s = g.scale[w.k];
    const int p = w.y * kStride + w.x;
    const int c[4] = {s.off * kStride + s.off, s.off * kStride + s.off + s.inner,
                      (s.off + s.inner) * kStride + s.off,
                      (s.off + s.inner) * kStride + s.off + s.inner};
    const int64_t m1 = int64_t{I[p + c[0]]} - I[p + c[1]] - I[p + c[2]] + I[p + c[3]];
    // The middle steps can drop below zero, where unsigned arithmetic wraps in a defined way. The
    // result is at most 6400 * 255 * 255 = 416160000 and fits an int32_t.
    const int64_t m2 = static_cast<int32_t>(
        static_cast<uint32_t>(squares[p + c[0]]) - static_cast<uint32_t>(squares[p + c[1]]) -
        static_cast<uint32_t>(squares[p + c[2]]) + static_cast<uint32_t>(squares[p + c[3]]));
    // This is area squared times the variance. Pixels 1, 1, 3, 3 give 4 * 20 - 8 * 8 = 16, a
    // variance of 1 times 4 squared. A flat square gives 0, which is stored as it is rather than
    // inverted.
    const int64_t v = s.area * m2 - m1 * m1;
    bands->inv.push_back(v == 0 ? 0 : portrix::InverseDeviation(v));
  }
  const double fx = 80.0 / bw, fy = 80.0 / bh;
  // The eye follows the crop's stretch to 80 pixels, and its flip when mirrored.
  double x = (eye_x - bx) * fx;
  if (mirror) x = 80.0 - x;
  bands->ex.push_back(static_cast<float>(x));
  bands->ey.push_back(static_cast<float>((eye_y - by) * fy));
  // The wanted side is 1.1 eye distances in band pixels: eyes 40 apart in a band 72 wide give 1.1
  // * 40 * 80 / 72, about 48.9.
  bands->side.push_back(static_cast<float>(1.1 * eye_distance * fx));
}

// 1 positive, -1 negative, 0 neither (near misses are left out of both).
int LabelOf(const Bands& bands, int band, const GridWindow& w) {
  const Scale& s = TheGrid().scale[w.k];
  // Offsets are fractions of the window's own side, so the limits hold at every scale. A window 50
  // wide may be 4.5 pixels off centre and still be positive; beyond 12.5 pixels it is negative.
  const float cx = w.x + s.side * 0.5f, cy = w.y + s.side * 0.5f;
  const float dx = std::fabs(cx - bands.ex[band]) / s.side;
  const float dy = std::fabs(cy - bands.ey[band]) / s.side;
  const float ratio = s.side / bands.side[band];
  if (dx <= 0.09f && dy <= 0.09f && ratio >= 0.83f && ratio <= 1.2f) return 1;
  if (dx > 0.25f || dy > 0.25f || ratio < 0.6f || ratio > 1.7f) return -1;
  return 0;
}

// Presents the gathered windows to TrainStage as a sample set. It owns the samples but only refers
// to the bands, which must outlive it. Its methods change nothing, as TrainStage calls them from
// several threads.
class CoarseSet {
 public:
  using Feature = CoarseFeature;
  CoarseSet(const Bands& bands, std::vector<Sample> samples)
      : bands_(bands), samples_(std::move(samples)) {}
  int Size() const { return static_cast<int>(samples_.size()); }
  int Label(int i) const { return samples_[i].label; }
  int32_t InvSD(int i) const {
    return bands_.inv[static_cast<size_t>(samples_[i].image) * TheGrid().windows.size() +
                      samples_[i].window];
  }
  int32_t Value(const CoarseFeature& f, int i) const {
    const GridWindow& w = TheGrid().windows[samples_[i].window];
    const int32_t* I =
        bands_.sum.data() + static_cast<size_t>(samples_[i].image) * kPlane + w.y * kStride + w.x;
    return pe::CoarseFeatureValue(f.w, I, f.w.g[w.k]);
  }

 private:
  const Bands& bands_;
  std::vector<Sample> samples_;
};

// Whether the cascade so far accepts the window, as the library runs it.
bool Passes(const std::vector<Stage<CoarseFeature>>& stages, const Bands& bands, int band,
            int window, int32_t* inv_out = nullptr) {
  const size_t at = static_cast<size_t>(band) * TheGrid().windows.size() + window;
  const int32_t inv = bands.inv[at];
  // Handed out before the flat-window test, so the caller gets the value for rejected windows too.
  if (inv_out) *inv_out = inv;
  if (inv == 0) return false;
  const GridWindow& w = TheGrid().windows[window];
  const int32_t* I = bands.sum.data() + static_cast<size_t>(band) * kPlane + w.y * kStride + w.x;
  // With no stages yet, every window that is not flat passes, so the first stage can draw on all
  // of them.
  for (const auto& stage : stages) {
    int32_t total = 0;
    for (const auto& weak : stage.weaks)
      total += weak.lut[Bin(pe::CoarseFeatureValue(weak.feature.w, I, weak.feature.w.g[w.k]), inv,
                            weak.Offset(), weak.scale)];
    if (total <= stage.threshold) return false;
  }
  return true;
}

std::vector<uint8_t> WriteTable(const std::vector<Stage<CoarseFeature>>& stages) {
  TableWriter out;
  int total = 0;
  for (const auto& s : stages) total += static_cast<int>(s.weaks.size());
  out.I32(total);
  out.I32(static_cast<int32_t>(stages.size()));
  out.I32(kWindow);
  out.I32(kWindow);
  for (const auto& s : stages) {
    out.I32(static_cast<int32_t>(s.weaks.size()));
    for (int t = 0; t < pe::kCoarseTypes; ++t)
      out.I32(static_cast<int32_t>(std::count_if(
          s.weaks.begin(), s.weaks.end(), [t](const auto& w) { return w.feature.w.type == t; })));
    // Stored sums are multiples of 1024, so this limit parts T from T + 1 under either > or >=. T
    // = 5 gives 5121, between 5120 and 6144.
    out.I32(s.threshold * kLutFactor + 1);
    // A record does not name its type; the reader learns it from the counts above, so records must
    // follow in type order. The stage's sum does not depend on their order.
    for (int t = 0; t < pe::kCoarseTypes; ++t)
      for (const auto& w : s.weaks) {
        if (w.feature.w.type != t) continue;
        for (int i = 0; i < 4; ++i) out.U8(w.feature.w.a[i]);
        for (int i = 0; i < 4; ++i) out.U8(w.feature.w.b[i]);
        // Type 4 carries a third rectangle, a copy of A. That makes its record 212 bytes instead
        // of 8 + 48 * 4 + 8 = 208.
        if (t == 4)
          for (int i = 0; i < 4; ++i) out.U8(w.feature.w.a[i]);
        for (int b = 0; b < kBins; ++b) out.I32(w.lut[b] * kLutFactor);
        out.I32(w.a);
        out.I32(w.scale);
      }
  }
  return out.Take();
}

bool ReadTable(const std::vector<uint8_t>& bytes, std::vector<Stage<CoarseFeature>>* stages) {
  TableReader in(bytes);
  if (!in.Has(16)) return false;
  // The overall count is passed over; each stage's own count is checked below.
  in.I32();
  const int count = in.I32();
  if (in.I32() != kWindow || in.I32() != kWindow) return false;
  stages->clear();
  for (int s = 0; s < count; ++s) {
    if (!in.Has(52)) return false;
    Stage<CoarseFeature> stage;
    const int n = in.I32();
    int types[pe::kCoarseTypes];
    for (int& t : types) t = in.I32();
    // Undoes WriteTable exactly. The - 1 matters for negative thresholds: -3 is stored as -3071,
    // and -3072 / 1024 gives -3, where -3071 / 1024 would truncate to -2.
    stage.threshold = (in.I32() - 1) / kLutFactor;
    for (int t = 0; t < pe::kCoarseTypes; ++t)
      for (int j = 0; j < types[t]; ++j) {
        if (!in.Has(t == 4 ? 212 : 208)) return false;
        Weak<CoarseFeature> w;
        w.feature.w.type = t;
        in.Copy(w.feature.w.a, 4);
        in.Copy(w.feature.w.b, 4);
        // Read only to move past it, since WriteTable makes it again from A.
        uint8_t third[4];
        if (t == 4) in.Copy(third, 4);
        for (int b = 0; b < kBins; ++b) w.lut[b] = static_cast<int16_t>(in.I32() / kLutFactor);
        w.a = in.I32();
        w.scale = in.I32();
        // The table holds no geometry, so it is worked out again for each scale.
        if (!Prepare(&w.feature)) return false;
        stage.weaks.push_back(w);
      }
    if (static_cast<int>(stage.weaks.size()) != n) return false;
    stages->push_back(std::move(stage));
  }
  return in.AtEnd();
}

// Compares the trainer's verdict on every window of the first bands with the library's own
// loader and evaluator: they must agree window for window.
bool CheckAgainstLibrary(const std::vector<Stage<CoarseFeature>>& stages, const Bands& bands) {
  // Goes through the written bytes, so the check covers WriteTable as well as the arithmetic.
  const std::vector<uint8_t> table = WriteTable(stages);
  pe::CoarseCascade* c = pe::LoadCoarseCascade(table.data(), static_cast<uint32_t>(table.size()),
                                               kScaleCount, nullptr);
  if (!c) return false;
  const Grid& g = TheGrid();
  // The stride, each weak classifier's geometry and the corners of the deviation square must be
  // set before the cascade can run on these bands. The corners go in the same order as in AddBand:
  // top left, top right, bottom left, bottom right.
  c->stride = kStride;
  for (int k = 0; k < kScaleCount; ++k) {
    const Scale& s = g.scale[k];
    int reach_x = 0, reach_y = 0;
    for (int st = 0; st < c->tableStages; ++st)
      for (int i = 0; i < c->stages[st].count; ++i) {
        pe::CoarseWeak& w = c->stages[st].weak[i];
        w.valid[k] = pe::CoarseGeometry(w, s.s1024, kStride, &w.g[k], &reach_x, &reach_y);
      }
    const int pts[4][2] = {{s.off, s.off},
                           {s.off + s.inner, s.off},
                           {s.off, s.off + s.inner},
                           {s.off + s.inner, s.off + s.inner}};
    for (int i = 0; i < 4; ++i) c->corner[k][i] = pts[i][1] * kStride + pts[i][0];
  }
  int mismatches = 0, checked = 0;
  // Only bands whose squares were kept can be checked, since the library works out the deviation
  // itself.
  const int checks = static_cast<int>(bands.squares.size() / kPlane);
  for (int band = 0; band < checks; ++band) {
    c->sum = bands.sum.data() + static_cast<size_t>(band) * kPlane;
    c->squareSum = bands.squares.data() + static_cast<size_t>(band) * kPlane;
    for (size_t i = 0; i < g.windows.size(); ++i) {
      const GridWindow& w = g.windows[i];
      int32_t confidence = 0;
      const bool theirs = pe::RunCoarseCascade(c, w.x, w.y, w.k, &confidence) == 1;
      mismatches += theirs != Passes(stages, bands, band, static_cast<int>(i));
      ++checked;
    }
  }
  // The sums belong to bands, so the cascade lets go of them before it is freed.
  c->sum = c->squareSum = nullptr;
  pe::FreeCoarseCascade(&c, nullptr);
  std::printf("library check: %d of %d windows disagree\n", mismatches, checked);
  return mismatches == 0;
}

}  // namespace

int TrainCoarse(const std::string& faces_root, const std::string& frames, const std::string& state,
                int max_tiles) {
  // The fixed seed repeats the choice of tiles, tilts and jitter. The generator's state is not
  // saved, so a resumed run draws other candidates than an unbroken one.
  std::mt19937 rng(20261229);
  std::vector<EyeTile> tiles = LoadEyeTiles(faces_root, frames, false);
  std::shuffle(tiles.begin(), tiles.end(), rng);
  // Cut after the shuffle, so max_tiles takes a random share of the tiles; 0 or less keeps them
  // all.
  if (max_tiles > 0 && static_cast<int>(tiles.size()) > max_tiles) tiles.resize(max_tiles);
  // Sheet order keeps one sheet decoded at a time.
  std::stable_sort(tiles.begin(), tiles.end(),
                   [](const EyeTile& a, const EyeTile& b) { return a.sheet < b.sheet; });
  Bands bands;
  // Reserved up front: growing by doubling does not fit a 32-bit address space.
  bands.sum.reserve(tiles.size() * 2 * kPlane);
  bands.inv.reserve(tiles.size() * 2 * TheGrid().windows.size());
  TileReader reader(faces_root);
  std::vector<uint8_t> pixels;
  // Heads lean in photos by a few degrees, seldom beyond fifteen; the tiles' eyes are level.
  std::normal_distribution<double> lean(0, 7);
  std::vector<uint8_t> tilted;
  for (const EyeTile& marked : tiles) {
    if (!reader.Read(marked, &pixels)) continue;
    // The tilt works on a copy, and the rectangle and eyes below are taken from t so that they fit
    // the tilted pixels.
    EyeTile t = marked;
    TiltTile(pixels, std::clamp(lean(rng), -18.0, 18.0), &tilted, &t);
    pixels.swap(tilted);
    int rect[4];
    JitterRect(t, 0.04f, 0.06f, rng, rect);
    const double d = std::hypot(t.rx - t.lx, t.ry - t.ly);
    // Each tile gives two bands, the second mirrored and centred on the other eye, so one cascade
    // learns both eyes in the same orientation.
    AddBand(pixels, rect, false, t.lx, t.ly, d, &bands);
    AddBand(pixels, rect, true, t.rx, t.ry, d, &bands);
  }
  const Grid& g = TheGrid();
  std::printf("coarse: %d tiles, %d bands, %zu windows per band\n", static_cast<int>(tiles.size()),
              bands.Count(), g.windows.size());
  std::vector<Stage<CoarseFeature>> stages;
  std::vector<uint8_t> saved;
  if (ReadFile(state, &saved) && ReadTable(saved, &stages))
    std::printf("resuming after %zu stages\n", stages.size());
  const int windows = static_cast<int>(g.windows.size());
  while (static_cast<int>(stages.size()) < kStages) {
    // Positives still accepted, negatives the cascade so far lets through.
    std::vector<Sample> samples;
    // A false result ends the training early; the stages trained so far are kept and the return
    // value is still 0.
    if (!GatherStage(
            bands.Count(), [windows](int) { return windows; },
            [&](int b, int i) { return LabelOf(bands, b, g.windows[i]); },
            [&](int b, int i, int32_t* inv) { return Passes(stages, bands, b, i, inv); }, 9000,
            18000, stages.size(), rng, &samples))
      break;
    CoarseSet set(bands, std::move(samples));
    char name[32];
    std::snprintf(name, sizeof name, "coarse stage %zu", stages.size() + 1);
    stages.push_back(TrainStage<CoarseFeature>(
        set, PlanOf(kStageSizes[stages.size()], stages.size()), rng, Draw, Mutate, name));
    // Saved after every stage, so an interrupted run loses only the stage in training. The file is
    // written before the check, so it already holds the new stage when the check fails.
    if (!WriteFile(state, WriteTable(stages))) {
      std::fprintf(stderr, "cannot write %s\n", state.c_str());
      return 1;
    }
    if (!CheckAgainstLibrary(stages, bands)) return 1;
  }
  return 0;
}

}  // namespace train::eyes
