// Feature extraction per face and the grouping of 1,500 faces in a 6,000,000-byte arena,
// against the time libjpeg-turbo takes to decode a 12-megapixel photo in full, in one run:
//
//   bench_recognise [CORPUS]
//
// Prints "name value" lines. Faces are portrait tiles aligned on their marked eyes (the
// driver runs over stand-ins of the eye locator and the glasses detector that report those
// marks and no glasses). Each face is extracted a second time with glasses reported, which
// adds the spectacle frame removal: extract_glasses_ms.
//
// Grouping runs as in a clustering face manager: the library's own engine is made first in
// the face service's 6,000,000-byte arena, then the build. cluster_capacity is the largest
// number of faces whose build succeeds there (the portraits' records, repeated beyond their
// number).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "corpus_table.h"
#include "engines/tagger/tagger_engine.h"
#include "portrix/memory.h"
#include "reference_codec.h"

namespace {

using namespace portrix::tagger;
using namespace portrix::bench;
using Clock = std::chrono::steady_clock;

EyeCentres g_eyes;
int32_t g_glasses = 0;

const SubEngineOps kMarkedEyes = {
    [](MMEM_HANDLE, ELEngine** out) -> ENGINE_RESULT {
      *out = reinterpret_cast<ELEngine*>(1);
      return FD_OK;
    },
    [](MMEM_HANDLE, ELEngine*) -> ENGINE_RESULT { return FD_OK; },
    [](MMEM_HANDLE, ELEngine*, FDOffscreen*, const FTagFaceInput&, int32_t* found,
       EyeCentres* eyes) -> ENGINE_RESULT {
      *found = 1;
      *eyes = g_eyes;
      return FD_OK;
    },
    [](MMEM_HANDLE, GDResult*, GDEngine** out) -> ENGINE_RESULT {
      *out = reinterpret_cast<GDEngine*>(1);
      return FD_OK;
    },
    [](MMEM_HANDLE, GDEngine** engine, GDResult*) { *engine = nullptr; },
    [](MMEM_HANDLE, GDEngine*, FDOffscreen*, GDResult* result, const EyeCentres&) -> ENGINE_RESULT {
      result->count = g_glasses;
      return FD_OK;
    }};

// The face service's clustering arena.
constexpr int32_t kClusterArenaBytes = 6000000;
// No build of this many faces fits the arena: the upper end of the capacity search.
constexpr int32_t kCapacityLimit = 2500;

// Makes the library's engine in a fresh clustering arena and groups items[0 .. n-1] there.
ENGINE_RESULT GroupInServiceArena(FACE_ITEM** items, int32_t n, int32_t* groups) {
  std::vector<uint8_t> arena(kClusterArenaBytes);
  const MMEM_HANDLE memory = MMemMgrCreate(arena.data(), kClusterArenaBytes);
  FTagEngine* engine = nullptr;
  ENGINE_RESULT result = KFTAG_InitialEngine(memory, &engine);
  if (result != FD_OK) return result;
  FACE_GROUP_LIST* list = nullptr;
  result = KFTAG_BuildSimilarFaceGroups(engine, items, n, &list);
  *groups = result == FD_OK ? list->count : -1;
  KFTAG_ReleaseSimilarFaceGroups(engine);
  KFTAG_UninitialEngine(engine);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string corpus = argc > 1 ? argv[1] : std::string(PORTRIX_SHARED_DIR) + "/faces";
  ModelTables tables;
  if (!CompiledModelTables(&tables)) {
    std::fprintf(stderr, "the tagger's tables are not trained\n");
    return 1;
  }
  FTagEngine* engine = nullptr;
  if (InitialEngine(nullptr, kMarkedEyes, tables, &engine) != FD_OK) return 1;

  // Portrait tiles with a person and eye marks.
  std::string sheet_name;
  std::vector<uint8_t> sheet;
  int sw = 0, sh = 0;
  std::vector<std::vector<int16_t>> records;
  std::vector<double> extract_times, glasses_times;
  std::vector<uint8_t> tile(144 * 144);
  for (const std::vector<std::string>& f : train::ReadTable(corpus + "/portraits.tsv")) {
    if (records.size() >= 1500) break;
    if (f.size() < 10 || f[5] == "-" || f[6] == "-") continue;
    if (f[0] != sheet_name) {
      sheet_name = f[0];
      const Picture decoded =
          ReferenceDecode(ReadFile(corpus + "/portraits/" + f[0]), Colour::kGrey);
      sheet = decoded.pixels;
      sw = decoded.width;
      sh = decoded.height;
    }
    const int index = std::stoi(f[1]);
    const int ox = (index % 16) * 144, oy = (index / 16) * 144;
    if (oy + 144 > sh) continue;
    for (int y = 0; y < 144; ++y) {
      for (int x = 0; x < 144; ++x) tile[y * 144 + x] = sheet[size_t(oy + y) * sw + ox + x];
    }
    g_eyes = {int(std::stof(f[6])), int(std::stof(f[7])), int(std::stof(f[8])),
              int(std::stof(f[9]))};
    FDOffscreen img{0x701, 144, 144, {tile.data()}, {144}};
    FTagFaceInput face{24, 24, 119, 119, FACE_ORIENT_0};
    FTagFeature out{};
    const auto start = Clock::now();
    const ENGINE_RESULT result = KFTAG_ExtractFaceFeature(engine, &img, &face, &out);
    extract_times.push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (result == FD_OK) records.emplace_back(out.data, out.data + 4001);
    g_glasses = 1;
    const auto glasses_start = Clock::now();
    KFTAG_ExtractFaceFeature(engine, &img, &face, &out);
    glasses_times.push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - glasses_start).count());
    g_glasses = 0;
  }
  KFTAG_UninitialEngine(engine);
  if (records.empty()) {
    std::fprintf(stderr, "bench_recognise: no marked portraits in %s\n", corpus.c_str());
    return 1;
  }

  // Grouping in the arena the face service gives the engine.
  std::vector<FACE_ITEM> items(kCapacityLimit);
  std::vector<FACE_ITEM*> pointers;
  for (int32_t i = 0; i < kCapacityLimit; ++i) {
    std::vector<int16_t>& record = records[size_t(i) % records.size()];
    items[i] = FACE_ITEM{i, 0, 0, {record.data(), KFTAG_FEATURE_BYTES}};
    pointers.push_back(&items[i]);
  }
  const int32_t cluster_faces = int32_t(std::min<size_t>(records.size(), 1500));
  int32_t group_count = 0;
  const auto cluster_start = Clock::now();
  const ENGINE_RESULT built = GroupInServiceArena(pointers.data(), cluster_faces, &group_count);
  const double cluster_ms =
      std::chrono::duration<double, std::milli>(Clock::now() - cluster_start).count();
  // The largest n that builds: builds of more faces fail on memory, and fail early.
  int32_t fits = 1, fails = kCapacityLimit;
  while (fails - fits > 1) {
    const int32_t n = fits + (fails - fits) / 2;
    int32_t groups = 0;
    if (GroupInServiceArena(pointers.data(), n, &groups) == FD_OK) {
      fits = n;
    } else {
      fails = n;
    }
  }

  const double turbo = ReferenceFullDecodeMs(MakeTestPhoto().jpeg);
  const double extract = Median(extract_times);
  std::printf("faces %zu\n", records.size());
  std::printf("extract_ms %.3f\n", extract);
  std::printf("extract_glasses_ms %.3f\n", Median(glasses_times));
  std::printf("cluster_faces %d\n", cluster_faces);
  std::printf("cluster_result %d\n", built);
  std::printf("cluster_capacity %d\n", fits);
  std::printf("cluster_groups %d\n", group_count);
  std::printf("cluster_ms %.1f\n", cluster_ms);
  std::printf("turbo_full_12mp_ms %.2f\n", turbo);
  std::printf("extract_over_turbo_full %.3f\n", extract / turbo);
  std::printf("cluster_1500_over_turbo_full %.2f\n", cluster_ms / turbo);
  std::printf("extract_glasses_over_turbo_full %.3f\n", Median(glasses_times) / turbo);
  return 0;
}
