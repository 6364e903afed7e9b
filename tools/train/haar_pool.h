// Rectangle features for the LUT Haar cascades, in the table's eleven shapes, evaluated at each
// of the verification's five window scales with the library's rounding of scaled boxes.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "boosting.h"

namespace train {

constexpr int kScales = 5;
// Scale index k: factor 1.2^(4 - k) in 10-bit fixed point, window side and inner pixel count.
constexpr int kScale1024[kScales] = {2123, 1769, 1474, 1228, 1024};
constexpr int kScaleSide[kScales] = {41, 35, 29, 24, 20};
constexpr int kScaleArea[kScales] = {1369, 961, 676, 484, 324};
// The inner region of the window (the corners of the variance): columns and rows [begin, end).
constexpr int kInnerBegin[kScales] = {2, 2, 1, 1, 1};
constexpr int kInnerEnd[kScales] = {39, 33, 27, 23, 19};
constexpr int kVerifyScale = 2;  // the window that shows the face at the patch's framing

struct Rect {
  uint8_t x = 0, y = 0, w = 0, h = 0;
};

struct ScaledBox {
  int16_t x, y, w, h;
  int16_t weight;
};

struct HaarFeature {
  uint8_t type = 0;
  Rect rect[3];
  uint8_t boxes = 0;          // boxes per scale
  ScaledBox box[kScales][4];  // the value is the weighted sum of box sums
};

// Fills the scaled boxes from type and rectangles; false when the shape breaks its relations.
bool Prepare(HaarFeature* f);
// The mirrored feature as the mirror table stores it; `negated` when its value changes sign.
HaarFeature Mirrored(const HaarFeature& f, bool* negated);

// Windows stored as integral images over the window and a one-pixel margin.
class HaarSamples {
 public:
  using Feature = HaarFeature;
  void Clear();
  // pixels: (side + 2)^2 with row step side + 2, the window starting at (1, 1).
  void Add(const uint8_t* pixels, int scale, int label);
  void Append(const HaarSamples& other, int index);
  int Size() const { return static_cast<int>(labels_.size()); }
  int Label(int i) const { return labels_[i]; }
  int32_t InvSD(int i) const { return inv_[i]; }
  int Scale(int i) const { return scale_[i]; }
  int32_t Value(const HaarFeature& f, int i) const {
    const int s = scale_[i];
    const int pitch = kScaleSide[s] + 3;
    const int32_t* j = integral_.data() + start_[i];
    uint32_t v = 0;
    for (int b = 0; b < f.boxes; ++b) {
      const ScaledBox& x = f.box[s][b];
      const int32_t* p = j + (x.y + 1) * pitch + x.x + 1;
      const uint32_t sum =
          static_cast<uint32_t>(p[0] - p[x.w] - p[x.h * pitch] + p[x.h * pitch + x.w]);
      v += sum * static_cast<uint32_t>(x.weight);
    }
    return static_cast<int32_t>(v);
  }

 private:
  std::vector<int32_t> integral_;
  std::vector<size_t> start_;
  std::vector<int32_t> inv_;
  std::vector<int8_t> scale_;
  std::vector<int8_t> labels_;
};

std::vector<HaarFeature> DrawHaar(std::mt19937& rng, int count);

// A neighbour: the same shape moved or resized by a pixel.
bool MutateHaar(std::mt19937& rng, const HaarFeature& f, HaarFeature* out);

using HaarStage = Stage<HaarFeature>;

// Integral image of a patch with a one-pixel margin; pixels (width + 2) x (height + 2).
struct PatchIntegral {
  int pitch = 0;
  std::vector<int32_t> sum;
  std::vector<uint64_t> squares;
  void Build(const uint8_t* pixels, int width, int height);  // width, height with margin
};

// Runs a LUT cascade on the window of scale `scale` whose top-left pixel is (x, y) of the
// patch (margin excluded). Result 1 on pass, else -k; confidence as the library's.
int RunHaar(const std::vector<HaarStage>& stages, const PatchIntegral& patch, int x, int y,
            int scale, int* confidence, int32_t* inv_out = nullptr);

// Window positions the verification scans at scale index k: first, last (exclusive) and step
// in 10-bit fixed point.
void VerifyRange(int scale, int* first, int* end, int* step);

// Every stage's sum of that window, none skipped; false when the window is flat (the
// cascade does not run on it).
bool HaarStageSums(const std::vector<HaarStage>& stages, const PatchIntegral& patch, int x, int y,
                   int scale, int32_t* sums);

}  // namespace train
