// Detection engine lifecycle: the context, the face list, one arena of working buffers sized
// once, and the fourteen cascades built from the model tables.
#include "engines/detect/engine.h"

#include "engines/base/table_sqrt.h"
#include "portrix/memory.h"

namespace portrix::detect {

namespace {

constexpr int32_t kMaxFaceCount = 1 << 16;
constexpr int32_t kScaleCount = 5;

int32_t RowStep(int32_t width) { return (width + 3) & ~3; }

// Bytes of an 8-bit image record with its pixels, as the arena hands it out.
uint32_t ImageBytes(int32_t width, int32_t height) {
  return 28u + static_cast<uint32_t>(RowStep(width) * height) + 4u;
}

struct Layout {
  int32_t work, mask, levelSide, candCapacity;
  uint32_t arena;
};

Layout LayoutFor(int32_t scale) {
  Layout l;
  l.work = 20 * scale;
  l.mask = (l.work + 1) / 2;
  // Small levels are searched 1.2 times larger than the working image and padded.
  l.levelSide = (l.work > kMinLevelSide ? l.work : kMinLevelSide) + 8;
  const int32_t v = ((l.work - 21) >> 1) * ((l.work - 21) >> 1);
  l.candCapacity = v > 32768 ? v : 32768;
  l.arena = ImageBytes(l.mask, l.mask) + ImageBytes(kPatchSide, kPatchSide) +
            4u * 8u * static_cast<uint32_t>(l.candCapacity) +
            4u * (ImageBytes(l.levelSide, l.levelSide)) + 4u * 32u + ImageBytes(l.work, l.work) +
            4u * kPatchGuarded * kPatchGuarded + 4u * (kPatchSide + 1) * (kPatchSide + 1) +
            static_cast<uint32_t>(kIntegralPitch * (l.levelSide + 3)) * 6u + 256u;
  return l;
}

void* Take(FDEngine* e, uint32_t bytes) { return fpkf_kfAllocMem(bytes, e->memManager); }

ImageHeader* TakeImage(FDEngine* e, int32_t width, int32_t height) {
  return fpkf_kfCreateImage(width, height, 8, 1, e->memManager);
}

void FreeBlock(void* block, MMEM_HANDLE memory) { fpkf_kfFree(&block, memory); }

// Releases whatever exists of an engine, also a partly built one.
void Release(MMEM_HANDLE memory, FDEngine* e, FDFaceList* faces, FDEngineHandle* handle) {
  if (e) {
    if (e->callStorage) fpkf_kfReleaseMemStorage(&e->callStorage, memory);
    for (SparseCascade* c : e->sparse) FreeBlock(c, memory);
    for (LutCascade* c : e->lut) FreeBlock(c, memory);
    fpkf_kfDestroyMemManager(&e->memManager);
    FreeBlock(e->out.rects, memory);
    FreeBlock(e->out.orients, memory);
    FreeBlock(e, memory);
  }
  FreeBlock(faces, memory);
  FreeBlock(handle, memory);
}

template <typename Cascade>
Cascade* LoadCascade(MMEM_HANDLE memory, const ModelTable& t, const Cascade* partner,
                     uint32_t (*bytes)(const uint8_t*, uint32_t, const Cascade*, int32_t),
                     Cascade* (*build)(void*, uint32_t, const uint8_t*, uint32_t, const Cascade*,
                                       int32_t)) {
  const uint32_t need = bytes(t.data, t.bytes, partner, kScaleCount);
  if (need == 0) return nullptr;
  void* block = fpkf_kfAlloc(need, memory);
  if (!block) return nullptr;
  Cascade* c = build(block, need, t.data, t.bytes, partner, kScaleCount);
  if (!c) FreeBlock(block, memory);
  return c;
}

}  // namespace

ModelSet CompiledModels() {
  ModelSet set;
  for (int32_t p = 0; p < kPoses; ++p) {
    set.lut[p] = LutTable(p);
    set.sparse[p] = SparseTable(p);
  }
  return set;
}

ENGINE_RESULT CreateEngine(MMEM_HANDLE memory, FDEngineHandle** out, int32_t orientPriority,
                           int32_t scale, int32_t maxFaces, const ModelSet& models) {
  if (!out || maxFaces < 1 || maxFaces > kMaxFaceCount) return FD_ERR_INVALID_PARAM;
  if (scale < 2) scale = 2;
  if (scale > kMaxScale) return FD_ERR_INVALID_PARAM;
  const Layout layout = LayoutFor(scale);
  const int32_t slots = maxFaces + kSpareSlots;

  auto* e = static_cast<FDEngine*>(fpkf_kfAlloc(sizeof(FDEngine), memory));
  if (!e) return FD_ERR_NO_MEMORY;
  *e = FDEngine{};
  const uint32_t listBytes =
      sizeof(FDFaceList) + static_cast<uint32_t>(slots) * (sizeof(FDRect) + 12u);
  auto* faces = static_cast<FDFaceList*>(fpkf_kfAlloc(listBytes, memory));
  auto* handle = static_cast<FDEngineHandle*>(fpkf_kfAlloc(sizeof(FDEngineHandle), memory));
  e->out.rects =
      static_cast<FDRect*>(fpkf_kfAlloc(static_cast<uint32_t>(slots) * sizeof(FDRect), memory));
  e->out.orients =
      static_cast<FACE_ORIENT*>(fpkf_kfAlloc(static_cast<uint32_t>(slots) * 4u, memory));
  e->memManager = fpkf_kfCreateMemManager(static_cast<MInt32>(layout.arena), memory);
  if (!faces || !handle || !e->out.rects || !e->out.orients || !e->memManager) {
    Release(memory, e, faces, handle);
    return FD_ERR_NO_MEMORY;
  }
  faces->rects = reinterpret_cast<FDRect*>(faces + 1);
  faces->active = reinterpret_cast<int32_t*>(faces->rects + slots);
  faces->held = faces->active + slots;
  faces->codes = faces->held + slots;
  faces->count = 0;
  for (int32_t i = 0; i < slots; ++i) {
    faces->active[i] = faces->held[i] = faces->codes[i] = 0;
    faces->rects[i] = {0, 0, 0, 0};
  }
  e->maxFaces = maxFaces;
  e->scale = scale;
  e->out.count = 0;

  e->maskImage = TakeImage(e, layout.mask, layout.mask);
  e->patch = TakeImage(e, kPatchSide, kPatchSide);
  auto* cand =
      static_cast<PositionEntry*>(Take(e, 4u * 8u * static_cast<uint32_t>(layout.candCapacity)));
  // The four level images one after another: a point offset spans them. A level is at most
  // the working side, so the spare rows below it cover the 16 bytes that the cascades read
  // past a window's pixel.
  const uint32_t levelBytes = static_cast<uint32_t>(RowStep(layout.levelSide) * layout.levelSide);
  auto* levels = static_cast<MUInt8*>(Take(e, 4u * levelBytes));
  for (int32_t k = 0; levels && k < 4; ++k)
    e->levelImages[k] = fpkf_kfCreateImageHeader(layout.levelSide, layout.levelSide, 8, 1,
                                                 levels + k * levelBytes, e->memManager);
  e->workImage = TakeImage(e, layout.work, layout.work);
  auto* guarded = static_cast<uint32_t*>(Take(e, 4u * kPatchGuarded * kPatchGuarded));
  e->patchSq = static_cast<uint32_t*>(Take(e, 4u * (kPatchSide + 1) * (kPatchSide + 1)));
  e->sqSum = static_cast<uint32_t*>(Take(e, 4u * kIntegralPitch * (layout.levelSide + 3)));
  e->sum16 = static_cast<uint16_t*>(Take(e, 2u * kIntegralPitch * (layout.levelSide + 3)));
  bool carved = e->maskImage && e->patch && cand && e->workImage && guarded && e->patchSq &&
                e->sqSum && e->sum16;
  for (ImageHeader* level : e->levelImages) carved = carved && level;
  if (!carved) {
    Release(memory, e, faces, handle);
    return FD_ERR_NO_MEMORY;
  }
  e->candCapacity = layout.candCapacity;
  for (int32_t k = 0; k < kRotations; ++k) e->candBuf[k] = cand + k * layout.candCapacity;
  e->patchSum = guarded + kPatchGuarded + 1;
  e->levelSide = layout.levelSide;

  for (int32_t p = 0; p < kPoses; ++p) {
    const ModelTable& t = models.lut[p];
    e->lut[p] = LoadCascade<LutCascade>(memory, t, t.partner >= 0 ? e->lut[t.partner] : nullptr,
                                        LutCascadeBytes, BuildLutCascade);
    const ModelTable& s = models.sparse[p];
    e->sparse[p] =
        LoadCascade<SparseCascade>(memory, s, s.partner >= 0 ? e->sparse[s.partner] : nullptr,
                                   SparseCascadeBytes, BuildSparseCascade);
    if (!e->lut[p] || !e->sparse[p]) {
      Release(memory, e, faces, handle);
      return FD_ERR_MODEL;
    }
  }
  for (LutCascade* c : e->lut) {
    SetUpLutOffsets(c, kPatchGuarded);
    BindLutImages(c, e->patchSum, e->patchSq, kPatchSide + 1, false);
  }
  const ImageHeader* level0 = e->levelImages[0];
  SparseLevelLayout layoutOfLevels{static_cast<int32_t>(e->levelImages[1]->data - level0->data),
                                   {}};
  for (int32_t k = 0; k < 4; ++k) layoutOfLevels.rowStep[k] = e->levelImages[k]->step;
  for (SparseCascade* c : e->sparse) SetUpSparseOffsets(c, layoutOfLevels);

  e->format = FD_FMT_I420;
  e->orientPriority = orientPriority >= 2 && orientPriority <= 9 ? orientPriority : 2;
  e->inWidth = e->inHeight = layout.work;
  e->workWidth = e->workHeight = layout.work;
  e->zoom = e->levelFactor = 1.0f;
  e->maxOut = maxFaces;
  e->callStorage = nullptr;
  *handle = {e, faces, &e->out};
  *out = handle;
  return FD_OK;
}

}  // namespace portrix::detect

