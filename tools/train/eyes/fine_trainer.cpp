// Trains the fine path's open-eye and closed-eye cascades on the 90-pixel-wide eye images
// the fine search cuts: around an eye the coarse search placed (65 rows) or from the face's
// upper half (108 rows), the image-right eye mirrored. Windows are the ones the search visits
// at its six scales; positives sit on the marked eye at about a fifth of the face's width,
// negatives are the rest of the region.
#include "fine_trainer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "boosting.h"
#include "engines/base/table_sqrt.h"
#include "engines/eyes/eye_image.h"
#include "engines/eyes/fine_cascade.h"
#include "eye_samples.h"
#include "eye_training.h"
#include "table_io.h"

namespace train::eyes {
namespace {

namespace pe = portrix::eyes;

constexpr int kEyeWidth = 90;
constexpr int kStride = kEyeWidth + 1;
constexpr int kHintRows = 65, kPlainRows = 108;
constexpr int kScaleCount = 6;
constexpr double kScale[kScaleCount] = {1.3225, 1.520875, 1.749006, 2.011357, 2.313061, 2.66002};
constexpr int32_t Q24Power(int k) {
  uint64_t num = uint64_t{1} << 24, den = 1;
  for (int i = 0; i < k; ++i) num *= 23, den *= 20;
  return static_cast<int32_t>(num / den);
}
constexpr int32_t kFactor[kScaleCount] = {Q24Power(2), Q24Power(3), Q24Power(4),
                                          Q24Power(5), Q24Power(6), Q24Power(7)};
constexpr int kLutFactor = 256;  // table votes = boosting votes x this

struct Shape {
  bool closed;
  int width, height;
  int lift;  // the eye lies this many eye-image pixels above the window's centre
  std::vector<int> stage_sizes;
};

Shape ShapeOf(bool closed) {
  if (closed) return {true, 24, 17, 4, {3, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}};
  // The search runs at most nine stages of the open-eye table.
  return {false, 19, 12, 0, {10, 20, 25, 30, 35, 40, 50, 60, 70}};
}

struct FineFeature {
  int kind = 1;
  uint8_t g[8] = {};
  pe::FineWeak at[kScaleCount];  // prepared per scale over a stride of kStride
};

const Shape* g_shape = nullptr;

bool Prepare(FineFeature* f) {
  for (int k = 0; k < kScaleCount; ++k) {
    pe::FineWeak& w = f->at[k];
    std::memset(&w, 0, sizeof w);
    w.kind = f->kind;
    std::memcpy(w.g, f->g, 8);
    int reach_x = 0, reach_y = 0;
    pe::PrepareFineWeak(&w, kFactor[k], kStride, &reach_x, &reach_y);
    const int ww = static_cast<int>(g_shape->width * kScale[k] + 0.5);
    const int wh = static_cast<int>(g_shape->height * kScale[k] + 0.5);
    if (reach_x > ww || reach_y > wh || w.at.cols < 1 || w.at.rows < 1) return false;
    if (w.at.at < 0 || w.at.second < 0) return false;
  }
  return true;
}

// Kinds 1 to 5 take a point (g0, g1) and a block g6 x g7 (kinds 3 and 4 a centre block at
// (g4, g5)); kind 6 two blocks g2 x g3 at (g0, g1) and (g4, g5).
bool Valid(FineFeature* f) {
  const int W = g_shape->width, H = g_shape->height;
  const uint8_t* g = f->g;
  auto inside = [&](int x, int y, int w, int h) {
    return x >= 0 && y >= 0 && w >= 1 && h >= 1 && x + w <= W && y + h <= H;
  };
  bool ok = false;
  switch (f->kind) {
    case 1:
      ok = inside(g[0], g[1], 2 * g[6], g[7]);
      break;
    case 2:
      ok = inside(g[0], g[1], g[6], 2 * g[7]);
      break;
    case 3:
      ok = inside(g[4] - g[6], g[5], 3 * g[6], g[7]);
      break;
    case 4:
      ok = inside(g[4], g[5] - g[7], g[6], 3 * g[7]);
      break;
    case 5:
      ok = inside(g[0], g[1], 2 * g[6], 2 * g[7]);
      break;
    case 6:
      ok = inside(g[0], g[1], g[2], g[3]) && inside(g[4], g[5], g[2], g[3]) &&
           (g[0] != g[4] || g[1] != g[5]);
      break;
    default:
      break;
  }
  return ok && Prepare(f);
}

std::vector<FineFeature> Draw(std::mt19937& rng, int count) {
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int W = g_shape->width, H = g_shape->height;
  std::vector<FineFeature> out;
  while (static_cast<int>(out.size()) < count) {
    FineFeature f;
    f.kind = uni(1, 6);
    uint8_t* g = f.g;
    for (int i = 0; i < 8; ++i) g[i] = 0;
    g[0] = static_cast<uint8_t>(uni(0, W - 1)), g[1] = static_cast<uint8_t>(uni(0, H - 1));
    g[6] = static_cast<uint8_t>(uni(1, W / 2)), g[7] = static_cast<uint8_t>(uni(1, H / 2));
    g[4] = static_cast<uint8_t>(uni(0, W - 1)), g[5] = static_cast<uint8_t>(uni(0, H - 1));
    g[2] = static_cast<uint8_t>(uni(1, W / 2)), g[3] = static_cast<uint8_t>(uni(1, H / 2));
    if (Valid(&f)) out.push_back(f);
  }
  return out;
}

bool Mutate(std::mt19937& rng, const FineFeature& from, FineFeature* to) {
  static const int kUsed[7][6] = {{},
                                  {0, 1, 6, 7, -1},
                                  {0, 1, 6, 7, -1},
                                  {4, 5, 6, 7, -1},
                                  {4, 5, 6, 7, -1},
                                  {0, 1, 6, 7, -1},
                                  {0, 1, 2, 3, 4, 5}};
  for (int attempt = 0; attempt < 8; ++attempt) {
    *to = from;
    int which;
    do {
      which = kUsed[from.kind][std::uniform_int_distribution<int>(0, 5)(rng)];
    } while (which < 0);
    to->g[which] = static_cast<uint8_t>(to->g[which] + (rng() & 1 ? 1 : -1));
    if (Valid(to)) return true;
  }
  return false;
}

// The eye images: sums and squares (kStride per row, rows + 1 rows), where the eye lies
// and how large it is.
struct EyeImages {
  std::vector<int32_t> sum;
  std::vector<uint32_t> squares;
  std::vector<size_t> start;
  std::vector<int> rows;
  std::vector<float> ex, ey, side;
  int Count() const { return static_cast<int>(rows.size()); }
};

struct Window {
  int8_t k;
  uint8_t x, y;
};

// The windows the search visits in an image of `rows` rows.
std::vector<Window> Windows(int rows) {
  std::vector<Window> out;
  for (int k = kScaleCount - 1; k >= 0; --k) {
    const double s = kScale[k];
    const int ww = static_cast<int>(g_shape->width * s + 0.5);
    const int wh = static_cast<int>(g_shape->height * s + 0.5);
    const int nx = static_cast<int>((kEyeWidth - ww - 2 * s) / s + 0.5);
    const int ny = static_cast<int>((rows - wh - s) / s + 0.5);
    for (int r = 0; r < ny; ++r) {
      const int y = static_cast<int>(r * s + 0.5);
      if (y + wh > rows) break;
      for (int c = 0; c < nx; ++c) {
        const int x = static_cast<int>(c * s + 0.5);
        if (x + ww > kEyeWidth) break;
        out.push_back({static_cast<int8_t>(k), static_cast<uint8_t>(x), static_cast<uint8_t>(y)});
      }
    }
  }
  return out;
}

const std::vector<Window>& WindowsOf(int rows) {
  static std::vector<Window> hint, plain;
  if (hint.empty()) hint = Windows(kHintRows), plain = Windows(kPlainRows);
  return rows == kHintRows ? hint : plain;
}

int32_t InvOf(const EyeImages& im, int image, const Window& w) {
  const double s = kScale[w.k];
  const int r = static_cast<int>(s + 0.5);
  const int iw = static_cast<int>((g_shape->width - 2) * s + 0.5);
  const int ih = static_cast<int>((g_shape->height - 2) * s + 0.5);
  const size_t base = im.start[image] + static_cast<size_t>(w.y) * kStride + w.x;
  const int c[4] = {r * kStride + r, r * kStride + r + iw, (r + ih) * kStride + r,
                    (r + ih) * kStride + r + iw};
  const int32_t* S = im.sum.data() + base;
  const uint32_t* Q = im.squares.data() + base;
  const int64_t m1 = int64_t{S[c[0]]} - S[c[1]] - S[c[2]] + S[c[3]];
  const int64_t m2 = static_cast<int32_t>(Q[c[0]] - Q[c[1]] - Q[c[2]] + Q[c[3]]);
  const uint32_t sigma = portrix::ExactSquareRoot(static_cast<uint64_t>(m2 * (iw * ih) - m1 * m1));
  return sigma < 1 ? 0 : static_cast<int32_t>((1u << 27) / sigma);
}

// The fine bin rule: t = (f N + a) >> 14, bin = (t b + 2^19) >> 20, clamped.
inline int FineBin(int32_t f, int32_t inv, int32_t a, int32_t b) {
  const int32_t t = static_cast<int32_t>(static_cast<uint32_t>(f) * static_cast<uint32_t>(inv) +
                                         static_cast<uint32_t>(a)) >>
                    14;
  const int32_t bin =
      static_cast<int32_t>(static_cast<uint32_t>(t) * static_cast<uint32_t>(b) + (1u << 19)) >> 20;
  return bin < 0 ? 0 : (bin > kBins - 1 ? kBins - 1 : bin);
}

void AddEyeImage(const std::vector<uint8_t>& tile, int rx, int ry, int W2, int rh, int rows,
                 bool mirror, double eye_x, double eye_y, double eye_distance, EyeImages* im) {
  if (rx < 0 || ry < 0 || rx + W2 >= kTileSide || ry + rh >= kTileSide || W2 < 8 || rh < 8) return;
  FDOffscreen image{};
  image.format = FD_FMT_GREY;
  image.width = image.height = kTileSide;
  image.plane[0] = const_cast<uint8_t*>(tile.data());
  image.pitch[0] = kTileSide;
  std::vector<uint8_t> pixels(kEyeWidth * rows);
  ImageHeader crop{28, kEyeWidth, rows, 8, 1, kEyeWidth, pixels.data()};
  if (pe::CropRegion(image, &crop, rx, ry, W2, rh, mirror ? 1 : 0, 1) != 0) return;
  const size_t base = im->sum.size();
  const size_t plane = static_cast<size_t>(kStride) * (rows + 1);
  im->sum.resize(base + plane);
  im->squares.resize(base + plane);
  ImageHeader sum{28,
                  kStride,
                  rows + 1,
                  MInt32(0x80000020u),
                  1,
                  kStride * 4,
                  reinterpret_cast<MUInt8*>(im->sum.data() + base)};
  ImageHeader sq{28,
                 kStride,
                 rows + 1,
                 MInt32(0x80000020u),
                 1,
                 kStride * 4,
                 reinterpret_cast<MUInt8*>(im->squares.data() + base)};
  pe::Integral(&crop, &sum, &sq);
  im->start.push_back(base);
  im->rows.push_back(rows);
  double x = (eye_x - rx) * kEyeWidth / W2;
  if (mirror) x = kEyeWidth - x;
  im->ex.push_back(static_cast<float>(x));
  im->ey.push_back(static_cast<float>((eye_y - ry) * rows / rh));
  im->side.push_back(static_cast<float>(0.55 * eye_distance * kEyeWidth / W2));
}

// The eye images of one tile as the fine search cuts them, with a coarse eye near the mark
// (hint) or without.
void AddTile(const std::vector<uint8_t>& tile, const int* rect, const EyeTile& t, bool hint,
             std::mt19937& rng, EyeImages* im) {
  const int l = rect[0], top = rect[1];
  const int W = rect[2] - rect[0] + 1, H = rect[3] - rect[1] + 1;
  const int W2 = W / 2, Q = W / 4;
  const double d = std::hypot(t.rx - t.lx, t.ry - t.ly);
  const double eye_x[2] = {t.lx, t.rx}, eye_y[2] = {t.ly, t.ry};
  if (hint) {
    std::normal_distribution<double> jitter(0, 0.025 * W);
    const int D = 9 * H / 50, rh = 9 * H / 25;
    for (int e = 0; e < 2; ++e) {
      const int cx = static_cast<int>(eye_x[e] + jitter(rng));
      const int cy = static_cast<int>(eye_y[e] + jitter(rng));
      const int rx = cx < Q ? 0 : (cx + Q < kTileSide ? cx - Q : kTileSide - 1 - W2);
      const int ry = cy < D ? 0 : (cy + D < kTileSide ? cy - D : kTileSide - 1 - rh);
      AddEyeImage(tile, rx, ry, W2, rh, kHintRows, e == 1, eye_x[e], eye_y[e], d, im);
    }
  } else {
    const int rh = 3 * H / 5;
    for (int e = 0; e < 2; ++e)
      AddEyeImage(tile, l + e * W2, top, W2, rh, kPlainRows, e == 1, eye_x[e], eye_y[e], d, im);
  }
}

int LabelOf(const EyeImages& im, int image, const Window& w) {
  const double s = kScale[w.k];
  const float ww = static_cast<float>(static_cast<int>(g_shape->width * s + 0.5));
  const float wh = static_cast<float>(static_cast<int>(g_shape->height * s + 0.5));
  const float cx = w.x + ww * 0.5f, cy = w.y + wh * 0.5f - g_shape->lift;
  const float dx = std::fabs(cx - im.ex[image]) / ww, dy = std::fabs(cy - im.ey[image]) / wh;
  const float ratio = ww / im.side[image];
  if (dx <= 0.07f && dy <= 0.1f && ratio >= 0.83f && ratio <= 1.2f) return 1;
  if (dx > 0.25f || dy > 0.3f || ratio < 0.6f || ratio > 1.7f) return -1;
  return 0;
}

class FineSet {
 public:
  using Feature = FineFeature;
  FineSet(const EyeImages& im, std::vector<Sample> samples)
      : im_(im), samples_(std::move(samples)) {}
  int Size() const { return static_cast<int>(samples_.size()); }
  int Label(int i) const { return samples_[i].label; }
  int32_t InvSD(int i) const { return samples_[i].inv; }
  int32_t Value(const FineFeature& f, int i) const {
    const Sample& s = samples_[i];
    const Window& w = WindowsOf(im_.rows[s.image])[s.window];
    return pe::FineFeatureValue(
        f.at[w.k], im_.sum.data() + im_.start[s.image] + static_cast<size_t>(w.y) * kStride + w.x);
  }

