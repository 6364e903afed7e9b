// The encoder's input by rows: the caller's planes, packed or RGB rows, coded MCU row by MCU row,
// and RGB pixels converted to YCbCr one MCU at a time.
#include "image/codecs/jpeg/jpeg_encoder.h"
#include "image/codecs/jpeg/jpeg_tables.h"

namespace portrix::jpeg {
namespace {

// One MCU of RGB pixels, `width` x `rows` of them valid, converted into the MCU buffer, the
// components pointed at it.
void ConvertRgb(Encoder* e, const uint8_t* const at[3], int width, int rows) {
  // Cleared so that no path can read a sample that no pixel wrote.
  uint8_t cb[16 * 16] = {}, cr[16 * 16] = {};
  const int32_t pitch = e->rgbPitch;
  const int step = e->format == kPlanarRgb ? 1 : 3;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < width; ++x) {
      int32_t r, g, b;
      if (e->format == kRgb565) {
        const uint8_t* p = at[0] + y * pitch + 2 * x;
        const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        r = int32_t(v >> 11), g = int32_t(v >> 5 & 63), b = int32_t(v & 31);
        e->ycc[0][16 * y + x] = uint8_t((232 * b + 616 * r + 600 * g) >> 8);
        cb[16 * y + x] = uint8_t((1024 * b - 336 * (g + r) + 32768) >> 8);
        cr[16 * y + x] = uint8_t((1024 * r - 160 * b - 424 * g + 32768) >> 8);
        continue;
      }
      const int64_t o = int64_t(y) * pitch + int64_t(x) * step;
      r = at[0][o], g = at[1][o], b = at[2][o];
      e->ycc[0][16 * y + x] = uint8_t((kRgbToYcc[0][r] + kRgbToYcc[1][g] + kRgbToYcc[2][b]) >> 16);
      cb[16 * y + x] = uint8_t((kRgbToYcc[3][r] + kRgbToYcc[4][g] + kRgbToYcc[5][b]) >> 16);
      cr[16 * y + x] = uint8_t((kRgbToYcc[5][r] + kRgbToYcc[6][g] + kRgbToYcc[7][b]) >> 16);
    }
  }
  EncComponent& luma = e->comp[0];
  luma.samples = e->ycc[0], luma.pitch = 16, luma.step = 1, luma.oddRows = false;
  luma.width = width, luma.rows = rows;
  if (e->components == 1) return;
  // Chroma of each group of pixels: its average, or with 5-6-5 its top-left pixel.
  const int sx = e->hmax, sy = e->vmax;
  const int cw = (width + sx - 1) / sx, ch = (rows + sy - 1) / sy;
  for (int c = 1; c < 3; ++c) {
    const uint8_t* src = c == 1 ? cb : cr;
    uint8_t* dst = e->ycc[c];
    for (int y = 0; y < ch; ++y)
      for (int x = 0; x < cw; ++x) {
        if (e->format == kRgb565) {
          dst[16 * y + x] = src[16 * sy * y + sx * x];
          continue;
        }
        int sum = 0, n = 0;
        for (int j = sy * y; j < sy * y + sy && j < rows; ++j)
          for (int i = sx * x; i < sx * x + sx && i < width; ++i) sum += src[16 * j + i], ++n;
        dst[16 * y + x] = uint8_t(n == 4 ? (sum + 2) >> 2 : n == 2 ? (sum + 1) >> 1 : sum);
      }
    EncComponent& k = e->comp[c];
    k.samples = dst, k.pitch = 16, k.step = 1, k.oddRows = false;
    k.width = cw, k.rows = ch;
  }
}

}  // namespace

// Points the components at the caller's rows, from image row `first` of them.
void PointSamples(Encoder* e, uint8_t* const planes[3], const int32_t pitches[3], uint32_t first) {
  for (int c = 0; c < e->components; ++c) {
    EncComponent& k = e->comp[c];
    SampleLayout l{0, 0, 1, 1, false};
    SampleLayoutOf(e->format, e->mode, c, &l);
    const int32_t pitch = pitches[l.plane];
    k.pitch = pitch * l.pitchRows;
    k.step = l.step;
    k.oddRows = l.pitchOffset;
    // Packed rows are image rows; a plane has the rows of its component.
    const int64_t row = Packed(e->format) ? int64_t(first) : int64_t(first) * k.v / e->vmax;
    k.samples = planes[l.plane] + row * pitch + l.offset + (l.pitchOffset ? pitch : 0);
  }
}

// The caller's planes that the colour format reads.
int PlanesUsed(const Encoder* e) {
  if (e->format == kCoefficients || Packed(e->format) || e->format == kPackedRgb ||
      e->format == kRgb565)
    return 1;
  return e->format == kPlanarRgb ? 3 : e->components;
}

