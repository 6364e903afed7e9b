/*
 * Joins two tab-separated tables into a list of marked, framed tiles, cuts the tiles' pixels out
 * of their sheets, and varies them. A caller loads the list, reads a tile's pixels, tilts them
 * together with a copy of its marks, then jitters the rectangle. Pixels and marks must be turned
 * together, or the labels drift off the eyes. The random generator comes from the caller, so its
 * seed and the order of calls decide the result.
 */
#include "eye_samples.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "corpus.h"

namespace train::eyes {
namespace {

constexpr int kColumns = 16;

// An empty field after a last tab is not returned, so callers check the count before indexing.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string s;
  while (std::getline(in, s, '\t')) out.push_back(s);
  return out;
}

}  // namespace

// Reads the leading digits of the sheet name; a name without any counts as 0 and is therefore held
// out.
bool HeldOut(const std::string& sheet) { return std::atoi(sheet.c_str()) % 10 == 0; }

std::vector<EyeTile> LoadEyeTiles(const std::string& faces_root, const std::string& frames_tsv,
                                  bool held_out) {
  std::map<std::pair<std::string, int>, std::vector<int>> frames;
  std::ifstream ft(frames_tsv);
  std::string line;
  std::getline(ft, line);
  while (std::getline(ft, line)) {
    const auto f = Fields(line);
    if (f.size() < 7 || f[6] != "1") continue;
    // A later row for the same sheet and index replaces the earlier one.
    frames[{f[0], std::stoi(f[1])}] = {std::stoi(f[2]), std::stoi(f[3]), std::stoi(f[4]),
                                       std::stoi(f[5])};
  }
  std::vector<EyeTile> tiles;
  std::ifstream tsv(faces_root + "/portraits.tsv");
  std::getline(tsv, line);
  while (std::getline(tsv, line)) {
    const auto f = Fields(line);
    if (f.size() < 12 || f[6] == "-" || f[8] == "-" || HeldOut(f[0]) != held_out) continue;
    const auto it = frames.find({f[0], std::stoi(f[1])});
    // A tile without an accepted rectangle is dropped, since its face could not be framed.
    if (it == frames.end()) continue;
    EyeTile t;
    t.sheet = f[0];
    t.index = std::stoi(f[1]);
    t.lx = std::stod(f[6]), t.ly = std::stod(f[7]), t.rx = std::stod(f[8]), t.ry = std::stod(f[9]);
    t.closed = f[10] == "closed";
    t.glasses = f[11] == "yes" ? 1 : f[11] == "no" ? 0 : -1;
    t.left = it->second[0], t.top = it->second[1], t.right = it->second[2];
    t.bottom = it->second[3];
    tiles.push_back(t);
  }
  return tiles;
}

bool TileReader::Read(const EyeTile& tile, std::vector<uint8_t>* pixels) {
  if (tile.sheet != loaded_) {
    GreyImage image;
    if (!ReadJpegGrey(root_ + "/portraits/" + tile.sheet, &image)) return false;
    sheet_ = std::move(image.pixels);
    width_ = image.width, height_ = image.height;
    // Set only after a successful decode, so a failed read leaves the kept sheet matching its
    // name. Callers that group tiles by sheet avoid repeated decoding.
    loaded_ = tile.sheet;
  }
  // Tiles lie row by row: index 35 is column 3, row 2, so its corner is (432, 288).
  const int ox = (tile.index % kColumns) * kTileSide, oy = (tile.index / kColumns) * kTileSide;
  if (ox + kTileSide > width_ || oy + kTileSide > height_) return false;
  pixels->resize(kTileSide * kTileSide);
  for (int y = 0; y < kTileSide; ++y)
    std::copy_n(sheet_.data() + static_cast<size_t>(oy + y) * width_ + ox, kTileSide,
                pixels->data() + y * kTileSide);
  return true;
}

// `out` must not be `tile`, whose pixels are still read while `out` is written. The rectangle in
// `marks` is not turned.
void TiltTile(const std::vector<uint8_t>& tile, double degrees, std::vector<uint8_t>* out,
              EyeTile* marks) {
  const double a = degrees * 3.14159265358979 / 180, c = std::cos(a), s = std::sin(a);
  const double cx = (marks->lx + marks->rx) / 2, cy = (marks->ly + marks->ry) / 2;
  out->resize(kTileSide * kTileSide);
  auto at = [&](int x, int y) {
    return tile[std::clamp(y, 0, kTileSide - 1) * kTileSide + std::clamp(x, 0, kTileSide - 1)];
  };
  for (int y = 0; y < kTileSide; ++y)
    for (int x = 0; x < kTileSide; ++x) {
      // The source of output pixel (x, y): turned back by the angle (pixel centres).
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      const double sx = cx + c * dx + s * dy - 0.5, sy = cy - s * dx + c * dy - 0.5;
      // Floor, not truncation, for negative positions: -0.3 gives x0 = -1 and fx = 0.7, keeping
      // the weights within 0..1.
      const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
      const double fx = sx - x0, fy = sy - y0;
      const double v = (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) +
                       fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1));
      (*out)[y * kTileSide + x] = static_cast<uint8_t>(std::lround(v));
    }
  // The forward turn, inverse to the pixel lookup above; the midpoint was fixed beforehand, so
  // moving the first eye does not affect the second.
  auto turn = [&](double* x, double* y) {
    const double dx = *x - cx, dy = *y - cy;
    *x = cx + c * dx - s * dy;
    *y = cy + s * dx + c * dy;
  };
  turn(&marks->lx, &marks->ly);
  turn(&marks->rx, &marks->ry);
}

void JitterRect(const EyeTile& tile, float shift, float scale, std::mt19937& rng, int* rect) {
  std::uniform_real_distribution<float> u(-1, 1);
  const float w = static_cast<float>(tile.right - tile.left + 1);
  const float h = static_cast<float>(tile.bottom - tile.top + 1);
  const float cx = (tile.left + tile.right + 1) * 0.5f + u(rng) * shift * w;
  const float cy = (tile.top + tile.bottom + 1) * 0.5f + u(rng) * shift * w;
  const float k = 1 + u(rng) * scale;
  const int left = static_cast<int>(std::lround(cx - 0.5f * w * k));
  const int top = static_cast<int>(std::lround(cy - 0.5f * h * k));
  rect[0] = std::max(0, left);
  rect[1] = std::max(0, top);
  // Measured from the unclamped left edge, so clipping one side does not push the other out: left
  // -3 and width 50 give 0..46.
  rect[2] = std::min(kTileSide - 1, left + static_cast<int>(std::lround(w * k)) - 1);
  rect[3] = std::min(kTileSide - 1, top + static_cast<int>(std::lround(h * k)) - 1);
}

}  // namespace train::eyes
