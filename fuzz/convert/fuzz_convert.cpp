// Drives the conversion engine with arbitrary formats, sizes, parameters and rectangles over
// planes of exactly the size the formats and the clip need.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>

#include "portrix/mpp.h"
#include "test_image.h"

namespace {

// The input is read as a script: each value drawn from it picks a format, size, parameter or
// rectangle edge for one conversion. The order of the reads is therefore the input layout, and an
// added or moved read changes what the later bytes mean. The engine handle is created first, and
// buffers are built only for a combination it accepts; then come the conversion, the alignment
// call and the destroy.
constexpr uint32_t kIds[] = {
    0x50000811, 0x50001811, 0x50002811, 0x50003811, 0x50000A11, 0x50000810, 0x50000801, 0x50000800,
    0x50000813, 0x50000820, 0x50000010, 0x50000210, 0x50000410, 0x50000610, 0x50000310, 0x50000710,
    0x50000000, 0x50000600, 0x64000000, 0x70000002, 0x70000003, 0x70000004, 0x70000009, 0x15000454,
    0x15001454, 0x15000444, 0x15000333, 0x16000777, 0x16001777, 0x16000555, 0x17000777, 0x17001777,
    0x37000777, 0x37004777, 0x41000000, 0x43000000, 0x44000000, 0x42000000, 0x65000000,
};

// Once the input is used up each read gives 0, so short inputs still run to the end.
struct Reader {
  const uint8_t* data;
  size_t size;
  uint32_t Byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  // Range 10 maps a byte to -10 to 10. Range 140 needs 281 values but a byte has 256, so it ends
  // at 115. An exhausted input gives -range.
  int32_t Signed(int32_t range) { return static_cast<int32_t>(Byte()) % (2 * range + 1) - range; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using portrix::mpp::test::Image;
  Reader in{data, size};
  const uint32_t dstId = kIds[in.Byte() % std::size(kIds)];
  // When the low bit is set the second read is skipped, so the later values start one byte
  // earlier.
  const uint32_t srcId = in.Byte() & 1 ? dstId : kIds[in.Byte() % std::size(kIds)];
  const int32_t sw = 1 + in.Byte() % 48, sh = 1 + in.Byte() % 48;
  const int32_t dw = 1 + in.Byte() % 48, dh = 1 + in.Byte() % 48;
  MPP_PARAM p{};
  p.resample = in.Byte() & 2;
  p.orientation = in.Byte() & 7;
  p.mode = in.Byte() % 6;
  const int32_t levels[] = {1, 2, 3, 4, 256, 0};
  p.blockLevel = levels[in.Byte() % 6];
  p.aspect = in.Byte() & 3;
  p.dither = in.Byte() & 1;
  p.brightness = in.Signed(140);
  p.contrast = in.Signed(140);
  p.saturation = in.Signed(140);
  p.srcOriginX = in.Byte() % 8;
  p.srcOriginY = in.Byte() % 8;
  p.dstOriginX = in.Byte() % 8;
  p.dstOriginY = in.Byte() % 8;
  if (in.Byte() & 1) {
    p.srcClipLeft = in.Byte() % 8;
    p.srcClipTop = in.Byte() % 8;
    // The right edge lies up to 40 either side of the left one, so the clip can be empty or
    // inverted.
    p.srcClipRight = p.srcClipLeft + in.Signed(40);
    p.srcClipBottom = p.srcClipTop + in.Signed(40);
  }
  // This runs from 0 to 765, well past 255.
  p.alpha = static_cast<int32_t>(in.Byte() * 3);
  uint8_t palette[256 * 4];
  for (int i = 0; i < 1024; ++i) palette[i] = static_cast<uint8_t>(i * 7);
  const MPP_FORMAT d{dstId, dw, dh, nullptr}, s{srcId, sw, sh, palette};
  MPP_HANDLE* h = nullptr;
  if (MPPCreate(&d, &s, &p, &h) != 0) return 0;

  // Planes covering the source area and the clip, and the destination area.
  const int32_t srcW = std::max(p.srcOriginX + sw, p.srcClipRight);
  const int32_t srcH = std::max(p.srcOriginY + sh, p.srcClipBottom);
  Image src(srcId, srcW, srcH), dst(dstId, p.dstOriginX + dw, p.dstOriginY + dh);
  src.Fill(static_cast<uint32_t>(size));
  // The corner may be negative and the far edges may fall before it, so the rectangle can miss the
  // destination.
  MRECT rect{in.Signed(10), in.Signed(10), 0, 0};
  rect.right = rect.left + in.Signed(60);
  rect.bottom = rect.top + in.Signed(60);
  MPProcess(h, dst.ptr, in.Byte() & 1 ? &rect : nullptr, dst.pitch, src.src(), src.pitch);
  MRECT a{0, 0, 0, 0}, b = rect;
  MPPAlign(h, &a, &b);
  MPPDestroy(h);
  return 0;
}
