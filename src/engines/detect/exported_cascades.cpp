// The detector's cascade loaders, set-ups, inverse deviations and older sparse evaluators
// under their exported names, for callers that run the classifiers themselves. They wrap
// the engine's own cascades: the same table readers, offsets and evaluators.
#include <cstdint>
#include <new>

#include "engines/base/model_table.h"
#include "engines/base/table_sqrt.h"
#include "engines/detect/inverse_deviation.h"
#include "engines/detect/model_tables.h"

using portrix::LutCascade;
using portrix::SparseCascade;
using portrix::SparseLevelLayout;

namespace portrix::detect {

// Integrals bound to an exported cascade: their corners at scale 1.0, and where the sums and
// the squares end, so that no position a caller passes reads past them.
struct BoundIntegrals {
  DeviationCorners corners;
  const uint8_t* sumEnd;
  const uint8_t* sqEnd;
  int32_t sumColumns, sqColumns;
};

}  // namespace portrix::detect

// One block of the caller's memory: this record, then the cascade's block.
struct LUTHidCascade {
  LutCascade* cascade;
  const uint8_t* table;
  portrix::detect::BoundIntegrals sum16;  // the 16-bit integral and the squares
  bool setUp;
};

// One block: this record, then two cascades of one table: `a` with the offsets of the level
// images, `b` with those of the second level set that the variance-computing evaluators read.
struct LUTHidSparseCascade {
  SparseCascade* a;
  SparseCascade* b;
  const uint8_t* table;
  ImageHeader levels[4];
  ImageHeader levelsB[4];
  portrix::detect::BoundIntegrals sum16;  // the 16-bit integral and the squares
  portrix::detect::BoundIntegrals sum;    // the sum image read as 16-bit elements, the squares
  bool setUp;
};

