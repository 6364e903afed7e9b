// The coarse eye search: two overlapping bands of each face, one per eye, resampled to an
// 80 x 80 grey image (the second mirrored), the coarse cascade run over it and the largest
// detection mapped back as an eye rectangle.
#include "engines/base/base_library.h"
#include "engines/eyes/eye_engine.h"
#include "engines/eyes/eye_image.h"
#include "engines/eyes/model_tables.h"
#include "portrix/memory.h"

namespace portrix::eyes {
namespace {

// Side of the square image the cascade searches. MapBack divides by it, so hit coordinates run
// from 0 to 80 whatever the face's size.
constexpr int32_t kBandSide = 80;
constexpr int32_t kCoarseScales = 6;
constexpr int32_t kMinNeighbours = 3;
constexpr int32_t kMaxHits = 64;

struct Band {
  int32_t x, y, w, h;
};

// Maps the hit of a band's work image back into the image, undoing the band's turn.
void MapBack(const Band& band, CoarseHit hit, bool mirrored, int32_t orientation, int32_t* eye) {
  // Image pixels per work pixel in 16.16. A band 120 wide gives 98304, or 1.5, so a hit at x 20
  // with width 30 starts 30 pixels into the band and is 45 wide. Fractions are cut off.
  const int64_t sW = (int64_t(band.w) << 16) / kBandSide;
  const int64_t sH = (int64_t(band.h) << 16) / kBandSide;
  auto p = [](int32_t a, int64_t s) { return int32_t((a * s) >> 16); };
  // The mirror was applied last when the band was drawn, so it has to be undone before the turn: a
  // hit at x 10 with width 30 goes to 80 - 10 - 30 = 40.
  if (mirrored) hit.x = kBandSide - hit.x - hit.width;
  int32_t w, h;
  switch (orientation) {
    // Work columns climbed the band from its bottom edge and work rows ran along its x. The hit's
    // height therefore becomes the eye's width, and its x is measured up from the bottom.
    case FACE_ORIENT_90:
      w = p(hit.height, sW), h = p(hit.width, sH);
      eye[0] = band.x + p(hit.y, sW);
      eye[1] = band.y + band.h - h - p(hit.x, sH);
      break;
    case FACE_ORIENT_270:
      w = p(hit.height, sW), h = p(hit.width, sH);
      eye[0] = band.x + band.w - w - p(hit.y, sW);
      eye[1] = band.y + p(hit.x, sH);
      break;
    case FACE_ORIENT_180:
      w = p(hit.width, sW), h = p(hit.height, sH);
      eye[0] = band.x + band.w - w - p(hit.x, sW);
      eye[1] = band.y + band.h - h - p(hit.y, sH);
      break;
    default:
      w = p(hit.width, sW), h = p(hit.height, sH);
      eye[0] = band.x + p(hit.x, sW);
      eye[1] = band.y + p(hit.y, sH);
      break;
  }
  eye[2] = w;
  eye[3] = h;
}

}  // namespace

// All four edges are inclusive, so right may be at most width - 1, and a rectangle one column or
// row thick is refused.
bool RectangleFits(const FDOffscreen& image, int32_t left, int32_t top, int32_t right,
                   int32_t bottom) {
  return left >= 0 && left < right && right < image.width && top >= 0 && top < bottom &&
         bottom < image.height;
}

bool FaceIsValid(const FDOffscreen& image, const ELFaceList& faces, int32_t i) {
  const int32_t* r = faces.rects + 4 * i;
  const int32_t o = faces.orientations[i];
  return o >= FACE_ORIENT_0 && o <= FACE_ORIENT_330 && RectangleFits(image, r[0], r[1], r[2], r[3]);
}

ENGINE_RESULT InitCoarse(MMEM_HANDLE memory, CoarseEngine** out) {
  // An untrained table loads as no cascade: the coarse search then finds no eye.
  const ModelBytes table = CoarseEyeTable();
  CoarseCascade* cascade = LoadCoarseCascade(table.data, table.size, kCoarseScales, memory);
  // Null is accepted only for an empty table. The engine then runs with a null cascade, which
  // LocateCoarse checks before each band.
  if (table.size != 0 && !cascade) return FD_ERR_INVALID_PARAM;
  auto* results =
      static_cast<ELEyeResult*>(base::Alloc(kCoarseMaxFaces * sizeof(ELEyeResult), memory));
  auto* flags = static_cast<int32_t*>(base::Alloc(kCoarseMaxFaces * sizeof(int32_t), memory));
  auto* engine = static_cast<CoarseEngine*>(base::Alloc(sizeof(CoarseEngine), memory));
  // One failed allocation gives back everything, the cascade included, and leaves *out as it was.
  if (!results || !flags || !engine) {
    base::Free(reinterpret_cast<void**>(&engine), memory);
    base::Free(reinterpret_cast<void**>(&flags), memory);
    base::Free(reinterpret_cast<void**>(&results), memory);
    FreeCoarseCascade(&cascade, memory);
    return FD_ERR_NO_MEMORY;
  }
  MMemSet(results, 0, kCoarseMaxFaces * sizeof(ELEyeResult));
  MMemSet(flags, 0, kCoarseMaxFaces * sizeof(int32_t));
  *engine = {cascade, results, flags};
  *out = engine;
  return FD_OK;
}

// Null is accepted because KVEL_InitialEngine releases an engine whose coarse part may not have
// been built.
ENGINE_RESULT ReleaseCoarse(MMEM_HANDLE memory, CoarseEngine* engine) {
  if (!engine) return FD_OK;
  FreeCoarseCascade(&engine->cascade, memory);
  base::Free(reinterpret_cast<void**>(&engine->results), memory);
  base::Free(reinterpret_cast<void**>(&engine->flags), memory);
  base::Free(reinterpret_cast<void**>(&engine), memory);
  return FD_OK;
}

ENGINE_RESULT LocateCoarse(MMEM_HANDLE memory, CoarseEngine* engine, const FDOffscreen* image,
                           const ELFaceList* faces, ELEyeList* eyes) {
  if (!engine || !image || !faces || !eyes || image->width < 1 || image->height < 1 ||
      faces->count < 1 || faces->count > kCoarseMaxFaces || !faces->rects || !faces->orientations)
    return FD_ERR_INVALID_PARAM;
  // Every face is checked before eyes is written, so one bad face leaves the caller's list
  // unchanged.
  for (int32_t i = 0; i < faces->count; ++i) {
    if (!FaceIsValid(*image, *faces, i)) return FD_ERR_INVALID_PARAM;
  }
  eyes->count = faces->count;
  eyes->found = 0;
  // The arrays stay the engine's. The next call clears and refills them, so a caller that needs
  // the values longer has to copy them.
  eyes->results = engine->results;
  eyes->flags = engine->flags;
  MMemSet(engine->results, 0, kCoarseMaxFaces * sizeof(ELEyeResult));
  MMemSet(engine->flags, 0, kCoarseMaxFaces * sizeof(int32_t));

  for (int32_t i = 0; i < faces->count; ++i) {
    MemStorage* storage = base::CreateMemStorage(0, memory);
    if (!storage) return FD_ERR_INVALID_PARAM;
    base::ClearMemStorage(storage, memory);
    ImageHeader* work = base::CreateImage(kBandSide, kBandSide, 8, 1, memory);
    if (!work) {
      base::ReleaseMemStorage(&storage, memory);
      return FD_ERR_NO_MEMORY;
    }
    const int32_t* r = faces->rects + 4 * i;
    const int32_t o = faces->orientations[i];
    const int32_t W = r[2] - r[0], H = r[3] - r[1];
    // Each band takes three quarters of the face and is shifted by none or a quarter of it. A face
    // 240 wide gives bands of 180 at offsets 0 and 60, which share the middle 120.
    const int32_t bw = W * 18 / 24, bh = H * 18 / 24;
    const int32_t l = r[0], t = r[1];
    Band bands[2];
    bool searched = true;
    // bands[0] is the left band of the face once it is turned upright, and both bands hold its
    // upper three quarters. At 90 degrees upright left is the image's bottom, so bands[0] is the
    // lower one.
    switch (o) {
      case FACE_ORIENT_0:
        bands[0] = {l, t, bw, bh}, bands[1] = {l + W / 4, t, bw, bh};
        break;
      case FACE_ORIENT_90:
        bands[0] = {l, t + H / 4, bw, bh}, bands[1] = {l, t, bw, bh};
        break;
      case FACE_ORIENT_270:
        bands[0] = {l + W / 4, t, bw, bh}, bands[1] = {l + W / 4, t + H / 4, bw, bh};
        break;
      case FACE_ORIENT_180:
        bands[0] = {l + W / 4, t + H / 4, bw, bh}, bands[1] = {l, t + H / 4, bw, bh};
        break;
      // The remaining orientations pass FaceIsValid but are not searched: the face keeps code 0
      // and flag 0, and the call still succeeds.
      default:
        searched = false;
        break;
    }
    ELEyeResult& result = engine->results[i];
    result.code = 0;
    ENGINE_RESULT status = FD_OK;
    for (int e = 0; e < 2 && searched && engine->cascade && status == FD_OK; ++e) {
      const Band& band = bands[e];
      // A face whose edges differ by 1 gives 1 * 18 / 24 = 0, a band without area.
      if (band.w < 1 || band.h < 1) continue;
      // e doubles as the mirror flag, so the one cascade sees both eyes facing the same way.
      // LocateUpright has already checked the format.
      CropGrey(*image, work, band.x, band.y, band.w, band.h, e, o);
      engine->cascade->stageCount = engine->cascade->tableStages;
      CoarseHit hits[kMaxHits];
      int32_t count = 0;
      status = DetectCoarse(work, engine->cascade, storage, memory, kMinNeighbours, hits, kMaxHits,
                            &count);
      if (status == FD_OK && count > 0) {
        int32_t best = 0;
        for (int32_t h = 1; h < count; ++h) {
          // Areas are compared in 64 bits, and on a tie the earlier hit stays.
          if (int64_t(hits[h].width) * hits[h].height >
              int64_t(hits[best].width) * hits[best].height)
            best = h;
        }
        MapBack(band, hits[best], e == 1, o, e == 0 ? result.first : result.second);
        ++result.code;
      }
      base::ClearMemStorage(storage, memory);
    }
    base::ReleaseImage(&work, memory);
    base::ReleaseMemStorage(&storage, memory);
    if (status != FD_OK) return status;
    // Code counts the eyes found. With just one, its rectangle and code 1 remain in the results,
    // but the face does not count as found.
    if (result.code > 1) {
      engine->flags[i] = 1;
      ++eyes->found;
    }
  }
  return FD_OK;
}

}  // namespace portrix::eyes
