// Block output shared by both decoding stages: where a decoded block lands in the caller's
// planes, and the progress report.
#include <cstring>

#include "image/codecs/jpeg/jpeg_decoder.h"
#include "image/codecs/jpeg/jpeg_idct.h"

namespace portrix::jpeg {

// x and y are the block's corner in full-size component samples, while the valid extents come back
// in output samples, at most n a side. A block past either edge returns with inside false and zero
// extents.
BlockTarget Classify(const Decoder* d, const Component& c, int32_t x, int32_t y) {
  const int32_t scale = 1 << d->shift, n = 8 >> d->shift;
  const int32_t w = c.width < scale ? scale : c.width;
  const int32_t h = c.height < scale ? scale : c.height;
  BlockTarget t{};
  if (x >= w || y >= h) return t;
  t.inside = true;
  // Rounds up so that a partly covered output sample still counts: with shift 1, w 21 and x 16, (1
  // + 21 - 16) >> 1 gives 3 of the 4 columns.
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
  // The transform fills all n by n samples, so an edge block goes through d->edge; written
  // straight to out it would run past the component's valid samples.
  kIdcts[d->shift](d->edge, n, block, c.dequant, last);
  for (int y = 0; y < t.validHeight; ++y)
    std::memcpy(out + y * c.pitch, d->edge + y * n, t.validWidth);
}

void PaintGrey(Decoder* d, const McuSpan& span, bool frameMcu) {
  const int32_t scale = 1 << d->shift;
  for (int k = 0; k < d->componentCount; ++k) {
    const Component& c = d->components[k];
    if (!c.plane) continue;
    // The union of what Classify gives the span's blocks.
    const int32_t w = c.width < scale ? scale : c.width;
    const int32_t h = c.height < scale ? scale : c.height;
    const int32_t mcuWidth = 8 * (frameMcu ? c.h : c.blocksAcross);
    const int32_t mcuHeight = 8 * (frameMcu ? c.v : c.blocksDown);
    const int64_t left = int64_t(mcuWidth) * span.column, top = int64_t(mcuHeight) * span.row;
    if (left >= w || top >= h) continue;
    const int64_t right = left + int64_t(mcuWidth) * span.count;
    // Clipped for each component by itself: at shift 0, width 100 and 16-sample MCUs, column 5
    // with count 3 spans 80 to 128, so 20 columns are painted.
    const int32_t columns = int32_t((scale - 1 + (right < w ? right : w) - left) >> d->shift);
    const int32_t rows =
        int32_t((scale - 1 + (top + mcuHeight < h ? top + mcuHeight : h) - top) >> d->shift);
    // Clipping used the image position; the destination uses the call position, scaled down only
    // after the multiplication.
    uint8_t* out = c.plane + int64_t(int32_t(mcuHeight * span.callRow) >> d->shift) * c.pitch +
                   (int32_t(mcuWidth * span.callColumn) >> d->shift);
    for (int32_t y = 0; y < rows; ++y)
      std::memset(out + int64_t(y) * c.pitch, 128, size_t(columns));
  }
}

// A non-zero return from the callback stops decoding: the row loops turn it into JPG_ERR_STOPPED.
// With a callback set, total must not be zero.
bool ReportProgress(Decoder* d, uint32_t done, uint32_t total) {
  return d->progress && d->progress(done * 100 / total, d->progressUser) != 0;
}

}  // namespace portrix::jpeg
