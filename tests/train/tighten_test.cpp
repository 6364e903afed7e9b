// Raising LUT Haar thresholds on whole verification patches, on patches whose stage sums are
// made up, and the fixed split of the face-free photos.
#include <gtest/gtest.h>

#include <vector>

#include "held_out.h"
#include "tighten.h"

namespace train {
namespace {

// A patch of `windows` windows at one scale, each with the given stage sums.
PatchScan Patch(const std::vector<int32_t>& sums, int windows = 2, int scale = kVerifyScale) {
  PatchScan scan;
  for (int w = 0; w < windows; ++w) {
    scan.scale.push_back(static_cast<int8_t>(scale));
    scan.sums.insert(scan.sums.end(), sums.begin(), sums.end());
  }
  return scan;
}

TEST(PatchPasses, NeedsTheMinimumOfPassingWindowsAtOneScale) {
  const std::vector<int32_t> thresholds = {0, 0};
  EXPECT_TRUE(PatchPasses(Patch({5, 5}, 2), thresholds, 2));
  EXPECT_FALSE(PatchPasses(Patch({5, 5}, 2), thresholds, 3));
  EXPECT_FALSE(PatchPasses(Patch({5, 0}, 2), thresholds, 2))
      << "a sum equal to the threshold fails";
  // Two passing windows at different scales are not two at one scale.
  PatchScan split = Patch({5, 5}, 1, 1);
  split.scale.push_back(2);
  split.sums.insert(split.sums.end(), {5, 5});
  EXPECT_FALSE(PatchPasses(split, thresholds, 2));
  // A window failing one stage does not count, whatever its other sums.
  PatchScan mixed = Patch({5, 5}, 1);
  mixed.scale.push_back(kVerifyScale);
  mixed.sums.insert(mixed.sums.end(), {-1, 900});
  EXPECT_FALSE(PatchPasses(mixed, thresholds, 2));
}

TEST(Tighten, RaisesTheStageThatSeparatesAndKeepsTheFacesItMay) {
  // Stage 0 sees faces and false patches alike; stage 1 tells them apart, with an overlap.
  std::vector<PatchScan> faces, false_ones;
  for (int i = 0; i < 1000; ++i) faces.push_back(Patch({50 + i % 7, 300 + i}));
  for (int i = 0; i < 400; ++i) false_ones.push_back(Patch({50 + i % 7, i}));
  std::vector<int32_t> thresholds = {0, 0};
  const TightenReport r = Tighten(faces, false_ones, 2, 0.05, &thresholds);
  EXPECT_EQ(r.faces_before, 1000);
  EXPECT_EQ(r.false_before, 399);  // the false patch with sum 0 fails already
  EXPECT_GE(r.faces_after, 950);
  EXPECT_LE(r.false_after, 60);
  EXPECT_EQ(thresholds[0], 0) << "a stage that turns no false patch away stays";
  EXPECT_GT(thresholds[1], 330);
  // The report matches what the new thresholds do.
  int kept = 0, passed = 0;
  for (const auto& p : faces) kept += PatchPasses(p, thresholds, 2);
  for (const auto& p : false_ones) passed += PatchPasses(p, thresholds, 2);
  EXPECT_EQ(kept, r.faces_after);
  EXPECT_EQ(passed, r.false_after);
}

TEST(Tighten, WidensAStepThatTurnsNoFalsePatchAway) {
  // The false patches sit a few faces above the weakest face: losing one face at a time
  // turns none of them away, losing eight does.
  std::vector<PatchScan> faces, false_ones;
  for (int i = 0; i < 1000; ++i) faces.push_back(Patch({300 + i}));
  for (int i = 0; i < 50; ++i) false_ones.push_back(Patch({306}));
  std::vector<int32_t> thresholds = {0};
  const TightenReport r = Tighten(faces, false_ones, 2, 0.05, &thresholds);
  EXPECT_EQ(r.false_after, 0);
  EXPECT_GE(r.faces_after, 950);
  EXPECT_GE(thresholds[0], 306);
}

TEST(Tighten, LeavesThresholdsWhenNothingSeparates) {
  std::vector<PatchScan> faces, false_ones;
  for (int i = 0; i < 200; ++i) {
    faces.push_back(Patch({100 + i}));
    false_ones.push_back(Patch({100 + i}));
  }
  // Only faces and false patches with the same sums: every step costs as many faces as it
  // turns false patches away, but never loses more than allowed.
  std::vector<int32_t> thresholds = {0};
  const TightenReport r = Tighten(faces, false_ones, 2, 0.02, &thresholds);
  EXPECT_GE(r.faces_after, 196);
  // With no false patch at all there is nothing to pay for.
  thresholds = {0};
  const TightenReport none = Tighten(faces, {}, 2, 0.5, &thresholds);
  EXPECT_EQ(thresholds[0], 0);
  EXPECT_EQ(none.faces_after, 200);
}

TEST(HeldOutBackground, KeepsOutTheNumbersLeavingFourByFive) {
  const struct {
    const char* name;
    bool held_out;
  } cases[] = {{"bsds-004.jpg", true},    {"bsds-009.jpg", true}, {"bsds-005.jpg", false},
               {"houses-1234.jpg", true}, {"misc-0.jpg", false},  {"imagen-19.jpg", true},
               {"no-number.jpg", false},  {"a4-10.jpg", false},   {"fddb-00014", true}};
  for (const auto& c : cases) EXPECT_EQ(HeldOutBackground(c.name), c.held_out) << c.name;
}

}  // namespace
}  // namespace train
