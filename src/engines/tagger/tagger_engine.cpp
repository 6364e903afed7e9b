// The tagging engine: its creation and release, and the extraction of one face's record.
#include "engines/tagger/tagger_engine.h"

#include "engines/tagger/face_alignment.h"
#include "engines/tagger/glasses_removal.h"
#include "engines/tagger/illumination.h"
#include "engines/tagger/similarity.h"
#include "engines/tagger/tan_triggs.h"
#include "engines/tagger/work_memory.h"

namespace portrix::tagger {
namespace {

// Releases the extraction's helper engines and buffers; the first failure is returned.
ENGINE_RESULT ReleaseExtraction(FTagEngine* engine) {
  const MMEM_HANDLE memory = engine->memory;
  ENGINE_RESULT result = FD_OK;
  if (engine->eye_locator) result = engine->ops->release_eyes(memory, engine->eye_locator);
  engine->eye_locator = nullptr;
  if (engine->glasses_detector || engine->glasses.rects) {
    engine->ops->release_glasses(memory, &engine->glasses_detector, &engine->glasses);
  }
  engine->glasses_detector = nullptr;
  engine->glasses = GDResult{};
  kfReleaseLBPExtractor(memory, &engine->lbp);
  engine->lbp = nullptr;
  FreeArray(memory, engine->work);
  engine->work = nullptr;
  return result;
}

// Releases everything of the engine but its group state; the first failure is returned.
ENGINE_RESULT ReleaseEngine(FTagEngine* engine) {
  const ENGINE_RESULT result = ReleaseExtraction(engine);
  FreeArray(engine->memory, engine);
  return result;
}

// The extraction's helper engines and buffers take about 1.8 MB of the arena. An engine that
// only groups and scores never needs them, so they are made by its first extraction and the
// arena is left to the distance matrix until then. They are made in the order, and set up the
// same way, as when the engine made them at once; the work state marks the whole as made.
ENGINE_RESULT MakeExtraction(FTagEngine* engine) {
  if (engine->work) return FD_OK;
  const MMEM_HANDLE memory = engine->memory;
  ENGINE_RESULT result = engine->ops->init_eyes(memory, &engine->eye_locator);
  if (result == FD_OK) {
    result = engine->ops->init_glasses(memory, &engine->glasses, &engine->glasses_detector);
  }
  ExtractionState* work = nullptr;
  if (result == FD_OK) {
    work = AllocZeroed<ExtractionState>(memory, 1);
    if (!work) result = FD_ERR_NO_MEMORY;
  }
  if (result == FD_OK) result = kfCreateLBPExtractor(memory, &engine->lbp, 8, 3, 1, 1);
  if (result != FD_OK) {
    FreeArray(memory, work);
    ReleaseExtraction(engine);
    return result;
  }
  PrepareExtractionState(work);
  engine->work = work;
  return FD_OK;
}

GreyView FaceView(uint8_t* pixels) { return {pixels, kFaceWidth, kFaceHeight, kFaceWidth}; }

}  // namespace

ENGINE_RESULT InitialEngine(MMEM_HANDLE memory, const SubEngineOps& ops, const ModelTables& tables,
                            FTagEngine** out) {
  if (!out) return FD_ERR_INVALID_PARAM;
  if (!tables.gw_mean || !tables.gw_basis || !tables.t2s_mean || !tables.t2s_basis ||
      !tables.lbp_mean || !tables.lbp_basis) {
    return FD_ERR_MODEL;
  }
  FTagEngine* engine = AllocZeroed<FTagEngine>(memory, 1);
  if (!engine) return FD_ERR_NO_MEMORY;
  engine->memory = memory;
  engine->element_count = KFTAG_FEATURE_ELEMENTS;
  engine->ops = &ops;
  engine->tables = tables;
  CountUsedRows(&engine->tables);
  *out = engine;
  return FD_OK;
}

void PrepareExtractionState(ExtractionState* work) {
  FillLbpBlocks(work->blocks);
  FillGaborPoints(work->points);
  MakeGaborTables(&work->gabor);
  MakeT2sWeights(work->t2s_weights);
  MakeAtanTable(work->atan);
  MakeTanTriggsTables(&work->tan_triggs);
}

ENGINE_RESULT ComputeDescriptors(MMEM_HANDLE memory, ExtractionState& w, const LBPExtractor* lbp,
                                 uint8_t* tan_triggs_pixels) {
  const GreyView aligned = FaceView(w.aligned);
  const GreyView normalised = FaceView(w.normalised);
  const GreyView tan_triggs = FaceView(tan_triggs_pixels);
  ENGINE_RESULT result = IllumNormal(memory, aligned, normalised);
  if (result != FD_OK) return result;
  MeanContrNormal(normalised, normalised);
  InteEqualize(normalised, FaceView(w.equalised));
  for (int32_t i = 0; i < kFacePixels; ++i) tan_triggs.pixels[i] = w.aligned[i];
  result = PreprocessingChain(memory, tan_triggs, &w.tan_triggs);
  if (result != FD_OK) return result;
  const Int32View sum{w.sum, kFaceWidth + 1, kFaceHeight + 1, kFaceWidth + 1};
  const Int32View sqsum{w.sqsum, kFaceWidth + 1, kFaceHeight + 1, kFaceWidth + 1};
  result = WienerFilter(aligned, sum, sqsum, w.wiener_mean, w.wiener_variance, 3, 3);
  if (result == FD_OK) result = ImageAdjust(aligned, aligned, 0, 255);
  if (result != FD_OK) return result;

  const GreyView border{w.border, kBorderWidth, kBorderHeight, kBorderWidth};
  result = ExtractGaborFeatures(FaceView(w.equalised), border, w.points, kGaborPoints, w.responses,
                                kGaborResponses, w.gabor, w.gabor_horizontal);
  if (result != FD_OK) return result;
  CalcGradient(tan_triggs.pixels, w.magnitude, w.orientation, kFaceWidth, kFaceHeight, kFaceWidth,
               w.atan);
  result = ExtractT2sFeatures(w.magnitude, w.orientation, kFaceWidth, kFaceHeight, 22,
                              w.t2s_weights, w.t2s_work, w.t2s_descriptor);
  if (result != FD_OK) return result;
  result = kfGetTransformedImage8U(aligned, lbp, w.codes);
  if (result != FD_OK) return result;
  constexpr int32_t kCodeWidth = kFaceWidth - 2 * kLbpRadius;
  constexpr int32_t kCodeHeight = kFaceHeight - 2 * kLbpRadius;
  ExtractEqualLBPFeature(w.blocks, kLbpBlocks, w.codes, kCodeWidth, kCodeHeight, w.histogram,
                         kLbpLabels);
  HistNorm(w.histogram, kLbpHistogramLength, w.histogram);
  return FD_OK;
}

namespace {

// Steps 9 on of the chain: the illumination chains, the three feature families and their
// projections.
ENGINE_RESULT DescribeFace(FTagEngine& engine, uint8_t* tan_triggs) {
  ExtractionState& w = *engine.work;
  const ModelTables& t = engine.tables;
  ENGINE_RESULT result = ComputeDescriptors(engine.memory, w, engine.lbp, tan_triggs);
  if (result == FD_OK) {
    result = GaborProjection(t.gw_mean, t.gw_basis, w.responses, w.region, w.halves, engine.feature,
                             t.used_rows);
  }
  if (result == FD_OK) {
    result = T2sReduction(t.t2s_mean, t.t2s_basis, w.t2s_descriptor, w.difference, w.halves,
                          engine.feature + kT2sOffset, t.used_rows[kGaborRegions]);
  }
  if (result != FD_OK) return result;
  return LBPFeatureReduction(t.lbp_mean, t.lbp_basis, w.histogram, w.difference, w.halves,
                             engine.feature + kLbpOffset, t.used_rows[kGaborRegions + 1]);
}

// Eyes at most this far apart (squared pixels) cannot be aligned.
constexpr int64_t kMinimumEyeDistanceSquared = 400;

}  // namespace

ENGINE_RESULT ExtractFeature(FTagEngine* engine, FDOffscreen* img, FTagFaceInput* face,
                             FTagFeature* out) {
  if (out) *out = FTagFeature{nullptr, 0};
  if (!engine || !img || !face || !out) return FD_ERR_INVALID_PARAM;
  if (face->orientation == FACE_ORIENT_NONE) return FD_ERR_UNSUPPORTED;
  ENGINE_RESULT result = MakeExtraction(engine);
  if (result != FD_OK) return result;
  const MMEM_HANDLE memory = engine->memory;
  WorkBuffer<uint8_t> tan_triggs(memory, kFacePixels);
  if (!tan_triggs) return FD_ERR_NO_MEMORY;
  ExtractionState& w = *engine->work;
  w.eyes = EyeCentres{};
  w.eyes_found = 0;
  int32_t found = 0;
  EyeCentres eyes{};
  result = engine->ops->locate_eyes(memory, engine->eye_locator, img, *face, &found, &eyes);
  if (result != FD_OK) return result;
  if (!found) return FD_ERR_EYES_TOO_CLOSE;
  w.eyes_found = 1;
  w.eyes = eyes;
  const int64_t dx = int64_t{eyes.right_x} - eyes.left_x;
  const int64_t dy = int64_t{eyes.right_y} - eyes.left_y;
  if (dx * dx + dy * dy <= kMinimumEyeDistanceSquared) return FD_ERR_EYES_TOO_CLOSE;

  engine->glasses.count = 0;
  result =
      engine->ops->detect_glasses(memory, engine->glasses_detector, img, &engine->glasses, eyes);
  if (result != FD_OK) return result;
  engine->feature[KFTAG_GLASSES_ELEMENT] = static_cast<int16_t>(engine->glasses.count);
  result =
      AlignFace(*img, eyes.left_x, eyes.left_y, eyes.right_x, eyes.right_y, FaceView(w.aligned));
  if (result != FD_OK) return result;
  // A face seen with glasses has its frame replaced by skin before any description; the
  // value rises to 2 when both lower rims are confirmed.
  int32_t glasses = engine->feature[KFTAG_GLASSES_ELEMENT];
  if (glasses) {
    result = RemoveBadArea(memory, FaceView(w.aligned), &glasses, w.atan);
    if (result != FD_OK) return result;
    engine->feature[KFTAG_GLASSES_ELEMENT] = static_cast<int16_t>(glasses);
  }
  result = DescribeFace(*engine, tan_triggs.get());
  if (result != FD_OK) return result;
  *out = FTagFeature{engine->feature, KFTAG_FEATURE_BYTES};
  return FD_OK;
}

}  // namespace portrix::tagger

using namespace portrix::tagger;

extern "C" {

PORTRIX_API ENGINE_RESULT KFTAG_InitialEngine(MMEM_HANDLE memory, FTagEngine** out) {
  ModelTables tables;
  if (!CompiledModelTables(&tables) && out) return FD_ERR_MODEL;
  return InitialEngine(memory, LibrarySubEngines(), tables, out);
}

PORTRIX_API ENGINE_RESULT KFTAG_UninitialEngine(FTagEngine* engine) {
  if (!engine) return FD_ERR_INVALID_PARAM;
  // A locator that cannot be released keeps the engine whole, so that nothing it still
  // uses is freed.
  if (engine->eye_locator) {
    const ENGINE_RESULT result = engine->ops->release_eyes(engine->memory, engine->eye_locator);
    if (result != FD_OK) return result;
    engine->eye_locator = nullptr;
  }
  return ReleaseEngine(engine);
}

PORTRIX_API ENGINE_RESULT KFTAG_ExtractFaceFeature(FTagEngine* engine, FDOffscreen* img,
                                                   FTagFaceInput* face, FTagFeature* out) {
  return ExtractFeature(engine, img, face, out);
}

}  // extern "C"
