// The eyes that the tagger finds on the portrait tiles, as the library runs it: each tile (and
// its mirror image) is set into a canvas twice its side, its edge pixels repeated outward,
// searched by the detector, and the face whose rectangle holds the midpoint of the marked eyes
// is extracted by the tagger with its own eye locator.
//
//   portrait_eyes CORPUS OUT_TSV [SHARD SHARDS]
//
// Writes one line per tile side whose face was found: sheet, tile, mirrored (0 or 1), and the
// eye centres the tagger aligned on, in the pixels of that side of the tile. Prints how far
// those eyes lie from the marks, over all tiles and over the held-out people (numbers ending
// in 0). The recognition trainer aligns its samples on these eyes, so that its projections
// learn the eye locator's error. With SHARD and SHARDS only the tiles whose running number
// modulo SHARDS is SHARD are done.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engines/tagger/tagger_engine.h"
#include "portrix/face_detect.h"
#include "portrix/face_tagger.h"

#include "corpus_table.h"
#include "marked_face.h"
#include "reference_codec.h"

namespace {

using portrix::tagger::EyeCentres;

constexpr int kTile = 144;
constexpr int kColumns = 16;
constexpr int kCanvas = 2 * kTile;
constexpr int kOffset = (kCanvas - kTile) / 2;

// Errors of the found eyes against the marks, in shares of the marked eye distance.
struct ErrorTally {
  std::vector<double> worse;  // the worse eye of each face
  void Add(const double marks[4], const EyeCentres& found) {
    const double d = std::hypot(marks[2] - marks[0], marks[3] - marks[1]);
    const double left = std::hypot(found.left_x + 0.5 - marks[0], found.left_y + 0.5 - marks[1]);
    const double right = std::hypot(found.right_x + 0.5 - marks[2], found.right_y + 0.5 - marks[3]);
    worse.push_back(std::max(left, right) / d);
  }
  void Print(const char* name) {
    if (worse.empty()) return;
    std::sort(worse.begin(), worse.end());
    auto within = [&](double share) {
      return double(std::upper_bound(worse.begin(), worse.end(), share) - worse.begin()) /
             double(worse.size());
    };
    std::printf("%s_faces %zu\n%s_within_10 %.3f\n%s_within_25 %.3f\n%s_median %.3f\n", name,
                worse.size(), name, within(0.10), name, within(0.25), name,
                worse[worse.size() / 2]);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: portrait_eyes CORPUS OUT_TSV [SHARD SHARDS]\n");
    return 2;
  }
  const std::string root = argv[1];
  const int shard = argc > 4 ? std::atoi(argv[3]) : 0;
  const int shards = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1;
  FDEngineHandle* detector = nullptr;
  FTagEngine* tagger = nullptr;
  if (KFD_InitialFaceEngine(nullptr, &detector, 8, 24, 40) != FD_OK ||
      KFTAG_InitialEngine(nullptr, &tagger) != FD_OK) {
    std::fprintf(stderr, "the engines cannot start\n");
    return 1;
  }
  const std::vector<std::vector<std::string>> rows = train::ReadTable(root + "/portraits.tsv");
  FILE* out = std::fopen(argv[2], "w");
  if (rows.empty() || !out) return 1;
  std::string loaded;
  portrix::bench::Picture sheet;
  std::vector<uint8_t> canvas(kCanvas * kCanvas * 3);
  ErrorTally all, held_out;
  int number = -1, sides = 0;
  for (const std::vector<std::string>& f : rows) {
    if (f.size() < 10 || f[5] == "-" || f[6] == "-" || f[8] == "-") continue;
    if (++number % shards != shard) continue;
    if (f[0] != loaded) {
      sheet = portrix::bench::ReferenceDecode(portrix::bench::ReadFile(root + "/portraits/" + f[0]),
                                              portrix::bench::Colour::kGrey);
      loaded = f[0];
    }
    const int index = std::stoi(f[1]);
    const int ox = (index % kColumns) * kTile, oy = (index / kColumns) * kTile;
    if (ox + kTile > sheet.width || oy + kTile > sheet.height) continue;
    const bool held = std::stoi(f[5]) % 10 == 0;
    for (int mirrored = 0; mirrored < 2; ++mirrored) {
      // Marks of this side of the tile (a mirror swaps the image-left and image-right eye).
      double marks[4] = {std::stod(f[6]), std::stod(f[7]), std::stod(f[8]), std::stod(f[9])};
      if (mirrored) {
        const double left_x = kTile - marks[2], left_y = marks[3];
        marks[2] = kTile - marks[0];
        marks[3] = marks[1];
        marks[0] = left_x;
        marks[1] = left_y;
      }
      for (int y = 0; y < kCanvas; ++y) {
        const int sy = std::clamp(y - kOffset, 0, kTile - 1);
        for (int x = 0; x < kCanvas; ++x) {
          int sx = std::clamp(x - kOffset, 0, kTile - 1);
          if (mirrored) sx = kTile - 1 - sx;
          const uint8_t v = sheet.pixels[size_t(oy + sy) * sheet.width + ox + sx];
          std::fill_n(&canvas[(y * kCanvas + x) * 3], 3, v);
        }
      }
      FDOffscreen image{FD_FMT_BGR24, kCanvas, kCanvas, {canvas.data()}, {kCanvas * 3}};
      const double mx = (marks[0] + marks[2]) / 2 + kOffset,
                   my = (marks[1] + marks[3]) / 2 + kOffset;
      FTagFaceInput face;
      FTagFeature feature;
      if (!portrix::bench::ExtractMarkedFace(detector, tagger, &image, mx, my, &face, &feature))
        continue;
      EyeCentres eyes = tagger->work->eyes;
      eyes.left_x -= kOffset, eyes.left_y -= kOffset;
      eyes.right_x -= kOffset, eyes.right_y -= kOffset;
      std::fprintf(out, "%s\t%d\t%d\t%d\t%d\t%d\t%d\n", f[0].c_str(), index, mirrored, eyes.left_x,
                   eyes.left_y, eyes.right_x, eyes.right_y);
      all.Add(marks, eyes);
      if (held) held_out.Add(marks, eyes);
      ++sides;
    }
  }
  std::fclose(out);
  std::printf("tile_sides %d\n", sides);
  all.Print("portrait");
  held_out.Print("held_out");
  KFTAG_UninitialEngine(tagger);
  KFD_UninitialFaceEngine(nullptr, detector);
  return 0;
}
