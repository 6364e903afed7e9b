// The recognition figures of the album, end to end from the photo files:
//
//   album_recognise [--marked] [CORPUS]
//
// Each photo is decoded (by an independent decoder), searched by the detector; the face whose
// rectangle holds the midpoint of the marked eyes gets a record from the tagger (which finds
// its own eyes). Prints album_found, pair_accuracy, group_precision and group_recall as the
// corpus defines them, then the groups made and the records whose glasses value is set. A
// measuring tool: nothing is tuned on what it prints.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "corpus_table.h"
#include "engines/tagger/tagger_engine.h"
#include "portrix/face_detect.h"
#include "portrix/face_tagger.h"

#include "marked_face.h"
#include "reference_codec.h"

namespace {

using namespace portrix::tagger;

// With --marked the tagger takes the album's eye marks in place of the eye locator's.
EyeCentres g_marks;
const SubEngineOps kMarkedEyes = {
    [](MMEM_HANDLE, ELEngine** out) -> ENGINE_RESULT {
      *out = reinterpret_cast<ELEngine*>(1);
      return FD_OK;
    },
    [](MMEM_HANDLE, ELEngine*) -> ENGINE_RESULT { return FD_OK; },
    [](MMEM_HANDLE, ELEngine*, FDOffscreen*, const FTagFaceInput&, int32_t* found,
       EyeCentres* eyes) -> ENGINE_RESULT {
      *found = 1;
      *eyes = g_marks;
      return FD_OK;
    },
    [](MMEM_HANDLE, GDResult*, GDEngine** out) -> ENGINE_RESULT {
      *out = reinterpret_cast<GDEngine*>(1);
      return FD_OK;
    },
    [](MMEM_HANDLE, GDEngine** engine, GDResult*) { *engine = nullptr; },
    [](MMEM_HANDLE, GDEngine*, FDOffscreen*, GDResult* result, const EyeCentres&) -> ENGINE_RESULT {
      result->count = 0;
      return FD_OK;
    }};

std::vector<uint8_t> DecodeBgr(const std::string& path, int* width, int* height) {
  portrix::bench::Picture picture =
      portrix::bench::ReferenceDecode(portrix::bench::ReadFile(path), portrix::bench::Colour::kRgb);
  *width = picture.width;
  *height = picture.height;
  for (size_t i = 0; i + 2 < picture.pixels.size(); i += 3)
    std::swap(picture.pixels[i], picture.pixels[i + 2]);
  return std::move(picture.pixels);
}

}  // namespace

