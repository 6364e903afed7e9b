// Times MdBitmapLoad of a 12-megapixel JPEG into an 800 x 600 planar 4:2:0 bitmap against an
// independent decoder's 1/4 decode, in one run, and prints "name value" lines: the time ratio
// (below 1 is faster), the heap the load takes beside the bitmap, and how the load time grows
// from a 3- to a 12-megapixel photo; and the same output made by an MIDec session in calls of
// 32 rows, upright and turned: its time over the one-call load's, and its heap.
#include <malloc.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "portrix/codec.h"
#include "portrix/stream.h"
#include "portrix/toolkit.h"
#include "reference_codec.h"
#include "support/reference_decoder.h"

extern "C" {
void* __real_malloc(size_t);
void __real_free(void*);
void* __real_calloc(size_t, size_t);
void* __real_realloc(void*, size_t);
}

namespace {

size_t g_live = 0, g_peak = 0;

void Count(void* p) {
  if (!p) return;
  g_live += malloc_usable_size(p);
  g_peak = std::max(g_peak, g_live);
}
void Uncount(void* p) {
  if (p) g_live -= malloc_usable_size(p);
}

}  // namespace

extern "C" {
void* __wrap_malloc(size_t n) {
  void* p = __real_malloc(n);
  Count(p);
  return p;
}
void __wrap_free(void* p) {
  Uncount(p);
  __real_free(p);
}
void* __wrap_calloc(size_t a, size_t b) {
  void* p = __real_calloc(a, b);
  Count(p);
  return p;
}
void* __wrap_realloc(void* old, size_t n) {
  Uncount(old);
  void* p = __real_realloc(old, n);
  Count(p ? p : old);
  return p;
}
}

namespace {

struct Loader {
  Loader() {
    KMCM_Create(nullptr, &cm);
    KMCM_RegisterEx(cm, MCODEC_ID_JPEG_DECODER, MCODEC_CLASS_DECODER, MCODEC_SUBTYPE_JPEG,
                    MCODEC_PRIORITY, MDecoder_KJL2Create);
    bitmap = {MCOLOR_I420, 800, 600, {}, {}};
    MdBitmapAlloc(&bitmap);
  }
  ~Loader() {
    MdBitmapFree(&bitmap);
    KMCM_Destroy(cm);
  }
  bool Load(std::vector<uint8_t>& file) {
    MSTREAM_HANDLE s = MStreamOpenFromMemoryBlock(file.data(), uint32_t(file.size()));
    const uint32_t r = MdBitmapLoad(cm, s, MD_FILE_JPEG, &bitmap);
    MStreamClose(s);
    return r == 0;
  }
  // The same output through an MIDec session, 32 rows a call, turned by the rotation.
  bool LoadInCalls(std::vector<uint8_t>& file, uint32_t rotation) {
    MSTREAM_HANDLE s = MStreamOpenFromMemoryBlock(file.data(), uint32_t(file.size()));
    MIDEC_HANDLE* dec = nullptr;
    uint32_t r = MIDec_Create(cm, s, MD_FILE_JPEG, &dec);
    const int32_t size[2] = {rotation == 90 ? 600 : 800, rotation == 90 ? 800 : 600};
    if (r == 0) r = MIDec_SetProp(dec, 3, &bitmap.colorId, 4);
    if (r == 0) r = MIDec_SetProp(dec, 0x1007, size, 8);
    if (r == 0) r = MIDec_SetProp(dec, MIDEC_PROP_ROTATION, &rotation, 4);
    for (int32_t line = 0; r == 0 && line < 600; line += 32) {
      uint8_t* at[3] = {bitmap.plane[0] + line * bitmap.pitch[0],
                        bitmap.plane[1] + line / 2 * bitmap.pitch[1],
                        bitmap.plane[2] + line / 2 * bitmap.pitch[2]};
      uint32_t start = uint32_t(line), count = 32;
      r = MIDec_Scanlines(dec, at, bitmap.pitch, &start, &count);
    }
    MIDec_Destroy(dec);
    MStreamClose(s);
    return r == 0;
  }
  KMCM_MANAGER* cm = nullptr;
  MBITMAP bitmap;
};

// The most heap a run takes beside what was live before it, in megabytes.
double PeakHeapMb(const std::function<void()>& run) {
  const size_t before = g_live;
  g_peak = g_live;
  run();
  return double(g_peak - before) / (1024.0 * 1024.0);
}

}  // namespace

int main() {
  std::vector<uint8_t> big = portrix::bench::MakeTestPhoto(4000, 3000).jpeg,
                       small = portrix::bench::MakeTestPhoto(2000, 1500).jpeg;
  Loader loader;
  if (!loader.Load(big) || !loader.Load(small)) {
    fprintf(stderr, "bench_load: the load failed\n");
    return 1;
  }
  double ours = 0, theirs = 0, oursAgain = 0, oursSmall = 0;
  portrix::bench::BestOfPair(
      15, [&] { loader.Load(big); }, [&] { portrix::test::DecodeWithReference(big, 4, false); },
      &ours, &theirs);
  portrix::bench::BestOfPair(
      15, [&] { loader.Load(big); }, [&] { loader.Load(small); }, &oursAgain, &oursSmall);
  if (!loader.LoadInCalls(big, 0) || !loader.LoadInCalls(big, 90)) {
    fprintf(stderr, "bench_load: the MIDec load failed\n");
    return 1;
  }
  double inCalls = 0, oneCall = 0, turnedCalls = 0, oneCallAgain = 0;
  portrix::bench::BestOfPair(
      15, [&] { loader.LoadInCalls(big, 0); }, [&] { loader.Load(big); }, &inCalls, &oneCall);
  portrix::bench::BestOfPair(
      15, [&] { loader.LoadInCalls(big, 90); }, [&] { loader.Load(big); }, &turnedCalls,
      &oneCallAgain);
  printf("load_over_turbo %.3f\n", ours / theirs);
  printf("load_ms %.1f\n", ours * 1e3);
  printf("turbo_quarter_ms %.1f\n", theirs * 1e3);
  printf("load_heap_mb %.2f\n", PeakHeapMb([&] { loader.Load(big); }));
  // MIDec sessions make only the rows of each call: their heap does not follow the output.
  printf("midec_32_rows_over_load %.2f\n", inCalls / oneCall);
  printf("midec_turned_32_rows_over_load %.2f\n", turnedCalls / oneCallAgain);
  printf("midec_heap_mb %.2f\n", PeakHeapMb([&] { loader.LoadInCalls(big, 0); }));
  printf("midec_turned_heap_mb %.2f\n", PeakHeapMb([&] { loader.LoadInCalls(big, 90); }));
  // Four times the pixels: a linear load takes about four times as long.
  printf("load_12mp_over_3mp %.2f\n", oursAgain / oursSmall);
  return 0;
}