using namespace portrix::detect;

extern "C" {

// The shared table, under its exported name.
#define PORTRIX_ROOT1(i) portrix::kSquareRootTable[i],
#define PORTRIX_ROOT4(i) \
  PORTRIX_ROOT1(i) PORTRIX_ROOT1(i + 1) PORTRIX_ROOT1(i + 2) PORTRIX_ROOT1(i + 3)
#define PORTRIX_ROOT16(i) \
  PORTRIX_ROOT4(i) PORTRIX_ROOT4(i + 4) PORTRIX_ROOT4(i + 8) PORTRIX_ROOT4(i + 12)
#define PORTRIX_ROOT64(i) \
  PORTRIX_ROOT16(i) PORTRIX_ROOT16(i + 16) PORTRIX_ROOT16(i + 32) PORTRIX_ROOT16(i + 48)
const int32_t kfSquareRootTable[portrix::kSquareRootEntries] = {
    PORTRIX_ROOT64(0) PORTRIX_ROOT64(64) PORTRIX_ROOT64(128) PORTRIX_ROOT64(192) PORTRIX_ROOT16(256)
        PORTRIX_ROOT16(272) PORTRIX_ROOT4(288)};
#undef PORTRIX_ROOT64
#undef PORTRIX_ROOT16
#undef PORTRIX_ROOT4
#undef PORTRIX_ROOT1

ENGINE_RESULT KFD_InitialFaceEngine(MMEM_HANDLE memory, FDEngineHandle** out,
                                    int32_t orientPriority, int32_t scale, int32_t maxFaces) {
  return CreateEngine(memory, out, orientPriority, scale, maxFaces, CompiledModels());
}

ENGINE_RESULT KFD_UninitialFaceEngine(MMEM_HANDLE memory, FDEngineHandle* engine) {
  if (!engine) return FD_OK;
  Release(memory, static_cast<FDEngine*>(engine->engine), static_cast<FDFaceList*>(engine->faces),
          engine);
  return FD_OK;
}

ENGINE_RESULT KFD_SetFaceOutPriority(FDEngineHandle* engine, int32_t order) {
  if (!engine || !engine->engine) return FD_ERR_INVALID_PARAM;
  static_cast<FDEngine*>(engine->engine)->outOrder = static_cast<uint32_t>(order) <= 2 ? order : 0;
  return FD_OK;
}

const FDVersion* Kelvor_Face_Detection_GetVersion(void) {
  static constexpr FDVersion kVersion = {3,
                                         1,
                                         12000,
                                         7,
                                         "Kelvor_FaceDetection_3.1.12000.7",
                                         "02/22/2014",
                                         "Face detection engine of the Portrix library."};
  return &kVersion;
}

}  // extern "C"
