// The eye locator's cascades, window searches and eye-region crop under their exported names,
// over the locator's own code. A cascade handle is the locator's cascade record.
#include <cstdint>
#include <initializer_list>

#include "engines/base/base_library.h"
#include "engines/eyes/eye_engine.h"
#include "engines/eyes/eye_image.h"
#include "engines/eyes/model_tables.h"

using namespace portrix;
using namespace portrix::eyes;

namespace {

// The compiled-in table of `tables` that starts at `table`, or an empty one. The tables carry
// no length of their own, so only these can be read safely.
ModelBytes CompiledIn(const uint8_t* table, std::initializer_list<ModelBytes> tables) {
  for (const ModelBytes& t : tables) {
    if (table && t.data == table && t.size != 0) return t;
  }
  return {nullptr, 0};
}

FineCascade* Fine(HidScaledHaarCascade* cascade) { return reinterpret_cast<FineCascade*>(cascade); }
CoarseCascade* Coarse(ELLUTHidCascade* cascade) {
  return reinterpret_cast<CoarseCascade*>(cascade);
}

// 1.1^j rounded to six decimals, and floor(2^24 1.1^j), for j = 0..15.
constexpr double kScale11[16] = {1.0,      1.1,      1.21,     1.331,    1.4641,   1.61051,
                                 1.771561, 1.948717, 2.143589, 2.357948, 2.593742, 2.853117,
                                 3.138428, 3.452271, 3.797498, 4.177248};
constexpr int32_t Q24Power11(int j) {
  // Exact in 64 bits: 2^24 11^j / 10^j = 2^(24 - j) 11^j / 5^j, below 2^62 for j <= 15.
  uint64_t num = uint64_t(1) << (24 - j), den = 1;
  for (int i = 0; i < j; ++i) num *= 11, den *= 5;
  return int32_t(num / den);
}
static_assert(Q24Power11(4) == 24563521 && Q24Power11(9) == 39559797 && Q24Power11(15) == 70082594);

struct Rect {
  int32_t x, y, w, h;
};

// Every passing window of every scale, smallest scale first, ungrouped, into a sequence of
// Rect in storage; null when out of memory.
Seq* AllHits(ImageHeader* eyeImage, ImageHeader* sum, ImageHeader* squareSum, FineCascade* cascade,
             MemStorage* storage, MMEM_HANDLE memory, ELCallback callback, void* userData) {
  Seq* out = base::CreateSeq(0, sizeof(Seq), sizeof(Rect), storage, memory);
  MemStorage* child = out ? base::CreateChildMemStorage(storage, memory) : nullptr;
  Seq* hits = child ? base::CreateSeq(0, sizeof(Seq), sizeof(Rect), child, memory) : nullptr;
  if (!hits) {
    base::ReleaseMemStorage(&child, memory);
    return nullptr;
  }
  bool ok = Integral(eyeImage, sum, squareSum);
  BindFineCascade(cascade, reinterpret_cast<const int32_t*>(sum->data), sum->step / 4,
                  reinterpret_cast<const uint32_t*>(squareSum->data), squareSum->step / 4);
  const int32_t iw = eyeImage->width, ih = eyeImage->height;
  bool stopped = false;
  for (int32_t k = 1; ok && !stopped && k <= cascade->scaleCount; ++k) {
    const double s = kScale11[k + 3];
    const int32_t ww = int32_t(cascade->windowWidth * s + 0.5);
    const int32_t wh = int32_t(cascade->windowHeight * s + 0.5);
    const int32_t nx = int32_t(((iw - ww) * 1024.0 - 512 * s) / (1024 * s));
    const int32_t ny = int32_t(((ih - wh) * 1024.0 - 512 * s) / (1024 * s));
    PrepareFineScale(cascade, s, Q24Power11(k + 3));
    for (int32_t r = 0; ok && r < ny; ++r) {
      const int32_t y = int32_t(r * s + 0.5);
      if (y + cascade->reachY > ih) break;
      for (int32_t c = 0; ok && c < nx; ++c) {
        const int32_t x = int32_t(c * s + 0.5);
        if (x + cascade->reachX > iw) break;
        int64_t margin = 0;
        const Rect hit{x, y, ww, wh};
        if (RunFineCascade(cascade, x, y, &margin) == -1) ok = base::SeqPush(hits, &hit, memory);
      }
    }
    if (callback && callback(0, userData) == 1) stopped = true;
  }
  for (int32_t i = 0; ok && !stopped && i < hits->total; ++i)
    ok = base::SeqPush(out, base::GetSeqElem(hits, i, nullptr), memory);
  base::ReleaseMemStorage(&child, memory);
  if (stopped) base::ClearSeq(out);
  return ok ? out : nullptr;
}

// An 8-bit eye image with signed 32-bit integrals of one more row and column, as the
// cascade reads them.
bool SearchArguments(const ImageHeader* eyeImage, const ImageHeader* sum,
                     const ImageHeader* squareSum, const HidScaledHaarCascade* cascade,
                     const MemStorage* storage) {
  auto integral = [eyeImage](const ImageHeader* i) {
    return i && i->data && i->depth == kSigned32 && i->channels == 1 &&
           i->width == eyeImage->width + 1 && i->height == eyeImage->height + 1 &&
           i->step >= 4 * i->width;
  };
  return eyeImage && eyeImage->data && eyeImage->depth == 8 && eyeImage->channels == 1 &&
         eyeImage->width >= 1 && eyeImage->height >= 1 && integral(sum) && integral(squareSum) &&
         cascade && storage;
}

// The coarse search over an 8-bit image into a sequence of ELHaarHit in storage; null when
// out of memory. Windows step by at least two pixels, so no scale has more than a quarter of
// the image's positions.
Seq* CoarseHits(ImageHeader* image, CoarseCascade* cascade, MemStorage* storage, MMEM_HANDLE memory,
                int32_t minNeighbours) {
  const uint64_t capacity = uint64_t(cascade->scaleCount) * (uint64_t(image->width) / 2 + 1) *
                            (uint64_t(image->height) / 2 + 1);
  if (capacity * sizeof(CoarseHit) > (uint64_t(1) << 30)) return nullptr;
  auto* hits = static_cast<CoarseHit*>(base::Alloc(uint32_t(capacity * sizeof(CoarseHit)), memory));
  Seq* out = hits ? base::CreateSeq(0, sizeof(Seq), sizeof(ELHaarHit), storage, memory) : nullptr;
  int32_t count = 0;
  bool ok = out && DetectCoarse(image, cascade, storage, memory, minNeighbours, hits,
                                int32_t(capacity), &count) == FD_OK;
  for (int32_t i = 0; ok && i < count; ++i) {
    const CoarseHit& h = hits[i];
    const ELHaarHit r{h.x, h.y, h.width, h.height, {0, 0}, h.neighbours, h.confidence};
    ok = base::SeqPush(out, &r, memory);
  }
  base::Free(reinterpret_cast<void**>(&hits), memory);
  return ok ? out : nullptr;
}

}  // namespace

