// Times the engine's road conversions against an independent library, in one run, and prints
// one "name value" line per ratio (engine time over the other's; below 1 is faster).
#include <libyuv.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "portrix/mpp.h"

namespace {

// CLOCK_MONOTONIC does not jump when the system time is set, so the difference of two readings is
// a valid duration.
double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// Seconds per call of a few calls.
double Once(const std::function<void()>& run) {
  // One sample is the mean of three calls, so the best round kept below is the lowest of such
  // means, not the fastest single call.
  const int calls = 3;
  const double start = Now();
  for (int i = 0; i < calls; ++i) run();
  return (Now() - start) / calls;
}

// A planar 4:2:0 picture with no padding between rows. Chroma sides round up, so an odd last
// column or row still has its sample: 1000 x 750 gives chroma of 500 x 375. Bind() has to run
// before ptr and pitch are read, because the constructor leaves both unset.
struct Planes {
  int32_t width, height;
  std::vector<uint8_t> y, u, v;
  // v takes its size from u, so u must stay declared ahead of v: members are initialised in the
  // order of their declaration.
  Planes(int32_t w, int32_t h)
      : width(w), height(h), y(w * h), u(((w + 1) / 2) * ((h + 1) / 2)), v(u.size()) {
    // The row number i / w is added so that each row shifts by one more. At width 1000, pixel 1000
    // gets 7000 + 1 = 7001, which keeps its low byte, 89.
    for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>(i * 7 + i / w);
    for (size_t i = 0; i < u.size(); ++i)
      u[i] = static_cast<uint8_t>(i * 3), v[i] = static_cast<uint8_t>(i * 5);
  }
  uint8_t* ptr[3];
  int32_t pitch[3];
  void Bind() {
    ptr[0] = y.data(), ptr[1] = u.data(), ptr[2] = v.data();
    pitch[0] = width, pitch[1] = pitch[2] = (width + 1) / 2;
  }
};

// Takes the destination's format and size first, then the source's, the same order as MPPCreate. A
// refusal is reported on stderr and returned as null.
MPP_HANDLE* Handle(uint32_t dstId, int32_t dw, int32_t dh, uint32_t srcId, int32_t sw, int32_t sh,
                   int32_t resample, int32_t orientation) {
  const MPP_FORMAT d{dstId, dw, dh, nullptr}, s{srcId, sw, sh, nullptr};
  // Zeroed first, so the fields not set below go in as zero.
  MPP_PARAM p{};
  p.resample = resample;
  p.orientation = orientation;
  p.blockLevel = 1;
  p.alpha = 255;
  MPP_HANDLE* h = nullptr;
  if (MPPCreate(&d, &s, &p, &h) != 0) {
    fprintf(stderr, "handle refused\n");
    return nullptr;
  }
  return h;
}

struct Result {
  const char* name;
  double ours, plain, simd;
};

}  // namespace

