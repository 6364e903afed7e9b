/*
 * Turns cascades into byte tables and back, and moves those bytes to and from disk. Both formats
 * start with a 16-byte header; each stage then gives its counts and threshold, its features
 * grouped by pairs or type, and its LUTs last. The writers gather bytes in a Writer, while the
 * parsers walk a Reader and check its bounds themselves. A format's writer and parser must change
 * together, since nothing in a table names its fields. Mirror tables leave out part of the data,
 * and the parsers expect the plain layout.
 */
#include "table_io.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace train {
namespace {

// Shifts put the low byte first whatever the host's byte order: U32(0x0102) appends 02 01 00 00.
class Writer {
 public:
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void U16(uint16_t v) {
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
  void U8(uint8_t v) { bytes.push_back(v); }
  std::vector<uint8_t> bytes;
};

// Keeps a reference, so the bytes must outlive it. The reads don't check bounds: call Has for the
// whole run of bytes first.
class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& b) : bytes_(b) {}
  bool Has(size_t n) const { return at_ + n <= bytes_.size(); }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes_[at_ + i]) << (8 * i);
    at_ += 4;
    return v;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  uint16_t U16() {
    const uint16_t v = static_cast<uint16_t>(bytes_[at_] | (bytes_[at_ + 1] << 8));
    at_ += 2;
    return v;
  }
  uint8_t U8() { return bytes_[at_++]; }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t at_ = 0;
};

void Header(Writer& w, int stages) {
  w.U32(0);
  w.I32(stages);
  w.I32(20);
  w.I32(20);
}

// Packs x into bits 0-4, y into bits 5-9 and the level from bit 10. A mirrored box is named by its
// new left edge: x = 3 at level 2 covers columns 3 to 6, which flip to 13 to 16, and 20 - 3 - 4 =
// 13.
uint16_t PointWord(const SparsePoint& p, bool mirror) {
  const int x = mirror ? 20 - p.x - (1 << p.level) : p.x;
  return static_cast<uint16_t>(x | (p.y << 5) | (p.level << 10));
}

// Returns pointers into `weaks`, valid only while that vector is neither resized nor destroyed.
// The sort is stable, so equal keys keep their order and two sorts of one stage agree within a
// group.
template <class W, class Key>
std::vector<const W*> SortedBy(const std::vector<W>& weaks, Key key) {
  std::vector<const W*> order;
  for (const auto& w : weaks) order.push_back(&w);
  std::stable_sort(order.begin(), order.end(),
                   [&](const W* a, const W* b) { return key(*a) < key(*b); });
  return order;
}

void WriteSparse(Writer& out, const std::vector<SparseStage>& stages, bool mirror) {
  Header(out, static_cast<int>(stages.size()));
  const auto& points = SparsePoints();
  for (const auto& stage : stages) {
    const auto order =
        SortedBy(stage.weaks, [](const Weak<SparseFeature>& w) { return w.feature.pairs; });
    // The features carry no pair count of their own; a reader gets it from these four group sizes,
    // so `pairs` must lie in 1 to 4.
    int count[4] = {};
    for (const auto* w : order) count[w->feature.pairs - 1]++;
    out.I32(static_cast<int32_t>(order.size()));
    out.I32(stage.threshold);
    for (int c : count) out.I32(c);
    for (const auto* w : order)
      for (int j = 0; j < 2 * w->feature.pairs; ++j)
        out.U16(PointWord(points[w->feature.point[j]], mirror));
    // Flipping moves the points but leaves the feature's value on a flipped window unchanged, so
    // the offsets, scales and LUTs would only repeat the plain table.
    if (mirror) continue;
    for (const auto* w : order) {
      out.I32(w->Offset());
      out.I32(w->scale);
    }
    for (const auto* w : order)
      for (int b = 0; b < kBins; ++b) out.U16(static_cast<uint16_t>(w->lut[b]));
  }
}

// The order of the LUT block: types 0 and 4 first, then the others ascending.
int LutRank(int type) { return type == 0 ? 0 : (type == 4 ? 1 : type + 1); }