namespace portrix::detect {

namespace {

constexpr int32_t kOldOffsetLimit = 1 << 16;  // the older set-up packs two offsets in a word

// The compiled-in table that starts at `table`, or null. The tables carry no length of
// their own, so only these can be read safely.
bool FindTable(const uint8_t* table, ModelTable (*of)(int32_t), ModelTable* out) {
  for (int32_t p = 0; p < kPoses; ++p) {
    const ModelTable t = of(p);
    if (t.data == table && t.bytes != 0) {
      *out = t;
      return true;
    }
  }
  return false;
}

template <typename Record>
struct Load {
  Record* record;     // null when refused
  uint8_t* cascades;  // where the cascade blocks go, `bytes` apart (a multiple of 8)
  uint32_t bytes;
  ModelTable table;
};

// Takes one block for the record and `copies` cascades of the table, when the table is a
// compiled-in one of the loader's kind and comes with its partner's cascade exactly when it
// is a mirror table. The tables were checked by the sizing, so their builds cannot fail.
template <typename Record, typename Cascade>
Load<Record> StartLoad(MMEM_HANDLE memory, const uint8_t* table, const Record* partner,
                       const Cascade* partnerCascade, ModelTable (*of)(int32_t),
                       uint32_t (*bytesOf)(const uint8_t*, uint32_t, const Cascade*, int32_t),
                       int32_t scaleCount, uint32_t copies) {
  Load<Record> load{};
  if (!FindTable(table, of, &load.table)) return load;
  const uint8_t* partnerTable = partner ? partner->table : nullptr;
  const int32_t mirrors = load.table.partner;
  if (partnerTable != (mirrors < 0 ? nullptr : of(mirrors).data)) return load;
  load.bytes = AlignBlock(bytesOf(load.table.data, load.table.bytes, partnerCascade, scaleCount));
  const uint32_t front = AlignBlock(sizeof(Record));
  if (load.bytes == 0 || uint64_t{front} + uint64_t{copies} * load.bytes > UINT32_MAX) return load;
  auto* block = static_cast<uint8_t*>(fpkf_kfAlloc(front + copies * load.bytes, memory));
  if (!block) return load;
  load.record = new (block) Record{};
  load.record->table = load.table.data;
  load.cascades = block + front;
  return load;
}

int32_t DepthBits(const ImageHeader* image) { return image->depth & 0x7fffffff; }

bool Plain(const ImageHeader* image, int32_t bits) {
  return image && image->data && image->channels == 1 && DepthBits(image) == bits &&
         image->width > 0 && image->height > 0 && image->step >= image->width * (bits / 8) &&
         image->step % (bits / 8) == 0;
}

// The four corners of the inset window at scale 1.0 in an image of `bytes`-byte elements.
void CornersOf(const ImageHeader* image, int32_t bytes, int32_t window, const uint8_t* corners[4]) {
  int32_t columns[4] = {}, rows[4] = {};
  InsetCorners(window, window, 1.0, columns, rows);
  for (int i = 0; i < 4; ++i)
    corners[i] = image->data + static_cast<intptr_t>(rows[i]) * image->step + columns[i] * bytes;
}

const uint8_t* EndOf(const ImageHeader* image) {
  return image->data + static_cast<intptr_t>(image->height) * image->step;
}

bool SquaresImage(const ImageHeader* sq) { return Plain(sq, 32) || Plain(sq, 64); }

// An integral that holds the window's corners.
bool Holds(const ImageHeader* image, int32_t window) {
  return image->width >= window && image->height >= window;
}

// Sums of 16-bit elements (a 16-bit integral, or a 32-bit one read in halves) and squares.
BoundIntegrals Bind(const ImageHeader* sums, const ImageHeader* sq, int32_t window) {
  BoundIntegrals b{};
  const uint8_t* corners[4];
  CornersOf(sums, 2, window, corners);
  for (int i = 0; i < 4; ++i) b.corners.sum[i] = reinterpret_cast<const uint16_t*>(corners[i]);
  b.corners.sq64 = DepthBits(sq) == 64;
  CornersOf(sq, b.corners.sq64 ? 8 : 4, window, b.corners.sq);
  b.sumEnd = EndOf(sums);
  b.sqEnd = EndOf(sq);
  b.sumColumns = sums->width;
  b.sqColumns = sq->width;
  return b;
}

// Whether every entry the window at the position reads lies inside both integrals. The
// bottom-right corner is the farthest square read; a sum is also read at the top corners
// plus the distance to the lower half.
bool Readable(const BoundIntegrals& b, const DeviationRule& rule, uint32_t position) {
  int64_t p, j;
  DeviationIndices(rule, position, &p, &j);
  const uint16_t* const* s = b.corners.sum;
  const int64_t half = rule.halfRows ? (s[1] - s[3]) + int64_t{rule.halfRows} : 0;
  const int64_t farthest = p + (half > 0 ? half : 0);
  const int64_t entry = b.corners.sq64 ? 8 : 4;
  return farthest < (b.sumEnd - reinterpret_cast<const uint8_t*>(s[3])) / 2 &&
         j < (b.sqEnd - b.corners.sq[3]) / entry;
}

void FillReadable(const BoundIntegrals& b, const DeviationRule& rule, MUInt32* candidates,
                  int32_t count) {
  auto* list = reinterpret_cast<PositionEntry*>(candidates);
  for (int32_t i = 0; i < count; ++i) {
    if (Readable(b, rule, list[i].position))
      FillInverseDeviations(b.corners, rule, list + i, 1);
    else
      list[i].invSD = 0;
  }
}

// The offsets layout of four equal level images laid one after another; false when they are
// not, or when an offset would reach the older set-up's 16-bit packing.
bool OldLayout(const SparseCascade& cascade, ImageHeader* const levels[4],
               SparseLevelLayout* layout) {
  const ImageHeader* first = levels[0];
  if (!Plain(first, 8) || first->width < cascade.windowWidth ||
      first->height < cascade.windowHeight)
    return false;
  const int64_t levelBytes = int64_t{first->height} * first->step;
  for (int k = 1; k < 4; ++k) {
    const ImageHeader* l = levels[k];
    if (!Plain(l, 8) || l->width != first->width || l->height != first->height ||
        l->step != first->step || l->data != first->data + k * levelBytes)
      return false;
  }
  // The farthest point of a window at the origin: row and column W - 1 of level 3.
  const int64_t reach =
      3 * levelBytes + int64_t{cascade.windowHeight - 1} * first->step + cascade.windowWidth - 1;
  if (reach >= kOldOffsetLimit) return false;
  *layout = {static_cast<int32_t>(levelBytes),
             {first->step, first->step, first->step, first->step}};
  return true;
}

// The variance-computing evaluators: the window at (x, y) of the second level set.
int32_t RunWithVariance(LUTHidSparseCascade* c, int32_t x, int32_t y, int32_t rotation,
                        int32_t* confidence, bool exactRoot) {
  if (!c || !confidence || !c->setUp || rotation < 1 || rotation > 4) return 0;
  const SparseCascade& cascade = *c->b;
  const ImageHeader& level = c->levelsB[0];
  if (x < 0 || y < 0 || x > level.width - cascade.windowWidth ||
      y > level.height - cascade.windowHeight || x >= (1 << 16)) {
    *confidence = 0;
    return 0;
  }
  constexpr int32_t kRowShift = 16;
  const BoundIntegrals& b = c->sum;
  const DeviationRule rule{kRowShift, b.sumColumns, (cascade.windowHeight >> 1) * b.sumColumns,
                           b.sqColumns, cascade.scaleArea[cascade.scaleCount - 1]};
  const uint32_t position = static_cast<uint32_t>(x) + (static_cast<uint32_t>(y) << kRowShift);
  const int64_t v = Readable(b, rule, position) ? WindowVariance(b.corners, rule, position) : 0;
  if (v <= 0) {
    *confidence = 0;
    return 0;
  }
  // The older form takes the table rule on the low 32 bits, which an 18 x 18 window of 8-bit
  // pixels keeps below 2^31.
  const uint32_t sd =
      exactRoot ? DeviationRoot(static_cast<uint64_t>(v)) : TableRoot(static_cast<uint32_t>(v));
  const int32_t invSD = static_cast<int32_t>(0x10000000u / sd);
  const uint8_t* window = level.data + static_cast<intptr_t>(y) * level.step + x;
  return RunSparseStages(cascade, window, invSD, rotation - 1, 0, cascade.stageCount, confidence);
}

}  // namespace

}  // namespace portrix::detect

