// Runs the built library's face detector on the corpus's training face tiles, upright and
// leant by 15 degrees either way, and counts the tiles whose face it finds and the other
// rectangles it reports. Choices between detector tables that trade found faces against
// false ones are made on these counts and on the face-free tuning photos, never on the
// measuring sets.
//
//   tile_recall FACES_ROOT [STRIDE]
//
// Every STRIDE-th tile (default 4) of portraits/ and poses/ is set into a canvas twice its
// side, its edge pixels repeated outward; half of them are mirrored, so that turned faces
// look both ways. A tile is leant only where its photo reaches far enough for the turn. A
// rectangle finds the face when it overlaps the face window (the tile's central two thirds)
// by at least 0.3 of their union.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "corpus.h"
#include "grey_canvas.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Count {
  int shown = 0;
  int found = 0;
  int other = 0;
};

// The tile turned by `degrees` about its centre and mirrored when asked, in a canvas twice
// its side; bilinear, edge pixels repeated.
void Present(const train::GreyImage& tile, double degrees, bool mirror, std::vector<uint8_t>* out) {
  const int side = tile.width;
  const int canvas = 2 * side;
  out->assign(static_cast<size_t>(canvas) * canvas, 0);
  const double c = std::cos(degrees * kPi / 180), s = std::sin(degrees * kPi / 180);
  const double half = canvas / 2.0, centre = side / 2.0;
  for (int y = 0; y < canvas; ++y)
    for (int x = 0; x < canvas; ++x) {
      const double dx = x + 0.5 - half, dy = y + 0.5 - half;
      double u = c * dx + s * dy + centre - 0.5;
      const double v = -s * dx + c * dy + centre - 0.5;
      if (mirror) u = side - 1 - u;
      const double cu = std::clamp(u, 0.0, side - 1.0), cv = std::clamp(v, 0.0, side - 1.0);
      const int u0 = std::min(static_cast<int>(cu), side - 2);
      const int v0 = std::min(static_cast<int>(cv), side - 2);
      const double fu = cu - u0, fv = cv - v0;
      const double top = tile.At(u0, v0) * (1 - fu) + tile.At(u0 + 1, v0) * fu;
      const double bottom = tile.At(u0, v0 + 1) * (1 - fu) + tile.At(u0 + 1, v0 + 1) * fu;
      (*out)[static_cast<size_t>(y) * canvas + x] =
          static_cast<uint8_t>(top * (1 - fv) + bottom * fv + 0.5);
    }
}

double Overlap(const FDRect& r, double left, double top, double side) {
  const double w =
      std::max(0.0, std::min<double>(r.right + 1, left + side) - std::max<double>(r.left, left));
  const double h =
      std::max(0.0, std::min<double>(r.bottom + 1, top + side) - std::max<double>(r.top, top));
  const double inter = w * h;
  const double area = double(r.right + 1 - r.left) * (r.bottom + 1 - r.top);
  return inter / (area + side * side - inter);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tile_recall FACES_ROOT [STRIDE]\n");
    return 2;
  }
  const int stride = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
  train::Corpus corpus;
  if (!train::LoadCorpus(argv[1], &corpus)) {
    std::fprintf(stderr, "the corpus cannot be read\n");
    return 1;
  }
  const train::CanvasDetector detector;
  if (!detector.Ready()) {
    std::fprintf(stderr, "the detector cannot be made\n");
    return 1;
  }
  // [pose][lean]: lean 0 upright, 1 and 2 leant either way.
  Count counts[3][3];
  std::vector<uint8_t> canvas;
  train::GreyImage sheet, tile;
  int loaded = -1;
  for (size_t i = 0; i < corpus.tiles.size(); i += static_cast<size_t>(stride)) {
    const train::FaceTile& t = corpus.tiles[i];
    if (t.sheet != loaded) {
      if (!train::ReadJpegGrey(corpus.sheet_paths[t.sheet], &sheet)) continue;
      loaded = t.sheet;
    }
    const int columns = corpus.sheet_columns[t.sheet];
    const int ox = (t.index % columns) * t.tile_size, oy = (t.index / columns) * t.tile_size;
    if (ox + t.tile_size > sheet.width || oy + t.tile_size > sheet.height) continue;
    tile.width = tile.height = t.tile_size;
    tile.pixels.resize(static_cast<size_t>(t.tile_size) * t.tile_size);
    for (int y = 0; y < t.tile_size; ++y)
      for (int x = 0; x < t.tile_size; ++x)
        tile.pixels[static_cast<size_t>(y) * t.tile_size + x] = sheet.At(ox + x, oy + y);
    const int pose = static_cast<int>(t.pose);
    const int leans = t.room >= 0.68f ? 3 : 1;
    for (int lean = 0; lean < leans; ++lean) {
      const double degrees = lean == 0 ? 0 : (lean == 1 ? 15 : -15);
      Present(tile, degrees, (i / stride) % 2 == 1, &canvas);
      FDRect rects[train::kCanvasFaces];
      FACE_ORIENT orients[train::kCanvasFaces];
      const int found =
          train::DetectOnGreyCanvas(detector, canvas, 2 * t.tile_size, rects, orients);
      if (found < 0) continue;
      Count& c = counts[pose][lean];
      ++c.shown;
      const double window = t.tile_size * 2.0 / 3.0;
      const double corner = t.tile_size - window / 2;
      bool framed = false;
      for (int k = 0; k < found; ++k) {
        if (!framed && Overlap(rects[k], corner, corner, window) >= 0.3)
          framed = true;
        else
          ++c.other;
      }
      c.found += framed;
    }
  }
  const char* poses[3] = {"frontal", "half", "profile"};
  Count all;
  for (int p = 0; p < 3; ++p)
    for (int l = 0; l < 3; ++l) {
      const Count& c = counts[p][l];
      std::printf("%s lean %s: shown %d found %d other %d\n", poses[p],
                  l == 0 ? "0" : (l == 1 ? "+15" : "-15"), c.shown, c.found, c.other);
      all.shown += c.shown;
      all.found += c.found;
      all.other += c.other;
    }
  std::printf("tiles_shown %d\ntiles_found %d\ntiles_other %d\n", all.shown, all.found, all.other);
  return 0;
}
