/*
 * Holds the sparse features end to end: the table of points they refer to, the samples they are
 * trained on, their random drawing and mutation, and the runner that evaluates a cascade. Features
 * name points by index into SparsePoints, so that list's order ties all the parts together.
 * Samples store each point's block mean in advance, while the runner turns points into byte
 * offsets into the planes of a level.
 */
#include "sparse_pool.h"

#include "fixed_point.h"

namespace train {

// Each point is a square block of side 1, 2, 4 or 8 lying wholly inside the window. Reordering the
// list would change the meaning of every stored point index.
const std::vector<SparsePoint>& SparsePoints() {
  static const std::vector<SparsePoint> points = [] {
    std::vector<SparsePoint> list;
    for (int l = 0; l < 4; ++l)
      for (int y = 0; y + (1 << l) <= kWindow; ++y)
        for (int x = 0; x + (1 << l) <= kWindow; ++x)
          list.push_back(
              {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(l)});
    return list;
  }();
  return points;
}

// The outermost ring of pixels is left out of both sums.
int32_t WindowInvSD(const uint8_t* window, int step) {
  int64_t sum = 0, squares = 0;
  for (int y = 1; y < kWindow - 1; ++y)
    for (int x = 1; x < kWindow - 1; ++x) {
      const int v = window[y * step + x];
      sum += v;
      squares += v * v;
    }
  return InverseDeviation(kSparseArea, sum, squares);
}

void SparseSamples::Clear() {
  values_.clear();
  inv_.clear();
  labels_.clear();
}

void SparseSamples::Reserve(int count) {
  stride_ = SparsePoints().size();
  values_.reserve(static_cast<size_t>(count) * stride_);
  inv_.reserve(count);
  labels_.reserve(count);
}

// Each sample adds one row of stride_ block means, plus one entry each in inv_ and labels_, so the
// three arrays stay in step. The shift divides by the block's area: level 2 sums 16 pixels and
// shifts by 4.
void SparseSamples::Add(const uint8_t* window, int step, int label) {
  const auto& points = SparsePoints();
  stride_ = points.size();
  const size_t base = values_.size();
  values_.resize(base + stride_);
  for (size_t i = 0; i < points.size(); ++i) {
    const SparsePoint& p = points[i];
    const int side = 1 << p.level;
    int sum = 0;
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) sum += window[(p.y + y) * step + p.x + x];
    values_[base + i] = static_cast<uint8_t>(sum >> (2 * p.level));
  }
  inv_.push_back(WindowInvSD(window, step));
  labels_.push_back(static_cast<int8_t>(label));
}

// The other set must be a different object, since inserting a vector's own range into itself is
// not allowed.
void SparseSamples::Append(const SparseSamples& other, int index) {
  stride_ = other.stride_;
  values_.insert(values_.end(), other.values_.begin() + index * other.stride_,
                 other.values_.begin() + (index + 1) * other.stride_);
  inv_.push_back(other.inv_[index]);
  labels_.push_back(other.labels_[index]);
}

std::vector<SparseFeature> DrawSparse(std::mt19937& rng, int count) {
  const auto& points = SparsePoints();
  std::uniform_int_distribution<int> any(0, static_cast<int>(points.size()) - 1);
  std::uniform_int_distribution<int> pairs_of(0, 9);
  std::vector<SparseFeature> out(count);
  for (auto& f : out) {
    const int r = pairs_of(rng);
    // One to four pairs are drawn with odds of 40, 30, 20 and 10 percent.
    f.pairs = static_cast<uint8_t>(r < 4 ? 1 : (r < 7 ? 2 : (r < 9 ? 3 : 4)));
    for (int j = 0; j < 2 * f.pairs; ++j) f.point[j] = static_cast<uint16_t>(any(rng));
  }
  return out;
}

