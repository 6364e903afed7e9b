/*
 * Replays a sliding-window search over an image pyramid and counts the weak classifiers it
 * evaluates. AddSearchCost goes from the coarsest level to the finest, lists the grid of a level,
 * filters it through the first stages and runs the rest on the survivors, with CountingRun
 * recording the cost of every run. MeasureSearchCost repeats this for each table over turned and
 * mirrored photos in parallel, keeping separate counts per photo until they are merged into the
 * totals.
 */
#include "search_cost.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "engines/detect/pyramid_top.h"
#include "mining.h"
#include "table_io.h"

namespace train {

// A fresh total has empty stage lists, so they grow with zeros to the other's length first; totals
// for cascades of different depth can be added too.
void SearchCost::Add(const SearchCost& other) {
  weak += other.weak;
  windows += other.windows;
  if (entered.size() < other.entered.size()) {
    entered.resize(other.entered.size());
    passed.resize(other.passed.size());
  }
  for (size_t k = 0; k < other.entered.size(); ++k) {
    entered[k] += other.entered[k];
    passed[k] += other.passed[k];
  }
}

namespace {

// Window top-left bounds of a level, as the search sets them: a margin of the short side is
// left out at both of its ends on levels of 60 pixels or more.
struct Bounds {
  int x0, x1, y0, y1;
};

// The bounds are inclusive. For a 400 x 300 level y runs from 15 - 9 = 6 to 255 - 9 = 246. A level
// too small for the window gives an end below its start, which Grid turns into an empty list.
Bounds LevelBounds(int w, int h, bool single) {
  Bounds b{0, w - 20, 0, h - 20};
  if (h < w && w >= 60) {
    b.y0 = std::max(0, (5 * h + 50) / 100 - 9);
    b.y1 = std::min((85 * h + 50) / 100 - 9, h - 20);
  } else if (h >= w && h >= 60) {
    b.x0 = std::max(0, (5 * w + 50) / 100 - 9);
    b.x1 = std::min((85 * w + 50) / 100 - (single ? 10 : 9), w - 20);
  }
  return b;
}

struct Entry {
  int x, y;
  int32_t inv;
};

// Runs windows of the bound level and charges their cost. Bind must come before Run and again for
// each level, because the compiled offsets depend on the level's width and height. The stages are
// held by reference and must outlive the object.
class CountingRun {
 public:
  CountingRun(const std::vector<SparseStage>& stages, SearchCost* cost)
      : stages_(stages), cost_(cost) {
    cost_->entered.resize(stages.size());
    cost_->passed.resize(stages.size());
  }
  void Bind(const SparseLevel& level) {
    level_ = &level;
    runner_.Build(stages_, level.width, static_cast<size_t>(level.width) * level.height);
  }
  int Run(const Entry& e, int first, int last) {
    const uint8_t* p = level_->planes.data() + static_cast<size_t>(e.y) * level_->width + e.x;
    const int result = runner_.Run(p, e.inv, first, last, nullptr);
    // A failure at stage k comes back as -k, so 1 - result is one past the last stage entered.
    // Failing at stage 3 gives end 4: from stage 0, four stages are entered and three passed.
    const int end = result > 0 ? last : 1 - result;
    for (int k = first; k < end; ++k) {
      cost_->weak += static_cast<int64_t>(stages_[k].weaks.size());
      ++cost_->entered[k];
      if (k + 1 < end || result > 0) ++cost_->passed[k];
    }
    // Later runs on the same window start above stage 0, so each window is counted once.
    if (first == 0) ++cost_->windows;
    return result;
  }

