// Eye placement without a classifier: in the band of the face where the eyes lie, the
// places where a dark horizontal stripe lies between brighter rows, split into a left and a
// right cluster whose weighted centres become the eyes.
#include <cstdlib>

#include "engines/base/base_library.h"
#include "engines/eyes/eye_engine.h"
#include "engines/eyes/eye_image.h"
#include "portrix/memory.h"

namespace portrix::eyes {
namespace {

// Finds two eye squares inside a face rectangle from brightness alone. The exported entry point
// checks its arguments, then a band of the face is cropped to a 100 x 45 image, summed into an
// integral image, turned into a stripe response and clustered into two centres. Those centres are
// scaled back, rotated into image coordinates and written as result 0 of the caller's list. The
// working buffers last for one call only.
constexpr int32_t kBandWidth = 100;
constexpr int32_t kBandHeight = 45;
// The clustering stops when the centres repeat; a cycle between two states ends here.
constexpr int32_t kMaxRounds = 100;

struct Centre {
  int32_t x, y;
  bool operator==(const Centre&) const = default;
};

// Two-centre clustering of the response image, by city-block distance; a tie goes to the
// second centre, and an empty group's centre goes to (0, 0).
void Cluster(const ImageHeader& response, Centre* c1, Centre* c2) {
  *c1 = {response.width / 4, response.height / 2};
  *c2 = {3 * response.width / 4, response.height / 2};
  // For a 100 x 45 response the seeds are (25, 22) and (75, 22), so the first round sends columns
  // 0 to 49 to the first group and the rest to the second.
  for (int32_t round = 0; round < kMaxRounds; ++round) {
    int64_t sx[2] = {0, 0}, sy[2] = {0, 0}, sp[2] = {0, 0};
    for (int32_t y = 0; y < response.height; ++y) {
      const uint8_t* row = response.data + intptr_t(y) * response.step;
      for (int32_t x = 0; x < response.width; ++x) {
        const int32_t p = row[x];
        const int g =
            (std::abs(x - c1->x) + std::abs(y - c1->y) < std::abs(x - c2->x) + std::abs(y - c2->y))
                ? 0
                : 1;
        sx[g] += int64_t(p) * x;
        sy[g] += int64_t(p) * y;
        sp[g] += p;
      }
    }
    // Each coordinate is a mean weighted by response: weights 200 at x = 20 and 100 at x = 26 give
    // 6600 / 300 = 22. The divisor 1 is used when a group has no weight.
    const Centre n1{int32_t(sx[0] / (sp[0] ? sp[0] : 1)), int32_t(sy[0] / (sp[0] ? sp[0] : 1))};
    const Centre n2{int32_t(sx[1] / (sp[1] ? sp[1] : 1)), int32_t(sy[1] / (sp[1] ? sp[1] : 1))};
    const bool same = n1 == *c1 && n2 == *c2;
    *c1 = n1;
    *c2 = n2;
    if (same) break;
  }
}

// Response of a dark stripe: (upper pair of rows + lower pair) - 2 x middle pair over four
// columns, scaled so that the strongest is just below 255.
void StripeResponse(const ImageHeader& band, const int32_t* sum, int32_t sumPitch, int32_t* raw,
                    ImageHeader* response) {
  const int32_t w = band.width, h = band.height;
  auto box = [&](int32_t x0, int32_t y0, int32_t x1,
                 int32_t y1) {  // columns x0..x1-1, rows y0..y1-1
    return sum[y0 * sumPitch + x0] - sum[y0 * sumPitch + x1] - sum[y1 * sumPitch + x0] +
           sum[y1 * sumPitch + x1];
  };
  int32_t largest = 0;
  for (int32_t i = 0; i < w * h; ++i) raw[i] = 0;
  if (h > 6) {
    // Rows y - 4 to y + 1 are read around the middle pair y - 2 and y - 1; these limits keep all
    // six inside the band.
    for (int32_t y = 4; y < h - 3; ++y) {
      for (int32_t x = 2; x < w - 2; ++x) {
        const int32_t big = box(x - 2, y - 4, x + 2, y + 2);
        const int32_t mid = box(x - 2, y - 2, x + 2, y);
        // The big box already holds the middle pair once, so subtracting it three times leaves the
        // factor -2. Outer rows at 100 and middle rows at 40 give 1920 - 3 x 320 = 960.
        const int32_t v = big - 3 * mid;
        if (v > 0) {
          raw[(y - 1) * w + x] = v;
          if (v > largest) largest = v;
        }
      }
    }
  }
  // The added 1 prevents a division by zero when no stripe was found; a largest value of 960 maps
  // to 960 x 255 / 961 = 254.
  const int64_t divisor = int64_t(largest) + 1;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = response->data + intptr_t(y) * response->step;
    for (int32_t x = 0; x < w; ++x) {
      const int64_t v = int64_t(raw[y * w + x]) * 255 / divisor;
      row[x] = uint8_t(v > 255 ? 255 : v);
    }
  }
}

int32_t ClampCorner(int32_t c, int32_t half, int32_t limit) {
  if (c - half < 0) return 0;
  if (c + half < limit) return c - half;
  return limit - 1 - half;
}

}  // namespace

