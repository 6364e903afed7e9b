// Trains the glasses detector's sparse cascade on the windows its search visits: for each
// portrait, the eyes as the library's own locator places them in the detector's rectangle,
// the 32 x 19 band cut by the detector's own cropper at the three eye distances, and the nine
// 29 x 16 windows of each band. Windows of faces marked with glasses are positives, those of
// bare-eyed faces negatives. A face counts as wearing glasses when 3 of its 27 windows pass,
// so the last stage's threshold is set on whole faces, for few false alarms.
#include "glasses_trainer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "boosting.h"
#include "engines/base/integral_image.h"
#include "engines/base/table_sqrt.h"
#include "engines/glasses/eye_band.h"
#include "engines/glasses/glasses_cascade.h"
#include "eye_samples.h"
#include "eye_training.h"
#include "portrix/eye_locator.h"
#include "table_io.h"

namespace train::eyes {
namespace {

namespace pg = portrix::glasses;

constexpr int kW = 29, kH = 16;
constexpr int kBandW = pg::kBandWidth, kBandH = pg::kBandHeight;
constexpr int kLevels = 4 * pg::kLevelBytes;
constexpr int kDistances[3] = {15, 13, 17};
constexpr int kStageSizes[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 14};
constexpr int kStages = sizeof kStageSizes / sizeof kStageSizes[0];
constexpr int kWindowsPerFace = 27;
constexpr int kFaceVotes = 3;        // passing windows that mean glasses
constexpr double kFalseRate = 0.02;  // bare faces said to wear glasses, at most

struct Point {
  uint8_t x, y, level;
  int offset;  // in the band's four levels, from a window's origin
};

// Every point whose box fits the window: x + 2^l <= 29 and y + 2^l <= 16.
const std::vector<Point>& Points() {
  static const std::vector<Point> points = [] {
    std::vector<Point> p;
    for (int l = 0; l < 4; ++l)
      for (int y = 0; y + (1 << l) <= kH; ++y)
        for (int x = 0; x + (1 << l) <= kW; ++x)
          p.push_back({static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(l),
                       l * pg::kLevelBytes + y * kBandW + x});
    return p;
  }();
  return points;
}

struct GlassesFeature {
  uint8_t pairs = 1;
  uint16_t point[8] = {};
};

std::vector<GlassesFeature> Draw(std::mt19937& rng, int count) {
  const int n = static_cast<int>(Points().size());
  std::uniform_int_distribution<int> any(0, n - 1);
  std::discrete_distribution<int> pairs({50, 30, 12, 8});
  std::vector<GlassesFeature> out(count);
  for (auto& f : out) {
    f.pairs = static_cast<uint8_t>(pairs(rng) + 1);
    for (int i = 0; i < 2 * f.pairs; ++i) f.point[i] = static_cast<uint16_t>(any(rng));
  }
  return out;
}

bool Mutate(std::mt19937& rng, const GlassesFeature& from, GlassesFeature* to) {
  *to = from;
  const auto& points = Points();
  const int i = std::uniform_int_distribution<int>(0, 2 * from.pairs - 1)(rng);
  Point p = points[to->point[i]];
  switch (rng() % 3) {
    case 0:
      p.x = static_cast<uint8_t>(p.x + (rng() & 1 ? 1 : -1));
      break;
    case 1:
      p.y = static_cast<uint8_t>(p.y + (rng() & 1 ? 1 : -1));
      break;
    default:
      p.level = static_cast<uint8_t>(p.level + (rng() & 1 ? 1 : -1));
      break;
  }
  if (p.level > 3 || p.x + (1 << p.level) > kW || p.y + (1 << p.level) > kH) return false;
  for (size_t j = 0; j < points.size(); ++j)
    if (points[j].x == p.x && points[j].y == p.y && points[j].level == p.level) {
      to->point[i] = static_cast<uint16_t>(j);
      return true;
    }
  return false;
}

// Per face: its three bands' levels, and per window the inverse deviation (0 for a window
// whose variance is not positive: it always passes).
struct Faces {
  std::vector<uint8_t> levels;  // 3 x kLevels per face
  std::vector<int32_t> inv;     // kWindowsPerFace per face
  std::vector<int8_t> label;    // per face: 1 glasses, -1 none
  int Count() const { return static_cast<int>(label.size()); }
};

const uint8_t* WindowOf(const Faces& faces, int face, int window) {
  const int band = window / 9, at = window % 9;
  return faces.levels.data() + (static_cast<size_t>(face) * 3 + band) * kLevels +
         (at / 3) * kBandW + at % 3;
}

bool AddFace(const std::vector<uint8_t>& tile, const int32_t* eyes, int label, Faces* faces) {
  FDOffscreen image{};
  image.format = FD_FMT_GREY;
  image.width = image.height = kTileSide;
  image.plane[0] = const_cast<uint8_t*>(tile.data());
  image.pitch[0] = kTileSide;
  const size_t base = faces->levels.size();
  faces->levels.resize(base + 3 * kLevels);
  std::vector<int32_t> sum((kBandW + 1) * (kBandH + 1));
  std::vector<uint32_t> squares(sum.size());
  for (int b = 0; b < 3; ++b) {
    uint8_t* levels = faces->levels.data() + base + b * kLevels;
    if (pg::CutEyeBand(nullptr, image, levels, kBandW, kBandW, kBandH, eyes[0], eyes[1], eyes[2],
                       eyes[3], kDistances[b]) != 0) {
      faces->levels.resize(base);
      return false;
    }
    portrix::SmallIntegral(levels, kBandW, kBandW, kBandH, sum.data(), kBandW + 1, squares.data(),
                           kBandW + 1);
    for (int l = 1; l <= 3; ++l)
      pg::BoxMeanLevel(levels + l * pg::kLevelBytes, kBandW, sum.data(), kBandW + 1, kBandW, kBandH,
                       l);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) {
        // The detector's normaliser over the window less a one-pixel border, wrapping.
        const int stride = kBandW + 1;
        const int top = (y + 1) * stride, bottom = (y + kH - 1) * stride;
        const int left = x + 1, right = x + kW - 1;
        const uint32_t s = static_cast<uint32_t>(sum[top + left] - sum[top + right] -
                                                 sum[bottom + left] + sum[bottom + right]);
        const uint32_t q = squares[top + left] - squares[top + right] - squares[bottom + left] +
                           squares[bottom + right];
        const auto v = static_cast<int32_t>(static_cast<uint32_t>((kW - 2) * (kH - 2)) * q - s * s);
        faces->inv.push_back(v <= 0 ? 0 : portrix::InverseDeviation(v));
      }
  }
  faces->label.push_back(static_cast<int8_t>(label));
  return true;
}

class GlassesSet {
 public:
  using Feature = GlassesFeature;
  GlassesSet(const Faces& faces, std::vector<Sample> samples)
      : faces_(faces), samples_(std::move(samples)) {}
  int Size() const { return static_cast<int>(samples_.size()); }
  int Label(int i) const { return samples_[i].label; }
  int32_t InvSD(int i) const { return samples_[i].inv; }
  int32_t Value(const GlassesFeature& f, int i) const {
    const uint8_t* w = WindowOf(faces_, samples_[i].image, samples_[i].window);
    const auto& points = Points();
    int32_t v = 0;
    for (int j = 0; j < f.pairs; ++j)
      v += w[points[f.point[j]].offset] - w[points[f.point[j + f.pairs]].offset];
    return v;
  }