void WriteRect(Writer& out, const Rect& r) {
  out.U8(r.x);
  out.U8(r.y);
  out.U8(r.w);
  out.U8(r.h);
}

void WriteHaar(Writer& out, const std::vector<HaarStage>& stages, bool mirror) {
  Header(out, static_cast<int>(stages.size()));
  for (const auto& stage : stages) {
    const auto order =
        SortedBy(stage.weaks, [](const Weak<HaarFeature>& w) { return w.feature.type; });
    int count[11] = {};
    for (const auto* w : order) count[w->feature.type]++;
    out.I32(static_cast<int32_t>(order.size()));
    for (int c : count) out.I32(c);
    out.I32(stage.threshold);
    for (const auto* w : order) {
      // A negated feature gives -v where the plain one gave v. With S = (47 << 35) / scale, the
      // new a makes (-v) - a' equal S - (v - a), running the range backwards. For a = 100 and
      // scale = 2^30, S is 1504 and a' is -1604. The 64-bit arithmetic and the clamp keep the
      // result within an int32.
      bool negated = false;
      const HaarFeature f = mirror ? Mirrored(w->feature, &negated) : w->feature;
      const int rects = f.type == 4 ? 3 : 2;
      for (int r = 0; r < rects; ++r) WriteRect(out, f.rect[r]);
      int32_t a = w->a;
      if (negated) {
        const int64_t shifted = (int64_t{47} << 35) / w->scale;
        a = static_cast<int32_t>(
            std::clamp<int64_t>(-(int64_t{a} + shifted), INT32_MIN, INT32_MAX));
      }
      out.I32(a);
      out.I32(w->scale);
    }
    // LUTs follow a different order from the records above, so they need a second sort; within one
    // type both orders agree.
    const auto luts =
        SortedBy(stage.weaks, [](const Weak<HaarFeature>& w) { return LutRank(w.feature.type); });
    for (const auto* w : luts) {
      // In a mirror table just types 0 and 4 carry LUTs, with their bins reversed.
      const bool own = w->feature.type == 0 || w->feature.type == 4;
      if (mirror && !own) continue;
      for (int b = 0; b < kBins; ++b)
        out.U16(static_cast<uint16_t>(w->lut[mirror ? kBins - 1 - b : b]));
    }
  }
}

// Reads the first word only to step past it. A count of zero is valid and yields an empty cascade.
bool Head(Reader& in, int* stages) {
  if (!in.Has(16)) return false;
  in.U32();
  *stages = in.I32();
  const int w = in.I32(), h = in.I32();
  return w == 20 && h == 20 && *stages >= 0 && *stages < 1000;
}

}  // namespace

std::vector<uint8_t> SparseTable(const std::vector<SparseStage>& stages) {
  Writer w;
  WriteSparse(w, stages, false);
  return w.bytes;
}

std::vector<uint8_t> SparseMirrorTable(const std::vector<SparseStage>& stages) {
  Writer w;
  WriteSparse(w, stages, true);
  return w.bytes;
}

std::vector<uint8_t> HaarTable(const std::vector<HaarStage>& stages) {
  Writer w;
  WriteHaar(w, stages, false);
  return w.bytes;
}

std::vector<uint8_t> HaarMirrorTable(const std::vector<HaarStage>& stages) {
  Writer w;
  WriteHaar(w, stages, true);
  return w.bytes;
}