int main(int argc, char** argv) {
  const bool marked = argc > 1 && std::string(argv[1]) == "--marked";
  if (marked) --argc, ++argv;
  const std::string corpus = argc > 1 ? argv[1] : std::string(PORTRIX_SHARED_DIR) + "/faces";
  FDEngineHandle* detector = nullptr;
  FTagEngine* tagger = nullptr;
  if (KFD_InitialFaceEngine(nullptr, &detector,
                            getenv("ALBUM_PRIORITY") ? atoi(getenv("ALBUM_PRIORITY")) : 8, 24,
                            40) != FD_OK)
    return 1;
  ModelTables tables;
  CompiledModelTables(&tables);
  const ENGINE_RESULT made = marked ? InitialEngine(nullptr, kMarkedEyes, tables, &tagger)
                                    : KFTAG_InitialEngine(nullptr, &tagger);
  if (made != FD_OK) {
    std::fprintf(stderr, "the tagger cannot start: %d\n", made);
    return 1;
  }
  std::vector<std::vector<int16_t>> records;
  std::vector<int> person;
  int photos = 0;
  for (const std::vector<std::string>& f : train::ReadTable(corpus + "/album.tsv")) {
    if (f.size() < 6) continue;
    ++photos;
    int w = 0, h = 0;
    std::vector<uint8_t> bgr = DecodeBgr(corpus + "/album/" + f[0], &w, &h);
    FDOffscreen image{FD_FMT_BGR24, w, h, {bgr.data()}, {w * 3}};
    const float mx = (std::stof(f[2]) + std::stof(f[4])) / 2,
                my = (std::stof(f[3]) + std::stof(f[5])) / 2;
    g_marks = {int(std::stof(f[2])), int(std::stof(f[3])), int(std::stof(f[4])),
               int(std::stof(f[5]))};
    FTagFaceInput face;
    FTagFeature out;
    if (!portrix::bench::ExtractMarkedFace(detector, tagger, &image, mx, my, &face, &out)) continue;
    records.emplace_back(out.data, out.data + 4001);
    if (getenv("ALBUM_EYES")) {
      const auto& e = tagger->work->eyes;
      std::fprintf(stderr, "%s marks %s %s %s %s found %d %d %d %d rect %d %d %d %d o %d\n",
                   f[0].c_str(), f[2].c_str(), f[3].c_str(), f[4].c_str(), f[5].c_str(), e.left_x,
                   e.left_y, e.right_x, e.right_y, face.left, face.top, face.right, face.bottom,
                   face.orientation);
    }
    person.push_back(std::stoi(f[1]));
  }
  const int n = int(records.size());
  std::vector<FACE_ITEM> items(n);
  std::vector<FACE_ITEM*> pointers(n);
  for (int i = 0; i < n; ++i) {
    items[i] = FACE_ITEM{i, 0, 0, {records[i].data(), KFTAG_FEATURE_BYTES}};
    pointers[i] = &items[i];
  }
  std::vector<std::pair<float, bool>> pairs;
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      float score = 0;
      KFTAG_FacePairMatching(tagger, &items[i].feature, &items[j].feature, &score);
      pairs.push_back({score, person[i] == person[j]});
    }
  }
  std::sort(pairs.begin(), pairs.end());
  long same = 0, different = 0, same_below = 0, different_below = 0;
  for (auto& p : pairs) (p.second ? same : different)++;
  double accuracy = 0;
  for (auto& p : pairs) {
    (p.second ? same_below : different_below)++;
    accuracy = std::max(
        accuracy, 0.5 * (double(same - same_below) / same + double(different_below) / different));
  }
  FACE_GROUP_LIST* list = nullptr;
  std::vector<int> group(n, -1);
  if (KFTAG_BuildSimilarFaceGroups(tagger, pointers.data(), n, &list) == FD_OK) {
    for (int g = 0; g < list->count; ++g) {
      for (int m = 0; m < list->groups[g]->count; ++m) group[list->groups[g]->items[m]->id] = g;
    }
  }
  double precision = 0, recall = 0;
  for (int i = 0; i < n; ++i) {
    int in_group = 0, same_person = 0, both = 0;
    for (int j = 0; j < n; ++j) {
      in_group += group[j] == group[i];
      same_person += person[j] == person[i];
      both += group[j] == group[i] && person[j] == person[i];
    }
    precision += double(both) / in_group;
    recall += double(both) / same_person;
  }
  std::printf("album_found %.3f\n", double(n) / photos);
  std::printf("pair_accuracy %.3f\n", accuracy);
  std::printf("group_precision %.3f\n", precision / n);
  std::printf("group_recall %.3f\n", recall / n);
  std::printf("groups %d\n", list ? list->count : -1);
  // The mean output norm of each record part (nine Gabor blocks, gradient, LBP): the
  // projections are scaled to keep it in the thousands, far from both the 16-bit wrap and
  // the rounding of small outputs.
  std::printf("mean_part_norms");
  for (int part = 0; part < 11; ++part) {
    const int offset = part < 9 ? 400 * part : part == 9 ? 3600 : 3800;
    const int length = part < 9 ? 400 : 200;
    double sum = 0;
    for (const auto& record : records) {
      double squares = 0;
      for (int k = 0; k < length; ++k) squares += double(record[offset + k]) * record[offset + k];
      sum += std::sqrt(squares);
    }
    std::printf(" %.0f", n ? sum / n : 0.0);
  }
  std::printf("\n");
  int with_glasses = 0;
  for (const auto& record : records) with_glasses += record[KFTAG_GLASSES_ELEMENT] != 0;
  std::printf("records_with_glasses %d\n", with_glasses);
  KFTAG_ReleaseSimilarFaceGroups(tagger);
  KFTAG_UninitialEngine(tagger);
  KFD_UninitialFaceEngine(nullptr, detector);
  return 0;
}
