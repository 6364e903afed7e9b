/*
 * Checks a packed cascade table, lays the cascade out in one caller-supplied block, and evaluates
 * windows against it. Box offsets are worked out beforehand for each scale and four orientations,
 * so evaluation just adds them to a window's origin in the integral. The calls build on each
 * other: measure, build, set up offsets for a pitch, bind the images, set the scale, then run.
 * Stages keep pointers into the table, and into the partner's table when there is one, so both
 * must outlive the cascade.
 */
#include "engines/detect/lut_haar_cascade.h"

#include <cstring>
#include <new>

#include "engines/base/bin_vote.h"
#include "engines/base/integral_image.h"
#include "engines/base/model_table.h"
#include "engines/base/table_sqrt.h"

namespace portrix {

namespace {

// One weak count, eleven type counts and a threshold, four bytes each; the threshold therefore
// sits at byte 48.
constexpr uint32_t kStageRecordBytes = 52;
constexpr uint32_t kLutBytes = kVoteBins * 2;

// Offset words of one weak classifier of a type.
constexpr int32_t WordsOf(int type) { return type == 6 ? 6 : (type >= 5 ? 4 : 3); }
// Type 4 stores three rectangles of four bytes and the others two; eight bytes of bin parameters
// follow in both cases.
constexpr uint32_t RecordBytes(int type) { return type == 4 ? 20 : 16; }

struct Rect {
  int32_t x, y, w, h;
};

Rect RectAt(const uint8_t* record, int i) {
  const uint8_t* r = record + 4 * i;
  return {r[0], r[1], r[2], r[3]};
}

// The coordinates come from unsigned bytes, so only the far edges and empty sizes need a test.
bool Inside(const Rect& r, int32_t window) {
  return r.w >= 1 && r.h >= 1 && r.x + r.w <= window && r.y + r.h <= window;
}

// Corner contact with b directly below a: for a at (2, 3) sized 4 x 5, b must start at row 8 and
// either start at column 6 or end at column 2.
bool Touching(const Rect& a, const Rect& b) {
  return b.y == a.y + a.h && (b.x == a.x + a.w || b.x + b.w == a.x);
}

// The rectangle relations each feature type must keep for the set-up to hold.
bool FeatureValid(int type, const uint8_t* record, int32_t window) {
  // BoxesAt derives a feature from a few of these numbers and takes the rest for granted, so a
  // record that breaks its relation would be evaluated as a different shape. For types 0 to 3 and
  // 7 to 10, a is the whole feature and b its marked part.
  const Rect a = RectAt(record, 0);
  const Rect b = RectAt(record, 1);
  if (!Inside(a, window) || !Inside(b, window)) return false;
  const bool sameRow = b.y == a.y && b.h == a.h;
  const bool sameColumn = b.x == a.x && b.w == a.w;
  switch (type) {
    case 0:
      return sameRow && b.x == a.x && a.w == 2 * b.w;
    case 1:
      return sameColumn && b.y == a.y && a.h == 2 * b.h;
    case 2:
      // The marked part is the middle third here, and an outer third or quarter in types 7 to 10.
      return sameRow && a.w == 3 * b.w && b.x == a.x + b.w;
    case 3:
      return sameColumn && a.h == 3 * b.h && b.y == a.y + b.h;
    case 4: {
      const Rect c = RectAt(record, 2);
      // b and c are the upper-left and lower-right quarters, which is why both sides of a must be
      // even.
      return a.w % 2 == 0 && a.h % 2 == 0 && b.x == a.x && b.y == a.y && b.w == a.w / 2 &&
             b.h == a.h / 2 && c.x == a.x + b.w && c.y == a.y + b.h && c.w == b.w && c.h == b.h;
    }
    case 5:
      // Equal boxes sharing a column or row, set off by half a height, or touching at a corner.
      return b.w == a.w && b.h == a.h &&
             (a.x == b.x || a.y == b.y || b.y - a.y == a.h / 2 || Touching(a, b));
    case 6:
      // The second box is the first turned by a quarter turn; a square would make this an ordinary
      // type 5.
      return a.w != a.h && b.w == a.h && b.h == a.w && Touching(a, b);
    case 7:
      return sameRow && a.w == 3 * b.w && (b.x == a.x || b.x == a.x + 2 * b.w);
    case 8:
      return sameColumn && a.h == 3 * b.h && (b.y == a.y || b.y == a.y + 2 * b.h);
    case 9:
      return sameRow && a.w == 4 * b.w && (b.x == a.x || b.x == a.x + 3 * b.w);
    case 10:
      return sameColumn && a.h == 4 * b.h && (b.y == a.y || b.y == a.y + 3 * b.h);
  }
  return false;
}

struct LutTableShape {
  int32_t stageCount = 0;
  int32_t window = 0;
  int32_t weakTotal = 0;
  int32_t wordTotal = 0;
};

// Runs in two modes: without stages it validates and measures, with stages it also fills them. A
// partner must agree in window, stage count, weak counts and thresholds, because this table then
// carries votes for types 0 and 4 alone and borrows the others.
bool WalkLutTable(const uint8_t* table, uint32_t tableBytes, const LutCascade* partner,
                  LutTableShape* shape, LutStage* stages) {
  ModelHeader header;
  if (!ReadModelHeader(table, tableBytes, 31, &header)) return false;
  const int32_t stageCount = header.stageCount;
  const int32_t width = header.window;
  if (partner && (partner->stageCount != stageCount || partner->windowWidth != width)) return false;
  uint32_t at = kModelHeaderBytes;
  int64_t weakTotal = 0;
  int64_t wordTotal = 0;
  for (int32_t s = 0; s < stageCount; ++s) {
    // Each size is compared with the bytes left before at advances, so at cannot pass the end of
    // the table and the unsigned difference does not wrap.
    if (tableBytes - at < kStageRecordBytes) return false;
    const uint8_t* record = table + at;
    const int32_t weakCount = ReadTableI32(record);
    int32_t typeCount[kLutFeatureTypes];
    int64_t sum = 0;
    int64_t words = 0;
    uint64_t recordBytes = 0;
    for (int t = 0; t < kLutFeatureTypes; ++t) {
      typeCount[t] = ReadTableI32(record + 4 + 4 * t);
      // Counts are bounded before they are multiplied or summed, which keeps the byte totals
      // meaningful.
      if (typeCount[t] < 0 || typeCount[t] > kMaxStageWeak) return false;
      sum += typeCount[t];
      words += int64_t{WordsOf(t)} * typeCount[t];
      recordBytes += uint64_t{RecordBytes(t)} * static_cast<uint32_t>(typeCount[t]);
    }
    const int32_t threshold = ReadTableI32(record + 48);
    if (weakCount < 1 || sum != weakCount) return false;
    if (partner) {
      const LutStage& other = partner->stages[s];
      if (other.weakCount != weakCount || other.threshold != threshold ||
          std::memcmp(other.typeCount, typeCount, sizeof typeCount) != 0)
        return false;
    }
    at += kStageRecordBytes;
    if (tableBytes - at < recordBytes) return false;
    const uint8_t* features = table + at;
    const uint8_t* p = features;
    for (int t = 0; t < kLutFeatureTypes; ++t)
      for (int32_t n = 0; n < typeCount[t]; ++n, p += RecordBytes(t))
        if (!FeatureValid(t, p, width)) return false;
    at += static_cast<uint32_t>(recordBytes);
    // With 10 features of type 0, 5 of type 4 and 20 others, a table on its own holds 35 vote
    // tables and one with a partner 15.
    const int32_t signedCount = typeCount[0] + typeCount[4];
    const uint64_t lutBytes =
        uint64_t{kLutBytes} * static_cast<uint32_t>(partner ? signedCount : weakCount);
    if (tableBytes - at < lutBytes) return false;
    if (stages) {
      LutStage& stage = stages[s];
      stage.threshold = threshold;
      stage.weakCount = weakCount;
      std::memcpy(stage.typeCount, typeCount, sizeof typeCount);
      stage.records = features;
      stage.firstWeak = static_cast<int32_t>(weakTotal);
      stage.firstWord = static_cast<int32_t>(wordTotal);
      // Votes for types 0 and 4 lie together at the front, although type 4's records come after
      // those of types 1 to 3.
      stage.signedLuts = reinterpret_cast<const int16_t*>(table + at);
      stage.otherLuts =
          partner ? partner->stages[s].otherLuts : stage.signedLuts + signedCount * kVoteBins;
    }
    at += static_cast<uint32_t>(lutBytes);
    weakTotal += weakCount;
    wordTotal += words;
    // Limits the largest part of the block. Each weak classifier has at least three words, so this
    // also bounds weakTotal before both are narrowed to 32 bits.
    if (wordTotal > (int64_t{1} << 22)) return false;
  }
  // Leftover bytes mean that the counts do not describe this table, so it is refused.
  if (at != tableBytes) return false;
  shape->stageCount = stageCount;
  shape->window = width;
  shape->weakTotal = static_cast<int32_t>(weakTotal);
  shape->wordTotal = static_cast<int32_t>(wordTotal);
  return true;
}

struct LutBlockLayout {
  uint32_t areas, stages, params, packed, offsets, total;
};

// The parts follow one another in the block. The packed rectangles take 16 bytes for a weak
// classifier, one 32-bit word for each of four variants; the offsets take the same for each word
// at each scale.
LutBlockLayout LayoutFor(const LutTableShape& shape, int32_t scaleCount) {
  LutBlockLayout layout;
  layout.areas = AlignBlock(sizeof(LutCascade));
  layout.stages = layout.areas + AlignBlock(8u * static_cast<uint32_t>(scaleCount));
  layout.params =
      layout.stages + AlignBlock(sizeof(LutStage) * static_cast<uint32_t>(shape.stageCount));
  layout.packed =
      layout.params + AlignBlock(sizeof(LutWeakParam) * static_cast<uint32_t>(shape.weakTotal));
  layout.offsets = layout.packed + AlignBlock(16u * static_cast<uint32_t>(shape.weakTotal));
  layout.total = layout.offsets +
                 16u * static_cast<uint32_t>(scaleCount) * static_cast<uint32_t>(shape.wordTotal);
  return layout;
}

// A box of a feature at one scale: top-left position, extent, and the units the feature
// steps by along the window's x and y axes.
struct Box {
  int32_t x, y, ex, ey, ua, ub;
};

// The second box is filled in when two is set and stays zero otherwise.
struct FeatureBoxes {
  Box first;
  Box second;
  bool two;
  int32_t quarter;  // type 9: the marked quarter's width, and whether it is on the left
  bool quarterLeft;
};

// Diagonally touching boxes are both placed from box 2's top corner (its top-left when it
// lies below right of box 1, its top-right otherwise), so that they touch at every scale.
void PlaceTouching(FeatureBoxes* f, bool belowRight, int32_t cornerX, int32_t cornerY) {
  // The shared corner is the end of box 1 and the start of box 2. With the corner at (10, 12), a
  // first box of 4 x 6 starts at (6, 6).
  if (belowRight) {
    f->second.x = cornerX;
    f->second.y = cornerY;
    f->first.x = cornerX - f->first.ex;
    f->first.y = cornerY - f->first.ey;
  } else {
    f->first.x = cornerX;
    f->first.y = cornerY - f->first.ey;
    f->second.x = cornerX - f->second.ex;
    f->second.y = cornerY;
  }
}

// Scales a feature so that its parts stay equal in size. Rounding each edge separately could make
// one half wider than the other, and a flat area would then no longer give zero. Parts are
// therefore rounded once and multiplied up from there.
FeatureBoxes BoxesAt(int type, const uint8_t* record, int32_t s) {
  // Fixed point with ten fraction bits, rounded to nearest: at s = 1228, about 1.2, a length of 5
  // becomes (6140 + 512) >> 10 = 6.
  const auto R = [s](int32_t c) { return (c * s + 512) >> 10; };
  const Rect a = RectAt(record, 0);
  const Rect b = RectAt(record, 1);
  FeatureBoxes f{};
  switch (type) {
    case 0: {
      // The half is rounded up and the box is centred on the scaled dividing line. At s = 1228 a
      // width of 6 scales to 7, so the halves are 4 and the box is 8 wide.
      const int32_t hw = (R(a.w) + 1) >> 1, h = R(a.h);
      f.first = {R(a.x + b.w) - hw, R(a.y), 2 * hw, h, hw, h};
      break;
    }
    case 1: {
      const int32_t hh = (R(a.h) + 1) >> 1, wd = R(b.w);
      f.first = {R(a.x), R(a.y + b.h) - hh, wd, 2 * hh, wd, hh};
      break;
    }
    case 2: {
      // 1365 / 4096 is close to a third: a scaled width of 10 gives t = 3 and a box of 9, starting
      // one third before the scaled middle part.
      const int32_t t = (R(a.w) * 1365 + 2048) >> 12, h = R(a.h);
      f.first = {R(b.x) - t, R(b.y), 3 * t, h, t, h};
      break;
    }
    case 3: {
      const int32_t t = (R(a.h) * 1365 + 2048) >> 12, wd = R(b.w);
      f.first = {R(b.x), R(b.y) - t, wd, 3 * t, wd, t};
      break;
    }
    case 4: {
      const Rect c = RectAt(record, 2);
      // Centred on the point where the four quarters meet, which is the top-left corner of c.
      const int32_t hw = (R(a.w) + 1) >> 1, hh = (R(a.h) + 1) >> 1;
      f.first = {R(c.x) - hw, R(c.y) - hh, 2 * hw, 2 * hh, hw, hh};
      break;
    }
    case 5: {
      const int32_t A = (R(2 * a.w) + 1) >> 1, B = (R(2 * a.h) + 1) >> 1;
      f.two = true;
      f.first = {R(a.x), R(a.y), A, B, A, B};
      f.second = {R(b.x), R(b.y), A, B, A, B};
      // Boxes that share a column or row, or are half a height apart, keep their own scaled
      // corners. The rest touch diagonally and are placed again from a common corner, since
      // separate rounding could open a gap between them.
      if (a.x == b.x || a.y == b.y || b.y - a.y == (a.h >> 1)) break;
      if (a.x < b.x)
        PlaceTouching(&f, true, R(b.x), R(b.y));
      else
        PlaceTouching(&f, false, R(b.x + a.w), R(b.y));
      break;
    }
    case 6: {
      const int32_t w1 = R(a.w), h1 = R(a.h);
      f.two = true;
      // The zero positions are placeholders that PlaceTouching overwrites in both branches.
      f.first = {0, 0, w1, h1, w1, h1};
      f.second = {0, 0, h1, w1, h1, w1};
      if (a.x < b.x)
        PlaceTouching(&f, true, R(b.x), R(b.y));
      else
        PlaceTouching(&f, false, R(b.x + b.w), R(b.y));
      break;
    }
    case 7: {
      const int32_t t = (R(a.w) * 1365 + 2048) >> 12, h = R(a.h);
      f.two = true;
      f.first = {R(a.x), R(a.y), 3 * t, h, t, h};
      f.second = {R(b.x), R(a.y), t, h, t, h};
      break;
    }
    case 8: {
      const int32_t t = (R(a.h) * 1365 + 2048) >> 12, wd = R(b.w);
      f.two = true;
      f.first = {R(a.x), R(a.y), wd, 3 * t, wd, t};
      f.second = {R(a.x), R(b.y), wd, t, wd, t};
      break;
    }
    case 9: {
      // Scales and divides by four in one shift, so there is a single rounding: a width of 8 at s
      // = 1024 gives 8704 >> 12 = 2.
      const int32_t q = (a.w * s + 512) >> 12, h = R(a.h);
      f.two = true;
      f.first = {R(a.x), R(a.y), 4 * q, h, q, h};
      f.second = {R(b.x), R(a.y), q, h, q, h};
      f.quarter = q;
      // SetUpLutOffsets needs this to step over the marked quarter, because type 9 compares it
      // with the other three and not with the whole.
      f.quarterLeft = a.x == b.x;
      break;
    }
    case 10: {
      const int32_t q = (a.h * s + 512) >> 12, wd = R(b.w);
      f.two = true;
      f.first = {R(a.x), R(a.y), wd, 4 * q, wd, q};
      f.second = {R(a.x), R(b.y), wd, q, wd, q};
      break;
    }
  }
  return f;
}

struct Corner {
  int32_t column, row, step1, step2;  // step2 in rows
};

constexpr int32_t Max0(int32_t v) { return v < 0 ? 0 : v; }

// The base corner of a box from which the classifier of the variant walks the feature.
Corner BaseOf(const Box& b, int variant, int type, bool first, int32_t side) {
  switch (variant) {
    // Variant 0 starts at the upright box's top-left. Variant 3 is the half turn and starts at the
    // turned box's bottom-right, from which FeatureValue steps backwards. In a window of 24, a box
    // at (4, 6) starts at (20, 18).
    case 0:
      return {b.x, b.y, b.ua, b.ub};
    case 3:
      return {side - b.x, side - b.y, b.ua, b.ub};
    default: {
      int32_t column, row;
      // The quarter turns: in variant 1 the window's right edge becomes the top, in variant 2 the
      // left edge does. For a box at (4, 6) sized 8 x 10 in a window of 24, they give column 6,
      // row 12 and column 8, row 4. Rounding can push a box slightly past the window, so negative
      // results are clamped to 0.
      if (variant == 1) {
        column = Max0(b.y);
        row = Max0(side - b.x - b.ex);
      } else {
        column = Max0(side - b.y - b.ey);
        row = Max0(b.x);
      }
      // These starting corners must agree with FeatureValue, which steps back from the
      // bottom-right for type 0 in variant 1 and type 1 in variant 2, and back from the top-right
      // for type 4 in both.
      const int bottomRightType = variant == 1 ? 0 : 1;
      if (first && type == bottomRightType) {
        column += b.ey;
        row += b.ex;
      } else if (first && type == 4) {
        column += b.ey;
      }
      // A quarter turn exchanges the axes, so the unit along y now runs along the row.
      return {column, row, b.ub, b.ua};
    }
  }
}

}  // namespace

// Returns 0 when the scale count is out of range or the table is refused, so the result doubles as
// a validity check.
uint32_t LutCascadeBytes(const uint8_t* table, uint32_t tableBytes, const LutCascade* partner,
                         int32_t scaleCount) {
  LutTableShape shape;
  if (scaleCount < 1 || scaleCount > kMaxModelScales) return 0;
  if (!WalkLutTable(table, tableBytes, partner, &shape, nullptr)) return 0;
  return LayoutFor(shape, scaleCount).total;
}

LutCascade* BuildLutCascade(void* block, uint32_t blockBytes, const uint8_t* table,
                            uint32_t tableBytes, const LutCascade* partner, int32_t scaleCount) {
  if (!BlockFits(block, blockBytes, LutCascadeBytes(table, tableBytes, partner, scaleCount)))
    return nullptr;
  LutTableShape shape;
  // Measures the table again to obtain the layout. The stages are filled by another walk further
  // down, once their place in the block is known.
  WalkLutTable(table, tableBytes, partner, &shape, nullptr);
  const LutBlockLayout layout = LayoutFor(shape, scaleCount);
  uint8_t* base = static_cast<uint8_t*>(block);
  auto* cascade = StartCascade<LutCascade, LutStage>(block, layout.areas, layout.stages,
                                                     {shape.stageCount, shape.window}, scaleCount);
  cascade->weakTotal = shape.weakTotal;
  cascade->wordTotal = shape.wordTotal;
  cascade->weakParams = reinterpret_cast<LutWeakParam*>(base + layout.params);
  cascade->packedRects = reinterpret_cast<uint32_t*>(base + layout.packed);
  cascade->rectOffsets = reinterpret_cast<int32_t*>(base + layout.offsets);
  WalkLutTable(table, tableBytes, partner, &shape, cascade->stages);
  for (int32_t s = 0; s < shape.stageCount; ++s) {
    LutStage& stage = cascade->stages[s];
    LutWeakParam* param = cascade->weakParams + stage.firstWeak;
    stage.weakParams = param;
    const uint8_t* p = stage.records;
    for (int t = 0; t < kLutFeatureTypes; ++t)
      for (int32_t n = 0; n < stage.typeCount[t]; ++n, p += RecordBytes(t), ++param) {
        // The two bin parameters are the last eight bytes of a record, whatever its length. They
        // are stored in record order, the same order in which ForEachWeak numbers the classifiers.
        const uint32_t at = RecordBytes(t) - 8;
        // Subtracted as unsigned so that an extreme table value wraps instead of overflowing a
        // signed integer.
        param->binOffset =
            static_cast<int32_t>(8192u - static_cast<uint32_t>(ReadTableI32(p + at)));
        param->binScale = ReadTableI32(p + at + 4);
      }
  }
  std::memset(cascade->packedRects, 0, 16u * static_cast<uint32_t>(shape.weakTotal));
  // Until SetUpLutOffsets runs, all steps are zero and each feature evaluates to 0.
  std::memset(cascade->rectOffsets, 0,
              16u * static_cast<uint32_t>(scaleCount) * static_cast<uint32_t>(shape.wordTotal));
  return cascade;
}

// Scales run from the largest to the smallest: with three scales, f is 1.44, 1.2 and about 1, and
// a window of 24 has sides 35, 29 and 24. The words depend on pitch, so a sum integral with
// another pitch needs this call again.
void SetUpLutOffsets(LutCascade* cascade, int32_t pitch) {
  cascade->pitch = pitch;
  const int32_t scales = cascade->scaleCount;
  double f = 1.0;
  for (int32_t k = 0; k + 1 < scales; ++k) f *= 1.2;
  for (int32_t k = 0; k < scales; ++k, f *= 0.8333333333333334) {
    const int32_t s = static_cast<int32_t>(1024.0 * f);
    const int32_t side = static_cast<int32_t>(cascade->windowWidth * f + 0.5);
    const bool last = k == scales - 1;
    for (int32_t st = 0; st < cascade->stageCount; ++st) {
      const LutStage& stage = cascade->stages[st];
      const uint8_t* record = stage.records;
      int32_t weak = stage.firstWeak;
      int32_t word = stage.firstWord;
      for (int t = 0; t < kLutFeatureTypes; ++t) {
        for (int32_t n = 0; n < stage.typeCount[t]; ++n, record += RecordBytes(t), ++weak) {
          const FeatureBoxes boxes = BoxesAt(t, record, s);
          for (int v = 0; v < 4; ++v) {
            // Words are ordered by variant, then scale, then position in the cascade;
            // LutStageWords uses the same formula to find them.
            int32_t* out = cascade->rectOffsets +
                           (static_cast<intptr_t>(v) * scales + k) * cascade->wordTotal + word;
            Corner c1 = BaseOf(boxes.first, v, t, true, side);
            // FeatureValue weighs type 9's marked quarter against three quarters starting at the
            // first corner. When the marked quarter is the first one met in this orientation, the
            // corner has to move past it. In variant 1 the right side is on top, so there the test
            // is reversed.
            if (t == 9) {
              const int32_t q = boxes.quarter;
              if (v == 0 && boxes.quarterLeft) c1.column += q;
              if (v == 1 && !boxes.quarterLeft) c1.row += q;
              if (v == 2 && boxes.quarterLeft) c1.row += q;
              if (v == 3 && boxes.quarterLeft) c1.column -= q;
            }
            out[0] = c1.column + c1.row * pitch;
            out[1] = c1.step1;
            out[2] = c1.step2 * pitch;
            Corner c2{};
            if (boxes.two) {
              c2 = BaseOf(boxes.second, v, t, false, side);
              out[3] = c2.column + c2.row * pitch;
              // Only type 6 has a second box of a different shape; the other two-box types reuse
              // the first box's steps.
              if (t == 6) {
                out[4] = c2.step1;
                out[5] = c2.step2 * pitch;
              }
            }
            // The packed form is kept for the smallest scale alone. From the low end it holds both
            // columns, both rows and the row step in five bits each, with the row count above
            // them. Column 3, row 4, steps 5 and 6 and no second box give 3 + (4 << 10) + (5 <<
            // 20) + (6 << 25).
            if (last) {
              const auto field = [v](int32_t value) {
                // A negative corner keeps its low five bits in variant 0 and becomes 0 in the
                // others.
                return static_cast<uint32_t>(v == 0 ? value : Max0(value)) & 31u;
              };
              cascade->packedRects[static_cast<intptr_t>(v) * cascade->weakTotal + weak] =
                  field(c1.column) | field(c2.column) << 5 | field(c1.row) << 10 |
                  field(c2.row) << 15 | (static_cast<uint32_t>(c1.step1) & 31u) << 20 |
                  static_cast<uint32_t>(c1.step2) << 25;
            }
          }
          word += WordsOf(t);
        }
      }
    }
  }
}

// Stores the pointers without touching the corner pointers, so SetLutScale must follow whenever
// the images change. The images must stay alive while windows are evaluated.
void BindLutImages(LutCascade* cascade, const uint32_t* sum, const void* sqSum, int32_t sqSumPitch,
                   bool sq64) {
  cascade->sum = sum;
  cascade->sqSum = sqSum;
  cascade->sqSumPitch = sqSumPitch;
  cascade->sqSum64 = sq64;
}

void SetLutScale(LutCascade* cascade, double scale) {
  int32_t columns[4], rows[4];
  // When no inset corners can be formed, the previous corner pointers stay in place.
  if (!InsetCorners(cascade->windowWidth, cascade->windowHeight, scale, columns, rows)) return;
  const int32_t size = cascade->sqSum64 ? 8 : 4;
  for (int i = 0; i < 4; ++i) {
    // These are corners for a window at the image origin; LutInverseDeviation adds the window's
    // position. The squares are addressed in bytes because their entries may be 4 or 8 wide.
    cascade->sumCorner[i] = cascade->sum + rows[i] * cascade->pitch + columns[i];
    cascade->sqSumCorner[i] =
        static_cast<const uint8_t*>(cascade->sqSum) +
        (static_cast<intptr_t>(rows[i]) * cascade->sqSumPitch + columns[i]) * size;
  }
}

const int32_t* LutStageWords(const LutCascade& cascade, int32_t stage, int variant, int32_t scale) {
  return cascade.rectOffsets +
         (static_cast<intptr_t>(variant) * cascade.scaleCount + scale) * cascade.wordTotal +
         cascade.stages[stage].firstWord;
}

namespace {

// Feature values of the table's formulas; o, a, b, o2, c, d are the offset words and R is
// the wrapping four-corner sum of a box from its corner q spanning u along a row and v down.
template <int V>
uint32_t FeatureValue(int type, const int32_t* w, const uint32_t* P) {
  // Unsigned arithmetic lets the integral overflow without harm: the differences come out right
  // modulo 2^32, and the caller reads the result as signed.
  const auto R = [P](int32_t q, int32_t u, int32_t v) {
    return P[q] - P[q + u] - P[q + v] + P[q + u + v];
  };
  const int32_t o = w[0], a = w[1], b = w[2];
  switch (type) {
    // One half less the other. The variants name the same two halves after turning: the left half
    // of variant 0 is the lower half in variant 1 and the upper half in variant 2.
    case 0:
      if (V == 0) return R(o, a, b) - R(o + a, a, b);
      if (V == 1) return R(o - a - b, a, b) - R(o - a - 2 * b, a, b);
      if (V == 2) return R(o, a, b) - R(o + b, a, b);
      return R(o - a - b, a, b) - R(o - 2 * a - b, a, b);
    case 1:
      if (V == 0) return R(o, a, b) - R(o + b, a, b);
      if (V == 1) return R(o, a, b) - R(o + a, a, b);
      if (V == 2) return R(o - a - b, a, b) - R(o - 2 * a - b, a, b);
      return R(o - a - b, a, b) - R(o - a - 2 * b, a, b);
    // Three times the middle less the whole, which is zero on a flat area: thirds summing to 10,
    // 40 and 10 give 120 - 60 = 60.
    case 2:
      if (V == 0) return 3 * R(o + a, a, b) - R(o, 3 * a, b);
      if (V == 3) return 3 * R(o - 2 * a - b, a, b) - R(o - 3 * a - b, 3 * a, b);
      return 3 * R(o + b, a, b) - R(o, a, 3 * b);
    case 3:
      if (V == 0) return 3 * R(o + b, a, b) - R(o, a, 3 * b);
      if (V == 3) return 3 * R(o - a - 2 * b, a, b) - R(o - a - 3 * b, a, 3 * b);
      return 3 * R(o + a, a, b) - R(o, 3 * a, b);
    // The two quarters on the main diagonal less the other two. In the quarter-turned variants the
    // same quarters lie on the opposite diagonal, hence the changed signs.
    case 4:
      if (V == 0) return R(o, a, b) - R(o + a, a, b) - R(o + b, a, b) + R(o + a + b, a, b);
      if (V == 3)
        return R(o - a - b, a, b) - R(o - 2 * a - b, a, b) - R(o - a - 2 * b, a, b) +
               R(o - 2 * a - 2 * b, a, b);
      return R(o - a, a, b) + R(o - 2 * a + b, a, b) - R(o - 2 * a, a, b) - R(o - a + b, a, b);
    // Second box less first, both with the first box's steps.
    case 5:
      if (V == 3) return R(w[3] - a - b, a, b) - R(o - a - b, a, b);
      return R(w[3], a, b) - R(o, a, b);
    case 6:
      if (V == 3) return R(w[3] - w[4] - w[5], w[4], w[5]) - R(o - a - b, a, b);
      return R(w[3], w[4], w[5]) - R(o, a, b);
    case 7:
    // For type 7 the large box is all three thirds. For type 9 it is the three quarters beside the
    // marked one, since the offsets already skip that quarter, so the factor 3 balances both.
    case 9:
      if (V == 0) return 3 * R(w[3], a, b) - R(o, 3 * a, b);
      if (V == 3) return 3 * R(w[3] - a - b, a, b) - R(o - 3 * a - b, 3 * a, b);
      return 3 * R(w[3], a, b) - R(o, a, 3 * b);
    case 8:
      if (V == 0) return 3 * R(w[3], a, b) - R(o, a, 3 * b);
      if (V == 3) return 3 * R(w[3] - a - b, a, b) - R(o - a - 3 * b, a, 3 * b);
      return 3 * R(w[3], a, b) - R(o, 3 * a, b);
    // Here the large box contains the marked quarter as well, so the balancing factor is 4.
    case 10:
      if (V == 0) return 4 * R(w[3], a, b) - R(o, a, 4 * b);
      if (V == 3) return 4 * R(w[3] - a - b, a, b) - R(o - a - 4 * b, a, 4 * b);
      return 4 * R(w[3], a, b) - R(o, 4 * a, b);
  }
  return 0;
}

using FeatureFunction = uint32_t (*)(int, const int32_t*, const uint32_t*);
// The orientation is fixed at compile time for each entry, which leaves the type as the one choice
// made per feature.
constexpr FeatureFunction kFeatureByVariant[4] = {FeatureValue<0>, FeatureValue<1>, FeatureValue<2>,
                                                  FeatureValue<3>};

// Calls visit(type, value, lut) for every weak classifier of a stage in order.
template <typename Visit>
void ForEachWeak(const LutCascade& cascade, int32_t s, int variant, int32_t scale,
                 const uint32_t* origin, Visit visit) {
  const LutStage& stage = cascade.stages[s];
  const int32_t* words = LutStageWords(cascade, s, variant, scale);
  const FeatureFunction feature = kFeatureByVariant[variant];
  const int16_t* signedLut = stage.signedLuts;
  const int16_t* otherLut = stage.otherLuts;
  // Votes of types 0 and 4 come first in the table: type 4's follow all of type 0's.
  const int16_t* type4Lut = signedLut + stage.typeCount[0] * kVoteBins;
  // Runs on across the types of the stage, so it addresses the stage's weakParams directly.
  int32_t index = 0;
  for (int t = 0; t < kLutFeatureTypes; ++t) {
    for (int32_t n = 0; n < stage.typeCount[t]; ++n, ++index, words += WordsOf(t)) {
      const int32_t value = static_cast<int32_t>(feature(t, words, origin));
      const int16_t* lut;
      if (t == 0) {
        lut = signedLut;
        signedLut += kVoteBins;
      } else if (t == 4) {
        lut = type4Lut;
        type4Lut += kVoteBins;
      } else {
        lut = otherLut;
        otherLut += kVoteBins;
      }
      visit(index, value, lut);
    }
  }
}

}  // namespace

// Writes one value for each weak classifier, so out must have room for the stage's weakCount.
void LutFeatureValues(const LutCascade& cascade, int32_t stage, int variant, int32_t scale,
                      const uint32_t* origin, int32_t* out) {
  ForEachWeak(cascade, stage, variant, scale, origin,
              [out](int32_t index, int32_t value, const int16_t*) { out[index] = value; });
}

// Each feature value is normalised by the window's inverse deviation, turned into a bin, and
// replaced by that bin's vote; the stage's result is the plain sum of the votes.
int32_t LutStageSum(const LutCascade& cascade, int32_t stage, int variant, int32_t scale,
                    const uint32_t* origin, int32_t invSD) {
  const LutWeakParam* params = cascade.stages[stage].weakParams;
  int32_t total = 0;
  ForEachWeak(cascade, stage, variant, scale, origin,
              [&](int32_t index, int32_t value, const int16_t* lut) {
                const LutWeakParam& p = params[index];
                total += lut[VoteBin(value, invSD, p.binOffset, p.binScale)];
              });
  return total;
}

// Takes the corners from the last SetLutScale call but the area from the scale argument, so the
// two must refer to the same scale.
int32_t LutInverseDeviation(const LutCascade& cascade, int32_t x, int32_t y, int32_t scale) {
  const intptr_t i = static_cast<intptr_t>(y) * cascade.pitch + x;
  const intptr_t j = static_cast<intptr_t>(y) * cascade.sqSumPitch + x;
  const uint32_t s = cascade.sumCorner[0][i] - cascade.sumCorner[1][i] - cascade.sumCorner[2][i] +
                     cascade.sumCorner[3][i];
  uint64_t q;
  if (cascade.sqSum64) {
    uint64_t c[4];
    for (int k = 0; k < 4; ++k) std::memcpy(&c[k], cascade.sqSumCorner[k] + 8 * j, 8);
    q = c[0] - c[1] - c[2] + c[3];
  } else {
    uint32_t c[4];
    for (int k = 0; k < 4; ++k) std::memcpy(&c[k], cascade.sqSumCorner[k] + 4 * j, 4);
    q = static_cast<uint32_t>(c[0] - c[1] - c[2] + c[3]);
  }
  // Area times the sum of squares, less the squared sum. The products are formed as unsigned, so
  // large ones wrap.
  const int64_t n = cascade.scaleArea[scale];
  const int64_t signedSum = static_cast<int32_t>(s);
  const int64_t v = static_cast<int64_t>(static_cast<uint64_t>(n) * q -
                                         static_cast<uint64_t>(signedSum * signedSum));
  return InverseDeviation(v);
}

// Returns 1 when all stages pass and -k when stage k rejects. A flat window and a rejection by
// stage 0 both return 0, so callers have to test for a positive result. The score is set for flat
// and passing windows and left alone on a rejection.
int32_t RunLutCascade(const LutCascade& cascade, int32_t x, int32_t y, int32_t rotation,
                      int32_t scale, int32_t* score) {
  const int32_t invSD = LutInverseDeviation(cascade, x, y, scale);
  if (invSD == 0) {
    *score = 0;
    return 0;
  }
  const uint32_t* origin = cascade.sum + static_cast<intptr_t>(y) * cascade.pitch + x;
  // Rotation must be 1 to 4, since the variant indexes tables of four.
  const int variant = rotation - 1;
  int32_t acc = 0;
  for (int32_t k = 0; k < cascade.stageCount; ++k) {
    const int32_t margin = StageMargin(LutStageSum(cascade, k, variant, scale, origin, invSD),
                                       cascade.stages[k].threshold);
    if (margin <= 0) return -k;
    // The score is the mean of the reduced margins: margins of 2048 and 5120 over two stages add 2
    // and 5 and give 7 / 2 = 3.
    acc = WrapAdd(acc, margin >> 10);
  }
  *score = acc / cascade.stageCount;
  return 1;
}

// Surrounds a patch's integral with one extra row and column on every side, so that a box corner
// rounded one step outside reads a defined value. The guarded buffer needs (width + 3) * (height +
// 3) entries, which is 729 for a patch of 24 x 24; the returned pointer is the integral's own
// origin inside it.
uint32_t* GuardedPatchIntegral(const uint8_t* src, int32_t srcStep, int32_t width, int32_t height,
                               uint32_t* guarded) {
  const int32_t pitch = width + 3;
  uint32_t* origin = guarded + pitch + 1;
  SmallIntegral(src, srcStep, width, height, reinterpret_cast<int32_t*>(origin), pitch, nullptr, 0);
  // Above and to the left the guard is zero; to the right and below it repeats the nearest edge
  // value. A box that overruns by one is thus measured as if cut off at the patch border.
  for (int32_t x = -1; x <= width + 1; ++x) origin[x - pitch] = 0;
  for (int32_t y = 0; y <= height; ++y) {
    uint32_t* row = origin + static_cast<intptr_t>(y) * pitch;
    row[-1] = 0;
    row[width + 1] = row[width];
  }
  uint32_t* last = origin + static_cast<intptr_t>(height) * pitch;
  // Copied after the loop has set the side guards, so the bottom corners are right as well.
  for (int32_t x = -1; x <= width + 1; ++x) last[pitch + x] = last[x];
  return origin;
}

}  // namespace portrix
