// Training material of the eye cascades: the portrait tiles with their marked eyes, framed by
// the rectangles the library's detector reports on them, cut into the bands and eye regions
// the locator searches by the locator's own cropper.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace train::eyes {

struct EyeTile {
  std::string sheet;
  int index = 0;
  double lx = 0, ly = 0, rx = 0, ry = 0;         // eye centres in tile pixels (continuous)
  bool closed = false;                           // eye state marked closed
  int glasses = -1;                              // 1 yes, 0 no, -1 not known
  int left = 0, top = 0, right = 0, bottom = 0;  // the detector's rectangle (inclusive)
};

// Tiles whose sheet number is a multiple of ten are kept out of training: measure_eyes
// measures on them.
bool HeldOut(const std::string& sheet);

// The marked, detector-framed upright tiles of the training sheets (or, with held_out, of
// the measuring sheets).
std::vector<EyeTile> LoadEyeTiles(const std::string& faces_root, const std::string& frames_tsv,
                                  bool held_out);

// Grey tiles of 144 x 144 pixels, cut from their sheets on demand (one sheet kept).
class TileReader {
 public:
  explicit TileReader(std::string faces_root) : root_(std::move(faces_root)) {}
  bool Read(const EyeTile& tile, std::vector<uint8_t>* pixels);

 private:
  std::string root_, loaded_;
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> sheet_;
};

constexpr int kTileSide = 144;

// Turns a tile by `degrees` (positive: clockwise on screen) about the midpoint of its
// marked eyes, bilinearly, the tile's edge repeated beyond it, and the marks with it: the
// photos' heads lean, the tiles' eyes are level.
void TiltTile(const std::vector<uint8_t>& tile, double degrees, std::vector<uint8_t>* out,
              EyeTile* marks);

// A face rectangle jittered as the detector's vary: shifted by up to `shift` and resized by
// up to `scale` (both relative to its width), clamped to the tile.
void JitterRect(const EyeTile& tile, float shift, float scale, std::mt19937& rng, int* rect);

}  // namespace train::eyes
