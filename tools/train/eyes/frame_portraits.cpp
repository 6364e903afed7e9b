// Runs the built library's face detector on the portrait tiles and writes, for each tile
// whose marked face it finds, the rectangle it reports, in tile pixels. The eye trainer cuts
// its bands from these rectangles, so that it learns the eyes where the detector leaves them.
//
//   frame_portraits FACES_ROOT OUT_TSV
//
// Each tile is set into a canvas twice its side, its edge pixels repeated outward (as the
// tiles themselves repeat the photo's edge), so that the face lies clear of the margins the
// search skips.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "corpus.h"
#include "grey_canvas.h"

namespace {

constexpr int kTile = 144;
constexpr int kColumns = 16;
constexpr int kCanvas = 2 * kTile;
constexpr int kOffset = (kCanvas - kTile) / 2;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: frame_portraits FACES_ROOT OUT_TSV\n");
    return 2;
  }
  const std::string root = argv[1];
  const train::CanvasDetector detector;
  if (!detector.Ready()) {
    std::fprintf(stderr, "the detector cannot be made\n");
    return 1;
  }
  std::ifstream tsv(root + "/portraits.tsv");
  FILE* out = std::fopen(argv[2], "w");
  if (!tsv || !out) return 1;
  std::fprintf(out, "sheet\ttile\tleft\ttop\tright\tbottom\torientation\n");
  std::string line, loaded;
  std::getline(tsv, line);
  train::GreyImage sheet;
  std::vector<uint8_t> canvas(kCanvas * kCanvas);
  int tiles = 0, framed = 0;
  while (std::getline(tsv, line)) {
    std::istringstream in(line);
    std::string f[12];
    for (auto& s : f) std::getline(in, s, '\t');
    if (f[6] == "-" || f[8] == "-") continue;
    if (f[0] != loaded) {
      if (!train::ReadJpegGrey(root + "/portraits/" + f[0], &sheet)) continue;
      loaded = f[0];
    }
    const int index = std::stoi(f[1]);
    const int ox = (index % kColumns) * kTile, oy = (index / kColumns) * kTile;
    if (ox + kTile > sheet.width || oy + kTile > sheet.height) continue;
    ++tiles;
    for (int y = 0; y < kCanvas; ++y) {
      const int sy = std::min(kTile - 1, std::max(0, y - kOffset));
      for (int x = 0; x < kCanvas; ++x) {
        const int sx = std::min(kTile - 1, std::max(0, x - kOffset));
        canvas[y * kCanvas + x] = sheet.At(ox + sx, oy + sy);
      }
    }
    FDRect rects[train::kCanvasFaces];
    FACE_ORIENT orients[train::kCanvasFaces];
    const int found = train::DetectOnGreyCanvas(detector, canvas, kCanvas, rects, orients);
    if (found < 0) continue;
    const double mx = (std::stod(f[6]) + std::stod(f[8])) / 2 + kOffset;
    const double my = (std::stod(f[7]) + std::stod(f[9])) / 2 + kOffset;
    for (int i = 0; i < found; ++i) {
      const FDRect& r = rects[i];
      if (r.left <= mx && mx < r.right + 1 && r.top <= my && my < r.bottom + 1) {
        std::fprintf(out, "%s\t%d\t%d\t%d\t%d\t%d\t%d\n", f[0].c_str(), index, r.left - kOffset,
                     r.top - kOffset, r.right - kOffset, r.bottom - kOffset, int(orients[i]));
        ++framed;
        break;
      }
    }
  }
  std::fclose(out);
  std::printf("tiles %d framed %d\n", tiles, framed);
  return 0;
}