 private:
  const std::vector<SparseStage>& stages_;
  SearchCost* cost_;
  const SparseLevel* level_ = nullptr;
  SparseRunner runner_;
};

// The grid of one level in list order; entries without a normaliser are left out of the
// two-level path, which does not evaluate them.
std::vector<Entry> Grid(const SparseLevel& level, double factor, bool single) {
  std::vector<Entry> list;
  const Bounds b = LevelBounds(level.width, level.height, single);
  if (b.x1 < b.x0 || b.y1 < b.y0) return list;
  // Steps are in 1/1024 pixel: one pixel on levels shrunk by more than about 1.8, one and a half
  // on finer ones, where rounding gives positions 0, 2, 3, 5, 6.
  const int step = static_cast<int>(1024.0 * factor) > 1843.2 ? 1024 : 1536;
  for (int y = b.y0 << 10; y <= b.y1 << 10; y += step)
    for (int x = b.x0 << 10; x <= b.x1 << 10; x += step) {
      const int xx = (x + 512) >> 10, yy = (y + 512) >> 10;
      if (xx + kWindow > level.width || yy + kWindow > level.height) continue;
      const int32_t inv = level.InvSD(xx, yy);
      if (inv == 0 && !single) continue;
      list.push_back({xx, yy, inv});
    }
  return list;
}

// The first pass over a list: `first_stages` stages, skipping the entry right after one that
// failed within them; returns the entries that passed.
std::vector<Entry> FirstPass(CountingRun& run, const std::vector<Entry>& list, int first_stages) {
  std::vector<Entry> survivors;
  int previous = -1, previous_result = 0;
  for (const Entry& e : list) {
    // Rows lie 512 apart, more than the 480-pixel long side of a working image, so the end of one
    // row is not taken for a neighbour of the next row's start.
    const int position = e.x + 512 * e.y;
    // A skipped entry does not become the previous one: if x = 5 fails, 6 is skipped but 7 is
    // evaluated.
    if (position - previous < 2 && previous_result <= 0 && previous_result > -first_stages)
      continue;
    const int result = run.Run(e, 0, first_stages);
    previous = position;
    previous_result = result;
    if (result > 0) survivors.push_back(e);
  }
  return survivors;
}

}  // namespace

void AddSearchCost(const std::vector<SparseStage>& stages, const GreyImage& work,
                   SearchCost* cost) {
  const int count = static_cast<int>(stages.size());
  // The paired levels split the cascade after stage 2, so there must be a stage 3 to go on with.
  if (count < 4) return;
  CountingRun run(stages, cost);
  // Windows that fail late are still carried to the finer level. With 20 stages this is -9, so a
  // failure at stage 10 or later is kept; short cascades need at least stage 6.
  const int keep_depth = std::min(1 - (count + 1) / 2, -5);
  const int W = work.width, H = work.height;
  const portrix::detect::PyramidTop top = portrix::detect::FindPyramidTop(std::min(W, H));
  double factor = top.factor;
  const int levels = top.levels;
  int light = levels % 2;
  for (float f = static_cast<float>(factor); W / f <= 24 || H / f <= 24; f /= 1.2f) ++light;
  // The levels left after the single ones must be even in number, since they are walked in pairs.
  if ((levels - light) % 2 == 1) ++light;
  const double min_factor = 0.9999999999999998;
  std::vector<Entry> carried;
  bool second = false;
  int index = 0;
  SparseLevel level;
  do {
    const int lw = static_cast<int>(W / factor), lh = static_cast<int>(H / factor);
    // Small padded levels hold a few dozen positions at most: left out.
    if (lw > 24 && lh > 24) {
      level.Build(work, static_cast<float>(factor));
      run.Bind(level);
      if (index < light) {
        for (const Entry& e : FirstPass(run, Grid(level, factor, true), 2)) run.Run(e, 2, count);
      } else if (!second) {
        carried.clear();
        // The corner is scaled by 78643 / 65536, about 1.2, rounded and moved in by 2, so x = 10
        // becomes 14. The coarse level's normaliser travels along and is used again on the finer
        // level.
        for (const Entry& e : FirstPass(run, Grid(level, factor, false), 3)) {
          const int result = run.Run(e, 3, count);
          if (result > 0 || result < keep_depth)
            carried.push_back(
                {((e.x * 78643 + 32768) >> 16) + 2, ((e.y * 78643 + 32768) >> 16) + 2, e.inv});
        }
      } else {
        // Carried windows start at stage 3: they add to that stage's entered count but not to the
        // number of windows.
        for (const Entry& e : carried)
          if (e.x + kWindow <= level.width && e.y + kWindow <= level.height) run.Run(e, 3, count);
      }
    }
    factor *= 0.8333333333333334;
    if (index >= light) {
      second = !second;
      // With nothing to carry, the pair's finer level is passed over by an extra step of the
      // factor.
      if (second && carried.empty()) {
        second = false;
        factor *= 0.8333333333333334;
      }
    }
    ++index;
  } while (min_factor <= factor);
}

namespace {

void MirrorImage(const GreyImage& in, GreyImage* out) {
  *out = in;
  for (int y = 0; y < in.height; ++y)
    std::reverse(out->pixels.begin() + static_cast<size_t>(y) * in.width,
                 out->pixels.begin() + static_cast<size_t>(y + 1) * in.width);
}

}  // namespace

int MeasureSearchCost(const std::vector<std::string>& tables, const Corpus& corpus, int photos) {
  std::vector<std::vector<SparseStage>> cascades(tables.size());
  for (size_t t = 0; t < tables.size(); ++t) {
    std::vector<uint8_t> bytes;
    if (!ReadFile(tables[t], &bytes) || !ParseSparseTable(bytes, &cascades[t])) {
      std::fprintf(stderr, "%s is not a sparse table\n", tables[t].c_str());
      return 1;
    }
  }
  std::vector<int> order(corpus.backgrounds.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  // The fixed seed makes repeated runs pick the same photos, so the costs of different tables can
  // be compared.
  std::mt19937 rng(29);
  std::shuffle(order.begin(), order.end(), rng);
  order.resize(std::min<size_t>(order.size(), static_cast<size_t>(photos)));
  std::vector<SearchCost> totals(tables.size());
  const SheetCache none(corpus);
#pragma omp parallel for schedule(dynamic, 1)
  for (size_t i = 0; i < order.size(); ++i) {
    GreyImage work;
    if (!LoadNegative(corpus, none, {order[i], -1, 0}, &work)) continue;
    std::vector<SearchCost> own(tables.size());
    for (int turns = 0; turns < 4; ++turns) {
      GreyImage turned, mirrored;
      TurnQuarter(work, turns, &turned);
      MirrorImage(turned, &mirrored);
      // The order of the tables matters: the first is the only one without mirrored runs.
      for (size_t t = 0; t < tables.size(); ++t) {
        AddSearchCost(cascades[t], turned, &own[t]);
        // Every pose but the frontal one has a mirror table.
        if (t > 0) AddSearchCost(cascades[t], mirrored, &own[t]);
      }
    }
#pragma omp critical
    // The totals are shared by the threads and change only here, one photo at a time.
    for (size_t t = 0; t < tables.size(); ++t) totals[t].Add(own[t]);
  }
  const double n = static_cast<double>(order.size());
  double all = 0;
  for (size_t t = 0; t < tables.size(); ++t) {
    const SearchCost& c = totals[t];
    all += c.weak / n;
    std::printf("%s: %.0f weak per photo, %.0f windows, %.2f weak per window; passed",
                tables[t].c_str(), c.weak / n, c.windows / n,
                static_cast<double>(c.weak) / std::max<int64_t>(1, c.windows));
    for (size_t k = 0; k < std::min<size_t>(6, c.entered.size()); ++k)
      std::printf(" %zu:%.3f", k,
                  static_cast<double>(c.passed[k]) / std::max<int64_t>(1, c.entered[k]));
    std::printf("; reach stage 3 %.4f\n", c.entered.size() > 3 ? static_cast<double>(c.entered[3]) /
                                                                     std::max<int64_t>(1, c.windows)
                                                               : 0);
  }
  std::printf("weak_per_face_free_photo %.0f\n", all);
  return 0;
}

}  // namespace train
