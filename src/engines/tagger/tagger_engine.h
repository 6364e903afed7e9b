// The tagging engine context and the helpers its operations share.
#ifndef PORTRIX_ENGINES_TAGGER_TAGGER_ENGINE_H
#define PORTRIX_ENGINES_TAGGER_TAGGER_ENGINE_H

#include <stdint.h>

#include "engines/tagger/clustering.h"
#include "engines/tagger/gabor_features.h"
#include "engines/tagger/image_view.h"
#include "engines/tagger/lbp_features.h"
#include "engines/tagger/model_tables.h"
#include "engines/tagger/projection.h"
#include "engines/tagger/sub_engines.h"
#include "engines/tagger/t2s_features.h"
#include "engines/tagger/tan_triggs.h"
#include "platform/float_model.h"
#include "portrix/face_tagger.h"
#include "portrix/types.h"

namespace portrix::tagger {

// What the grouping calls keep between calls.
struct GroupState {
  FACE_GROUP_LIST* list;      // the groups of the last complete build
  FTagClusterList* clusters;  // the clusters behind them
  float* entries;             // the distance matrix of face_count faces
  int32_t* offsets;
  int32_t built;     // 1 while a complete result is held
  int32_t next_row;  // asynchronous build: the next pair to compare
  int32_t next_column;
  int32_t pairs_left;
  int32_t face_count;    // faces of the held matrix, complete or not; 0 when none is held
  int32_t asynchronous;  // 1 when the held matrix is the asynchronous build's: it alone continues
};

ENGINE_RESULT PairScore(const FTagEngine* engine, const FTagFeature* a, const FTagFeature* b,
                        float* score);
ENGINE_RESULT ItemPairScore(const FTagEngine* engine, const FACE_ITEM* a, const FACE_ITEM* b,
                            float* score);
bool IsValidGroup(const FACE_ITEM_GROUP* group);

// Everything an extraction reuses, made once with the engine.
struct ExtractionState {
  EyeCentres eyes;  // of the last extraction
  int32_t eyes_found;
  uint8_t aligned[kFacePixels];     // A: the aligned face, later Wiener-filtered and stretched
  uint8_t equalised[kFacePixels];   // B: equalised C, for the Gabor family
  uint8_t normalised[kFacePixels];  // C: the illumination-normalised face
  uint8_t border[kBorderWidth * kBorderHeight];
  int32_t sum[(kFaceWidth + 1) * (kFaceHeight + 1)];
  int32_t sqsum[(kFaceWidth + 1) * (kFaceHeight + 1)];
  int32_t wiener_mean[kFacePixels];
  int32_t wiener_variance[kFacePixels];
  uint32_t responses[kGaborResponses];
  int32_t gabor_horizontal[kGaborHorizontalLength];
  int32_t region[kGaborRegionLength];
  int32_t magnitude[kFacePixels];
  int32_t orientation[kFacePixels];
  int32_t t2s_descriptor[kT2sDescriptorLength];
  int64_t t2s_work[kT2sRegions * 8];
  int32_t difference[kT2sDescriptorLength];
  int16_t halves[3 * kT2sDescriptorLength];
  uint8_t codes[kFacePixels];
  int32_t histogram[kLbpHistogramLength];
  int32_t blocks[4 * kLbpBlocks];
  int32_t points[2 * kGaborPoints];
  int32_t t2s_weights[kT2sWeightCount];
  GaborTables gabor;
  uint16_t atan[kAtanEntries];
  TanTriggsTables tan_triggs;
};

// Fills the rule tables of an extraction state.
void PrepareExtractionState(ExtractionState* work);

// From the aligned face in work.aligned: the Gabor responses, the gradient descriptor and the
// normalised LBP histogram (work.responses, work.t2s_descriptor, work.histogram); tan_triggs
// receives the preprocessed face (100 x 112).
ENGINE_RESULT ComputeDescriptors(MMEM_HANDLE memory, ExtractionState& work, const LBPExtractor* lbp,
                                 uint8_t* tan_triggs);

// Makes an engine over the given helper engines and tables; the exported initialisation
// passes the library's own.
ENGINE_RESULT InitialEngine(MMEM_HANDLE memory, const SubEngineOps& ops, const ModelTables& tables,
                            FTagEngine** out);

}  // namespace portrix::tagger

struct FTagEngine {
  MMEM_HANDLE memory;
  int32_t element_count;  // 4001
  portrix::tagger::GroupState groups;
  const portrix::tagger::SubEngineOps* ops;
  ELEngine* eye_locator;
  GDEngine* glasses_detector;
  GDResult glasses;
  portrix::tagger::ModelTables tables;
  portrix::tagger::LBPExtractor* lbp;
  portrix::tagger::ExtractionState* work;
  int16_t feature[KFTAG_FEATURE_ELEMENTS];
};

#endif  // PORTRIX_ENGINES_TAGGER_TAGGER_ENGINE_H
