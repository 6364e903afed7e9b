// Sparse stages for eight windows at once. Each lane follows the one-window evaluator step by
// step in the same 32-bit arithmetic: point differences, the two products of the bin rule,
// the clamp, the vote and the stage margin wrap and shift alike, so every result and every
// confidence is the one-window evaluator's. Votes come from byte shuffles over the regrouped
// tables. Eight windows close together in a row (the positions of a search) read each point
// with one load; other windows are gathered, go through a cascade stage by stage, and close
// ranks after each. A group of eight stops a stage once none of its lanes can pass it.
//
// This file holds only code built for AVX2, reached through SparseBatchAvx2Available().
#include <cpuid.h>
#include <immintrin.h>

#include <cstdint>

#include "engines/base/bin_vote.h"
#include "engines/base/sparse_batch.h"

namespace portrix {

namespace {

constexpr int32_t kLanes = 8;
constexpr int32_t kChunk = 256;   // windows carried through the stages together
constexpr int32_t kFewLanes = 6;  // below this many windows, one at a time is faster
constexpr int kStragglers = 2;    // a near group left with this many goes one at a time

#define PORTRIX_AVX2 __attribute__((target("avx2")))

// The bytes at base + offset + each lane's window, one per 32-bit lane.
PORTRIX_AVX2 inline __m256i Pixels(const uint8_t* base, int32_t offset, __m256i windows) {
  const __m256i words =
      _mm256_i32gather_epi32(reinterpret_cast<const int*>(base + offset), windows, 1);
  return _mm256_and_si256(words, _mm256_set1_epi32(0xFF));
}

struct Cursor {
  const int32_t* offset;
  const SparseWeakParam* param;
  const uint8_t* split;
  const int32_t* hopeless;
};

// The votes of the weak classifier at the cursor for eight feature values; moves the cursor
// to the next classifier's parameters and votes.
PORTRIX_AVX2 inline __m256i Votes(__m256i f, __m256i invSD, Cursor& c) {
  __m256i v = _mm256_add_epi32(_mm256_mullo_epi32(f, invSD), _mm256_set1_epi32(c.param->binOffset));
  v = _mm256_srai_epi32(v, 14);
  v = _mm256_add_epi32(_mm256_mullo_epi32(v, _mm256_set1_epi32(c.param->binScale)),
                       _mm256_set1_epi32(0x100000));
  v = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(v, 21), _mm256_setzero_si256()),
                       _mm256_set1_epi32(kVoteBins - 1));
  // The eight bins as bytes in both halves; a look-up per 16 bins, the low bytes of the votes
  // from the lower half of a regrouped table and the high bytes from its upper half. An index
  // outside a look-up's 16 bins has its top bit set by the saturating add and reads zero.
  const __m128i bins16 = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  const __m256i bins = _mm256_broadcastsi128_si256(_mm_packus_epi16(bins16, bins16));
  const __m256i inRange = _mm256_set1_epi8(0x70);
  const auto* split = reinterpret_cast<const __m256i*>(c.split);
  __m256i bytes = _mm256_shuffle_epi8(_mm256_loadu_si256(split), _mm256_adds_epu8(bins, inRange));
  for (int chunk = 1; chunk < 3; ++chunk) {
    const __m256i index = _mm256_adds_epu8(
        _mm256_sub_epi8(bins, _mm256_set1_epi8(static_cast<char>(16 * chunk))), inRange);
    bytes = _mm256_or_si256(bytes, _mm256_shuffle_epi8(_mm256_loadu_si256(split + chunk), index));
  }
  ++c.param;
  c.split += 3 * 32;
  return _mm256_cvtepi16_epi32(
      _mm_unpacklo_epi8(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1)));
}

