// The trainer's command line: trains a sparse or LUT Haar cascade for a pose, stage by stage,
// saving the table after every stage and resuming from it; derives mirror tables.
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "boosting.h"
#include "corpus.h"
#include "haar_pool.h"
#include "library_check.h"
#include "mining.h"
#include "samples.h"
#include "search_cost.h"
#include "sparse_pool.h"
#include "table_io.h"
#include "tighten.h"

namespace train {
namespace {

struct Options {
  std::string kind, pose_name, in, out, corpus = "../shared/faces";
  CascadePose pose = CascadePose::kFrontal;
  int stages = 14;
  int keep = 0;  // calibrate: keep only the first `keep` stages (0 all)
  uint32_t seed = 1;
  int positives = 16000;
  int negatives = 16000;
  double target_rate = 1e-6;
  int candidates = 2000;
  std::string search;  // LUT Haar: mine among this sparse table's false alarms
  double loss = 0.01;  // tighten: share of the accepted face patches that may be lost
  // Sparse: the weak classifier count of each of the first stages, fixed; empty: the usual
  // plan.
  std::vector<int> early;
  std::string base;         // splice: the table whose later stages are kept
  double recall = 0.999;    // splice: share of the base table's hits each new stage keeps
  int lost = 0;             // splice: faces found by the base table each new stage may lose
  bool compensate = false;  // splice: the last stage wins back the faces lost
  int photos = 100;         // cost: face-free photos to search
  float roll = 10;          // tighten: roll of the face patches, up to this many degrees
};

double Seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Sparse stage plans: the first three run on every second level only and must keep nearly
// every face, so they are small and permissive. Given sizes for the first stages (--early)
// fix them: a face-free photo's search runs them on every position, so their size is its
// cost.
StagePlan SparsePlan(int stage, const Options& o) {
  static const int kMaxWeak[] = {6, 12, 20, 30, 40, 50, 60, 70, 80, 90, 100};
  StagePlan p;
  p.candidates = o.candidates;
  p.max_weak = kMaxWeak[std::min(stage, 10)];
  p.min_weak = std::min(p.max_weak, stage < 3 ? 3 : 8);
  if (stage < static_cast<int>(o.early.size())) p.max_weak = p.min_weak = o.early[stage];
  p.recall = stage < 3 ? 0.999 : 0.997;
  p.max_false = stage < 3 ? 0.5 : 0.4;
  return p;
}

StagePlan HaarPlan(int stage, const Options& o) {
  static const int kMaxWeak[] = {3, 10, 15, 20, 30, 45, 55, 65, 75, 85, 90, 100};
  StagePlan p;
  p.candidates = o.candidates;
  p.max_weak = kMaxWeak[std::min(stage, 11)];
  p.min_weak = std::min(p.max_weak, 3);
  p.recall = 0.998;
  p.max_false = 0.5;
  return p;
}

template <class Cut>
void MakePositives(const std::vector<PositiveSource>& sources, int wanted, uint32_t seed, Cut cut) {
  std::mt19937 rng(seed);
  std::vector<int> order(sources.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::shuffle(order.begin(), order.end(), rng);
  int made = 0;
  for (size_t i = 0; made < wanted; ++i) {
    if (i >= order.size() * 3) break;
    if (cut(sources[order[i % order.size()]], rng)) ++made;
  }
}

// What a table format gives the stage loop: reading and writing its tables and boosting one
// stage over its own features.
template <typename StageT, typename SamplesT, typename Feature, auto kParse, auto kTable,
          auto kPlan, auto kDraw, auto kMutate>
struct FormatCalls {
  using Stage = StageT;
  using Samples = SamplesT;
  static bool Parse(const std::vector<uint8_t>& bytes, std::vector<Stage>* stages) {
    return kParse(bytes, stages);
  }
  static std::vector<uint8_t> Table(const std::vector<Stage>& stages) { return kTable(stages); }
  static Stage Train(const Samples& set, int k, const Options& o, std::mt19937& rng,
                     const char* name) {
    return TrainStage<Feature>(set, kPlan(k, o), rng, kDraw, kMutate, name);
  }
};

// The sparse format's part of the stage loop: 20 x 20 windows, negatives mined over the whole
// pyramid of each face-free image.
class SparseTraining
    : public FormatCalls<SparseStage, SparseSamples, SparseFeature, ParseSparseTable, SparseTable,
                         SparsePlan, DrawSparse, MutateSparse> {
 public:
  static constexpr const char* kFormat = "sparse";

  bool Open(const Options& o) {
    std::vector<uint8_t> bytes;
    if (!o.base.empty() && (!ReadFile(o.base, &bytes) || !ParseSparseTable(bytes, &base_))) {
      std::fprintf(stderr, "%s is not a sparse table\n", o.base.c_str());
      return false;
    }
    base_runner_.Build(base_, kWindow, kWindow * kWindow);
    return true;
  }
  // Before stage k, with the cascade trained so far. With a base table, the first three
  // stages learn the windows around faces that it accepts, framed as loosely as the search
  // frames them: those make up a face's group, and are what these stages must keep.
  void Begin(const std::vector<Stage>& stages, int k, Samples* set, int count) {
    stages_ = &stages;
    jitter_ = Jitter();
    if (k < 3) jitter_.scale = 0.20f;
    hits_only_ = !base_.empty() && k < 3;
    if (hits_only_) jitter_.shift = 0.1f;
    runner_.Build(stages, kWindow, kWindow * kWindow);
    set->Reserve(count);
  }
  // Whether the window last cut is one the positives take.
  bool Wanted() const {
    if (!hits_only_) return true;
    const int32_t inv = level_.InvSD(0, 0);
    return inv != 0 && base_runner_.Run(level_.planes.data(), inv, 0,
                                        static_cast<int>(base_.size()), nullptr) > 0;
  }
  // Cuts the source's face as a window; false when it does not fit.
  bool Cut(const SheetCache& sheets, const PositiveSource& s, std::mt19937& r,
           const Jitter* framing = nullptr) {
    Placement p;
    if (!PlaceFace(s, framing ? *framing : jitter_, kWindow / 2.0f, kWindow, r, &p)) return false;
    GreyImage tile;
    sheets.Cut(*s.tile, &tile);
    window_.width = window_.height = kWindow;
    window_.pixels.resize(kWindow * kWindow);
    Sample(tile, p, kWindow, kWindow, window_.pixels.data());
    level_.Build(window_, 1.0f);
    return true;
  }
  // Whether the cascade so far accepts the window last cut.
  bool Accepted() const {
    const int32_t inv = level_.InvSD(0, 0);
    return inv != 0 && runner_.Run(level_.planes.data(), inv, 0, static_cast<int>(stages_->size()),
                                   nullptr) > 0;
  }
  void Add(Samples* set, int label) const { set->Add(window_.pixels.data(), kWindow, label); }
  MiningReport Mine(const Corpus& corpus, const SheetCache& sheets,
                    const std::vector<NegativeSource>& sources, MiningPlan plan, std::mt19937& rng,
                    Samples* set) const {
    return MineSparse(corpus, sheets, sources, *stages_, plan, rng, set);
  }

 private:
  const std::vector<Stage>* stages_ = nullptr;
  std::vector<Stage> base_;
  SparseRunner base_runner_;
  bool hits_only_ = false;
  Jitter jitter_;
  SparseRunner runner_;
  // The window's own box-mean images: a 20 x 20 window gives its four planes.
  GreyImage window_;
  SparseLevel level_;
};

// The LUT Haar format's part: windows at the verification's five scales, negatives cut from
// verification patches (around a sparse cascade's false alarms when one is given).
class HaarTraining : public FormatCalls<HaarStage, HaarSamples, HaarFeature, ParseHaarTable,
                                        HaarTable, HaarPlan, DrawHaar, MutateHaar> {
 public:
  static constexpr const char* kFormat = "LUT Haar";

  bool Open(const Options& o) {
    std::vector<uint8_t> bytes;
    if (!o.search.empty() && (!ReadFile(o.search, &bytes) || !ParseSparseTable(bytes, &search_))) {
      std::fprintf(stderr, "%s is not a sparse table\n", o.search.c_str());
      return false;
    }
    return true;
  }
  void Begin(const std::vector<Stage>& stages, int, Samples*, int) { stages_ = &stages; }
  bool Wanted() const { return true; }
  bool Cut(const SheetCache& sheets, const PositiveSource& s, std::mt19937& r,
           const Jitter* framing = nullptr) {
    // Mostly at the patch's framing (scale index 2); some at the neighbouring scales, where a
    // face lands whose search window was a level off.
    std::discrete_distribution<int> scale_of({5, 20, 50, 20, 5});
    scale_ = scale_of(r);
    const int side = kScaleSide[scale_];
    Placement p;
    if (!PlaceFace(s, framing ? *framing : Jitter(), (side + 2) / 2.0f, static_cast<float>(side), r,
                   &p))
      return false;
    GreyImage tile;
    sheets.Cut(*s.tile, &tile);
    pixels_.resize(static_cast<size_t>(side + 2) * (side + 2));
    Sample(tile, p, side + 2, side + 2, pixels_.data());
    integral_.Build(pixels_.data(), side + 2, side + 2);
    return true;
  }
  bool Accepted() const { return RunHaar(*stages_, integral_, 0, 0, scale_, nullptr) > 0; }
  // Every stage sum of `stages` on the window last cut; false when it is flat.
  bool Sums(const std::vector<Stage>& stages, int32_t* sums) const {
    return HaarStageSums(stages, integral_, 0, 0, scale_, sums);
  }
  void Add(Samples* set, int label) const { set->Add(pixels_.data(), scale_, label); }
  MiningReport Mine(const Corpus& corpus, const SheetCache& sheets,
                    const std::vector<NegativeSource>& sources, MiningPlan plan, std::mt19937& rng,
                    Samples* set) {
    plan.per_image = 20;
    return MineHaar(corpus, sheets, sources, *stages_, search_, plan, rng, &candidates_, set);
  }

 private:
  const std::vector<Stage>* stages_ = nullptr;
  std::vector<SparseStage> search_;
  CandidateCache candidates_;
  int scale_ = 0;
  std::vector<uint8_t> pixels_;
  PatchIntegral integral_;
};

// Trains a cascade stage by stage: fresh jittered faces that pass the stages so far against
// windows those stages wrongly accept, saving the table after every stage and resuming from it.
template <class Format>
int TrainCascade(const Options& o, const Corpus& corpus, const SheetCache& sheets) {
  Format format;
  if (!format.Open(o)) return 1;
  std::vector<typename Format::Stage> stages;
  std::vector<uint8_t> bytes;
  if (ReadFile(o.out, &bytes) && !Format::Parse(bytes, &stages)) {
    std::fprintf(stderr, "%s is not a %s table\n", o.out.c_str(), Format::kFormat);
    return 1;
  }
  if (!stages.empty()) std::printf("resuming %s after %zu stages\n", o.out.c_str(), stages.size());
  const auto sources = PositivesFor(corpus, o.pose);
  const auto foreign = ForeignFacesFor(corpus, o.pose);
  const Jitter loose = LooseFraming();
  const auto negative_sources = NegativeSources(corpus);
  std::printf("%zu positive sources, %zu negative sources\n", sources.size(),
              negative_sources.size());
  // The false rate of the cascade so far thins the mined windows; after a resume it is not
  // known yet, and taking it as small keeps every window up to each image's cap.
  double rate = stages.empty() ? 1.0 : 1e-6;
  while (static_cast<int>(stages.size()) < o.stages) {
    const int k = static_cast<int>(stages.size());
    const double start = Seconds();
    std::mt19937 rng(o.seed * 7777u + static_cast<uint32_t>(k));
    typename Format::Samples set;
    format.Begin(stages, k, &set, o.positives + o.negatives);
    int rejected = 0;
    MakePositives(sources, o.positives, o.seed + 101u * k,
                  [&](const PositiveSource& s, std::mt19937& r) {
                    if (!format.Cut(sheets, s, r) || !format.Wanted()) return false;
                    if (!stages.empty() && !format.Accepted()) {
                      ++rejected;
                      return false;
                    }
                    format.Add(&set, 1);
                    return true;
                  });
    const int positives = set.Size();
    // Faces turned by quarter turns that the cascade still accepts: the search turns its
    // cascades, and one turned face accepted fixes the rotation of the whole photo.
    int turned = 0;
    // The first stages learning a base table's hits leave them to its later stages, which
    // learnt them: those stages are to turn away the search's plain windows cheaply.
    const bool before_base = !o.base.empty() && k < 3;
    MakePositives(sources, before_base ? 0 : o.negatives / 5, o.seed + 303u * k,
                  [&](const PositiveSource& s, std::mt19937& r) {
                    PositiveSource t = s;
                    t.roll = 90.0f * static_cast<float>(1 + r() % 3);  // an upright face, turned
                    if (!format.Cut(sheets, t, r) || !format.Accepted()) return false;
                    format.Add(&set, -1);
                    ++turned;
                    return true;
                  });
    std::printf("stage %d: %d turned faces as negatives\n", k, turned);
    int foreigners = 0;
    if (!foreign.empty()) {
      MakePositives(foreign, o.negatives / 10, o.seed + 505u * k,
                    [&](const PositiveSource& s, std::mt19937& r) {
                      if (!format.Cut(sheets, s, r, &loose) || !format.Accepted()) return false;
                      format.Add(&set, -1);
                      ++foreigners;
                      return true;
                    });
      std::printf("stage %d: %d faces of another pose as negatives\n", k, foreigners);
    }
    MiningPlan plan;
    plan.wanted = o.negatives - turned - foreigners;
    plan.expected_rate = rate;
    const MiningReport report = format.Mine(corpus, sheets, negative_sources, plan, rng, &set);
    if (!stages.empty()) rate = report.Rate();
    std::printf(
        "stage %d: %d positives (%d rejected by earlier stages), %d negatives, false rate "
        "%.3g per window (%.0f s)\n",
        k, positives, rejected, set.Size() - positives, rate, Seconds() - start);
    std::fflush(stdout);
    if (!stages.empty() && rate <= o.target_rate) break;
    if (set.Size() - positives < 200) {
      std::printf("too few negatives left; stopping\n");
      break;
    }
    char name[32];
    std::snprintf(name, sizeof name, "stage %d", k);
    stages.push_back(Format::Train(set, k, o, rng, name));
    if (!WriteFile(o.out, Format::Table(stages))) {
      std::fprintf(stderr, "cannot write %s\n", o.out.c_str());
      return 1;
    }
    std::printf("stage %d done: %zu weak, threshold %d, %.0f s\n", k, stages.back().weaks.size(),
                stages.back().threshold, Seconds() - start);
    std::fflush(stdout);
  }
  return 0;
}

// The search's score of a window that passes every stage: the mean margin >> 10 of the stages
// after the first three, as the second pass computes it.
template <class SampleSet>
int SearchScore(const std::vector<SparseStage>& stages, const SampleSet& set, int i) {
  const int first = std::min<int>(3, static_cast<int>(stages.size()) - 1);
  int32_t acc = 0;
  for (size_t k = first; k < stages.size(); ++k)
    acc += (StageSum(stages[k], set, i) - stages[k].threshold) >> 10;
  return acc / (static_cast<int>(stages.size()) - first);
}

// Scales a sparse cascade's votes and thresholds so that false windows stay below the score
// that skips verification (85), the same way for every pose.
int Calibrate(const Options& o, const Corpus& corpus, const SheetCache& sheets) {
  const std::string& in = o.in;
  std::vector<uint8_t> bytes;
  std::vector<SparseStage> stages;
  if (!ReadFile(in, &bytes) || !ParseSparseTable(bytes, &stages) || stages.size() < 4) {
    std::fprintf(stderr, "%s is not a sparse table of at least 4 stages\n", in.c_str());
    return 1;
  }
  // A table trained deeper than it pays is cut back to its first stages, as a saved state
  // holds every stage trained.
  if (o.keep >= 4 && static_cast<size_t>(o.keep) < stages.size()) stages.resize(o.keep);
  std::mt19937 rng(o.seed * 31u + 5u);
  SparseSamples negatives;
  MiningPlan plan;
  plan.wanted = 600;
  plan.per_image = 4;
  plan.expected_rate = 1e-5;
  const MiningReport report =
      MineSparse(corpus, sheets, NegativeSources(corpus), stages, plan, rng, &negatives);
  std::vector<int> scores;
  for (int i = 0; i < negatives.Size(); ++i) scores.push_back(SearchScore(stages, negatives, i));
  std::sort(scores.begin(), scores.end());
  SparseSamples faces;
  SparseRunner runner;
  runner.Build(stages, kWindow, kWindow * kWindow);
  SparseLevel level;
  MakePositives(PositivesFor(corpus, o.pose), 4000, o.seed + 3u,
                [&](const PositiveSource& s, std::mt19937& r) {
                  Placement p;
                  if (!PlaceFace(s, Jitter(), kWindow / 2.0f, kWindow, r, &p)) return false;
                  GreyImage tile, window;
                  sheets.Cut(*s.tile, &tile);
                  window.width = window.height = kWindow;
                  window.pixels.resize(kWindow * kWindow);
                  Sample(tile, p, kWindow, kWindow, window.pixels.data());
                  level.Build(window, 1.0f);
                  if (runner.Run(level.planes.data(), level.InvSD(0, 0), 0,
                                 static_cast<int>(stages.size()), nullptr) > 0)
                    faces.Add(window.pixels.data(), kWindow, 1);
                  return true;
                });
  std::vector<int> face_scores;
  for (int i = 0; i < faces.Size(); ++i) face_scores.push_back(SearchScore(stages, faces, i));
  std::sort(face_scores.begin(), face_scores.end());
  if (scores.empty() || face_scores.empty()) {
    std::fprintf(stderr, "no windows to calibrate on\n");
    return 1;
  }
  // The highest false score goes to 80; the scale stays positive and within the votes' range.
  const int top = std::max(1, scores.back());
  const double factor = std::clamp(80.0 / top, 0.05, 3.5);
  std::printf("false windows: %zu (rate %.3g), score median %d, 99%% %d, max %d\n", scores.size(),
              report.Rate(), scores[scores.size() / 2], scores[scores.size() * 99 / 100],
              scores.back());
  std::printf("faces passing: %zu of 4000, score median %d; scale %.3f\n", face_scores.size(),
              face_scores[face_scores.size() / 2], factor);
  for (auto& stage : stages) {
    for (auto& w : stage.weaks)
      for (auto& v : w.lut)
        v = static_cast<int16_t>(std::clamp(std::lround(v * factor), -32767L, 32767L));
    stage.threshold = static_cast<int32_t>(std::floor(stage.threshold * factor));
  }
  int above = 0;
  for (int i = 0; i < faces.Size(); ++i) above += SearchScore(stages, faces, i) >= 85;
  std::printf("after scaling: false max %.0f, faces at 85 or more %.3f\n", top * factor,
              static_cast<double>(above) / faces.Size());
  return WriteFile(o.out, SparseTable(stages)) ? 0 : 1;
}

// Puts new first stages in front of a trained table's later ones: the first three stages of
// `o.in` replace those of `o.base`, whose stages from the fourth on stay as they are, and with
// them every score the search gives a window that passes. Each new stage's threshold is set
// on the windows around faces that the base table accepts, framed as loosely as the search's
// grid and pyramid frame them, so that it keeps `o.recall` of the windows a face's group is
// made of, not only of well-framed faces.
int SpliceTable(const Options& o, const Corpus& corpus, const SheetCache& sheets) {
  constexpr int kFirst = 3;  // the stages the search's first pass runs
  std::vector<uint8_t> bytes;
  std::vector<SparseStage> early, base;
  if (!ReadFile(o.in, &bytes) || !ParseSparseTable(bytes, &early) ||
      static_cast<int>(early.size()) < kFirst) {
    std::fprintf(stderr, "%s is not a sparse table of at least %d stages\n", o.in.c_str(), kFirst);
    return 1;
  }
  if (!ReadFile(o.base, &bytes) || !ParseSparseTable(bytes, &base) ||
      static_cast<int>(base.size()) <= kFirst) {
    std::fprintf(stderr, "splice needs --base SPARSE_TABLE of more than %d stages\n", kFirst);
    return 1;
  }
  Jitter loose;
  loose.shift = 0.1f;
  loose.scale = 0.2f;
  std::vector<SparseStage> spliced(early.begin(), early.begin() + kFirst);
  spliced.insert(spliced.end(), base.begin() + kFirst, base.end());
  SparseRunner old_runner, new_runner;
  old_runner.Build(base, kWindow, kWindow * kWindow);
  SparseSamples hits, framed;
  SparseLevel level;
  int tried = 0, framed_old = 0;
  const auto cut = [&](const PositiveSource& s, std::mt19937& r, const Jitter& jitter,
                       GreyImage* window) {
    Placement p;
    if (!PlaceFace(s, jitter, kWindow / 2.0f, kWindow, r, &p)) return false;
    GreyImage tile;
    sheets.Cut(*s.tile, &tile);
    window->width = window->height = kWindow;
    window->pixels.resize(kWindow * kWindow);
    Sample(tile, p, kWindow, kWindow, window->pixels.data());
    level.Build(*window, 1.0f);
    return level.InvSD(0, 0) != 0;
  };
  const auto sources = PositivesFor(corpus, o.pose);
  SparseSamples misses;
  std::vector<char> glasses;  // per hit: a face with glasses
  MakePositives(sources, o.positives, o.seed + 909u, [&](const PositiveSource& s, std::mt19937& r) {
    GreyImage window;
    if (!cut(s, r, loose, &window)) return false;
    ++tried;
    if (old_runner.Run(level.planes.data(), level.InvSD(0, 0), 0, static_cast<int>(base.size()),
                       nullptr) <= 0) {
      misses.Add(window.pixels.data(), kWindow, -1);
      return false;
    }
    hits.Add(window.pixels.data(), kWindow, 1);
    glasses.push_back(s.tile->glasses);
    return true;
  });
  MakePositives(sources, 4000, o.seed + 911u, [&](const PositiveSource& s, std::mt19937& r) {
    GreyImage window;
    if (!cut(s, r, Jitter(), &window)) return false;
    framed.Add(window.pixels.data(), kWindow, 1);
    framed_old += old_runner.Run(level.planes.data(), level.InvSD(0, 0), 0,
                                 static_cast<int>(base.size()), nullptr) > 0;
    return true;
  });
  std::printf("%d of %d loosely framed windows are the base table's hits\n", hits.Size(), tried);
  // Faces as the search meets them: windows at five pyramid levels 1.2 apart around each
  // face, on the search's grid of whole level pixels, 1 or 1.5 apart, the levels and the grid
  // at a random phase. The first pass runs the first three stages in row order and skips the
  // window right after one that failed them, and a face is found when more than two of its
  // windows pass every stage. Each window keeps what decides that: its sums of the new
  // stages, whether the base table's first and later stages pass it, and its place.
  struct GridWindow {
    int face, level, position;
    int32_t sum[kFirst];
    bool base_first, before_last;  // the base table's first stages and its later ones but the last
    int32_t last;                  // the sum of the last stage
  };
  std::vector<GridWindow> grid;
  int faces = 0;
  {
    SparseSamples one;
    MakePositives(sources, 4000, o.seed + 913u, [&](const PositiveSource& s, std::mt19937& r) {
      std::uniform_real_distribution<float> unit(0.f, 1.f);
      GreyImage tile;
      sheets.Cut(*s.tile, &tile);
      const float face = s.tile->tile_size * 2.0f / 3.0f, centre = s.tile->tile_size / 2.0f;
      const float phase = unit(r), ox = unit(r), oy = unit(r);
      const int step = r() % 2 ? 1024 : 1536;
      for (int j = -2; j <= 2; ++j) {
        // Tile pixels per level pixel, and the face's centre and reach in level pixels.
        const float pixel = face * std::pow(1.2f, j + phase - 0.5f) / kWindow;
        const float c = centre / pixel - kWindow / 2.0f, reach = 0.2f * face / pixel;
        const int start = static_cast<int>(std::floor(c - reach)) - 2;
        const int end = static_cast<int>(std::ceil(c + reach));
        for (int ky = 0; start + ((ky * step + 512) >> 10) <= end; ++ky)
          for (int kx = 0; start + ((kx * step + 512) >> 10) <= end; ++kx) {
            const int x = start + ((kx * step + 512) >> 10), y = start + ((ky * step + 512) >> 10);
            Placement p;
            p.cx = (x + kWindow / 2.0f - ox) * pixel;
            p.cy = (y + kWindow / 2.0f - oy) * pixel;
            p.ox = p.oy = kWindow / 2.0f;
            p.scale = pixel;
            p.roll = s.roll;
            p.mirror = s.mirror;
            if (p.mirror) p.cx = s.tile->tile_size - p.cx;
            GreyImage window;
            window.width = window.height = kWindow;
            window.pixels.resize(kWindow * kWindow);
            Sample(tile, p, kWindow, kWindow, window.pixels.data());
            level.Build(window, 1.0f);
            const int32_t inv = level.InvSD(0, 0);
            if (inv == 0) continue;
            GridWindow g{faces, j, x + 512 * y, {}, false, false, 0};
            one.Clear();
            one.Add(window.pixels.data(), kWindow, 1);
            for (int k = 0; k < kFirst; ++k) g.sum[k] = StageSum(spliced[k], one, 0);
            g.base_first = old_runner.Run(level.planes.data(), inv, 0, kFirst, nullptr) > 0;
            const int last = static_cast<int>(base.size()) - 1;
            g.before_last = last <= kFirst ||
                            old_runner.Run(level.planes.data(), inv, kFirst, last, nullptr) > 0;
            g.last = StageSum(base.back(), one, 0);
            grid.push_back(g);
          }
      }
      ++faces;
      return true;
    });
  }
  // Faces found by the base table (`with_base`) or by the new first stages with thresholds
  // `t` (those from stage `upto` on passing everything); `found` marks them.
  int32_t last_threshold = base.back().threshold;
  const auto find_faces = [&](bool with_base, const int32_t* t, int upto,
                              std::vector<char>* found) {
    found->assign(faces, 0);
    std::vector<int> hits(faces, 0);
    int previous = -1000, level = 99, face = -1;
    bool previous_failed = false;
    for (const GridWindow& g : grid) {
      if (g.face != face || g.level != level) {
        face = g.face;
        level = g.level;
        previous = -1000;
        previous_failed = false;
      }
      if (g.position - previous < 2 && previous_failed) continue;
      bool pass = g.base_first;
      if (!with_base) {
        pass = true;
        for (int k = 0; k < upto && pass; ++k) pass = g.sum[k] > t[k];
      }
      previous = g.position;
      previous_failed = !pass;
      hits[g.face] += pass && g.before_last && g.last > last_threshold;
    }
    int count = 0;
    for (int f = 0; f < faces; ++f) count += (*found)[f] = hits[f] > 2;
    return count;
  };
  std::vector<char> found_base, found_now;
  const int found_old = find_faces(true, nullptr, 0, &found_base);
  const auto lost_faces = [&](const int32_t* t, int upto) {
    find_faces(false, t, upto, &found_now);
    int lost = 0;
    for (int f = 0; f < faces; ++f) lost += found_base[f] && !found_now[f];
    return lost;
  };
  int32_t thresholds[kFirst] = {};
  // The highest threshold at or below `limit` that keeps the faces lost through stage k at
  // most `allowed`.
  const auto face_threshold = [&](int k, int32_t limit, int allowed) {
    thresholds[k] = limit;
    if (lost_faces(thresholds, k + 1) <= allowed) return limit;
    int32_t lo = INT32_MAX;
    for (const GridWindow& g : grid) lo = std::min(lo, g.sum[k] - 1);
    int32_t hi = limit;  // lo keeps the allowance, hi does not
    while (hi - lo > 1) {
      const int32_t mid = lo + (hi - lo) / 2;
      thresholds[k] = mid;
      (lost_faces(thresholds, k + 1) <= allowed ? lo : hi) = mid;
    }
    return lo;
  };

  // Faces with glasses are a minority whose windows the first stages' few points easily
  // miss, and the glasses detector feels every window a face's group loses: the share is kept
  // among them and among the others alike.
  std::vector<char> alive(hits.Size(), 1);
  for (int k = 0; k < kFirst; ++k) {
    int32_t threshold = INT32_MAX;
    size_t count = 0;
    for (int group = 0; group < 2; ++group) {
      std::vector<int32_t> sums;
      for (int i = 0; i < hits.Size(); ++i)
        if (alive[i] && glasses[i] == group) sums.push_back(StageSum(spliced[k], hits, i));
      if (sums.empty()) continue;
      count += sums.size();
      const size_t cut_at = static_cast<size_t>(std::floor((1.0 - o.recall) * sums.size()));
      std::nth_element(sums.begin(), sums.begin() + cut_at, sums.end());
      threshold = std::min(threshold, sums[cut_at] - 1);
    }
    threshold = face_threshold(k, threshold, o.lost * (k + 1));
    thresholds[k] = threshold;
    spliced[k].threshold = threshold;
    int kept = 0, kept_glasses = 0, with_glasses = 0;
    for (int i = 0; i < hits.Size(); ++i) {
      if (!alive[i]) continue;
      with_glasses += glasses[i];
      alive[i] = StageSum(spliced[k], hits, i) > threshold;
      kept += alive[i];
      kept_glasses += alive[i] && glasses[i];
    }
    std::printf("stage %d: %zu weak, threshold %d keeps %d of %zu hits (%d of %d with glasses)\n",
                k, spliced[k].weaks.size(), threshold, kept, count, kept_glasses, with_glasses);
  }
  new_runner.Build(spliced, kWindow, kWindow * kWindow);
  int framed_new = 0;
  for (int i = 0; i < framed.Size(); ++i) {
    bool pass = true;
    for (const auto& stage : spliced) pass = pass && StageSum(stage, framed, i) > stage.threshold;
    framed_new += pass;
  }
  std::printf("framed faces passing: base %d, spliced %d of %d\n", framed_old, framed_new,
              framed.Size());
  // Windows near faces that the base table turns away and the spliced one takes: each moves
  // the rectangle of a face's group.
  int gained = 0;
  for (int i = 0; i < misses.Size(); ++i) {
    bool pass = true;
    for (const auto& stage : spliced) pass = pass && StageSum(stage, misses, i) > stage.threshold;
    gained += pass;
  }
  std::printf(
      "loosely framed windows the base turns away: %d, of which the spliced table takes %d\n",
      misses.Size(), gained);

  // Faces that the new stages lose are won back, where asked, by the last stage: its
  // threshold comes down until the spliced table finds as many faces as the base table.
  if (o.compensate) {
    std::vector<char> found;
    int32_t lo = last_threshold;
    for (const GridWindow& g : grid) lo = std::min(lo, g.last - 1);
    int32_t hi = last_threshold;  // lo finds enough faces; hi, the base table's, may not
    if (find_faces(false, thresholds, kFirst, &found) < found_old) {
      while (hi - lo > 1) {
        const int32_t mid = lo + (hi - lo) / 2;
        last_threshold = mid;
        (find_faces(false, thresholds, kFirst, &found) >= found_old ? lo : hi) = mid;
      }
      last_threshold = lo;
    }
    std::printf("last stage threshold %d -> %d\n", spliced.back().threshold, last_threshold);
    spliced.back().threshold = last_threshold;
  }
  const int lost = lost_faces(thresholds, kFirst);
  std::printf("faces with more than two windows: base %d, spliced %d of %d (%d lost)\n", found_old,
              find_faces(false, thresholds, kFirst, &found_now), faces, lost);
  return WriteFile(o.out, SparseTable(spliced)) ? 0 : 1;
}

// Raises a LUT Haar table's thresholds on whole verification patches: faces cut as the
// verification sees them, and the patches it wrongly accepts around the false alarms of the
// pose's sparse table on face-free images.
int TightenTable(const Options& o, const Corpus& corpus, const SheetCache& sheets) {
  const std::string& in = o.in;
  std::vector<uint8_t> bytes;
  std::vector<HaarStage> stages;
  std::vector<SparseStage> search;
  if (!ReadFile(in, &bytes) || !ParseHaarTable(bytes, &stages) || stages.empty()) {
    std::fprintf(stderr, "%s is not a LUT Haar table\n", in.c_str());
    return 1;
  }
  if (!ReadFile(o.search, &bytes) || !ParseSparseTable(bytes, &search)) {
    std::fprintf(stderr, "tighten needs --search SPARSE_TABLE\n");
    return 1;
  }
  const int minimum = o.pose == CascadePose::kProfile ? 3 : 2;
  std::vector<int32_t> thresholds;
  for (const auto& s : stages) thresholds.push_back(s.threshold);
  // Faces where the search leaves them: off by up to its grid step and a pyramid level, and
  // turned as much as the faces the search hands to this pose's cascade.
  Jitter jitter;
  jitter.shift = 0.075f;
  jitter.scale = 0.12f;
  jitter.roll = o.roll;
  std::vector<std::vector<uint8_t>> face_patches;
  MakePositives(PositivesFor(corpus, o.pose), o.positives, o.seed + 707u,
                [&](const PositiveSource& s, std::mt19937& r) {
                  // A whole patch reaches past any tile's photo, where the tile repeats its
                  // edge pixels; the windows that decide lie near the centre, so every face
                  // is turned as the jitter has it, never shown upright for want of room.
                  FaceTile roomy = *s.tile;
                  roomy.room = 2;
                  PositiveSource placed = s;
                  placed.tile = &roomy;
                  Placement p;
                  if (!PlaceFace(placed, jitter, 26.0f, 29.0f, r, &p)) return false;
                  GreyImage tile;
                  sheets.Cut(*s.tile, &tile);
                  face_patches.emplace_back(52 * 52);
                  Sample(tile, p, 52, 52, face_patches.back().data());
                  return true;
                });
  std::vector<PatchScan> faces(face_patches.size());
#pragma omp parallel for schedule(dynamic, 16)
  for (size_t i = 0; i < faces.size(); ++i) faces[i] = ScanPatch(stages, face_patches[i].data());
  std::vector<PatchScan> false_ones;
  std::mt19937 rng(o.seed * 131u + 7u);
  int collected = 0;
  MiningReport report =
      ScanNegatives(corpus, sheets, NegativeSources(corpus), o.negatives, rng, &collected,
                    [&](const GreyImage& work, const NegativeSource& source, std::mt19937& local,
                        MiningReport* out) {
                      auto candidates = SparseCandidates(search, work, source);
                      std::shuffle(candidates.begin(), candidates.end(), local);
                      std::vector<PatchScan> found;
                      int tried = 0;
                      for (const auto& c : candidates) {
                        if (tried++ >= 40) break;
                        uint8_t patch[52 * 52];
                        CutPatch(work, c[0], c[1], std::max(1.0f, c[2] / 29.0f), patch);
                        PatchScan scan = ScanPatch(stages, patch);
                        if (PatchPasses(scan, thresholds, minimum))
                          found.push_back(std::move(scan));
                      }
#pragma omp critical
                      {
                        out->windows += tried;
                        out->passed += static_cast<int64_t>(found.size());
                        for (auto& f : found)
                          if (collected < o.negatives) {
                            false_ones.push_back(std::move(f));
                            ++collected;
                          }
                      }
                    });
  std::printf("%zu face patches, %zu false patches (%.3g of the candidates tried)\n", faces.size(),
              false_ones.size(), report.Rate());
  const TightenReport r = Tighten(faces, false_ones, minimum, o.loss, &thresholds);
  std::printf("faces kept %d -> %d of %zu, false patches %d -> %d\n", r.faces_before, r.faces_after,
              faces.size(), r.false_before, r.false_after);
  for (size_t k = 0; k < stages.size(); ++k) {
    if (thresholds[k] != stages[k].threshold)
      std::printf("stage %zu threshold %d -> %d\n", k, stages[k].threshold, thresholds[k]);
    stages[k].threshold = thresholds[k];
  }
  return WriteFile(o.out, HaarTable(stages)) ? 0 : 1;
}

// Sets a LUT Haar table's thresholds on single windows again, as its training set them:
// stage by stage, the threshold keeps the training's share of fresh jittered faces that pass
// the stages before it. This undoes a tightening, so that a table can be tightened anew.
int Rethreshold(const Options& o, const Corpus& corpus, const SheetCache& sheets) {
  std::vector<uint8_t> bytes;
  std::vector<HaarStage> stages;
  if (!ReadFile(o.in, &bytes) || !ParseHaarTable(bytes, &stages) || stages.empty()) {
    std::fprintf(stderr, "%s is not a LUT Haar table\n", o.in.c_str());
    return 1;
  }
  HaarTraining format;
  const auto sources = PositivesFor(corpus, o.pose);
  std::vector<HaarStage> before;
  std::vector<int32_t> sums(stages.size());
  for (size_t k = 0; k < stages.size(); ++k) {
    format.Begin(before, static_cast<int>(k), nullptr, 0);
    std::vector<int32_t> values;
    MakePositives(sources, o.positives, o.seed + 101u * static_cast<uint32_t>(k),
                  [&](const PositiveSource& s, std::mt19937& r) {
                    if (!format.Cut(sheets, s, r)) return false;
                    if (!before.empty() && !format.Accepted()) return false;
                    if (!format.Sums(stages, sums.data())) return false;
                    values.push_back(sums[k]);
                    return true;
                  });
    if (values.empty()) return 1;
    const size_t q = static_cast<size_t>(
        std::floor((1.0 - HaarPlan(static_cast<int>(k), o).recall) * values.size()));
    std::nth_element(values.begin(), values.begin() + q, values.end());
    std::printf("stage %zu threshold %d -> %d (%zu faces)\n", k, stages[k].threshold, values[q] - 1,
                values.size());
    stages[k].threshold = values[q] - 1;
    before.push_back(stages[k]);
  }
  return WriteFile(o.out, HaarTable(stages)) ? 0 : 1;
}

int Mirror(const std::string& kind, const std::string& in, const std::string& out) {
  std::vector<uint8_t> bytes;
  if (!ReadFile(in, &bytes)) {
    std::fprintf(stderr, "cannot read %s\n", in.c_str());
    return 1;
  }
  if (kind == "mirror-sparse") {
    std::vector<SparseStage> stages;
    if (!ParseSparseTable(bytes, &stages)) return 1;
    return WriteFile(out, SparseMirrorTable(stages)) ? 0 : 1;
  }
  std::vector<HaarStage> stages;
  if (!ParseHaarTable(bytes, &stages)) return 1;
  return WriteFile(out, HaarMirrorTable(stages)) ? 0 : 1;
}

// Writes a grid of jittered positives of a pose as a PGM picture, to look at before training.
int Preview(const Options& o, const Corpus& corpus, const SheetCache& sheets) {
  const auto sources = PositivesFor(corpus, o.pose);
  const int columns = 16, rows = 8, zoom = 3, cell = kWindow * zoom + 2;
  GreyImage sheet;
  sheet.width = columns * cell;
  sheet.height = rows * cell;
  sheet.pixels.assign(static_cast<size_t>(sheet.width) * sheet.height, 0);
  int n = 0;
  MakePositives(sources, columns * rows, o.seed, [&](const PositiveSource& s, std::mt19937& r) {
    Placement p;
    if (!PlaceFace(s, Jitter(), kWindow / 2.0f, kWindow, r, &p)) return false;
    GreyImage tile;
    sheets.Cut(*s.tile, &tile);
    uint8_t window[kWindow * kWindow];
    Sample(tile, p, kWindow, kWindow, window);
    const int x0 = (n % columns) * cell, y0 = (n / columns) * cell;
    for (int y = 0; y < kWindow * zoom; ++y)
      for (int x = 0; x < kWindow * zoom; ++x)
        sheet.pixels[static_cast<size_t>(y0 + y) * sheet.width + x0 + x] =
            window[(y / zoom) * kWindow + x / zoom];
    ++n;
    return true;
  });
  FILE* f = std::fopen(o.out.c_str(), "wb");
  if (!f) return 1;
  std::fprintf(f, "P5\n%d %d\n255\n", sheet.width, sheet.height);
  std::fwrite(sheet.pixels.data(), 1, sheet.pixels.size(), f);
  std::fclose(f);
  return 0;
}

void Usage() {
  std::fprintf(stderr,
               "usage: train sparse|haar POSE TABLE [--corpus DIR] [--stages N] [--seed S]\n"
               "             [--positives N] [--negatives N] [--rate R] [--candidates N]\n"
               "             [--search SPARSE_TABLE]   (haar: mine among its false alarms)\n"
               "             [--early N,N,N]   (sparse: sizes of the first stages)\n"
               "             [--base TABLE]   (sparse: first stages learn the table's hits)\n"
               "       train calibrate POSE TABLE CALIBRATED [--corpus DIR] [--keep N]\n"
               "       train splice POSE EARLY SPLICED --base TABLE [--recall R] [--lost N]\n"
               "             [--compensate 1]   (the last stage wins back the faces lost)\n"
               "             [--positives N]\n"
               "             (EARLY's first three stages before TABLE's later ones)\n"
               "       train cost FRONTAL YAW60 PROFILE ROLL30 [CORPUS] [--photos N]\n"
               "       train tighten POSE TABLE TIGHTENED --search SPARSE_TABLE [--loss L]\n"
               "             [--positives N] [--negatives N] [--roll DEGREES]\n"
               "             (thresholds on whole patches)\n"
               "       train rethreshold POSE TABLE UNTIGHTENED [--positives N]\n"
               "       train preview POSE PICTURE.pgm\n"
               "       train check sparse|haar TABLE [CORPUS]\n"
               "       train mirror-sparse|mirror-haar TABLE MIRROR\n"
               "POSE: frontal, yaw60, profile, roll30\n");
}

// The commands that work on a pose with the corpus loaded: POSE, then the table read (when
// the command reads one) and the file written.
struct PoseCommand {
  const char* name;
  bool reads_table;
  int (*run)(const Options&, const Corpus&, const SheetCache&);
};
constexpr PoseCommand kPoseCommands[] = {
    {"sparse", false, TrainCascade<SparseTraining>},
    {"haar", false, TrainCascade<HaarTraining>},
    {"calibrate", true, Calibrate},
    {"splice", true, SpliceTable},
    {"tighten", true, TightenTable},
    {"rethreshold", true, Rethreshold},
    {"preview", false, Preview},
};

// Reads the options after the positional arguments; false on an unknown one.
bool ParseOptions(int argc, char** argv, int first, Options* o) {
  if ((argc - first) % 2 != 0) return false;
  for (int i = first; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const char* value = argv[i + 1];
    if (key == "--corpus")
      o->corpus = value;
    else if (key == "--stages")
      o->stages = std::atoi(value);
    else if (key == "--keep")
      o->keep = std::atoi(value);
    else if (key == "--seed")
      o->seed = static_cast<uint32_t>(std::atoi(value));
    else if (key == "--positives")
      o->positives = std::atoi(value);
    else if (key == "--negatives")
      o->negatives = std::atoi(value);
    else if (key == "--rate")
      o->target_rate = std::atof(value);
    else if (key == "--candidates")
      o->candidates = std::atoi(value);
    else if (key == "--search")
      o->search = value;
    else if (key == "--loss")
      o->loss = std::atof(value);
    else if (key == "--base")
      o->base = value;
    else if (key == "--recall")
      o->recall = std::atof(value);
    else if (key == "--lost")
      o->lost = std::atoi(value);
    else if (key == "--compensate")
      o->compensate = std::atoi(value) != 0;
    else if (key == "--photos")
      o->photos = std::atoi(value);
    else if (key == "--early") {
      o->early.clear();
      for (const char* c = value; *c;) {
        char* end = nullptr;
        const long n = std::strtol(c, &end, 10);
        if (end == c || n < 1) return false;
        o->early.push_back(static_cast<int>(n));
        c = *end == ',' ? end + 1 : end;
      }
    } else if (key == "--roll")
      o->roll = static_cast<float>(std::atof(value));
    else
      return false;
  }
  return true;
}

}  // namespace
}  // namespace train

int main(int argc, char** argv) {
  using namespace train;
  if (argc < 4) {
    Usage();
    return 2;
  }
  Options o;
  o.kind = argv[1];
  if (o.kind == "mirror-sparse" || o.kind == "mirror-haar") return Mirror(o.kind, argv[2], argv[3]);
  if (o.kind == "cost") {
    if (argc < 6) {
      Usage();
      return 2;
    }
    const std::vector<std::string> tables(argv + 2, argv + 6);
    int first = 6;
    if (argc > first && argv[first][0] != '-') o.corpus = argv[first++];
    if (!ParseOptions(argc, argv, first, &o)) {
      Usage();
      return 2;
    }
    Corpus corpus;
    if (!LoadCorpus(o.corpus, &corpus)) return 1;
    return MeasureSearchCost(tables, corpus, o.photos);
  }
  if (o.kind == "check") {
    Corpus corpus;
    if (!LoadCorpus(argc > 4 ? argv[4] : o.corpus, &corpus)) return 1;
    SheetCache sheets(corpus);
    if (!sheets.LoadAll()) return 1;
    return CheckAgainstLibrary(argv[2], argv[3], corpus, sheets);
  }
  const PoseCommand* command = nullptr;
  for (const PoseCommand& c : kPoseCommands)
    if (o.kind == c.name) command = &c;
  const int files = command && command->reads_table ? 2 : 1;
  if (!command || argc < 3 + files || !ParsePose(argv[2], &o.pose) ||
      !ParseOptions(argc, argv, 3 + files, &o)) {
    Usage();
    return 2;
  }
  o.pose_name = argv[2];
  if (command->reads_table) o.in = argv[3];
  o.out = argv[2 + files];
  std::printf("%s %s into %s with %d threads, seed %u\n", o.kind.c_str(), o.pose_name.c_str(),
              o.out.c_str(), omp_get_max_threads(), o.seed);
  Corpus corpus;
  if (!LoadCorpus(o.corpus, &corpus)) {
    std::fprintf(stderr, "cannot read the corpus at %s\n", o.corpus.c_str());
    return 1;
  }
  SheetCache sheets(corpus);
  if (!sheets.LoadAll()) return 1;
  std::printf("%zu tiles, %zu backgrounds trained on, %zu held out\n", corpus.tiles.size(),
              corpus.backgrounds.size(), corpus.held_out.size());
  std::fflush(stdout);
  return command->run(o, corpus, sheets);
}
