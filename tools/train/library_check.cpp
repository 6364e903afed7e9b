// Checks the trainer against the library: loads a table with the library's own reader, scores
// the same windows with the library's evaluator and with the trainer's, and counts where the
// two disagree. Built only when the library's cascade sources are in the tree.
#include "library_check.h"

#include <cstdio>
#include <random>
#include <vector>

#ifdef TRAIN_LIBRARY_CHECK
#include "engines/base/integral_image.h"
#include "engines/base/sparse_cascade.h"
#include "engines/detect/lut_haar_cascade.h"
#endif

#include "mining.h"
#include "table_io.h"

namespace train {

#ifdef TRAIN_LIBRARY_CHECK
namespace {

// Windows to compare: face-free images and faces, at random places and sizes.
template <class Visit>
void VisitPatches(const Corpus& corpus, const SheetCache& sheets, int count, Visit visit) {
  // The fixed seed makes repeated runs of one build compare the same windows, so counts can be set
  // side by side after a change.
  std::mt19937 rng(17);
  const auto sources = NegativeSources(corpus);
  std::uniform_real_distribution<float> unit(0, 1);
  for (int n = 0; n < count; ++n) {
    GreyImage work;
    if (n % 2 == 0) {
      // A source that fails to load is skipped, not replaced, so fewer than `count` patches may be
      // visited.
      if (!LoadNegative(corpus, sheets, sources[rng() % sources.size()], &work)) continue;
    } else {
      sheets.Cut(corpus.tiles[rng() % corpus.tiles.size()], &work);
    }
    uint8_t patch[52 * 52];
    // For faces the zoom is two thirds of the tile's width over 29, the window side at
    // kVerifyScale: a tile 174 wide gives 116 / 29 = 4. Face-free images get a random zoom from 1
    // to 4.
    const float zoom = n % 2 == 0 ? 1.0f + 3 * unit(rng) : work.width * (2.0f / 3) / 29.0f;
    CutPatch(work, work.width * (n % 2 ? 0.5f : unit(rng)),
             work.height * (n % 2 ? 0.5f : unit(rng)), zoom, patch);
    visit(patch);
  }
}

// Runs three scorings on each window: the library on the table, the trainer's SparseRunner on the
// same stages, and the library's mirror cascade on the flipped window. All three must agree
// exactly in result and score, and the two normalisers of the unflipped window must match as well.
int CheckSparse(const std::vector<uint8_t>& table, const Corpus& corpus, const SheetCache& sheets) {
  std::vector<SparseStage> stages;
  if (!ParseSparseTable(table, &stages)) return 1;
  const uint32_t size = static_cast<uint32_t>(table.size());
  const uint32_t bytes = portrix::SparseCascadeBytes(table.data(), size, nullptr, 5);
  if (bytes == 0) {
    std::printf("the library refuses the table\n");
    return 1;
  }
  // Elements of 64 bits give the cascade 8-byte alignment, and the extra one covers the remainder
  // of the division. The cascade lives inside this block, so the block must outlast it.
  std::vector<uint64_t> block(bytes / 8 + 1);
  portrix::SparseCascade* cascade =
      portrix::BuildSparseCascade(block.data(), bytes, table.data(), size, nullptr, 5);
  portrix::SetUpSparseOffsets(cascade, {kWindow * kWindow, {kWindow, kWindow, kWindow, kWindow}});
  // The mirror table is made from the trainer's parsed stages, not from the file's bytes, so this
  // tests SparseMirrorTable too. It is read together with the main cascade, which therefore has to
  // be built first.
  const std::vector<uint8_t> mirror_table = SparseMirrorTable(stages);
  const uint32_t mirror_bytes = portrix::SparseCascadeBytes(
      mirror_table.data(), static_cast<uint32_t>(mirror_table.size()), cascade, 5);
  std::vector<uint64_t> mirror_block(mirror_bytes / 8 + 1);
  portrix::SparseCascade* mirror =
      mirror_bytes
          ? portrix::BuildSparseCascade(mirror_block.data(), mirror_bytes, mirror_table.data(),
                                        static_cast<uint32_t>(mirror_table.size()), cascade, 5)
          : nullptr;
  if (!mirror) {
    std::printf("the library refuses the mirror table\n");
    return 1;
  }
  portrix::SetUpSparseOffsets(mirror, {kWindow * kWindow, {kWindow, kWindow, kWindow, kWindow}});
  SparseRunner runner;
  // The strides are the same as those given to the library's offsets above, as both sides score
  // one window stored by itself.
  runner.Build(stages, kWindow, kWindow * kWindow);
  long windows = 0, inv_differ = 0, result_differ = 0, score_differ = 0, mirror_differ = 0,
       passed = 0;
  VisitPatches(corpus, sheets, 4000, [&](const uint8_t* patch) {
    for (int y = 0; y + kWindow <= 52; y += 3)
      for (int x = 0; x + kWindow <= 52; x += 3) {
        GreyImage window, flipped;
        window.width = window.height = flipped.width = flipped.height = kWindow;
        window.pixels.resize(kWindow * kWindow);
        flipped.pixels.resize(kWindow * kWindow);
        for (int r = 0; r < kWindow; ++r)
          for (int c = 0; c < kWindow; ++c) {
            window.pixels[r * kWindow + c] = patch[(y + r) * 52 + x + c];
            // Column c goes to kWindow - 1 - c, so the first column becomes the last while the
            // rows stay in place.
            flipped.pixels[r * kWindow + kWindow - 1 - c] = patch[(y + r) * 52 + x + c];
          }
        uint8_t levels[4 * kWindow * kWindow], flipped_levels[4 * kWindow * kWindow];
        const int32_t inv =
            portrix::MakeSparseWindow(window.pixels.data(), kWindow, kWindow, levels);
        const int32_t flipped_inv =
            portrix::MakeSparseWindow(flipped.pixels.data(), kWindow, kWindow, flipped_levels);
        SparseLevel level;
        level.Build(window, 1.0f);
        const int32_t mine_inv = level.InvSD(0, 0);
        ++windows;
        inv_differ += inv != mine_inv;
        // Flat windows still count in `windows` and in the normaliser comparison, but no cascade
        // is run on them.
        if (inv == 0) continue;
        // Every fourth window starts at stage 3, so that entering the cascade part of the way
        // through is compared as well.
        const int first = static_cast<int>(windows % 4 == 0 ? 3 : 0);
        // All scores start at the same value, so a score that no runner writes does not count as a
        // difference.
        int32_t score = 0, mine_score = 0, mirror_score = 0;
        const int32_t result = portrix::RunSparseCascade(*cascade, levels, inv, 0, first, &score);
        const int mine = runner.Run(level.planes.data(), mine_inv, first,
                                    static_cast<int>(stages.size()), &mine_score);
        const int32_t mirrored = portrix::RunSparseCascade(*mirror, flipped_levels, flipped_inv, 0,
                                                           first, &mirror_score);
        passed += result > 0;
        // The results are compared as numbers, so a rejection has to carry the same code on both
        // sides, not merely the same verdict.
        result_differ += result != mine;
        score_differ += score != mine_score;
        // The mirror is held against the library's own unflipped run, which keeps its errors apart
        // from those of the trainer's evaluator.
        mirror_differ += mirrored != result || mirror_score != score;
      }
  });
  std::printf(
      "sparse: %ld windows (%ld pass), normaliser differs %ld, result differs %ld, score differs "
      "%ld, "
      "mirror differs %ld\n",
      windows, passed, inv_differ, result_differ, score_differ, mirror_differ);
  return inv_differ || result_differ || score_differ || mirror_differ ? 1 : 0;
}

// Compares the library with RunHaar at all five scales over each patch. The library reads the
// inner 50 by 50 pixels and its own guard ring, while the trainer's integral covers the full 52 by
// 52 patch.
int CheckHaar(const std::vector<uint8_t>& table, const Corpus& corpus, const SheetCache& sheets) {
  std::vector<HaarStage> stages;
  if (!ParseHaarTable(table, &stages)) return 1;
  const uint32_t size = static_cast<uint32_t>(table.size());
  const uint32_t bytes = portrix::LutCascadeBytes(table.data(), size, nullptr, kScales);
  if (bytes == 0) {
    std::printf("the library refuses the table\n");
    return 1;
  }
  std::vector<uint64_t> block(bytes / 8 + 1);
  portrix::LutCascade* cascade =
      portrix::BuildLutCascade(block.data(), bytes, table.data(), size, nullptr, kScales);
  const std::vector<uint8_t> mirror_table = HaarMirrorTable(stages);
  const uint32_t mirror_bytes = portrix::LutCascadeBytes(
      mirror_table.data(), static_cast<uint32_t>(mirror_table.size()), cascade, kScales);
  std::vector<uint64_t> mirror_block(mirror_bytes / 8 + 1);
  portrix::LutCascade* mirror =
      mirror_bytes
          ? portrix::BuildLutCascade(mirror_block.data(), mirror_bytes, mirror_table.data(),
                                     static_cast<uint32_t>(mirror_table.size()), cascade, kScales)
          : nullptr;
  if (!cascade || !mirror) {
    std::printf("the library refuses the %s\n", cascade ? "mirror table" : "table");
    return 1;
  }
  // A 50-pixel row needs 51 integral entries, and the guard ring adds one at either end. The
  // offsets are set up for this pitch, so it must agree with the 53 * 53 buffers below.
  const int pitch = 50 + 3;
  portrix::SetUpLutOffsets(cascade, pitch);
  portrix::SetUpLutOffsets(mirror, pitch);
  long windows = 0, result_differ = 0, score_differ = 0, mirror_differ = 0, passed = 0;
  long scale_passed[kScales] = {}, scale_mirror[kScales] = {};
  std::vector<uint32_t> guarded(53 * 53), flipped_guarded(53 * 53);
  std::vector<int32_t> sums(51 * 51), flipped_sums(51 * 51);
  std::vector<uint32_t> squares(51 * 51), flipped_squares(51 * 51);
  VisitPatches(corpus, sheets, 3000, [&](const uint8_t* patch) {
    uint8_t flipped[52 * 52];
    // The margin columns are swapped along with the rest, so the inner 50 columns of `flipped` are
    // the exact mirror of those in `patch`.
    for (int r = 0; r < 52; ++r)
      for (int c = 0; c < 52; ++c) flipped[r * 52 + 51 - c] = patch[r * 52 + c];
    // 53 is one row of 52 plus one pixel, which leads past the margin to patch pixel (1, 1); the
    // row step stays 52.
    const uint8_t* inner = patch + 53;
    const uint8_t* flipped_inner = flipped + 53;
    uint32_t* origin = portrix::GuardedPatchIntegral(inner, 52, 50, 50, guarded.data());
    uint32_t* flipped_origin =
        portrix::GuardedPatchIntegral(flipped_inner, 52, 50, 50, flipped_guarded.data());
    portrix::SmallIntegral(inner, 52, 50, 50, sums.data(), 51, squares.data(), 51);
    portrix::SmallIntegral(flipped_inner, 52, 50, 50, flipped_sums.data(), 51,
                           flipped_squares.data(), 51);
    // The cascades keep the bound images and the current scale between calls, so both must be
    // bound again for each patch and rescaled for each k.
    portrix::BindLutImages(cascade, origin, squares.data(), 51, false);
    portrix::BindLutImages(mirror, flipped_origin, flipped_squares.data(), 51, false);
    PatchIntegral integral;
    integral.Build(patch, 52, 52);
    // Starts at 1.2^4 = 2.0736 and shrinks by 1.2 per step, ending near 1. This follows
    // kScale1024, whose first entry is 2123, or 2.0736 * 1024 rounded down.
    double factor = 1;
    for (int i = 0; i < kScales - 1; ++i) factor *= 1.2;
    for (int k = 0; k < kScales; ++k, factor *= 0.8333333333333334) {
      portrix::SetLutScale(cascade, factor);
      portrix::SetLutScale(mirror, factor);
      // Side 41 leaves positions 1, 3, 5 and 7 on each axis, or 16 windows; side 20 leaves 15 on
      // each axis, or 225.
      const int side = kScaleSide[k];
      // Away from the patch edge, where the library reads its guard ring and the trainer the
      // margin pixels.
      for (int y = 1; y + side + 1 <= 50; y += 2)
        for (int x = 1; x + side + 1 <= 50; x += 2) {
          int32_t score = -1, mine_score = -1, mirror_score = -1;
          const int32_t result = portrix::RunLutCascade(*cascade, x, y, 1, k, &score);
          const int mine = RunHaar(stages, integral, x, y, k, &mine_score);
          // A window covering columns x to x + side - 1 lands at 50 - side - x after the flip: x =
          // 1 with side 41 covers 1 to 41 and moves to 8 to 48.
          const int32_t mirrored =
              portrix::RunLutCascade(*mirror, 50 - side - x, y, 1, k, &mirror_score);
          ++windows;
          passed += result > 0;
          // Two passes agree if both are positive, while rejections must name the same stage.
          // Scores are compared only on a pass, because RunHaar writes none when a stage rejects.
          result_differ += (result > 0) != (mine > 0) || (result <= 0 && result != mine);
          score_differ += result > 0 && score != mine_score;
          // Only the verdict is compared here, because scaled positions are rounded from the left
          // edge and a mirrored box can land a pixel off. A type 5 box at x = 1, two wide, covers
          // pixels 1 to 3 of 29 at scale 2; its mirror at x = 17 covers 24 to 26, not 25 to 27.
          mirror_differ += (mirrored > 0) != (result > 0);
          scale_passed[k] += result > 0;
          scale_mirror[k] += (mirrored > 0) != (result > 0);
        }
    }
  });
  std::printf(
      "lut haar: %ld windows (%ld pass), result differs %ld, score differs %ld, mirror differs "
      "%ld\n",
      windows, passed, result_differ, score_differ, mirror_differ);
  for (int k = 0; k < kScales; ++k)
    std::printf("  scale %d: %ld pass, mirror differs %ld\n", k, scale_passed[k], scale_mirror[k]);
  // Mirror differences are printed but do not fail the check, unlike in CheckSparse.
  return result_differ || score_differ ? 1 : 0;
}

}  // namespace

int CheckAgainstLibrary(const std::string& kind, const std::string& path, const Corpus& corpus,
                        const SheetCache& sheets) {
  std::vector<uint8_t> table;
  if (!ReadFile(path, &table)) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  // Any kind other than "sparse" is read as a Haar table.
  return kind == "sparse" ? CheckSparse(table, corpus, sheets) : CheckHaar(table, corpus, sheets);
}

#else

// Returns failure, so that a build which cannot compare is never taken for one that found
// agreement.
int CheckAgainstLibrary(const std::string&, const std::string&, const Corpus&, const SheetCache&) {
  std::fprintf(stderr, "this trainer was built without the library's cascade sources\n");
  return 1;
}

#endif

}  // namespace train