// Adds a pair, drops a pair or moves one point by a single step. When the pair count is already at
// its limit, the first two fall through to a point move. False means the moved block left the
// window, and the output then equals the input.
bool MutateSparse(std::mt19937& rng, const SparseFeature& f, SparseFeature* out) {
  const auto& points = SparsePoints();
  *out = f;
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int move = uni(0, 9);
  if (move == 0 && f.pairs < 4) {
    // Add a pair at random.
    SparseFeature g = f;
    g.pairs = static_cast<uint8_t>(f.pairs + 1);
    for (int j = 0; j < f.pairs; ++j) g.point[j] = f.point[j];
    g.point[f.pairs] = static_cast<uint16_t>(uni(0, static_cast<int>(points.size()) - 1));
    // The first points of all pairs come before all the second ones, so the second half shifts by
    // one place: a0 a1 b0 b1 becomes a0 a1 a2 b0 b1 b2.
    for (int j = 0; j < f.pairs; ++j) g.point[g.pairs + j] = f.point[f.pairs + j];
    g.point[2 * g.pairs - 1] = static_cast<uint16_t>(uni(0, static_cast<int>(points.size()) - 1));
    *out = g;
    return true;
  }
  if (move == 1 && f.pairs > 1) {
    // Drop one pair.
    const int drop = uni(0, f.pairs - 1);
    SparseFeature g;
    g.pairs = static_cast<uint8_t>(f.pairs - 1);
    int at = 0;
    for (int j = 0; j < f.pairs; ++j)
      if (j != drop) g.point[at++] = f.point[j];
    for (int j = 0; j < f.pairs; ++j)
      if (j != drop) g.point[at++] = f.point[f.pairs + j];
    *out = g;
    return true;
  }
  const int j = uni(0, 2 * f.pairs - 1);
  SparsePoint p = points[f.point[j]];
  int x = p.x, y = p.y, l = p.level;
  const int what = uni(0, 2);
  if (what == 0) x += uni(0, 1) ? 1 : -1;
  if (what == 1) y += uni(0, 1) ? 1 : -1;
  // The corner stays put, so a level change grows or shrinks the block to the right and downwards.
  if (what == 2) l += uni(0, 1) ? 1 : -1;
  if (l < 0 || l > 3 || x < 0 || y < 0 || x + (1 << l) > kWindow || y + (1 << l) > kWindow)
    return false;
  for (size_t i = 0; i < points.size(); ++i)
    if (points[i].x == x && points[i].y == y && points[i].level == l) {
      out->point[j] = static_cast<uint16_t>(i);
      return true;
    }
  return false;
}

void SparseRunner::Build(const std::vector<SparseStage>& stages, int step, size_t plane) {
  const auto& points = SparsePoints();
  stages_.clear();
  thresholds_.clear();
  for (const auto& s : stages) {
    std::vector<Compiled> list;
    for (const auto& w : s.weaks) {
      Compiled c{};
      c.pairs = w.feature.pairs;
      for (int j = 0; j < 2 * c.pairs; ++j) {
        const SparsePoint& p = points[w.feature.point[j]];
        // The planes of the four levels follow one another, each `plane` bytes long. With step 100
        // and plane 8000, level 2 at (5, 3) is 16000 + 300 + 5 = 16305.
        c.offset[j] = static_cast<int32_t>(p.level * plane + p.y * step + p.x);
      }
      c.bin_offset = w.Offset();
      c.scale = w.scale;
      c.lut = w.lut;
      list.push_back(c);
    }
    stages_.push_back(std::move(list));
    thresholds_.push_back(s.threshold);
  }
}

// Returns 1 when the stages from first up to but not including last all pass, else minus the
// failing stage. Failing stage 0 gives 0, so callers must test for a result above 0. An empty
// range passes with confidence 0.
int SparseRunner::Run(const uint8_t* window, int32_t inv_sd, int first, int last,
                      int* confidence) const {
  int32_t acc = 0;
  int result = 1;
  for (int k = first; k < last; ++k) {
    int32_t total = 0;
    for (const Compiled& c : stages_[k]) {
      int32_t f = 0;
      for (int j = 0; j < c.pairs; ++j) f += window[c.offset[j]] - window[c.offset[j + c.pairs]];
      total += c.lut[Bin(f, inv_sd, c.bin_offset, c.scale)];
    }
    const int32_t m = total - thresholds_[k];
    // The sum is tested only after the whole stage has run, and a total equal to the threshold
    // fails.
    if (m <= 0) {
      result = -k;
      break;
    }
    acc += m >> 10;
  }
  if (confidence) *confidence = last > first ? acc / (last - first) : 0;
  return result;
}

}  // namespace train
