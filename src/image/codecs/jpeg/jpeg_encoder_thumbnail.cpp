// The thumbnail that the encoder decodes from its own coded blocks while it codes them.
#include "image/codecs/jpeg/jpeg_encoder.h"
#include "image/codecs/jpeg/jpeg_idct.h"

namespace portrix::jpeg {

// The coded block at (x, y) of the call, decoded at the thumbnail's scale into its plane with
// the input's byte step.
void WriteThumbnail(Encoder* e, const EncComponent& c, int64_t x, int64_t y) {
  const int s = e->thumbShift, n = 8 >> s;
  uint8_t* out = c.thumbAt + c.step * (x >> s) + (y >> s) * int64_t(c.thumbPitch);
  if (c.step == 1 && !c.thumbDouble) {
    kIdcts[s](out, c.thumbPitch, e->block, e->dequant[c.tq], 63);
    return;
  }
  uint8_t pixels[64];
  kIdcts[s](pixels, 8, e->block, e->dequant[c.tq], 63);
  const int32_t half = c.thumbDouble ? c.thumbPitch / 2 : 0;
  for (int r = 0; r < n; ++r) {
    uint8_t* row = out + int64_t(r) * c.thumbPitch;
    for (int i = 0; i < n; ++i) {
      row[i * c.step] = pixels[8 * r + i];
      if (half) row[half + i * c.step] = pixels[8 * r + i];
    }
  }
}

// The thumbnail's planes {plane addresses, pitches}, laid out as the input: the same plane
// and byte offsets, steps and row pairs.
JpgResult SetThumbnailPlanes(Encoder* e, const uint32_t words[2]) {
  if (e->thumbShift < 0) return JPG_OK;
  if (Rgb(e->format) || e->format == kCoefficients || e->format >= kFromDecoder)
    return JPG_ERR_UNSUPPORTED;
  if (e->rowsDone) return JPG_ERR_ARGUMENT;
  auto* const* planes = reinterpret_cast<uint8_t* const*>(uintptr_t(words[0]));
  const auto* pitches = reinterpret_cast<const int32_t*>(uintptr_t(words[1]));
  if (!planes || !pitches) return JPG_ERR_ARGUMENT;
  const int used = Packed(e->format) ? 1 : e->components;
  for (int c = 0; c < used; ++c)
    if (!planes[c]) return JPG_ERR_ARGUMENT;
  for (int c = 0; c < e->components; ++c) {
    EncComponent& k = e->comp[c];
    SampleLayout l{0, 0, 1, 1, false};
    SampleLayoutOf(e->format, e->mode, c, &l);
    const int32_t pitch = pitches[l.plane];
    k.thumbDouble = l.pitchRows == 2 && !l.pitchOffset && e->format <= kVyuy;
    k.thumbPitch = pitch * l.pitchRows;
    k.thumbPlane = planes[l.plane] + l.offset + (l.pitchOffset ? pitch : 0);
    k.thumbRows = 0;
  }
  e->thumbPlanes = true;
  return JPG_OK;
}

}  // namespace portrix::jpeg