 private:
  const Faces& faces_;
  std::vector<Sample> samples_;
};

int32_t StageTotal(const Stage<GlassesFeature>& stage, const uint8_t* w, int32_t inv) {
  const auto& points = Points();
  int32_t total = 0;
  for (const auto& weak : stage.weaks) {
    int32_t v = 0;
    for (int j = 0; j < weak.feature.pairs; ++j)
      v += w[points[weak.feature.point[j]].offset] -
           w[points[weak.feature.point[j + weak.feature.pairs]].offset];
    total += weak.lut[Bin(v, inv, weak.Offset(), weak.scale)];
  }
  return total;
}

bool Passes(const std::vector<Stage<GlassesFeature>>& stages, const Faces& faces, int face,
            int window) {
  const int32_t inv = faces.inv[static_cast<size_t>(face) * kWindowsPerFace + window];
  if (inv == 0) return true;
  const uint8_t* w = WindowOf(faces, face, window);
  for (const auto& stage : stages)
    if (StageTotal(stage, w, inv) <= stage.threshold) return false;
  return true;
}

// Windows visited in the search's order that pass, up to the deciding third.
bool SaysGlasses(const std::vector<Stage<GlassesFeature>>& stages, const Faces& faces, int face) {
  int passed = 0;
  for (int w = 0; w < kWindowsPerFace && passed < kFaceVotes; ++w)
    passed += Passes(stages, faces, face, w);
  return passed >= kFaceVotes;
}

// The total of `scored` over a face's third best window among those that the stages
// before it pass (a flat window passes whatever the thresholds); the lowest value when
// fewer pass.
int32_t ThirdBest(const std::vector<Stage<GlassesFeature>>& stages, size_t scored,
                  const Faces& faces, int face) {
  std::vector<int32_t> totals;
  for (int window = 0; window < kWindowsPerFace; ++window) {
    const int32_t inv = faces.inv[static_cast<size_t>(face) * kWindowsPerFace + window];
    if (inv == 0) {
      totals.push_back(INT32_MAX);
      continue;
    }
    const uint8_t* w = WindowOf(faces, face, window);
    bool passed = true;
    for (size_t s = 0; s < scored && passed; ++s)
      passed = StageTotal(stages[s], w, inv) > stages[s].threshold;
    if (passed) totals.push_back(StageTotal(stages[scored], w, inv));
  }
  if (static_cast<int>(totals.size()) < kFaceVotes) return INT32_MIN;
  std::nth_element(totals.begin(), totals.begin() + (kFaceVotes - 1), totals.end(),
                   std::greater<>());
  return totals[kFaceVotes - 1];
}

std::vector<uint8_t> WriteTable(const std::vector<Stage<GlassesFeature>>& stages) {
  TableWriter out;
  out.I32(0);
  out.I32(static_cast<int32_t>(stages.size()));
  out.I32(kW);
  out.I32(kH);
  const auto& points = Points();
  for (const auto& s : stages) {
    std::vector<const Weak<GlassesFeature>*> order;
    for (const auto& w : s.weaks) order.push_back(&w);
    std::stable_sort(order.begin(), order.end(),
                     [](auto* a, auto* b) { return a->feature.pairs < b->feature.pairs; });
    out.I32(static_cast<int32_t>(order.size()));
    out.I32(s.threshold);
    for (int k = 1; k <= 4; ++k)
      out.I32(static_cast<int32_t>(std::count_if(order.begin(), order.end(),
                                                 [k](auto* w) { return w->feature.pairs == k; })));
    for (auto* w : order)
      for (int i = 0; i < 2 * w->feature.pairs; ++i) {
        const Point& p = points[w->feature.point[i]];
        const int word = p.x | p.y << 5 | p.level << 10;
        out.U8(static_cast<uint8_t>(word));
        out.U8(static_cast<uint8_t>(word >> 8));
      }
    for (auto* w : order) out.I32(w->Offset()), out.I32(w->scale);
    for (auto* w : order)
      for (int b = 0; b < kBins; ++b) {
        out.U8(static_cast<uint8_t>(w->lut[b]));
        out.U8(static_cast<uint8_t>(static_cast<uint16_t>(w->lut[b]) >> 8));
      }
  }
  return out.Take();
}

bool ReadTable(const std::vector<uint8_t>& bytes, std::vector<Stage<GlassesFeature>>* stages) {
  TableReader in(bytes);
  if (!in.Has(16)) return false;
  in.I32();
  const int count = in.I32();
  if (in.I32() != kW || in.I32() != kH) return false;
  const auto& points = Points();
  stages->clear();
  for (int s = 0; s < count; ++s) {
    if (!in.Has(24)) return false;
    Stage<GlassesFeature> stage;
    const int n = in.I32();
    stage.threshold = in.I32();
    int pairs[4];
    for (int& k : pairs) k = in.I32();
    for (int k = 0; k < 4; ++k)
      for (int j = 0; j < pairs[k]; ++j) {
        Weak<GlassesFeature> w;
        w.feature.pairs = static_cast<uint8_t>(k + 1);
        for (int i = 0; i < 2 * (k + 1); ++i) {
          if (!in.Has(2)) return false;
          uint8_t word[2];
          in.Copy(word, 2);
          const int v = word[0] | word[1] << 8;
          const int x = v & 31, y = (v >> 5) & 31, l = v >> 10;
          int found = -1;
          for (size_t p = 0; p < points.size() && found < 0; ++p)
            if (points[p].x == x && points[p].y == y && points[p].level == l)
              found = static_cast<int>(p);
          if (found < 0) return false;
          w.feature.point[i] = static_cast<uint16_t>(found);
        }
        stage.weaks.push_back(w);
      }
    if (static_cast<int>(stage.weaks.size()) != n || !in.Has(static_cast<size_t>(n) * 104))
      return false;
    for (auto& w : stage.weaks) w.a = 8192 - in.I32(), w.scale = in.I32();
    for (auto& w : stage.weaks)
      for (int b = 0; b < kBins; ++b) {
        uint8_t v[2];
        in.Copy(v, 2);
        w.lut[b] = static_cast<int16_t>(v[0] | v[1] << 8);
      }
    stages->push_back(std::move(stage));
  }
  return in.AtEnd();
}

// The library's loader and evaluator on every window of the first faces: they must agree.
bool CheckAgainstLibrary(const std::vector<Stage<GlassesFeature>>& stages, const Faces& faces) {
  const std::vector<uint8_t> table = WriteTable(stages);
  portrix::SparseCascade* c =
      pg::LoadGlassesCascade(table.data(), static_cast<uint32_t>(table.size()), nullptr);
  if (!c) return false;
  int mismatches = 0, checked = 0;
  std::vector<int32_t> sum((kBandW + 1) * (kBandH + 1));
  std::vector<uint32_t> squares(sum.size());
  for (int face = 0; face < std::min(200, faces.Count()); ++face)
    for (int b = 0; b < 3; ++b) {
      const uint8_t* levels = faces.levels.data() + (static_cast<size_t>(face) * 3 + b) * kLevels;
      portrix::SmallIntegral(levels, kBandW, kBandW, kBandH, sum.data(), kBandW + 1, squares.data(),
                             kBandW + 1);
      for (int at = 0; at < 9; ++at) {
        int32_t confidence = 0;
        const bool theirs = pg::RunGlassesCascade(*c, levels, sum.data(), squares.data(),
                                                  kBandW + 1, at % 3, at / 3, &confidence) > 0;
        mismatches += theirs != Passes(stages, faces, face, b * 9 + at);
        ++checked;
      }
    }
  pg::FreeGlassesCascade(&c, nullptr);
  std::printf("library check: %d of %d windows disagree\n", mismatches, checked);
  return mismatches == 0;
}

void Tally(const std::vector<Stage<GlassesFeature>>& stages, const Faces& faces, const char* what) {
  int yes = 0, said_yes = 0, no = 0, said_no = 0;
  for (int f = 0; f < faces.Count(); ++f) {
    const bool said = SaysGlasses(stages, faces, f);
    if (faces.label[f] > 0)
      ++yes, said_yes += said;
    else
      ++no, said_no += said;
  }
  std::printf("%s: glasses_recall %.4f glasses_false %.4f (%d and %d faces)\n", what,
              yes ? double(said_yes) / yes : 0.0, no ? double(said_no) / no : 0.0, yes, no);
  std::fflush(stdout);
}

}  // namespace

