// Hand-made model tables for the tests, in the byte formats the engine reads.
#ifndef PORTRIX_TESTS_ENGINES_DETECT_TABLE_BUILDER_H
#define PORTRIX_TESTS_ENGINES_DETECT_TABLE_BUILDER_H

#include <cstdint>
#include <cstring>
#include <vector>

namespace portrix::testing {

// A little-endian byte table kept 8-byte aligned.
class TableBytes {
 public:
  void I32(int32_t v) { Append(&v, 4); }
  void U16(uint16_t v) { Append(&v, 2); }
  void I16(int16_t v) { Append(&v, 2); }
  void U8(uint8_t v) { Append(&v, 1); }
  // Overwrites in place, so at + 4 must not pass size(); at needs no alignment.
  void Patch32(size_t at, int32_t v) { std::memcpy(Data() + at, &v, 4); }
  size_t size() const { return size_; }
  uint8_t* Data() { return reinterpret_cast<uint8_t*>(words_.data()); }
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(words_.data()); }
  void Truncate(size_t n) { size_ = n; }

 private:
  // Rounds the new size up to whole words before copying: 20 bytes plus 1 need (20 + 1 + 7) / 8 =
  // 3 words. The resize can move the storage, so a pointer from Data() holds only until the next
  // append.
  void Append(const void* p, size_t n) {
    words_.resize((size_ + n + 7) / 8);
    std::memcpy(Data() + size_, p, n);
    size_ += n;
  }
  std::vector<uint64_t> words_;
  size_t size_ = 0;
};

struct HaarRect {
  uint8_t x, y, w, h;
};

struct HaarWeak {
  int type;
  HaarRect rects[3];
  int32_t a;  // as stored: the loader adds 8192 - a
  int32_t b;
  int16_t lut[48];
};

struct HaarStage {
  int32_t threshold;
  std::vector<HaarWeak> weak;  // sorted by type
};

// A LUT Haar table; a mirror table carries only the votes of types 0 and 4.
inline TableBytes BuildHaarTable(const std::vector<HaarStage>& stages, bool mirror = false) {
  TableBytes t;
  t.I32(0);
  t.I32(static_cast<int32_t>(stages.size()));
  t.I32(20);
  t.I32(20);
  for (const HaarStage& stage : stages) {
    int32_t counts[11] = {};
    // The table stores a count per type, not each classifier's type, which is why stage.weak has
    // to be sorted by type. A type outside 0..10 would write past counts.
    for (const HaarWeak& w : stage.weak) ++counts[w.type];
    t.I32(static_cast<int32_t>(stage.weak.size()));
    for (int32_t c : counts) t.I32(c);
    t.I32(stage.threshold);
    for (const HaarWeak& w : stage.weak) {
      for (int r = 0; r < (w.type == 4 ? 3 : 2); ++r) {
        t.U8(w.rects[r].x);
        t.U8(w.rects[r].y);
        t.U8(w.rects[r].w);
        t.U8(w.rects[r].h);
      }
      t.I32(w.a);
      t.I32(w.b);
    }
    // Votes go out in three passes, type 0, type 4, then the rest, so their order differs from
    // that of the records above: types 0, 2, 4 give votes 0, 4, 2. A mirror table ends after the
    // second pass.
    for (int pass : {0, 4, -1}) {
      if (mirror && pass == -1) break;
      for (const HaarWeak& w : stage.weak) {
        const bool take = pass >= 0 ? w.type == pass : (w.type != 0 && w.type != 4);
        if (take)
          for (int16_t v : w.lut) t.I16(v);
      }
    }
  }
  return t;
}

struct SparsePoint {
  uint8_t x, y, level;
};

struct SparseWeak {
  std::vector<SparsePoint> points;  // 2k points: k positive, k negative
  int32_t offset;
  int32_t scale;
  int16_t lut[48];
};

struct SparseStageSpec {
  int32_t threshold;
  std::vector<SparseWeak> weak;  // sorted by pair count
};

inline TableBytes BuildSparseTable(const std::vector<SparseStageSpec>& stages,
                                   bool mirror = false) {
  TableBytes t;
  t.I32(0);
  t.I32(static_cast<int32_t>(stages.size()));
  t.I32(20);
  t.I32(20);
  for (const SparseStageSpec& stage : stages) {
    int32_t counts[4] = {};
    // 2, 4, 6 or 8 points land in counts[0] to counts[3]; a classifier with none, or with more
    // than 9, would index outside the array.
    for (const SparseWeak& w : stage.weak) ++counts[w.points.size() / 2 - 1];
    t.I32(static_cast<int32_t>(stage.weak.size()));
    t.I32(stage.threshold);
    for (int32_t c : counts) t.I32(c);
    // Five bits each for x and y, with level from bit 10: (3, 2) at level 1 packs to 3 + 64 + 1024
    // = 1091.
    for (const SparseWeak& w : stage.weak)
      for (const SparsePoint& p : w.points)
        t.U16(static_cast<uint16_t>(p.x | p.y << 5 | p.level << 10));
    // A mirror stage ends after its points and carries no offsets, scales or votes.
    if (mirror) continue;
    for (const SparseWeak& w : stage.weak) {
      t.I32(w.offset);
      t.I32(w.scale);
    }
    for (const SparseWeak& w : stage.weak)
      for (int16_t v : w.lut) t.I16(v);
  }
  return t;
}

}  // namespace portrix::testing

#endif  // PORTRIX_TESTS_ENGINES_DETECT_TABLE_BUILDER_H