// An MCU of RGB input at (column, row) of the call, whose input has `rows` rows.
JpgResult EncodeRgbMcu(Encoder* e, uint32_t column, uint32_t row, uint32_t rows) {
  const int64_t x = int64_t(8) * e->hmax * column, y = int64_t(8) * e->vmax * row;
  const int64_t width = e->width - int64_t(8) * e->hmax * e->column;
  const int64_t height = int64_t(rows) - y;
  const int w = int(width < 8 * e->hmax ? width : 8 * e->hmax);
  const int h = int(height < 8 * e->vmax ? height : 8 * e->vmax);
  const int bytes = e->format == kRgb565 ? 2 : e->format == kPackedRgb ? 3 : 1;
  const uint8_t* at[3];
  for (int c = 0; c < 3; ++c) at[c] = e->rgb[c] + y * e->rgbPitch + x * bytes;
  ConvertRgb(e, at, w, h < 0 ? 0 : h);
  return EncodeSampleMcu(e, 0, 0);
}

// Codes `count` rows from row `first` of the planes.
JpgResult EncodeRows(Encoder* e, uint8_t* planes[3], const int32_t pitches[3], uint32_t first,
                     int32_t rows) {
  if (e->trailerWritten) return JPG_ERR_ARGUMENT;
  if (e->countHeight) {
    // The height grows with the rows given, up to what the frame header can hold.
    if (int64_t(e->height) + rows > int64_t(kMaxDimension)) return JPG_ERR_ARGUMENT;
    for (int c = 1; c < PlanesUsed(e); ++c)
      if (!planes[c]) return JPG_ERR_ARGUMENT;
    e->height += rows;
    e->mcuRows = uint32_t((e->height + 8 * e->vmax - 1) / (8 * e->vmax));
  } else if (e->rowsDone >= uint32_t(e->height)) {
    return JPG_ERR_ARGUMENT;
  }
  BeginImage(e);
  if (e->format == kCoefficients) {
    // The whole image from one coefficient buffer.
    const auto* plane = reinterpret_cast<const int16_t*>(planes[0] + int64_t(first) * pitches[0]);
    const int32_t pitch = pitches[0] / 2;
    for (; e->row < e->mcuRows; Advance(e)) {
      const JpgResult result = EncodeCoefficientMcu(e, plane, pitch, e->column, e->row);
      if (result) return result;
    }
    e->rowsDone = uint32_t(e->height);
    return Finish(e);
  }
  for (int c = 1; c < PlanesUsed(e); ++c)
    if (!planes[c]) return JPG_ERR_ARGUMENT;
  // Rows past the declared height are not coded.
  uint32_t count = uint32_t(rows);
  if (count > uint32_t(e->height) - e->rowsDone) count = uint32_t(e->height) - e->rowsDone;
  if (Rgb(e->format)) {
    const int64_t base = int64_t(first) * pitches[0];
    for (int c = 0; c < 3; ++c)
      e->rgb[c] = e->format == kPlanarRgb   ? planes[c] + base
                  : e->format == kPackedRgb ? planes[0] + base + c
                                            : planes[0] + base;
    e->rgbPitch = pitches[0];
  } else {
    PointSamples(e, planes, pitches, first);
  }
  for (int c = 0; c < e->components; ++c) {
    EncComponent& k = e->comp[c];
    k.width = int32_t((int64_t(e->width) * k.h + e->hmax - 1) / e->hmax);
    k.rows = int32_t((int64_t(count) * k.v + e->vmax - 1) / e->vmax);
    if (k.oddRows && count % 2) --k.rows;
  }
  e->thumbActive = e->thumbShift >= 0 && e->thumbPlanes;
  if (e->thumbActive) {
    for (int t = 0; t < 4; ++t)
      for (int k = 0; k < 64; ++k)
        e->dequant[t][k] =
            int32_t(uint32_t(e->quant[t][k]) * uint32_t(int32_t(kIdctScale[e->thumbShift][k])));
    for (int c = 0; c < e->components; ++c) {
      EncComponent& k = e->comp[c];
      k.thumbAt = k.thumbPlane + int64_t(k.thumbRows) * k.thumbPitch;
    }
  }
  const uint32_t mcuHeight = 8 * uint32_t(e->vmax);
  const uint32_t mcuRowsOfCall = (count + mcuHeight - 1) / mcuHeight;
  for (uint32_t r = 0; r < mcuRowsOfCall; ++r) {
    for (uint32_t column = 0; column < e->mcusAcross; ++column) {
      const JpgResult result =
          Rgb(e->format) ? EncodeRgbMcu(e, column, r, count) : EncodeSampleMcu(e, column, r);
      if (result) return result;
      Advance(e);
    }
    if (e->progress && e->progress(e->row * 100 / e->mcuRows, e->progressUser))
      return JPG_ERR_STOPPED;
  }
  e->rowsDone += count;
  if (e->thumbActive) {
    // Each component's own rows of this call, at the thumbnail's scale.
    for (int c = 0; c < e->components; ++c) {
      EncComponent& k = e->comp[c];
      k.thumbRows += uint32_t((int64_t(count) * k.v / e->vmax) >> e->thumbShift);
    }
    e->thumbActive = false;
  }
  return e->writer.error;
}

}  // namespace portrix::jpeg