// A bad header leaves `stages` untouched; a later failure leaves the stages read before it, so use
// the result only on true.
bool ParseSparseTable(const std::vector<uint8_t>& bytes, std::vector<SparseStage>* stages) {
  Reader in(bytes);
  int count;
  if (!Head(in, &count)) return false;
  const auto& points = SparsePoints();
  // Tables store packed coordinates, not indices, so each word is looked up in SparsePoints(); -1
  // marks a point outside that set.
  auto find = [&](uint16_t word) {
    const int x = word & 31, y = (word >> 5) & 31, l = word >> 10;
    for (size_t i = 0; i < points.size(); ++i)
      if (points[i].x == x && points[i].y == y && points[i].level == l) return static_cast<int>(i);
    return -1;
  };
  stages->clear();
  for (int s = 0; s < count; ++s) {
    if (!in.Has(24)) return false;
    SparseStage stage;
    const int weaks = in.I32();
    stage.threshold = in.I32();
    int n[4];
    for (int& c : n) c = in.I32();
    if (weaks < 0 || n[0] + n[1] + n[2] + n[3] != weaks) return false;
    stage.weaks.resize(weaks);
    int i = 0;
    for (int k = 0; k < 4; ++k)
      for (int j = 0; j < n[k]; ++j, ++i) {
        stage.weaks[i].feature.pairs = static_cast<uint8_t>(k + 1);
        for (int p = 0; p < 2 * (k + 1); ++p) {
          if (!in.Has(2)) return false;
          const int index = find(in.U16());
          if (index < 0) return false;
          stage.weaks[i].feature.point[p] = static_cast<uint16_t>(index);
        }
      }
    // One check covers the rest of the stage: 8 bytes of offset and scale plus 2 * kBins of LUT
    // per weak.
    if (!in.Has(static_cast<size_t>(weaks) * (8 + 2 * kBins))) return false;
    for (auto& w : stage.weaks) {
      // The table holds an offset rather than a: a stored 8000 gives a = 192.
      w.a = 8192 - in.I32();
      w.scale = in.I32();
    }
    for (auto& w : stage.weaks)
      for (int b = 0; b < kBins; ++b) w.lut[b] = static_cast<int16_t>(in.U16());
    stages->push_back(std::move(stage));
  }
  return in.AtEnd();
}

bool ParseHaarTable(const std::vector<uint8_t>& bytes, std::vector<HaarStage>* stages) {
  Reader in(bytes);
  int count;
  if (!Head(in, &count)) return false;
  stages->clear();
  for (int s = 0; s < count; ++s) {
    // Thirteen words: the weak count, eleven type counts and the threshold, which here comes after
    // the counts.
    if (!in.Has(52)) return false;
    HaarStage stage;
    const int weaks = in.I32();
    int n[11], total = 0;
    for (int& c : n) total += (c = in.I32());
    stage.threshold = in.I32();
    if (weaks < 0 || total != weaks) return false;
    stage.weaks.resize(weaks);
    int i = 0;
    for (int t = 0; t < 11; ++t)
      for (int j = 0; j < n[t]; ++j, ++i) {
        auto& w = stage.weaks[i];
        w.feature.type = static_cast<uint8_t>(t);
        const int rects = t == 4 ? 3 : 2;
        // Four bytes per rectangle, then a and scale: 20 bytes for type 4, 16 for the others.
        if (!in.Has(4 * rects + 8)) return false;
        for (int r = 0; r < rects; ++r) {
          Rect& x = w.feature.rect[r];
          x.x = in.U8();
          x.y = in.U8();
          x.w = in.U8();
          x.h = in.U8();
        }
        w.a = in.I32();
        w.scale = in.I32();
        if (!Prepare(&w.feature)) return false;
      }
    // LUTs in block order: type 0, 4, then the rest ascending.
    std::vector<Weak<HaarFeature>*> order;
    // These point into stage.weaks, which must not grow until the LUTs are read.
    for (auto& w : stage.weaks) order.push_back(&w);
    std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) {
      return LutRank(a->feature.type) < LutRank(b->feature.type);
    });
    if (!in.Has(static_cast<size_t>(weaks) * 2 * kBins)) return false;
    for (auto* w : order)
      for (int b = 0; b < kBins; ++b) w->lut[b] = static_cast<int16_t>(in.U16());
    stages->push_back(std::move(stage));
  }
  return in.AtEnd();
}

// An empty file still returns true; the parsers then reject it for want of a header.
bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bytes->clear();
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    bytes->insert(bytes->end(), buffer, buffer + n);
  std::fclose(f);
  return true;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string temporary = path + ".part";
  FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so the file is closed even after a short write, and because buffered data
  // may fail only then. On failure the target keeps its old contents.
  if (std::fclose(f) != 0 || !ok) return false;
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace train
