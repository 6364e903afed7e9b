// The fixed two-bit mark stamped into a bitmap, and the toolkit's version labels.
#include <cstdint>

#include "portrix/toolkit.h"

namespace portrix {
namespace {

// Four 2-bit codes fit in a byte, so a row of 60 pixels takes exactly 15 bytes; a change of width
// must change the row bytes too.
constexpr int32_t kLogoWidth = 60, kLogoHeight = 18, kLogoRowBytes = 15;

// The mark: an outlined frame with a black inner border and a diagonal band, as 2-bit codes
// (0 black, 1 colour, 2 leave) four to a byte from bits 0-1, rows stored bottom-up.
struct Logo {
  uint8_t rows[kLogoHeight][kLogoRowBytes];
};
// The order of the tests matters: the outer frame wins over the inner border, and both over the
// band. The band is six pixels wide and moves three to the right per row, so at y = 5 it covers x
// 15 to 20.
constexpr uint8_t LogoCode(int32_t x, int32_t y) {
  if (x == 0 || y == 0 || x == kLogoWidth - 1 || y == kLogoHeight - 1) return 1;
  if (x == 1 || y == 1 || x == kLogoWidth - 2 || y == kLogoHeight - 2) return 0;
  const int32_t d = x - 3 * y;
  return d >= 0 && d < 6 ? 1 : 2;
}
constexpr Logo MakeLogo() {
  // The zeroed start is required because the codes are ORed in.
  Logo logo{};
  for (int32_t y = 0; y < kLogoHeight; ++y) {
    for (int32_t x = 0; x < kLogoWidth; ++x) {
      logo.rows[kLogoHeight - 1 - y][x / 4] |=
          static_cast<uint8_t>(LogoCode(x, y) << (2 * (x % 4)));
    }
  }
  return logo;
}
constexpr Logo c_byLogo = MakeLogo();

}  // namespace
}  // namespace portrix

using namespace portrix;

extern "C" {

void Label_mdutils_4_0_48_05122011(void) {}
void Label_kmimgcodec_4_0_42_02162011(void) {}

// The reported box is two pixels wider and higher than the drawn mark.
uint32_t MdUtilsGetLogoSize(uint32_t* width, uint32_t* height) {
  if (!width || !height) return 2;
  *width = 62;
  *height = 20;
  return 0;
}

uint32_t MdUtilsAddLogo(MBITMAP* bmp, int32_t x, int32_t y) {
  if (!bmp || bmp->width < 63 || bmp->height < 21) return 2;
  if (!bmp->plane[0]) return 2;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  // Keeps the whole box inside: with width 100, x = 50 becomes 38, the mark fills columns 38 to 97
  // and two stay free at the right.
  if (x + 62 >= bmp->width) x = bmp->width - 62;
  if (y + 20 >= bmp->height) y = bmp->height - 20;
  struct Colours {
    uint32_t id;
    // Bytes are in memory order from the offset on. The 16-bit entries hold the same colour
    // reduced: 0x2D, 0x10, 0xF6 become 5, 4, 30, packed as 0x289E, low byte first.
    uint8_t bytes, offset, logo[3];
  };
  constexpr Colours kColours[] = {
      {MCOLOR_RGB565, 2, 0, {0x9E, 0x28, 0}},      {MCOLOR_BGR565, 2, 0, {0x85, 0xF0, 0}},
      {MCOLOR_RGB888, 3, 0, {0x2D, 0x10, 0xF6}},   {MCOLOR_BGR888, 3, 0, {0xF6, 0x10, 0x2D}},
      {MCOLOR_ARGB8888, 4, 1, {0x2D, 0x10, 0xF6}}, {MCOLOR_ABGR8888_ALT, 4, 1, {0xF6, 0x10, 0x2D}},
      {MCOLOR_ABGR8888, 4, 0, {0xF6, 0x10, 0x2D}}, {MCOLOR_ARGB8888_ALT, 4, 0, {0x2D, 0x10, 0xF6}},
  };
  const Colours* c = nullptr;
  for (const Colours& k : kColours) {
    if (k.id == bmp->colorId) c = &k;
  }
  // A colour id outside the table leaves the bitmap unchanged and still returns 0.
  if (!c) return 0;
  // Four-byte pixels get three bytes written, so their remaining byte keeps its value.
  const int32_t span = c->bytes == 2 ? 2 : 3;
  for (int32_t row = 0; row < kLogoHeight; ++row) {
    // This reversal undoes the bottom-up storage, so row 0 takes the codes made for y = 0.
    const uint8_t* codes = c_byLogo.rows[kLogoHeight - 1 - row];
    uint8_t* line = bmp->plane[0] + int64_t{y + row} * bmp->pitch[0];
    for (int32_t px = 0; px < kLogoWidth; ++px) {
      const uint32_t code = (codes[px / 4] >> (2 * (px % 4))) & 3;
      if (code > 1) continue;
      uint8_t* p = line + int64_t{x + px} * c->bytes + c->offset;
      for (int32_t k = 0; k < span; ++k) p[k] = code == 1 ? c->logo[k] : 0;
    }
  }
  return 0;
}

// The answer depends on the colour id alone; the 32-bit ids that MdUtilsAddLogo draws get 3 here.
uint32_t MdUtilAddLogoEx(MBITMAP* bmp) {
  if (!bmp) return 2;
  switch (bmp->colorId) {
    case MCOLOR_RGB565:
    case MCOLOR_BGR565:
    case MCOLOR_RGB888:
    case MCOLOR_BGR888:
      return 0;
    default:
      return 3;
  }
}

}  // extern "C"