using namespace portrix::detect;

extern "C" {

LUTHidCascade* fpkf_LoadLUTHidCascade(MMEM_HANDLE memory, LUTHidCascade* partner,
                                      const MUInt8* table, MInt32 scaleCount) {
  const LutCascade* other = partner ? partner->cascade : nullptr;
  const Load<LUTHidCascade> load =
      StartLoad(memory, table, partner, other, LutTable, portrix::LutCascadeBytes, scaleCount, 1);
  if (load.record)
    load.record->cascade = portrix::BuildLutCascade(load.cascades, load.bytes, load.table.data,
                                                    load.table.bytes, other, scaleCount);
  return load.record;
}

LUTHidSparseCascade* fpkf_LoadLUTHidSparseCascade(MMEM_HANDLE memory, LUTHidSparseCascade* partner,
                                                  const MUInt8* table, MInt32 scaleCount) {
  const SparseCascade* other = partner ? partner->a : nullptr;
  const Load<LUTHidSparseCascade> load = StartLoad(memory, table, partner, other, SparseTable,
                                                   portrix::SparseCascadeBytes, scaleCount, 2);
  if (!load.record) return nullptr;
  const ModelTable& t = load.table;
  load.record->a =
      portrix::BuildSparseCascade(load.cascades, load.bytes, t.data, t.bytes, other, scaleCount);
  load.record->b = portrix::BuildSparseCascade(load.cascades + load.bytes, load.bytes, t.data,
                                               t.bytes, other, scaleCount);
  return load.record;
}

void fpkf_kfInitialCascade(LUTHidCascade* c, ImageHeader* sum, ImageHeader* sqSum,
                           ImageHeader* sum16) {
  if (!c || !Plain(sum, 32) || !Plain(sum16, 16) || !SquaresImage(sqSum)) return;
  const int32_t window = c->cascade->windowWidth;
  if (!Holds(sum, window) || !Holds(sum16, window) || !Holds(sqSum, window)) return;
  const bool sq64 = DepthBits(sqSum) == 64;
  LutCascade* cascade = c->cascade;
  portrix::SetUpLutOffsets(cascade, sum->step / 4);
  portrix::BindLutImages(cascade, reinterpret_cast<const uint32_t*>(sum->data), sqSum->data,
                         sqSum->step / (sq64 ? 8 : 4), sq64);
  portrix::SetLutScale(cascade, 1.0);
  c->sum16 = Bind(sum16, sqSum, window);
  c->setUp = true;
}

void fpkf_InitialSparseCascade(LUTHidSparseCascade* c, ImageHeader* sum, ImageHeader* sqSum,
                               ImageHeader* sum16, ImageHeader* levels[4],
                               ImageHeader* levelsB[4]) {
  if (!c || !levels || !levelsB || !(Plain(sum, 16) || Plain(sum, 32)) || !Plain(sum16, 16) ||
      !SquaresImage(sqSum))
    return;
  const int32_t window = c->a->windowWidth;
  if (!Holds(sum, window) || !Holds(sum16, window) || !Holds(sqSum, window)) return;
  // Both sets must fit the 16-bit offsets before either is written.
  SparseLevelLayout layout, layoutB;
  if (!OldLayout(*c->a, levels, &layout) || !OldLayout(*c->b, levelsB, &layoutB)) return;
  portrix::SetUpSparseOffsets(c->a, layout);
  portrix::SetUpSparseOffsets(c->b, layoutB);
  for (int k = 0; k < 4; ++k) {
    c->levels[k] = *levels[k];
    c->levelsB[k] = *levelsB[k];
  }
  c->sum16 = Bind(sum16, sqSum, window);
  c->sum = Bind(sum, sqSum, window);
  c->setUp = true;
}

void fpkf_ComputeSparseInvVar(LUTHidSparseCascade* c, MInt32 scaleIndex, MUInt32* candidates,
                              MInt32 count) {
  if (!c || !c->setUp || !candidates || count < 1 || scaleIndex < 0 ||
      scaleIndex >= c->a->scaleCount)
    return;
  // Positions x + 256 y, in a 16-bit integral of 256 entries a row.
  constexpr int32_t kRowShift = 8;
  const DeviationRule rule{kRowShift, 0, (c->a->windowHeight >> 1) << kRowShift, c->sum16.sqColumns,
                           c->a->scaleArea[scaleIndex]};
  FillReadable(c->sum16, rule, candidates, count);
}

// Over halved pixels a whole 18 x 18 inset window fits one 16-bit sum.
constexpr int64_t kUnscaledArea = 324;

void ComputeInvVar_FD(LUTHidCascade* c, MInt32, MUInt32* candidates, MInt32 count) {
  if (!c || !c->setUp || !candidates || count < 1) return;
  // Positions x + 512 y in both integrals.
  FillReadable(c->sum16, {9, 0, 0, 0, kUnscaledArea}, candidates, count);
}

void ComputeInvVar_FT(LUTHidCascade* c, MInt32, MUInt32* candidates, MInt32 count) {
  if (!c || !c->setUp || !candidates || count < 1) return;
  // Positions x + 256 y; the squares at their own columns.
  FillReadable(c->sum16, {8, 0, 0, c->sum16.sqColumns, kUnscaledArea}, candidates, count);
}

MInt32 fpkf_runSparseClassifier(LUTHidSparseCascade* c, const MUInt32 entry[2], MInt32 rotation,
                                MInt32* confidence, MInt32 firstStage) {
  if (!c || !entry || !confidence || !c->setUp || rotation < 1 || rotation > 4 || firstStage < 0)
    return 0;
  const SparseCascade& cascade = *c->a;
  const ImageHeader& level = c->levels[0];
  // Positions x + 256 y.
  const int32_t x = static_cast<int32_t>(entry[0] & 255);
  const int32_t y = static_cast<int32_t>(entry[0]) >> 8;
  if (y < 0 || x > level.width - cascade.windowWidth || y > level.height - cascade.windowHeight) {
    *confidence = 0;
    return 0;
  }
  const uint8_t* window = level.data + static_cast<intptr_t>(y) * level.step + x;
  return RunSparseStages(cascade, window, static_cast<int32_t>(entry[1]), rotation - 1, firstStage,
                         cascade.stageCount, confidence);
}

MInt32 fpkf_kfRunLUTSparseClassifierCascade(LUTHidSparseCascade* c, MInt32 x, MInt32 y,
                                            MInt32 rotation, MInt32* confidence) {
  return RunWithVariance(c, x, y, rotation, confidence, false);
}

MInt32 fpkf_kfRunLUTSparseClassifierCascade_32shift(LUTHidSparseCascade* c, MInt32 x, MInt32 y,
                                                    MInt32 rotation, MInt32* confidence) {
  return RunWithVariance(c, x, y, rotation, confidence, true);
}

}  // extern "C"