int main() {
  std::vector<Result> results;
  // Rounds alternate between the contenders so that a busy machine slows all of them alike;
  // each keeps its best round.
  auto both = [&](const char* name, const std::function<void()>& ours,
                  const std::function<void()>& theirs) {
    // The times start far above what a round can take, so the first round replaces them.
    Result r{name, 1e9, 1e9, 1e9};
    for (int round = 0; round < 15; ++round) {
      r.ours = std::min(r.ours, Once(ours));
      libyuv::MaskCpuFlags(1);  // plain C code only
      r.plain = std::min(r.plain, Once(theirs));
      // The mask is global to libyuv. Without lifting it here, the next measurement would time the
      // plain C code a second time.
      libyuv::MaskCpuFlags(-1);
      r.simd = std::min(r.simd, Once(theirs));
    }
    // Only the name's pointer is kept. The callers pass string literals, which are still valid
    // when the results are printed.
    results.push_back(r);
  };

  {
    // Both directions shrink by 4/5, and so does chroma: 500 x 375 becomes 400 x 300.
    Planes src(1000, 750), dst(800, 600);
    src.Bind(), dst.Bind();
    MPP_HANDLE* h = Handle(0x50000811, 800, 600, 0x50000811, 1000, 750, 2, 0);
    both(
        "i420_scale_bilinear",
        [&] { MPProcess(h, dst.ptr, nullptr, dst.pitch, src.ptr, src.pitch); },
        [&] {
          libyuv::I420Scale(src.ptr[0], src.pitch[0], src.ptr[1], src.pitch[1], src.ptr[2],
                            src.pitch[2], 1000, 750, dst.ptr[0], dst.pitch[0], dst.ptr[1],
                            dst.pitch[1], dst.ptr[2], dst.pitch[2], 800, 600,
                            libyuv::kFilterBilinear);
        });
    // The handle can go here because both() has finished its calls and stored nothing but the name
    // and the times.
    MPPDestroy(h);
  }
  {
    const int32_t w = 800, hgt = 600;
    std::vector<uint8_t> rgb(w * hgt * 2);
    // 1600 is the length of a row in bytes, 800 pixels of two bytes, so i / 1600 is the row
    // number.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 13 + i / 1600);
    Planes dst(w, hgt);
    dst.Bind();
    const uint8_t* src[3] = {rgb.data(), nullptr, nullptr};
    const int32_t pitch[3] = {2 * w, 0, 0};
    MPP_HANDLE* h = Handle(0x50000811, w, hgt, 0x15000454, w, hgt, 0, 0);
    both(
        "rgb565_to_i420", [&] { MPProcess(h, dst.ptr, nullptr, dst.pitch, src, pitch); },
        [&] {
          libyuv::RGB565ToI420(rgb.data(), 2 * w, dst.ptr[0], dst.pitch[0], dst.ptr[1],
                               dst.pitch[1], dst.ptr[2], dst.pitch[2], w, hgt);
        });
    MPPDestroy(h);
  }
  {
    const int32_t w = 800, hgt = 600;
    Planes src(w, hgt);
    src.Bind();
    std::vector<uint8_t> out(w * hgt * 4);
    uint8_t* dst[3] = {out.data(), nullptr, nullptr};
    const int32_t pitch[3] = {4 * w, 0, 0};
    MPP_HANDLE* h = Handle(0x17000777, w, hgt, 0x50000811, w, hgt, 0, 0);
    both(
        "i420_to_rgb32", [&] { MPProcess(h, dst, nullptr, pitch, src.ptr, src.pitch); },
        [&] {
          libyuv::I420ToARGB(src.ptr[0], src.pitch[0], src.ptr[1], src.pitch[1], src.ptr[2],
                             src.pitch[2], out.data(), 4 * w, w, hgt);
        });
    MPPDestroy(h);
  }
  {
    const int32_t w = 800, hgt = 600;
    // A quarter turn swaps the sides: the 800 x 600 source needs a 600 x 800 destination, with
    // chroma of 300 x 400. Only times are compared, never the pixels the two sides write.
    Planes src(w, hgt), dst(hgt, w);
    src.Bind(), dst.Bind();
    MPP_HANDLE* h = Handle(0x50000811, hgt, w, 0x50000811, w, hgt, 0, 3);
    both(
        "i420_quarter_turn", [&] { MPProcess(h, dst.ptr, nullptr, dst.pitch, src.ptr, src.pitch); },
        [&] {
          libyuv::I420Rotate(src.ptr[0], src.pitch[0], src.ptr[1], src.pitch[1], src.ptr[2],
                             src.pitch[2], dst.ptr[0], dst.pitch[0], dst.ptr[1], dst.pitch[1],
                             dst.ptr[2], dst.pitch[2], w, hgt, libyuv::kRotate90);
        });
    MPPDestroy(h);
  }

  double worstPlain = 0, worstSimd = 0;
  for (const Result& r : results) {
    printf("convert_%s_ms %.3f\n", r.name, r.ours * 1e3);
    printf("convert_%s_over_libyuv_c %.3f\n", r.name, r.ours / r.plain);
    printf("convert_%s_over_libyuv_simd %.3f\n", r.name, r.ours / r.simd);
    // The two maxima are taken separately, so the worst ratio against C and the worst against SIMD
    // may come from different conversions.
    worstPlain = std::max(worstPlain, r.ours / r.plain);
    worstSimd = std::max(worstSimd, r.ours / r.simd);
  }
  printf("convert_worst_over_libyuv_c %.3f\n", worstPlain);
  printf("convert_worst_over_libyuv_simd %.3f\n", worstSimd);
  return 0;
}