// Adds the votes of the next n weak classifiers of K pairs each. With Bounded, stops and
// returns false once no lane can pass the stage any more: a lane at or below the bound of one
// weak classifier stays at or below the bounds of the later ones.
template <int K, bool Bounded>
PORTRIX_AVX2 inline bool AddVotes8(int32_t n, Cursor& c, const uint8_t* base, __m256i windows,
                                   __m256i invSD, __m256i* total) {
  for (; n > 0; --n) {
    __m256i f = _mm256_setzero_si256();
    for (int i = 0; i < K; ++i)
      f = _mm256_add_epi32(f, _mm256_sub_epi32(Pixels(base, c.offset[i], windows),
                                               Pixels(base, c.offset[K + i], windows)));
    *total = _mm256_add_epi32(*total, Votes(f, invSD, c));
    c.offset += 2 * K;
    if constexpr (Bounded) {
      const __m256i alive = _mm256_cmpgt_epi32(*total, _mm256_set1_epi32(*c.hopeless++));
      if (_mm256_testz_si256(alive, alive)) return false;
    }
  }
  return true;
}

// One stage on eight windows: the lanes that pass, as bits, and every lane's margin.
template <bool Bounded>
PORTRIX_AVX2 inline int StageGroup(const SparseStage& stage, int variant, const uint8_t* base,
                                   __m256i windows, __m256i invSD, __m256i* margin) {
  Cursor c{stage.pairOffsets[variant], stage.weakParams, stage.splitVotes, stage.hopeless};
  __m256i total = _mm256_setzero_si256();
  const bool complete =
      AddVotes8<1, Bounded>(stage.pairCount[0], c, base, windows, invSD, &total) &&
      AddVotes8<2, Bounded>(stage.pairCount[1], c, base, windows, invSD, &total) &&
      AddVotes8<3, Bounded>(stage.pairCount[2], c, base, windows, invSD, &total) &&
      AddVotes8<4, Bounded>(stage.pairCount[3], c, base, windows, invSD, &total);
  if (!complete) return 0;
  *margin = _mm256_sub_epi32(total, _mm256_set1_epi32(stage.threshold));
  const __m256i pass = _mm256_cmpgt_epi32(*margin, _mm256_setzero_si256());
  return _mm256_movemask_ps(_mm256_castsi256_ps(pass));
}

// The same for eight windows that lie within 16 bytes of the first in one row: a point's
// eight pixels come from one unaligned load at the first window, spread by a byte shuffle
// into 16-bit lanes. Lanes outside `alive` neither count nor keep the stage going.
template <int K, bool Bounded>
PORTRIX_AVX2 inline bool AddNearVotes(int32_t n, Cursor& c, const uint8_t* first, __m128i spread,
                                      __m256i invSD, __m256i alive, __m256i* total) {
  for (; n > 0; --n) {
    __m128i f = _mm_setzero_si128();
    for (int i = 0; i < K; ++i) {
      const __m128i plus = _mm_shuffle_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + c.offset[i])), spread);
      const __m128i minus = _mm_shuffle_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + c.offset[K + i])), spread);
      f = _mm_add_epi16(f, _mm_sub_epi16(plus, minus));
    }
    *total = _mm256_add_epi32(*total, Votes(_mm256_cvtepi16_epi32(f), invSD, c));
    c.offset += 2 * K;
    if constexpr (Bounded) {
      const __m256i still =
          _mm256_and_si256(alive, _mm256_cmpgt_epi32(*total, _mm256_set1_epi32(*c.hopeless++)));
      if (_mm256_testz_si256(still, still)) return false;
    }
  }
  return true;
}

template <bool Bounded>
PORTRIX_AVX2 inline bool NearStage(const SparseStage& stage, int variant, const uint8_t* first,
                                   __m128i spread, __m256i invSD, __m256i alive, __m256i* total) {
  Cursor c{stage.pairOffsets[variant], stage.weakParams, stage.splitVotes, stage.hopeless};
  return AddNearVotes<1, Bounded>(stage.pairCount[0], c, first, spread, invSD, alive, total) &&
         AddNearVotes<2, Bounded>(stage.pairCount[1], c, first, spread, invSD, alive, total) &&
         AddNearVotes<3, Bounded>(stage.pairCount[2], c, first, spread, invSD, alive, total) &&
         AddNearVotes<4, Bounded>(stage.pairCount[3], c, first, spread, invSD, alive, total);
}

constexpr int32_t kNearSpan = 15;  // the farthest window of a near group past the first

