// The decode entry points: rows of the whole image and MCUs by random access, handed to the
// stage of the image's kind (jpeg_decode_single_scan.cpp, jpeg_decode_progressive.cpp).
#include "image/codecs/jpeg/jpeg_decoder.h"

namespace portrix::jpeg {

// Layout 4 uses only the first plane; components beyond the count keep the plane and pitch they
// had.
void PointComponents(Decoder* d, uint8_t* planes[3], const int32_t pitches[3]) {
  const int count = d->layout == 4 ? 1 : 3;
  for (int k = 0; k < count && k < d->componentCount; ++k) {
    d->components[k].plane = planes[k];
    d->components[k].pitch = pitches[k];
  }
}

JpgResult DecodeRows(Decoder* d, uint32_t rows) {
  const uint32_t mcuHeight = 8 * uint32_t(d->vmax);
  // Rounds up to whole MCU rows: with vmax 2, 20 rows become (20 + 15) / 16 = 2 MCU rows.
  const uint32_t n = (rows + mcuHeight - 1) / mcuHeight;
  return d->state == State::kMultiScan ? DecodeMultiScanRows(d, n) : DecodeSingleScanRows(d, n);
}

JpgResult ReadMcus(Decoder* d, JpgReadMCURequest* q) {
  if (q->mode > 3) return JPG_ERR_ARGUMENT;
  if (q->mode == 3) return JPG_ERR_UNSUPPORTED;
  if (q->column >= d->mcusAcross || q->row >= d->mcuRows || q->count <= 0) return JPG_ERR_ARGUMENT;
  if (q->mode != 0) {
    if (!q->buffers || !q->buffers->planes || !q->buffers->pitches) return JPG_ERR_ARGUMENT;
    const int planes = q->mode == 1 || d->layout == 4 ? 1 : 3;
    for (int k = 0; k < planes; ++k)
      if (!q->buffers->planes[k]) return JPG_ERR_ARGUMENT;
    // Mode 1 delivers coefficients, with all blocks of an MCU in one buffer, so every component
    // points at planes[0] and the writers offset by block.
    if (q->mode == 1) {
      for (int k = 0; k < d->componentCount; ++k) {
        d->components[k].plane = q->buffers->planes[0];
        d->components[k].pitch = q->buffers->pitches[0];
      }
    } else {
      PointComponents(d, q->buffers->planes, q->buffers->pitches);
    }
  }
  d->rowsDelivered = 0;
  // MCUs from the start position to the image's end; the range check above keeps the subtraction
  // from wrapping. With 10 across, 4 rows, row 3 and column 7, 3 are left, so a count of 5 is cut
  // to 3 in the caller's request.
  const uint64_t left = uint64_t(d->mcuRows - q->row) * d->mcusAcross - q->column;
  if (uint64_t(q->count) > left) q->count = int32_t(left);

  return d->mode == DecodeMode::kSingleScan ? ReadSingleScanMcus(d, q) : ReadMultiScanMcus(d, q);
}

}  // namespace portrix::jpeg
