// The exported projection tables are the engine's own: the same bytes at the same address,
// in the layout the header declares.
#include <gtest/gtest.h>

#include "engines/tagger/gabor_features.h"
#include "engines/tagger/lbp_features.h"
#include "engines/tagger/model_tables.h"
#include "engines/tagger/similarity.h"
#include "engines/tagger/t2s_features.h"
#include "portrix/recognition_tables.h"

namespace {

using namespace portrix::tagger;

TEST(RecognitionTables, ExportedNamesAreTheEnginesTables) {
  ModelTables tables;
  ASSERT_TRUE(CompiledModelTables(&tables)) << "the trained tables are not compiled in";
  EXPECT_EQ(tables.gw_mean, &gw_mean[0][0]);
  EXPECT_EQ(tables.gw_basis, &gw_basis[0][0][0]);
  EXPECT_EQ(tables.t2s_mean, MeanImg_T2S213);
  EXPECT_EQ(tables.t2s_basis, &basis_T2S213[0][0]);
  EXPECT_EQ(tables.lbp_mean, MeanImg_LBP83);
  EXPECT_EQ(tables.lbp_basis, &basis_LBP83[0][0]);
  // The declared layouts are the ones the engine reads the tables with.
  EXPECT_EQ(sizeof gw_mean, sizeof(int32_t) * kGaborRegions * kGaborRegionLength);
  EXPECT_EQ(sizeof gw_basis, sizeof(int16_t) * kGaborRegions * kGaborRows * kGaborRegionLength);
  EXPECT_EQ(sizeof MeanImg_T2S213, sizeof(int32_t) * kT2sDescriptorLength);
  EXPECT_EQ(sizeof basis_T2S213, sizeof(int16_t) * kProjectedLength * kT2sDescriptorLength);
  EXPECT_EQ(sizeof MeanImg_LBP83, sizeof(int32_t) * kLbpHistogramLength);
  EXPECT_EQ(sizeof basis_LBP83, sizeof(int16_t) * kProjectedLength * kLbpHistogramLength);
}

}  // namespace
