// Block output shared by both decoding stages: where a decoded block lands in the caller's
// planes, and the progress report.
#include <cstring>

#include "image/codecs/jpeg/jpeg_decoder.h"
#include "image/codecs/jpeg/jpeg_idct.h"

namespace portrix::jpeg {

BlockTarget Classify(const Decoder* d, const Component& c, int32_t x, int32_t y) {
  const int32_t scale = 1 << d->shift, n = 8 >> d->shift;
  const int32_t w = c.width < scale ? scale : c.width;
  const int32_t h = c.height < scale ? scale : c.height;
  BlockTarget t{};
  if (x >= w || y >= h) return t;
  t.inside = true;
  const int32_t vw = (scale - 1 + w - x) >> d->shift, vh = (scale - 1 + h - y) >> d->shift;
  t.validWidth = vw < n ? vw : n;
  t.validHeight = vh < n ? vh : n;
  t.whole = t.validWidth == n && t.validHeight == n;
  return t;
}

void PlaceBlock(Decoder* d, const Component& c, const BlockTarget& t, uint8_t* out,
                const int16_t* block, int last, bool cut) {
  const int32_t n = 8 >> d->shift;
  if (cut) {
    for (int y = 0; y < t.validHeight; ++y) std::memset(out + y * c.pitch, 128, t.validWidth);
    return;
  }
  if (t.whole) {
    kIdcts[d->shift](out, c.pitch, block, c.dequant, last);
    return;
  }
  kIdcts[d->shift](d->edge, n, block, c.dequant, last);
  for (int y = 0; y < t.validHeight; ++y)
    std::memcpy(out + y * c.pitch, d->edge + y * n, t.validWidth);
}

bool ReportProgress(Decoder* d, uint32_t done, uint32_t total) {
  return d->progress && d->progress(done * 100 / total, d->progressUser) != 0;
}

}  // namespace portrix::jpeg