ENGINE_RESULT PlaceFallback(const FDOffscreen& image, int32_t left, int32_t top, int32_t right,
                            int32_t bottom, int32_t orientation, ELEyeList* eyes,
                            MMEM_HANDLE memory) {
  const int32_t wd = right - left, hd = bottom - top;
  int32_t bx, by, bw, bh;
  // The band turns with the face, so 90 and 270 swap the shares of width and height. A 100 x 100
  // face at (0, 0) gives an 80 x 36 band at (10, 16) upright and a 36 x 80 band at (16, 10) for
  // 90.
  switch (orientation) {
    case FACE_ORIENT_90:
      bx = left + 4 * wd / 25, by = top + hd / 10, bw = 9 * wd / 25, bh = 4 * hd / 5;
      break;
    case FACE_ORIENT_270:
      bx = left + 12 * wd / 25, by = top + hd / 10, bw = 9 * wd / 25, bh = 4 * hd / 5;
      break;
    case FACE_ORIENT_180:
      bx = left + wd / 10, by = top + 12 * hd / 25, bw = 4 * wd / 5, bh = 9 * hd / 25;
      break;
    default:
      bx = left + wd / 10, by = top + 4 * hd / 25, bw = 4 * wd / 5, bh = 9 * hd / 25;
      break;
  }

  ImageHeader* band = base::CreateImage(kBandWidth, kBandHeight, 8, 1, memory);
  ImageHeader* response = base::CreateImage(kBandWidth, kBandHeight, 8, 1, memory);
  ImageHeader* sum = base::CreateImage(kBandWidth + 1, kBandHeight + 1, kSigned32, 1, memory);
  auto* raw = static_cast<int32_t*>(base::Alloc(kBandWidth * kBandHeight * 4, memory));
  ENGINE_RESULT result = FD_ERR_NO_MEMORY;
  if (band && response && sum && raw) {
    // Any pixel the crop leaves unwritten then counts as 0 in the sums.
    MMemSet(band->data, 0, MUInt32(band->step * band->height));
    CropRegion(image, band, bx, by, bw, bh, 0, orientation);
    Integral(band, sum, nullptr);
    StripeResponse(*band, reinterpret_cast<int32_t*>(sum->data), sum->step / 4, raw, response);
    Centre c1, c2;
    Cluster(*response, &c1, &c2);

    // Q16 factor from band to image pixels, taken from the longer side and used for both axes. A
    // side of 80 gives 52428, and since the shift truncates, column 25 maps back to 19, not 20.
    const int64_t f = (int64_t(bw > bh ? bw : bh) << 16) / kBandWidth;
    auto back = [f](int32_t c) { return int32_t((c * f) >> 16); };
    const int32_t sx1 = back(c1.x), sy1 = back(c1.y), sx2 = back(c2.x), sy2 = back(c2.y);
    const int32_t hs = wd >> 4;
    ELEyeResult& r = eyes->results[0];
    int32_t e1x, e1y, e2x, e2y;
    switch (orientation) {
      case FACE_ORIENT_0:
        e1x = bx + sx1, e1y = by + sy1, e2x = bx + sx2, e2y = by + sy2;
        break;
      case FACE_ORIENT_90:
        e1x = bx + sy1, e1y = by + bh - sx1, e2x = bx + sy2, e2y = by + bh - sx2;
        break;
      case FACE_ORIENT_270:
        e1x = bx + bw - sy1, e1y = by + sx1, e2x = bx + bw - sy2, e2y = by + sx2;
        break;
      // Half a turn reverses left and right, so the two centres are exchanged to keep the first
      // eye on the image's left.
      case FACE_ORIENT_180:
        e1x = bx + bw - sx2, e1y = by + bh - sy2, e2x = bx + bw - sx1, e2y = by + bh - sy1;
        break;
      default:
        e1x = r.first[0], e1y = r.first[1], e2x = r.second[0], e2y = r.second[1];
        break;
    }
    r.first[0] = ClampCorner(e1x, hs, image.width);
    r.first[1] = ClampCorner(e1y, hs, image.height);
    r.second[0] = ClampCorner(e2x, hs, image.width);
    r.second[1] = ClampCorner(e2y, hs, image.height);
    // The squares have a side of about an eighth of the face width: 100 gives hs = 6 and a side of
    // 12.
    r.first[2] = r.first[3] = r.second[2] = r.second[3] = 2 * hs;
    r.code = 2;
    eyes->flags[0] = 1;
    eyes->count = 1;
    eyes->found = 1;
    result = FD_OK;
  }
  base::Free(reinterpret_cast<void**>(&raw), memory);
  base::ReleaseImage(&sum, memory);
  base::ReleaseImage(&response, memory);
  base::ReleaseImage(&band, memory);
  return result;
}

}  // namespace portrix::eyes

extern "C" PORTRIX_API ENGINE_RESULT ECL_GetReasonableEyeRect_Fine(
    FDOffscreen* image, int32_t left, int32_t top, int32_t right, int32_t bottom,
    int32_t orientation, ELEyeList* eyes, MMEM_HANDLE memory) {
  // The placement code dereferences all of these without further tests, and it writes element 0 of
  // both results and flags.
  if (!image || !eyes || !eyes->results || !eyes->flags || !image->plane[0] ||
      image->pitch[0] < 1 || !portrix::eyes::RectangleFits(*image, left, top, right, bottom)) {
    return FD_ERR_INVALID_PARAM;
  }
  return portrix::eyes::PlaceFallback(*image, left, top, right, bottom, orientation, eyes, memory);
}
