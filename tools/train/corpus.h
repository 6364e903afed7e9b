// The training corpus: grey JPEG sheets of face tiles with their tables, and face-free photos.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace train {

struct GreyImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  uint8_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Decodes a JPEG file to grey; false when it cannot be read.
bool ReadJpegGrey(const std::string& path, GreyImage* image);

enum class Pose { kFrontal, kHalf, kProfile };

struct FaceTile {
  int sheet = 0;      // index into Corpus::sheets
  int index = 0;      // tile index within the sheet
  int tile_size = 0;  // 144 (portraits) or 72 (poses)
  float room = 0;     // window sides from the window centre to the photo edge
  float yaw = 0;      // degrees, negative toward the image's left
  Pose pose = Pose::kFrontal;
  bool glasses = false;  // wears glasses (sunglasses included), where the table says so
};

struct Corpus {
  std::vector<std::string> sheet_paths;
  std::vector<int> sheet_columns;
  std::vector<FaceTile> tiles;
  std::vector<std::string> backgrounds;  // the face-free photos trained on
  std::vector<std::string> held_out;     // the face-free photos kept for measuring
};

// Reads poses.tsv and portraits.tsv and lists backgrounds/ under root, split into the
// photos trained on and those held out (held_out.h).
bool LoadCorpus(const std::string& root, Corpus* corpus);

// Cuts tile out of its (cached) sheet into a tile_size square image.
class SheetCache {
 public:
  explicit SheetCache(const Corpus& corpus);
  // Loads every sheet the tiles need; returns false when one cannot be read.
  bool LoadAll();
  void Cut(const FaceTile& tile, GreyImage* out) const;
  const GreyImage& Sheet(int i) const { return sheets_[i]; }
  int Count() const { return static_cast<int>(sheets_.size()); }

 private:
  const Corpus& corpus_;
  std::vector<GreyImage> sheets_;
};

}  // namespace train
