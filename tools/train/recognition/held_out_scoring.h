// Scoring of held-out records as the engine groups them: every pair through the library's pair
// score, all records clustered in one call.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "corpus.h"
#include "corpus_table.h"
#include "engines/tagger/clustering.h"
#include "engines/tagger/lbp_features.h"
#include "engines/tagger/similarity.h"
#include "engines/tagger/tagger_engine.h"
#include "portrix/memory.h"

namespace train {

struct GroupingFigures {
  double pair_accuracy = 0;  // mean of the same- and different-person accuracies, best threshold
  double precision = 0;      // B-cubed, averaged over faces
  double recall = 0;
  int groups = 0;
  int faces = 0;  // records scored
};

// Calls visit(fields, sheet) for each line of portraits.tsv whose person and eyes are known;
// sheet indexes sheets, which receives each sheet's path once.
template <typename Visit>
void ForEachPortrait(const std::string& root, std::vector<std::string>* sheets, Visit visit) {
  std::map<std::string, int> sheet_index;
  for (const std::vector<std::string>& f : ReadTable(root + "/portraits.tsv")) {
    if (f.size() < 10 || f[5] == "-" || f[6] == "-" || f[8] == "-") continue;
    auto [it, added] = sheet_index.emplace(f[0], int(sheet_index.size()));
    if (added) sheets->push_back(root + "/portraits/" + f[0]);
    visit(f, it->second);
  }
}

// Decodes every sheet, in parallel; false when any cannot be read.
inline bool ReadSheets(const std::vector<std::string>& paths, std::vector<GreyImage>* sheets) {
  sheets->assign(paths.size(), GreyImage{});
  bool read = true;
#pragma omp parallel for
  for (int i = 0; i < int(paths.size()); ++i) {
    if (!ReadJpegGrey(paths[i], &(*sheets)[i])) read = false;
  }
  return read;
}

// What one thread needs to describe portrait tiles with the library's chain.
struct TileDescriber {
  TileDescriber()
      : work(std::make_unique<portrix::tagger::ExtractionState>()),
        tile(144 * 144),
        tan_triggs(portrix::tagger::kFacePixels) {
    portrix::tagger::PrepareExtractionState(work.get());
    portrix::tagger::kfCreateLBPExtractor(nullptr, &lbp, 8, 3, 1, 1);
  }
  ~TileDescriber() { portrix::tagger::kfReleaseLBPExtractor(nullptr, &lbp); }

  // Copies tile index of a sheet of 16 tiles a row, mirrored when asked; false when the sheet
  // ends before it.
  bool Cut(const GreyImage& sheet, int index, bool mirrored) {
    const int ox = (index % 16) * 144;
    const int oy = (index / 16) * 144;
    if (oy + 144 > sheet.height) return false;
    for (int y = 0; y < 144; ++y) {
      for (int x = 0; x < 144; ++x)
        tile[y * 144 + x] = sheet.At(ox + (mirrored ? 143 - x : x), oy + y);
    }
    return true;
  }
  FDOffscreen Image() { return FDOffscreen{0x701, 144, 144, {tile.data()}, {144}}; }
  portrix::tagger::GreyView Aligned() const {
    using namespace portrix::tagger;
    return {work->aligned, kFaceWidth, kFaceHeight, kFaceWidth};
  }
  ENGINE_RESULT Describe() {
    return portrix::tagger::ComputeDescriptors(nullptr, *work, lbp, tan_triggs.data());
  }

  std::unique_ptr<portrix::tagger::ExtractionState> work;
  portrix::tagger::LBPExtractor* lbp = nullptr;
  std::vector<uint8_t> tile, tan_triggs;
};

// B-cubed precision and recall of a grouping, averaged over faces.
inline void BCubed(const std::vector<int>& group, const std::vector<int>& person, double* precision,
                   double* recall) {
  const int m = int(group.size());
  *precision = 0;
  *recall = 0;
  for (int i = 0; i < m; ++i) {
    int in_group = 0, same_in_group = 0, same_person = 0;
    for (int j = 0; j < m; ++j) {
      in_group += group[j] == group[i];
      same_person += person[j] == person[i];
      same_in_group += group[j] == group[i] && person[j] == person[i];
    }
    *precision += double(same_in_group) / in_group;
    *recall += double(same_in_group) / same_person;
  }
  *precision /= m;
  *recall /= m;
}

// The mean of the same- and different-person accuracies at the best single threshold, over
// (score, same person) pairs.
inline double PairAccuracy(std::vector<std::pair<float, bool>> pairs) {
  std::sort(pairs.begin(), pairs.end());
  long same = 0, different = 0;
  for (auto& p : pairs) (p.second ? same : different)++;
  long same_below = 0, different_below = 0;
  double best = 0;
  for (auto& p : pairs) {
    (p.second ? same_below : different_below)++;
    best = std::max(best,
                    0.5 * (double(same - same_below) / same + double(different_below) / different));
  }
  return best;
}

// visit(i, j, score) sees every pair i < j; a pair with an all-zero part scores 0.
template <typename Visit>
GroupingFigures ScoreAndCluster(const std::vector<std::vector<int16_t>>& records,
                                const std::vector<int>& person, Visit visit) {
  using namespace portrix::tagger;
  GroupingFigures out;
  const int m = int(records.size());
  std::vector<RecordNorms> norms(m);
  std::vector<char> valid(m);
  for (int i = 0; i < m; ++i) valid[i] = ComputeNorms(records[i].data(), &norms[i]);
  std::vector<int32_t> off(m);
  FillRowOffsets(off.data(), m);
  std::vector<float> entries(size_t(m) * (m + 1) / 2, 0.0f);
  std::vector<std::pair<float, bool>> pairs;
  for (int i = 0; i < m; ++i) {
    entries[off[i]] = 1.0f;
    for (int j = i + 1; j < m; ++j) {
      const float score = valid[i] && valid[j] ? ScoreRecords(records[i].data(), norms[i],
                                                              records[j].data(), norms[j])
                                               : 0.0f;
      entries[off[i] + j - i] = -score;
      pairs.push_back({score, person[i] == person[j]});
      visit(i, j, score);
    }
  }
  out.pair_accuracy = PairAccuracy(std::move(pairs));
  auto* list = static_cast<FTagClusterList*>(MMemAlloc(nullptr, sizeof(FTagClusterList)));
  *list = {};
  HACLustering(nullptr, entries.data(), off.data(), m, list);
  std::vector<int> group(m);
  for (int c = 0; c < list->count; ++c) {
    for (int k = 0; k < list->clusters[c]->count; ++k) group[list->clusters[c]->members[k]] = c;
  }
  out.groups = list->count;
  BCubed(group, person, &out.precision, &out.recall);
  ReleaseClusters(nullptr, list);
  return out;
}

}  // namespace train
