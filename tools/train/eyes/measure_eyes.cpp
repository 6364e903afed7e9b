// Measures the eye locator on the portrait tiles that training leaves out (the sheets whose
// number is a multiple of ten): the face window of each tile (its central two thirds), or
// with FRAMES_TSV the detector's rectangle on it (frame_portraits), goes to the library's
// own locator upright, turned a quarter and leaning by 12 degrees (every other tile the
// other way, in the same rectangle), and the worse eye's distance from its mark is taken in
// eye distances.
//
//   measure_eyes FACES_ROOT [LIMIT] [FRAMES_TSV]
//
// Prints eyes_within_10 and eyes_within_25 for each; with MEASURE_LIST set, also every
// upright tile's located eyes, marks and worse error on stderr. The tables compiled into
// this tool are the ones in models/ at build time (none there: the placement without a
// model).
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "corpus.h"
#include "eye_samples.h"
#include "portrix/eye_locator.h"

// The library's tables, compiled in the way the library compiles them.
asm(R"(.include "model_table.inc"
MODEL_TABLE KVEL_cascBlink_Save_Mem_Eye_Open
MODEL_TABLE KVEL_cascBlink_Save_Mem_Eye_Close
MODEL_TABLE cascade_eyelocation_v14
.text)");

namespace {

constexpr int kTile = 144;
constexpr int kColumns = 16;

struct Mark {
  std::string sheet;
  int tile;
  double lx, ly, rx, ry;
};

struct Tally {
  int faces = 0, within10 = 0, within25 = 0;
  void Add(double worse) {
    ++faces;
    within10 += worse <= 0.10;
    within25 += worse <= 0.25;
  }
  void Print(const char* name) const {
    std::printf("%s faces %d eyes_within_10 %.4f eyes_within_25 %.4f\n", name, faces,
                faces ? double(within10) / faces : 0.0, faces ? double(within25) / faces : 0.0);
  }
};

// Worse eye error in eye distances; the located centres are pixel indices.
double WorseEye(const ELEyeResult& r, double lx, double ly, double rx, double ry) {
  const double ax = r.first[0] + r.first[2] / 2 + 0.5, ay = r.first[1] + r.first[3] / 2 + 0.5;
  const double bx = r.second[0] + r.second[2] / 2 + 0.5, by = r.second[1] + r.second[3] / 2 + 0.5;
  const double d = std::hypot(rx - lx, ry - ly);
  return std::max(std::hypot(ax - lx, ay - ly), std::hypot(bx - rx, by - ry)) / d;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: measure_eyes FACES_ROOT [LIMIT]\n");
    return 2;
  }
  const std::string root = argv[1];
  const long limit = argc > 2 ? std::atol(argv[2]) : -1;
  std::map<std::pair<std::string, int>, std::array<int32_t, 4>> frames;
  if (argc > 3)
    for (const auto& t : train::eyes::LoadEyeTiles(root, argv[3], true))
      frames[{t.sheet, t.index}] = {t.left, t.top, t.right, t.bottom};
  std::ifstream tsv(root + "/portraits.tsv");
  std::string line;
  std::getline(tsv, line);
  std::vector<Mark> marks;
  while (std::getline(tsv, line)) {
    std::istringstream in(line);
    std::string f[12];
    for (auto& s : f) std::getline(in, s, '\t');
    if (f[6] == "-" || f[8] == "-" || !train::eyes::HeldOut(f[0])) continue;
    marks.push_back({f[0], std::stoi(f[1]), std::stod(f[6]), std::stod(f[7]), std::stod(f[8]),
                     std::stod(f[9])});
  }
  ELEngine* engine = nullptr;
  if (KVEL_InitialEngine(nullptr, &engine) != FD_OK) return 1;
  Tally upright, turned, leant;
  std::string loaded;
  train::GreyImage sheet;
  std::vector<uint8_t> tile(kTile * kTile), quarter(kTile * kTile), tilted;
  long done = 0;
  for (const Mark& m : marks) {
    if (limit >= 0 && done >= limit) break;
    std::array<int32_t, 4> face = {24, 24, 119, 119};
    if (argc > 3) {
      const auto it = frames.find({m.sheet, m.tile});
      if (it == frames.end()) continue;
      face = it->second;
    }
    if (m.sheet != loaded) {
      if (!train::ReadJpegGrey(root + "/portraits/" + m.sheet, &sheet)) continue;
      loaded = m.sheet;
    }
    const int ox = (m.tile % kColumns) * kTile, oy = (m.tile / kColumns) * kTile;
    if (ox + kTile > sheet.width || oy + kTile > sheet.height) continue;
    for (int y = 0; y < kTile; ++y)
      for (int x = 0; x < kTile; ++x) tile[y * kTile + x] = sheet.At(ox + x, oy + y);
    // Turned a quarter counter-clockwise: the face's top to the image's left.
    for (int y = 0; y < kTile; ++y)
      for (int x = 0; x < kTile; ++x) quarter[(kTile - 1 - x) * kTile + y] = tile[y * kTile + x];
    for (int turn = 0; turn < 2; ++turn) {
      FDOffscreen image{};
      image.format = FD_FMT_GREY;
      image.width = image.height = kTile;
      image.plane[0] = turn ? quarter.data() : tile.data();
      image.pitch[0] = kTile;
      // Turned a quarter, (x, y) goes to (y, 143 - x).
      int32_t rect[4] = {face[0], face[1], face[2], face[3]};
      if (turn)
        rect[0] = face[1], rect[1] = kTile - 1 - face[2], rect[2] = face[3],
        rect[3] = kTile - 1 - face[0];
      int32_t orientation = turn ? FACE_ORIENT_90 : FACE_ORIENT_0;
      ELFaceList faces{rect, &orientation, 1};
      ELEyeList eyes{};
      if (KVEL_EyeCenterLocation(nullptr, engine, &image, &faces, &eyes, nullptr, nullptr) != FD_OK)
        continue;
      if (!turn) {
        const ELEyeResult& r = eyes.results[0];
        const double worse = WorseEye(r, m.lx, m.ly, m.rx, m.ry);
        upright.Add(worse);
        if (std::getenv("MEASURE_LIST"))
          std::fprintf(
              stderr,
              "%s %d face %d %d %d %d eyes %d %d %d %d marks %.1f %.1f %.1f %.1f worse %.3f\n",
              m.sheet.c_str(), m.tile, rect[0], rect[1], rect[2], rect[3],
              r.first[0] + r.first[2] / 2, r.first[1] + r.first[3] / 2,
              r.second[0] + r.second[2] / 2, r.second[1] + r.second[3] / 2, m.lx, m.ly, m.rx, m.ry,
              worse);
      } else {
        // A mark (x, y) lies at (y, 144 - x) in the turned tile.
        turned.Add(WorseEye(eyes.results[0], m.ly, kTile - m.lx, m.ry, kTile - m.rx));
      }
    }
    // Leaning by 12 degrees, every other tile the other way, in the same rectangle.
    train::eyes::EyeTile leaning;
    leaning.lx = m.lx, leaning.ly = m.ly, leaning.rx = m.rx, leaning.ry = m.ry;
    train::eyes::TiltTile(tile, done % 2 ? -12.0 : 12.0, &tilted, &leaning);
    {
      FDOffscreen image{};
      image.format = FD_FMT_GREY;
      image.width = image.height = kTile;
      image.plane[0] = tilted.data();
      image.pitch[0] = kTile;
      int32_t rect[4] = {face[0], face[1], face[2], face[3]};
      int32_t orientation = FACE_ORIENT_0;
      ELFaceList faces{rect, &orientation, 1};
      ELEyeList eyes{};
      if (KVEL_EyeCenterLocation(nullptr, engine, &image, &faces, &eyes, nullptr, nullptr) == FD_OK)
        leant.Add(WorseEye(eyes.results[0], leaning.lx, leaning.ly, leaning.rx, leaning.ry));
    }
    ++done;
  }
  upright.Print("upright");
  turned.Print("quarter_turn");
  leant.Print("leaning_12");
  KVEL_UnInitialEngine(nullptr, engine);
  return 0;
}
