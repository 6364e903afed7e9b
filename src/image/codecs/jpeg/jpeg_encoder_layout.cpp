// Where the encoder finds its samples and how it groups them: the caller's sample layouts, the
// sampling modes of the colour formats, and the MCU's blocks.
#include "image/codecs/jpeg/jpeg_encoder.h"

namespace portrix::jpeg {

bool SampleLayoutOf(uint32_t format, uint32_t mode, int c, SampleLayout* out) {
  // Byte offsets of Y, Cb, Cr in a packed 4:2:2 group of four.
  static constexpr int8_t k422[4][3] = {{0, 1, 3}, {1, 0, 2}, {0, 3, 1}, {1, 2, 0}};
  // Packed 4:4:0: Y's offset, and the chroma on even rows (0 Cb, 1 Cr).
  static constexpr int8_t k440[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  if (format <= kI444) {
    *out = {int8_t(c), 0, 1, 1, false};
    return true;
  }
  if (format >= kYuyv && format <= kVyuy) {
    const int8_t offset = k422[format - kYuyv][c];
    // In 4:2:0 the chroma of every other row is used.
    *out = {0, offset, int8_t(c ? 4 : 2), int8_t(c && mode == 0 ? 2 : 1), false};
    return true;
  }
  if (format >= kPacked440 && format <= kPacked440Last) {
    const int8_t y = k440[format - kPacked440][0];
    if (c == 0) {
      *out = {0, y, 2, 1, false};
    } else {
      const bool evenRow = (c == 1) == (k440[format - kPacked440][1] == 0);
      *out = {0, int8_t(1 - y), 2, 2, !evenRow};
    }
    return true;
  }
  if (format == kPacked444) {
    *out = {0, int8_t(c), 3, 1, false};
    return true;
  }
  if (format == kSemiPlanar || format == kSemiPlanarSwapped) {
    *out = {int8_t(c), 0, int8_t(c ? 2 : 1), 1, false};
    return true;
  }
  return false;
}

JpgResult SetSampling(Encoder* e, uint32_t mode) {
  static constexpr int8_t kFactors[5][2] = {{2, 2}, {2, 1}, {1, 2}, {1, 1}, {1, 1}};
  if (mode > 4) return JPG_ERR_ARGUMENT;
  e->mode = mode;
  e->components = mode == 4 ? 1 : 3;
  e->hmax = kFactors[mode][0];
  e->vmax = kFactors[mode][1];
  for (int c = 0; c < 3; ++c) {
    EncComponent& k = e->comp[c];
    k.id = uint32_t(c + 1);
    k.h = c == 0 ? e->hmax : 1;
    k.v = c == 0 ? e->vmax : 1;
    k.tq = k.td = k.ta = c == 0 ? 0 : 1;
  }
  Layout(e);
  return JPG_OK;
}

// The MCU of the components' factors: its block list and the MCU counts.
void Layout(Encoder* e) {
  e->hmax = e->vmax = 1;
  for (int c = 0; c < e->components; ++c) {
    if (e->comp[c].h > e->hmax) e->hmax = e->comp[c].h;
    if (e->comp[c].v > e->vmax) e->vmax = e->comp[c].v;
  }
  int b = 0;
  for (int c = 0; c < e->components; ++c)
    for (int y = 0; y < e->comp[c].v; ++y)
      for (int x = 0; x < e->comp[c].h; ++x)
        e->places[b++] = {uint8_t(c), uint8_t(8 * x), uint8_t(8 * y)};
  e->blocks = b;
  e->mcusAcross = uint32_t((e->width + 8 * e->hmax - 1) / (8 * e->hmax));
  e->mcuRows = uint32_t((e->height + 8 * e->vmax - 1) / (8 * e->vmax));
}

// The planar format of each sampling mode, and back.
uint32_t PlanarFormat(uint32_t mode) {
  static constexpr uint32_t kFormats[5] = {kI420, kI422, kI440, kI444, kGrey};
  return kFormats[mode];
}
bool FormatMode(uint32_t format, uint32_t callerMode, uint32_t* mode) {
  switch (format) {
    case kGrey:
      *mode = 4;
      return true;
    case kI420:
      *mode = 0;
      return true;
    case kI422:
      *mode = 1;
      return true;
    case kI440:
      *mode = 2;
      return true;
    case kI444:
      *mode = 3;
      return true;
    case kCoefficients:
      *mode = callerMode;
      return true;
    case kYuyv:
    case kUyvy:
    case kYvyu:
    case kVyuy:
      *mode = callerMode == 0 ? 0 : 1;
      return true;
    case kPacked440:
    case kPacked440 + 1:
    case kPacked440 + 2:
    case kPacked440Last:
      *mode = 2;
      return true;
    case kPacked444:
      *mode = 3;
      return true;
    case kSemiPlanar:
    case kSemiPlanarSwapped:
      *mode = 0;
      return true;
    case kPlanarRgb:
    case kPackedRgb:
    case kFromDecoder:
    case kNoRows:
    case kNoRows + 1:
      *mode = callerMode;
      return true;
    case kRgb565:
      // Its converter makes 4:2:0 only.
      if (callerMode != 0) return false;
      *mode = 0;
      return true;
    default:
      return false;
  }
}

JpgResult Regeometry(Encoder* e, uint32_t mode) {
  const JpgResult result = SetSampling(e, mode);
  if (result || !e->hasIndex) return result;
  return MakeIndex(e->memory, &e->index, e->index.interval, e->mcusAcross, e->mcuRows,
                   uint32_t(e->components));
}

}  // namespace portrix::jpeg
