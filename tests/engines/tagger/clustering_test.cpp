/*
 * Tests face clustering against a slow reference that rescans the score matrix in each round.
 * Scores go into a packed triangle of negated values, which HACLustering, run through a small
 * wrapper, and the reference both read, so their results compare as plain nested vectors.
 * Hand-made cases pin the merge bounds and the member order, and seeded random matrices then
 * compare the two over many sizes. The remaining tests give the distances and sorts small inputs
 * with known answers.
 */
#include <float.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engines/tagger/clustering.h"
#include "portrix/memory.h"

namespace portrix::tagger {
namespace {

// A packed matrix from a score function, with diagonal 1.0.
struct Matrix {
  explicit Matrix(int faces) : n(faces), off(faces), entries(size_t(faces) * (faces + 1) / 2) {
    FillRowOffsets(off.data(), n);
    for (int i = 0; i < n; ++i) entries[off[i]] = 1.0f;
  }
  // Scores are stored negated, so the best match is the smallest entry: 0.9 becomes -0.9. i must
  // not exceed j, or the index falls before row i.
  void SetScore(int i, int j, float score) { entries[off[i] + j - i] = -score; }
  int n;
  std::vector<int32_t> off;
  std::vector<float> entries;
};

using Clusters = std::vector<std::vector<int32_t>>;

// The clustering as written: every round scans every member pair of every cluster pair.
Clusters LiteralClustering(const Matrix& m) {
  Clusters clusters;
  for (int i = 0; i < m.n; ++i) clusters.push_back({i});
  auto entry = [&](int i, int j) { return MatrixEntry(m.entries.data(), m.off.data(), i, j); };
  // Mean linkage runs to its end before single linkage starts on the clusters it left. One strong
  // pair can still join what the mean keeps apart: {0, 1} and {2, 3} with cross scores 0.4, 0.4,
  // 0.7 and 0.4 have the mean 0.475, short of 0.585, but the pair with 0.7 passes 0.625.
  for (int method : {2, 1}) {
    const float bound = method == 2 ? -0.585f : -0.625f;
    for (;;) {
      float best = FLT_MAX;
      size_t bp = 0, bq = 0;
      for (size_t p = 0; p < clusters.size(); ++p) {
        for (size_t q = p + 1; q < clusters.size(); ++q) {
          float d = method == 2 ? 0.0f : FLT_MAX;
          for (int32_t a : clusters[p]) {
            for (int32_t b : clusters[q]) {
              if (method == 2) {
                d += entry(a, b);
              } else if (entry(a, b) < d) {
                d = entry(a, b);
              }
            }
          }
          if (method == 2) d /= float(clusters[p].size() * clusters[q].size());
          // Strictly less keeps the first of equal pairs in scan order, which decides the merge
          // when scores tie.
          if (d < best) {
            best = d;
            bp = p;
            bq = q;
          }
        }
      }
      if (!(best < bound)) break;
      // bp is smaller than bq, so erasing bq leaves bp in place. The members of bq go behind those
      // of bp, and the tests compare that order.
      clusters[bp].insert(clusters[bp].end(), clusters[bq].begin(), clusters[bq].end());
      clusters.erase(clusters.begin() + bq);
    }
  }
  return clusters;
}

Clusters Cluster(const Matrix& m) {
  auto* list = static_cast<FTagClusterList*>(MMemAlloc(nullptr, sizeof(FTagClusterList)));
  *list = {};
  EXPECT_EQ(HACLustering(nullptr, m.entries.data(), m.off.data(), m.n, list), FD_OK);
  Clusters result;
  for (int c = 0; c < list->count; ++c) {
    result.emplace_back(list->clusters[c]->members,
                        list->clusters[c]->members + list->clusters[c]->count);
  }
  ReleaseClusters(nullptr, list);
  return result;
}

TEST(Clustering, CasesOfTheDefinition) {
  struct Case {
    const char* name;
    int n;
    std::vector<std::tuple<int, int, float>> scores;  // the rest score 0
    Clusters expected;
  } cases[] = {
      {"one face", 1, {}, {{0}}},
      {"equal best pairs: first wins, then mean merges",
       3,
       {{0, 1, 0.9f}, {1, 2, 0.9f}, {0, 2, 0.5f}},
       {{0, 1, 2}}},
      {"0.6 merges", 2, {{0, 1, 0.6f}}, {{0, 1}}},
      {"0.58 stays apart", 2, {{0, 1, 0.58f}}, {{0}, {1}}},
      {"single link joins two pairs",
       4,
       {{0, 1, 0.9f}, {2, 3, 0.9f}, {1, 2, 0.7f}, {0, 2, 0.4f}, {0, 3, 0.4f}, {1, 3, 0.4f}},
       {{0, 1, 2, 3}}},
      {"later member order", 3, {{1, 2, 0.95f}, {0, 2, 0.9f}, {0, 1, 0.9f}}, {{0, 1, 2}}},
  };
  // A score of 0.6 passes the mean bound of 0.585 but not the single-link bound of 0.625, and 0.58
  // passes neither. With equal best pairs, 0 and 1 merge first; their mean to 2 is (0.5 + 0.9) / 2
  // = 0.7, enough for the second merge.
  for (const Case& c : cases) {
    Matrix m(c.n);
    for (int i = 0; i < c.n; ++i) {
      for (int j = i + 1; j < c.n; ++j) m.SetScore(i, j, 0.0f);
    }
    for (auto [i, j, s] : c.scores) m.SetScore(i, j, s);
    EXPECT_EQ(Cluster(m), c.expected) << c.name;
    EXPECT_EQ(LiteralClustering(m), c.expected) << c.name;
  }
}

TEST(Clustering, SameMergesAsTheLiteralForm) {
  // Persons with noisy scores, coarse values for ties, and random noise matrices.
  std::mt19937 random(1234);
  for (int trial = 0; trial < 40; ++trial) {
    const int n = 2 + int(random() % 90);
    const int people = 1 + int(random() % 12);
    const bool coarse = trial % 3 == 0;
    std::vector<int> person(n);
    for (int& p : person) p = int(random() % people);
    std::normal_distribution<float> noise(0.0f, trial % 2 ? 0.15f : 0.05f);
    Matrix m(n);
    for (int i = 0; i < n; ++i) {
      for (int j = i + 1; j < n; ++j) {
        float s = (person[i] == person[j] ? 0.66f : 0.45f) + noise(random);
        if (coarse) s = std::round(s * 20.0f) / 20.0f;
        m.SetScore(i, j, s);
      }
    }
    EXPECT_EQ(Cluster(m), LiteralClustering(m)) << "trial " << trial << " n " << n;
  }
}

TEST(ClusterDistance, MethodsAndEmptyClusters) {
  Matrix m(3);
  m.SetScore(0, 1, 0.2f);
  m.SetScore(0, 2, 0.6f);
  m.SetScore(1, 2, 0.4f);
  int32_t a_members[] = {0};
  int32_t b_members[] = {1, 2};
  FTagCluster a{a_members, 1}, b{b_members, 2}, empty{nullptr, 0};
  const float* e = m.entries.data();
  const int32_t* off = m.off.data();
  // The pairs are (0, 1) and (0, 2) with entries -0.2 and -0.6: method 1 takes the minimum, 2 the
  // mean, 3 the maximum, and the unknown method 7 gives FLT_MAX.
  EXPECT_FLOAT_EQ(ClusterDistance(&a, &b, e, off, 1), -0.6f);
  EXPECT_FLOAT_EQ(ClusterDistance(&a, &b, e, off, 2), -0.4f);
  EXPECT_FLOAT_EQ(ClusterDistance(&a, &b, e, off, 3), -0.2f);
  EXPECT_EQ(ClusterDistance(&a, &b, e, off, 7), FLT_MAX);
  EXPECT_EQ(ClusterDistance(&a, &empty, e, off, 1), FLT_MAX);
  EXPECT_EQ(ClusterDistance(&a, &empty, e, off, 3), -FLT_MAX);
  float all[3];
  EXPECT_EQ(ClusterDistanceGroup(&b, &a, e, off, all), 2);
  EXPECT_FLOAT_EQ(all[0], -0.6f);
  EXPECT_FLOAT_EQ(all[1], -0.4f);
  EXPECT_FLOAT_EQ(all[2], -0.2f);
}

TEST(VectorDistances, ZeroVectorsAndShortInputs) {
  const int32_t zero[3] = {0, 0, 0};
  const int32_t v[3] = {2, 3, 6};  // a whole root: 7
  // Both cosine results fit -(c + 0.8) / 1.8 for a cosine c: a zero vector counts as c = 0, and
  // equal vectors have c = 1.
  EXPECT_FLOAT_EQ(CosDistance(zero, v, 3), -0.8f / 1.8f);
  EXPECT_FLOAT_EQ(CosDistance(v, v, 3), -1.0f);
  const float a[2] = {1.0f, 0.0f}, b[2] = {3.0f, 0.0f};
  EXPECT_FLOAT_EQ(EulerDistance(a, b, 2), 2.0f);
  EXPECT_FLOAT_EQ(L1Distance(a, b, 2), 1.0f);
  EXPECT_FLOAT_EQ(ChiDistance(a, b, 2), 1.0f);
  EXPECT_FLOAT_EQ(AreaDistance(a, b, 2), -1.0f);
}

TEST(Sorts, CarryTheirIndices) {
  float keys[] = {3, 1, 2};
  int32_t index[] = {1, 2, 3};
  ASSERT_EQ(fr_qsortf_index(3, keys, index), FD_OK);
  EXPECT_EQ(std::vector<float>(keys, keys + 3), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(std::vector<int32_t>(index, index + 3), (std::vector<int32_t>{2, 3, 1}));

  std::mt19937 random(5);
  for (int n : {2, 7, 8, 9, 100, 5000}) {
    std::vector<int32_t> values(n), idx(n);
    for (int i = 0; i < n; ++i) {
      values[i] = int32_t(random() % 50) - 25;
      idx[i] = i;
    }
    std::vector<int32_t> original = values;
    ASSERT_EQ(fr_qsort_index(n, values.data(), idx.data()), FD_OK);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    // Checked through the index, because equal keys may come out in either order. It has to happen
    // before original is sorted itself.
    for (int i = 0; i < n; ++i) EXPECT_EQ(original[idx[i]], values[i]);
    ASSERT_EQ(fr_qsort(n, original.data()), FD_OK);
    EXPECT_EQ(original, values);
  }
  int32_t one[1] = {4};
  // A single element is refused, not reported as already sorted.
  EXPECT_EQ(fr_qsort(1, one), FD_ERR_INVALID_PARAM);
  EXPECT_EQ(fr_qsort_index(2, one, nullptr), FD_ERR_INVALID_PARAM);
}

}  // namespace
}  // namespace portrix::tagger
