/*
 * Checks the table-driven Haar cascade against slow reference computations. Random or hand-made
 * weak classifiers are serialised into a table, the table is sized and built into a cascade,
 * offsets are set for the stride of an integral image, and feature values are then read through
 * that integral. Those values are compared with plain pixel sums, with the same window in turned
 * and mirrored images, and with fixed offset words. The last tests cover refused tables and a full
 * run through two stages. Offsets depend on the stride, so they have to be set before a window is
 * evaluated.
 */
#include "engines/detect/lut_haar_cascade.h"

#include "engines/base/integral_image.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "table_builder.h"
#include "turned_image.h"

namespace portrix {
namespace {

using testing::BuildHaarTable;
using testing::HaarRect;
using testing::HaarStage;
using testing::HaarWeak;
using testing::TableBytes;

// Scale index 4 is the unscaled 20-pixel window and index 0 the largest, 20 x 2.0736, about 41
// pixels. From the origin (6, 9) used below that window ends at (47, 50), inside the 64-pixel
// image.
constexpr int kScales = 5;
constexpr int kSide = 64;  // test image side

using Image = testing::SquareImage;
using testing::Mirror;
using testing::Turn;

Image Random(uint32_t seed) { return testing::RandomImage(kSide, seed); }

std::pair<int, int> TurnedOrigin(int x, int y, int s, int variant) {
  return testing::TurnedOrigin(x, y, s, kSide, variant);
}

// Adds the pixels one by one, without an integral image, so an error in the integral or in the
// corner offsets cannot cancel out in the reference.
int32_t BoxSum(const Image& image, int x, int y, int w, int h) {
  int32_t s = 0;
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) s += image.at(i, j);
  return s;
}

// The feature value by its definition, at scale 1 for the window at (ox, oy).
int32_t DirectValue(const HaarWeak& w, const Image& im, int ox, int oy) {
  const auto box = [&](const HaarRect& r) { return BoxSum(im, ox + r.x, oy + r.y, r.w, r.h); };
  const HaarRect& a = w.rects[0];
  const HaarRect& b = w.rects[1];
  switch (w.type) {
    case 0:
      // The table holds the whole box and its first half; the second half is derived by stepping
      // one half-width right. For a whole of x 13, width 2 and a half of width 1, this is column
      // 13 minus column 14.
      return box(b) - box({static_cast<uint8_t>(a.x + b.w), a.y, b.w, a.h});
    case 1:
      return box(b) - box({a.x, static_cast<uint8_t>(a.y + b.h), a.w, b.h});
    case 2:
    case 3:
    case 7:
    case 8:
      // The weight 3 balances the areas: the whole box has three times the pixels of the part, so
      // a uniform region gives 0.
      return 3 * box(b) - box(a);
    case 4: {
      const HaarRect& c = w.rects[2];
      // The two stored quadrants lie on one diagonal. The other two combine the column of one with
      // the row of the other.
      return box(b) + box(c) - box({c.x, b.y, b.w, b.h}) - box({b.x, c.y, b.w, b.h});
    }
    case 5:
    case 6:
      return box(b) - box(a);
    default:
      return 4 * box(b) - box(a);
  }
}

// A random weak classifier of the type whose rectangles lie in columns and rows 2..17, so
// that its boxes stay inside the window at every scale.
HaarWeak RandomWeak(int type, std::mt19937& rng) {
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const auto u8 = [](int v) { return static_cast<uint8_t>(v); };
  // Draws again until the geometry passes the checks at the bottom; the switch may also restart
  // the loop.
  for (;;) {
    HaarWeak w{type, {}, -(1 << 20), 4000, {}};
    const int u = pick(1, 4), v = pick(1, 4);
    const int x = pick(2, 17), y = pick(2, 17);
    HaarRect* r = w.rects;
    switch (type) {
      case 0:
        r[0] = {u8(x), u8(y), u8(2 * u), u8(v)}, r[1] = {u8(x), u8(y), u8(u), u8(v)};
        break;
      case 1:
        r[0] = {u8(x), u8(y), u8(u), u8(2 * v)}, r[1] = {u8(x), u8(y), u8(u), u8(v)};
        break;
      case 2:
        r[0] = {u8(x), u8(y), u8(3 * u), u8(v)}, r[1] = {u8(x + u), u8(y), u8(u), u8(v)};
        break;
      case 3:
        r[0] = {u8(x), u8(y), u8(u), u8(3 * v)}, r[1] = {u8(x), u8(y + v), u8(u), u8(v)};
        break;
      case 4:
        r[0] = {u8(x), u8(y), u8(2 * u), u8(2 * v)}, r[1] = {u8(x), u8(y), u8(u), u8(v)};
        r[2] = {u8(x + u), u8(y + v), u8(u), u8(v)};
        break;
      // Two equal-sized boxes in one of five layouts: shifted sideways, shifted vertically, offset
      // by half a height, or touching at a corner to the lower right or lower left.
      case 5: {
        r[0] = {u8(x), u8(y), u8(u), u8(v)};
        const int kind = pick(0, 4);
        const int dx = kind == 0 ? pick(-6, 6) : 0;
        const int dy = kind == 1 ? pick(-6, 6) : 0;
        if (kind <= 1) r[1] = {u8(x + dx), u8(y + dy), u8(u), u8(v)};
        if (kind == 2) r[1] = {u8(x + pick(-5, 5)), u8(y + v / 2), u8(u), u8(v)};
        if (kind == 3) r[1] = {u8(x + u), u8(y + v), u8(u), u8(v)};
        if (kind == 4) r[1] = {u8(x - u), u8(y + v), u8(u), u8(v)};
        break;
      }
      case 6:
        // The second box has the sides of the first swapped, so equal sides would merely repeat
        // the corner layouts of type 5. The continue restarts the enclosing loop, not the switch.
        if (u == v) continue;
        r[0] = {u8(x), u8(y), u8(u), u8(v)};
        r[1] = pick(0, 1) ? HaarRect{u8(x + u), u8(y + v), u8(v), u8(u)}
                          : HaarRect{u8(x - v), u8(y + v), u8(v), u8(u)};
        break;
      case 7:
      case 9: {
        const int parts = type == 7 ? 3 : 4;
        r[0] = {u8(x), u8(y), u8(parts * u), u8(v)};
        // The part sits at either end of the strip, whereas type 2 uses the middle third.
        r[1] = {u8(pick(0, 1) ? x : x + (parts - 1) * u), u8(y), u8(u), u8(v)};
        break;
      }
      default: {
        const int parts = type == 8 ? 3 : 4;
        r[0] = {u8(x), u8(y), u8(u), u8(parts * v)};
        r[1] = {u8(x), u8(pick(0, 1) ? y : y + (parts - 1) * v), u8(u), u8(v)};
        break;
      }
    }
    bool inside = true;
    // Only type 4 fills the third rectangle. Checking it for other types would reject every draw,
    // because its zero x is below 2.
    for (int i = 0; i < (type == 4 ? 3 : 2); ++i) {
      const HaarRect& q = r[i];
      // A negative coordinate has wrapped in the byte cast, for example 2 - 6 becomes 252, and the
      // limit of 200 catches it. The end 18 is exclusive, which leaves columns and rows 2..17.
      if (q.x < 2 || q.y < 2 || q.x > 200 || q.y > 200 || q.x + q.w > 18 || q.y + q.h > 18)
        inside = false;
    }
    // Coinciding boxes would give 0 on every image and test nothing.
    if (type == 5 && r[1].x == r[0].x && r[1].y == r[0].y) inside = false;
    if (inside) return w;
  }
}

// Keeps the table and the memory handed to the builder alive for as long as the cascade is used.
struct Built {
  TableBytes table;
  std::vector<uint64_t> block;
  LutCascade* cascade = nullptr;
};

bool Build(Built& b, const LutCascade* partner = nullptr, int scales = kScales) {
  // The size query also validates: 0 bytes means the table or partner was refused. Otherwise the
  // block is rounded up to whole 64-bit words, so 17 bytes take three.
  const uint32_t bytes =
      LutCascadeBytes(b.table.data(), static_cast<uint32_t>(b.table.size()), partner, scales);
  if (bytes == 0) return false;
  b.block.assign(bytes / 8 + 1, 0);
  b.cascade = BuildLutCascade(b.block.data(), bytes, b.table.data(),
                              static_cast<uint32_t>(b.table.size()), partner, scales);
  return b.cascade != nullptr;
}

// Feature values of the cascade's one stage at (x, y) of the image's guarded integral.
std::vector<int32_t> Values(LutCascade* cascade, const Image& image, int variant, int scale, int x,
                            int y) {
  // The guarded integral is 67 entries wide for 64 pixels. The same stride must go into the
  // offsets and into the window address below, or the corners land on wrong rows.
  std::vector<uint32_t> guarded((kSide + 3) * (kSide + 3));
  uint32_t* origin = GuardedPatchIntegral(image.p.data(), kSide, kSide, kSide, guarded.data());
  SetUpLutOffsets(cascade, kSide + 3);
  std::vector<int32_t> out(cascade->stages[0].weakCount);
  LutFeatureValues(*cascade, 0, variant, scale, origin + y * (kSide + 3) + x, out.data());
  return out;
}

TEST(LutHaarCascade, EveryTypeScaleAndRotationAgreesWithTheTurnedWindow) {
  std::mt19937 rng(7);
  const Image upright = Random(11);
  for (int type = 0; type < 11; ++type) {
    HaarStage stage{-100, {}};
    for (int n = 0; n < 12; ++n) stage.weak.push_back(RandomWeak(type, rng));
    Built b;
    b.table = BuildHaarTable({stage});
    ASSERT_TRUE(Build(b)) << "type " << type;
    // Only the unscaled window is compared with the direct definition; the larger scales are
    // checked between rotations.
    const std::vector<int32_t> plain = Values(b.cascade, upright, 0, kScales - 1, 9, 13);
    for (size_t i = 0; i < stage.weak.size(); ++i)
      EXPECT_EQ(plain[i], DirectValue(stage.weak[i], upright, 9, 13))
          << "type " << type << " weak " << i;
    for (int scale = 0; scale < kScales; ++scale) {
      // The window side is rounded to the nearest pixel: 41, 35, 29, 24 and 20. The turned origin
      // depends on it, so a side off by one would shift the window.
      const int side = static_cast<int>(20 * (scale == 0   ? 2.0736
                                              : scale == 1 ? 1.728
                                              : scale == 2 ? 1.44
                                              : scale == 3 ? 1.2
                                                           : 1.0) +
                                        0.5);
      const std::vector<int32_t> reference = Values(b.cascade, upright, 0, scale, 6, 9);
      for (int variant = 1; variant < 4; ++variant) {
        const auto [tx, ty] = TurnedOrigin(6, 9, side, variant);
        // Equality is exact, so any rounding of scaled rectangles has to turn together with the
        // window.
        EXPECT_EQ(Values(b.cascade, Turn(upright, variant), variant, scale, tx, ty), reference)
            << "type " << type << " scale " << scale << " variant " << variant;
      }
    }
  }
}

// For types 0 and 4 the stored first part stays at the left of the flipped whole instead of moving
// to the right. This keeps the layout those types require but swaps the positive and negative
// parts, hence the sign change expected later.
HaarWeak Mirrored(const HaarWeak& w) {
  HaarWeak m = w;
  const auto flip = [](const HaarRect& r) {
    return HaarRect{static_cast<uint8_t>(20 - r.x - r.w), r.y, r.w, r.h};
  };
  if (w.type == 0) {
    m.rects[0] = flip(w.rects[0]);
    m.rects[1] = {m.rects[0].x, w.rects[1].y, w.rects[1].w, w.rects[1].h};
  } else if (w.type == 4) {
    m.rects[0] = flip(w.rects[0]);
    m.rects[1] = {m.rects[0].x, w.rects[1].y, w.rects[1].w, w.rects[1].h};
    m.rects[2] = {static_cast<uint8_t>(m.rects[0].x + w.rects[1].w), w.rects[2].y, w.rects[2].w,
                  w.rects[2].h};
  } else {
    for (auto& r : m.rects) r = flip(r);
  }
  return m;
}

TEST(LutHaarCascade, MirrorTableReadsTheMirroredWindowAndBorrowsVotes) {
  std::mt19937 rng(3);
  HaarStage stage{-5, {}}, mirror{-5, {}};
  for (int type = 0; type < 11; ++type)
    for (int n = 0; n < 3; ++n) stage.weak.push_back(RandomWeak(type, rng));
  // Votes range from -1000 to 999. The subtraction wraps in unsigned arithmetic and the cast
  // restores the negative values.
  for (auto& w : stage.weak)
    for (int i = 0; i < 48; ++i) w.lut[i] = static_cast<int16_t>(rng() % 2000 - 1000);
  for (const auto& w : stage.weak) mirror.weak.push_back(Mirrored(w));
  Built partner, image;
  partner.table = BuildHaarTable({stage});
  image.table = BuildHaarTable({mirror}, true);
  ASSERT_TRUE(Build(partner));
  ASSERT_TRUE(Build(image, partner.cascade));
  // One set of votes is taken from the partner, which must therefore outlive the mirror cascade,
  // while the signed set is the mirror's own.
  EXPECT_EQ(image.cascade->stages[0].otherLuts, partner.cascade->stages[0].otherLuts);
  EXPECT_NE(image.cascade->stages[0].signedLuts, partner.cascade->stages[0].signedLuts);

  const Image upright = Random(5);
  const Image flipped = Mirror(upright);
  const auto original = Values(partner.cascade, upright, 0, kScales - 1, 10, 20);
  // A 20-wide window at x 10 spans 10..29, which mirrors to 34..53 in 64 columns.
  const auto mirrored = Values(image.cascade, flipped, 0, kScales - 1, kSide - 10 - 20, 20);
  for (size_t i = 0; i < stage.weak.size(); ++i) {
    const int type = stage.weak[i].type;
    EXPECT_EQ(mirrored[i], type == 0 || type == 4 ? -original[i] : original[i]) << "type " << type;
  }
  // A mirror whose structure differs from its partner's is refused.
  mirror.threshold = -6;
  // The rectangles still match; the stage threshold alone, -6 against -5, makes the structures
  // differ.
  Built other;
  other.table = BuildHaarTable({mirror}, true);
  EXPECT_FALSE(Build(other, partner.cascade));
}

// Offset and packed words of two type 0 classifiers against a 51-wide integral.
TEST(LutHaarCascade, OffsetWordsFollowTheCornerRules) {
  struct Case {
    HaarRect whole, half;
    int scale;
    int32_t bases[4];
    int32_t steps[4][2];
  };
  // In the first case the base 217 is 4 x 51 + 13, the box corner at (13, 4), and the steps are 1
  // column and 3 rows of 51. Variant 3 turns that corner half round to (7, 16), giving 16 x 51 + 7
  // = 823. The quarter turns swap the steps to 3 columns and 1 row.
  const Case cases[] = {
      {{13, 4, 2, 3},
       {13, 4, 1, 3},
       4,
       {217, 364, 676, 823},
       {{1, 153}, {3, 51}, {3, 51}, {1, 153}}},
      {{0, 18, 10, 2},
       {0, 18, 5, 2},
       0,
       {1886, 2183, 0, 246},
       {{11, 204}, {4, 561}, {4, 561}, {11, 204}}},
  };
  for (const Case& c : cases) {
    HaarWeak w{0, {c.whole, c.half, {}}, 0, 1, {}};
    Built b;
    b.table = BuildHaarTable({{-1, {w}}});
    ASSERT_TRUE(Build(b));
    SetUpLutOffsets(b.cascade, 51);
    for (int v = 0; v < 4; ++v) {
      const int32_t* words = LutStageWords(*b.cascade, 0, v, c.scale);
      EXPECT_EQ(words[0], c.bases[v]) << "variant " << v;
      EXPECT_EQ(words[1], c.steps[v][0]);
      EXPECT_EQ(words[2], c.steps[v][1]);
    }
  }
  Built b;
  b.table = BuildHaarTable({{-1, {HaarWeak{0, {{13, 4, 2, 3}, {13, 4, 1, 3}, {}}, 0, 1, {}}}}});
  ASSERT_TRUE(Build(b));
  SetUpLutOffsets(b.cascade, 51);
  const uint32_t packed[4] = {101715981u, 36707335u, 36713485u, 101728263u};
  for (int v = 0; v < 4; ++v)
    EXPECT_EQ(b.cascade->packedRects[v * b.cascade->weakTotal], packed[v]);
  // The areas equal the squares of 18 times each scale factor, rounded first: 18 x 1.44 = 25.92
  // gives 26 and 676.
  EXPECT_EQ(std::vector<int32_t>(b.cascade->scaleArea, b.cascade->scaleArea + 5),
            (std::vector<int32_t>{1369, 961, 676, 484, 324}));
}

TEST(LutHaarCascade, MalformedTablesAreRefused) {
  const HaarWeak good{0, {{2, 2, 4, 4}, {2, 2, 2, 4}, {}}, 0, 1, {}};
  // Both boxes move together, so they still fit each other and only the window edge is violated:
  // 17 + 4 = 21 exceeds 20.
  HaarWeak outside = good;
  outside.rects[0].x = 17;
  outside.rects[1].x = 17;
  HaarWeak broken = good;
  // A part of width 3 is not half of the whole width 4.
  broken.rects[1].w = 3;
  Built ok;
  ok.table = BuildHaarTable({{-1, {good}}});
  EXPECT_TRUE(Build(ok));
  for (const HaarWeak& w : {outside, broken}) {
    Built b;
    b.table = BuildHaarTable({{-1, {w}}});
    EXPECT_FALSE(Build(b));
  }
  // One 16-bit value too many or too few is enough for refusal, so the size must match exactly.
  TableBytes longer = BuildHaarTable({{-1, {good}}});
  longer.I16(0);
  TableBytes shorter = BuildHaarTable({{-1, {good}}});
  shorter.Truncate(shorter.size() - 2);
  TableBytes counts = BuildHaarTable({{-1, {good}}});
  counts.Patch32(16, 2);  // weak count no longer the sum of the type counts
  TableBytes empty;
  for (TableBytes* t : {&longer, &shorter, &counts, &empty})
    EXPECT_EQ(LutCascadeBytes(t->data(), static_cast<uint32_t>(t->size()), nullptr, kScales), 0u);
}

// A two-stage cascade over a 50 x 50 patch: corner binding, variance, stage rule, score.
TEST(LutHaarCascade, RunAppliesTheStageRule) {
  HaarWeak w{0, {{4, 4, 12, 12}, {4, 4, 6, 12}, {}}, 0, 1, {}};
  for (int i = 0; i < 48; ++i) w.lut[i] = static_cast<int16_t>(i <= 24 ? -2000 : 3000);
  w.a = -(1 << 28);  // offset 8192 + 2^28 centres z = 0 at bin 24
  w.b = 6016 / 2;    // 48 bins over z in -1..1
  Built b;
  // Each stage has a single vote, -2000 or 3000, against thresholds of 2000 and 1976, so the
  // vote's sign decides both stages.
  b.table = BuildHaarTable({{2000, {w}}, {3000 - 1023 - 1, {w}}});
  ASSERT_TRUE(Build(b));
  std::vector<uint8_t> patch(50 * 50, 100);
  std::vector<uint32_t> guarded(53 * 53), squares(51 * 51);
  // Only the squares are wanted here. The sums go into the guarded buffer as scratch and are
  // overwritten by the next call, so this order matters.
  SmallIntegral(patch.data(), 50, 50, 50, reinterpret_cast<int32_t*>(guarded.data()), 51,
                squares.data(), 51);
  uint32_t* origin = GuardedPatchIntegral(patch.data(), 50, 50, 50, guarded.data());
  SetUpLutOffsets(b.cascade, 53);
  BindLutImages(b.cascade, origin, squares.data(), 51, false);
  SetLutScale(b.cascade, 1.0);
  int32_t score = 77;
  EXPECT_EQ(RunLutCascade(*b.cascade, 10, 10, 1, 4, &score), 0);  // flat window
  EXPECT_EQ(score, 0);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 25; ++x) patch[y * 50 + x] = 200;  // left bright: positive feature
  // Both buffers are refilled in place, so the cascade sees the new patch without being bound
  // again.
  SmallIntegral(patch.data(), 50, 50, 50, reinterpret_cast<int32_t*>(guarded.data()), 51,
                squares.data(), 51);
  GuardedPatchIntegral(patch.data(), 50, 50, 50, guarded.data());
  score = 77;
  // The box covers columns 19..30, and its halves meet at the brightness edge at column 25. The
  // feature is 6 x 12 x 100 = 7200.
  EXPECT_EQ(RunLutCascade(*b.cascade, 15, 10, 1, 4, &score), 1);
  // This comes to 0, as 1000 >> 10 is 0 and 1 / 2 is 0; the check shows that the 77 was
  // overwritten.
  EXPECT_EQ(score, ((3000 - 2000) >> 10) / 2 + ((1023 + 1) >> 10) / 2);
  score = 77;
  EXPECT_EQ(RunLutCascade(*b.cascade, 15, 10, 3, 4, &score),
            0);  // turned: the halves are equal, z = 0
  // A window rejected by a stage leaves the score alone, unlike the flat window above, which sets
  // it to 0.
  EXPECT_EQ(score, 77);
}

}  // namespace
}  // namespace portrix