 private:
  const EyeImages& im_;
  std::vector<Sample> samples_;
};

// Stage sum of a window by the fine rule (b = scale / 2 of the boosting's even scale).
int32_t FineStageSum(const Stage<FineFeature>& stage, const int32_t* sum, int k, int32_t inv) {
  uint32_t vote = 0;
  for (const auto& weak : stage.weaks)
    vote += static_cast<uint32_t>(weak.lut[FineBin(pe::FineFeatureValue(weak.feature.at[k], sum),
                                                   inv, weak.Offset(), weak.scale / 2)]);
  return static_cast<int32_t>(vote);
}

bool Passes(const std::vector<Stage<FineFeature>>& stages, const EyeImages& im, int image,
            int window, int32_t inv) {
  if (inv == 0) return false;
  const Window& w = WindowsOf(im.rows[image])[window];
  const int32_t* sum = im.sum.data() + im.start[image] + static_cast<size_t>(w.y) * kStride + w.x;
  for (const auto& stage : stages)
    if (FineStageSum(stage, sum, w.k, inv) <= stage.threshold) return false;
  return true;
}

std::vector<uint8_t> WriteTable(const std::vector<Stage<FineFeature>>& stages) {
  TableWriter out;
  auto words = [](int kind) { return kind <= 5 ? 3 : kind == 6 ? 4 : kind == 7 ? 6 : 4; };
  int weak_count = 0, word_count = 0;
  for (const auto& s : stages)
    for (const auto& w : s.weaks) ++weak_count, word_count += words(w.feature.kind);
  out.I32(200 * weak_count + 4 * word_count);
  out.I32(static_cast<int32_t>(stages.size()));
  out.I32(weak_count);
  out.I32(g_shape->width);
  out.I32(g_shape->height);
  for (const auto& s : stages) {
    std::vector<const Weak<FineFeature>*> order;
    for (const auto& w : s.weaks) order.push_back(&w);
    std::stable_sort(order.begin(), order.end(),
                     [](auto* a, auto* b) { return a->feature.kind < b->feature.kind; });
    out.I32(static_cast<int32_t>(order.size()));
    for (int kind = 1; kind <= pe::kFineKinds; ++kind)
      out.I32(static_cast<int32_t>(std::count_if(
          order.begin(), order.end(), [kind](auto* w) { return w->feature.kind == kind; })));
    out.I32(s.threshold * kLutFactor);
    for (auto* w : order) out.I32(w->Offset()), out.I32(w->scale / 2);
    for (auto* w : order)
      for (int b = 0; b < kBins; ++b) out.I32(w->lut[b] * kLutFactor);
    for (auto* w : order)
      for (int i = 0; i < 8; ++i) out.U8(w->feature.g[i]);
  }
  return out.Take();
}

bool ReadTable(const std::vector<uint8_t>& bytes, std::vector<Stage<FineFeature>>* stages) {
  TableReader in(bytes);
  if (!in.Has(20)) return false;
  in.I32();
  const int count = in.I32();
  in.I32();
  if (in.I32() != g_shape->width || in.I32() != g_shape->height) return false;
  stages->clear();
  for (int s = 0; s < count; ++s) {
    if (!in.Has(60)) return false;
    Stage<FineFeature> stage;
    const int n = in.I32();
    int kinds[pe::kFineKinds];
    for (int& k : kinds) k = in.I32();
    stage.threshold = in.I32() / kLutFactor;
    if (!in.Has(static_cast<size_t>(n) * 208)) return false;
    stage.weaks.resize(n);
    int i = 0;
    for (int kind = 1; kind <= pe::kFineKinds; ++kind)
      for (int j = 0; j < kinds[kind - 1]; ++j) stage.weaks[i++].feature.kind = kind;
    for (auto& w : stage.weaks) w.a = 8192 - in.I32(), w.scale = 2 * in.I32();
    for (auto& w : stage.weaks)
      for (int b = 0; b < kBins; ++b) w.lut[b] = static_cast<int16_t>(in.I32() / kLutFactor);
    for (auto& w : stage.weaks) {
      in.Copy(w.feature.g, 8);
      if (!Prepare(&w.feature)) return false;
    }
    stages->push_back(std::move(stage));
  }
  return in.AtEnd();
}

// Runs the library's loader and evaluator over every window of the first images and counts
// the windows where it and the trainer disagree.
bool CheckAgainstLibrary(const std::vector<Stage<FineFeature>>& stages, const EyeImages& im) {
  const std::vector<uint8_t> table = WriteTable(stages);
  pe::FineCascade* c =
      pe::LoadFineCascade(table.data(), static_cast<uint32_t>(table.size()), kScaleCount, nullptr);
  if (!c) return false;
  int mismatches = 0, checked = 0;
  for (int image = 0; image < std::min(30, im.Count()); ++image) {
    pe::BindFineCascade(c, im.sum.data() + im.start[image], kStride,
                        im.squares.data() + im.start[image], kStride);
    const auto& windows = WindowsOf(im.rows[image]);
    int prepared = -1;
    for (size_t i = 0; i < windows.size(); ++i) {
      const Window& w = windows[i];
      if (w.k != prepared) {
        pe::PrepareFineScale(c, kScale[w.k], kFactor[w.k]);
        prepared = w.k;
      }
      int64_t margin = 0;
      const bool theirs = pe::RunFineCascade(c, w.x, w.y, &margin) == -1;
      const bool ours = Passes(stages, im, image, static_cast<int>(i), InvOf(im, image, w));
      mismatches += theirs != ours;
      ++checked;
    }
  }
  pe::FreeFineCascade(&c, nullptr);
  std::printf("library check: %d of %d windows disagree\n", mismatches, checked);
  return mismatches == 0;
}

// Sets the last stage's threshold so that it keeps `recall` of the positive windows that the
// stages before it pass, and prints the shares of positives and of the region's other windows
// (every sixteenth image) that the whole table passes before and after.
void TightenLast(std::vector<Stage<FineFeature>>* stages, const EyeImages& im, double recall) {
  Stage<FineFeature>& last = stages->back();
  const std::vector<Stage<FineFeature>> before(stages->begin(), stages->end() - 1);
  std::vector<int32_t> sums;
#pragma omp parallel
  {
    std::vector<int32_t> mine;
#pragma omp for schedule(dynamic, 8)
    for (int image = 0; image < im.Count(); ++image) {
      const auto& windows = WindowsOf(im.rows[image]);
      for (int i = 0; i < static_cast<int>(windows.size()); ++i) {
        if (LabelOf(im, image, windows[i]) <= 0) continue;
        const int32_t inv = InvOf(im, image, windows[i]);
        if (!Passes(before, im, image, i, inv)) continue;
        const Window& w = windows[i];
        mine.push_back(FineStageSum(
            last, im.sum.data() + im.start[image] + static_cast<size_t>(w.y) * kStride + w.x, w.k,
            inv));
      }
    }
#pragma omp critical
    sums.insert(sums.end(), mine.begin(), mine.end());
  }
  if (sums.empty()) return;
  auto share = [&](int32_t threshold) {
    return static_cast<double>(
               std::count_if(sums.begin(), sums.end(), [&](int32_t v) { return v > threshold; })) /
           static_cast<double>(sums.size());
  };
  auto negatives = [&] {
    int64_t seen = 0, passed = 0;
#pragma omp parallel for schedule(dynamic, 4) reduction(+ : seen, passed)
    for (int image = 0; image < im.Count(); image += 16) {
      const auto& windows = WindowsOf(im.rows[image]);
      for (int i = 0; i < static_cast<int>(windows.size()); ++i) {
        if (LabelOf(im, image, windows[i]) >= 0) continue;
        ++seen;
        passed += Passes(*stages, im, image, i, InvOf(im, image, windows[i]));
      }
    }
    return seen ? static_cast<double>(passed) / static_cast<double>(seen) : 0.0;
  };
  std::printf("last stage: threshold %d keeps %.4f of %zu positives, %.2e of the rest pass\n",
              last.threshold, share(last.threshold), sums.size(), negatives());
  const size_t k =
      static_cast<size_t>(std::floor((1.0 - recall) * static_cast<double>(sums.size())));
  std::nth_element(sums.begin(), sums.begin() + k, sums.end());
  last.threshold = sums[k] - 1;
  std::printf("last stage: threshold %d keeps %.4f, %.2e of the rest pass\n", last.threshold,
              share(last.threshold), negatives());
}

}  // namespace

int TrainFine(bool closed, const std::string& faces_root, const std::string& frames,
              const std::string& state, int max_tiles, int keep_stages, double last_recall) {
  static const Shape shape = ShapeOf(closed);
  g_shape = &shape;
  std::mt19937 rng(closed ? 1712 : 1711);
  std::vector<EyeTile> tiles = LoadEyeTiles(faces_root, frames, false);
  // Each table also learns the other eye state. The open-eye table learns every closed eye:
  // the search takes the likeliest class of the region, and where a closed or squinting eye
  // gives none, the brow above it wins. The closed-eye table runs only where the open-eye
  // table found neither eye, and the eyes it meets there are mostly open ones: it learns open
  // eyes, three for each closed one.
  std::vector<EyeTile> others;
  for (const EyeTile& t : tiles)
    if (t.closed != closed) others.push_back(t);
  tiles.erase(std::remove_if(tiles.begin(), tiles.end(),
                             [closed](const EyeTile& t) { return t.closed != closed; }),
              tiles.end());
  std::shuffle(tiles.begin(), tiles.end(), rng);
  if (max_tiles > 0 && static_cast<int>(tiles.size()) > max_tiles) tiles.resize(max_tiles);
  if (closed) {
    std::shuffle(others.begin(), others.end(), rng);
    others.resize(std::min(others.size(), 3 * tiles.size()));
  }
  tiles.insert(tiles.end(), others.begin(), others.end());
  std::stable_sort(tiles.begin(), tiles.end(),
                   [](const EyeTile& a, const EyeTile& b) { return a.sheet < b.sheet; });
  EyeImages im;
  // Reserved up front: growing by doubling does not fit a 32-bit address space.
  size_t copies = 0;
  for (const EyeTile& t : tiles) copies += closed && t.closed ? 2 : 1;
  const size_t most = copies * 2 * kStride * (kPlainRows + 1);
  im.sum.reserve(most);
  im.squares.reserve(most);
  TileReader reader(faces_root);
  std::vector<uint8_t> pixels;
  std::uniform_real_distribution<float> coin(0, 1);
  // Heads lean in photos by a few degrees, seldom beyond fifteen; the tiles' eyes are level.
  std::normal_distribution<double> lean(0, 7);
  std::vector<uint8_t> tilted;
  for (const EyeTile& marked : tiles) {
    if (!reader.Read(marked, &pixels)) continue;
    // Closed eyes are few: each also gives the other kind of region.
    for (int copy = 0; copy < (closed && marked.closed ? 2 : 1); ++copy) {
      EyeTile t = marked;
      TiltTile(pixels, std::clamp(lean(rng), -18.0, 18.0), &tilted, &t);
      int rect[4];
      JitterRect(t, 0.04f, 0.06f, rng, rect);
      AddTile(tilted, rect, t, coin(rng) < 0.6f, rng, &im);
    }
  }
  std::printf("%s: %zu tiles (%zu of the other eye state), %d eye images\n",
              closed ? "closed" : "open", tiles.size(), others.size(), im.Count());
  std::vector<Stage<FineFeature>> stages;
  std::vector<uint8_t> saved;
  if (ReadFile(state, &saved) && ReadTable(saved, &stages)) {
    if (keep_stages > 0 && static_cast<int>(stages.size()) > keep_stages)
      stages.resize(keep_stages);
    std::printf("resuming after %zu stages\n", stages.size());
  }
  while (stages.size() < shape.stage_sizes.size()) {
    std::vector<Sample> samples;
    if (!GatherStage(
            im.Count(),
            [&](int image) { return static_cast<int>(WindowsOf(im.rows[image]).size()); },
            [&](int image, int i) { return LabelOf(im, image, WindowsOf(im.rows[image])[i]); },
            [&](int image, int i, int32_t* inv) {
              *inv = InvOf(im, image, WindowsOf(im.rows[image])[i]);
              return Passes(stages, im, image, i, *inv);
            },
            10000, 30000, stages.size(), rng, &samples))
      break;
    std::vector<Sample> pos;
    for (const Sample& s : samples)
      if (s.label > 0) pos.push_back(s);
    FineSet set(im, std::move(samples));
    // A stage may grow by half past its planned size until it turns away 65% of the
    // negatives left: the search keeps a class of false hits whenever one forms, so the
    // stages it runs must leave almost no window of the region standing.
    StagePlan plan = PlanOf(shape.stage_sizes[stages.size()], stages.size());
    plan.max_weak = plan.min_weak * 3 / 2;
    plan.max_false = 0.35;
    // An eye gives some fifteen windows and the search needs three of them: from the sixth
    // stage on a stage may let more of them go, and turns away more of the rest for it.
    if (stages.size() >= 5) plan.recall = 0.985;
    plan.candidates = 500;
    plan.refine = 6;
    plan.refine_steps = 30;
    char name[32];
    std::snprintf(name, sizeof name, "%s stage %zu", closed ? "closed" : "open", stages.size() + 1);
    Stage<FineFeature> stage = TrainStage<FineFeature>(set, plan, rng, Draw, Mutate, name);
    // The table halves the scale: keep it even, and set the threshold again by the table's
    // own rule so that the stage keeps its recall.
    for (auto& w : stage.weaks) w.scale &= ~1;
    std::vector<int32_t> sums;
    for (const Sample& s : pos) {
      const Window& w = WindowsOf(im.rows[s.image])[s.window];
      sums.push_back(FineStageSum(
          stage, im.sum.data() + im.start[s.image] + static_cast<size_t>(w.y) * kStride + w.x, w.k,
          s.inv));
    }
    const size_t k = static_cast<size_t>(std::floor((1.0 - plan.recall) * sums.size()));
    std::nth_element(sums.begin(), sums.begin() + k, sums.end());
    stage.threshold = sums[k] - 1;
    stages.push_back(std::move(stage));
    if (!WriteFile(state, WriteTable(stages))) {
      std::fprintf(stderr, "cannot write %s\n", state.c_str());
      return 1;
    }
    if (!CheckAgainstLibrary(stages, im)) return 1;
  }
  if (last_recall > 0 && stages.size() == shape.stage_sizes.size()) {
    TightenLast(&stages, im, last_recall);
    if (!WriteFile(state, WriteTable(stages))) {
      std::fprintf(stderr, "cannot write %s\n", state.c_str());
      return 1;
    }
    if (!CheckAgainstLibrary(stages, im)) return 1;
  }
  return 0;
}

}  // namespace train::eyes