extern "C" {

PORTRIX_API HidScaledHaarCascade* EL16_3000_8_RELEASE_FR_kfLoadHidScaledHaarCascade_SAVEMEM(
    const uint8_t* table, int32_t scales, MMEM_HANDLE memory) {
  const ModelBytes t = CompiledIn(table, {OpenEyeTable(), ClosedEyeTable()});
  return reinterpret_cast<HidScaledHaarCascade*>(LoadFineCascade(t.data, t.size, scales, memory));
}

PORTRIX_API Seq* EL16_3000_8_RELEASE_FR_kfEyeFeatureDetection_SaveMem(
    ImageHeader* eyeImage, ImageHeader* sum, ImageHeader* squareSum, HidScaledHaarCascade* cascade,
    MemStorage* storage, MMEM_HANDLE memory, int32_t minNeighbours, ELCallback callback,
    void* userData) {
  if (!SearchArguments(eyeImage, sum, squareSum, cascade, storage)) return nullptr;
  Seq* out = base::CreateSeq(0, sizeof(Seq), sizeof(EyeBox), storage, memory);
  if (!out) return nullptr;
  // With no minimum every passing window is a result.
  if (minNeighbours == 0) {
    return CollectWindows(sum, squareSum, eyeImage, Fine(cascade), memory, callback, userData,
                          out) == FD_OK
               ? out
               : nullptr;
  }
  bool found = false;
  EyeBox eye{};
  if (SearchWindows(storage, sum, squareSum, eyeImage, Fine(cascade), memory, minNeighbours,
                    callback, userData, &found, &eye) != FD_OK)
    return nullptr;
  if (found && !base::SeqPush(out, &eye, memory)) return nullptr;
  return out;
}

PORTRIX_API Seq* kfEyeFeatureDetection_Coarse_SaveMem(
    ImageHeader* eyeImage, ImageHeader* sum, ImageHeader* squareSum, HidScaledHaarCascade* cascade,
    MemStorage* storage, MMEM_HANDLE memory, int32_t, ELCallback callback, void* userData) {
  if (!SearchArguments(eyeImage, sum, squareSum, cascade, storage)) return nullptr;
  return AllHits(eyeImage, sum, squareSum, Fine(cascade), storage, memory, callback, userData);
}

PORTRIX_API ENGINE_RESULT EL16_3000_8_RELEASE_FR_kfCvtSizeColor(ImageHeader* destination, int32_t x,
                                                                int32_t y, int32_t w, int32_t h,
                                                                FDOffscreen* source, int32_t mirror,
                                                                int32_t orientation) {
  if (!destination || !destination->data || destination->depth != 8 || destination->channels != 1 ||
      destination->step < destination->width || !source || !source->plane[0] ||
      source->pitch[0] < 1)
    return FD_ERR_INVALID_PARAM;
  // The region lies in the source: the crop samples up to its right column and bottom row.
  if (x < 0 || y < 0 || w < 1 || h < 1 || int64_t{x} + w > source->width ||
      int64_t{y} + h > source->height)
    return FD_ERR_INVALID_PARAM;
  return CropRegion(*source, destination, x, y, w, h, mirror, orientation);
}

PORTRIX_API ELLUTHidCascade* EL14_ecl_LoadLUTHidCascade(MMEM_HANDLE memory, const uint8_t* table,
                                                        int32_t scales, int32_t) {
  const ModelBytes t = CompiledIn(table, {CoarseEyeTable()});
  return reinterpret_cast<ELLUTHidCascade*>(LoadCoarseCascade(t.data, t.size, scales, memory));
}

PORTRIX_API Seq* EL14_ecl_HaarDetectObjects(ImageHeader* image, ELLUTHidCascade* cascade,
                                            MemStorage* storage, MMEM_HANDLE memory,
                                            int32_t minNeighbours) {
  if (!image || !image->data || image->depth != 8 || image->channels != 1 || image->width < 1 ||
      image->height < 1 || image->step < image->width || !cascade || !storage)
    return nullptr;
  return CoarseHits(image, Coarse(cascade), storage, memory, minNeighbours);
}

}  // extern "C"