// Stages [firstStage, endStage) of windows [at, at + lanes) (lanes 1..8, each within
// kNearSpan bytes after the first): results, and the margins passed added to acc.
PORTRIX_AVX2 void RunNearGroup(const SparseCascade& cascade, const SparseWindows& windows,
                               int32_t at, int32_t lanes, int variant, int32_t firstStage,
                               int32_t endStage, int32_t* result, int32_t* acc) {
  alignas(16) int8_t spread[16];
  alignas(32) int32_t invSD[kLanes];
  for (int32_t l = 0; l < kLanes; ++l) {
    const int32_t from = at + (l < lanes ? l : lanes - 1);
    spread[2 * l] = static_cast<int8_t>(windows.window[from] - windows.window[at]);
    spread[2 * l + 1] = -128;  // zero: the pixel's upper byte
    invSD[l] = windows.invSD[from];
  }
  const uint8_t* first = windows.base + windows.window[at];
  const __m128i spreadV = _mm_load_si128(reinterpret_cast<const __m128i*>(spread));
  const __m256i invV = _mm256_load_si256(reinterpret_cast<const __m256i*>(invSD));
  __m256i alive = _mm256_set1_epi32(-1);
  __m256i accV = _mm256_setzero_si256();
  __m256i resultV = _mm256_set1_epi32(1);
  int stragglers = 0;
  int32_t next = endStage;
  for (int32_t k = firstStage; k < endStage; ++k) {
    const SparseStage& stage = cascade.stages[k];
    __m256i total = _mm256_setzero_si256();
    const bool complete =
        stage.hopeless ? NearStage<true>(stage, variant, first, spreadV, invV, alive, &total)
                       : NearStage<false>(stage, variant, first, spreadV, invV, alive, &total);
    __m256i pass = _mm256_setzero_si256();
    if (complete) {
      const __m256i margin = _mm256_sub_epi32(total, _mm256_set1_epi32(stage.threshold));
      pass = _mm256_and_si256(alive, _mm256_cmpgt_epi32(margin, _mm256_setzero_si256()));
      accV = _mm256_add_epi32(accV, _mm256_and_si256(pass, _mm256_srai_epi32(margin, 10)));
    }
    resultV = _mm256_blendv_epi8(resultV, _mm256_set1_epi32(-k), _mm256_andnot_si256(pass, alive));
    alive = pass;
    const int left = _mm256_movemask_ps(_mm256_castsi256_ps(alive)) & ((1 << lanes) - 1);
    if (left == 0) break;
    // A group down to a straggler or two leaves them to go on one at a time.
    if (k + 1 < endStage && __builtin_popcount(static_cast<unsigned>(left)) <= kStragglers) {
      stragglers = left;
      next = k + 1;
      break;
    }
  }
  alignas(32) int32_t results[kLanes];
  alignas(32) int32_t accs[kLanes];
  _mm256_store_si256(reinterpret_cast<__m256i*>(results), resultV);
  _mm256_store_si256(reinterpret_cast<__m256i*>(accs), accV);
  for (int32_t l = 0; l < lanes; ++l) {
    if (stragglers >> l & 1)
      results[l] = FinishSparseWindow(cascade, windows.base + windows.window[at + l], invSD[l],
                                      variant, next, endStage, &accs[l]);
    result[at + l] = results[l];
    acc[l] = accs[l];
  }
}

// Windows [at, at + n) that form a near group, n at most kLanes.
int32_t NearRun(const SparseWindows& windows, int32_t at) {
  int32_t n = 1;
  while (n < kLanes && at + n < windows.count && windows.window[at + n] >= windows.window[at] &&
         windows.window[at + n] - windows.window[at] <= kNearSpan)
    ++n;
  return n;
}

// Windows anywhere in the level, gathered: they go through the stages together and close
// ranks after each.
struct Scattered {
  alignas(32) int32_t window[kChunk + kLanes];
  alignas(32) int32_t invSD[kChunk + kLanes];
  int32_t acc[kChunk];
  int32_t id[kChunk];
  int32_t live = 0;
};