int TrainGlasses(const std::string& faces_root, const std::string& frames, const std::string& state,
                 int max_tiles, int keep_stages) {
  std::mt19937 rng(29);
  std::vector<EyeTile> tiles = LoadEyeTiles(faces_root, frames, false);
  tiles.erase(
      std::remove_if(tiles.begin(), tiles.end(), [](const EyeTile& t) { return t.glasses < 0; }),
      tiles.end());
  std::shuffle(tiles.begin(), tiles.end(), rng);
  if (max_tiles > 0 && static_cast<int>(tiles.size()) > max_tiles) tiles.resize(max_tiles);
  std::stable_sort(tiles.begin(), tiles.end(),
                   [](const EyeTile& a, const EyeTile& b) { return a.sheet < b.sheet; });
  ELEngine* locator = nullptr;
  if (KVEL_InitialEngine(nullptr, &locator) != 0) return 1;
  // The eyes as the locator places them in the detector's rectangle, and the face's bands.
  auto add = [&](const std::vector<uint8_t>& pixels, const int* frame, int label, Faces* faces) {
    FDOffscreen image{};
    image.format = FD_FMT_GREY;
    image.width = image.height = kTileSide;
    image.plane[0] = const_cast<uint8_t*>(pixels.data());
    image.pitch[0] = kTileSide;
    int32_t rect[4] = {std::max(frame[0], 0), std::max(frame[1], 0),
                       std::min(frame[2], kTileSide - 1), std::min(frame[3], kTileSide - 1)};
    int32_t orientation = FACE_ORIENT_0;
    ELFaceList list{rect, &orientation, 1};
    ELEyeList eyes{};
    if (KVEL_EyeCenterLocation(nullptr, locator, &image, &list, &eyes, nullptr, nullptr) != 0)
      return;
    const ELEyeResult& r = eyes.results[0];
    const int32_t centres[4] = {r.first[0] + r.first[2] / 2, r.first[1] + r.first[3] / 2,
                                r.second[0] + r.second[2] / 2, r.second[1] + r.second[3] / 2};
    AddFace(pixels, centres, label, faces);
  };
  // The last tenth of the tiles sets the final threshold and is seen as it is; every
  // spectacled training face is also seen mirrored and leant by a few degrees, since
  // spectacled faces are five times fewer than bare ones.
  Faces faces;
  TileReader reader(faces_root);
  std::vector<uint8_t> pixels, mirrored(kTileSide * kTileSide), leant;
  std::uniform_real_distribution<double> lean(4, 10);
  const size_t first_calibration = tiles.size() * 9 / 10;
  int train_faces = 0;
  for (size_t i = 0; i < tiles.size(); ++i) {
    const EyeTile& t = tiles[i];
    if (i == first_calibration) train_faces = faces.Count();
    if (!reader.Read(t, &pixels)) continue;
    const int label = t.glasses ? 1 : -1;
    const int frame[4] = {t.left, t.top, t.right, t.bottom};
    add(pixels, frame, label, &faces);
    if (i >= first_calibration || label < 0) continue;
    for (int y = 0; y < kTileSide; ++y)
      for (int x = 0; x < kTileSide; ++x)
        mirrored[y * kTileSide + x] = pixels[y * kTileSide + kTileSide - 1 - x];
    const int flipped[4] = {kTileSide - 1 - t.right, t.top, kTileSide - 1 - t.left, t.bottom};
    add(mirrored, flipped, label, &faces);
    EyeTile marks = t;
    TiltTile(pixels, rng() & 1 ? lean(rng) : -lean(rng), &leant, &marks);
    add(leant, frame, label, &faces);
  }
  if (first_calibration >= tiles.size()) train_faces = faces.Count();
  KVEL_UnInitialEngine(nullptr, locator);
  std::printf("glasses: %d faces, %d of them for training\n", faces.Count(), train_faces);
  std::vector<Stage<GlassesFeature>> stages;
  std::vector<uint8_t> saved;
  if (ReadFile(state, &saved) && ReadTable(saved, &stages)) {
    if (keep_stages > 0 && static_cast<int>(stages.size()) > keep_stages)
      stages.resize(keep_stages);
    std::printf("resuming after %zu stages\n", stages.size());
  }
  while (static_cast<int>(stages.size()) < kStages) {
    std::vector<Sample> samples;
    if (!GatherStage(
            train_faces, [](int) { return kWindowsPerFace; },
            [&](int f, int w) {
              return faces.inv[static_cast<size_t>(f) * kWindowsPerFace + w] ? faces.label[f] : 0;
            },
            [&](int f, int w, int32_t* inv) {
              *inv = faces.inv[static_cast<size_t>(f) * kWindowsPerFace + w];
              return Passes(stages, faces, f, w);
            },
            12000, 24000, stages.size(), rng, &samples))
      break;
    GlassesSet set(faces, std::move(samples));
    // Stages grow until they halve the bare faces' windows: a face needs only 3 of its 27
    // windows, so each stage may let a few of the spectacled windows go.
    StagePlan plan = PlanOf(kStageSizes[stages.size()], stages.size());
    plan.max_weak = 80;
    plan.max_false = 0.5;
    plan.recall = 0.99;
    plan.candidates = 1200;
    char name[32];
    std::snprintf(name, sizeof name, "glasses stage %zu", stages.size() + 1);
    stages.push_back(TrainStage<GlassesFeature>(set, plan, rng, Draw, Mutate, name));
    Tally(stages, faces, "all faces");
    if (!WriteFile(state, WriteTable(stages))) return 1;
  }
  // The last stage's threshold: the lowest that keeps false alarms on the calibration faces
  // at or below kFalseRate.
  Faces calibration;
  for (int f = train_faces; f < faces.Count(); ++f) {
    calibration.levels.insert(calibration.levels.end(),
                              faces.levels.begin() + static_cast<size_t>(f) * 3 * kLevels,
                              faces.levels.begin() + static_cast<size_t>(f + 1) * 3 * kLevels);
    calibration.inv.insert(calibration.inv.end(),
                           faces.inv.begin() + static_cast<size_t>(f) * kWindowsPerFace,
                           faces.inv.begin() + static_cast<size_t>(f + 1) * kWindowsPerFace);
    calibration.label.push_back(faces.label[f]);
  }
  if (!stages.empty()) {
    Stage<GlassesFeature>& last = stages.back();
    const int32_t original = last.threshold;
    // A face says glasses when its third best last-stage total, over the windows the
    // earlier stages let through, lies above the threshold.
    std::vector<int32_t> bare, spectacled;
    for (int f = 0; f < calibration.Count(); ++f)
      (calibration.label[f] < 0 ? bare : spectacled)
          .push_back(ThirdBest(stages, stages.size() - 1, calibration, f));
    std::sort(bare.begin(), bare.end(), std::greater<>());
    std::sort(spectacled.begin(), spectacled.end(), std::greater<>());
    // The threshold may fall below the one boosting left, which kept nearly all spectacled
    // windows; a face score that stands for too few windows is no threshold.
    auto threshold_for = [&](double rate) {
      if (bare.empty()) return original;
      const int32_t t = bare[std::min(bare.size() - 1, static_cast<size_t>(rate * bare.size()))];
      return t == INT32_MIN ? original : t;
    };
    for (double rate : {0.01, 0.02, 0.03, 0.05}) {
      const int32_t t = threshold_for(rate);
      const auto said =
          std::count_if(spectacled.begin(), spectacled.end(), [t](int32_t v) { return v > t; });
      std::printf("at %.0f%% of bare faces: recall %.4f\n", 100 * rate,
                  spectacled.empty() ? 0.0 : double(said) / spectacled.size());
    }
    last.threshold = threshold_for(kFalseRate);
    std::printf("last threshold %d -> %d\n", original, last.threshold);
    Tally(stages, calibration, "calibration faces");
  }
  // The calibrated table goes beside the state, which stays resumable.
  if (!WriteFile(state + ".calibrated", WriteTable(stages))) return 1;
  return CheckAgainstLibrary(stages, faces) ? 0 : 1;
}

}  // namespace train::eyes
