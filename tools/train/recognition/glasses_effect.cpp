// What the spectacle frame removal does to the records of people seen with and without
// glasses, measured on the held-out portrait people (those whose number ends in 0) with the
// compiled-in tables.
//
//   glasses_effect <faces folder>
//
// Each held-out tile is aligned on its marked eyes and described three times: without removal,
// with removal where the corpus says glasses (a detector that is always right), and with
// removal on every face (one that always says glasses). For each it prints the pair accuracy,
// the clustering's precision and recall, and, at the engine's single-pair merge score, the
// share of same-person pairs linked by pair kind: neither face with glasses, one with, both.
#include <math.h>
#include <omp.h>
#include <stdio.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "corpus.h"
#include "engines/tagger/face_alignment.h"
#include "engines/tagger/gabor_features.h"
#include "engines/tagger/glasses_removal.h"
#include "engines/tagger/lbp_features.h"
#include "engines/tagger/model_tables.h"
#include "engines/tagger/similarity.h"
#include "engines/tagger/t2s_features.h"
#include "engines/tagger/tagger_engine.h"
#include "held_out_scoring.h"
#include "portrix/memory.h"

namespace {

using namespace portrix::tagger;

struct Tile {
  int sheet, index, person;
  bool glasses;
  float eyes[4];
};

constexpr float kPairMerge = 0.625f;  // the single-pair merge score: a mean cosine of 0.325

std::vector<Tile> ReadHeldOut(const std::string& root, std::vector<std::string>* sheets) {
  std::vector<Tile> tiles;
  train::ForEachPortrait(root, sheets, [&](const std::vector<std::string>& f, int sheet) {
    if (f.size() < 12 || f[11] == "-" || std::stoi(f[5]) % 10 != 0) return;
    tiles.push_back({sheet,
                     std::stoi(f[1]),
                     std::stoi(f[5]),
                     f[11] == "yes",
                     {std::stof(f[6]), std::stof(f[7]), std::stof(f[8]), std::stof(f[9])}});
  });
  return tiles;
}

struct Figures {
  train::GroupingFigures grouping;
  long linked[3], same[3];  // same-person pairs linked at the merge score, by glasses count
  long false_links, different;
};

Figures Measure(const std::vector<std::vector<int16_t>>& records, const std::vector<int>& person,
                const std::vector<int>& glasses) {
  Figures out{};
  out.grouping = train::ScoreAndCluster(records, person, [&](int i, int j, float score) {
    if (person[i] == person[j]) {
      const int kind = glasses[i] + glasses[j];
      ++out.same[kind];
      out.linked[kind] += score > kPairMerge;
    } else {
      ++out.different;
      out.false_links += score > kPairMerge;
    }
  });
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <faces folder>\n", argv[0]);
    return 2;
  }
  ModelTables tables;
  if (!CompiledModelTables(&tables)) {
    fprintf(stderr, "the compiled-in tables are missing\n");
    return 1;
  }
  CountUsedRows(&tables);
  std::vector<std::string> sheet_paths;
  const std::vector<Tile> tiles = ReadHeldOut(argv[1], &sheet_paths);
  std::vector<train::GreyImage> sheets;
  if (!train::ReadSheets(sheet_paths, &sheets)) {
    fprintf(stderr, "cannot read the sheets\n");
    return 1;
  }
  const int n = int(tiles.size());
  // Records of every tile in the three settings: no removal, removal on every face; the
  // setting that follows the labels takes one of the two per tile.
  std::vector<std::vector<int16_t>> plain(n), removed(n);
  std::vector<char> usable(n, 0);
  std::vector<int> raised(n, 0);
#pragma omp parallel
  {
    train::TileDescriber describer;
    ExtractionState* work = describer.work.get();
#pragma omp for schedule(dynamic, 8)
    for (int i = 0; i < n; ++i) {
      const Tile& t = tiles[i];
      if (!describer.Cut(sheets[t.sheet], t.index, false)) continue;
      FDOffscreen img = describer.Image();
      const GreyView aligned = describer.Aligned();
      bool ok = true;
      for (int removal = 0; removal < 2 && ok; ++removal) {
        ok = AlignFace(img, int(lround(t.eyes[0] - 0.5f)), int(lround(t.eyes[1] - 0.5f)),
                       int(lround(t.eyes[2] - 0.5f)), int(lround(t.eyes[3] - 0.5f)),
                       aligned) == FD_OK;
        std::vector<int16_t> record(4001, 0);
        int32_t g = 1;
        if (ok && removal) ok = RemoveBadArea(nullptr, aligned, &g, work->atan) == FD_OK;
        ok = ok && describer.Describe() == FD_OK &&
             GaborProjection(tables.gw_mean, tables.gw_basis, work->responses, work->region,
                             work->halves, record.data(), tables.used_rows) == FD_OK &&
             T2sReduction(tables.t2s_mean, tables.t2s_basis, work->t2s_descriptor, work->difference,
                          work->halves, record.data() + 3600, tables.used_rows[9]) == FD_OK &&
             LBPFeatureReduction(tables.lbp_mean, tables.lbp_basis, work->histogram,
                                 work->difference, work->halves, record.data() + 3800,
                                 tables.used_rows[10]) == FD_OK;
        if (removal) {
          raised[i] = g == 2;
          removed[i] = std::move(record);
        } else {
          plain[i] = std::move(record);
        }
      }
      usable[i] = ok;
    }
  }
  std::vector<int> person, glasses;
  std::vector<std::vector<int16_t>> records[3];
  int with_glasses = 0, rims = 0;
  for (int i = 0; i < n; ++i) {
    if (!usable[i]) continue;
    person.push_back(tiles[i].person);
    glasses.push_back(tiles[i].glasses);
    with_glasses += tiles[i].glasses;
    rims += raised[i] && tiles[i].glasses;
    records[0].push_back(plain[i]);
    records[1].push_back(tiles[i].glasses ? removed[i] : plain[i]);
    records[2].push_back(removed[i]);
  }
  printf("held_out_faces\t%zu\nwith_glasses\t%d\nrims_confirmed\t%d\n", person.size(), with_glasses,
         rims);
  const char* names[3] = {"no_removal", "removal_where_glasses", "removal_on_every_face"};
  for (int k = 0; k < 3; ++k) {
    const Figures f = Measure(records[k], person, glasses);
    printf(
        "%s\tpair_accuracy %.3f\tgroup_precision %.3f\tgroup_recall %.3f\tgroups %d\t"
        "linked_none %.3f (%ld)\tlinked_one %.3f (%ld)\tlinked_both %.3f (%ld)\t"
        "false_links %.5f\n",
        names[k], f.grouping.pair_accuracy, f.grouping.precision, f.grouping.recall,
        f.grouping.groups, double(f.linked[0]) / std::max(1L, f.same[0]), f.same[0],
        double(f.linked[1]) / std::max(1L, f.same[1]), f.same[1],
        double(f.linked[2]) / std::max(1L, f.same[2]), f.same[2],
        double(f.false_links) / std::max(1L, f.different));
  }
  return 0;
}