PORTRIX_AVX2 void RunScattered(Scattered& w, const SparseCascade& cascade, const uint8_t* base,
                               int variant, int32_t firstStage, int32_t endStage, int32_t* result,
                               int32_t* confidence) {
  const int32_t divisor = endStage - firstStage;
  alignas(32) int32_t margins[kLanes];
  int32_t k = firstStage;
  for (; k < endStage && w.live >= kFewLanes; ++k) {
    const SparseStage& stage = cascade.stages[k];
    // The last group is filled up with copies of its last window.
    for (int32_t i = w.live; i % kLanes != 0; ++i) {
      w.window[i] = w.window[w.live - 1];
      w.invSD[i] = w.invSD[w.live - 1];
    }
    int32_t kept = 0;
    for (int32_t g = 0; g < w.live; g += kLanes) {
      const __m256i windows = _mm256_load_si256(reinterpret_cast<const __m256i*>(w.window + g));
      const __m256i invSD = _mm256_load_si256(reinterpret_cast<const __m256i*>(w.invSD + g));
      __m256i margin = _mm256_setzero_si256();
      const int pass = stage.hopeless
                           ? StageGroup<true>(stage, variant, base, windows, invSD, &margin)
                           : StageGroup<false>(stage, variant, base, windows, invSD, &margin);
      _mm256_store_si256(reinterpret_cast<__m256i*>(margins), margin);
      const int32_t lanes = w.live - g < kLanes ? w.live - g : kLanes;
      for (int32_t l = 0; l < lanes; ++l) {
        const int32_t at = g + l;
        if (pass >> l & 1) {
          w.window[kept] = w.window[at];
          w.invSD[kept] = w.invSD[at];
          w.acc[kept] = WrapAdd(w.acc[at], margins[l] >> 10);
          w.id[kept] = w.id[at];
          ++kept;
        } else {
          result[w.id[at]] = -k;
          if (confidence) confidence[w.id[at]] = w.acc[at] / divisor;
        }
      }
    }
    w.live = kept;
  }
  // A few windows left go on one at a time, each stopping at its own rejection.
  for (int32_t i = 0; i < w.live; ++i) {
    result[w.id[i]] = FinishSparseWindow(cascade, base + w.window[i], w.invSD[i], variant, k,
                                         endStage, &w.acc[i]);
    if (confidence) confidence[w.id[i]] = w.acc[i] / divisor;
  }
  w.live = 0;
}

}  // namespace

namespace {

// AVX2 in the processor, and the 256-bit registers saved by the system.
bool DetectAvx2() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return false;
  unsigned lo = 0, hi = 0;
  __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  if ((lo & 6) != 6) return false;
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2);
}

}  // namespace

bool SparseBatchAvx2Available() {
  static const bool available = DetectAvx2();
  return available;
}

PORTRIX_AVX2 void RunSparseBatchAvx2(const SparseCascade& cascade, const SparseWindows& windows,
                                     int variant, int32_t firstStage, int32_t endStage,
                                     int32_t* result, int32_t* confidence) {
  const int32_t divisor = endStage - firstStage;
  if (divisor <= 0) {
    for (int32_t i = 0; i < windows.count; ++i) {
      result[i] = 1;
      if (confidence) confidence[i] = 0;
    }
    return;
  }
  // Windows that lie close together in a row go in near groups, the others scattered.
  Scattered scattered;
  for (int32_t i = 0; i < windows.count;) {
    const int32_t n = NearRun(windows, i);
    if (n >= kFewLanes) {
      int32_t sums[kLanes];
      RunNearGroup(cascade, windows, i, n, variant, firstStage, endStage, result, sums);
      if (confidence)
        for (int32_t l = 0; l < n; ++l) confidence[i + l] = sums[l] / divisor;
      i += n;
      continue;
    }
    for (int32_t l = 0; l < n; ++l, ++i) {
      scattered.window[scattered.live] = windows.window[i];
      scattered.invSD[scattered.live] = windows.invSD[i];
      scattered.acc[scattered.live] = 0;
      scattered.id[scattered.live] = i;
      if (++scattered.live == kChunk)
        RunScattered(scattered, cascade, windows.base, variant, firstStage, endStage, result,
                     confidence);
    }
  }
  RunScattered(scattered, cascade, windows.base, variant, firstStage, endStage, result, confidence);
}

}  // namespace portrix
